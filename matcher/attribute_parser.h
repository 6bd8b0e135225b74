// The attribute texts of rules: "@" and key "=" value pairs separated by
// ";". The pairs come back in the order of the text, duplicates kept,
// unsorted.
//
// parse_attributes reads the attributes a rule gives the concept it
// inserts. A value is, the first form that fits:
//   "text"        a quoted text, escapes read as base/quoted_value.h
//                 says (\\ stands for a backslash, \" for a double
//                 quote, any other backslash stays); white space is kept;
//   """text"""    a raw text, which may hold single double quotes;
//   f"text", f"""text"""
//                 a formatted value (AttributeFormatValue), resolved for
//                 each match, its text read as the quoted or raw text;
//   /text/        a pattern, slashes kept, when the value ends at its
//                 closing slash (it may hold ";");
//   text          a bare text: everything up to ";" or the end, trailing
//                 white space included ("" is the two-character text).
// A value that starts with f and a double quote is a formatted value and
// must be well formed: a missing text or closing quote raises
// boost::spirit::qi::expectation_failure. Any other value starting with f
// ("false", "female") is a bare text.
//
// parse_attributes_matcher reads the attribute conditions a rule tests on
// a concept. White space before keys, "=", ";" and values is skipped, but
// white space between a key and its "=" belongs to the key. A value keeps
// its kind in its first character:
//   "text"   gives a double quote and the text, escapes read as in the
//            values above (\\ gives \, \" gives ");
//   /text/   gives a slash and the pattern, without the closing slash;
//   """text""" gives the bare text.
//
// Text that does not parse, or parses only in part, is reported through
// the runtime's logger at error level ("ERROR:[" and an excerpt of the
// text, "]"); the pairs read before the failing point are returned. An
// empty text gives no pairs and no message. Nothing is written on the
// standard streams.
// White space is the Unicode White_Space property of each byte taken as a
// code point: bytes 0x09 to 0x0D, 0x20, 0x85 and 0xA0.
//
// Each grammar is built once per thread and only read afterwards, so the
// functions may be called from any number of threads at once.

#ifndef KAVERO_MATCHER_ATTRIBUTE_PARSER_H_
#define KAVERO_MATCHER_ATTRIBUTE_PARSER_H_

#include <string>

#include "analysis/attributes.h"

namespace zel {
namespace kavero {

Attributes parse_attributes(const std::string& text);
Attributes parse_attributes_matcher(const std::string& text);

// The reading of parse_attributes without the message, and without the
// error of a formatted value left open: fills `list` with the pairs read
// and returns whether the whole text was read.
bool read_attributes(const std::string& text, Attributes& list);

// The same reading of conditions without the message: fills `list` with the
// pairs read and returns whether the whole text (white space around it
// aside) was read.
bool parse_conditions(const std::string& text, Attributes& list);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_ATTRIBUTE_PARSER_H_
