/*
 * Keeps the line and column of one position and moves all three forward together, so each query
 * resumes where the previous one stopped.
 */
#include "compiler/parser/line_counter.h"

#include <algorithm>

#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {

LineCounter::LineCounter(std::string_view text, std::pair<int, int> origin, std::size_t start)
    : text_(text), position_(start), line_(origin.first), column_(origin.second) {}

std::pair<int, int> LineCounter::at(std::size_t offset) {
  offset = std::min(offset, text_.size());
  for (; position_ < offset; ++position_) {
    const char c = text_[position_];
    if (c == '\n' || c == '\r') {
      // In a CR LF pair the CR raises the line; the LF only resets the column again.
      if (ends_line(c, position_ > 0 ? text_[position_ - 1] : '\0')) ++line_;
      column_ = 1;
    } else {
      column_ = column_after(column_, c);
    }
  }
  return {line_, column_};
}

}  // namespace compiler
}  // namespace zel
