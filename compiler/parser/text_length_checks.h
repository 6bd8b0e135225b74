// The bounds on the texts of a parsed source that become paths of a
// transducer.
//
// Every character of a token's literal, stem, head or component and of a
// lexicon entry (its text and the canonical form after ':') becomes at
// least one arc of the token encoder or of a lexicon transducer, and the
// back end's determinisation and minimisation of one such path cost far
// more than its length: their work grows with the square of it (a literal
// of a million characters takes tens of seconds and half a gigabyte). The
// characters of a canonical form are output labels, which the minimisation
// of a transducer moves along the path as strings: they cost the most (a
// form of 4096 characters takes minutes and gigabytes). No word, phrase or
// pattern of a rule is anywhere near kMaxItemText bytes, nor a canonical
// form near kMaxCanonicalText, so a longer text is refused before the back
// end sees it, which keeps the work of a source in proportion to its size.
// The alternatives of a pattern are paths of their own: a text longer than
// the bound is refused only when one path through it is (a list of two
// thousand names from a variable, "(Aachen|Aalen|...)", makes a tree of
// short paths, whose work the network budget bounds as it is built).

#ifndef KAVERO_COMPILER_PARSER_TEXT_LENGTH_CHECKS_H_
#define KAVERO_COMPILER_PARSER_TEXT_LENGTH_CHECKS_H_

#include <cstddef>

#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

// The most bytes one path through a text of a token or a lexicon entry's
// text may hold.
constexpr std::size_t kMaxItemText = 2048;
// The most bytes the canonical form of a lexicon entry may hold.
constexpr std::size_t kMaxCanonicalText = 256;

// Reports every text of the tree with a path longer than its bound (a
// canonical form: a text longer than its bound) as an error at the line
// and column of its token or entry. Needs the thread's parser context
// still on the text the tree was parsed from.
void check_text_lengths(const ast::node::Root& root);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_TEXT_LENGTH_CHECKS_H_
