// Regular expressions written in the rule language's notation.
//
// The rule language writes character classes in brackets, as in a[bc]d or
// [a-z]. Its texts are UTF-8, and the expression library works on bytes, so
// a bracket class is rewritten, before it is compiled, into a group that
// matches exactly one of its whole characters: a[bc]d becomes a(?:[bc])d,
// and a range of characters beyond ASCII becomes the few sequences of byte
// ranges that its UTF-8 forms take ([à-â] becomes (?:\xC3[\xA0-\xA2]), raw
// bytes), so that a class of any width costs a pattern of its own size.
// Callers that take a rule-language pattern (a language's abbreviation,
// apostrophe and measure expressions, output filters and the other concept
// and attribute filters) compile zel::Regex(zel::kav::convert_range(text),
// false).

#ifndef KAVERO_BASE_RULE_PATTERN_H_
#define KAVERO_BASE_RULE_PATTERN_H_

#include <regex>
#include <string>

namespace zel {
namespace kav {

// Rewrites the bracket classes of a rule-language pattern into groups.
//
// Outside a class, a backslash and the character after it are copied as they
// are (so an escaped bracket opens no class), and every other byte is copied
// too. Inside a class, the items are: a backslash and a letter or digit (\d,
// \w, \n, ...), kept as written with the meaning the expression library
// gives it; a backslash and any other character, that character; a range
// b-e, every character from b to e in code-point order (surrogates left
// out; a range with a stray byte at either end, the byte values from b to
// e); any other character, itself ("(", ")", "." and "[" included, and "^",
// as the rule language has no negated class). A stray byte that starts no
// UTF-8 character is a member by itself. A class that the text ends before
// its "]" is closed all the same.
//
// The class is written as "(?:" and its alternatives, ")": the characters
// above U+007F as sequences of byte ranges, in code-point order; the single
// bytes (ASCII characters and stray bytes) as one bracket class, every byte
// that is no letter or digit written \xHH, so that nothing in it reads as
// syntax (not under the free-spacing flag either) and a case-insensitive
// expression folds each run of letters onto the other case; then the kept
// escapes. An empty class, "[]", matches the empty text.
//
// Raises std::runtime_error "invalid expression ] need to be escaped." for a
// "]" outside a class, and "begin range is bigger then the end range." for a
// range whose start comes after its end.
std::string convert_range(const std::string& pattern);

// The converted pattern compiled with the standard library's ECMAScript
// grammar, case-sensitive and case-insensitive.
std::regex kav_regex(const std::string& pattern);
std::regex kav_regex_case_insenitive(const std::string& pattern);

}  // namespace kav
}  // namespace zel

#endif  // KAVERO_BASE_RULE_PATTERN_H_
