#include "compiler/backend/source_captures.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace ser = afst::serialization;

const char* const kSourceCapturesRecord = "uniq_source_captures";

std::optional<std::map<std::string, std::set<std::string>>> load_source_captures(sqlite3* twin) {
  if (twin == nullptr || !ser::has_binary_data(twin, kSourceCapturesRecord)) return std::nullopt;
  const ser::BinaryData record = ser::get_binary_data(twin, kSourceCapturesRecord);
  const nlohmann::json value =
      nlohmann::json::parse(record.second.begin(), record.second.end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  std::map<std::string, std::set<std::string>> sources;
  for (const auto& [source, names] : value.items()) {
    if (!names.is_array()) return std::nullopt;
    std::set<std::string>& made = sources[source];
    for (const nlohmann::json& name : names) {
      if (!name.is_string()) return std::nullopt;
      made.insert(name.get<std::string>());
    }
  }
  return sources;
}

SourceCaptures::SourceCaptures(sqlite3* twin) {
  if (auto recorded = load_source_captures(twin)) recorded_ = std::move(*recorded);
}

void SourceCaptures::begin(const std::string& source) {
  current_ = &made_[source];
  current_->clear();
}

void SourceCaptures::finish(sqlite3* twin, const std::set<std::string>& sources,
                            Id2Info& captures) {
  nlohmann::json record = nlohmann::json::object();
  std::set<std::string> made = unsourced_;
  for (const std::string& source : sources) {
    auto found = made_.find(source);
    if (found == made_.end()) {
      found = recorded_.find(source);
      if (found == recorded_.end()) {
        // What the source makes is not known: the names stay, and the next
        // build is a full one.
        ser::delete_binary_data(twin, kSourceCapturesRecord);
        return;
      }
    }
    record[source] = found->second;
    made.insert(found->second.begin(), found->second.end());
  }
  const std::string data = record.dump();
  ser::store_binary_data(twin, kSourceCapturesRecord, std::string(), data.data(), data.size());

  std::vector<std::pair<std::uint64_t, std::string>> kept;
  for (const auto& [name, info] : captures) {
    if (made.count(name) != 0) kept.emplace_back(info.id, name);
  }
  if (kept.size() == captures.size()) return;
  std::sort(kept.begin(), kept.end());
  captures.clear();
  std::uint64_t id = 0;
  for (const auto& entry : kept) captures.emplace(entry.second, IdInfo{++id});
}

}  // namespace compiler
}  // namespace zel
