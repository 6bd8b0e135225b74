#include "compiler/parser/function_arguments.h"

#include <cctype>
#include <exception>

#include <nlohmann/json.hpp>

#include "base/quoted_value.h"
#include "compiler/parser/diagnostics.h"
#include "matcher/attribute_conditions.h"
#include "matcher/rule_patterns.h"

namespace zel {
namespace compiler {

namespace {

using nlohmann::json;

// The text the function reads of a written value; false for a formatted
// value, which is only made at run time.
bool value_text(const std::string& written, std::string& text) {
  if (!written.empty() && written[0] == 'f') return false;
  if (!read_quoted_attribute_value(written, text)) text = written;
  return true;
}

bool is_text_member(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string();
}

// A reading as kav::rewrite takes it: "pos" and "stem" texts, and
// optional "components", a list of such objects.
std::string reading_fault(const json& reading, const std::string& where) {
  if (!reading.is_object() || !is_text_member(reading, "pos") ||
      !is_text_member(reading, "stem")) {
    return where + " is no object with the texts \"pos\" and \"stem\"";
  }
  const auto components = reading.find("components");
  if (components == reading.end()) return std::string();
  if (!components->is_array()) return where + " has \"components\" that are no list";
  for (std::size_t i = 0; i < components->size(); ++i) {
    const json& component = (*components)[i];
    if (!component.is_object() || !is_text_member(component, "pos") ||
        !is_text_member(component, "stem")) {
      return where + " has a component " + std::to_string(i + 1) +
             " that is no object with the texts \"pos\" and \"stem\"";
    }
  }
  return std::string();
}

std::string tokens_fault(const std::string& text) {
  const json tokens = json::parse(text, nullptr, false);
  if (tokens.is_discarded()) {
    try {
      // Parsed again only for the library's error message.
      const json again = json::parse(text);
      static_cast<void>(again);
    } catch (const json::parse_error& e) {
      // The library's message without its "[json.exception...]" prefix.
      std::string what = e.what();
      const std::size_t bracket = what.find("] ");
      if (bracket != std::string::npos) what = what.substr(bracket + 2);
      return "is no JSON text: " + what;
    }
    return "is no JSON text";
  }
  if (!tokens.is_array()) return "is no JSON list of token objects";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const json& token = tokens[i];
    const std::string where = "token " + std::to_string(i + 1);
    if (!token.is_object()) return "holds " + where + " that is no object";
    const auto literal = token.find("literal");
    if (literal != token.end() && !literal->is_string()) {
      return "holds " + where + " whose \"literal\" is no text";
    }
    const auto morphology = token.find("morphology");
    if (morphology != token.end()) {
      const std::string fault = reading_fault(*morphology, "the \"morphology\" of " + where);
      if (!fault.empty()) return "holds " + fault;
    }
    const auto properties = token.find("properties");
    if (properties != token.end() && !properties->is_null() && !properties->is_string()) {
      if (!properties->is_array() && !properties->is_object()) {
        return "holds " + where + " whose \"properties\" are no text or list of texts";
      }
      for (const json& item : *properties) {
        if (!item.is_string()) {
          return "holds " + where + " whose \"properties\" are no text or list of texts";
        }
      }
    }
  }
  return std::string();
}

// Where in the attribute list `text` the attribute `key` begins, from
// `from` on: the key as a whole word followed by "=".
std::size_t key_offset(const std::string& text, const std::string& key, std::size_t from) {
  const auto word_byte = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
  };
  for (std::size_t at = text.find(key, from); at != std::string::npos;
       at = text.find(key, at + 1)) {
    if (at > 0 && word_byte(text[at - 1])) continue;
    std::size_t after = at + key.size();
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])) != 0) {
      ++after;
    }
    if (after < text.size() && text[after] == '=') return at;
  }
  return std::string::npos;
}

}  // namespace

std::string attribute_pattern_fault(const std::string& function, const std::string& key,
                                    const std::string& written) {
  std::string text;
  kavero::matcher::RuntimePattern found;
  if (!value_text(written, text) || !kavero::matcher::runtime_pattern(function, key, text, found)) {
    return std::string();
  }
  return kavero::matcher::pattern_fault(found.pattern, found.place, found.written);
}

std::string function_argument_fault(const std::string& function, const std::string& key,
                                    const std::string& written) {
  std::string text;
  if (!value_text(written, text)) return std::string();
  std::string fault;
  if (function == "kav::rewrite" && key == "_tokens") {
    fault = tokens_fault(text);
    if (!fault.empty()) {
      fault += "; it takes a JSON list of token objects, as [{\"literal\": \"arrival\"}]";
    }
  }
  if (fault.empty()) return fault;
  return "The argument " + key + " of " + function + " " + fault + ".";
}

namespace parser {
namespace action {

void check_function_arguments(const ast::node::AssignCaptureGroup& assignment,
                              const SourceRange& range) {
  const bool function = assignment.uri().rfind("kav::", 0) == 0;
  const std::string text(range.begin().base(), range.end().base());
  SourceIterator place = range.begin();
  std::size_t walked = 0;
  std::size_t from = 0;
  for (const auto& [key, written] : assignment.attributes()) {
    if (!function && key != "pos" && key != "_replace") continue;
    const std::size_t at = key_offset(text, key, from);
    if (at != std::string::npos) from = at + key.size();
    std::string fault = attribute_pattern_fault(assignment.uri(), key, written);
    if (fault.empty() && function) fault = function_argument_fault(assignment.uri(), key, written);
    if (fault.empty()) continue;
    const std::size_t target = at != std::string::npos ? at : 0;
    while (walked < target) {
      ++place;
      ++walked;
    }
    const auto location = get_location(SourceRange(place, place));
    compiler_error(fault, location.first, location.second, std::string(), 0);
  }
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
