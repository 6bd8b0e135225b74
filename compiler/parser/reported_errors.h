// What the current source has been reported for, for reporters that must
// not repeat a fault another reporter has named.

#ifndef KAVERO_COMPILER_PARSER_REPORTED_ERRORS_H_
#define KAVERO_COMPILER_PARSER_REPORTED_ERRORS_H_

namespace zel {
namespace compiler {

// Whether the current source of the bound Blackboard holds an error at the
// place (line, column) or after it. A grammar rule that fails because a
// rule inside it failed stops at or before the inner failure, which was
// reported first: such an error repeats the fault, in vaguer words.
bool error_reported_at_or_after(int line, int column);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_REPORTED_ERRORS_H_
