// The bounds on what the repetitions of a pattern make it grow to.
//
// The transducer builder writes a repetition {n} or {n,m} out as n or m
// copies of what it repeats, and an unordered group (% %% %%%) of k
// members as its k! orders, so these multiply when they nest: the 17 bytes
// ((a){1000}){1000} are a path of a million arcs, a minute and a gigabyte
// of work, and one more level is a thousand times that. The size of a
// pattern here is what the builder makes of it before it optimises: one per
// character of a literal, a stem, a head, a component or a lexicon entry
// (a bracket class and "." count one), and one per token, property,
// concept, capture and gap mark of a rule, with every repetition written
// out. Its growth is what its repetitions add to the size it would have
// with every repetition taken once, so that a pattern written out in full
// costs nothing here: the work of a source stays in proportion to its
// bytes plus the growth.
//
// Two bounds hold: no pattern (the text of a token's item, a lexicon
// entry, the body of a rule) is larger than kMaxPatternSize, and the growth
// of all patterns of all sources of a compilation together stays within the
// compilation's budget (kMaxRepetitionGrowth, see growth_budget.h). Either
// is refused as an error at the place of the element that passes it: the
// token, lexicon entry, group or concept.

#ifndef KAVERO_COMPILER_PARSER_PATTERN_GROWTH_H_
#define KAVERO_COMPILER_PARSER_PATTERN_GROWTH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/parser/growth_budget.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

// The largest size of one pattern. Building and optimising a path of
// 50,000 arcs takes a few seconds (twice that as many, seven).
constexpr std::uint64_t kMaxPatternSize = 50000;
// The largest size of a pattern that repeats, more than once, a part whose
// non-empty matches vary in length: ((a?){5}){3} or (a|bc){2,9} (a
// repeated part that may match nothing is built without its empty match,
// so (a?){1000} does not count). Its copies overlap in
// what they can match, so that a state of the deterministic transducer
// stands for as many states of the copies as there are ways to split what
// was read among them: the work grows with the square of the size
// (((a?){10}){100}, 1000 characters, takes a second; ((a?){5}){1000}
// minutes). Such a pattern is charged to the compilation's budget with
// that square, divided by kVaryingRepetitionWeight, when that is more than
// its growth.
constexpr std::uint64_t kMaxVaryingPatternSize = 1000;
constexpr std::uint64_t kVaryingRepetitionWeight = 50;
// The most that the repetitions of all patterns of a compilation may add
// (what one pattern of kMaxPatternSize may cost).
constexpr std::uint64_t kMaxRepetitionGrowth = 50000;

// Where sizes and lengths stop growing: far above every bound, and far
// below the point where a sum or a product of two such values wraps
// around. A length of kUnbounded is one without end (a "*" or "+").
constexpr std::uint64_t kUnbounded = std::uint64_t{1} << 40;

// The size of a pattern with every repetition written out (`expanded`)
// and taken once (`once`), and the lengths of what it matches, counted in
// the same units. Sizes stop growing at kUnbounded instead of wrapping
// around. The default is the empty pattern.
struct PatternSize {
  std::uint64_t expanded = 0;
  std::uint64_t once = 0;
  std::uint64_t shortest = 0;
  // The shortest match that is not empty; kUnbounded when there is none.
  std::uint64_t shortest_nonempty = kUnbounded;
  std::uint64_t longest = 0;
  // The pattern repeats a part whose non-empty matches vary in length
  // more than once (kMaxVaryingPatternSize).
  bool repeats_varying = false;

  // A pattern of n elements one after the other, matching n.
  static PatternSize fixed(std::uint64_t n);
  // What the pattern's repetitions add to the work of the compilation:
  // what they write out, or for one that repeats a part of varying length
  // the square of its size over kVaryingRepetitionWeight, when more.
  std::uint64_t growth() const;
};

// The size of a text in the formatted-string syntax that the builder reads
// (core-afst/formatted_string.h), the form of literals, stems and lexicon
// entries in the tree.
PatternSize text_pattern_size(std::string_view text);

// The most copies of what it repeats that a repetition text makes: "*",
// "+" and "?" one; "n" n; "n,m" m; "n," n. A text the builder would not
// read counts one (the builder refuses it itself).
std::uint64_t repetition_copies(std::string_view closure);

// Checks every pattern of the tree against both bounds and charges the
// growth of those within them to `budget` under `source` (after giving
// back what `source` was charged before, for a source that is read again).
// Reports at most one error per pattern and one for the budget per source.
// Needs the thread's parser context still on the text the tree was parsed
// from.
void check_pattern_growth(const ast::node::Root& root, const std::string& source,
                          GrowthBudget& budget);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_PATTERN_GROWTH_H_
