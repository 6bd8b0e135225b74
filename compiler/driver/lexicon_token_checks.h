// Warns about lexicon entries and rule literals that can never match
// because the language's tokenizer cuts their text where they have no
// blank.
//
// An entry is split into words only at its blanks, and each word must
// match one token of the text. The tokenizer also cuts inside a word:
// letters and digits come apart ("A4" is "A" and "4", while "4x" stays
// one word) and so do most signs. Which cuts it makes is the language's
// own, so an entry is tried with the compilation's analyzer (the one the
// option "language" opens): an entry of which a word becomes several
// tokens is reported (code kSplitEntryCode) at the entry, with the entry
// written as the tokenizer splits it; a literal or a stem of a rule token
// likewise, at its token, the advice written as it parses (quotes inside
// escaped). The stem checks pass over what is reported here, so that one
// mistake gets one message. Without an analyzer nothing is checked. An
// entry whose pattern characters are all escaped ("C\+\+",
// "Node\.js") is tried with the text it spells; entries that are patterns,
// and words made only of letters or only of digits (which no tokenizer
// cuts), are not analysed.
//
// A literal or a stem written as a pattern is tried with the texts it
// spells (literal_samples.h): when the tokenizer cuts every one of them,
// or every one that takes one of its alternatives (or a part that may be
// left out), it is reported likewise, with a text it spells and the words
// that text becomes, and with the pattern written with blanks at the cuts
// when that pattern is one whose texts the tokenizer does not cut
// ("([0-9]){1,2}:([0-9]){2}" as "([0-9]){1,2} : ([0-9]){2}", "(not|don\'t)"
// as "(not|do n\'t)"). A pattern that spells too many texts is not tried.

#ifndef KAVERO_COMPILER_DRIVER_LEXICON_TOKEN_CHECKS_H_
#define KAVERO_COMPILER_DRIVER_LEXICON_TOKEN_CHECKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "api/client_analyzer.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {
namespace analytics {

constexpr std::int64_t kSplitEntryCode = 0x4000;

// Checks the entries of every lexicon and the literals of every rule of
// one source's tree, reporting each at the place the parse gave it;
// nothing without an analyzer on the blackboard.
void check_entry_tokens(Blackboard& blackboard, const ast::node::Root& root);

// The words the tokenizer makes of the text that an entry, a literal or a
// stem spells, when it cuts some word of it (so that it never matches);
// empty otherwise, and for a pattern.
std::vector<std::string> cut_words(const omr::analyzer::Analyzer& analyzer,
                                   const std::string& written);

// The tokens the analyzer makes of the text, in order.
std::vector<std::string> tokens_of(const omr::analyzer::Analyzer& analyzer,
                                   const std::string& text);

// Whether some word (blank-separated) of the text mixes letters, digits
// and other signs, so that a tokenizer may cut it.
bool may_be_cut(const std::string& text);

}  // namespace analytics
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_LEXICON_TOKEN_CHECKS_H_
