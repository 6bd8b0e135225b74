#include "matcher/match_driver.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "analysis/document_repairs.h"
#include "analysis/document_testutil.h"
#include "base/error_message_testutil.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "domain/domain_facade.h"
#include "language/test_language_testutil.h"
#include "matcher/analysed_document_testutil.h"
#include "matcher/anaphora.h"
#include "matcher/domain_run_testutil.h"
#include "matcher/stream_encoding.h"
#include "matcher/rule_clusters.h"

namespace zel {
namespace kavero {
namespace {

using testing::DomainRun;
using zel::testing::message_of;

// Two grammar collections and one of no cluster. Old is removed after the
// grammar rules, Tmp after all rules.
//   namespace grammar:       Old: ( 'a' )   Tmp: ( 'b' )
//   namespace grammar.late:  New: ( Old )
//   namespace people:        P: ( 'c' )
//   on Old :{ scope = grammar };  on Tmp :{ scope = last };
const char* const kClusters =
    "concept Old New Tmp P\n"
    "definition Old\n  text scope grammar\n"
    "definition Tmp\n  text scope last\n"
    "token 1 literal=a\n"
    "token 2 literal=b\n"
    "token 3 literal=c\n"
    "rule text=rule:old ns=grammar line=1\n"
    "  path CAPBEG:Old TK:1 CAPEND:Old\n  bitset path TK:1\n"
    "rule text=rule:tmp ns=grammar line=2\n"
    "  path CAPBEG:Tmp TK:2 CAPEND:Tmp\n  bitset path TK:2\n"
    "rule text=rule:new ns=grammar,late line=3\n"
    "  path CAPBEG:New CNCPT:Old CAPEND:New\n  bitset path CNCPT:Old\n"
    "rule text=rule:p ns=people line=4\n"
    "  path CAPBEG:P TK:3 CAPEND:P\n  bitset path TK:3\n";

TEST(MatchDriver, NamesChooseClustersAndClosingStepsFollowTheLastCollectionOfACluster) {
  struct Case {
    std::set<std::string> names;
    const char* dump;
  };
  // New needs Old, so Old is removed only after the second grammar
  // collection; Tmp goes at the very end, whatever ran.
  const std::vector<Case> cases = {
      {{},
       "[Sentence [New [Old!deleted a ]New,Old [Tmp!deleted b ]Tmp [P c ]P,Sentence $"},
      {{"grammar"}, "[Sentence [New [Old!deleted a ]New,Old [Tmp!deleted b ]Tmp c ]Sentence $"},
      {{"unnamed"}, "[Sentence a b [P c ]P,Sentence $"},
      {{"people"}, "[Sentence a b c ]Sentence $"},
  };
  DomainRun run(kClusters);
  for (const Case& c : cases) {
    run.load("a b c");
    EXPECT_TRUE(match_ids(*run.blackboard, run.domain, c.names));
    EXPECT_EQ(run.dump(), c.dump) << c.names.size();
  }
}

TEST(MatchDriver, ACollectionLeftWaitingByOneDocumentRunsOnTheNextAsOnAnyOther) {
  // The names leave the people collection with the sentences its rule can
  // match in the first document, unvisited; the thread's next document
  // starts with no visit of the first's.
  DomainRun run(kClusters);
  run.load("a\nb\nc c\nc");
  EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {"grammar"}));
  run.load("c");
  EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {}));
  EXPECT_EQ(run.dump(), "[Sentence [P c ]P,Sentence $");
}

TEST(MatchDriver, OneCollectionWithAnInserterRunsNoClosingSteps) {
  DomainRun run(kClusters);
  run.load("a b c");
  // The instance pass would run after "instances" in the other form.
  run.domain->flags |= DomainFacade::kInstances;
  for (const char* name : {"grammar", "grammar_late", "instances"}) {
    EXPECT_TRUE(match_ids(*run.blackboard, run.domain, run.collection(name),
                          *run.blackboard->collector));
  }
  EXPECT_EQ(run.dump(), "[Sentence [New [Old a ]New,Old [Tmp b ]Tmp c ]Sentence $");
}

