// Lists of values kept under pairs of ids (A, B), and the lists whose
// pair a set of ids holds both ids of.
//
// The candidate search names a rule for a sentence when the sentence holds
// two ids that every match of the rule needs (candidate_index.h). Finding
// the pairs a sentence holds must not cost a look at every pair of its ids,
// nor at every pair kept: for each first id A the set holds, the ids kept
// after A are compared with the set from whichever side is shorter, so a
// search costs at most the set's size per first id it holds, however many
// pairs are kept.
//
// Built once, then only read; any number of threads may read at once.

#ifndef KAVERO_MATCHER_ID_PAIR_LISTS_H_
#define KAVERO_MATCHER_ID_PAIR_LISTS_H_

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zel {
namespace kavero {

template <typename Value>
class IdPairLists {
 public:
  // Adds a value under the pair. Values of one pair keep the order added.
  void add(uint32_t first, uint32_t second, Value value) {
    by_first_[first].push_back({second, {value}});
  }

  // Puts what was added in order for the searches; call after the last
  // add() and before the first search.
  void finish() {
    firsts_.clear();
    for (auto& [first, seconds] : by_first_) {
      std::stable_sort(seconds.begin(), seconds.end(),
                       [](const Second& x, const Second& y) { return x.id < y.id; });
      // One entry per second id, its values in the order added.
      size_t out = 0;
      for (size_t k = 0; k < seconds.size(); ++k) {
        if (out > 0 && seconds[out - 1].id == seconds[k].id) {
          auto& values = seconds[out - 1].values;
          values.insert(values.end(), seconds[k].values.begin(), seconds[k].values.end());
          continue;
        }
        if (out != k) seconds[out] = std::move(seconds[k]);
        ++out;
      }
      seconds.resize(out);
      firsts_.push_back(first);
    }
    std::sort(firsts_.begin(), firsts_.end());
  }

  bool empty() const { return by_first_.empty(); }
  // The first ids of the pairs, ascending.
  const std::vector<uint32_t>& first_ids() const { return firsts_; }


  // Calls `found(values)` for each pair both of whose ids `ids` holds
  // (`ids` ascending, each once: a std::vector or an IdSet), in no
  // particular order.
  template <typename Ids, typename Found>
  void for_each_in(const Ids& ids, Found found) const {
    for_each_across(ids, ids, found);
  }

  // Calls `found(values)` for each pair whose first id `firsts` holds and
  // whose second id `seconds` holds (both ascending, each once).
  template <typename Firsts, typename Seconds, typename Found>
  void for_each_across(const Firsts& firsts, const Seconds& seconds, Found found) const {
    for_each_first(firsts, [&](uint32_t, const std::vector<Second>& kept) {
      for_each_second(kept, seconds, found);
    });
  }

  // The same for the pairs that hold an id of `fresh` (ascending, each
  // once, a part of `ids`): those `ids` holds that a search over `ids`
  // without `fresh` would not find.
  template <typename Ids, typename Found>
  void for_each_with(const Ids& ids, const std::vector<uint32_t>& fresh, Found found) const {
    for_each_first(ids, [&](uint32_t first, const std::vector<Second>& seconds) {
      if (std::binary_search(fresh.begin(), fresh.end(), first)) {
        for_each_second(seconds, ids, found);
      } else {
        for_each_second(seconds, fresh, found);
      }
    });
  }

 private:
  struct Second {
    uint32_t id;
    std::vector<Value> values;
  };

  // Calls `visit(first, seconds)` for each first id `ids` holds.
  template <typename Ids, typename Visit>
  void for_each_first(const Ids& ids, Visit visit) const {
    if (by_first_.empty() || ids.empty()) return;
    if (firsts_.size() < ids.size()) {
      for (uint32_t first : firsts_) {
        if (std::binary_search(ids.begin(), ids.end(), first)) visit(first, by_first_.at(first));
      }
    } else {
      for (uint32_t id : ids) {
        auto entry = by_first_.find(id);
        if (entry != by_first_.end()) visit(id, entry->second);
      }
    }
  }

  // Calls `found(values)` for each entry of `seconds` whose id `ids`
  // holds, walking the shorter list and searching the other.
  template <typename Ids, typename Found>
  static void for_each_second(const std::vector<Second>& seconds, const Ids& ids, Found& found) {
    if (seconds.size() <= ids.size()) {
      for (const Second& second : seconds) {
        if (std::binary_search(ids.begin(), ids.end(), second.id)) found(second.values);
      }
      return;
    }
    for (uint32_t id : ids) {
      auto entry = std::lower_bound(seconds.begin(), seconds.end(), id,
                                    [](const Second& s, uint32_t v) { return s.id < v; });
      if (entry != seconds.end() && entry->id == id) found(entry->values);
    }
  }

  // First id -> the second ids kept after it, ascending, with their values.
  std::unordered_map<uint32_t, std::vector<Second>> by_first_;
  // The first ids, ascending.
  std::vector<uint32_t> firsts_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_ID_PAIR_LISTS_H_
