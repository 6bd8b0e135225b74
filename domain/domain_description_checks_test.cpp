#include "domain/domain_description_checks.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zel {
namespace kavero {
namespace core {
namespace {

using nlohmann::json;
using Problems = std::vector<std::string>;

const std::set<std::string> kMade = {"City", "Place", "Person", "_helper"};

std::string unknown_key(const std::string& key, const std::string& near) {
  return "Key \"" + key + "\" is no key of a domain description: nothing reads it" +
         (near.empty() ? "." : "; did you mean \"" + near + "\"?");
}

std::string slashes(const std::string& name, const std::string& plain) {
  return "Concept \"" + name +
         "\" is written between slashes: \"concepts\" takes names and patterns without them, so "
         "it matches no concept; write \"" + plain + "\".";
}

std::string not_made(const std::string& name, const std::string& near) {
  return "Concept \"" + name +
         "\" is made by no rule or lexicon of the domain or of its dependencies, so nothing is "
         "output for it" + (near.empty() ? "." : "; did you mean \"" + near + "\"?");
}

TEST(DomainDescriptionProblems, KeysSlashesAndNamesNothingMakes) {
  const struct {
    const char* description;
    Problems problems;
  } cases[] = {
      // What the readers take, as they take it.
      {R"({"concepts": ["Place", " City", "Ci.*", "Sentence"], "dependencies": [],
           "no_crlf": [], "anaphora": true, "instances": false, "imports": []})",
       {}},
      {R"({"concepts": ".*"})", {}},
      {R"({"concepts": "Place, Person"})", {}},
      {R"({"concepts": null})", {}},
      {R"({})", {}},
      // A misspelt key, with the nearest one; a key near none.
      {R"({"concept": ["Place"]})", {unknown_key("concept", "concepts")}},
      {R"({"dependecies": [], "colour": 1})",
       {unknown_key("colour", ""), unknown_key("dependecies", "dependencies")}},
      // Slashes, as conditions write a pattern, in either form.
      {R"({"concepts": ["Place", "/Ci.*/"]})", {slashes("/Ci.*/", "Ci.*")}},
      {R"({"concepts": "Place,/Ci.*/"})", {slashes("/Ci.*/", "Ci.*")}},
      // Names and patterns that match no concept made.
      {R"({"concepts": ["Plaec", "Person"]})", {not_made("Plaec", "Place")}},
      {R"({"concepts": ["Zone", "Co.*"]})", {not_made("Zone", ""), not_made("Co.*", "")}},
      {R"({"concepts": {"a": "Citty"}})", {not_made("Citty", "City")}},
      // A pattern that does not compile is its own check's; a member that
      // does not read is the loader's.
      {R"({"concepts": ["Ci(ty"]})", {}},
      {R"({"concepts": ["City", 1]})", {}},
      // Problems of keys come before those of names.
      {R"({"concepts": ["Plaec"], "instance": true})",
       {unknown_key("instance", "instances"), not_made("Plaec", "Place")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(description_problems(json::parse(c.description), &kMade), c.problems)
        << c.description;
  }
}

TEST(DomainDescriptionProblems, WithoutTheMadeNamesOnlyKeysAndSlashesAreChecked) {
  EXPECT_EQ(description_problems(json::parse(R"({"concepts": ["Plaec", "/P/"], "concept": 1})"),
                                 nullptr),
            (Problems{unknown_key("concept", "concepts"), slashes("/P/", "P")}));
  for (const char* other : {"[]", "\"concepts\"", "null", "3"}) {
    EXPECT_EQ(description_problems(json::parse(other), &kMade), Problems{}) << other;
  }
}

}  // namespace
}  // namespace core
}  // namespace kavero
}  // namespace zel
