/*
 * Builds the grammar for the pairs of an on statement. Each kind of pair has a rule that matches
 * its key, then demands "=" and a value of the right shape, and stores both through set_pair in
 * one pair type. The list rule appends the pairs in source order. Failing rules are tied to
 * catalogue messages at the end of the constructor.
 */
#include "compiler/parser/attributes_any_grammar.h"

#include <boost/phoenix/stl/container.hpp>

namespace zel {
namespace compiler {
namespace {

using ast::node::AssignCaptureGroup;
using ast::node::AttributeValue;

// Lazy assignment for semantic actions. The value type is a template parameter so that one actor
// can store a scope text, an attribute list, a single assignment or a list of them.
struct SetPairImpl {
  using result_type = void;
  template <typename Value>
  void operator()(AttributesAnyGrammar::Pair& pair, const std::string& key,
                  const Value& value) const {
    pair.first = key;
    pair.second = AttributeValue(value);
  }
};
const phoenix::function<SetPairImpl> set_pair;

}  // namespace

AttributesAnyGrammar::AttributesAnyGrammar()
    : AttributesAnyGrammar::base_type(on_attributes, "AttributesAnyGrammar") {
  using qi::labels::_1;
  using qi::labels::_2;
  using qi::labels::_val;

  // A key is a whole word: "mapp" is no "map" followed by a stray "p".
  scope_key_ = qi::string("scope") >> !qi::char_("a-zA-Z0-9_");
  attributes_key_ = qi::string("attributes") >> !qi::char_("a-zA-Z0-9_");
  // A qi::lit yields no attribute, so qi::attr supplies the key: "map" and "triggers" both give
  // "trigger".
  trigger_key_ = (qi::lit("triggers") | qi::lit("map")) >> !qi::char_("a-zA-Z0-9_") >>
                 qi::attr(std::string("trigger"));
  // The lexeme stops skipping between the quotes, so a space inside the name is refused; the plus
  // refuses an empty name.
  scope_text_ = qi::lexeme[qi::lit('"') >> +qi::char_("a-zA-Z0-9_") >> '"'];
  scope_pair_ = (scope_key_ > '=' > scope_text_)[set_pair(_val, _1, _2)];
  // Past "@(" the list and its ")" are expected: a fault inside the list
  // is reported where it stands, not at the "@".
  attributes_pair_ = (attributes_key_ > '=' > (qi::lit("@(") > assignment_.attributes > ')'))
      [set_pair(_val, _1, _2)];
  trigger_pair_ =
      (trigger_key_ > '=' >
       (assignment_[set_pair(_val, std::string("trigger"), _1)] |
        (qi::lit('[') > (assignment_ % ',')[set_pair(_val, std::string("trigger"), _1)] >
         list_close_)));
  list_close_ = qi::lit(']');
  on_pair_ %= scope_pair_ | attributes_pair_ | trigger_pair_;
  // In a list such as scope="a", the repetition takes the comma, finds no pair and backs up before
  // it; the optional comma at the end then consumes it.
  on_attributes = on_pair_[phoenix::push_back(_val, _1)] >>
                  *(',' >> on_pair_[phoenix::push_back(_val, _1)]) >> -qi::lit(',');

  grammar_util::catalogued(scope_pair_, "qr_pair_scope",
                      "The scope attribute should have a valid string object.");
  grammar_util::catalogued(attributes_pair_, "qr_pair_attributes",
                      "The attributes should have the same format as the Annotation attributes: "
                      "@( att=\"value\" )");
  grammar_util::catalogued(trigger_pair_, "qr_pair_triggers",
                      "map= and triggers= take a concept name or a plugin call (Name, "
                      "::plugin::module::function@(key=\"value\")), or a list of them in "
                      "brackets: [Name, Other]");
  // The closing bracket is a rule of its own so that its absence gets this message rather than the
  // general one for triggers.
  grammar_util::catalogued(list_close_, "qr_pair_triggers_close",
                           "Missing ']' at the end of the list of names");
  grammar_util::catalogued(on_attributes, "qr_on_annotation_attributes",
                      "Invalid attribute key of an on statement: the keys are map, triggers, "
                      "scope and attributes ");
}

AttributesAnyGrammar::~AttributesAnyGrammar() = default;

}  // namespace compiler
}  // namespace zel
