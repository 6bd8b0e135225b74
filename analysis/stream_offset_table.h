// An ordered table from offsets to offsets, held in one array.
//
// The lookup streams (text_stream.h) map document offsets to stream
// positions and back, one entry per piece of every token: built in one
// pass with keys that nearly always ascend, then only searched. A tree
// node per entry cost an allocation each; here an entry whose key is not
// below the last one's is appended, any other goes in at its place.
//
// A document has hundreds of thousands of tokens per megabyte of text, and
// its offsets and stream positions fit in 32 bits: the entries are held as
// two 32-bit words each, half of what the key and value types take, until
// a key or value that needs more comes (a stream past 4 GiB); from then on
// the table holds every entry at full width. Entries are read by value.
//
// With `kMulti` the table keeps equal keys (in the order they went in, as
// a multimap does); without it a key keeps its first entry (as a map
// does). find() gives the first entry of a key.

#ifndef KAVERO_ANALYSIS_STREAM_OFFSET_TABLE_H_
#define KAVERO_ANALYSIS_STREAM_OFFSET_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace zel {
namespace kavero {

template <class Key, class Value, bool kMulti>
class StreamOffsetTable {
 public:
  using value_type = std::pair<Key, Value>;

  // A position in the table; reading it gives the entry by value.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = StreamOffsetTable::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    // What operator-> gives: the entry, held by the arrow's result.
    struct pointer {
      value_type entry;
      const value_type* operator->() const { return &entry; }
    };

    const_iterator() = default;
    const_iterator(const StreamOffsetTable* table, size_t index) : table_(table), index_(index) {}

