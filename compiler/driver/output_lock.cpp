#include "compiler/driver/output_lock.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/logging.h"

namespace zel {
namespace compiler {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Whether the path still names the open file (the holder before us may have
// deleted it, and another process may have made a new one).
bool names_open_file(int fd, const std::filesystem::path& path) {
  struct stat open_file;
  struct stat named;
  if (fstat(fd, &open_file) != 0) return false;
  if (stat(path.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

OutputLock::OutputLock(const std::filesystem::path& output)
    : path_(output.string() + ".lock") {
  bool said_waiting = false;
  for (;;) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // In a folder that may not be written, nobody of our permissions writes
    // the output either: an up-to-date domain is read without the lock.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) return;
    if (fd < 0) fail("cannot make the lock file", path_);
    int locked = flock(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EWOULDBLOCK) {
      // Another compilation (maybe a stopped process) holds it: say once
      // what we wait for, so a compile that seems to hang explains itself.
      if (!said_waiting) {
        said_waiting = true;
        wlog::log(wlog::kCompilerId, wlog::kLevelInfo, [&](std::ostream& os) {
          os << "Waiting for the lock " << path_.string()
             << ", held by another compilation of " << output.string();
        });
      }
      do {
        locked = flock(fd, LOCK_EX);
      } while (locked != 0 && errno == EINTR);
    } else {
      while (locked != 0 && errno == EINTR) locked = flock(fd, LOCK_EX);
    }
    if (locked != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      fail("cannot lock", path_);
    }
    if (names_open_file(fd, path_)) {
      fd_ = fd;
      return;
    }
    close(fd);
  }
}

OutputLock::~OutputLock() {
  if (fd_ < 0) return;
  unlink(path_.c_str());
  close(fd_);
}

}  // namespace compiler
}  // namespace zel
