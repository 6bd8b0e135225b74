// Minimisation of a transducer as an acceptor over (input, output) label
// pairs: states whose continuations (arcs with their labels, weights and
// continuations, and the final weight) are the same become one state, and
// states from which no final state is reached are dropped. The relation
// the network accepts is kept; on a network that is deterministic on its
// label pairs the result is the minimal such network.
//
// Unlike the library's transducer minimisation it moves no output toward
// the start and needs no string arithmetic, so it costs a fraction of it.
// An acyclic network (every lexicon of plain entries) is minimised in one
// pass from the last states back to the start, each state looked up by its
// continuations among those seen; a network with a cycle goes through the
// library's acceptor minimisation of the encoded pairs.
//
//   fst::StdVectorFst net = ...;   // "ab" -> "x" and "cb" -> "x"
//   zel::compiler::minimize_label_pairs(net);   // the two "b" arcs meet
//
// The states are numbered anew (the start is state 0 when there is one);
// symbol tables are kept.

#ifndef KAVERO_COMPILER_BACKEND_LABEL_PAIR_MINIMIZATION_H_
#define KAVERO_COMPILER_BACKEND_LABEL_PAIR_MINIMIZATION_H_

#include <fst/vector-fst.h>

namespace zel {
namespace compiler {

void minimize_label_pairs(fst::StdVectorFst& network);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_LABEL_PAIR_MINIMIZATION_H_
