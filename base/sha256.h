// The SHA-256 digest of bytes.
//
// The compiler decides that a rule source, the values of its variables or
// the lexicons of a stream are unchanged since the build that compiled
// them by this digest, and then keeps what that build made of them. A
// 64-bit hash will not do for such a verdict: a text of the same length
// whose hash is the same is found in a few thousand tries, and the domain
// would go on running the rules of the text it replaced. A cryptographic
// digest makes that as hard as finding a collision of SHA-256.

#ifndef KAVERO_BASE_SHA256_H_
#define KAVERO_BASE_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zel {

// The 32 bytes of a digest.
using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest of bytes given in pieces: the digest of their concatenation.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);
  // The digest of the bytes added since construction or the last finish(),
  // after which the object starts again with no bytes.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::string_view bytes);

// The digest in 64 lowercase hexadecimal digits.
std::string to_hex(const Sha256Digest& digest);
std::string sha256_hex(std::string_view bytes);

// Whether the text is a digest as to_hex writes it.
bool is_sha256_hex(std::string_view text);

}  // namespace zel

#endif  // KAVERO_BASE_SHA256_H_
