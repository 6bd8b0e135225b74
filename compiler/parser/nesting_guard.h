// Bounds how deeply the rule-language grammars nest.
//
// Groups, captures, concept brackets, negations, namespaces and the
// parenthesised groups inside a token or lexicon text are parsed by rules
// that call themselves, so every level of a source's nesting is a level of
// the parser's call stack. A source nested deeper than any real rule could
// otherwise exhaust the stack and end the process. Each such rule is called
// through `nested(rule)`, which counts the levels open on the calling
// thread, tried or matched. A level past kMaxNesting is refused once
// anything is tried inside it (a level that is only tried, such as a group
// tried at a token, is no nesting): it is reported as an error at its line
// and column, and the parse of the source is abandoned (ParseException).
// So the parser never goes more than two levels past the limit.
//
// Include this only where grammars are built.

#ifndef KAVERO_COMPILER_PARSER_NESTING_GUARD_H_
#define KAVERO_COMPILER_PARSER_NESTING_GUARD_H_

#include "compiler/parser/grammar_types.h"

namespace zel {
namespace compiler {

// The deepest nesting a source may have.
constexpr int kMaxNesting = 200;

// One open level of nesting of the calling thread's parse, which starts at
// `where`, for the lifetime of the object. Reports level kMaxNesting + 1
// and throws ParseException when this would be level kMaxNesting + 2.
class NestingLevel {
 public:
  explicit NestingLevel(const SourceIterator& where);
  ~NestingLevel();
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
};

// Parses the subject (a rule) as one level of nesting. It takes what the
// rule takes and yields what the rule yields.
template <typename Subject>
struct NestedParser : qi::primitive_parser<NestedParser<Subject>> {
  template <typename Context, typename It>
  struct attribute {
    using type = typename boost::spirit::traits::attribute_of<Subject, Context, It>::type;
  };

  explicit NestedParser(const Subject& subject) : subject(subject) {}

  template <typename It, typename Context, typename Skip, typename Attribute>
  bool parse(It& first, const It& last, Context& context, const Skip& skipper,
             Attribute& attr) const {
    // The level starts where the rule's first element does; the place the
    // rule is given stays as it is.
    It start = first;
    qi::skip_over(start, last, skipper);
    const NestingLevel level(start);
    return subject.parse(first, last, context, skipper, attr);
  }

  template <typename Context>
  boost::spirit::info what(Context& context) const {
    return subject.what(context);
  }

  Subject subject;
};

// The rule as one level of nesting, for use in a grammar expression.
template <typename Rule>
typename boost::proto::terminal<NestedParser<qi::reference<const Rule>>>::type nested(
    const Rule& rule) {
  using Parser = NestedParser<qi::reference<const Rule>>;
  const typename boost::proto::terminal<Parser>::type terminal = {
      Parser(qi::reference<const Rule>(rule))};
  return terminal;
}

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_NESTING_GUARD_H_
