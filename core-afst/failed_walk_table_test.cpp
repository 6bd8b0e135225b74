#include "core-afst/failed_walk_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zel {
namespace afst {
namespace {

// Whether `key` is stored, with its marks and flag as "marks/flag".
std::string stored(FailedWalkTable& table, const std::string& key) {
  uint64_t hash = 0;
  std::string_view tried;
  bool cleared = false;
  if (!table.find(key, &hash, &tried, &cleared)) return "<none>";
  EXPECT_EQ(hash, FailedWalkTable::hash(key)) << key;
  return std::string(tried) + "/" + (cleared ? "1" : "0");
}

void insert(FailedWalkTable& table, const std::string& key, const std::string& tried,
            bool cleared) {
  table.insert(key, FailedWalkTable::hash(key), tried, cleared);
}

TEST(FailedWalkTableTest, StoresReplacesAndForgets) {
  FailedWalkTable table;
  EXPECT_EQ(stored(table, "a"), "<none>");
  insert(table, "a", "\x01\x02", false);
  insert(table, "ab", "", true);
  EXPECT_EQ(stored(table, "a"), "\x01\x02/0");
  EXPECT_EQ(stored(table, "ab"), "/1");
  // The same key again replaces its marks and flag.
  insert(table, "a", "\x08", true);
  EXPECT_EQ(stored(table, "a"), "\x08/1");
  EXPECT_EQ(table.size(), 2u);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(stored(table, "a"), "<none>");
  EXPECT_EQ(stored(table, "ab"), "<none>");
}

// A table grown by many keys (as by one long word) and cleared holds none
// of them, and takes new keys as an empty one does, over several rounds of
// different sizes.
TEST(FailedWalkTableTest, ClearAfterGrowingForgetsEveryKey) {
  FailedWalkTable table;
  for (const int count : {5000, 10, 300, 0, 2000}) {
    for (int i = 0; i < count; ++i) {
      insert(table, "key" + std::to_string(i), std::string(1 + i % 40, static_cast<char>(i % 16)),
             i % 3 == 0);
    }
    ASSERT_EQ(table.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(stored(table, "key" + std::to_string(i)),
                std::string(1 + i % 40, static_cast<char>(i % 16)) + (i % 3 == 0 ? "/1" : "/0"))
          << i;
    }
    table.clear();
    for (int i = 0; i < 6000; i += 7) {
      ASSERT_EQ(stored(table, "key" + std::to_string(i)), "<none>") << count << " " << i;
    }
  }
}

}  // namespace
}  // namespace afst
}  // namespace zel
