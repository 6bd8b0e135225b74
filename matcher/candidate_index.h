// Which rules of a collection a sentence can make candidates.
//
// A rule is a candidate for a sentence when its bitset transducer reaches a
// final state from its start state over arcs whose labels the sentence's
// candidate ids hold (RuleInterface::is_candidate). A rule none of whose
// start arcs is labelled by an id of the sentence therefore cannot be one,
// unless its start state is final, which makes it a candidate for every
// sentence. The index maps each label of a start arc to the rules that have
// it, so that choosing the candidates of a sentence costs a lookup per id of
// the sentence and the full pre-test of the few rules it names, not a
// pre-test of every rule of the collection. It answers only which rules may
// be candidates; the pre-test decides, so the rules chosen are exactly
// those that pass it.
//
// Most rules begin with two token steps, and a common word starts many of
// them: a sentence holding "the" would make every such rule a candidate,
// and each would walk the sentence for nothing. A rule whose every match
// begins with a token holding an id A followed by the next token holding an
// id B (leading_token_pairs) is therefore indexed by those pairs instead of
// by its start arcs: it is named only for a sentence in which two next
// tokens hold one of its pairs (TokenPairs), so the rules named depend on
// the tokens the sentence holds in a row, not on how many rules share a
// first word. A rule not named this way could not match the sentence; the
// pre-test still decides among those named.
//
// A rule that begins with a concept step is no better off by its start
// arcs: every sentence holding a common concept would name every such rule.
// A rule whose pre-test needs two ids on every way to a final state
// (required_id_pair) is therefore indexed by those two ids: it is named
// only for a sentence that holds both (IdPairLists finds them at a cost
// bounded by the sentence's ids, not by the rules kept). When its matches
// begin with a concept and then a token (a concept pair), the pair does
// not name it, but tells the executor where its matches can begin: only
// at the concepts followed by such a token, instead of at every concept
// of the sentence, each with the rule's conditions.
//
// The collection index does the same one level up: it maps each start-arc
// label to the collections of a domain that have a rule with such an arc,
// so that the driver gives a collection only the sentences whose ids can
// make one of its rules a candidate. There a rule whose matches all begin
// with a concept pair is named by its pairs instead of its two ids: a
// sentence that holds a common concept and, anywhere, the rule's token
// would send the collection to a sentence where the rule cannot begin.
//
// Both indexes are built once and only read afterwards; any number of
// threads may read them at once.

#ifndef KAVERO_MATCHER_CANDIDATE_INDEX_H_
#define KAVERO_MATCHER_CANDIDATE_INDEX_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/annotation.h"
#include "analysis/encoded_tokens.h"
#include "analysis/id_set.h"
#include "matcher/id_pair_lists.h"
#include "matcher/rule_interface.h"

namespace zel {
namespace kavero {

// The key of a pair of ids of two next tokens.
inline uint64_t token_pair(uint32_t first, uint32_t second) {
  return (static_cast<uint64_t>(first) << 32) | second;
}

// The first id of a concept pair: a concept id with this bit, which no
// token id has (token ids are label indexes, below 2^24).
constexpr uint32_t kConceptPairFirst = 0x20000000u;

// The key of a concept with id C followed by a token with id B: the first
// token after the end annotation that closes it (concept_pair(C, B)).
inline uint64_t concept_pair(uint32_t concept_id, uint32_t token_id) {
  return token_pair(kConceptPairFirst | concept_id, token_id);
}
inline bool is_concept_pair(uint64_t pair) {
  return (static_cast<uint32_t>(pair >> 32) & kConceptPairFirst) != 0;
}

// Token pairs (token_pair), and concept pairs (concept_pair), one of which a
// rule's matches begin with, ascending, in someone else's array, with the
// id mask bits (id_mask_bit) of their first ids and of their second ids,
// taken once: most next two tokens lack them all, and are passed over at
// the cost of two tests.
struct PairRange {
  const uint64_t* begin = nullptr;
  const uint64_t* end = nullptr;
  uint64_t first_bits = 0;
  uint64_t second_bits = 0;
  // Whether a pair is a concept pair.
  bool concepts = false;

