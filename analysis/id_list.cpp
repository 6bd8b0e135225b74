#include "analysis/id_list.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>

namespace zel {
namespace kavero {

namespace {

// Most lists hold a few ids: a token encoded by a domain gets one block,
// and gives it back when its document goes. Blocks of the smallest room
// are therefore kept, per thread, for the thread's next lists, instead of
// going back to the heap each: a document after another then takes its
// tokens' blocks from there. Kept blocks are linked through their first
// bytes and stay poisoned for the address sanitizer while kept. A thread
// keeps at most kKeptBlocks; a block given back while the thread ends,
// after its spares were destroyed, goes back to the heap.
constexpr uint32_t kSmallRoom = 4;
constexpr size_t kKeptBlocks = 4096;

class SpareBlocks {
 public:
  // A kept block, or null.
  uint32_t* take() {
    if (head_ == nullptr) return nullptr;
    uint32_t* block = head_;
    ASAN_UNPOISON_MEMORY_REGION(block, kBytes);
    std::memcpy(&head_, block, sizeof head_);
    --count_;
    return block;
  }
  // Keeps the block unless enough are kept; false when it was not kept.
  bool keep(uint32_t* block) {
    if (count_ == kKeptBlocks) return false;
    std::memcpy(block, &head_, sizeof head_);
    ASAN_POISON_MEMORY_REGION(block, kBytes);
    head_ = block;
    ++count_;
    return true;
  }
  ~SpareBlocks() {
    gone() = true;
    while (uint32_t* block = take()) delete[] block;
  }

  // Set once the thread's spares are destroyed; a plain flag, readable
  // until the thread ends.
  static bool& gone() {
    thread_local bool flag = false;
    return flag;
  }

 private:
  // The block's two header words (length and room), then its ids.
  static constexpr size_t kBytes = sizeof(uint32_t) * (2 + kSmallRoom);
  uint32_t* head_ = nullptr;
  size_t count_ = 0;
};

SpareBlocks* spare_blocks() {
  if (SpareBlocks::gone()) return nullptr;
  thread_local SpareBlocks spares;
  return &spares;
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
  if (count > capacity()) {
    // The source may not lie in this list's own block: copies of another
    // list or of a vector only.
    release();
    reserve(count);
  }
  std::copy(first, last, block_ + kIds);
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
    if (SpareBlocks* spares = spare_blocks()) block = spares->take();
  }
  if (block == nullptr) block = new uint32_t[kIds + count];
  const size_type held = size();
  if (held > 0) std::copy(begin(), end(), block + kIds);
  block[kSize] = static_cast<uint32_t>(held);
  block[kCapacity] = static_cast<uint32_t>(count);
  release();
  block_ = block;
}

void IdList::give_back() {
  SpareBlocks* spares = block_[kCapacity] == kSmallRoom ? spare_blocks() : nullptr;
  if (spares == nullptr || !spares->keep(block_)) delete[] block_;
  block_ = nullptr;
}

}  // namespace kavero
}  // namespace zel
