#include "compiler/parser/closure_grammar.h"

#include "compiler/parser/token_actions.h"

namespace zel {
namespace compiler {
namespace {

// The text between the braces of a {...} range.
struct BracedTextImpl {
  using result_type = std::string;
  std::string operator()(const SourceRange& range) const {
    return std::string(range.begin().base() + 1, range.end().base() - 1);
  }
};
const phoenix::function<BracedTextImpl> braced_text;

}  // namespace

// The numbers of a {...} closure are checked where they stand, as those of
// a closure inside a token's text are: a range whose bounds are reversed,
// too large for a number or past the repetitions a transducer may hold is
// an error at its place, and abandons the parse.
ClosureGrammar::ClosureGrammar() : ClosureGrammar::base_type(closure, "closure_grammar") {
  using qi::labels::_1;
  using qi::labels::_pass;
  using qi::labels::_val;
  using zel::compiler::parser::action::check_closure_value_location;
  closure = qi::raw[qi::lit('{') >> +qi::char_("0-9") >> -(',' >> +qi::char_("0-9")) >> '}']
                   [_val = braced_text(_1),
                    _pass = phoenix::bind(&check_closure_value_location, _1)] |
            qi::char_("*+?")[_val = _1];
  grammar_util::catalogued(closure, "r_closure", "Invalid closure.");
}

ClosureGrammar::~ClosureGrammar() = default;

}  // namespace compiler
}  // namespace zel