TEST(MatchDriver, InsertionDebugOutputAnnouncesEachCollection) {
  DomainRun run(kClusters);
  run.load("a", "{}", R"({"dbg": "insertion"})");
  const std::string one = zel::testing::logged_by(wlog::kRuntimeId, [&] {
    match_ids(*run.blackboard, run.domain, run.collection("grammar"), *run.blackboard->collector);
  });
  std::string dashes37;
  for (int i = 0; i < 37; ++i) dashes37 += " -";
  EXPECT_EQ(one.substr(0, one.find('\n', one.find('\n') + 1) + 1),
            "Cluster: grammar:grammar\n" + dashes37 + " \n");
  run.load("a", "{}", R"({"dbg": "insertion"})");
  const std::string all = zel::testing::logged_by(
      wlog::kRuntimeId, [&] { match_ids(*run.blackboard, run.domain, std::set<std::string>{"none"}); });
  std::string dashes27;
  for (int i = 0; i < 27; ++i) dashes27 += " -";
  std::string expected;
  for (const char* entry : {"grammar:grammar", "grammar:grammar_late", "instances:instances",
                            "unknown_things:unknown_things", "unnamed:people"}) {
    expected += std::string("Cluster: d:") + entry + "\n" + dashes27 + "\n";
  }
  EXPECT_EQ(all, expected);
}

// A needs 'x', B needs A: B can only run in a later pass than A.
//   A: ( 'x' )   B: ( A )
std::string chained(const std::string& group_of_a, const std::string& group_of_b) {
  return "concept A B\n"
         "token 1 literal=x\n"
         "rule text=rule:a ns=grammar line=1" + group_of_a + "\n"
         "  path CAPBEG:A TK:1 CAPEND:A\n  bitset path TK:1\n"
         "rule text=rule:b ns=grammar line=2" + group_of_b + "\n"
         "  path CAPBEG:B CNCPT:A CAPEND:B\n  bitset path CNCPT:A\n";
}

TEST(MatchDriver, APlainCollectionRunsAgainWhileRulesAddConceptsAPriorityGroupOnce) {
  struct Case {
    const char* what;
    std::string domain;
    const char* dump;
  };
  const std::vector<Case> cases = {
      {"plain: B in the second pass", chained("", ""),
       "[Sentence [B [A x ]B,A,Sentence $\n[Sentence y ]Sentence $"},
      {"priority group: B is no candidate in the only pass",
       chained(" group=g-1", " group=g-2"), "[Sentence [A x ]A,Sentence $\n[Sentence y ]Sentence $"},
  };
  for (const Case& c : cases) {
    DomainRun run(c.domain);
    run.load("x\ny");
    match_ids(*run.blackboard, run.domain, {});
    EXPECT_EQ(run.dump(), c.dump) << c.what;
  }
}

