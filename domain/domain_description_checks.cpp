/*
 * Compares a parsed description with what the domain makes and returns the findings as text,
 * changing nothing. Keys are checked first, against a fixed list. Then each name under "concepts"
 * is tested for slashes and, if the made names are known, tried against them as a filter. A fault
 * while reading the names ends the work but keeps the key messages already gathered.
 */
#include "domain/domain_description_checks.h"

#include <algorithm>
#include <exception>

#include "analysis/output_filter.h"
#include "base/option_checks.h"
#include "domain/domain_concepts.h"
#include "domain/domain_keys.h"

namespace zel {
namespace kavero {
namespace core {

namespace {

using nlohmann::json;

// A lone "/" is both first and last character, so the size test keeps it out.
bool between_slashes(const std::string& name) {
  return name.size() >= 2 && name.front() == '/' && name.back() == '/';
}

// Whether the name, read as the output filter reads it, matches a made
// name; true also when it does not compile (its own check reports that).
bool matches_made(const std::string& name, const std::set<std::string>& made) {
  // An exact hit needs no compiling, so a made name counts even if it would not compile as a
  // pattern.
  if (made.count(name) != 0) return true;
  OutputFilter filter;
  filter.add(name);
  try {
    // A malformed pattern such as "Ci(ty" throws here, before any name is tried.
    filter.build();
  } catch (const std::exception&) {
    return true;
  }
  for (const std::string& candidate : made) {
    if (filter.has(candidate)) return true;
  }
  return false;
}

std::string did_you_mean(const std::string& near) {
  return near.empty() ? std::string(".") : "; did you mean \"" + near + "\"?";
}

}  // namespace

const std::vector<std::string>& description_keys() {
  static const std::vector<std::string> keys = {kConceptsKey, kDependenciesKey, "no_crlf",
                                                "anaphora",   "instances",      kImportsKey};
  return keys;
}

std::vector<std::string> description_problems(const json& description,
                                              const std::set<std::string>* made) {
  std::vector<std::string> problems;
  if (!description.is_object()) return problems;
  for (const auto& [key, value] : description.items()) {
    const std::vector<std::string>& keys = description_keys();
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    problems.push_back("Key \"" + key + "\" is no key of a domain description: nothing reads it" +
                       did_you_mean(nearest_name(key, keys)));
  }
  const auto concepts = description.find(kConceptsKey);
  if (concepts == description.end()) return problems;
  std::vector<std::string> names;
  try {
    names = described_concept_names(*concepts);
  } catch (const std::exception&) {
    return problems;
  }
  // These are only the candidates for the suggestion. "Sentence" is added because the made names
  // need not hold it, yet a misspelling may be near it.
  std::vector<std::string> known;
  if (made != nullptr) known.assign(made->begin(), made->end());
  known.emplace_back("Sentence");
  for (const std::string& name : names) {
    if (between_slashes(name)) {
      problems.push_back("Concept \"" + name +
                         "\" is written between slashes: \"concepts\" takes names and patterns "
                         "without them, so it matches no concept; write \"" +
                         name.substr(1, name.size() - 2) + "\".");
      continue;
    }
    // The null test must stay first, as the last operand dereferences the pointer.
    if (made == nullptr || name == "Sentence" || matches_made(name, *made)) continue;
    problems.push_back("Concept \"" + name +
                       "\" is made by no rule or lexicon of the domain or of its dependencies, "
                       "so nothing is output for it" +
                       did_you_mean(nearest_name(name, known)));
  }
  return problems;
}

}  // namespace core
}  // namespace kavero
}  // namespace zel
