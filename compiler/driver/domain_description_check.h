// The patterns of a compiled domain's description, checked when the domain
// is compiled.
//
// A domain's description (the ".dom_info" beside its database, or
// "domain.dom_info" in a domain folder) names in "concepts" the concepts
// the domain outputs, each a name or a pattern of the rule language. The
// domain's output filter compiles them when the domain loads; a pattern
// that does not compile there fails the load, naming nothing. The compile
// reads the description the load will read and reports such a pattern as
// an error of the description's file, naming its key, with the words a
// rule condition is refused with.

#ifndef KAVERO_COMPILER_DRIVER_DOMAIN_DESCRIPTION_CHECK_H_
#define KAVERO_COMPILER_DRIVER_DOMAIN_DESCRIPTION_CHECK_H_

#include <filesystem>

namespace zel {
namespace compiler {

// Reports, under the description's path, every name of the "concepts" of
// the description beside the database `output` that the output filter
// would refuse, and the joined filter when it is refused as a whole. A
// description that is absent or cannot be read is left to the load, which
// names its fault.
void check_domain_description(const std::filesystem::path& output);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_DOMAIN_DESCRIPTION_CHECK_H_
