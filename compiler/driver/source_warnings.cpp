/*
 * Keeps the warnings and notes of sources as one JSON record in the twin database beside a domain,
 * so that a later build can repeat those it does not produce itself. Storing filters and writes a
 * map from source key to diagnostics; loading checks the record and turns its keys into paths. The
 * origin text of each diagnostic then decides whether it is still to be repeated, and repeating
 * reports it under that origin.
 */
#include "compiler/driver/source_warnings.h"

#include <exception>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "compiler/driver/domain_database.h"
#include "compiler/driver/source_keys.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;
namespace ser = afst::serialization;

const char* const kSourceWarningsRecord = "source_warnings";

namespace {

// The stream an origin names (lexicon_stream_origin), or nothing.
std::optional<std::string> stream_of(const std::string& origin) {
  // The prefix is what lexicon_stream_origin gives for an empty name, so this works only while
  // that function puts the name last.
  static const std::string prefix = lexicon_stream_origin(std::string());
  if (origin.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return origin.substr(prefix.size());
}

}  // namespace

// Every other type is dropped, which matches load_source_warnings: it rejects a record holding
// one.
std::vector<DiagnosticsInfo> kept_diagnostics(const std::vector<DiagnosticsInfo>& list) {
  std::vector<DiagnosticsInfo> kept;
  for (const DiagnosticsInfo& info : list) {
    if (info.type == DiagnosticsInfo::warning || info.type == DiagnosticsInfo::note) {
      kept.push_back(info);
    }
  }
  return kept;
}

void store_source_warnings(sqlite3* twin, const DiagnosticsMap& by_key) {
  // Starts as an object so that an empty map is written as {}; a default json value would be
  // written as null, which loading rejects.
  nlohmann::json record = nlohmann::json::object();
  for (const auto& [key, list] : by_key) {
    nlohmann::json entries = nlohmann::json::array();
    for (const DiagnosticsInfo& info : kept_diagnostics(list)) {
      entries.push_back({{"type", diagnostic_type_to_string(info)},
                         {"line", info.line},
                         {"column", info.column},
                         {"code", info.code},
                         {"msg", info.message},
                         {"origin", info.origin}});
    }
    if (!entries.empty()) record[key] = std::move(entries);
  }
  // dump throws on a string that is not UTF-8, so keys, messages and origins have to be UTF-8
  // here.
  const std::string data = record.dump();
  ser::store_binary_data(twin, kSourceWarningsRecord, std::string(), data.data(), data.size());
}

// No record gives an empty map, a malformed one nullopt. A single bad entry rejects the whole
// record.
std::optional<DiagnosticsMap> load_source_warnings(sqlite3* twin) {
  if (!ser::has_binary_data(twin, kSourceWarningsRecord)) return DiagnosticsMap();
  const ser::BinaryData record = ser::get_binary_data(twin, kSourceWarningsRecord);
  // With exceptions turned off, broken JSON gives a discarded value, which fails the object test
  // below.
  const nlohmann::json value =
      nlohmann::json::parse(record.second.begin(), record.second.end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  DiagnosticsMap by_key;
  for (const auto& [key, entries] : value.items()) {
    if (!entries.is_array()) return std::nullopt;
    std::vector<DiagnosticsInfo>& list = by_key[key];
    for (const nlohmann::json& entry : entries) {
      if (!entry.is_object()) return std::nullopt;
      const auto type = entry.find("type");
      const auto line = entry.find("line");
      const auto column = entry.find("column");
      const auto code = entry.find("code");
      const auto message = entry.find("msg");
      const auto origin = entry.find("origin");
      // Each end() test stands before the use of its iterator, since a missing field must not be
      // dereferenced. A negative code is rejected, a negative line or column is not.
      if (type == entry.end() || !type->is_string() || line == entry.end() ||
          !line->is_number_integer() || column == entry.end() || !column->is_number_integer() ||
          code == entry.end() || !code->is_number_unsigned() || message == entry.end() ||
          !message->is_string() || origin == entry.end() || !origin->is_string()) {
        return std::nullopt;
      }
      const std::string kind = type->get<std::string>();
      if (kind != "warning" && kind != "note") return std::nullopt;
      list.emplace_back(kind == "warning" ? DiagnosticsInfo::warning : DiagnosticsInfo::note,
                        line->get<int>(), column->get<int>(), message->get<std::string>(),
                        code->get<unsigned>());
      list.back().origin = origin->get<std::string>();
    }
  }
  return by_key;
}

// A twin that is missing, unreadable or malformed gives an empty map, so the caller cannot tell
// these from a build without warnings.
DiagnosticsMap recorded_source_warnings(const fs::path& dom) {
  const fs::path twin = dom.string() + kTwinSuffix;
  std::error_code error;
  if (!fs::is_regular_file(twin, error)) return DiagnosticsMap();
  DiagnosticsMap by_path;
  try {
    const std::shared_ptr<sqlite3> db = ser::open_file_read(twin);
    const SourceKeys keys(dom);
    std::optional<DiagnosticsMap> record = load_source_warnings(db.get());
    if (!record) return DiagnosticsMap();
    for (auto& [key, list] : *record) by_path[keys.path(key)] = std::move(list);
  } catch (const std::exception&) {
    return DiagnosticsMap();
  }
  return by_path;
}

// Rule warnings always stay. A stream's warnings stay only when a set is given and lacks the
// stream: with rebuilt = {"a"}, those of stream b stay and those of a go. An empty set keeps all
// streams, nullopt keeps none.
std::vector<DiagnosticsInfo> not_given_anew(const std::vector<DiagnosticsInfo>& recorded,
                                            const std::optional<std::set<std::string>>& rebuilt) {
  std::vector<DiagnosticsInfo> kept;
  for (const DiagnosticsInfo& info : recorded) {
    const std::optional<std::string> stream = stream_of(info.origin);
    const bool kept_stream = stream && rebuilt && rebuilt->count(*stream) == 0;
    if (info.origin == kRuleWarningOrigin || kept_stream) kept.push_back(info);
  }
  return kept;
}

std::set<std::string> streams_spoken_of(const std::vector<DiagnosticsInfo>& recorded) {
  std::set<std::string> streams;
  for (const DiagnosticsInfo& info : recorded) {
    if (std::optional<std::string> stream = stream_of(info.origin)) streams.insert(*stream);
  }
  return streams;
}

// Diagnostics are filed under the Blackboard's current source name, so it has to name the source
// of this list before the call.
void report_again(const std::vector<DiagnosticsInfo>& list) {
  for (const DiagnosticsInfo& info : list) {
    const DiagnosticOrigin origin(info.origin);
    if (info.type == DiagnosticsInfo::warning) {
      compiler_warning(info.message, info.line, info.column, info.code);
    } else if (info.type == DiagnosticsInfo::note) {
      compiler_note(info.message, info.line, info.column, 0);
    }
  }
}

}  // namespace compiler
}  // namespace zel
