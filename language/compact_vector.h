// A vector that costs one pointer while it is empty, and one heap block
// while it is not.
//
// Readings carry two lists (their properties and their components) that
// are empty for most readings of a text, and a document holds a reading or
// more per token. A std::vector spends 24 bytes on each empty list, and a
// list that held a std::vector behind a pointer took two heap blocks for
// every reading with a property. This one holds a single pointer, null
// while the list is empty, to one block with its count, its room and its
// items. Lists are short: the room grows by one item up to four, then by
// half, so that a list of a few properties holds no room it does not use.
//
// The interface is std::vector's as far as the readings use it; a list
// compares equal to a std::vector of the same items.

#ifndef KAVERO_LANGUAGE_COMPACT_VECTOR_H_
#define KAVERO_LANGUAGE_COMPACT_VECTOR_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zel {
namespace kavero {

template <typename T>
class CompactVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  CompactVector() = default;
  CompactVector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  CompactVector(const std::vector<T>& items) { assign(items.begin(), items.end()); }  // NOLINT
  CompactVector(const CompactVector& other) { assign(other.begin(), other.end()); }
  CompactVector(CompactVector&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  CompactVector& operator=(const CompactVector& other) {
    if (this != &other) {
      CompactVector copy(other);
      swap(copy);
    }
    return *this;
  }
  CompactVector& operator=(CompactVector&& other) noexcept {
    CompactVector taken(std::move(other));
    swap(taken);
    return *this;
  }
  CompactVector& operator=(std::initializer_list<T> items) {
    assign(items.begin(), items.end());
    return *this;
  }
  ~CompactVector() { free(block_); }

  void swap(CompactVector& other) noexcept { std::swap(block_, other.block_); }

  bool empty() const { return size() == 0; }
  size_type size() const { return block_ ? block_->size : 0; }

  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }

  T& operator[](size_type i) { return data()[i]; }
  const T& operator[](size_type i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    const size_type count = size();
    if (count == room()) {
      // The new item is made first: an argument may be one of the items.
      T item(std::forward<Args>(args)...);
      grow(count + 1);
      T* made = new (data() + count) T(std::move(item));
      ++block_->size;
      return *made;
    }
    T* made = new (data() + count) T(std::forward<Args>(args)...);
    ++block_->size;
    return *made;
  }
  iterator insert(const_iterator position, const T& item) {
    const size_type at = static_cast<size_type>(position - begin());
    emplace_back(item);
    std::rotate(begin() + at, end() - 1, end());
    return begin() + at;
  }
  // The range may be (a part of) this list's own items.
  template <typename InputIterator>
  iterator insert(const_iterator position, InputIterator first, InputIterator last) {
    const size_type at = static_cast<size_type>(position - begin());
    const size_type before = size();
    if constexpr (is_forward<InputIterator>) {
      const auto count = static_cast<size_type>(std::distance(first, last));
      if (before + count > room()) {
        // Copied into the new block while the old one, where the range
        // may lie, still stands.
        grow(before + count, first, last);
      } else {
        // The block stays: the range's items stay where they are.
        for (; first != last; ++first) emplace_back(*first);
      }
    } else {
      // A single-pass range is never the list's own items.
      for (; first != last; ++first) emplace_back(*first);
    }
    std::rotate(begin() + at, begin() + before, end());
    return begin() + at;
  }
  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* from = begin() + (first - begin());
    T* to = begin() + (last - begin());
    if (from == to) return from;
    T* kept_end = std::move(to, end(), from);
    for (T* item = kept_end; item != end(); ++item) item->~T();
    block_->size = static_cast<uint32_t>(kept_end - begin());
    if (block_->size == 0) clear();
    return block_ ? from : nullptr;
  }
  template <typename InputIterator>
  void assign(InputIterator first, InputIterator last) {
    CompactVector made;
    if constexpr (is_forward<InputIterator>) {
      const auto count = std::distance(first, last);
      if (count > 0) made.grow(static_cast<size_type>(count));
    }
    for (; first != last; ++first) made.emplace_back(*first);
    swap(made);
  }
  void clear() {
    free(block_);
    block_ = nullptr;
  }

  friend bool operator==(const CompactVector& a, const CompactVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const CompactVector& a, const CompactVector& b) { return !(a == b); }
  friend bool operator==(const CompactVector& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const std::vector<T>& a, const CompactVector& b) { return b == a; }
  friend bool operator!=(const CompactVector& a, const std::vector<T>& b) { return !(a == b); }
  friend bool operator!=(const std::vector<T>& a, const CompactVector& b) { return !(a == b); }

 private:
  // The count and the room, then the items.
  struct Block {
    uint32_t size;
    uint32_t room;
  };
  // Where the items begin in a block. A function, as T may be incomplete
  // where the list is declared (a reading's components are readings).
  static constexpr size_t items_at() {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "blocks have the heap's alignment");
    return (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
  }

  T* data() const {
    return block_ ? reinterpret_cast<T*>(reinterpret_cast<char*>(block_) + items_at()) : nullptr;
  }
  size_type room() const { return block_ ? block_->room : 0; }

  template <typename Iterator>
  static constexpr bool is_forward = std::is_base_of_v<
      std::forward_iterator_tag, typename std::iterator_traits<Iterator>::iterator_category>;

  // Makes room for at least `needed` items, moving the items over.
  void grow(size_type needed) { grow(needed, data(), data()); }

  // The same, and copies the items of [first, last) in after them. They are
  // copied first, while the old block still stands, as they may be items
  // of this list; when a copy throws, the list is as it was.
  template <typename ForwardIterator>
  void grow(size_type needed, ForwardIterator first, ForwardIterator last) {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>,
                  "items move without throwing, so growing and erasing cannot lose any");
    const size_type now = room();
    size_type room = now < 4 ? now + 1 : now + now / 2;
    if (room < needed) room = needed;
    if (room > UINT32_MAX) throw std::bad_alloc();
    auto* block = static_cast<Block*>(::operator new(items_at() + room * sizeof(T)));
    T* const to = reinterpret_cast<T*>(reinterpret_cast<char*>(block) + items_at());
    T* const added = to + size();
    T* added_end = added;
    try {
      for (; first != last; ++first, ++added_end) new (added_end) T(*first);
    } catch (...) {
      for (T* item = added; item != added_end; ++item) item->~T();
      ::operator delete(block);
      throw;
    }
    block->size = static_cast<uint32_t>(added_end - to);
    block->room = static_cast<uint32_t>(room);
    T* moved = to;
    for (T* item = begin(); item != end(); ++item, ++moved) {
      new (moved) T(std::move(*item));
      item->~T();
    }
    ::operator delete(block_);
    block_ = block;
  }
  void free(Block* block) noexcept {
    if (block == nullptr) return;
    T* items = reinterpret_cast<T*>(reinterpret_cast<char*>(block) + items_at());
    for (uint32_t i = 0; i < block->size; ++i) items[i].~T();
    ::operator delete(block);
  }

  Block* block_ = nullptr;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_LANGUAGE_COMPACT_VECTOR_H_
