#include "compiler/driver/output_lock.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "base/logging.h"
#include "base/shared_folder.h"
#include "compiler/driver/work_files.h"

namespace zel {
namespace compiler {

const char kLockText[] = "kavero compile lock\n";

namespace {

// Only its owner writes the lock file, and others may read it. Made with
// this mode rather than 0666 and the umask: in a folder with a default
// access list the umask does not apply, and the users the list names
// would get the mode's group write permission.
constexpr unsigned kLockFileMode = 0644;

namespace fs = std::filesystem;

[[noreturn]] void fail(int error, const std::string& what, const fs::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

[[noreturn]] void refuse(const fs::path& path, const std::string& why) {
  throw LockRefused("Refusing to write the compiled domain: the lock file [" + path.string() +
                    "] " + why + "; it is kept, and nothing was written.");
}

// Whether the path still names the open file (the holder before us may have
// deleted it, and another process may have made a new one).
bool names_open_file(int fd, const fs::path& path) {
  struct stat open_file;
  struct stat named;
  if (fstat(fd, &open_file) != 0) return false;
  if (lstat(path.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

int lock_now(int fd) {
  int locked;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

// Writes the lock text into a lock file being made; false (errno set) when
// it cannot.
bool write_lock_text(int fd) {
  const std::size_t size = sizeof kLockText - 1;
  const ssize_t written = write(fd, kLockText, size);
  if (written >= 0 && static_cast<std::size_t>(written) != size) errno = EIO;
  return written >= 0 && static_cast<std::size_t>(written) == size;
}

// Whether the open file holds exactly the lock text.
bool holds_lock_text(int fd) {
  char bytes[sizeof kLockText + 1] = {};
  ssize_t got;
  do {
    got = pread(fd, bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof kLockText - 1) &&
         std::memcmp(bytes, kLockText, sizeof kLockText - 1) == 0;
}

// Refuses the lock file when another user may have put it where others
// may write (base/shared_folder.h).
void refuse_foreign(const fs::path& path, const struct stat* opened) {
  const std::string foreign = foreign_file(path.string(), opened, Writers::kGroupOrAnyone);
  if (foreign.empty()) return;
  refuse(path, foreign +
                   ": a compilation waits for no lock of another user, who could hold it for "
                   "good; compile where only you may write");
}

bool unwritable_folder(int error) { return error == EACCES || error == EROFS || error == EPERM; }

}  // namespace

OutputLock::OutputLock(const fs::path& output, bool wait)
    : path_(output.string() + ".lock"), output_(output), wait_(wait) {
  bool said_waiting = false;
  for (;;) {
    bool unwritable = false;
    if (publish(unwritable)) return;
    // In a folder that may not be written, nobody of our permissions writes
    // the output either: an up-to-date domain is read without the lock.
    if (unwritable) return;
    if (take_existing(said_waiting)) return;
  }
}

bool OutputLock::publish(bool& unwritable) {
  // Named as a work file of the output: one that a compilation killed
  // before it removed it goes with the next compilation's clearing.
  const fs::path made = path_.parent_path() / work_file_name(".mdc-", output_, ".lock");
  int fd;
  try {
    fd = file::create_new(made, kLockFileMode);
  } catch (const std::system_error& e) {
    if (!unwritable_folder(e.code().value())) fail(e.code().value(), "cannot make the lock file", path_);
    unwritable = true;
    return false;
  }
  // Nobody knows the new file yet: the lock is free.
  if (!write_lock_text(fd) || lock_now(fd) != 0) {
    const int error = errno;
    close(fd);
    unlink(made.c_str());
    fail(error, "cannot make the lock file", path_);
  }
  const int linked = link(made.c_str(), path_.c_str());
  const int error = errno;
  unlink(made.c_str());
  if (linked == 0) {
    fd_ = fd;
    return true;
  }
  close(fd);
  if (error == EEXIST) return false;
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK) {
    fail(error, "cannot make the lock file", path_);
  }
  // A file system without hard links: the lock file is made at its name
  // and locked at once. A waiter that opens it in between and locks it
  // first finds no lock text and is refused; two compilations that start
  // in the same instant on such a file system may meet that.
  try {
    fd = file::create_new(path_, kLockFileMode);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::file_exists) return false;
    throw;
  }
  if (lock_now(fd) != 0 || !write_lock_text(fd)) {
    const int failed = errno;
    unlink(path_.c_str());
    close(fd);
    fail(failed, "cannot make the lock file", path_);
  }
  fd_ = fd;
  return true;
}

bool OutputLock::take_existing(bool& said_waiting) {
  struct stat named;
  if (lstat(path_.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;  // released meanwhile
    fail(errno, "cannot examine the lock file", path_);
  }
  // Another user's file is neither waited for (its owner may hold it for
  // good) nor removed (in a sticky folder nobody else may).
  refuse_foreign(path_, nullptr);
  if (S_ISLNK(named.st_mode)) refuse(path_, "is a symbolic link");
  if (!S_ISREG(named.st_mode)) refuse(path_, "is not a regular file");
  const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) refuse(path_, "is a symbolic link");
    fail(errno, "cannot open the lock file", path_);
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    refuse(path_, "is not a regular file");
  }
  // The file opened may have been put at the name after it was examined.
  try {
    refuse_foreign(path_, &opened);
  } catch (...) {
    close(fd);
    throw;
  }
  // A compilation writes the lock text before the name shows its lock
  // file: a file without it is somebody else's, refused at once rather
  // than waited for while its holder (any process) keeps it locked.
  if (!holds_lock_text(fd)) {
    close(fd);
    refuse(path_, "exists and is not the lock file of a compilation");
  }
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EWOULDBLOCK) {
    if (!wait_) {
      close(fd);
      return true;
    }
    // Another compilation (maybe a stopped process) holds it: say once
    // what we wait for, so a compile that seems to hang explains itself
    // (a warning: hosts show the compiler's warnings).
    if (!said_waiting) {
      said_waiting = true;
      wlog::log(wlog::kCompilerId, wlog::kLevelWarning, [&](std::ostream& os) {
        os << "Waiting for the lock " << path_.string() << ", held by another compilation of "
           << output_.string();
      });
    }
    locked = lock_now(fd);
  } else if (locked != 0 && errno == EINTR) {
    locked = lock_now(fd);
  }
  if (locked != 0) {
    const int error = errno;
    close(fd);
    fail(error, "cannot lock", path_);
  }
  if (!names_open_file(fd, path_)) {
    close(fd);
    return false;
  }
  // The lock of the file at the name is ours: a lock file that a killed
  // compilation left (its lock went with it), or a file that is no lock
  // file at all, which is not ours to remove.
  if (!holds_lock_text(fd)) {
    close(fd);
    refuse(path_, "exists and is not the lock file of a compilation");
  }
  fd_ = fd;
  return true;
}

OutputLock::~OutputLock() {
  if (fd_ < 0) return;
  if (names_open_file(fd_, path_)) unlink(path_.c_str());
  close(fd_);
}

}  // namespace compiler
}  // namespace zel
