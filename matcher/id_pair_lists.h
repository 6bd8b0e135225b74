// Lists of values kept under pairs of ids (A, B), and the lists whose
// pair two sets of ids give: A from the one, B from the other.
//
// The candidate search names a rule for a sentence when two next tokens of
// the sentence hold one of the rule's leading pairs of ids, or when the
// sentence holds two ids every match of the rule needs (candidate_index.h).
// Both searches run for every sentence of a document, over every token, so
// a search must not cost a look at every pair kept: a filter over the
// first ids rejects most ids at once, and each pair left is one probe of
// an open-addressing table. A search costs at most the product of the
// sizes of the two sets, however many pairs are kept. A filter over the
// pairs themselves spares most probes of pairs that are not kept. A table
// of a few pairs beside many ids looks its pairs up in the ids instead.
//
// Built once, then only read; any number of threads may read at once.

#ifndef KAVERO_MATCHER_ID_PAIR_LISTS_H_
#define KAVERO_MATCHER_ID_PAIR_LISTS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/encoded_tokens.h"

namespace zel {
namespace kavero {

template <typename Value>
class IdPairLists {
 public:
  // Adds a value under the pair. Values of one pair keep the order added.
  void add(uint32_t first, uint32_t second, Value value) {
    added_.push_back({key(first, second), value});
  }

  // Makes finish() keep, for the first ids, the id mask bits
  // (id_mask_bit) of the second ids of their pairs, which keys_across()
  // given the mask of a set of second ids then tests before the set's ids.
  // 32 KB more: for a table searched at every next two tokens of a text.
  void keep_second_masks() { keep_second_masks_ = true; }

  // Puts what was added in order for the searches; call after the last
  // add() and before the first search.
  void finish() {
    std::stable_sort(added_.begin(), added_.end(),
                     [](const Added& x, const Added& y) { return x.key < y.key; });
    values_.clear();
    firsts_.clear();
    std::vector<Slot>& pairs = pairs_;
    pairs.clear();
    for (size_t k = 0; k < added_.size(); ++k) {
      if (k == 0 || added_[k].key != added_[k - 1].key) {
        pairs.push_back({added_[k].key, static_cast<uint32_t>(values_.size()), 0});
        firsts_.push_back(static_cast<uint32_t>(added_[k].key >> 32));
      }
      values_.push_back(added_[k].value);
      ++pairs.back().count;
    }
    std::vector<Added>().swap(added_);
    firsts_.erase(std::unique(firsts_.begin(), firsts_.end()), firsts_.end());
    seconds_.clear();
    for (const Slot& pair : pairs) seconds_.push_back(static_cast<uint32_t>(pair.key));
    std::sort(seconds_.begin(), seconds_.end());
    seconds_.erase(std::unique(seconds_.begin(), seconds_.end()), seconds_.end());
    std::fill(filter_.begin(), filter_.end(), 0);
    for (uint32_t first : firsts_) filter_[filter_word(first)] |= bit(first);
    second_masks_.clear();
    if (keep_second_masks_) {
      second_masks_.assign(kSecondMasks, 0);
      for (const Slot& pair : pairs) {
        second_masks_[second_mask_slot(static_cast<uint32_t>(pair.key >> 32))] |=
            id_mask_bit(static_cast<uint32_t>(pair.key));
      }
    }
    std::fill(pair_filter_.begin(), pair_filter_.end(), 0);
    for (const Slot& pair : pairs) {
      const uint32_t at = pair_bit(pair.key);
      pair_filter_[at / 64] |= uint64_t{1} << (at % 64);
    }
    size_t capacity = 16;
    while (capacity < 2 * pairs.size()) capacity *= 2;
    slots_.assign(capacity, Slot{kEmpty, 0, 0});
    mask_ = capacity - 1;
    for (const Slot& pair : pairs) {
      size_t at = home(pair.key);
      while (slots_[at].key != kEmpty) at = (at + 1) & mask_;
      slots_[at] = pair;
    }
  }

  bool empty() const { return pairs_.empty(); }
  // The first ids of the pairs, ascending, each once.
  const std::vector<uint32_t>& first_ids() const { return firsts_; }

  // Calls `found(begin, end)` (a range of values) for each pair whose
  // first id `firsts` holds and whose second id `seconds` holds (ranges of
  // ids, each once: a std::vector, an IdList or an IdSet), in no particular
  // order.
  template <typename Firsts, typename Seconds, typename Found>
  void for_each_across(const Firsts& firsts, const Seconds& seconds, Found found) const {
    if (firsts_.empty()) return;
    for (uint32_t first : firsts) {
      if (!may_be_first(first)) continue;
      for (uint32_t second : seconds) find(first, second, found);
    }
  }

