// The starts of a rule at a word that carries several concepts, drawn and
// held against the reference matcher (reference_comparison_testutil.h).
//
// A start at one concept of a word tries the first steps at that concept
// only: the attempts at the word's other concepts try them there. Whether
// the concept steps look past the concept they stand at is a flag of the
// whole search, which a step tried before them and given back leaves set
// (a token step that failed at a concept, a step that took words): the
// concept steps tried after it at the start then look at the word's later
// concepts as well, and find again what the attempts at those concepts
// find, with the same captures (the places before a word are one place).
// So the matches, the captures each keeps and the concepts made (each
// rule gives an attribute, which a match made twice would give twice) are
// those of the rule language, in whatever order the alternatives stand,
// and the concepts of the word are each tried (a start that looked at no
// later concept where it must would lose matches).

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/test_language_testutil.h"
#include "matcher/reference_comparison_testutil.h"

namespace zel {
namespace kavero {
namespace {

TEST(AfstMatcherStackedStarts, AlternativesOfTokensAndConceptsAtAWordOfSeveralConcepts) {
  // First elements, drawn into alternatives in any order: token steps that
  // fail at a concept, token steps that take the word, concept steps of
  // each kind (whole, with an attribute test, with brackets, captured).
  const std::vector<std::string> firsts = {
      R"(<"Zed">)", "<>", "City", "Person", R"(Person@(gender="f"))", R"(City[ <"Alice"> ])",
      "{ City } = C1", "{ Person } = P1", R"(<"Alice"> <"Zed">)", R"(<> <"x">)", "Org",
      R"(Person[ <"Alice"> ... ])"};
  const std::vector<std::string> rests = {"",      "<>", R"(<"Smith">)", "City",
                                          "<> <>", R"(.. <"big">)", "... City"};
  // "Alice" carries a Person, a City and, where they follow it, the Person
  // "Alice Smith" and the Org "Alice Smith big".
  const char kLexicons[] = "lexicon:{ Alice Smith } = Person@(gender=\"f\");\n"
                           "lexicon:{ Alice } = Person;\n"
                           "lexicon:{ Alice Smith big } = Org;\n"
                           "lexicon:{ Alice, Smith } = City;\n";
  const char kText[] =
      "Walked old Alice Smith big. Alice Smith came. Alice x big. Alice Smith Alice x.";
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    std::string alternatives;
    const unsigned count = 2 + static_cast<unsigned>(random() % 3);
    for (unsigned k = 0; k < count; ++k) {
      alternatives += (k ? " | " : "") + firsts[random() % firsts.size()];
    }
    const std::string rule = "rule:{ (" + alternatives + ") " + rests[random() % rests.size()] +
                             " } = R" + std::to_string(round) + "@(k=\"v\");";
    SCOPED_TRACE(rule);
    testing::ReferenceComparison comparison(std::string(kLexicons) + rule + "\n",
                                            {"Person", "City", "Org"},
                                            zel::testing::test_language_folder());
    ASSERT_EQ(comparison.error(), "");
    std::string report;
    for (const std::string& difference :
         testing::ReferenceComparison::differences(comparison.run(kText))) {
      report += difference + "\n";
    }
    EXPECT_TRUE(report.empty()) << report;
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
