// A vector that costs one pointer while it is empty.
//
// Readings carry two lists (their properties and their components) that
// are empty for nearly every reading of a text, and a document holds a
// reading or more per token. A std::vector spends 24 bytes on each empty
// list; this one holds a single pointer, null while the list is empty, to
// a std::vector on the heap.
//
// The interface is std::vector's as far as the readings use it; a
// CompactVector reads as a const std::vector wherever one is asked for.

#ifndef KAVERO_LANGUAGE_COMPACT_VECTOR_H_
#define KAVERO_LANGUAGE_COMPACT_VECTOR_H_

#include <cstddef>
#include <initializer_list>
#include <memory>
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
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  CompactVector() = default;
  CompactVector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  CompactVector(const std::vector<T>& items) { assign(items.begin(), items.end()); }  // NOLINT
  CompactVector(const CompactVector& other) { *this = other; }
  CompactVector(CompactVector&& other) noexcept = default;
  CompactVector& operator=(const CompactVector& other) {
    if (this != &other) {
      items_ = other.empty() ? nullptr : std::make_unique<std::vector<T>>(*other.items_);
    }
    return *this;
  }
  CompactVector& operator=(CompactVector&& other) noexcept = default;
  CompactVector& operator=(std::initializer_list<T> items) {
    assign(items.begin(), items.end());
    return *this;
  }
  ~CompactVector() = default;

  // The items as a std::vector (an empty one while there are none).
  const std::vector<T>& items() const { return items_ ? *items_ : empty_items(); }
  operator const std::vector<T>&() const { return items(); }  // NOLINT

  bool empty() const { return !items_ || items_->empty(); }
  size_type size() const { return items_ ? items_->size() : 0; }

  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  // While there are no items both ends come from one shared empty vector;
  // nothing can be written through an empty range, and insert() turns such
  // a position into one of the list's own.
  iterator begin() { return items_ ? items_->begin() : shared_empty().begin(); }
  iterator end() { return items_ ? items_->end() : shared_empty().end(); }

  T& operator[](size_type i) { return (*items_)[i]; }
  const T& operator[](size_type i) const { return (*items_)[i]; }
  T& front() { return items_->front(); }
  const T& front() const { return items_->front(); }
  T& back() { return items_->back(); }
  const T& back() const { return items_->back(); }

  void push_back(const T& item) { own().push_back(item); }
  void push_back(T&& item) { own().push_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return own().emplace_back(std::forward<Args>(args)...);
  }
  iterator insert(const_iterator position, const T& item) {
    if (!items_) position = own().begin();
    return items_->insert(position, item);
  }
  template <typename InputIterator>
  iterator insert(const_iterator position, InputIterator first, InputIterator last) {
    if (!items_) position = own().begin();
    return items_->insert(position, first, last);
  }
  iterator erase(const_iterator position) { return own().erase(position); }
  iterator erase(const_iterator first, const_iterator last) { return own().erase(first, last); }
  template <typename InputIterator>
  void assign(InputIterator first, InputIterator last) {
    if (first == last) {
      items_.reset();
    } else {
      own().assign(first, last);
    }
  }
  void clear() { items_.reset(); }

  friend bool operator==(const CompactVector& a, const CompactVector& b) {
    return a.items() == b.items();
  }
  friend bool operator!=(const CompactVector& a, const CompactVector& b) { return !(a == b); }
  friend bool operator==(const CompactVector& a, const std::vector<T>& b) { return a.items() == b; }
  friend bool operator==(const std::vector<T>& a, const CompactVector& b) { return a == b.items(); }
  friend bool operator!=(const CompactVector& a, const std::vector<T>& b) { return !(a == b); }
  friend bool operator!=(const std::vector<T>& a, const CompactVector& b) { return !(a == b); }

 private:
  static const std::vector<T>& empty_items() {
    static const std::vector<T> kEmpty;
    return kEmpty;
  }
  static std::vector<T>& shared_empty() {
    return const_cast<std::vector<T>&>(empty_items());  // Never written.
  }
  std::vector<T>& own() {
    if (!items_) items_ = std::make_unique<std::vector<T>>();
    return *items_;
  }

  std::unique_ptr<std::vector<T>> items_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_LANGUAGE_COMPACT_VECTOR_H_
