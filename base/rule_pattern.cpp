#include "base/rule_pattern.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace zel {
namespace kav {
namespace {

using CodeRange = std::pair<std::uint32_t, std::uint32_t>;

constexpr std::uint32_t kLastCharacter = 0x10FFFF;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// One character of a pattern: the bytes of a well-formed UTF-8 character
// and its code point, or a single byte that starts none (raw).
struct Unit {
  std::size_t size = 1;
  std::uint32_t value = 0;
  bool raw = false;
};

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Reads the character that starts at text[i] (i < text.size()).
Unit read_unit(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  Unit unit;
  unit.value = c;
  if (c < 0x80) return unit;

  std::size_t size = 0;
  std::uint32_t value = 0;
  // The bounds of the second byte exclude overlong forms, surrogates and
  // values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    size = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    size = 3;
    value = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    size = 4;
    value = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  }
  if (size == 0 || i + size > text.size()) {
    unit.raw = true;
    return unit;
  }
  for (std::size_t k = 1; k < size; ++k) {
    const unsigned char next = byte(i + k);
    if (!is_continuation(next) || (k == 1 && (next < low || next > high))) {
      unit.raw = true;
      return unit;
    }
    value = (value << 6) | (next & 0x3F);
  }
  unit.size = size;
  unit.value = value;
  return unit;
}

// The UTF-8 bytes of a code point above U+007F; returns their count.
std::size_t encode(std::uint32_t cp, unsigned char* out) {
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The characters that Unicode's simple case folding makes one: every set of
// two or more code points with the same folded form, found once by asking
// the library for the folding of every code point.
const std::vector<std::vector<std::uint32_t>>& case_orbits() {
  static const std::vector<std::vector<std::uint32_t>> orbits = [] {
    std::map<std::uint32_t, std::vector<std::uint32_t>> by_folding;
    for (std::uint32_t c = 0; c <= kLastCharacter; ++c) {
      const auto folded =
          static_cast<std::uint32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
      if (folded != c) by_folding[folded].push_back(c);
    }
    std::vector<std::vector<std::uint32_t>> result;
    for (auto& [folded, members] : by_folding) {
      members.push_back(folded);
      std::sort(members.begin(), members.end());
      result.push_back(std::move(members));
    }
    return result;
  }();
  return orbits;
}

// The members of one class, or one character under case folding: the
// characters as code-point ranges and the stray bytes that start no
// character.
struct CharacterSet {
  std::vector<CodeRange> ranges;
  std::bitset<256> stray;

  void add(std::uint32_t from, std::uint32_t to) { ranges.emplace_back(from, to); }

  // Sorts and merges the ranges.
  void normalize() {
    std::sort(ranges.begin(), ranges.end());
    std::size_t kept = 0;
    for (const CodeRange& range : ranges) {
      if (kept > 0 && range.first <= ranges[kept - 1].second + 1) {
        ranges[kept - 1].second = std::max(ranges[kept - 1].second, range.second);
      } else {
        ranges[kept++] = range;
      }
    }
    ranges.resize(kept);
  }

  // Adds every character that simple case folding makes one with a member.
  void close_under_case_folding() {
    normalize();
    const auto contains = [this](std::uint32_t c) {
      auto after = std::upper_bound(ranges.begin(), ranges.end(),
                                    CodeRange(c, kLastCharacter + 1));
      return after != ranges.begin() && std::prev(after)->second >= c;
    };
    std::vector<std::uint32_t> added;
    for (const auto& orbit : case_orbits()) {
      if (std::any_of(orbit.begin(), orbit.end(), contains)) {
        added.insert(added.end(), orbit.begin(), orbit.end());
      }
    }
    for (std::uint32_t c : added) add(c, c);
    normalize();
  }

  // Every character that is no member (stray bytes are never members of a
  // complement: it holds characters only).
  void complement() {
    normalize();
    std::vector<CodeRange> result;
    std::uint32_t next = 0;
    for (const CodeRange& range : ranges) {
      if (range.first > next) result.emplace_back(next, range.first - 1);
      next = range.second + 1;
    }
    if (next <= kLastCharacter) result.emplace_back(next, kLastCharacter);
    ranges = std::move(result);
    stray.reset();
  }
};

// Writes one byte so that the expression reads it as that byte alone,
// inside or outside a bracket class: letters and digits as they are, other
// ASCII bytes as \xHH (so that no byte means anything to the syntax, also
// under the free-spacing flag), bytes above 0x7F as they are (the library
// reads \x80 and above as no character where char is signed).
void append_byte(unsigned char b, std::string& out) {
  if (is_ascii_alnum(b) || b >= 0x80) {
    out += static_cast<char>(b);
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

void append_byte_range(unsigned char lo, unsigned char hi, std::string& out) {
  append_byte(lo, out);
  if (hi == lo) return;
  if (hi > lo + 1) out += '-';
  append_byte(hi, out);
}

// Writes a set of single bytes: one byte as itself, more as a bracket
// class. Runs are cut where ASCII letters begin and end, so that a
// case-insensitive expression folds each piece onto another that keeps its
// order (a run from "Z" to "a" would fold to the reversed range z-a), and
// at 0x80, so that no range spans bytes that compare as negative and
// positive where char is signed.
void append_byte_set(const std::bitset<256>& bytes, std::string& out) {
  if (bytes.count() == 1) {
    for (unsigned b = 0; b < 256; ++b) {
      if (bytes[b]) append_byte(static_cast<unsigned char>(b), out);
    }
    return;
  }
  const auto cut_before = [](unsigned b) {
    return b == 'A' || b == 'Z' + 1 || b == 'a' || b == 'z' + 1 || b == 0x80;
  };
  out += '[';
  for (unsigned b = 0; b < 256;) {
    if (!bytes[b]) {
      ++b;
      continue;
    }
    unsigned end = b + 1;
    while (end < 256 && bytes[end] && !cut_before(end)) ++end;
    append_byte_range(static_cast<unsigned char>(b), static_cast<unsigned char>(end - 1), out);
    b = end;
  }
  out += ']';
}

// Writes the code points from `lo` to `hi` (both above U+007F, neither a
// surrogate, and no surrogate between them) as the few sequences of byte
// ranges that match exactly their UTF-8 forms, in code-point order, each
// sequence preceded by "|" unless it is the set's first alternative.
//
// The range is cut where the length of the UTF-8 form changes, and then
// where the trailing bytes stop spanning their whole range 80-BF, until
// the first and the last code point of each piece differ only in bytes
// whose every value between them belongs to the piece; each piece is then
// one sequence of byte ranges. The part of a range whose forms are n bytes
// long gives at most 2n - 1 sequences (a cut part at each trailing byte on
// either side, and one in the middle).
void append_utf8_ranges(std::uint32_t lo, std::uint32_t hi, bool& first, std::string& out) {
  std::vector<CodeRange> pending = {{lo, hi}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    // Later pieces go on the stack first, so that pieces come out in order.
    const auto cut = [&](std::uint32_t last_of_first) {
      pending.emplace_back(last_of_first + 1, to);
      pending.emplace_back(from, last_of_first);
    };
    bool was_cut = false;
    for (std::uint32_t length_end : {0x7FFu, 0xFFFFu}) {
      if (from <= length_end && length_end < to) {
        cut(length_end);
        was_cut = true;
        break;
      }
    }
    if (was_cut) continue;
    for (unsigned trailing = 1; trailing < 4 && !was_cut; ++trailing) {
      const std::uint32_t low_bits = (1u << (6 * trailing)) - 1;
      if ((from & ~low_bits) == (to & ~low_bits)) continue;
      if ((from & low_bits) != 0) {
        cut(from | low_bits);
        was_cut = true;
      } else if ((to & low_bits) != low_bits) {
        cut((to & ~low_bits) - 1);
        was_cut = true;
      }
    }
    if (was_cut) continue;

    unsigned char a[4], b[4];
    const std::size_t size = encode(from, a);
    encode(to, b);
    if (!first) out += '|';
    first = false;
    for (std::size_t k = 0; k < size; ++k) {
      if (a[k] == b[k]) {
        append_byte(a[k], out);
      } else {
        out += '[';
        append_byte_range(a[k], b[k], out);
        out += ']';
      }
    }
  }
}

// Writes a set as one group that matches exactly one of its members: the
// characters above U+007F first, in code-point order (each is a whole
// UTF-8 form, so no shorter alternative can take its first byte for a
// character of its own), then the ASCII characters and stray bytes as one
// bracket class. A set without members matches nothing.
void append_set(CharacterSet set, std::string& out) {
  set.normalize();
  std::bitset<256> bytes = set.stray;
  out += "(?:";
  bool first = true;
  for (const CodeRange& range : set.ranges) {
    std::uint32_t from = range.first;
    for (; from <= std::min<std::uint32_t>(range.second, 0x7F); ++from) bytes.set(from);
    if (from > range.second) continue;
    // Surrogates are no characters and have no UTF-8 form.
    if (from < 0xD800 && range.second > 0xDFFF) {
      append_utf8_ranges(from, 0xD7FF, first, out);
      append_utf8_ranges(0xE000, range.second, first, out);
    } else if (from >= 0xD800 && from <= 0xDFFF) {
      if (range.second > 0xDFFF) append_utf8_ranges(0xE000, range.second, first, out);
    } else if (range.second >= 0xD800 && range.second <= 0xDFFF) {
      if (from < 0xD800) append_utf8_ranges(from, 0xD7FF, first, out);
    } else {
      append_utf8_ranges(from, range.second, first, out);
    }
  }
  if (bytes.any()) {
    if (!first) out += '|';
    first = false;
    append_byte_set(bytes, out);
  }
  // No member: a class of every byte, negated, matches nothing.
  if (first) out += "[^\\x00-\\x7F\x80-\xFF]";
  out += ')';
}

// Reads a character escape that starts at text[i] (a backslash followed by
// "u", "U" or "x"): \uHHHH, \UHHHHHHHH, \xHH or \x{H...}, read as literals
// read them. Moves i past it.
std::uint32_t read_code_point_escape(const std::string& text, std::size_t& i) {
  const char* const data = text.data();
  const char* position = data + i + 1;
  const std::uint32_t c =
      zel::string::unicode::read_code_point_escape(position, data + text.size());
  i = static_cast<std::size_t>(position - data);
  return c;
}

bool is_code_point_escape(char c) { return c == 'u' || c == 'U' || c == 'x'; }

bool is_set_escape(char c) {
  return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S' || c == 'p' ||
         c == 'P';
}

// The characters of a Unicode general category ("L", "Lu", "Nd", also by
// their long names) or of a script ("Greek", "Latin", "Han"), or of every
// character ("Any"), added to `set`; false for a name that is none of
// these.
bool add_property_set(const std::string& name, CharacterSet& set) {
  if (name == "Any") {
    set.add(0, kLastCharacter);
    return true;
  }
  UProperty property = UCHAR_GENERAL_CATEGORY_MASK;
  std::int32_t value = u_getPropertyValueEnum(property, name.c_str());
  if (value == UCHAR_INVALID_CODE) {
    property = UCHAR_SCRIPT;
    value = u_getPropertyValueEnum(property, name.c_str());
  }
  if (value == UCHAR_INVALID_CODE) return false;
  UErrorCode status = U_ZERO_ERROR;
  USet* members = uset_openEmpty();
  uset_applyIntPropertyValue(members, property, value, &status);
  const std::int32_t count = U_SUCCESS(status) ? uset_getItemCount(members) : 0;
  for (std::int32_t k = 0; k < count; ++k) {
    UChar32 from = 0, to = 0;
    // Items past the ranges are strings, which a property never holds.
    if (uset_getItem(members, k, &from, &to, nullptr, 0, &status) != 0) break;
    set.add(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
  }
  uset_close(members);
  if (U_FAILURE(status)) fail("The Unicode class " + name + " cannot be read.");
  return true;
}

// Reads a set escape that starts at text[i] (a backslash and a letter that
// is_set_escape() takes) and adds its characters to `set`; moves i past
// it. \d, \w and \s are the ASCII digits, word characters and blanks,
// \p{name} a Unicode category or script (add_property_set()); the capital
// letter is every other character. Under case folding a negated escape is
// the complement of its folded set, so that (?i)\W, (?i)[\W] and (?i)[^\w]
// are one set and none of them holds a letter that folds onto a word
// character.
void read_set_escape(const std::string& text, std::size_t& i, bool fold, CharacterSet& set) {
  const char letter = text[i + 1];
  CharacterSet named;
  i += 2;
  switch (letter) {
    case 'd': case 'D':
      named.add('0', '9');
      break;
    case 'w': case 'W':
      named.add('0', '9');
      named.add('A', 'Z');
      named.add('_', '_');
      named.add('a', 'z');
      break;
    case 's': case 'S':
      named.add('\t', '\r');
      named.add(' ', ' ');
      break;
    default: {  // p, P
      const std::size_t close = i < text.size() && text[i] == '{' ? text.find('}', i) : i;
      if (close == std::string::npos || close <= i + 1) {
        fail(std::string("The escape \\") + letter +
             " needs a Unicode category or script between braces, such as \\" + letter +
             "{L} or \\" + letter + "{Greek}.");
      }
      const std::string name = text.substr(i + 1, close - i - 1);
      if (!add_property_set(name, named)) {
        fail(std::string("The escape \\") + letter + "{" + name +
             "} names no Unicode category (such as L, Lu, Nd) or script (such as Greek).");
      }
      i = close + 1;
      break;
    }
  }
  if (fold) named.close_under_case_folding();
  if (letter == 'D' || letter == 'W' || letter == 'S' || letter == 'P') named.complement();
  set.ranges.insert(set.ranges.end(), named.ranges.begin(), named.ranges.end());
}

}  // namespace

std::string escape_refusal(const std::string& text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\') return std::string();
  const char letter = text[at + 1];
  switch (letter) {
    case 'Q': case 'E':
      return "The quoting \\Q...\\E is not taken; escape each character that means something "
             "with a backslash instead, such as \\. or \\(.";
    case 'C':
      return "The escape \\C (one byte) is not taken: a pattern reads characters; write . for "
             "any one character.";
    default:
      break;
  }
  if (letter >= '0' && letter <= '9') {
    // No back-reference is taken, and no octal escape either (which would
    // name a byte, not a character, and be read apart from a class and from
    // case folding), inside a class or outside one.
    std::size_t end = at + 1;
    while (end < text.size() && end < at + 4 && text[end] >= '0' && text[end] <= '9') ++end;
    return "The escape " + text.substr(at, end - at) +
           " is not taken: a pattern has no back-references and no octal escapes; write a "
           "character by its code point, such as \\x{4F} or \\u00fc.";
  }
  return std::string();
}

namespace {

// The control character that an escape letter such as "n" stands for, or
// -1 for a letter that names none; literals read it alike.
int control_escape(char letter) {
  return zel::string::unicode::control_escape_character(static_cast<unsigned char>(letter));
}

// One member of a class at text[i]: a character, its code point in `c`, or
// a set escape (\d, \p{L} and the like) added to the set directly (then
// false). Moves i past it.
bool read_class_member(const std::string& text, std::size_t& i, bool fold, CharacterSet& set,
                       std::uint32_t& c, bool& raw) {
  raw = false;
  if (text[i] == '\\') {
    if (i + 1 >= text.size()) fail("A backslash ends the pattern inside a class.");
    const unsigned char after = static_cast<unsigned char>(text[i + 1]);
    if (is_code_point_escape(text[i + 1])) {
      c = read_code_point_escape(text, i);
      return true;
    }
    if (is_set_escape(text[i + 1])) {
      read_set_escape(text, i, fold, set);
      return false;
    }
    if (const std::string refusal = escape_refusal(text, i); !refusal.empty()) fail(refusal);
    if (is_ascii_alnum(after)) {
      const int control = control_escape(text[i + 1]);
      if (control < 0) {
        fail(std::string("The escape \\") + text[i + 1] + " means nothing in a class.");
      }
      c = static_cast<std::uint32_t>(control);
      i += 2;
      return true;
    }
    const Unit escaped = read_unit(text, i + 1);
    c = escaped.raw ? after : escaped.value;
    raw = escaped.raw;
    i += 1 + escaped.size;
    return true;
  }
  const Unit unit = read_unit(text, i);
  c = unit.value;
  raw = unit.raw;
  i += unit.size;
  return true;
}

// Where a named class ("[:upper:]", "[:range(a-z):]") that starts with the
// colon at text[i] ends (just after its "]"); 0 when none starts there.
std::size_t named_class_end(const std::string& text, std::size_t i) {
  if (i >= text.size() || text[i] != ':') return 0;
  std::size_t k = i + 1;
  while (k < text.size() && text[k] >= 'a' && text[k] <= 'z') ++k;
  if (k == i + 1) return 0;
  if (text.compare(k, 2, ":]") == 0) return k + 2;
  if (text.compare(i + 1, 6, "range(") != 0) return 0;
  const std::size_t close = text.find("):]", k);
  return close == std::string::npos ? 0 : close + 3;
}

[[noreturn]] void refuse_named_class(const std::string& written) {
  fail("The named class " + written +
       " is taken only in literals, stems and lexicon entries; here write a Unicode class "
       "such as \\p{Lu} or \\p{L}, or list the characters, such as [A-Z].");
}

// Reads a class whose "[" stands at text[start] and returns it as a set,
// with i past its "]".
CharacterSet read_class(const std::string& text, std::size_t start, std::size_t& i,
                        bool fold) {
  const std::size_t n = text.size();
  i = start + 1;
  if (const std::size_t close = named_class_end(text, i); close != 0) {
    refuse_named_class(text.substr(start, close - start));
  }
  CharacterSet set;
  bool negated = false;
  if (i < n && text[i] == '^') {
    negated = true;
    ++i;
  }
  bool any = false;
  while (true) {
    if (i >= n) fail("The class " + text.substr(start) + " has no closing \"]\".");
    if (text[i] == ']') {
      ++i;
      break;
    }
    any = true;
    // A named class among the members ("[[:lower:]]", "[a[:digit:]]").
    if (text[i] == '[') {
      if (const std::size_t close = named_class_end(text, i + 1); close != 0) {
        refuse_named_class(text.substr(i, close - i));
      }
    }
    std::uint32_t first = 0;
    bool first_raw = false;
    if (!read_class_member(text, i, fold, set, first, first_raw)) continue;
    // "a-z" is a range; a "-" that closes the class is a character.
    if (i + 1 < n && text[i] == '-' && text[i + 1] != ']') {
      ++i;
      std::uint32_t last = 0;
      bool last_raw = false;
      if (!read_class_member(text, i, fold, set, last, last_raw)) {
        fail("A range of the class " + text.substr(start, i - start) + " ends in a set.");
      }
      if (last < first) fail("begin range is bigger then the end range.");
      if (first_raw || last_raw) {
        // A stray byte stands for no character: range over byte values.
        for (std::uint32_t b = first; b <= last && b < 256; ++b) {
          if (b < 0x80) set.add(b, b); else set.stray.set(b);
        }
      } else {
        set.add(first, last);
      }
      continue;
    }
    if (first_raw) {
      set.stray.set(first);
    } else {
      set.add(first, first);
    }
  }
  if (!any) fail("The class " + text.substr(start, i - start) + " holds no character.");
  if (fold) set.close_under_case_folding();
  if (negated) set.complement();
  return set;
}

// Writes one character outside a class: itself, or under case folding the
// set of the characters folding makes one with it. A character of several
// bytes is a group, so that a quantifier after it repeats all of it.
void append_character(std::uint32_t c, bool fold, std::string& out) {
  if (fold) {
    CharacterSet set;
    set.add(c, c);
    set.close_under_case_folding();
    if (set.ranges.size() > 1 || set.ranges[0].first != set.ranges[0].second) {
      append_set(set, out);
      return;
    }
  }
  if (c < 0x80) {
    append_byte(static_cast<unsigned char>(c), out);
    return;
  }
  unsigned char bytes[4];
  const std::size_t size = encode(c, bytes);
  out += "(?:";
  out.append(reinterpret_cast<const char*>(bytes), size);
  out += ')';
}

// The length of a quantifier at text[i] ("?", "*", "+" or "{n}", "{n,}",
// "{n,m}", with a lazy or possessive mark after it); 0 when none starts
// there.
std::size_t read_quantifier(const std::string& text, std::size_t i) {
  if (i >= text.size()) return 0;
  const char c = text[i];
  std::size_t length = 0;
  if (c == '?' || c == '*' || c == '+') {
    length = 1;
  } else if (c == '{') {
    std::size_t k = i + 1;
    const auto digits = [&] {
      const std::size_t from = k;
      while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
      return k > from;
    };
    if (!digits()) return 0;
    if (k < text.size() && text[k] == ',') {
      ++k;
      digits();
    }
    if (k >= text.size() || text[k] != '}') return 0;
    length = k + 1 - i;
  } else {
    return 0;
  }
  if (i + length < text.size() && (text[i + length] == '?' || text[i + length] == '+')) ++length;
  return length;
}

// The flags that the translation carries out itself, for the group being
// read: case folding ("i") and free spacing ("x").
struct Flags {
  bool fold = false;
  bool free_spacing = false;
};

// The inline flags of a group opening "(?" at text[i]: when they are only
// letters among "imsxU" and "-", followed by ")" or ":", sets `flags` as the
// "i" and "x" among them say, writes the other flags, and returns the
// length read; 0 otherwise.
std::size_t read_inline_flags(const std::string& text, std::size_t i, Flags& flags,
                              std::string& out, bool& opens_group) {
  std::size_t k = i + 2;
  bool negative = false;
  std::string on, off;
  Flags changed = flags;
  while (k < text.size()) {
    const char c = text[k];
    if (c == '-' && !negative) {
      negative = true;
    } else if (c == 'i') {
      changed.fold = !negative;
    } else if (c == 'x') {
      changed.free_spacing = !negative;
    } else if (c == 'm' || c == 's' || c == 'U') {
      (negative ? off : on) += c;
    } else {
      break;
    }
    ++k;
  }
  if (k >= text.size() || k == i + 2 || (text[k] != ')' && text[k] != ':')) return 0;
  opens_group = text[k] == ':';
  flags = changed;
  const std::string written = on + (off.empty() ? "" : "-" + off);
  if (opens_group) {
    out += written.empty() ? "(?:" : "(?" + written + ":";
  } else if (!written.empty()) {
    out += "(?" + written + ")";
  }
  return k + 1 - i;
}

bool is_free_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string convert_range(const std::string& pattern) {
  std::string out;
  out.reserve(pattern.size() * 2);
  const std::size_t n = pattern.size();
  // The flags of each open group, the innermost last: an inline flag lasts
  // to the end of the group it stands in.
  std::vector<Flags> flags(1);
  std::size_t i = 0;
  while (i < n) {
    const char c = pattern[i];
    const Flags current = flags.back();
    if (current.free_spacing) {
      // Blanks and comments outside classes are no part of the pattern.
      if (is_free_space(c)) {
        ++i;
        continue;
      }
      if (c == '#') {
        while (i < n && pattern[i] != '\n') ++i;
        continue;
      }
    }
    if (const std::size_t length = read_quantifier(pattern, i)) {
      out.append(pattern, i, length);
      i += length;
      continue;
    }
    const bool fold = current.fold;
    if (c == '\\') {
      if (i + 1 >= n) {
        out += c;  // the expression library reports it
        ++i;
      } else if (is_code_point_escape(pattern[i + 1])) {
        append_character(read_code_point_escape(pattern, i), fold, out);
      } else if (is_set_escape(pattern[i + 1])) {
        // A set of characters, as it is inside a class.
        CharacterSet set;
        read_set_escape(pattern, i, fold, set);
        append_set(set, out);
      } else if (const int control = control_escape(pattern[i + 1]); control >= 0) {
        append_byte(static_cast<unsigned char>(control), out);
        i += 2;
      } else if (const std::string refusal = escape_refusal(pattern, i); !refusal.empty()) {
        fail(refusal);
      } else if (is_ascii_alnum(static_cast<unsigned char>(pattern[i + 1]))) {
        // \b, \B, \A, \z, ...: the library's meaning, which is
        // the same over bytes as over characters; what it lacks it refuses.
        out.append(pattern, i, 2);
        i += 2;
      } else {
        const Unit escaped = read_unit(pattern, i + 1);
        if (escaped.raw || escaped.value < 0x80) {
          out.append(pattern, i, 2);
        } else {
          append_character(escaped.value, fold, out);
        }
        i += 1 + escaped.size;
      }
    } else if (c == ']') {
      fail("invalid expression ] need to be escaped.");
    } else if (c == '[') {
      append_set(read_class(pattern, i, i, fold), out);
    } else if (c == '.') {
      CharacterSet any;
      any.add(0, kLastCharacter);
      append_set(any, out);
      ++i;
    } else if (c == '(') {
      if (i + 1 < n && pattern[i + 1] == '?') {
        Flags changed = current;
        bool opens_group = true;
        if (const std::size_t length = read_inline_flags(pattern, i, changed, out, opens_group)) {
          if (opens_group) {
            flags.push_back(changed);
          } else {
            flags.back() = changed;
          }
          i += length;
          continue;
        }
        // A named group "(?<name>" or "(?P<name>" is written as the library
        // reads it, so that no flag of the translation reaches its syntax.
        const std::size_t angle = i + 2 < n && pattern[i + 2] == 'P' ? i + 3 : i + 2;
        if (angle + 1 < n && pattern[angle] == '<' &&
            is_ascii_alnum(static_cast<unsigned char>(pattern[angle + 1]))) {
          const std::size_t close = pattern.find('>', angle + 1);
          if (close != std::string::npos) {
            flags.push_back(current);
            out += "(?P" + pattern.substr(angle, close + 1 - angle);
            i = close + 1;
            continue;
          }
        }
      }
      flags.push_back(current);
      out += c;
      ++i;
    } else if (c == ')') {
      if (flags.size() > 1) flags.pop_back();
      out += c;
      ++i;
    } else if (c == '|') {
      out += c;
      ++i;
    } else {
      const Unit unit = read_unit(pattern, i);
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (unit.raw || (unit.value < 0x80 && !(fold && letter))) {
        out += c;
      } else {
        append_character(unit.value, fold, out);
      }
      i += unit.size;
    }
  }
  return out;
}

std::vector<std::string> split_pattern_list(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  std::size_t depth = 0;
  const auto add = [&](std::size_t end) {
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      // To the first "]" that no backslash escapes, as a class is read.
      for (++i; i < text.size() && text[i] != ']'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '{') {
      // To the "}" that closes it, so that a count "{2,3}" (or the braces
      // of a literal "{a,b}") stays whole; a "{" that nothing closes is
      // the character.
      const std::size_t close = text.find('}', i + 1);
      if (close != std::string::npos) i = close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == separator && depth == 0) {
      add(i);
    }
  }
  add(text.size());
  return pieces;
}

namespace {

// The engine's reason for refusing the translation of `pattern`, told of
// the pattern as written: the engine quotes a piece of the text it was
// given ("missing ): (?m)L(on"), which holds the translation's own
// writing; a piece that the written pattern does not hold is replaced by
// the whole written pattern. A count that the engine finds too large
// although it is within the limit is too large only with the counts
// around it.
std::string refusal_of(const std::string& pattern, const std::string& reason) {
  constexpr int kMostRepetitions = 1000;
  const std::size_t colon = reason.find(": ");
  if (colon == std::string::npos) return reason;
  const std::string what = reason.substr(0, colon);
  std::string piece = reason.substr(colon + 2);
  if (what == "invalid repetition size" && piece.size() > 2 && piece.front() == '{' &&
      piece.back() == '}') {
    int least = 0, most = -1;
    std::size_t k = 1;
    for (; k < piece.size() && piece[k] >= '0' && piece[k] <= '9' && least <= kMostRepetitions;
         ++k) {
      least = least * 10 + (piece[k] - '0');
    }
    if (piece[k] == ',' && piece[k + 1] != '}') {
      most = 0;
      for (++k; k < piece.size() && piece[k] >= '0' && piece[k] <= '9' &&
                most <= kMostRepetitions;
           ++k) {
        most = most * 10 + (piece[k] - '0');
      }
    }
    if (least <= kMostRepetitions && most <= kMostRepetitions && (most < 0 || most >= least)) {
      return "nested repetitions multiply past " + std::to_string(kMostRepetitions) +
             ", the most that a pattern may repeat: " + piece +
             " with the counts around it in " + pattern;
    }
  }
  if (piece.empty() || pattern.find(piece) == std::string::npos) piece = pattern;
  return what + ": " + piece;
}

}  // namespace

Regex rule_regex(const std::string& pattern) {
  // "^" and "$" stand at the start and the end of every line, as they
  // always have for rule patterns; "(?-m)" in the pattern ends that.
  const std::string translated = "(?m)" + convert_range(pattern);
  try {
    return Regex::Linear(translated);
  } catch (const std::runtime_error& e) {
    fail(std::string("The pattern cannot be matched: ") + refusal_of(pattern, e.what()));
  }
}

Regex rule_regex_of_any(const std::vector<std::string>& patterns) {
  std::string translated = "(?m)";
  std::string written;
  for (const std::string& pattern : patterns) {
    if (!written.empty()) {
      translated += '|';
      written += '|';
    }
    translated += "(?:" + convert_range(pattern) + ")";
    written += pattern;
  }
  try {
    // Each pattern may take the steps of one, and the expression those of
    // all of them: its callers match it once per name, not per character
    // of a document.
    return Regex::Linear(translated,
                         Regex::kLinearMostSteps * std::max<std::size_t>(1, patterns.size()));
  } catch (const std::runtime_error& e) {
    fail(std::string("The pattern cannot be matched: ") + refusal_of(written, e.what()));
  }
}

}  // namespace kav
}  // namespace zel