    value_type operator*() const { return table_->at(index_); }
    pointer operator->() const { return pointer{table_->at(index_)}; }
    value_type operator[](difference_type n) const { return *(*this + n); }

    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { const_iterator old = *this; ++index_; return old; }
    const_iterator& operator--() { --index_; return *this; }
    const_iterator operator--(int) { const_iterator old = *this; --index_; return old; }
    const_iterator& operator+=(difference_type n) {
      index_ = static_cast<size_t>(static_cast<difference_type>(index_) + n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) {
      return a.index_ != b.index_;
    }
    friend bool operator<(const const_iterator& a, const const_iterator& b) {
      return a.index_ < b.index_;
    }
    friend bool operator>(const const_iterator& a, const const_iterator& b) {
      return a.index_ > b.index_;
    }
    friend bool operator<=(const const_iterator& a, const const_iterator& b) {
      return a.index_ <= b.index_;
    }
    friend bool operator>=(const const_iterator& a, const const_iterator& b) {
      return a.index_ >= b.index_;
    }

   private:
    friend class StreamOffsetTable;
    const StreamOffsetTable* table_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  bool empty() const { return size() == 0; }
  size_t size() const { return wide_ ? wide_entries_.size() : narrow_entries_.size(); }
  size_t capacity() const {
    return wide_ ? wide_entries_.capacity() : narrow_entries_.capacity();
  }
  // Empties the table and frees its array.
  void clear() {
    std::vector<Narrow>().swap(narrow_entries_);
    std::vector<value_type>().swap(wide_entries_);
    wide_ = false;
  }
  // Makes room for `count` entries in all.
  void reserve(size_t count) {
    if (wide_) {
      wide_entries_.reserve(count);
    } else {
      narrow_entries_.reserve(count);
    }
  }
  // Gives back the room past the entries.
  void shrink_to_fit() {
    narrow_entries_.shrink_to_fit();
    wide_entries_.shrink_to_fit();
  }

  // Adds the entry after every entry with a key not greater than its own;
  // without kMulti, nothing when the key is there already. Returns the
  // entry of the key.
  const_iterator emplace(Key key, Value value) {
    const size_t count = size();
    if (count == 0 || key_at(count - 1) < key || (kMulti && !(key < key_at(count - 1)))) {
      return insert_at(count, key, value);
    }
    if (!kMulti) {
      const size_t at = lower_index(key);
      if (at != count && !(key < key_at(at))) return const_iterator(this, at);
      return insert_at(at, key, value);
    }
    return insert_at(upper_index(key), key, value);
  }
  // The same; the hint is not needed.
  const_iterator emplace_hint(const_iterator, Key key, Value value) {
    return emplace(key, value);
  }

  const_iterator lower_bound(Key key) const { return const_iterator(this, lower_index(key)); }
  const_iterator upper_bound(Key key) const { return const_iterator(this, upper_index(key)); }
  std::pair<const_iterator, const_iterator> equal_range(Key key) const {
    return {lower_bound(key), upper_bound(key)};
  }
  // The first entry of the key, or end().
  const_iterator find(Key key) const {
    const size_t at = lower_index(key);
    return at != size() && !(key < key_at(at)) ? const_iterator(this, at) : end();
  }
  size_t count(Key key) const { return upper_index(key) - lower_index(key); }
  // Removes every entry of the key; returns how many went.
  size_t erase(Key key) {
    const size_t first = lower_index(key);
    const size_t last = upper_index(key);
    if (wide_) {
      wide_entries_.erase(wide_entries_.begin() + static_cast<std::ptrdiff_t>(first),
                          wide_entries_.begin() + static_cast<std::ptrdiff_t>(last));
    } else {
      narrow_entries_.erase(narrow_entries_.begin() + static_cast<std::ptrdiff_t>(first),
                            narrow_entries_.begin() + static_cast<std::ptrdiff_t>(last));
    }
    return last - first;
  }

 private:
  using Narrow = std::pair<uint32_t, uint32_t>;
  static constexpr uint64_t kNarrowMax = std::numeric_limits<uint32_t>::max();

  value_type at(size_t i) const {
    if (wide_) return wide_entries_[i];
    const Narrow& entry = narrow_entries_[i];
    return value_type(static_cast<Key>(entry.first), static_cast<Value>(entry.second));
  }
  Key key_at(size_t i) const {
    return wide_ ? wide_entries_[i].first : static_cast<Key>(narrow_entries_[i].first);
  }
  // The first entry whose key is not less than `key`.
  size_t lower_index(Key key) const {
    size_t first = 0;
    size_t n = size();
    while (n > 0) {
      const size_t half = n / 2;
      if (key_at(first + half) < key) {
        first += half + 1;
        n -= half + 1;
      } else {
        n = half;
      }
    }
    return first;
  }
  // The first entry whose key is greater than `key`.
  size_t upper_index(Key key) const {
    size_t first = 0;
    size_t n = size();
    while (n > 0) {
      const size_t half = n / 2;
      if (!(key < key_at(first + half))) {
        first += half + 1;
        n -= half + 1;
      } else {
        n = half;
      }
    }
    return first;
  }
  const_iterator insert_at(size_t at, Key key, Value value) {
    const auto place = static_cast<std::ptrdiff_t>(at);
    if (!wide_ && static_cast<uint64_t>(key) <= kNarrowMax &&
        static_cast<uint64_t>(value) <= kNarrowMax) {
      const Narrow entry(static_cast<uint32_t>(key), static_cast<uint32_t>(value));
      if (at == narrow_entries_.size()) {
        narrow_entries_.push_back(entry);
      } else {
        narrow_entries_.insert(narrow_entries_.begin() + place, entry);
      }
      return const_iterator(this, at);
    }
    if (!wide_) widen();
    wide_entries_.insert(wide_entries_.begin() + place, value_type(key, value));
    return const_iterator(this, at);
  }
  // Moves every entry to the full-width array.
  void widen() {
    wide_entries_.reserve(narrow_entries_.capacity());
    for (const Narrow& entry : narrow_entries_) {
      wide_entries_.emplace_back(static_cast<Key>(entry.first), static_cast<Value>(entry.second));
    }
    std::vector<Narrow>().swap(narrow_entries_);
    wide_ = true;
  }

  bool wide_ = false;
  std::vector<Narrow> narrow_entries_;
  std::vector<value_type> wide_entries_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_STREAM_OFFSET_TABLE_H_
