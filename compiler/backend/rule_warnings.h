// Style warnings about a rule, given while the rule is built. They change
// nothing in the compiled domain; they only add compiler warnings of the
// current source:
//
//   code 0x8: a group whose direct children are three or more bare
//     literals (or three or more bare stems) of one word each, with "|"
//     between neighbours, which the author could write as one literal or
//     stem with the alternatives inside it; at the group's opening bracket.
//     Unordered groups, gaps and nested elements are never advised: one
//     token would not match what they match;
//   code 0x4: a rule outside every namespace whose body is only one concept
//     reference without inner pattern or condition, which only gives it
//     another name without attributes (no rule function) and is better
//     written as an "on" statement with a map; at the reference.
//
// An element that was not parsed from a source is reported at its rule's
// line, column 0.
//
// Both codes are masked like every warning code (see compiler_warning).

#ifndef KAVERO_COMPILER_BACKEND_RULE_WARNINGS_H_
#define KAVERO_COMPILER_BACKEND_RULE_WARNINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {
namespace warnings {

constexpr std::int64_t kOnStatementCode = 0x4;
constexpr std::int64_t kGroupAlternativesCode = 0x8;

// Walks a rule once and reports its warnings: the group warnings in walk
// order (an outer group before the groups inside it), the "on" statement
// warning last. `namespaces` is the stack of namespace names open around
// the rule (empty outside every namespace).
void check_for_warning(const ast::node::Rule& rule, const std::vector<std::string>& namespaces);

}  // namespace warnings
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_RULE_WARNINGS_H_
