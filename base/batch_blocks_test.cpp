#include "base/batch_blocks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace {

// Each test has a size of its own, so that the batch counts are its alone.

TEST(BatchBlocks, BlocksAreDistinctAlignedAndWholeAcrossBatches) {
  using Blocks = BatchBlocks<40, 4>;
  std::vector<void*> taken;
  for (int i = 0; i < 10; ++i) {
    void* block = Blocks::take();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
    // Every byte is the block's own: a neighbour's fill would overwrite it.
    std::memset(block, i + 1, 40);
    taken.push_back(block);
  }
  EXPECT_EQ(std::set<void*>(taken.begin(), taken.end()).size(), taken.size());
  for (int i = 0; i < 10; ++i) {
    const auto* bytes = static_cast<const unsigned char*>(taken[i]);
    for (int k = 0; k < 40; ++k) ASSERT_EQ(bytes[k], i + 1) << "block " << i << " byte " << k;
  }
  // Ten blocks of four to a batch: three batches.
  EXPECT_EQ(Blocks::batches(), 3u);
  for (void* block : taken) Blocks::give_back(block);
  // The thread's current batch stays for the next block; the others went.
  EXPECT_EQ(Blocks::batches(), 1u);
}

// Blocks of a pointer's alignment lie a pointer's header apart: what a
// block costs beyond its size is the header alone.
TEST(BatchBlocks, BlocksOfAPointersAlignmentLieOneHeaderApart) {
  using Blocks = BatchBlocks<104, 5, alignof(void*)>;
  std::vector<char*> taken;
  for (int i = 0; i < 5; ++i) {
    char* block = static_cast<char*>(Blocks::take());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void*), 0u);
    std::memset(block, i + 1, 104);
    taken.push_back(block);
  }
  for (int i = 1; i < 5; ++i) EXPECT_EQ(taken[i] - taken[i - 1], static_cast<std::ptrdiff_t>(104 + sizeof(void*)));
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 104; ++k) ASSERT_EQ(taken[i][k], i + 1) << "block " << i << " byte " << k;
  }
  EXPECT_EQ(Blocks::batches(), 1u);
  // The full batch goes with its blocks once the next block opens another.
  void* next = Blocks::take();
  EXPECT_EQ(Blocks::batches(), 2u);
  for (char* block : taken) Blocks::give_back(block);
  EXPECT_EQ(Blocks::batches(), 1u);
  Blocks::give_back(next);
}

TEST(BatchBlocks, ABatchStaysWhileOneOfItsBlocksIsHeld) {
  using Blocks = BatchBlocks<24, 2>;
  void* first = Blocks::take();
  void* second = Blocks::take();
  void* third = Blocks::take();  // opens the second batch
  EXPECT_EQ(Blocks::batches(), 2u);
  Blocks::give_back(second);
  EXPECT_EQ(Blocks::batches(), 2u);
  Blocks::give_back(first);
  EXPECT_EQ(Blocks::batches(), 1u);
  Blocks::give_back(third);
  EXPECT_EQ(Blocks::batches(), 1u);
  Blocks::give_back(nullptr);
}

TEST(BatchBlocks, BlocksGivenBackOnAnotherThreadFreeTheirBatches) {
  using Blocks = BatchBlocks<56, 3>;
  std::vector<void*> taken;
  std::thread maker([&taken] {
    for (int i = 0; i < 7; ++i) taken.push_back(Blocks::take());
  });
  maker.join();
  // The thread has ended; its batches live on with their blocks.
  EXPECT_EQ(Blocks::batches(), 3u);
  for (void* block : taken) Blocks::give_back(block);
  EXPECT_EQ(Blocks::batches(), 0u);
}

}  // namespace
}  // namespace zel
