#include "analysis/id_set.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

std::vector<uint32_t> items(const IdSet& set) { return std::vector<uint32_t>(set.begin(), set.end()); }

// Random insertions answered as std::set answers them.
TEST(IdSet, AnswersAsTheStandardSetDoes) {
  std::mt19937 random(20261212);
  IdSet set;
  std::set<uint32_t> reference;
  for (int step = 0; step < 5000; ++step) {
    // Ids of both kinds, some often repeated.
    const uint32_t id = (random() % 2 ? 0x10000000u : 0x20000000u) | (random() % 300);
    EXPECT_EQ(set.insert(id), reference.insert(id).second) << step;
    uint32_t probe = (random() % 2 ? 0x10000000u : 0x20000000u) | (random() % 300);
    // Now and then the ends of the id range, below and above every id.
    if (step % 7 == 0) probe = step % 14 == 0 ? 0 : ~uint32_t{0};
    EXPECT_EQ(set.count(probe), reference.count(probe)) << step;
    const auto bound = set.lower_bound(probe);
    const auto expected = reference.lower_bound(probe);
    ASSERT_EQ(bound == set.end(), expected == reference.end()) << step;
    if (bound != set.end()) {
      EXPECT_EQ(*bound, *expected) << step;
    }
  }
  EXPECT_EQ(set.size(), reference.size());
  EXPECT_EQ(items(set), std::vector<uint32_t>(reference.begin(), reference.end()));
  set.clear();
  EXPECT_TRUE(set.empty());
}

// The ids a set holds beyond a list, against std::set_difference: lists
// that are earlier copies of the set (it gained ids since, or none), and
// lists that also hold ids the set lacks, or are longer than it.
TEST(IdSet, IdsNotInAListAreTheStandardDifference) {
  std::mt19937 random(20261213);
  std::vector<uint32_t> fresh;
  for (int round = 0; round < 2000; ++round) {
    IdSet set;
    for (int k = static_cast<int>(random() % 40); k > 0; --k) set.insert(random() % 100);
    std::vector<uint32_t> seen;
    for (uint32_t id : set) {
      if (random() % 5 != 0) seen.push_back(id);
    }
    if (round % 3 == 0) {
      // Some ids the set does not hold.
      for (int k = static_cast<int>(random() % 4); k > 0; --k) seen.push_back(100 + random() % 50);
      seen.push_back(random() % 100);
      std::sort(seen.begin(), seen.end());
      seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    }
    std::vector<uint32_t> expected;
    std::set_difference(set.begin(), set.end(), seen.begin(), seen.end(),
                        std::back_inserter(expected));
    set.not_in(seen, fresh);
    EXPECT_EQ(fresh, expected) << "round " << round;
  }
}

// Ascending runs merged into a set, against the standard union: runs all
// before or after the set's ids, in a gap between them (as a sentence's
// token ids go in below its concept ids), between and among them, sharing
// ids with it, empty, or into an empty set.
TEST(IdSet, AnAscendingRunMergesAsTheStandardUnion) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 4000; ++round) {
    IdSet set;
    std::set<uint32_t> reference;
    // In the fourth kind of round the set's ids leave a gap from 150 to
    // 299 (ids 100-149 and 300-349), and the run falls into it, touching
    // its ends at times.
    const bool gap = round % 4 == 3;
    for (int k = static_cast<int>(random() % 30); k > 0; --k) {
      uint32_t id = 100 + random() % 100;
      if (gap && id >= 150) id += 150;
      set.insert(id);
      reference.insert(id);
    }
    // Below, above, across the set's range, or in its gap.
    const uint32_t low = round % 4 == 0 ? 0 : round % 4 == 1 ? 200 : round % 4 == 2 ? 90 : 149;
    const uint32_t span = round % 4 == 2 ? 130 : round % 4 == 3 ? 152 : 100;
    std::set<uint32_t> run;
    for (int k = static_cast<int>(random() % 30); k > 0; --k) run.insert(low + random() % span);
    const std::vector<uint32_t> added(run.begin(), run.end());
    set.insert_ascending(added.data(), added.data() + added.size());
    reference.insert(run.begin(), run.end());
    EXPECT_EQ(items(set), std::vector<uint32_t>(reference.begin(), reference.end()))
        << "round " << round;
  }
}

TEST(IdSet, MadeFromAnyOrderKeepsEachIdOnce) {
  EXPECT_EQ(items(IdSet{5, 3, 5, 1, 3}), (std::vector<uint32_t>{1, 3, 5}));
  const std::set<uint32_t> from = {9, 2};
  EXPECT_EQ(items(IdSet(from.begin(), from.end())), (std::vector<uint32_t>{2, 9}));
  EXPECT_EQ(IdSet({4, 2}), IdSet({2, 4}));
  EXPECT_NE(IdSet({4, 2}), IdSet({2}));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
