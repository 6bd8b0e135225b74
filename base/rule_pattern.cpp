#include "base/rule_pattern.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zel {
namespace kav {
namespace {

// One character of a class: the bytes of a well-formed UTF-8 character and
// its code point, or a single byte that starts none (raw).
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

// The members of one class: the single bytes it matches (every ASCII
// character, stray bytes and byte ranges), its characters above U+007F as
// code-point ranges, and the escapes that keep a meaning of their own
// (\d, \w, \n and the like), written as they stand.
struct ClassItems {
  std::bitset<256> bytes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> characters;
  std::vector<std::string> escapes;

  void add_characters(std::uint32_t from, std::uint32_t to) {
    if (from < 0x80) {
      for (std::uint32_t c = from; c <= std::min<std::uint32_t>(to, 0x7F); ++c) bytes.set(c);
      if (to < 0x80) return;
      from = 0x80;
    }
    // Surrogates are no characters and have no UTF-8 form. (A range's ends
    // are characters, so they never lie among the surrogates, and the two
    // sides, D7FF and E000, are never adjacent, so no merge joins them.)
    if (from < 0xD800 && to > 0xDFFF) {
      characters.emplace_back(from, 0xD7FF);
      characters.emplace_back(0xE000, to);
    } else {
      characters.emplace_back(from, to);
    }
  }
};

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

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
// sequence preceded by "|" unless it is the class's first alternative.
//
// The range is cut where the length of the UTF-8 form changes, and then
// where the trailing bytes stop spanning their whole range 80-BF, until
// the first and the last code point of each piece differ only in bytes
// whose every value between them belongs to the piece; each piece is then
// one sequence of byte ranges. The part of a range whose forms are n bytes
// long gives at most 2n - 1 sequences (a cut part at each trailing byte on
// either side, and one in the middle).
void append_utf8_ranges(std::uint32_t lo, std::uint32_t hi, bool& first, std::string& out) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending = {{lo, hi}};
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

// Writes the members of a class as one alternation: the characters above
// U+007F first, in code-point order (each is a whole UTF-8 form, so no
// shorter alternative can take its first byte for a character of its own),
// then the single bytes, then the escapes in the order written.
void append_class(ClassItems& items, std::string& out) {
  auto& ranges = items.characters;
  std::sort(ranges.begin(), ranges.end());
  std::size_t kept = 0;
  for (const auto& range : ranges) {
    if (kept > 0 && range.first <= ranges[kept - 1].second + 1) {
      ranges[kept - 1].second = std::max(ranges[kept - 1].second, range.second);
    } else {
      ranges[kept++] = range;
    }
  }
  ranges.resize(kept);

  bool first = true;
  for (const auto& range : ranges) append_utf8_ranges(range.first, range.second, first, out);
  if (items.bytes.any()) {
    if (!first) out += '|';
    first = false;
    append_byte_set(items.bytes, out);
  }
  for (const std::string& escape : items.escapes) {
    if (!first) out += '|';
    first = false;
    out += escape;
  }
}

// Adds the character or byte that starts at text[at] (of `unit`) alone.
void add_one(const std::string& text, std::size_t at, const Unit& unit, ClassItems& items) {
  if (unit.raw) {
    items.bytes.set(static_cast<unsigned char>(text[at]));
  } else {
    items.add_characters(unit.value, unit.value);
  }
}

void add_range(const std::string& text, std::size_t b_at, const Unit& b, std::size_t e_at,
               const Unit& e, ClassItems& items) {
  if (b.raw || e.raw) {
    // A stray byte cannot stand for a character: range over byte values.
    const unsigned char from = static_cast<unsigned char>(text[b_at]);
    const unsigned char to = static_cast<unsigned char>(text[e_at]);
    if (from > to) throw std::runtime_error("begin range is bigger then the end range.");
    for (unsigned v = from; v <= to; ++v) items.bytes.set(v);
    return;
  }
  if (b.value > e.value) throw std::runtime_error("begin range is bigger then the end range.");
  items.add_characters(b.value, e.value);
}

// Reads the items of a class that starts at text[i] (just after its "["),
// writes them, and returns the position after its "]" (or the end of the
// text).
std::size_t convert_class(const std::string& text, std::size_t i, std::string& out) {
  const std::size_t n = text.size();
  ClassItems items;
  while (i < n) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 >= n) {
        items.escapes.emplace_back(1, c);
        i = n;
        break;
      }
      const Unit escaped = read_unit(text, i + 1);
      if (escaped.size == 1 && is_ascii_alnum(static_cast<unsigned char>(text[i + 1]))) {
        // \d, \w, \n, ...: the expression's own meaning.
        items.escapes.push_back(text.substr(i, 2));
      } else {
        add_one(text, i + 1, escaped, items);  // an escaped character means itself
      }
      i += 1 + escaped.size;
      continue;
    }
    if (c == '(' || c == ')' || c == '.' || c == '[') {
      items.bytes.set(static_cast<unsigned char>(c));
      ++i;
      continue;
    }
    if (c == ']') {
      ++i;
      break;
    }
    const Unit b = read_unit(text, i);
    const std::size_t dash = i + b.size;
    if (dash + 1 < n && text[dash] == '-') {
      const Unit e = read_unit(text, dash + 1);
      add_range(text, i, b, dash + 1, e, items);
      i = dash + 1 + e.size;
      continue;
    }
    add_one(text, i, b, items);
    i += b.size;
  }
  append_class(items, out);
  return i;
}

}  // namespace

std::string convert_range(const std::string& pattern) {
  std::string out;
  out.reserve(pattern.size());
  const std::size_t n = pattern.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = pattern[i];
    if (c == '\\') {
      out.append(pattern, i, 2);  // one byte when the backslash ends the text
      i += 2;
    } else if (c == ']') {
      throw std::runtime_error("invalid expression ] need to be escaped.");
    } else if (c == '[') {
      out += "(?:";
      i = convert_class(pattern, i + 1, out);
      out += ')';
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::regex kav_regex(const std::string& pattern) {
  return std::regex(convert_range(pattern), std::regex::ECMAScript);
}

std::regex kav_regex_case_insenitive(const std::string& pattern) {
  return std::regex(convert_range(pattern), std::regex::ECMAScript | std::regex::icase);
}

}  // namespace kav
}  // namespace zel