  // The range of the list's pairs, with their bits.
  static PairRange of(const std::vector<uint64_t>& pairs);
  bool empty() const { return begin == end; }
};

// The pairs one of which every match of the network begins with: every
// path from the start state takes, after capture begins only, a token step
// with id A (token_pair, ids without their kind bits) or a concept step
// with id C and its attribute conditions (concept_pair), and then, after
// capture begins only, a token step with id B, and no final state comes
// before. Empty when the network has no such pairs, or more than a few
// dozen: the rule is then indexed by its start arcs.
std::vector<uint64_t> leading_token_pairs(const zel::afst::AFst& network);

// Sets `pair` to token_pair(A, B) of two ids A and B that every path of
// the bitset transducer from its start state to a final state takes an arc
// of, the first two such in the order a breadth-first walk from the start
// meets them, and answers true; false when the transducer has no two such
// ids, its start state is final, or it has more than a few dozen states
// or labels. A sentence without both ids fails the rule's pre-test.
bool required_id_pair(const zel::afst::AFst& bitset, uint64_t& pair);

// Whether the bitset transducer reaches a final state from its start state
// over arcs labelled `first` or `second` alone: a sentence holding both ids
// passes the rule's pre-test.
bool reaches_final_with(const zel::afst::AFst& bitset, uint32_t first, uint32_t second);

// The pairs of the ids of every two next tokens of a sentence (tokens with
// only other annotations between them), ascending, each once, as the
// candidate search reads them: kept for the last sentence asked for, and
// read again when this thread gave a token its ids since
// (idstrm::tokens_encoded), as a rule function may.
//
// Given the ascending ids that begin the pairs of an index, it keeps only
// the pairs that begin with one of them: the others can name no rule.
class TokenPairs {
 public:
  // Keeps every pair.
  TokenPairs() = default;
  // Keeps the pairs whose first id `firsts` holds; `firsts` must outlive
  // this.
  explicit TokenPairs(const std::vector<uint32_t>* firsts) : firsts_(firsts) {}

  const std::vector<uint64_t>& of(const Sentence& sentence);

  // Sets `starts` to the annotations of the sentence, in sentence order,
  // each once, at which a match that begins with one of the pairs `wanted`
  // can begin: a token that holds a token pair's first id when the next
  // token holds its second; a live concept with a concept pair's concept
  // id when the first token after the first end annotation from it on that
  // closes a concept with that id holds the pair's token id, and the live
  // concepts right before it that share its start (a matcher trying
  // stacked concepts from one of them reaches it). Kept first ids play no
  // part.
  void starts_of(const Sentence& sentence, const PairRange& wanted,
                 std::vector<const Annotation*>& starts);

