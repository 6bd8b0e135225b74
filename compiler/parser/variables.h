// Text variables of the rule language.
//
// A source defines them with define:name = value; and any source uses them
// as ${name} (a name has at least two characters). Before the sources are
// parsed, the define statements of every source are collected into the
// compilation's variable map (parse_define_data); before each source is
// parsed its references are replaced (resolve_variables). A value may use
// the variables defined before it and is expanded when it is defined. The
// form $(name) is rejected with a hint.

#ifndef KAVERO_COMPILER_PARSER_VARIABLES_H_
#define KAVERO_COMPILER_PARSER_VARIABLES_H_

#include <boost/variant.hpp>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <utility>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/parser/source_parser.h"
#include "compiler/parser/syntax_tree.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {

class Blackboard;

// The bounds of what variables expand to, so that a few lines of
// definitions that double their value, or many references to a large one
// in one place, cannot make a text of gigabytes: the longest value a
// variable may hold once expanded (variables that expand into variables,
// at most 10 levels deep, stay within it), and how many bytes longer than
// written the references make one statement of a source (a rule, a
// lexicon, ...: the text up to a ";" outside comments and double-quoted
// texts). Going past one is an error at the reference that does. Each
// statement is bounded on its own: a list used in many rules costs each
// of them what its value does, as if it were written out in each. What
// references add is parsed and compiled like written text, so the bound
// keeps one statement within seconds.
constexpr std::size_t kMaxVariableValue = std::size_t{128} << 10;
constexpr std::size_t kMaxStatementGrowth = std::size_t{256} << 10;

// Replaces the ${name} references of the text with the variables' values
// (a value is not searched again). References inside comments ("//" to the
// line end, "/*" to "*/", outside double-quoted texts) are left alone and
// not counted. A text without references gives count 0 and an empty text.
// An undefined variable, a $(name) reference or a reference that would make
// its statement more than kMaxStatementGrowth bytes longer than written is
// reported as an error at its 1-based line and column and ends the
// substitution; the result then keeps ok false. The text is read once,
// however many references it holds. `origin` is the line and column of the
// text's first byte in its source (of the first byte past a byte-order
// mark, which is no part of a source). The result lists where every value
// went (substitutions), so that places in the substituted text can be
// traced back to the text as written.
ast::node::ResolveLocationResult resolve_variables(const std::string& text,
                                                   const ast::node::VariableMap& variables,
                                                   std::pair<int, int> origin = {1, 1});

// resolve_variables on a source of the Blackboard's compilation, named
// `source`, with the Blackboard's variables. References in
// the values of the source's define statements (as get_define_variables
// found them) are left as written: those values were expanded, within
// their own bounds, when they were defined. A reference that does not
// resolve (an undefined name, the form $(name)) does not end the
// substitution: it is reported at its place, replaced by nothing and
// listed in the result's `unresolved`, so that the rest of the source can
// still be read. A reference to a name of the Blackboard's
// failed_definitions is listed but not reported (its definition's error
// names the mistake); so is ${name} with such a name that could be no
// reference (as ${x}). Only a statement grown past its bound ends the
// substitution.
ast::node::ResolveLocationResult resolve_source_variables(Blackboard& blackboard,
                                                          const std::string& text,
                                                          const std::string& source);

// The byte offsets of the ";" that end the statements of a rule source, in
// text order: those outside comments and double-quoted texts, which the
// substitution's statement bound counts by.
std::vector<std::size_t> statement_ends(const std::string& text);

// Parses the define statements of the text and stores them into the map,
// as defined by `file` (see CollectVariables); the names whose definition
// failed go to the Blackboard's failed_definitions. An empty text gives an
// unsuccessful, empty result.
ParseResult get_define_variables(Blackboard& blackboard, const std::string& text,
                                 ast::node::VariableMap& variables, const std::string& file);
ParseResult parse_define_data(Blackboard& blackboard, const std::string& text,
                              ast::node::VariableMap& variables, const std::string& file);

// Stores every define statement of a tree, also those in namespaces and
// chains. A value is stored without line ends and trailing white space,
// with its references expanded (at most 10 rounds: a value that still holds
// references after them is reported and not stored; so is a value that
// would be longer than kMaxVariableValue bytes). Given `value_spans`, it lists
// where the value of every define statement stands in the text, as byte
// offsets [begin, end).
// A name defined before is reported, naming both sources and the first
// value, and not stored again. Every reference of a value that does not
// resolve is reported where it stands, except one to a name of `failed`.
// Given `failed`, the name of every definition that fails (other than a
// repeated one) is added to it. Given the text the tree was parsed from,
// the diagnostics give the line and column of the name or of the reference
// they are about; without it they have no place.
class LineCounter;
class CollectVariables : public ast::Visitor<CollectVariables, true> {
 public:
  CollectVariables(ast::node::VariableMap& variables, std::string file,
                   const std::string* text = nullptr,
                   std::vector<std::pair<std::size_t, std::size_t>>* value_spans = nullptr,
                   std::set<std::string>* failed = nullptr);
  ~CollectVariables();

  using ast::Visitor<CollectVariables, true>::operator();
  void operator()(const ast::node::Variable& variable);

 private:
  // Stores the definition; false when it failed (and was reported).
  bool define(const ast::node::Variable& variable);

  // Line and column of a byte of the text; statements are visited in
  // source order, so the text is read once.
  std::pair<int, int> place(std::uint64_t offset);

  ast::node::VariableMap& variables_;
  std::string file_;
  const std::string* text_;
  std::vector<std::pair<std::size_t, std::size_t>>* value_spans_;
  std::set<std::string>* failed_;
  std::unique_ptr<LineCounter> lines_;
};

// name ": (" value ");" for every variable, in name order.
std::ostream& operator<<(std::ostream& out, std::map<std::string, ast::node::VariableDefinition>& variables);
std::ostream& operator<<(std::ostream& out, const boost::variant<int, std::string>& value);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_VARIABLES_H_
