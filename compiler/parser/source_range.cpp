/*
 * Gives the text, line and column of a source range, and trims the white space of the rule
 * language. get_location passes the text start held by the thread's context to column_of, which
 * moves both pointers into the source as written when the substitution map holds them. The result
 * stays in the context's cache, so calls at advancing places scan only the bytes in between.
 */
#include "compiler/parser/source_range.h"

#include "compiler/parser/grammar_context.h"
#include "compiler/parser/substituted_text.h"

namespace zel {
namespace compiler {

std::string range_text(const SourceRange& range) {
  return std::string(range.begin().base(), range.end().base());
}

int range_line(const SourceRange& range) { return static_cast<int>(range.begin().line()); }

std::pair<int, int> get_location(const SourceRange& range) {
  const char* const where = range.begin().base();
  const char* first = get_ctx().start.base();
  // A context that holds no text, or another text than the range's, gives
  // no start to look back to.
  if (first == nullptr || first > where) first = where;
  return {range_line(range), column_of(first, where)};
}

int column_of(const char* first, const char* where) {
  ThreadLocalGrammarContext& context = get_ctx();
  const SubstitutedText* substituted = context.substituted;
  if (substituted != nullptr && substituted->holds(first) && substituted->holds(where)) {
    first = substituted->source_place(first);
    where = substituted->source_place(where);
  } else {
    substituted = nullptr;
  }
  // An entry serves only the same text start and map, and a place not before its own; a step
  // backwards recounts from the line start.
  ThreadLocalGrammarContext::ColumnCache& cache = context.column_cache;
  const char* from;
  int column;
  if (cache.first == first && cache.substituted == substituted && cache.where != nullptr &&
      cache.where <= where) {
    // Count on from the place found last.
    from = cache.where;
    column = cache.column;
  } else {
    from = where;
    while (from > first && from[-1] != '\n' && from[-1] != '\r') --from;
    column = 1;
  }
  for (const char* p = from; p != where; ++p) {
    if (*p == '\n' || *p == '\r') {
      // Counting on from a cached place may cross line ends, and each one restarts the column.
      column = 1;
    } else {
      // For the "b" of "a\tb" the column goes 1, 2, 5.
      column = column_after(column, *p);
    }
  }
  cache = {substituted, first, where, column};
  return column;
}

bool is_source_blank(char c) {
  // Where char is signed, bytes from 128 up would be negative and pass the test against 13 without
  // this cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte == ' ' || byte <= 13;
}

std::string trim_source_blanks(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_source_blank(text[first])) ++first;
  while (last > first && is_source_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace compiler
}  // namespace zel
