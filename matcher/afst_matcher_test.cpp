#include "matcher/afst_matcher.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/document_testutil.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/exception.h"
#include "base/output_capture_testutil.h"
#include "language/runtime_log_testutil.h"
#include "language/test_language_testutil.h"
#include "matcher/afst_rule_facade.h"
#include "matcher/compiled_domain_testutil.h"
#include "matcher/match_dump_testutil.h"
#include "matcher/reference_comparison_testutil.h"
#include "matcher/rule_labels.h"

// Rules are written by the compiled-domain writer as the compiler would
// write them (the rule source each stands for is given beside it), over a
// one-sentence document whose rule-input ids are pushed by hand. Results
// are dumped as "LABEL@annotation" per entry, results separated by " | ".

namespace zel {
namespace kavero {
namespace matcher {
namespace afst {
namespace {

using FI = FilteredIterator;
using testing::ScratchDomain;

std::string name_of(const Annotation* a) { return testing::annotation_name(a); }
std::string dump(MatcherInterface& m) { return testing::dump_matches(m); }

// A domain and a one-sentence document. `ids` pushes rule-input ids by
// hand: "lit" to every token with that literal, "[URI" to every concept
// of that URI.
class RuleRun {
 public:
  RuleRun(const std::string& rules, const std::string& sentence,
          const std::map<std::string, unsigned>& ids)
      : domain_(rules), document_(zel::testing::build_document(sentence)) {
    for (Annotation* a : list()) {
      if (Token* t = annotation_cast<Token>(a)) {
        auto id = ids.find(t->literal);
        if (id != ids.end()) t->push(id->second);
      } else if (Concept* c = annotation_cast<Concept>(a)) {
        auto id = ids.find("[" + c->uri.str());
        if (id != ids.end()) c->push(id->second);
      }
    }
  }

  AnnotationCollection& list() { return zel::testing::sentence_at(*document_.sentences, 0)->annotations; }

  std::shared_ptr<MatcherInterface> matcher(size_t rule = 0) {
    rules_.push_back(std::make_unique<RuleFacade>(domain_.db(), domain_.rule(rule), AttributeList{}));
    return rules_.back()->get_matcher();
  }

  // The n-th annotation of the sentence with that name (name_of); "-" is
  // the end of the list.
  FI at(const std::string& name, int n = 1) {
    if (name == "-") return end();
    for (Annotation* a : list()) {
      if (name_of(a) == name && --n == 0) return filtered(AnnotationIterator(a), list().end());
    }
    throw std::invalid_argument("no annotation " + name);
  }
  FI begin() { return filtered(list().begin(), list().end()); }
  FI end() { return filtered(list().end(), list().end()); }

  // The results of `match` over [from, to) of a fresh matcher of the rule.
  std::string match(size_t rule = 0, const std::string& from = "", const std::string& to = "-") {
    auto m = matcher(rule);
    m->match(from.empty() ? begin() : at(from), at(to));
    return dump(*m);
  }

  // The results of `match` over the sentence of a matcher made new, never
  // a spare of the thread.
  std::string match_new(size_t rule) {
    rules_.push_back(std::make_unique<RuleFacade>(domain_.db(), domain_.rule(rule), AttributeList{}));
    AfstMatcher m(rules_.back().get(), *rules_.back()->network());
    m.match(begin(), end());
    return dump(m);
  }

