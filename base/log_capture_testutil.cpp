/*
 * Records messages in one process-wide store and lets each LogCapture read its own stretch of it.
 * The sinks append to a list per id; a capture notes both list lengths when it is made, and
 * messages() copies what came after. lines(), text() and contains() work on such copies, so each
 * call sees what has been logged up to then.
 */
#include "base/log_capture_testutil.h"

#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "base/logging.h"
#include "base/output_capture_testutil.h"

namespace zel {
namespace testing {

namespace {

struct Message {
  std::uint16_t level;
  std::string text;
};

// The lists only grow, which keeps the positions held by captures valid; the mutex guards both.
struct Record {
  std::mutex mutex;
  std::vector<Message> runtime;
  std::vector<Message> compiler;
};

// The process's recording loggers, added on first use.
Record& record() {
  static Record* const shared = [] {
    // Never freed, because the sinks hold this pointer for as long as the process runs.
    auto* r = new Record;
    wlog::add_logger({wlog::kRuntimeId, wlog::kLevelTrace,
                      [r](std::uint16_t level, const char* text) {
                        std::lock_guard<std::mutex> lock(r->mutex);
                        r->runtime.push_back({level, text});
                      }});
    wlog::add_logger({wlog::kCompilerId, wlog::kLevelTrace,
                      [r](std::uint16_t level, const char* text) {
                        std::lock_guard<std::mutex> lock(r->mutex);
                        r->compiler.push_back({level, text});
                      }});
    return r;
  }();
  return *shared;
}

std::vector<Message> messages(std::uint16_t id, std::size_t first_runtime,
                              std::size_t first_compiler) {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (id == wlog::kRuntimeId) {
    // With 5 messages at the start of the capture and 8 now, the last 3 are copied. Copying under
    // the lock lets callers format the text without holding it.
    return std::vector<Message>(r.runtime.begin() + first_runtime, r.runtime.end());
  }
  if (id == wlog::kCompilerId) {
    return std::vector<Message>(r.compiler.begin() + first_compiler, r.compiler.end());
  }
  return {};
}

}  // namespace

LogCapture::LogCapture() {
  // Adds the loggers if this is the first capture, so it has to come before anything that should
  // be recorded is logged.
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  first_runtime_ = r.runtime.size();
  first_compiler_ = r.compiler.size();
}

LogCapture::~LogCapture() = default;

std::vector<std::string> LogCapture::lines(std::uint16_t id) const {
  std::vector<std::string> result;
  for (const Message& m : messages(id, first_runtime_, first_compiler_)) {
    result.push_back(std::string(wlog::level_name(m.level)) + " " + m.text);
  }
  return result;
}

std::string LogCapture::text(std::uint16_t id, std::uint16_t most) const {
  std::string result;
  for (const Message& m : messages(id, first_runtime_, first_compiler_)) {
    // Compares level values, not severity: a most of 2 keeps errors (1) and info (2) but drops
    // warnings (4).
    if (m.level > most || m.text.empty()) continue;
    result += m.text;
    if (result.empty() || result.back() != '\n') result += '\n';
  }
  return result;
}

bool LogCapture::contains(std::uint16_t id, const std::string& text) const {
  for (const Message& m : messages(id, first_runtime_, first_compiler_)) {
    if (m.text.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string logged_by(std::uint16_t id, const std::function<void()>& function,
                      std::uint16_t most) {
  // Made before the function runs, so that its messages fall after the noted positions.
  LogCapture capture;
  std::string out;
  // Standard output is captured inside the capture of standard error, so one run of the function
  // fills both strings.
  const std::string err = capture_stderr([&] { out = capture_stdout(function); });
  EXPECT_EQ(out, "") << "written on standard output";
  EXPECT_EQ(err, "") << "written on standard error";
  return capture.text(id, most);
}

}  // namespace testing
}  // namespace zel
