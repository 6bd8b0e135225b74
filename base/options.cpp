/*
 * Keeps options as one JSON document and hands its values out as text, so a flag or number reads
 * the same whether it was written bare or in quotes. Texts come in by two routes that share
 * read_json(): convert_string_to_api_options() logs a bad text and goes on with empty options,
 * while parse_option_text() and parse_json_text() throw. Lookups on a document that is not an
 * object behave as if the key were missing. The document sits behind a shared pointer, and clone()
 * makes an independent one.
 */
#include "base/options.h"

#include <cstring>
#include <exception>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "base/json_nesting.h"
#include "base/logging.h"
#include "base/option_checks.h"
#include "base/text_excerpt.h"

namespace zel {

// The text form of an option's value: a text as it stands, a flag as "true"
// or "false", a number as JSON writes it ("5", "-2", "0.5"). Hosts write
// options as JSON, so {"hmm": false} means what {"hmm": "false"} means. A
// null reads as a missing value; a list or an object is no option value.
bool option_text(const char* key, const nlohmann::json& value, std::string& text) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      text = value.get_ref<const std::string&>();
      return true;
    case nlohmann::json::value_t::boolean:
      text = value.get<bool>() ? "true" : "false";
      return true;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      text = value.dump();
      return true;
    case nlohmann::json::value_t::null:
    // text is left as it was, so the caller must look at the result before using it.
    case nlohmann::json::value_t::discarded:
      return false;
    default: {
      std::ostringstream message;
      message << "The option \"" << key << "\" must be a text, a flag or a number, not "
              << (value.is_array() ? "an array" : "an object") << ".";
      throw Exception(message);
    }
  }
}

// Adding does nothing unless an implementation overrides it.
void IOptions::add(const std::string&, const std::string&) {}

IOptions::~IOptions() = default;

Options::Options() : json_(std::make_shared<nlohmann::json>()) {}

// Delegates first so that json_ points to a document before the stream is read into it.
Options::Options(const char* text) : Options() {
  std::stringstream stream;
  if (text != nullptr) stream << text;
  // Throws nlohmann's parse error when the text does not begin with a JSON value. A null or empty
  // text leaves nothing to read and throws too.
  stream >> *json_;
}

std::string Options::get(const char* key) const { return get(key, std::string()); }

std::string Options::get(const char* key, std::string default_value) const {
  if (!json_->is_object()) return default_value;
  const auto found = json_->find(key);
  if (found == json_->end()) return default_value;
  std::string text;
  // A null value falls back to the default like a missing key, but an empty text is returned as it
  // is. A list or an object makes option_text throw.
  if (!option_text(key, *found, text)) return default_value;
  return text;
}

bool Options::get_bool(const char* key, bool default_value) const {
  const std::string value = get(key, std::string());
  // A missing key, a null and an empty text all end here. Any other text overrides the default:
  // "ture" gives false even when default_value is true, and the number 1 gives true by way of "1".
  if (value.empty()) return default_value;
  // A text a flag does not read is false (the option checks refuse it
  // where options are checked).
  bool flag = false;
  flag_value(value, flag);
  return flag;
}

std::string Options::str() const {
  std::stringstream stream;
  stream << *json_;
  return stream.str();
}

bool Options::has(const char* key) const {
  // Also true for a key whose value is null, although get() then returns the default.
  return json_->is_object() && json_->contains(key);
}

void Options::add(const std::string& key, const std::string& value) {
  add(key.c_str(), value);
}

void Options::add(const char* key, const char* value) { add(key, std::string(value)); }

// A fresh document is null and becomes an object on the first add; on a list or a plain value
// nlohmann throws. The value is stored as a JSON string, so an added "5" is a text, not a number.
void Options::add(const char* key, const std::string& value) { (*json_)[key] = value; }

std::string Options::operator[](const std::string& key) const { return get(key.c_str()); }

std::string Options::operator[](const char* key) const { return get(key); }

std::string Options::at(const char* key) const { return get(key); }

const nlohmann::json* Options::get_json(const char* key) const {
  if (!json_->is_object()) return nullptr;
  const auto found = json_->find(key);
  if (found == json_->end()) return nullptr;
  // Points into the document itself, so it must not outlive it. A key set to null gives a pointer
  // to a JSON null, unlike a missing key, which gives nullptr.
  return &*found;
}

