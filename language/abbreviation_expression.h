// One regular expression from a language's word lists: abbreviations,
// apostrophe forms and measures.
//
// A word list is plain text, one entry per line. Bytes 0x20 and 0x00 to 0x0D
// (blank, tab, carriage return, form feed, ...) are trimmed from both ends of
// every line; empty lines and lines starting with "#" are skipped. Every other
// line is one alternative, taken as a pattern of the rule language as it
// stands (nothing escaped, sorted or made unique): "Mr." matches "Mr" and
// any character. Each line is a group of its own: a flag such as "(?i)" on
// one line reaches the end of that line only. A list's ".user" companion (english.abbrev.user for
// english.abbrev) adds its lines after the list's own.

#ifndef KAVERO_LANGUAGE_ABBREVIATION_EXPRESSION_H_
#define KAVERO_LANGUAGE_ABBREVIATION_EXPRESSION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/regex.h"

namespace zel {
namespace kavero {
namespace core {

// The expression of the file and, when it exists, of its ".user" companion.
std::string build_abbreviation_expression(const std::string& file, std::size_t groups = 0);

// The expression of the files in order, after it has been compiled as
// documents run it (compile_list_expression). An expression that does not
// compile raises zel::Exception "Could not load regex pattern invalid
// expression: " + the expression library's message + " in [" + each file
// name followed by ", " + "]"; when one line is at fault, then " (" + its
// file + ", line " + its number + ": " + the line as written + "): " and
// what to write instead. With `groups` (not 0) every line must hold that
// many capture groups (a measure list's three, which are read by their
// places in the line that matched), else the same error names the line and
// how many it holds.
std::string build_abbreviation_expression(const std::vector<std::string>& files,
                                          std::size_t groups = 0);

// The alternatives of every line of the files, in order, each in "(?:"
// and ")", joined by "|";
// without the compile test. A missing file is logged as a warning
// ("Abbreviation file not found: " + name) and adds nothing, also the empty
// name; an error while a file is read is logged ("Could not load
// abbreviation file: " + name) and keeps the lines read before it.
std::string generate_abbreviation_expression(const std::vector<std::string>& files);

// A list's expression compiled as documents run it: each alternative (each
// line of the list) may take the steps of one pattern, and the expression
// those of all of them (zel::kav::rule_regex_of_any), since a list is
// matched against one word at a time, not along a document; a list of
// thousands of short lines is more steps than one pattern may take. Raises
// what rule_regex_of_any raises; an empty expression is the empty Regex.
Regex compile_list_expression(const std::string& expression);

}  // namespace core
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_LANGUAGE_ABBREVIATION_EXPRESSION_H_
