// Regular expressions written in the rule language's notation.
//
// The rule language's texts are UTF-8 and its patterns read characters: a
// "." or a class stands for one whole character, "\u00e9" is "é", and
// "(?i)" folds case as Unicode's simple case folding does. The expression
// library works on bytes, so a pattern is translated, before it is
// compiled, into one that says the same in bytes: every class becomes a
// group of the few sequences of byte ranges that its characters' UTF-8
// forms take ([à-â] becomes (?:\xC3[\xA0-\xA2]), raw bytes), so that a
// class of any width costs a pattern of its own size. Callers that take a
// rule-language pattern (attribute conditions of rules, output filters and
// the other concept and attribute filters, "pos" values, a language's
// abbreviation, apostrophe and measure expressions) compile it with
// zel::kav::rule_regex(), and so read a pattern as the literals of rules
// read theirs. The translated pattern runs on the linear-time engine
// (zel::Regex::Linear): a pattern that compiles is matched in time linear
// in the text, whatever its repetitions, and its match cannot fail.

#ifndef KAVERO_BASE_RULE_PATTERN_H_
#define KAVERO_BASE_RULE_PATTERN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/regex.h"

namespace zel {
namespace kav {

// Translates a rule-language pattern into the expression library's syntax
// over bytes.
//
// Characters: any character of the pattern is itself; one of several bytes
// is written as a group, so that a quantifier after it repeats all of it.
// "." is any one character (not a byte of one). \uHHHH, \UHHHHHHHH, \xHH
// and \x{H...} are the character of that code point. A backslash before
// any other character that is no letter or digit makes it stand for
// itself.
//
// Sets: \d, \w and \s are the ASCII digits, word characters and blanks
// (the vertical tab among them), \p{name} the characters of a Unicode
// general category (\p{L}, \p{Lu}, \p{Nd}) or script (\p{Greek}); \D, \W,
// \S and \P{name} every other character. Each is one whole character,
// inside a class or outside one, and means the same in both.
//
// Other escapes: \n, \t, \r, \f, \v, \a and \e are those control
// characters; \b, \B, \A and \z keep the library's meaning (\b at the
// edge of an ASCII word character); \Q...\E and \C are refused, and so is
// a backslash before a digit (no back-reference, no octal escape; inside a
// class or outside one) and what the library does not know (\Z, ...).
//
// Classes: "[" set "]", or "[^" set "]" for every character not in the
// set. A set lists characters and ranges "a-z" in code-point order (both
// ends included; an escaped character may begin or end one, [\--z]); a
// "-" that begins or ends the set is itself, and the first "]" that no
// backslash escapes ends the class, so a "]" of the set is written \x5D
// or \]. Inside a set, the set escapes above add their characters and
// the control escapes are characters. A stray byte that starts no UTF-8
// character is a member by itself (a range with a stray byte at either
// end ranges over byte values). A negated class holds characters only.
//
// Case: "(?i)" makes the rest of the group it stands in (or of the
// pattern) match every character that Unicode's simple case folding makes
// one with the character written or a member of the set written ("(?i)k"
// also matches the Kelvin sign, "(?i)[à-þ]" also "À" to "Þ"); a negated
// set is every character outside the folded set; "(?-i)" ends it; "(?i:...)" is a group
// under it. The flag is carried out by the translation: the library sees
// the folded sets and no flag. So is "x" (free spacing: blanks and "#"
// comments outside classes are dropped); the flags m, s and U are passed
// on, also when they stand beside "i" or "x" ("(?iU)").
//
// A named group "(?<name>...)" or "(?P<name>...)" is written as the
// library reads it, under "(?i)" as without it.
// Everything else (groups, "|", anchors, quantifiers) is copied as it is;
// what the library does not read (back-references, lookaround, atomic
// groups, possessive quantifiers, counts above 1000) is refused by
// rule_regex().
//
// Raises std::runtime_error with the reason for: a "]" outside a class
// ("invalid expression ] need to be escaped."), a range whose start comes
// after its end ("begin range is bigger then the end range."), an empty
// class, a class with no closing "]", an escape of a code point without its
// digits or beyond Unicode, \p without a known category or script, a
// letter escape that means nothing in a class, \Q, \E and \C, and a named
// class such as [:upper:] (taken only by literals, stems and lexicon
// entries).
std::string convert_range(const std::string& pattern);

// Why the escape whose backslash stands at text[at] is refused in every
// pattern of the rule language (a literal, a stem and a lexicon entry
// among them), in the one wording every place uses: \Q, \E, \C and a
// backslash before a digit; empty for any other escape.
std::string escape_refusal(const std::string& text, std::size_t at);

// The pieces of a text that the separator byte divides where it stands
// outside every class, group and pair of braces and is not escaped, so
// that "[a,b],(c,d),X{2,3},e" divides at its last comma only. Empty pieces
// are left out.
std::vector<std::string> split_pattern_list(const std::string& text, char separator);

// The translated pattern compiled on the linear-time engine, "^" and "$"
// at every line's start and end: the one way every caller of a
// rule-language pattern compiles it, and so the one check of whether a
// pattern is taken. Raises what convert_range() raises, or
// std::runtime_error "The pattern cannot be matched: " and the engine's
// reason for a pattern it refuses, quoting the pattern as written (never
// its translation); counted repetitions nested so that together they
// repeat more than 1000 times are told as such, and so is a program of
// more steps than Regex::kLinearMostSteps.
Regex rule_regex(const std::string& pattern);

// One expression that matches what any of the patterns matches, compiled
// as rule_regex() compiles one: each pattern is translated alone, so that
// its flags and its free-spacing comments ("(?x)City #note") end where it
// ends, and the translations are joined as groups. Its program may take
// the steps of one pattern for each pattern joined. Raises what
// rule_regex() raises for the patterns joined by "|".
Regex rule_regex_of_any(const std::vector<std::string>& patterns);

}  // namespace kav
}  // namespace zel

#endif  // KAVERO_BASE_RULE_PATTERN_H_
