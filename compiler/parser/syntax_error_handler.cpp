#include "compiler/parser/syntax_error_handler.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "compiler/parser/attribute_checks.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/line_counter.h"
#include "compiler/parser/reported_errors.h"
#include "compiler/parser/source_range.h"
#include "compiler/parser/statement_start.h"
#include "compiler/parser/substituted_text.h"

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

// The text [from, to) of the text being parsed as its writer wrote it: a
// value that a variable reference stands for is quoted as the reference
// ("${name}"), never as the value or a stand-in the compiler put there.
std::string as_written(const char* from, const char* to) {
  const SubstitutedText* substituted = get_ctx().substituted;
  if (substituted == nullptr || !substituted->holds(from) || !substituted->holds(to)) {
    return std::string(from, to);
  }
  const char* source_from = substituted->source_place(from);
  const char* source_to = substituted->source_place(to);
  // Both inside one value: the value is all there is to quote.
  if (source_to <= source_from) return std::string(from, to);
  return std::string(source_from, source_to);
}

bool named(const std::string& expected, const std::string& rule_name, const char* name) {
  return expected == name || rule_name == name;
}

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
}

// The group of inline flags as written ("(?i)", "(?-i)", "(?s)", "(?is:...)")
// when the error lies on one (up to three characters into it); empty
// otherwise.
std::string flag_group_near(const char* begin, const char* at, const char* end) {
  // An entry's error stands at the blanks before it.
  const char* next = at;
  while (next < end && (*next == ' ' || *next == '\t')) ++next;
  for (int back = -1; back <= 3 && at - back >= begin; ++back) {
    const char* open = back < 0 ? next : at - back;
    if (end - open < 3 || open[0] != '(' || open[1] != '?') continue;
    const char* flag = open + 2;
    while (flag < end && std::strchr("imsxU-", *flag) != nullptr && *flag != '\0') ++flag;
    if (flag == open + 2 || flag == end || (*flag != ')' && *flag != ':')) continue;
    // A group under the flags is quoted with its contents left out.
    return std::string(open, flag + 1) + (*flag == ':' ? "...)" : "");
  }
  return std::string();
}

// When `at` lies in a "..." literal (opened on its line before `at`) that
// holds an unescaped ' at or after `at`: that ', and in `meant` the literal
// with each such ' escaped. The parser may stop at the ' or, in a pattern,
// at the start of the group that holds it. Null otherwise.
const char* apostrophe_in_literal(const char* begin, const char* at, const char* end,
                                  std::string* meant) {
  const char* line = at;
  while (line > begin && line[-1] != '\n' && line[-1] != '\r') --line;
  const char* open = nullptr;
  for (const char* p = line; p < at; ++p) {
    if (*p == '\\') {
      ++p;
    } else if (*p == '"') {
      open = open == nullptr ? p : nullptr;
    }
  }
  if (open == nullptr) return nullptr;
  const char* apostrophe = nullptr;
  const char* close = nullptr;
  for (const char* p = open + 1; p < end && *p != '\n' && *p != '\r'; ++p) {
    if (*p == '\\') {
      ++p;
    } else if (*p == '"') {
      close = p;
      break;
    } else if (*p == '\'' && p >= at && apostrophe == nullptr) {
      apostrophe = p;
    }
  }
  if (apostrophe == nullptr || close == nullptr) return nullptr;
  meant->assign(1, '"');
  for (const char* p = open + 1; p < close; ++p) {
    if (*p == '\\') {
      *meant += *p++;
    } else if (*p == '\'') {
      *meant += '\\';
    }
    *meant += *p;
  }
  *meant += '"';
  return apostrophe;
}

// Whether only blanks stand between `at` and the "{" of "rule:{" before it.
bool follows_rule_brace(const char* begin, const char* at) {
  const char* p = at;
  while (p > begin && std::isspace(static_cast<unsigned char>(p[-1])) != 0) --p;
  if (p == begin || p[-1] != '{') return false;
  --p;
  while (p > begin && std::isspace(static_cast<unsigned char>(p[-1])) != 0) --p;
  return p - begin >= 5 && std::string_view(p - 5, 5) == "rule:";
}

bool line_blank(char c) { return c == ' ' || c == '\t'; }

