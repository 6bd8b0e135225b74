/*
 * Judges option values by their text form and explains in words what is wrong with them.
 * check_options() looks up the rule of each key, lets readable() test the value, and builds a
 * message from option_takes() or, for an unknown key, from the nearest known name. The parsers
 * flag_value() and parse_option_number() are shared with callers outside, so a value that passes
 * the check here is read by the same rules later.
 */
#include "base/option_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace zel {

namespace {

// The number of single-byte edits that turn one text into the other.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the edit-distance table is enough: after pass i, row[j] is the distance between the
  // first i bytes of a and the first j bytes of b. A swap of neighbours counts as two edits, so
  // "ture" is 2 away from "true".
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous pass's row[j - 1], which the loop has already overwritten by the time it
    // is needed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string nearest_key(const std::string& key, const std::vector<OptionRule>& rules) {
  std::vector<std::string> keys;
  for (const OptionRule& rule : rules) keys.emplace_back(rule.key);
  return nearest_name(key, keys);
}

}  // namespace

std::string nearest_name(const std::string& name, const std::vector<std::string>& known) {
  std::string best;
  // One more than the largest distance accepted. The strict comparison below then both refuses
  // names 3 or more edits away and keeps the earliest of equally near ones.
  std::size_t best_distance = 3;
  for (const std::string& candidate : known) {
    const std::size_t distance = edit_distance(name, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  }
  return best;
}

namespace {

bool is_choice(const std::string& text, const char* values) {
  std::string rest = values == nullptr ? std::string() : values;
  std::size_t start = 0;
  // "<=" lets the last piece be empty, so null or empty values still get one pass and match only
  // an empty text. Whole pieces are compared: in "json|console" the text "js" matches nothing.
  while (start <= rest.size()) {
    const std::size_t bar = rest.find('|', start);
    const std::size_t end = bar == std::string::npos ? rest.size() : bar;
    if (rest.compare(start, end - start, text) == 0) return true;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return false;
}

bool is_count(const std::string& text) {
  // Nine digits at most, so the number is no more than 999999999 and fits a 32-bit int. Leading
  // zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool readable(const OptionRule& rule, const nlohmann::json& value) {
  // The one kind judged by its JSON type. It must come before the conversion to text, which would
  // make 5 and "5" look alike.
  if (rule.kind == OptionKind::kString) return value.is_string();
  if (value.is_array() || value.is_object()) return false;
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_boolean()) {
    text = value.get<bool>() ? "true" : "false";
  } else {
    // Numbers go through the same text tests as strings: 4 passes as a count, while -2 and 4.5
    // fail on the "-" and the ".".
    text = value.dump();
  }
  switch (rule.kind) {
    case OptionKind::kText:
    case OptionKind::kString:
      return true;
    case OptionKind::kFlag: {
      bool flag = false;
      // An empty text reads as the default, as a missing key does.
      return text.empty() || flag_value(text, flag);
    }
    case OptionKind::kThreads:
      return text.empty() || text == "auto" || is_count(text);
    // Unlike a flag or a choice, a number may not be empty: the parser refuses a text without
    // digits.
    case OptionKind::kNumber: {
      std::uint64_t number = 0;
      return parse_option_number(text, number);
    }
    case OptionKind::kCount:
      return is_count(text);
    case OptionKind::kChoice:
      return text.empty() || is_choice(text, rule.values);
  }
  return false;
}

std::string quoted_value(const nlohmann::json& value) {
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  return value.dump();
}

}  // namespace

std::string option_takes(const OptionRule& rule) {
  // The phrases complete "Option ... takes", and the tests compare them word for word.
  switch (rule.kind) {
    case OptionKind::kText:
      return "a text";
    case OptionKind::kString:
      return "a JSON string";
    case OptionKind::kFlag:
      return "true or false";
    case OptionKind::kThreads:
      return "\"auto\" or a whole number of threads (0: one per core)";
    case OptionKind::kNumber:
      return "one whole number, decimal or hexadecimal after \"0x\" (codes added up: \"0xC\" "
             "for 0x4 and 0x8)";
    case OptionKind::kCount:
      return "a whole number, 0 or more";
    case OptionKind::kChoice: {
      std::string list;
      std::string values = rule.values == nullptr ? std::string() : rule.values;
      std::size_t start = 0;
      while (start <= values.size()) {
        const std::size_t bar = values.find('|', start);
        const std::size_t end = bar == std::string::npos ? values.size() : bar;
        // No further bar means this is the last piece, so "a|b|c" reads as "a", "b" or "c", each
        // in quotes.
        if (!list.empty()) list += bar == std::string::npos ? " or " : ", ";
        list += "\"" + values.substr(start, end - start) + "\"";
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      return list;
    }
  }
  return "a text";
}

bool flag_value(const std::string& text, bool& value) {
  for (const char* yes : {"true", "on", "yes", "1", "True"}) {
    // Assigns and returns true in one step. When no text matches, value is left untouched, which
    // Options::get_bool relies on.
    if (text == yes) return value = true;
  }
  for (const char* no : {"false", "off", "no", "0", "False"}) {
    if (text == no) {
      value = false;
      return true;
    }
  }
  return false;
}

bool parse_option_number(const std::string& text, std::uint64_t& value) {
  const bool hexadecimal = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
  const std::string digits = hexadecimal ? text.substr(2) : text;
  // A sign is accepted only in decimal. "-0x4" does not start with "0x", so it is taken as decimal
  // and fails at the "x".
  const std::size_t sign = !hexadecimal && !digits.empty() && digits[0] == '-' ? 1 : 0;
  if (digits.size() == sign) return false;
  // strtoull and strtoll would skip leading blanks and accept signs or a second "0x", so each
  // character is checked before they run.
  for (std::size_t i = sign; i < digits.size(); ++i) {
    const char c = digits[i];
    const bool digit = c >= '0' && c <= '9';
    const bool hex_letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hexadecimal && hex_letter)) return false;
  }
  // The conversions set errno on overflow but do not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  if (hexadecimal) {
    value = std::strtoull(digits.c_str(), &end, 16);
  } else {
    // Signed on purpose of "-1", which becomes 64 set bits. A decimal above 9223372036854775807 is
    // therefore out of range, although hexadecimal reaches the full 64 bits.
    value = static_cast<std::uint64_t>(std::strtoll(digits.c_str(), &end, 10));
  }
  // value has been written by now even if the range test fails, so callers must not use it after a
  // false result.
  return errno != ERANGE && end != nullptr && *end == '\0';
}

std::vector<OptionProblem> check_options(const nlohmann::json& options,
                                         const std::vector<OptionRule>& rules,
                                         const std::string& reader) {
  std::vector<OptionProblem> problems;
  if (!options.is_object()) return problems;
  for (const auto& [key, value] : options.items()) {
    // The first rule with the key wins. The capture is spelled "&key = key" because C++17 does not
    // let a lambda capture a structured binding directly.
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&key = key](const OptionRule& r) { return key == r.key; });
    if (rule == rules.end()) {
      const std::string near = nearest_key(key, rules);
      problems.push_back(
          {key, true,
           "Option \"" + key + "\" is no " + reader + ": nothing reads it" +
               (near.empty() ? std::string(".") : "; did you mean \"" + near + "\"?")});
      continue;
    }
    // Null is accepted only for a known key: an unknown key was reported above, whatever its
    // value.
    if (value.is_null() || readable(*rule, value)) continue;
    problems.push_back({key, false,
                        "Option \"" + key + "\" takes " + option_takes(*rule) + ", not " +
                            quoted_value(value) + "."});
  }
  return problems;
}

}  // namespace zel