 private:
  ScratchDomain domain_;
  zel::testing::TestDocument document_;
  std::vector<std::unique_ptr<RuleFacade>> rules_;
};

TEST(AfstMatcher, NothingToSearch) {
  // X: ( 'a' );  and the same rule without a start state
  RuleRun run(
      "rule text=r\n  path CAPBEG:1 TK:1 CAPEND:1\n"
      "rule text=s\n  arc 0 1 TK:1\n  final 1\n  start none\n",
      "[X a] b", {{"a", 1}});
  EXPECT_EQ(run.match(0), "CAPBEG1@a CAPEND1@]X");
  EXPECT_EQ(run.match(1), "");
  auto m = run.matcher(0);
  m->match(run.at("a"), run.at("a"));
  m->match_location(run.at("a"), run.at("a"), true);
  m->match_location(run.at("]X"), run.end(), false);
  EXPECT_EQ(dump(*m), "");
  m->match_location(run.at("a"), run.end(), true);
  EXPECT_EQ(dump(*m), "CAPBEG1@a CAPEND1@]X");
}

TEST(AfstMatcher, OnlyMarkersAndCaptureEndsReportAFinalState) {
  // Final states entered through each kind of arc after the token 'a'.
  RuleRun run(
      "rule text=tk\n  path CAPBEG:1 TK:1\n"
      "rule text=cncpt\n  path CAPBEG:1 CNCPT:1\n"
      "rule text=capbeg\n  path TK:1 CAPBEG:1\n"
      "rule text=capend\n  path CAPBEG:1 TK:1 CAPEND:1\n"
      "rule text=marker\n  path CAPBEG:1 TK:1 CAPEND:1 @kind=a\n"
      "rule text=short\n  path CAPBEG:1 TK:1 @ab\n"
      "rule text=other\n  path CAPBEG:1 TK:1 SYM:xabc\n",
      "[X a] b", {{"a", 1}, {"[X", 1}});
  EXPECT_EQ(run.match(0), "");
  EXPECT_EQ(run.match(1), "");
  EXPECT_EQ(run.match(2), "");
  EXPECT_EQ(run.match(3), "CAPBEG1@a CAPEND1@]X");
  EXPECT_EQ(run.match(4), "CAPBEG1@a CAPEND1@]X @kind=a@]X");
  EXPECT_EQ(run.match(5), "");
  EXPECT_EQ(run.match(6), "");
}

TEST(AfstMatcher, MatchesComeInDepthFirstOrder) {
  // X: 'a' ( 'b' )?  with the longer alternative's arc first, then last.
  const std::string longer_first =
      "  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 3 TK:2\n  arc 3 4 CAPEND:1\n"
      "  arc 2 4 CAPEND:2\n  final 4\n";
  const std::string shorter_first =
      "  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 4 CAPEND:2\n  arc 2 3 TK:2\n"
      "  arc 3 4 CAPEND:1\n  final 4\n";
  RuleRun run("rule text=l\n" + longer_first + "rule text=s\n" + shorter_first, "a b a",
              {{"a", 1}, {"b", 2}});
  EXPECT_EQ(run.match(0), "CAPBEG1@a CAPEND1@a | CAPBEG1@a CAPEND2@b | CAPBEG1@a CAPEND2@]Sentence");
  EXPECT_EQ(run.match(1), "CAPBEG1@a CAPEND2@b | CAPBEG1@a CAPEND1@a | CAPBEG1@a CAPEND2@]Sentence");
}

TEST(AfstMatcher, ResultsAccumulateUntilClear) {
  RuleRun run("rule text=r\n  path CAPBEG:1 TK:1 CAPEND:1\n", "a b", {{"a", 1}});
  auto m = run.matcher();
  m->match(run.begin(), run.end());
  m->match(run.begin(), run.end());
  EXPECT_EQ(dump(*m), "CAPBEG1@a CAPEND1@b | CAPBEG1@a CAPEND1@b");
  m->clear();
  EXPECT_EQ(dump(*m), "");
  m->match(run.begin(), run.end());
  EXPECT_EQ(dump(*m), "CAPBEG1@a CAPEND1@b");
  EXPECT_EQ(m->input_symbol(0), "eps");
  EXPECT_THROW(m->input_symbol(1000), std::out_of_range);
}

TEST(AfstMatcher, AnchoredTokenStepMustMatchTheCurrentAnnotation) {
  RuleRun run("rule text=r\n  path CAPBEG:1 TK:1 CAPEND:1\n", "[X a] b", {{"a", 1}});
  auto m = run.matcher();
  m->match_location(run.at("[X"), run.end(), true);
  EXPECT_EQ(dump(*m), "");
  m->match_location(run.at("[X"), run.end(), false);
  EXPECT_EQ(dump(*m), "CAPBEG1@[X CAPEND1@]X");
}

TEST(AfstMatcher, ConceptStepTakesTheConceptWhole) {
  // X: ( [C] ) 'b';  over the whole sentence and over a range that ends
  // inside the concept.
  RuleRun run(
      "rule text=r\n  path CAPBEG:1 CNCPT:1 CAPEND:1\n"
      "rule text=s\n  path CAPBEG:1 CNCPT:1 CAPEND:1 TK:2 CAPEND:2\n",
      "[C a b] b c", {{"[C", 1}, {"b", 2}});
  EXPECT_EQ(run.match(0), "CAPBEG1@[C CAPEND1@]C");
  EXPECT_EQ(run.match(1), "CAPBEG1@[C CAPEND1@]C CAPEND2@c");
  // Without its end annotation in the range the step still goes on, at the
  // range end.
  EXPECT_EQ(run.match(0, "", "b"), "CAPBEG1@[C CAPEND1@b");
  EXPECT_EQ(run.match(1, "", "b"), "");
}

TEST(AfstMatcher, StackedConceptsAreScannedAfterTheFirstStep) {
  // 'a' ( [D] ): D shares its start with C and comes second.
  RuleRun run("rule text=r\n  path TK:1 CAPBEG:1 CNCPT:2 CAPEND:1\n",
              "a [C [D b]] c", {{"a", 1}, {"[C", 1}, {"[D", 2}});
  EXPECT_EQ(run.match(), "CAPBEG1@[C CAPEND1@]D,C");
}

// X: [C ( 'a' ANY{0,2} ) ANY{0,2} ]C, the inner alternatives written so
// that the capture of one token reaches the concept's end first; the start
// state also has a whole-concept arc.
const char* kInnerPaths =
    "rule text=r\n"
    "  arc 0 1 CNCPT_BEG:1\n"
    "  arc 0 30 CNCPT:1\n  arc 30 31 CAPEND:3\n  final 31\n"
    "  arc 1 2 CAPBEG:1\n  arc 2 3 TK:1\n"
    "  arc 3 4 CAPEND:1\n  arc 4 5 ANYTK\n  arc 5 6 ANYTK\n  arc 6 20 CNCPT_END:1\n"
    "  arc 3 7 ANYTK\n  arc 7 8 CAPEND:1\n  arc 8 9 ANYTK\n  arc 9 20 CNCPT_END:1\n"
    "  arc 3 10 ANYTK\n  arc 10 11 ANYTK\n  arc 11 12 CAPEND:1\n  arc 12 20 CNCPT_END:1\n"
    "  arc 20 21 CAPEND:2\n  final 21\n";

TEST(AfstMatcher, ConceptPatternKeepsThePathWithTheMostCapturedTokens) {
  RuleRun run(kInnerPaths, "[C a b c] d", {{"[C", 1}, {"a", 1}});
  // The whole-concept arc of the start state is tried as well: a pattern
  // that matched does not close the state to its other arcs.
  EXPECT_EQ(run.match(), "CAPBEG1@[C CAPEND1@]C CAPEND2@]C | CAPEND3@]C");
}

TEST(AfstMatcher, ConceptPatternThatFailsLetsTheStateTryItsOtherArcs) {
  // The inner pattern needs 'a' first.
  RuleRun run(kInnerPaths, "[C b b c] d", {{"[C", 1}, {"a", 1}});
  EXPECT_EQ(run.match(), "CAPEND3@]C");
}

TEST(AfstMatcher, ConceptPatternKeepsTheEarliestInTheTextOfEquals) {
  // X: [C ANY* ( ANY ) ANY* ]C, the loop before the capture tried first, so
  // that the search saves the capture of the last word first.
  RuleRun run(
      "rule text=r\n"
      "  arc 0 1 CNCPT_BEG:1\n  arc 1 1 ANYTK\n  arc 1 2 CAPBEG:1\n  arc 2 3 ANYTK\n"
      "  arc 3 4 CAPEND:1\n  arc 4 4 ANYTK\n  arc 4 5 CNCPT_END:1\n  arc 5 6 CAPEND:2\n"
      "  final 6\n",
      "[C a b] d", {{"[C", 1}});
  EXPECT_EQ(run.match(), "CAPBEG1@[C CAPEND1@b CAPEND2@]C");
}

TEST(AfstMatcher, NegationAtTheEndOfAConceptsInsideLetsThePatternEnd) {
  // ( [C ANY* !('b') ]C )
  RuleRun run(
      "rule text=r\n"
      "  arc 0 1 CAPBEG:1\n  arc 1 2 CNCPT_BEG:1\n  arc 2 2 ANYTK\n  arc 2 3 NEGATION\n"
      "  arc 3 4 NEGATION_BODY\n  arc 4 5 TK:2\n  arc 5 6 KAV_NEGATION_END\n"
      "  arc 3 7 NEGATION_NEXT\n  arc 7 8 CNCPT_END:1\n  arc 8 9 CAPEND:1\n  final 9\n",
      "[C a a] b", {{"[C", 1}, {"b", 2}});
  EXPECT_EQ(run.match(), "CAPBEG1@[C CAPEND1@]C");
}

TEST(AfstMatcher, NestedConceptPatternsAreExpandedIntoTheResult) {
  // [X [Y ( 'a' ) ]Y ANY ]X ()
  RuleRun run(
      "rule text=r\n  path CNCPT_BEG:1 CNCPT_BEG:2 CAPBEG:1 TK:1 CAPEND:1 CNCPT_END:2 ANYTK "
      "CNCPT_END:1 CAPEND:2\n",
      "[X [Y a] b] c", {{"[X", 1}, {"[Y", 2}, {"a", 1}});
  // The inner pattern starts at the first concept of the position, [X.
  EXPECT_EQ(run.match(), "CAPBEG1@[X CAPEND1@]Y CAPEND2@]X");
}

// ( 'a' !('b') ) with the negated pattern between NEGATION and its end.
const char* kNegation =
    "rule text=r\n"
    "  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 3 NEGATION\n"
    "  arc 3 4 NEGATION_BODY\n  arc 4 5 TK:2\n  arc 5 6 KAV_NEGATION_END\n"
    "  arc 3 7 NEGATION_NEXT\n  arc 7 8 CAPEND:1\n  final 8\n";

TEST(AfstMatcher, NegatedPatternForbidsTheMatch) {
  struct Case {
    const char* sentence;
    const char* to;
    const char* results;
  };
  const std::vector<Case> cases = {
      {"a c d", "-", "CAPBEG1@a CAPEND1@c"},
      {"a b d", "-", ""},
      // The negated pattern ends exactly at the range end: still found.
      {"a b d", "d", ""},
      // No word follows at the range end, or at the sentence's end: nothing
      // there is the negated pattern, and the rule goes on.
      {"a c d", "c", "CAPBEG1@a CAPEND1@c"},
      {"a", "-", "CAPBEG1@a CAPEND1@]Sentence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sentence) + " to " + c.to);
    RuleRun run(kNegation, c.sentence, {{"a", 1}, {"b", 2}});
    EXPECT_EQ(run.match(0, "", c.to), c.results);
  }
}

TEST(AfstMatcher, ANegatedConceptIsTestedAgainstEveryConceptThatBeginsAtTheWord) {
  // ( !([C] CONDITION) 'x' ) and ( !([C]) [D] ): a match may start at the
  // token or at any concept of the word; the concepts stacked before the
  // start, and each concept with the id, count.
  const auto negated = [](const std::string& condition, const std::string& after) {
    return "rule text=r\n"
           "  arc 0 1 CAPBEG:1\n  arc 1 2 NEGATION\n"
           "  arc 2 3 NEGATION_BODY\n  arc 3 4 CNCPT:1\n" +
           std::string(condition.empty() ? "  arc 4 5 KAV_NEGATION_END\n"
                                         : "  arc 4 9 ATT" + condition +
                                               "\n  arc 9 5 KAV_NEGATION_END\n") +
           "  arc 2 6 NEGATION_NEXT\n  arc 6 7 " + after + "\n  arc 7 8 CAPEND:1\n  final 8\n";
  };
  struct Case {
    std::string rule;
    const char* sentence;
    const char* results;
  };
  const std::vector<Case> cases = {
      {negated("", "TK:1"), "y [C x] x", "CAPBEG1@x CAPEND1@]Sentence"},
      {negated("", "TK:1"), "y [D [C x]] x", "CAPBEG1@x CAPEND1@]Sentence"},
      {negated("", "CNCPT:2"), "y [C [D x]] x", ""},
      {negated("", "CNCPT:2"), "y [D x] x", "CAPBEG1@[D CAPEND1@]D"},
      // Each concept with the id is tried, also one stacked after another
      // with the id.
      {negated(R"(@kind="b")", "TK:1"), "y [C{kind=a} [C{kind=b} x]] x",
       "CAPBEG1@x CAPEND1@]Sentence"},
      {negated(R"(@kind="b")", "TK:1"), "y [C{kind=a} [C{kind=a} x]] x",
       "CAPBEG1@x CAPEND1@]C,C | CAPBEG1@x CAPEND1@]Sentence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule + c.sentence);
    RuleRun run(c.rule, c.sentence, {{"x", 1}, {"[C", 1}, {"[D", 2}});
    EXPECT_EQ(run.match(), c.results);
  }
}

TEST(AfstMatcher, ATokenStepLeavesTheConceptsItPassedOverToTheOtherArcs) {
  // ( 'a'+ [C] ) and ( ('a' +cap)+ [C] ): C begins at an 'a' that the
  // repetition takes first; its last round is undone and the concept step
  // tried from where that token was looked for, whichever arc comes first.
  const std::string loop = "  arc 2 2 TK:1\n";
  const std::string to_concept = "  arc 2 3 CNCPT:1\n";
  const std::string plain = "  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n";
  const std::string end = "  arc 3 4 CAPEND:1\n  final 4\n";
  const std::string property =
      "  arc 0 1 CAPBEG:1\n  arc 1 5 TK:1\n  arc 5 2 PROP+cap\n  arc 2 6 TK:1\n"
      "  arc 6 2 PROP+cap\n" + to_concept + end;
  const std::vector<std::pair<std::string, std::string>> rules = {
      {"loop first", plain + loop + to_concept + end},
      {"concept first", plain + to_concept + loop + end},
      {"with a property", property},
  };
  for (const auto& [name, arcs] : rules) {
    SCOPED_TRACE(name);
    RuleRun run("rule text=r\n" + arcs, "b a{cap} [C a{cap}] b", {{"a", 1}, {"[C", 1}});
    EXPECT_EQ(run.match(), "CAPBEG1@a CAPEND1@]C");
  }
}

TEST(AfstMatcher, ShortMatchTakesTheShortestGap) {
  // ( 'a' ... 'b' )
  RuleRun run("rule text=r\n  path CAPBEG:1 TK:1 SHRTMATCH TK:2 CAPEND:1\n", "a x b y b z",
              {{"a", 1}, {"b", 2}});
  EXPECT_EQ(run.match(), "CAPBEG1@a CAPEND1@y");
}

TEST(AfstMatcher, ShortMatchBegunAtAWordsTokenTakesTheWordsConcepts) {
  // ( !('z') ... [C] ): no top-level labels, so a match starts at the
  // token 'a' as well as at the concept before it. The gap from the token
  // begins at the word's first concept: the nearest C is the one at 'a'.
  RuleRun run(
      "rule text=r\n"
      "  arc 0 1 CAPBEG:1\n  arc 1 2 NEGATION\n"
      "  arc 2 3 NEGATION_BODY\n  arc 3 4 TK:2\n  arc 4 5 KAV_NEGATION_END\n"
      "  arc 2 6 NEGATION_NEXT\n  arc 6 7 SHRTMATCH\n  arc 7 8 CNCPT:1\n"
      "  arc 8 9 CAPEND:1\n  final 9\n",
      "[C a] [C b]", {{"[C", 1}, {"z", 2}});
  EXPECT_EQ(run.match(),
            "CAPBEG1@[Sentence CAPEND1@]C | CAPBEG1@[C CAPEND1@]C | CAPBEG1@a CAPEND1@]C | "
            "CAPBEG1@[C CAPEND1@]C,Sentence | CAPBEG1@b CAPEND1@]C,Sentence");
}

TEST(AfstMatcher, PropertyOfTheTokenOrOfOneReading) {
  // ( 'a' +past )
  const std::string rule = "rule text=r\n  path CAPBEG:1 TK:1 PROP+past CAPEND:1\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/V+pres|V+past b", "CAPBEG1@a CAPEND1@b"},
      {"a{past} b", "CAPBEG1@a CAPEND1@b"},
      {"a/V+pres b{past}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    RuleRun run(rule, c.first, {{"a", 1}});
    EXPECT_EQ(run.match(), c.second);
  }
}

TEST(AfstMatcher, AttributeConditionsOnTheConceptMatchedLast) {
  // ( [Org] @CONDITION )
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"(@kind="firm")", true},
      {R"(@kind="shop")", false},
      {R"(@kind=/f.*/)", true},
      {R"(@kind="firm";size="big")", false},
      // On the canonical text, else on the text with the document's spacing.
      {R"(@_contains="ACM")", true},
      {R"(@_contains="Inc.")", true},
      {R"(@_contains=/Acme$/)", false},
      {R"(@_contains=/In.\./)", true},
      {R"(@_contains="nope")", false},
      // An alternation is one group inside ".*(...).*".
      {R"(@_contains=/Zed|Acme/)", true},
      {R"(@_contains=/Acme|Zed/)", true},
      // The whole canonical text.
      {R"(@_match=/AC.*/)", true},
      {R"(@_match=/AC/)", false},
      {R"(@_match=/Acme.*/)", false},
      {R"(@_match="ACME")", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    RuleRun run("rule text=r\n  path CAPBEG:1 CNCPT:1 ATT" + c.first + " CAPEND:1\n",
                "[Org{kind=firm;canonical=ACME} Acme Inc.] x", {{"[Org", 1}});
    EXPECT_EQ(run.match(), c.second ? "CAPBEG1@[Org CAPEND1@]Org" : "");
  }
}

TEST(AfstMatcher, QuotedContainsIsPlainText) {
  // A quoted value is the text itself: "Inc." does not match "Incx", and
  // "C++" is no broken pattern.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {R"(@_contains="Inc.")", "Acme Incx", false},
      {R"(@_contains=/Inc./)", "Acme Incx", true},
      {R"(@_contains="C++")", "C++ Co", true},
      {R"(@_contains="C++")", "C Co", false},
      {R"(@_match="C++ Co")", "C++ Co", true},
  };
  for (const auto& [condition, text, holds] : cases) {
    SCOPED_TRACE(condition + " on " + text);
    RuleRun run("rule text=r\n  path CAPBEG:1 CNCPT:1 ATT" + condition + " CAPEND:1\n",
                "[Org " + text + "]", {{"[Org", 1}});
    EXPECT_EQ(run.match(), holds ? "CAPBEG1@[Org CAPEND1@]Org,Sentence" : "");
  }
}

TEST(AfstMatcher, AnEmptyStepBackToAStateThePathHoldsIsNotFollowed) {
  // ( 'a' ) and a capture begin that comes back to its own state without a
  // word, as a repeated capture of nothing does: the search does not go
  // round it until its budget runs out, and finds the second capture end.
  const std::string head = "  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 3 CAPEND:1\n  final 3\n";
  RuleRun run("rule text=cycle\n" + head +
                  "  arc 2 4 CAPBEG:2\n  arc 4 4 CAPBEG:2\n  arc 2 5 CAPEND:3\n  final 5\n",
              "a a", {{"a", 1}});
  EXPECT_EQ(run.match(0),
            "CAPBEG1@a CAPEND1@a | CAPBEG1@a CAPEND3@a | CAPBEG1@a CAPEND1@]Sentence | "
            "CAPBEG1@a CAPEND3@]Sentence");
}

TEST(AfstMatcher, IterationBudgetKeepsEarlierMatches) {
  // ( 'a' ) with a cycle of empty marker arcs after the token (no rule
  // makes one; a repeated capture or negation that matches nothing comes
  // back to a state the path holds, which the search does not follow), and
  // a second capture end that the cut search never reaches.
  const std::string head = "  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 3 CAPEND:1\n  final 3\n";
  RuleRun run(
      "rule text=cycle\n" + head + "  arc 2 4 @note=1\n  arc 4 4 @note=1\n  arc 2 5 CAPEND:3\n  final 5\n" +
          "rule text=plain\n" + head + "  arc 2 5 CAPEND:3\n  final 5\n",
      "a a", {{"a", 1}});
  EXPECT_EQ(run.match(0), "CAPBEG1@a CAPEND1@a | CAPBEG1@a CAPEND1@]Sentence");
  EXPECT_EQ(run.match(1),
            "CAPBEG1@a CAPEND1@a | CAPBEG1@a CAPEND3@a | CAPBEG1@a CAPEND1@]Sentence | "
            "CAPBEG1@a CAPEND3@]Sentence");
}

// A small budget stands for the default one, whose fixed part a sentence of
// about 10,000 words would spend.
class SearchBudgetOf {
 public:
  explicit SearchBudgetOf(SearchBudget budget) : before_(search_budget()) {
    set_search_budget(budget);
  }
  ~SearchBudgetOf() { set_search_budget(before_); }