 private:
  const std::vector<uint32_t>* firsts_ = nullptr;
  const Sentence* sentence_ = nullptr;
  uint64_t encoded_ = 0;
  std::vector<uint64_t> pairs_;
};

// Calls `found(first, token)` for each concept of the sentence with an id
// whose first id `wanted(first)` accepts, and each token a match that
// takes the concept as a concept step may go on at, whatever concepts are
// live (a later rule may delete or revive some): `first` is the concept id
// with kConceptPairFirst. Every start TokenPairs::starts_of finds for a
// concept pair is among them as long as no concept with an id was added to
// the sentence since (Sentence::given).
template <typename Wanted, typename Found>
void for_each_concept_pair(const Sentence& sentence, Wanted wanted, Found found) {
  for (const Annotation* a = sentence.annotations.head; a != nullptr; a = a->next) {
    if (a->kind != kConceptKind) continue;
    const Concept& c = *static_cast<const Concept*>(a);
    if (c.encoding == 0) continue;
    const uint32_t first = kConceptPairFirst | c.encoding;
    if (!wanted(first)) continue;
    // A match goes on after `c` at the first token after the first end
    // from `c` on that closes a live concept with its id. Which concepts
    // are live may change before a later collection runs, so the token
    // after every end up to the one closing `c` that closes a concept with
    // that id counts, live now or not.
    for (const Annotation* at = c.next; at != nullptr; at = at->next) {
      if (at->kind != kEndAnnotationKind) continue;
      bool closes_c = false;
      bool closes_id = false;
      for (const Annotation* closed : static_cast<const EndAnnotation*>(at)->concepts) {
        if (closed == &c) {
          closes_c = true;
        } else if (closed->kind == kConceptKind) {
          closes_id |= static_cast<const Concept*>(closed)->encoding == c.encoding;
        }
      }
      if (closes_c || closes_id) {
        for (const Annotation* next = at->next; next != nullptr; next = next->next) {
          if (next->kind == kTokenKind) {
            found(first, *static_cast<const Token*>(next));
            break;
          }
        }
      }
      if (closes_c) break;
    }
  }
}

// Calls `visit(token, ids, next_ids, next_mask)` for every two next tokens
// of the sentence (tokens with only other annotations between them), in
// order, with the first token, the ids of both (IdRange) and the id mask
// bits (id_mask_bit) of the second's ids, or every bit; from the token copy
// the encoding left (Sentence::encoded_tokens) while it holds
// (idstrm::tokens_encoded() is `encoded`), which leaves out the pairs with
// a token without ids, else from the sentence's list.
template <typename Visit>
void for_each_next_pair(const Sentence& sentence, uint64_t encoded, Visit visit) {
  const EncodedTokens& copy = sentence.encoded_tokens();
  if (copy.valid_at(encoded)) {
    for (size_t k = 1; k < copy.size(); ++k) {
      if (copy.follows(k)) visit(copy.token(k - 1), copy.ids(k - 1), copy.ids(k), copy.mask(k));
    }
    return;
  }
  const Token* before = nullptr;
  for (const Annotation* a = sentence.annotations.head; a != nullptr; a = a->next) {
    if (a->kind != kTokenKind) continue;
    const Token* token = static_cast<const Token*>(a);
    if (before != nullptr) {
      visit(before, IdRange(before->encodings.begin(), before->encodings.end()),
            IdRange(token->encodings.begin(), token->encodings.end()), ~uint64_t{0});
    }
    before = token;
  }
}

class CandidateIndex {
 public:
  using Rules = std::vector<std::shared_ptr<RuleInterface>>;

  // Reads the start state and start arcs of every rule's bitset transducer.
  // The index keeps the rules alive.
  // Without `by_pairs`, every rule is indexed by its start arcs: for rules
  // that run while tokens may be given new ids, so that a pair appearing
  // in the middle of a pass cannot hide a rule that could match then.
  explicit CandidateIndex(const Rules& rules, bool by_pairs = true);
  // The entry lists point into the maps.
  CandidateIndex(const CandidateIndex&) = delete;
  CandidateIndex& operator=(const CandidateIndex&) = delete;

  // Whether the index was built over exactly these rules: the same objects
  // in the same order.
  bool built_over(const Rules& rules) const;
  // Whether the index was built to index rules by their leading pairs.
  bool by_pairs() const { return by_pairs_requested_; }

  size_t size() const { return rules_.size(); }
  // The rule at a position of the collection.
  RuleInterface* rule(uint32_t position) const { return rules_[position].get(); }
  // Whether the rule passes its pre-test in every sentence possible() (or
  // the driver, by the same pairs) names it for: a rule indexed by token
  // pairs whose bitset each of its pairs' two token ids alone reach a
  // final state of, or a rule indexed by the two ids it needs that alone
  // do.
  bool passes_when_named(uint32_t position) const { return passes_when_named_[position]; }

