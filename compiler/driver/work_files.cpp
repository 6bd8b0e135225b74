#include "compiler/driver/work_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/access_list.h"
#include "base/file.h"
#include "base/logging.h"
#include "base/shared_folder.h"
#include "compiler/driver/uniq_name.h"
#include "domain/record_digests.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;

namespace {

// The kinds of work files, as their names begin.
const char* const kTemporaryKinds[] = {"mdc-", "tmp-kav-"};
const char* const kBesideKind = ".mdc-";
// The work folder: kWorkFolderKind ... kWorkFolderSuffix.
const char* const kWorkFolderKind = "mdc-";
const char* const kWorkFolderSuffix = ".work";

[[noreturn]] void fail(int error, const std::string& what, const fs::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string tag_of(const fs::path& output) {
  const std::string text =
      output.empty() ? std::string() : fs::absolute(output).lexically_normal().string();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(kavero::record_digest(text.data(), text.size())));
  return hex;
}

// The number of the process that made a work file of `tag`, or 0 when the
// name is not one of ours: kind + tag + "-" + digits + "-" + 36 characters.
pid_t maker_of(const std::string& name, const std::string& kind, const std::string& tag) {
  const std::string head = kind + tag + "-";
  if (name.compare(0, head.size(), head) != 0) return 0;
  std::size_t position = head.size();
  pid_t pid = 0;
  std::size_t digits = 0;
  while (position < name.size() && name[position] >= '0' && name[position] <= '9' && digits < 10) {
    pid = pid * 10 + (name[position] - '0');
    ++position;
    ++digits;
  }
  if (digits == 0 || position >= name.size() || name[position] != '-') return 0;
  if (name.size() < position + 1 + 36) return 0;
  return pid;
}

bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Calls `found` with each entry of this user in `folder` (not a link) that
// `kind` + `tag` name as made by a process that is gone: regular files,
// and folders when their name ends with `folder_suffix` (when given);
// stops when `found` returns false.
template <typename Found>
void each_abandoned_in(const fs::path& folder, const std::string& kind, const std::string& tag,
                       const char* folder_suffix, Found&& found) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const pid_t pid = maker_of(name, kind, tag);
    if (pid <= 0 || pid == ::getpid() || !process_is_gone(pid)) continue;
    struct stat status;
    if (::lstat(entry.path().c_str(), &status) != 0 || status.st_uid != ::geteuid()) continue;
    const bool is_folder = S_ISDIR(status.st_mode);
    if (is_folder && (folder_suffix == nullptr || !ends_with(name, folder_suffix))) continue;
    if (!is_folder && !S_ISREG(status.st_mode)) continue;
    if (!found(entry.path(), is_folder)) return;
  }
}

// Calls `found` with every abandoned work file and folder of the output.
template <typename Found>
void each_abandoned(const fs::path& output, Found&& found) {
  const std::string tag = tag_of(output);
  std::error_code error;
  // In a temporary folder where others may rename what is ours, what looks
  // like a work folder of ours may become somebody else's while it is
  // removed: nothing is removed there.
  fs::path temporary;
  try {
    temporary = private_temporary_folder();
  } catch (const std::runtime_error&) {
    error = std::make_error_code(std::errc::permission_denied);
  }
  if (!error) {
    for (const char* kind : kTemporaryKinds) {
      const char* suffix = std::string(kind) == kWorkFolderKind ? kWorkFolderSuffix : nullptr;
      each_abandoned_in(temporary, kind, tag, suffix, found);
    }
  }
  const fs::path beside = fs::absolute(output, error).parent_path();
  if (!error) each_abandoned_in(beside, kBesideKind, tag, nullptr, found);
}

// The process's umask, read without changing it (other threads may be
// making files); 022 when the system does not tell.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") != 0) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (const std::exception&) {
      break;
    }
  }
  return 022;
}

