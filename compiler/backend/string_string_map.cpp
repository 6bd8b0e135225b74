/*
 * Turns the map into JSON and back. The stream methods add parsing and error handling around
 * to_json and from_json, which do the conversion.
 */
#include "compiler/backend/string_string_map.h"

#include <exception>
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/logging.h"

namespace zel {
namespace compiler {

void StringStringMap::ostream(std::ostream& os) const {
  nlohmann::json json;
  to_json(json, *this);
  os << json;
}

void StringStringMap::istream(std::istream& is) {
  nlohmann::json json;
  is >> json;
  // Entries go into a separate map first, because from_json may throw after adding some:
  // {"a":"1","b":2} adds "a" before it fails on "b".
  StringStringMap fresh;
  try {
    from_json(json, fresh);
  } catch (const std::exception& e) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "Invalid json stream StringStringMap" << e.what();
    });
    is.setstate(std::ios::failbit);
    return;
  }
  swap(fresh);
}

void to_json(nlohmann::json& json, const StringStringMap& map) {
  // The first json[key] turns null into an object, so only an empty map stays null.
  json = nullptr;
  for (const auto& [key, value] : map) json[key] = value;
}

void from_json(const nlohmann::json& json, StringStringMap& map) {
  if (json.is_null()) return;
  if (json.is_object()) {
    for (auto it = json.begin(); it != json.end(); ++it) {
      map.emplace(it.key(), it.value().get<std::string>());
    }
  } else if (json.is_array()) {
    for (std::size_t i = 0; i < json.size(); ++i) {
      map.emplace(std::to_string(i), json[i].get<std::string>());
    }
  } else {
    // A number or boolean also comes here, and get throws for it.
    map.emplace(std::string(), json.get<std::string>());
  }
}

}  // namespace compiler
}  // namespace zel
