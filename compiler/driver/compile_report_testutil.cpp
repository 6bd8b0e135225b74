/*
 * Flattens the "sink" of a compile report, which maps each file to its diagnostics, into lines of
 * text that tests can compare.
 */
#include "compiler/driver/compile_report_testutil.h"

#include <filesystem>
#include <sstream>

namespace zel {
namespace compiler {
namespace testing {

// Entries of other types, or with no type, are skipped; a "sink" without errors or warnings gives
// an empty list.
std::vector<std::string> diagnostics_of(const nlohmann::json& report) {
  if (!report.contains("sink")) return {"(no report)"};
  std::vector<std::string> found;
  for (const auto& [file, diagnostics] : report["sink"].items()) {
    for (const nlohmann::json& diagnostic : diagnostics) {
      const std::string type = diagnostic.value("type", "");
      if (type != "error" && type != "warning") continue;
      std::ostringstream line;
      if (file == "app") {
        line << "app";
      } else {
        line << std::filesystem::path(file).filename().string() << "("
             << diagnostic.value("line", -1) << "," << diagnostic.value("column", -1) << ")";
      }
      // The code is printed in hexadecimal, so 8192 reads 0x2000; std::hex stays set on the
      // stream, but each diagnostic has its own.
      line << " " << type;
      if (type == "warning") line << " 0x" << std::hex << diagnostic.value("code", 0u);
      line << ": " << diagnostic.value("msg", "");
      found.push_back(line.str());
    }
  }
  return found;
}

}  // namespace testing
}  // namespace compiler
}  // namespace zel
