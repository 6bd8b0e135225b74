#include "analysis/concept_insertion.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/concept_fixture_testutil.h"
#include "analysis/document_testutil.h"
#include "api/profiler.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/output_capture_testutil.h"
#include "domain/domain_facade.h"
#include "matcher/memento_store.h"

namespace zel {
namespace kavero {
namespace {

using testing::dump;
using testing::find_concept;
using testing::find_token;
using testing::kDumpAttributes;
using testing::kDumpFlags;

// Token offsets: t1 0-2, t2 3-5, t3 6-8, t4 9-11, t5 12-14, t6 15-17.
constexpr char kSentence[] = "t1 t2 t3 t4 t5 t6";

class Insertion : public testing::ConceptFixture {
 protected:
  using ConceptFixture::load;
  void load() { load(kSentence); }
};

struct Step {
  std::string uri;
  std::string first;
  std::string last;
  std::string attributes;
  bool inserted;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  const char* expected;
  const char* analyzer_options = "{}";
};

TEST_F(Insertion, PlacementOverlapAndShortestMatches) {
  const std::vector<Case> cases = {
      {"a new concept stands before its first token, closed after its last",
       {{"City", "t2", "t3", "@a=1", true}},
       "[Sentence t1 [City{a=1} t2 t3 ]City t4 t5 t6 ]Sentence $"},
      {"the same name over the same range is an update that adds attributes",
       {{"City", "t2", "t3", "@a=1", true}, {"City", "t2", "t3", "@b=2", true}},
       "[Sentence t1 [City{a=1;b=2} t2 t3 ]City t4 t5 t6 ]Sentence $"},
      {"an earlier, longer concept of the name wins by default",
       {{"Person", "t2", "t4", "", true}, {"Person", "t3", "t4", "", false}},
       "[Sentence t1 [Person t2 t3 t4 ]Person t5 t6 ]Sentence $"},
      {"under shortest the later one wins and the earlier one is deleted",
       {{"Person", "t2", "t4", "", true},
        {"Person", "t3", "t4", "@match=shortest", true}},
       "[Sentence t1 [Person!deleted t2 [Person{match=shortest}!shorted_match "
       "t3 t4 ]Person,Person t5 t6 ]Sentence $"},
      {"a same-name concept that overlaps the range is refused",
       {{"Person", "t2", "t3", "", true}, {"Person", "t3", "t5", "", false}},
       "[Sentence t1 [Person t2 t3 ]Person t4 t5 t6 ]Sentence $"},
      {"a longer same-name concept at the same token makes the new one "
       "ignored",
       {{"Person", "t2", "t4", "", true},
        {"Person", "t2", "t3", "", false},
        {"Person", "t2", "t3", "@match=shortest", false}},
       "[Sentence t1 [Person t2 t3 t4 ]Person t5 t6 ]Sentence $"},
      {"an outer concept inserted after an inner one stands before it",
       {{"City", "t2", "t2", "", true}, {"Organization", "t2", "t4", "", true}},
       "[Sentence t1 [Organization [City t2 ]City t3 t4 ]Organization t5 t6 "
       "]Sentence $"},
      {"an inner concept inserted after an outer one stands after it",
       {{"Organization", "t2", "t4", "", true}, {"City", "t2", "t2", "", true}},
       "[Sentence t1 [Organization [City t2 ]City t3 t4 ]Organization t5 t6 "
       "]Sentence $"},
      {"concepts ending together share one end annotation, later begin first",
       {{"Person", "t2", "t3", "", true}, {"Name", "t3", "t3", "", true}},
       "[Sentence t1 [Person t2 [Name t3 ]Name,Person t4 t5 t6 ]Sentence $"},
      {"a concept ending at the last token shares the sentence's end",
       {{"City", "t5", "t6", "", true}},
       "[Sentence t1 t2 t3 t4 [City t5 t6 ]City,Sentence $"},
      {"a longer concept of the name marks the shorter one inside deleted",
       {{"City", "t3", "t3", "", true}, {"City", "t2", "t4", "", true}},
       "[Sentence t1 [City t2 [City!deleted t3 ]City t4 ]City t5 t6 "
       "]Sentence $"},
      {"a longer concept at the same token replaces the shorter one",
       {{"City", "t2", "t2", "", true}, {"City", "t2", "t4", "", true}},
       "[Sentence t1 [City [City!deleted t2 ]City t3 t4 ]City t5 t6 "
       "]Sentence $"},
      // The outer one lost: the insertion gives no concept, so that its
      // match makes no captures.
      {"a shortest match inside that begins later deletes the outer one",
       {{"City", "t3", "t3", "@match=shortest", true},
        {"City", "t2", "t4", "", false}},
       "[Sentence t1 [City!deleted t2 [City{match=shortest}!shorted_match t3 "
       "]City t4 ]City t5 t6 ]Sentence $"},
      {"a shortest match inside at the same token is deleted like any other",
       {{"City", "t2", "t2", "@match=shortest", true},
        {"City", "t2", "t4", "", true}},
       "[Sentence t1 [City [City{match=shortest}!deleted,shorted_match t2 ]City "
       "t3 t4 ]City t5 t6 ]Sentence $"},
      {"a concept between concepts of other names keeps the longer-first "
       "order",
       {{"A", "t2", "t4", "", true},
        {"C", "t2", "t2", "", true},
        {"B", "t2", "t3", "", true}},
       "[Sentence t1 [A [B [C t2 ]C t3 ]B t4 ]A t5 t6 ]Sentence $"},
      {"with the debug flag overlap an overlapping concept is inserted",
       {{"Person", "t2", "t3", "", true}, {"Person", "t3", "t5", "", true}},
       "[Sentence t1 [Person t2 [Person t3 ]Person t4 t5 ]Person t6 ]Sentence $",
       R"({"dbg": "overlap"})"},
      {"the text form turns every part before a plus into a canonical",
       {{"Ann+Bob+City", "t2", "t3", "", true}, {"+Town", "t5", "t5", "", true}},
       "[Sentence t1 [City{canonical=Ann;canonical=Bob} t2 t3 ]City t4 "
       "[Town{canonical=} t5 ]Town t6 ]Sentence $"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(kSentence, c.analyzer_options);
    testing::capture_stdout([&] {
      for (const Step& step : c.steps) {
        Concept* result = add(step.uri, step.first, step.last, step.attributes);
        EXPECT_EQ(result != nullptr, step.inserted)
            << step.uri << " " << step.first << ".." << step.last;
      }
    });
    EXPECT_EQ(dumped(), c.expected);
  }
}

// A concept that a shortest match deletes takes the captures of its match
// with it, and theirs; a capture that another live match made as well
// stays.
TEST_F(Insertion, AShortestMatchDeletesTheCapturesOfTheMatchItBeats) {
  load(kSentence);
  Concept* outer = add("Rr", "t2", "t5");
  Concept* capture = add("Cap", "t2", "t3", "", outer);
  Concept* inner = add("In", "t2", "t2", "", capture);
  Concept* shared = add("Both", "t5", "t5", "", outer);
  Concept* other = add("Other", "t4", "t5");
  EXPECT_EQ(add("Both", "t5", "t5", "", other), shared);
  ASSERT_NE(add("Rr", "t4", "t5", "@match=shortest"), nullptr);
  EXPECT_TRUE(outer->deleted());
  EXPECT_TRUE(capture->deleted());
  EXPECT_TRUE(inner->deleted());
  EXPECT_FALSE(shared->deleted());
  EXPECT_FALSE(other->deleted());
}

// A match that loses takes back what it made and nothing else: the
// captures no live match holds (and theirs), the attributes it gave
// concepts that stay; never a concept that stood before it captured it.
// Each step inserts as the rule executor does, with the result of an
// earlier step as the parent (-1: none, a lexicon's or a rule's own
// concept).
TEST_F(Insertion, ALosingMatchTakesBackOnlyWhatItMade) {
  struct MatchStep {
    const char* uri;
    const char* first;
    const char* last;
    const char* attributes;
    int parent;
  };
  struct MatchCase {
    const char* name;
    std::vector<MatchStep> steps;
    const char* expected;
  };
  const std::vector<MatchCase> cases = {
      {"a lexicon concept a match captured stays when a longer one of the "
       "match's name takes the match in",
       {{"City", "t3", "t3", "@lex=1", -1},
        {"Vv", "t2", "t3", "", -1},
        {"City", "t3", "t3", "@r=1", 1},
        {"Vv", "t1", "t3", "", -1}},
       "[Vv t1 [Vv!deleted t2 [City{lex=1} t3 ]City,Vv,Vv t4 t5 t6 ]Sentence $"},
      {"a capture the winner shares stays with the winner's attributes",
       {{"Uu", "t3", "t4", "", -1},
        {"Ys", "t4", "t4", "@r=1", 0},
        {"Vv", "t3", "t5", "", -1},
        {"Ys", "t4", "t4", "@r=2", 2},
        {"Vv", "t2", "t5", "", -1}},
       "t1 [Vv t2 [Vv!deleted [Uu t3 [Ys{r=1} t4 ]Ys,Uu t5 ]Vv,Vv t6 ]Sentence $"},
      {"a shared capture the loser made first keeps only the winner's "
       "attributes",
       {{"Vv", "t3", "t5", "", -1},
        {"Ys", "t4", "t4", "@r=2", 0},
        {"Uu", "t3", "t4", "", -1},
        {"Ys", "t4", "t4", "@r=1", 2},
        {"Vv", "t2", "t5", "", -1}},
       "t1 [Vv t2 [Vv!deleted [Uu t3 [Ys{r=1} t4 ]Ys,Uu t5 ]Vv,Vv t6 ]Sentence $"},
      {"a pair the winner gave as well stays",
       {{"Uu", "t3", "t4", "", -1},
        {"Ys", "t4", "t4", "@r=1", 0},
        {"Vv", "t3", "t5", "", -1},
        {"Ys", "t4", "t4", "@r=1", 2},
        {"Vv", "t2", "t5", "", -1}},
       "t1 [Vv t2 [Vv!deleted [Uu t3 [Ys{r=1} t4 ]Ys,Uu t5 ]Vv,Vv t6 ]Sentence $"},
      {"a match a shortest one beats leaves the lexicon concept it captured",
       {{"Person", "t2", "t2", "@lex=1", -1},
        {"Rs", "t2", "t5", "", -1},
        {"Person", "t2", "t2", "@m=1", 1},
        {"Cap", "t3", "t3", "", 1},
        {"Rs", "t4", "t5", "@match=shortest", -1}},
       "t1 [Rs!deleted [Person{lex=1} t2 ]Person [Cap!deleted t3 ]Cap "
       "[Rs{match=shortest}!shorted_match t4 t5 ]Rs,Rs t6 ]Sentence $"},
      {"a capture's capture that stood before goes back to what it was",
       {{"City", "t3", "t3", "@lex=1", -1},
        {"Ll", "t2", "t4", "", -1},
        {"Cap", "t2", "t3", "", 1},
        {"City", "t3", "t3", "@a=1", 2},
        {"Ll", "t1", "t4", "", -1}},
       "[Ll t1 [Ll!deleted [Cap!deleted t2 [City{lex=1} t3 ]City,Cap t4 ]Ll,Ll t5 t6 "
       "]Sentence $"},
      {"a capture that a rule then made by itself stays",
       {{"Ll", "t2", "t3", "", -1},
        {"Cap", "t3", "t3", "", 0},
        {"Cap", "t3", "t3", "", -1},
        {"Ll", "t1", "t3", "", -1}},
       "[Ll t1 [Ll!deleted t2 [Cap t3 ]Cap,Ll,Ll t4 t5 t6 ]Sentence $"},
      {"a capture the loser alone made goes, with what the match gave it",
       {{"Ll", "t2", "t3", "", -1}, {"Cap", "t3", "t3", "@a=1", 0}, {"Ll", "t1", "t3", "", -1}},
       "[Ll t1 [Ll!deleted t2 [Cap!deleted t3 ]Cap,Ll,Ll t4 t5 t6 ]Sentence $"},
      {"a capture that stands before its match's concept goes with the match",
       {{"Rr", "t3", "t4", "", -1}, {"Cap", "t2", "t3", "@m=1", 0}, {"Rr", "t2", "t5", "", -1}},
       "t1 [Rr [Cap!deleted t2 [Rr!deleted t3 ]Cap t4 ]Rr t5 ]Rr t6 ]Sentence $"},
      {"a capture under a capture a winning match shares goes with the match that lost",
       {{"Ww", "t1", "t3", "", -1},
        {"Out", "t2", "t3", "", 0},
        {"Rr", "t2", "t4", "", -1},
        {"Out", "t2", "t3", "@l=1", 2},
        {"In", "t2", "t2", "@l=1", 3},
        {"Rr", "t3", "t4", "@match=shortest", -1}},
       "[Ww t1 [Rr!deleted [Out [In!deleted t2 ]In [Rr{match=shortest}!shorted_match t3 ]Out,Ww "
       "t4 ]Rr,Rr t5 t6 ]Sentence $"},
      {"a capture nested in one of its name over the same words gives back what it got",
       {{"Ww", "t1", "t3", "", -1},
        {"Cc", "t2", "t2", "@w=1", 0},
        {"Rr", "t2", "t4", "", -1},
        {"Cc", "t2", "t2", "@o=1", 2},
        {"Cc", "t2", "t2", "@i=1", 3},
        {"Rr", "t3", "t4", "@match=shortest", -1}},
       "[Ww t1 [Rr!deleted [Cc{w=1} t2 ]Cc [Rr{match=shortest}!shorted_match t3 ]Ww t4 ]Rr,Rr t5 "
       "t6 ]Sentence $"},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    std::vector<Concept*> made;
    for (const MatchStep& step : c.steps) {
      Concept* parent = step.parent < 0 ? nullptr : made.at(static_cast<size_t>(step.parent));
      made.push_back(add(step.uri, step.first, step.last, step.attributes, parent));
    }
    EXPECT_EQ(dumped(), std::string("[Sentence ") + c.expected);
  }
}

// Captures in different places that share one attribute store: a pair a
// match gave one of them is in the store, and a match that loses takes it
// back only when no live match gave it to any of them. City "t2" and City
// "t5" share a store; Aa's matches capture the first, Bb's the second, both
// with role=x; a longer concept of the name makes a match lose.
TEST_F(Insertion, AMatchThatLosesTakesBackFromASharedStoreOnlyWhatNoLiveMatchGave) {
  struct StoreCase {
    const char* name;
    bool aa_first;
    bool aa_loses;
    bool bb_loses;
  };
  const std::vector<StoreCase> cases = {
      {"the first giver loses", true, true, false},
      {"the second giver loses", true, false, true},
      {"the first giver loses, given second", false, true, false},
      {"the second giver loses, given first", false, false, true},
      {"both lose", true, true, true},
      {"neither loses", false, false, false},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    Concept* first = add("City", "t2", "t2");
    Concept* second = add("City", "t5", "t5");
    first->attributes.share_from_this(second->attributes, ConceptAttributes::CAFT_None);
    ASSERT_EQ(first->attributes.store, second->attributes.store);
    const auto aa = [&] { ASSERT_EQ(add("City", "t2", "t2", "@role=x", add("Aa", "t1", "t2")), first); };
    const auto bb = [&] { ASSERT_EQ(add("City", "t5", "t5", "@role=x", add("Bb", "t4", "t5")), second); };
    if (c.aa_first) {
      aa();
      bb();
    } else {
      bb();
      aa();
    }
    if (c.aa_loses) {
      ASSERT_NE(add("Aa", "t1", "t3"), nullptr);
    }
    if (c.bb_loses) {
      ASSERT_NE(add("Bb", "t3", "t5"), nullptr);
    }
    const bool kept = !(c.aa_loses && c.bb_loses);
    EXPECT_EQ(first->has_value("role", "x"), kept) << dumped();
    EXPECT_EQ(second->has_value("role", "x"), kept) << dumped();
    EXPECT_FALSE(first->deleted());
    EXPECT_FALSE(second->deleted());
  }
}

// A concept that the part-of-speech filter refuses is a match that lost:
// the insertion gives null, so that the match makes no captures, and a
// refused update leaves the concept it met as it stood.
TEST_F(Insertion, APartOfSpeechRefusalLeavesNothing) {
  load("the/Det Paris/Prop-Std city/Nn-Sg");
  EXPECT_EQ(add("Phrase", "the", "Paris", "@pos=DetNn"), nullptr);
  Concept* city = add("City", "Paris", "Paris", "@lex=1");
  Concept* outer = add("Place", "the", "Paris");
  EXPECT_EQ(add("City", "Paris", "Paris", "@r=1;pos=Nn", outer), nullptr);
  EXPECT_FALSE(city->deleted());
  EXPECT_FALSE(has_parent(city, outer));
  // A refused update of a concept marked deleted leaves it deleted.
  Concept* gone = add("Town", "city", "city");
  gone->flags.set(kDeleted);
  EXPECT_EQ(add("Town", "city", "city", "@pos=Det"), nullptr);
  EXPECT_TRUE(gone->deleted());
  EXPECT_EQ(dumped(),
            "[Sentence [Place [Phrase!deleted the [City{lex=1} Paris ]City,Place,Phrase "
            "[Town!deleted city ]Town,Sentence $");
}

// Drawn matches over a tagged sentence, inserted as the rule executor
// inserts them: a rule's own concept ("Rr" or "Ss", with k=<match>, some
// asking for the shortest match, some for parts of speech), then, when it
// was inserted, up to three captures under it ("City" over one word, where
// a lexicon's City may stand; "Cap" over some of its words), each with
// m=<match>. Matches lose to longer ones of their name, to shortest ones
// and to their parts of speech. Whatever they do: every lexicon concept
// stays as the lexicon made it, no capture stands without a live match
// holding it (or a lexicon that made it), and every m=<match> on a live
// concept names a match whose own concept is live.
TEST_F(Insertion, LosingMatchesLeaveNothingAndRemoveNothingElseOnDrawnMatches) {
  const char* const kPos[] = {"", "", "", "", ";pos=DetNn", ";pos=NnNn", ";pos=/(Nn|Vb)+/"};
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    load("t1/Det t2/Nn t3/Nn t4/Vb t5/Det t6/Nn t7/Nn");
    std::mt19937 draw(seed);
    const auto below = [&draw](size_t n) { return static_cast<size_t>(draw() % n); };
    const auto token = [](size_t k) { return "t" + std::to_string(k + 1); };
    std::vector<Concept*> lexicon;
    for (size_t k = 0; k < 7; ++k) {
      if (below(2) == 0) lexicon.push_back(add("City", token(k), token(k), "@lex=1"));
    }
    std::vector<Concept*> own;
    for (size_t m = 0; m < 25; ++m) {
      const size_t first = below(7);
      const size_t last = std::min<size_t>(6, first + below(4));
      std::string attributes = "@k=" + std::to_string(m);
      if (below(4) == 0) attributes += ";match=shortest";
      attributes += kPos[below(7)];
      Concept* top = add(below(3) == 0 ? "Ss" : "Rr", token(first), token(last), attributes);
      own.push_back(top);
      if (top == nullptr) continue;
      for (size_t c = below(4); c > 0; --c) {
        const size_t from = first + below(last - first + 1);
        const bool city = below(2) == 0;
        const size_t to = city ? from : from + below(last - from + 1);
        add(city ? "City" : "Cap", token(from), token(to), "@m=" + std::to_string(m), top);
      }
    }
    for (const Concept* city : lexicon) {
      EXPECT_FALSE(city->deleted()) << dumped();
      EXPECT_TRUE(city->has_value("lex", "1")) << dumped();
    }
    for (const Annotation* a = document.sentences->head; a != nullptr; a = a->next) {
      const auto* sentence = annotation_cast<Sentence>(a);
      if (sentence == nullptr) continue;
      for (const Annotation* b = sentence->annotations.head; b != nullptr; b = b->next) {
        const auto* c = annotation_cast<Concept>(b);
        if (c == nullptr || c->deleted()) continue;
        const bool from_lexicon = std::find(lexicon.begin(), lexicon.end(), c) != lexicon.end();
        if (c->parents && !c->parents->empty() && !from_lexicon) {
          const bool held = std::any_of(c->parents->begin(), c->parents->end(),
                                        [](const Concept* p) { return !p->deleted(); });
          EXPECT_TRUE(held) << c->uri << " at " << c->begin << " has no live match\n"
                            << dumped();
        }
        for (size_t m = 0; m < own.size(); ++m) {
          if (!c->has_value("m", std::to_string(m))) continue;
          EXPECT_TRUE(own[m] != nullptr && !own[m]->deleted())
              << c->uri << " at " << c->begin << " keeps m=" << m << " of a match that lost\n"
              << dumped();
        }
      }
    }
  }
}

TEST_F(Insertion, AnUpdateReturnsTheSameConceptAndRevivesAConceptMarkedDeleted) {
  load();
  Concept* city = add("City", "t2", "t3", "@a=1");
  city->flags.set(kDeleted);
  EXPECT_EQ(add("City", "t2", "t3", "@a=1"), city);
  EXPECT_FALSE(city->deleted());
  EXPECT_EQ(dumped(), "[Sentence t1 [City{a=1} t2 t3 ]City t4 t5 t6 ]Sentence $");
}

TEST_F(Insertion, AConceptARuleRemovedIsNeverRevived) {
  load();
  Concept* city = add("City", "t2", "t3");
  // What the deleting rule functions leave.
  city->flags.set(kDeleted);
  city->flags.set(kFiltered);
  city->flags.reset(kDeleted);
  EXPECT_EQ(add("City", "t2", "t3", "@b=2"), nullptr);
  EXPECT_EQ(dumped(),
            "[Sentence t1 [City!deleted,filtered t2 t3 ]City t4 t5 t6 ]Sentence $");
}

TEST_F(Insertion, AnOverlapIsReportedWithTheDebugFlag) {
  load(kSentence, R"({"dbg": "overlap"})");
  add("Person", "t2", "t3");
  const std::string output =
      testing::logged_by(wlog::kRuntimeId, [&] { add("Person", "t3", "t5"); });
  EXPECT_EQ(output, "! we have a overlapping issue. for 6 14 Person\n");
}

TEST_F(Insertion, ConceptsAskingForShortestMatchesKeepTheirMark) {
  load();
  Concept* outer = add("Person", "t2", "t4");
  Concept* inner = add("Person", "t3", "t4", "@match=shortest");
  EXPECT_TRUE(outer->flags.test(kDeleted));
  EXPECT_TRUE(inner->flags.test(kShortedMatch));
  EXPECT_FALSE(inner->deleted());
}

TEST_F(Insertion, AConceptInsertedWithItsParentOverTheSameRangeFollowsIt) {
  load();
  Concept* person = add("Person", "t2", "t3");
  Concept* name = add("Name", "t2", "t3", "", person);
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(has_parent(name, person));
  EXPECT_EQ(dumped(),
            "[Sentence t1 [Person [Name t2 t3 ]Name,Person t4 t5 t6 ]Sentence $");

  load();
  add("Person", "t2", "t3");
  add("Name", "t2", "t3");
  EXPECT_EQ(dumped(),
            "[Sentence t1 [Name [Person t2 t3 ]Name,Person t4 t5 t6 ]Sentence $");
}

TEST_F(Insertion, ConceptsOfNamesThatMustNotSpanALineBreak) {
  load();
  domain()->no_crlf_names = {"Address"};
  // The document's blank between t2 and t3 becomes a line feed, and the one
  // between t4 and t5 a carriage return.
  blackboard->text[5] = '\n';
  blackboard->text[11] = '\r';
  EXPECT_EQ(add("Address", "t2", "t3"), nullptr);
  EXPECT_NE(add("City", "t2", "t3"), nullptr);
  EXPECT_NE(add("Address", "t4", "t5"), nullptr);
  EXPECT_EQ(dumped(),
            "[Sentence t1 [City t2 t3 ]City [Address t4 t5 ]Address t6 "
            "]Sentence $");
  // Without the document text nothing can be told of line breaks.
  blackboard->text.clear();
  EXPECT_NE(add("Address", "t2", "t3"), nullptr);
}

TEST_F(Insertion, TheCurrentDomainGivesRuleInputIdsAndTheDomainAttribute) {
  load(kSentence, R"({"dbg": "rule_info"})");
  domain("/srv/domains/geo/main/rules")->concept_ids = {{"City", 7}};
  Sentence* sentence = testing::sentence_at(*document.sentences, 0);
  sentence->changed = false;
  Concept* city = add("City", "t2", "t2");
  EXPECT_EQ(city->encoding, 7u);
  EXPECT_EQ(sentence->ids().count(7u | Sentence::kConceptIdBit), 1u);
  EXPECT_TRUE(sentence->changed);
  EXPECT_EQ(city->get_attribute("_domain"), "geo/main/rules");

  sentence->changed = false;
  Concept* town = add("Town", "t3", "t3");
  EXPECT_EQ(town->encoding, 0u);
  EXPECT_FALSE(sentence->changed);
}

TEST_F(Insertion, TheInsertionTraceNamesEveryDecision) {
  load(kSentence, R"({"dbg": "insertion"})");
  std::string output = testing::logged_by(wlog::kRuntimeId, [&] { add("City", "t2", "t3", "@a=1"); });
  EXPECT_EQ(output, "add concept:City:3:8@a=1; [t2 t3]\n - add new:City\n");
  output = testing::logged_by(wlog::kRuntimeId, [&] { add("City", "t2", "t3"); });
  EXPECT_EQ(output, "add concept:City:3:8 [t2 t3]\n  - update:City@l:a:1;\n");
  output = testing::logged_by(wlog::kRuntimeId, [&] { add("City", "t2", "t2"); });
  EXPECT_EQ(output, "add concept:City:3:5 [t2]\n - ignore:City\n");
}

TEST_F(Insertion, AMatchThatTakesInAnEndAnnotationClosesThere) {
  // Matches may run over the end annotations of the concepts they contain:
  // the concept then joins the end annotation before the annotation after
  // the match, whether that is a token or a concept.
  load("t1 t2 [Name t3] t4 [City t5] t6");
  Token* t2 = find_token(*document.sentences, "t2");
  Token* t4 = find_token(*document.sentences, "t4");
  Concept* city = find_concept(*document.sentences, "City");
  ASSERT_EQ(t4->prev->kind, kEndAnnotationKind);
  EXPECT_NE((*blackboard->collector)(t2, t4, "Person", "", nullptr, "r"), nullptr);
  EXPECT_NE((*blackboard->collector)(t4, city, "Place", "", nullptr, "r"), nullptr);
  EXPECT_EQ(testing::list_faults(*document.sentences), "");
  EXPECT_EQ(dump(*document.sentences),
            "[Sentence t1 [Person t2 [Name t3 ]Name,Person [Place t4 ]Place "
            "[City t5 ]City t6 ]Sentence $");
  // A match that begins at an end annotation begins at what follows it.
  Token* t3 = find_token(*document.sentences, "t3");
  EXPECT_NE((*blackboard->collector)(t3->next, city, "Tail", "", nullptr, "r"),
            nullptr);
  EXPECT_EQ(dump(*document.sentences),
            "[Sentence t1 [Person t2 [Name t3 ]Name,Person [Tail [Place t4 "
            "]Tail,Place [City t5 ]City t6 ]Sentence $");
}

TEST_F(Insertion, AMatchThatEndsInsideARunOfConceptsClosesBeforeTheRun) {
  // A matcher may end a match at any concept of those that begin at the
  // word after it, not only at the first: the concept closes before all of
  // them, so that they stay side by side before their word.
  load("t1 t2 [Place [City t3] t4] t5");
  Token* t1 = find_token(*document.sentences, "t1");
  Concept* city = find_concept(*document.sentences, "City");
  ASSERT_EQ(city->prev->kind, kConceptKind);
  EXPECT_NE((*blackboard->collector)(t1, city, "Rule", "", nullptr, "r"), nullptr);
  EXPECT_EQ(testing::list_faults(*document.sentences), "");
  EXPECT_EQ(dump(*document.sentences),
            "[Sentence [Rule t1 t2 ]Rule [Place [City t3 ]City t4 ]Place t5 ]Sentence $");
}

TEST_F(Insertion, AMatchThatEndsAtTheNextTokenClosesBeforeTheDeletedConceptsThere) {
  // Matchers skip deleted concepts, so a match that ends at the word after
  // it (after a negation looked at that word) may end at the word's token
  // with deleted concepts before it. The concept still closes before
  // them, in the end annotation of the concepts that end where it ends:
  // a second end annotation after them would hide it from a matcher that
  // reads the first.
  load("t1 t2 [Name t3] [Gone [Also t4]] t5");
  Concept* gone = find_concept(*document.sentences, "Gone");
  Concept* also = find_concept(*document.sentences, "Also");
  gone->flags.set(kDeleted);
  also->flags.set(kDeleted);
  Token* t3 = find_token(*document.sentences, "t3");
  Token* t4 = find_token(*document.sentences, "t4");
  EXPECT_NE((*blackboard->collector)(t3, t4, "Spot", "", nullptr, "r"), nullptr);
  EXPECT_EQ(testing::list_faults(*document.sentences), "");
  EXPECT_EQ(dump(*document.sentences),
            "[Sentence t1 t2 [Spot [Name t3 ]Spot,Name [Gone [Also t4 ]Also,Gone t5 ]Sentence $");
}

TEST_F(Insertion, AFunctionConceptRunsWhenInsertedAndMovesFirstWhenMatchedAgain) {
  load();
  Concept* function = add("kav::set_memento", "t2", "t2", "@topic=sport");
  ASSERT_NE(blackboard->memento_store, nullptr);
  EXPECT_TRUE(blackboard->memento_store->has("topic", "sport", 3));
  add("City", "t2", "t2");
  EXPECT_EQ(dump(*document.sentences),
            "[Sentence t1 [City [kav::set_memento t2 ]City,kav::set_memento t3 "
            "t4 t5 t6 ]Sentence $");
  Sentence* sentence = testing::sentence_at(*document.sentences, 0);
  sentence->changed = false;
  EXPECT_EQ(add("kav::set_memento", "t2", "t2", "@lang=en"), function);
  EXPECT_TRUE(blackboard->memento_store->has("lang", "en", 3));
  EXPECT_TRUE(sentence->changed);
  EXPECT_EQ(dump(*document.sentences),
            "[Sentence t1 [kav::set_memento [City t2 ]City,kav::set_memento t3 "
            "t4 t5 t6 ]Sentence $");
}

TEST_F(Insertion, ASecondSentenceIsFoundByTheMatchOffset) {
  load("a1 a2\nb1 b2 b3");
  EXPECT_NE(add("City", "b2", "b3"), nullptr);
  EXPECT_EQ(dump(*document.sentences),
            "[Sentence a1 a2 ]Sentence $\n"
            "[Sentence b1 [City b2 b3 ]City,Sentence $");
}

TEST_F(Insertion, TheProfilingInserterReportsEveryInsertedConcept) {
  blackboard = testing::make_blackboard(R"({"profiler": "true"})");
  document = testing::build_document(kSentence);
  testing::load_document(*blackboard, document);
  ASSERT_NE(dynamic_cast<AddConceptToCollectionProfiler*>(blackboard->collector.get()),
            nullptr);
  add("City", "t2", "t3", "@_rule=r.kav:3");
  add("City", "t3", "t3");  // refused: nothing to report
  const profiler::Profiler& profiler = *blackboard->profiler;
  ASSERT_EQ(profiler.timings.count("rule_1"), 1u);
  EXPECT_EQ(profiler.timings.at("rule_1").hits.at("City"), 1u);
  const auto& rules = profiler.matches.at("City").at("t2 t3");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules.begin()->rule, "r.kav:3");

