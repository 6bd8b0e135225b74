/*
 * Turns pieces of text into short printable quotations for messages. The public functions for
 * whole texts and patterns lead to one routine that walks the bytes, copying, escaping or stopping
 * at the limit; they differ in whether backslashes and quotes are escaped. The offset form first
 * picks a starting point and then quotes from there, and the JSON form quotes only the input
 * embedded in a library message. The limit counts bytes read, so escapes can make the result
 * longer than the limit.
 */
#include "base/text_excerpt.h"

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

namespace zel {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (2 to 4), or 0.
std::size_t sequence_length(const unsigned char* p, const unsigned char* end) {
  // Needs p < end, because the lead byte is read at once. That byte fixes the length; ASCII,
  // continuation bytes, C0, C1 and values above F4 give 0.
  std::size_t length = 0;
  if (*p >= 0xC2 && *p <= 0xDF) {
    length = 2;
  } else if (*p >= 0xE0 && *p <= 0xEF) {
    length = 3;
  } else if (*p >= 0xF0 && *p <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end when the text stops in the
  // middle of a sequence.
  if (static_cast<std::size_t>(end - p) < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

void append_escaped(std::string& out, unsigned char byte) {
  // An escape takes four characters and the terminating zero, so eight bytes are enough.
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

// The excerpt; `escape_quoting` tells whether a backslash and a double
// quote get a backslash.
std::string excerpt_of(const char* begin, const char* end, std::size_t limit,
                       bool escape_quoting) {
  std::string out;
  if (begin == nullptr || end <= begin) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* last = reinterpret_cast<const unsigned char*>(end);
  // The shorter of text and limit is chosen as a length first, so no pointer beyond the text is
  // formed when the limit is larger.
  const unsigned char* stop = p + (static_cast<std::size_t>(last - p) < limit
                                       ? static_cast<std::size_t>(last - p)
                                       : limit);
  while (p < stop) {
    const unsigned char byte = *p;
    // Tested before the printable range, which contains both characters and would pass them
    // without a backslash.
    if (escape_quoting && (byte == '\\' || byte == '"')) {
      out += '\\';
      out += static_cast<char>(byte);
      ++p;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++p;
    } else if (std::size_t length = sequence_length(p, last)) {
      // The sequence was measured against the end of the text, not against the stop. With
      // "caf\xC3\xA9" and limit 4 it is therefore seen as whole, does not fit and is left out,
      // giving "caf..." and not an escaped C3.
      if (p + length > stop) break;
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    } else {
      append_escaped(out, byte);
      ++p;
    }
  }
  // Covers both ways of stopping early: the limit reached, or a sequence that did not fit.
  if (p < last) out += "...";
  return out;
}

}  // namespace

std::string excerpt(const char* begin, const char* end, std::size_t limit) {
  return excerpt_of(begin, end, limit, true);
}

std::string excerpt(const std::string& text, std::size_t limit) {
  return excerpt(text.data(), text.data() + text.size(), limit);
}

std::string pattern_excerpt(const std::string& text, std::size_t limit) {
  return excerpt_of(text.data(), text.data() + text.size(), limit, false);
}

std::string excerpt_at(const std::string& text, std::size_t offset,
                       std::size_t limit) {
  if (offset > text.size()) offset = text.size();
  // A quarter of the limit goes before the offset. With limit 20 and offset 100 the excerpt starts
  // at 95 and runs to 115.
  const std::size_t before = limit / 4;
  std::size_t begin = offset > before ? offset - before : 0;
  // Start on the first byte of a character.
  while (begin > 0 && begin < text.size() &&
         (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 &&
         offset - begin < before + 3) {
    // The distance to the offset starts at a quarter of the limit, so this runs at most three
    // times, which is enough to reach the lead byte of a four-byte sequence.
    --begin;
  }
  std::string out = begin > 0 ? "..." : "";
  out += excerpt(text.data() + begin, text.data() + text.size(), limit);
  return out;
}

std::string json_error_text(const std::exception& error) {
  std::string text = error.what();
  if (dynamic_cast<const nlohmann::json::exception*>(&error) == nullptr) {
    return text;
  }
  // 16 is the length of the tag prefix being compared.
  if (text.compare(0, 16, "[json.exception.") == 0) {
    const std::string::size_type close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  static const char kLastRead[] = "last read: '";
  const std::string::size_type quoted = text.find(kLastRead);
  if (quoted != std::string::npos) {
    const std::string::size_type from = quoted + std::strlen(kLastRead);
    // Searches from the back, since the quoted input may itself contain single quotes. If the only
    // one found is the opening quote, the input is taken to run to the end of the text.
    std::string::size_type to = text.rfind('\'');
    if (to == std::string::npos || to < from) to = text.size();
    const std::string input = text.substr(from, to - from);
    text = text.substr(0, from) + excerpt(input) + "'";
  }
  return text;
}

}  // namespace zel
