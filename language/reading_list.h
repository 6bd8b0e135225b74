// The readings of a token, with room for the first one inside the list.
//
// Nearly every token of an analysed text ends with exactly one reading, and
// a document holds hundreds of thousands of tokens. A std::list spends a
// node of its own (the reading, two links and the allocator's header) on
// each; here the first reading lives in the list itself, so a token and its
// reading are one allocation, and any further readings share one array on
// the heap. The list is 56 bytes: the first reading's room and one word
// that points at the array and marks whether the first reading is there.
//
// The interface is std::list's as far as the analysis uses it, with
// random-access iterators. An iterator is a position: it stays valid while
// nothing before it is erased, and after erase() it names the reading that
// followed the erased ones. Readings move when readings before them are
// erased, and readings after the first move when the array grows, so a
// reference to any reading but the first lasts only until the list changes;
// a reference to the first lasts while the first is not erased.

#ifndef KAVERO_LANGUAGE_READING_LIST_H_
#define KAVERO_LANGUAGE_READING_LIST_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "language/reading.h"

namespace zel {
namespace kavero {

class ReadingList {
 public:
  using value_type = MorphData;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = MorphData&;
  using const_reference = const MorphData&;

  template <bool kConst>
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = MorphData;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<kConst, const MorphData&, MorphData&>;
    using pointer = std::conditional_t<kConst, const MorphData*, MorphData*>;
    using List = std::conditional_t<kConst, const ReadingList, ReadingList>;

    Iterator() = default;
    Iterator(List* list, size_type index) : list_(list), index_(index) {}
    // A position of a mutable list is a position of the same list read only.
    template <bool kOther, typename = std::enable_if_t<kConst && !kOther>>
    Iterator(const Iterator<kOther>& other)  // NOLINT
        : list_(other.list_), index_(other.index_) {}

    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    reference operator[](difference_type n) const { return *(*this + n); }

    Iterator& operator++() { ++index_; return *this; }
    Iterator operator++(int) { Iterator old = *this; ++index_; return old; }
    Iterator& operator--() { --index_; return *this; }
    Iterator operator--(int) { Iterator old = *this; --index_; return old; }
    Iterator& operator+=(difference_type n) {
      index_ = static_cast<size_type>(static_cast<difference_type>(index_) + n);
      return *this;
    }
    Iterator& operator-=(difference_type n) { return *this += -n; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
    friend bool operator!=(const Iterator& a, const Iterator& b) { return a.index_ != b.index_; }
    friend bool operator<(const Iterator& a, const Iterator& b) { return a.index_ < b.index_; }
    friend bool operator>(const Iterator& a, const Iterator& b) { return a.index_ > b.index_; }
    friend bool operator<=(const Iterator& a, const Iterator& b) { return a.index_ <= b.index_; }
    friend bool operator>=(const Iterator& a, const Iterator& b) { return a.index_ >= b.index_; }

    // The position's number, 0 for the first reading.
    size_type index() const { return index_; }

   private:
    template <bool>
    friend class Iterator;
    List* list_ = nullptr;
    size_type index_ = 0;
  };

  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  ReadingList() = default;
  ReadingList(const ReadingList& other);
  ReadingList(ReadingList&& other) noexcept;
  ReadingList& operator=(const ReadingList& other);
  ReadingList& operator=(ReadingList&& other) noexcept;
  ~ReadingList() { clear(); }

  bool empty() const { return (rest_ & kFirstBit) == 0; }
  size_type size() const { return empty() ? 0 : 1 + rest_size(); }

  MorphData& operator[](size_type i) { return i == 0 ? *first() : items(rest())[i - 1]; }
  const MorphData& operator[](size_type i) const {
    return i == 0 ? *first() : items(rest())[i - 1];
  }
  MorphData& front() { return *first(); }
  const MorphData& front() const { return *first(); }
  MorphData& back() { return (*this)[size() - 1]; }
  const MorphData& back() const { return (*this)[size() - 1]; }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  void push_back(const MorphData& reading) { emplace_back(reading); }
  void push_back(MorphData&& reading) { emplace_back(std::move(reading)); }
  // The arguments may name a reading of this list.
  template <typename... Args>
  MorphData& emplace_back(Args&&... args);

