// The determinisation of the union of acyclic transducers, made directly
// rather than through the library's delayed determinisation.
//
// The library determinises a transducer through three delayed layers (the
// acceptor over label and output-string pairs, the factoring of its final
// strings, the mapping back to labels), each with its own cache of states
// and arcs, and an output string kept per state of every subset. On the
// union of a large lexicon's buckets, whose determinised form has millions
// of states that are mostly one bucket state each, that costs several
// times the network in memory and most of a build's time. This does the
// same work over one table of subsets and writes the result at once.
//
// The result is the network the library's determinisation of the union
// makes (the builder's determinize() after its applyUnion(), the new start
// that reads the empty label into the members' starts skipped) up to the
// numbering of its states: every state has the same arcs in the same
// order, the same final weight, and leads where the library's state leads:
//   - a state's arcs in increasing order of input label (the empty label
//     taken as a label like any other), each writing the first label of
//     what all its paths write next when they all begin with the same
//     label, nothing otherwise; what is left stays with the state reached;
//   - a state where the input may end with output left to write has, after
//     its arcs, one arc of the subsequential label (key 1) per label left,
//     the last into a final state of its own.
// So a minimisation over label pairs (label_pair_minimization.h), which
// numbers the states by the network's shape and arc order alone, makes the
// same network of either.
//
// It declines (answers false, `result` unspecified) where that could not
// hold, and the caller uses the library: a member with a cycle (the
// minimisation of a cyclic network depends on its numbering), a weight
// other than One or Zero, or two paths of one input with different outputs
// (which the library reports as an error).

#ifndef KAVERO_COMPILER_BACKEND_UNION_DETERMINIZATION_H_
#define KAVERO_COMPILER_BACKEND_UNION_DETERMINIZATION_H_

#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/network_budget.h"

namespace zel {
namespace compiler {

// `members` share their symbol tables; `result` is cleared first and keeps
// its own tables. The subsequential label is key 1 of the input table.
//
// The work (a state and the arcs of its subset's elements for every subset)
// is counted against the meter as the library's determinisation is
// (core-afst/network_budget.h): acyclic members may still unite into a
// union whose deterministic form is exponential in them (the n-th letter
// from the end, one entry for each n). Past the meter's allowance for the
// members' size the construction stops at once and raises
// afst::NetworkTooLarge, `result` unspecified; what a union that fits did
// is charged to the meter.
bool determinize_union(const std::vector<const fst::StdVectorFst*>& members,
                       fst::StdVectorFst* result, afst::GrowthMeter& meter);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_UNION_DETERMINIZATION_H_