std::unique_ptr<Options> Options::clone() const {
  auto copy = std::make_unique<Options>();
  *copy->json_ = *json_;
  // The JSON value was copied, not the pointer to it, so a later add() to one set does not show in
  // the other.
  return copy;
}

namespace {

// Why the text cannot be read as one JSON value, or the empty text when it
// can; the value is then in `value`.
std::string read_json(const char* text, nlohmann::json& value) {
  const char* end = text + std::strlen(text);
  // Measured before parsing, so a text nested too deeply is refused without reaching the parser.
  // The text must not be null: its length has already been taken.
  const std::size_t past = json_nesting_past(text, end);
  if (past != std::string::npos) {
    return "arrays and objects nest deeper than " + std::to_string(kMaxJsonNesting) +
           " levels, at byte " + std::to_string(past);
  }
  try {
    value = nlohmann::json::parse(text, end);
  } catch (const std::exception& e) {
    return "not JSON: " + json_error_text(e);
  }
  return std::string();
}

}  // namespace

std::shared_ptr<IOptions> convert_string_to_api_options(const char* text, bool* valid_json) {
  // Set at the start, because a null or empty text returns early and counts as valid.
  if (valid_json != nullptr) *valid_json = true;
  auto options = std::make_shared<Options>();
  if (text == nullptr || *text == '\0') return options;
  nlohmann::json value;
  const std::string refused = read_json(text, value);
  // Any JSON value is accepted here, not just an object. With a list or a number the options
  // exist, but lookups find nothing in them.
  if (refused.empty()) {
    *options->json_ = std::move(value);
    return options;
  }
  wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
    os << "Invalid json stream:\"" << excerpt(text, text + std::strlen(text)) << "\" ("
       << refused << ")";
  });
  if (valid_json != nullptr) *valid_json = false;
  return options;
}

namespace {

// Callers rely on this not returning: parse_option_text would otherwise go on to store a value
// that is not an object.
[[noreturn]] void refuse_text(const char* text, const char* what, const std::string& refused) {
  std::ostringstream message;
  message << "Invalid " << what << " (" << refused << "): \""
          << excerpt(text, text + std::strlen(text)) << "\"";
  throw Exception(message);
}

}  // namespace

std::shared_ptr<Options> parse_option_text(const char* text, const char* what) {
  auto options = std::make_shared<Options>();
  // Has to be caught here: parse_json_text turns an empty text into a JSON null, which the object
  // test below would refuse.
  if (text == nullptr || *text == '\0') return options;
  nlohmann::json value = parse_json_text(text, what);
  if (!value.is_object()) {
    // The text "[1]" gives "a JSON array, not an object" as the reason.
    refuse_text(text, what, std::string("a JSON ") + value.type_name() + ", not an object");
  }
  *options->json_ = std::move(value);
  return options;
}

nlohmann::json parse_json_text(const char* text, const char* what) {
  nlohmann::json value;
  if (text == nullptr || *text == '\0') return value;
  const std::string refused = read_json(text, value);
  if (!refused.empty()) refuse_text(text, what, refused);
  return value;
}

std::shared_ptr<IOptions> convert_string_to_api_options(const char* text) {
  return convert_string_to_api_options(text, nullptr);
}

std::shared_ptr<IOptions> convert_string_to_api_options(const std::string& text) {
  // Passed as a C string, so anything after an embedded zero byte is not read.
  return convert_string_to_api_options(text.c_str(), nullptr);
}

void foreach_option(const Options& options,
                    const std::function<void(const std::string&, const std::string&)>& function) {
  const nlohmann::json& json = options.json();
  if (!json.is_object()) return;
  for (const auto& item : json.items()) {
    const nlohmann::json& value = item.value();
    // Nulls, lists and objects are skipped without a word, where get() would throw for the last
    // two. The test also ensures that option_text fills text.
    if (value.is_string() || value.is_boolean() || value.is_number()) {
      std::string text;
      option_text(item.key().c_str(), value, text);
      function(item.key(), text);
    }
  }
}

std::ostream& operator<<(std::ostream& os, const Options& options) {
  return os << options.json();
}

std::ostream& operator<<(std::ostream& os, const std::shared_ptr<IOptions>& options) {
  if (options == nullptr) return os << "null";
  // The cast gives null for other implementations of IOptions, which are then written through
  // their own str().
  if (const auto* json_options = dynamic_cast<const Options*>(options.get())) {
    return os << *json_options;
  }
  return os << options->str();
}

}  // namespace zel
