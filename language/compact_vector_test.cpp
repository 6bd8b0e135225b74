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

// A range of the list's own items inserted into it: the items are read
// before the block that holds them is given up, whether or not the list
// has to grow, at the front, in the middle and at the end. (The items carry
// a number, copied by code the sanitizer watches, so that a read of a freed
// block is reported, and a text, so that a lost item shows.)
TEST(CompactVector, InsertsARangeOfItsOwnItems) {
  struct Item {
    int number;
    std::string text;
    bool operator==(const Item& other) const {
      return number == other.number && text == other.text;
    }
  };
  const auto item = [](int i) { return Item{i, "item number " + std::to_string(i)}; };
  struct Case {
    int size;   // items before the insert
    int at;     // where the range goes
    int first;  // the range of own items
    int last;
  } const cases[] = {
      {4, 4, 0, 4},  // full (room 4): doubles itself at the end
      {4, 0, 1, 3},  // full: part of itself at the front
      {7, 3, 2, 7},  // grows in the middle
      {6, 6, 0, 6},  // room 6: must grow
      {5, 2, 0, 1},  // room 6: fits without growing
      {1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " items, at " + std::to_string(c.at));
    CompactVector<Item> list;
    std::vector<Item> expected;
    for (int i = 0; i < c.size; ++i) {
      list.push_back(item(i));
      expected.push_back(item(i));
    }
    const auto inserted =
        list.insert(list.begin() + c.at, list.begin() + c.first, list.begin() + c.last);
    // (A std::vector may not be given its own items: they come from a copy.)
    const std::vector<Item> source = expected;
    expected.insert(expected.begin() + c.at, source.begin() + c.first, source.begin() + c.last);
    EXPECT_TRUE(list == expected);
    EXPECT_EQ(inserted, list.begin() + c.at);
  }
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
