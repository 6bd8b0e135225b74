/*
 * Checks the text against a std::string or literals while its block grows, is cut, changes owner
 * and is freed. Contents are compared through view(), which knows the length, and through c_str(),
 * which relies on the NUL.
 */
#include "base/printed_text.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(PrintedText, AppendsAcrossGrowthAndKeepsTheNul) {
  PrintedText text;
  EXPECT_STREQ(text.c_str(), "");
  EXPECT_TRUE(text.empty());
  std::string expected;
  // Pieces of every length up to a few hundred, past several growths.
  for (size_t n = 0; n < 300; ++n) {
    // The first piece is empty, so append returns before any block exists and c_str() still
    // answers "". The 23rd byte-bearing piece brings the total to 276, past the first room of 256,
    // and forces the first growth.
    const std::string piece(n, static_cast<char>('a' + n % 26));
    text.append(piece.data(), piece.size());
    expected += piece;
    ASSERT_EQ(text.view(), expected);
    ASSERT_EQ(text.c_str()[text.size()], '\0');
  }
  EXPECT_GE(text.capacity(), text.size());
  text.shrink_to_fit();
  EXPECT_EQ(text.capacity(), text.size());
  EXPECT_EQ(text.view(), expected);
  EXPECT_EQ(std::string(text.c_str()), expected);
}

TEST(PrintedText, ReservedRoomHoldsTheTextAndBytesAfterANul) {
  PrintedText text;
  // Exactly 10: the minimum first room applies only when append itself has to grow the block.
  text.reserve(10);
  EXPECT_EQ(text.capacity(), 10u);
  text.append("ab\0cd", 5);
  EXPECT_EQ(text.size(), 5u);
  EXPECT_EQ(text.view(), std::string_view("ab\0cd", 5));
  // A reserve below the room changes nothing.
  text.reserve(2);
  EXPECT_EQ(text.capacity(), 10u);
}

TEST(PrintedText, AssignMoveAndClear) {
  PrintedText text;
  text = "printed before";
  EXPECT_TRUE(text == "printed before");
  PrintedText moved(std::move(text));
  EXPECT_TRUE(moved == "printed before");
  EXPECT_TRUE(text == "");  // NOLINT: a moved-from text is empty
  text = std::move(moved);
  EXPECT_TRUE(text != "");
  text.clear();
  EXPECT_TRUE(text == "");
  EXPECT_EQ(text.capacity(), 0u);
  EXPECT_STREQ(text.c_str(), "");
  text.shrink_to_fit();
  EXPECT_STREQ(text.c_str(), "");
}

}  // namespace
}  // namespace zel
