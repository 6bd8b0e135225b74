#include "language/compact_vector.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

// The empty list allocates nothing; the operations the readings use keep it
// equal to a std::vector run alongside.
TEST(CompactVector, BehavesAsAStdVector) {
  static_assert(sizeof(CompactVector<std::string>) == sizeof(void*), "one pointer");
  CompactVector<std::string> list;
  std::vector<std::string> expected;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  EXPECT_EQ(list, std::vector<std::string>{});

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

// The list holds its items in one block it grows itself: items must come
// through every growth, erase and insert whole, in order.
TEST(CompactVector, ItemsSurviveGrowthInsertAndErase) {
  CompactVector<std::string> list;
  std::vector<std::string> expected;
  // Texts too long to stay inside a std::string, so that a lost or doubled
  // move shows to the sanitizers as well as in the comparisons.
  const auto text = [](int i) { return "item number " + std::to_string(i) + " of the list"; };
  for (int i = 0; i < 40; ++i) {
    list.push_back(text(i));
    expected.push_back(text(i));
    ASSERT_EQ(list, expected) << "after " << i;
  }
  list.insert(list.begin() + 5, expected.begin(), expected.begin() + 3);
  expected.insert(expected.begin() + 5, expected.begin(), expected.begin() + 3);
  EXPECT_EQ(list, expected);
  EXPECT_EQ(*list.erase(list.begin() + 2, list.begin() + 30), expected[30]);
  expected.erase(expected.begin() + 2, expected.begin() + 30);
  EXPECT_EQ(list, expected);
  // An item of the list itself given when the list is full.
  while (list.size() < 64) {
    list.push_back(list.front());
    expected.push_back(expected.front());
  }
  EXPECT_EQ(list, expected);
  list.emplace_back(list.back());
  expected.emplace_back(expected.back());
  EXPECT_EQ(list, expected);
  // Erasing every item leaves the empty list.
  const auto after = list.erase(list.begin(), list.end());
  EXPECT_EQ(after, list.end());
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  list.push_back("again");
  EXPECT_EQ(list, std::vector<std::string>{"again"});
}

// Lists of lists, as a reading's components hold readings: copies are deep
// and a moved-from list is empty.
TEST(CompactVector, NestedListsCopyDeep) {
  struct Node {
    std::string name;
    CompactVector<Node> children;
    bool operator==(const Node& other) const {
      return name == other.name && children == other.children;
    }
  };
  CompactVector<Node> tree;
  tree.push_back(Node{"a", {}});
  tree[0].children.push_back(Node{"a1", {}});
  tree[0].children.push_back(Node{"a2", {}});
  tree.push_back(Node{"b", {}});
  CompactVector<Node> copy = tree;
  copy[0].children[1].name = "changed";
  EXPECT_EQ(tree[0].children[1].name, "a2");
  EXPECT_FALSE(copy == tree);
  CompactVector<Node> moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from list is empty
  EXPECT_EQ(moved[0].children[1].name, "changed");
  moved = tree;
  EXPECT_TRUE(moved == tree);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
