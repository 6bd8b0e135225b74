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
  variable_value_ = +(qi::char_ - ';');
  define_statement = qi::lit("define") >>
                     (qi::lit(':') >
                      qi::raw[variable_name_[phoenix::bind(&Variable::name, _val) = _1]]
                             [set_offset(phoenix::bind(&Variable::name_offset, _val), _1)] > '=' >
                      qi::raw[variable_value_[phoenix::bind(&Variable::value, _val) = _1]]
                             [set_offset(phoenix::bind(&Variable::value_offset, _val), _1)] > ';');
  if (with_error_handler) {
    grammar_util::catalogued(define_statement, "variable", "Could not parse Variable");
  } else {
    define_statement.name("variable_start_rule");
  }
}

VariableGrammar::~VariableGrammar() = default;

}  // namespace compiler
}  // namespace zel
