#include "base/fifo_release_testutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <thread>

namespace zel {
namespace testing {

bool ends_without_fifo_release(const std::function<void()>& step,
                               const std::vector<std::filesystem::path>& fifos,
                               std::chrono::milliseconds patience) {
  std::atomic<bool> ended{false};
  std::exception_ptr raised;
  std::thread runner([&] {
    try {
      step();
    } catch (...) {
      raised = std::current_exception();
    }
    ended = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool in_time = ended;
  while (!ended) {
    // A writer that opens and closes at once: a reader blocked in opening
    // the FIFO gets it open, then reads its end.
    for (const std::filesystem::path& fifo : fifos) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  runner.join();
  if (raised) std::rethrow_exception(raised);
  return in_time;
}

}  // namespace testing
}  // namespace zel
