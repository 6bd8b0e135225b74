// A set of rule-input ids kept as one ascending array.
//
// Every sentence holds the ids its tokens and concepts carry, a few dozen
// as a rule: each token of a domain with many rules adds several while the
// stream is encoded, and the candidate search tests and walks them for
// every rule it looks at. An array answers both with no node per id to
// allocate, free or chase; an insertion moves the ids after it, which for
// sets of this size costs less than a tree node.
//
// The interface is std::set<uint32_t>'s as far as the sentence's users
// need it.

#ifndef KAVERO_ANALYSIS_ID_SET_H_
#define KAVERO_ANALYSIS_ID_SET_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace zel {
namespace kavero {

class IdSet {
 public:
  using value_type = uint32_t;
  using size_type = std::size_t;
  using const_iterator = const uint32_t*;
  using iterator = const_iterator;

  IdSet() = default;
  IdSet(std::initializer_list<uint32_t> ids) : IdSet(ids.begin(), ids.end()) {}
  // The ids of the range, in any order, repeats once.
  template <typename Iterator>
  IdSet(Iterator first, Iterator last) : ids_(first, last) {
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  }

  bool empty() const { return ids_.empty(); }
  size_type size() const { return ids_.size(); }
  const_iterator begin() const { return ids_.data(); }
  const_iterator end() const { return ids_.data() + ids_.size(); }

  size_type count(uint32_t id) const {
    const uint32_t* at = lower_bound(id);
    return at != end() && *at == id ? 1 : 0;
  }
  // The first id not less than `id`.
  const_iterator lower_bound(uint32_t id) const { return first_not_less(begin(), size(), id); }

  // Adds the id; false when the set held it already.
  bool insert(uint32_t id) {
    const size_t place = static_cast<size_t>(lower_bound(id) - begin());
    if (place != ids_.size() && ids_[place] == id) return false;
    auto at = ids_.begin() + static_cast<std::ptrdiff_t>(place);
    if (ids_.capacity() == 0) {
      // A sentence's first ids come in one block (insert_ascending); one
      // that gets an id first gets room for a few more.
      ids_.reserve(kLaterRoom);
      at = ids_.begin();
    }
    ids_.insert(at, id);
    return true;
  }
  // Adds the ids of an ascending range (each once), which may hold ids of
  // the set: merged from the back, so that the ids of the set that are
  // less than the range's first stay where they are.
  void insert_ascending(const uint32_t* first, const uint32_t* last) {
    if (first == last) return;
    const size_t held = ids_.size();
    // A sentence's token ids come in one block, and the ids of the
    // concepts its rules then insert are added one by one: room for some
    // of those spares growing the array at the first of them. No more:
    // every sentence of a document holds its set while the domains run.
    const size_t needed = held + static_cast<size_t>(last - first);
    if (needed > ids_.capacity()) ids_.reserve(needed + kLaterRoom);
    if (held == 0 || ids_.back() < *first) {
      ids_.insert(ids_.end(), first, last);
      return;
    }
    // The ids held may all lie outside the range added: a sentence's
    // token ids come in one block while its concept ids, which sort
    // after every token id, are held already. The block goes in whole.
    const auto at = ids_.begin() + (lower_bound(*first) - begin());
    if (*at > *(last - 1)) {
      ids_.insert(at, first, last);
      return;
    }
    const size_t added = static_cast<size_t>(last - first);
    ids_.resize(held + added);
    uint32_t* ids = ids_.data();
    size_t i = held;
    size_t j = added;
    size_t k = held + added;
    while (j > 0) {
      if (i > 0 && ids[i - 1] > first[j - 1]) {
        ids[--k] = ids[--i];
      } else {
        ids[--k] = first[--j];
      }
    }
    // An id both held and added stands twice, side by side.
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  }
  void clear() { ids_.clear(); }

  // Sets `fresh` to the ids not in `seen` (ascending, each once),
  // ascending. Made for a `seen` that is an earlier copy of the set, which
  // has since gained a few ids: the runs the two share are compared as
  // blocks, and the rest after the last gained id must be the same; any
  // other `seen` is taken id by id.
  void not_in(const std::vector<uint32_t>& seen, std::vector<uint32_t>& fresh) const {
    fresh.clear();
    if (ids_.size() >= seen.size()) {
      size_t gained = ids_.size() - seen.size();
      auto at = ids_.begin();
      auto held = seen.begin();
      for (; gained > 0; --gained) {
        const auto [id, other] = std::mismatch(at, ids_.end(), held, seen.end());
        if (id == ids_.end() || (other != seen.end() && *other < *id)) break;
        fresh.push_back(*id);
        at = id + 1;
        held = other;
      }
      if (gained == 0 && std::equal(at, ids_.end(), held, seen.end())) return;
      fresh.clear();
    }
    std::set_difference(ids_.begin(), ids_.end(), seen.begin(), seen.end(),
                        std::back_inserter(fresh));
  }

  friend bool operator==(const IdSet& a, const IdSet& b) { return a.ids_ == b.ids_; }
  friend bool operator!=(const IdSet& a, const IdSet& b) { return a.ids_ != b.ids_; }

 private:
  static constexpr size_t kLaterRoom = 8;

  // std::lower_bound over `n` ascending ids, without a branch on the
  // comparisons: the ids a sentence's tokens add fall anywhere in the set,
  // so a branching search mispredicts about every other step, and the
  // encoding of a domain with many rules inserts several per token.
  static const uint32_t* first_not_less(const uint32_t* first, size_t n, uint32_t id) {
    if (n == 0) return first;
    // Everything before `first` is less than `id`; the answer lies in
    // [first, first + n].
    while (n > 1) {
      const size_t half = n / 2;
      first = first[half] < id ? first + half : first;
      n -= half;
    }
    return first + (*first < id ? 1 : 0);
  }
  std::vector<uint32_t> ids_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ID_SET_H_
