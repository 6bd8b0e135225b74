#include "compiler/parser/function_arguments.h"

#include <cctype>
#include <exception>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <vector>

#include "analysis/concept_conditions.h"
#include "base/quoted_value.h"
#include "compiler/parser/diagnostics.h"
#include "language/pos_table.h"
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

// The part-of-speech families, as a "pos" value joins them: every tag of
// the table up to its first "-", in byte order.
const std::vector<std::string>& pos_families() {
  static const std::vector<std::string> families = [] {
    std::set<std::string> names;
    for (const auto& [tag, id] : language::pos_table::data()) names.insert(tag.substr(0, tag.find('-')));
    return std::vector<std::string>(names.begin(), names.end());
  }();
  return families;
}

// Where a "pos" value stops being a sequence of families (the value's
// size when it is one, also for several ways to read it).
std::size_t families_end(const std::string& value) {
  // reached[i]: the first i bytes are families joined.
  std::vector<bool> reached(value.size() + 1, false);
  reached[0] = true;
  std::size_t farthest = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!reached[i]) continue;
    for (const std::string& family : pos_families()) {
      if (value.compare(i, family.size(), family) != 0) continue;
      reached[i + family.size()] = true;
      farthest = std::max(farthest, i + family.size());
    }
  }
  return reached[value.size()] ? value.size() : farthest;
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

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

bool is_setting(const std::string& name, const std::string& key) {
  // A plugin reads every attribute of its call as an argument.
  if (name.rfind("::", 0) == 0) return false;
  // The concept of a rule function's call takes the settings that are no
  // argument of the function.
  if (name.rfind("kav::", 0) == 0) return key == "match" || key == "_condition";
  return key == "match" || key == "pos" || key == "inherit" || key == "_condition";
}

std::string setting_value_fault(const std::string& key, const std::string& written) {
  std::string text;
  if (!value_text(written, text)) return std::string();
  if (key == "match") {
    if (text == "shortest") return std::string();
    return "The setting match takes only " + in_quotes("shortest") + ", which makes the concept a "
           "shortest match, not " + in_quotes(text) + ": any other value makes no shortest match "
           "and is kept on the concept as an attribute";
  }
  if (key == "pos") {
    // Read as the library reads it: its blanks dropped first, so blanks
    // around the slashes leave it a pattern, which is checked as a pattern.
    std::string joined = text;
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    if (joined.size() > 1 && joined.front() == '/' && joined.back() == '/') return std::string();
    const std::size_t end = families_end(joined);
    if (!joined.empty() && end == joined.size()) return std::string();
    std::string families;
    for (const std::string& family : pos_families()) {
      families += (families.empty() ? "" : ", ") + family;
    }
    return "The setting pos takes the parts of speech of the concept's words, their families "
           "joined in order (" + in_quotes("DetAdjNn") + "), or a pattern of them between slashes (" +
           in_quotes("/DetNn|AdjNn/") + "), not " + in_quotes(text) +
           (joined.empty() ? std::string(", which holds none")
                           : ", whose '" + joined.substr(end) + "' is no family") +
           ": the concept would never be kept. The families are " + families;
  }
  if (key == "inherit") {
    SMatch match;
    if (text == "true" || kavero::inherit_regex_pattern().regex_match(text, match)) {
      return std::string();
    }
    return "The setting inherit takes " + in_quotes("true") + " (the attributes of the concepts of "
           "its own name inside it), " + in_quotes("City[1]") + " (those of the first City inside "
           "it; 1 to 9) or " + in_quotes("City[1].country") + " (only its country), not " +
           in_quotes(text) + ": nothing would be inherited";
  }
  if (key == "_condition") {
    if (text.find('=') != std::string::npos) return std::string();
    return "The setting _condition takes key=value, a memento's key and the value it must hold "
           "where the concept begins (" + in_quotes("topic=travel") + "), not " + in_quotes(text) +
           ": without '=' the concept would never be kept";
  }
  return std::string();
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

void check_function_arguments(ast::node::AssignCaptureGroup& assignment,
                              const SourceRange& range) {
  const bool function = assignment.uri().rfind("kav::", 0) == 0;
  const std::string text(range.begin().base(), range.end().base());
  SourceIterator place = range.begin();
  std::size_t walked = 0;
  // The line and column of the byte `offset` of the list (the attributes
  // come in order, so the walk only goes on).
  const auto location_of = [&](std::size_t offset) {
    while (walked < offset) {
      ++place;
      ++walked;
    }
    return get_location(SourceRange(place, place));
  };
  std::size_t from = 0;
  assignment.value_places.clear();
  for (const auto& [key, written] : assignment.attributes()) {
    const std::size_t at = key_offset(text, key, from);
    if (at != std::string::npos) from = at + key.size();
    const auto key_location = location_of(at != std::string::npos ? at : 0);
    // The value: past the key, the "=" and the blanks around it.
    std::size_t value = at == std::string::npos ? 0 : text.find('=', at + key.size());
    value = value == std::string::npos ? at : text.find_first_not_of(" \t\r\n", value + 1);
    const auto value_location = location_of(value == std::string::npos ? 0 : value);
    ast::node::Place value_place;
    value_place.line = static_cast<std::int32_t>(value_location.first);
    value_place.column = static_cast<std::int32_t>(value_location.second);
    assignment.value_places.push_back(value_place);

    const bool setting = is_setting(assignment.uri(), key);
    if (!function && key != "pos" && key != "_replace" && !setting) continue;
    std::string fault = attribute_pattern_fault(assignment.uri(), key, written);
    if (fault.empty() && function) fault = function_argument_fault(assignment.uri(), key, written);
    if (!fault.empty()) {
      compiler_error(fault, key_location.first, key_location.second, std::string(), 0);
      continue;
    }
    const std::string value_fault = setting ? setting_value_fault(key, written) : std::string();
    if (value_fault.empty()) continue;
    compiler_warning(value_fault, value_location.first, value_location.second, kSettingValueCode);
  }
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