  // A search across in two halves, for a caller with many such searches
  // in a row (every two next tokens of a sentence): keys_across() appends
  // to `keys` the keys of the pairs of `firsts` and `seconds` that may be
  // kept (those past both filters) and starts loading the slots each
  // would be found in; find_key() then looks one up. The pairs past the
  // filters lie anywhere in a table of thousands, and a search that waits
  // for each probe in turn pays for every one; the loads started together
  // overlap.
  // `seconds_mask` holds the id_mask_bit of every id of `seconds` (and
  // may hold more bits): with keep_second_masks(), a first id none of
  // whose pairs' second ids may be among them is passed over at once.
  template <typename Firsts, typename Seconds>
  void keys_across(const Firsts& firsts, const Seconds& seconds,
                   std::vector<uint64_t>& keys) const {
    keys_across(firsts, seconds, ~uint64_t{0}, keys);
  }
  template <typename Firsts, typename Seconds>
  void keys_across(const Firsts& firsts, const Seconds& seconds, uint64_t seconds_mask,
                   std::vector<uint64_t>& keys) const {
    if (firsts_.empty()) return;
    const uint64_t* second_masks = second_masks_.empty() ? nullptr : second_masks_.data();
    for (uint32_t first : firsts) {
      // The masks also tell a slot no first id has (no bit): the filter of
      // first ids is then not asked.
      if (second_masks != nullptr ? (second_masks[second_mask_slot(first)] & seconds_mask) == 0
                                  : !may_be_first(first)) {
        continue;
      }
      for (uint32_t second : seconds) {
        const uint64_t k = key(first, second);
        if (!may_be_pair(k)) continue;
        __builtin_prefetch(slots_.data() + home(k));
        keys.push_back(k);
      }
    }
  }
  // Calls `found(begin, end)` (a range of values) when the pair of the key
  // (one keys_across() gave) is kept.
  template <typename Found>
  void find_key(uint64_t k, Found found) const {
    for (size_t at = home(k);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.key == k) {
        found(values_.data() + slot.at, values_.data() + slot.at + slot.count);
        return;
      }
      if (slot.key == kEmpty) return;
    }
  }

  // The same with both ids from one set, ascending (an IdSet). When the
  // pairs kept are few beside the ids, each pair's two ids are looked up
  // in the set instead: a collection's own table holds some dozen pairs,
  // and a sentence some dozens of ids.
  template <typename Ids, typename Found>
  void for_each_in(const Ids& ids, Found found) const {
    if (pairs_.empty()) return;
    if (pairs_.size() * kLookUpPairsRatio > static_cast<size_t>(ids.size())) {
      // The ids ascend: only those from the least first id kept to the
      // greatest can be a first id, and the same for second ids. A
      // sentence's ids are mostly token ids and the first ids of the pairs
      // kept often concept ids, which sort after them: the filter is then
      // not asked for every token id.
      const auto end = ids.end();
      const auto firsts_begin = std::lower_bound(ids.begin(), end, firsts_.front());
      const auto firsts_end = std::upper_bound(firsts_begin, end, firsts_.back());
      const auto seconds_begin = std::lower_bound(ids.begin(), end, seconds_.front());
      const auto seconds_end = std::upper_bound(seconds_begin, end, seconds_.back());
      for_each_across(Span<decltype(firsts_begin)>{firsts_begin, firsts_end},
                      Span<decltype(seconds_begin)>{seconds_begin, seconds_end}, found);
      return;
    }
    // Both the pairs and the ids ascend: each search starts where the last
    // one of its kind ended.
    const auto end = ids.end();
    auto first_at = ids.begin();
    for (size_t k = 0; k < pairs_.size();) {
      const uint32_t first = static_cast<uint32_t>(pairs_[k].key >> 32);
      size_t next = k + 1;
      while (next < pairs_.size() && static_cast<uint32_t>(pairs_[next].key >> 32) == first) ++next;
      first_at = std::lower_bound(first_at, end, first);
      if (first_at == end) return;
      if (*first_at == first) {
        auto second_at = ids.begin();
        for (; k < next; ++k) {
          const Slot& pair = pairs_[k];
          const auto second = static_cast<uint32_t>(pair.key);
          second_at = std::lower_bound(second_at, end, second);
          if (second_at == end) break;
          if (*second_at == second) {
            found(values_.data() + pair.at, values_.data() + pair.at + pair.count);
          }
        }
      }
      k = next;
    }
  }

