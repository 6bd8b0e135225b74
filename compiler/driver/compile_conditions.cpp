#include "compiler/driver/compile_conditions.h"

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "api/client_analyzer.h"
#include "api/client_engine.h"
#include "api/handle_accessors.h"
#include "api/kavero.h"
#include "base/options.h"
#include "base/sha256.h"
#include "base/string_util.h"
#include "compiler/driver/source_snapshot.h"
#include "compiler/parser/compiler_blackboard.h"
#include "core-afst/serialization.h"
#include "engine/engine.h"
#include "language/resource_file.h"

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

// What the compilation's language files hold: each file's state by name,
// and whether every one was settled before the language began to be
// opened (so that the language read the bytes that were digested).
struct LanguageFiles {
  json files = json::object();
  std::int64_t opened_at = 0;
  bool settled = true;

  // The size and SHA-256 digest of the bytes the file holds,
  // {"size":N,"digest":"<64 hexadecimal digits>"}; null when it cannot be
  // read, which no other state equals.
  void add(const std::string& name, const fs::path& file) {
    // A file named again (a lexicon of several lookups) is read once.
    if (files.contains(name)) return;
    try {
      FileStamp stamp;
      const SourceState state = file_state(file.string(), stamp);
      files[name] = {{"size", state.size}, {"digest", state.digest}};
      if (stamp.changed > opened_at - kSettledAfterNs) settled = false;
    } catch (const std::runtime_error&) {
      files[name] = nullptr;
    }
  }

  // Counts an entry added to or removed from `folder` lately as a file
  // changed lately: a status-change time after the moment that settles
  // (a folder that cannot be examined holds nothing the loader took).
  void watch(const fs::path& folder) {
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0) return;
    const std::int64_t changed =
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    if (changed > opened_at - kSettledAfterNs) settled = false;
  }
};

// The name a file is recorded under: its canonical path.
std::string recorded_name(const fs::path& file) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(file, error);
  return error ? fs::absolute(file).string() : canonical.string();
}

// Adds the file a text of the configuration names, when it names one, and
// its ".user" list beside it. A name with "@latest" stands for the file
// the language loader's own lookup picks, the newest version in the
// folders, so that a version added or removed is a change; the folders
// it lists are watched as the files are, so that a version added or
// removed while the language was opened opens it again.
void add_named_file(const std::string& text, const std::vector<fs::path>& folders,
                    LanguageFiles& files) {
  if (text.empty() || text.size() > 4096) return;
  std::vector<fs::path> found;
  if (fs::path(text).filename().stem().string().find("@latest") != std::string::npos) {
    try {
      found.push_back(kavero::core::generate_filename(text, folders));
    } catch (const fs::filesystem_error&) {
      // A folder that cannot be listed: the loader could not list it either.
    }
    for (const fs::path& folder : folders) files.watch(folder.empty() ? fs::path(".") : folder);
  }
  if (is_regular(text)) {
    found.push_back(text);
  } else {
    for (const fs::path& folder : folders) {
      if (is_regular(folder / text)) {
        found.push_back(folder / text);
        break;
      }
    }
  }
  for (const fs::path& named : found) {
    for (const fs::path& file : {named, fs::path(named.string() + ".user")}) {
      if (is_regular(file)) files.add(recorded_name(file), file);
    }
  }
}

void add_named_files(const json& value, const std::vector<fs::path>& folders,
                     LanguageFiles& files) {
  if (value.is_string()) {
    add_named_file(value.get<std::string>(), folders, files);
  } else if (value.is_structured()) {
    for (const json& element : value) add_named_files(element, folders, files);
  }
}

// The resource folders the engine of the compilation finds language files
// in: those its options name and those it adds (a resource folder's
// "kavero" folder, the root folder's resource folder). Read from the
// engine itself: its description (zel_api_engine_info) is a text of the
// calling thread that the host may hold.
std::vector<fs::path> resource_folders(const Blackboard& blackboard) {
  std::vector<fs::path> folders;
  if (const kavero::Engine* engine = get_engine(blackboard.engine->handle())) {
    for (const std::string& folder : engine->resource_folders()) folders.emplace_back(folder);
    return folders;
  }
  for (const std::string& folder :
       string::split_vector(blackboard.options->get("morvik"), ':', true)) {
    folders.emplace_back(folder);
  }
  return folders;
}

json language_condition(const Blackboard& blackboard, bool& settled) {
  if (blackboard.analyzer == nullptr) return nullptr;
  json language = {{"name", blackboard.language}, {"config", ""}, {"files", json::object()}};
  const std::string config = configuration_file(*blackboard.analyzer);
  if (config.empty() || !is_regular(config)) return language;
  language["config"] = recorded_name(config);
  LanguageFiles files;
  files.opened_at = blackboard.language_opened_at;
  files.add(language["config"].get<std::string>(), config);
  std::vector<fs::path> folders = {fs::path(config).parent_path()};
  for (const fs::path& folder : resource_folders(blackboard)) folders.push_back(folder);
  // The loader searches the analyzer's project folder last; a compilation
  // gives none, which is the working folder.
  folders.emplace_back();
  std::ifstream in(config, std::ios::binary);
  const json configuration = json::parse(in, nullptr, false);
  if (!configuration.is_discarded()) add_named_files(configuration, folders, files);
  language["files"] = std::move(files.files);
  settled = files.settled;
  return language;
}

// Why a language file's state differs from the one recorded (empty when
// it is the same): the size and digest of its bytes decide. A file that
// could not be read, or a record of another form (the size and time an
// earlier version recorded), is never the same.
std::string file_change(const json& recorded, const json& now) {
  if (now.is_null()) return "cannot be read";
  if (recorded.is_string()) return "is recorded by its size and time only";
  if (!recorded.is_object() || !recorded.value("digest", json()).is_string() ||
      !is_sha256_hex(recorded["digest"].get<std::string>()) ||
      !recorded.value("size", json()).is_number_integer()) {
    return "has no state recorded that can be compared";
  }
  if (recorded["size"] != now["size"] || recorded["digest"] != now["digest"]) {
    return "changed since the domain was built";
  }
  return std::string();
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

json compile_conditions(Blackboard& blackboard) {
  bool settled = true;
  json conditions = {{"strict", blackboard.strict},
                     {"disable_plugin_calls", blackboard.disable_plugin_calls},
                     {"raw_lexicon_entries", blackboard.raw_lexicon_entries},
                     {"language", language_condition(blackboard, settled)}};
  // A file that changed lately may have changed after the language read
  // it: the language is read again, after the digests, so that a change
  // after them is a change at the next compilation.
  if (!settled) blackboard.reopen_language();
  blackboard.conditions = conditions.dump();
  return conditions;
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
  if (now.is_object()) {
    const json old_files = before.value("files", json::object());
    if (!old_files.is_object()) return "the twin records no language files that can be compared";
    for (const auto& [file, state] : now["files"].items()) {
      if (!old_files.contains(file)) {
        return "the language file " + file + " is new since the domain was built";
      }
      const std::string change = file_change(old_files[file], state);
      if (!change.empty()) return "the language file " + file + " " + change;
    }
    for (const auto& entry : old_files.items()) {
      if (!now["files"].contains(entry.key())) {
        return "the language file " + entry.key() + " is gone since the domain was built";
      }
    }
  }
  return std::string();
}

}  // namespace compiler
}  // namespace zel
