#include "compiler/parser/escape_cleaning.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <utf8.h>

#include "base/string_util.h"
#include "compiler/parser/character_class.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {
namespace parser {

namespace {

// Cleans the pieces of a pattern as clean_and_trim cleans one text (two
// rounds of escape decoding around the trimming and collapsing), each class
// replaced by its stored form. Classes hold no blank, so no run of blanks
// spans two pieces of text.
std::string clean_pieces(const std::vector<PatternPiece>& pieces, const std::set<char>& keep,
                         string::unicode::ErrorCode& error) {
  std::string cleaned;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].is_class) {
      cleaned += read_character_class(pieces[i].text).stored;
      continue;
    }
    const std::string& text = pieces[i].text;
    std::string piece =
        string::unicode::detail::decode(text.data(), text.data() + text.size(), keep, &error,
                                        true);
    std::size_t begin = 0;
    std::size_t end = piece.size();
    if (i == 0) {
      while (begin < end && is_source_blank(piece[begin])) ++begin;
    }
    if (i + 1 == pieces.size()) {
      while (end > begin && is_source_blank(piece[end - 1])) --end;
    }
    piece = piece.substr(begin, end - begin);
    string::clean_multi_spaces(piece);
    cleaned += string::unicode::detail::decode(piece.data(), piece.data() + piece.size(), keep,
                                               &error, true);
  }
  return cleaned;
}

template <typename Locate>
bool clean_escapes_at(std::string& text, const std::set<char>& keep,
                      string::unicode::ErrorCode& error, const Locate& locate,
                      bool classes = false) {
  std::string cleaned = text;
  try {
    const std::vector<PatternPiece> pieces =
        classes ? split_character_classes(text) : std::vector<PatternPiece>();
    const bool has_class = std::any_of(pieces.begin(), pieces.end(),
                                       [](const PatternPiece& piece) { return piece.is_class; });
    if (has_class) {
      cleaned = clean_pieces(pieces, keep, error);
    } else {
      string::clean_and_trim(cleaned, keep, &error, true);
    }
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

bool clean_pattern_escapes(std::string& text, const std::set<char>& keep,
                           string::unicode::ErrorCode& error, const SourceRange& range) {
  return clean_escapes_at(text, keep, error, [&range] { return get_location(range); }, true);
}

}  // namespace parser
}  // namespace compiler
}  // namespace zel
