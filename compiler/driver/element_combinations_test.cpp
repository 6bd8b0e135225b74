// Rule elements in combination, end to end: a domain of one rule source,
// compiled through the C interface and run over a sentence analysed with
// the test language, finds what its elements say together: a repetition
// before a concept leaves the concept its words, a negated concept first
// excludes every word a concept of that name begins at, and a capture inside
// a capture of the same name ends where its own braces close.
//
// CTest runs these again with KAVERO_OPTIMIZATION_LEVEL set to 0, so that
// the rules of a single path run on the matcher that walks the transducer
// as well as on the one that follows the path.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/driver/domain_run_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;

const fs::path kLanguageRoot = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";

// One rule source, one sentence, and the concepts the source finds there
// in any order (the compile report when it does not compile).
struct Case {
  std::string source;
  const char* sentence;
  std::vector<std::string> concepts;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_THAT(testing::concepts_found(c.source, c.sentence, kLanguageRoot),
                ::testing::UnorderedElementsAreArray(c.concepts));
  }
}

// "Group" is a capitalised word too: the repetition may take it, and must
// also be tried with one word less, which leaves it to the concept.
TEST(ElementCombinations, ARepetitionBeforeAConceptLeavesItTheLastWords) {
  const std::string group = "lexicon:{ Group } = GroupWord;\n";
  const std::string firm = "lexicon:{ Tailspin Group } = Firm;\n";
  const char* works = "She works for Tailspin Group now.";
  const std::vector<std::string> company = {"Co Tailspin Group", "GroupWord Group"};
  const char* york = "big old New York";
  const std::string city = "lexicon:{ New York } = City;\n";
  expect_cases({
      {group + "rule:{ <+init-cap>+ GroupWord } = Co;", works, company},
      {group + "rule:{ <+init-cap>* GroupWord } = Co;", works, company},
      {group + "rule:{ <+init-cap>{1,2} GroupWord } = Co;", works, company},
      {group + "rule:{ (<+init-cap>)+ GroupWord } = Co;", works, company},
      {group + "rule:{ <Prop>+ GroupWord } = Co;", works, company},
      // After a gap, inside a group and a capture.
      {group + "rule:{ <\"for\"> .. <+init-cap>+ GroupWord } = Co;", works,
       {"Co for Tailspin Group", "GroupWord Group"}},
      {group + "rule:{ <\"for\"> ... <+init-cap>+ GroupWord } = Co;", works,
       {"Co for Tailspin Group", "GroupWord Group"}},
      {group + "rule:{ (<+init-cap>+ GroupWord) } = Co;", works, company},
      {group + "rule:{ { <+init-cap>+ } = Name GroupWord } = Co;", works,
       {"Co Tailspin Group", "Name Tailspin", "GroupWord Group"}},
      {group + "rule:{ { <+init-cap>+ GroupWord } = Name } = Co;", works,
       {"Co Tailspin Group", "Name Tailspin Group", "GroupWord Group"}},
      // Inside the brackets that look into a concept.
      {group + firm + "rule:{ Firm[ <+init-cap>+ GroupWord ] } = Co;", works,
       {"Co Tailspin Group", "Firm Tailspin Group", "GroupWord Group"}},
      {group + firm + "rule:{ Firm[^ <+init-cap>+ GroupWord ^] } = Co;", works,
       {"Co Tailspin Group", "Firm Tailspin Group", "GroupWord Group"}},
      // Before a concept of two words, whose first word the repetition
      // would take too ("New" is an adjective).
      {city + "rule:{ <Adj>+ City } = Place;", york, {"Place big old New York", "City New York"}},
      {city + "rule:{ <Adj>* City } = Place;", york, {"Place big old New York", "City New York"}},
      {city + "rule:{ <Adj>{1,2} City } = Place;", york,
       {"Place big old New York", "City New York"}},
      // Two rounds that end on "New" are one too many there.
      {city + "rule:{ <Adj>{1,2} City } = Place;", "old New York",
       {"Place old New York", "City New York"}},
  });
}

// A negated concept is tested against every concept that begins at the
// word, also when the match starts at the word's token, where the concepts
// beginning there stand before it.
TEST(ElementCombinations, ANegatedConceptFirstExcludesEveryWordSuchAConceptBeginsAt) {
  const std::string london = "lexicon:{ London } = City;\n";
  const char* lives = "Alice lives in London and in Paris.";
  const std::vector<std::string> not_city = {"NotCity Alice", "City London", "NotCity Paris"};
  expect_cases({
      {london + "rule:{ !(City) <Prop> } = NotCity;", lives, not_city},
      {london + "rule:{ (!(City) <Prop>) } = NotCity;", lives, not_city},
      {london + "rule:{ { !(City) <Prop> } = Other } = NotCity;", lives,
       {"NotCity Alice", "Other Alice", "City London", "NotCity Paris", "Other Paris"}},
      {london + "rule:{ { !(City) } = Other <Prop> } = NotCity;", lives, not_city},
      // Of several words, with a test of its attributes, looked into.
      {"lexicon:{ Tailspin Group } = Firm;\nrule:{ !(Firm) <Prop> } = NotFirm;",
       "She works for Tailspin Group now.", {"Firm Tailspin Group", "NotFirm Group"}},
      {"lexicon:{ London } = City@(country=\"GB\");\n"
       "rule:{ !(City@(country=\"GB\")) <Prop> } = NotCity;",
       lives, {"NotCity Alice", "City London country=GB", "NotCity Paris"}},
      {london + "rule:{ !(City[<\"London\">]) <Prop> } = NotCity;", lives, not_city},
      // The match starts at another concept of the word, which stands
      // after the negated one.
      {"lexicon:{ London, Paris } = Capital;\n" + london + "rule:{ !(City) Capital } = NotCity;",
       lives, {"City London", "Capital London", "Capital Paris", "NotCity Paris"}},
      // A negated token first, and a negated concept after another
      // element, as before.
      {london + "rule:{ !(<\"London\">) <Prop> } = NotCity;", lives, not_city},
      {london + "rule:{ <\"in\"> !(City) <Prop> } = NotCity;", lives,
       {"City London", "NotCity in Paris"}},
  });
}

