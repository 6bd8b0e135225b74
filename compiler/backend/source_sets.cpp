/*
 * Carries the items of each source from one build to the next. The constructor loads what the last
 * build recorded, begin() and end() choose the set that add() fills, and finish() joins both into
 * a new record. It looks among the sources begun before those recorded, so a recompiled source
 * replaces its old items, and a source left out of `sources` drops from the record.
 */
#include "compiler/backend/source_sets.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace ser = afst::serialization;

namespace {

// The unnamed pointer only picks the overload for the item type; callers pass null and it is not
// read.
bool is_item(const nlohmann::json& value, const std::string*) { return value.is_string(); }
// A negative or fractional number, such as -1 or 1.5, is refused.
bool is_item(const nlohmann::json& value, const std::uint64_t*) {
  return value.is_number_unsigned();
}

}  // namespace

template <class Item>
SourceSets<Item>::SourceSets(sqlite3* twin, const char* name) : name_(name) {
  if (auto recorded = load(twin, name)) recorded_ = std::move(*recorded);
}

template <class Item>
std::optional<typename SourceSets<Item>::Sets> SourceSets<Item>::load(sqlite3* twin,
                                                                      const char* name) {
  if (twin == nullptr || !ser::has_binary_data(twin, name)) return std::nullopt;
  const ser::BinaryData record = ser::get_binary_data(twin, name);
  // With exceptions off, malformed text gives a discarded value, which is no object and so is
  // refused below.
  const nlohmann::json value =
      nlohmann::json::parse(record.second.begin(), record.second.end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  Sets sources;
  for (const auto& [source, items] : value.items()) {
    if (!items.is_array()) return std::nullopt;
    std::set<Item>& made = sources[source];
    for (const nlohmann::json& item : items) {
      if (!is_item(item, static_cast<const Item*>(nullptr))) return std::nullopt;
      made.insert(item.get<Item>());
    }
  }
  return sources;
}

template <class Item>
void SourceSets<Item>::begin(const std::string& source) {
  // Map nodes do not move, so this pointer survives later insertions into made_.
  current_ = &made_[source];
  current_->clear();
}

template <class Item>
std::optional<std::set<Item>> SourceSets<Item>::finish(sqlite3* twin,
                                                      const std::set<std::string>& sources) {
  nlohmann::json record = nlohmann::json::object();
  std::set<Item> all = unsourced_;
  for (const std::string& source : sources) {
    auto found = made_.find(source);
    if (found == made_.end()) {
      found = recorded_.find(source);
      if (found == recorded_.end()) {
        ser::delete_binary_data(twin, name_);
        return std::nullopt;
      }
    }
    record[source] = found->second;
    all.insert(found->second.begin(), found->second.end());
  }
  const std::string data = record.dump();
  ser::store_binary_data(twin, name_, std::string(), data.data(), data.size());
  return all;
}

template class SourceSets<std::string>;
template class SourceSets<std::uint64_t>;

}  // namespace compiler
}  // namespace zel
