#include "compiler/backend/union_determinization.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fst/properties.h>

namespace zel {
namespace compiler {

namespace {

using Arc = fst::StdArc;
using Label = Arc::Label;
using StateId = Arc::StateId;
using Weight = Arc::Weight;

// The subsequential label: the input of the arcs that write what is left
// where the input ends.
constexpr Label kSubsequential = 1;

// Output strings left to write, each kept once; string 0 is the empty one.
class Strings {
 public:
  Strings() { add({}); }

  int add(const std::vector<Label>& labels) {
    std::string key(reinterpret_cast<const char*>(labels.data()), labels.size() * sizeof(Label));
    const auto found = ids_.find(key);
    if (found != ids_.end()) return found->second;
    const int id = static_cast<int>(strings_.size());
    strings_.push_back(labels);
    ids_.emplace(std::move(key), id);
    return id;
  }
  const std::vector<Label>& get(int id) const { return strings_[static_cast<size_t>(id)]; }

 private:
  std::vector<std::vector<Label>> strings_;
  std::unordered_map<std::string, int> ids_;
};

// One member state with the output its paths still owe.
struct Element {
  int32_t state;  // in the members' joint numbering
  int32_t owed;   // a string of Strings
  bool operator==(const Element& other) const {
    return state == other.state && owed == other.owed;
  }
};

// An element reached over one arc: the arc's input label, and what the
// path owes then (the element's string followed by the arc's output).
struct Step {
  Label label;
  int32_t state;
  int32_t owed;    // the string owed before the arc
  Label output;    // the arc's output, 0 for none
};

uint64_t mix(uint64_t hash, uint64_t value) {
  return hash ^ (value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

// The subsets met so far, their elements kept one after another in one
// array, with an open-addressing table that finds a subset by its elements.
class Subsets {
 public:
  Subsets() : slots_(1024, kEmpty) { first_.push_back(0); }

  // The number of the subset of these elements (sorted by state), added
  // when new; `added` tells which.
  StateId find_or_add(const std::vector<Element>& elements, bool* added) {
    const uint64_t hash = hash_of(elements.data(), elements.data() + elements.size());
    const size_t mask = slots_.size() - 1;
    for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
      const StateId held = slots_[slot];
      if (held == kEmpty) {
        const StateId id = size();
        elements_.insert(elements_.end(), elements.begin(), elements.end());
        first_.push_back(elements_.size());
        slots_[slot] = id;
        if (static_cast<size_t>(size()) * 2 > slots_.size()) grow();
        *added = true;
        return id;
      }
      if (std::equal(begin(held), end(held), elements.begin(), elements.end())) {
        *added = false;
        return held;
      }
    }
  }

  StateId size() const { return static_cast<StateId>(first_.size() - 1); }
  const Element* begin(StateId id) const { return elements_.data() + first_[static_cast<size_t>(id)]; }
  const Element* end(StateId id) const {
    return elements_.data() + first_[static_cast<size_t>(id) + 1];
  }

 private:
  static constexpr StateId kEmpty = -1;

  static uint64_t hash_of(const Element* begin, const Element* end) {
    uint64_t hash = 0;
    for (const Element* element = begin; element != end; ++element) {
      hash = mix(hash, static_cast<uint32_t>(element->state));
      hash = mix(hash, static_cast<uint32_t>(element->owed));
    }
    return hash;
  }

  void grow() {
    std::vector<StateId> slots(slots_.size() * 2, kEmpty);
    slots_.swap(slots);
    const size_t mask = slots_.size() - 1;
    for (StateId id = 0; id < size(); ++id) {
      size_t slot = static_cast<size_t>(hash_of(begin(id), end(id))) & mask;
      while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
      slots_[slot] = id;
    }
  }

  std::vector<StateId> slots_;
  std::vector<size_t> first_;
  std::vector<Element> elements_;
};

class UnionDeterminizer {
 public:
  UnionDeterminizer(const std::vector<const fst::StdVectorFst*>& members,
                    fst::StdVectorFst* result, afst::GrowthMeter& meter)
      : members_(members), result_(*result), meter_(meter) {
    StateId offset = 0;
    for (const fst::StdVectorFst* member : members_) {
      offsets_.push_back(offset);
      offset += member->NumStates();
      input_ += afst::network_size(*member);
    }
    offsets_.push_back(offset);
    allowance_ = meter_.allowance(input_);
  }

  // What the construction did, charged to the meter once it is done.
  void charge() const { meter_.charge(input_, work_, kOperation); }

  bool run() {
    result_.DeleteStates();
    std::vector<Element> start;
    for (size_t i = 0; i < members_.size(); ++i) {
      if (members_[i]->Start() == fst::kNoStateId) continue;
      start.push_back({static_cast<int32_t>(offsets_[i] + members_[i]->Start()), 0});
    }
    if (start.empty()) return true;
    std::sort(start.begin(), start.end(),
              [](const Element& a, const Element& b) { return a.state < b.state; });
    result_.SetStart(states_[static_cast<size_t>(state_of(start))]);
    // The subsets are expanded in the order they were made; each expansion
    // may add more.
    for (StateId next = 0; next < subsets_.size(); ++next) {
      if (!expand(next)) return false;
    }
    return true;
  }

 private:
  // The member and its own state number of a joint state number.
  std::pair<const fst::StdVectorFst*, StateId> member_state(int32_t state) const {
    const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), state);
    const size_t member = static_cast<size_t>(after - offsets_.begin()) - 1;
    return {members_[member], state - offsets_[member]};
  }

