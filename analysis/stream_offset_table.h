// An ordered table from offsets to offsets, held in one array.
//
// The lookup streams (text_stream.h) map document offsets to stream
// positions and back, one entry per piece of every token: built in one
// pass with keys that nearly always ascend, then only searched. A tree
// node per entry cost an allocation each; here an entry whose key is not
// below the last one's is appended, any other goes in at its place.
//
// With `kMulti` the table keeps equal keys (in the order they went in, as
// a multimap does); without it a key keeps its first entry (as a map
// does). find() gives the first entry of a key.

#ifndef KAVERO_ANALYSIS_STREAM_OFFSET_TABLE_H_
#define KAVERO_ANALYSIS_STREAM_OFFSET_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zel {
namespace kavero {

template <class Key, class Value, bool kMulti>
class StreamOffsetTable {
 public:
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

  // Adds the entry after every entry with a key not greater than its own;
  // without kMulti, nothing when the key is there already. Returns the
  // entry of the key.
  const_iterator emplace(Key key, Value value) {
    if (entries_.empty() || entries_.back().first < key ||
        (kMulti && !(key < entries_.back().first))) {
      entries_.emplace_back(key, value);
      return entries_.end() - 1;
    }
    if (!kMulti) {
      const auto at = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess());
      if (at != entries_.end() && !(key < at->first)) return at;
      return entries_.insert(at, value_type(key, value));
    }
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), key, KeyLess());
    return entries_.insert(at, value_type(key, value));
  }
  // The same; the hint is not needed.
  const_iterator emplace_hint(const_iterator, Key key, Value value) {
    return emplace(key, value);
  }

  const_iterator lower_bound(Key key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess());
  }
  const_iterator upper_bound(Key key) const {
    return std::upper_bound(entries_.begin(), entries_.end(), key, KeyLess());
  }
  std::pair<const_iterator, const_iterator> equal_range(Key key) const {
    return std::equal_range(entries_.begin(), entries_.end(), key, KeyLess());
  }
  // The first entry of the key, or end().
  const_iterator find(Key key) const {
    const auto at = lower_bound(key);
    return at != end() && !(key < at->first) ? at : end();
  }
  size_t count(Key key) const {
    const auto range = equal_range(key);
    return static_cast<size_t>(range.second - range.first);
  }
  // Removes every entry of the key; returns how many went.
  size_t erase(Key key) {
    const auto range = std::equal_range(entries_.begin(), entries_.end(), key, KeyLess());
    const size_t removed = static_cast<size_t>(range.second - range.first);
    entries_.erase(range.first, range.second);
    return removed;
  }

 private:
  struct KeyLess {
    bool operator()(const value_type& entry, Key key) const { return entry.first < key; }
    bool operator()(Key key, const value_type& entry) const { return key < entry.first; }
  };

  std::vector<value_type> entries_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_STREAM_OFFSET_TABLE_H_