  // Appends to `positions` the ascending positions, each once, of the rules
  // that may be candidates for a sentence with the ids and the token pairs
  // (TokenPairs): of the rules indexed by token pairs those with one of the
  // pairs, of the rules indexed by required ids those whose two ids the
  // sentence holds, of the others those whose bitset start state is final
  // and those with a start arc labelled by one of the ids. Rules whose
  // bitset has no start state are never named.
  void possible(const IdSet& ids, const std::vector<uint64_t>& pairs,
                std::vector<uint32_t>& positions) const;

  // The same with neither token pairs nor required ids, for a sentence
  // whose ids that label a start arc of some rule of a domain's
  // collections are `labels` (ascending): the other ids of the sentence
  // name no rule here.
  void possible_by_labels(const std::vector<uint32_t>& labels,
                          std::vector<uint32_t>& positions) const;

  // Whether a rule not indexed by token pairs has a final bitset start
  // state: the rule is a candidate for every sentence.
  bool has_final_start() const { return !always_.empty(); }
  // The labels of the start arcs of the rules not indexed by token pairs,
  // each once, in no particular order.
  std::vector<uint32_t> start_labels() const;
  // The token pairs the rules are indexed by, each once, in no particular
  // order.
  std::vector<uint64_t> pair_keys() const;
  // Whether a rule is indexed by token pairs.
  bool has_pairs() const { return !by_pair_.empty(); }
  // Whether a rule has leading pairs (leading_pairs): those indexed by
  // token pairs, and those whose pairs only tell where their matches can
  // begin.
  bool has_starts() const { return !rule_slots_.empty(); }
  // The ids the pairs begin with, ascending, each once.
  const std::vector<uint32_t>& first_ids() const { return first_ids_; }
  // The pairs a rule indexed by token pairs is indexed by, ascending; for
  // a rule whose leading pairs hold a concept pair, those pairs, which tell
  // where its matches can begin but do not index it (a concept an earlier
  // pass inserts may make a pair the pre-test already passed on: the rule
  // is named by its ids, as without pairs); an empty range for any other
  // rule. Looked up for every candidate a pool gives: one probe into a
  // flat table, keyed by the rule's address.
  PairRange leading_pairs(const RuleInterface* rule) const {
    if (rule_slots_.empty()) return PairRange();
    for (size_t at = rule_home(rule);; at = (at + 1) & rule_mask_) {
      const RuleSlot& slot = rule_slots_[at];
      if (slot.rule == rule) {
        const uint64_t* begin = rule_pairs_.data() + slot.at;
        return PairRange{begin, begin + (slot.count & ~kConceptPairs), slot.first_bits,
                         slot.second_bits, (slot.count & kConceptPairs) != 0};
      }
      if (slot.rule == nullptr) return PairRange();
    }
  }
  // The rules indexed by the two ids they need (required_id_pair): the
  // pair, and the rule's position, in ascending positions.
  const std::vector<std::pair<uint64_t, uint32_t>>& required_pairs() const {
    return required_;
  }
  // The rules of required_pairs() left out there because their matches
  // all begin with a concept pair of a concept that no rule of the
  // collection makes (one that does may add the pair during the pass, after
  // the sentence was looked at): each such pair, and the rule's position.
  const std::vector<std::pair<uint64_t, uint32_t>>& concept_pairs() const {
    return concept_pairs_;
  }
  // The ascending positions of the rules indexed by the token pair; null
  // when none is.
  const std::vector<uint32_t>* rules_of_pair(uint64_t pair) const {
    auto found = by_pair_.find(pair);
    return found == by_pair_.end() ? nullptr : &found->second;
  }

  // Whether the pre-test of some rule reads the id: it labels an arc of
  // the rule's bitset transducer, at any state. The rules a sentence can
  // make candidates depend on its ids and its token pairs alone: an id no
  // rule reads, given to a sentence whose tokens kept their ids, makes no
  // rule a candidate that was none before.
  bool reads_id(uint32_t id) const {
    return (id_mask_bit(id) & read_bits_) != 0 &&
           std::binary_search(read_ids_.begin(), read_ids_.end(), id);
  }

