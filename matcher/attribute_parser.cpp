#include "matcher/attribute_parser.h"

#include <exception>
#include <utility>
#include <vector>

#include <boost/fusion/include/std_pair.hpp>
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>

#include "base/logging.h"
#include "base/text_excerpt.h"

namespace zel {
namespace kavero {

namespace {

namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;

using Iterator = std::string::const_iterator;
using Pair = std::pair<std::string, boost::any>;
using Pairs = std::vector<Pair>;

bool is_white_space(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20 || byte == 0x85 ||
         byte == 0xA0;
}

Iterator skip_white_space(Iterator position, Iterator end) {
  while (position != end && is_white_space(*position)) ++position;
  return position;
}

boost::any text_value(const std::string& text) { return boost::any(text); }

boost::any format_value(const std::string& text) {
  return boost::any(AttributeFormatValue{text, std::string()});
}

// The attributes of a concept a rule inserts; nothing is skipped.
template <typename It>
struct attribute_parser : qi::grammar<It, Pairs()> {
  attribute_parser() : attribute_parser::base_type(start) {
    using qi::_1;
    using qi::_val;
    using qi::char_;
    using qi::lit;
    const auto tdq = lit("\"\"\"");

    // Escapes as base/quoted_value.h reads them: a backslash before a
    // backslash or a double quote stands for that character; any other
    // backslash is itself.
    escaped = lit('\\') >> (char_('\\') | char_('"'));
    content = +(escaped | (char_ - '"'));
    quoted = lit('"') >> content >> lit('"');
    raw = tdq >> +(char_ - tdq) >> tdq;
    raw_format = tdq >> +(char_ - tdq) >> tdq;
    quoted_format = lit('"') > content > lit('"');
    // A pattern written between slashes keeps its slashes; it may hold
    // ";", so it is read up to its closing slash when the value ends
    // there. Anything else that begins with a slash is bare text.
    // A slash that a backslash escapes belongs to the pattern.
    pattern = qi::raw[char_('/') >> +((lit('\\') >> char_) | (char_ - '/')) >> char_('/')] >>
              &(lit(';') | qi::eoi);
    bare = +(char_ - ';');
    // A value that begins with f and a double quote is committed to being a
    // formatted value; one that begins with f otherwise is bare text.
    value = quoted[_val = phx::bind(&text_value, _1)] |
            raw[_val = phx::bind(&text_value, _1)] |
            ((lit('f') >> &lit('"')) >
             (qi::hold[raw_format] | quoted_format))[_val = phx::bind(
                &format_value, _1)] |
            pattern[_val = phx::bind(&text_value, _1)] |
            bare[_val = phx::bind(&text_value, _1)];
    key = +(char_ - '=');
    pair = key >> lit('=') >> value;
    start = lit('@') >> (pair % ';');

    start.name("start");
    pair.name("qr_pair");
    key.name("name");
    quoted.name("quoted_string");
    raw_format.name("raw_formated_string");
  }

  qi::rule<It, Pairs()> start;
  qi::rule<It, Pair()> pair;
  qi::rule<It, std::string()> key;
  qi::rule<It, boost::any()> value;
  qi::rule<It, std::string()> quoted;
  qi::rule<It, std::string()> content;
  qi::rule<It, char()> escaped;
  qi::rule<It, std::string()> pattern;
  qi::rule<It, std::string()> raw;
  qi::rule<It, std::string()> raw_format;
  qi::rule<It, std::string()> quoted_format;
  qi::rule<It, std::string()> bare;
};

template <typename It>
struct white_space : qi::grammar<It> {
  white_space() : white_space::base_type(start) {
    using qi::char_;
    start = char_("\x09-\x0d") | char_(' ') | char_('\x85') | char_('\xa0');
  }
  qi::rule<It> start;
};

// The attribute conditions a rule tests on a concept.
template <typename It>
struct attribute_parser_matcher : qi::grammar<It, Pairs(), white_space<It>> {
  using Skipper = white_space<It>;

