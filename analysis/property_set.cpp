#include "analysis/property_set.h"

#include <algorithm>

namespace zel {
namespace kavero {

namespace {

bool less(const NameEntry* a, std::string_view b) { return a->first < b; }

// The room of a heap block for `count` names: a power of two, at least
// two. A block holding `count` names has at least this room, so an insert
// can tell from the count alone whether the block is full.
size_t room_for(size_t count) {
  size_t room = 2;
  while (room < count) room *= 2;
  return room;
}

// A block with room for `room` names after its count; the caller fills it.
uintptr_t* new_block(size_t room) {
  return static_cast<uintptr_t*>(::operator new(sizeof(uintptr_t) * (1 + room)));
}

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
  const size_type count = other.size();
  const NameEntry* const* names = other.data();
  // The block first: nothing is held or let go if it cannot be had.
  uintptr_t* kept = count <= 1 ? nullptr : new_block(room_for(count));
  release();
  for (size_type i = 0; i < count; ++i) hold_name_again(names[i]);
  if (kept == nullptr) {
    single_ = count == 0 ? nullptr : names[0];
  } else {
    std::copy(names, names + count, names_of(kept));
    set_heap(kept, count);
  }
  return *this;
}

PropertySet& PropertySet::operator=(PropertySet&& other) noexcept {
  if (this == &other) return *this;
  release();
  single_ = other.single_;
  other.single_ = nullptr;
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

void PropertySet::set_heap(uintptr_t* kept, size_type count) {
  kept[0] = count;
  single_ = reinterpret_cast<const NameEntry*>(reinterpret_cast<uintptr_t>(kept) | 1);
}

const NameEntry* const* PropertySet::lower_bound(std::string_view name) const {
  return std::lower_bound(data(), data() + size(), name, less);
}

PropertySet::size_type PropertySet::count(const std::string& name) const {
  const NameEntry* const* at = lower_bound(name);
  return at != data() + size() && (*at)->first == name ? 1 : 0;
}

PropertySet::const_iterator PropertySet::find(const std::string& name) const {
  const NameEntry* const* at = lower_bound(name);
  return at != data() + size() && (*at)->first == name ? const_iterator(at) : end();
}

std::pair<PropertySet::const_iterator, bool> PropertySet::insert(const std::string& name,
                                                                 NameLife life) {
  const auto index = static_cast<size_type>(lower_bound(name) - data());
  if (index != size() && data()[index]->first == name) {
    return {const_iterator(data() + index), false};
  }
  const NameEntry* entry = intern_name(name, life);
  try {
    return {place(index, entry), true};
  } catch (...) {
    release_name(entry);
    throw;
  }
}

void PropertySet::insert(const_iterator first, const_iterator last) {
  for (; first != last; ++first) {
    const NameEntry* entry = *first.at_;
    const auto index = static_cast<size_type>(lower_bound(entry->first) - data());
    if (index != size() && data()[index] == entry) continue;
    place(index, entry);
    hold_name_again(entry);
  }
}

PropertySet::const_iterator PropertySet::place(size_type index, const NameEntry* entry) {
  const size_type count = size();
  if (!on_heap() && count == 0) {
    single_ = entry;
    return const_iterator(&single_);
  }
  uintptr_t* kept = on_heap() ? block() : nullptr;
  if (kept == nullptr || count == room_for(count)) {
    // One name in place, or a full block: move to a block with room for
    // one more.
    uintptr_t* grown = new_block(room_for(count + 1));
    std::copy(data(), data() + count, names_of(grown));
    if (kept != nullptr) ::operator delete(kept);
    kept = grown;
  }
  const NameEntry** names = names_of(kept);
  std::copy_backward(names + index, names + count, names + count + 1);
  names[index] = entry;
  set_heap(kept, count + 1);
  return const_iterator(names + index);
}

PropertySet::size_type PropertySet::erase(const std::string& name) {
  const_iterator found = find(name);
  if (found == end()) return 0;
  erase(found);
  return 1;
}

PropertySet::const_iterator PropertySet::erase(const_iterator position) {
  const size_type count = size();
  const NameEntry** names = data();
  const auto index = static_cast<size_type>(position.at_ - names);
  release_name(names[index]);
  std::copy(names + index + 1, names + count, names + index);
  if (on_heap()) {
    // A block keeps the set even when one name or none is left: the
    // positions after the erased one stay valid.
    set_heap(block(), count - 1);
  } else {
    single_ = nullptr;
  }
  return const_iterator(names + index);
}

void PropertySet::clear() { release(); }

void PropertySet::release() {
  const NameEntry* const* names = data();
  for (size_type i = 0, count = size(); i < count; ++i) release_name(names[i]);
  if (on_heap()) ::operator delete(block());
  single_ = nullptr;
}

bool operator==(const PropertySet& a, const PropertySet& b) {
  // Equal names in the table are one entry.
  return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}
bool operator==(const PropertySet& a, const std::set<std::string>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace kavero
}  // namespace zel
