// POSIX access lists as the kernel keeps them: in the extended attribute
// "system.posix_acl_access" of a file or folder (and a folder's default
// list, which new files in it get, in "system.posix_acl_default"). Read
// and written here as the attribute's bytes, so that nothing beyond the C
// library is needed.
//
// With an access list, the mode's group permissions are the list's mask:
// every entry but the owner's and anyone's grants only what the mask
// allows as well.

#ifndef KAVERO_BASE_ACCESS_LIST_H_
#define KAVERO_BASE_ACCESS_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

struct AccessEntry {
  enum Tag : std::uint16_t {
    kOwner = 0x01,
    kUser = 0x02,         // a user the list names
    kOwningGroup = 0x04,
    kGroup = 0x08,        // a group the list names
    kMask = 0x10,
    kAnyone = 0x20,
  };
  static constexpr std::uint16_t kRead = 4, kWrite = 2, kExecute = 1;
  // The id of the entries that name nobody (owner, owning group, mask, anyone).
  static constexpr std::uint32_t kNoId = 0xFFFFFFFF;

  std::uint16_t tag;
  std::uint16_t permissions;
  std::uint32_t id;
};

constexpr char kAccessListAttribute[] = "system.posix_acl_access";
constexpr char kDefaultListAttribute[] = "system.posix_acl_default";

// Reads the access list of `path` (links followed) into `entries`: 0 when
// it was read (no entries when the file has no list, or its file system
// keeps none), else the error number (EINVAL when the attribute's bytes
// are no list).
int read_access_list(const char* path, std::vector<AccessEntry>& entries);

// The permission bits (0777) that a file of mode `mode` and access list
// `entries` gives its owner, its owning group and anyone: with a list,
// the mode's group bits are the list's mask, and the owning group's own
// permissions are those of the list's entry for it (within the mask).
unsigned owner_group_anyone_mode(unsigned mode, const std::vector<AccessEntry>& entries);

// Removes the access list of the open file `fd`, so that its mode alone
// says who may use it: 0 when it is removed or there was none (or its file
// system keeps none), else the error number.
int drop_access_list(int fd);

// The attribute's bytes that hold `entries`, in the order given (the
// kernel takes them sorted by tag, then id).
std::string encode_access_list(const std::vector<AccessEntry>& entries);

}  // namespace zel

#endif  // KAVERO_BASE_ACCESS_LIST_H_
