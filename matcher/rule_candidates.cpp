#include "matcher/rule_candidates.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "matcher/candidate_index.h"
#include "matcher/rule_collection.h"
#include "matcher/token_encoder.h"

namespace zel {
namespace kavero {

RuleCandidateCollectionBase::RuleCandidateCollectionBase(uint32_t kind_) : kind(kind_) {}

RuleCandidateCollectionBase::RuleCandidateCollectionBase(
    uint32_t kind_, std::shared_ptr<const CandidateIndex> index)
    : kind(kind_),
      index_(std::move(index)),
      own_pairs_(index_ != nullptr ? &index_->first_ids() : nullptr) {}

RuleCandidateCollectionBase::RuleCandidateCollectionBase(const RuleCandidateCollectionBase&) =
    default;
RuleCandidateCollectionBase::RuleCandidateCollectionBase(RuleCandidateCollectionBase&&) noexcept =
    default;
RuleCandidateCollectionBase& RuleCandidateCollectionBase::operator=(
    const RuleCandidateCollectionBase&) = default;
RuleCandidateCollectionBase& RuleCandidateCollectionBase::operator=(
    RuleCandidateCollectionBase&&) noexcept = default;
namespace {

// The memory of a pool's list of the rules that left it, kept on the thread
// for the next pool: a run makes a pool for every sentence a collection
// visits, and most pools see some rule leave. One list is kept; a pool made
// while another lives takes its memory from the heap.
class SpareLeftList {
 public:
  // Moves the kept memory, if any, into the empty list.
  static void take(std::vector<uint32_t>& list) {
    if (gone()) return;
    list.swap(of_thread().list_);
  }
  // Keeps the list's memory, emptied, when it is more than the memory kept
  // and not huge; else the list keeps it, to be freed with it.
  static void give_back(std::vector<uint32_t>& list) {
    constexpr size_t kLargestKept = 4096;
    if (gone() || list.capacity() > kLargestKept) return;
    std::vector<uint32_t>& kept = of_thread().list_;
    if (list.capacity() <= kept.capacity()) return;
    list.clear();
    kept.swap(list);
  }

 private:
  ~SpareLeftList() { gone() = true; }
  // Set once the thread's list is destroyed, while the thread ends.
  static bool& gone() {
    thread_local bool flag = false;
    return flag;
  }
  static SpareLeftList& of_thread() {
    thread_local SpareLeftList spare;
    return spare;
  }

