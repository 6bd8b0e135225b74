#include "compiler/parser/rule_entry_grammar.h"

#include "compiler/parser/character_class_actions.h"
#include "compiler/parser/lexicon_entry_actions.h"
#include "compiler/parser/nesting_guard.h"
#include "compiler/parser/token_actions.h"

namespace zel {
namespace compiler {

// The pieces only check what they match (character classes and closures
// report their faults); the value of `pattern_text` is the raw source text,
// which the literal cleaning then decodes, its classes turned into their
// stored forms.
RuleEntryGrammar::RuleEntryGrammar(char quote)
    : RuleEntryGrammar::base_type(pattern_text, "RuleEntryGrammar") {
  using grammar_util::range_text;
  using qi::labels::_1;
  using qi::labels::_pass;
  using qi::labels::_val;
  using zel::compiler::parser::action::check_bracket_class;
  using zel::compiler::parser::action::check_closure_value_location;

  // \x{1F600} as the patterns of conditions write it: its braces are no
  // repetition. Braces of other letters or digits are read whole too, so
  // that the escape reader refuses them in the words of every pattern.
  hex_escape_ = (qi::lit("\\u") >> qi::repeat(4)[qi::char_("0-9A-Fa-f")]) |
                (qi::lit("\\x{") >> *qi::char_("0-9A-Za-z") >> '}');
  escape_ = qi::lit('\\') >> qi::char_;
  // \p{L} is read whole, so that the entry action reports it once.
  unicode_class_ =
      qi::lit('\\') >> qi::char_("pP") >> '{' >> *qi::char_("-a-zA-Z0-9_ =&^.") >> '}';
  // Every class, a set or a name, is read here and its faults reported where
  // it stands; the literal cleaning then stores it in its label form. A
  // class stays inside its literal: an unescaped closing quote ends the
  // search for its ']', so that a '[' left open neither joins the literals
  // after it nor reads the rest of the text.
  class_char_ = (qi::lit('\\') >> qi::char_) | (qi::char_ - ']' - qi::lit(quote));
  char_class_ = qi::raw[qi::lit('[') >> *class_char_ >> ']']
                        [phoenix::bind(&check_bracket_class, _1)];
  class_name_ = qi::raw[qi::lit("[:") >> +qi::char_("-a-zA-Z0-9_()\\") >> ":]"]
                        [phoenix::bind(&check_bracket_class, _1)];
  pattern_closure_ =
      qi::raw[(qi::lit('{') >> +qi::char_("0-9") >> -(',' >> +qi::char_("0-9")) >> '}') |
              qi::char_("*+?")]
             [_pass = phoenix::bind(&check_closure_value_location, _1)];
  // A group may be empty, "()", as in a condition: it takes the empty
  // sequence, as an empty alternative does.
  pattern_group_ = qi::lit('(') >> -pattern_body_ >> ')' >> -pattern_closure_;
  plain_char_ = ~qi::char_("()[]{}+*?\"'$");
  pattern_body_ =
      +(hex_escape_ | class_name_ | char_class_ | unicode_class_ | escape_ |
        nested(pattern_group_) | plain_char_);
  pattern_text = qi::raw[pattern_body_][_val = range_text(_1),
                                        _pass = phoenix::bind(&zel::compiler::parser::action::cleanup_location_token_entry, _1, _val)];

  pattern_group_.name("pattern_group");
  grammar_util::install_error_handler(pattern_group_);
  grammar_util::catalogued(pattern_text, "rule_grammar", "Could not parse rule entry");
}

RuleEntryGrammar::~RuleEntryGrammar() = default;

}  // namespace compiler
}  // namespace zel
