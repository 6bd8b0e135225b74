#include "base/same_bytes.h"

#include <string>

#include <gtest/gtest.h>

namespace zel {
namespace bytes {
namespace {

// Every length up to past the longest text the words cover, and a
// difference at every position: the words that overlap must between them
// see every byte.
TEST(SameBytes, SeesADifferenceAtEveryPositionOfEveryLength) {
  for (size_t n = 0; n <= 40; ++n) {
    std::string a;
    for (size_t i = 0; i < n; ++i) a.push_back(static_cast<char>('a' + i % 26));
    const std::string same = a;
    EXPECT_TRUE(same_bytes(a.data(), same.data(), n)) << n;
    EXPECT_TRUE(same_text(a, same)) << n;
    for (size_t at = 0; at < n; ++at) {
      std::string other = a;
      other[at] = static_cast<char>(other[at] ^ 0x20);
      EXPECT_FALSE(same_bytes(a.data(), other.data(), n)) << n << " " << at;
      EXPECT_FALSE(same_text(a, other)) << n << " " << at;
    }
  }
}

TEST(SameBytes, TextsOfOtherLengthsDiffer) {
  const struct {
    const char* a;
    const char* b;
  } cases[] = {{"", "a"}, {"K1", "K12"}, {"Person", "Person "}, {"abcdefgh", "abcdefghi"}};
  for (const auto& c : cases) {
    EXPECT_FALSE(same_text(c.a, c.b)) << c.a << "|" << c.b;
    EXPECT_FALSE(same_text(c.b, c.a)) << c.a << "|" << c.b;
  }
}

}  // namespace
}  // namespace bytes
}  // namespace zel
