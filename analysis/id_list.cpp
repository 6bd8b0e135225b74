#include "analysis/id_list.h"

#include <algorithm>
#include <cstring>

#include "base/spare_blocks.h"

namespace zel {
namespace kavero {

namespace {

// Most lists hold a few ids: a token encoded by a domain gets one block,
// and gives it back when its document goes. Blocks of the smallest room
// are therefore kept per thread for the thread's next lists (SpareBlocks)
// instead of going back to the heap each: a document after another then
// takes its tokens' blocks from there. Larger blocks are arrays from the
// heap.
//
// A thread keeps up to a document's worth of them, not a paragraph's: one
// document of a whole book gives every token a block, and with a few
// thousand kept the next such document went to the heap for each of its
// tokens and back (about a tenth of its domain run at 10,000 rules). The
// limit, 2^18 blocks of 24 bytes and their addresses, holds at most some
// 8 MB per thread; a thread keeps only as many as it gave back at once.
constexpr uint32_t kSmallRoom = 4;
using SmallBlocks = SpareBlocks<sizeof(uint32_t) * (2 + kSmallRoom), size_t{1} << 18>;

// Copies up to kSmallRoom ids as two words that may overlap, not through a
// call: every token a domain encodes gets a few.
void copy_few(const uint32_t* from, size_t count, uint32_t* to) {
  static_assert(kSmallRoom <= 4, "two words of two ids cover the room");
  if (count >= 2) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + count - 2, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + count - 2, &tail, sizeof tail);
  } else if (count == 1) {
    to[0] = from[0];
  }
}

}  // namespace

IdList& IdList::operator=(IdList&& other) noexcept {
  if (this != &other) {
    release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

IdList::iterator IdList::insert(const_iterator position, uint32_t id) {
  const size_type at = static_cast<size_type>(position - begin());
  const size_type count = size();
  if (count == capacity()) reserve(count < 2 ? 2 : 2 * count);
  uint32_t* ids = block_ + kIds;
  std::memmove(ids + at + 1, ids + at, (count - at) * sizeof(uint32_t));
  ids[at] = id;
  block_[kSize] = static_cast<uint32_t>(count + 1);
  return ids + at;
}

void IdList::assign(const uint32_t* first, const uint32_t* last) {
  const size_type count = static_cast<size_type>(last - first);
  if (count == 0) {
    release();
    return;
  }
  if (block_ == nullptr && count <= kSmallRoom) {
    // An empty list given a few ids (every token a domain encodes): a
    // spare block at once.
    block_ = static_cast<uint32_t*>(SmallBlocks::take());
    block_[kCapacity] = kSmallRoom;
  } else if (count > capacity()) {
    // The source may not lie in this list's own block: copies of another
    // list or of a vector only.
    release();
    reserve(count);
  }
  if (count <= kSmallRoom) {
    copy_few(first, count, block_ + kIds);
  } else {
    std::copy(first, last, block_ + kIds);
  }
  block_[kSize] = static_cast<uint32_t>(count);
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
  block_ = block;
}

void IdList::give_back() {
  if (block_[kCapacity] == kSmallRoom) {
    SmallBlocks::give_back(block_);
  } else {
    delete[] block_;
  }
  block_ = nullptr;
}

}  // namespace kavero
}  // namespace zel
