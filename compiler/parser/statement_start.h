// Whether a statement begins at a place of a source: what a rule or a
// lexicon left open runs into, and what its grammar must not read as one of
// its own elements.

#ifndef KAVERO_COMPILER_PARSER_STATEMENT_START_H_
#define KAVERO_COMPILER_PARSER_STATEMENT_START_H_

namespace zel {
namespace compiler {

// Whether a statement begins at `p` of a text that a NUL byte ends (a
// std::string's data): "rule:", "lexicon:", "define:" (blanks allowed
// before the ":", which no second ":" follows), "namespace name {",
// "chain [", "on Name :{" or a decorator line "@word:". None of these is an
// element of a rule or a name, so that reading one as such only hides that
// the statement before it was left open.
bool begins_statement(const char* p);

// Whether a statement begins on a line after `p`, where a line ends (blanks
// and empty lines between), or at `p`, with only blanks before it on its
// line; the text before `p` must hold a character other than a blank. An
// element that may hold blanks and line ends (a lexicon entry) stops there:
// a statement that begins a line is never a part of one, and reading it as
// such only hides that the statement before it was left open.
bool statement_line_at(const char* p);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_STATEMENT_START_H_