  load();
  EXPECT_EQ(dynamic_cast<AddConceptToCollectionProfiler*>(blackboard->collector.get()),
            nullptr);
}

TEST(FilterConceptName, DifferentAttributeSetsGiveDifferentNames) {
  Attributes none;
  EXPECT_EQ(filter_concept_name(none), "kav::filter0");
  std::vector<std::string> names;
  const std::vector<std::vector<std::pair<std::string, std::string>>> sets = {
      {{"concept", "Person"}},
      {{"concept", "City"}},
      {{"concept", "Person"}, {"gender", "m"}},
      {{"concept", "Person"}, {"gender", "f"}},
      {{"concept", "Person"}, {"gender", "f"}, {"age", "9"}},
      {{"concept", "/P.*/"}},
      {{"name", "Person"}},
  };
  for (const auto& set : sets) {
    Attributes list;
    for (const auto& [key, value] : set) list.push_back(Attribute(key, value));
    names.push_back(filter_concept_name(list));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      EXPECT_NE(names[i], names[j]) << i << " " << j;
    }
  }
  // The order a rule writes its attributes in does not matter.
  Attributes reversed;
  reversed.push_back(Attribute("gender", std::string("f")));
  reversed.push_back(Attribute("concept", std::string("Person")));
  EXPECT_EQ(filter_concept_name(reversed), names[3]);
}

TEST(ConceptRelations, ParentsAreKeptOnceInOrder) {
  Concept child(0, 1, "A");
  Concept p1(0, 1, "P1");
  Concept p2(0, 1, "P2");
  EXPECT_FALSE(has_parent(&child, &p1));
  add_parent(&child, nullptr);
  add_parent(&child, &child);
  EXPECT_EQ(child.parents, nullptr);
  add_parent(&child, &p1);
  add_parent(&child, &p2);
  add_parent(&child, &p1);
  EXPECT_EQ(*child.parents, (std::vector<Concept*>{&p1, &p2}));
  remove_parent(&child, &p1);
  EXPECT_EQ(*child.parents, (std::vector<Concept*>{&p2}));
  EXPECT_FALSE(has_parent(&child, nullptr));
}

TEST(ConceptRelations, TheTopLevelCaptureGroupIsAtMostFiveParentsUp) {
  std::vector<std::unique_ptr<Concept>> chain;
  for (int i = 0; i < 8; ++i) {
    chain.push_back(std::make_unique<Concept>(0, 1, "C" + std::to_string(i)));
    if (i > 0) add_parent(chain[i - 1].get(), chain[i].get());
  }
  EXPECT_EQ(get_top_level_capture_group(nullptr), nullptr);
  EXPECT_EQ(get_top_level_capture_group(chain[7].get()), chain[7].get());
  EXPECT_EQ(get_top_level_capture_group(chain[4].get()), chain[7].get());
  EXPECT_EQ(get_top_level_capture_group(chain[0].get()), chain[5].get());
}

TEST_F(Insertion, MarkingContainedConceptsFollowsParentsAndNames) {
  load("t1 [City [Street t2 [City t3] ] ] t4");
  Concept* outer = find_concept(*document.sentences, "City");
  Concept* street = find_concept(*document.sentences, "Street");
  add_parent(street, outer);
  EXPECT_TRUE(mark_childeren_as_deleted(outer, kFiltered));
  EXPECT_EQ(dumped(),
            "[Sentence t1 [City [Street!filtered t2 [City!filtered t3 "
            "]City,Street,City t4 ]Sentence $");
  EXPECT_THROW(mark_childeren_as_deleted(outer, 6), std::out_of_range);
}

// What an insertion asks of mark_childeren_as_deleted(begin, end, uri,
// kDeleted), as its definition says: the form on the concept alone, then
// every live concept of its name inside it marked, with the form on it in
// turn, stopping with false at a "shorted_match" one.
bool marked_by_definition(Concept* outer) {
  mark_childeren_as_deleted(outer, kDeleted);
  for (Annotation* a = outer->next; a != nullptr && a != outer->end_annotation; a = a->next) {
    Concept* inner = annotation_cast<Concept>(a);
    if (inner == nullptr || inner->uri != outer->uri || inner->flags.test(kDeleted)) continue;
    if (inner->flags.test(kShortedMatch)) return false;
    inner->flags.set(kDeleted);
    if (!mark_childeren_as_deleted(inner, kDeleted)) return false;
  }
  return true;
}

// Tokens and concepts of the names A, B and C nested up to three deep.
std::string random_nesting(std::mt19937& random, int depth, int& tokens) {
  std::string text;
  const int items = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < items; ++i) {
    if (depth < 3 && random() % 2 == 0) {
      text += std::string("[") + "ABC"[random() % 3] + " " +
              random_nesting(random, depth + 1, tokens) + "] ";
    } else {
      text += "t" + std::to_string(++tokens) + " ";
    }
  }
  return text;
}

