#include "compiler/driver/compile_conditions.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "api/client_analyzer.h"
#include "api/kavero.h"
#include "base/options.h"
#include "base/string_util.h"
#include "compiler/parser/compiler_blackboard.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using nlohmann::json;

const char* const kCompileConditionsRecord = "compile_conditions";

namespace {

constexpr const char* kFlags[] = {"strict", "disable_plugin_calls", "raw_lexicon_entries"};

bool is_regular(const fs::path& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// The configuration file of the analyzer's language; empty when the
// interface does not give it.
std::string configuration_file(const omr::analyzer::Analyzer& analyzer) {
  size_t size = 0;
  zel_exception error = {};
  zel_api_analyze_filename(analyzer.handle(), nullptr, &size, &error);
  if (error.code != 0 || size == 0) return std::string();
  std::vector<char> buffer(size + 1);
  error = zel_exception{};
  if (zel_api_analyze_filename(analyzer.handle(), buffer.data(), &size, &error) != 1 ||
      error.code != 0) {
    return std::string();
  }
  return std::string(buffer.data(), size);
}

// The file's size and modification time, "SIZE:NANOSECONDS"; empty when it
// cannot be examined.
std::string fingerprint(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::string();
  const fs::file_time_type time = fs::last_write_time(path, error);
  if (error) return std::string();
  return std::to_string(size) + ":" +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            time.time_since_epoch())
                            .count());
}

// Adds the file a text of the configuration names, when it names one, and
// its ".user" list beside it.
void add_named_file(const std::string& text, const std::vector<fs::path>& folders, json& files) {
  if (text.empty() || text.size() > 4096) return;
  fs::path found;
  if (is_regular(text)) {
    found = text;
  } else {
    for (const fs::path& folder : folders) {
      if (is_regular(folder / text)) {
        found = folder / text;
        break;
      }
    }
  }
  if (found.empty()) return;
  for (const fs::path& file : {found, fs::path(found.string() + ".user")}) {
    if (!is_regular(file)) continue;
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(file, error);
    const std::string name = error ? fs::absolute(file).string() : canonical.string();
    files[name] = fingerprint(file);
  }
}

void add_named_files(const json& value, const std::vector<fs::path>& folders, json& files) {
  if (value.is_string()) {
    add_named_file(value.get<std::string>(), folders, files);
  } else if (value.is_structured()) {
    for (const json& element : value) add_named_files(element, folders, files);
  }
}

json language_condition(const Blackboard& blackboard) {
  if (blackboard.analyzer == nullptr) return nullptr;
  json language = {{"name", blackboard.language}, {"config", ""}, {"files", json::object()}};
  const std::string config = configuration_file(*blackboard.analyzer);
  if (config.empty() || !is_regular(config)) return language;
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(config, error);
  language["config"] = error ? fs::absolute(config).string() : canonical.string();
  json& files = language["files"];
  files[language["config"].get<std::string>()] = fingerprint(config);
  std::vector<fs::path> folders = {fs::path(config).parent_path()};
  for (const std::string& folder :
       string::split_vector(blackboard.options->get("morvik"), ':', true)) {
    folders.emplace_back(folder);
  }
  std::ifstream in(config, std::ios::binary);
  const json configuration = json::parse(in, nullptr, false);
  if (!configuration.is_discarded()) add_named_files(configuration, folders, files);
  return language;
}

std::string flag(const json& value) { return value.is_boolean() && value.get<bool>() ? "true" : "false"; }

std::string language_name(const json& language) {
  if (!language.is_object()) return "no language";
  const std::string name = language.value("name", "");
  const std::string config = language.value("config", "");
  return "the language \"" + name + "\"" + (config.empty() ? "" : " (" + config + ")");
}

// Reads the twin's record into `recorded` (discarded JSON when it is no
// JSON); why it cannot be read, or empty.
std::string read_conditions(const fs::path& twin, json& recorded) {
  try {
    if (!is_regular(twin)) return "the domain file has no readable twin";
    const std::shared_ptr<sqlite3> db = ser::open_file_read(twin);
    const ser::BinaryData record = ser::get_binary_data(db.get(), kCompileConditionsRecord);
    recorded = json::parse(record.second.begin(), record.second.end(), nullptr, false);
  } catch (const std::exception&) {
    return "the twin cannot be read";
  }
  return std::string();
}

}  // namespace

json compile_conditions(const Blackboard& blackboard) {
  return {{"strict", blackboard.strict},
          {"disable_plugin_calls", blackboard.disable_plugin_calls},
          {"raw_lexicon_entries", blackboard.raw_lexicon_entries},
          {"language", language_condition(blackboard)}};
}

void store_compile_conditions(sqlite3* twin, const json& conditions) {
  const std::string data = conditions.dump();
  ser::store_binary_data(twin, kCompileConditionsRecord, std::string(), data.data(), data.size());
}

RecordedLanguage recorded_language(const fs::path& twin) {
  RecordedLanguage language;
  json recorded;
  if (!read_conditions(twin, recorded).empty() || !recorded.is_object()) return language;
  const json named = recorded.value("language", json());
  if (!named.is_object()) return language;
  const json name = named.value("name", json());
  const json config = named.value("config", json());
  if (name.is_string()) language.name = name.get<std::string>();
  if (config.is_string()) language.config = config.get<std::string>();
  return language;
}

std::string conditions_change(const fs::path& twin, const json& conditions) {
  json recorded;
  const std::string unread = read_conditions(twin, recorded);
  if (!unread.empty()) return unread;
  if (!recorded.is_object()) return "the twin records no compile options";
  for (const char* key : kFlags) {
    if (flag(recorded.value(key, json())) != flag(conditions.value(key, json()))) {
      return std::string("the domain was built with \"") + key + "\" " +
             flag(recorded.value(key, json())) + ", this compilation has " +
             flag(conditions.value(key, json()));
    }
  }
  const json before = recorded.value("language", json());
  const json now = conditions.value("language", json());
  if (before.is_object() != now.is_object() ||
      (now.is_object() && (before.value("name", "") != now.value("name", "") ||
                           before.value("config", "") != now.value("config", "")))) {
    return "the domain was built with " + language_name(before) + ", this compilation has " +
           language_name(now);
  }
  if (now.is_object() && before.value("files", json()) != now.value("files", json())) {
    const json old_files = before.value("files", json::object());
    for (const auto& [file, state] : now["files"].items()) {
      if (!old_files.is_object() || !old_files.contains(file)) {
        return "the language file " + file + " is new since the domain was built";
      }
      if (old_files[file] != state) {
        return "the language file " + file + " changed since the domain was built";
      }
    }
    return "a language file the domain was built with is gone";
  }
  return std::string();
}

}  // namespace compiler
}  // namespace zel
