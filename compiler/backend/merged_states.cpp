/*
 * Merges equal states through a hash table that holds only state numbers; the final weights and
 * arcs themselves lie in flat arrays indexed by those numbers. A lookup sorts the arcs, hashes
 * them with the final weight and probes until it meets an equal state or a free slot. Because arcs
 * are compared by target number, targets must be merged before the states that lead to them.
 * Writing out reverses the numbering.
 */
#include "compiler/backend/merged_states.h"

#include <algorithm>
#include <cstring>

namespace zel {
namespace compiler {

namespace {

using Arc = MergedStates::Arc;
using StateId = MergedStates::StateId;

// Orders by all four fields same_arc compares, so equal lists given in different orders can be
// matched position by position.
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

// The result depends on the order of the arcs, so they must be sorted first. Lookup and grow()
// both hash through here, which lets a state be found again after the table has grown.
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

}  // namespace

MergedStates::MergedStates(size_t expected) {
  // A power of two, so that size minus one works as a mask: expected 20 gives 64, the first
  // doubling of 16 that reaches 40.
  size_t capacity = 16;
  while (capacity < expected * 2) capacity *= 2;
  slots_.assign(capacity, kEmpty);
  finals_.reserve(expected);
  first_arc_.reserve(expected + 1);
  // The leading 0 lets the arcs of state s always run from first_arc_[s] up to first_arc_[s + 1].
  first_arc_.push_back(0);
}

StateId MergedStates::find_or_add(Arc::Weight final, std::vector<Arc>& arcs) {
  std::sort(arcs.begin(), arcs.end(), arc_less);
  const uint64_t hash = hash_of(final, arcs.data(), arcs.data() + arcs.size());
  const size_t mask = slots_.size() - 1;
  // Linear probing ends because at least half of the slots are free whenever a lookup starts.
  for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const StateId held = slots_[slot];
    if (held == kEmpty) {
      const StateId added = static_cast<StateId>(finals_.size());
      finals_.push_back(final);
      arcs_.insert(arcs_.end(), arcs.begin(), arcs.end());
      first_arc_.push_back(arcs_.size());
      slots_[slot] = added;
      // With 16 slots the ninth state triggers this, as 18 exceeds 16. The state's weight and arcs
      // are already stored, which grow() needs to place it again.
      if (finals_.size() * 2 > slots_.size()) grow();
      return added;
    }
    if (equal(held, final, arcs)) return held;
  }
}

bool MergedStates::equal(StateId state, Arc::Weight final, const std::vector<Arc>& arcs) const {
  if (!(finals_[static_cast<size_t>(state)].Value() == final.Value())) return false;
  const Arc* begin = arcs_begin(state);
  const Arc* end = arcs_end(state);
  if (static_cast<size_t>(end - begin) != arcs.size()) return false;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (!same_arc(begin[i], arcs[i])) return false;
  }
  return true;
}

void MergedStates::grow() {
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

void MergedStates::write(StateId start, fst::StdVectorFst* network) const {
  network->DeleteStates();
  if (start == fst::kNoStateId) return;
  const StateId count = size();
  network->ReserveStates(count);
  for (StateId i = 0; i < count; ++i) network->AddState();
  for (StateId i = 0; i < count; ++i) {
    // With three states, 2 becomes 0 and an arc from 1 to 0 becomes one from 1 to 2. States that
    // start does not reach are written too.
    const StateId from = count - 1 - i;
    network->SetFinal(i, finals_[static_cast<size_t>(from)]);
    const Arc* end = arcs_end(from);
    network->ReserveArcs(i, static_cast<size_t>(end - arcs_begin(from)));
    for (const Arc* arc = arcs_begin(from); arc != end; ++arc) {
      Arc copy = *arc;
      copy.nextstate = count - 1 - arc->nextstate;
      network->AddArc(i, copy);
    }
  }
  network->SetStart(count - 1 - start);
}

}  // namespace compiler
}  // namespace zel
