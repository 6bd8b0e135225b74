#include "compiler/backend/label_pair_minimization.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fst/encode.h>
#include <fst/minimize.h>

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

void append(std::string& key, const void* data, size_t size) {
  key.append(static_cast<const char*>(data), size);
}

// One state of the minimised network.
struct MergedState {
  Arc::Weight final;
  // The arcs' next states are indexes of merged states.
  std::vector<Arc> arcs;
};

// Merges the states of an acyclic network with the same continuations,
// taking them from the last ones back to the start, so that every state's
// continuations are merged states already when it is looked at. A state
// that reaches no final state is dropped with the arcs into it.
void minimize_acyclic(fst::StdVectorFst& network, const std::vector<StateId>& order) {
  constexpr StateId kDropped = fst::kNoStateId;
  std::vector<StateId> merged(static_cast<size_t>(network.NumStates()), kDropped);
  std::vector<MergedState> states;
  std::unordered_map<std::string, StateId> by_continuations;
  by_continuations.reserve(order.size());
  std::string key;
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
    std::sort(arcs.begin(), arcs.end(), [](const Arc& a, const Arc& b) {
      if (a.ilabel != b.ilabel) return a.ilabel < b.ilabel;
      if (a.olabel != b.olabel) return a.olabel < b.olabel;
      if (a.nextstate != b.nextstate) return a.nextstate < b.nextstate;
      return a.weight.Value() < b.weight.Value();
    });
    key.clear();
    const float final_value = final.Value();
    append(key, &final_value, sizeof final_value);
    for (const Arc& arc : arcs) {
      const float weight = arc.weight.Value();
      append(key, &arc.ilabel, sizeof arc.ilabel);
      append(key, &arc.olabel, sizeof arc.olabel);
      append(key, &weight, sizeof weight);
      append(key, &arc.nextstate, sizeof arc.nextstate);
    }
    const auto found = by_continuations.emplace(key, static_cast<StateId>(states.size()));
    if (found.second) states.push_back({final, arcs});
    merged[static_cast<size_t>(state)] = found.first->second;
  }

  // The merged states were made from the end back; numbered the other way
  // round, the start is state 0 and every arc leads to a higher number.
  const StateId start = merged[static_cast<size_t>(network.Start())];
  const StateId count = static_cast<StateId>(states.size());
  fst::StdVectorFst result;
  result.SetInputSymbols(network.InputSymbols());
  result.SetOutputSymbols(network.OutputSymbols());
  if (start != kDropped) {
    result.ReserveStates(count);
    for (StateId i = 0; i < count; ++i) result.AddState();
    for (StateId i = 0; i < count; ++i) {
      const MergedState& from = states[static_cast<size_t>(count - 1 - i)];
      result.SetFinal(i, from.final);
      result.ReserveArcs(i, from.arcs.size());
      for (Arc arc : from.arcs) {
        arc.nextstate = count - 1 - arc.nextstate;
        result.AddArc(i, arc);
      }
    }
    result.SetStart(count - 1 - start);
  }
  network = result;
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
