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
// run on an IdList and on a std::vector side by side: the two hold the
// same ids in the same order after every step, across the block's growth.
TEST(IdList, BehavesAsAStdVector) {
  uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  IdList list;
  std::vector<uint32_t> expected;
  for (int step = 0; step < 5000; ++step) {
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
        std::vector<uint32_t> ids(next() % 6, id);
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
    ASSERT_EQ(list, expected);
    ASSERT_EQ(list.to_vector(), expected);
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
