/*
 * Checks which rules a candidate pool gives for a sentence, using seven small rules compiled from
 * text. The fixture keeps the rules in one collection, and pools draw on them either through its
 * index or as a plain list filled by listed(). Both ways must give the same names in the same
 * order. A pool does not give again what it gave, so the order of calls on it matters.
 */
#include "matcher/rule_candidates.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matcher/candidate_index.h"
#include "matcher/compiled_domain_testutil.h"
#include "matcher/make_rule.h"
#include "matcher/rule_collection.h"

namespace zel {
namespace kavero {
namespace {

using testing::ScratchDomain;

// The high bits tell the kinds apart: tk(1) is 0x10000001 and cncpt(1) is 0x20000001, so equal
// numbers do not match across kinds. Arguments must stay below 0x10000000, or they would run into
// those bits.
constexpr uint32_t tk(uint32_t id) { return 0x10000000u | id; }
constexpr uint32_t cncpt(uint32_t id) { return 0x20000000u | id; }

// Rules whose bitset transducers cover the forms the index must get
// right; the rule transducers are not consulted.
const char* const kRules =
    "rule text=always\n  path TK:1\n"
    "rule text=one\n  path TK:1\n  bitset path TK:1\n"
    "rule text=two\n  path TK:1\n  bitset path TK:1 TK:2\n"
    "rule text=concept\n  path TK:1\n  bitset path CNCPT:3\n"
    "rule text=branches\n  path TK:1\n"
    "  bitset arc 0 1 TK:2\n  bitset arc 0 2 TK:4\n  bitset arc 0 1 TK:4\n"
    "  bitset arc 1 3 TK:5\n  bitset arc 2 3 TK:1\n  bitset final 3\n"
    "rule text=never\n  path TK:1\n  bitset arc 0 1 TK:1\n  bitset final 1\n"
    "  bitset start none\n"
    "rule text=again\n  path TK:1\n  bitset path TK:1\n";

class RuleCandidatesTest : public ::testing::Test {
 protected:
  RuleCandidatesTest() : domain_(kRules), collection_("grammar", "grammar", kRuleCollectionId) {
    // Seven is the number of rules in kRules, and the order is theirs: the tests count on rules[0]
    // being "always", rules[1] "one" and the last "again".
    for (size_t i = 0; i < 7; ++i) {
      collection_.rules.push_back(make_rule(domain_.db(), domain_.rule(i), domain_.attributes(i)));
    }
  }

  // The rule texts of a candidate list, blank-separated.
  static std::string names(const RuleCandidateCollectionBase& list) {
    std::string out;
    for (const RuleInterface* rule : list) {
      if (!out.empty()) out += " ";
      // Keeps what follows the last underscore of the id; without one, rfind gives npos, and npos
      // + 1 wraps to 0, so the whole id is kept.
      out += rule->id().substr(rule->id().rfind('_') + 1);
    }
    return out;
  }

  // A pool that lists every rule of the collection, as the driver's pool
  // would hold them without the index.
  template <class Pool>
  Pool listed() {
    Pool pool;
    for (const auto& rule : collection_.rules) pool.push_back(rule.get());
    return pool;
  }

