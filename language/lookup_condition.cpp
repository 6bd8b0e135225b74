/*
 * Builds a language's token conditions from its configuration and applies them to tokens.
 * make_conditions passes each entry to condition_factory, which checks it, makes the class for its
 * type and then sets the optional action and input. Later, get_condition returns the first
 * condition whose is_valid holds; text() then gives the string to look up, and action() clears the
 * token or leaves it alone. The order of the list therefore decides which condition acts when
 * several hold.
 */
#include "language/lookup_condition.h"

#include <sstream>

#include "analysis/annotation.h"
#include "base/exception.h"
#include "language/pos_table.h"
#include "language/reading.h"

namespace zel {
namespace kavero {

namespace {

// Exception takes a stream, so the text goes through one. [[noreturn]] lets the callers go on
// without a return or else after the call.
[[noreturn]] void fail(const char* message) {
  std::ostringstream text;
  text << message;
  throw Exception(text);
}

constexpr char kTypeMissing[] =
    "Invalid language configuration in conditions sections. type missing";
constexpr char kTypeNotSupported[] =
    "Invalid language configuration in conditions sections. type not "
    "supported";
constexpr char kValueMissing[] =
    "Invalid language configuration in conditions sections. value missing";
constexpr char kUnknownAction[] =
    "Invalid language configuration in conditions sections. unknown action, "
    "choices [overwrite,merge]";
constexpr char kUnknownInput[] =
    "Invalid input configuration in conditions sections. unknown input_type, "
    "choices [literal,stem]";

}  // namespace

std::string_view LookupConditionInputLiteral::operator()(
    const Token* token) const {
  return token->literal;
}

std::string_view LookupConditionInputStem::operator()(
    const Token* token) const {
  // front() needs at least one reading, so a token without any falls back to its literal: "Xyz"
  // with no readings gives "Xyz".
  if (token->readings.empty()) return token->literal;
  return token->readings.front().stem;
}

LookupConditionInterface::LookupConditionInterface()
    : input_(LookupConditionInputLiteral()) {}

LookupConditionInterface::~LookupConditionInterface() = default;

void LookupConditionInterface::action(Token* token) const {
  if (action_ == kMerge) return;
  // With the stem input, the view that text() returned points into the first reading, so it must
  // not be used after this line.
  token->readings.clear();
  token->properties.clear();
}

std::string_view LookupConditionInterface::text(const Token* token) const {
  return input_(token);
}

// An unknown name raises before input_ is assigned, so the former accessor stays in place.
void LookupConditionInterface::set_input(const std::string& input) {
  if (input == "literal") {
    input_ = LookupConditionInputLiteral();
  } else if (input == "stem") {
    input_ = LookupConditionInputStem();
  } else {
    fail(kUnknownInput);
  }
}

// Can be const because action_ is mutable; condition_factory calls it while it builds the
// condition.
void LookupConditionInterface::set_action(const std::string& action) const {
  if (action == "overwrite") {
    action_ = kOverwrite;
  } else if (action == "merge") {
    action_ = kMerge;
  } else {
    fail(kUnknownAction);
  }
}

PosIdLookup::PosIdLookup(const unsigned int& root) : root_(root) {}
PosIdLookup::~PosIdLookup() = default;
bool PosIdLookup::is_valid(const Token* token) const {
  return has_pos_components(token, root_);
}

PosStartWithLookup::PosStartWithLookup(const std::string& prefix)
    : prefix_(prefix) {}
PosStartWithLookup::~PosStartWithLookup() = default;
bool PosStartWithLookup::is_valid(const Token* token) const {
  return has_pos_components(token, prefix_);
}

PropertyLookup::PropertyLookup(const std::string& properties) {
  // Without this return the loop would add one entry with an empty name, and the empty text would
  // no longer hold for every token.
  if (properties.empty()) return;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type comma = properties.find(',', start);
    std::string part = properties.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty() && part[0] == '!') {
      entries_.emplace_back(part.substr(1), true);
    } else {
      entries_.emplace_back(std::move(part), false);
    }
    // The last part has no comma after it, so the loop ends only once that part is stored; "a,"
    // thus gives "a" and an empty part.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}
PropertyLookup::~PropertyLookup() = default;
bool PropertyLookup::is_valid(const Token* token) const {
  for (const Entry& entry : entries_) {
    // The entry fails when presence equals the negated flag: "nf" on a token without it compares
    // false with false, and "!nf" on a token with it compares true with true.
    if (has_token_property(token, entry.first) == entry.second) return false;
  }
  return true;
}

RegexLookup::RegexLookup(const std::string& pattern)
    : regex_(std::make_shared<Regex>(pattern, false)) {}
RegexLookup::~RegexLookup() = default;
bool RegexLookup::is_valid(const Token* token) const {
  return regex_->regex_match(token->literal);
}

AnyLookup::~AnyLookup() = default;
bool AnyLookup::is_valid(const Token*) const { return true; }

std::shared_ptr<LookupConditionInterface> condition_factory(
    const nlohmann::json& entry) {
  // The key is checked first because the const operator[] of nlohmann::json must not be used with
  // a missing key.
  if (!entry.is_object() || !entry.contains("type")) fail(kTypeMissing);
  const nlohmann::json& type = entry["type"];
  // Comparing a JSON value with a text is false for a number, so a type of 1 ends as "not
  // supported" and not as a type error.
  const bool known = type == "pos" || type == "property" || type == "regex";
  if (!known) fail(kTypeNotSupported);
  if (!entry.contains("value")) fail(kValueMissing);
  const std::string value = entry["value"].get<std::string>();

  std::shared_ptr<LookupConditionInterface> condition;
  if (type == "pos") {
    // Zero means that the value names no root category, and it is then taken as a prefix: "Nn" has
    // a root id, "Nn-Pl" has none.
    const uint32_t root = language::pos_table::get_root_pos_id(value);
    if (root != 0) {
      condition = std::make_shared<PosIdLookup>(root);
    } else {
      condition = std::make_shared<PosStartWithLookup>(value);
    }
  } else if (type == "property") {
    condition = std::make_shared<PropertyLookup>(value);
  } else {
    condition = std::make_shared<RegexLookup>(value);
  }
  if (entry.contains("action")) {
    condition->set_action(entry["action"].get<std::string>());
  }
  if (entry.contains("input")) {
    condition->set_input(entry["input"].get<std::string>());
  }
  return condition;
}

LookupConditions make_conditions(const nlohmann::json& configuration) {
  LookupConditions conditions;
  if (!configuration.is_object() || !configuration.contains("conditions")) {
    conditions.push_back(std::make_shared<PropertyLookup>("nf"));
    return conditions;
  }
  const nlohmann::json& section = configuration["conditions"];
  // Null must be caught here, or the last branch would pass it to condition_factory and raise
  // "type missing".
  if (section.is_null()) return conditions;
  if (section.is_array() || section.is_object()) {
    // An object's values come in key order: nlohmann::json keeps its members
    // sorted.
    for (const nlohmann::json& entry : section) {
      conditions.push_back(condition_factory(entry));
    }
  } else {
    // Only a value such as a text, number or boolean gets here; it is no object, so
    // condition_factory raises "type missing".
    conditions.push_back(condition_factory(section));
  }
  return conditions;
}

LookupConditionInterface* get_condition(const LookupConditions& conditions,
                                        const Token* token) {
  for (const auto& condition : conditions) {
    if (condition->is_valid(token)) return condition.get();
  }
  return nullptr;
}

}  // namespace kavero
}  // namespace zel
