#include "analysis/stream_offset_table.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

using Entries = std::vector<std::pair<uint64_t, uint64_t>>;

template <class Table>
Entries entries(const Table& table) {
  return Entries(table.begin(), table.end());
}

// Against the standard ordered containers, with keys mostly ascending and
// now and then going back (fixed seed): every entry in the same order, and
// every lookup with the same answer.
TEST(StreamOffsetTable, AnswersAsTheStandardContainersDo) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 20; ++round) {
    StreamOffsetTable<uint32_t, uint64_t, true> multi;
    StreamOffsetTable<uint64_t, uint64_t, false> unique;
    std::multimap<uint32_t, uint64_t> std_multi;
    std::map<uint64_t, uint64_t> std_unique;
    uint32_t key = 0;
    for (uint64_t value = 0; value < 200; ++value) {
      const uint32_t step = random() % 10;
      key = step == 0 ? random() % (key + 1) : key + step % 3;
      multi.emplace(key, value);
      unique.emplace(key, value);
      std_multi.emplace(key, value);
      std_unique.emplace(key, value);
    }
    ASSERT_EQ(entries(multi), entries(std_multi)) << round;
    ASSERT_EQ(entries(unique), entries(std_unique)) << round;
    for (uint32_t k = 0; k <= key + 1; ++k) {
      const auto range = multi.equal_range(k);
      const auto std_range = std_multi.equal_range(k);
      EXPECT_EQ(Entries(range.first, range.second), Entries(std_range.first, std_range.second))
          << k;
      EXPECT_EQ(multi.find(k) == multi.end(), std_multi.find(k) == std_multi.end()) << k;
      if (multi.find(k) != multi.end()) {
        EXPECT_EQ(multi.find(k)->second, std_multi.lower_bound(k)->second) << k;
      }
      EXPECT_EQ(multi.lower_bound(k) - multi.begin(),
                std::distance(std_multi.begin(), std_multi.lower_bound(k)));
      const auto found = unique.find(k);
      const auto std_found = std_unique.find(k);
      ASSERT_EQ(found == unique.end(), std_found == std_unique.end()) << k;
      if (found != unique.end()) {
        EXPECT_EQ(found->second, std_found->second) << k;
      }
    }
    for (uint32_t k = 0; k <= key; k += 7) {
      EXPECT_EQ(multi.erase(k), std_multi.erase(k)) << k;
      EXPECT_EQ(unique.erase(k), std_unique.erase(k)) << k;
    }
    EXPECT_EQ(entries(multi), entries(std_multi)) << round;
    EXPECT_EQ(entries(unique), entries(std_unique)) << round;
  }
}

// Values and keys past 32 bits: the table moves to full-width entries when
// the first comes and answers as before, for the entries it held already
// and for those that come after.
TEST(StreamOffsetTable, KeepsEntriesPast32BitsWholeAmongSmallerOnes) {
  constexpr uint64_t kLarge = uint64_t{1} << 32;
  for (const uint64_t first_large : {uint64_t{0}, uint64_t{5}, uint64_t{9}}) {
    SCOPED_TRACE(first_large);
    StreamOffsetTable<uint32_t, uint64_t, true> multi;
    StreamOffsetTable<uint64_t, uint64_t, false> unique;
    std::multimap<uint32_t, uint64_t> std_multi;
    std::map<uint64_t, uint64_t> std_unique;
    for (uint64_t k = 0; k < 10; ++k) {
      const uint64_t value = k >= first_large ? kLarge + k : k;
      // Every third key goes back, so that some entries go in before others.
      const uint64_t key = k % 3 == 2 ? k - 2 : k;
      multi.emplace(static_cast<uint32_t>(key), value);
      std_multi.emplace(static_cast<uint32_t>(key), value);
      const uint64_t wide_key = k >= first_large ? kLarge + key : key;
      unique.emplace(wide_key, value);
      std_unique.emplace(wide_key, value);
    }
    EXPECT_EQ(entries(multi), entries(std_multi));
    EXPECT_EQ(entries(unique), entries(std_unique));
    for (const auto& [key, value] : std_unique) {
      ASSERT_NE(unique.find(key), unique.end()) << key;
      EXPECT_EQ(unique.find(key)->second, value) << key;
    }
    EXPECT_EQ(unique.find(kLarge - 1), unique.end());
    const auto range = multi.equal_range(3);
    const auto std_range = std_multi.equal_range(3);
    EXPECT_EQ(Entries(range.first, range.second), Entries(std_range.first, std_range.second));
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
