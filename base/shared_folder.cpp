#include "base/shared_folder.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "base/access_list.h"

namespace zel {

namespace fs = std::filesystem;

bool trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

namespace {

// "KIND N", and the name the system knows it by: "KIND N (name)". `lookup`
// answers the name (kept in the buffer it is given) or null.
template <typename Lookup>
std::string with_name(const char* kind, unsigned long id, int buffer_size, Lookup lookup) {
  std::string named = std::string(kind) + " " + std::to_string(id);
  const long size = ::sysconf(buffer_size);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  const char* name = lookup(buffer);
  if (name != nullptr) named += std::string(" (") + name + ")";
  return named;
}

// "gid N" and the group's name when the system knows it: "gid N (name)".
std::string group_named(gid_t gid) {
  return with_name("gid", gid, _SC_GETGR_R_SIZE_MAX, [gid](std::vector<char>& buffer) {
    struct group entry;
    struct group* found = nullptr;
    const bool known = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
                       found != nullptr;
    return known ? found->gr_name : nullptr;
  });
}

}  // namespace

std::string user_named(uid_t uid) {
  return with_name("uid", uid, _SC_GETPW_R_SIZE_MAX, [uid](std::vector<char>& buffer) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const bool known = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
                       found != nullptr;
    return known ? found->pw_name : nullptr;
  });
}

bool in_your_groups(gid_t gid) {
  if (gid == ::getegid()) return true;
  // The groups may grow between the two calls: asked again then. Groups
  // that cannot be read count as none (their folders as others').
  for (;;) {
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    if (got < 0 && errno == EINVAL) continue;
    if (got < 0) return false;
    return std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
  }
}

namespace {

// Someone besides a folder's (or file's) owner whom its permissions let
// write it, as Writers counts them.
struct OtherWriter {
  enum Kind {
    kNone,
    kOthers,          // Writers::kGroupOrAnyone: its group or anyone
    kAnyone,          // world write permission
    kItsGroup,        // the group it belongs to, which this user is not in
    kListedUser,      // a user its access list names
    kListedGroup,     // a group its access list names, which this user is not in
    kUnreadableList,  // an access list that cannot be read
  };
  Kind kind = kNone;
  unsigned long id = 0;  // of the user or group; errno for kUnreadableList
};

// Who besides its owner may write what the access list of `path` (of
// `status`, whose group permissions are the list's mask) lets write: a
// listed user besides this user, the superuser and the owner, or a group
// (the owning one or a listed one) this user is not in. Without an access
// list the mode's group permission is the owning group's.
OtherWriter listed_writer(const char* path, const struct stat& status) {
  std::vector<AccessEntry> list;
  const int error = read_access_list(path, list);
  if (error != 0) return {OtherWriter::kUnreadableList, static_cast<unsigned long>(error)};
  if (list.empty()) {
    if (in_your_groups(status.st_gid)) return {};
    return {OtherWriter::kItsGroup, status.st_gid};
  }
  // The mask bounds every entry but the owner's and anyone's; the mode's
  // group permissions show it, and the list's own entry is read as well.
  bool mask_writes = (status.st_mode & S_IWGRP) != 0;
  for (const AccessEntry& entry : list) {
    if (entry.tag == AccessEntry::kMask) {
      mask_writes = mask_writes && (entry.permissions & AccessEntry::kWrite) != 0;
    }
  }
  if (!mask_writes) return {};
  for (const AccessEntry& entry : list) {
    if ((entry.permissions & AccessEntry::kWrite) == 0) continue;
    switch (entry.tag) {
      case AccessEntry::kUser:
        // The owner is judged by its own entry; this user and the
        // superuser are no others.
        if (!trusted_owner(entry.id) && entry.id != status.st_uid) {
          return {OtherWriter::kListedUser, entry.id};
        }
        break;
      case AccessEntry::kOwningGroup:
        if (!in_your_groups(status.st_gid)) return {OtherWriter::kItsGroup, status.st_gid};
        break;
      case AccessEntry::kGroup:
        if (!in_your_groups(entry.id)) return {OtherWriter::kListedGroup, entry.id};
        break;
      default:
        break;
    }
  }
  return {};
}

// The first kind of writer besides its owner that the permissions of
// `path` (of `status`) let write it, as `writers` counts them.
OtherWriter other_writer(const char* path, const struct stat& status, Writers writers) {
  if ((status.st_mode & S_IWOTH) != 0) {
    return {writers == Writers::kGroupOrAnyone ? OtherWriter::kOthers : OtherWriter::kAnyone, 0};
  }
  // Without the group's write permission (with an access list, its mask)
  // nobody but the owner and anyone may write.
  if ((status.st_mode & S_IWGRP) == 0) return {};
  if (writers == Writers::kGroupOrAnyone) return {OtherWriter::kOthers, 0};
  return listed_writer(path, status);
}

}  // namespace