  StateId state_of(const std::vector<Element>& elements) {
    bool added = false;
    const StateId id = subsets_.find_or_add(elements, &added);
    if (added) states_.push_back(result_.AddState());
    return id;
  }

  // The first label of the string `owed` followed by `output` (0 for none).
  Label first_label(int32_t owed, Label output) const {
    const std::vector<Label>& string = strings_.get(owed);
    return string.empty() ? output : string.front();
  }

  // The string owed after `label`, the first label of `owed` followed by
  // `output`, was written.
  int32_t rest_after_first(int32_t owed, Label output) {
    const std::vector<Label>& string = strings_.get(owed);
    if (string.empty()) return 0;
    std::vector<Label> rest(string.begin() + 1, string.end());
    if (output != 0) rest.push_back(output);
    return strings_.add(rest);
  }

  // The string `owed` followed by `output`.
  int32_t joined(int32_t owed, Label output) {
    if (output == 0) return owed;
    std::vector<Label> string = strings_.get(owed);
    string.push_back(output);
    return strings_.add(string);
  }

  // The state that writes the string `owed` over subsequential arcs, one
  // label each, and ends.
  StateId owing_state(int32_t owed) {
    const auto found = owing_states_.find(owed);
    if (found != owing_states_.end()) return found->second;
    const std::vector<Label>& string = strings_.get(owed);
    const StateId state = result_.AddState();
    owing_states_.emplace(owed, state);
    add_final_arcs(state, owed, string);
    return state;
  }

  // A state where the input ends owing `owed`: final when it owes
  // nothing, else an arc that writes its first label, into the end when
  // that was the last.
  void add_final_arcs(StateId state, int32_t owed, std::vector<Label> string) {
    if (owed == 0) {
      result_.SetFinal(state, Weight::One());
      return;
    }
    const Label first = string.front();
    StateId next;
    if (string.size() == 1) {
      if (end_ == fst::kNoStateId) {
        end_ = result_.AddState();
        result_.SetFinal(end_, Weight::One());
      }
      next = end_;
    } else {
      string.erase(string.begin());
      next = owing_state(strings_.add(string));
    }
    result_.AddArc(state, Arc(kSubsequential, first, Weight::One(), next));
  }