  // Each returns the position that now holds the first reading after the
  // erased ones.
  iterator erase(const_iterator position);
  iterator erase(const_iterator first, const_iterator last);

  // Erases every reading the predicate holds for; the others keep their
  // order. The predicate sees each reading once, in order.
  template <typename Predicate>
  void remove_if(Predicate predicate);

  template <typename InputIterator>
  void assign(InputIterator first, InputIterator last) {
    clear();
    for (; first != last; ++first) emplace_back(*first);
  }

  // Destroys the last reading; the list must not be empty.
  void pop_back();
  void clear();
  void swap(ReadingList& other) noexcept;

 private:
  // The header of the array of the readings after the first.
  struct alignas(MorphData) Rest {
    uint32_t size;
    uint32_t capacity;
  };
  static constexpr uintptr_t kFirstBit = 1;
  static_assert(alignof(Rest) > kFirstBit, "the mark needs a free bit of the pointer");

  MorphData* first() { return std::launder(reinterpret_cast<MorphData*>(first_)); }
  const MorphData* first() const {
    return std::launder(reinterpret_cast<const MorphData*>(first_));
  }
  Rest* rest() const { return reinterpret_cast<Rest*>(rest_ & ~kFirstBit); }
  static MorphData* items(Rest* rest) { return reinterpret_cast<MorphData*>(rest + 1); }
  size_type rest_size() const { return rest() == nullptr ? 0 : rest()->size; }
  void set_rest(Rest* rest) { rest_ = reinterpret_cast<uintptr_t>(rest) | (rest_ & kFirstBit); }

  // A new array with room for `capacity` readings; the caller fills it.
  static Rest* allocate(uint32_t capacity);
  static void deallocate(Rest* rest);
  // Moves the readings of the array into a new one of twice its room and
  // constructs `made` behind them (made is called before anything moves,
  // so its arguments may name readings of the list).
  template <typename Make>
  MorphData& grow(Make&& made);

  alignas(MorphData) unsigned char first_[sizeof(MorphData)];
  uintptr_t rest_ = 0;
};

template <typename... Args>
MorphData& ReadingList::emplace_back(Args&&... args) {
  if (empty()) {
    MorphData* made = new (first_) MorphData(std::forward<Args>(args)...);
    rest_ |= kFirstBit;
    return *made;
  }
  Rest* array = rest();
  if (array != nullptr && array->size < array->capacity) {
    MorphData* made = new (items(array) + array->size) MorphData(std::forward<Args>(args)...);
    ++array->size;
    return *made;
  }
  return grow([&](void* room) { return new (room) MorphData(std::forward<Args>(args)...); });
}

template <typename Make>
MorphData& ReadingList::grow(Make&& make) {
  Rest* old = rest();
  const uint32_t size = old == nullptr ? 0 : old->size;
  Rest* grown = allocate(size == 0 ? 1 : 2 * size);
  MorphData* made;
  try {
    made = make(items(grown) + size);
  } catch (...) {
    deallocate(grown);
    throw;
  }
  for (uint32_t i = 0; i < size; ++i) {
    new (items(grown) + i) MorphData(std::move(items(old)[i]));
    items(old)[i].~MorphData();
  }
  grown->size = size + 1;
  if (old != nullptr) deallocate(old);
  set_rest(grown);
  return *made;
}

template <typename Predicate>
void ReadingList::remove_if(Predicate predicate) {
  const size_type count = size();
  size_type kept = 0;
  for (size_type i = 0; i < count; ++i) {
    MorphData& reading = (*this)[i];
    if (predicate(reading)) continue;
    if (kept != i) (*this)[kept] = std::move(reading);
    ++kept;
  }
  while (size() > kept) pop_back();
}

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_LANGUAGE_READING_LIST_H_
