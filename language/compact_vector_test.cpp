#include "language/compact_vector.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

// The empty list allocates nothing and reads as an empty std::vector; the
// operations the readings use keep it equal to a std::vector run alongside.
TEST(CompactVector, BehavesAsAStdVector) {
  static_assert(sizeof(CompactVector<std::string>) == sizeof(void*), "one pointer");
  CompactVector<std::string> list;
  std::vector<std::string> expected;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  const std::vector<std::string>& view = list;
  EXPECT_TRUE(view.empty());

  list.insert(list.end(), "b");
  expected.insert(expected.end(), "b");
  list.push_back("d");
  expected.push_back("d");
  list.emplace_back("e");
  expected.emplace_back("e");
  list.insert(list.begin() + 1, "c");
  expected.insert(expected.begin() + 1, "c");
  EXPECT_EQ(list, expected);
  list[0] = "a";
  expected[0] = "a";
  list.erase(list.begin() + 3);
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(list, expected);
  EXPECT_EQ(list.front(), "a");
  EXPECT_EQ(list.back(), "d");
  EXPECT_EQ(list.size(), 3u);

  CompactVector<std::string> copy = list;
  copy[0] = "changed";
  EXPECT_EQ(list, expected);
  EXPECT_NE(copy, list);
  CompactVector<std::string> moved = std::move(copy);
  EXPECT_EQ(moved[0], "changed");

  list.assign(expected.begin(), expected.begin());
  EXPECT_TRUE(list.empty());
  list = {"x", "y"};
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
  list.clear();
  EXPECT_EQ(list, std::vector<std::string>{});
  // Inserting a range at the end of an empty list.
  list.insert(list.end(), expected.begin(), expected.end());
  EXPECT_EQ(list, expected);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
