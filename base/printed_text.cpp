#include "base/printed_text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace zel {

PrintedText::PrintedText(PrintedText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PrintedText& PrintedText::operator=(PrintedText&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

PrintedText::~PrintedText() { std::free(data_); }

PrintedText& PrintedText::operator=(std::string_view text) {
  PrintedText copy;
  copy.append(text.data(), text.size());
  return *this = std::move(copy);
}

void PrintedText::resize_block(size_t capacity) {
  if (capacity == static_cast<size_t>(-1)) throw std::bad_alloc();
  void* block = std::realloc(data_, capacity + 1);
  if (block == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(block);
  capacity_ = capacity;
  data_[size_] = '\0';
}

void PrintedText::append(const char* bytes, size_t n) {
  if (n == 0) return;
  if (n > capacity_ - size_) {
    if (n > static_cast<size_t>(-1) / 2 - size_) throw std::bad_alloc();
    // A quarter more each time: growing moves pages rather than bytes, so
    // growing often costs little, and the room a finished text has not
    // filled is at most a fifth of it.
    size_t capacity = capacity_ + capacity_ / 4;
    if (capacity < size_ + n) capacity = size_ + n;
    if (capacity < kFirstRoom) capacity = kFirstRoom;
    resize_block(capacity);
  }
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
  data_[size_] = '\0';
}

void PrintedText::reserve(size_t capacity) {
  if (capacity > capacity_) resize_block(capacity);
}

void PrintedText::shrink_to_fit() {
  if (data_ == nullptr || capacity_ == size_) return;
  // A smaller block is always to be had in place; should realloc answer
  // null all the same, the larger block stays.
  void* block = std::realloc(data_, size_ + 1);
  if (block == nullptr) return;
  data_ = static_cast<char*>(block);
  capacity_ = size_;
}

void PrintedText::clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace zel
