// Lines and columns of places in a source text, counted forward.
//
// A line ends at a line feed, at a carriage return and at a CR LF pair
// (which ends one line), so that a source written with any of these line
// ends, or with a mix of them, has the lines its editor shows. A column
// counts bytes and tab stops, as every diagnostic does (column_after,
// source_range.h).

#ifndef KAVERO_COMPILER_PARSER_LINE_COUNTER_H_
#define KAVERO_COMPILER_PARSER_LINE_COUNTER_H_

#include <cstddef>
#include <string_view>
#include <utility>

namespace zel {
namespace compiler {

// Whether the byte `c`, which follows the byte `previous` (0 at the start
// of a text), ends a line: a carriage return does, and a line feed unless
// it completes a CR LF pair.
inline bool ends_line(char c, char previous) {
  return c == '\r' || (c == '\n' && previous != '\r');
}

// Counts lines and columns forward through a text, so that the places of
// many offsets cost one pass over it.
class LineCounter {
 public:
  // `origin` is the line and column of the byte at `start`; offsets before
  // it are not asked for.
  explicit LineCounter(std::string_view text, std::pair<int, int> origin = {1, 1},
                       std::size_t start = 0);

  // Line and column of the byte at `offset` (the end of the text at most),
  // which must not lie before the one asked for last.
  std::pair<int, int> at(std::size_t offset);

 private:
  std::string_view text_;
  std::size_t position_;
  int line_;
  int column_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_LINE_COUNTER_H_
