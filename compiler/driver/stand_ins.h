// The syntax check of a source some of whose variable references did not
// resolve.
//
// Such a source cannot be compiled, but its other mistakes are reported in
// the same compile: it is parsed with a stand-in for each reference that
// did not resolve, a short text tried from a fixed list (a name, a group, a
// token, a literal, a number, an attribute, nothing) until the reference's
// place reads. A syntax
// error that only the stand-in caused is not reported, since the
// reference's own error names the mistake; where no stand-in reads, the
// statement that holds the reference is left out of the parse (blanked, so
// that every other place keeps its line and column) and the source is
// read on after it.

#ifndef KAVERO_COMPILER_DRIVER_STAND_INS_H_
#define KAVERO_COMPILER_DRIVER_STAND_INS_H_

#include <string>

#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

class Blackboard;

// Parses the source `written`, whose substitution `resolved`
// (resolve_source_variables) lists references that did not resolve, for
// the Blackboard's compilation under the name `name` (the Blackboard's
// source name and the thread's binding must be set to it). Its diagnostics
// go to the source's list, which is then ordered by place
// (order_by_place). An error is blamed on a reference's stand-in when it
// stands in the reference's statement (up to its ";"), at or after the
// reference and after every other reference read before it. Such an error
// makes the next stand-ins be tried, until one leaves no error to blame on
// the reference and none in its statement before it (where the grammar
// reports a construct that the stand-in made fail). When none does, the error is the source's own if a
// stand-in was read (its error stands past the reference's own place) and
// either its error stands further on than the byte after the reference or
// another stand-in that was read meets the same error; otherwise the
// statement is left out. A warning at a reference's place is the
// stand-in's and is dropped. Every stand-in tried costs one parse of the
// source; a source that would need more than a fixed number of parses has
// the statements of its references not yet settled left out at once.
void check_with_stand_ins(Blackboard& blackboard, const std::string& written,
                          const ast::node::ResolveLocationResult& resolved,
                          const std::string& name);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_STAND_INS_H_