// A later pass takes a rule whose pre-test reads an id the last pass gave
// the sentence, wherever the id stands in the rule and however many ids
// the pass gave; B comes first in the collection, so the first pass tests
// it before A runs.
TEST(MatchDriver, ALaterPassTakesARuleThatReadsAnIdTheLastPassGave) {
  // A: ( 'x' ), and Y1 ... Y(n): ( 'x' ) after it, each adding an id.
  const auto domain = [](const std::string& b_path, const std::string& b_bitset, int others) {
    std::string text = "concept A B";
    for (int k = 1; k <= others; ++k) text += " Y" + std::to_string(k);
    text += "\ntoken 1 literal=x\ntoken 2 literal=w\n"
            "rule text=rule:b ns=grammar line=1\n  path CAPBEG:B " + b_path +
            " CAPEND:B\n  bitset path " + b_bitset + "\n"
            "rule text=rule:a ns=grammar line=2\n  path CAPBEG:A TK:1 CAPEND:A\n"
            "  bitset path TK:1\n";
    for (int k = 1; k <= others; ++k) {
      const std::string y = "Y" + std::to_string(k);
      text += "rule text=rule:y" + std::to_string(k) + " ns=grammar line=" +
              std::to_string(k + 2) + "\n  path CAPBEG:" + y + " TK:1 CAPEND:" + y +
              "\n  bitset path TK:1\n";
    }
    return text;
  };
  struct Case {
    const char* what;
    std::string domain;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"B: ( A ), read at the start", domain("CNCPT:A", "CNCPT:A", 0), "x"},
      {"B: ( 'w' A ), read after a word the sentence holds", domain("TK:2 CNCPT:A", "TK:2 CNCPT:A", 0),
       "w x"},
      {"B: ( A ), the pass gives A and twelve more", domain("CNCPT:A", "CNCPT:A", 12), "x"},
      {"B: ( 'w' A ), the pass gives A and twelve more",
       domain("TK:2 CNCPT:A", "TK:2 CNCPT:A", 12), "w x"},
  };
  for (const Case& c : cases) {
    DomainRun run(c.domain);
    run.load(c.text);
    match_ids(*run.blackboard, run.domain, {});
    EXPECT_NE(zel::testing::find_concept(*run.document.sentences, "A"), nullptr) << c.what;
    EXPECT_NE(zel::testing::find_concept(*run.document.sentences, "B"), nullptr) << c.what;
  }
}

TEST(MatchDriver, ASentenceGetsAtMostNineteenPasses) {
  // C1: ( 'x' ), and C(k): ( C(k-1) ) for k from 2 to 22: every pass adds
  // the next concept.
  std::string text = "concept";
  for (int k = 1; k <= 22; ++k) text += " C" + std::to_string(k);
  text += "\ntoken 1 literal=x\n"
          "rule text=rule:c1 ns=grammar\n  path CAPBEG:C1 TK:1 CAPEND:C1\n  bitset path TK:1\n";
  for (int k = 2; k <= 22; ++k) {
    const std::string c = "C" + std::to_string(k);
    const std::string before = "C" + std::to_string(k - 1);
    text += "rule text=rule:c" + std::to_string(k) + " ns=grammar line=" + std::to_string(k) +
            "\n  path CAPBEG:" + c + " CNCPT:" + before + " CAPEND:" + c +
            "\n  bitset path CNCPT:" + before + "\n";
  }
  DomainRun run(text);
  run.load("x");
  match_ids(*run.blackboard, run.domain, {});
  EXPECT_NE(zel::testing::find_concept(*run.document.sentences, "C19"), nullptr);
  EXPECT_EQ(zel::testing::find_concept(*run.document.sentences, "C20"), nullptr);
}

