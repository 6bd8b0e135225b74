// Plain helpers of the rule-language grammars, kept out of the grammar
// headers so that they can be used and tested without the parsing library.

#ifndef KAVERO_COMPILER_PARSER_GRAMMAR_VALUES_H_
#define KAVERO_COMPILER_PARSER_GRAMMAR_VALUES_H_

#include <boost/variant/get.hpp>
#include <cstddef>
#include <string>
#include <utility>

#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

// ("__json__", text): an attribute that has a value and no key.
std::pair<std::string, std::string> make_attribute_value(const std::string& text);

// True when every operator of the group's nodes other than `adjacent` is of
// one type. At the first operator of another type reports "Cannot mix
// operators in a group '()'" and gives false.
bool check_group_operators(const ast::node::RuleNodes& nodes);

// The same check for one alternation operator about to join a group whose
// operators have passed it so far: true when `type` and every operator
// other than `adjacent` after the last alternation operator (and that one)
// are of one type. Only that tail is read, as every alternation operator
// was checked against all before it when it was taken, so a group of n
// alternatives is checked in O(n). Reports nothing. `nodes` is any sequence
// of rule nodes with size() and operator[] (the group's nodes as they are
// being collected).
template <typename Nodes>
bool can_join_group(const Nodes& nodes, ast::node::RuleOperator::Type type) {
  using ast::node::RuleOperator;
  for (std::size_t index = nodes.size(); index-- > 0;) {
    const auto* op = boost::get<RuleOperator>(&nodes[index]);
    if (op == nullptr || op->type == RuleOperator::adjacent) continue;
    if (op->type != type) return false;
    const bool alternation = op->type == RuleOperator::pipe || op->type == RuleOperator::percent ||
                             op->type == RuleOperator::double_percent ||
                             op->type == RuleOperator::triple_percent;
    if (alternation) return true;
  }
  return true;
}

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_GRAMMAR_VALUES_H_
