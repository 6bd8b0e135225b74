#include "compiler/backend/entry_overlaps.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>

#include "base/normalize.h"
#include "base/regex.h"
#include "base/rule_pattern.h"
#include "base/unicode.h"

namespace zel {
namespace compiler {

namespace {

bool is_ascii_alnum(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One character as a rule-language pattern writes it for itself alone: a
// letter or a digit of ASCII as it is, any other by its code point.
void append_character(uint32_t c, std::string& out) {
  if (is_ascii_alnum(c)) {
    out += static_cast<char>(c);
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (; c != 0; c >>= 4) digits.insert(digits.begin(), kHex[c & 0xF]);
  out += "\\x{" + (digits.empty() ? std::string("0") : digits) + "}";
}

// The characters of `alphabet` that `holds` takes, as one class; a class
// that matches nothing when none is taken.
template <class Holds>
void append_class(const std::vector<uint32_t>& alphabet, Holds holds, std::string& out) {
  std::string members;
  for (const uint32_t c : alphabet) {
    if (holds(c)) append_character(c, members);
  }
  out += members.empty() ? std::string("[^\\x{0}-\\x{10FFFF}]") : "[" + members + "]";
}

// The character that starts at `it` (which moves past it): a whole UTF-8
// character, or a byte that starts none, alone.
std::string next_character(const char*& it, const char* end) {
  const char* start = it;
  try {
    string::unicode::next(it, end);
  } catch (const std::exception&) {
  }
  if (it == start) ++it;
  return std::string(start, it);
}

bool is_one_character(const std::string& text) {
  const char* it = text.data();
  return !text.empty() && next_character(it, text.data() + text.size()).size() == text.size();
}

uint32_t code_point(const std::string& character) {
  const char* it = character.data();
  try {
    return string::unicode::next(it, character.data() + character.size());
  } catch (const std::exception&) {
    return static_cast<unsigned char>(character[0]);
  }
}

}  // namespace

std::string overlap_pattern(const std::string& entry, const std::vector<uint32_t>& alphabet) {
  std::string out;
  const char* it = entry.data();
  const char* const end = entry.data() + entry.size();
  std::size_t depth = 0;
  // Read as the builder reads the text (add_formatted_string).
  while (it != end) {
    const std::string c = next_character(it, end);
    if (c == "(") {
      out += "(?:";
      ++depth;
    } else if (c == ")") {
      if (depth == 0) throw std::runtime_error("a \")\" closes no group");
      --depth;
      out += ')';
      if (it == end) continue;
      if (*it == '*' || *it == '+' || *it == '?') {
        out += *it++;
      } else if (*it == '{') {
        const char* close = static_cast<const char*>(std::memchr(it, '}', end - it));
        if (close == nullptr) throw std::runtime_error("missing } braket]");
        out.append(it, close + 1);
        it = close + 1;
      }
    } else if (c == ".") {
      append_class(alphabet, [](uint32_t) { return true; }, out);
    } else if (c == "[") {
      const char* close = static_cast<const char*>(std::memchr(it, ']', end - it));
      if (close == nullptr) throw std::runtime_error("missing braket ]");
      const std::string label(it, close);
      it = close + 1;
      // A class in a stored form is tested on each character; any other
      // label is one symbol, which a character matches only when it is
      // that character.
      if (label.size() > 4 && label.front() == ':' && label.back() == ':') {
        append_class(alphabet,
                     [&label](uint32_t ch) { return string::check_character_class(ch, label); },
                     out);
      } else if (is_one_character(label)) {
        append_character(code_point(label), out);
      } else {
        append_class(alphabet, [](uint32_t) { return false; }, out);
      }
    } else if (c == "|") {
      out += '|';
    } else if (c == "\\") {
      // A backslash at the very end is ignored.
      if (it != end) append_character(code_point(next_character(it, end)), out);
    } else {
      append_character(code_point(c), out);
    }
  }
  if (depth != 0) throw std::runtime_error("missing )");
  return out;
}

const std::vector<uint32_t>& EntryOverlaps::alphabet() {
  if (alphabet_made_) return alphabet_;
  std::set<uint32_t> characters;
  for (const std::string* text : texts_) {
    const char* it = text->data();
    const char* const end = text->data() + text->size();
    while (it != end) characters.insert(code_point(next_character(it, end)));
  }
  alphabet_.assign(characters.begin(), characters.end());
  alphabet_made_ = true;
  return alphabet_;
}

EntryOverlaps::Matches EntryOverlaps::matches(const std::string& entry) {
  const std::string pattern = overlap_pattern(entry, alphabet());
  Matches matches;
  std::vector<const std::string*> candidates = index_.candidates(entry);
  Regex expression;
  try {
    expression = kav::rule_regex(pattern);
  } catch (const std::exception& e) {
    matches.checked = false;
    matches.reason = e.what();
    matches.texts = std::move(candidates);
    return matches;
  }
  for (const std::string* text : candidates) {
    if (expression.regex_match(*text)) matches.texts.push_back(text);
  }
  return matches;
}

}  // namespace compiler
}  // namespace zel