 private:
  Rules rules_;
  // The labels of every arc of the rules' bitset transducers, ascending,
  // each once, and their id_mask_bit together.
  std::vector<uint32_t> read_ids_;
  uint64_t read_bits_ = 0;
  std::vector<bool> passes_when_named_;
  std::vector<uint32_t> always_;
  // The rules indexed by the ids they need, as a list and for searches.
  std::vector<std::pair<uint64_t, uint32_t>> required_;
  IdPairLists<uint32_t> by_required_;
  std::vector<std::pair<uint64_t, uint32_t>> concept_pairs_;
  // Start-arc label -> ascending positions of the rules with such an arc.
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_label_;
  // Token pair -> ascending positions of the rules whose matches may begin
  // with it.
  std::unordered_map<uint64_t, std::vector<uint32_t>> by_pair_;
  // The entries of both maps as a list, for sentences with more ids or
  // pairs than the collection has keys: then each key is looked for in the
  // sentence instead.
  std::vector<std::pair<uint32_t, const std::vector<uint32_t>*>> label_entries_;
  std::vector<std::pair<uint64_t, const std::vector<uint32_t>*>> pair_entries_;
  std::vector<uint32_t> first_ids_;
  // Moves the rules listed in `rule_slots_` to their places in the table.
  void place_rule_slots();

  // Rule indexed by token pairs -> its pairs: an open-addressed table
  // (at most half full) of the rules, their pairs together in one list.
  struct RuleSlot {
    const RuleInterface* rule = nullptr;
    uint32_t at = 0;
    // The number of pairs, with kConceptPairs when one is a concept pair.
    uint32_t count = 0;
    uint64_t first_bits = 0;
    uint64_t second_bits = 0;
  };
  size_t rule_home(const RuleInterface* rule) const {
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(rule));
    return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> 32) & rule_mask_;
  }
  static constexpr uint32_t kConceptPairs = 0x80000000u;
  std::vector<RuleSlot> rule_slots_;
  size_t rule_mask_ = 0;
  std::vector<uint64_t> rule_pairs_;
  bool by_pairs_requested_ = true;
};

// The candidate indexes of a domain's collections, in run order, and which
// of them a sentence's ids can give a candidate.
class CollectionIndex {
 public:
  using Indexes = std::vector<std::shared_ptr<const CandidateIndex>>;

  // One index per collection, in the domain's order; none may be null.
  // `closing` marks the collections after which the driver runs closing
  // steps (they are visited whether or not a sentence asks for them); it
  // may be empty.
  explicit CollectionIndex(Indexes indexes, std::vector<bool> closing = {});

  // Whether the index was made for this list of collections (pairs of a
  // key and a RuleCollectionBase, in the domain's order): the same list,
  // where its entries lie and how many there are. The driver asks for
  // every document, so the check costs the same for ten collections or
  // thousands; it tells a list grown, shrunk or moved, not a collection
  // changed in place. A domain's collections are filled when it loads and
  // not changed while it runs; whoever changes them after a run drops the
  // index kept with the domain (DomainFacade::collection_index).
  template <typename Collections>
  bool made_for(const Collections& collections) const {
    return collections.size() == made_for_size_ &&
           static_cast<const void*>(collections.data()) == made_for_data_;
  }
  // Remembers the list for made_for(), and the positions of the
  // collections whose key is `chosen_key` for chosen(); call once, right
  // after construction.
  template <typename Collections>
  void remember(const Collections& collections, const std::string& chosen_key) {
    made_for_data_ = collections.data();
    made_for_size_ = collections.size();
    chosen_.clear();
    for (size_t k = 0; k < collections.size(); ++k) {
      if (collections[k].first == chosen_key) chosen_.push_back(static_cast<uint32_t>(k));
    }
  }
  // The positions of the collections remember() was given a key for,
  // ascending.
  const std::vector<uint32_t>& chosen() const { return chosen_; }

