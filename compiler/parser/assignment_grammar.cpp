#include "compiler/parser/assignment_grammar.h"

#include "compiler/parser/attribute_checks.h"
#include "compiler/parser/function_arguments.h"

namespace zel {
namespace compiler {

AssignmentGrammar::AssignmentGrammar()
    : AssignmentGrammar::base_type(assignment, "AssignmentGrammar") {
  using ast::node::AssignCaptureGroup;
  using qi::labels::_1;
  using qi::labels::_val;
  using zel::compiler::parser::action::check_function_arguments;
  using zel::compiler::parser::action::check_made_concept_name;
  add_sign_ = qi::lit('@');
  open_list_ = qi::lit('(');
  // The name a concept is given is checked where it stands.
  assignment = qi::raw[identifier[phoenix::bind(&AssignCaptureGroup::uri_, _val) = _1]]
                      [phoenix::bind(&check_made_concept_name, _1)] >
               -(add_sign_ > open_list_ >
                 // The arguments of a built-in function are checked where
                 // they stand.
                 qi::raw[attributes[phoenix::bind(&AssignCaptureGroup::attributes_, _val) = _1]]
                        [phoenix::bind(&check_function_arguments, _val, _1)] > ')');
  grammar_util::catalogued(add_sign_, "qr_addsign", "Missing @");
  grammar_util::catalogued(open_list_, "qr_attributes_open",
                           "Missing '(' after '@': the attributes are written "
                           "@(key=\"value\", ...)");
}

AssignmentGrammar::~AssignmentGrammar() = default;

}  // namespace compiler
}  // namespace zel