  std::vector<uint32_t> list_;
};

}  // namespace

RuleCandidateCollectionBase::~RuleCandidateCollectionBase() {
  if (left_.capacity() != 0) SpareLeftList::give_back(left_);
}

RuleCandidateCollectionBase RuleCandidateCollectionBase::get_candidates(const Sentence*) {
  return RuleCandidateCollectionBase(0);
}

bool RuleCandidateCollectionBase::may_take_after(uint32_t id) const {
  if (!empty()) return true;
  return index_ != nullptr && !all_left_ && index_->reads_id(id);
}

bool RuleCandidateCollectionBase::holds(uint32_t position) const {
  return !all_left_ && !std::binary_search(left_.begin(), left_.end(), position);
}

void RuleCandidateCollectionBase::remove(std::shared_ptr<RuleCandidateCollectionBase> other) {
  if (other == nullptr) return;
  for (RuleInterface* rule : *other) {
    bool removed = false;
    if (index_ != nullptr) {
      for (uint32_t position = 0; position < index_->size() && !removed; ++position) {
        if (!holds(position) || index_->rule(position)->id() != rule->id()) continue;
        left_.insert(std::lower_bound(left_.begin(), left_.end(), position), position);
        removed = true;
      }
    }
    for (auto it = begin(); it != end() && !removed; ++it) {
      if ((*it)->id() != rule->id()) continue;
      erase(it);
      removed = true;
    }
  }
}

void RuleCandidateCollectionBase::name_pair_rules(const std::vector<uint32_t>* positions,
                                                  uint64_t encoded) {
  pair_named_ = positions;
  pair_named_encoded_ = encoded;
}

void RuleCandidateCollectionBase::name_label_ids(const std::vector<uint32_t>* labels, size_t ids,
                                                 uint64_t encoded) {
  label_ids_ = labels;
  label_ids_count_ = ids;
  label_ids_encoded_ = encoded;
}

void RuleCandidateCollectionBase::take_candidates(const Sentence* sentence,
                                                  bool every_rule_leaves,
                                                  RuleCandidateCollectionBase& candidates) {
  if (index_ != nullptr && !all_left_) {
    // Scratch lists kept per thread: candidates are taken for every
    // sentence and collection of a run.
    thread_local std::vector<uint32_t> possible;
    thread_local std::vector<uint32_t> merged;
    possible.clear();
    static const std::vector<uint64_t> kNoPairs;
    const uint64_t encoded = idstrm::tokens_encoded();
    if (pair_named_ != nullptr && pair_named_encoded_ == encoded) {
      if (label_ids_ != nullptr && label_ids_count_ == sentence->ids().size() &&
          label_ids_encoded_ == encoded) {
        index_->possible_by_labels(*label_ids_, possible);
      } else {
        index_->possible(sentence->ids(), kNoPairs, possible);
      }
      // The two ascending lists merge; a rule indexed by the ids it needs
      // is in both when the sentence gained ids since the driver named it.
      merged.clear();
      std::merge(possible.begin(), possible.end(), pair_named_->begin(), pair_named_->end(),
                 std::back_inserter(merged));
      merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
      possible.swap(merged);
    } else {
      TokenPairs& pairs = shared_pairs_ != nullptr ? *shared_pairs_ : own_pairs_;
      index_->possible(sentence->ids(), index_->has_pairs() ? pairs.of(*sentence) : kNoPairs,
                       possible);
    }
    if (index_->has_starts()) {
      candidates.starts = {index_.get(), shared_pairs_ != nullptr ? shared_pairs_ : &own_pairs_,
                           sentence};
    }
    auto hint = left_.begin();
    for (uint32_t position : possible) {
      hint = std::lower_bound(hint, left_.end(), position);
      if (hint != left_.end() && *hint == position) continue;
      RuleInterface* rule = index_->rule(position);
      if (!index_->passes_when_named(position) && !rule->is_candidate(sentence)) continue;
      candidates.push_back(rule);
      // The first rule to leave makes room for all that may follow it in
      // this pass, which are usually all that ever leave.
      if (left_.capacity() == 0) {
        SpareLeftList::take(left_);
        left_.reserve(possible.size());
        hint = left_.begin();
      }
      hint = left_.insert(hint, position);
    }
    if (every_rule_leaves) {
      all_left_ = true;
      left_.clear();
    }
  }
  for (auto it = begin(); it != end();) {
    auto next = std::next(it);
    if ((*it)->is_candidate(sentence)) candidates.splice(candidates.end(), *this, it);
    it = next;
  }
  if (every_rule_leaves) clear();
}

RuleCandidateCollection::RuleCandidateCollection() : RuleCandidateCollectionBase(0) {}

RuleCandidateCollection::RuleCandidateCollection(const RuleCollectionBase& collection)
    : RuleCandidateCollectionBase(0, collection.candidate_index()) {}

RuleCandidateCollection::RuleCandidateCollection(std::shared_ptr<const CandidateIndex> index)
    : RuleCandidateCollectionBase(0, std::move(index)) {}

RuleCandidateCollection::RuleCandidateCollection(RuleCandidateCollectionBase&& list)
    : RuleCandidateCollectionBase(std::move(list)) {
  kind = 0;
}

RuleCandidateCollectionBase RuleCandidateCollection::get_candidates(const Sentence* sentence) {
  RuleCandidateCollectionBase candidates = make_new_collection(*this);
  take_candidates(sentence, false, candidates);
  return candidates;
}

PriorityGroupRuleCandidateCollection::PriorityGroupRuleCandidateCollection()
    : RuleCandidateCollectionBase(1) {}

PriorityGroupRuleCandidateCollection::PriorityGroupRuleCandidateCollection(
    const RuleCollectionBase& collection)
    : RuleCandidateCollectionBase(1, collection.candidate_index()) {}

PriorityGroupRuleCandidateCollection::PriorityGroupRuleCandidateCollection(
    std::shared_ptr<const CandidateIndex> index)
    : RuleCandidateCollectionBase(1, std::move(index)) {}

PriorityGroupRuleCandidateCollection::PriorityGroupRuleCandidateCollection(
    RuleCandidateCollectionBase&& list)
    : RuleCandidateCollectionBase(std::move(list)) {
  kind = 1;
}

RuleCandidateCollectionBase PriorityGroupRuleCandidateCollection::get_candidates(
    const Sentence* sentence) {
  RuleCandidateCollectionBase candidates = make_new_collection(*this);
  take_candidates(sentence, true, candidates);
  return candidates;
}

RuleCandidateCollectionBase make_new_collection(const RuleCandidateCollectionBase& source) {
  return RuleCandidateCollectionBase(source.kind == 1 ? 1 : 0);
}

std::shared_ptr<RuleCandidateCollectionBase> make_new_collection_v1(
    const RuleCandidateCollectionBase& source) {
  if (source.kind == 0) return std::make_shared<RuleCandidateCollection>();
  if (source.kind == 1) return std::make_shared<PriorityGroupRuleCandidateCollection>();
  return nullptr;
}

}  // namespace kavero
}  // namespace zel
