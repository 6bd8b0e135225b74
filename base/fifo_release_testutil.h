// A guard for tests of code that must never wait on a FIFO placed where it
// looks for a file: the code runs on a thread of its own, and when it has
// not ended in time the test opens each FIFO for writing and closes it
// again, which lets a reader that waits on one go on. The code's wait
// then fails the test instead of hanging it.

#ifndef KAVERO_BASE_FIFO_RELEASE_TESTUTIL_H_
#define KAVERO_BASE_FIFO_RELEASE_TESTUTIL_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace zel {
namespace testing {

// Runs `step` on a thread of its own. When it has not ended after
// `patience`, releases the FIFOs (over and over, until it ends). Answers
// whether it ended without that help. An exception of `step` passes to the
// caller once it ended.
bool ends_without_fifo_release(const std::function<void()>& step,
                               const std::vector<std::filesystem::path>& fifos,
                               std::chrono::milliseconds patience);

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_BASE_FIFO_RELEASE_TESTUTIL_H_
