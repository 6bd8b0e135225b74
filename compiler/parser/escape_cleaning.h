// The escape cleaning of the parser's literal actions, made safe for a
// semantic action: a fault that makes the escape reader raise (an escape
// with too few digits, a code point that UTF-8 cannot encode, a backslash
// at the very end) becomes an error of the compilation instead of an
// exception out of the parse.

#ifndef KAVERO_COMPILER_PARSER_ESCAPE_CLEANING_H_
#define KAVERO_COMPILER_PARSER_ESCAPE_CLEANING_H_

#include <set>
#include <string>

#include "base/unicode.h"
#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {
namespace parser {

// zel::string::clean_and_trim of the text with `keep` as the escapes that
// stay; invalid escapes go to `error`. When the reader raises, its message
// is reported as an error at the line and column (code 0), the text is only
// trimmed, and the result is false.
bool clean_escapes(std::string& text, const std::set<char>& keep, string::unicode::ErrorCode& error,
                   int line, int column);
// The same, reporting at the start of the range. The range is located only
// when there is something to report: locating counts from the start of its
// line, which for every token of a long line would cost the square of its
// length.
bool clean_escapes(std::string& text, const std::set<char>& keep, string::unicode::ErrorCode& error,
                   const SourceRange& range);

// The same for a pattern text: its character classes are not cleaned but
// replaced by their stored forms (character_class.h), and the text between
// them is cleaned as one text would be: escapes resolved, blanks trimmed at
// the two ends of the pattern and collapsed. A class that cannot be read is
// left to the class action of the grammar to report; here it becomes
// "[:none:]".
bool clean_pattern_escapes(std::string& text, const std::set<char>& keep,
                           string::unicode::ErrorCode& error, const SourceRange& range);

}  // namespace parser
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_ESCAPE_CLEANING_H_
