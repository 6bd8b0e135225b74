// Equality of short byte strings without a call.
//
// The names and keys the matcher compares over and over (a token's
// literal, stem and tag; a concept's name against the concepts around it)
// are a few bytes long. Up to 16 bytes are covered by two words a side
// that may overlap, so a comparison costs two loads a side instead of a
// call of memcmp; longer texts still go to memcmp.

#ifndef KAVERO_BASE_SAME_BYTES_H_
#define KAVERO_BASE_SAME_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zel {
namespace bytes {

// The word at p, which need not be aligned.
template <typename Word>
Word read_word(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether the n bytes at a and b are the same. Always inlined: left to
// itself the compiler calls it from the loops that run it most.
inline __attribute__((always_inline)) bool same_bytes(const char* a, const char* b, size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return read_word<uint64_t>(a) == read_word<uint64_t>(b) &&
                     read_word<uint64_t>(a + n - 8) == read_word<uint64_t>(b + n - 8);
  if (n >= 4) return read_word<uint32_t>(a) == read_word<uint32_t>(b) &&
                     read_word<uint32_t>(a + n - 4) == read_word<uint32_t>(b + n - 4);
  if (n >= 2) return read_word<uint16_t>(a) == read_word<uint16_t>(b) &&
                     read_word<uint16_t>(a + n - 2) == read_word<uint16_t>(b + n - 2);
  return n == 0 || a[0] == b[0];
}

// a == b, by same_bytes().
inline __attribute__((always_inline)) bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

}  // namespace bytes
}  // namespace zel

#endif  // KAVERO_BASE_SAME_BYTES_H_
