/*
 * Builds file URLs byte by byte, with no state kept between bytes; file_url only picks the prefix
 * and leaves the rest to percent_encoded_path.
 */
#include "base/file_url.h"

namespace zel {

std::string percent_encoded_path(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (const char c : path) {
    // Made unsigned because a negative char would index outside kHex: byte 0xC3 gives 12 and 3, so
    // "%C3".
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' || byte == '.' ||
        byte == '_') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

std::string file_url(std::string_view path) {
  return (!path.empty() && path.front() == '/' ? "file://" : "file:") +
         percent_encoded_path(path);
}

}  // namespace zel
