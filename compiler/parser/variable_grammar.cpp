#include "compiler/parser/variable_grammar.h"

#include "compiler/parser/grammar_context.h"

namespace zel {
namespace compiler {
namespace {

// Stores how far into the parsed text a range starts.
struct SetOffsetImpl {
  using result_type = void;
  void operator()(std::uint64_t& offset, const SourceRange& range) const {
    const char* start = get_ctx().start.base();
    const char* place = range.begin().base();
    offset = start != nullptr && place >= start ? static_cast<std::uint64_t>(place - start) : 0;
  }
};
const phoenix::function<SetOffsetImpl> set_offset;

}  // namespace

VariableGrammar::VariableGrammar(bool with_error_handler)
    : VariableGrammar::base_type(define_statement, "VariableGrammar") {
  using ast::node::Variable;
  using qi::labels::_1;
  using qi::labels::_val;

  variable_name_ = +qi::char_("a-zA-Z0-9_");
  // A value may run over lines, but not into the next statement: a line
  // that begins one ends the value, and the define statement's missing ";"
  // is reported where its value ends. Comments on the lines between are
  // the next statement's, not the value's.
  comment_line_ = qi::lit("//") >> *(qi::char_ - qi::eol) |
                  qi::lit("/*") >> *(qi::char_ - "*/") >> "*/";
  next_statement_ =
      qi::eol >> *(qi::char_(" \t\r\n") | comment_line_) >>
      ((qi::lit("rule") | "lexicon" | "define") >> *qi::char_(" \t") >> ':' |
       qi::lit("namespace") >> !qi::char_("a-zA-Z0-9_") | qi::lit("chain") >> *qi::char_(" \t") >> '[' |
       qi::lit("on") >> qi::char_(" \t") | qi::lit('@') >> qi::char_("a-z"));
  // An empty value is read too: the definition reports it where it stands
  // (CollectVariables), so that the references to it add no error.
  variable_value_ = *(qi::char_ - ';' - next_statement_);
  grammar_util::catalogued(define_end_, "qr_define_end",
                           "Missing ';' at the end of the define statement");
  if (with_error_handler) {
    define_end_ = qi::lit(';');
  } else {
    // The definitions are read before the sources: one without its ";" is
    // still defined, so that its references resolve, and the parse of its
    // source reports the ";" once.
    define_end_ = -qi::lit(';');
  }
  define_statement = qi::lit("define") >>
                     (qi::lit(':') >
                      qi::raw[variable_name_[phoenix::bind(&Variable::name, _val) = _1]]
                             [set_offset(phoenix::bind(&Variable::name_offset, _val), _1)] > '=' >
                      qi::raw[variable_value_[phoenix::bind(&Variable::value, _val) = _1]]
                             [set_offset(phoenix::bind(&Variable::value_offset, _val), _1)] > define_end_);
  if (with_error_handler) {
    grammar_util::catalogued(define_statement, "variable", "Could not parse Variable");
  } else {
    define_statement.name("variable_start_rule");
  }
}

VariableGrammar::~VariableGrammar() = default;

}  // namespace compiler
}  // namespace zel