  // The first position from `first` on, up to size(), that the driver must
  // visit whatever its sentences ask: a collection with a rule that is a
  // candidate for every sentence, or one marked closing.
  uint32_t next_fixed(uint32_t first) const;

  size_t size() const { return indexes_.size(); }
  // The candidate index of the collection at a position.
  const std::shared_ptr<const CandidateIndex>& index(uint32_t collection) const {
    return indexes_[collection];
  }
  // Whether the collection has a rule that is a candidate for every
  // sentence.
  bool every_sentence(uint32_t collection) const { return every_sentence_[collection]; }

  // Calls `found(collection)` for each collection from position `first` on,
  // in ascending order, that has a rule with a start arc labelled `id`.
  template <typename Found>
  void for_each_collection(uint32_t id, uint32_t first, Found found) const {
    for_each_in(by_label_, id, first, found);
  }
  // Appends to `found` the ids of `ids` that label a start arc of some
  // collection (those for_each_collection can name one for), ascending.
  void start_ids_of(const IdSet& ids, std::vector<uint32_t>& found) const;
  // Whether a collection has a rule indexed by token pairs.
  bool has_pairs() const { return !by_token_pair_.empty(); }
  // The ids the pairs of every collection begin with, ascending, each once.
  const std::vector<uint32_t>& first_ids() const { return first_ids_; }
  // Whether a collection has a rule indexed by the ids it needs.
  bool has_required_pairs() const { return !by_required_.empty(); }
  // Calls `found(collection, rule)` for each rule indexed by two ids it
  // needs that `ids` (ascending) holds, of the collections from position
  // `first` on; with `fresh` (ascending, part of `ids`), only for the
  // rules one of whose ids `fresh` holds. In no particular order.
  template <typename Ids, typename Found>
  void for_each_rule_of_required(const Ids& ids, uint32_t first, Found found) const {
    by_required_.for_each_in(ids, [&](const uint64_t* begin, const uint64_t* end) {
      visit_rules(begin, end, first, found);
    });
  }
  template <typename Ids, typename Found>
  void for_each_rule_of_required(const Ids& ids, const std::vector<uint32_t>& fresh,
                                 uint32_t first, Found found) const {
    by_required_.for_each_with(ids, fresh, [&](const uint64_t* begin, const uint64_t* end) {
      visit_rules(begin, end, first, found);
    });
  }
  // The id mask bits (id_mask_bit) of the concept ids that begin those
  // pairs, as a sentence holds them: a sentence given none of these ids
  // since its pairs were read holds no new concept pair.
  uint64_t concept_first_bits() const { return concept_first_bits_; }
  // Calls `found(collection, rule)` for each rule named by a concept pair
  // the sentence holds (for_each_concept_pair), of the collections from
  // position `first` on, in no particular order, at times more than once.
  template <typename Found>
  void for_each_rule_of_concept_pairs(const Sentence& sentence, uint32_t first,
                                      Found found) const {
    const std::vector<uint32_t>& firsts = by_concept_pair_.first_ids();
    if (firsts.empty()) return;
    // A concept's id in the sentence's set is the first id of its pairs
    // (Sentence::kConceptIdBit is kConceptPairFirst): the concepts are
    // walked only when the sentence holds one that begins a pair. The
    // shorter of the two lists is walked, the other searched.
    static_assert(Sentence::kConceptIdBit == kConceptPairFirst, "a concept's id begins its pairs");
    const auto begins_pair = [this, &firsts](uint32_t id) {
      return (id_mask_bit(id) & concept_first_bits_) != 0 &&
             std::binary_search(firsts.begin(), firsts.end(), id);
    };
    const auto concepts = sentence.ids().lower_bound(firsts.front());
    const auto concepts_end = sentence.ids().lower_bound(firsts.back() + 1);
    bool holds = false;
    if (static_cast<size_t>(concepts_end - concepts) <= firsts.size()) {
      holds = std::any_of(concepts, concepts_end, begins_pair);
    } else {
      holds = std::any_of(firsts.begin(), firsts.end(),
                          [&sentence](uint32_t id) { return sentence.ids().count(id) != 0; });
    }
    if (!holds) return;
    for_each_concept_pair(sentence, begins_pair, [&](uint32_t concept_first, const Token& after) {
      const uint32_t one[1] = {concept_first};
      by_concept_pair_.for_each_across(one, after.encodings,
                                       [&](const uint64_t* begin, const uint64_t* end) {
                                         visit_rules(begin, end, first, found);
                                       });
    });
  }
  // The rules indexed by the token pair of two next tokens, in two halves
  // (IdPairLists::keys_across): token_pair_keys() appends to `keys` the
  // keys of the pairs whose first id the token before holds and whose
  // second id the token after holds (their ids, ascending; `after_mask`
  // holds the id_mask_bit of each of the latter, or more bits) that may
  // name rules; for_each_rule_of_pair_key() then calls `found(collection,
  // rule)` for each rule the pair of one such key names, of the
  // collections from position `first` on, in no particular order. A
  // sentence's keys are gathered first and looked up after, so that the
  // lookups' loads overlap.
  template <typename Ids>
  void token_pair_keys(const Ids& before, const Ids& after, uint64_t after_mask,
                       std::vector<uint64_t>& keys) const {
    by_token_pair_.keys_across(before, after, after_mask, keys);
  }
  template <typename Found>
  void for_each_rule_of_pair_key(uint64_t key, uint32_t first, Found found) const {
    by_token_pair_.find_key(key, [&](const uint64_t* begin, const uint64_t* end) {
      visit_rules(begin, end, first, found);
    });
  }

