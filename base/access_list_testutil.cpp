/*
 * Builds an access list in memory and attaches it to a path as an extended attribute. The four
 * entries that name nobody come from the mode and the mask, the named ones are added behind them,
 * and the whole is sorted before it is encoded.
 */
#include "base/access_list_testutil.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/access_list.h"

namespace zel {
namespace testing {

std::string set_access_list(const std::filesystem::path& path, mode_t mode,
                            const std::vector<ListedEntry>& listed, unsigned mask,
                            bool as_default) {
  // Keeps the lowest three bits, so a shifted mode needs no masking of its own: 0640 gives 6, 4
  // and 0.
  const auto permissions = [](unsigned bits) { return static_cast<std::uint16_t>(bits & 7); };
  std::vector<AccessEntry> entries = {
      {AccessEntry::kOwner, permissions(mode >> 6), AccessEntry::kNoId},
      {AccessEntry::kOwningGroup, permissions(mode >> 3), AccessEntry::kNoId},
      {AccessEntry::kMask, permissions(mask), AccessEntry::kNoId},
      {AccessEntry::kAnyone, permissions(mode), AccessEntry::kNoId},
  };
  for (const ListedEntry& entry : listed) {
    entries.push_back({entry.kind == ListedEntry::kUser ? AccessEntry::kUser : AccessEntry::kGroup,
                       permissions(entry.permissions), entry.id});
  }
  // The kernel takes the entries sorted by tag, then id.
  std::sort(entries.begin(), entries.end(), [](const AccessEntry& a, const AccessEntry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  const std::string list = encode_access_list(entries);
  const char* name = as_default ? kDefaultListAttribute : kAccessListAttribute;
  // Flags of 0 create the attribute or replace the one already there.
  if (::setxattr(path.c_str(), name, list.data(), list.size(), 0) == 0) return std::string();
  if (errno == ENOTSUP) return "not supported";
  return std::strerror(errno);
}

}  // namespace testing
}  // namespace zel
