#include "base/log_capture_testutil.h"

#include <mutex>
#include <utility>

#include "base/logging.h"

namespace zel {
namespace testing {
namespace {

struct Record {
  std::mutex mutex;
  bool active = false;
  std::vector<std::pair<std::uint16_t, std::string>> entries;
};

Record& record() {
  static Record* shared = [] {
    auto* made = new Record;
    wlog::add_logger({wlog::kRuntimeId, wlog::kLevelTrace, [made](std::uint16_t level, const char* text) {
                        std::lock_guard<std::mutex> lock(made->mutex);
                        if (made->active) made->entries.emplace_back(level, text);
                      }});
    return made;
  }();
  return *shared;
}

}  // namespace

LogCapture::LogCapture() {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries.clear();
  r.active = true;
}

LogCapture::~LogCapture() {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.active = false;
  r.entries.clear();
}

std::vector<std::string> LogCapture::messages() const {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> texts;
  for (const auto& entry : r.entries) texts.push_back(entry.second);
  return texts;
}

std::vector<std::uint16_t> LogCapture::levels() const {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::uint16_t> values;
  for (const auto& entry : r.entries) values.push_back(entry.first);
  return values;
}

}  // namespace testing
}  // namespace zel
