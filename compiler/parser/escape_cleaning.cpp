#include "compiler/parser/escape_cleaning.h"

#include <exception>
#include <utility>

#include <utf8.h>

#include "base/string_util.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {
namespace parser {

namespace {

template <typename Locate>
bool clean_escapes_at(std::string& text, const std::set<char>& keep,
                      string::unicode::ErrorCode& error, const Locate& locate) {
  std::string cleaned = text;
  try {
    string::clean_and_trim(cleaned, keep, &error);
  } catch (const std::exception& failure) {
    // A sequence cut short by the end of the text is invalid UTF-8 like a
    // bad byte; the UTF-8 reader's own words ("Not enough space") mislead.
    const bool cut = dynamic_cast<const utf8::not_enough_room*>(&failure) != nullptr;
    const std::pair<int, int> location = locate();
    compiler_error(cut ? "Invalid UTF-8" : failure.what(), location.first, location.second,
                   std::string(), 0);
    text = trim_source_blanks(text);
    return false;
  }
  text = std::move(cleaned);
  return true;
}

}  // namespace

bool clean_escapes(std::string& text, const std::set<char>& keep, string::unicode::ErrorCode& error,
                   int line, int column) {
  return clean_escapes_at(text, keep, error, [line, column] { return std::make_pair(line, column); });
}

bool clean_escapes(std::string& text, const std::set<char>& keep, string::unicode::ErrorCode& error,
                   const SourceRange& range) {
  return clean_escapes_at(text, keep, error, [&range] { return get_location(range); });
}

}  // namespace parser
}  // namespace compiler
}  // namespace zel
