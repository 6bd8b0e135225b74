// A test helper that records what the library logs.
//
// Loggers cannot be removed, so one recording logger per id (the runtime's
// and the compiler's) is added to the process the first time a LogCapture
// is made, at the trace level (every message), and stays; each LogCapture
// sees only the messages logged while it lives.

#ifndef KAVERO_BASE_LOG_CAPTURE_TESTUTIL_H_
#define KAVERO_BASE_LOG_CAPTURE_TESTUTIL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel {
namespace testing {

class LogCapture {
 public:
  // Starts recording; messages logged before are not seen.
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages logged for the id since construction, each "LEVEL text"
  // with the level's name as zel::wlog::level_name gives it.
  std::vector<std::string> lines(std::uint16_t id) const;

  // The texts of those messages of a level value up to `most` (all but
  // trace messages by default), one after the other, each followed by a line
  // break unless it ends with one; empty messages add nothing.
  std::string text(std::uint16_t id, std::uint16_t most = 8) const;

  // Whether some message of the id contains the text.
  bool contains(std::uint16_t id, const std::string& text) const;

 private:
  std::size_t first_runtime_;
  std::size_t first_compiler_;
};

// Runs the function and returns the texts it logged for the id, as
// LogCapture::text gives them. Anything it writes on standard output or
// standard error fails the calling test.
std::string logged_by(std::uint16_t id, const std::function<void()>& function,
                      std::uint16_t most = 8);

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_BASE_LOG_CAPTURE_TESTUTIL_H_
