#include "compiler/parser/domain_parser.h"

#include <cstdint>
#include <vector>

#include "compiler/parser/attribute_checks.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/domain_parser_actions.h"
#include "compiler/parser/nesting_guard.h"
#include "compiler/parser/syntax_tree_adapted.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::Lexicon;
using ast::node::LexiconEntry;
using ast::node::Namespace;
using ast::node::PriorityGroup;
using ast::node::Root;
using ast::node::Rule;

const phoenix::function<grammar_util::AppendImpl> append;
const phoenix::function<grammar_util::PushImpl> push;
const phoenix::function<grammar_util::FinishImpl> finish;
const phoenix::function<grammar_util::TakeImpl> take;
const phoenix::function<grammar_util::SetPositionImpl> set_position;
const phoenix::function<grammar_util::SetPlaceImpl> set_place;

// Stores where a range ends as a record's end.
struct SetEndImpl {
  using result_type = void;
  template <typename Record>
  void operator()(Record& record, const SourceRange& range) const {
    record.end = range.end();
  }
};
const phoenix::function<SetEndImpl> set_end;

// A lexicon of no entry: it makes nothing, which a writer rather meant
// otherwise (entries lost or not yet written), but it is no fault of the
// syntax; a code of its own, so that a domain whose sources are made from
// lists that may be empty can silence it.
constexpr std::int64_t kEmptyLexiconCode = 0x10000;

// Warns at the lexicon's "{" when it holds no entry.
struct WarnEmptyLexiconImpl {
  using result_type = void;
  void operator()(const std::vector<LexiconEntry>& entries, const ast::node::Place& brace) const {
    if (!entries.empty()) return;
    compiler_warning("The lexicon has no entry and makes nothing: write its entries between "
                     "the braces, or remove it",
                     brace.line, brace.column, kEmptyLexiconCode);
  }
};
const phoenix::function<WarnEmptyLexiconImpl> warn_empty_lexicon;

}  // namespace

