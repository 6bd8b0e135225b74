// Rule-language patterns drawn for the tests of the places that search a
// text for one: alternatives of words whose UTF-8 forms share their first
// bytes, in several scripts, written as characters or as code points, in
// a group or at the top, with text before or after them, as a class, as a
// range of characters and under "(?i)". Each knows the texts it stands
// for, so that what a search must find in a text is told by where those
// texts occur in it.

#ifndef KAVERO_BASE_DRAWN_PATTERN_TESTUTIL_H_
#define KAVERO_BASE_DRAWN_PATTERN_TESTUTIL_H_

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace zel {
namespace testing {

struct DrawnPattern {
  // The pattern as a condition writes it (between the slashes).
  std::string text;
  // The same pattern as a literal of a rule writes it; empty when a
  // literal cannot ("(?i)").
  std::string literal;
  // Every text the pattern matches as a whole.
  std::vector<std::string> words;

  // Whether one of the words occurs in the text.
  bool found_in(const std::string& text) const;
};

// The code point in upper-case hexadecimal digits, as \x{...} writes it.
std::string hex(char32_t c);

// The characters that Unicode's simple case folding makes one, by each
// character that has any: all of them, itself among them.
const std::map<char32_t, std::vector<char32_t>>& case_partners();

// The families of words the patterns are drawn from: the words of one
// family share their first bytes.
const std::vector<std::vector<std::string>>& word_families();

DrawnPattern draw_pattern(std::mt19937& random);

// A text around one of the pattern's words or none, made of pieces of the
// same scripts (words of the families, their first characters) and, when
// `blanks` is set, blanks.
std::string draw_text(std::mt19937& random, const DrawnPattern& pattern, bool blanks);

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_BASE_DRAWN_PATTERN_TESTUTIL_H_