  // The same for the pairs of `ids` that hold an id of `fresh` (a part of
  // `ids`): those a search over `ids` without `fresh` would not find.
  template <typename Ids, typename Fresh, typename Found>
  void for_each_with(const Ids& ids, const Fresh& fresh, Found found) const {
    if (firsts_.empty()) return;
    // The fresh ids are few (what a rule's concepts added): when none of
    // them is the second id of a pair, only the pairs they begin count, and
    // the other ids need not be tested as first ids.
    const bool fresh_second = std::any_of(fresh.begin(), fresh.end(), [this](uint32_t id) {
      return std::binary_search(seconds_.begin(), seconds_.end(), id);
    });
    if (!fresh_second) {
      for (uint32_t first : fresh) {
        if (!may_be_first(first)) continue;
        for (uint32_t second : ids) find(first, second, found);
      }
      return;
    }
    for (uint32_t first : ids) {
      if (!may_be_first(first)) continue;
      if (std::binary_search(fresh.begin(), fresh.end(), first)) {
        for (uint32_t second : ids) find(first, second, found);
      } else {
        for (uint32_t second : fresh) find(first, second, found);
      }
    }
  }

 private:
  // A part of a range of ids, for the searches across.
  template <typename It>
  struct Span {
    It first;
    It last;
    It begin() const { return first; }
    It end() const { return last; }
  };
  struct Added {
    uint64_t key;
    Value value;
  };
  struct Slot {
    uint64_t key;
    uint32_t at;
    uint32_t count;
  };

  // No pair of ids makes this key: no id is 0xFFFFFFFF twice over.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  // The filter keeps one bit per first id, at a place its bits mixed
  // give: ids of one kind differ in their low bits, ids of two kinds (a
  // token's and a concept's) may share them.
  static constexpr uint32_t kFilterBits = 1u << 16;
  // A second filter keeps one bit per pair: a search mostly asks for
  // pairs that are not kept, and the filter (16 KB) stays in the nearest
  // cache where the table, for thousands of pairs, does not.
  static constexpr uint32_t kPairFilterLog = 17;

  static uint64_t key(uint32_t first, uint32_t second) {
    return (static_cast<uint64_t>(first) << 32) | second;
  }
  static uint32_t mixed(uint32_t id) { return (id * 0x9E3779B1u) >> 16; }
  static size_t filter_word(uint32_t id) { return mixed(id) / 64; }
  static uint64_t bit(uint32_t id) { return uint64_t{1} << (mixed(id) & 63); }
  size_t home(uint64_t k) const {
    return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  // The bit of the pair filter for a key.
  static uint32_t pair_bit(uint64_t k) {
    return static_cast<uint32_t>((k * 0xD6E8FEB86659FD93ull) >> (64 - kPairFilterLog));
  }
  // The masks of second ids are kept for first ids of one mixed value
  // together: a first id shares its mask with the few others of its slot.
  static constexpr uint32_t kSecondMasksLog = 12;
  static constexpr uint32_t kSecondMasks = 1u << kSecondMasksLog;
  static size_t second_mask_slot(uint32_t id) { return mixed(id) >> (16 - kSecondMasksLog); }

  // False when no pair begins with the id; true may be wrong.
  bool may_be_first(uint32_t id) const {
    return (filter_[filter_word(id)] & bit(id)) != 0;
  }

  // False when the pair of the key is not kept; true may be wrong.
  bool may_be_pair(uint64_t k) const {
    const uint32_t bit_at = pair_bit(k);
    return (pair_filter_[bit_at / 64] & (uint64_t{1} << (bit_at % 64))) != 0;
  }

  template <typename Found>
  void find(uint32_t first, uint32_t second, Found& found) const {
    const uint64_t k = key(first, second);
    if (may_be_pair(k)) find_key(k, found);
  }

  // Looking up each pair's ids in a set of n ids costs some 2 log n steps
  // a pair, a probe of every pair the set makes some n (one filter test an
  // id, the most of them not first ids): the pairs are looked up when they
  // are at most half as many as the ids (measured: a quarter or an eighth
  // cost more, as many as the ids the same).
  static constexpr size_t kLookUpPairsRatio = 2;

  std::vector<Added> added_;
  // The pairs, ascending by key (first id, then second).
  std::vector<Slot> pairs_;
  // The values of each pair, together.
  std::vector<Value> values_;
  // The first ids, ascending.
  std::vector<uint32_t> firsts_;
  // The second ids, ascending, each once.
  std::vector<uint32_t> seconds_;
  std::vector<uint64_t> filter_ = std::vector<uint64_t>(kFilterBits / 64, 0);
  std::vector<uint64_t> pair_filter_ = std::vector<uint64_t>((1u << kPairFilterLog) / 64, 0);
  bool keep_second_masks_ = false;
  // With keep_second_masks(): per slot of first ids, the id_mask_bit of
  // the second ids of their pairs; empty otherwise.
  std::vector<uint64_t> second_masks_;
  // Open addressing, linear probing; at most half full.
  std::vector<Slot> slots_ = std::vector<Slot>(1, Slot{kEmpty, 0, 0});
  size_t mask_ = 0;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_ID_PAIR_LISTS_H_
