// The engine's matches of rules held against the reference matcher's
// (reference_matcher_testutil.h), case by case: each case is a rule and a
// text where the two once differed, or where the reference itself must be
// right, with the matches both must give. Every rule runs in one compiled
// domain; a case looks at its own rule only.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/test_language_testutil.h"
#include "matcher/reference_comparison_testutil.h"

namespace zel {
namespace kavero {
namespace testing {
namespace {

const char kLexicons[] = R"(
lexicon:{ Group } = GroupWord;
lexicon:{ London } = City@(country="GB");
lexicon:{ Paris } = City@(country="FR");
lexicon:{ New York } = City@(country="US");
lexicon:{ dogs } = Animal;
lexicon:{ Northwind Bank of Paris } = Company;
)";

const std::set<std::string> kReferenced = {"GroupWord", "City", "Animal", "Company"};

struct TableCase {
  const char* name;
  // A rule that makes the concept Rule; each case's rule is renamed.
  const char* rule;
  const char* text;
  std::vector<std::string> matches;
};


const TableCase kCases[] = {
    {"RepetitionBeforeConcept", R"(rule:{ <+init-cap>+ GroupWord } = Rule;)",
     "She works for Tailspin Group now.",
     {R"m(Rule[3,5)"Tailspin Group")m"}},
    {"NegatedConceptFirst", R"(rule:{ !(City) <Prop> } = Rule;)",
     "Alice lives in London and in Paris.",
     {R"m(Rule[0,1)"Alice")m"}},
    {"NestedSameNameCaptures", R"(rule:{ { <Adj> } = Rule <Nn> } = Rule;)",
     "she saw the big red car now.",
     {R"m(Rule[4,6)"red car" Rule[4,5)"red")m"}},
    // Two negations that the same words lead to are two negations: "big" has
    // three letters, which only the second alternative forbids.
    {"NegationsTheSameWordsLeadTo",
     R"(rule:{ <"a"> (!(<"Smith">) <length(1,3)>{2} | !(<length(3,)>)) } = Rule;)",
     "He has a big dog.",
     {R"m(Rule[2,5)"a big dog")m"}},
    // Where no word follows, nothing that follows is what a negation holds:
    // at the end of a sentence, and at the end of a concept's inside.
    {"NegationAtTheSentencesEnd", R"(rule:{ <Nn> !(<"of">) } = Rule;)", "She has a dog",
     {R"m(Rule[3,4)"dog")m"}},
    {"NegationAtTheEndOfAConceptsInside", R"(rule:{ City[!(<"York">) ^] } = Rule;)",
     "She saw New York and London.",
     {R"m(Rule[2,4)"New York")m", R"m(Rule[5,6)"London")m"}},
    // A match begun at a word's token still finds the concept of that word
    // nearest: the rule begins with a negation, so it is tried at the
    // concept and at the token of each word. The gap takes no word before
    // the first word an element matched.
    {"NearestGapAfterANegationFirst", R"(rule:{ !(<"x">) .. City } = Rule;)",
     "She saw London and Paris.", {R"m(Rule[2,3)"London")m", R"m(Rule[4,5)"Paris")m"}},
    {"GapOfAnyWordsAfterANegationFirst", R"(rule:{ !(<"x">) ... City } = Rule;)",
     "She saw London.", {R"m(Rule[2,3)"London")m"}},
    // A rule that may begin with the gap between the members of an
    // unordered group compiles; the match begins at the first word a member
    // matched.
    {"UnorderedGroupThatMayBeginWithItsGap", R"(rule:{ (<"big">? %% <"dog">) } = Rule;)",
     "the big old dog.", {R"m(Rule[1,4)"big old dog")m", R"m(Rule[3,4)"dog")m"}},
    {"AbsentFirstMemberBeforeAGapOfAnyWords", R"(rule:{ (<"old">? %%% <"man">) } = Rule;)",
     "He saw the man.", {R"m(Rule[3,4)"man")m"}},
    {"AbsentFirstMemberBeforeTheNearestGap", R"(rule:{ (<"red">? %% <"car">) } = Rule;)",
     "The car was red.", {R"m(Rule[1,2)"car")m"}},
    // Nor does a match end with the words of a gap: before an absent last
    // element, the gap stops where the last element matched.
    {"GapBeforeAnAbsentLastElement", R"(rule:{ <"from"> ... <"to">? } = Rule;)",
     "She walked from London to Paris and to the house.",
     {R"m(Rule[2,3)"from")m", R"m(Rule[2,5)"from London to")m",
      R"m(Rule[2,8)"from London to Paris and to")m"}},
    {"GapBeforeAnAbsentLastMember", R"(rule:{ (<"man"> %%% <"old">?) } = Rule;)",
     "The man was there.", {R"m(Rule[1,2)"man")m"}},
    // Members of "%%" pair with their nearest partner: "dog" does not pair
    // with the "big" that has a "dog" right after it.
    {"UnorderedMembersPairWithTheirNearest", R"(rule:{ (<"big"> %% <"dog">) } = Rule;)",
     "A dog , then a big dog .", {R"m(Rule[5,7)"big dog")m"}},
    {"UnorderedMemberAndConceptPairWithTheirNearest",
     R"(rule:{ (<"allergic"> %% { City } = Inner) } = Rule;)",
     "Paris was far , she is allergic to London .",
     {R"m(Rule[6,9)"allergic to London" Inner[8,9)"London")m"}},
    {"UnorderedMemberAgainInTheGap", R"(rule:{ (<"red"> %% <"car">) } = Rule;)",
     "A red , red car .", {R"m(Rule[3,5)"red car")m"}},
    // After each member of "%%", the nearest of those left, in any order.
    {"UnorderedGroupOfThree", R"(rule:{ (<Det> %% <Nn> %% <"to">) } = Rule;)",
     "The big dog walked to the old man",
     {R"m(Rule[0,5)"The big dog walked to")m", R"m(Rule[2,6)"dog walked to the")m",
      R"m(Rule[4,8)"to the old man")m"}},
    // A member that may match nothing is found again only with a word.
    {"UnorderedOptionalMemberIsFoundAgainOnlyWithAWord",
     R"(rule:{ (<"big">? %% <"dog">) } = Rule;)", "big old dog old big",
     {R"m(Rule[0,3)"big old dog")m", R"m(Rule[2,3)"dog")m"}},
    // Of the inner matches that capture as many words, the first in the
    // text gives the captures.
    {"EarliestOfEqualInnerMatches", R"(rule:{ City[{ <> } = Inner] } = Rule;)",
     "She saw New York.",
     {R"m(Rule[2,4)"New York" Inner[2,3)"New")m"}},
    // A capture that covers no word gives no item, also where it begins at
    // the end of a word or of a concept, as a capture of a negation does.
    {"CaptureOfANegationAfterAWord", R"(rule:{ <"saw"> { !(City) } = Inner } = Rule;)",
     "She saw the dog.",
     {R"m(Rule[1,2)"saw")m"}},
    {"CaptureOfANegationAfterAConcept", R"(rule:{ City { !(<"x">) } = Inner } = Rule;)",
     "She saw London today.",
     {R"m(Rule[2,3)"London")m"}},
    {"CaptureOfNothingAfterAConcept", R"(rule:{ City { <"x">? } = Inner <> } = Rule;)",
     "She saw London today.",
     {R"m(Rule[2,4)"London today")m"}},
    // The members of an unordered group are all there: the pre-test asks
    // for their words, not for the gap between them.
    {"UnorderedGroupOfAnyWordAndAChoice", R"(rule:{ (<> %% (<"dog"> | <"the">)) } = Rule;)",
     "saw the", {R"m(Rule[0,2)"saw the")m"}},
    {"UnorderedGroupWithAMemberThatMayMatchNothing",
     R"(rule:{ (<+nf>* (<>* | <"x">) %% (<"dog"> | "the")) } = Rule;)", "A quokka saw the dog",
     {R"m(Rule[0,4)"A quokka saw the")m", R"m(Rule[0,5)"A quokka saw the dog")m",
      R"m(Rule[1,4)"quokka saw the")m", R"m(Rule[1,5)"quokka saw the dog")m",
      R"m(Rule[2,4)"saw the")m", R"m(Rule[2,5)"saw the dog")m", R"m(Rule[3,4)"the")m",
      R"m(Rule[3,5)"the dog")m", R"m(Rule[4,5)"dog")m"}},
    // A repetition of what matches no word (a negation, an empty capture)
    // matches as once: it does not go round until the search gives up.
    {"RepeatedNegation", R"(rule:{ <"saw"> (!(<"x">))+ } = Rule;)", "saw quokka",
     {R"m(Rule[0,1)"saw")m"}},
    {"RepeatedNegationOrWord", R"(rule:{ <"saw"> (!(<"x">) | <"quokka">)+ } = Rule;)",
     "saw quokka", {R"m(Rule[0,1)"saw")m", R"m(Rule[0,2)"saw quokka")m"}},
    {"RepeatedCaptureOfNothing", R"(rule:{ <"saw"> ({ <"x">? } = Inner)+ } = Rule;)",
     "saw quokka", {R"m(Rule[0,1)"saw")m"}},
    // The nearest gap is a number of words: from a word's concepts and from
    // its token alike. The rest matching nothing at a concept of "saw" does
    // not end the search before the rest is tried at its token.
    {"NearestGapFromAWordsConceptsAndToken", R"(rule:{ !(<"x">) .. <"saw">? } = Rule;)",
     "saw quokka", {R"m(Rule[0,1)"saw")m"}},
    {"NearestGapBeforeAnOptionalWord", R"(rule:{ !(<"x">) .? (<"saw"> | <"x">?) } = Rule;)",
     "saw quokka", {R"m(Rule[0,1)"saw")m"}},
    {"NearestGapOfNoWordMakesNoMatch", R"(rule:{ !(<"x">) .. <"quokka">? } = Rule;)",
     "saw quokka", {R"m(Rule[1,2)"quokka")m"}},
    // A match never ends right after a gap's words: where the rest takes
    // no word only after the gap took "x", there is no match.
    {"NearestGapNeverEndsAMatch", R"(rule:{ <"saw"> .. !(<"x"> <"quokka">) } = Rule;)",
     "saw x quokka", {}},
    // The nearest gap ends at the fewest words after which the rest of the
    // rule matches, also where the rest takes no word there: the path is
    // then no match, as the gap took its last words, and the gap does not
    // grow past that place to one where the rest takes a word. After the
    // first "walk" the negation lets the rest match at "and", where the
    // optional "walk" is absent; after the second, where no word follows.
    {"NearestGapEndsWhereTheRestTakesNoWord",
     R"(rule:{ <"walk"> .. !(<"dog">) <"walk">? } = Rule;)", "I walk dog and walk .",
     {R"m(Rule[4,5)"walk")m"}},
    {"NearestGapOfARoundEndsWhereTheRestTakesNoWord",
     R"(rule:{ (<"walk">? %% !(<"dog">))+ } = Rule;)", "I walk dog and walk .",
     {R"m(Rule[1,2)"walk")m", R"m(Rule[4,5)"walk")m"}},
    {"NearestGapEndsWhereTheRestTakesNoWordAfterAGapOfAnyWords",
     R"(rule:{ <"I"> ... { <"walk"> } = Inner .. !(<"dog">) <"walk">? } = Rule;)",
     "I walk dog and walk .", {R"m(Rule[0,5)"I walk dog and walk" Inner[4,5)"walk")m"}},
    // A path of the rest that a gap of the rest ends is no match of the
    // rest: "..." before a last negation takes no word, so the rest does not
    // match at the first "a", and the nearest gap grows to the second.
    {"NearestGapGrowsPastARestThatItsOwnGapEnds",
     R"(rule:{ <"saw"> .. <"a"> ... !(<"dog">) } = Rule;)", "I saw a dog , a cat .",
     {R"m(Rule[1,6)"saw a dog , a")m"}},
    // A concept whose inside matched, in a repeated or optional group that
    // then fails, leaves the match without the group standing.
    {"ConceptInsideAFailingRepetition", R"(rule:{ <Punct> (Animal[^ <"x">*] <"of">)* } = Rule;)",
     "Mary , dogs from .", {R"m(Rule[1,2)",")m", R"m(Rule[4,5)".")m"}},
    {"ConceptInsideAFailingOption", R"(rule:{ City (Animal[^ <"x">*] <"of">)? <>? } = Rule;)",
     "London dogs from", {R"m(Rule[0,1)"London")m", R"m(Rule[0,2)"London dogs")m"}},
    // The last member of an unordered group is not cut short: a capture of
    // a repetition, last, ends where the capture ends.
    {"UnorderedGroupEndingInACapturedRepetition",
     R"(rule:{ V-Past ({ <length(1,)>{1,2} } = Ca %% <'be'>{0,2}) } = Rule;)",
     "Northwind walked to London .",
     {R"m(Rule[1,3)"walked to" Ca[2,3)"to")m",
      R"m(Rule[1,4)"walked to London" Ca[2,4)"to London")m"}},
    // A nearest gap inside one alternative of a group is that
    // alternative's own: the shorter gap of another alternative does not
    // cut it.
    {"NearestGapInsideEachAlternative",
     R"(rule:{ <"saw"> ((<> .. <Punct>) | (<> .. <Prop>)) } = Rule;)",
     "I saw a dog , then Alice now.",
     {R"m(Rule[1,5)"saw a dog ,")m", R"m(Rule[1,7)"saw a dog , then Alice")m"}},
    // The same for ".?", for three alternatives, and for alternatives that
    // share what comes after the gap.
    {"NearestGapOfThreeAlternatives",
     R"(rule:{ <"saw"> ((<> .. <Punct>) | (<> .. <Prop>) | (<> .. <"now">)) } = Rule;)",
     "I saw a dog , then Alice now.",
     {R"m(Rule[1,5)"saw a dog ,")m", R"m(Rule[1,7)"saw a dog , then Alice")m",
      R"m(Rule[1,8)"saw a dog , then Alice now")m"}},
    {"ShortestGapInsideEachAlternative",
     R"(rule:{ <"saw"> ((<> .? <Punct>) | (<> .? <Prop>)) } = Rule;)",
     "I saw a dog , then Alice now.",
     {R"m(Rule[1,5)"saw a dog ,")m", R"m(Rule[1,7)"saw a dog , then Alice")m"}},
    {"NearestGapsBeforeOneEnding",
     R"(rule:{ <"saw"> ((<"a"> .. <"then">) | (<"dog"> .. <"then">)) <> } = Rule;)",
     "I saw dog a , then Bob now.",
     {R"m(Rule[1,7)"saw dog a , then Bob")m"}},
    // Inside a concept's brackets the gaps take their words as outside:
    // "..." the farthest, ".." the nearest, with or without "^".
    {"GapOfAnyWordsInsideBrackets",
     R"(rule:{ Company[ <"Northwind"> ... { <+init-cap> } = Ca ] } = Rule;)",
     "She works for Northwind Bank of Paris .",
     {R"m(Rule[3,7)"Northwind Bank of Paris" Ca[6,7)"Paris")m"}},
    {"GapOfAnyWordsInsideAnchoredBrackets",
     R"(rule:{ Company[^ <"Northwind"> ... { <+init-cap> } = Ca ] } = Rule;)",
     "She works for Northwind Bank of Paris .",
     {R"m(Rule[3,7)"Northwind Bank of Paris" Ca[6,7)"Paris")m"}},
    {"NearestGapInsideBrackets",
     R"(rule:{ Company[ <"Northwind"> .. { <+init-cap> } = Ca ] } = Rule;)",
     "She works for Northwind Bank of Paris .",
     {R"m(Rule[3,7)"Northwind Bank of Paris" Ca[4,5)"Bank")m"}},
    // Orders of a "%%" group whose first members take the same words: after
    // each, the gap ends at the nearest of the members that order has left.
    // An order that took the optional or the other member first may find
    // its next member nearer; the order that needs the longer gap still
    // finds its own.
    {"NearestGapOfEachOrderAfterTheSameWords",
     R"(rule:{ (<"big"> %% <"walked"> %% <"big">?) } = Rule;)",
     "big dog walked London York very big",
     {R"m(Rule[0,3)"big dog walked")m", R"m(Rule[0,7)"big dog walked London York very big")m",
      R"m(Rule[2,7)"walked London York very big")m"}},
    {"NearestGapOfEachOrderAfterAnOptionalMember",
     R"(rule:{ <"the">* (<'big'> %% <V-Past> %% (<'big'>)?) } = Rule;)",
     "Walks walked big big dog walked London York very big dog Alice Smith",
     {R"m(Rule[1,3)"walked big")m", R"m(Rule[1,4)"walked big big")m",
      R"m(Rule[2,6)"big big dog walked")m",
      R"m(Rule[3,10)"big dog walked London York very big")m", R"m(Rule[3,6)"big dog walked")m",
      R"m(Rule[5,10)"walked London York very big")m"}},
    {"NearestGapOfEachOrderOfTwoMembers", R"(rule:{ (<"big"> %% <"big">?) } = Rule;)",
     "a big dog big",
     {R"m(Rule[1,2)"big")m", R"m(Rule[1,4)"big dog big")m", R"m(Rule[3,4)"big")m"}},
};

std::string renamed(const std::string& rule, const std::string& name) {
  std::string out = rule;
  for (size_t at = out.find("Rule"); at != std::string::npos; at = out.find("Rule", at + name.size())) {
    out.replace(at, 4, name);
  }
  return out;
}

class ReferenceMatcherTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string source = kLexicons;
    for (const TableCase& c : kCases) source += renamed(c.rule, c.name) + "\n";
    comparison_ = new ReferenceComparison(source, kReferenced, zel::testing::test_language_folder());
  }
  static void TearDownTestSuite() {
    delete comparison_;
    comparison_ = nullptr;
  }
  static ReferenceComparison* comparison_;
};

ReferenceComparison* ReferenceMatcherTable::comparison_ = nullptr;

TEST_F(ReferenceMatcherTable, EngineAndReferenceGiveTheMatchesOfEachCase) {
  ASSERT_EQ(comparison_->error(), "");
  for (const TableCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string rule = renamed(c.rule, c.name);
    std::vector<std::string> expected;
    for (const std::string& m : c.matches) expected.push_back(renamed(m, c.name));
    bool seen = false;
    for (const ReferenceComparison::Case& run : comparison_->run(c.text)) {
      if (run.rule != rule) continue;
      seen = true;
      EXPECT_FALSE(run.at_limit);
      EXPECT_EQ(run.reference, expected) << "the reference, over: " << run.sentence;
      EXPECT_EQ(run.engine, expected) << "the engine, over: " << run.sentence;
    }
    EXPECT_TRUE(seen) << rule;
  }
}

// Rules that look inside concepts that other rules make, where a concept
// ends right before a word at which a deleted concept begins: a shortest
// match deleted the longer one, or a helper concept was removed when its
// namespace had run. The concepts looked inside end with a negation, so
// their matches end at the next word's token. Each case compiles a domain
// of its own; the Inside rule's matches are compared.
struct InsideCase {
  const char* name;
  const char* source;
  std::vector<std::string> inside;
};

const char kOfNextWord[] = "man Mary a London Paris dogs .";

const InsideCase kInsideCases[] = {
    {"InnerPatternMayTakeNoWord",
     R"(lexicon:{ London, Paris } = City;
lexicon:{ dogs } = Animal;
rule:{ <> City .? Animal } = Shortest;
rule:{ Word !(<"of">) } = Spot;
rule:{ <> Spot[<length(5,7)>?] } = Inside;
namespace entities {
  rule:{ <Prop> } = Word;
}
)",
     {R"m(Inside[0,2)"man Mary")m", R"m(Inside[2,4)"a London")m",
      R"m(Inside[3,5)"London Paris")m"}},
    // The words come from a rule of the same group, written first.
    {"WordsMadeInTheSameGroup",
     R"(lexicon:{ London, Paris } = City;
lexicon:{ dogs } = Animal;
rule:{ <Prop> } = Word;
rule:{ <> City .? Animal } = Shortest;
rule:{ Word !(<"of">) } = Spot;
rule:{ <> Spot[<length(5,7)>?] } = Inside;
)",
     {R"m(Inside[0,2)"man Mary")m", R"m(Inside[2,4)"a London")m",
      R"m(Inside[3,5)"London Paris")m"}},
    {"InnerPatternRequired",
     R"(lexicon:{ London, Paris } = City;
lexicon:{ dogs } = Animal;
rule:{ <> City .? Animal } = Shortest;
rule:{ Word !(<"of">) } = Spot;
rule:{ <> Spot[<length(4,7)>] } = Inside;
namespace entities {
  rule:{ <Prop> } = Word;
}
)",
     {R"m(Inside[0,2)"man Mary")m", R"m(Inside[2,4)"a London")m",
      R"m(Inside[3,5)"London Paris")m"}},
    {"InnerPatternAnchoredAtBothEnds",
     R"(lexicon:{ London, Paris } = City;
lexicon:{ dogs } = Animal;
rule:{ <> City .? Animal } = Shortest;
rule:{ Word !(<"of">) } = Spot;
rule:{ <> Spot[^ <+init-cap> ^] } = Inside;
namespace entities {
  rule:{ <Prop> } = Word;
}
)",
     {R"m(Inside[0,2)"man Mary")m", R"m(Inside[2,4)"a London")m",
      R"m(Inside[3,5)"London Paris")m"}},
    // A negated concept: no Spot where a City follows.
    {"NegatedConcept",
     R"(lexicon:{ London, Paris } = City;
lexicon:{ dogs } = Animal;
rule:{ <> City .? Animal } = Shortest;
rule:{ Word !(City) } = Spot;
rule:{ <> Spot[<length(5,7)>?] } = Inside;
namespace entities {
  rule:{ <Prop> } = Word;
}
)",
     {R"m(Inside[0,2)"man Mary")m", R"m(Inside[3,5)"London Paris")m"}},
    // The deleted concept is a helper of the entities namespace, removed
    // when its rules have run.
    {"HelperRemovedAfterItsNamespace",
     R"(lexicon:{ London, Paris } = City;
lexicon:{ dogs } = Animal;
on Det :{ scope="entities" };
namespace entities {
  rule:{ <"a"> } = Det;
  rule:{ <Prop> } = Word;
}
rule:{ Word !(<"of">) } = Spot;
rule:{ <> Spot[<length(5,7)>?] } = Inside;
)",
     {R"m(Inside[0,2)"man Mary")m", R"m(Inside[2,4)"a London")m",
      R"m(Inside[3,5)"London Paris")m"}},
};

TEST(ReferenceMatcherInside, ConceptsEndingBeforeADeletedConceptAreLookedInto) {
  for (const InsideCase& c : kInsideCases) {
    SCOPED_TRACE(c.name);
    ReferenceComparison comparison(c.source, {"City", "Animal"},
                                   zel::testing::test_language_folder());
    ASSERT_EQ(comparison.error(), "");
    bool seen = false;
    for (const ReferenceComparison::Case& run : comparison.run(kOfNextWord)) {
      if (run.rule.find("= Inside;") == std::string::npos) continue;
      seen = true;
      EXPECT_EQ(run.reference, c.inside) << "the reference";
      EXPECT_EQ(run.engine, c.inside) << "the engine";
    }
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace testing
}  // namespace kavero
}  // namespace zel
