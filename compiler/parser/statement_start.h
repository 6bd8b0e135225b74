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

// Whether a statement whose body opens with a "{" that no lexicon entry
// holds ("rule:{", "lexicon:{", "lexicon:( ... ){", "namespace name {",
// "on Name :{") begins at `p`, at the start of a word of the line (a blank,
// a "," or a "{" before it). An entry holds a "{" only as a count right
// after a group's ")", as "(x){2}", so that no entry of one line holds
// such a statement: reading it as one only hides that the lexicon before
// it was left open. The text must hold a character before `p`. (A statement without braces, "define:x = y;" or
// "@test: a", and "chain [" may be an entry and its text after ":", or a
// class, and end an entry only where they begin a line.)
bool braced_statement_at(const char* p);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_STATEMENT_START_H_
