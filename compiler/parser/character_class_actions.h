// Semantic actions on the character classes of a pattern text, in token
// patterns and lexicon entries. (Escapes of code points have one reader
// for every pattern: base/unicode.h.)
//
// Errors go to the compilation's diagnostics of the bound compiler
// Blackboard with code 0, at the line and column of the checked range when
// there is one, else at line 0, column 0;
// the parse goes on with a harmless value.

#ifndef KAVERO_COMPILER_PARSER_CHARACTER_CLASS_ACTIONS_H_
#define KAVERO_COMPILER_PARSER_CHARACTER_CLASS_ACTIONS_H_

#include <string>

#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {

// The stored form of a class written "[:name:]" or "[:range(set):]" (see
// character_class.h); a class that cannot be read is reported at line 0,
// column 0, and gives "[:none:]".
std::string check_character_class(const std::string& text);

// The action on a class of a pattern, in any of its forms ("[set]",
// "[:range(set):]", "[:name:]"): a class that cannot be read is reported at
// the line and column where the range starts. Gives the stored form.
std::string check_bracket_class(const SourceRange& range);

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_CHARACTER_CLASS_ACTIONS_H_
