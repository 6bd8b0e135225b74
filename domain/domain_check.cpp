#include "domain/domain_check.h"

#include <vector>

#include "base/logging.h"
#include "base/string_util.h"
#include "compiler/driver/compile_conditions.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/compile_language.h"
#include "compiler/driver/domain_database.h"
#include "compiler/driver/output_target.h"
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

namespace fs = std::filesystem;

// The canonical form of a path that names a regular file; empty otherwise.
std::string regular_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::string();
  const fs::path canonical = fs::canonical(path, error);
  return error ? std::string() : canonical.string();
}

// The language the domain `output` was built with, when the resource
// folders (separated by ":") find the configuration file that build
// loaded: by its path, or by its name in a folder. Empty otherwise, and for
// a pair that another user may have put where others may write: its twin
// would choose a language (a ".language" file of that user's, say) before
// the compilation refuses the pair, naming it.
std::string built_language(const fs::path& output, const std::string& resource_folders) {
  if (!compiler::foreign_pair(output).empty()) return std::string();
  const compiler::RecordedLanguage built =
      compiler::recorded_language(output.string() + compiler::kTwinSuffix);
  if (built.name.empty() || built.config.empty()) return std::string();
  if (regular_file(built.name) == built.config) return built.name;
  for (const std::string& folder : string::split_vector(resource_folders, ':', true)) {
    if (regular_file(fs::path(folder) / (built.name + ".language")) == built.config) {
      return built.name;
    }
  }
  return std::string();
}

}  // namespace

std::string folder_compile_options(const std::string& folder, const nlohmann::json& named,
                                   const std::vector<fs::path>& folders) {
  nlohmann::json options = named.is_object() ? named : nlohmann::json::object();
  std::string resource_folders;
  for (const fs::path& path : folders) {
    resource_folders += (resource_folders.empty() ? "" : ":") + path.string();
  }
  compiler::add_compile_language(options, {std::string(), resource_folders, std::string()});
  if (!options.contains("language")) {
    const std::string morvik = options.value("morvik", std::string());
    const std::string language =
        built_language(fs::absolute(fs::path(folder) / "domain.dom"), morvik);
    if (!language.empty()) options["language"] = language;
  }
  options["domains"] = folder;
  options["retry"] = "true";
  return options.dump();
}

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
