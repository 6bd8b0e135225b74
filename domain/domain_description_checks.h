// What a domain description (domain_info.h) asks for that the runtime
// cannot do as written, found before the domain is loaded: a key that no
// reader takes (so a misspelt "concept" leaves every concept output), a
// name of "concepts" written between slashes as conditions write patterns
// (the filter takes names and patterns without them, so it matches
// nothing), and a name that nothing in the domain makes (so nothing is
// output for it). Each is silent at run time; the compiler reports them as
// warnings of the description's file.

#ifndef KAVERO_DOMAIN_DOMAIN_DESCRIPTION_CHECKS_H_
#define KAVERO_DOMAIN_DOMAIN_DESCRIPTION_CHECKS_H_

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel {
namespace kavero {
namespace core {

// The keys that the readers of a description take.
const std::vector<std::string>& description_keys();

// One message per problem of the description, in this order: unknown keys
// (in key order, each with the nearest known key when one is near), then
// the names of "concepts" in their order (described_concept_names), each
// either written between slashes or, when `made` is given, matching no name
// of it (a pattern is tried against every made name; "Sentence" is always
// made), with the nearest made name when one is near. A pattern that does
// not compile is left to its own check, and so is a "concepts" member that
// does not read. A description that is no object has no problems here.
std::vector<std::string> description_problems(const nlohmann::json& description,
                                              const std::set<std::string>* made);

}  // namespace core
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_DOMAIN_DOMAIN_DESCRIPTION_CHECKS_H_
