#include "base/spare_blocks.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace {

// A size no other user of the spare blocks has, so that the counts below
// are this test's alone.
using Blocks = SpareBlocks<40, 8>;

TEST(SpareBlocks, ABlockGivenBackIsTheNextOneTakenOnItsThread) {
  void* first = Blocks::take();
  void* second = Blocks::take();
  EXPECT_NE(first, second);
  const size_t before = Blocks::kept();
  Blocks::give_back(first);
  Blocks::give_back(second);
  EXPECT_EQ(Blocks::kept(), before + 2);
  // Last in, first out.
  EXPECT_EQ(Blocks::take(), second);
  EXPECT_EQ(Blocks::take(), first);
  EXPECT_EQ(Blocks::kept(), before);
  Blocks::give_back(first);
  Blocks::give_back(second);
}

TEST(SpareBlocks, AThreadKeepsAtMostItsLimitAndGivesTheRestToTheHeap) {
  std::vector<void*> taken;
  for (int i = 0; i < 20; ++i) taken.push_back(Blocks::take());
  for (void* block : taken) Blocks::give_back(block);
  EXPECT_EQ(Blocks::kept(), 8u);
  // Eight distinct blocks come back, then new ones.
  std::set<void*> again;
  for (int i = 0; i < 8; ++i) again.insert(Blocks::take());
  EXPECT_EQ(again.size(), 8u);
  EXPECT_EQ(Blocks::kept(), 0u);
  for (void* block : again) Blocks::give_back(block);
}

// A limit of many blocks: the room for their addresses grows as blocks
// come back, past its first size and several doublings, and every block
// kept is taken again, last given back first.
TEST(SpareBlocks, RoomForManyBlocksGrowsAsTheyComeBack) {
  using Many = SpareBlocks<40, 1000>;
  std::vector<void*> taken;
  for (int i = 0; i < 1100; ++i) taken.push_back(Many::take());
  for (void* block : taken) Many::give_back(block);
  EXPECT_EQ(Many::kept(), 1000u);
  for (size_t i = 1000; i > 0; --i) ASSERT_EQ(Many::take(), taken[i - 1]) << i;
  EXPECT_EQ(Many::kept(), 0u);
  for (size_t i = 0; i < 1000; ++i) Many::give_back(taken[i]);
}

TEST(SpareBlocks, BlocksMoveBetweenThreadsAndAThreadsSparesGoWithIt) {
  // Blocks taken here are given back on another thread, which keeps some
  // and frees them when it ends (the leak checker sees any left).
  std::vector<void*> taken;
  for (int i = 0; i < 12; ++i) taken.push_back(Blocks::take());
  size_t kept_there = 0;
  std::thread([&] {
    for (void* block : taken) Blocks::give_back(block);
    kept_there = Blocks::kept();
  }).join();
  EXPECT_EQ(kept_there, 8u);
}

TEST(SpareAllocator, ServesListsAndSharedOwnersWhoseNodesMoveBetweenThem) {
  using List = std::list<int, SpareAllocator<int>>;
  List a = {1, 2, 3};
  List b = {4};
  // Equal allocators: nodes move from one list to the other.
  b.splice(b.end(), a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b, (List{4, 1, 2, 3}));
  // Nodes given back are taken again by the next list.
  b.clear();
  List c(5, 7);
  EXPECT_EQ(c, List(5, 7));

  int deleted = 0;
  {
    std::shared_ptr<int> owner(new int(3), [&deleted](int* p) {
      ++deleted;
      delete p;
    }, SpareAllocator<int>());
    std::shared_ptr<int> copy = owner;
    EXPECT_EQ(*copy, 3);
  }
  EXPECT_EQ(deleted, 1);

  // Arrays come from the heap.
  SpareAllocator<uint64_t> arrays;
  uint64_t* many = arrays.allocate(100);
  many[99] = 1;
  arrays.deallocate(many, 100);
}

TEST(SpareAllocator, ArraysOfItsSizeComeFromTheBlocksAndOthersFromTheHeap) {
  using Arrays = SpareAllocator<uint32_t, 8, 16>;
  using Kept = SpareBlocks<16 * sizeof(uint32_t), 8>;
  using Ids = std::vector<uint32_t, Arrays>;
  const size_t kept_before = Kept::kept();
  const uint32_t* first = nullptr;
  {
    Ids ids;
    ids.reserve(16);
    first = ids.data();
    ids.assign(16, 7);
    // Growing past the block's room moves the ids to the heap and gives
    // the block back.
    ids.push_back(8);
    EXPECT_EQ(Kept::kept(), kept_before + 1);
    EXPECT_EQ(ids.size(), 17u);
    EXPECT_EQ(ids[15], 7u);
    EXPECT_EQ(ids[16], 8u);
  }
  EXPECT_EQ(Kept::kept(), kept_before + 1);
  // The next array of that size takes the block given back; another size
  // takes none.
  Ids again;
  again.reserve(16);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(Kept::kept(), kept_before);
  Ids other;
  other.reserve(15);
  EXPECT_EQ(Kept::kept(), kept_before);
}

}  // namespace
}  // namespace zel
