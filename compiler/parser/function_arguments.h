// Compile-time checks of the arguments of the built-in rule functions, of
// the attributes the runtime reads as patterns, and of the values of the
// settings a concept is given ("match", "pos", "inherit", "_condition").
//
// "_tokens" of kav::rewrite is read at run time as JSON: a list of token
// objects. The value of "pos" of any concept, every argument of kav::filter
// and kav::delete (the "concept" they select and the attributes they
// remove), and the "from", "to" and "attributes" of kav::push_att are,
// between slashes, patterns of the rule language, compiled when the
// concept is made. An argument that would not read fails the call on every
// document the rule matches; it is reported when the source compiles
// instead, at the argument's key, a pattern with the words and the check
// of a rule condition's (matcher::pattern_fault). (The scope of
// kav::anaphora is checked by the back end.) Formatted values (f"...") are
// made at run time and are not checked.

#ifndef KAVERO_COMPILER_PARSER_FUNCTION_ARGUMENTS_H_
#define KAVERO_COMPILER_PARSER_FUNCTION_ARGUMENTS_H_

#include <cstdint>
#include <string>

#include "compiler/parser/source_range.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

// What is wrong with the argument `key`, written `written` (as the
// attribute list holds it: quotes included), of the function; empty when
// the function reads it.
std::string function_argument_fault(const std::string& function, const std::string& key,
                                    const std::string& written);

// The code of the warning at a setting's value that the setting does not
// take.
constexpr std::int64_t kSettingValueCode = 0x40000;

// Whether the attribute `key` of a concept named `name` is a setting the
// library reads off the new concept rather than an attribute it keeps:
// "match", "pos", "inherit" and "_condition" of a concept; "match" and
// "_condition" of the call of a rule function; none of a plugin's call.
bool is_setting(const std::string& name, const std::string& key);

// What is wrong with the value `written` (quotes included) of the setting
// `key`, as the library would read it: "match" takes only "shortest"; "pos"
// the part-of-speech families of the concept's words joined ("DetAdjNn",
// blanks dropped) or a pattern between slashes (checked as a pattern);
// "inherit" "true", "Name[n]" or "Name[n].key"; "_condition" "key=value".
// Empty when the setting takes it, and for a formatted value (made at run
// time).
std::string setting_value_fault(const std::string& key, const std::string& written);

// What is wrong with the value `written` (quotes included) of the
// attribute `key` of a concept named `function` when the runtime reads it
// as a pattern; empty when it compiles or is no pattern there.
std::string attribute_pattern_fault(const std::string& function, const std::string& key,
                                    const std::string& written);

namespace parser {
namespace action {

// Reports, at its key, every argument of the assignment (a call of a
// built-in function) that the function would not read, and a value of
// "pos" (of any concept) that does not compile; and, at its value as a
// warning (kSettingValueCode), the value of a setting that the setting does
// not take. `range` is the attribute list as written, between the
// parentheses. Keeps where each value stands in the assignment's
// value_places.
void check_function_arguments(ast::node::AssignCaptureGroup& assignment,
                              const SourceRange& range);

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_FUNCTION_ARGUMENTS_H_