  attribute_parser_matcher() : attribute_parser_matcher::base_type(start) {
    using qi::_1;
    using qi::_val;
    using qi::char_;
    using qi::lexeme;
    using qi::lit;
    const auto tdq = lit("\"\"\"");

    // Escapes as in the values of inserted concepts.
    quoted = char_('"') >>
             +((lit('\\') >> (char_('\\') | char_('"'))) | (char_ - '"')) >> lit('"');
    // Up to the first slash that no backslash escapes ("\/" is a slash
    // of the pattern), escapes kept for the pattern to read.
    pattern = qi::raw[char_('/') >> +((lit('\\') >> char_) | (char_ - '/'))] >> lit('/');
    raw = tdq >> +(char_ - tdq) >> tdq;
    // Each form has its own text, so that one that fails half-way leaves
    // nothing in the next one's.
    value = lexeme[quoted[_val = phx::bind(&text_value, _1)] |
                   pattern[_val = phx::bind(&text_value, _1)] |
                   raw[_val = phx::bind(&text_value, _1)]];
    key = lexeme[+(char_ - '=')];
    pair = key >> lit('=') >> value;
    start = lit('@') >> (pair % ';');

    start.name("start");
    pair.name("qr_pair");
    key.name("name");
    value.name("quoted_string");
  }

  qi::rule<It, Pairs(), Skipper> start;
  qi::rule<It, Pair(), Skipper> pair;
  qi::rule<It, std::string(), Skipper> key;
  qi::rule<It, boost::any(), Skipper> value;
  qi::rule<It, std::string()> quoted;
  qi::rule<It, std::string()> pattern;
  qi::rule<It, std::string()> raw;
};

Attributes to_attributes(Pairs&& pairs) {
  Attributes list;
  for (Pair& pair : pairs) list.push_back(std::move(pair));
  return list;
}

void report(const std::string& text) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
    os << "[Rule] attribute text does not parse: ERROR:[" << excerpt(text) << "]";
  });
}

bool parse_with(const attribute_parser<Iterator>& grammar, Iterator& first,
                Iterator last, Pairs& pairs) {
  return qi::parse(first, last, grammar, pairs);
}

bool parse_with(const attribute_parser_matcher<Iterator>& grammar,
                Iterator& first, Iterator last, Pairs& pairs) {
  static thread_local const white_space<Iterator> skipper;
  return qi::phrase_parse(first, last, grammar, skipper, pairs);
}

// The matchers parse conditions while they match, so a grammar, with all
// its rules, is built once per thread and then only read: parsing keeps its
// state on the stack, never in the grammar.
template <typename Grammar>
bool parse_attributes_with_grammer(const std::string& text, Attributes& list) {
  list = Attributes();
  if (text.empty()) return true;
  static thread_local const Grammar grammar;
  Iterator first = skip_white_space(text.begin(), text.end());
  Pairs pairs;
  const bool parsed = parse_with(grammar, first, text.end(), pairs);
  if (parsed) first = skip_white_space(first, text.end());
  list = to_attributes(std::move(pairs));
  return parsed && first == text.end();
}

}  // namespace

Attributes parse_attributes(const std::string& text) {
  Attributes list;
  if (!parse_attributes_with_grammer<attribute_parser<Iterator>>(text, list)) report(text);
  return list;
}

Attributes parse_attributes_matcher(const std::string& text) {
  Attributes list;
  if (!parse_conditions(text, list)) report(text);
  return list;
}

bool read_attributes(const std::string& text, Attributes& list) {
  try {
    return parse_attributes_with_grammer<attribute_parser<Iterator>>(text, list);
  } catch (const std::exception&) {
    // A formatted value left open: what was read before it stays.
    return false;
  }
}

bool parse_conditions(const std::string& text, Attributes& list) {
  return parse_attributes_with_grammer<attribute_parser_matcher<Iterator>>(text, list);
}

}  // namespace kavero
}  // namespace zel