// A byte that may stand in a word written where a concept name is given:
// a name character, or one of a character beyond ASCII (which no name
// takes, but the writer meant as a letter).
bool word_byte(char c) {
  return name_char(c) || c == '.' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Whether the blanks of a line or line ends.
bool any_blank(char c) { return line_blank(c) || c == '\n' || c == '\r'; }

// When a gap ("..", "..." or ".?") stands at or around `at` (blanks
// before it passed over) right before a closing bracket (blanks between):
// that bracket, and in `gap` where the gap begins. Null otherwise.
const char* trailing_gap(const char* begin, const char* at, const char* end,
                         const char** gap) {
  const char* p = at;
  while (p < end && any_blank(*p)) ++p;
  // The grammar may stop inside the gap, as at a name that begins with ".".
  for (int back = 0; back < 2 && p > begin && p[-1] == '.'; ++back) --p;
  if (end - p < 2 || p[0] != '.' || (p[1] != '.' && p[1] != '?')) return nullptr;
  const char* start = p;
  p += p[1] == '.' && end - p >= 3 && p[2] == '.' ? 3 : 2;
  while (p < end && any_blank(*p)) ++p;
  if (p == end || std::string_view("})]^").find(*p) == std::string_view::npos) return nullptr;
  *gap = start;
  return p;
}

// Whether "= Name" and the ";" or the attributes that end a statement
// follow `p`, blanks before them.
bool statement_end_follows(const char* p, const char* end) {
  while (p < end && any_blank(*p)) ++p;
  if (p == end || *p != '=') return false;
  ++p;
  while (p < end && any_blank(*p)) ++p;
  while (p < end && name_char(*p)) ++p;
  while (p < end && any_blank(*p)) ++p;
  return p < end && (*p == ';' || *p == '@');
}

// Whether the "}" at `close` ends a rule.
bool closes_rule(const char* close, const char* end) {
  return statement_end_follows(close + 1, end);
}

// The start of a concept name (a capital first) that ends right before
// `p`; null otherwise.
const char* concept_name_before(const char* begin, const char* p) {
  const char* name = p;
  while (name > begin && name_char(name[-1])) --name;
  if (name == p || std::isupper(static_cast<unsigned char>(*name)) == 0) return nullptr;
  // Not a part of a literal, a property or a closure.
  if (name > begin && (name[-1] == '+' || name[-1] == '<' || name[-1] == '"' ||
                       name[-1] == '\'' || name[-1] == '.')) {
    return nullptr;
  }
  return name;
}

// The bracket that opens the one closing at `close` ("(" for ")", "[" for
// "]"), counting the brackets of its kind between; null when none does.
const char* opening_bracket(const char* begin, const char* close) {
  const char closing = *close;
  const char opening = closing == ')' ? '(' : '[';
  int depth = 0;
  for (const char* p = close; p >= begin; --p) {
    if (*p == closing) ++depth;
    if (*p == opening && --depth == 0) return p;
  }
  return nullptr;
}

// A repetition that a concept is given where the grammar stopped, at or
// around `at`: a sign ("+", "?" or "*") or a count ("{n}", "{n,}",
// "{n,m}") right after a concept (its name, its attributes "@(...)" and its
// brackets "[...]"), blanks and line ends allowed before it.
struct ConceptRepetition {
  const char* name = nullptr;  // where the concept starts; null: none
  const char* name_end = nullptr;  // where it ends, before the blanks
  const char* sign = nullptr;
  const char* sign_end = nullptr;
};

// A repetition where the grammar stopped, at or around `at`: a sign ("+",
// "?" or "*") or a count ("{n}", "{n,}", "{n,m}"), blanks and line ends
// allowed before it; in `sign_end` where it ends. Null when none stands
// there.
const char* repetition_near(const char* begin, const char* at, const char* end,
                            const char** sign_end) {
  auto is_sign = [](char c) { return c == '+' || c == '?' || c == '*'; };
  const char* p = at;
  while (p < end && any_blank(*p)) ++p;
  if (p < end && is_sign(*p)) {
    *sign_end = p + 1;
    return p;
  }
  // Inside or at a count: its "{" with digits and commas up to a "}".
  const char* open = p;
  while (open > begin && (std::isdigit(static_cast<unsigned char>(open[-1])) != 0 ||
                          open[-1] == ',')) {
    --open;
  }
  if (p < end && *p == '{') open = p + 1;
  if (open > begin && open[-1] == '{') {
    const char* close = open;
    while (close < end && (std::isdigit(static_cast<unsigned char>(*close)) != 0 ||
                           *close == ',')) {
      ++close;
    }
    if (close != open && std::isdigit(static_cast<unsigned char>(*open)) != 0 && close < end &&
        *close == '}') {
      *sign_end = close + 1;
      return open - 1;
    }
  }
  // A sign right before `at`, the blanks after it passed over.
  const char* q = at;
  while (q > begin && any_blank(q[-1])) --q;
  if (q > begin && is_sign(q[-1])) {
    *sign_end = q;
    return q - 1;
  }
  return nullptr;
}

ConceptRepetition repeated_concept(const char* begin, const char* at, const char* end) {
  ConceptRepetition found;
  const char* sign = repetition_near(begin, at, end, &found.sign_end);
  if (sign == nullptr) return found;
  const char* last = sign;
  while (last > begin && any_blank(last[-1])) --last;
  const char* concept_end = last;
  // Back over the brackets and the attributes of the concept.
  if (last > begin && last[-1] == ']') {
    const char* open = opening_bracket(begin, last - 1);
    if (open == nullptr) return found;
    last = open;
    while (last > begin && any_blank(last[-1])) --last;
  }
  if (last > begin && last[-1] == ')') {
    const char* open = opening_bracket(begin, last - 1);
    // A group takes a repetition: only attributes "@(" are the concept's.
    if (open == nullptr || open == begin || open[-1] != '@') return found;
    last = open - 1;
    while (last > begin && any_blank(last[-1])) --last;
  }
  const char* name = concept_name_before(begin, last);
  if (name == nullptr) return found;
  found.name = name;
  found.name_end = concept_end;
  found.sign = sign;
  return found;
}

// The start of a "map" key followed by "=" that ends right before `sign`
// (blanks between allowed), in the braces of an "on" statement.
bool follows_map_key(const char* begin, const char* sign) {
  const char* p = sign;
  while (p > begin && any_blank(p[-1])) --p;
  if (p - begin < 3 || std::string_view(p - 3, 3) != "map") return false;
  p -= 3;
  while (p > begin && any_blank(p[-1])) --p;
  return p > begin && (p[-1] == '{' || p[-1] == ',');
}

// When `at` lies in the name that a statement gives its concept ("} =
// Name;", or "map=Name" in an "on" statement), which may stand on the lines
// after the "}" and the "=", and that name is written as more than one word
// or with a character no name takes: the start of the second word, or of
// the first byte no name takes, and in `words` the words. Null otherwise.
const char* misnamed_concept(const char* begin, const char* at, const char* end,
                             std::vector<std::string>* words) {
  const char* sign = at;
  while (sign > begin && (any_blank(sign[-1]) || word_byte(sign[-1]))) --sign;
  if (sign == begin || sign[-1] != '=') return nullptr;
  const char* brace = sign - 1;
  while (brace > begin && any_blank(brace[-1])) --brace;
  if ((brace == begin || brace[-1] != '}') && !follows_map_key(begin, sign - 1)) return nullptr;
  const char* second = nullptr;
  const char* p = sign;
  while (p < end && (any_blank(*p) || word_byte(*p))) {
    if (any_blank(*p)) {
      ++p;
      continue;
    }
    const char* word = p;
    while (p < end && word_byte(*p)) ++p;
    words->emplace_back(word, p);
    // "} = Xx\nrule:{", "on Xx :{" or "define:x =" after a statement end
    // left out: no name of two words.
    if (words->size() > 1 && words->back().find(':') != std::string::npos) return nullptr;
    if (words->size() == 2) second = word;
  }
  if (p < end && (*p == '{' || *p == '(' || *p == '=')) return nullptr;
  if (second != nullptr || words->size() != 1) return second;
  // One word: the first byte that no name takes.
  for (const char* q = sign; q < p; ++q) {
    if (!any_blank(*q) && !name_char(*q)) return q;
  }
  return nullptr;
}

// Where a negation stands around or right before `at`, in the rule that
// holds it: scans the rule from its "{" with the brackets it opens, passing
// over quoted texts.
struct NegationScan {
  bool inside = false;                // `at` lies in an open "!(" ... ")"
  const char* closed_at = nullptr;    // the ")" of the last negation closed
};

NegationScan scan_negations(const char* begin, const char* at) {
  NegationScan scan;
  const std::string_view before(begin, static_cast<std::size_t>(at - begin));
  const std::size_t rule = before.rfind("rule:");
  if (rule == std::string_view::npos) return scan;
  std::vector<bool> open;  // one per open "(": whether it opens a negation
  for (const char* p = begin + rule; p < at; ++p) {
    if (*p == '"' || *p == '\'') {
      const char quote = *p;
      for (++p; p < at && *p != quote; ++p) {
        if (*p == '\\') ++p;
      }
      if (p >= at) break;
    } else if (*p == '(') {
      open.push_back(p > begin && p[-1] == '!');
    } else if (*p == ')' && !open.empty()) {
      if (open.back()) scan.closed_at = p;
      open.pop_back();
    }
  }
  scan.inside = !open.empty() && open.back();
  return scan;
}

// What a negation holds is tokens and concepts only: an operator, a group
// or a negation in it is reported where it stands, with the negation's own
// message; a repetition after it is said to belong outside it. Empty for
// other faults.
std::string negation_mistake(const char* begin, const char* at, const char* end,
                             const char** place) {
  const char* p = at;
  while (p < end && any_blank(*p)) ++p;
  if (p == end) return std::string();
  const NegationScan scan = scan_negations(begin, p);
  if (scan.inside && std::string_view(".|%(!").find(*p) != std::string_view::npos) {
    // An operator's place is its first character.
    while (p > begin && p[-1] == *p && (*p == '.' || *p == '%')) --p;
    *place = p;
    return "Invalid negation expression. Only tokens or concepts are allowed in expression. "
           "Operators, Capture and Groups are not allowed. ";
  }
  // A repetition {n,m} is read as a capture up to where it fails.
  const char* sign = scan.closed_at == nullptr ? nullptr : scan.closed_at + 1;
  if (sign != nullptr && sign < p && *sign == '{') {
    for (const char* q = sign + 1; q < p && sign != nullptr; ++q) {
      if (std::isdigit(static_cast<unsigned char>(*q)) == 0 && *q != ',') sign = nullptr;
    }
    if (sign != nullptr) p = sign;
  }
  if (scan.closed_at != nullptr && scan.closed_at + 1 == p &&
      std::string_view("?*+{").find(*p) != std::string_view::npos) {
    *place = p;
    return "A negation takes no repetition of its own; put it in a group: (!( ... ))" +
           std::string(1, *p) + (*p == '{' ? "...}" : "");
  }
  return std::string();
}

// Past the blanks and the comments ("//" to the line end, "/* */") at `p`.
const char* past_blanks_and_comments(const char* p, const char* end) {
  for (;;) {
    while (p < end && any_blank(*p)) ++p;
    if (end - p < 2 || p[0] != '/' || (p[1] != '/' && p[1] != '*')) return p;
    const std::string_view close = p[1] == '/' ? "\n" : "*/";
    const std::size_t found =
        std::string_view(p + 2, static_cast<std::size_t>(end - p - 2)).find(close);
    if (found == std::string_view::npos) return end;
    p += 2 + found + close.size();
  }
}

// Back from `p` over blanks, line ends and comments ("//" to the line end,
// "/* */"): where the text before them ends. A "//" is a comment where it
// begins its line or follows a blank.
const char* before_blanks_and_comments(const char* begin, const char* p) {
  for (;;) {
    while (p > begin && any_blank(p[-1])) --p;
    if (p - begin >= 4 && p[-1] == '/' && p[-2] == '*') {
      const std::string_view before(begin, static_cast<std::size_t>(p - 2 - begin));
      const std::size_t open = before.rfind("/*");
      if (open == std::string_view::npos) return p;
      p = begin + open;
      continue;
    }
    const char* line = p;
    while (line > begin && line[-1] != '\n' && line[-1] != '\r') --line;
    const char* comment = nullptr;
    for (const char* q = line; q + 1 < p; ++q) {
      if (q[0] == '/' && q[1] == '/' && (q == line || line_blank(q[-1]))) {
        comment = q;
        break;
      }
    }
    if (comment == nullptr) return p;
    p = comment;
  }
}

// Whether a backslash escapes the byte at `p` (an odd number of them
// stands right before it).
bool escaped_at(const char* begin, const char* p) {
  int backslashes = 0;
  while (p - backslashes > begin && p[-1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// "line L, column C" of the byte at `p`.
std::string line_and_column(const char* begin, const char* p) {
  int line = 1;
  for (const char* q = begin; q < p; ++q) line += ends_line(*q, q > begin ? q[-1] : '\0');
  return "line " + std::to_string(line) + ", column " + std::to_string(column_of(begin, p));
}

// The statement that holds elements in braces and ends with "= Name;":
// "rule:{" or "lexicon:{" (a lexicon's attributes "(...)" before its "{").
struct OpenStatement {
  const char* keyword = nullptr;  // null: none stands before
  const char* brace = nullptr;
  bool lexicon = false;
};

// The statement of the kind above around `at`: the nearest keyword before
// it followed by ":" and "{" (blanks between).
OpenStatement enclosing_statement(const char* begin, const char* at) {
  OpenStatement found;
  for (const char* p = at; p > begin; --p) {
    for (const std::string_view keyword : {std::string_view("rule"), std::string_view("lexicon")}) {
      const std::size_t size = keyword.size();
      if (static_cast<std::size_t>(p - begin) < size) continue;
      const char* word = p - size;
      if (std::string_view(word, size) != keyword || (word > begin && name_char(word[-1]))) {
        continue;
      }
      const bool lexicon = size == 7;
      const char* q = p;
      while (q < at && any_blank(*q)) ++q;
      if (q == at || *q != ':') continue;
      ++q;
      while (q < at && any_blank(*q)) ++q;
      if (lexicon && q < at && *q == '(') {
        while (q < at && *q != ')') ++q;
        if (q == at) continue;
        ++q;
        while (q < at && any_blank(*q)) ++q;
      }
      if (q == at || *q != '{') continue;
      found.keyword = word;
      found.brace = q;
      found.lexicon = lexicon;
      return found;
    }
  }
  return found;
}

// When the parser stopped at or right before a word of a rule's body that
// stands where a concept name does (outside the tokens, quoted texts and
// attribute lists of the body) and holds a byte beyond ASCII, which no name
// takes (a word of another script, or one with an accent): the word's
// start, and the word in `word`. Null otherwise.
const char* foreign_concept_in_rule(const char* begin, const char* at, const char* end,
                                    std::string* word) {
  const char* p = at;
  while (p < end && any_blank(*p)) ++p;
  const char* start = p;
  while (start > begin && word_byte(start[-1])) --start;
  const char* stop = p;
  while (stop < end && word_byte(*stop)) ++stop;
  const auto beyond_ascii = [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; };
  if (start == stop || std::none_of(start, stop, beyond_ascii)) return nullptr;
  // A name begins with a letter (a word of digits is a count, and a blank
  // beyond ASCII, as the no-break space, is no word).
  std::int32_t offset = 0;
  UChar32 first = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(start), offset,
          static_cast<std::int32_t>(stop - start), first);
  if (first < 0 || !u_isalpha(first)) return nullptr;
  const OpenStatement statement = enclosing_statement(begin, start);
  if (statement.keyword == nullptr || statement.lexicon) return nullptr;
  int braces = 0;
  int tokens = 0;
  std::vector<bool> groups;  // one per open "(": whether it opens attributes
  for (const char* q = statement.brace; q < start; ++q) {
    if (*q == '"' || *q == '\'') {
      const char quote = *q;
      for (++q; q < start && *q != quote; ++q) {
        if (*q == '\\') ++q;
      }
      if (q >= start) return nullptr;
    } else if (*q == '{') {
      ++braces;
    } else if (*q == '}') {
      --braces;
    } else if (*q == '<') {
      ++tokens;
    } else if (*q == '>') {
      --tokens;
    } else if (*q == '(') {
      groups.push_back(q > begin && q[-1] == '@');
    } else if (*q == ')' && !groups.empty()) {
      groups.pop_back();
    }
  }
  if (braces <= 0 || tokens != 0 || std::count(groups.begin(), groups.end(), true) != 0) {
    return nullptr;
  }
  word->assign(start, stop);
  return start;
}

// A rule or a lexicon left open where the next statement begins (or the
// text ends) at or after `at`, blanks between, or a rule whose brackets are
// left open before the "= Name;" that ends it: the message that names the
// statement and what it lacks, with `place` at the end of its last element
// or entry. What it lacks is read from its text: the brackets still open,
// then "= Name;", or the name after its "=". Empty when it lacks no more
// than its ";" (reported as such), or when none is open there.
std::string unclosed_statement(const char* begin, const char* at, const char* end,
                               const char** place) {
  const char* next = past_blanks_and_comments(at, end);
  const bool named_end = next != end && *next == '=' && statement_end_follows(next, end);
  if (next != end && !begins_statement(next) && !named_end) return std::string();
  const OpenStatement statement = enclosing_statement(begin, at);
  if (statement.keyword == nullptr || (named_end && statement.lexicon)) return std::string();
  std::string open;  // the brackets still open, innermost last
  bool equals = false;
  bool name = false;
  // Where the last element ends: past the last character that is neither
  // a blank nor a part of a comment.
  const char* last_end = statement.brace + 1;
  for (const char* p = statement.brace; p < at; ++p) {
    const char c = *p;
    const bool comment = c == '/' && p + 1 < at && (p[1] == '/' || p[1] == '*');
    if (!comment && !any_blank(c)) last_end = p + 1;
    if (statement.lexicon && c == '\\') {
      // An escaped character of an entry: a bracket or a quote there is
      // a character.
      ++p;
      last_end = p + 1;
    } else if (!statement.lexicon && (c == '"' || c == '\'')) {
      for (++p; p < at && *p != c; ++p) {
        if (*p == '\\') ++p;
      }
      if (p >= at) return std::string();
      last_end = p + 1;
    } else if (comment) {
      const char* close = p[1] == '/' ? "\n" : "*/";
      const std::size_t found = std::string_view(p + 2, static_cast<std::size_t>(at - p - 2))
                                    .find(close);
      if (found == std::string_view::npos) break;
      p += 2 + found;
      // A line comment's line end is a blank; a block comment's "*/" is
      // a part of it.
      if (p[0] == '*') ++p;
    } else if (c == '(' || c == '{' || c == '[') {
      if (open.empty() && equals) return std::string();
      open += c;
    } else if (c == ')' || c == '}' || c == ']') {
      const char opening = c == ')' ? '(' : c == '}' ? '{' : '[';
      if (open.empty() || open.back() != opening) return std::string();
      open.pop_back();
    } else if (open.empty()) {
      // After the body: "=", the name, and a ";" that would end the rule.
      if (c == ';') return std::string();
      if (c == '=') {
        equals = true;
      } else if (equals && name_char(c)) {
        name = true;
      } else if (!any_blank(c)) {
        return std::string();
      }
    }
  }
  std::string missing;
  for (auto bracket = open.rbegin(); bracket != open.rend(); ++bracket) {
    missing += *bracket == '(' ? ')' : *bracket == '{' ? '}' : ']';
  }
  // A closed body needs no name ("rule:{ ... };" makes no concept): only
  // its ";" is missing, which the grammar's own message says.
  if (name || (open.empty() && !equals)) return std::string();
  if (named_end) {
    if (equals) return std::string();
    *place = last_end;
    return "The rule that begins at " + line_and_column(begin, statement.keyword) +
           " is not closed: end it here with '" + missing + "'";
  }
  missing += equals ? "Name;" : " = Name;";
  *place = last_end;
  // A capture's "=" that its name should follow.
  if (!open.empty() && *place > begin && (*place)[-1] == '=') missing = "Name " + missing;
  return std::string("The ") + (statement.lexicon ? "lexicon" : "rule") + " that begins at " +
         line_and_column(begin, statement.keyword) + " is not closed before " +
         (next == end ? "the end of the source" : "the next statement") +
         ": end it here with '" + missing + "'";
}

// Past the value of an attribute at `p`: a text in double quotes, in
// triple quotes or between slashes (a backslash takes the character after
// it along), or an f-string. Null when none stands there whole before `end`.
const char* past_attribute_value(const char* p, const char* end) {
  if (end - p >= 2 && p[0] == 'f' && p[1] == '"') ++p;
  if (end - p >= 3 && std::string_view(p, 3) == "\"\"\"") {
    const std::size_t close = std::string_view(p + 3, static_cast<std::size_t>(end - p - 3))
                                  .find("\"\"\"");
    return close == std::string_view::npos || close == 0 ? nullptr : p + 6 + close;
  }
  if (p == end || (*p != '"' && *p != '/')) return nullptr;
  const char quote = *p;
  for (++p; p < end && *p != quote; ++p) {
    if (*p == '\\') ++p;
  }
  return p < end ? p + 1 : nullptr;
}

// Past a key of an attribute and its "=" (blanks around it) at `p`; null
// when none stands there.
const char* past_attribute_key(const char* p, const char* end) {
  if (p == end || (std::isalpha(static_cast<unsigned char>(*p)) == 0 && *p != '_')) return nullptr;
  while (p < end && name_char(*p)) ++p;
  while (p < end && any_blank(*p)) ++p;
  if (p == end || *p != '=') return nullptr;
  ++p;
  while (p < end && any_blank(*p)) ++p;
  return p;
}

// A value of an attribute at `value` (past its key and "="), which ends at
// `value_end` (null: never), whose opening quote no quote closes: none does
// in the rest of the text, or the one that does stands on a later line and
// neither a "," nor a ")" follows it (it was rather the opening quote of a
// later text). The message names where the value begins and what closes
// it, with `place` before the first ")" after the quote on its line, or at
// the end of what the line holds. Empty otherwise.
std::string unclosed_value(const char* begin, const char* value, const char* value_end,
                           const char* end, const char** place) {
  const char* quote = value;
  if (end - quote >= 2 && quote[0] == 'f' && quote[1] == '"') ++quote;
  if (quote == end || (*quote != '"' && *quote != '/')) return std::string();
  const bool triple = end - quote >= 3 && std::string_view(quote, 3) == "\"\"\"";
  const char* text = quote + (triple ? 3 : 1);
  const char* line_end = text;
  while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
  if (value_end != nullptr) {
    if (value_end <= line_end) return std::string();
    const char* after = value_end;
    while (after < end && any_blank(*after)) ++after;
    if (after == end || *after == ',' || *after == ')' ||
        past_attribute_key(after, end) != nullptr) {
      return std::string();
    }
  }
  const char* close = text;
  while (close < line_end && *close != ')') close += *close == '\\' && close + 1 < line_end ? 2 : 1;
  while (close > text && any_blank(close[-1])) --close;
  *place = close;
  const std::string closing = triple ? "\"\"\"" : std::string(1, *quote);
  return "The attribute value that begins at " + line_and_column(begin, quote) +
         " is not closed: end it here with a closing " + closing;
}

// Where the attribute list that the "(" at `open` begins is said to begin:
// its "@" ("@("), or the "(" of a lexicon's attributes ("lexicon:(",
// blanks allowed). Null when `open` begins no list.
const char* attribute_list_mark(const char* begin, const char* open) {
  if (*open != '(') return nullptr;
  if (open > begin && open[-1] == '@') return open - 1;
  const char* p = open;
  while (p > begin && any_blank(p[-1])) --p;
  if (p == begin || p[-1] != ':') return nullptr;
  --p;
  while (p > begin && any_blank(p[-1])) --p;
  if (p - begin < 7 || std::string_view(p - 7, 7) != "lexicon") return nullptr;
  return open;
}

// An attribute whose key and value stand without the "=" between them, at
// or around `at` (blanks between), in a list: the message says so, with
// `place` right after the key. Empty otherwise.
std::string attribute_without_equals(const char* begin, const char* at, const char* end,
                                     const char** place) {
  const auto key_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  const char* key = at;
  while (key < end && any_blank(*key)) ++key;
  if (key == end || !key_char(*key)) {
    // The parser stopped past the key, at the value or the blanks before it.
    key = at;
    while (key > begin && any_blank(key[-1])) --key;
    while (key > begin && key_char(key[-1])) --key;
  }
  if (key == end || (std::isalpha(static_cast<unsigned char>(*key)) == 0 && *key != '_')) {
    return std::string();
  }
  const char* before = key;
  while (before > begin && any_blank(before[-1])) --before;
  if (before == begin || (before[-1] != ',' && before[-1] != '(')) return std::string();
  if (before[-1] == '(' && attribute_list_mark(begin, before - 1) == nullptr) {
    return std::string();
  }
  const char* key_end = key;
  while (key_end < end && key_char(*key_end)) ++key_end;
  const char* value = key_end;
  while (value < end && any_blank(*value)) ++value;
  if (value == key_end || past_attribute_value(value, end) == nullptr) return std::string();
  *place = key_end;
  return "Missing '=' between the key and the value of an attribute: write it here";
}

// An attribute list "@( key=value, ... )", or a lexicon's "( ... )" before
// its "{", whose pairs are whole but whose ")" is missing where the parser
// stopped, at `at` or the blanks before it: the message names where the
// list begins and what closes it, with `place` past its last value; or,
// when another pair ("key=") follows there, says that the "," before it is
// missing, at the same place. A value of the list whose quote is not
// closed is said to be so instead (unclosed_value). Empty otherwise.
std::string unclosed_attributes(const char* begin, const char* at, const char* end,
                                const char** place) {
  const char* next = at;
  while (next < end && any_blank(*next)) ++next;
  if (next < end && *next == ')') return std::string();
  // Another pair follows: the list lacks its "," rather than its ")".
  const char* next_value = past_attribute_key(next, end);
  for (const char* open = at - 1; open >= begin; --open) {
    const char* mark = attribute_list_mark(begin, open);
    if (mark == nullptr) continue;
    // The pairs from the "(" on, each whole, up to `at`.
    const char* p = open + 1;
    const char* last_value = nullptr;
    while (p < at) {
      while (p < at && any_blank(*p)) ++p;
      const char* value = past_attribute_key(p, end);
      const char* value_end = value == nullptr ? nullptr : past_attribute_value(value, end);
      if (value != nullptr && value <= at) {
        std::string open_value = unclosed_value(begin, value, value_end, end, place);
        if (!open_value.empty()) return open_value;
      }
      if (value_end == nullptr || value_end > at) break;
      last_value = value_end;
      p = value_end;
      while (p < at && any_blank(*p)) ++p;
      if (p == at || *p != ',') break;
      ++p;
    }
    if (last_value == nullptr) return std::string();
    const char* after = last_value;
    while (after < end && any_blank(*after)) ++after;
    // The parser stops past the last value, before its blanks or after.
    if (after != next && last_value != at) return std::string();
    if (*next == ',') {
      // A "," that no pair follows.
      const char* missing = next + 1;
      while (missing < end && any_blank(*missing)) ++missing;
      if (missing == end || (*missing != ')' && *missing != ',')) return std::string();
      *place = missing;
      return "An attribute is missing after the ',': write one here, or remove the ','";
    }
    *place = last_value;
    if (next_value != nullptr) {
      const char* key_end = next;
      while (key_end < end && name_char(*key_end)) ++key_end;
      return "Missing ',' between two attributes: write it here, before '" +
             std::string(next, key_end) + "='";
    }
    return "The attribute list that begins at " + line_and_column(begin, mark) +
           " is not closed: end it here with ')'";
  }
  return std::string();
}

// A literal ("..."), a stem, a head or a component ('...') left without
// its closing quote. Its opening quote is the last quote before `at` when
// the parser stopped in its text (a literal, or a stem's text and its quote
// as one), which no quote of its kind closes on its line; or the one
// before the quote that ended a text holding the ">" of a token and the
// "<" of the next one, when the token close fails right after that quote:
// the literal was closed by the opening quote of the next token. The
// message names where it begins and what closes it, with `place` where the
// quote belongs: before the first ">" of the text on its line (the token's
// end), else at the end of what was read there.
std::string unclosed_quote(const std::string& expected, const std::string& rule_name,
                           const char* begin, const char* at, const char* end,
                           const char** place) {
  const auto escaped = [begin](const char* p) { return escaped_at(begin, p); };
  const auto line_end = [end](const char* p) {
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
  };
  const char* quote = nullptr;
  const char* read_end = nullptr;  // where the text read ends
  if (named(expected, rule_name, "qr_literal") || named(expected, rule_name, "qr_stem") ||
      named(expected, rule_name, "qr_stem_close")) {
    for (const char* p = at - 1; p >= begin && quote == nullptr; --p) {
      if ((*p == '"' || *p == '\'') && !escaped(p)) quote = p;
    }
    if (quote == nullptr) return std::string();
    // A quote of its kind later on its line closes it: the fault is
    // another one.
    const char* eol = line_end(quote + 1);
    for (const char* p = quote + 1; p < eol; ++p) {
      if (*p == *quote && !escaped(p)) return std::string();
    }
    read_end = at > quote + 1 && at < eol ? at : eol;
  } else if (expected == "qr_token_close" && at > begin && (at[-1] == '"' || at[-1] == '\'') &&
             !escaped(at - 1)) {
    for (const char* p = at - 2; p >= begin && quote == nullptr; --p) {
      if (*p == at[-1] && !escaped(p)) quote = p;
    }
    if (quote == nullptr) return std::string();
    // Its text holds a token's ">" and then the "<" of the next token.
    const std::string_view text(quote + 1, static_cast<std::size_t>(at - 1 - (quote + 1)));
    const std::size_t close = text.find('>');
    if (close == std::string_view::npos) return std::string();
    const std::size_t open = text.find_first_not_of(" \t\r\n.|%", close + 1);
    if (open == std::string_view::npos || text[open] != '<') return std::string();
    read_end = line_end(quote + 1);
    if (read_end > at - 1) read_end = at - 1;
  } else {
    return std::string();
  }
  const char* p = quote + 1;
  while (p < read_end && (*p != '>' || escaped(p))) ++p;
  while (p > quote + 1 && any_blank(p[-1])) --p;
  *place = p;
  const char* what = *quote == '"'                                      ? "literal"
                     : quote > begin && (quote[-1] == 'h') ? "head"
                     : quote > begin && (quote[-1] == 'c') ? "component"
                                                           : "stem";
  return std::string("The ") + what + " that begins at " + line_and_column(begin, quote) +
         " is not closed: end it here with a closing " + *quote;
}

// A quote inside the literal or the stem of a token, which ended it there,
// where the parser stopped in that token (after the text the quote ended,
// or at an empty text it began), as <"8" screen"> or <""big">: the
// quotes of its kind between the token's "<" and its ">" on the line are
// three or more, and what stands between the second and the third is no
// "," of another item. The message names where the literal begins and the
// quote that ended it, and how it is written with the quotes inside
// escaped; the error stands where the parser stopped, at what the quote
// left outside. Empty otherwise.
std::string stray_quote(const char* begin, const char* at, const char* end) {
  const char* open = at;
  while (open > begin && *open != '<' && *open != '>' && open[-1] != '\n' && open[-1] != '\r') {
    --open;
  }
  if (*open != '<') return std::string();
  const char* close = at;
  while (close < end && *close != '>' && *close != '\n' && *close != '\r') ++close;
  if (close == end || *close != '>') return std::string();
  const auto escaped = [begin](const char* p) { return escaped_at(begin, p); };
  char kind = '\0';
  std::vector<const char*> quotes;
  for (const char* p = open + 1; p < close; ++p) {
    if ((*p == '"' || *p == '\'') && !escaped(p) && (kind == '\0' || *p == kind)) {
      kind = *p;
      quotes.push_back(p);
    }
  }
  if (quotes.size() < 3) return std::string();
  const std::string_view between(quotes[1] + 1, static_cast<std::size_t>(quotes[2] - quotes[1] - 1));
  if (between.find(',') != std::string_view::npos) return std::string();
  if (!between.empty() && between.find_first_not_of(" \t") == std::string_view::npos) {
    return std::string();  // two texts side by side, a mistake of its own
  }
  std::string meant(1, kind);
  for (const char* p = quotes.front() + 1; p < quotes.back(); ++p) {
    if (*p == kind && !escaped(p)) meant += '\\';
    meant += *p;
  }
  meant += kind;
  const std::string what = kind == '"' ? "literal" : "stem";
  const std::string quote(1, kind);
  return "The " + what + " that begins at " + line_and_column(begin, quotes.front()) +
         " ends at the " + quote + " at " + line_and_column(begin, quotes[1]) +
         ", and the rest of the token is no part of it: a " + quote + " inside a " + what +
         " is written \\" + quote + ", as " + meant;
}

// The typographic quotation marks that a writer may mean for the quotes of
// the rule language (a word processor writes them for " and ', an East
// Asian keyboard its full-width quotes, and CJK text quotes with corner
// brackets), each with the straight quote it stands for.
struct TypographicQuote {
  std::string_view bytes;
  char straight;
};
constexpr TypographicQuote kTypographicQuotes[] = {
    {"\u201C", '"'},  {"\u201D", '"'},  {"\u201E", '"'},  {"\u201F", '"'},
    {"\u00AB", '"'},  {"\u00BB", '"'},  {"\u2033", '"'},  {"\u2018", '\''},
    {"\u2019", '\''}, {"\u201A", '\''}, {"\u201B", '\''}, {"\u2032", '\''},
    {"\u2039", '\''}, {"\u203A", '\''}, {"\uFF02", '"'},  {"\uFF07", '\''},
    {"\u300C", '"'},  {"\u300D", '"'},  {"\u300E", '"'},  {"\u300F", '"'},
    {"\u301D", '"'},  {"\u301E", '"'},  {"\u301F", '"'},
};

// The typographic quote at `p`, or null.
const TypographicQuote* typographic_quote_at(const char* p, const char* end) {
  for (const TypographicQuote& quote : kTypographicQuotes) {
    if (static_cast<std::size_t>(end - p) >= quote.bytes.size() &&
        std::string_view(p, quote.bytes.size()) == quote.bytes) {
      return &quote;
    }
  }
  return nullptr;
}

// A text that begins with a typographic quote where the parser stopped
// (blanks before it passed over), as "<“delayed”>": the message says to
// write the straight quotes it stands for, with the text so written (up to
// the next typographic quote on its line), and `place` at the quote. Empty
// otherwise.
std::string typographic_quotes(const char* at, const char* end, const char** place) {
  const char* open = at;
  while (open < end && line_blank(*open)) ++open;
  const TypographicQuote* quote = open < end ? typographic_quote_at(open, end) : nullptr;
  if (quote == nullptr) return std::string();
  const char* text = open + quote->bytes.size();
  const char* close = text;
  const TypographicQuote* closing = nullptr;
  for (; close < end && *close != '\n' && *close != '\r'; ++close) {
    closing = typographic_quote_at(close, end);
    if (closing != nullptr) break;
  }
  *place = open;
  const std::string straight(1, quote->straight);
  const std::string meant =
      closing == nullptr ? straight : straight + std::string(text, close) + straight;
  const std::string written(open, closing == nullptr ? text : close + closing->bytes.size());
  return "Write straight quotes: " + meant + ", not " + written +
         ". The rule language takes only \" and ' as quotes (a literal between \", a stem "
         "between '); a typographic quote stands for itself inside them";
}

// A rule, a capture, a group, a negation or a concept's brackets that hold
// no element: the parser stopped right after the opening bracket (blanks
// between), and only blanks and comments stand before the closing one. The
// message names what is empty, with `place` at its closing bracket. Empty
// otherwise.
std::string empty_brackets(const char* begin, const char* at, const char* end,
                           const char** place) {
  const char* open = at;
  while (open > begin && any_blank(open[-1])) --open;
  if (open == begin) return std::string();
  --open;
  const char* close = past_blanks_and_comments(at, end);
  if (close == end) return std::string();
  const char* what = nullptr;
  if (*close == ')' && attribute_list_mark(begin, open) != nullptr) {
    *place = close;
    return "The attribute list has no attribute: write one between its brackets, or leave the "
           "list out";
  }
  if (*open == '{' && *close == '}') {
    what = follows_rule_brace(begin, open + 1) ? "The rule has no element: write its elements "
                                                 "between the braces"
                                               : "The capture has no element: write its "
                                                 "elements between the braces";
  } else if (*open == '(' && *close == ')') {
    what = open > begin && open[-1] == '!'
               ? "The negation has no element: write the tokens or concepts it refuses between "
                 "the brackets"
               : "The group has no element: write its elements between the brackets";
  } else if (*open == '[' && *close == ']') {
    what = "The brackets of a concept hold no element: write its elements between them, or "
           "leave the brackets out";
  }
  if (what == nullptr) return std::string();
  const OpenStatement statement = enclosing_statement(begin, open + 1);
  if (statement.keyword == nullptr || statement.lexicon) return std::string();
  *place = close;
  return what;
}

// A ")" or a "]" at `at` (blanks before it passed over) that closes
// nothing that is open in the rule around it: the innermost bracket open
// there is of another kind. The message names that bracket, where it
// stands and what closes it, with `place` at the closer. Empty otherwise.
std::string wrong_closer(const char* begin, const char* at, const char* end,
                         const char** place) {
  const char* closer = at;
  while (closer < end && any_blank(*closer)) ++closer;
  if (closer == end || (*closer != ')' && *closer != ']')) return std::string();
  const OpenStatement statement = enclosing_statement(begin, closer);
  if (statement.keyword == nullptr || statement.lexicon) return std::string();
  // The brackets open before the closer, quoted texts and comments passed
  // over.
  std::vector<const char*> open;
  for (const char* p = statement.brace; p < closer; ++p) {
    const char c = *p;
    if (c == '"' || c == '\'') {
      for (++p; p < closer && *p != c; ++p) {
        if (*p == '\\') ++p;
      }
      if (p >= closer) return std::string();
    } else if (c == '/' && (p[1] == '/' || p[1] == '*')) {
      const char* comment_end = past_blanks_and_comments(p, closer);
      if (comment_end == closer) break;
      p = comment_end - 1;
    } else if (c == '(' || c == '{' || c == '[') {
      open.push_back(p);
    } else if (c == ')' || c == '}' || c == ']') {
      const char opening = c == ')' ? '(' : c == '}' ? '{' : '[';
      if (open.empty() || *open.back() != opening) return std::string();
      open.pop_back();
    }
  }
  if (open.empty()) return std::string();
  const char* bracket = open.back();
  if (*bracket == (*closer == ')' ? '(' : '[')) return std::string();
  const char* whose = *bracket == '['            ? "concept's"
                      : *bracket == '('          ? (bracket > begin && bracket[-1] == '!'
                                                        ? "negation's"
                                                        : "group's")
                      : bracket == statement.brace ? "rule's"
                                                   : "capture's";
  const char closing = *bracket == '(' ? ')' : *bracket == '{' ? '}' : ']';
  *place = closer;
  return "This '" + std::string(1, *closer) + "' closes nothing that is open: the " + whose +
         " '" + std::string(1, *bracket) + "' at " + line_and_column(begin, bracket) +
         " is open; write '" + std::string(1, closing) + "' here to close it, or remove the '" +
         std::string(1, *closer) + "'";
}

// When a lexicon entry's text ended at a comment, at `at` or after its
// blanks, and the words after the comment are no "," or "}" that end the
// entry: where those words begin, which rather begin the next entry. Null
// otherwise.
const char* entry_after_comment(const std::string& expected, const char* at, const char* end) {
  if (expected != "qr_valid_lexicon_entry_end") return nullptr;
  const char* p = at;
  while (p < end && any_blank(*p)) ++p;
  if (end - p < 2 || p[0] != '/' || (p[1] != '/' && p[1] != '*')) return nullptr;
  const char* next = past_blanks_and_comments(p, end);
  if (next == end || *next == ',' || *next == '}' || *next == ':') return nullptr;
  return next;
}

// A comment inside a group of the lexicon entry that begins at `at` (blanks
// before it passed over): the entry's text ends at a comment, which leaves
// the group open. Where the comment begins; null when the entry holds none
// before its end ("," or "}" outside its groups).
const char* comment_in_entry_group(const char* begin, const char* at, const char* end) {
  const OpenStatement statement = enclosing_statement(begin, at);
  if (statement.keyword == nullptr || !statement.lexicon) return nullptr;
  int depth = 0;
  for (const char* p = past_blanks_and_comments(at, end); p < end; ++p) {
    const char c = *p;
    if (c == '\\') {
      ++p;  // an escaped character
    } else if (c == '[') {
      // A class: its "," and "}" end the entry as well.
      while (p + 1 < end && p[1] != ']' && p[1] != ',' && p[1] != '}') p += p[1] == '\\' ? 2 : 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return nullptr;
    } else if (c == '/' && p + 1 < end && (p[1] == '/' || p[1] == '*')) {
      return depth > 0 ? p : nullptr;
    } else if (depth == 0 && (c == ',' || c == '}')) {
      return nullptr;
    }
  }
  return nullptr;
}

// What to write instead, for mistakes that the grammar's own message would
// only describe from afar; empty for others. `place` becomes where the
// mistake is when that is not `at` (the first dot of a gap, a repetition
// sign, the second word of a concept name).
std::string common_mistake(const std::string& expected, const std::string& rule_name,
                           const char* begin, const char* at, const char* end,
                           const char** place) {
  if (expected == "qr_define_end") {
    // The value ends at the line that begins the next statement: the ";"
    // is missing right after its last character, before the comments that
    // stand between.
    *place = before_blanks_and_comments(begin, *place);
    return std::string();
  }
  {
    const std::string typographic = typographic_quotes(at, end, place);
    if (!typographic.empty()) return typographic;
  }
  {
    std::string unclosed = unclosed_statement(begin, at, end, place);
    if (unclosed.empty()) unclosed = unclosed_attributes(begin, at, end, place);
    if (unclosed.empty()) unclosed = attribute_without_equals(begin, at, end, place);
    if (unclosed.empty()) unclosed = unclosed_quote(expected, rule_name, begin, at, end, place);
    if (unclosed.empty() && (expected == "qr_token_close" || named(expected, rule_name, "rule_grammar"))) {
      unclosed = stray_quote(begin, at, end);
    }
    if (!unclosed.empty()) return unclosed;
  }
  {
    std::string empty = empty_brackets(begin, at, end, place);
    if (empty.empty()) empty = wrong_closer(begin, at, end, place);
    if (!empty.empty()) return empty;
  }
  {
    // "} =" that no name follows, before the ";" or the attributes.
    const char* name = at;
    while (name < end && any_blank(*name)) ++name;
    const char* sign = at;
    while (sign > begin && any_blank(sign[-1])) --sign;
    const char* brace = sign - 1;
    while (brace > begin && any_blank(brace[-1])) --brace;
    if (name < end && (*name == ';' || *name == '@') && sign > begin && sign[-1] == '=' &&
        brace > begin && brace[-1] == '}') {
      *place = name;
      return "The name of the concept is missing after '=': write it here";
    }
  }
  if (expected == "gr_on_settings_end") {
    // The "}" or the "," that another setting needs belongs right after
    // the last setting, past no blanks.
    const char* next = at;
    while (next < end && any_blank(*next)) ++next;
    const char* last = next;
    while (last > begin && any_blank(last[-1])) --last;
    *place = last;
    if (past_attribute_key(next, end) != nullptr) {
      return "Missing ',' between two settings of the on statement: write it here";
    }
  }
  if (expected == "qr_pair_triggers_close") {
    // A list of names of "map=" whose "]" does not follow: a "," that no
    // name follows, or two names without the "," between them.
    const char* next = at;
    while (next < end && any_blank(*next)) ++next;
    if (next < end && *next == ',') {
      const char* missing = next + 1;
      while (missing < end && any_blank(*missing)) ++missing;
      if (missing < end && (*missing == ']' || *missing == ',')) {
        *place = missing;
        return "A name is missing after the ',': write one here, or remove the ','";
      }
    } else if (next < end && (name_char(*next) || *next == '.')) {
      const char* last = next;
      while (last > begin && any_blank(last[-1])) --last;
      *place = last;
      return "Missing ',' between two names of the list: write it here";
    }
  }
  if (const char* comment = comment_in_entry_group(begin, at, end)) {
    *place = comment;
    return "A comment is not taken inside a group of a lexicon entry: close the group before "
           "it, or write its slashes escaped (\\/\\/)";
  }
  if (const char* entry = entry_after_comment(expected, at, end)) {
    *place = entry;
    return "Missing ',' before this lexicon entry: a comment ends the entry before it";
  }
  const bool in_literal =
      named(expected, rule_name, "qr_literal") || named(expected, rule_name, "qr_stem");
  if (in_literal && at < end && (*at == '*' || *at == '+' || *at == '?' || *at == '{')) {
    // A repetition after a character or a class, as a regular expression
    // writes it: a sign, or a count "{n}", "{n,}", "{n,m}".
    std::string r(1, *at);
    const char* close = at + 1;
    while (*at == '{' && close < end && ((*close >= '0' && *close <= '9') || *close == ',')) {
      ++close;
    }
    if (*at == '{') {
      if (close == at + 1 || close == end || *close != '}') return std::string();
      r.assign(at, close + 1);
    }
    return "A repetition inside a literal or a stem follows a group: write (.)" + r + " or (x)" +
           r + ", not ." + r + " or x" + r + " (or \\" + r.substr(0, 1) +
           " for the character itself)";
  }
  if ((in_literal || named(expected, rule_name, "qr_valid_lexicon_entry_end")) && at < end &&
      *at == ']' && at - begin >= 5 && at[-1] == ']' && at[-2] == ':') {
    // A named class inside brackets, as "[[:lower:]]": the class reader
    // took "[[:lower:]" as a set, and the "]" after it is left over.
    const char* open = at - 2;
    while (open > begin && (std::isalpha(static_cast<unsigned char>(open[-1])) != 0)) --open;
    if (open - begin >= 3 && open[-1] == ':' && open[-2] == '[' && open[-3] == '[') {
      const std::string name(open - 2, at);
      *place = open - 3;
      return "A named class stands alone in a literal, a stem or a lexicon entry, not inside "
             "brackets: write " + name + ", not [" + name + "]";
    }
  }
  if (const std::string flags = flag_group_near(begin, at, end); !flags.empty()) {
    if (flags.find_first_not_of("(?-i:.)") == std::string::npos) {
      return flags +
             " is not taken in a literal, a stem or a lexicon entry: they are written as they "
             "must be found. For any case, write the letters as classes ([dD]og) or use a "
             "lexicon that reads the input \"normalized_literal\"; (?i) is taken by the "
             "conditions between slashes, as City@(name=/(?i)zurich/)";
    }
    // Flags a literal has no use for: it matches whole words as written.
    return "The flags " + flags +
           " are not taken in a literal, a stem or a lexicon entry, which match whole words as "
           "written (a \".\" takes any one character of a word, and no flag changes that): "
           "write the pattern without them. Flags are taken by the conditions between "
           "slashes, as City@(name=/(?s)a.b/)";
  }
  {
    std::string meant;
    if (const char* apostrophe = apostrophe_in_literal(begin, at, end, &meant)) {
      *place = apostrophe;
      return "A ' inside a \"...\" literal is written \\', as " + meant;
    }
  }
  if (const char* closer = trailing_gap(begin, at, end, place)) {
    const char* what = *closer == ')'   ? "A group ends"
                       : *closer != '}'   ? "A concept's brackets end"
                       : closes_rule(closer, end) ? "A rule ends"
                                          : "A capture ends";
    return std::string(what) +
           " with an element, not a gap: a gap (.., ..., .?) stands between two elements";
  }
  const char* dots = at > begin && at < end && *at == '.' && at[-1] == '.' ? at - 1 : at;
  if (dots + 1 < end && dots[0] == '.' && dots[1] == '.' && follows_rule_brace(begin, dots)) {
    *place = dots;
    return "A rule begins with an element, not a gap: a gap (.., ..., .?) stands between two "
           "elements";
  }
  const ConceptRepetition repetition = repeated_concept(begin, at, end);
  if (repetition.name != nullptr) {
    *place = repetition.sign;
    return "A concept name takes no repetition of its own; put it in a group: (" +
           as_written(repetition.name, repetition.name_end) + ")" +
           as_written(repetition.sign, repetition.sign_end);
  }
  {
    // A repetition, a sign or a count, written apart from the group or the
    // token it repeats (a blank or a tab between, on one line).
    const char* sign_end = nullptr;
    const char* sign = repetition_near(begin, at, end, &sign_end);
    const char* before = sign;
    while (before != nullptr && before > begin && line_blank(before[-1])) --before;
    if (sign != nullptr && before != sign && before > begin &&
        (before[-1] == ')' || before[-1] == '>')) {
      *place = sign;
      const char* what = before[-1] == ')' ? "group" : "token";
      const std::string close(1, before[-1]);
      const std::string repetition = as_written(sign, sign_end);
      return std::string("A repetition stands right after the ") + what +
             " it repeats, with no blank between: write " + close + repetition + ", not " +
             close + " " + repetition;
    }
  }
  {
    std::string negation = negation_mistake(begin, at, end, place);
    if (!negation.empty()) return negation;
  }
  std::vector<std::string> words;
  if (const char* second = misnamed_concept(begin, at, end, &words)) {
    *place = second;
    std::string joined;
    std::string underscored;
    bool plain = true;
    for (const std::string& word : words) {
      joined += word;
      underscored += (underscored.empty() ? "" : "_") + word;
      for (char c : word) plain = plain && (name_char(c) || c == '.');
    }
    std::string written = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) written += " " + words[i];
    if (plain && words.size() > 1) {
      return "A concept name is one word: write " + joined + " or " + underscored + ", not '" +
             written + "'";
    }
    if (words.size() == 1) {
      return "A concept name is one word of the letters A-Z and a-z, the digits and _: write it "
             "with these characters only (as BigDog or Big_Dog), not '" +
             written + "'";
    }
    return "A concept name is one word of the letters A-Z and a-z, the digits and _: write it "
           "without blanks and with these characters only (as BigDog or Big_Dog), not '" +
           written + "'";
  }
  {
    std::string word;
    if (const char* start = foreign_concept_in_rule(begin, at, end, &word)) {
      *place = start;
      return "A concept name is one word of the letters A-Z and a-z, the digits and _, so a "
             "rule names no concept with '" + word + "'; to match the word itself, write it as "
             "a literal, <\"" + word + "\">";
    }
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
  // A digit alone is rather a count written apart from its brackets.
  if (named(expected, rule_name, "r_group_identifier") && at > begin && name_char(at[-1]) &&
      at[-1] != ':' && std::isdigit(static_cast<unsigned char>(at[-1])) == 0 && (at - 1 == begin || !word_byte(at[-2])) &&
      (at == end || !word_byte(*at))) {
    // A name of one character: the grammar asks for a second one after it.
    *place = at - 1;
    return one_character_name_message(at[-1]);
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
  // One error per fault: the rules around a failed rule fail with it.
  if (error_reported_at_or_after(static_cast<int>(where.line()), column_of(begin, at))) return;
  const char* place = at;
  std::string message = common_mistake(expected, rule_name, begin, at, end, &place);
  // The mistake's place may stand on another line than the parser's (the
  // second word of a concept name written over two lines).
  int line = static_cast<int>(where.line());
  const auto line_ends = [begin](const char* from, const char* to) {
    int count = 0;
    for (const char* p = from; p < to; ++p) count += ends_line(*p, p > begin ? p[-1] : '\0');
    return count;
  };
  line += place < at ? -line_ends(place, at) : line_ends(at, place);
  const bool moved = place != at;
  at = place;
  const int column = column_of(begin, at);
  // Two failures of one mistake may both lead back to its place.
  if (moved && error_reported_at_or_after(line, column)) return;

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

  if (!message.empty()) {
    // Said in words that tell what to write.
  } else if (const std::string* text = catalogue[expected.c_str()]) {
    message = *text;
  } else if (const std::string* text = catalogue[rule_name.c_str()]) {
    message = *text;
  } else {
    message = "Invalid syntax: expected " + expected + " in " + rule_name;
  }

  // The context keeps its tabs, and the marker has a tab under each of them
  // and a dash under every other character, so that the caret stands under
  // the character of the column however wide a tab is shown.
  std::string context = "... " + std::string(context_begin, context_end) + " ...";
  for (char& c : context) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string marker = "----";
  for (const char* p = context_begin; p < at; p = step_forward(p, at)) {
    marker += *p == '\t' ? '\t' : '-';
  }
  marker += '^';

  compiler_error(message, line, column, std::string(), 0);
  compiler_error_marker(context, -1, column);
  compiler_error_marker(marker, -1, column);
}

}  // namespace parser
}  // namespace compiler
}  // namespace zel
