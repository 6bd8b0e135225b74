#include "compiler/parser/lexicon_entry_actions.h"

#include <set>

#include "base/rule_pattern.h"
#include "base/string_util.h"
#include "base/token_marks.h"
#include "compiler/parser/character_class.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/escape_cleaning.h"
#include "compiler/parser/line_counter.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/lexicon_entry_text.h"
#include "compiler/parser/pattern_scanner.h"
#include "compiler/parser/shared_constants.h"
#include "compiler/parser/token_actions.h"

namespace zel {
namespace compiler {
namespace parser {

namespace {

constexpr std::int64_t kInvalidEscapeCode = 0x40;
constexpr std::int64_t kAnyTokenCode = 0x10;

// The escape warning: the cleaner's message and the literal as written.
std::string escape_warning(const string::unicode::ErrorCode& error, const SourceRange& range) {
  return error.message + " in '" + trim_source_blanks(range_text(range)) + "'";
}

// Why an escape that conditions and the other patterns read is refused in
// a literal, a stem or a lexicon entry, which would read it as a plain
// letter or digit: its backslash at written[at]. Empty for an escape that
// a literal takes too.
std::string literal_escape_refusal(const std::string& written, std::size_t at) {
  const char letter = written[at + 1];
  const std::string kNotHere =
      " is taken in conditions and the other patterns, not in a literal, a stem or a lexicon "
      "entry; ";
  const std::string kNamedClass = "write a named class here, such as [:alpha:] or [:upper:].";
  if (letter == 'p' || letter == 'P') {
    const std::size_t close = written.find('}', at);
    if (written[at + 2] == '{' && close != std::string::npos) {
      return "The escape " + written.substr(at, close + 1 - at) + kNotHere + kNamedClass;
    }
    // \pL, a one-letter name without braces as other engines write it: a
    // Unicode class all the same, which a literal would read as the
    // letters. The escape is quoted with the whole character after it.
    std::size_t end = at + 3;
    while (end < written.size() && (static_cast<unsigned char>(written[end]) & 0xC0) == 0x80) {
      ++end;
    }
    const std::string escape = written.substr(at, end - at);
    return "The escape " + escape + " is not taken: a Unicode class is written between braces, "
           "as \\" + std::string(1, letter) + "{L}, and only in conditions and the other patterns, "
           "not in a literal, a stem or a lexicon entry; " + kNamedClass;
  }
  const std::string escape = written.substr(at, 2);
  switch (letter) {
    case 'd': return "The escape \\d" + kNotHere + "write [0-9] or [:digit:] here.";
    case 'D': return "The escape \\D" + kNotHere + "write [^0-9] here.";
    case 'w': return "The escape \\w" + kNotHere + "write [A-Za-z0-9_] here.";
    case 'W': return "The escape \\W" + kNotHere + "write [^A-Za-z0-9_] here.";
    case 's': return "The escape \\s" + kNotHere + "write [ \\t] here.";
    case 'S': return "The escape \\S" + kNotHere + "write [^ \\t] here.";
    case 'b': case 'B': case 'A': case 'z':
      return "The escape " + escape + kNotHere +
             "a literal matches a whole word, so it needs no anchor or word boundary.";
    default:
      break;
  }
  // Refused in every pattern, in the words every pattern uses.
  return zel::kav::escape_refusal(written, at);
}

// An escape of the conditions that a literal or an entry would read as a
// plain letter or digit (\p{L}, \W, \d, \b, \Q, \1, ...), the named
// classes standing in for the Unicode ones: reported once as an error
// where it stands, and true, so that the text is kept as written and no
// escape warning joins the error. Inside a bracket class the class action
// reports it.
bool refuse_unicode_class(const SourceRange& range) {
  const std::string written = range_text(range);
  for (std::size_t i = 0; i + 1 < written.size(); ++i) {
    if (written[i] == '[') {
      const std::size_t close = class_close(written, i);
      if (close == std::string::npos) return false;
      i = close;
      continue;
    }
    if (written[i] != '\\') continue;
    const std::string refusal = literal_escape_refusal(written, i);
    if (refusal.empty()) {
      ++i;
      continue;
    }
    SourceIterator place = range.begin();
    for (std::size_t k = 0; k < i; ++k) ++place;
    const auto location = get_location(SourceRange(place, place));
    compiler_error(refusal, location.first, location.second, std::string(), 0);
    return true;
  }
  return false;
}

// Whether the group repeats as a whole sequence (the blank goes inside it)
// rather than as a choice of single characters.
bool blank_inside(const action::MulticharacterToken& token) {
  return token.groups > 1 || (token.max_length != 1 && !token.has_alternatives);
}

// Where the next "(.)*" part of the entry stands in the source: its first
// whole-part occurrence in the written text at or after `from`, which then
// moves past it. The entry's start when the written text holds no such part.
std::pair<int, int> any_token_location(const SourceRange& entry, std::size_t& from) {
  static const std::string any_token = "(.)*";
  const std::string written = range_text(entry);
  std::size_t at = written.find(any_token, from);
  while (at != std::string::npos) {
    const std::size_t end = at + any_token.size();
    const bool starts_part = at == 0 || is_source_blank(written[at - 1]);
    const bool ends_part = end == written.size() || is_source_blank(written[end]);
    if (starts_part && ends_part) break;
    at = written.find(any_token, at + 1);
  }
  if (at == std::string::npos) return get_location(entry);
  from = at + any_token.size();
  SourceIterator place = entry.begin();
  for (std::size_t i = 0; i < at; ++i) ++place;
  return get_location(SourceRange(place, place));
}

}  // namespace

void check_lexicon_carriage_return(const SourceRange& range, const std::string& entry) {
  if (entry.size() < 2) return;
  // A line end of any kind (a line feed, a lone carriage return, or both),
  // and a tab: each is said once for the entry, however often it occurs.
  bool line_end = false;
  bool tab = false;
  for (std::size_t i = 0; i + 1 < entry.size(); ++i) {
    line_end = line_end || ends_line(entry[i], i > 0 ? entry[i - 1] : '\0');
    tab = tab || entry[i] == '\t';
  }
  const auto location = get_location(range);
  if (line_end) {
    compiler_error("Lexicon entry has carriage returns, did you forgot the ','? ", location.first,
                   location.second, std::string(), 0);
  }
  if (tab) {
    compiler_warning("Lexicon entry has some tabs in the entry, replace them with spaces.",
                     location.first, location.second, 0);
  }
}

namespace action {

std::string on_decorator(const SourceRange& range, std::string& text) {
  string::unicode::ErrorCode ignored;
  clean_escapes(text, regex_special_chars, ignored, range);
  return text;
}

bool cleanup_location_token_entry(const SourceRange& range, std::string& text) {
  // The pattern as written: a "|" outside "( )" makes one that never
  // matches, as it does in a lexicon entry.
  const std::size_t alternative = alternative_outside_groups(range_text(range));
  if (alternative != std::string::npos) {
    SourceIterator place = range.begin();
    for (std::size_t i = 0; i < alternative; ++i) ++place;
    const auto location = get_location(SourceRange(place, place));
    compiler_error("Missing round brackets.", location.first, location.second, std::string(), 0);
  }
  if (refuse_unicode_class(range)) return true;
  string::unicode::ErrorCode error;
  clean_pattern_escapes(text, token_literal_special_chars, error, range);
  // The tokenizer writes typographic quotes and dashes in ASCII; so does
  // the literal, or one written with them would never match.
  text = string::with_token_marks(text);
  if (error.code != 0) {
    const auto location = get_location(range);
    compiler_warning(escape_warning(error, range), location.first, location.second,
                     kInvalidEscapeCode);
  }
  return true;
}

bool cleanup_location_lexicon_entry(const SourceRange& range, std::string& text) {
  if (refuse_unicode_class(range)) return true;
  string::unicode::ErrorCode error;
  clean_escapes(text, lexicon_literal_special_chars, error, range);
  if (error.code != 0) {
    const auto location = get_location(range);
    compiler_warning(escape_warning(error, range), location.first, location.second,
                     kInvalidEscapeCode);
  }
  return true;
}

bool check_lexicon_entry(const SourceRange& range, std::string& entry) {
  if (range.empty() || refuse_unicode_class(range)) return true;
  const std::string written = entry;
  string::unicode::ErrorCode error;
  // An entry whose escapes cannot be read is reported and kept as written.
  if (!clean_pattern_escapes(entry, regex_special_chars, error, range)) return true;
  // Escaped blanks alone ("\ ") are trimmed away with the others: such an
  // entry would be taken as a word of no characters.
  if (entry.empty() && !trim_source_blanks(written).empty()) {
    // Quoted as written, the escaped blank at its end included.
    std::string quoted = trim_source_blanks(written);
    if (quoted.back() == '\\') quoted += ' ';
    const auto location = get_location(range);
    compiler_error("Lexicon entry has no word once its escapes are read: '" + quoted +
                       "'; write a word or leave the entry out.",
                   location.first, location.second, std::string(), 0);
    return true;
  }
  // As the tokens of a text are written: typographic quotes and dashes in
  // ASCII.
  entry = string::with_token_marks(entry);
  if (!use_raw_lexicon_entries()) replace_special_entries(entry, range);
  if (error.code != 0) {
    const auto location = get_location(range);
    compiler_warning(error.message + " in '" + trim_source_blanks(written) + "'", location.first,
                     location.second, 0);
  } else {
    // The line breaks and tabs written in the entry: a \t or \n escape is
    // one on purpose.
    check_lexicon_carriage_return(range, trim_source_blanks(written));
  }
  return true;
}

std::vector<std::string> split_lexicon_entry(const std::string& entry) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < entry.size()) {
    const char c = entry[pos];
    if (c == ' ') {
      parts.push_back(entry.substr(start, pos - start));
      start = ++pos;
    } else if (c == '(' && (pos == 0 || entry[pos - 1] == ' ')) {
      if (pos > start) parts.push_back(entry.substr(start, pos - start));
      start = pos;
      process_group(entry, pos, entry.size());
    } else {
      ++pos;
    }
  }
  parts.push_back(entry.substr(start));
  return parts;
}

void replace_any_token_entries(LexiconEntryParts& parts, const SourceRange& entry) {
  std::size_t searched = 0;
  for (auto& part : parts) {
    std::string& text = part.first;
    if (text == "(.)*") {
      text = any_token_pattern;
      const auto location = any_token_location(entry, searched);
      compiler_warning(" '(.)*' will be replaced with (.)+ ", location.first, location.second,
                       kAnyTokenCode);
    } else if (text == any_token_marker) {
      text = any_token_pattern;
    } else {
      string::replace_all(text, any_token_marker, any_token_pattern);
    }
  }
}

void replace_special_entries(std::string& entry, const SourceRange& where) {
  if (is_raw_lexicon_entry(entry)) return;
  LexiconEntryParts parts;
  for (std::string& part : split_lexicon_entry(entry)) parts.emplace_back(std::move(part), true);
  parts.back().second = false;
  replace_any_token_entries(parts, where);

  if (parts.size() >= 2) {
    // 0: nothing pending; 1: the group before took the blank after it;
    // 2: a group took the blank before it.
    int state = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string& part = parts[i].first;
      if (part.empty() || part[0] != '(') {
        state = 0;
        continue;
      }
      const std::size_t last_close = part.rfind(')');
      if (last_close == std::string::npos) return;  // an unclosed group
      const auto closure = get_closure(part, last_close);
      if (closure.first == closure.second || closure.second != part.size()) continue;
      const MulticharacterToken token = is_multicharacter_token(part);
      if (!token.spans_whole) return;  // more than one group
      const bool last = i + 1 == parts.size();
      if (!last) {
        if (blank_inside(token)) {
          part.insert(last_close, " ");
        } else {
          part.insert(token.max_length > 1 ? closure.first : part.size(), " )");
          part.insert(0, "(");
        }
        parts[i].second = false;
        state = 1;
      } else if (state != 1) {
        if (blank_inside(token)) {
          part.insert(1, " ");
        } else {
          part.insert(token.max_length > 1 ? closure.first : part.size(), ")");
          part.insert(0, "( ");
        }
        parts[i - 1].second = false;
        state = 2;
      }
    }
  }

  std::string joined;
  for (const auto& part : parts) {
    joined += part.first;
    if (part.second) joined += ' ';
  }
  entry = std::move(joined);
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