// A rule that rewrites tokens makes a pair of ids the sentence did not
// hold when the pass chose its candidates: "b x c a" becomes "b a c a",
// and the rule after it, Hit: ( 'a' 'c' ), matches in the same pass, as a
// rule named by its first word would.
//   rewrite: kav::rewrite: ( 'b' ) @_tokens = b, a
//   hit: Hit: ( 'a' 'c' )
// In a plain collection a chain C(k): ( C(k-1) ) after Hit shows the pass:
// with Hit in the first pass, C18 comes in the last (the nineteenth). In a
// priority group the walk has passed "a" when a later pass could begin.
TEST(MatchDriver, ARuleSeesThePairsATokenRewriteMadeInTheSamePass) {
  std::string concepts = "concept kav::rewrite Hit";
  for (int k = 1; k <= 20; ++k) concepts += " C" + std::to_string(k);
  const std::string tokens = concepts +
                             "\ntoken 1 literal=a\ntoken 2 literal=b\ntoken 3 literal=c\n";
  const std::string rewrite =
      "  path CAPBEG:kav::rewrite TK:2 CAPEND:kav::rewrite "
      "@_tokens=\"[{\\\"literal\\\":\\\"b\\\"},{\\\"literal\\\":\\\"a\\\"}]\"\n"
      "  bitset path TK:2\n";
  const std::string hit = "  path CAPBEG:Hit TK:1 TK:3 CAPEND:Hit\n  bitset path TK:1 TK:3\n";
  std::string chain;
  for (int k = 1; k <= 20; ++k) {
    const std::string c = "C" + std::to_string(k);
    const std::string before = k == 1 ? "Hit" : "C" + std::to_string(k - 1);
    chain += "rule text=rule:c" + std::to_string(k) + " ns=grammar line=" +
             std::to_string(k + 2) + "\n  path CAPBEG:" + c + " CNCPT:" + before + " CAPEND:" +
             c + "\n  bitset path CNCPT:" + before + "\n";
  }
  {
    SCOPED_TRACE("plain collection");
    DomainRun run(tokens + "rule text=rule:rewrite ns=grammar line=1\n" + rewrite +
                  "rule text=rule:hit ns=grammar line=2\n" + hit + chain);
    run.load("b x c a");
    match_ids(*run.blackboard, run.domain, {});
    EXPECT_NE(zel::testing::find_concept(*run.document.sentences, "Hit"), nullptr);
    EXPECT_NE(zel::testing::find_concept(*run.document.sentences, "C18"), nullptr);
    EXPECT_EQ(zel::testing::find_concept(*run.document.sentences, "C19"), nullptr);
  }
  {
    SCOPED_TRACE("priority group");
    DomainRun run(tokens + "rule text=rule:rewrite ns=grammar,pg group=g-1 line=1\n" + rewrite +
                  "rule text=rule:hit ns=grammar,pg group=g-2 line=2\n" + hit);
    run.load("b x c a");
    match_ids(*run.blackboard, run.domain, {});
    EXPECT_NE(zel::testing::find_concept(*run.document.sentences, "Hit"), nullptr);
  }
}

TEST(MatchDriver, RunSentenceStopsWhenNothingChangedOrAfterNineteenPasses) {
  // An executor that counts its calls and marks the sentence changed in
  // the first `changes` of them.
  struct Counting : IExecuteCandidates {
    void operator()(RuleCandidateCollectionBase&, const AnnotationCollection&) override {
      if (++calls <= changes) sentence->changed = true;
    }
    Sentence* sentence = nullptr;
    int changes = 0;
    int calls = 0;
  };
  struct Case {
    bool changed_at_start;
    int changes;
    int passes;
  };
  for (const Case& c : std::vector<Case>{{false, 0, 1}, {true, 0, 2}, {false, 3, 4},
                                         {true, 100, 19}, {false, 18, 19}}) {
    Sentence sentence(0, 1);
    sentence.changed = c.changed_at_start;
    Counting executor;
    executor.sentence = &sentence;
    executor.changes = c.changes;
    RuleCandidateCollection pool;
    run_sentence(&sentence, pool, executor);
    EXPECT_EQ(executor.calls, c.passes) << c.changed_at_start << " " << c.changes;
    EXPECT_FALSE(sentence.changed);
  }
}

// The closing steps of "anaphora" and "instances": the anaphora pass makes
// the document's anaphora store, the instance pass links tracked concepts.
//   namespace anaphora: Ref: ( 'x' )
const char* const kAnaphora =
    "concept Ref\n"
    "token 1 literal=x\n"
    "rule text=rule:ref ns=anaphora\n  path CAPBEG:Ref TK:1 CAPEND:Ref\n  bitset path TK:1\n";

