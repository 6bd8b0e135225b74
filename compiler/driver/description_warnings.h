// Warnings of the description that a compiled domain is loaded with
// (domain/domain_description_checks.h): its keys, the names of its
// "concepts" against the concepts the domain and its dependencies make.

#ifndef KAVERO_COMPILER_DRIVER_DESCRIPTION_WARNINGS_H_
#define KAVERO_COMPILER_DRIVER_DESCRIPTION_WARNINGS_H_

#include <cstdint>
#include <filesystem>

namespace zel {
namespace compiler {

class Blackboard;

// The code of every warning of a description.
constexpr std::int64_t kDescriptionCode = 0x8000;

// Reports each problem of the description beside `output` (its
// ".dom_info") and of the "domains" folder's "domain.dom_info", those that
// exist, as a warning without a line filed under the description's path,
// whatever else the compilation reports. Its names are checked only when
// `domain_current` (`output` is what the sources say: built, or up to date)
// and the compilation is no "parse_only" check. A description that does not read is one
// warning with the reader's message. The names the domain makes are the
// capture names of `output`; those of its "dependencies" are looked for
// beside `output` and in the folders of the option "morvik". No name is
// checked when a dependency cannot be found, or when the domain calls a
// rule function or a plugin (which may make concepts of any name). The current source of the Blackboard
// is left as it was.
void report_description_problems(Blackboard& blackboard, const std::filesystem::path& output,
                                 bool domain_current);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_DESCRIPTION_WARNINGS_H_
