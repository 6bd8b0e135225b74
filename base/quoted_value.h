// Quoted attribute values: how a rule writes the text of an attribute or of
// a condition, and how the compiled domain carries it to the runtime.
//
// A quoted value is a text between double quotes in which a backslash
// escapes a backslash or a double quote: \\ stands for one backslash, \"
// for a double quote. Any other backslash stands for itself (\n is a
// backslash and an n), so that patterns and paths read as written. The
// value ends at the first double quote that no backslash escapes; a
// backslash always takes the character after it along, so "a\\" ends after
// the second backslash and "a\"" holds a quote.
//
// A triple-quoted value ("""text""") takes its text as it stands, without
// escapes; it ends at the first three double quotes in a row.
//
// The compiler's grammars, the runtime's attribute readers and these
// functions follow the same rule, so that a value comes back from a
// compiled domain as the rule wrote it.

#ifndef KAVERO_BASE_QUOTED_VALUE_H_
#define KAVERO_BASE_QUOTED_VALUE_H_

#include <string>
#include <string_view>

namespace zel {

// The text between double quotes, every backslash and double quote
// escaped. A quoted value holds at least one character: the quoted form of
// the empty text, two double quotes, reads as those two characters.
std::string quote_attribute_value(std::string_view text);

// The text of a whole written value: a quoted value ("...", at least one
// character between the quotes) with its escapes read, or a triple-quoted
// value ("""...""", at least one character between) as it stands. False,
// with `text` unchanged, for anything else.
bool read_quoted_attribute_value(std::string_view written, std::string& text);

}  // namespace zel

#endif  // KAVERO_BASE_QUOTED_VALUE_H_
