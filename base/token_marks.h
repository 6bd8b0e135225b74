// The typographic marks that a token's text writes in ASCII.
//
// The tokenizer writes the single quotation marks U+2018 and U+2019 as an
// apostrophe and the en dash U+2013 as a hyphen-minus in every token, so
// that "John’s" reads like "John's". A rule's literals and stems and a
// lexicon's entries are written the same way when they are compiled, so
// that a text written with the marks matches the tokens they become.

#ifndef KAVERO_BASE_TOKEN_MARKS_H_
#define KAVERO_BASE_TOKEN_MARKS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zel {
namespace string {

// The character a token holds for the code point: an apostrophe for U+2018
// and U+2019, a hyphen-minus for U+2013, every other code point itself.
uint32_t token_mark(uint32_t c);

// The UTF-8 text with every code point replaced by its token_mark.
// Malformed UTF-8 raises as utf8::next does.
std::string with_token_marks(std::string_view text);

}  // namespace string
}  // namespace zel

#endif  // KAVERO_BASE_TOKEN_MARKS_H_
