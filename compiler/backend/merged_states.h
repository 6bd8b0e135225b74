// States of an acyclic network kept by their continuations: a state is
// added once for each distinct final weight and list of arcs, so that a
// network whose states are added after the states their arcs lead to
// (from the end back to the start) comes out with every two states of the
// same continuations merged, the minimal network of its label pairs.
//
//   MergedStates states(expected_states);
//   std::vector<fst::StdArc> arcs;   // the arcs of a state, into merged states
//   fst::StdArc::StateId leaf = states.find_or_add(fst::StdArc::Weight::One(), arcs);
//   ...
//   states.write(start, &network);
//
// The arcs of a state are kept in one order (by input label, output label,
// target, weight), whatever order they are given in, so the states written
// are numbered by the network's shape and the order states were added in.

#ifndef KAVERO_COMPILER_BACKEND_MERGED_STATES_H_
#define KAVERO_COMPILER_BACKEND_MERGED_STATES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include <fst/vector-fst.h>

namespace zel {
namespace compiler {

class MergedStates {
 public:
  using Arc = fst::StdArc;
  using StateId = Arc::StateId;

  explicit MergedStates(size_t expected);

  // The merged state with these continuations, added when new. The arcs
  // lead to merged states; they are sorted in place.
  StateId find_or_add(Arc::Weight final, std::vector<Arc>& arcs);

  StateId size() const { return static_cast<StateId>(finals_.size()); }

  // Makes `network` the merged states, keeping its symbol tables: numbered
  // the other way round from the order they were added in, so that `start`
  // (kNoStateId: the empty network) is state 0 when it was added last and
  // every arc leads to a higher number.
  void write(StateId start, fst::StdVectorFst* network) const;

 private:
  static constexpr StateId kEmpty = -1;

  const Arc* arcs_begin(StateId state) const {
    return arcs_.data() + first_arc_[static_cast<size_t>(state)];
  }
  const Arc* arcs_end(StateId state) const {
    return arcs_.data() + first_arc_[static_cast<size_t>(state) + 1];
  }
  bool equal(StateId state, Arc::Weight final, const std::vector<Arc>& arcs) const;
  // Twice the slots; every state is placed again by its continuations.
  void grow();

  std::vector<StateId> slots_;
  std::vector<Arc::Weight> finals_;
  std::vector<size_t> first_arc_;
  std::vector<Arc> arcs_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_MERGED_STATES_H_