TEST(MatchDriver, AnaphoraRunsWhenTheDomainAndTheDocumentAllowIt) {
  struct Case {
    bool domain_flag;
    const char* document_options;
    bool runs;
  };
  const std::vector<Case> cases = {
      {true, "{}", true},
      {true, R"({"anaphora": true})", true},
      {true, R"({"anaphora": false})", false},
      {false, "{}", false},
  };
  for (const Case& c : cases) {
    DomainRun run(kAnaphora);
    ASSERT_NE(run.domain->flags & DomainFacade::kAnaphora, 0u);
    if (!c.domain_flag) run.domain->flags &= ~DomainFacade::kAnaphora;
    run.load("x", c.document_options);
    EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {}));
    EXPECT_EQ(run.blackboard->anaphora_store != nullptr, c.runs)
        << c.domain_flag << " " << c.document_options;
  }
}

// The anaphora cluster's rule records its call, and the pass after the
// cluster resolves it: Bob, the male person, over Ann.
//   namespace anaphora: kav::anaphora: ( 'he' )
//                         @scope="-1:0";concept="Person";relevancy="gender:male:1"
TEST(MatchDriver, TheAnaphoraPassResolvesTheCallsOfTheClustersRules) {
  DomainRun run(
      "concept kav::anaphora Person\n"
      "token 1 literal=he\n"
      "rule text=rule:he ns=anaphora\n"
      "  path CAPBEG:kav::anaphora TK:1 CAPEND:kav::anaphora "
      "@scope=\"-1:0\";concept=\"Person\";relevancy=\"gender:male:1\"\n"
      "  bitset path TK:1\n");
  run.load("[Person{gender=female} Ann] and [Person{gender=male} Bob] came\nthen he left");
  EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {}));
  EXPECT_EQ(run.dump(),
            "[Sentence [Person{gender=female} Ann ]Person and [Person{gender=male} Bob ]Person "
            "came ]Sentence $\n"
            "[Sentence then [Person{canonical=Bob;gender=male} "
            "[kav::anaphora{concept=Person;relevancy=gender:male:1;scope=-1:0} he "
            "]Person,kav::anaphora left ]Sentence $");
  ASSERT_NE(run.blackboard->anaphora_store, nullptr);
  EXPECT_EQ(run.blackboard->anaphora_store->referents.size(), 1u);
}

TEST(MatchDriver, TheInstancePassRunsWhenTheDomainAsksForIt) {
  for (bool flag : {false, true}) {
    DomainRun run(kAnaphora);
    run.domain->flags &= ~DomainFacade::kAnaphora;
    if (flag) run.domain->flags |= DomainFacade::kInstances;
    run.load("[Ref x]", R"({"instances": "Ref"})");
    EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {}));
    Concept* ref = zel::testing::find_concept(*run.document.sentences, "Ref");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->instance_index().has_value(), flag);
  }
}

// A collection that no sentence gives a candidate still has its effects:
// its cluster's closing steps run, and a rule whose bitset start is final
// is tried on every sentence, whatever ids it holds.
//   namespace grammar:   Old: ( 'a' )
//   namespace entities:  E: ( 'z' )              no sentence holds 'z'
//   namespace people:    Any: ( 'b' )            bitset start final
//   on Old :{ scope = entities };
TEST(MatchDriver, CollectionsWithoutCandidatesKeepTheirEffects) {
  DomainRun run(
      "concept Old E Any\n"
      "definition Old\n  text scope entities\n"
      "token 1 literal=a\n"
      "token 2 literal=b\n"
      "token 3 literal=z\n"
      "rule text=rule:old ns=grammar line=1\n"
      "  path CAPBEG:Old TK:1 CAPEND:Old\n  bitset path TK:1\n"
      "rule text=rule:e ns=entities line=2\n"
      "  path CAPBEG:E TK:3 CAPEND:E\n  bitset path TK:3\n"
      "rule text=rule:any ns=people line=3\n"
      "  path CAPBEG:Any TK:2 CAPEND:Any\n");
  run.load("a\nb\nc");
  EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {}));
  EXPECT_EQ(run.dump(),
            "[Sentence [Old!deleted a ]Old,Sentence $\n[Sentence [Any b ]Any,Sentence $\n"
            "[Sentence c ]Sentence $");
}

