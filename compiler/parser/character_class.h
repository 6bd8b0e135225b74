// Character classes of pattern texts: token literals, stems, head and
// component items, and lexicon entries.
//
// A class stands for one character of a set. It is written in one of three
// forms:
//   "[" set "]"             e.g. [mn], [A-Za-z#], [0-9.]
//   "[:range(" set "):]"    the same set in the older spelling, [:range(m-o):]
//   "[:" name ":]"          a named class: alnum, alpha, digit, lower, title,
//                           upper or xdigit
// A set is a list of characters and ranges "a-z" (both ends included); a
// "^" that begins it makes the class every character not in the rest. A
// "-" that opens or closes the set is a character; so is "^" elsewhere. A
// backslash escapes: \uHHHH, \xHH and \UHHHHHHHH give that code point, a
// backslash before a character that is neither a letter nor a digit gives
// that character (\- \\ \. \] ...), before any other letter or digit it is
// an error. The first "]" that no backslash escapes ends the class: a "]"
// of the set is written \] or \x5D.
//
// A pattern stores each class as a text that the pattern builders turn into
// one label and that the matchers test a code point against
// (zel::string::check_character_class):
//   "[:" name ":]"          a named class, unchanged;
//   "[:#" items "#:]"       a set: its characters and ranges in the order
//                           written, with every ASCII character other than a
//                           letter or digit written \xHH, so that no blank,
//                           bracket, "-" or backslash of the set can be taken
//                           for the syntax around it;
//   "[:#^" items "#:]"      a negated set (a "^" of the set itself is
//                           written \x5E).

#ifndef KAVERO_COMPILER_PARSER_CHARACTER_CLASS_H_
#define KAVERO_COMPILER_PARSER_CHARACTER_CLASS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zel {
namespace compiler {
namespace parser {

// The stored form of a class as written ("[:none:]" when it cannot be
// read), and why it cannot be read (empty when it can).
struct CharacterClass {
  std::string stored;
  std::string error;
};

// Reads a class as written, in any of the three forms. The faults of the
// "[:...:]" forms: the deprecated "[:range(:range(" spelling, an unknown
// name, a set escape that cannot be read; of every set: no character, a
// range whose end comes before its start.
CharacterClass read_character_class(const std::string& text);

// One piece of a pattern text: a class as written, or the text between two
// classes.
struct PatternPiece {
  std::string text;
  bool is_class = false;
};

// The offset of the "]" that closes the class whose "[" stands at `open`:
// the first "]" that no backslash escapes (a backslash takes the byte
// after it along, so [\]] is the class of "]", as in a condition); npos
// when there is none.
std::size_t class_close(std::string_view text, std::size_t open);

// The pieces of a pattern text as the pattern grammars read it: a "[" that
// no backslash escapes opens a class, which class_close() ends. A "[" left
// open runs to the end as a piece of text. Empty pieces are left out.
std::vector<PatternPiece> split_character_classes(const std::string& text);

}  // namespace parser
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_CHARACTER_CLASS_H_
