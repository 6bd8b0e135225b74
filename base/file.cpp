/*
 * Reads whole files through a stream, and makes, fills and copies files through POSIX descriptors.
 * write_new and copy_to_new build on create_new: its exclusive open shows that the file is their
 * own, which is what entitles them to unlink it after a failure. write_over accepts a file that
 * was there before, so it removes nothing and returns an error number instead of raising. Errors
 * are taken from errno before any cleanup, since close and unlink may change it.
 */
#include "base/file.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {
namespace file {

std::string load(char const* path) {
  std::string result;
  try {
    std::ifstream in;
    // Every stream failure (missing file, a directory, a short read) turns
    // into an exception and so into the one message below.
    in.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    in.open(path, std::ios::in | std::ios::binary);
    in.seekg(0, std::ios::end);
    std::streamoff const size = in.tellg();
    if (size != 0) {
      std::string buffer(static_cast<std::size_t>(size), '\0');
      in.seekg(0, std::ios::beg);
      // Asks for exactly the size found, because reading past the end would raise; a file that
      // shrank in the meantime raises here too.
      in.read(&buffer[0], size);
      result.append(buffer);
    }
    in.close();
  } catch (std::exception const&) {
    throw std::runtime_error(std::string("can not open file ") + path);
  }
  return result;
}

int64_t modification_time(char const* path) {
  struct stat status;
  if (::stat(path, &status) != 0) return -1;
  int64_t seconds = status.st_mtim.tv_sec;
  // tv_sec is rounded down; before the epoch a fraction must round up.
  if (seconds < 0 && status.st_mtim.tv_nsec > 0) ++seconds;
  return seconds;
}

namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Writes every byte; false (errno set) when the file takes no more.
bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so EIO is put there; otherwise the caller would report a
    // stale error.
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    // A write may take only a part: when 4096 of 65536 bytes are taken, the next round starts at
    // byte 4096 with 61440 left.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Closes the file made at `made` and removes it, then raises `error`
// about `named`.
[[noreturn]] void undo(int fd, const std::filesystem::path& made, int error,
                       const std::string& what, const std::filesystem::path& named) {
  ::close(fd);
  ::unlink(made.c_str());
  fail(error, what, named);
}

}  // namespace

int create_new(const std::filesystem::path& path, unsigned mode) {
  int fd;
  do {
    // O_CREAT with O_EXCL makes the check for the name and the creation one step, so no other
    // process can put a file there in between.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno, "cannot make the new file", path);
  return fd;
}

void write_new(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  const int fd = create_new(path, mode);
  if (!write_all(fd, bytes.data(), bytes.size())) undo(fd, path, errno, "cannot write", path);
  // A delayed write error may show only at the close, so its result counts as part of the writing.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    fail(error, "cannot write", path);
  }
}

int write_over(const std::filesystem::path& path, std::string_view bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  if (!write_all(fd, bytes.data(), bytes.size())) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

void copy_to_new(const std::filesystem::path& from, const std::filesystem::path& to,
                 unsigned mode, const std::function<void(const struct stat&)>& check_opened) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(errno, "cannot read", from);
  if (check_opened) {
    struct stat status;
    if (::fstat(in, &status) != 0) {
      const int error = errno;
      ::close(in);
      fail(error, "cannot read", from);
    }
    // The descriptor is a plain int that no destructor closes, so an exception from check_opened
    // or create_new must be caught, the descriptor closed and the exception passed on.
    try {
      check_opened(status);
    } catch (...) {
      ::close(in);
      throw;
    }
  }
  int out;
  try {
    out = create_new(to, mode);
  } catch (...) {
    ::close(in);
    throw;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A directory as the source opens without error on Linux and fails only at this first read,
    // when the new file already exists; undo removes it.
    if (got < 0) {
      const int error = errno;
      ::close(in);
      undo(out, to, error, "cannot read", from);
    }
    if (got == 0) break;
    if (!write_all(out, buffer, static_cast<std::size_t>(got))) {
      const int error = errno;
      ::close(in);
      undo(out, to, error, "cannot write", to);
    }
  }
  ::close(in);
  if (::close(out) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    fail(error, "cannot write", to);
  }
}

}  // namespace file
}  // namespace zel
