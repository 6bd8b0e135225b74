// Passes over the captures of a parsed source.
//
// check_function_attributes checks, for every capture of every rule, that a
// call of the built-in functions kav::anaphora, kav::filter and kav::push_att
// carries the attributes the function needs in the form it needs, and that
// no capture uses the retired prefix "zel::". Faults are reported at the
// line and column of the function's name (the rule's line, column 0, for a
// capture that was not parsed from a source), code 0; a malformed anaphora
// call stops the check of what lies inside that capture, nothing else.
// (The patterns among the functions' attributes are checked where they
// are parsed, at their keys: function_arguments.h.) It also compiles every
// condition a rule tests on a concept (Person@(kind=/a(/)) as the runtime
// compiles it when the rule loads, and reports one whose regular
// expression does not compile, at the line and column of the concept.
//
// Every negation must negate what matches at least one word: a negation
// whose tokens all may be left out (?, *, {0,...}) never matches and is
// refused at its bracket.
//
// rename_capture_groups gives every capture of a rule that has no
// annotation name one generated name, "$" and the decimal 64-bit
// MurmurHash64A (seed 0xc70f6907) of the source name, ":" and the rule's
// line; so two rules on one line of one source share it.

#ifndef KAVERO_COMPILER_PARSER_CAPTURE_GROUP_CHECKS_H_
#define KAVERO_COMPILER_PARSER_CAPTURE_GROUP_CHECKS_H_

#include <cstdint>
#include <string>

#include "compiler/parser/syntax_tree.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {

void check_function_attributes(const ast::node::Root& root);

// Names the unnamed captures of the rule, its own capture included.
void rename_capture_groups(ast::node::Rule& rule);

namespace detail {

// Compiles the conditions a rule tests on the named concept (the values
// with their quotes or slashes) as the runtime does, and reports a regular
// expression that does not compile at the concept's place.
void check_condition(const ast::node::Place& place, const std::string& name,
                     const AttributeList& conditions);

class CheckCaptureGroups : public ast::Visitor<CheckCaptureGroups, true> {
 public:
  using ast::Visitor<CheckCaptureGroups, true>::operator();

  void operator()(const ast::node::Rule& rule);
  void operator()(const ast::node::RuleCapture& capture);
  void operator()(const ast::node::RuleConcept& rule_concept);
  // A negation of what may match no word never matches: refused at its
  // bracket.
  void operator()(const ast::node::RuleGroup& group);

  // Checks one capture; true when what it holds is to be checked too.
  bool enter(const ast::node::RuleCapture& capture);

 private:
  bool check_anaphora(const ast::node::AssignCaptureGroup& assignment);
  void error(const std::string& message) const;

  std::int32_t line_ = 0;
  // Where the capture being checked names its function.
  ast::node::Place place_;
};

}  // namespace detail

class RenameCaptureGroups : public ast::Visitor<RenameCaptureGroups> {
 public:
  using ast::Visitor<RenameCaptureGroups>::operator();

  void operator()(ast::node::Rule& rule);
  void operator()(ast::node::RuleCapture& capture);

  // Computes the rule's generated name. Always true.
  bool enter(const ast::node::Rule& rule);

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_CAPTURE_GROUP_CHECKS_H_
