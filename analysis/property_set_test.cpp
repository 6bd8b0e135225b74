#include "analysis/property_set.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/interned_name.h"

namespace zel {
namespace kavero {
namespace {

// Random inserts, erases and clears, run on a PropertySet and on a
// std::set side by side: the two hold the same names in the same order
// after every step, also past the names kept inside the set.
TEST(PropertySet, BehavesAsAStdSet) {
  const std::vector<std::string> names = {"word", "init-cap", "nf", "all-cap", "",
                                          "sentence-end", "a-rather-long-property-name",
                                          "prop_1234", "Word", "init-token"};
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  PropertySet set;
  std::set<std::string> expected;
  for (int step = 0; step < 5000; ++step) {
    const std::string& name = names[next() % names.size()];
    switch (next() % 8) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const auto added = set.insert(name);
        EXPECT_EQ(added.second, expected.insert(name).second);
        EXPECT_EQ(*added.first, name);
        break;
      }
      case 4:
      case 5:
        EXPECT_EQ(set.erase(name), expected.erase(name));
        break;
      case 6:
        if (set.find(name) != set.end()) {
          const auto after = set.erase(set.find(name));
          const auto expected_after = expected.erase(expected.find(name));
          ASSERT_EQ(after == set.end(), expected_after == expected.end());
          if (after != set.end()) {
            EXPECT_EQ(*after, *expected_after);
          }
        }
        break;
      default:
        if (next() % 16 == 0) {
          set.clear();
          expected.clear();
        } else if (next() % 4 == 0) {
          // A copy holds its names in a block of its own size; inserts and
          // erases go on from there.
          PropertySet copy(set);
          set = std::move(copy);
        }
        break;
    }
    ASSERT_EQ(set, expected) << "step " << step;
    ASSERT_EQ(set.size(), expected.size());
    ASSERT_EQ(set.count(name), expected.count(name));
    ASSERT_EQ(std::set<std::string>(set), expected);
  }
}

TEST(PropertySet, CopiesAndMovesKeepTheirOwnNames) {
  PropertySet many = {"e", "d", "c", "b", "a"};
  PropertySet few = {"y", "x"};
  PropertySet copy = many;
  copy.erase("a");
  EXPECT_EQ(many, (std::set<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(copy, (std::set<std::string>{"b", "c", "d", "e"}));
  copy = few;
  EXPECT_EQ(copy, few);
  few = std::move(many);
  EXPECT_EQ(few, (std::set<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(many.empty());  // NOLINT: a moved-from set is empty.
  many.insert("z");
  EXPECT_EQ(many, std::set<std::string>{"z"});
  copy = std::set<std::string>{"q"};
  EXPECT_EQ(copy, std::set<std::string>{"q"});
  EXPECT_NE(copy, few);
}

// Names added as held stay in the name table while some set has them,
// through copies, moves, range inserts and erasures, and leave with the
// last set; names given as text are kept.
TEST(PropertySet, HeldNamesLeaveWithTheLastSet) {
  keep_name("kept-property");
  const size_t before = interned_name_count();
  {
    PropertySet a;
    EXPECT_TRUE(a.insert("held-p1", NameLife::kHeld).second);
    EXPECT_TRUE(a.insert("held-p2", NameLife::kHeld).second);
    EXPECT_FALSE(a.insert("held-p1", NameLife::kHeld).second);
    a.insert("kept-property");
    EXPECT_EQ(interned_name_count(), before + 2);

    PropertySet b = a;
    a.erase("held-p1");
    a.erase(a.find("held-p2"));
    EXPECT_EQ(interned_name_count(), before + 2);
    EXPECT_EQ(b, (std::set<std::string>{"held-p1", "held-p2", "kept-property"}));

    PropertySet c = {"kept-property"};
    c.insert(b.begin(), b.end());
    b.clear();
    EXPECT_EQ(interned_name_count(), before + 2);
    a = std::move(c);
    c.insert("held-p3", NameLife::kHeld);
    EXPECT_EQ(interned_name_count(), before + 3);
    c = a;  // lets go of "held-p3"
    EXPECT_EQ(interned_name_count(), before + 2);
    a.erase("held-p1");
    c.erase("held-p1");
    EXPECT_EQ(interned_name_count(), before + 1);
    EXPECT_EQ(c, (std::set<std::string>{"held-p2", "kept-property"}));
  }
  EXPECT_EQ(interned_name_count(), before);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
