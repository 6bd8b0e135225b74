/*
 * Turns the concept records of a domain database into in-memory maps. The id readers share one
 * loader that inverts name-to-id into id-to-name, while the definition reader sorts stored values
 * of mixed kinds into attributes and calls. dispatch_concept_definitions then works in place on
 * the result of load_concept_definitions, so it must run after it and before anyone relies on
 * scopes being gone. Nothing is cached: each reader goes to the database again on every call.
 */
#include "domain/concept_records.h"

#include <sstream>

#include <boost/variant/get.hpp>

#include "base/quoted_value.h"
#include "compiler/backend/attribute_collection_map.h"
#include "compiler/backend/id_info.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace kavero {

KavFunctionPlaceHolder::KavFunctionPlaceHolder(
    const std::string& name,
    const std::vector<std::pair<std::string, std::string>>& pairs)
    : name(name), attributes(convert_attributes(pairs)) {}

namespace {

// The text a written value stands for: a quoted value read with its
// escapes (base/quoted_value.h), any other value as it stands.
std::string value_text(const std::string& written) {
  std::string text;
  // The reader's result decides, so a text that only opens with a quote comes back unchanged,
  // quote included.
  return read_quoted_attribute_value(written, text) ? text : written;
}

}  // namespace

Attributes convert_attributes(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  Attributes list;
  // Reading comes before adding, so "Region" with quotes and Region without them under one key
  // count as the same text and leave one entry.
  for (const auto& [key, text] : pairs) list.add(key, value_text(text));
  return list;
}

std::vector<std::pair<std::string, std::string>> convert_attributes(
    const Attributes& attributes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(attributes.size());
  for (const Attribute& pair : attributes) {
    pairs.emplace_back(pair.first, to_string(pair.second));
  }
  return pairs;
}

namespace core {

namespace {

constexpr char kSdkVersionRecord[] = "sdk_version";
constexpr char kScopeKey[] = "scope";

// The emptiness test guards the index and also makes an empty name an ordinary one, which the
// filters keep.
bool is_internal(const std::string& name) { return !name.empty() && name[0] == '$'; }

std::map<unsigned, std::string> load_id_map(const std::shared_ptr<sqlite3>& db,
                                            const char* record, bool all) {
  const compiler::Id2Info names =
      afst::serialization::get_object<compiler::Id2Info>(db.get(), record);
  std::map<unsigned, std::string> ids;
  for (const auto& [name, info] : names) {
    if (!all && is_internal(name)) continue;
    // emplace does not overwrite, so the first name met keeps a shared id: with Town and City both
    // at 2, City is met first and stays.
    ids.emplace(static_cast<unsigned>(info.id), name);
  }
  return ids;
}

}  // namespace

std::string load_sdk_version(const std::shared_ptr<sqlite3>& db) {
  if (!afst::serialization::has_binary_data(db.get(), kSdkVersionRecord)) return "";
  const afst::serialization::BinaryData record =
      afst::serialization::get_binary_data(db.get(), kSdkVersionRecord);
  // The record is bytes, not a C string, so it is copied by its range. Extraction skips leading
  // blanks and stops at the next one: "  3.2.0 beta" gives "3.2.0", and a record of blanks alone
  // leaves the version empty.
  std::istringstream in(std::string(record.second.begin(), record.second.end()));
  std::string version;
  in >> version;
  return version;
}

std::map<unsigned, std::string> load_concept_groups_pairs(const std::shared_ptr<sqlite3>& db,
                                                          bool all) {
  return load_id_map(db, kConceptMapRecord, all);
}

std::map<unsigned, std::string> load_capture_groups_pairs(const std::shared_ptr<sqlite3>& db,
                                                          bool all) {
  return load_id_map(db, kCaptureMapRecord, all);
}

std::vector<std::string> get_dom_db_annotations(const std::shared_ptr<sqlite3>& db) {
  std::vector<std::string> names;
  if (!db) return names;
  // The map is ordered by id, which gives the names their order; the ids themselves are dropped.
  for (const auto& [id, name] : load_capture_groups_pairs(db, true)) {
    if (!is_internal(name)) names.push_back(name);
  }
  return names;
}

std::map<std::string, ConceptDefinition> load_concept_definitions(
    const std::shared_ptr<sqlite3>& db) {
  const compiler::AttributeCollectionMap stored =
      afst::serialization::get_object<compiler::AttributeCollectionMap>(db.get(),
                                                                        kDefinitionsRecord);
  std::map<std::string, ConceptDefinition> definitions;
  for (const auto& [name, entries] : stored) {
    ConceptDefinition definition;
    for (const auto& [key, value] : entries) {
      // A plain text keeps any quotes it was stored with, unlike the pairs of an attribute list
      // further down, which go through value_text.
      if (const std::string* text = boost::get<std::string>(&value)) {
        definition.attributes.add(key, *text);
      } else if (const auto* call = boost::get<compiler::ast::node::AssignCaptureGroup>(&value)) {
        // Appending keeps the calls in stored order, whatever attributes stand between them.
        definition.functions.emplace_back(call->uri(), call->attributes());
      } else if (const auto* pairs = boost::get<AttributeList>(&value)) {
        for (const auto& [pair_key, pair_text] : *pairs) {
          definition.attributes.add(pair_key, value_text(pair_text));
        }
      }
      // A list of calls has no meaning for the runtime yet.
    }
    definitions.emplace(name, std::move(definition));
  }
  return definitions;
}

std::map<std::string, NamespaceAction> dispatch_concept_definitions(
    std::map<std::string, ConceptDefinition>& definitions) {
  std::map<std::string, NamespaceAction> actions;
  for (auto& [name, definition] : definitions) {
    for (const Attribute& attribute : definition.attributes) {
      if (attribute.first == kScopeKey) {
        // Indexing creates the entry at the first concept of a scope, and later ones join it. A
        // concept with scopes geo and admin is listed under both; one without a scope appears
        // nowhere in the result.
        actions[to_string(attribute.second)].names.insert(name);
      }
    }
    // Removal waits until the loop has ended because it changes the list being walked. A second
    // dispatch of the same definitions therefore finds no scopes.
    definition.attributes.remove_attributes(kScopeKey);
  }
  return actions;
}

std::map<std::string, unsigned> reverse_map(const std::map<unsigned, std::string>& ids) {
  std::map<std::string, unsigned> names;
  // Ids are walked in ascending order and emplace keeps the first, so a name at 3 and 7 ends with
  // 3.
  for (const auto& [id, name] : ids) names.emplace(name, id);
  return names;
}

}  // namespace core
}  // namespace kavero
}  // namespace zel
