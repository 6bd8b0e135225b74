/*
 * Moves, erases and frees readings split between the list's own room and a heap array. One word,
 * rest_, holds the array's address and the mark for the first reading, so moving a list means
 * moving that reading itself and then handing over the word.
 */
#include "language/reading_list.h"

namespace zel {
namespace kavero {

ReadingList::ReadingList(const ReadingList& other) { assign(other.begin(), other.end()); }

ReadingList::ReadingList(ReadingList&& other) noexcept {
  if (other.empty()) return;
  new (first_) MorphData(std::move(*other.first()));
  // Destroyed here because clearing rest_ below makes the other list empty, and its destructor
  // will then skip this reading.
  other.first()->~MorphData();
  rest_ = other.rest_;
  other.rest_ = 0;
}

ReadingList& ReadingList::operator=(const ReadingList& other) {
  if (this != &other) {
    ReadingList copy(other);
    swap(copy);
  }
  return *this;
}

ReadingList& ReadingList::operator=(ReadingList&& other) noexcept {
  if (this != &other) {
    clear();
    ReadingList taken(std::move(other));
    swap(taken);
  }
  return *this;
}

void ReadingList::swap(ReadingList& other) noexcept {
  if (this == &other) return;
  // The first readings are the only part that lives in the lists.
  if (!empty() && !other.empty()) {
    std::swap(*first(), *other.first());
  } else if (!empty()) {
    new (other.first_) MorphData(std::move(*first()));
    first()->~MorphData();
  } else if (!other.empty()) {
    new (first_) MorphData(std::move(*other.first()));
    other.first()->~MorphData();
  }
  // Comes last, since empty() reads the mark in this word.
  std::swap(rest_, other.rest_);
}

ReadingList::iterator ReadingList::erase(const_iterator position) {
  return erase(position, position + 1);
}

ReadingList::iterator ReadingList::erase(const_iterator first, const_iterator last) {
  const size_type from = first.index();
  const size_type gap = last.index() - from;
  if (gap == 0) return iterator(this, from);
  const size_type count = size();
  // Erasing positions 1 and 2 of five moves 3 to 1 and 4 to 2, then drops the last two.
  for (size_type i = from; i + gap < count; ++i) (*this)[i] = std::move((*this)[i + gap]);
  for (size_type i = 0; i < gap; ++i) pop_back();
  return iterator(this, from);
}

void ReadingList::pop_back() {
  Rest* rest = this->rest();
  if (rest == nullptr) {
    first()->~MorphData();
    rest_ = 0;
    return;
  }
  items(rest)[--rest->size].~MorphData();
  // An array is freed with its last reading, so a non-null one is never empty and the branch above
  // may rely on it.
  if (rest->size == 0) {
    deallocate(rest);
    rest_ = kFirstBit;
  }
}

void ReadingList::clear() {
  while (!empty()) pop_back();
}

ReadingList::Rest* ReadingList::allocate(uint32_t capacity) {
  // Rest is aligned like MorphData, so the readings can start right behind the header.
  void* memory = ::operator new(sizeof(Rest) + capacity * sizeof(MorphData));
  Rest* rest = new (memory) Rest{0, capacity};
  return rest;
}

void ReadingList::deallocate(Rest* rest) { ::operator delete(rest); }

}  // namespace kavero
}  // namespace zel
