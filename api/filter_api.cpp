// The output-filter functions of the C interface.

#include <string>

#include "api/guarded.h"
#include "api/handle_accessors.h"
#include "api/handles.h"
#include "api/kavero.h"
#include "api/output_concept_filter.h"
#include "api/result_texts.h"

using zel::api::guarded;
using zel::api::handle_of;
using zel::api::text_of;

extern "C" {

// A null text with length 5 makes text_of throw std::logic_error, so the host gets null and code
// 4, while a null text with length 0 goes on as an empty text.
ZEL_API_EXPORT zel_object* zel_api_create_filter(const char* text, size_t length,
                                                 zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    return (new zel::kavero::Filter(text_of(text, length, "zel_api_create_filter")))->handle();
  });
}

ZEL_API_EXPORT zel_object* zel_api_filter_process(zel_object* filter, zel_object* result,
                                                  zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    // Resolved before the filter is looked at, so a bad result handle is reported even when the
    // filter is null.
    zel::kavero::Blackboard& blackboard = zel::api::blackboard_of(result);
    // A null filter leaves the document as it is and still counts as success.
    if (filter != nullptr) handle_of<zel::kavero::Filter>(filter).process(blackboard);
    return result;
  });
}

ZEL_API_EXPORT const char* zel_api_filter_info(zel_object* filter, size_t* length,
                                               zel_exception* error) {
  return guarded(error, static_cast<const char*>(nullptr), [&] {
    // The returned pointer points into filter_info_data, not a local string, so it outlives this
    // call but may dangle after the next assignment.
    filter_info_data = handle_of<zel::kavero::Filter>(filter).info();
    if (length != nullptr) *length = filter_info_data.size();
    return filter_info_data.c_str();
  });
}

}  // extern "C"