// A rule's attribute text is read once for the rule, however many
// concepts its matches make and however many documents it runs on: every
// concept gets the pairs read, and a text that does not parse to its end
// is reported once, not at every match.
TEST(MatchDriver, ARulesAttributeTextIsReadOncePerRule) {
  DomainRun run(
      "concept A\n"
      "token 1 literal=a\n"
      "rule text=rule:a ns=grammar line=1\n"
      "  path CAPBEG:A TK:1 CAPEND:A @k=\"v\";=x\n  bitset path TK:1\n");
  const zel::testing::LogCapture log;
  for (int document = 0; document < 3; ++document) {
    run.load("a a a\na a");
    EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {}));
    EXPECT_EQ(run.dump(),
              "[Sentence [A{k=v} a ]A [A{k=v} a ]A [A{k=v} a ]A,Sentence $\n"
              "[Sentence [A{k=v} a ]A [A{k=v} a ]A,Sentence $");
  }
  std::size_t reported = 0;
  for (const std::string& line : log.lines(wlog::kRuntimeId)) {
    if (line.find("attribute text does not parse") != std::string::npos) ++reported;
  }
  EXPECT_EQ(reported, 1u);
  std::size_t readings = 0;
  for (const auto& [cluster, collection] : run.domain->rule_collections) {
    for (const auto& rule : collection.rules) {
      ASSERT_NE(rule->marker_attributes(), nullptr) << rule->id();
      readings += rule->marker_attributes()->size();
    }
  }
  EXPECT_EQ(readings, 1u);
}

// Inserts as the blackboard's inserter does; a concept A also makes a
// concept X over the first "z" of the document, wherever it is, as a rule
// function or a plugin may.
class InsertingElsewhere : public AddConceptToCollection {
 public:
  using AddConceptToCollection::AddConceptToCollection;

 protected:
  Concept* insert_named(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                        const Attributes& list, Concept* parent,
                        const std::string& rule) override {
    Concept* made = AddConceptToCollection::insert_named(begin, end, uri, list, parent, rule);
    if (uri == "A") {
      Token* z = zel::testing::find_token(*blackboard->annotations, "z");
      if (z != nullptr) {
        AddConceptToCollection::operator()(RawPtrIterator(z), RawPtrIterator(z->next), "X", "",
                                           nullptr, rule);
      }
    }
    return made;
  }
};

// A later collection sees the ids a rule gave another sentence than the one
// it ran on: the sentence is looked at again though no rule ran on it.
TEST(MatchDriver, IdsGivenToAnotherSentenceReachLaterCollections) {
  DomainRun run(
      "concept A X B\n"
      "token 1 literal=a\n"
      "rule text=rule:a ns=grammar line=1\n"
      "  path CAPBEG:A TK:1 CAPEND:A\n  bitset path TK:1\n"
      "rule text=rule:b ns=grammar,late line=2\n"
      "  path CAPBEG:B CNCPT:X CAPEND:B\n  bitset path CNCPT:X\n");
  run.load("a\nz");
  run.blackboard->collector = std::make_shared<InsertingElsewhere>(*run.blackboard);
  EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {}));
  EXPECT_EQ(run.dump(), "[Sentence [A a ]A,Sentence $\n[Sentence [B [X z ]B,X,Sentence $");
}

