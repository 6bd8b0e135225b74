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
// The collection index does the same one level up: it maps each start-arc
// label to the collections of a domain that have a rule with such an arc,
// so that the driver gives a collection only the sentences whose ids can
// make one of its rules a candidate.
//
// Both indexes are built once and only read afterwards; any number of
// threads may read them at once.

#ifndef KAVERO_MATCHER_CANDIDATE_INDEX_H_
#define KAVERO_MATCHER_CANDIDATE_INDEX_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "matcher/rule_interface.h"

namespace zel {
namespace kavero {

class CandidateIndex {
 public:
  using Rules = std::vector<std::shared_ptr<RuleInterface>>;

  // Reads the start state and start arcs of every rule's bitset transducer.
  // The index keeps the rules alive.
  explicit CandidateIndex(const Rules& rules);

  // Whether the index was built over exactly these rules: the same objects
  // in the same order.
  bool built_over(const Rules& rules) const;

  size_t size() const { return rules_.size(); }
  // The rule at a position of the collection.
  RuleInterface* rule(uint32_t position) const { return rules_[position].get(); }

  // Appends to `positions` the ascending positions, each once, of the rules
  // that may be candidates for a sentence holding the ids: the rules whose
  // bitset start state is final, and those with a start arc labelled by one
  // of the ids. Rules whose bitset has no start state are never named.
  void possible(const std::set<uint32_t>& ids, std::vector<uint32_t>& positions) const;

  // Whether a rule's bitset start state is final: the rule is a candidate
  // for every sentence.
  bool has_final_start() const { return !always_.empty(); }
  // The labels of the rules' start arcs, each once, in no particular order.
  std::vector<uint32_t> start_labels() const;

 private:
  Rules rules_;
  std::vector<uint32_t> always_;
  // Start-arc label -> ascending positions of the rules with such an arc.
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_label_;
};

// The candidate indexes of a domain's collections, in run order, and which
// of them a sentence's ids can give a candidate.
class CollectionIndex {
 public:
  using Indexes = std::vector<std::shared_ptr<const CandidateIndex>>;

  // One index per collection, in the domain's order; none may be null.
  explicit CollectionIndex(Indexes indexes);

  // Whether the index was built over exactly these indexes.
  bool built_over(const Indexes& indexes) const { return indexes == indexes_; }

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
    auto list = by_label_.find(id);
    if (list == by_label_.end()) return;
    for (auto it = std::lower_bound(list->second.begin(), list->second.end(), first);
         it != list->second.end(); ++it) {
      found(*it);
    }
  }

 private:
  Indexes indexes_;
  std::vector<bool> every_sentence_;
  // Start-arc label -> ascending positions of the collections with a rule
  // with such an arc.
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_label_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_CANDIDATE_INDEX_H_
