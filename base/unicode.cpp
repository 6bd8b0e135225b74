/*
 * Encodes code points and UTF-16 units as UTF-8, steps over characters in both directions and
 * resolves backslash escapes. The overloads for pointers and string iterators forward to shared
 * templates or to utfcpp, so that the forms behave alike. The escape reader decodes the backslash
 * and the character after it, hands the hexadecimal forms to read_code_point_escape and settles
 * the others itself. decode runs that reader over a whole text and completes each pair that the
 * reader leaves escaped. No state is kept between calls: a position moves only through the
 * caller's reference.
 */
#include "base/unicode.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/exception.h"
#include "base/logging.h"

namespace zel {
namespace string {

std::string from_uint(unsigned int const* first, unsigned int const* last) {
  std::string result;
  utf8::utf32to8(first, last, std::back_inserter(result));
  return result;
}

// The parameter itself serves as a range of one element; it lives until the call returns.
std::string from_uint(unsigned int code_point) { return from_uint(&code_point, &code_point + 1); }

std::string from_uint(unsigned short const* first, unsigned short const* last) {
  std::string result;
  utf8::utf16to8(first, last, std::back_inserter(result));
  return result;
}

std::string from_uint(unsigned short unit) { return from_uint(&unit, &unit + 1); }

namespace unicode {
namespace {

constexpr uint32_t kBackslash = 0x5C;

// Probes backwards with the checked decoder. For "a", E2, 82 with p at the end: 82 is a
// continuation byte, E2 needs three bytes and has two, so "a" is the answer although its character
// ends before p.
template <typename Iterator>
Iterator decrement_tpl(Iterator p) {
  for (int back = 1; back <= 5; ++back) {
    Iterator candidate = p - back;
    // Plain char may be signed; a byte such as E2 would then be negative and miss the comparisons
    // below.
    uint8_t const lead = static_cast<uint8_t>(*candidate);
    // A continuation byte or F8-FF cannot start a character.
    if ((lead >= 0x80 && lead <= 0xBF) || lead >= 0xF8) continue;
    try {
      // The decoder moves its argument, so it works on a copy and candidate still marks the start.
      // Only not_enough_room is caught below; the other decoding errors go to the caller.
      Iterator probe = candidate;
      utf8::next(probe, p);
      return candidate;
    } catch (utf8::not_enough_room const&) {
      // The sequence would run past p: p is inside it, look further back.
      continue;
    }
  }
  // No candidate decoded. Returning p unchanged is the sign that prev_char tests for.
  return p;
}

bool is_ascii_letter_or_digit(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void report_invalid_escape(uint32_t escaped, ErrorCode* error) {
  std::ostringstream message;
  message << "Invalid escaped character [0x" << std::hex << escaped;
  if (escaped <= 0x7E) message << '(' << static_cast<char>(escaped) << ')';
  message << ']';
  // With a report to write to, nothing is logged here: the caller decides what becomes of the
  // message. Messages add up, so one ErrorCode can serve a whole text.
  if (error != nullptr) {
    error->code = 1;
    error->message += message.str();
  } else {
    wlog::log(wlog::kRuntimeId, wlog::kLevelWarning,
              [&](std::ostream& os) { os << message.str(); });
  }
}

template <typename Iterator>
uint32_t next_parse_error_code_tpl(Iterator& it, Iterator end, std::set<char> const& special,
                                   ErrorCode* error, bool rule_pattern = false) {
  uint32_t const c = utf8::next(it, end);
  if (c != kBackslash) return c;
  // Kept for two uses: the hexadecimal reader starts again at the escape letter, and a kept escape
  // rewinds to here.
  Iterator const after_backslash = it;
  uint32_t const escaped = utf8::next(it, end);
  if (escaped == 'u' || escaped == 'U' || escaped == 'x') {
    // Read over the text's bytes, which every iterator taken here holds in
    // one piece.
    char const* const first = &*after_backslash;
    char const* position = first;
    // This works on a local position. When it raises, the assignment below is not reached and the
    // caller's iterator stays just after the escape letter.
    uint32_t const c = read_code_point_escape(position, first + (end - after_backslash));
    it = after_backslash + (position - first);
    return c;
  }
  // This comes before the rule-pattern escapes, so a member of the set stays escaped there too:
  // with special_chars "\+" gives the backslash now and "+" on the next read.
  if (special.count(static_cast<char>(escaped & 0xFF)) != 0) {
    it = after_backslash;
    return kBackslash;
  }
  if (rule_pattern) {
    // The control escapes mean what they mean in every other pattern of
    // the rule language; an ASCII character that is no letter or digit is
    // itself, the documented way to write one that would mean something.
    if (const int control = control_escape_character(escaped); control >= 0) {
      return static_cast<uint32_t>(control);
    }
    // "\-" passes here as "-", while "\q", "\7" and an escaped non-ASCII character fall through to
    // the report.
    if (escaped < 0x80 && !is_ascii_letter_or_digit(escaped)) return escaped;
  }
  report_invalid_escape(escaped, error);
  return escaped;
}

// Passing a local report keeps the reader from logging by itself; the message is logged here once
// the character has been read.
template <typename Iterator>
uint32_t next_parse_tpl(Iterator& it, Iterator end, std::set<char> const& special) {
  ErrorCode error;
  uint32_t const c = next_parse_error_code_tpl(it, end, special, &error);
  if (error.code == 1) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelWarning,
              [&](std::ostream& os) { os << error.message; });
  }
  return c;
}

}  // namespace

int control_escape_character(uint32_t letter) {
  switch (letter) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
    case 'a': return '\a';
    case 'e': return 0x1B;
    default: return -1;
  }
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The escape letter is read without a look at end, so it must stand before end. On failure the
// position may already be past some digits, which is why the template above passes a copy.
uint32_t read_code_point_escape(char const*& it, char const* end) {
  const char kind = *it++;
  const std::string escape = std::string("\\") + kind;
  const auto fail = [](const std::string& message) {
    std::ostringstream text;
    text << message;
    throw zel::Exception(text);
  };
  // Both forms take at most eight digits, so the value cannot exceed FFFFFFFF and cannot wrap
  // round before the range check at the end.
  uint64_t value = 0;
  if (kind == 'x' && it != end && *it == '{') {
    const std::string braced = "The escape " + escape + "{...} needs hexadecimal digits between braces.";
    char const* close = std::find(it, end, '}');
    // The position is on the opening brace, so close - it - 1 counts the characters between the
    // braces: 5 for {1F600}, 0 for {}.
    if (close == end || close == it + 1 || close - it - 1 > 8) fail(braced);
    for (++it; it != close; ++it) {
      const int digit = hex_value(*it);
      if (digit < 0) fail(braced);
      value = value * 16 + static_cast<unsigned>(digit);
    }
    ++it;
  } else {
    const int count = kind == 'u' ? 4 : kind == 'U' ? 8 : 2;
    for (int k = 0; k < count; ++k, ++it) {
      // The end counts as a bad digit, so a text cut short gets the same message as a wrong
      // character and nothing past end is read.
      const int digit = it != end ? hex_value(*it) : -1;
      if (digit < 0) {
        fail("The escape " + escape + " needs " + std::to_string(count) +
             " hexadecimal digits.");
      }
      value = value * 16 + static_cast<unsigned>(digit);
    }
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    fail("The escape " + escape + " does not give a character.");
  }
  return static_cast<uint32_t>(value);
}

bool is_utf8(std::string_view text) { return utf8::is_valid(text.begin(), text.end()); }

uint32_t next(char const*& it, char const* end) { return utf8::next(it, end); }
uint32_t next(std::string::iterator& it, std::string::iterator end) { return utf8::next(it, end); }
uint32_t next(std::string::const_iterator& it, std::string::const_iterator end) {
  return utf8::next(it, end);
}

// The pointer is taken by value, so the caller's position stays where it was.
uint32_t next_char(char const* it, char const* end) { return utf8::next(it, end); }
uint32_t get_char(char const* it, char const* end) { return utf8::next(it, end); }

char const* decrement(char const* p) { return decrement_tpl(p); }
std::string::const_iterator decrement(std::string::const_iterator p) { return decrement_tpl(p); }

// A U+0000 before p also gives 0, so the result alone does not tell it from finding no character.
uint32_t prev_char(char const* p) {
  char const* start = decrement(p);
  if (start == p) return 0;
  return utf8::next(start, p);
}

// Only the pointer form can ask for rule_pattern; the iterator forms below leave it false.
uint32_t next_parse_error_code(char const*& it, char const* end, std::set<char> const& special,
                               ErrorCode* error, bool rule_pattern) {
  return next_parse_error_code_tpl(it, end, special, error, rule_pattern);
}
uint32_t next_parse_error_code(std::string::iterator& it, std::string::iterator end,
                               std::set<char> const& special, ErrorCode* error) {
  return next_parse_error_code_tpl(it, end, special, error);
}
uint32_t next_parse_error_code(std::string::const_iterator& it, std::string::const_iterator end,
                               std::set<char> const& special, ErrorCode* error) {
  return next_parse_error_code_tpl(it, end, special, error);
}

uint32_t next_parse(char const*& it, char const* end, std::set<char> const& special) {
  return next_parse_tpl(it, end, special);
}
uint32_t next_parse(std::string::iterator& it, std::string::iterator end,
                    std::set<char> const& special) {
  return next_parse_tpl(it, end, special);
}
uint32_t next_parse(std::string::const_iterator& it, std::string::const_iterator end,
                    std::set<char> const& special) {
  return next_parse_tpl(it, end, special);
}

namespace detail {

// With "," in the set, "a\,b" gives "a", then a backslash, at which the "," is copied straight
// after it, then "b": the text comes out unchanged. Without it the result is "a,b" and a report.
std::string decode(char const* begin, char const* end, std::set<char> const& special,
                   ErrorCode* error, bool rule_pattern) {
  std::string result;
  // The inserter refers to result, so the copies passed to append all write to the same string and
  // the iterators it returns can be dropped.
  auto out = std::back_inserter(result);
  char const* it = begin;
  while (it != end) {
    uint32_t const c = next_parse_error_code_tpl(it, end, special, error, rule_pattern);
    utf8::append(c, out);
    // The reader answers a backslash for a kept escape; the character after
    // it is copied as it stands.
    if (c == kBackslash) utf8::append(utf8::next(it, end), out);
  }
  return result;
}

}  // namespace detail
}  // namespace unicode
}  // namespace string
}  // namespace zel
