#include "matcher/id_pair_lists.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

using Pair = std::pair<uint32_t, uint32_t>;
using Kept = std::map<Pair, std::vector<int>>;

// The values a search gives, all of them, sorted.
template <typename Search>
std::vector<int> found_by(Search search) {
  std::vector<int> values;
  search([&values](const int* begin, const int* end) { values.insert(values.end(), begin, end); });
  std::sort(values.begin(), values.end());
  return values;
}

// What a search must give: the values of every kept pair the predicate
// takes, sorted.
template <typename Takes>
std::vector<int> expected(const Kept& kept, Takes takes) {
  std::vector<int> values;
  for (const auto& [pair, list] : kept) {
    if (takes(pair)) values.insert(values.end(), list.begin(), list.end());
  }
  std::sort(values.begin(), values.end());
  return values;
}

bool holds(const std::vector<uint32_t>& ids, uint32_t id) {
  return std::binary_search(ids.begin(), ids.end(), id);
}

// Ids of two kinds (the token and the concept bit of sentence ids) over few
// low bits, so that ids of both kinds often share them.
uint32_t random_id(std::mt19937& random) {
  const uint32_t kind = std::uniform_int_distribution<uint32_t>(0, 2)(random);
  const uint32_t low = std::uniform_int_distribution<uint32_t>(1, 300)(random);
  return kind == 0 ? low : (kind == 1 ? 0x10000000u | low : 0x20000000u | low);
}

std::vector<uint32_t> random_set(std::mt19937& random, size_t most) {
  std::vector<uint32_t> ids;
  const size_t count = std::uniform_int_distribution<size_t>(0, most)(random);
  for (size_t k = 0; k < count; ++k) ids.push_back(random_id(random));
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Every search against a search of the kept pairs one by one, over random
// pairs (some added more than once, with several values) and random sets:
// tables of a few pairs (searched by looking each pair up in a set of many
// more ids) to tables of thousands, sets that hold some kept pairs whole or
// in part. With seeds 8 and 9 the pairs are those of rules that begin with
// a concept: a concept id of a narrow range first, a token id second, so
// that most ids of a set lie outside the first ids' range, and the least
// and greatest first ids are often among them.
TEST(IdPairLists, SearchesFindWhatLookingAtEveryPairFinds) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}) {
    std::mt19937 random(seed);
    IdPairLists<int> lists;
    IdPairLists<int> masked;
    masked.keep_second_masks();
    Kept kept;
    std::vector<Pair> added;
    const bool concepts_first = seed >= 8;
    const int pairs = seed == 4 ? 20000
                      : seed == 8 ? 40
                      : seed == 9 ? 3000
                      : seed >= 5 ? 1 + 6 * static_cast<int>(seed - 5)
                                  : 50 * static_cast<int>(seed);
    const auto new_pair = [&] {
      if (!concepts_first) return Pair{random_id(random), random_id(random)};
      const uint32_t concept_id =
          0x20000000u | std::uniform_int_distribution<uint32_t>(100, 110)(random);
      const uint32_t token_id =
          0x10000000u | std::uniform_int_distribution<uint32_t>(1, 300)(random);
      return Pair{concept_id, token_id};
    };
    for (int value = 0; value < pairs; ++value) {
      // A pair added before again now and then, with another value.
      const Pair pair = !added.empty() && random() % 5 == 0 ? added[random() % added.size()]
                                                             : new_pair();
      lists.add(pair.first, pair.second, value);
      masked.add(pair.first, pair.second, value);
      kept[pair].push_back(value);
      added.push_back(pair);
    }
    lists.finish();
    masked.finish();
    for (int round = 0; round < 300; ++round) {
      const std::vector<uint32_t> a = random_set(random, 8);
      std::vector<uint32_t> b = random_set(random, round % 2 == 0 ? 60 : 150);
      for (int k = random() % 4; k > 0; --k) {
        const Pair& pair = added[random() % added.size()];
        b.push_back(pair.first);
        if (random() % 3 != 0) b.push_back(pair.second);
      }
      std::sort(b.begin(), b.end());
      b.erase(std::unique(b.begin(), b.end()), b.end());
      EXPECT_EQ(found_by([&](auto found) { lists.for_each_across(a, b, found); }),
                expected(kept, [&](const Pair& p) { return holds(a, p.first) && holds(b, p.second); }))
          << "seed " << seed << ", round " << round;
      // In two halves: the keys past the filters, then each looked up;
      // with the masks of second ids kept, given the mask of `b`.
      EXPECT_EQ(found_by([&](auto found) {
                  std::vector<uint64_t> keys;
                  lists.keys_across(a, b, keys);
                  for (uint64_t key : keys) lists.find_key(key, found);
                }),
                expected(kept, [&](const Pair& p) { return holds(a, p.first) && holds(b, p.second); }))
          << "seed " << seed << ", round " << round;
      uint64_t b_mask = 0;
      for (uint32_t id : b) b_mask |= id_mask_bit(id);
      EXPECT_EQ(found_by([&](auto found) {
                  std::vector<uint64_t> keys;
                  masked.keys_across(a, b, b_mask, keys);
                  for (uint64_t key : keys) masked.find_key(key, found);
                }),
                expected(kept, [&](const Pair& p) { return holds(a, p.first) && holds(b, p.second); }))
          << "seed " << seed << ", round " << round;
      EXPECT_EQ(found_by([&](auto found) { lists.for_each_in(b, found); }),
                expected(kept, [&](const Pair& p) { return holds(b, p.first) && holds(b, p.second); }))
          << "seed " << seed << ", round " << round;
      // The fresh ids are a part of the set; the pairs with one of them.
      std::vector<uint32_t> fresh;
      for (uint32_t id : b) {
        if (random() % 4 == 0) fresh.push_back(id);
      }
      EXPECT_EQ(found_by([&](auto found) { lists.for_each_with(b, fresh, found); }),
                expected(kept,
                         [&](const Pair& p) {
                           return holds(b, p.first) && holds(b, p.second) &&
                                  (holds(fresh, p.first) || holds(fresh, p.second));
                         }))
          << "seed " << seed << ", round " << round;
    }
  }
}

TEST(IdPairLists, ValuesOfAPairKeepTheOrderAddedAndFirstIdsAreListedOnce) {
  IdPairLists<int> lists;
  EXPECT_TRUE(lists.empty());
  lists.add(7, 9, 3);
  lists.add(5, 9, 1);
  lists.add(7, 9, 2);
  lists.add(7, 4, 8);
  lists.finish();
  EXPECT_FALSE(lists.empty());
  EXPECT_EQ(lists.first_ids(), (std::vector<uint32_t>{5, 7}));
  std::vector<int> values;
  lists.for_each_across(std::vector<uint32_t>{7}, std::vector<uint32_t>{9},
                        [&](const int* begin, const int* end) { values.assign(begin, end); });
  EXPECT_EQ(values, (std::vector<int>{3, 2}));
  // Nothing kept, nothing found.
  IdPairLists<int> none;
  none.finish();
  bool called = false;
  none.for_each_in(std::vector<uint32_t>{1, 2, 3}, [&](const int*, const int*) { called = true; });
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
