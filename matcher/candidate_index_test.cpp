#include "matcher/candidate_index.h"

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/document_testutil.h"
#include "domain/domain_facade.h"
#include "matcher/compiled_domain_testutil.h"
#include "matcher/domain_run_testutil.h"
#include "matcher/afst_rule_facade.h"
#include "matcher/forward_rule_facade.h"
#include "matcher/match_driver.h"
#include "matcher/rule_candidates.h"
#include "matcher/rule_collection.h"
#include "matcher/stream_encoding.h"

namespace zel {
namespace kavero {
namespace {

using testing::DomainRun;

// The rule of a domain of one rule; null when it has none.
const RuleInterface* only_rule(const DomainRun& run) {
  const RuleInterface* only = nullptr;
  for (const auto& entry : run.domain->rule_collections) {
    if (!entry.second.rules.empty()) only = entry.second.rules.front().get();
  }
  return only;
}

// Every rule of the domain's collections, in their order.
CandidateIndex::Rules all_rules(const DomainRun& run) {
  CandidateIndex::Rules rules;
  for (const auto& entry : run.domain->rule_collections) {
    rules.insert(rules.end(), entry.second.rules.begin(), entry.second.rules.end());
  }
  return rules;
}

const char kOneRuleHead[] = "concept K A B\ntoken 1 literal=a\n";

// The match network of a rule; null when it has none.
const zel::afst::AFst* network_of(const RuleInterface* rule) {
  if (const auto* afst_rule = dynamic_cast<const matcher::afst::RuleFacade*>(rule)) {
    return afst_rule->network().get();
  }
  if (const auto* forward_rule = dynamic_cast<const matcher::forward::RuleFacade*>(rule)) {
    return forward_rule->network().get();
  }
  return nullptr;
}

// The pairs read from the network of the domain's only rule, as "A-B"
// items.
std::string pairs_of(const std::string& rule) {
  DomainRun run(kOneRuleHead + rule);
  const RuleInterface* only = only_rule(run);
  if (only == nullptr) return "no rule";
  const zel::afst::AFst* network = network_of(only);
  if (network == nullptr) return "no network";
  std::string out;
  for (uint64_t pair : leading_token_pairs(*network)) {
    // A concept pair's concept id as "c" and the id.
    const auto first = static_cast<uint32_t>(pair >> 32);
    out += (out.empty() ? "" : " ") +
           (is_concept_pair(pair) ? "c" + std::to_string(first & ~kConceptPairFirst)
                                  : std::to_string(first)) +
           "-" + std::to_string(pair & 0xFFFFFFFFu);
  }
  return out;
}

// The two ids the bitset of the domain's only rule needs
// (required_id_pair), as "TK:1 CNCPT:2", or "none".
std::string required_of(const std::string& rule) {
  DomainRun run(kOneRuleHead + rule);
  const RuleInterface* only = only_rule(run);
  if (only == nullptr) return "no rule";
  uint64_t pair = 0;
  if (!required_id_pair(*only->bitset_fsm(), pair)) return "none";
  const auto name = [](uint32_t id) {
    const std::string kind = (id & 0xF0000000u) == 0x10000000u   ? "TK:"
                             : (id & 0xF0000000u) == 0x20000000u ? "CNCPT:"
                                                                 : "?:";
    return kind + std::to_string(id & 0x00FFFFFFu);
  };
  return name(static_cast<uint32_t>(pair >> 32)) + " " + name(static_cast<uint32_t>(pair));
}

TEST(RequiredIdPair, TheFirstTwoIdsEveryWayToAFinalStateTakes) {
  const std::string head = "rule text=rule:r ns=n\n  path CAPBEG:K TK:1 CAPEND:K\n";
  struct Case {
    const char* bitset;
    const char* pair;
  };
  const Case cases[] = {
      {"  bitset path CNCPT:1 TK:3\n", "CNCPT:1 TK:3"},
      {"  bitset path TK:4 CNCPT:2 TK:9\n", "TK:4 CNCPT:2"},
      // One id is not two.
      {"  bitset path CNCPT:1\n", "none"},
      // Two ways: only what both take is needed.
      {"  bitset arc 0 1 CNCPT:1\n  bitset arc 0 1 CNCPT:2\n  bitset arc 1 2 TK:3\n"
       "  bitset arc 2 3 TK:5\n  bitset final 3\n",
       "TK:3 TK:5"},
      {"  bitset arc 0 1 TK:1\n  bitset arc 1 2 TK:2\n  bitset arc 0 3 TK:2\n"
       "  bitset arc 3 2 TK:1\n  bitset final 2\n",
       "TK:1 TK:2"},
      {"  bitset arc 0 1 TK:1\n  bitset arc 1 2 TK:2\n  bitset arc 0 2 TK:3\n"
       "  bitset final 2\n",
       "none"},
      // A way that reaches a final state early needs less.
      {"  bitset arc 0 1 TK:1\n  bitset arc 1 2 TK:2\n  bitset final 1\n  bitset final 2\n",
       "none"},
      // A loop does not make its id needed.
      {"  bitset arc 0 1 TK:1\n  bitset arc 1 1 TK:7\n  bitset arc 1 2 TK:2\n  bitset final 2\n",
       "TK:1 TK:2"},
      // A final start state: every sentence is a candidate.
      {"  bitset final 0\n", "none"},
      // No final state: the rule is a candidate for no sentence, and its
      // first two ids index it.
      {"  bitset arc 0 1 TK:1\n  bitset arc 1 2 TK:2\n", "TK:1 TK:2"},
  };
  for (const Case& c : cases) EXPECT_EQ(required_of(head + c.bitset), c.pair) << c.bitset;
}

TEST(CandidateIndex, ARuleNamedByIdsThatAloneReachAFinalStateNeedsNoPreTest) {
  struct Case {
    const char* rule;
    bool passes;
  };
  const Case cases[] = {
      // Token pairs: each pair's two token ids alone reach a final state.
      {"  path CAPBEG:K TK:1 TK:2 CAPEND:K\n  bitset path TK:1 TK:2\n", true},
      {"  path CAPBEG:K TK:1 TK:2 CAPEND:K\n  bitset path TK:1 TK:2 CNCPT:1\n", false},
      {"  arc 0 1 CAPBEG:K\n  arc 1 2 TK:1\n  arc 2 3 TK:2\n  arc 2 3 TK:3\n  arc 3 4 CAPEND:K\n"
       "  final 4\n  bitset arc 0 1 TK:1\n  bitset arc 1 2 TK:2\n  bitset arc 1 2 TK:3\n"
       "  bitset final 2\n",
       true},
      // The pair 1-3 names the rule, and its ids alone do not pass.
      {"  arc 0 1 CAPBEG:K\n  arc 1 2 TK:1\n  arc 2 3 TK:2\n  arc 2 3 TK:3\n  arc 3 4 CAPEND:K\n"
       "  final 4\n  bitset path TK:1 TK:2\n",
       false},
      // The two ids a rule needs.
      {"  path CAPBEG:K CNCPT:1 TK:3 CAPEND:K\n  bitset path CNCPT:1 TK:3\n", true},
      {"  path CAPBEG:K CNCPT:1 TK:3 CAPEND:K\n  bitset path CNCPT:1 TK:3 TK:4\n", false},
      // Named by its start arcs.
      {"  path CAPBEG:K CNCPT:1 CAPEND:K\n  bitset path CNCPT:1\n", false},
  };
  for (const Case& c : cases) {
    DomainRun run(std::string(kOneRuleHead) + "rule text=rule:r ns=n\n" + c.rule);
    const CandidateIndex::Rules rules = all_rules(run);
    ASSERT_EQ(rules.size(), 1u) << c.rule;
    const CandidateIndex index(rules);
    EXPECT_EQ(index.passes_when_named(0), c.passes) << c.rule;
  }
}

TEST(LeadingTokenPairs, OnlyRulesThatBeginWithATokenOrConceptAndATokenHaveThem) {
  struct Case {
    const char* rule;
    const char* pairs;
  };
  const Case cases[] = {
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:1 TK:2 CAPEND:K\n", "1-2"},
      // Capture begins between the steps are passed over.
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:3 CAPBEG:A TK:2 CAPEND:A CAPEND:K\n", "3-2"},
      // Every path counts: two first steps and two second ones.
      {"rule text=rule:r ns=n\n  arc 0 1 CAPBEG:K\n  arc 1 2 TK:1\n  arc 1 3 TK:4\n  arc 2 4 TK:2\n"
       "  arc 3 4 TK:5\n  arc 3 4 TK:6\n  arc 4 5 CAPEND:K\n  final 5\n",
       "1-2 4-5 4-6"},
      // A concept first: a concept pair, also beside a token pair.
      {"rule text=rule:r ns=n\n  arc 0 1 CAPBEG:K\n  arc 1 2 TK:1\n  arc 1 2 CNCPT:A\n  arc 2 3 TK:2\n"
       "  arc 3 4 CAPEND:K\n  final 4\n",
       "1-2 c2-2"},
      {"rule text=rule:r ns=n\n  path CAPBEG:K CNCPT:A TK:2 CAPEND:K\n", "c2-2"},
      // The concept's conditions and capture begins are passed over.
      {"rule text=rule:r ns=n\n  path CAPBEG:K CNCPT:B ATT@k=\"v\" CAPBEG:A TK:4 CAPEND:A CAPEND:K\n",
       "c3-4"},
      // A path that leaves the form leaves the rule to its start arcs: a
      // condition on a token, a concept second or after a token, two
      // concepts, a concept that may end the match.
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:1 ATT@k=\"v\" TK:2 CAPEND:K\n", ""},
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:1 CNCPT:A CAPEND:K\n", ""},
      {"rule text=rule:r ns=n\n  path CAPBEG:K CNCPT:A CNCPT:B TK:1 CAPEND:K\n", ""},
      {"rule text=rule:r ns=n\n  arc 0 1 CAPBEG:K\n  arc 1 2 CNCPT:A\n  arc 2 3 TK:2\n"
       "  arc 3 4 CAPEND:K\n  final 2\n  final 4\n",
       ""},
      // One token may be a whole match.
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:1 CAPEND:K\n", ""},
      {"rule text=rule:r ns=n\n  arc 0 1 CAPBEG:K\n  arc 1 2 TK:1\n  arc 2 3 TK:2\n  arc 3 4 CAPEND:K\n"
       "  final 2\n  final 4\n",
       ""},
      // Other steps before the second token.
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:1 ANYTK TK:2 CAPEND:K\n", ""},
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:1 PROP+cap TK:2 CAPEND:K\n", ""},
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:1 SHRTMATCH TK:2 CAPEND:K\n", ""},
      {"rule text=rule:r ns=n\n  path CAPBEG:K TK:1 CAPEND:K @m TK:2\n", ""},
      {"rule text=rule:r ns=n rt=2\n  path CAPBEG:K TK:7 TK:8 CAPEND:K\n", "7-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(pairs_of(c.rule), c.pairs) << c.rule;
}

TEST(CandidateIndex, EachRuleIndexedByTokenPairsGivesItsOwnPairs) {
  // Enough rules that their addresses collide in the index's table; every
  // third one begins with a concept: its concept pair tells where it may
  // start, but does not index it.
  std::string source = kOneRuleHead;
  for (int k = 0; k < 300; ++k) {
    source += "rule text=rule:r" + std::to_string(k) + " ns=n\n";
    if (k % 3 == 2) {
      source += "  path CAPBEG:K CNCPT:1 TK:" + std::to_string(k) + " CAPEND:K\n";
    } else {
      source += "  arc 0 1 CAPBEG:K\n  arc 1 2 TK:" + std::to_string(k) + "\n  arc 2 3 TK:" +
                std::to_string(k + 1) + "\n  arc 2 3 TK:" + std::to_string(2 * k + 7) +
                "\n  arc 3 4 CAPEND:K\n  final 4\n";
    }
  }
  DomainRun run(source);
  const CandidateIndex::Rules rules = all_rules(run);
  ASSERT_EQ(rules.size(), 300u);
  const CandidateIndex index(rules);
  size_t with_pairs = 0;
  size_t with_concept_pairs = 0;
  for (const auto& rule : rules) {
    const zel::afst::AFst* network = network_of(rule.get());
    ASSERT_NE(network, nullptr);
    const std::vector<uint64_t> expected = leading_token_pairs(*network);
    const PairRange found = index.leading_pairs(rule.get());
    EXPECT_EQ(std::vector<uint64_t>(found.begin, found.end), expected);
    const PairRange bits = PairRange::of(expected);
    EXPECT_EQ(found.first_bits, bits.first_bits);
    EXPECT_EQ(found.second_bits, bits.second_bits);
    EXPECT_EQ(found.concepts, bits.concepts);
    if (!expected.empty()) ++with_pairs;
    if (bits.concepts) ++with_concept_pairs;
  }
  EXPECT_EQ(with_pairs, 300u);
  EXPECT_EQ(with_concept_pairs, 100u);
  for (uint64_t key : index.pair_keys()) EXPECT_FALSE(is_concept_pair(key)) << key;
  EXPECT_EQ(index.pair_keys().size(), 400u);
  // A rule of another collection is not the index's.
  DomainRun other(std::string(kOneRuleHead) +
                  "rule text=rule:r ns=n\n  path CAPBEG:K TK:1 TK:2 CAPEND:K\n");
  EXPECT_TRUE(index.leading_pairs(only_rule(other)).empty());
}

TEST(TokenPairs, PairsTheIdsOfNextTokensAcrossConceptsAndFollowReencoding) {
  DomainRun run(
      "concept K A\ntoken 1 literal=a\ntoken 2 literal=b\ntoken 3 pos=Nn\n"
      "rule text=rule:r ns=n\n  path CAPBEG:K TK:1 TK:2 CAPEND:K\n");
  run.load("a/Nn [A b ] c a/V\n");
  const Sentence& sentence = *zel::testing::sentence_at(*run.blackboard->annotations, 0);
  TokenPairs pairs;
  // The token without ids breaks the chain: "b" and "a" are not next.
  const std::vector<uint64_t> expected = {token_pair(1, 2), token_pair(3, 2)};
  EXPECT_EQ(pairs.of(sentence), expected);
  // Tokens given their ids anew are read again.
  Token* c = zel::testing::find_token(*run.blackboard->annotations, "c");
  ASSERT_NE(c, nullptr);
  c->literal = "b";
  encode_stream(*run.blackboard, run.domain);
  const std::vector<uint64_t> grown = {token_pair(1, 2), token_pair(2, 1), token_pair(2, 2),
                                       token_pair(3, 2)};
  EXPECT_EQ(pairs.of(sentence), grown);
}

// Another id than `id` with the same id_mask_bit.
uint32_t same_mask_bit(uint32_t id) {
  uint32_t other = id + 1;
  while (id_mask_bit(other) != id_mask_bit(id)) ++other;
  return other;
}

// The starts of the pairs `wanted` in the sentence (TokenPairs::starts_of),
// each as its literal or concept name and its place among those of that
// text: "a1" is the first "a", "A2" the second concept A.
std::string starts_text(const Sentence& sentence, TokenPairs& pairs,
                        const std::vector<uint64_t>& wanted) {
  std::vector<const Annotation*> found;
  pairs.starts_of(sentence, PairRange::of(wanted), found);
  const auto text_of = [](const Annotation* a) -> std::string {
    if (const Token* t = annotation_cast<Token>(a)) return t->literal;
    if (const Concept* c = annotation_cast<Concept>(a)) return c->uri.str();
    return std::string();
  };
  std::string out;
  for (const Annotation* start : found) {
    int place = 0;
    for (const Annotation* a = sentence.annotations.head; a != nullptr; a = a->next) {
      if (a->kind != kEndAnnotationKind && text_of(a) == text_of(start)) ++place;
      if (a == start) break;
    }
    out += (out.empty() ? "" : " ") + text_of(start) + std::to_string(place);
  }
  return out;
}

TEST(TokenPairs, StartsAreTheTokensWhereAWantedPairBegins) {
  DomainRun run(
      "concept K A\ntoken 1 literal=a\ntoken 2 literal=b\ntoken 3 pos=Nn\n"
      "rule text=rule:r ns=n\n  path CAPBEG:K TK:1 TK:2 CAPEND:K\n");
  run.load("a/Nn [A b ] c a/V b b\n");
  const Sentence& sentence = *zel::testing::sentence_at(*run.blackboard->annotations, 0);
  const auto starts = [&](TokenPairs& pairs, const std::vector<uint64_t>& wanted) {
    return starts_text(sentence, pairs, wanted);
  };
  struct Case {
    std::vector<uint64_t> wanted;
    const char* tokens;
  };
  const Case cases[] = {
      {{token_pair(1, 2)}, "a1 a2"},
      {{token_pair(3, 2)}, "a1"},
      // Across the concept, which lies between the tokens.
      {{token_pair(1, 2), token_pair(3, 2)}, "a1 a2"},
      {{token_pair(2, 2)}, "b2"},
      // "c" holds no id: no pair begins or ends at it.
      {{token_pair(2, 1)}, ""},
      {{}, ""},
      // Ids the tokens lack whose mask bits are those of ids they hold.
      {{token_pair(same_mask_bit(1), same_mask_bit(2))}, ""},
      {{token_pair(same_mask_bit(1), 2), token_pair(1, same_mask_bit(2))}, ""},
  };
  TokenPairs every;
  const std::vector<uint32_t> firsts = {2};
  TokenPairs from_b(&firsts);
  for (const Case& c : cases) {
    EXPECT_EQ(starts(every, c.wanted), c.tokens) << c.tokens;
  }
  EXPECT_EQ(starts(from_b, {token_pair(2, 2)}), "b2");
  // Tokens given their ids anew are read again.
  Token* c = zel::testing::find_token(*run.blackboard->annotations, "c");
  ASSERT_NE(c, nullptr);
  c->literal = "b";
  encode_stream(*run.blackboard, run.domain);
  EXPECT_EQ(starts(every, {token_pair(2, 2)}), "b1 b3");
  EXPECT_EQ(starts(every, {token_pair(2, 1)}), "b2");
}

// A concept pair begins at a concept with its id when the token after the
// first end annotation from it that closes a concept with that id holds
// the token id; the concepts right before it that share its start are
// starts too.
TEST(TokenPairs, StartsOfConceptPairsFollowTheEndTheMatcherFinds) {
  DomainRun run(
      "concept K A B\ntoken 1 literal=a\ntoken 2 literal=b\ntoken 3 literal=c\n"
      "rule text=rule:r ns=n\n  path CAPBEG:K CNCPT:A TK:2 CAPEND:K\n");
  // A2 and B1 share a start and an end; A3 holds A4, which ends first.
  run.load("[A a ] b [A [B a ] ] b [A c [A a ] c ] b [B a ] c\n");
  Sentence& sentence = *zel::testing::sentence_at(*run.blackboard->annotations, 0);
  uint32_t a = 0;
  uint32_t b = 0;
  for (const Annotation* x = sentence.annotations.head; x != nullptr; x = x->next) {
    if (const Concept* c = annotation_cast<Concept>(x)) (c->uri == "A" ? a : b) = c->encoding;
  }
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(a, b);
  struct Case {
    std::vector<uint64_t> wanted;
    const char* starts;
  };
  const Case cases[] = {
      // The sentence's own concept shares A1's start.
      {{concept_pair(a, 2)}, "Sentence1 A1 A2"},
      {{concept_pair(b, 2)}, "A2 B1"},
      // A3 goes on after A4's end, as the matcher does.
      {{concept_pair(a, 3)}, "A3 A4"},
      {{concept_pair(b, 3)}, "B2"},
      {{concept_pair(a, 1)}, ""},
      // With a token pair, in the sentence's order: b2 is followed by c.
      {{token_pair(2, 3), concept_pair(a, 2)}, "Sentence1 A1 A2 b2"},
      {{token_pair(2, 3), concept_pair(b, 3)}, "b2 B2"},
  };
  TokenPairs pairs;
  for (const Case& c : cases) EXPECT_EQ(starts_text(sentence, pairs, c.wanted), c.starts) << c.starts;
  // A deleted concept is no start, and the row around it holds; its end
  // closes no concept with its id: A3 goes on after its own end now.
  for (Annotation* x = sentence.annotations.head; x != nullptr; x = x->next) {
    Concept* c = annotation_cast<Concept>(x);
    if (c != nullptr && c->uri == "A" && c->begin == c->end - 1) c->flags.set(kDeleted);
  }
  EXPECT_EQ(starts_text(sentence, pairs, {concept_pair(b, 2)}), "B1");
  EXPECT_EQ(starts_text(sentence, pairs, {concept_pair(a, 2)}), "A3");
}

// The driver names a rule that begins with a concept pair by the pairs
// for_each_concept_pair gives when it reads the sentence, and the rule runs
// later, after other rules may have deleted concepts: every concept pair
// starts_of finds then must have been given, yet not every concept and
// token in the sentence.
TEST(ConceptPairs, ThePairsReadBeforeConceptsAreDeletedHoldEveryStartFoundAfter) {
  DomainRun run(
      "concept K A B\ntoken 1 literal=a\ntoken 2 literal=b\ntoken 3 literal=c\n"
      "token 4 literal=d\nrule text=rule:r ns=n\n  path CAPBEG:K CNCPT:A TK:2 CAPEND:K\n");
  // A1 holds A2, which ends first: A1 goes on after A2's end while A2 is
  // live, after its own end once A2 is deleted.
  const char* const text = "[A c [A a ] c ] d [B a ] c\n";
  uint32_t a = 0;
  uint32_t b = 0;
  const auto given = [&](const Sentence& sentence) {
    std::set<uint64_t> pairs;
    for_each_concept_pair(
        sentence, [](uint32_t) { return true; },
        [&](uint32_t first, const Token& after) {
          for (uint32_t id : after.encodings) pairs.insert(token_pair(first, id));
        });
    return pairs;
  };
  run.load(text);
  const Sentence* sentence = zel::testing::sentence_at(*run.blackboard->annotations, 0);
  for (const Annotation* x = sentence->annotations.head; x != nullptr; x = x->next) {
    if (const Concept* c = annotation_cast<Concept>(x)) {
      if (c->uri == "A" || c->uri == "B") (c->uri == "A" ? a : b) = c->encoding;
    }
  }
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(given(*sentence), (std::set<uint64_t>{concept_pair(a, 3), concept_pair(a, 4),
                                                  concept_pair(b, 3)}));
  // Deleting each concept in turn, and all of them but B.
  for (int deleted = 0; deleted <= 3; ++deleted) {
    run.load(text);
    Sentence* read = zel::testing::sentence_at(*run.blackboard->annotations, 0);
    const std::set<uint64_t> before = given(*read);
    int place = 0;
    for (Annotation* x = read->annotations.head; x != nullptr; x = x->next) {
      Concept* c = annotation_cast<Concept>(x);
      if (c == nullptr || c->uri == "Sentence") continue;
      if (place == deleted || (deleted == 3 && c->uri == "A")) c->flags.set(kDeleted);
      ++place;
    }
    TokenPairs pairs;
    for (uint32_t concept_id : {a, b}) {
      for (uint32_t token_id = 1; token_id <= 4; ++token_id) {
        const uint64_t pair = concept_pair(concept_id, token_id);
        if (starts_text(*read, pairs, {pair}).empty()) continue;
        EXPECT_EQ(before.count(pair), 1u)
            << "deleted " << deleted << ": concept " << concept_id << ", token " << token_id;
      }
    }
  }
}

// The collection index names a rule whose matches begin with a concept
// pair for a sentence only where the pair stands in a row, whether the
// sentence holds few concepts or more than the ids that begin pairs.
TEST(CollectionIndex, ConceptPairsNameTheirRulesOnlyWhereTheyStandInARow) {
  DomainRun run(
      "concept K A B C D E\ntoken 1 literal=a\ntoken 2 literal=b\n"
      "rule text=rule:r0 ns=n\n  path CAPBEG:K CNCPT:A TK:2 CAPEND:K\n  bitset path CNCPT:A TK:2\n"
      "rule text=rule:r1 ns=n\n  path CAPBEG:K CNCPT:E TK:2 CAPEND:K\n  bitset path CNCPT:E TK:2\n");
  const CandidateIndex::Rules rules = all_rules(run);
  ASSERT_EQ(rules.size(), 2u);
  const CollectionIndex index({std::make_shared<const CandidateIndex>(rules)});
  struct Case {
    const char* text;
    const char* named;
  };
  const Case cases[] = {
      {"[A a ] b\n", "0"},
      {"[E a ] b [A a ] b\n", "0 1"},
      // "b" in the sentence, but not after A.
      {"[A a ] a b\n", ""},
      {"[B a ] b\n", ""},
      // More concepts between A and E in the sentence than ids that begin
      // pairs.
      {"[B a ] [C a ] [D a ] [A a ] b\n", "0"},
      {"[B a ] [C a ] [D a ] [A a ] a b\n", ""},
      {"[B a ] [C a ] [D a ] b\n", ""},
  };
  for (const Case& c : cases) {
    run.load(c.text);
    const Sentence& sentence = *zel::testing::sentence_at(*run.blackboard->annotations, 0);
    std::set<uint32_t> named;
    index.for_each_rule_of_concept_pairs(sentence, 0, [&](uint32_t collection, uint32_t rule) {
      EXPECT_EQ(collection, 0u);
      named.insert(rule);
    });
    std::string text;
    for (uint32_t rule : named) text += (text.empty() ? "" : " ") + std::to_string(rule);
    EXPECT_EQ(text, c.named) << c.text;
  }
}

// Generated domains run by the driver (with its indexes and agenda) and by
// a reference that offers every rule of every collection to every sentence,
// each tested one by one, so that the matcher visits every position: both
// must leave the same concepts. The rules hold steps of every kind (literal,
// stem and part-of-speech tokens, any-tokens, properties, concepts with and
// without conditions, gaps, nested captures, markers), some with two
// choices at a step, most with the bitset and top-level ids the compiler
// writes; captures insert concepts that later rules match. The collections
// are plain ones and priority groups, of both matchers.
class DomainGenerator {
 public:
  explicit DomainGenerator(uint32_t seed) : engine_(seed) {}

  std::string domain(int rules) {
    std::string text = "concept A B K0 K1 K2\n";
    for (int w = 0; w < kWords; ++w) text += "token " + std::to_string(w + 1) + " literal=w" +
                                             std::to_string(w) + "\n";
    for (int s = 0; s < kStems; ++s) {
      text += "token " + std::to_string(kWords + s + 1) + " stem=s" + std::to_string(s) + "\n";
    }
    for (int t = 0; t < 3; ++t) {
      text += "token " + std::to_string(kWords + kStems + t + 1) + " pos=" + kTags[t] + "\n";
    }
    int collection = 0;
    int left = below(30) + 1;
    for (int r = 0; r < rules; ++r) {
      if (left-- == 0) {
        ++collection;
        left = below(30);
      }
      text += rule(r, collection);
    }
    return text;
  }

  std::string document(int sentences) {
    std::string text;
    for (int s = 0; s < sentences; ++s) {
      const int items = 3 + below(12);
      for (int i = 0; i < items; ++i) {
        if (below(100) < 15) {
          text += std::string("[") + (below(2) ? "A" : "B") + (below(2) ? "{k=v} " : " ");
          const int inside = 1 + below(3);
          for (int k = 0; k < inside; ++k) text += word() + " ";
          text += "] ";
        } else {
          text += word() + " ";
        }
      }
      text += "\n";
    }
    return text;
  }

 private:
  static constexpr int kWords = 12;
  static constexpr int kStems = 4;
  static constexpr const char* kTags[3] = {"Nn", "V", "Adj"};

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }

  // Common words are drawn more often: the lower of two draws.
  int common(int n) { return std::min(below(n), below(n)); }

  std::string word() {
    const int w = common(kWords);
    std::string text = "w" + std::to_string(w) + "/" + kTags[w % 3] + ":s" +
                       std::to_string(w % kStems);
    if (below(100) < 20) text = "w" + std::to_string(w) + "{cap}/" + kTags[w % 3];
    return text;
  }

  std::string token_step() {
    const int pick = below(100);
    if (pick < 65) return "TK:" + std::to_string(common(kWords) + 1);
    if (pick < 80) return "TK:" + std::to_string(kWords + below(kStems) + 1);
    if (pick < 92) return "TK:" + std::to_string(kWords + kStems + below(3) + 1);
    return "ANYTK";
  }

  std::string concept_step() {
    static const char* const kNames[] = {"A", "B", "K0", "K1", "K2"};
    return std::string("CNCPT:") + kNames[below(5)];
  }

  // One consuming step, and what the bitset and top-level list take of it.
  std::vector<std::string> step() {
    const int pick = below(100);
    if (pick < 70) {
      std::vector<std::string> items = {token_step()};
      if (below(100) < 10) items.push_back("PROP+cap");
      return items;
    }
    if (pick < 90) {
      std::vector<std::string> items = {concept_step()};
      if (below(100) < 40) items.push_back(below(2) ? "ATT@k=\"v\"" : "ATT@_contains=\"w1\"");
      return items;
    }
    return {"SHRTMATCH", token_step()};
  }

  std::string rule(int r, int collection) {
    const std::string capture = "K" + std::to_string(collection % 3);
    std::string head = "rule text=rule:r" + std::to_string(r) + " ns=topic" +
                       std::to_string(collection);
    if (collection % 4 == 3) head += " group=pg" + std::to_string(collection) + "-" +
                                     std::to_string(r);
    if (below(100) < 15) {
      // Two choices at each of the first two steps.
      const std::string a = token_step(), b = below(2) ? token_step() : concept_step();
      const std::string c = token_step(), d = token_step();
      std::string text = head + "\n  arc 0 1 CAPBEG:" + capture + "\n  arc 1 2 " + a +
                         "\n  arc 1 2 " + b + "\n  arc 2 3 " + c + "\n  arc 2 3 " + d +
                         "\n  arc 3 4 CAPEND:" + capture + "\n  final 4\n";
      // Half of them with the bitset of both choices: what it needs is
      // what every way takes.
      if (below(2) && a != "ANYTK" && b != "ANYTK" && c != "ANYTK" && d != "ANYTK") {
        text += "  bitset arc 0 1 " + a + "\n  bitset arc 0 1 " + b + "\n  bitset arc 1 2 " + c +
                "\n  bitset arc 1 2 " + d + "\n  bitset final 2\n";
      }
      return text;
    }
    // A single path may run on either matcher.
    if (below(2)) head += " rt=2";
    std::vector<std::string> items = {"CAPBEG:" + capture};
    std::vector<std::string> consuming;
    const int steps = 1 + below(3);
    for (int s = 0; s < steps; ++s) {
      if (s > 0 && below(100) < 10) {
        items.push_back("CAPBEG:" + capture);
        for (const std::string& item : step()) items.push_back(item);
        items.push_back("CAPEND:" + capture);
        continue;
      }
      for (const std::string& item : step()) {
        items.push_back(item);
        if (item.rfind("TK:", 0) == 0 || item.rfind("CNCPT:", 0) == 0) consuming.push_back(item);
      }
    }
    items.push_back("CAPEND:" + capture);
    if (below(100) < 20) items.push_back(below(2) ? "@kind=x" : "@match=\"shortest\"");
    std::string text = head + "\n  path";
    for (const std::string& item : items) text += " " + item;
    text += "\n";
    if (!consuming.empty() && below(100) < 80) {
      text += "  bitset path";
      for (const std::string& item : consuming) text += " " + item;
      text += "\n";
      if (items[1] == consuming.front()) text += "  tlb " + consuming.front() + "\n";
    }
    return text;
  }

  std::mt19937 engine_;
};

// Every rule of every collection offered to every sentence, one by one,
// each sentence with an executor of its own, so that every rule gets a new
// matcher there (the driver keeps a rule's matcher from sentence to
// sentence).
void run_every_rule(DomainRun& run) {
  for (const auto& entry : run.domain->rule_collections) {
    const RuleCollectionBase& collection = entry.second;
    for (Annotation* a = run.blackboard->annotations->head; a != nullptr; a = a->next) {
      Sentence* sentence = annotation_cast<Sentence>(a);
      if (sentence == nullptr) continue;
      std::shared_ptr<ExecuteCandidates> executor =
          create_matcher(*run.blackboard, run.domain, *run.blackboard->collector);
      if (collection.kind == kRuleCollectionId) {
        RuleCandidateCollection pool;
        for (const auto& rule : collection.rules) pool.push_back(rule.get());
        run_sentence(sentence, pool, *executor);
      } else {
        PriorityGroupRuleCandidateCollection pool;
        for (const auto& rule : collection.rules) pool.push_back(rule.get());
        run_sentence(sentence, pool, *executor);
      }
    }
  }
}

// A rule that begins with a concept of a concept another rule of its
// collection makes: in the pass that makes it, the rule sees it, though the
// sentence held the concept elsewhere before (the first collection's K over
// "c" is followed by "a", not "b"). Both of the second collection's rules
// run in one pass, the first making K over "a", the second taking it.
TEST(CandidateIndexDifferential, AConceptPairMadeInThePassIsSeenThere) {
  const std::string domain =
      "concept K\ntoken 1 literal=a\ntoken 2 literal=b\ntoken 3 literal=c\n"
      "rule text=rule:r0 ns=first rt=2\n  path CAPBEG:K TK:3 CAPEND:K\n"
      "  bitset path TK:3\n"
      "rule text=rule:r1 ns=second rt=2\n  path CAPBEG:K TK:1 CAPEND:K\n"
      "  bitset path TK:1\n"
      "rule text=rule:r2 ns=second rt=2\n  path CAPBEG:K CNCPT:K TK:2 CAPEND:K\n"
      "  bitset path CNCPT:K TK:2\n  tlb CNCPT:K\n";
  const std::string document = "c a b\n";
  DomainRun driver(domain);
  driver.load(document);
  match_ids(*driver.blackboard, driver.domain, {});
  DomainRun reference(domain);
  reference.load(document);
  run_every_rule(reference);
  EXPECT_EQ(reference.dump(), "[Sentence [K c ]K [K [K!deleted a ]K b ]K,Sentence $");
  EXPECT_EQ(driver.dump(), reference.dump());
}

TEST(CandidateIndexDifferential, TheDriverFindsTheConceptsOfEveryRuleAtEveryPosition) {
  struct Case {
    uint32_t seed;
    int rules;
  };
  const Case cases[] = {{11, 10}, {12, 60}, {13, 300}, {14, 2000}};
  for (const Case& c : cases) {
    DomainGenerator generator(c.seed);
    const std::string domain = generator.domain(c.rules);
    const std::string document = generator.document(c.rules >= 1000 ? 60 : 150);
    DomainRun driver(domain);
    driver.load(document);
    match_ids(*driver.blackboard, driver.domain, {});
    DomainRun reference(domain);
    reference.load(document);
    run_every_rule(reference);
    const std::string expected = reference.dump();
    EXPECT_EQ(driver.dump(), expected) << "seed " << c.seed << ", " << c.rules << " rules";
    // The domain must find something for the comparison to mean much.
    EXPECT_NE(expected, zel::testing::dump(*zel::testing::build_document(document).sentences,
                                           zel::testing::kDumpAttributes |
                                               zel::testing::kDumpFlags))
        << "seed " << c.seed;
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
