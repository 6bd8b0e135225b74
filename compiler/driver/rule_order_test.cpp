// The rules of a group run in the order of their sources, lines and places
// on the line, as a rule writer reads them: a domain compiled through the
// C interface and run over a sentence analysed with the test language.
// A lexicon makes London a City; a rule makes Place of "in" and a City; a
// later rule makes Paris a City. The Place rule runs in the first pass
// (London's City makes it a candidate), so it sees Paris's City only when
// the rule that makes it runs before it.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/domain_run_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

const fs::path kLanguageRoot = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";
const char kText[] = "She lives in London and works in Paris.";

// `statements` each on its line of the source: the entries' lines are
// 1-based and rising; the lines between are empty.
std::string on_lines(const std::vector<std::pair<int, std::string>>& statements) {
  std::string source;
  int line = 1;
  for (const auto& [at, text] : statements) {
    for (; line < at; ++line) source += "\n";
    source += text;
  }
  return source + "\n";
}

std::vector<std::string> found(const zel::testing::ScratchFolder& folder) {
  return testing::concepts_of(testing::run_domain(folder.str("rules.dom"), kText, kLanguageRoot),
                              kText);
}

void compile(const zel::testing::ScratchFolder& folder) {
  const std::string report =
      testing::compile_domain(folder.path() / "rules", folder.path() / "rules.dom");
  ASSERT_TRUE(!report.empty() && nlohmann::json::parse(report).value("return", false)) << report;
}

struct Case {
  const char* what;
  std::string source;
  bool in_paris;  // whether Place "in Paris" is found
};

TEST(RuleOrder, RulesOfAGroupRunInTheOrderOfTheirLinesAndPlaces) {
  const std::string lexicon = "lexicon:{ London } = City;";
  const std::string place = "rule:{ <\"in\"> City } = Place;";
  const std::string a_place = "rule:{ <\"in\"> City } = APlace;";
  const std::string paris = "rule:{ <\"Paris\"> } = City;";
  const std::vector<Case> cases = {
      // Lines are numbers: 1000 comes after 100 as 999 does.
      {"lines 1, 100, 1000", on_lines({{1, lexicon}, {100, place}, {1000, paris}}), false},
      {"lines 1, 100, 999", on_lines({{1, lexicon}, {100, place}, {999, paris}}), false},
      {"lines 1, 2, 10", on_lines({{1, lexicon}, {2, place}, {10, paris}}), false},
      {"Paris on line 99, Place on 100", on_lines({{1, lexicon}, {99, paris}, {100, place}}),
       true},
      {"Paris on line 100, Place on 1000", on_lines({{1, lexicon}, {100, paris}, {1000, place}}),
       true},
      // On one line, by their place on it, whatever the concepts' names.
      {"Place first on one line", on_lines({{1, lexicon}, {2, place + " " + paris}}), false},
      {"Paris first on one line", on_lines({{1, lexicon}, {2, paris + " " + place}}), true},
      {"in a namespace, Place on 100, Paris on 1000",
       on_lines({{1, lexicon},
                 {2, "namespace zones {"},
                 {100, place},
                 {1000, paris},
                 {1001, "}"}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in_paris = "Place in Paris";
    const std::vector<std::string> concepts = testing::concepts_found(c.source, kText, kLanguageRoot);
    EXPECT_THAT(concepts, Contains("Place in London"));
    EXPECT_THAT(concepts, Contains("City Paris"));
    if (c.in_paris) {
      EXPECT_THAT(concepts, Contains(in_paris));
    } else {
      EXPECT_THAT(concepts, Not(Contains(in_paris)));
    }
  }
  // Renaming the concept changes nothing of the order.
  for (const std::string& first : {place + " " + paris, a_place + " " + paris}) {
    SCOPED_TRACE(first);
    const std::vector<std::string> concepts =
        testing::concepts_found(on_lines({{1, lexicon}, {2, first}}), kText, kLanguageRoot);
    EXPECT_THAT(concepts, Not(Contains("Place in Paris")));
    EXPECT_THAT(concepts, Not(Contains("APlace in Paris")));
  }
}

// Sources run in the order of their paths inside the domain folder, in a
// full build and in an incremental one that adds a source: the source
// added last comes first by its name.
TEST(RuleOrder, SourcesRunInTheOrderOfTheirPaths) {
  const std::string lexicon = "lexicon:{ London } = City;\n";
  const std::string place = "rule:{ <\"in\"> City } = Place;\n";
  const std::string paris = "rule:{ <\"Paris\"> } = City;\n";
  {
    zel::testing::ScratchFolder folder;
    folder.write("rules/a.kav", lexicon + place);
    folder.write("rules/b.kav", paris);
    compile(folder);
    EXPECT_THAT(found(folder), Not(Contains("Place in Paris")));
  }
  {
    zel::testing::ScratchFolder folder;
    folder.write("rules/a.kav", lexicon + paris);
    folder.write("rules/b.kav", place);
    compile(folder);
    EXPECT_THAT(found(folder), Contains("Place in Paris"));
  }
  // Incremental: b.kav first, then a source that sorts before it.
  zel::testing::ScratchFolder folder;
  folder.write("rules/b.kav", lexicon + place);
  compile(folder);
  EXPECT_THAT(found(folder), Not(Contains("City Paris")));
  folder.write("rules/a.kav", paris);
  compile(folder);
  EXPECT_THAT(found(folder), Contains("City Paris"));
  EXPECT_THAT(found(folder), Contains("Place in Paris"));
  // And the full build of the same sources agrees.
  zel::testing::ScratchFolder full;
  full.write("rules/b.kav", lexicon + place);
  full.write("rules/a.kav", paris);
  compile(full);
  EXPECT_EQ(found(full), found(folder));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
