// Compile-time checks of the arguments of the built-in rule functions and
// of the attributes the runtime reads as patterns.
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

// What is wrong with the value `written` (quotes included) of the
// attribute `key` of a concept named `function` when the runtime reads it
// as a pattern; empty when it compiles or is no pattern there.
std::string attribute_pattern_fault(const std::string& function, const std::string& key,
                                    const std::string& written);

namespace parser {
namespace action {

// Reports, at its key, every argument of the assignment (a call of a
// built-in function) that the function would not read, and a value of
// "pos" (of any concept) that does not compile. `range` is the
// attribute list as written, between the parentheses.
void check_function_arguments(const ast::node::AssignCaptureGroup& assignment,
                              const SourceRange& range);

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_FUNCTION_ARGUMENTS_H_
