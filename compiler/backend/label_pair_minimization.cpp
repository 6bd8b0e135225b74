#include "compiler/backend/label_pair_minimization.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

bool arc_less(const Arc& a, const Arc& b) {
  if (a.ilabel != b.ilabel) return a.ilabel < b.ilabel;
  if (a.olabel != b.olabel) return a.olabel < b.olabel;
  if (a.nextstate != b.nextstate) return a.nextstate < b.nextstate;
  return a.weight.Value() < b.weight.Value();
}

bool same_arc(const Arc& a, const Arc& b) {
  return a.ilabel == b.ilabel && a.olabel == b.olabel && a.nextstate == b.nextstate &&
         a.weight.Value() == b.weight.Value();
}

uint64_t mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash;
}

uint64_t bits_of(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t hash_of(Arc::Weight final, const Arc* begin, const Arc* end) {
  uint64_t hash = bits_of(final.Value());
  for (const Arc* arc = begin; arc != end; ++arc) {
    hash = mix(hash, static_cast<uint32_t>(arc->ilabel));
    hash = mix(hash, static_cast<uint32_t>(arc->olabel));
    hash = mix(hash, static_cast<uint32_t>(arc->nextstate));
    hash = mix(hash, bits_of(arc->weight.Value()));
  }
  return hash;
}

// The merged states, their arcs kept one after another in one array, with
// an open-addressing table that finds a state by its continuations.
class MergedStates {
 public:
  explicit MergedStates(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, kEmpty);
    finals_.reserve(expected);
    first_arc_.reserve(expected + 1);
    first_arc_.push_back(0);
  }

  // The merged state with these continuations, added when new.
  StateId find_or_add(Arc::Weight final, const std::vector<Arc>& arcs) {
    const uint64_t hash = hash_of(final, arcs.data(), arcs.data() + arcs.size());
    const size_t mask = slots_.size() - 1;
    for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
      const StateId held = slots_[slot];
      if (held == kEmpty) {
        const StateId added = static_cast<StateId>(finals_.size());
        finals_.push_back(final);
        arcs_.insert(arcs_.end(), arcs.begin(), arcs.end());
        first_arc_.push_back(arcs_.size());
        slots_[slot] = added;
        if (finals_.size() * 2 > slots_.size()) grow();
        return added;
      }
      if (equal(held, final, arcs)) return held;
    }
  }

  StateId size() const { return static_cast<StateId>(finals_.size()); }
  Arc::Weight final(StateId state) const { return finals_[static_cast<size_t>(state)]; }
  const Arc* arcs_begin(StateId state) const {
    return arcs_.data() + first_arc_[static_cast<size_t>(state)];
  }
  const Arc* arcs_end(StateId state) const {
    return arcs_.data() + first_arc_[static_cast<size_t>(state) + 1];
  }

 private:
  static constexpr StateId kEmpty = -1;

  bool equal(StateId state, Arc::Weight final, const std::vector<Arc>& arcs) const {
    if (!(finals_[static_cast<size_t>(state)].Value() == final.Value())) return false;
    const Arc* begin = arcs_begin(state);
    const Arc* end = arcs_end(state);
    if (static_cast<size_t>(end - begin) != arcs.size()) return false;
    for (size_t i = 0; i < arcs.size(); ++i) {
      if (!same_arc(begin[i], arcs[i])) return false;
    }
    return true;
  }

  // Twice the slots; every state is placed again by its continuations.
  void grow() {
    std::vector<StateId> old(slots_.size() * 2, kEmpty);
    slots_.swap(old);
    const size_t mask = slots_.size() - 1;
    for (StateId state = 0; state < size(); ++state) {
      const uint64_t hash =
          hash_of(finals_[static_cast<size_t>(state)], arcs_begin(state), arcs_end(state));
      size_t slot = static_cast<size_t>(hash) & mask;
      while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
      slots_[slot] = state;
    }
  }

  std::vector<StateId> slots_;
  std::vector<Arc::Weight> finals_;
  std::vector<size_t> first_arc_;
  std::vector<Arc> arcs_;
};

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
    std::sort(arcs.begin(), arcs.end(), arc_less);
    merged[static_cast<size_t>(state)] = states.find_or_add(final, arcs);
  }

  // The merged states were made from the end back; numbered the other way
  // round, the start is state 0 and every arc leads to a higher number.
  const StateId start = merged[static_cast<size_t>(network.Start())];
  const StateId count = states.size();
  fst::StdVectorFst result;
  result.SetInputSymbols(network.InputSymbols());
  result.SetOutputSymbols(network.OutputSymbols());
  if (start != kDropped) {
    result.ReserveStates(count);
    for (StateId i = 0; i < count; ++i) result.AddState();
    for (StateId i = 0; i < count; ++i) {
      const StateId from = count - 1 - i;
      result.SetFinal(i, states.final(from));
      const Arc* end = states.arcs_end(from);
      result.ReserveArcs(i, static_cast<size_t>(end - states.arcs_begin(from)));
      for (const Arc* arc = states.arcs_begin(from); arc != end; ++arc) {
        Arc copy = *arc;
        copy.nextstate = count - 1 - arc->nextstate;
        result.AddArc(i, copy);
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
