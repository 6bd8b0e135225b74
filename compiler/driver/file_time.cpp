/*
 * Turns a file's last write time into one 64-bit count, clamped at both ends, with a reserved
 * value for a missing file that the cut to seconds passes on unchanged.
 */
#include "compiler/driver/file_time.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace zel {
namespace compiler {

std::int64_t nanoseconds_since_1970(const struct timespec& time) {
  constexpr std::int64_t kPerSecond = 1000000000;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  const std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec);
  const std::int64_t nanoseconds = static_cast<std::int64_t>(time.tv_nsec);
  // tv_nsec is within [0, 10^9): the sum only overflows where the product
  // is already at its bound.
  if (seconds > (kMost - nanoseconds) / kPerSecond) return kMost;
  // The quotient is cut toward zero to -9223372036; that many seconds still multiply without
  // overflow, and one second less is clamped.
  if (seconds < kLeast / kPerSecond) return kLeast;
  return seconds * kPerSecond + nanoseconds;
}

std::int64_t last_write_time_ns(const std::filesystem::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    // ENOTDIR means that a parent in the path is no folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return kNoFileTime;
    throw std::filesystem::filesystem_error("cannot read the last write time", path,
                                            std::error_code(errno, std::generic_category()));
  }
  return nanoseconds_since_1970(status.st_mtim);
}

std::int64_t to_seconds(std::int64_t nanoseconds) {
  // Dividing -1 would give 0, the start of 1970, so the marker is tested first.
  return nanoseconds == kNoFileTime ? kNoFileTime : nanoseconds / 1000000000;
}

}  // namespace compiler
}  // namespace zel
