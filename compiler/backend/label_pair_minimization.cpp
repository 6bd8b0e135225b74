#include "compiler/backend/label_pair_minimization.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <fst/encode.h>
#include <fst/minimize.h>

#include "compiler/backend/merged_states.h"

namespace zel {
namespace compiler {

namespace {

using Arc = fst::StdArc;
using StateId = Arc::StateId;

// The states reachable from the start, each after every state its arcs lead
// to; false when a cycle is met.
bool states_from_the_end(const fst::StdVectorFst& network, std::vector<StateId>* order) {
  enum Mark : uint8_t { kNew, kOpen, kDone };
  std::vector<uint8_t> marks(static_cast<size_t>(network.NumStates()), kNew);
  // Each open state with the index of its next arc to follow.
  std::vector<std::pair<StateId, size_t>> open;
  open.emplace_back(network.Start(), 0);
  marks[static_cast<size_t>(network.Start())] = kOpen;
  while (!open.empty()) {
    const StateId state = open.back().first;
    const size_t next = open.back().second;
    if (next == network.NumArcs(state)) {
      marks[static_cast<size_t>(state)] = kDone;
      order->push_back(state);
      open.pop_back();
      continue;
    }
    ++open.back().second;
    fst::ArcIterator<fst::StdVectorFst> arcs(network, state);
    arcs.Seek(next);
    const StateId target = arcs.Value().nextstate;
    const uint8_t mark = marks[static_cast<size_t>(target)];
    if (mark == kOpen) return false;
    if (mark == kNew) {
      marks[static_cast<size_t>(target)] = kOpen;
      open.emplace_back(target, 0);
    }
  }
  return true;
}

// Merges the states of an acyclic network with the same continuations,
// taking them from the last ones back to the start, so that every state's
// continuations are merged states already when it is looked at. A state
// that reaches no final state is dropped with the arcs into it.
void minimize_acyclic(fst::StdVectorFst& network, const std::vector<StateId>& order) {
  constexpr StateId kDropped = fst::kNoStateId;
  std::vector<StateId> merged(static_cast<size_t>(network.NumStates()), kDropped);
  MergedStates states(order.size());
  std::vector<Arc> arcs;
  for (const StateId state : order) {
    arcs.clear();
    for (fst::ArcIterator<fst::StdVectorFst> it(network, state); !it.Done(); it.Next()) {
      Arc arc = it.Value();
      arc.nextstate = merged[static_cast<size_t>(arc.nextstate)];
      if (arc.nextstate != kDropped) arcs.push_back(arc);
    }
    const Arc::Weight final = network.Final(state);
    if (arcs.empty() && final == Arc::Weight::Zero()) continue;
    merged[static_cast<size_t>(state)] = states.find_or_add(final, arcs);
  }

  // The merged states were made from the end back; numbered the other way
  // round, the start is state 0 and every arc leads to a higher number.
  states.write(merged[static_cast<size_t>(network.Start())], &network);
}

}  // namespace

void minimize_label_pairs(fst::StdVectorFst& network) {
  if (network.Start() == fst::kNoStateId) {
    network.DeleteStates();
    return;
  }
  std::vector<StateId> order;
  order.reserve(static_cast<size_t>(network.NumStates()));
  if (states_from_the_end(network, &order)) {
    minimize_acyclic(network, order);
    return;
  }
  fst::EncodeMapper<Arc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(&network, &encoder);
  fst::Minimize(&network);
  fst::Decode(&network, encoder);
}

}  // namespace compiler
}  // namespace zel