 private:
  // Calls `found(collection, rule)` for the rules of the ascending list
  // (collection position << 32 | rule position) from collection `first`
  // on.
  template <typename Found>
  static void visit_rules(const uint64_t* begin, const uint64_t* end, uint32_t first,
                          Found& found) {
    const uint64_t from = static_cast<uint64_t>(first) << 32;
    for (const uint64_t* it = std::lower_bound(begin, end, from); it != end; ++it) {
      found(static_cast<uint32_t>(*it >> 32), static_cast<uint32_t>(*it));
    }
  }

  template <typename Map, typename Found>
  static void for_each_in(const Map& map, typename Map::key_type key, uint32_t first,
                          Found found) {
    auto list = map.find(key);
    if (list == map.end()) return;
    for (auto it = std::lower_bound(list->second.begin(), list->second.end(), first);
         it != list->second.end(); ++it) {
      found(*it);
    }
  }

  Indexes indexes_;
  const void* made_for_data_ = nullptr;
  size_t made_for_size_ = 0;
  std::vector<uint32_t> chosen_;
  std::vector<bool> every_sentence_;
  // The positions next_fixed() answers, ascending.
  std::vector<uint32_t> fixed_;
  // Start-arc label -> ascending positions of the collections with a rule
  // with such an arc.
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_label_;
  // Token pair -> the rules indexed by it, as (collection position << 32 |
  // rule position), ascending.
  IdPairLists<uint64_t> by_token_pair_;
  // The two ids a rule needs -> the rules indexed by them, the same way.
  IdPairLists<uint64_t> by_required_;
  // Concept pair -> the rules named by it, the same way.
  IdPairLists<uint64_t> by_concept_pair_;
  uint64_t concept_first_bits_ = 0;
  std::vector<uint32_t> first_ids_;
  // The keys of by_label_, ascending.
  std::vector<uint32_t> labels_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_CANDIDATE_INDEX_H_
