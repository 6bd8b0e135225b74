/*
 * Text and ids meet in a JSON value: writing builds the array and streams it, while reading
 * converts into a fresh list that is swapped in only once every element has converted.
 */
#include "compiler/backend/id_collection.h"

#include <exception>
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/logging.h"

namespace zel {
namespace compiler {

void IDCollection::ostream(std::ostream& os) const {
  nlohmann::json json;
  to_json(json, *this);
  os << json;
}

void IDCollection::istream(std::istream& is) {
  nlohmann::json json;
  is >> json;
  IDCollection fresh;
  try {
    from_json(json, fresh);
  } catch (const std::exception& e) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "Invalid json stream IDCollection" << e.what();
    });
    is.setstate(std::ios::failbit);
    return;
  }
  swap(fresh);
  // The swap is the vector's and exchanges the ids alone, so the text is emptied here.
  text.clear();
}

void to_json(nlohmann::json& json, const IDCollection& ids) {
  json = nlohmann::json::array();
  for (uint32_t id : ids) json.push_back(id);
}

void from_json(const nlohmann::json& json, IDCollection& ids) {
  // Without this check an object's member values would be read as ids: {"a": 1} would give [1].
  if (!json.is_array()) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be array, but is ") + json.type_name(), &json);
  }
  for (const nlohmann::json& element : json) ids.push_back(element.get<uint32_t>());
}

}  // namespace compiler
}  // namespace zel
