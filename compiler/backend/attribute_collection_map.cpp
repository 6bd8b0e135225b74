/*
 * Converts the attributes of annotations to and from JSON, both for the stored map and for single
 * values. Writing goes from the map through the attribute_to_json visitor to the tagged forms;
 * reading walks the items and their elements and hands each value to add_attribute_object, which
 * picks the kind by its tag. Calls have two JSON forms, a tagged object in zel::compiler and a
 * plain array in ast::node, so the choice of namespace decides the format. Shape errors surface as
 * exceptions, which the stream reader turns into a log entry and a fail bit.
 */
#include "compiler/backend/attribute_collection_map.h"

#include <exception>
#include <iostream>

#include <boost/variant/apply_visitor.hpp>

#include "base/logging.h"

namespace zel {
namespace compiler {

namespace {

using ast::node::AssignCaptureGroup;
using nlohmann::json;

// These strings are part of the stored format. Changing a tag would make existing records lose
// those values without an error, because add_attribute_object ignores tags it does not know.
constexpr char kTypeKey[] = "type";
constexpr char kArrayKey[] = "array";
constexpr char kFunctionKey[] = "function";
constexpr char kAttributesKey[] = "attributes";
constexpr char kGroupTag[] = "AssignCaptureGroup";
constexpr char kGroupListTag[] = "vector<AssignCaptureGroup>";
constexpr char kCollectionTag[] = "AttributeCollection";

json pairs_to_json(const AttributeList& pairs) {
  // Starting from an array rather than null makes an empty list come out as [].
  json array = json::array();
  for (const auto& [key, value] : pairs) array.push_back(json::array({key, value}));
  return array;
}

// An array of arrays whose first two elements are strings; further
// elements are ignored. Any other shape raises the JSON library's error.
AttributeList pairs_from_json(const json& array) {
  // The loop below would also accept an object and walk its member values, so the shape has to be
  // tested first.
  if (!array.is_array()) {
    throw json::type_error::create(
        302, std::string("type must be array, but is ") + array.type_name(), &array);
  }
  AttributeList pairs;
  for (const json& element : array) {
    // at() raises an error for a missing element, so ["k"] is refused, while ["k","v","x"] yields
    // k and v.
    pairs.emplace_back(element.at(0).get<std::string>(), element.at(1).get<std::string>());
  }
  return pairs;
}

// The tag of a stored object value; empty when it has none.
std::string tag_of(const json& object) {
  // On a value that is not an object find() gives end(), so callers may pass any JSON value and
  // get the empty tag.
  auto found = object.find(kTypeKey);
  if (found == object.end() || !found->is_string()) return std::string();
  return found->get<std::string>();
}

// Calls `function(key, value)` for each item of a top-level value, the way
// the stored maps take them: an object's members, an array's elements under
// their decimal index, nothing for null, anything else under the empty key.
template <class Function>
void for_each_item(const json& value, Function&& function) {
  if (value.is_null()) return;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) function(it.key(), it.value());
  } else if (value.is_array()) {
    // The indexes become map names and sort as text there: "10" comes before "2".
    for (std::size_t i = 0; i < value.size(); ++i) function(std::to_string(i), value[i]);
  } else {
    function(std::string(), value);
  }
}

}  // namespace

void AttributeCollectionMap::ostream(std::ostream& os) const {
  json value;
  to_json(value, *this);
  os << value;
}

void AttributeCollectionMap::istream(std::istream& is) {
  json value;
  is >> value;
  // Reading into a separate map keeps the current content intact if from_json throws halfway. The
  // parse above is outside the try block, so malformed JSON leaves as an exception, while a
  // well-formed value of the wrong shape ends in the handler below.
  AttributeCollectionMap fresh;
  try {
    from_json(value, fresh);
  } catch (const std::exception& e) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "Invalid json stream AttributeCollectionMap" << e.what();
    });
    is.setstate(std::ios::failbit);
    return;
  }
  swap(fresh);
}

void to_json(json& value, const AttributeCollectionMap& map) {
  // Null stays in place when the map is empty; the first name turns it into an object.
  value = nullptr;
  for (const auto& [name, attributes] : map) {
    // Taking the member before the inner loop creates it even without attributes, so the name
    // survives as null. The first push_back turns that null into an array.
    json& member = value[name];
    for (const auto& [key, attribute] : attributes) {
      member.push_back(json::array({key, boost::apply_visitor(attribute_to_json(), attribute)}));
    }
  }
}

void from_json(const json& value, AttributeCollectionMap& map) {
  for_each_item(value, [&](const std::string& name, const json& item) {
    AnnotationAttributes attributes;
    auto add_element = [&](const json& element) {
      // This test has to come before the size test: a string has size 1 and null has size 0, so
      // both would otherwise be skipped as short elements instead of being refused.
      if (!element.is_array()) {
        throw json::type_error::create(
            302, std::string("type must be array, but is ") + element.type_name(), &element);
      }
      // The compiler always writes both; an element without them is taken
      // as empty rather than failing the whole map.
      if (element.size() < 2) return;
      add_attribute_object(element[0].get<std::string>(), element[1], attributes);
    };
    // Iterating an object visits its values in key order, so the member names play no part.
    if (item.is_object() || item.is_array()) {
      for (const json& element : item) add_element(element);
    } else if (!item.is_null()) {
      // A plain value such as the 5 in {"P":5} is not an array, so add_element raises the type
      // error for it.
      add_element(item);
    }
    // emplace leaves an existing entry untouched; the attributes just read for that name are then
    // discarded.
    map.emplace(name, std::move(attributes));
  });
}

