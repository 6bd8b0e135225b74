// Memory blocks of one size kept per thread for reuse.
//
// A domain run makes and drops small objects by the hundred thousand: a
// token's ids, a candidate list's nodes, the shared owner of a matcher.
// Each would be one trip to the heap and one back. A block given back here
// goes to the spares of the thread that gives it back, and the next request
// for a block of that size on that thread takes it from there: a document
// after another takes the blocks the one before gave back.
//
// SpareBlocks<kBytes, kKept> keeps at most kKept blocks of kBytes per
// thread; one more goes back to the heap. Blocks come from ::operator new
// and may be given back on any thread. The kept blocks' addresses stand in
// an array of the thread's (grown as blocks come back, up to room for
// kKept), last given back on top: taking one reads the
// array only, not the block, whose memory is usually cold by the time it is
// taken again (a token's ids are given back with its document and taken for
// a token of a later one), so the caller's first write to it is the only
// access that waits for it. Kept blocks stay poisoned for the address
// sanitizer, so a block used after it was given back is reported. A block
// given back while its thread ends, after the thread's spares were freed,
// goes to the heap.
//
// SpareAllocator<T> is a standard allocator that takes single objects from
// SpareBlocks<sizeof(T)> (a list's nodes, a shared pointer's owner block)
// and arrays from the heap. SpareAllocator<T, kKept, kElements> takes the
// arrays of exactly kElements objects from the blocks instead, and every
// other size from the heap: for a vector whose first room is made for
// kElements at once, made and dropped with every sentence of every
// document. All such allocators of one kind are equal: memory one takes
// any other may give back.

#ifndef KAVERO_BASE_SPARE_BLOCKS_H_
#define KAVERO_BASE_SPARE_BLOCKS_H_

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <new>

namespace zel {

template <size_t kBytes, size_t kKept>
class SpareBlocks {
 public:
  // A block of kBytes: a kept one, or one from the heap.
  static void* take() {
    if (!gone()) {
      SpareBlocks& spares = of_thread();
      if (spares.count_ != 0) {
        void* block = spares.kept_[--spares.count_];
        ASAN_UNPOISON_MEMORY_REGION(block, kBytes);
        return block;
      }
    }
    return ::operator new(kBytes);
  }

  // Keeps a block take() gave (on any thread) unless the thread keeps
  // kKept already; then it goes back to the heap.
  static void give_back(void* block) {
    if (!gone()) {
      SpareBlocks& spares = of_thread();
      if (spares.count_ < kKept && (spares.count_ < spares.room_ || spares.grow())) {
        ASAN_POISON_MEMORY_REGION(block, kBytes);
        spares.kept_[spares.count_++] = block;
        return;
      }
    }
    ::operator delete(block);
  }

  // The number of blocks the calling thread keeps.
  static size_t kept() { return gone() ? 0 : of_thread().count_; }

 private:
  SpareBlocks() = default;
  ~SpareBlocks() {
    gone() = true;
    while (count_ != 0) {
      void* block = kept_[--count_];
      ASAN_UNPOISON_MEMORY_REGION(block, kBytes);
      ::operator delete(block);
    }
    delete[] kept_;
  }

  // Set once the thread's spares are freed; a plain flag, readable until
  // the thread ends.
  static bool& gone() {
    thread_local bool flag = false;
    return flag;
  }
  static SpareBlocks& of_thread() {
    thread_local SpareBlocks spares;
    return spares;
  }

  // Makes room for more kept addresses: kFirstRoom when the thread first
  // keeps a block, then twice as many each time, up to kKept, so that a
  // limit of many blocks costs memory only for the blocks a thread gave
  // back at once. False when the memory is not there.
  bool grow() {
    const size_t room = room_ == 0 ? (kKept < kFirstRoom ? kKept : kFirstRoom)
                                   : (kKept / 2 < room_ ? kKept : 2 * room_);
    void** kept = new (std::nothrow) void*[room];
    if (kept == nullptr) return false;
    for (size_t i = 0; i < count_; ++i) kept[i] = kept_[i];
    delete[] kept_;
    kept_ = kept;
    room_ = room;
    return true;
  }

  static constexpr size_t kFirstRoom = 256;
  // Room for room_ addresses, the first count_ of them kept blocks.
  void** kept_ = nullptr;
  size_t room_ = 0;
  size_t count_ = 0;
};

template <class T, size_t kKept = 4096, size_t kElements = 1>
class SpareAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "blocks have the heap's alignment");
  static_assert(kElements != 0, "a block holds at least one object");
  using Blocks = SpareBlocks<kElements * sizeof(T), kKept>;

 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = SpareAllocator<U, kKept, kElements>;
  };

  SpareAllocator() = default;
  template <class U>
  SpareAllocator(const SpareAllocator<U, kKept, kElements>&) noexcept {}  // NOLINT: rebinding

  T* allocate(size_t n) {
    if (n == kElements) return static_cast<T*>(Blocks::take());
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n == kElements) {
      Blocks::give_back(p);
    } else {
      ::operator delete(p);
    }
  }

  template <class U>
  bool operator==(const SpareAllocator<U, kKept, kElements>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const SpareAllocator<U, kKept, kElements>&) const noexcept {
    return false;
  }
};

}  // namespace zel

#endif  // KAVERO_BASE_SPARE_BLOCKS_H_
