// The rule-body rules of DomainParser: captures, groups, negations,
// concept references, and the operators between their elements.

#include "compiler/parser/domain_parser.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/domain_parser_actions.h"
#include "compiler/parser/grammar_values.h"
#include "compiler/parser/nesting_guard.h"
#include "compiler/parser/statement_start.h"
#include "compiler/parser/syntax_tree_adapted.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleNode;
using ast::node::RuleOperator;

const phoenix::function<grammar_util::PushImpl> push;
const phoenix::function<grammar_util::FinishImpl> finish;
const phoenix::function<grammar_util::TakeImpl> take;
const phoenix::function<grammar_util::SetPlaceImpl> set_place;

bool statement_begins(const SourceRange& range) { return begins_statement(range.begin().base()); }

// Takes an alternation operator into a group's nodes unless it mixes
// operator types with the ones already there; a mix is reported where the
// operator stands.
struct PushAlternationImpl {
  using result_type = bool;
  bool operator()(SequenceBuilder<RuleNode>& nodes, const SourceRange& where,
                  const RuleOperator& op) const {
    if (!can_join_group(nodes, op.type)) {
      const auto location = get_location(where);
      compiler_error("Cannot mix operators in a group '()'", location.first, location.second,
                     std::string(), 0);
      return false;
    }
    nodes.push_back(RuleNode(op));
    return true;
  }
};
const phoenix::function<PushAlternationImpl> push_alternation;

}  // namespace

void DomainParser::build_rule_body() {
  using qi::labels::_1;
  using qi::labels::_2;
  using qi::labels::_a;
  using qi::labels::_pass;
  using qi::labels::_val;
  const std::string caret_text("^");

  sequence_ops_.add("...", RuleOperator::ellipsis)("..", RuleOperator::dot_dot)(
      ".?", RuleOperator::dot_question);
  alternation_ops_.add("|", RuleOperator::pipe)("%", RuleOperator::percent)(
      "%%", RuleOperator::double_percent)("%%%", RuleOperator::triple_percent);
  sequence_op_ = sequence_ops_[phoenix::bind(&RuleOperator::type, _val) = _1];
  // The rule's own body does not end with a gap: one before its closing
  // brace would stand for no words, and the brace's expectation reports
  // it where it stands. (A capture, group or concept's brackets may end
  // with one: the gap then runs to what follows them in the rule.) The
  // lexeme passes the blanks before an operator even where none follows
  // them, as a lone parser does, so that what fails after an element is
  // reported where it stands, past the blanks.
  rule_sequence_op_ = qi::lexeme[sequence_ops_[phoenix::bind(&RuleOperator::type, _val) = _1] >>
                                 !(*qi::char_(" \t\r\n") >> qi::char_('}'))];
  alternation_op_ = alternation_ops_[phoenix::bind(&RuleOperator::type, _val) = _1];

  not_mark_ = qi::lit('!') >> qi::attr(true);
  caret_ = qi::lit('^') >> qi::attr(true);
  negation_close_ = qi::lit(')');

  // A statement that begins where an element or a name could stand ends
  // the rule there: the rule was left open, and its brackets' expectations
  // report that where it stands, not the statement's keyword as a name.
  statement_start_ = qi::raw[qi::eps][_pass = phoenix::bind(&statement_begins, _1)];

  // Every rule that nests goes through these two, one level each.
  node_ = !statement_start_ >> (nested(group_)[take(_val, _1)] | nested(capture_)[take(_val, _1)] |
                                token_[take(_val, _1)] | nested(concept_)[take(_val, _1)]);
  negation_node_ =
      !statement_start_ >> (token_[take(_val, _1)] | nested(concept_)[take(_val, _1)]);

  // The nodes of a capture, group or concept are collected in the rule's
  // builder (_a) and handed to the record once the last one is read (with
  // no skipping there, so that a fault after them is reported where the
  // blanks before it start, as everywhere).
  auto capture_nodes = phoenix::bind(&RuleCapture::nodes, _val);
  capture_ = qi::raw[qi::lit('{')][set_place(phoenix::bind(&RuleCapture::brace, _val), _1)] >
             +(node_[push(_a, _1)] >> -sequence_op_[push(_a, _1)]) >
             qi::no_skip[qi::eps[finish(capture_nodes, _a)]] > close_curly_ >
             -(qi::lit('=') > !statement_start_ >
               qi::raw[assignment_[phoenix::bind(&RuleCapture::assignment, _val) = _1]]
                      [set_place(phoenix::bind(&RuleCapture::place, _val), _1)]);

  rule_body_ = qi::raw[qi::lit('{')][set_place(phoenix::bind(&RuleCapture::brace, _val), _1)] >
             +(node_[push(_a, _1)] >> -rule_sequence_op_[push(_a, _1)]) >
             qi::no_skip[qi::eps[finish(capture_nodes, _a)]] > close_curly_ >
             -(qi::lit('=') > !statement_start_ >
               qi::raw[assignment_[phoenix::bind(&RuleCapture::assignment, _val) = _1]]
                      [set_place(phoenix::bind(&RuleCapture::place, _val), _1)]);

  auto group_nodes = phoenix::bind(&RuleGroup::nodes, _val);
  group_ =
      (qi::raw[qi::lexeme[not_mark_ >> '(']]
              [phoenix::bind(&RuleGroup::negated, _val) = true,
               set_place(phoenix::bind(&RuleGroup::place, _val), _1)] >
       +negation_node_[push(_a, _1)] > qi::no_skip[qi::eps[finish(group_nodes, _a)]] >
       negation_close_) |
      (qi::raw[qi::lit('(')][set_place(phoenix::bind(&RuleGroup::place, _val), _1)] >
       +(node_[push(_a, _1)] >>
         -(sequence_op_[push(_a, _1)] |
           (qi::raw[qi::eps] >> alternation_op_)[_pass = push_alternation(_a, _1, _2)])) >
       qi::no_skip[qi::eps[finish(group_nodes, _a)]] > close_paren_ >
       qi::no_skip[-closure_[phoenix::bind(&RuleGroup::closure, _val) = _1]]);

  auto concept_nodes = phoenix::bind(&RuleConcept::nodes, _val);
  concept_ =
      qi::raw[assignment_.identifier[phoenix::bind(&RuleConcept::name, _val) = _1]]
             [set_place(phoenix::bind(&RuleConcept::place, _val), _1)] >
      -(qi::lit("@(") > assignment_.attributes[phoenix::bind(&RuleConcept::attributes, _val) = _1] >
        close_paren_) >
      -(qi::lit('[') > -caret_[phoenix::bind(&RuleConcept::begin_marker, _val) = caret_text] >
        +(node_[push(_a, _1)] >> -sequence_op_[push(_a, _1)]) >
        qi::no_skip[qi::eps[finish(concept_nodes, _a)]] >
        -caret_[phoenix::bind(&RuleConcept::end_marker, _val) = caret_text] > close_square_);

  capture_.name("qr_capture_group");
  rule_body_.name("qr_capture_group");
}

}  // namespace compiler
}  // namespace zel