// Gives the open file `fd` `permissions`: no access list, the group, the
// mode; 0, or the error number.
int give_permissions(int fd, const FilePermissions& permissions) {
  if (const int error = drop_access_list(fd); error != 0) return error;
  mode_t mode = permissions.mode;
  if (permissions.group != static_cast<gid_t>(-1)) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return errno;
    // EPERM: a group this user is not in; EINVAL: one this process's user
    // namespace has no number for (an earlier pair's group that shows as
    // the overflow group).
    if (status.st_gid != permissions.group && ::fchown(fd, -1, permissions.group) != 0) {
      if (errno != EPERM && errno != EINVAL) return errno;
      mode &= ~static_cast<mode_t>(S_IRWXG);
    }
  }
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Copies the bytes of the work file `name` of the folder `from_folder`
// (never through a link) into the new file `name_to` of `to_folder` (made
// for its owner only), gives it `permissions` through its descriptor and closes
// it; a file made here that could not be completed is removed again.
// The mode alone says who may use the new pair: an access list the file
// got from a default list of the folder it was made in is removed, as it
// would give the users it names what the mode's group bits allow.
// `from` and `to` name the files in messages.
void copy_with_mode(int from_folder, const std::string& name, const fs::path& from, int to_folder,
                    const std::string& name_to, const fs::path& to,
                    const FilePermissions& permissions) {
  const int in = ::openat(from_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) fail(errno, "cannot read", from);
  const int out = ::openat(to_folder, name_to.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kWorkFileMode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    fail(error, "cannot make the new file", to);
  }
  const auto undo = [&](int error, const char* what, const fs::path& path) {
    ::close(in);
    ::close(out);
    ::unlinkat(to_folder, name_to.c_str(), 0);
    fail(error, what, path);
  };
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) undo(errno, "cannot read", from);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) undo(errno, "cannot write", to);
      done += written;
    }
  }
  if (const int error = give_permissions(out, permissions); error != 0) {
    undo(error, "cannot set the permissions of", to);
  }
  ::close(in);
  if (::close(out) != 0) {
    const int error = errno;
    ::unlinkat(to_folder, name_to.c_str(), 0);
    fail(error, "cannot write", to);
  }
}

// Gives the work file `name` of the folder `folder` `permissions` through
// its own descriptor: a link at the name is not followed, and only a
// regular file of this user is changed.
void set_mode_of_work_file(int folder, const std::string& name, const fs::path& path,
                           const FilePermissions& permissions) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(errno, "cannot set the permissions of", path);
  struct stat status;
  int error = 0;
  if (::fstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    error = EPERM;
  } else {
    error = give_permissions(fd, permissions);
  }
  ::close(fd);
  if (error != 0) fail(error, "cannot set the permissions of", path);
}

dev_t device_of(int fd, const fs::path& path) {
  struct stat status;
  if (::fstat(fd, &status) != 0) fail(errno, "cannot examine", path);
  return status.st_dev;
}

// The folder a file's path names, "." for a bare file name.
fs::path folder_of(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// Where the temporary folder comes from: the first of the variables that
// is set and not empty, else /tmp.
std::pair<fs::path, std::string> temporary_folder_setting() {
  for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return {fs::path(value), variable};
  }
  return {fs::path("/tmp"), std::string()};
}

// Whether users other than the owner may rename and replace entries of a
// folder of this status that belongs to this user or the superuser: it is
// writable by its group or by all and not sticky.
bool open_to_renames(const fs::path& path, const struct stat& status) {
  return renamers_of(path, status, Writers::kGroupOrAnyone) == Renamers::kOthers;
}

// The permission bits as four octal digits.
std::string mode_of(const struct stat& status) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return mode;
}

// How strictly a folder is judged by renaming_fault.
struct FolderRule {
  // A folder that is not there (or no folder) is refused; otherwise it is
  // left to what later fails on it.
  bool must_exist;
  // A folder of another user is refused even where others may not write
  // (its owner may rename anything in it); otherwise only where others may,
  // or where this user may keep files (the superuser may write anywhere).
  bool owner_must_be_trusted;
};

