/*
 * Converts between the raw bytes of a file's access list attribute and a vector of entries, and
 * works out mode bits from them. Reading fetches the whole attribute, checks its shape, then cuts
 * it into entries of eight bytes; encoding writes the same layout back. Both directions go through
 * the two byte helpers, so the result does not depend on the machine's byte order.
 */
#include "base/access_list.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>

namespace zel {

namespace {

// The attribute: a little-endian header of the version, then per entry a
// 16-bit tag, 16-bit permissions and a 32-bit user or group id.
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;

// Goes from the last byte to the first, so the bytes 02 00 00 00 give 2. A size above 4 would
// overflow the value.
std::uint32_t little_endian(const unsigned char* bytes, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void put(std::string& out, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

int read_access_list(const char* path, std::vector<AccessEntry>& entries) {
  // Emptied first, so that a failed read leaves no entries of an earlier call.
  entries.clear();
  std::vector<unsigned char> bytes;
  for (;;) {
    // A size of 0 asks only for the attribute's length.
    const ssize_t size = ::getxattr(path, kAccessListAttribute, nullptr, 0);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    bytes.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(path, kAccessListAttribute, bytes.data(), bytes.size());
    // The list may grow between the two calls: read again then.
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return errno == ENODATA ? 0 : errno;
    // The list may also have shrunk since its length was asked; the unused tail must not be parsed
    // as entries.
    bytes.resize(static_cast<std::size_t>(got));
    break;
  }
  // The length is checked first, so the version is never read past the end. A bare header passes
  // and gives no entries.
  if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0 ||
      little_endian(bytes.data(), kHeaderSize) != kVersion) {
    return EINVAL;
  }
  for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
    entries.push_back({static_cast<std::uint16_t>(little_endian(&bytes[at], 2)),
                       static_cast<std::uint16_t>(little_endian(&bytes[at + 2], 2)),
                       little_endian(&bytes[at + 4], 4)});
  }
  return 0;
}

unsigned owner_group_anyone_mode(unsigned mode, const std::vector<AccessEntry>& entries) {
  unsigned bits = mode & 0777;
  for (const AccessEntry& entry : entries) {
    if (entry.tag != AccessEntry::kOwningGroup) continue;
    // Mode 0664 with an owning group entry of 4 has the mask 6; 4 & 6 is 4, which gives 0644.
    const unsigned mask = (bits >> 3) & 7;
    bits = (bits & ~0070u) | ((entry.permissions & mask & 7u) << 3);
  }
  return bits;
}

int drop_access_list(int fd) {
  if (::fremovexattr(fd, kAccessListAttribute) == 0) return 0;
  return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
}

std::string encode_access_list(const std::vector<AccessEntry>& entries) {
  std::string bytes;
  put(bytes, kVersion, kHeaderSize);
  for (const AccessEntry& entry : entries) {
    put(bytes, entry.tag, 2);
    put(bytes, entry.permissions, 2);
    put(bytes, entry.id, 4);
  }
  return bytes;
}

}  // namespace zel
