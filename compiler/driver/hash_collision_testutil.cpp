#include "compiler/driver/hash_collision_testutil.h"

#include <random>

namespace zel {
namespace compiler {
namespace testing {

namespace {

constexpr std::uint64_t kM = 0xc6a4a7935bd1e995ULL;
constexpr int kR = 47;

// The inverse of an odd number modulo 2^64 (Newton's steps, each doubling
// the bits that are right).
constexpr std::uint64_t inverse_of(std::uint64_t odd) {
  std::uint64_t x = odd;
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}
constexpr std::uint64_t kMInverse = inverse_of(kM);

// x ^ (x >> 47) undoes itself: the top 47 bits it leaves as they were.
std::uint64_t unshift(std::uint64_t x) { return x ^ (x >> kR); }

std::uint64_t mix(std::uint64_t k) { return unshift(k * kM) * kM; }
std::uint64_t unmix(std::uint64_t y) { return unshift(y * kMInverse) * kMInverse; }

// The little-endian number of `count` bytes from `at`.
std::uint64_t word(const std::string& text, std::size_t at, std::size_t count = 8) {
  std::uint64_t k = 0;
  for (std::size_t i = count; i-- > 0;) k = (k << 8) | static_cast<unsigned char>(text[at + i]);
  return k;
}

// One block into the state, and out of it.
std::uint64_t step(std::uint64_t h, std::uint64_t k) { return (h ^ mix(k)) * kM; }
std::uint64_t unstep(std::uint64_t h, std::uint64_t k) { return (h * kMInverse) ^ mix(k); }

}  // namespace

const char kPrintable[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~";
const char kLettersAndDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::uint64_t murmur64a(const std::string& text, std::uint64_t seed) {
  std::uint64_t h = seed ^ (text.size() * kM);
  const std::size_t blocks = text.size() / 8 * 8;
  for (std::size_t at = 0; at < blocks; at += 8) h = step(h, word(text, at));
  if (text.size() > blocks) h = (h ^ word(text, blocks, text.size() - blocks)) * kM;
  return unshift(unshift(h) * kM);
}

std::string with_murmur64a(std::string text, std::size_t at, std::uint64_t seed,
                           std::uint64_t hash, const std::string& alphabet) {
  // The state wanted after the 16 bytes: the hash with the end undone, then
  // the tail and the blocks after them.
  std::uint64_t wanted = unshift(unshift(hash) * kMInverse);
  const std::size_t blocks = text.size() / 8 * 8;
  if (text.size() > blocks) {
    wanted = (wanted * kMInverse) ^ word(text, blocks, text.size() - blocks);
  }
  for (std::size_t block = blocks; block > at + 16; block -= 8) {
    wanted = unstep(wanted, word(text, block - 8));
  }
  std::uint64_t before = seed ^ (text.size() * kM);
  for (std::size_t block = 0; block < at; block += 8) before = step(before, word(text, block));

  std::mt19937_64 random(20261217);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (;;) {
    for (std::size_t i = 0; i < 8; ++i) text[at + i] = alphabet[pick(random)];
    // step(after the first, second) == wanted
    std::uint64_t second = unmix((wanted * kMInverse) ^ step(before, word(text, at)));
    bool fits = true;
    for (std::size_t i = 0; i < 8; ++i, second >>= 8) {
      const char c = static_cast<char>(second & 0xFF);
      fits = fits && alphabet.find(c) != std::string::npos;
      text[at + 8 + i] = c;
    }
    if (fits) return text;
  }
}

}  // namespace testing
}  // namespace compiler
}  // namespace zel
