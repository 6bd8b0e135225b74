#include "domain/domain_check.h"

#include <vector>

#include "base/logging.h"
#include "compiler/driver/compile_driver.h"
#include "domain/compile_report.h"

namespace zel {
namespace kavero {

namespace {

// How many more compilations a load runs while a source keeps changing
// under them. A source rewritten in place (an archive restore truncates,
// then writes) is read empty or in part only in the instant of the
// rewrite; each further compilation rebuilds just what changed, so a few
// settle any edit that ends, and a source that never stops changing does
// not hold the load for ever.
constexpr int kMoreCompilesWhileSourcesChange = 3;

}  // namespace

int check_domain_file(const std::string& options, std::string& report) {
  for (int more = 0;; ++more) {
    std::vector<std::string> changed;
    const char* result = compiler::build_domain(options, &changed);
    if (changed.empty()) return take_compile_result(result, report);
    if (more == kMoreCompilesWhileSourcesChange) {
      for (const std::string& path : changed) {
        wlog::log(wlog::kRuntimeId, wlog::kLevelWarning, [&](std::ostream& os) {
          os << "[domain]: the source " << path << " kept changing while the domain was compiled "
             << (kMoreCompilesWhileSourcesChange + 1)
             << " times; the domain loaded holds the text the last compilation read";
        });
      }
      return take_compile_result(result, report);
    }
    wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) {
      os << "[domain]: a source changed while the domain was compiled, compiled again: "
         << changed.front();
    });
  }
}

int take_compile_result(const char* result, std::string& report) {
  std::ostringstream rendered;
  const int code = omr::compiler::display_return_message(result, rendered, true);
  if (code != 0) report = rendered.str();
  return code;
}

int check_domain_file(const std::stringstream& options, std::string& report) {
  return check_domain_file(options.str(), report);
}

}  // namespace kavero
}  // namespace zel