DomainParser::DomainParser()
    : DomainParser::base_type(start_, "DomainParser"),
      entry_text_(true),
      secondary_text_(false),
      define_(true) {
  using grammar_util::range_line;
  using grammar_util::range_text;
  using qi::labels::_1;
  using qi::labels::_a;
  using qi::labels::_pass;
  using qi::labels::_val;

  entry_text_.name("qr_lexicon_literal");
  build_rule_body();

  close_curly_ = qi::lit('}');
  close_paren_ = qi::lit(')');
  close_square_ = qi::lit(']');
  statement_end_ = qi::lit(';');
  lexicon_colon_ = qi::lit(':');
  lexicon_open_ = qi::raw[qi::lit('{')];
  entry_end_ = &(qi::lit(',') | '}');

  // The whole statement's range gives where the rule as written ends; a
  // failed expectation inside it leaves with its own message.
  rule_statement_ =
      qi::raw[qi::raw[grammar_util::keyword("rule")][phoenix::bind(&Rule::line, _val) = range_line(_1),
                                       set_position(_val, _1)] >
              ':' > rule_body_[take(phoenix::bind(&Rule::capture, _val), _1)] > statement_end_]
             [set_end(_val, _1)];

  lexicon_entry_ =
      qi::raw[qi::raw[entry_text_[phoenix::bind(&LexiconEntry::text, _val) = _1]]
                     [phoenix::bind(&LexiconEntry::written, _val) = range_text(_1)] >
              -(qi::lit(':') > secondary_text_[phoenix::bind(&LexiconEntry::secondary, _val) = _1]) >
              entry_end_][set_position(_val, _1),
                          set_place(phoenix::bind(&LexiconEntry::place, _val), _1)];
  // The entries are collected in the rule's builder (_a) and handed over
  // once the last one is read.
  lexicon_entries_ = -lexicon_entry_[push(_a, _1)] >
                     *(qi::lit(',') > -lexicon_entry_[push(_a, _1)]) >
                     qi::no_skip[qi::eps[finish(_val, _a)]];
  lexicon_statement_ =
      qi::raw[grammar_util::keyword("lexicon")][phoenix::bind(&Lexicon::line, _val) = range_line(_1)] >
      lexicon_colon_[_pass = phoenix::bind(&reset_lexicon_input_fn)] >
      -(qi::lit('(') >
        qi::raw[assignment_.attributes[phoenix::bind(&Lexicon::attributes, _val) = _1]]
               [set_place(phoenix::bind(&Lexicon::attributes_place, _val), _1),
                _pass = phoenix::bind(&set_global_lexicon_input_stream_type,
                                      phoenix::bind(&Lexicon::attributes, _val), _1)] >
        close_paren_) >
      lexicon_open_[set_place(phoenix::bind(&Lexicon::brace, _val), _1)] >
      lexicon_entries_[take(phoenix::bind(&Lexicon::entries, _val), _1)] >
      close_curly_[warn_empty_lexicon(phoenix::bind(&Lexicon::entries, _val),
                                      phoenix::bind(&Lexicon::brace, _val))] >
      '=' > !statement_start_ >
      assignment_[phoenix::bind(&Lexicon::assignment, _val) = _1] >
      statement_end_;

  namespace_name_ = +qi::char_("A-Za-z0-9_");
  auto namespace_statements = phoenix::bind(&Namespace::statements, _val);
  namespace_statement_ =
      grammar_util::keyword("namespace") > namespace_name_[phoenix::bind(&Namespace::name, _val) = _1] > '{' >
      *(rule_statement_[append(namespace_statements, _1)] |
        lexicon_statement_[append(namespace_statements, _1)] |
        nested(namespace_statement_)[append(namespace_statements, _1)] |
        chain_statement_[append(namespace_statements, _1)] |
        decorator_[append(namespace_statements, _1)] | (!qi::lit('}') >> invalid_in_namespace_)) >
      '}';

  auto chain_statements = phoenix::bind(&PriorityGroup::statements, _val);
  chain_statement_ = grammar_util::keyword("chain") > '[' >
                     *(rule_statement_[append(chain_statements, _1)] |
                       decorator_[append(chain_statements, _1)] |
                       (!qi::lit(']') >> invalid_in_chain_)) >
                     ']';

  // Text where a statement belongs that begins none is said with the
  // statements that stand there (and fails the parse).
  invalid_rest_ = qi::raw[+qi::char_]
      [_pass = phoenix::bind(&unknown_statement, _1, StatementPlace::kSource)];
  invalid_in_namespace_ = qi::raw[+qi::char_]
      [_pass = phoenix::bind(&unknown_statement, _1, StatementPlace::kNamespace)];
  invalid_in_chain_ = qi::raw[+qi::char_]
      [_pass = phoenix::bind(&unknown_statement, _1, StatementPlace::kChain)];

  auto statements = phoenix::bind(&Root::statements, _val);
  // A namespace at the top is the first level of nesting, as a group of a
  // rule body is, so namespaces stop at kMaxNesting levels like groups.
  start_ = *(rule_statement_[append(statements, _1)] |
             lexicon_statement_[append(statements, _1)] | on_[append(statements, _1)] |
             nested(namespace_statement_)[append(statements, _1)] |
             chain_statement_[append(statements, _1)] | define_[append(statements, _1)] |
             decorator_[append(statements, _1)] | invalid_rest_);

  using grammar_util::catalogued;
  catalogued(entry_end_, "qr_valid_lexicon_entry_end",
             "Invalid regular expression character, if you want to use this character as is "
             "you will need to escape it");
  catalogued(lexicon_entry_, "qr_lexicon_entry",
             "Begin of invalid lexicon entry, check for special characters.");
  catalogued(lexicon_entries_, "qr_lexicon_entries", "Invalid lexicon syntax statement.");
  catalogued(lexicon_colon_, "qr_lexicon_colon", "Missing ':' after keyword");
  catalogued(lexicon_open_, "qr_lexicon_open_bracket", "Missing '{' after keyword");
  catalogued(close_curly_, "qr_close_curly_bracket",
             "Missing closing bracket '}', or maybe you used a operator without round "
             "brackets. ( left %% right )");
  catalogued(close_paren_, "qr_close_round_bracket", "Missing closing bracket ')'");
  catalogued(close_square_, "qr_close_square_bracket", "Missing closing bracket ']'");
  catalogued(statement_end_, "qr_statement_end", "Missing ';' or '@' for attributes");
  catalogued(lexicon_statement_, "qr_lexicon_statement",
             "Error in lexicon statement, syntax: 'lexicon:{ entry, ... } = Annotation;'");
  catalogued(negation_close_, "qr_negation_close_round_bracket",
             "Invalid negation expression. Only tokens or concepts are allowed in expression. "
             "Operators, Capture and Groups are not allowed. ");
  catalogued(node_, "qr_capture_group_node",
             "Invalid expression. Missing < for a token or an invalid group name");
  catalogued(rule_statement_, "qr_rule_statement", "Invalid rule syntax: rule:{ ... };");
  catalogued(namespace_statement_, "qr_namespace",
             "Invalid namespace syntax ex: namespace my_name {...}");
  catalogued(chain_statement_, "qr_priority_group", "Invalid chain syntax , ex: chain [ ... ] ");
  catalogued(start_, "rozoveved", "Invalid rozoveved syntax ");
}

DomainParser::~DomainParser() = default;

}  // namespace compiler
}  // namespace zel
