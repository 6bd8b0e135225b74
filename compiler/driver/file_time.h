// Last-write times of files, as the compile driver logs and records them: a
// count of nanoseconds since 1970-01-01 (the file system's own precision).
// Log lines show whole seconds. No time decides what a build compiles (the
// bytes of the sources do, source_snapshot.h): a file may carry any time,
// one before 1970 or after 2262 as well.

#ifndef KAVERO_COMPILER_DRIVER_FILE_TIME_H_
#define KAVERO_COMPILER_DRIVER_FILE_TIME_H_

#include <cstdint>
#include <ctime>
#include <filesystem>

namespace zel {
namespace compiler {

// -1 stands for a file that does not exist.
constexpr std::int64_t kNoFileTime = -1;

// A file time in nanoseconds since 1970. A time beyond what 64 bits of
// nanoseconds hold (before 1677-09-21 or after 2262-04-11) gives the
// nearest one they hold.
std::int64_t nanoseconds_since_1970(const struct timespec& time);

// The last write time of the file (links followed) in nanoseconds since
// 1970; kNoFileTime when it does not exist. Other failures to examine the
// file raise the file-system error.
std::int64_t last_write_time_ns(const std::filesystem::path& path);

// Whole seconds of a time above, cut toward zero; kNoFileTime stays -1.
std::int64_t to_seconds(std::int64_t nanoseconds);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_FILE_TIME_H_