void add_attribute_object(const std::string& key, const json& value, AnnotationAttributes& list) {
  if (value.is_string()) {
    list.emplace_back(key, value.get<std::string>());
  } else if (value.is_object()) {
    const std::string tag = tag_of(value);
    if (tag == kGroupTag) {
      AssignCaptureGroup group;
      // The qualified name selects the tagged form. An unqualified call would also find the array
      // form in ast::node through argument-dependent lookup.
      compiler::from_json(value, group);
      list.emplace_back(key, std::move(group));
    } else if (tag == kGroupListTag) {
      auto found = value.find(kArrayKey);
      if (found == value.end()) return;
      // One attribute per call: the list itself is never rebuilt.
      for (const json& element : *found) add_attribute_object(key, element, list);
    } else if (tag == kCollectionTag) {
      // The list reader raises an error when "array" is missing; testing first makes such a value
      // yield nothing instead.
      if (value.find(kArrayKey) == value.end()) return;
      AttributeList pairs;
      compiler::from_json(value, pairs);
      list.emplace_back(key, std::move(pairs));
    }
  } else if (value.is_array()) {
    // Recursion flattens nesting of any depth under the same key: ["a",[["b"]]] under k gives (k,
    // a) and (k, b).
    for (const json& element : value) add_attribute_object(key, element, list);
  }
}

json attribute_to_json::operator()(const std::string& text) const { return text; }

json attribute_to_json::operator()(const AssignCaptureGroup& group) const {
  json value;
  compiler::to_json(value, group);
  return value;
}

json attribute_to_json::operator()(const std::vector<AssignCaptureGroup>& groups) const {
  json value = json::object();
  // The "array" member comes into being with the first push_back, so an empty list is written with
  // its type alone.
  for (const AssignCaptureGroup& group : groups) value[kArrayKey].push_back((*this)(group));
  value[kTypeKey] = kGroupListTag;
  return value;
}

json attribute_to_json::operator()(const AttributeList& pairs) const {
  json value;
  compiler::to_json(value, pairs);
  return value;
}

std::string attribute_to_string::operator()(const std::string& text) const { return text; }

std::string attribute_to_string::operator()(const AssignCaptureGroup&) const {
  return "zel::compiler::ast::node::AssignCaptureGroup";
}

std::string attribute_to_string::operator()(const std::vector<AssignCaptureGroup>&) const {
  return "<T>";
}

std::string attribute_to_string::operator()(const AttributeList&) const { return "<T>"; }

std::string to_variant_string(const AttributeValue& value) {
  return boost::apply_visitor(attribute_to_string(), value);
}

void to_json(json& value, const AssignCaptureGroup& group) {
  value = json::object();
  if (!group.attributes().empty()) value[kAttributesKey] = pairs_to_json(group.attributes());
  value[kFunctionKey] = group.uri();
  value[kTypeKey] = kGroupTag;
}

void from_json(const json& value, AssignCaptureGroup& group) {
  // The tag is tested before anything is changed, so a value of another kind leaves the group as
  // it was.
  if (tag_of(value) != kGroupTag) return;
  // The uri is assigned before the pairs are read. If the pairs are refused, the group already has
  // its new uri but still its old pairs; add_attribute_object passes a local group, so that state
  // never reaches the list.
  group.uri_ = value.at(kFunctionKey).get<std::string>();
  auto found = value.find(kAttributesKey);
  if (found != value.end()) group.attributes_ = pairs_from_json(*found);
}

void to_json(json& value, const AttributeList& pairs) {
  value = json::object();
  value[kArrayKey] = pairs_to_json(pairs);
  value[kTypeKey] = kCollectionTag;
}

void from_json(const json& value, AttributeList& pairs) {
  if (tag_of(value) != kCollectionTag) return;
  // The new list is built completely before it is assigned, so a missing or misshapen "array"
  // raises an error and leaves the old pairs.
  pairs = pairs_from_json(value.at(kArrayKey));
}

void to_json(json& value, const AttributeValue& attribute) {
  value = to_variant_string(attribute);
}

void from_json(const json& value, AttributeValue& attribute) {
  attribute = value.get<std::string>();
}

}  // namespace compiler

namespace compiler {
namespace ast {
namespace node {

void to_json(nlohmann::json& value, const AssignCaptureGroup& group) {
  value = nlohmann::json::array({group.uri(), pairs_to_json(group.attributes())});
}

void from_json(const nlohmann::json& value, AssignCaptureGroup& group) {
  // Null and an empty object are empty() too, so the array test is needed: those values go on to
  // at(0), which raises a type error, and only [] is taken as having nothing to set.
  if (value.is_array() && value.empty()) return;
  group.uri_ = value.at(0).get<std::string>();
  if (value.size() > 1) group.attributes_ = pairs_from_json(value.at(1));
}

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace zel