// The same with a concept whose id the other sentence held already: its
// ids stay as they were, but the new concept begins a pair (X then "y")
// that names a rule of a later collection.
TEST(MatchDriver, AConceptGivenToAnotherSentenceBeginsPairsForLaterCollections) {
  DomainRun run(
      "concept A X B\n"
      "token 1 literal=a\n"
      "token 2 literal=y\n"
      "token 3 literal=q\n"
      "rule text=rule:x ns=grammar line=1\n"
      "  path CAPBEG:X TK:3 CAPEND:X\n  bitset path TK:3\n"
      "rule text=rule:a ns=grammar,late line=2\n"
      "  path CAPBEG:A TK:1 CAPEND:A\n  bitset path TK:1\n"
      "rule text=rule:b ns=grammar,later line=3\n"
      "  path CAPBEG:B CNCPT:X TK:2 CAPEND:B\n  bitset path CNCPT:X TK:2\n");
  run.load("a\nq w z y");
  run.blackboard->collector = std::make_shared<InsertingElsewhere>(*run.blackboard);
  EXPECT_TRUE(match_ids(*run.blackboard, run.domain, {}));
  EXPECT_EQ(run.dump(),
            "[Sentence [A a ]A,Sentence $\n[Sentence [X q ]X w [B [X z ]X y ]B,Sentence $");
}

// The driver as it would run visiting every sentence for every collection:
// the reference for the sentences it chooses. The generated domains have
// no anaphora or instance rules.
void match_every_sentence(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain) {
  std::shared_ptr<ExecuteCandidates> executor =
      create_matcher(blackboard, domain, *blackboard.collector);
  for (const auto& [key, collection] : domain->rule_collections) {
    match_rules_on_document(blackboard, collection, *blackboard.annotations, *executor);
    if (!collection.last_in_cluster) continue;
    apply_namespace_actions(collection.name, blackboard, domain);
    if (collection.cluster_id == get_cluster_id("entities")) fix_entities(*blackboard.annotations);
  }
  apply_namespace_actions("last", blackboard, domain);
}

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t below(uint32_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33) % n;
  }

 private:
  uint64_t state_;
};

// A random domain of rules over the words w0 .. w7 and the concepts of
// earlier rules, in collections of several clusters, some of them
// priority groups, some rules with a final bitset start, some concepts
// removed after their cluster; and a random document over those words and
// a few others.
struct Generated {
  std::string domain;
  std::string document;
};

Generated generate(uint64_t seed) {
  Random random(seed);
  constexpr uint32_t kWords = 8;
  constexpr uint32_t kRules = 40;
  const char* const namespaces[] = {"grammar", "grammar,late", "entities", "people", "topics"};
  Generated out;
  out.domain = "concept";
  for (uint32_t r = 0; r < kRules; ++r) out.domain += " R" + std::to_string(r);
  out.domain += "\n";
  for (uint32_t r = 0; r < kRules; r += 7) {
    out.domain += "definition R" + std::to_string(r) + "\n  text scope " +
                  (r % 2 == 0 ? "grammar" : "last") + "\n";
  }
  for (uint32_t w = 0; w < kWords; ++w) {
    out.domain += "token " + std::to_string(w + 1) + " literal=w" + std::to_string(w) + "\n";
  }
  for (uint32_t r = 0; r < kRules; ++r) {
    const uint32_t ns = r * 5 / kRules;
    std::string steps;
    const uint32_t length = 1 + random.below(2);
    for (uint32_t i = 0; i < length; ++i) {
      // Concepts of rules of earlier namespaces, so that ids grow as the
      // collections run.
      if (ns > 0 && random.below(3) == 0) {
        steps += " CNCPT:R" + std::to_string(random.below(ns * kRules / 5));
      } else {
        steps += " TK:" + std::to_string(random.below(kWords) + 1);
      }
    }
    const std::string capture = "R" + std::to_string(r);
    out.domain += "rule text=rule:r" + std::to_string(r) + " ns=" + namespaces[ns] +
                  " line=" + std::to_string(r + 1);
    if (ns == 3 && r % 2 == 0) out.domain += " group=pg-" + std::to_string(r);
    out.domain += "\n  path CAPBEG:" + capture + steps + " CAPEND:" + capture + "\n";
    if (random.below(10) != 0) out.domain += "  bitset path" + steps + "\n";
  }
  const uint32_t sentences = 3 + random.below(6);
  for (uint32_t s = 0; s < sentences; ++s) {
    const uint32_t length = 1 + random.below(6);
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t w = random.below(kWords + 4);
      out.document += (i == 0 ? "" : " ") + std::string(w < kWords ? "w" : "v") +
                      std::to_string(w);
    }
    out.document += "\n";
  }
  return out;
}

