#include "analysis/id_list.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

// Random sorted inserts, appends, clears, assignments, copies and moves,
// run on IdLists and on std::vectors side by side: each list holds the
// same ids in the same order as its vector after every step, across the
// blocks' growth, and while blocks one list gives back are taken by
// another (the thread keeps small blocks for its next lists).
TEST(IdList, BehavesAsAStdVector) {
  uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  constexpr size_t kLists = 8;
  std::vector<IdList> lists(kLists);
  std::vector<std::vector<uint32_t>> vectors(kLists);
  for (int step = 0; step < 20000; ++step) {
    const size_t chosen = next() % kLists;
    IdList& list = lists[chosen];
    std::vector<uint32_t>& expected = vectors[chosen];
    const uint32_t id = next() % 40;
    switch (next() % 10) {
      case 0:
      case 1:
      case 2:
      case 3: {
        auto at = list.insert(std::upper_bound(list.begin(), list.end(), id), id);
        EXPECT_EQ(*at, id);
        expected.insert(std::upper_bound(expected.begin(), expected.end(), id), id);
        break;
      }
      case 4:
        list.push_back(id);
        expected.push_back(id);
        break;
      case 5:
        if (next() % 4 == 0) {
          list.clear();
          expected.clear();
        }
        break;
      case 6: {
        // Ascending and all different, so that a copy that misplaces an id
        // shows.
        std::vector<uint32_t> ids(next() % 6);
        for (size_t i = 0; i < ids.size(); ++i) ids[i] = id + static_cast<uint32_t>(i);
        list = ids;
        expected = ids;
        break;
      }
      case 7: {
        IdList copy(list);
        EXPECT_EQ(copy, list);
        list = std::move(copy);
        EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from list is empty.
        break;
      }
      case 8: {
        IdList other = {id, id + 1};
        other = list;
        list = other;
        break;
      }
      default:
        if (!expected.empty()) {
          const size_t i = next() % expected.size();
          list[i] = id;
          expected[i] = id;
        }
        break;
    }
    ASSERT_EQ(list.size(), expected.size());
    ASSERT_EQ(list.empty(), expected.empty());
    ASSERT_EQ(list.to_vector(), expected);
    for (size_t k = 0; k < kLists; ++k) ASSERT_EQ(lists[k], vectors[k]) << k;
  }
}

// A list given a part of its own ids, for every length on both sides of
// the few ids a list holds in place and of its first block's room: the
// ids are read before the list lets go of where they stood.
TEST(IdList, AssignedAPartOfItsOwnIds) {
  for (uint32_t length = 1; length <= 9; ++length) {
    for (uint32_t from = 0; from < length; ++from) {
      for (uint32_t to = from; to <= length; ++to) {
        IdList list;
        std::vector<uint32_t> expected;
        for (uint32_t id = 0; id < length; ++id) {
          list.push_back(10 + id);
          expected.push_back(10 + id);
        }
        list.assign(list.begin() + from, list.begin() + to);
        expected.assign(expected.begin() + from, expected.begin() + to);
        ASSERT_EQ(list, expected) << length << " " << from << " " << to;
        // Still a list that grows and shrinks.
        list.push_back(99);
        expected.push_back(99);
        ASSERT_EQ(list, expected) << length << " " << from << " " << to;
      }
    }
  }
}

TEST(IdList, ComparesWithVectorsAndLists) {
  const IdList empty;
  EXPECT_EQ(empty, std::vector<uint32_t>{});
  EXPECT_EQ(empty.begin(), empty.end());
  const IdList ids = {3, 5, 5};
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 5, 5}));
  EXPECT_NE(ids, (std::vector<uint32_t>{3, 5}));
  EXPECT_NE(ids, (std::vector<uint32_t>{3, 5, 6}));
  EXPECT_NE(ids, empty);
  EXPECT_EQ(ids, IdList(std::vector<uint32_t>{3, 5, 5}));
  IdList cleared = ids;
  cleared = std::vector<uint32_t>{};
  EXPECT_EQ(cleared, empty);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
