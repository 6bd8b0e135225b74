// The per-thread texts that functions of the C interface hand out: each is
// filled by one function only, and stays valid until the same thread calls
// that function again (on any handle), and at most until the thread ends.
// The exported ones keep these names.

#ifndef KAVERO_API_RESULT_TEXTS_H_
#define KAVERO_API_RESULT_TEXTS_H_

#include <string>

extern "C" {
// zel_api_language_longname
extern thread_local std::string language_return_value;
// zel_api_get_internal_result_json_buffer
extern thread_local std::string debug_buffer;
// zel_api_get_result_id_buffer
extern thread_local std::string tl_document_id;
// zel_api_engine_info
extern thread_local std::string engine_info_data;
// zel_api_engine_languages
extern thread_local std::string tl_languages;
// zel_api_filter_info
extern thread_local std::string filter_info_data;
// zel_api_expand_pipeline
extern thread_local std::string pipline_data;
}

namespace zel {
namespace api {

// zel_api_compile_domain: the compile-result JSON of the thread's last call
// of it. Kept apart from the compiler's own per-thread report, which every
// compilation on the thread replaces (also one that a domain load runs).
std::string& compile_result_text();

}  // namespace api
}  // namespace zel

#endif  // KAVERO_API_RESULT_TEXTS_H_
