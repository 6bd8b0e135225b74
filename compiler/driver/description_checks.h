// The checks of the descriptions a compiled domain is loaded with.
//
// A domain's description (the ".dom_info" beside its database, or
// "domain.dom_info" in a domain folder) names in "concepts" the concepts
// the domain outputs, each a name or a pattern of the rule language, and
// holds other keys that the load reads (domain/domain_info.h). The compile
// reads the descriptions the load will read (that beside the output, and
// that of the "domains" folder, which a load of the folder reads), with the
// load's own reading of "concepts" (domain/domain_concepts.h
// described_concept_names), and reports under the description's path:
// - before the build, as errors, a description of another user in a
//   folder that anyone, or a group the user is not in, may write (which no
//   load reads, see
//   base/shared_folder.h), and the patterns of "concepts" that the domain's
//   output filter would refuse, which would fail the load naming nothing;
// - after the build, as warnings, what the runtime would do otherwise than
//   the description says without a word (domain/domain_description_checks.h):
//   its keys, and the names of its "concepts" against the concepts the
//   domain and its dependencies make; and a "domain.dom_info" beside an
//   output of another name that has no description of its own name, which
//   a load of the output does not read although it looks meant for it.

#ifndef KAVERO_COMPILER_DRIVER_DESCRIPTION_CHECKS_H_
#define KAVERO_COMPILER_DRIVER_DESCRIPTION_CHECKS_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>
#include <string>

namespace zel {

class IOptions;

namespace compiler {

class Blackboard;

// Reports, under the description's path, each description the domain may
// be loaded with (beside the database `output`, and the "domains" folder's
// "domain.dom_info") that belongs to another user in a folder anyone, or
// a group the user is not in, may write, and every name of the "concepts" of the others that the output
// filter would refuse, with the words a rule condition is refused with,
// and the joined filter when it is refused as a whole. A description that
// is absent or cannot be read is left to the warnings and to the load,
// which name its fault.
void check_domain_description(const IOptions& options, const std::filesystem::path& output);

// The code of every warning of a description.
constexpr std::int64_t kDescriptionCode = 0x8000;

// Reports each problem of the description beside `output` (its
// ".dom_info") and of the "domains" folder's "domain.dom_info", those that
// exist and are not another user's, as a warning without a line filed
// under the description's path, whatever else the compilation reports;
// and, under its own path, a "domain.dom_info" beside `output` that a load
// of `output` does not read (see above), saying which it reads. Its names are checked only when
// `domain_current` (`output` is what the sources say: built, or up to
// date) and the compilation is no "parse_only" check. A description that
// does not read is one warning with the reader's message. The names the
// domain makes are the capture names of `output`; those of its
// "dependencies" are found as a load finds them
// (kavero::core::dependency_filename), with the resource folders of
// resource_folders_of. No name is checked when a dependency cannot be found,
// or when the domain calls a rule function or a plugin (which may make
// concepts of any name). The current source of the Blackboard is left as
// it was.
void report_description_problems(Blackboard& blackboard, const std::filesystem::path& output,
                                 bool domain_current);

// The names that the domain's rules see besides those its sources make:
// "Sentence", the names (or patterns of names) that the domains which the
// descriptions of report_description_problems list as "dependencies"
// output, found as report_description_problems finds them, and the names their "imports" list. Nothing when a description does not
// read or a dependency cannot be found.
std::optional<std::set<std::string>> outside_concepts(const IOptions& options,
                                                     const std::filesystem::path& output);

// The resource folders a compilation finds dependencies in: those of its
// option "morvik" (separated by ":").
std::vector<std::filesystem::path> resource_folders_of(const IOptions& options);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_DESCRIPTION_CHECKS_H_