  // Counts the work of one subset, its state and the arcs of its
  // elements, as the library's determinisation is counted; stops the
  // construction once that passes the allowance.
  void count(std::uint64_t units) {
    work_ += units;
    if (work_ > allowance_) throw afst::NetworkTooLarge(kOperation, meter_.limit());
  }

  bool expand(StateId subset) {
    steps_.clear();
    int32_t final_owed = -1;
    for (const Element* element = subsets_.begin(subset); element != subsets_.end(subset);
         ++element) {
      const auto [member, state] = member_state(element->state);
      const Weight final = member->Final(state);
      if (final != Weight::Zero()) {
        if (final != Weight::One()) return false;
        if (final_owed >= 0 && final_owed != element->owed) return false;
        final_owed = element->owed;
      }
      const int32_t offset = element->state - state;
      for (fst::ArcIterator<fst::StdVectorFst> arcs(*member, state); !arcs.Done(); arcs.Next()) {
        const Arc& arc = arcs.Value();
        if (arc.weight != Weight::One()) return false;
        steps_.push_back({arc.ilabel, offset + arc.nextstate, element->owed, arc.olabel});
      }
    }
    count(1 + steps_.size());
    // By label, then by state (the order of the library's subsets); a
    // state met twice keeps one element.
    std::sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) {
      if (a.label != b.label) return a.label < b.label;
      return a.state < b.state;
    });
    for (size_t i = 0; i < steps_.size();) {
      size_t j = i;
      while (j < steps_.size() && steps_[j].label == steps_[i].label) ++j;
      // The label written: the first label of every path when they share
      // it (and none writes nothing), else nothing.
      Label written = first_label(steps_[i].owed, steps_[i].output);
      for (size_t k = i + 1; k < j && written != 0; ++k) {
        if (first_label(steps_[k].owed, steps_[k].output) != written) written = 0;
      }
      elements_.clear();
      for (size_t k = i; k < j; ++k) {
        const Step& step = steps_[k];
        const int32_t owed =
            written == 0 ? joined(step.owed, step.output) : rest_after_first(step.owed, step.output);
        if (!elements_.empty() && elements_.back().state == step.state) {
          if (elements_.back().owed != owed) return false;
          continue;
        }
        elements_.push_back({step.state, owed});
      }
      const StateId target = states_[static_cast<size_t>(state_of(elements_))];
      result_.AddArc(states_[static_cast<size_t>(subset)],
                     Arc(steps_[i].label, written, Weight::One(), target));
      i = j;
    }
    if (final_owed >= 0) {
      add_final_arcs(states_[static_cast<size_t>(subset)], final_owed, strings_.get(final_owed));
    }
    return true;
  }

  static constexpr const char* kOperation = "determinisation";

  const std::vector<const fst::StdVectorFst*>& members_;
  fst::StdVectorFst& result_;
  afst::GrowthMeter& meter_;
  std::uint64_t input_ = 0;
  std::uint64_t allowance_ = 0;
  std::uint64_t work_ = 0;
  std::vector<StateId> offsets_;
  Strings strings_;
  Subsets subsets_;
  // The result's state of each subset.
  std::vector<StateId> states_;
  std::unordered_map<int32_t, StateId> owing_states_;
  StateId end_ = fst::kNoStateId;
  std::vector<Step> steps_;
  std::vector<Element> elements_;
};

}  // namespace

bool determinize_union(const std::vector<const fst::StdVectorFst*>& members,
                       fst::StdVectorFst* result, afst::GrowthMeter& meter) {
  for (const fst::StdVectorFst* member : members) {
    if (member->Properties(fst::kAcyclic, true) != fst::kAcyclic) return false;
  }
  UnionDeterminizer determinizer(members, result, meter);
  if (!determinizer.run()) return false;
  determinizer.charge();
  return true;
}

}  // namespace compiler
}  // namespace zel
