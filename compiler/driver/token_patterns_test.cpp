// Token patterns end to end: a domain of one rule source, compiled through
// the C interface and run over a sentence analysed with the test language,
// finds what its character classes and its multi-word tokens say.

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
using nlohmann::json;

const fs::path kLanguageRoot = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";

// The concepts the source finds in the sentence; the report when it does
// not compile.
std::vector<std::string> found(const std::string& source, const std::string& sentence) {
  return testing::concepts_found(source, sentence, kLanguageRoot);
}

struct Case {
  const char* source;
  const char* sentence;
  std::vector<std::string> concepts;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_THAT(found(c.source, c.sentence), ::testing::ElementsAreArray(c.concepts));
  }
}

// A class matches one character of its set, wherever it stands in the
// pattern and in whichever form it is written.
TEST(TokenPatterns, ACharacterClassMatchesEveryCharacterOfItsSet) {
  expect_cases({
      {R"(rule:{ <"Lo[mn]don"> } = Place;)", "London Lomdon Lodon Lomndon Loxdon",
       {"Place London", "Place Lomdon"}},
      {R"(rule:{ <"Zo[qrs]bo"> } = Place;)", "Zorbo Zosbo Zoqbo Zotbo Zobo",
       {"Place Zorbo", "Place Zosbo", "Place Zoqbo"}},
      {R"(rule:{ <"[A-Z]ondon"> } = Place;)", "London bondon Rondon ondon",
       {"Place London", "Place Rondon"}},
      {R"(rule:{ <"Lo[m-o]don"> } = Place;)", "Lomdon London Loodon Lopdon Loldon",
       {"Place Lomdon", "Place London", "Place Loodon"}},
      {R"(rule:{ <"Lo[:range(m-o):]don"> } = Place;)", "Lomdon London Loodon Lopdon Loldon",
       {"Place Lomdon", "Place London", "Place Loodon"}},
      {R"(rule:{ <"[:upper:]ondon"> } = Place;)", "London london Éondon",
       {"Place London", "Place Éondon"}},
      {R"(rule:{ <"[:digit:][:digit:]"> } = Code;)", "12 7 99 123", {"Code 12", "Code 99"}},
      // Characters beyond ASCII, and escapes.
      {R"(rule:{ <"Z[üu]rich"> } = Place;)", "Zürich Zurich Zérich",
       {"Place Zürich", "Place Zurich"}},
      {R"(rule:{ <"a[\u00e9\x62]c"> } = Code;)", "aéc abc aec", {"Code aéc", "Code abc"}},
      // Classes in a group with a closure, and in a stem.
      {R"(rule:{ <"([a-c])+x"> } = Code;)", "abcx x cx dx", {"Code abcx", "Code cx"}},
      {R"(rule:{ <'[a-c]ig'> } = Size;)", "bigger pig", {"Size bigger"}},
  });
}

TEST(TokenPatterns, ACharacterClassInALexiconEntryMatchesEveryCharacterOfItsSet) {
  expect_cases({
      {R"(lexicon:{ Lo[mn]don, [A-Z]erlin, Par[:lower:]s } = City;)",
       "London Lomdon Lodon Berlin berlin Paris ParIs",
       {"City London", "City Lomdon", "City Berlin", "City Paris"}},
  });
}

// Entries of six groups of alternatives before a word compile: the
// lexicon's check of which entries overlap runs them in time linear in the
// entries' texts (a backtracking engine ran out of stack on them).
TEST(TokenPatterns, EntriesOfAnyWordsAndAlternativesCompileAndMatch) {
  const std::string groups = "(<>|a)(<>|a)(<>|a)(<>|a)(<>|a)(<>|a)";
  const std::string source = "lexicon:{ " + groups + "dog, " + groups + "dogs } = Pet;";
  expect_cases({{source.c_str(), "aaaaaadogs and aaaaaadog", {"Pet aaaaaadogs", "Pet aaaaaadog"}}});
}

// A class that cannot be read fails the compilation with an error at the
// class's own line and column.
TEST(TokenPatterns, AClassThatCannotBeReadIsAnErrorWhereItStands) {
  struct Fault {
    const char* source;
    int line;
    int column;
    const char* message_start;
  };
  const Fault faults[] = {
      {"rule:{\n  <\"Lo[:range():]don\"> } = Place;", 2, 7, "Invalid character class format."},
      {"rule:{\n  <\"Lo[z-a]don\"> } = Place;", 2, 7, "Invalid character class format."},
      {"rule:{\n  <\"Lo[:foo:]don\"> } = Place;", 2, 7, "Invalid character property[:foo:]"},
      {"rule:{ <'[\\q]'> } = Place;", 1, 10, "Invalid character class format."},
      {"lexicon:{ x,\n y[9-0] } = Place;", 2, 3, "Invalid character class format."},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.source);
    zel::testing::ScratchFolder folder;
    folder.write("rules/rules.kav", fault.source);
    const std::string report =
        testing::compile_domain(folder.path() / "rules", folder.path() / "rules.dom");
    ASSERT_FALSE(report.empty());
    const json parsed = json::parse(report);
    EXPECT_EQ(parsed.value("return", true), false) << report;
    const json sink = parsed.value("sink", json::object());
    const auto errors = sink.find((folder.path() / "rules" / "rules.kav").string());
    ASSERT_NE(errors, sink.end()) << report;
    bool located = false;
    for (const json& error : *errors) {
      located = located ||
                (error.value("type", "") == "error" && error.value("line", 0) == fault.line &&
                 error.value("column", 0) == fault.column &&
                 error.value("msg", "").rfind(fault.message_start, 0) == 0);
    }
    EXPECT_TRUE(located) << report;
  }
}

// A closure on a token of several words goes on every word: <"big dog">+
// is <"big">+ <"dog">+.
TEST(TokenPatterns, AClosureOnAMultiWordTokenRepeatsEveryWord) {
  expect_cases({
      {R"(rule:{ <"big dog">+ } = Pair;)", "big big dog dog", {"Pair big big dog dog"}},
      {R"(rule:{ <"big dog">+ } = Pair;)", "big dog big dog", {"Pair big dog", "Pair big dog"}},
      {R"(rule:{ <'big dog'>+ } = Pair;)", "big bigger dogs dog", {"Pair big bigger dogs dog"}},
  });
}

}  // namespace
}  // namespace compiler
}  // namespace zel
