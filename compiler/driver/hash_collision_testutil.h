// Texts that a 64-bit hash does not tell apart, for tests that show that a
// compilation does not take such a text for the one it replaced.
//
// MurmurHash64A (the record digests of domain/record_digests.h, with seed
// 0, and base/input_pool.h's string_hash, with seed 0xc70f6907) mixes
// every 8-byte block by steps that can be undone, so a text with 16 bytes
// free at a multiple of 8 can be given any hash: the first block is drawn,
// the second is what leads from there to the hash wanted, and is taken
// when all its bytes are of the characters allowed (printable ones for a
// comment: about one draw in 3,000).

#ifndef KAVERO_COMPILER_DRIVER_HASH_COLLISION_TESTUTIL_H_
#define KAVERO_COMPILER_DRIVER_HASH_COLLISION_TESTUTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {
namespace compiler {
namespace testing {

// MurmurHash64A of the bytes with the seed.
std::uint64_t murmur64a(const std::string& text, std::uint64_t seed);

// `text` with its 16 bytes from `at` (a multiple of 8) replaced by
// characters of `alphabet`, so that murmur64a(result, seed) is `hash`.
std::string with_murmur64a(std::string text, std::size_t at, std::uint64_t seed,
                           std::uint64_t hash, const std::string& alphabet);

// The characters from "!" to "~", and the letters and digits.
extern const char kPrintable[];
extern const char kLettersAndDigits[];

}  // namespace testing
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_HASH_COLLISION_TESTUTIL_H_
