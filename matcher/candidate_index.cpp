#include "matcher/candidate_index.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core-afst/afst.h"
#include "matcher/afst_rule_facade.h"
#include "matcher/forward_rule_facade.h"
#include "matcher/rule_labels.h"
#include "matcher/token_encoder.h"

namespace zel {
namespace kavero {

namespace {

// More pairs than this, or paths longer than this before the second token
// step, and a rule is indexed by its start arcs.
constexpr size_t kMaxLeadingPairs = 64;
constexpr int kMaxLeadingDepth = 16;

// Bitsets with more states or labels than these are indexed by their start
// arcs: the search for the ids they need costs states times arcs per
// label.
constexpr int kMaxRequiredStates = 64;
constexpr size_t kMaxRequiredLabels = 32;

// Whether a final state is reachable from the start state over arcs whose
// labels `take` accepts.
template <typename Take>
bool reaches_final_over(const RuleTransducer& transducer, const std::vector<bool>& finals,
                        int start, Take take, std::vector<char>& entered,
                        std::vector<int>& stack) {
  entered.assign(static_cast<size_t>(transducer.NumStates()), 0);
  stack.assign(1, start);
  entered[static_cast<size_t>(start)] = 1;
  while (!stack.empty()) {
    const int state = stack.back();
    stack.pop_back();
    for (fst::ArcIterator<RuleTransducer> arcs(transducer, state); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      if (!take(static_cast<uint32_t>(arc.ilabel))) continue;
      const auto target = static_cast<size_t>(arc.nextstate);
      if (finals[target]) return true;
      if (entered[target] != 0) continue;
      entered[target] = 1;
      stack.push_back(arc.nextstate);
    }
  }
  return false;
}

// Walks the paths from `state`; `first` is the first id of the pair begun
// when `taken` is 1: a token id, or a concept id with kConceptPairFirst.
// False when a path leaves the form (see leading_token_pairs).
bool collect_pairs(const zel::afst::AFst& network, int state, int taken, uint32_t first,
                   int depth, std::vector<uint64_t>& pairs) {
  if (depth > kMaxLeadingDepth || network.is_final(state)) return false;
  for (fst::ArcIterator<RuleTransducer> arcs(network.fst(), state); !arcs.Done(); arcs.Next()) {
    const fst::StdArc& arc = arcs.Value();
    const unsigned label = static_cast<unsigned>(arc.ilabel);
    switch (matcher::label_kind(label)) {
      case matcher::CAPBEG:
        if (!collect_pairs(network, arc.nextstate, taken, first, depth + 1, pairs)) return false;
        break;
      case matcher::ATT:
        // A condition on the concept taken reads no input.
        if (taken == 0 || (first & kConceptPairFirst) == 0) return false;
        if (!collect_pairs(network, arc.nextstate, taken, first, depth + 1, pairs)) return false;
        break;
      case matcher::CNCPT:
        if (taken != 0) return false;
        if (!collect_pairs(network, arc.nextstate, 1, kConceptPairFirst | matcher::label_index(label),
                           depth + 1, pairs)) {
          return false;
        }
        break;
      case matcher::TK:
        if (taken == 0) {
          if (!collect_pairs(network, arc.nextstate, 1, matcher::label_index(label), depth + 1,
                             pairs)) {
            return false;
          }
        } else {
          pairs.push_back(token_pair(first, matcher::label_index(label)));
        }
        break;
      default:
        return false;
    }
    if (pairs.size() > kMaxLeadingPairs) return false;
  }
  return true;
}

// The network the rule's matcher walks, for the rules of both matchers;
// null for other rules, which are indexed by their start arcs.
const zel::afst::AFst* match_network(const RuleInterface& rule) {
  if (const auto* afst_rule = dynamic_cast<const matcher::afst::RuleFacade*>(&rule)) {
    return afst_rule->network().get();
  }
  if (const auto* forward_rule = dynamic_cast<const matcher::forward::RuleFacade*>(&rule)) {
    return forward_rule->network().get();
  }
  return nullptr;
}

// Adds the concept ids the network's captures make to `made`, as the
// labels of concept steps carry them; false for a rule without a network
// to read, which may make any concept.
bool add_made_concepts(const RuleInterface& rule, std::set<uint32_t>& made) {
  const zel::afst::AFst* network = match_network(rule);
  if (network == nullptr) return false;
  for (fst::StateIterator<RuleTransducer> state(network->fst()); !state.Done(); state.Next()) {
    for (fst::ArcIterator<RuleTransducer> arc(network->fst(), state.Value()); !arc.Done();
         arc.Next()) {
      const auto label = static_cast<uint32_t>(arc.Value().ilabel);
      if (matcher::label_kind(label) == matcher::CAPBEG) {
        made.insert(kConceptPairFirst | matcher::label_index(label));
      }
    }
  }
  return true;
}

// The first ids of the pairs of the map, ascending, each once.
template <typename Map>
std::vector<uint32_t> first_ids_of(const Map& map) {
  std::vector<uint32_t> firsts;
  for (const auto& entry : map) firsts.push_back(static_cast<uint32_t>(entry.first >> 32));
  std::sort(firsts.begin(), firsts.end());
  firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
  return firsts;
}

// Positions from `first` on were appended from `lists` ascending lists
// without repeats: one list is in order already; more are sorted and their
// repeats dropped.
void sort_merged_lists(std::vector<uint32_t>& positions, size_t first, size_t lists) {
  if (lists <= 1) return;
  std::sort(positions.begin() + static_cast<std::ptrdiff_t>(first), positions.end());
  positions.erase(std::unique(positions.begin() + static_cast<std::ptrdiff_t>(first),
                              positions.end()),
                  positions.end());
}

}  // namespace

std::vector<uint64_t> leading_token_pairs(const zel::afst::AFst& network) {
  std::vector<uint64_t> pairs;
  const int start = network.start();
  if (start == fst::kNoStateId || !collect_pairs(network, start, 0, 0, 0, pairs)) return {};
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

bool reaches_final_with(const zel::afst::AFst& bitset, uint32_t first, uint32_t second) {
  const int start = bitset.start();
  if (start == fst::kNoStateId) return false;
  if (bitset.is_final(start)) return true;
  std::vector<char> entered;
  std::vector<int> stack;
  const auto either = [first, second](uint32_t label) { return label == first || label == second; };
  return reaches_final_over(bitset.fst(), bitset.final_states(), start, either, entered, stack);
}

bool required_id_pair(const zel::afst::AFst& bitset, uint64_t& pair) {
  const RuleTransducer& transducer = bitset.fst();
  const int start = transducer.Start();
  const int states = transducer.NumStates();
  if (start == fst::kNoStateId || states > kMaxRequiredStates || bitset.is_final(start)) {
    return false;
  }
  // The labels in the order a breadth-first walk meets them. No sentence
  // holds the id 0.
  std::vector<uint32_t> labels;
  std::vector<char> entered(static_cast<size_t>(states), 0);
  std::vector<int> queue = {start};
  entered[static_cast<size_t>(start)] = 1;
  for (size_t next = 0; next < queue.size(); ++next) {
    for (fst::ArcIterator<RuleTransducer> arcs(transducer, queue[next]); !arcs.Done();
         arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      const auto label = static_cast<uint32_t>(arc.ilabel);
      if (label != 0 && std::find(labels.begin(), labels.end(), label) == labels.end()) {
        if (labels.size() == kMaxRequiredLabels) return false;
        labels.push_back(label);
      }
      const auto target = static_cast<size_t>(arc.nextstate);
      if (entered[target] != 0) continue;
      entered[target] = 1;
      queue.push_back(arc.nextstate);
    }
  }
  const std::vector<bool>& finals = bitset.final_states();
  std::vector<int> stack;
  uint32_t found[2] = {0, 0};
  size_t count = 0;
  for (uint32_t label : labels) {
    const auto other = [label](uint32_t taken) { return taken != label; };
    if (reaches_final_over(transducer, finals, start, other, entered, stack)) continue;
    found[count++] = label;
    if (count == 2) {
      pair = token_pair(found[0], found[1]);
      return true;
    }
  }
  return false;
}

const std::vector<uint64_t>& TokenPairs::of(const Sentence& sentence) {
  const uint64_t encoded = idstrm::tokens_encoded();
  if (sentence_ == &sentence && encoded_ == encoded) return pairs_;
  std::vector<uint64_t>& pairs = pairs_;
  pairs.clear();
  for_each_next_pair(sentence, encoded,
                     [&](const Token*, const IdRange& before, const IdRange& after, uint64_t) {
                       for (uint32_t first : before) {
                         if (firsts_ != nullptr &&
                             !std::binary_search(firsts_->begin(), firsts_->end(), first)) {
                           continue;
                         }
                         for (uint32_t second : after) pairs.push_back(token_pair(first, second));
                       }
                     });
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  sentence_ = &sentence;
  encoded_ = encoded;
  return pairs;
}

PairRange PairRange::of(const std::vector<uint64_t>& pairs) {
  PairRange range{pairs.data(), pairs.data() + pairs.size(), 0, 0, false};
  for (uint64_t pair : pairs) {
    range.concepts |= is_concept_pair(pair);
    range.first_bits |= id_mask_bit(static_cast<uint32_t>(pair >> 32));
    range.second_bits |= id_mask_bit(static_cast<uint32_t>(pair));
  }
  return range;
}

namespace {

bool holds_id(const Token& token, uint32_t id) {
  return std::binary_search(token.encodings.begin(), token.encodings.end(), id);
}

// The first token after `a`, or null.
const Token* next_token(const Annotation* a) {
  for (a = a->next; a != nullptr; a = a->next) {
    if (a->kind == kTokenKind) return static_cast<const Token*>(a);
  }
  return nullptr;
}

// The token a match goes on at after taking the concept `c` as a concept
// step with its id does: the first token after the first end annotation
// from `c` on that closes a live concept with that id; null when none
// does.
const Token* token_after_concept(const Concept& c) {
  for (const Annotation* a = &c; a != nullptr; a = a->next) {
    const EndAnnotation* end = annotation_cast<EndAnnotation>(a);
    if (end == nullptr) continue;
    for (const Annotation* closed : end->concepts) {
      if (closed->has(c.encoding)) return next_token(end);
    }
  }
  return nullptr;
}

// TokenPairs::starts_of for pairs of which some are concept pairs: one walk
// over the annotations, in their order. The live concepts in a row before
// a concept where a pair begins are starts too: a matcher that tries the
// concepts sharing a start from one of them reaches it (priority groups
// do). A deleted concept is no start and does not break the row: matchers
// pass over it.
void starts_with_concepts(const Sentence& sentence, const PairRange& wanted,
                          std::vector<const Annotation*>& starts) {
  thread_local std::vector<const Annotation*> row;
  row.clear();
  size_t row_started = 0;
  for (const Annotation* a = sentence.annotations.head; a != nullptr; a = a->next) {
    if (a->kind == kConceptKind) {
      const Concept& c = *static_cast<const Concept*>(a);
      if (c.deleted()) continue;
      row.push_back(a);
      const uint32_t first = kConceptPairFirst | c.encoding;
      // Most concepts begin none of the few pairs wanted.
      if ((wanted.first_bits & id_mask_bit(first)) == 0) continue;
      const Token* after = nullptr;
      bool looked = false;
      for (const uint64_t* at = wanted.begin; at != wanted.end; ++at) {
        if (static_cast<uint32_t>(*at >> 32) != first) continue;
        if (!looked) {
          after = token_after_concept(c);
          looked = true;
        }
        if (after == nullptr) break;
        if (holds_id(*after, static_cast<uint32_t>(*at))) {
          starts.insert(starts.end(), row.begin() + static_cast<std::ptrdiff_t>(row_started),
                        row.end());
          row_started = row.size();
          break;
        }
      }
      continue;
    }
    row.clear();
    row_started = 0;
    if (a->kind != kTokenKind) continue;
    const Token& token = *static_cast<const Token*>(a);
    const Token* next = nullptr;
    bool looked = false;
    for (const uint64_t* at = wanted.begin; at != wanted.end; ++at) {
      if (is_concept_pair(*at) || !holds_id(token, static_cast<uint32_t>(*at >> 32))) continue;
      if (!looked) {
        next = next_token(a);
        looked = true;
      }
      if (next == nullptr) break;
      if (holds_id(*next, static_cast<uint32_t>(*at))) {
        starts.push_back(a);
        break;
      }
    }
  }
}

}  // namespace

void TokenPairs::starts_of(const Sentence& sentence, const PairRange& wanted,
                           std::vector<const Annotation*>& starts) {
  starts.clear();
  if (wanted.concepts) {
    starts_with_concepts(sentence, wanted, starts);
    return;
  }
  // A rule has few pairs: each next two tokens are tested for them. On the
  // token copy the ids' mask bits rule most pairs out before the tokens'
  // ids (`ids()`, a pair of IdRanges) are read and searched; read from the
  // list, every bit is taken as set.
  const auto begins_here = [&wanted](uint64_t first_mask, uint64_t second_mask, auto ids) {
    for (const uint64_t* at = wanted.begin; at != wanted.end; ++at) {
      const uint64_t pair = *at;
      const auto a = static_cast<uint32_t>(pair >> 32);
      const auto b = static_cast<uint32_t>(pair);
      if ((first_mask & id_mask_bit(a)) == 0 || (second_mask & id_mask_bit(b)) == 0) continue;
      const auto [first, second] = ids();
      if (std::binary_search(first.begin(), first.end(), a) &&
          std::binary_search(second.begin(), second.end(), b)) {
        return true;
      }
    }
    return false;
  };
  const uint64_t encoded = idstrm::tokens_encoded();
  const EncodedTokens& copy = sentence.encoded_tokens();
  if (copy.valid_at(encoded)) {
    for (size_t k = 1; k < copy.size(); ++k) {
      if ((copy.mask(k - 1) & wanted.first_bits) == 0 || (copy.mask(k) & wanted.second_bits) == 0) {
        continue;
      }
      if (copy.follows(k) && begins_here(copy.mask(k - 1), copy.mask(k), [&] {
            return std::make_pair(copy.ids(k - 1), copy.ids(k));
          })) {
        starts.push_back(copy.token(k - 1));
      }
    }
    return;
  }
  constexpr uint64_t kEveryBit = ~uint64_t{0};
  for_each_next_pair(sentence, encoded,
                     [&](const Token* token, const IdRange& first, const IdRange& second, uint64_t) {
                       if (begins_here(kEveryBit, kEveryBit,
                                       [&] { return std::make_pair(first, second); })) {
                         starts.push_back(token);
                       }
                     });
}

static_assert(kConceptPairFirst == matcher::CNCPT,
              "a concept pair begins with the concept's label");

CandidateIndex::CandidateIndex(const Rules& rules, bool by_pairs)
    : rules_(rules), passes_when_named_(rules.size(), false), by_pairs_requested_(by_pairs) {
  // The concepts the collection's own rules make. A rule of the collection
  // may add one where the rule that reads it will look for it later in the
  // same pass over a sentence, which already held the concept elsewhere:
  // a concept pair of such a concept cannot name the rules that begin with
  // it before the pass.
  std::set<uint32_t> made;
  bool any_made = false;
  if (by_pairs) {
    for (const std::shared_ptr<RuleInterface>& rule : rules_) {
      any_made = !add_made_concepts(*rule, made) || any_made;
    }
  }
  for (uint32_t position = 0; position < rules_.size(); ++position) {
    const std::shared_ptr<zel::afst::AFst> bitset = rules_[position]->bitset_fsm();
    const int start = bitset->start();
    if (start == fst::kNoStateId) continue;
    for (fst::StateIterator<RuleTransducer> state(bitset->fst()); !state.Done(); state.Next()) {
      for (fst::ArcIterator<RuleTransducer> arc(bitset->fst(), state.Value()); !arc.Done();
           arc.Next()) {
        read_ids_.push_back(static_cast<uint32_t>(arc.Value().ilabel));
      }
    }
    const zel::afst::AFst* network = by_pairs ? match_network(*rules_[position]) : nullptr;
    std::vector<uint64_t> pairs;
    if (network != nullptr) {
      pairs = leading_token_pairs(*network);
      if (!pairs.empty()) {
        // The rule is tried only where one of its pairs begins.
        const PairRange bits = PairRange::of(pairs);
        rule_slots_.push_back({rules_[position].get(), static_cast<uint32_t>(rule_pairs_.size()),
                               static_cast<uint32_t>(pairs.size()) |
                                   (bits.concepts ? kConceptPairs : 0),
                               bits.first_bits, bits.second_bits});
        rule_pairs_.insert(rule_pairs_.end(), pairs.begin(), pairs.end());
        if (!bits.concepts) {
          // Named only for a sentence with one of the pairs in two next
          // tokens, so holding both token ids.
          for (uint64_t pair : pairs) by_pair_[pair].push_back(position);
          passes_when_named_[position] =
              std::all_of(pairs.begin(), pairs.end(), [&](uint64_t pair) {
                return reaches_final_with(*bitset, matcher::TK | static_cast<uint32_t>(pair >> 32),
                                          matcher::TK | static_cast<uint32_t>(pair));
              });
          continue;
        }
        // A concept pair does not name the rule: its ids do, below.
      }
    }
    if (bitset->is_final(start)) {
      always_.push_back(position);
      continue;
    }
    uint64_t required = 0;
    if (required_id_pair(*bitset, required)) {
      const auto a = static_cast<uint32_t>(required >> 32);
      const auto b = static_cast<uint32_t>(required);
      passes_when_named_[position] = reaches_final_with(*bitset, a, b);
      // A rule whose matches all begin with a concept pair is named by
      // those pairs in a row (for_each_concept_pair) rather than by two
      // ids anywhere in the sentence; the collection's own candidate
      // search still takes it by its ids. Named by a pair, the sentence
      // holds the pair's concept id and token id (as labels, CNCPT and
      // TK): the pre-test may be left out only when those are the two ids
      // the rule needs.
      const auto made_here = [&](uint64_t pair) {
        return any_made || made.count(static_cast<uint32_t>(pair >> 32)) != 0;
      };
      if (!pairs.empty() && std::all_of(pairs.begin(), pairs.end(), is_concept_pair) &&
          std::none_of(pairs.begin(), pairs.end(), made_here)) {
        for (uint64_t pair : pairs) {
          concept_pairs_.emplace_back(pair, position);
          const auto concept_id = static_cast<uint32_t>(pair >> 32);
          const uint32_t token_id = matcher::TK | static_cast<uint32_t>(pair);
          if (!((a == concept_id && b == token_id) || (a == token_id && b == concept_id))) {
            passes_when_named_[position] = false;
          }
        }
      } else {
        required_.emplace_back(required, position);
      }
      by_required_.add(static_cast<uint32_t>(required >> 32), static_cast<uint32_t>(required),
                       position);
      continue;
    }
    for (fst::ArcIterator<RuleTransducer> arc(bitset->fst(), start); !arc.Done(); arc.Next()) {
      std::vector<uint32_t>& list = by_label_[static_cast<uint32_t>(arc.Value().ilabel)];
      if (list.empty() || list.back() != position) list.push_back(position);
    }
  }
  std::sort(read_ids_.begin(), read_ids_.end());
  read_ids_.erase(std::unique(read_ids_.begin(), read_ids_.end()), read_ids_.end());
  read_ids_.shrink_to_fit();
  for (uint32_t id : read_ids_) read_bits_ |= id_mask_bit(id);
  by_required_.finish();
  place_rule_slots();
  for (const auto& entry : by_label_) label_entries_.emplace_back(entry.first, &entry.second);
  for (const auto& entry : by_pair_) pair_entries_.emplace_back(entry.first, &entry.second);
  first_ids_ = first_ids_of(by_pair_);
}

void CandidateIndex::place_rule_slots() {
  if (rule_slots_.empty()) return;
  std::vector<RuleSlot> listed;
  listed.swap(rule_slots_);
  size_t capacity = 16;
  while (capacity < 2 * listed.size()) capacity *= 2;
  rule_slots_.assign(capacity, RuleSlot());
  rule_mask_ = capacity - 1;
  for (const RuleSlot& slot : listed) {
    size_t at = rule_home(slot.rule);
    while (rule_slots_[at].rule != nullptr) at = (at + 1) & rule_mask_;
    rule_slots_[at] = slot;
  }
}

bool CandidateIndex::built_over(const Rules& rules) const {
  if (rules.size() != rules_.size()) return false;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (rules[i] != rules_[i]) return false;
  }
  return true;
}

void CandidateIndex::possible(const IdSet& ids, const std::vector<uint64_t>& pairs,
                              std::vector<uint32_t>& positions) const {
  const size_t first = positions.size();
  positions.insert(positions.end(), always_.begin(), always_.end());
  size_t lists = always_.empty() ? 0 : 1;
  // The pairs are ascending: a key is found by a binary search.
  if (pairs.size() > pair_entries_.size()) {
    for (const auto& [pair, list] : pair_entries_) {
      if (!std::binary_search(pairs.begin(), pairs.end(), pair)) continue;
      positions.insert(positions.end(), list->begin(), list->end());
      ++lists;
    }
  } else if (!by_pair_.empty()) {
    for (uint64_t pair : pairs) {
      auto found = by_pair_.find(pair);
      if (found == by_pair_.end()) continue;
      positions.insert(positions.end(), found->second.begin(), found->second.end());
      ++lists;
    }
  }
  if (ids.size() > label_entries_.size()) {
    for (const auto& [label, list] : label_entries_) {
      if (ids.count(label) == 0) continue;
      positions.insert(positions.end(), list->begin(), list->end());
      ++lists;
    }
  } else if (!by_label_.empty()) {
    for (uint32_t id : ids) {
      auto found = by_label_.find(id);
      if (found == by_label_.end()) continue;
      positions.insert(positions.end(), found->second.begin(), found->second.end());
      ++lists;
    }
  }
  if (!by_required_.empty()) {
    by_required_.for_each_in(ids, [&](const uint32_t* begin, const uint32_t* end) {
      positions.insert(positions.end(), begin, end);
      ++lists;
    });
  }
  sort_merged_lists(positions, first, lists);
}

void CandidateIndex::possible_by_labels(const std::vector<uint32_t>& labels,
                                        std::vector<uint32_t>& positions) const {
  const size_t first = positions.size();
  positions.insert(positions.end(), always_.begin(), always_.end());
  size_t lists = always_.empty() ? 0 : 1;
  if (!by_label_.empty()) {
    for (uint32_t label : labels) {
      auto found = by_label_.find(label);
      if (found == by_label_.end()) continue;
      positions.insert(positions.end(), found->second.begin(), found->second.end());
      ++lists;
    }
  }
  sort_merged_lists(positions, first, lists);
}

std::vector<uint32_t> CandidateIndex::start_labels() const {
  std::vector<uint32_t> labels;
  labels.reserve(by_label_.size());
  for (const auto& entry : by_label_) labels.push_back(entry.first);
  return labels;
}

std::vector<uint64_t> CandidateIndex::pair_keys() const {
  std::vector<uint64_t> keys;
  keys.reserve(by_pair_.size());
  for (const auto& entry : by_pair_) keys.push_back(entry.first);
  return keys;
}

CollectionIndex::CollectionIndex(Indexes indexes, std::vector<bool> closing)
    : indexes_(std::move(indexes)) {
  every_sentence_.reserve(indexes_.size());
  for (uint32_t position = 0; position < indexes_.size(); ++position) {
    every_sentence_.push_back(indexes_[position]->has_final_start());
    if (every_sentence_.back() || (position < closing.size() && closing[position])) {
      fixed_.push_back(position);
    }
    for (uint32_t label : indexes_[position]->start_labels()) {
      by_label_[label].push_back(position);
    }
    for (uint64_t pair : indexes_[position]->pair_keys()) {
      for (uint32_t rule : *indexes_[position]->rules_of_pair(pair)) {
        by_token_pair_.add(static_cast<uint32_t>(pair >> 32), static_cast<uint32_t>(pair),
                           static_cast<uint64_t>(position) << 32 | rule);
      }
    }
    for (const auto& [pair, rule] : indexes_[position]->concept_pairs()) {
      by_concept_pair_.add(static_cast<uint32_t>(pair >> 32), static_cast<uint32_t>(pair),
                           static_cast<uint64_t>(position) << 32 | rule);
    }
    for (const auto& [pair, rule] : indexes_[position]->required_pairs()) {
      by_required_.add(static_cast<uint32_t>(pair >> 32), static_cast<uint32_t>(pair),
                       static_cast<uint64_t>(position) << 32 | rule);
    }
  }
  // Searched at every next two tokens of every sentence.
  by_token_pair_.keep_second_masks();
  by_token_pair_.finish();
  by_required_.finish();
  by_concept_pair_.finish();
  for (uint32_t id : by_concept_pair_.first_ids()) concept_first_bits_ |= id_mask_bit(id);
  first_ids_ = by_token_pair_.first_ids();
  for (const auto& entry : by_label_) labels_.push_back(entry.first);
  std::sort(labels_.begin(), labels_.end());
}

uint32_t CollectionIndex::next_fixed(uint32_t first) const {
  auto found = std::lower_bound(fixed_.begin(), fixed_.end(), first);
  return found == fixed_.end() ? static_cast<uint32_t>(indexes_.size()) : *found;
}

void CollectionIndex::start_ids_of(const IdSet& ids,
                                   std::vector<uint32_t>& found) const {
  // The shorter of the two lists is walked; the other is searched.
  if (labels_.size() < ids.size()) {
    for (uint32_t label : labels_) {
      if (ids.count(label) != 0) found.push_back(label);
    }
  } else {
    for (uint32_t id : ids) {
      if (std::binary_search(labels_.begin(), labels_.end(), id)) found.push_back(id);
    }
  }
}

}  // namespace kavero
}  // namespace zel
