// Memory blocks of one size for objects made together and freed together.
//
// A domain run gives each sentence of a document some state that lives
// only as long as the run. Taken one by one from the heap, those blocks
// lie among the concepts the run makes; freed at the end of the run, they
// leave holes of their size between objects that stay, which the heap can
// neither give back to the system nor fill with the large blocks that come
// next (the result JSON). A large document keeps megabytes so.
//
// BatchBlocks<kBytes, kPerBatch, kAlign> takes blocks in order from batches of
// kPerBatch blocks, one batch at a time per thread, and gives a batch back
// to the heap when its last block comes back and the thread took the
// batch's last one. Blocks freed together thus free whole batches, which
// the heap can reuse or give back. A block may be given back on any thread.
// A block of a batch whose others are still held keeps the whole batch:
// the batches suit objects that go together, not long-lived ones.
//
// Blocks lie next to each other at kAlign (by default the heap's
// alignment, at least a pointer's), each after a header of kAlign bytes
// that names its batch. A document's concepts, hundreds of thousands of
// small objects, so cost what the heap's own header would, and one trip to
// the heap per batch instead of one each.

#ifndef KAVERO_BASE_BATCH_BLOCKS_H_
#define KAVERO_BASE_BATCH_BLOCKS_H_

#include <atomic>
#include <cstddef>
#include <new>

namespace zel {

template <size_t kBytes, size_t kPerBatch, size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__>
class BatchBlocks {
  static_assert(kPerBatch != 0, "a batch holds at least one block");
  static_assert((kAlign & (kAlign - 1)) == 0 && kAlign >= alignof(void*) &&
                    kAlign <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "blocks are aligned at a power of two from a pointer's alignment to the heap's");

 public:
  // A block of kBytes, aligned at kAlign.
  static void* take() {
    Current& current = of_thread();
    if (current.batch == nullptr || current.batch->used == kPerBatch) {
      Batch* batch = new Batch;
      if (current.batch != nullptr) release(current.batch);
      current.batch = batch;
    }
    Batch* batch = current.batch;
    char* slot = batch->slots + batch->used++ * kSlot;
    *reinterpret_cast<Batch**>(slot) = batch;
    batch->held.fetch_add(1, std::memory_order_relaxed);
    return slot + kHeader;
  }

  // Gives back a block take() gave, on any thread.
  static void give_back(void* block) noexcept {
    if (block == nullptr) return;
    release(*reinterpret_cast<Batch**>(static_cast<char*>(block) - kHeader));
  }

  // The number of batches in the process that still hold memory.
  static size_t batches() { return live().load(std::memory_order_relaxed); }

 private:
  // Each block is preceded by the address of its batch, in a header of the
  // blocks' alignment so that the block keeps it.
  static constexpr size_t kHeader = kAlign;
  static constexpr size_t kSlot = (kHeader + kBytes + kAlign - 1) / kAlign * kAlign;

  struct Batch {
    Batch() { live().fetch_add(1, std::memory_order_relaxed); }
    ~Batch() { live().fetch_sub(1, std::memory_order_relaxed); }
    // The blocks taken and not given back, plus one while the batch is its
    // thread's current one.
    std::atomic<size_t> held{1};
    size_t used = 0;
    alignas(kAlign) char slots[kPerBatch * kSlot];
  };

  struct Current {
    Batch* batch = nullptr;
    ~Current() {
      if (batch != nullptr) release(batch);
    }
  };

  static void release(Batch* batch) noexcept {
    if (batch->held.fetch_sub(1, std::memory_order_acq_rel) == 1) delete batch;
  }
  static Current& of_thread() {
    thread_local Current current;
    return current;
  }
  static std::atomic<size_t>& live() {
    static std::atomic<size_t> count{0};
    return count;
  }
};

}  // namespace zel

#endif  // KAVERO_BASE_BATCH_BLOCKS_H_