// Begins and ends of one name pair up by their nesting: the outer capture
// ends at its own closing brace, not at the inner capture's.
TEST(ElementCombinations, ACaptureInsideACaptureOfTheSameNameEndsWhereItCloses) {
  expect_cases({
      {"rule:{ { <Adj> } = Thing <Nn> } = Thing;", "she saw the big red car now.",
       {"Thing red car"}},
      {"rule:{ { <\"New\"> } = City <\"York\"> { <\"City\"> } = City } = City;", "New York City",
       {"City New York City"}},
      {"rule:{ { { <\"big\"> } = Thing <\"red\"> } = Thing <Nn> } = Whole;",
       "she saw the big red car now.", {"Whole big red car", "Thing big red"}},
      {"rule:{ { <\"big\"> { <\"red\"> } = Thing } = Thing <Nn> } = Whole;",
       "she saw the big red car now.", {"Whole big red car", "Thing big red"}},
  });
}

// A match begins at the first word one of its elements matched and ends at
// the last: the words of a gap before an absent first element, after a
// negation first, or before an absent last element are no part of it.
TEST(ElementCombinations, AMatchBeginsAndEndsWithWordsItsElementsMatched) {
  const std::string london = "lexicon:{ London } = City;\n";
  const char* walked = "She walked from London to Paris and to the house.";
  expect_cases({
      {"rule:{ (<\"old\">? %%% <\"man\">) } = Man;", "He saw the man.", {"Man man"}},
      {"rule:{ (<\"man\"> %%% <\"old\">?) } = Man;", "The man was there.", {"Man man"}},
      {"rule:{ (<\"red\">? %% <\"car\">) } = Car;", "The car was red.", {"Car car"}},
      {"rule:{ (<\"red\">? %% <\"car\">) } = Car;", "A red car.", {"Car red car"}},
      {london + "rule:{ !(<\"x\">) .. City } = Place;", "She saw London.",
       {"Place London", "City London"}},
      {london + "rule:{ !(<\"x\">) ... City } = Place;", "She saw London.",
       {"Place London", "City London"}},
      {"rule:{ <\"from\"> ... <\"to\">? } = FromTo;", walked,
       {"FromTo from London to Paris and to"}},
      {"rule:{ <\"from\"> .. <\"to\">? } = FromTo;", walked, {"FromTo from"}},
      {"rule:{ <\"house\"> ... <\"to\">? } = House;", walked, {"House house"}},
      // A gap inside the match stays: it is between words elements matched.
      {"rule:{ <\"from\"> ... <\"to\"> } = FromTo;", walked,
       {"FromTo from London to Paris and to"}},
  });
}

// Where several ways of matching cover the same words, the match keeps one
// set of captures: those that begin first in the text.
TEST(ElementCombinations, OneMatchHasOneSetOfCaptures) {
  expect_cases({
      {"rule:{ <\"at\"> ... { <\"red\"> } = Cap ... <\"now\"> } = Rr;",
       "we met at the red and red then now.", {"Rr at the red and red then now", "Cap red"}},
      {"rule:{ <\"at\"> ... { <\"red\"> } = Cap .. <\"now\"> } = Rr;", "we met at red red now.",
       {"Rr at red red now", "Cap red"}},
      {"rule:{ <\"at\"> .. { <\"red\"> } = Cap ... <\"now\"> } = Rr;", "we met at red red now.",
       {"Rr at red red now", "Cap red"}},
  });
}

// A literal or stem whose round brackets hold alternatives of several words
// matches each of them.
TEST(ElementCombinations, AlternativesOfSeveralWordsInALiteral) {
  const char* text = "The Aurora left Oslo and sailed from Bergen to Hull.";
  expect_cases({
      {"rule:{ <\"(left|sailed from)\"> <Prop> } = Departure;", text,
       {"Departure left Oslo", "Departure sailed from Bergen"}},
      {"rule:{ <\"sailed (from|to)\"> <Prop> } = Departure;", text,
       {"Departure sailed from Bergen"}},
      {"rule:{ <\"(sailed from|from) Bergen (to|for)\"> } = Leg;", text,
       {"Leg sailed from Bergen to"}},
      {"rule:{ <'(moor|sail from)'> <Prop> } = Departure;", text,
       {"Departure sailed from Bergen"}},
  });
}

}  // namespace
}  // namespace compiler
}  // namespace zel
