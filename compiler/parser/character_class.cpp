#include "compiler/parser/character_class.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>

#include <utf8.h>

#include "base/exception.h"
#include "base/rule_pattern.h"
#include "base/unicode.h"
#include "compiler/parser/shared_constants.h"

namespace zel {
namespace compiler {
namespace parser {

namespace {

const char kNoClass[] = "[:none:]";
const char kFormatError[] = "Invalid character class format.";

struct CharacterRange {
  uint32_t first;
  uint32_t last;
};

bool is_ascii_alnum(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads one character of a set at `it`, an escape or a plain UTF-8
// character; false with the reason in `error` when it cannot be read.
// `escaped` tells whether it was written with a backslash.
bool read_member(const char*& it, const char* end, uint32_t& c, bool& escaped,
                 std::string& error) {
  escaped = *it == '\\';
  try {
    if (!escaped) {
      c = utf8::next(it, end);
      return true;
    }
    if (end - it < 2) {
      error = "A backslash ends the class.";
      return false;
    }
    const unsigned char after = static_cast<unsigned char>(it[1]);
    if (after < 0x80 && !is_ascii_alnum(after)) {
      c = after;
      it += 2;
      return true;
    }
    // A digit, \Q, \E and \C are refused as in every other pattern.
    const std::string refusal =
        zel::kav::escape_refusal(std::string(it, it + std::min<std::ptrdiff_t>(end - it, 4)), 0);
    if (!refusal.empty()) {
      error = " " + refusal;
      return false;
    }
    // \u, \x and \U with their digits, the control escapes; any other
    // letter or digit is an escape error of the reader.
    string::unicode::ErrorCode code;
    c = string::unicode::next_parse_error_code(it, end, string::unicode::no_special_chars, &code,
                                               true);
    if (code.code != 0) {
      error = code.message;
      return false;
    }
  } catch (const utf8::exception&) {
    error = "Invalid UTF-8";
    return false;
  } catch (const zel::Exception& failure) {
    // Too few hexadecimal digits, or a code point that is no character:
    // told as every pattern tells it.
    error = std::string(" ") + failure.what();
    return false;
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    error = "Invalid unicode escape sequence.";
    return false;
  }
  return true;
}

// Reads the set between `begin` and `end` into its ranges (a character is
// a range of one); false with the reason in `error`. `written` is the whole
// class as written, for the messages.
bool read_set(const char* begin, const char* end, const std::string& written,
              std::vector<CharacterRange>& ranges, std::string& error) {
  const char* it = begin;
  while (it != end) {
    const char* const item = it;
    CharacterRange range{};
    bool escaped = false;
    if (!read_member(it, end, range.first, escaped, error)) {
      error = kFormatError + error;
      return false;
    }
    range.last = range.first;
    // "a-z" is a range; a "-" that closes the set is a character.
    if (it != end && *it == '-' && it + 1 != end) {
      ++it;
      if (!read_member(it, end, range.last, escaped, error)) {
        error = kFormatError + error;
        return false;
      }
      if (range.last < range.first) {
        error = std::string(kFormatError) + " The range " + std::string(item, it) + " of " +
                written + " runs backwards.";
        return false;
      }
    }
    ranges.push_back(range);
  }
  if (ranges.empty()) {
    error = std::string(kFormatError) + " The class " + written + " holds no character.";
    return false;
  }
  return true;
}

void append_member(std::string& out, uint32_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  if (c >= 0x80) {
    utf8::append(c, std::back_inserter(out));
  } else if (is_ascii_alnum(c)) {
    out += static_cast<char>(c);
  } else {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
}

std::string stored_set(const std::vector<CharacterRange>& ranges, bool negated) {
  std::string stored = negated ? "[:#^" : "[:#";
  for (const CharacterRange& range : ranges) {
    append_member(stored, range.first);
    if (range.last != range.first) {
      stored += '-';
      append_member(stored, range.last);
    }
  }
  return stored + "#:]";
}

// The set between `begin` and `end` of the class `written`, stored; a "^"
// that begins it negates it.
CharacterClass set_class(const char* begin, const char* end, const std::string& written) {
  CharacterClass result;
  std::vector<CharacterRange> ranges;
  const bool negated = begin != end && *begin == '^';
  if (negated) ++begin;
  if (read_set(begin, end, written, ranges, result.error)) {
    result.stored = stored_set(ranges, negated);
  } else {
    result.stored = kNoClass;
  }
  return result;
}

// A "[:...:]" class: a name or the older spelling of a set.
CharacterClass named_class(const std::string& text) {
  static const std::string deprecated = "[:range(:range(";
  static const std::string range_open = "range(";
  CharacterClass result;
  if (text.size() > 5) {
    if (text.compare(0, deprecated.size(), deprecated) == 0) {
      result.stored = kNoClass;
      result.error = "Deprecated character class format, use square bracket, ex [A-Za-z#]";
      return result;
    }
    const std::string name = text.substr(2, text.size() - 4);
    if (name.size() > range_open.size() && name.compare(0, range_open.size(), range_open) == 0 &&
        name.back() == ')') {
      const char* const first = text.data() + 2 + range_open.size();
      return set_class(first, text.data() + text.size() - 3, text);
    }
    if (action::possible_character_properties.count(name) != 0) {
      result.stored = text;
      return result;
    }
  }
  result.stored = kNoClass;
  result.error = "Invalid character property" + text + "\n";
  for (const std::string& property : action::possible_character_properties) {
    result.error += property + ",";
  }
  result.error += " or range ex: 'range(a-zA-Z0123)'";
  return result;
}

}  // namespace

CharacterClass read_character_class(const std::string& text) {
  const bool named = text.size() >= 4 && text.compare(0, 2, "[:") == 0 &&
                     text.compare(text.size() - 2, 2, ":]") == 0;
  if (named || text.size() < 2 || text.front() != '[' || text.back() != ']') {
    return named_class(text);
  }
  return set_class(text.data() + 1, text.data() + text.size() - 1, text);
}

std::size_t class_close(std::string_view text, std::size_t open) {
  for (std::size_t close = open + 1; close < text.size(); ++close) {
    if (text[close] == ']') return close;
    if (text[close] == '\\') ++close;
  }
  return std::string::npos;
}

std::vector<PatternPiece> split_character_classes(const std::string& text) {
  std::vector<PatternPiece> pieces;
  std::size_t start = 0;
  std::size_t pos = 0;
  const auto add = [&](std::size_t end, bool is_class) {
    if (end > start) pieces.push_back(PatternPiece{text.substr(start, end - start), is_class});
    start = end;
  };
  while (pos < text.size()) {
    if (text[pos] == '\\') {
      pos += 2;
      continue;
    }
    if (text[pos] != '[') {
      ++pos;
      continue;
    }
    const std::size_t close = class_close(text, pos);
    if (close == std::string::npos) break;
    add(pos, false);
    add(close + 1, true);
    pos = close + 1;
  }
  add(text.size(), false);
  return pieces;
}

}  // namespace parser
}  // namespace compiler
}  // namespace zel
