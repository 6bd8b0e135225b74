#include "base/token_marks.h"

#include <string>

#include <gtest/gtest.h>

namespace zel {
namespace string {
namespace {

TEST(TokenMarks, TheTokenizersMarksBecomeAscii) {
  struct Case {
    std::string text, marked;
  };
  const Case cases[] = {
      {"John\xE2\x80\x99s", "John's"},
      {"\xE2\x80\x98" "a\xE2\x80\x99", "'a'"},
      {"1990\xE2\x80\x93" "2000", "1990-2000"},
      // Other marks of the range, the double quotes and the em dash stay.
      {"a\xE2\x80\x94" "b\xE2\x80\x9C" "c\xE2\x80\x9A" "d",
       "a\xE2\x80\x94" "b\xE2\x80\x9C" "c\xE2\x80\x9A" "d"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(with_token_marks(c.text), c.marked) << c.text;
  EXPECT_EQ(token_mark(0x2019), 0x27u);
  EXPECT_EQ(token_mark(0x2014), 0x2014u);
}

}  // namespace
}  // namespace string
}  // namespace zel