  ScratchDomain domain_;
  RuleCollectionBase collection_;
};

// The candidate lists of pass after pass, the sentence's ids growing
// between passes as concepts are added: the pool over the index gives
// exactly the lists of the pool that tests every rule it holds.
TEST_F(RuleCandidatesTest, TheIndexedPoolChoosesExactlyWhatTestingEveryRuleChooses) {
  struct Case {
    const char* what;
    std::vector<std::set<uint32_t>> passes;
    std::vector<std::string> plain;  // candidates per pass, kind 0
    std::string group;               // first pass, kind 1; later passes none
  };
  // With tk(4) and tk(1), "branches" goes from state 0 to 2 and on to 3, its final state; with
  // tk(2) and tk(5) it goes 0, 1, 3. In the last case cncpt(1) does not serve as TK:1, so "one"
  // and "again" stay out.
  const std::vector<Case> cases = {
      {"no ids", {{}, {}}, {"always", ""}, "always"},
      {"one id, then the second of a path",
       {{tk(1)}, {tk(1), tk(2)}, {tk(1), tk(2)}},
       {"always one again", "two", ""},
       "always one again"},
      {"a branch through a shared state",
       {{tk(4)}, {tk(4), tk(1)}, {tk(4), tk(1), cncpt(3)}},
       {"always", "one branches again", "concept"},
       "always"},
      {"the other branch, and the kind bits count",
       {{cncpt(1), tk(2), tk(5)}, {cncpt(1), tk(2), tk(5), tk(3)}},
       {"always branches", ""},
       "always branches"},
  };
  for (const Case& c : cases) {
    // Each case needs new pools, since a rule given in one pass is missing from the next: "one"
    // comes with tk(1) and is gone when tk(2) joins.
    RuleCandidateCollection indexed(collection_);
    auto plain = listed<RuleCandidateCollection>();
    Sentence sentence(0, 10);
    for (size_t pass = 0; pass < c.passes.size(); ++pass) {
      sentence.mutable_ids() = IdSet(c.passes[pass].begin(), c.passes[pass].end());
      const RuleCandidateCollectionBase from_index = indexed.get_candidates(&sentence);
      const RuleCandidateCollectionBase from_list = plain.get_candidates(&sentence);
      EXPECT_EQ(from_index.kind, 0u);
      EXPECT_EQ(names(from_index), c.plain[pass]) << c.what << ", pass " << pass;
      EXPECT_EQ(names(from_list), c.plain[pass]) << c.what << ", pass " << pass;
    }
    PriorityGroupRuleCandidateCollection group(collection_);
    auto group_listed = listed<PriorityGroupRuleCandidateCollection>();
    for (size_t pass = 0; pass < c.passes.size(); ++pass) {
      sentence.mutable_ids() = IdSet(c.passes[pass].begin(), c.passes[pass].end());
      const RuleCandidateCollectionBase from_index = group.get_candidates(&sentence);
      const RuleCandidateCollectionBase from_list = group_listed.get_candidates(&sentence);
      EXPECT_EQ(from_index.kind, 1u);
      // A group pool gives candidates in its first pass only: in the second case tk(2) completes
      // the path of "two" in pass 1, yet the list stays empty.
      const std::string expected = pass == 0 ? c.group : "";
      EXPECT_EQ(names(from_index), expected) << c.what << ", group pass " << pass;
      EXPECT_EQ(names(from_list), expected) << c.what << ", group pass " << pass;
    }
  }
}

TEST_F(RuleCandidatesTest, IndexedRulesComeBeforeListedOnesAndRemoveTakesTheFirstOfAnId) {
  RuleCandidateCollection pool(collection_);
  pool.push_back(collection_.rules[1].get());  // "one" once more, listed
  auto gone = std::make_shared<RuleCandidateCollectionBase>();
  gone->push_back(collection_.rules[1].get());
  gone->push_back(collection_.rules[0].get());
  // The listed "one" survives, because the indexed one comes first and is the one taken, along
  // with "always". With tk(1) that leaves "again" from the index, then "one" from the list.
  pool.remove(gone);
  Sentence sentence(0, 10);
  sentence.mutable_ids() = {tk(1)};
  EXPECT_EQ(names(pool.get_candidates(&sentence)), "again one");
  // Holds though "two", "concept", "branches" and "never" were not given, so empty() does not mean
  // that each indexed rule has been handed out.
  EXPECT_TRUE(pool.empty());
}

TEST_F(RuleCandidatesTest, TheCollectionKeepsItsIndexUntilItsRulesChange) {
  // Holding the pointer keeps the first index alive, so a later one cannot land at its address and
  // pass for it in the comparison below.
  const std::shared_ptr<const CandidateIndex> first = collection_.candidate_index();
  EXPECT_EQ(collection_.candidate_index(), first);
  // A copy holds the same rules, so the index still serves it.
  const RuleCollectionBase copy = collection_;
  EXPECT_EQ(copy.candidate_index(), first);
  collection_.rules.pop_back();
  const std::shared_ptr<const CandidateIndex> second = collection_.candidate_index();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->size(), 6u);
  Sentence sentence(0, 10);
  sentence.mutable_ids() = {tk(1)};
  EXPECT_EQ(names(RuleCandidateCollection(collection_).get_candidates(&sentence)), "always one");
}

TEST(RuleCandidateLists, NewListsFollowTheSourceKind) {
  struct Case {
    uint32_t kind;
    uint32_t new_kind;
    bool v1_made;
  };
  // Kind 5 shows where the two functions part: make_new_collection falls back to kind 0, while
  // make_new_collection_v1 returns null.
  for (const Case& c : std::vector<Case>{{0, 0, true}, {1, 1, true}, {5, 0, false}}) {
    RuleCandidateCollectionBase source(c.kind);
    EXPECT_EQ(make_new_collection(source).kind, c.new_kind) << c.kind;
    const std::shared_ptr<RuleCandidateCollectionBase> v1 = make_new_collection_v1(source);
    ASSERT_EQ(v1 != nullptr, c.v1_made) << c.kind;
    if (v1 != nullptr) {
      EXPECT_EQ(v1->kind, c.kind);
      EXPECT_TRUE(v1->empty());
    }
  }
  // The base takes no candidates.
  RuleCandidateCollectionBase base(1);
  Sentence sentence(0, 1);
  EXPECT_EQ(base.get_candidates(&sentence).kind, 0u);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
