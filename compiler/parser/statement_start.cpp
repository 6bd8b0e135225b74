#include "compiler/parser/statement_start.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace zel {
namespace compiler {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

const char* skip_blanks(const char* p) {
  while (blank(*p)) ++p;
  return p;
}

// Past `word` at `p` when it stands there whole; null otherwise.
const char* past_word(const char* p, const char* word) {
  const std::size_t size = std::strlen(word);
  if (std::strncmp(p, word, size) != 0 || name_char(p[size])) return nullptr;
  return p + size;
}

// Past a name (letters, digits, "_", and "::" between its parts) at `p`;
// null when none stands there.
const char* past_name(const char* p) {
  const char* start = p;
  while (name_char(*p) || (p[0] == ':' && p[1] == ':')) p += *p == ':' ? 2 : 1;
  return p == start ? nullptr : p;
}

}  // namespace

bool begins_statement(const char* p) {
  if (p == nullptr) return false;
  for (const char* keyword : {"rule", "lexicon", "define"}) {
    if (const char* q = past_word(p, keyword)) {
      q = skip_blanks(q);
      return q[0] == ':' && q[1] != ':';
    }
  }
  if (const char* q = past_word(p, "namespace")) {
    q = past_name(skip_blanks(q));
    return q != nullptr && *skip_blanks(q) == '{';
  }
  if (const char* q = past_word(p, "chain")) return *skip_blanks(q) == '[';
  if (const char* q = past_word(p, "on")) {
    q = past_name(skip_blanks(q));
    if (q == nullptr) return false;
    q = skip_blanks(q);
    return q[0] == ':' && *skip_blanks(q + 1) == '{';
  }
  if (*p == '@') {
    const char* q = p + 1;
    while (std::islower(static_cast<unsigned char>(*q)) != 0 || *q == '_') ++q;
    return q != p + 1 && *q == ':';
  }
  return false;
}

bool braced_statement_at(const char* p) {
  if (p == nullptr || !begins_statement(p)) return false;
  const char* q = nullptr;
  if ((q = past_word(p, "rule")) != nullptr || (q = past_word(p, "lexicon")) != nullptr) {
    const bool lexicon = p[0] == 'l';
    q = skip_blanks(skip_blanks(q) + 1);  // past the ":"
    if (lexicon && *q == '(') {
      // The attributes, quoted values passed over whole.
      for (++q; *q != '\0' && *q != ')'; ++q) {
        if (*q != '"') continue;
        for (++q; *q != '\0' && *q != '"'; ++q) {
          if (*q == '\\' && q[1] != '\0') ++q;
        }
        if (*q == '\0') return false;
      }
      if (*q != ')') return false;
      ++q;
      // "(x){2}" is an entry's group and its count.
      if (*q == '{' && std::isdigit(static_cast<unsigned char>(q[1])) != 0) return false;
      q = skip_blanks(q);
    }
  } else if ((q = past_word(p, "namespace")) != nullptr) {
    q = skip_blanks(past_name(skip_blanks(q)));
  } else if ((q = past_word(p, "on")) != nullptr) {
    q = skip_blanks(skip_blanks(past_name(skip_blanks(q))) + 1);  // past the ":"
  } else {
    return false;
  }
  if (*q != '{') return false;
  const char before = p[-1];
  return before == ' ' || before == '\t' || before == ',' || before == '{';
}

bool statement_line_at(const char* p) {
  if (p == nullptr) return false;
  if (*p == '\n' || *p == '\r') return begins_statement(skip_blanks(p));
  if (!begins_statement(p)) return false;
  // Only blanks between the line's start and `p`; the text before it
  // holds the statement being read, so the walk stops inside the text.
  const char* q = p;
  while (q[-1] == ' ' || q[-1] == '\t') --q;
  return q[-1] == '\n' || q[-1] == '\r';
}

}  // namespace compiler
}  // namespace zel
