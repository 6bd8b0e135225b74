// Giving a file or folder a POSIX access list in tests, without setfacl:
// the list is written as the extended attribute the kernel keeps it in.

#ifndef KAVERO_BASE_ACCESS_LIST_TESTUTIL_H_
#define KAVERO_BASE_ACCESS_LIST_TESTUTIL_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zel {
namespace testing {

// An entry for a named user or group: its id and permissions (4 read,
// 2 write, 1 search or execute).
struct ListedEntry {
  enum Kind { kUser, kGroup } kind;
  std::uint32_t id;
  unsigned permissions;
};

// Gives `path` the access list of the owner's, the owning group's and
// anyone's permissions of `mode` (as chmod takes them), the `listed`
// entries and the mask `mask`; with `as_default`, the folder's default list
// (what new files in it get) instead. Empty when it was set, else why not:
// "not supported" when the file system keeps no access lists.
std::string set_access_list(const std::filesystem::path& path, mode_t mode,
                            const std::vector<ListedEntry>& listed, unsigned mask,
                            bool as_default = false);

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_BASE_ACCESS_LIST_TESTUTIL_H_
