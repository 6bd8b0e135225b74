// The bound on what the repetitions of a pattern make it grow to.
//
// The transducer builder writes a repetition {n} or {n,m} out as n or m
// copies of what it repeats, and an unordered group (% %% %%%) of k
// members as its k! orders, so these multiply when they nest: the 17 bytes
// ((a){1000}){1000} are a path of a million arcs, and one more level is a
// thousand times that. The size of a pattern here is what the builder
// makes of it before it optimises: one per character of a literal, a stem,
// a head, a component or a lexicon entry (a bracket class and "." count
// one), and one per token, property, concept, capture and gap mark of a
// rule. Its growth is what its repetitions and unordered groups add to
// the size it has as written (every repetition taken once, every
// unordered group in one order): a pattern of plain alternatives, however
// long, grows by nothing, and costs what its text does.
//
// The growth of one pattern (the text of a token's item, a lexicon entry,
// the body of a rule) may not pass kMaxRepetitionGrowth; each pattern is
// bounded on its own, so a domain's cost grows with its patterns. A
// pattern that passes it is refused as an error at the place of the
// element where it does: the token, lexicon entry, group, concept or
// capture. This bound is read off the text before anything is built; what
// the builder's optimisation then makes of a pattern (determinisation may
// make a small pattern exponential) is bounded as it is built
// (core-afst/network_budget.h), and a lexicon entry with pattern syntax is
// built on its own here to find out, so that the error has its place.

#ifndef KAVERO_COMPILER_PARSER_PATTERN_GROWTH_H_
#define KAVERO_COMPILER_PARSER_PATTERN_GROWTH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/parser/syntax_tree.h"
#include "core-afst/network_budget.h"

namespace zel {
namespace compiler {

// The most that the repetitions and unordered groups of one pattern may
// add to what is written: a few seconds of building at the most.
constexpr std::uint64_t kMaxRepetitionGrowth = 50000;

// Where sizes stop growing: far above every bound, and far below the
// point where a sum or a product of two such values wraps around.
constexpr std::uint64_t kUnbounded = std::uint64_t{1} << 40;

// The size of a pattern with every repetition and unordered group written
// out (`expanded`) and as written (`once`). Sizes stop growing at
// kUnbounded instead of wrapping around. The default is the empty pattern.
struct PatternSize {
  std::uint64_t expanded = 0;
  std::uint64_t once = 0;
  // Part of the growth is the orders of an unordered group.
  bool unordered = false;

  // A pattern of n elements one after the other.
  static PatternSize fixed(std::uint64_t n);
  // What its repetitions and unordered groups add to what is written.
  std::uint64_t growth() const { return expanded - once; }
};

// The size of a text in the formatted-string syntax that the builder reads
// (core-afst/formatted_string.h), the form of literals, stems and lexicon
// entries in the tree.
PatternSize text_pattern_size(std::string_view text);

// The most copies of what it repeats that a repetition text makes: "*",
// "+" and "?" one; "n" n; "n,m" m; "n," n. A text the builder would not
// read counts one (the builder refuses it itself).
std::uint64_t repetition_copies(std::string_view closure);

// Checks every pattern of the tree against the bound, and builds every
// lexicon entry with pattern syntax on its own within the network budget.
// Reports at most one error per pattern. Needs the thread's parser context
// still on the text the tree was parsed from.
void check_pattern_growth(const ast::node::Root& root);

// The error about an element (`what`: "this rule of Xx", "this lexicon
// entry") whose network grew past the network budget while it was built,
// or whose building passed the work its source's rules may share.
std::string network_too_large_message(const std::string& what,
                                      const afst::NetworkTooLarge& refusal);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_PATTERN_GROWTH_H_
