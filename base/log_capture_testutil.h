// A test helper that collects what the runtime logs.
//
// Loggers cannot be removed once added, so the first LogCapture of a
// process adds one recording logger for the runtime's id at trace level and
// every capture after it reuses that logger. A capture sees the messages
// emitted, by any thread, between its construction and its destruction;
// captures must not overlap.

#ifndef KAVERO_BASE_LOG_CAPTURE_TESTUTIL_H_
#define KAVERO_BASE_LOG_CAPTURE_TESTUTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zel {
namespace testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The texts logged so far, in order.
  std::vector<std::string> messages() const;
  // The levels of those messages, in the same order.
  std::vector<std::uint16_t> levels() const;
};

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_BASE_LOG_CAPTURE_TESTUTIL_H_
