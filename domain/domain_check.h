// Compiling a domain that is given as a folder of rule sources, before the
// domain loader opens its database.

#ifndef KAVERO_DOMAIN_DOMAIN_CHECK_H_
#define KAVERO_DOMAIN_DOMAIN_CHECK_H_

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel {
namespace kavero {

// Hands the compile-option text unchanged to zel::compiler::build_domain
// (the loader gives folder_compile_options). When a source changed while it was compiled,
// the domain holds bytes the source held only for a moment (one rewritten
// in place may be read empty): the domain is compiled again, a bounded
// number of times, until a compilation reads sources that stay as they
// were; one that still changes after the last is logged as a warning, and
// the domain is what that compilation read. Returns 0 when the last
// compilation succeeded and leaves `report` as it was; otherwise returns
// -1 and replaces `report` with its rendered compile report
// (compile_report.h, marker layout).
// Exceptions of the compiler or of reading its answer pass to the caller
// with `report` untouched.
int check_domain_file(const std::string& options, std::string& report);

// The same with the whole text the stream holds as the options.
int check_domain_file(const std::stringstream& options, std::string& report);

// The compile options with which a load compiles the domain folder
// `folder`: `named`, the language and folders the load gives
// (compile_language.h: "language", "morvik", "root_path"; null for none),
// completed with `folders`, where the domain was looked for, as the
// resource folders. Without a language, the language the folder's domain
// was built with, when the resource folders find the configuration that
// build used: a domain is what its sources say only under the language it
// was built with (compile_conditions.h), and the load keeps it rather than
// rebuilding it fully without one. Then the folder ("domains") and
// "retry": a damaged earlier build is rebuilt fully, not left for a user
// to delete by hand. `folders` must not be empty.
std::string folder_compile_options(const std::string& folder, const nlohmann::json& named,
                                   const std::vector<std::filesystem::path>& folders);

// What check_domain_file does with the compiler's answer: 0 and `report`
// unchanged when `result` says the compilation succeeded; else -1 and
// `report` replaced by the rendered report.
int take_compile_result(const char* result, std::string& report);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_DOMAIN_DOMAIN_CHECK_H_