 private:
  SearchBudget before_;
};

TEST(AfstMatcher, TheSearchBudgetGrowsWithTheRangeAndACutIsReported) {
  // ( 'a' <>+ 'b' ) over "a", 30 words and "b": one search walks the range
  // once, in a few iterations per word.
  std::string words;
  for (int i = 0; i < 30; ++i) words += "x ";
  RuleRun run("rule text=long\n  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 3 ANYTK\n"
              "  arc 3 3 ANYTK\n  arc 3 4 TK:2\n  arc 4 5 CAPEND:1\n  final 5\n",
              "a " + words + "b c", {{"a", 1}, {"b", 2}});
  const std::string found = "CAPBEG1@a CAPEND1@c";
  struct Case {
    SearchBudget budget;
    bool cut;
  } const cases[] = {
      {SearchBudget(), false},
      // The fixed part alone is too small; the part per annotation makes up.
      {SearchBudget{20, 8, 64}, false},
      {SearchBudget{20, 0, 64}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget.fixed) + " " + std::to_string(c.budget.per_annotation));
    SearchBudgetOf budget(c.budget);
    auto m = run.matcher();
    m->match(run.begin(), run.end());
    EXPECT_EQ(dump(*m), c.cut ? "" : found);
    // The cut names where its attempt began.
    EXPECT_EQ(m->search_cut() == nullptr ? "" : name_of(m->search_cut()), c.cut ? "a" : "");
    // The next call starts afresh, and so does a cleared matcher.
    if (c.cut) {
      m->match(run.at("b"), run.end());
      EXPECT_EQ(m->search_cut(), nullptr);
      m->match(run.begin(), run.end());
      m->clear();
      EXPECT_EQ(m->search_cut(), nullptr);
    }
  }
}

// ( 'a' <>* (c0|...|ck-1) 'b' ): the search walks the gap to the range end
// first and, at every word, tries each alternative; the only match is near
// the start. A walk of the range is within the budget however many arcs it
// tries at each word.
TEST(AfstMatcher, AWalkOfTheRangeIsNotCutHoweverManyArcsItTriesAtEachWord) {
  SearchBudgetOf budget(SearchBudget{20, 8, 64});
  for (const int alternatives : {1, 8, 15, 40}) {
    for (const int words : {30, 300}) {
      SCOPED_TRACE(std::to_string(alternatives) + " alternatives, " + std::to_string(words) +
                   " words");
      std::string rule = "rule text=walk\n  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 2 ANYTK\n";
      for (int k = 0; k < alternatives; ++k) rule += "  arc 2 3 TK:" + std::to_string(10 + k) + "\n";
      rule += "  arc 3 4 TK:2\n  arc 4 5 CAPEND:1\n  final 5\n";
      std::string sentence = "a c b";
      for (int i = 0; i < words; ++i) sentence += " x";
      RuleRun run(rule, sentence, {{"a", 1}, {"b", 2}, {"c", 10}});
      auto m = run.matcher();
      m->match(run.begin(), run.end());
      EXPECT_EQ(dump(*m), "CAPBEG1@a CAPEND1@x");
      EXPECT_EQ(m->search_cut(), nullptr);
    }
  }
}

// ( 'x' <>* 'z' ) over n "x" and "z": every start walks to the end and
// matches, which costs the square of n. The starts share the sentence's
// budget: the work of the call is linear in n, so that most starts are cut
// once the first ones spent it; with a pool large enough, none is. Their
// own parts end too: without a pool, only the starts near the end, whose
// walks fit in their own parts, match, and only while the starts have not
// spent `own_parts` of them. The calls of match_location share one budget
// the same way.
TEST(AfstMatcher, TheStartsOfARuleShareOneBudgetOverTheSentence) {
  // Fewer starts than the result limit of a call.
  const size_t n = 90;
  std::string sentence;
  for (size_t i = 0; i < n; ++i) sentence += "x ";
  sentence += "z y";
  RuleRun run("rule text=every\n  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 2 ANYTK\n"
              "  arc 2 3 TK:2\n  arc 3 4 CAPEND:1\n  final 4\n  tlb TK:1\n",
              sentence, {{"x", 1}, {"z", 2}});
  const Annotation* first_x = run.at("x", 1).base().get();
  struct Case {
    SearchBudget budget;
    bool first_found;
    size_t at_least;
    size_t at_most;
  } const cases[] = {
      {SearchBudget{20, 8, 64}, true, 2, n / 2},
      {SearchBudget{20, 1000, 64}, true, n, n},
      {SearchBudget{20, 0, 1000}, false, 2, n / 4},
      {SearchBudget{20, 0, 2}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget.per_annotation) + " " + std::to_string(c.budget.own_parts));
    SearchBudgetOf budget(c.budget);
    auto m = run.matcher();
    m->match(run.begin(), run.end());
    const size_t found = m->matches().size();
    EXPECT_GE(found, c.at_least);
    EXPECT_LE(found, c.at_most);
    EXPECT_EQ(found != 0 && std::get<0>(m->matches().front().front()) == first_x, c.first_found);
    const bool all = found == n;
    EXPECT_EQ(m->search_cut() == nullptr, all);
    // One call of match_location for each start, as a priority group makes
    // them with one matcher over a sentence.
    auto located = run.matcher();
    size_t located_found = 0;
    bool cut = false;
    for (size_t i = 1; i <= n; ++i) {
      located->clear();
      located->match_location(run.at("x", static_cast<int>(i)), run.end(), true);
      located_found += located->matches().size();
      cut = cut || located->search_cut() != nullptr;
    }
    EXPECT_EQ(located_found, found);
    EXPECT_EQ(cut, !all);
  }
}

TEST(AfstMatcher, UnknownLabelKindIsReportedAndSkipped) {
  RuleRun run("rule text=r\n  arc 0 1 RAW:0xd0000001\n  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n"
              "  arc 2 3 CAPEND:1\n  final 3\n  tlb TK:1\n",
              "a", {{"a", 1}});
  std::string results;
  zel::testing::RuntimeLog log;
  const std::string output = zel::testing::capture_stdout([&] { results = run.match(); });
  EXPECT_EQ(results, "CAPBEG1@a CAPEND1@]Sentence");
  // Through the logger, never on standard output.
  EXPECT_EQ(output, "");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR [Rule] invalid id_type: d0000000"});
}

TEST(AfstMatcher, TopLevelIdsSkipStartPositions) {
  // The rule can only start at 'a' or at a C concept; with ANY first it
  // starts anywhere.
  RuleRun run(
      "rule text=r\n  path CAPBEG:1 ANYTK CAPEND:1\n  tlb TK:1 CNCPT:1\n"
      "rule text=s\n  path CAPBEG:1 ANYTK CAPEND:1\n",
      "a b [C c]", {{"a", 1}, {"[C", 1}});
  EXPECT_EQ(run.match(0), "CAPBEG1@a CAPEND1@b");
  EXPECT_EQ(run.match(1), "CAPBEG1@a CAPEND1@b | CAPBEG1@b CAPEND1@[C | CAPBEG1@c CAPEND1@]C,Sentence");
}

TEST(AfstMatcher, MatchFromTriesOnlyTheGivenStartsAsMatchWould) {
  // X: ( 'a' 'b' )  and  X: [Y ( 'a' ) ]Y  after the pair
  RuleRun run(
      "rule text=r\n  path CAPBEG:1 TK:1 TK:2 CAPEND:1\n"
      "rule text=s\n  path CAPBEG:1 TK:1 TK:2 CNCPT_BEG:1 CAPBEG:2 TK:1 CAPEND:2 CNCPT_END:1 "
      "CAPEND:1\n",
      "a b a b [Y a] a b", {{"a", 1}, {"b", 2}, {"[Y", 1}});
  for (size_t rule : {0, 1}) {
    const std::string every = run.match(rule);
    auto m = run.matcher(rule);
    m->match_from(run.begin(), run.end(), {run.at("a"), run.at("a", 2), run.at("a", 4)});
    EXPECT_EQ(dump(*m), every) << rule;
    m->clear();
    m->match_from(run.begin(), run.end(), {run.at("a", 2)});
    EXPECT_EQ(dump(*m),
              rule == 0 ? "CAPBEG1@a CAPEND1@[Y" : "CAPBEG1@a CAPBEG2@[Y CAPEND2@]Y CAPEND1@]Y")
        << rule;
  }
}

TEST(AfstMatcher, AClearedMatcherFindsWhatANewOneFinds) {
  // A concept pattern fills the sub-match store; clear() empties it.
  RuleRun run(
      "rule text=r\n  path CNCPT_BEG:1 CNCPT_BEG:2 CAPBEG:1 TK:1 CAPEND:1 CNCPT_END:2 ANYTK "
      "CNCPT_END:1 CAPEND:2\n  tlb CNCPT_BEG:1\n",
      "[X [Y a] b] c [X [Y a] b]", {{"[X", 1}, {"[Y", 2}, {"a", 1}});
  const std::string fresh = run.match();
  auto m = run.matcher();
  m->match(run.begin(), run.end());
  m->clear();
  m->match(run.begin(), run.end());
  EXPECT_EQ(dump(*m), fresh);
  m->clear();
  m->match_location(run.at("[X", 2), run.end(), true);
  auto other = run.matcher();
  other->match_location(run.at("[X", 2), run.end(), true);
  EXPECT_EQ(dump(*m), dump(*other));
}

TEST(AfstMatcher, AMatcherGivenBackFindsForTheNextRuleWhatANewOneFinds) {
  // Rules of other shapes than each other: a matcher given back after one
  // of them (with results, a filled sub-match store and its path on that
  // rule's network) is the next one handed out, for any rule.
  RuleRun run(
      // [X [Y ( 'a' ) ]Y _ ]X ()
      "rule text=r\n  path CNCPT_BEG:1 CNCPT_BEG:2 CAPBEG:1 TK:1 CAPEND:1 CNCPT_END:2 ANYTK "
      "CNCPT_END:1 CAPEND:2\n  tlb CNCPT_BEG:1\n"
      // ( 'a' !('b') )
      "rule text=s\n"
      "  arc 0 1 CAPBEG:1\n  arc 1 2 TK:1\n  arc 2 3 NEGATION\n"
      "  arc 3 4 NEGATION_BODY\n  arc 4 5 TK:2\n  arc 5 6 KAV_NEGATION_END\n"
      "  arc 3 7 NEGATION_NEXT\n  arc 7 8 CAPEND:1\n  final 8\n"
      // ( 'a' 'b' )
      "rule text=t\n  path CAPBEG:1 TK:1 TK:2 CAPEND:1\n  tlb TK:1\n"
      // ( _ )
      "rule text=u\n  path CAPBEG:1 ANYTK CAPEND:1\n"
      // ( 'a' ... 'b' ) @kind=x
      "rule text=v\n  path CAPBEG:1 TK:1 SHRTMATCH TK:2 CAPEND:1 @kind=x\n",
      "[X [Y a] b] c a b a d [X [Y a] b]", {{"[X", 1}, {"[Y", 2}, {"a", 1}, {"b", 2}});
  constexpr size_t kRules = 5;
  std::vector<std::string> fresh;
  for (size_t rule = 0; rule < kRules; ++rule) fresh.push_back(run.match_new(rule));
  EXPECT_NE(fresh[0], "");
  EXPECT_NE(fresh[1], "");
  EXPECT_EQ(testing::spare_matcher_faults([&](size_t rule) { return run.matcher(rule); },
                                          run.begin(), run.end(), fresh),
            "");
}

TEST(AfstMatcher, MakeMatcherRefusesOtherRules) {
  EXPECT_THROW(make_matcher(nullptr), zel::Exception);
}

// A matcher points into itself (the allowance its searches spend) and
// shares its sub-match store with its sub-matchers: a copy would spend the
// original's budget and fill its store.
TEST(AfstMatcher, IsNotCopyable) {
  EXPECT_FALSE(std::is_copy_constructible<AfstMatcher>::value);
  EXPECT_FALSE(std::is_copy_assignable<AfstMatcher>::value);
}

// The limit is read once when the library loads, so these tests answer for
// the value the process started with; CTest runs them again with
// KAVERO_MAX_RESULTS set to 1 and to 0.
int32_t limit_from_environment() {
  const char* value = std::getenv("KAVERO_MAX_RESULTS");
  return value == nullptr ? 100 : static_cast<int32_t>(std::strtol(value, nullptr, 10));
}

TEST(AfstMatcherLimit, IsTheEnvironmentsAtLoad) {
  EXPECT_EQ(result_limit(), limit_from_environment());
}

TEST(AfstMatcherLimit, StopsTheCallOnceReached) {
  RuleRun run(
      "rule text=r\n  path CAPBEG:1 TK:1 CAPEND:1\n  tlb TK:1\n"
      "rule text=s\n  path CAPBEG:1 TK:1 CAPEND:1\n",
      "a a a", {{"a", 1}});
  const int32_t limit = result_limit();
  const size_t per_call = limit == 0 ? 1 : limit < 0 ? 3 : std::min<size_t>(3, static_cast<size_t>(limit));
  auto m = run.matcher(0);
  m->match(run.begin(), run.end());
  EXPECT_EQ(m->matches().size(), per_call);
  // Once the limit is reached, a further call over the same words finds
  // only what the first found, and a result found again takes no place.
  m->match(run.begin(), run.end());
  EXPECT_EQ(m->matches().size(), limit >= 0 && limit <= 3 ? per_call : 2 * per_call);
}

TEST(AfstMatcherLimit, ZeroTriesOnlyTheFirstStartThatPassesThePreTest) {
  // With top-level ids 'b' is skipped and 'a' is tried; without, 'b' is
  // the first start.
  RuleRun run(
      "rule text=r\n  path CAPBEG:1 TK:1 CAPEND:1\n  tlb TK:1\n"
      "rule text=s\n  path CAPBEG:1 TK:1 CAPEND:1\n",
      "b a", {{"a", 1}});
  EXPECT_EQ(run.match(0), "CAPBEG1@a CAPEND1@]Sentence");
  EXPECT_EQ(run.match(1), result_limit() == 0 ? "" : "CAPBEG1@a CAPEND1@]Sentence");
}

// A rule whose first element may be left out is tried at every concept of
// a word as well as at its token, and each start finds the same matches
// again. The result limit counts different matches only: with a few dozen
// concepts on every word the rule keeps every match it keeps without them,
// with the captures it keeps without them, and nothing is logged.
TEST(AfstMatcherLimit, MatchesFoundAgainFromTheConceptsOfAWordTakeNoPlaceUnderTheLimit) {
  // Under a limit of one result or none, matches are lost by design.
  if (result_limit() != 100) GTEST_SKIP() << "KAVERO_MAX_RESULTS is set";
  const char* const kBodies[] = {
      R"(<"b">? .. <> .. <"a">)",
      R"((<"b"> <"c">)? .. <> .. <"a">)",
      R"(<>? .. <> .. <"a">)",
      R"({ <"b">? .. <> .. <"a"> } = Cw)",
      R"({ <>? } = Cx .. { <"a">* } = Cy)",
      R"({ (<"a">? <>)? } = Cx .. <>? { <"a">* } = Cy)",
  };
  const char kText[] = "d a c a e a g a h a. D b a d d. X a b c d a.";
  std::string fillers = "namespace n0 {\n";
  for (int k = 0; k < 25; ++k) fillers += "rule:{ <> } = Mx" + std::to_string(k) + ";\n";
  fillers += "}\n";
  for (const char* body : kBodies) {
    SCOPED_TRACE(body);
    const std::string rule = std::string("namespace n1 {\nrule:{ ") + body + " } = Tt;\n}\n";
    kavero::testing::ReferenceComparison alone(rule, {}, zel::testing::test_language_folder());
    kavero::testing::ReferenceComparison stacked(fillers + rule, {},
                                                 zel::testing::test_language_folder());
    ASSERT_EQ(alone.error(), "");
    ASSERT_EQ(stacked.error(), "");
    std::vector<kavero::testing::ReferenceComparison::Case> expected = alone.run(kText);
    std::vector<kavero::testing::ReferenceComparison::Case> cases;
    const std::string logged = zel::testing::logged_by(::zel::wlog::kRuntimeId, [&] {
      cases = stacked.run(kText);
    });
    EXPECT_EQ(logged.find("[Rule]"), std::string::npos) << logged;
    size_t compared = 0;
    for (const auto& c : cases) {
      if (c.rule.find("Tt;") == std::string::npos) continue;
      for (const auto& e : expected) {
        if (e.sentence != c.sentence) continue;
        ++compared;
        ASSERT_FALSE(e.engine_concepts.empty()) << e.sentence;
        EXPECT_EQ(c.engine_concepts, e.engine_concepts) << c.sentence;
        EXPECT_EQ(c.engine_kept, e.engine_kept) << c.sentence;
      }
    }
    EXPECT_EQ(compared, 3u);
    const std::vector<std::string> differences =
        kavero::testing::ReferenceComparison::differences(cases);
    EXPECT_TRUE(differences.empty()) << differences.front();
  }
}

// Where a rule has more different matches in a sentence than the limit
// lets a call keep, those past it are lost, and the rule is named in a
// warning once per document.
TEST(AfstMatcherLimit, ARuleWhoseMatchesReachTheLimitIsNamedInAWarning) {
  if (result_limit() != 100) GTEST_SKIP() << "KAVERO_MAX_RESULTS is set";
  // Over 20 words "<> <>+" has 190 matches; "<"a"> <>" has 10.
  kavero::testing::ReferenceComparison comparison(
      "rule:{ <> <>+ } = Many;\nrule:{ <\"a\"> <> } = Few;\n", {},
      zel::testing::test_language_folder());
  ASSERT_EQ(comparison.error(), "");
  const std::string text = "a b a b a b a b a b a b a b a b a b a b. a b a b.";
  const std::string logged = zel::testing::logged_by(::zel::wlog::kRuntimeId, [&] {
    comparison.run(text);
  });
  const std::string message =
      ": its different matches in a sentence reached the result limit (KAVERO_MAX_RESULTS), and "
      "those past it are dropped";
  EXPECT_NE(logged.find(message), std::string::npos) << logged;
  EXPECT_EQ(logged.find(message), logged.rfind(message)) << logged;
  EXPECT_EQ(logged.find("Few"), std::string::npos) << logged;
}

// Rules whose "%%" tests look for the member before the gap (one with a
// nearest gap or a negation in it) at every word of every gap they check,
// with concepts on every word: over long sentences (30 to 45 words, and 80
// to 100 for rules whose "%%" gaps stand inside other gaps, tried at every
// length of the outer one) the search must neither run out of its work
// bound nor lose the matches the reference finds.
TEST(AfstMatcherSearch, UnorderedGapsAroundOptionalPartsAreNotCutInLongSentences) {
  // The rule, words put in once or twice in each sentence so that it
  // matches, and words drawn for the rest.
  struct Shape {
    const char* rule;
    const char* lead;
    std::vector<const char*> words;
    unsigned shortest = 30;
    unsigned spread = 16;
  };
  const Shape kShapes[] = {
      // An optional member with a nearest gap in it.
      {R"(rule:{ (<Prep> <'big'> %% (<Nn> .? !(<Conj>))?) .. Person } = Rr;)", "from big",
       {"from", "to", "big", "house", "dog", "Smith", "Bob", "Mary", "and", "walked", ","}},
      {R"(rule:{ (<"a">? %% (<"b"> .? <"c">?)?) .. <"d"> } = Rr;)", "a b",
       {"a", "b", "c", "d", "e", "b", "c", "e"}},
      // A negated member.
      {R"(rule:{ <"very big"> ... (!(Size) %% (<"[:upper:]([:lower:])+"> %% <length(5,7)>)?) } = Rr;)", "very big",
       {"Paris", "London", "walked", "small", "quokka", "big", "the", "dog", ",", "New"}},
      {R"(rule:{ <"a"> ... (!(<"b">) %% (<"c"> %% <"d">)?) } = Rr;)", "a",
       {"b", "c", "d", "e", "f", "b", "c"}},
      // The gap of "%%" inside "..." or a nearest gap, over sentences long
      // enough that trying it to the sentence's end at every length of the
      // outer gap runs out of the work bound: once the member before it
      // stands in the gap, no test after the next member passes.
      {R"(rule:{ <"a"> ... (!(<"b">) %% (<"c"> %% <"d">)?) } = Rr;)", "a",
       {"a", "b", "b", "c", "c", "d", "d", "e", "f"}, 80, 21},
      {R"(rule:{ (<"d"> <"b"> %% (<"c"> .? !(<"e">))?) .. <"f"> } = Rr;)", "d b",
       {"a", "b", "b", "c", "c", "d", "d", "e", "f"}, 80, 21},
  };
  // Concepts on every word, made before the rule runs, which the rule's
  // search tries as well as the words' tokens.
  const char kLexicons[] = "lexicon:{ Bob, Smith, Mary } = Person;\n"
                           "lexicon:{ big, small, very big } = Size;\n"
                           "namespace entities {\nrule:{ <> } = Wa;\nrule:{ <> } = Wb;\n}\n";
  const char kWork[] = "ran out of its work bound";
  std::mt19937 random(116);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.rule);
    kavero::testing::ReferenceComparison comparison(std::string(kLexicons) + shape.rule + "\n",
                                                    {"Person", "Size"},
                                                    zel::testing::test_language_folder());
    ASSERT_EQ(comparison.error(), "");
    std::string text;
    for (int s = 0; s < 6; ++s) {
      const unsigned length = shape.shortest + random() % shape.spread;
      std::string sentence = "X";
      for (unsigned k = 0; k < length; ++k) {
        const bool lead = k == 1 || (k == length / 2 && s % 2 == 0);
        sentence += " " + std::string(lead ? shape.lead : shape.words[random() % shape.words.size()]);
      }
      text += sentence + ". ";
    }
    std::vector<kavero::testing::ReferenceComparison::Case> cases;
    const std::string logged = zel::testing::logged_by(::zel::wlog::kRuntimeId, [&] {
      cases = comparison.run(text);
    });
    EXPECT_EQ(logged.find(kWork), std::string::npos) << logged;
    size_t matched = 0;
    for (const auto& c : cases) matched += c.reference.empty() ? 0 : 1;
    EXPECT_GE(matched, 3u);
    const std::vector<std::string> differences =
        kavero::testing::ReferenceComparison::differences(cases);
    EXPECT_TRUE(differences.empty()) << differences.front();
  }
}

