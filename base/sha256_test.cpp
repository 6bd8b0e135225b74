/*
 * Checks digests against known values, whole and in two pieces, and which texts pass as a digest.
 */
#include "base/sha256.h"

#include <string>

#include <gtest/gtest.h>

namespace zel {
namespace {

// The digests of the standard's own examples, and the same bytes given in
// pieces of every split (the library keeps a block between calls).
TEST(Sha256, DigestsOfTheStandardsExamples) {
  const struct {
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    EXPECT_EQ(sha256_hex(c.bytes), c.digest);
    EXPECT_TRUE(is_sha256_hex(c.digest));
    // Each split hashes the whole text again, so the million-byte case would take a million and
    // one passes.
    if (c.bytes.size() > 100) continue;
    // One object serves every split, so a finish() that left bytes behind would spoil the next
    // digest.
    Sha256 pieces;
    // Both ends count, so empty pieces are added too: "abc" has four splits, 0 to 3.
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      pieces.add(std::string_view(c.bytes).substr(0, split));
      pieces.add(std::string_view(c.bytes).substr(split));
      EXPECT_EQ(to_hex(pieces.finish()), c.digest) << "split at " << split;
    }
  }
}

TEST(Sha256, OnlyItsOwnTextFormIsADigest) {
  const std::string digest = sha256_hex("x");
  EXPECT_TRUE(is_sha256_hex(digest));
  // The two texts of 64 characters fail on "A" and "g" alone; the others fail on their length.
  for (const std::string& text :
       {std::string(), digest.substr(1), digest + "0", std::string(64, 'A'),
        std::string(63, '0') + "g", std::string("9f0c2a5d1e7b3344")}) {
    EXPECT_FALSE(is_sha256_hex(text)) << text;
  }
}

}  // namespace
}  // namespace zel
