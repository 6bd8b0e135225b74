// Test helper: a reference matcher for rules, to hold the engine's matching
// against.
//
// The engine matches a rule through a chain of its own: the compiler turns
// the rule into a transducer, the pre-test and the candidate indexes decide
// where it may run, and one of two matchers walks the transducer. A test that
// compares two parts of that chain with each other cannot see a fault that
// both share. The reference matcher shares nothing with it: it interprets
// the rule's syntax tree, as the parser gives it, directly over a sentence's
// tokens and concepts, by plain backtracking, as the rule language is
// written down in docs/rule-language.md:
//
//   - a token matches one word that passes all its tests: the literal and
//     the stem are patterns that must match the whole text (groups with
//     alternatives and repetitions, "." for any character, character
//     classes, escapes), the stem and the part of speech of one reading;
//     a part of speech names a family (Nn), or a tag and the tags below it
//     (Nn-Pl, V-Pres covers V-Pres-3-Sg); a property is the word's or one of
//     its readings'; a length counts the literal's bytes. A literal or stem
//     of several words stands for as many tokens in a row, each with the
//     token's other tests and its repetition;
//   - a concept reference matches every concept of that name that begins at
//     the word and passes the attribute tests (a quoted value equals some
//     value of the key, a value between slashes is a regular expression some
//     value matches as a whole); the match goes on after the concept;
//   - brackets after a concept look inside it: the inner pattern must match
//     within the concept (from its first word with "^" after "[", up to its
//     last with "^" before "]"). Of the inner matches whose elements take
//     words from the same word on, those that reach farthest stand ("..."
//     takes its farthest word there as outside, ".." its nearest); of
//     those, the one whose captures enclose the most words gives the
//     captures, the leftmost of equals;
//   - a capture makes a concept of what its elements matched, when they
//     matched a word or more;
//   - "..": the nearest place after which the rest of the pattern matches
//     (the rest of the rule, or of the inner pattern inside brackets), also
//     where the rest takes no word there, so that the gap took the last
//     words and the path is no match (see below): the gap does not grow past
//     it; "...": any number of words between; ".?" as "..";
//   - a group's members are alternatives ("|"), or stand in any order next
//     to each other ("%"), with the nearest gap between them ("%%": after
//     each member, the nearest place where one of the members not matched
//     yet and the rest match, and not where the member before the gap
//     begins again, with a word, in the gap or fewer words after that one
//     than the gap holds), or with any words between them ("%%%");
//   - "?", "*", "+", "{n}" and "{n,m}" repeat the element before them;
//   - a negation lets the rule go on where its elements (tokens and
//     concepts in a row) do not match at the next word, also where no word
//     follows.
//
// A match begins at the first word that one of its elements matched and
// ends at the last: a gap never stands at a match's edge. Before an element
// took a word a gap takes none, and a path whose last words a gap took is
// no match (the same path with the gap stopped before them is). Inside a
// concept's brackets and in a negation, gaps reach the ends of what is
// searched.
//
// A match is the rule's own capture and every non-empty capture inside it,
// in the order they begin along the match, each with its name and its word
// span. The matches of a rule are all the distinct ones at every start, as
// the engine gives them before the matches that overlap are settled.

#ifndef KAVERO_MATCHER_REFERENCE_MATCHER_TESTUTIL_H_
#define KAVERO_MATCHER_REFERENCE_MATCHER_TESTUTIL_H_

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/annotation.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace kavero {
namespace testing {

struct ReferenceReading {
  std::string stem;
  std::string pos;
  std::vector<std::string> properties;
};

struct ReferenceToken {
  std::string literal;
  std::vector<ReferenceReading> readings;
  std::vector<std::string> properties;
};

struct ReferenceConcept {
  std::string name;
  // The words it covers: [first, end).
  size_t first = 0;
  size_t end = 0;
  // (key, value) pairs.
  std::vector<std::pair<std::string, std::string>> attributes;
};

// One sentence as the reference reads it: its words in order and its
// concepts (in the order of the sentence's list).
struct ReferenceSentence {
  std::vector<ReferenceToken> tokens;
  std::vector<ReferenceConcept> concepts;
};

// The sentence's tokens and its live concepts whose names `names` holds.
ReferenceSentence read_reference_sentence(const Sentence& sentence,
                                          const std::set<std::string>& names);

// One capture of a match: its name and the words [begin, end).
struct ReferenceCapture {
  std::string name;
  size_t begin = 0;
  size_t end = 0;
};
using ReferenceMatch = std::vector<ReferenceCapture>;

// Every distinct match of the rule over the sentence.
std::vector<ReferenceMatch> reference_matches(const compiler::ast::node::Rule& rule,
                                              const ReferenceSentence& sentence);

// The same within a budget of `budget` steps (elements tried, at any depth
// of the search): when the search needs more, it stops, `*bound_reached`
// is set and no match is given.
std::vector<ReferenceMatch> reference_matches(const compiler::ast::node::Rule& rule,
                                              const ReferenceSentence& sentence, size_t budget,
                                              bool* bound_reached);

// The captures that each match keeps, where it can take its words in
// several ways: of the matches with the same own capture (the first), the
// one whose captures begin first in the text (compared in their order, the
// first pair that begins at different words decides; a capture begins
// before none, so of two sets alike so far the one with more captures),
// then, of those whose captures all begin at the same words, the one whose
// first capture to end at another word is the longer, then the one whose
// first capture of another name has the name that sorts first. With
// `shortest_captures` (a capture asks for the shortest match, which turns
// "the longer" around), the matches decided by where the captures end are
// not given.
std::vector<ReferenceMatch> kept_captures(const std::vector<ReferenceMatch>& matches,
                                          bool shortest_captures);

// Whether the words and concepts the rule needs are all in the sentence, so
// that the rule runs in a pass over it: every token and concept that a
// match cannot do without (one of each set of alternatives; nothing of an
// optional element, a negation or a token that takes any word), each
// somewhere in the sentence, in any order. A literal of several words
// needs each of them ("(left|sailed from)" those of one alternative); a
// concept with brackets needs its inner elements
// too; attribute tests are not read.
bool reference_needs_met(const compiler::ast::node::Rule& rule, const ReferenceSentence& sentence);

// Each capture as its name, its span and its words, joined by blanks:
// Thing[2,4)"big dog" Size[2,3)"big".
std::string match_text(const ReferenceMatch& match, const ReferenceSentence& sentence);

}  // namespace testing
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_REFERENCE_MATCHER_TESTUTIL_H_
