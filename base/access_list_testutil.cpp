#include "base/access_list_testutil.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

namespace zel {
namespace testing {

namespace {

// The kernel's tags, in the order it requires them.
constexpr std::uint16_t kOwnerTag = 0x01;
constexpr std::uint16_t kUserTag = 0x02;
constexpr std::uint16_t kOwningGroupTag = 0x04;
constexpr std::uint16_t kGroupTag = 0x08;
constexpr std::uint16_t kMaskTag = 0x10;
constexpr std::uint16_t kAnyoneTag = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string set_access_list(const std::filesystem::path& path, mode_t mode,
                            const std::vector<ListedEntry>& listed, unsigned mask,
                            bool as_default) {
  std::vector<std::tuple<std::uint16_t, std::uint32_t, unsigned>> entries = {
      {kOwnerTag, kNoId, (mode >> 6) & 7},
      {kOwningGroupTag, kNoId, (mode >> 3) & 7},
      {kMaskTag, kNoId, mask & 7},
      {kAnyoneTag, kNoId, mode & 7},
  };
  for (const ListedEntry& entry : listed) {
    entries.emplace_back(entry.kind == ListedEntry::kUser ? kUserTag : kGroupTag, entry.id,
                         entry.permissions & 7);
  }
  std::sort(entries.begin(), entries.end());
  std::string list;
  put(list, 2, 4);  // the version
  for (const auto& [tag, id, permissions] : entries) {
    put(list, tag, 2);
    put(list, permissions, 2);
    put(list, id, 4);
  }
  const char* name = as_default ? "system.posix_acl_default" : "system.posix_acl_access";
  if (::setxattr(path.c_str(), name, list.data(), list.size(), 0) == 0) return std::string();
  if (errno == ENOTSUP) return "not supported";
  return std::strerror(errno);
}

}  // namespace testing
}  // namespace zel
