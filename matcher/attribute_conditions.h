// The conditions a rule tests on the concept or the token it matched last.
//
// An attribute condition reaches the matcher as the text of a rule symbol
// holding "@" and key "=" value pairs from its first at sign on (see
// parse_attributes_matcher). It holds for a concept when:
//   "_contains" is a key: its first value, taken as below, occurs anywhere
//               in the concept's canonical text or, when that differs, in
//               the literals of its range with the document's spacing
//               (an alternation such as /foo|bar/ counts as one group);
//               so on one token it reads the text "_match" reads;
//   "_match" is a key:    its first value matches the whole canonical text;
//   otherwise:            there is a condition and every one holds, in
//                         order: a quoted value equals some value of the
//                         key, any other value (a pattern, a raw text)
//                         without its first character is a regular
//                         expression that matches some value of the key as
//                         a whole (Concept::match).
// A value between slashes (/Inc\./) is a pattern of the rule language,
// read by characters as literals are (zel::kav::rule_regex); a quoted value
// ("Inc.") is plain text, so that "C++" means those three characters and
// not a pattern that does not compile. A raw value loses its first
// character, as the value's kind would.
//
// Conditions are compiled once, when their rule loads: RuleConditions
// parses every condition symbol of a rule network and compiles its
// patterns, and the matchers only look them up by symbol index. A pattern
// that does not compile is an error of the rule (the compiler refuses such
// conditions); in a domain compiled by an earlier version that took it, it
// is logged when the rule loads, naming the rule and asking for the domain
// to be compiled again, and that condition never holds while the rest of
// the domain loads. A condition text that parses only in part keeps the
// conditions read before the fault and is reported through the logger
// once, when the rule loads. Patterns run on the linear-time engine
// (zel::Regex::Linear): a test takes time linear in the text and cannot
// fail.
//
// A property condition is a symbol holding the property name after its
// first '+'; it holds for a token whose property set or any of whose
// readings has the property.
//
// Compiled conditions are only read after they are made: any number of
// threads may test them at once.

#ifndef KAVERO_MATCHER_ATTRIBUTE_CONDITIONS_H_
#define KAVERO_MATCHER_ATTRIBUTE_CONDITIONS_H_

#include <memory>
#include <string>
#include <vector>

#include "analysis/annotation.h"
#include "base/regex.h"
#include "core-afst/afst.h"

namespace zel {
namespace kavero {
namespace matcher {

class AttributeCondition {
 public:
  // Parses the condition of a symbol text (from its first at sign on; a
  // text without one is a condition that never holds) and compiles its
  // patterns. A pattern that does not compile raises zel::Exception with
  // the expression library's reason and an excerpt of the pattern.
  // `rule` names the rule record in messages.
  explicit AttributeCondition(const std::string& symbol_text, const std::string& rule = "");
  ~AttributeCondition();

  // Whether the condition holds for the concept. A test that fails all
  // the same (out of memory) does not hold and is logged with the rule;
  // the document goes on.
  bool holds(const Concept* concept_annotation) const;

  // Whether the whole condition text was read; when not, the pairs before
  // the fault are the condition.
  bool parsed_whole() const { return parsed_whole_; }

 private:
  // One key and value of a comparison.
  struct Comparison {
    std::string key;
    // A quoted value: the text some value must equal.
    bool literal = false;
    std::string text;
    // Any other value: the expression some value must match as a whole.
    zel::Regex pattern;
    // A value too short to hold an expression: it never holds.
    bool never = false;
  };

  enum class Kind { kNever, kContains, kMatch, kCompare };

  Kind kind_ = Kind::kNever;
  zel::Regex pattern_;
  // A "_contains" with a quoted value is a search for its text, which
  // gives what the pattern made of it gives, without the expression.
  bool contains_literal_ = false;
  std::string literal_;
  // The text every text a "_match" pattern matches begins with (see
  // required_prefix()), tested before the pattern runs.
  std::string match_prefix_;
  std::vector<Comparison> comparisons_;
  bool parsed_whole_ = true;
  std::string rule_;
  std::string symbol_text_;

  bool test(const Concept* c) const;
};

// The compiled conditions of one rule network, by symbol index.
class RuleConditions {
 public:
  RuleConditions();
  // Compiles the condition of every attribute-condition arc of the network
  // whose symbol exists. A pattern that does not compile is logged naming
  // the record and the condition, and that condition never holds; a
  // condition that parses only in part is logged naming it.
  RuleConditions(const ::zel::afst::AFst& network, const std::string& record);
  ~RuleConditions();
  RuleConditions(RuleConditions&&) noexcept;
  RuleConditions& operator=(RuleConditions&&) noexcept;

  // The condition of the symbol; std::out_of_range for a symbol that is no
  // compiled condition (the rule's labels never lead there).
  const AttributeCondition& at(unsigned symbol) const;

  // The number of compiled conditions.
  size_t size() const;

 private:
  std::vector<std::unique_ptr<const AttributeCondition>> by_symbol_;
};

// Whether the token (its property set or a reading) has the property named
// in the symbol text after its first '+'; false for a text without '+'.
bool holds_property(const Token& token, const std::string& symbol_text);

// Why a rule-language pattern is refused, in the words a rule condition is
// refused with: "The regular expression \"<excerpt as written>\" of <place> does not
// compile: <reason>"; empty when it compiles. It compiles the pattern as
// every place that matches one does (zel::kav::rule_regex), so that the
// compiler refuses what a place would refuse at run time, and only that.
// `place` names where the pattern stands ("a rule condition", "the value
// of pos"). `written` is the pattern as its source writes it, quoted in the
// refusal, when the place reads it in another form (a "pos" value without
// its blanks); empty for the pattern itself.
std::string pattern_fault(const std::string& pattern, const std::string& place,
                          const std::string& written = std::string());

// The text with every ASCII character that is not a letter or a digit
// escaped, so that a regular expression made of it matches the text itself.
std::string escape_pattern(const std::string& text);

// The plain characters a pattern (rule-language syntax) begins with that
// every text it matches as a whole begins with: letters, digits, '_',
// spaces and bytes of multi-byte characters, up to the first other
// character, less the last character when a quantifier follows it; empty
// for a pattern with an alternation anywhere.
std::string required_prefix(const std::string& pattern);

}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_ATTRIBUTE_CONDITIONS_H_
