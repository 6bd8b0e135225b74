#include "compiler/driver/incremental_base.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "compiler/backend/result_store.h"
#include "compiler/backend/source_captures.h"
#include "compiler/backend/source_sets.h"
#include "compiler/driver/domain_database.h"
#include "compiler/driver/source_keys.h"
#include "compiler/driver/source_visitor.h"
#include "compiler/driver/source_warnings.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"
#include "domain/record_names.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;
namespace ser = afst::serialization;

namespace {

// A read-only connection to an existing regular file; null when there is
// none or it cannot be opened.
std::shared_ptr<sqlite3> open_existing(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return nullptr;
  try {
    return ser::open_file_read(path);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The twin's file map as JSON; null when it is missing or is no JSON.
nlohmann::json read_file_map(sqlite3* twin) {
  const ser::BinaryData record = ser::get_binary_data(twin, kavero::kFileMapRecord);
  if (record.second.empty()) return nullptr;
  return nlohmann::json::parse(record.second.begin(), record.second.end(), nullptr, false);
}

// The records of the domain file that every build of this format writes.
constexpr const char* kRecordsOfEveryBuild[] = {
    kavero::kTokenMapRecord, kavero::kConceptMapRecord, kavero::kCaptureMapRecord,
    kavero::kDefinitionsRecord, kavero::kSourceOrderRecord};

bool is_map_of_texts(const nlohmann::json& map) {
  if (!map.is_object() || map.empty()) return false;
  for (const auto& entry : map.items()) {
    if (!entry.value().is_string()) return false;
  }
  return true;
}

}  // namespace

namespace {

std::string pair_fault(const fs::path& dom, bool check_pages) {
  const std::shared_ptr<sqlite3> domain = open_existing(dom);
  if (!domain) return "the domain file cannot be opened";
  if (check_pages && !passes_quick_check(domain.get())) return "the domain file is damaged";
  if (ser::get_binary_data(domain.get(), kSdkVersionRecord).second.empty()) {
    return "the domain file has no version record";
  }
  if (ser::has_binary_data(domain.get(), kBusyRecord)) {
    return "the domain file is marked as being built";
  }

  const std::shared_ptr<sqlite3> twin = open_existing(dom.string() + kTwinSuffix);
  if (!twin) return "the domain file has no readable twin";
  if (check_pages && !passes_quick_check(twin.get())) return "the twin is damaged";
  if (!is_map_of_texts(read_file_map(twin.get()))) return "the twin has no readable file map";
  // An earlier version named the sources by their absolute paths: its
  // records cannot be matched with the names of this one.
  const ser::BinaryData keys = ser::get_binary_data(twin.get(), kSourceKeysRecord);
  if (std::string(keys.second.begin(), keys.second.end()) != kSourceKeysInFolder) {
    return "the twin names its sources as an earlier version did";
  }
  // Records of another format mean other things: an incremental build
  // would keep them beside records of this one.
  for (const auto& [db, file] : {std::pair(domain.get(), "domain file"), std::pair(twin.get(), "twin")}) {
    const ser::BinaryData format = ser::get_binary_data(db, kFormatVersionRecord);
    const std::string version(format.second.begin(), format.second.end());
    if (version != kFormatVersion) {
      return std::string("the ") + file + " was written by another version of the compiler (format " +
             (version.empty() ? std::string("1") : version) + ", not " + kFormatVersion + ")";
    }
  }
  // Every build of this format writes these: one that a read by name does
  // not find (lost, or damaged so that its name no longer reads) would be
  // taken for a domain without it, and numbering, concepts or rule order
  // would start again beside the records that use them.
  for (const char* record : kRecordsOfEveryBuild) {
    if (!ser::has_binary_data(domain.get(), record)) {
      return std::string("the domain file has no record \"") + record + "\"";
    }
  }
  // The warnings the build gave of its sources are given again by the
  // compilations that do not compile them: a record that does not read
  // would leave them out.
  if (!load_source_warnings(twin.get())) {
    return "the twin's record of the sources' warnings does not read";
  }
  const std::string id = read_build_id(domain.get());
  if (id.empty()) return "the domain file has no build id";
  if (read_build_id(twin.get()) != id) return "the twin is not of the build of the domain file";
  if (check_pages) {
    // Records changed after the build (or their digests deleted): an
    // incremental build would keep them, and the domain would stay what
    // no source says.
    try {
      kavero::verify_record_digests(domain, dom.string());
      // The twin says which records belong to which source: one changed
      // after the build would make an incremental build keep the old
      // rules of an edited source beside its new ones.
      const std::string twin_path = dom.string() + kTwinSuffix;
      if (!ser::has_binary_data(twin.get(), kavero::kRecordDigestsRecord)) {
        return "Corrupt domain file \"" + twin_path + "\": record \"" +
               kavero::kRecordDigestsRecord + "\" is missing";
      }
      kavero::verify_record_digests(twin, twin_path);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  return std::string();
}

}  // namespace

std::string incremental_base_fault(const fs::path& dom) {
  const std::string fault = pair_fault(dom, true);
  if (!fault.empty()) return fault;
  // Without what each source registers, a build that compiles only some of
  // them cannot tell which names of the capture map the others still make
  // (source_captures.h), nor which entries of the token encoder their
  // rules still use (source_sets.h). A pair without the records (of an
  // earlier version) is still what its sources say; it is only not built
  // on.
  const std::shared_ptr<sqlite3> twin = open_existing(dom.string() + kTwinSuffix);
  const nlohmann::json files = read_file_map(twin.get());
  const auto records_every_source = [&files](const auto& sets) {
    if (!sets) return false;
    for (const auto& entry : files.items()) {
      if (sets->count(entry.value().get<std::string>()) == 0) return false;
    }
    return true;
  };
  if (!records_every_source(load_source_captures(twin.get()))) {
    return "the twin does not record the capture names of each source";
  }
  if (!records_every_source(SourceSets<std::uint64_t>::load(twin.get(), kSourceTokensRecord))) {
    return "the twin does not record the tokens of each source";
  }
  return std::string();
}

namespace {

// The twin's record of source states, by the sources' absolute paths.
std::optional<SourceStates> load_states_by_path(sqlite3* twin, const SourceKeys& keys) {
  const std::optional<SourceStates> by_key = load_source_states(twin);
  if (!by_key) return std::nullopt;
  SourceStates by_path;
  for (const auto& [key, state] : *by_key) by_path[keys.path(key)] = state;
  return by_path;
}

}  // namespace

SourceStates recorded_sources(const fs::path& twin, const SourceKeys& keys) {
  const std::shared_ptr<sqlite3> db = open_existing(twin);
  if (!db) return SourceStates();
  return load_states_by_path(db.get(), keys).value_or(SourceStates());
}

std::optional<std::string> recorded_variables(const fs::path& twin) {
  const std::shared_ptr<sqlite3> db = open_existing(twin);
  if (!db) return std::nullopt;
  return load_variables_digest(db.get());
}

std::string stale_reason(const fs::path& dom, const SourceStates& sources, bool check_pages) {
  const std::string fault = pair_fault(dom, check_pages);
  if (!fault.empty()) return fault;
  const std::shared_ptr<sqlite3> twin = open_existing(dom.string() + kTwinSuffix);
  if (!twin) return "the domain file has no readable twin";
  const std::optional<SourceStates> recorded = load_states_by_path(twin.get(), SourceKeys(dom));
  if (!recorded) return "the twin records no source states that can be compared";
  for (const auto& [path, state] : sources) {
    const auto found = recorded->find(path);
    if (found == recorded->end()) return "source " + path + " is new";
    if (!found->second.same_bytes(state)) return "source " + path + " changed";
  }
  for (const auto& entry : *recorded) {
    if (sources.count(entry.first) == 0) return "source " + entry.first + " is gone";
  }
  return std::string();
}

bool domain_folder_is_current(const fs::path& folder, const fs::path& dom) {
  std::vector<UnusableSource> unusable;
  std::vector<std::string> paths;
  try {
    paths = list_sources(folder.string(), ".kav", false, &unusable);
  } catch (const std::exception&) {
    return false;
  }
  if (!unusable.empty()) return false;
  SourceStates states;
  for (const std::string& path : paths) {
    const std::optional<SourceState> state = current_state(path);
    if (!state) return false;
    try {
      states[source_name(path)] = *state;
    } catch (const fs::filesystem_error&) {
      return false;
    }
  }
  return stale_reason(dom, states, false).empty();
}

std::set<std::string> compiled_sources(const fs::path& twin) {
  std::set<std::string> sources;
  const std::shared_ptr<sqlite3> db = open_existing(twin);
  if (!db) return sources;
  const nlohmann::json map = read_file_map(db.get());
  if (!map.is_object()) return sources;
  for (const auto& entry : map.items()) {
    if (entry.value().is_string()) sources.insert(entry.value().get<std::string>());
  }
  return sources;
}

}  // namespace compiler
}  // namespace zel