bool others_may_write(const std::string& path, const struct stat& status, Writers writers) {
  return other_writer(path.c_str(), status, writers).kind != OtherWriter::kNone;
}

Renamers renamers_of(const std::string& path, const struct stat& status, Writers writers) {
  const bool others_write = others_may_write(path, status, writers);
  // A folder that only a group of this user's may write is that team's,
  // whoever of it owns the folder.
  if (!others_write && (status.st_mode & S_IWGRP) != 0) return Renamers::kNobody;
  if (trusted_owner(status.st_uid)) {
    return others_write && (status.st_mode & S_ISVTX) == 0 ? Renamers::kOthers : Renamers::kNobody;
  }
  return others_write ? Renamers::kOthers : Renamers::kItsOwner;
}

std::string first_folder_above(
    const fs::path& folder,
    const std::function<std::string(const fs::path&, const struct stat&)>& judge) {
  std::error_code error;
  const fs::path real = fs::canonical(folder, error);
  if (error) return "it cannot be examined: " + error.message();
  for (const fs::path& path : {fs::absolute(folder).lexically_normal(), real}) {
    for (fs::path above = path.parent_path(); !above.empty(); above = above.parent_path()) {
      struct stat status;
      if (::lstat(above.c_str(), &status) != 0) {
        return "the folder above it [" + above.string() + "] cannot be examined: " +
               std::strerror(errno);
      }
      const std::string said = judge(above, status);
      if (!said.empty()) return said;
      if (above == above.parent_path()) break;
    }
  }
  return std::string();
}

namespace {

// The folders that hold the file at `path`: the one that holds its name
// and, when `reached` (the file the name leads to), the one that holds
// the file itself.
std::vector<fs::path> folders_of(const std::string& path, bool reached) {
  std::error_code error;
  fs::path named = fs::absolute(fs::path(path), error);
  if (error) named = path;
  std::vector<fs::path> folders = {named.parent_path()};
  if (reached) {
    const fs::path real = fs::canonical(fs::path(path), error);
    if (!error && real.parent_path() != folders.front()) folders.push_back(real.parent_path());
  }
  return folders;
}

// Who may write a folder or file `path` of this status that others may
// write, as `writers` counts them, in words that follow "which": "others
// may write", "anyone may write", the group this user is not in, or whom
// its access list lets write.
std::string who_may_write(const std::string& path, const struct stat& status, Writers writers) {
  const OtherWriter writer = other_writer(path.c_str(), status, writers);
  const gid_t group = static_cast<gid_t>(writer.id);
  switch (writer.kind) {
    case OtherWriter::kNone:
    case OtherWriter::kOthers:
      break;
    case OtherWriter::kAnyone:
      return "anyone may write";
    case OtherWriter::kItsGroup:
      return "its group, " + group_named(group) + ", may write, and you are not in that group";
    case OtherWriter::kListedUser:
      return "its access list lets " + user_named(static_cast<uid_t>(writer.id)) + " write";
    case OtherWriter::kListedGroup:
      return "its access list lets the group " + group_named(group) +
             " write, and you are not in that group";
    case OtherWriter::kUnreadableList:
      return "its access list may let others write: it cannot be read (" +
             std::string(std::strerror(static_cast<int>(writer.id))) + ")";
  }
  return "others may write";
}

// The first of `folders` that others may write, as `writers` counts them,
// with the words that say so; empty when there is none.
std::string shared_one_of(const std::vector<fs::path>& folders, Writers writers) {
  for (const fs::path& folder : folders) {
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !others_may_write(folder, status, writers)) {
      continue;
    }
    return "in the folder [" + folder.string() + "], which " +
           who_may_write(folder, status, writers);
  }
  return std::string();
}

