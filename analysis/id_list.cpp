#include "analysis/id_list.h"

#include <algorithm>
#include <cstring>

#include "base/spare_blocks.h"

namespace zel {
namespace kavero {

namespace {

// A list of more ids than the list holds in place gets a block, and gives
// it back when its document goes. Blocks of the smallest room are kept per
// thread for the thread's next lists (SpareBlocks) instead of going back to
// the heap each: a document after another then takes its tokens' blocks
// from there. Larger blocks are arrays from the heap.
//
// A thread keeps up to a document's worth of them, not a paragraph's: one
// document of a whole book may give a block to every token of more than
// three ids, and with a few thousand kept the next such document went to
// the heap for each of them and back. The limit, 2^18 blocks of 24 bytes
// and their addresses, holds at most some 8 MB per thread; a thread keeps
// only as many as it gave back at once.
constexpr uint32_t kSmallRoom = 4;
using SmallBlocks = SpareBlocks<sizeof(uint32_t) * (2 + kSmallRoom), size_t{1} << 18>;

}  // namespace

IdList& IdList::operator=(IdList&& other) noexcept {
  if (this != &other) {
    release();
    take(other);
  }
  return *this;
}

IdList::iterator IdList::insert(const_iterator position, uint32_t id) {
  const size_type at = static_cast<size_type>(position - begin());
  const size_type count = size();
  if (count == capacity()) reserve(count < kSmallRoom ? kSmallRoom : 2 * count);
  uint32_t* ids = begin();
  std::memmove(ids + at + 1, ids + at, (count - at) * sizeof(uint32_t));
  ids[at] = id;
  if (in_block()) {
    block()[kSize] = static_cast<uint32_t>(count + 1);
  } else {
    words_[0] = static_cast<uint32_t>(count + 1);
  }
  return ids + at;
}

void IdList::assign_to_block(const uint32_t* first, size_type count) {
  if (count == 0) {
    release();
    return;
  }
  if (count > capacity()) {
    // More than the list has room for: the source cannot lie in the list
    // itself.
    release();
    reserve(count);
  }
  uint32_t* ids = begin();
  // The source may be a part of this list's own block.
  std::memmove(ids, first, count * sizeof(uint32_t));
  block()[kSize] = static_cast<uint32_t>(count);
}

bool IdList::equal(const IdList& a, const uint32_t* ids, size_type count) {
  return a.size() == count && std::equal(a.begin(), a.end(), ids);
}

void IdList::reserve(size_type count) {
  if (count <= capacity()) return;
  uint32_t* block = nullptr;
  if (count <= kSmallRoom) {
    count = kSmallRoom;
    block = static_cast<uint32_t*>(SmallBlocks::take());
  } else {
    block = new uint32_t[kIds + count];
  }
  const size_type held = size();
  if (held > 0) std::copy(begin(), end(), block + kIds);
  block[kSize] = static_cast<uint32_t>(held);
  block[kCapacity] = static_cast<uint32_t>(count);
  release();
  set_block(block);
}

void IdList::give_back() {
  uint32_t* const held = block();
  if (held[kCapacity] == kSmallRoom) {
    SmallBlocks::give_back(held);
  } else {
    delete[] held;
  }
  words_[0] = 0;
}

}  // namespace kavero
}  // namespace zel
