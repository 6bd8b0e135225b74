#include "compiler/parser/syntax_error_handler.h"

#include <cstddef>

#include "compiler/parser/diagnostics.h"
#include "compiler/parser/reported_errors.h"
#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {
namespace parser {

namespace {

// Characters of context shown on either side of the error.
constexpr int kContextCharacters = 9;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character before `p`, never before `first`. Stepping by
// lead bytes keeps the walk inside the text whatever the bytes are.
const char* step_back(const char* first, const char* p) {
  --p;
  while (p > first && continuation_byte(*p)) --p;
  return p;
}

// Past the character at `p`, never past `last`.
const char* step_forward(const char* p, const char* last) {
  ++p;
  while (p < last && continuation_byte(*p)) ++p;
  return p;
}

bool named(const std::string& expected, const std::string& rule_name, const char* name) {
  return expected == name || rule_name == name;
}

// What to write instead, for mistakes that the grammar's own message would
// only describe from afar; empty for others.
std::string common_mistake(const std::string& expected, const std::string& rule_name,
                           const char* begin, const char* at, const char* end) {
  if ((named(expected, rule_name, "qr_literal") || named(expected, rule_name, "qr_stem")) &&
      at < end && (*at == '*' || *at == '+' || *at == '?')) {
    // A repetition after a character, as a regular expression writes it.
    const std::string r(1, *at);
    return "A repetition inside a literal or a stem follows a group: write (.)" + r + " or (x)" +
           r + ", not ." + r + " or x" + r + " (or \\" + r + " for the character itself)";
  }
  if (named(expected, rule_name, "qr_close_curly_bracket") && end - at >= 2 && at[0] == '@' &&
      at[1] == '(') {
    const char* before = at;
    while (before > begin && (before[-1] == ' ' || before[-1] == '\t')) --before;
    if (before > begin && before[-1] == ']') {
      return "The attributes of a concept come before its brackets: Name@(key=\"value\")[ ... ], "
             "not Name[ ... ]@(key=\"value\")";
    }
  }
  return std::string();
}

}  // namespace

void ErrorHandlerImpl::report(const Diagnostics& catalogue, const std::string& rule_name,
                              SourceIterator first, SourceIterator last, SourceIterator where,
                              const std::string& expected) const {
  const char* begin = first.base();
  const char* end = last.base();
  const char* at = where.base();
  const int column = column_of(begin, at);
  // One error per fault: the rules around a failed rule fail with it.
  if (error_reported_at_or_after(static_cast<int>(where.line()), column)) return;

  const char* context_begin = at;
  for (int i = 0; i < kContextCharacters && context_begin > begin; ++i) {
    context_begin = step_back(begin, context_begin);
  }
  const char* context_end = at;
  for (int i = 0; i < kContextCharacters && context_end < end; ++i) {
    const char c = *context_end;
    context_end = step_forward(context_end, end);
    if (c == '\n' || c == '\r') break;
  }

  std::string message = common_mistake(expected, rule_name, begin, at, end);
  if (!message.empty()) {
    // Said in words that tell what to write.
  } else if (const std::string* text = catalogue[expected.c_str()]) {
    message = *text;
  } else if (const std::string* text = catalogue[rule_name.c_str()]) {
    message = *text;
  } else {
    message = "Invalid syntax: expected " + expected + " in " + rule_name;
  }

  std::string context = "... " + std::string(context_begin, context_end) + " ...";
  for (char& c : context) {
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  }
  const std::string marker = std::string(4 + (at - context_begin), '-') + "^";

  compiler_error(message, static_cast<int>(where.line()), column, std::string(), 0);
  compiler_error_marker(context, -1, column);
  compiler_error_marker(marker, -1, column);
}

}  // namespace parser
}  // namespace compiler
}  // namespace zel
