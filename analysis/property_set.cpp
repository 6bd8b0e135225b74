#include "analysis/property_set.h"

#include <algorithm>

#include "analysis/interned_name.h"

namespace zel {
namespace kavero {

namespace {

bool less(const std::string* a, const std::string& b) { return *a < b; }

}  // namespace

PropertySet::PropertySet(std::initializer_list<std::string> names) {
  for (const std::string& name : names) insert(name);
}

PropertySet::PropertySet(const std::set<std::string>& names) {
  for (const std::string& name : names) insert(name);
}

PropertySet::PropertySet(const PropertySet& other) { *this = other; }

PropertySet::PropertySet(PropertySet&& other) noexcept { *this = std::move(other); }

PropertySet& PropertySet::operator=(const PropertySet& other) {
  if (this == &other) return *this;
  size_ = 0;
  if (other.size_ > capacity_) {
    release();
    heap_ = new const std::string*[other.size_];
    capacity_ = other.size_;
  }
  std::copy(other.data(), other.data() + other.size_, data());
  size_ = other.size_;
  return *this;
}

PropertySet& PropertySet::operator=(PropertySet&& other) noexcept {
  if (this == &other) return *this;
  release();
  size_ = other.size_;
  capacity_ = other.capacity_;
  if (other.capacity_ > kInline) {
    heap_ = other.heap_;
  } else {
    std::copy(other.inline_, other.inline_ + kInline, inline_);
  }
  other.size_ = 0;
  other.capacity_ = kInline;
  return *this;
}

PropertySet& PropertySet::operator=(std::initializer_list<std::string> names) {
  clear();
  for (const std::string& name : names) insert(name);
  return *this;
}

PropertySet::~PropertySet() { release(); }

PropertySet::operator std::set<std::string>() const {
  return std::set<std::string>(begin(), end());
}

const std::string* const* PropertySet::lower_bound(const std::string& name) const {
  return std::lower_bound(data(), data() + size_, name, less);
}

PropertySet::size_type PropertySet::count(const std::string& name) const {
  const std::string* const* at = lower_bound(name);
  return at != data() + size_ && **at == name ? 1 : 0;
}

PropertySet::const_iterator PropertySet::find(const std::string& name) const {
  const std::string* const* at = lower_bound(name);
  return at != data() + size_ && **at == name ? const_iterator(at) : end();
}

std::pair<PropertySet::const_iterator, bool> PropertySet::insert(const std::string& name) {
  auto index = static_cast<size_t>(lower_bound(name) - data());
  if (index != size_ && *data()[index] == name) {
    return {const_iterator(data() + index), false};
  }
  const std::string* kept = intern_name(name);
  if (size_ == capacity_) {
    const uint32_t capacity = capacity_ * 2;
    auto** grown = new const std::string*[capacity];
    std::copy(data(), data() + size_, grown);
    release();
    heap_ = grown;
    capacity_ = capacity;
  }
  const std::string** items = data();
  std::copy_backward(items + index, items + size_, items + size_ + 1);
  items[index] = kept;
  ++size_;
  return {const_iterator(items + index), true};
}

PropertySet::size_type PropertySet::erase(const std::string& name) {
  const_iterator found = find(name);
  if (found == end()) return 0;
  erase(found);
  return 1;
}

PropertySet::const_iterator PropertySet::erase(const_iterator position) {
  const std::string** items = data();
  const auto index = static_cast<size_t>(position.at_ - items);
  std::copy(items + index + 1, items + size_, items + index);
  --size_;
  return const_iterator(items + index);
}

void PropertySet::clear() { size_ = 0; }

// Frees the heap list, if any; the size is the caller's.
void PropertySet::release() {
  if (capacity_ > kInline) delete[] heap_;
  capacity_ = kInline;
}

bool operator==(const PropertySet& a, const PropertySet& b) {
  // Names are interned: equal names are the same pointer.
  return a.size_ == b.size_ && std::equal(a.data(), a.data() + a.size_, b.data());
}

bool operator==(const PropertySet& a, const std::set<std::string>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace kavero
}  // namespace zel
