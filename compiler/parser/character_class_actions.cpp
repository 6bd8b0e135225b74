#include "compiler/parser/character_class_actions.h"

#include <cstdint>
#include <utility>

#include "base/string_util.h"
#include "compiler/parser/character_class.h"
#include "compiler/parser/diagnostics.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void report(const std::string& message, const std::pair<int, int>& location) {
  compiler_error(message, location.first, location.second, std::string(), 0);
}

}  // namespace

std::string hex_to_string(const std::string& text) {
  std::uint32_t code_point = 0;
  bool too_big = false;
  for (char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) break;
    if (code_point > 0x0FFFFFFFu) too_big = true;
    code_point = (code_point << 4) | static_cast<std::uint32_t>(digit);
  }
  if (too_big || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    report("Invalid unicode escape sequence.", {0, 0});
    return std::string();
  }
  return string::from_uint(code_point);
}

std::string check_character_class(const std::string& text) {
  const CharacterClass read = read_character_class(text);
  if (!read.error.empty()) report(read.error, {0, 0});
  return read.stored;
}

std::string check_bracket_class(const SourceRange& range) {
  const CharacterClass read = read_character_class(range_text(range));
  if (!read.error.empty()) report(read.error, get_location(range));
  return read.stored;
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
