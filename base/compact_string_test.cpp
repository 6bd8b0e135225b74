/*
 * Checks that a CompactString behaves like the text it was made from, whether that text lies in
 * place or in a heap block. Most tests run over the lengths that texts() makes, so that copies,
 * moves, assignments and clearing cross the limit between the two forms in both directions.
 */
#include "base/compact_string.h"

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace {

static_assert(sizeof(CompactString) == 16, "a compact string is two words");

// Texts on both sides of the in-place limit, with NULs and high bytes.
std::vector<std::string> texts() {
  std::vector<std::string> out;
  // A text's index in the result equals its length, which the tests below rely on: texts()[15] is
  // the longest text kept in place and texts()[16] the shortest on the heap.
  for (size_t n = 0; n <= 40; ++n) {
    std::string text;
    // Indexes 3, 10, 17 and so on hold a NUL; the others hold values from 65 to 254. For example,
    // i = 4 gives 65 + 148 = 213, a byte above 0x7F.
    for (size_t i = 0; i < n; ++i) text += static_cast<char>(i % 7 == 3 ? '\0' : 0x41 + i * 37 % 190);
    out.push_back(text);
  }
  return out;
}

TEST(CompactString, KeepsEveryTextWithItsNul) {
  for (const std::string& text : texts()) {
    const CompactString made(text);
    ASSERT_EQ(made.size(), text.size()) << text.size();
    EXPECT_EQ(made.view(), text);
    EXPECT_EQ(made.str(), text);
    // At length 15 this byte is also the tag, which must then be 15 - 15 = 0.
    EXPECT_EQ(made.c_str()[text.size()], '\0');
    EXPECT_EQ(made.empty(), text.empty());
    std::ostringstream printed;
    printed << made;
    EXPECT_EQ(printed.str(), text);
  }
}

TEST(CompactString, CopiesMovesAndAssignmentsKeepTheirOwnText) {
  const std::vector<std::string> all = texts();
  for (const std::string& a : all) {
    // Lengths 0, 7, 15, 16 and 40 make the target and the source of an assignment take either
    // form.
    for (const std::string& b : {all[0], all[7], all[15], all[16], all[40]}) {
      CompactString x(a);
      CompactString y(b);
      CompactString copy(x);
      x = y;
      EXPECT_EQ(x.view(), b);
      // The copy was made before x changed, so it would show a heap block shared between the two.
      EXPECT_EQ(copy.view(), a);
      CompactString moved(std::move(copy));
      EXPECT_EQ(moved.view(), a);
      EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from string is empty
      y = std::move(moved);
      EXPECT_EQ(y.view(), a);
      EXPECT_TRUE(moved.empty());  // NOLINT
    }
  }
}

TEST(CompactString, AssignsAPartOfItsOwnText) {
  for (const std::string& text : texts()) {
    for (size_t from = 0; from <= text.size(); from += 3) {
      CompactString x(text);
      // The view points into x itself, so the bytes must be copied before the old block is
      // released. With 40 bytes and from = 27, the 13 bytes left also move from the heap into
      // place.
      x = x.view().substr(from);
      EXPECT_EQ(x.view(), text.substr(from));
    }
    CompactString self(text);
    const CompactString& same = self;
    self = same;
    EXPECT_EQ(self.view(), text);
  }
}

// The empty view has no bytes at all (its data is null): clearing, or
// taking such a view, copies nothing from it.
TEST(CompactString, ClearsAndTakesTheEmptyView) {
  for (const std::string& text : {texts()[0], texts()[5], texts()[15], texts()[16], texts()[40]}) {
    SCOPED_TRACE(text.size());
    CompactString cleared(text);
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_STREQ(cleared.c_str(), "");

    CompactString assigned(text);
    assigned = std::string_view();
    EXPECT_TRUE(assigned.empty());
    assigned.assign(std::string_view());
    EXPECT_TRUE(assigned.empty());
    // The string must still be usable after it has taken an empty view.
    assigned = text;
    EXPECT_EQ(assigned.view(), text);
  }
  const CompactString made{std::string_view()};
  EXPECT_TRUE(made.empty());
  EXPECT_STREQ(made.c_str(), "");
}

TEST(CompactString, ComparesAndJoinsAsItsText) {
  const CompactString short_text("dog");
  const CompactString long_text("internationalisation");
  EXPECT_TRUE(short_text == "dog");
  EXPECT_TRUE(std::string("dog") == short_text);
  EXPECT_TRUE(short_text != long_text);
  EXPECT_TRUE(short_text < long_text);
  EXPECT_TRUE(long_text < "zebra");
  EXPECT_EQ(short_text + "@1", "dog@1");
  EXPECT_EQ("a " + long_text, "a internationalisation");
  const std::string& bound = short_text;  // a copy, kept alive by the reference
  EXPECT_EQ(bound, "dog");
}

}  // namespace
}  // namespace zel