// Whether a folder of this status at `path` belongs to a user who may
// rename what this user keeps in it, as `rule` judges: another user, who
// may write it (as its owner) while others may write it too or this user
// may, or at all.
bool foreign_owner_of(const fs::path& path, const struct stat& status, const FolderRule& rule) {
  if (trusted_owner(status.st_uid)) return false;
  return rule.owner_must_be_trusted ||
         renamers_of(path, status, Writers::kGroupOrAnyone) == Renamers::kOthers ||
         ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Why a user other than this one and the superuser may rename or replace
// what this user keeps in `folder`, in words about "it"; empty when nobody
// may. Links are followed; every folder above it, on the path as written
// and on the path its links lead to, is judged too, since whoever may
// rename in a folder above it may put another folder (or a link) in its
// place.
std::string renaming_fault(const fs::path& folder, const FolderRule& rule) {
  struct stat status;
  if (::lstat(folder.c_str(), &status) != 0) {
    const int error = errno;
    if (!rule.must_exist && error == ENOENT) return std::string();
    if (error == ENOENT) return "it does not exist";
    return std::string("it cannot be examined: ") + std::strerror(error);
  }
  if (S_ISLNK(status.st_mode)) {
    // Its owner may make the link lead elsewhere at any time.
    if (!trusted_owner(status.st_uid)) {
      return "it is a symbolic link of another user (uid " + std::to_string(status.st_uid) +
             "), who may make it lead elsewhere";
    }
    if (::stat(folder.c_str(), &status) != 0) {
      const int error = errno;
      if (!rule.must_exist && error == ENOENT) return std::string();
      if (error == ENOENT) return "it is a symbolic link that leads nowhere";
      return std::string("it cannot be examined: ") + std::strerror(error);
    }
  }
  if (!S_ISDIR(status.st_mode)) return rule.must_exist ? "it is not a folder" : std::string();
  if (foreign_owner_of(folder, status, rule)) {
    return "it belongs to another user (uid " + std::to_string(status.st_uid) +
           "), who may rename and replace anything in it" +
           ((status.st_mode & S_ISVTX) != 0 ? std::string(", sticky or not") : std::string());
  }
  if (open_to_renames(folder, status)) {
    return std::string("others may write in it (mode ") + mode_of(status) +
           ") and it is not sticky, so they may rename and replace what others make in it";
  }
  return first_folder_above(folder, [&rule](const fs::path& above, const struct stat& status) {
    const std::string shown = "the folder above it [" + above.string() + "]";
    if (foreign_owner_of(above, status, rule)) {
      return shown + " belongs to another user (uid " + std::to_string(status.st_uid) +
             "), who may rename and replace what is in it";
    }
    if (!S_ISLNK(status.st_mode) && open_to_renames(above, status)) {
      return "others may write in " + shown + " (mode " + mode_of(status) +
             ") and it is not sticky, so they may rename and replace what is in it";
    }
    return std::string();
  });
}

}  // namespace

std::string work_file_name(const std::string& prefix, const fs::path& output,
                           const std::string& suffix) {
  return generate_uniq_name(prefix + tag_of(output) + "-" + std::to_string(::getpid()) + "-",
                            suffix);
}

fs::path private_temporary_folder() {
  const auto [folder, variable] = temporary_folder_setting();
  const std::string fault = renaming_fault(folder, FolderRule{true, true});
  if (fault.empty()) return folder;
  throw std::runtime_error("Refusing the temporary folder [" + folder.string() + "]" +
                           (variable.empty() ? std::string() : " (" + variable + ")") + ": " +
                           fault +
                           "; a compilation keeps its work files only where nobody else may "
                           "rename or replace them (set TMPDIR to a folder of your own)");
}

std::string output_folder_refusal(const fs::path& output) {
  const fs::path folder = fs::absolute(output).parent_path();
  const std::string fault = renaming_fault(folder, FolderRule{false, false});
  if (fault.empty()) return fault;
  return "Cannot compile the domain [" + output.string() + "]: refusing its folder [" +
         folder.string() + "]: " + fault +
         ", so another user could exchange the domain for one of their own while it is read "
         "or built; compile it into a folder of your own (or a sticky one such as /tmp); "
         "nothing was written.";
}

WorkFolder::WorkFolder(const fs::path& output)
    : path_(private_temporary_folder() /
            work_file_name(kWorkFolderKind, output, kWorkFolderSuffix)) {
  if (::mkdir(path_.c_str(), 0700) != 0) fail(errno, "cannot make the work folder", path_);
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  int error = 0;
  if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
    error = errno;
  } else if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
    // Not the folder just made: somebody put another in its place.
    error = EPERM;
  }
  if (error != 0) {
    if (fd_ >= 0) ::close(fd_);
    fail(error, "cannot open the work folder it made", path_);
  }
}