TEST(MatchDriver, ChoosingSentencesByTheirIdsGivesWhatVisitingEverySentenceGives) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    const Generated generated = generate(seed);
    DomainRun run(generated.domain);
    run.load(generated.document);
    match_every_sentence(*run.blackboard, run.domain);
    const std::string expected = run.dump();
    // Twice: the second run reuses the index kept with the domain; a third
    // time naming the clusters as a domain run does (the domains have no
    // conjecture rules).
    for (int round = 0; round < 3; ++round) {
      run.load(generated.document);
      EXPECT_TRUE(match_ids(*run.blackboard, run.domain,
                            round < 2 ? std::set<std::string>() : all_namespace_except_conjecture));
      EXPECT_EQ(run.dump(), expected) << "seed " << seed << "\n" << generated.domain;
    }
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel

namespace zel {
namespace kavero {
namespace {

// A whole run: a text analysed with the test language, encoded for a
// domain of two clusters, and matched.
//   namespace grammar:     Bank: ( <bank> ) @kind="money"
//   namespace grammar.pg:  priority group "who":
//                            Visit: ( Person: ( Prop ) <visit> )
//                            Person: ( Prop )
//   namespace entities:    Location: ( 'in' $name: ( Prop ) )
TEST(MatchDriverEndToEnd, AnAnalysedTextGetsTheConceptsOfTheDomainsRules) {
  DomainRun run(
      "concept Bank Visit Person Location $name\n"
      "token 1 stem=bank\n"
      "token 2 pos=Prop-Std\n"
      "token 3 literal=in\n"
      "token 4 stem=visit\n"
      "rule text=rule:bank ns=grammar line=1\n"
      "  path CAPBEG:Bank TK:1 CAPEND:Bank @kind=\"money\"\n  bitset path TK:1\n"
      "rule text=rule:visit ns=grammar,pg group=who-1 line=2\n"
      "  path CAPBEG:Visit CAPBEG:Person TK:2 CAPEND:Person TK:4 CAPEND:Visit\n"
      "  bitset path TK:2 TK:4\n"
      "rule text=rule:person ns=grammar,pg group=who-2 line=3\n"
      "  path CAPBEG:Person TK:2 CAPEND:Person\n  bitset path TK:2\n"
      "rule text=rule:location ns=entities line=4\n"
      "  path CAPBEG:Location TK:3 CAPBEG:$name TK:2 CAPEND:$name CAPEND:Location\n"
      "  bitset path TK:3 TK:2\n");
  zel::testing::AnalysedDocument document(
      zel::testing::test_language_folder(),
      "Alice visited the big bank in Berlin. Bob saw banks in London.");
  Blackboard& blackboard = document.blackboard();
  blackboard.set_current_domain(run.domain);
  encode_stream(blackboard, run.domain);
  EXPECT_TRUE(match_ids(blackboard, run.domain, {}));
  // Alice: the group's first rule wins, and the walk resumes after its
  // match; Bob: the first rule is no candidate there.
  EXPECT_EQ(zel::testing::dump(document.sentences(), zel::testing::kDumpAttributes),
            "[Sentence [Visit [Person Alice ]Person visited ]Visit the big "
            "[Bank{kind=money} bank ]Bank [Location in [$name [Person Berlin "
            "]$name,Person,Location . ]Sentence $\n"
            "[Sentence [Person Bob ]Person saw [Bank{kind=money} banks ]Bank "
            "[Location in [$name [Person London ]$name,Person,Location . ]Sentence $");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
