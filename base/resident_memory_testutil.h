// The process's resident memory, for benchmarks that report what a piece
// of work held at most (Linux: /proc/self/status and clear_refs).

#ifndef KAVERO_BASE_RESIDENT_MEMORY_TESTUTIL_H_
#define KAVERO_BASE_RESIDENT_MEMORY_TESTUTIL_H_

#include <cstddef>
#include <string>

namespace zel {
namespace testing {

// A figure of /proc/self/status in bytes: "VmRSS" (now) or "VmHWM" (the
// peak since the last reset); 0 where the system does not give it.
size_t resident_bytes(const std::string& key);

// Starts a new measure of the peak (the high-water mark is reset through
// clear_refs); false where that cannot be done.
bool reset_peak_memory();

// The peak resident memory since the last reset, in megabytes (0 when
// unknown).
double peak_memory_mb();

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_BASE_RESIDENT_MEMORY_TESTUTIL_H_
