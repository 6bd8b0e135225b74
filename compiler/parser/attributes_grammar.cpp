#include "compiler/parser/attributes_grammar.h"

#include <boost/fusion/include/std_pair.hpp>

#include "base/quoted_value.h"
#include "compiler/parser/attribute_checks.h"
#include "compiler/parser/grammar_values.h"

namespace zel {
namespace compiler {
namespace {

struct MakeAttributeValueImpl {
  using result_type = std::pair<std::string, std::string>;
  result_type operator()(const std::string& text) const { return make_attribute_value(text); }
};
const phoenix::function<MakeAttributeValueImpl> attribute_value_of;

struct QuoteImpl {
  using result_type = std::string;
  result_type operator()(const std::string& text) const { return quote_attribute_value(text); }
};
const phoenix::function<QuoteImpl> quoted_of;

}  // namespace

AttributesGrammar::AttributesGrammar()
    : AttributesGrammar::base_type(attribute_list, "AttributesGrammar") {
  using grammar_util::range_text;
  using qi::labels::_1;
  using qi::labels::_pass;
  using qi::labels::_val;

  attribute_key_ = qi::raw[qi::char_("a-zA-Z_") >> *qi::char_("a-zA-Z_0-9:")][_val = range_text(_1),
                      _pass = phoenix::bind(&zel::compiler::parser::action::check_attribute_key_names, _1)];
  // A quoted value ends at its first unescaped closing quote, whatever it
  // holds (brackets included); a backslash takes the character after it
  // along (base/quoted_value.h). A triple-quoted text becomes the quoted
  // value of the same text, so that every reader of values (the compiled
  // attribute texts, conditions and concept definitions) meets one form.
  triple_quoted_ = qi::lit("\"\"\"") >>
                   qi::as_string[+(qi::char_ - "\"\"\"")][_val = quoted_of(_1)] >> "\"\"\"";
  attribute_value_ %=
      triple_quoted_ |
      qi::raw[qi::lit('"') >>
              +((qi::lit('\\') >> qi::char_) | ~qi::char_('"')) >>
              '"'] |
      // A pattern between slashes ends at its first slash that no backslash
      // escapes: "\/" is a slash of the pattern (which reads it as "/").
      qi::raw[qi::lit('/') >> +((qi::lit('\\') >> qi::char_) | ~qi::char_('/')) >> '/'] |
      fstring_;
  attribute_ = attribute_key_ > '=' > attribute_value_;
  attribute_list = attribute_ % ',';
  keyless_attribute = fstring_[_val = attribute_value_of(_1)];

  grammar_util::catalogued(attribute_value_, "attribute_value",
                           "Invalid attribute value: write it in quotes (\"...\" or "
                           "\"\"\"...\"\"\"), between slashes (/.../) or as an f-string "
                           "(f\"...\")");
}

AttributesGrammar::~AttributesGrammar() = default;

}  // namespace compiler
}  // namespace zel