WorkFolder::~WorkFolder() {
  ::close(fd_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void (*before_placing_for_testing)(const fs::path& target) = nullptr;

WorkFilePlacement::WorkFilePlacement(const WorkFolder& folder, const fs::path& work,
                                     const fs::path& target, FilePermissions permissions,
                                     const fs::path& output)
    : folder_(folder), work_(work), target_(target), output_(output), permissions_(permissions),
      ready_(work.filename().string()) {
  const fs::path target_folder = folder_of(target);
  target_folder_ = ::open(target_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (target_folder_ < 0) fail(errno, "cannot open the folder", target_folder);
  try {
    struct stat folder_status;
    if (::fstat(target_folder_, &folder_status) != 0) fail(errno, "cannot examine", target_folder);
    guarded_ = others_may_write(target_folder, folder_status, Writers::kGroupOrAnyone);
    if (guarded_) free_ = target_is_free();
    if (device_of(folder.descriptor(), folder.path()) == device_of(target_folder_, target_folder)) {
      set_mode_of_work_file(folder.descriptor(), ready_, work, permissions_);
      return;
    }
    copy_beside();
  } catch (...) {
    ::close(target_folder_);
    throw;
  }
}

bool WorkFilePlacement::target_is_free() const {
  struct stat status;
  if (::fstatat(target_folder_, target_.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    fail(errno, "cannot examine", target_);
  }
  if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) return false;
  throw PlacementRefused(refusal(status));
}

std::string WorkFilePlacement::refusal(const struct stat& status) const {
  const std::string kind = S_ISLNK(status.st_mode)   ? "a symbolic link"
                           : S_ISREG(status.st_mode) ? "a file"
                                                     : "something other than a regular file";
  const std::string whose =
      status.st_uid == ::geteuid() ? "of yours" : "of another user, " + user_named(status.st_uid);
  return "Cannot compile the domain [" + output_.string() + "]: [" + target_.string() + "] is " +
         kind + " " + whose + ", in the folder [" + folder_of(target_).string() + "]" +
         (guarded_ ? ", which others may write" : "") +
         ": the new domain is not put in its place, and what is there stays as it is.";
}

void WorkFilePlacement::copy_beside() {
  const std::string copy = work_file_name(kBesideKind, output_, ".tmp");
  copy_with_mode(folder_.descriptor(), ready_, work_, target_folder_, copy,
                 folder_of(target_) / copy, permissions_);
  ready_ = copy;
  copied_ = true;
}

WorkFilePlacement::~WorkFilePlacement() {
  if (copied_) ::unlinkat(target_folder_, ready_.c_str(), 0);
  ::close(target_folder_);
}

void WorkFilePlacement::place() {
  const std::string target = target_.filename().string();
  const auto rename_ready = [&] {
    const int from = copied_ ? target_folder_ : folder_.descriptor();
    // A name that was free when it was examined is taken only while it
    // still is: a file another user put there meanwhile is not replaced.
    if (free_ && ::renameat2(from, ready_.c_str(), target_folder_, target.c_str(),
                             RENAME_NOREPLACE) == 0) {
      return 0;
    }
    if (free_ && errno != EINVAL && errno != ENOSYS) return errno;
    // Not examined (a folder nobody else may write), the owner's own file,
    // or a file system that cannot rename without replacing.
    return ::renameat(from, ready_.c_str(), target_folder_, target.c_str()) == 0 ? 0 : errno;
  };
  if (before_placing_for_testing != nullptr) before_placing_for_testing(target_);
  int error = rename_ready();
  if (error == EXDEV && !copied_) {
    copy_beside();
    error = rename_ready();
  }
  if (error == EEXIST || error == EPERM || error == EACCES) {
    // Whatever is at the name now, if it is not the owner's own file.
    struct stat status;
    if (::fstatat(target_folder_, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())) {
      throw PlacementRefused(refusal(status));
    }
  }
  const fs::path ready = copied_ ? folder_of(target_) / ready_ : work_;
  if (error != 0) {
    throw std::system_error(error, std::generic_category(),
                            "cannot rename " + ready.string() + " to " + target_.string());
  }
  copied_ = false;
}

mode_t default_file_mode() { return 0666 & ~process_umask(); }

bool has_leftovers(const fs::path& output) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(output.string() + ".lock", error))) return true;
  bool found = false;
  each_abandoned(output, [&](const fs::path&, bool) {
    found = true;
    return false;
  });
  return found;
}

void remove_abandoned_work_files(const fs::path& output) {
  each_abandoned(output, [](const fs::path& path, bool is_folder) {
    std::error_code error;
    // A work folder is ours and nobody else's to change: what it holds goes
    // with it (remove_all removes links, it does not follow them).
    const bool removed = is_folder ? fs::remove_all(path, error) > 0 : ::unlink(path.c_str()) == 0;
    if (removed && !error) {
      wlog::log(wlog::kCompilerId, wlog::kLevelInfo, [&](std::ostream& os) {
        os << "Removed the work file of a compilation that ended before it could: "
           << path.string();
      });
    }
    return true;
  });
}

}  // namespace compiler
}  // namespace zel