// The first folder above one of `folders` in which users other than this
// one and `owner` may rename (and so put a folder of `owner`'s in the place
// of one of this user's), with the words that say so; empty when there is
// none.
std::string renamed_above(const std::vector<fs::path>& folders, uid_t owner, Writers writers) {
  const auto judge = [owner, writers](const fs::path& above, const struct stat& status) {
    const std::string shown = "under the folder [" + above.string() + "], which ";
    if (S_ISLNK(status.st_mode)) {
      // Its owner may make it lead elsewhere.
      if (trusted_owner(status.st_uid) || status.st_uid == owner) return std::string();
      return shown + "is a link of " + user_named(status.st_uid) +
             ", who may make it lead elsewhere";
    }
    switch (renamers_of(above, status, writers)) {
      case Renamers::kNobody:
        return std::string();
      case Renamers::kItsOwner:
        if (status.st_uid == owner) return std::string();
        break;
      case Renamers::kOthers:
        if (trusted_owner(status.st_uid)) {
          return shown + who_may_write(above, status, writers) +
                 " and which is not sticky, so they may rename what is in it";
        }
        break;
    }
    return shown + "belongs to " + user_named(status.st_uid) + ", who may rename what is in it";
  };
  for (const fs::path& folder : folders) {
    const std::string said = first_folder_above(folder, judge);
    if (said.empty()) continue;
    if (said.rfind("under ", 0) == 0) return said;
    return "under the folder [" + folder.string() + "]: " + said;
  }
  return std::string();
}

}  // namespace

std::string foreign_file(const std::string& path, const struct stat* opened, Writers writers) {
  struct stat name;
  const bool foreign_name = ::lstat(path.c_str(), &name) == 0 && !trusted_owner(name.st_uid);
  const bool foreign_file = opened != nullptr && !trusted_owner(opened->st_uid);
  if (!foreign_name && !foreign_file) return std::string();
  // Each owner that is not to be trusted, with the folders that hold the
  // file as that owner left it.
  const std::vector<fs::path> named = folders_of(path, false);
  std::vector<std::pair<uid_t, std::vector<fs::path>>> suspects;
  if (foreign_name) suspects.emplace_back(name.st_uid, named);
  if (foreign_file) suspects.emplace_back(opened->st_uid, folders_of(path, true));
  for (const auto& [owner, folders] : suspects) {
    std::string shared = shared_one_of(folders, writers);
    if (shared.empty()) shared = renamed_above(folders, owner, writers);
    if (!shared.empty()) return "belongs to another user, " + user_named(owner) + ", " + shared;
  }
  return std::string();
}

std::string writable_by_others(const std::string& path, const struct stat& opened,
                               Writers writers) {
  if (!others_may_write(path, opened, writers)) return std::string();
  std::string shared = shared_one_of(folders_of(path, true), writers);
  // Its other names (hard links) may stand in any folder, one others may
  // write among them: they cannot be found from here. Only writers outside
  // this user's groups count then: the owner's own group-writable file
  // (umask 002) with a second name of the owner's is the owner's.
  if (shared.empty() && opened.st_nlink > 1 &&
      others_may_write(path, opened, Writers::kOutsideYourGroups)) {
    shared = "and it has " + std::to_string(opened.st_nlink) +
             " names, which may stand in a folder others may write";
  }
  if (shared.empty()) return shared;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(opened.st_mode & 07777));
  return std::string("may be written by other users (mode ") + mode + "), " + shared;
}

std::string others_content(const std::string& path, Writers writers, const std::string& what) {
  struct stat reached;
  const bool leads = ::stat(path.c_str(), &reached) == 0;
  const std::string foreign = foreign_file(path, leads ? &reached : nullptr, writers);
  if (!foreign.empty()) return foreign + ": it may hold that user's " + what;
  if (!leads) return std::string();
  const std::string writable = writable_by_others(path, reached, writers);
  return writable.empty() ? writable : writable + ": it may hold their " + what;
}

}  // namespace zel
