/*
 * Reads and resets the process's memory figures through the kernel's text files under /proc/self.
 */
#include "base/resident_memory_testutil.h"

#include <fstream>

namespace zel {
namespace testing {

size_t resident_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      // stoull skips the blanks and stops at the unit: "VmHWM:  2048 kB" gives 2048 * 1024 =
      // 2097152.
      return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
  }
  return 0;
}

bool reset_peak_memory() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  // Without this, a write the kernel refuses would surface only after the result is returned.
  refs.flush();
  return static_cast<bool>(refs);
}

double peak_memory_mb() {
  return static_cast<double>(resident_bytes("VmHWM")) / (1024.0 * 1024.0);
}

}  // namespace testing
}  // namespace zel