// The concepts of the document's first sentence, in list order.
std::vector<Concept*> concepts_of(const testing::TestDocument& document) {
  std::vector<Concept*> concepts;
  for (Annotation* s = document.sentences->head; s != nullptr; s = s->next) {
    if (Sentence* sentence = annotation_cast<Sentence>(s)) {
      for (Annotation* a = sentence->annotations.head; a != nullptr; a = a->next) {
        if (Concept* c = annotation_cast<Concept>(a)) concepts.push_back(c);
      }
      break;
    }
  }
  return concepts;
}

// Random nestings, some concepts deleted or "shorted_match" already and
// some with parents, each concept in turn the one inserted: the marking
// gives the flags and the answer of its definition.
TEST(ConceptMarking, AnInsertionMarksWhatItsDefinitionMarks) {
  int compared = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    int tokens = 0;
    const std::string text = random_nesting(random, 0, tokens);
    // The same flags and parents on both copies.
    const auto prepare = [seed](const std::vector<Concept*>& concepts) {
      std::mt19937 marks(seed * 7919);
      for (Concept* c : concepts) {
        if (marks() % 5 == 0) c->flags.set(kDeleted);
        if (marks() % 3 == 0) c->flags.set(kShortedMatch);
        if (marks() % 3 == 0) add_parent(c, concepts[marks() % concepts.size()]);
      }
    };
    const size_t count = concepts_of(testing::build_document(text)).size();
    for (size_t outer = 0; outer < count; ++outer) {
      testing::TestDocument expected_document = testing::build_document(text);
      testing::TestDocument document = testing::build_document(text);
      const std::vector<Concept*> expected = concepts_of(expected_document);
      const std::vector<Concept*> concepts = concepts_of(document);
      prepare(expected);
      prepare(concepts);
      Concept* c = concepts[outer];
      const bool answer = mark_childeren_as_deleted(RawPtrIterator(c),
                                                    RawPtrIterator(c->end_annotation), c->uri,
                                                    kDeleted);
      EXPECT_EQ(answer, marked_by_definition(expected[outer])) << text << " at " << outer;
      for (size_t k = 0; k < count; ++k) {
        EXPECT_EQ(concepts[k]->flags, expected[k]->flags) << text << " at " << outer << ": " << k;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 300);
}


// The inserter indexes a sentence list after some insertions in a row
// (index_after) and answers from the index what it otherwise walks the
// list for. Both must give the same document: the same drawn insertions
// run with the index from the first insertion on and with none, over two
// sentences, and the documents, flags and attributes included, and what
// each insertion returned must agree after every step. The draws stack
// concepts of few names over few words, begin matches at tokens and at
// concepts, end them after a token, at an end annotation or at the
// concepts of the next word, and give parents, shortest matches and
// overlaps (with the debug flag "overlap").
TEST(IndexedInsertion, GivesWhatTheWalksGiveOnDrawnInsertions) {
  const char* const kTwoSentences = "t1 t2 t3 t4 t5 t6 t7\nu1 u2 u3 u4 u5";
  const char* const kNames[] = {"A", "B", "C", "D"};
  const char* const kAttributes[] = {"", "", "", "@match=shortest", "@k=v"};
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string options = seed % 3 == 0 ? R"({"dbg": "overlap"})" : "{}";
    struct Run {
      std::unique_ptr<Blackboard> blackboard;
      testing::TestDocument document;
      std::vector<Concept*> inserted;
    };
    Run runs[2];
    for (int r = 0; r < 2; ++r) {
      runs[r].blackboard = testing::make_blackboard("{}", options);
      runs[r].document = testing::build_document(kTwoSentences);
      testing::load_document(*runs[r].blackboard, runs[r].document);
      auto* inserter = dynamic_cast<AddConceptToCollection*>(runs[r].blackboard->collector.get());
      ASSERT_NE(inserter, nullptr);
      inserter->index_after = r == 0 ? 0 : ~0u;
    }
    std::mt19937 draw(seed);
    const auto below = [&draw](size_t n) { return static_cast<size_t>(draw() % n); };
    for (int step = 0; step < 80; ++step) {
      // One draw for both runs: positions are named by their place in the
      // list, which is the same in both while they agree.
      const bool second = below(3) == 0;
      const size_t tokens = second ? 5 : 7;
      const size_t first = below(tokens);
      const size_t last = std::min(tokens - 1, first + (below(3) == 0 ? below(3) : 0));
      const size_t begin_pick = below(4);
      const size_t end_pick = below(4);
      const std::string uri = kNames[below(seed % 2 == 0 ? 2 : 4)];
      const std::string attributes = kAttributes[below(5)];
      const size_t parent_pick = below(6);
      Concept* results[2] = {nullptr, nullptr};
      for (int r = 0; r < 2; ++r) {
        Run& run = runs[r];
        const std::string prefix = second ? "u" : "t";
        Token* from = testing::find_token(*run.document.sentences, prefix + std::to_string(first + 1));
        Token* to = testing::find_token(*run.document.sentences, prefix + std::to_string(last + 1));
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        // A match begins at the token or at one of the concepts before it.
        Annotation* begin = from;
        std::vector<Annotation*> stacked;
        for (Annotation* a = from->prev; a != nullptr && a->kind == kConceptKind; a = a->prev) {
          stacked.insert(stacked.begin(), a);
        }
        if (begin_pick > 0 && !stacked.empty() && stacked.front()->begin == from->begin) {
          begin = stacked[begin_pick % stacked.size()];
        }
        // It ends after the token, at the end annotation there, or at a
        // concept of the next word.
        Annotation* end = to->next;
        if (end_pick == 1 && end != nullptr && end->kind == kEndAnnotationKind) end = end->next;
        if (end_pick >= 2 && end != nullptr) {
          Annotation* a = end;
          while (a != nullptr && a->kind == kEndAnnotationKind) a = a->next;
          if (a != nullptr && a->kind == kConceptKind) end = a;
        }
        Concept* parent = nullptr;
        if (parent_pick < run.inserted.size() && parent_pick < 3) {
          parent = run.inserted[run.inserted.size() - 1 - parent_pick];
        }
        testing::capture_stdout([&] {
          results[r] = (*run.blackboard->collector)(begin, end, uri, attributes, parent, "rule_1");
        });
        if (results[r] != nullptr) run.inserted.push_back(results[r]);
        EXPECT_EQ(testing::list_faults(*run.document.sentences), "") << "run " << r;
      }
      ASSERT_EQ(results[0] == nullptr, results[1] == nullptr) << "step " << step;
      ASSERT_EQ(dump(*runs[0].document.sentences, kDumpAttributes | kDumpFlags),
                dump(*runs[1].document.sentences, kDumpAttributes | kDumpFlags))
          << "step " << step;
    }
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