// An attribute test reads the concept its own concept step took. Where the
// state after the concept step also goes on with another concept step
// (alternatives, or the orders of an unordered group, that share their
// first concept), the search may take that other concept first; popped, it
// left its concept as the one matched last, and the test then read the
// wrong one and failed. Drawn sentences of cities, persons and other words.
TEST(AfstMatcherSearch, AnAttributeTestReadsTheConceptItsStepTook) {
  const char* const kRules[] = {
      R"(rule:{ (City City@(country="GB") | City@(country="GB") City) } = Ra;)",
      R"(rule:{ (City % City@(country="GB")) } = Rb;)",
      R"(rule:{ (City %%% City@(country="GB") %%% <"dog">) } = Rc;)",
      R"(rule:{ (Person Person@(gender="male") | Person@(gender="male") Person) } = Rd;)",
      R"(rule:{ ((City .. City@(country=/F./)) | (City@(country=/F./) .. City)) } = Re;)",
  };
  const char kLexicons[] = "lexicon:{ London, York } = City@(country=\"GB\");\n"
                           "lexicon:{ Paris } = City@(country=\"FR\");\n"
                           "lexicon:{ London, Paris } = Place;\n"
                           "lexicon:{ Mary } = Person@(gender=\"female\");\n"
                           "lexicon:{ Bob, Smith } = Person@(gender=\"male\");\n";
  std::string source = kLexicons;
  for (const char* rule : kRules) source += std::string(rule) + "\n";
  const char* const kWords[] = {"London", "Paris", "York", "Bob", "Mary", "Smith", "dog", "the"};
  std::mt19937 random(212);
  std::string text;
  for (int s = 0; s < 40; ++s) {
    std::string sentence = "X";
    const unsigned length = 3 + random() % 8;
    for (unsigned k = 0; k < length; ++k) sentence += std::string(" ") + kWords[random() % 8];
    text += sentence + ". ";
  }
  kavero::testing::ReferenceComparison comparison(source, {"City", "Place", "Person"},
                                                  zel::testing::test_language_folder());
  ASSERT_EQ(comparison.error(), "");
  const std::vector<kavero::testing::ReferenceComparison::Case> cases = comparison.run(text);
  size_t matched = 0;
  for (const auto& c : cases) matched += c.reference.empty() ? 0 : 1;
  EXPECT_GE(matched, 40u);
  std::string report;
  for (const std::string& difference : kavero::testing::ReferenceComparison::differences(cases)) {
    report += difference + "\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

// A gap before the first element takes no word: the rest is tried at each
// place of the word it stands at, the concepts that begin there and its
// token, and the matches that begin with the token are others than those
// that begin with a concept. A fit found from a concept of the word (here
// the Person "Alice Smith" and the Person "Alice") must not keep the rest
// from being tried at the token, nor at a later concept of the word, in
// whatever order the alternatives stand and with any kind of gap.
TEST(AfstMatcherSearch, AGapBeforeTheFirstElementTriesEveryPlaceOfItsWord) {
  const char* const kRules[] = {
      R"(rule:{ !(Org) .. (<> | Person) <> } = Ra;)",
      R"(rule:{ !(Org) .. (Person | <>) <> } = Rb;)",
      R"(rule:{ !(Org) ... (<> | Person) <> } = Rc;)",
      R"(rule:{ !(Org) .? (Person | <>) <> } = Rd;)",
      R"(rule:{ !(Org) .. (<"Alice"> | Person) <> } = Re;)",
      R"(rule:{ !(Org) .. (Person | <"Alice">) <"Smith"> } = Rf;)",
      R"(rule:{ !(Org) .. !(Size) .. (<> | Person) <> } = Rg;)",
      R"(rule:{ !(Org) .. Person <> } = Rj;)",
      R"(rule:{ !(Org) .. (<> | Person@(gender="f")) <> } = Rk;)",
      R"(rule:{ !(Size) .. (Person <> | <> Person) } = Rh;)",
      R"(rule:{ !(Org) .. (Person <"big"> | <> <>) } = Ri;)",
  };
  const char kLexicons[] = "lexicon:{ Alice Smith, Mary } = Person@(gender=\"f\");\n"
                           "lexicon:{ Alice, Smith } = Person;\n"
                           "lexicon:{ Northwind Bank } = Org;\n"
                           "lexicon:{ big } = Size;\n";
  const char kText[] = "Walked old Alice Smith big. Mary Smith big. Alice Smith. Old Mary Alice Smith.";
  for (const char* rule : kRules) {
    SCOPED_TRACE(rule);
    kavero::testing::ReferenceComparison comparison(std::string(kLexicons) + rule + "\n",
                                                    {"Person", "Org", "Size"},
                                                    zel::testing::test_language_folder());
    ASSERT_EQ(comparison.error(), "");
    const std::vector<kavero::testing::ReferenceComparison::Case> cases = comparison.run(kText);
    size_t matched = 0;
    for (const auto& c : cases) matched += c.reference.empty() ? 0 : 1;
    EXPECT_GE(matched, 3u);
    std::string report;
    for (const std::string& difference : kavero::testing::ReferenceComparison::differences(cases)) {
      report += difference + "\n";
    }
    EXPECT_TRUE(report.empty()) << report;
  }
}

// The rules of `source` find over `text` what the reference finds, and
// the search never runs out of its work bound.
void expect_agrees_within_work_bound(const std::string& source,
                                     std::set<std::string> concepts, const char* text) {
  kavero::testing::ReferenceComparison comparison(source, std::move(concepts),
                                                  zel::testing::test_language_folder());
  ASSERT_EQ(comparison.error(), "");
  std::vector<kavero::testing::ReferenceComparison::Case> cases;
  const std::string logged =
      zel::testing::logged_by(::zel::wlog::kRuntimeId, [&] { cases = comparison.run(text); });
  EXPECT_EQ(logged.find("ran out of its work bound"), std::string::npos) << logged;
  std::string report;
  for (const std::string& difference : kavero::testing::ReferenceComparison::differences(cases)) {
    report += difference + "\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

// A repetition whose parts may all take no word comes round to the gap
// between them again and again without a word: the gap tries each place
// of its word in turn, so the rounds went from one place to the other,
// each a level deeper in the search, until the budget ran out or, with a
// budget large enough, the stack did. With a budget that lets every
// search end, each such rule ends and agrees with the reference.
TEST(AfstMatcherSearch, ARepetitionOfPartsThatTakeNoWordAroundAGapEnds) {
  const char* const kRules[] = {
      R"(rule:{ (((<'walk to'>)? %% !(City@(country=/F./)[^ <Nn-Sg>{1,2}] Place[<Nn, +nf> ... { <'be'> } = Cb])))* } = Ra;)",
      R"(rule:{ <"big"> ((<"dog">? %% !(City)))* } = Rb;)",
      R"(rule:{ <"big"> (<"dog">? .. !(City))* <"cat"> } = Rc;)",
      R"(rule:{ <"big"> ((<"dog">? %%% !(Animal)))* <"cat"> } = Rd;)",
  };
  const char kLexicons[] = "lexicon:{ London, York } = City@(country=\"GB\");\n"
                           "lexicon:{ Paris } = City@(country=\"FR\");\n"
                           "lexicon:{ New York City, London, Paris } = Place@(kind=\"town\");\n"
                           "lexicon:{ Alice, Alice Smith, Mary } = Person;\n"
                           "lexicon:{ dog, dogs, big dog, cat } = Animal;\n"
                           "lexicon:{ big, small, very big } = Size;\n";
  const char kText[] = "big York walks to dogs dog dog cat. Big dog Paris big dog dog walks to cat.";
  const SearchBudget budget = search_budget();
  set_search_budget(SearchBudget{100000000, budget.per_annotation, budget.own_parts});
  for (const char* rule : kRules) {
    SCOPED_TRACE(rule);
    expect_agrees_within_work_bound(std::string(kLexicons) + rule + "\n",
                                    {"City", "Place", "Person", "Animal", "Size"}, kText);
  }
  set_search_budget(budget);
}

// A repetition whose body may take no word (its members optional or
// negations, joined by "%%", "%%%" or "%") comes round to where it began
// after a round that took nothing. Such a round starts no other: each
// nearest gap searches what follows it from inside its own step, and a
// search that followed those rounds nested one gap in another without end,
// until the stack ran out. Nor does a nearest gap in such a round grow past
// it: the round of no word is its fit where the rest after the round
// completes a match (RoundsOfNoWordStopTheNearestGapInsideThem below). Over
// sentences of 200 words the search must finish, and find what the
// reference finds.
TEST(AfstMatcherSearch, RepeatedGroupsThatMayTakeNoWordEndTheirRounds) {
  const char* const kRules[] = {
      R"(rule:{ (<"walk">? %% !(<"dog">))+ } = Ra;)",
      R"(rule:{ ((<"walk">)? %% !(Place))* } = Rb;)",
      R"(rule:{ (!(<"dog">) %% <"walk">?)+ } = Rd;)",
      R"(rule:{ (<"walk">? %%% !(<"dog">))* } = Re;)",
      R"(rule:{ (<"walk">? % !(<"dog">))+ } = Rf;)",
      R"(rule:{ (<"walk">? %% <"dog">?)* } = Rg;)",
      R"(rule:{ ((Place)? %% !(<"dog">) %% <"walk">?)+ } = Rh;)",
      R"(rule:{ (<"walk">? %% !(<"dog">))+ <"dog"> } = Rj;)",
      R"(rule:{ ((Place)? %% !(<"walk">))* .. <"dog"> } = Rk;)",
      R"(rule:{ (<"walk">? %%% !(Place) %%% <"dog">?){2,3} } = Rl;)",
      R"(rule:{ (<"walk">? %% !(<"dog">)){2,4} } = Rc;)",
      R"(rule:{ <"cat"> (<"walk">? %% !(<"dog">))* } = Ri;)",
  };
  // Few of the words the rules name in the long sentences, so that their
  // matches stay under the result limit and are compared; more of them
  // (the last eight) in the short ones.
  const char* const kWords[] = {"cat", "the", "cat", "cat", "a", "cat", "cat", "cat", "cat",
                                "cat", "cat", "cat", "cat", "walk", "dog", "London"};
  std::mt19937 random(367);
  for (const char* rule : kRules) {
    SCOPED_TRACE(rule);
    kavero::testing::ReferenceComparison comparison(
        std::string("lexicon:{ London } = Place;\n") + rule + "\n", {"Place"},
        zel::testing::test_language_folder());
    ASSERT_EQ(comparison.error(), "");
    // The reference tries every way the rounds may split the words, and
    // the cases it finishes within its budget are compared: over the long
    // sentences some only, over the short ones most, but for Rj half and
    // for Rl (three members, counted rounds) none.
    comparison.set_search_budget(200000);
    std::string long_text = "X";
    for (int k = 0; k < 200; ++k) long_text += " cat";
    long_text += ". X";
    for (int k = 0; k < 200; ++k) long_text += std::string(" ") + kWords[random() % 16];
    long_text += ".";
    std::string short_text;
    for (int s = 0; s < 8; ++s) {
      short_text += "X";
      for (int k = 0; k < 12; ++k) short_text += std::string(" ") + kWords[random() % 16 / 2 + 8];
      short_text += ". ";
    }
    for (const std::string& text : {long_text, short_text}) {
      const std::vector<kavero::testing::ReferenceComparison::Case> cases = comparison.run(text);
      const std::vector<std::string> differences =
          kavero::testing::ReferenceComparison::differences(cases);
      EXPECT_TRUE(differences.empty()) << differences.front();
    }
  }
}

// A round of a repeated group is read as an optional group is: where what
// follows a nearest gap in it may take no word, the nearest fit is the gap
// of no word, and the round then takes nothing and adds nothing; the gap
// does not grow past the words after it to find a round that takes some.
// So in "walk cat walk" the second round does not take "cat walk". Where
// what follows the loop needs a word that is not there, the gap of no word
// fits nothing, and the gap grows as anywhere (the last case). The matches
// of each case are written out, and both the engine and the reference must
// give them.
TEST(AfstMatcherSearch, RoundsOfNoWordStopTheNearestGapInsideThem) {
  struct Case {
    const char* rule;
    const char* text;
    std::vector<std::string> matches;
  };
  const Case kCases[] = {
      {R"(rule:{ (<"walk">? %% !(<"dog">))+ } = Ra;)", "walk cat walk",
       {R"m(Ra[0,1)"walk")m", R"m(Ra[2,3)"walk")m"}},
      {R"(rule:{ (!(<"dog">) %% <"walk">?)+ } = Rb;)", "walk cat walk",
       {R"m(Rb[0,1)"walk")m", R"m(Rb[2,3)"walk")m"}},
      {R"(rule:{ (<"walk">? %% !(<"dog">))* } = Rc;)", "walk cat walk",
       {R"m(Rc[0,1)"walk")m", R"m(Rc[2,3)"walk")m"}},
      {R"(rule:{ (<"walk">? %% !(<"dog">)){2,3} } = Rd;)", "walk cat walk",
       {R"m(Rd[0,1)"walk")m", R"m(Rd[2,3)"walk")m"}},
      {R"(rule:{ (!(<"dog">) .. <"walk">?)+ } = Re;)", "walk cat walk",
       {R"m(Re[0,1)"walk")m", R"m(Re[2,3)"walk")m"}},
      {R"(rule:{ (<"walk">? .. !(<"dog">))+ } = Rg;)", "walk cat walk",
       {R"m(Rg[0,1)"walk")m", R"m(Rg[2,3)"walk")m"}},
      {R"(rule:{ <"cat"> (<"walk">? .. !(<"dog">))* } = Rh;)", "cat walk cat cat walk",
       {R"m(Rh[0,1)"cat")m", R"m(Rh[0,2)"cat walk")m", R"m(Rh[2,3)"cat")m",
        R"m(Rh[3,4)"cat")m", R"m(Rh[3,5)"cat walk")m"}},
      // Three members, and a start whose earlier rounds of no word are
      // many: the searches of the rest after them must leave the budget
      // enough for the last starts. After the first "walk" the gap's
      // nearest fit is after "dog", where the negation lets the rest match
      // taking no word: "walk dog cat walk" is no match.
      {R"(rule:{ ((Place)? %% !(<"dog">) %% <"walk">?)+ } = Ri;)",
       "X cat cat cat London cat cat cat cat walk dog cat walk .",
       {R"m(Ri[12,13)"walk")m", R"m(Ri[4,5)"London")m", R"m(Ri[9,10)"walk")m"}},
      {R"(rule:{ (<"walk">? %% !(<"dog">))+ <"dog"> } = Rf;)", "walk cat walk dog",
       {R"m(Rf[0,4)"walk cat walk dog")m", R"m(Rf[2,4)"walk dog")m"}},
  };
  std::string source = "lexicon:{ London } = Place;\n";
  for (const Case& c : kCases) source += std::string(c.rule) + "\n";
  kavero::testing::ReferenceComparison comparison(source, {"Place"},
                                                  zel::testing::test_language_folder());
  ASSERT_EQ(comparison.error(), "");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.rule) + " over " + c.text);
    bool seen = false;
    for (const kavero::testing::ReferenceComparison::Case& run : comparison.run(c.text)) {
      if (run.rule != c.rule) continue;
      seen = true;
      EXPECT_FALSE(run.at_limit);
      EXPECT_EQ(run.reference, c.matches) << "the reference";
      EXPECT_EQ(run.engine, c.matches) << "the engine";
    }
    EXPECT_TRUE(seen);
  }
}

// The starts of a rule at the concepts of a word and at its token, and the
// searches of members and negated patterns inside other such searches, ask
// the tests of "%%" groups the same questions. Asked anew by each, they
// spent the sentence's work bound on a rule of optional "%%" groups inside
// each other over words that carry several concepts, and the starts
// searched last (here those at "Paris") lost their matches. Each rule must
// finish within the bound and find what the reference finds.
TEST(AfstMatcherSearch, NestedUnorderedGroupsOverWordsOfManyConceptsKeepTheirLastStarts) {
  const char kLexicons[] =
      "lexicon:{ big, small, very big } = Size;\n"
      "rule:{ <> } = A1;\nrule:{ <> } = A2;\nrule:{ <> } = A3;\nrule:{ <>{2} } = A4;\n"
      "rule:{ <V> } = Mark;\n";
  const char* const kRules[] = {
      R"(rule:{ (((Mark)? %% (Size)? %% !(Mark))? <"Paris"> %% Mark) } = Ra;)",
      R"(rule:{ ((((Mark)? %% (Size)? %% !(Mark))? <"Paris">)? %% Mark <'walk', Nn-Sg>{0,2}) } = Rb;)",
      R"(rule:{ ((Size)? %% !(Mark) %% (Mark)?) <"Paris"> .. Mark } = Rc;)",
  };
  const char kText[] = "Big big Paris New York red walked. Big small big Paris New York red walked "
                       "Paris big walked.";
  for (const char* rule : kRules) {
    SCOPED_TRACE(rule);
    expect_agrees_within_work_bound(std::string(kLexicons) + rule + "\n", {"Size"}, kText);
  }
}

// The test after a member of "%%" counts the words from a place to the
// first word where the member before the gap begins, and keeps the count
// of each word it walked. A walk that stopped at a word where an earlier
// walk had found the member counted the words it walked as if it had found
// the member at the last of them, each one word too near, and a later test
// refused the pair. Here, after "New dog", "Paris the big": the walk from
// "the" found "big" (an Adj), then the walk from "walked" stopped at "New"
// and counted "walked" as an Adj, and "New dog Paris the big" was lost; so
// was "house Alice Paris", "dogs" absent before the gap. Over drawn
// sentences the tests walk from many places in many orders; each rule
// finds what the reference finds.
TEST(AfstMatcherSearch, AMemberTestCountsTheWordsToWhereAnEarlierWalkFoundTheMember) {
  const char kSource[] =
      "lexicon:{ Paris, London } = Place;\n"
      "rule:{ (<Adj> %% <\"Paris\"> ... <length(3,)>) } = Ra;\n"
      "rule:{ (<Adj>? %% Place (<length(3,)>{0,2} %%% <Det>)) } = Rb;\n"
      "rule:{ (<\"big\"> %% <\"dog\"> ... <>) } = Rc;\n"
      "rule:{ (<Adj> %% Place .. <Nn>) } = Rd;\n"
      "rule:{ (<Det> %% <\"dog\"> %% <\"walked\">) } = Re;\n"
      "rule:{ <\"dog\"> ... { (Place %% <\"dogs\">? %% <>) } = Ca } = Rf;\n";
  kavero::testing::ReferenceComparison comparison(kSource, {"Place"},
                                                  zel::testing::test_language_folder());
  ASSERT_EQ(comparison.error(), "");
  const char* const kWords[] = {"New", "big", "old", "dog", "Paris",  "the",   "walked",
                                "to",  "a",   "cat", ",",   "London", "house", "dogs"};
  std::string text = "New dog Paris the big walked New. X dog house Alice Paris dogs in. ";
  std::mt19937 random(333);
  for (int s = 0; s < 40; ++s) {
    std::string sentence = "X";
    const int length = 6 + static_cast<int>(random() % 8);
    for (int k = 0; k < length; ++k) sentence += std::string(" ") + kWords[random() % 14];
    text += sentence + ". ";
  }
  const std::vector<kavero::testing::ReferenceComparison::Case> cases = comparison.run(text);
  const std::vector<std::string> differences =
      kavero::testing::ReferenceComparison::differences(cases);
  std::string report;
  for (const std::string& difference : differences) report += difference + "\n";
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
}  // namespace afst
}  // namespace matcher
}  // namespace kavero
}  // namespace zel
