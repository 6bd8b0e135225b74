/*
 * Reads a character class, reports its fault if it has one, and hands back the stored text, which
 * is "[:none:]" for a class that cannot be read.
 */
#include "compiler/parser/character_class_actions.h"

#include <utility>

#include "compiler/parser/character_class.h"
#include "compiler/parser/diagnostics.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {

namespace {

void report(const std::string& message, const std::pair<int, int>& location) {
  compiler_error(message, location.first, location.second, std::string(), 0);
}

}  // namespace

// Gets the text without its source range, so a fault is reported at 0, 0.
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
