#include "compiler/driver/source_warnings.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "compiler/driver/domain_database.h"
#include "compiler/driver/source_keys.h"
#include "compiler/parser/syntax_tree_visitor.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;
namespace ser = afst::serialization;

const char* const kSourceWarningsRecord = "source_warnings";

namespace {

class LexiconLines : public ast::Visitor<LexiconLines, true> {
 public:
  using ast::Visitor<LexiconLines, true>::operator();

  void operator()(const ast::node::Lexicon& lexicon) {
    int last = lexicon.line;
    for (const ast::node::LexiconEntry& entry : lexicon.entries) {
      last = std::max({last, static_cast<int>(entry.place.line),
                       static_cast<int>(static_cast<std::int32_t>(entry.position.line()))});
    }
    for (int line = lexicon.line; line <= last; ++line) lines.insert(line);
  }

  std::set<int> lines;
};

}  // namespace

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
  nlohmann::json record = nlohmann::json::object();
  for (const auto& [key, list] : by_key) {
    nlohmann::json entries = nlohmann::json::array();
    for (const DiagnosticsInfo& info : kept_diagnostics(list)) {
      entries.push_back({{"type", diagnostic_type_to_string(info)},
                         {"line", info.line},
                         {"column", info.column},
                         {"code", info.code},
                         {"msg", info.message}});
    }
    if (!entries.empty()) record[key] = std::move(entries);
  }
  const std::string data = record.dump();
  ser::store_binary_data(twin, kSourceWarningsRecord, std::string(), data.data(), data.size());
}

DiagnosticsMap load_source_warnings(sqlite3* twin) {
  const ser::BinaryData record = ser::get_binary_data(twin, kSourceWarningsRecord);
  const nlohmann::json value =
      nlohmann::json::parse(record.second.begin(), record.second.end(), nullptr, false);
  DiagnosticsMap by_key;
  if (!value.is_object()) return by_key;
  for (const auto& [key, entries] : value.items()) {
    if (!entries.is_array()) return DiagnosticsMap();
    std::vector<DiagnosticsInfo>& list = by_key[key];
    for (const nlohmann::json& entry : entries) {
      const auto type = entry.find("type");
      const auto line = entry.find("line");
      const auto column = entry.find("column");
      const auto code = entry.find("code");
      const auto message = entry.find("msg");
      if (!entry.is_object() || type == entry.end() || !type->is_string() || line == entry.end() ||
          !line->is_number_integer() || column == entry.end() || !column->is_number_integer() ||
          code == entry.end() || !code->is_number_unsigned() || message == entry.end() ||
          !message->is_string()) {
        return DiagnosticsMap();
      }
      const std::string kind = type->get<std::string>();
      if (kind != "warning" && kind != "note") return DiagnosticsMap();
      list.emplace_back(kind == "warning" ? DiagnosticsInfo::warning : DiagnosticsInfo::note,
                        line->get<int>(), column->get<int>(), message->get<std::string>(),
                        code->get<unsigned>());
    }
  }
  return by_key;
}

DiagnosticsMap recorded_source_warnings(const fs::path& dom) {
  const fs::path twin = dom.string() + kTwinSuffix;
  std::error_code error;
  if (!fs::is_regular_file(twin, error)) return DiagnosticsMap();
  DiagnosticsMap by_path;
  try {
    const std::shared_ptr<sqlite3> db = ser::open_file_read(twin);
    const SourceKeys keys(dom);
    for (auto& [key, list] : load_source_warnings(db.get())) by_path[keys.path(key)] = std::move(list);
  } catch (const std::exception&) {
    return DiagnosticsMap();
  }
  return by_path;
}

std::set<int> lexicon_lines(const ast::node::Root& root) {
  LexiconLines visitor;
  visitor(root);
  return visitor.lines;
}

void report_again(const std::vector<DiagnosticsInfo>& list) {
  for (const DiagnosticsInfo& info : list) {
    if (info.type == DiagnosticsInfo::warning) {
      compiler_warning(info.message, info.line, info.column, info.code);
    } else if (info.type == DiagnosticsInfo::note) {
      compiler_note(info.message, info.line, info.column, 0);
    }
  }
}

}  // namespace compiler
}  // namespace zel
