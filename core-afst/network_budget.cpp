#include "core-afst/network_budget.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <fst/determinize.h>

namespace zel {
namespace afst {

namespace {

using Arc = fst::StdArc;
using Network = fst::StdVectorFst;

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The steps of one subset construction against their allowance.
struct StepCount {
  std::uint64_t steps = 0;
  std::uint64_t allowance = 0;
  bool passed() const { return steps > allowance; }
};

// The library's default determinisation filter, counting its steps. Once
// the count passes the allowance it drops every arc, so that the
// construction makes no new state and ends at once; the caller then finds
// the count passed and throws away what was made. The library hands the
// filter on into the domain it determinises transducers in (rebind and
// the converting constructor), where the counting is done.
template <class A>
class CountingFilter {
 public:
  using Label = typename A::Label;
  using StateId = typename A::StateId;
  using Weight = typename A::Weight;
  using FilterState = fst::CharFilterState;
  using Element = fst::internal::DeterminizeElement<A>;
  using StateTuple = fst::internal::DeterminizeStateTuple<A, FilterState>;
  using LabelMap = std::map<Label, fst::internal::DeterminizeArc<StateTuple>>;

  template <class B>
  struct rebind {
    using Other = CountingFilter<B>;
  };

  // Without a count (the library makes such a filter when it is given
  // none), nothing is counted.
  explicit CountingFilter(const fst::Fst<A>& fst, StepCount* count = nullptr)
      : fst_(fst.Copy()), count_(count) {}

  template <class Filter>
  CountingFilter(const fst::Fst<A>& fst, Filter* filter)
      : fst_(fst.Copy()), count_(filter != nullptr ? filter->count() : nullptr) {
    delete filter;
  }

  CountingFilter(const CountingFilter<A>& filter, const fst::Fst<A>* fst = nullptr)
      : fst_(fst != nullptr ? fst->Copy() : filter.fst_->Copy()), count_(filter.count_) {}

  StepCount* count() const { return count_; }

  FilterState Start() const { return FilterState(0); }

  void SetState(StateId, const StateTuple&) {}

  bool FilterArc(const A& arc, const Element&, Element&& dest_element,
                 LabelMap* label_map) const {
    if (count_ != nullptr && ++count_->steps > count_->allowance) return false;
    auto& det_arc = (*label_map)[arc.ilabel];
    if (det_arc.label == fst::kNoLabel) {
      det_arc = fst::internal::DeterminizeArc<StateTuple>(arc);
      det_arc.dest_tuple->filter_state = FilterState(0);
    }
    det_arc.dest_tuple->subset.push_front(std::move(dest_element));
    return true;
  }

  Weight FilterFinal(Weight weight, const Element&) { return weight; }

  static std::uint64_t Properties(std::uint64_t props) { return props; }

 private:
  std::unique_ptr<fst::Fst<A>> fst_;
  StepCount* count_;
};

// The library's default state table of a subset construction, with
// another hash of the subsets. The library's combines the state numbers by
// shifts and exclusive ors into a few bits more than a number has, so the
// subsets of a union of networks numbered one after the other (the states
// of cycles of coprime lengths, one from each) share a few hash values by
// the thousand, and finding a subset compared it with each of them: a
// determinisation within the budget took seconds. The states are numbered
// in the order they are found, as by the library's table.
template <class A, class F>
class MixedHashStateTable {
 public:
  using StateId = typename A::StateId;
  using StateTuple = fst::internal::DeterminizeStateTuple<A, F>;

  template <class B, class G>
  struct rebind {
    using Other = MixedHashStateTable<B, G>;
  };

  explicit MixedHashStateTable(size_t table_size = 0)
      : table_size_(table_size), tuples_(table_size_) {}
  MixedHashStateTable(const MixedHashStateTable& table)
      : table_size_(table.table_size_), tuples_(table_size_) {}
  MixedHashStateTable& operator=(const MixedHashStateTable&) = delete;
  ~MixedHashStateTable() {
    for (StateId s = 0; s < tuples_.Size(); ++s) delete tuples_.FindEntry(s);
  }

  // As the library's: takes the tuple, and deletes it when it is found.
  StateId FindState(StateTuple* tuple) {
    const StateId next = tuples_.Size();
    const StateId found = tuples_.FindId(tuple);
    if (found != next) delete tuple;
    return found;
  }

  const StateTuple* Tuple(StateId s) { return tuples_.FindEntry(s); }

 private:
  struct Equal {
    bool operator()(const StateTuple* a, const StateTuple* b) const { return *a == *b; }
  };
  struct Key {
    size_t operator()(const StateTuple* tuple) const {
      std::uint64_t h = tuple->filter_state.Hash();
      for (const auto& element : tuple->subset) {
        h = (h ^ static_cast<std::uint64_t>(element.state_id)) * 0x9E3779B97F4A7C15ULL;
        h ^= element.weight.Hash();
        h ^= h >> 29;
      }
      return static_cast<size_t>(h ^ (h >> 32));
    }
  };

  size_t table_size_;
  fst::CompactHashBiTable<StateId, StateTuple*, Key, Equal, fst::HS_STL> tuples_;
};

}  // namespace

namespace {

// Read by the threads of a lexicon build as they make their meters.
std::atomic<std::uint64_t> budget_for_testing{0};

}  // namespace

std::uint64_t network_growth_budget() {
  const std::uint64_t set = budget_for_testing.load(std::memory_order_relaxed);
  return set == 0 ? kMaxNetworkGrowth : set;
}

void set_network_growth_budget_for_testing(std::uint64_t units) {
  budget_for_testing.store(units, std::memory_order_relaxed);
}

std::uint64_t saturated_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

NetworkTooLarge::NetworkTooLarge(const std::string& operation, std::uint64_t limit, bool shared)
    : std::runtime_error(
          "AFST Builder fatal error:" + operation +
          (shared ? " passes the " + std::to_string(limit) +
                        " units of work that the networks built together may share."
                  : " makes the network grow by more than " + std::to_string(limit) +
                        " states and arcs, the most one network may grow by.")),
      operation_(operation),
      limit_(limit),
      shared_(shared) {}

std::uint64_t SharedWork::left() const {
  return saturated_sum(own_used_ < own_ ? own_ - own_used_ : 0, pool_ - pool_used_);
}

void SharedWork::spend(std::uint64_t units, const char* operation) {
  if (units > left()) throw NetworkTooLarge(operation, pool_, true);
  const std::uint64_t own = std::min(units, own_ - std::min(own_, own_used_));
  own_used_ += own;
  pool_used_ += units - own;
}

void SharedWork::begin_build(std::uint64_t written) {
  own_ = saturated_sum(own_base_, saturated_product(own_per_byte_, written));
  own_used_ = 0;
}

SharedWork source_work_account() {
  return SharedWork(kRuleOwnWork, saturated_product(network_growth_budget(), 5),
                    kRuleOwnWorkPerByte);
}

std::uint64_t GrowthMeter::allowance(std::uint64_t input) const {
  const std::uint64_t growing = saturated_sum(input, left());
  return shared_ == nullptr ? growing : std::min(growing, shared_->left());
}

void GrowthMeter::work(std::uint64_t units, const char* operation) {
  if (shared_ != nullptr) shared_->spend(units, operation);
}

void GrowthMeter::add(std::uint64_t growth, const char* operation) {
  if (growth > left()) throw NetworkTooLarge(operation, limit_);
  used_ += growth;
}

void GrowthMeter::refuse(std::uint64_t input, std::uint64_t work, const char* operation) const {
  if (shared_ != nullptr && (work <= input || work - input <= left())) {
    throw NetworkTooLarge(operation, shared_->pool(), true);
  }
  throw NetworkTooLarge(operation, limit_);
}

void GrowthMeter::raise(std::uint64_t units) { limit_ = saturated_sum(limit_, units); }

void GrowthMeter::charge(std::uint64_t input, std::uint64_t work, const char* operation) {
  const std::uint64_t growth = work > input ? work - input : 0;
  if (growth > left()) throw NetworkTooLarge(operation, limit_);
  if (shared_ != nullptr) shared_->spend(std::max(input, work), operation);
  used_ += growth;
}

std::uint64_t network_size(const Network& network) {
  std::uint64_t size = static_cast<std::uint64_t>(network.NumStates());
  for (fst::StateIterator<Network> states(network); !states.Done(); states.Next()) {
    size += network.NumArcs(states.Value());
  }
  return size;
}

void determinize_within(const Network& in, Network* out, float delta, int subsequential_label,
                        GrowthMeter& meter) {
  using Filter = CountingFilter<Arc>;
  using StateTable = MixedHashStateTable<Arc, Filter::FilterState>;
  const std::uint64_t input = network_size(in);
  StepCount count;
  count.allowance = meter.allowance(input);
  fst::DeterminizeFstOptions<Arc, fst::DefaultCommonDivisor<Arc::Weight>, Filter, StateTable>
      options(fst::CacheOptions(), delta, subsequential_label);
  // As the library's own Determinize: only the last state is cached, the
  // copy holds them all.
  options.gc_limit = 0;
  options.filter = new Filter(in, &count);
  *out = fst::DeterminizeFst<Arc>(in, options);
  if (count.passed()) {
    out->DeleteStates();
    meter.refuse(input, count.steps, "determinisation");
  }
  meter.charge(input, count.steps, "determinisation");
}

std::uint64_t epsilon_removal_work(const Network& network, std::uint64_t limit) {
  const int states = network.NumStates();
  // The state a walk last reached each state from, so that a walk visits
  // a state once without clearing anything between walks.
  std::vector<int> reached_from(static_cast<std::size_t>(states), -1);
  std::vector<int> open;
  std::uint64_t work = 0;
  for (int s = 0; s < states && work <= limit; ++s) {
    reached_from[static_cast<std::size_t>(s)] = s;
    open.push_back(s);
    while (!open.empty()) {
      const int t = open.back();
      open.pop_back();
      work += 1 + network.NumArcs(t);
      for (fst::ArcIterator<Network> arcs(network, t); !arcs.Done(); arcs.Next()) {
        const Arc& arc = arcs.Value();
        if (arc.ilabel != 0 || arc.olabel != 0) continue;
        int& mark = reached_from[static_cast<std::size_t>(arc.nextstate)];
        if (mark == s) continue;
        mark = s;
        open.push_back(arc.nextstate);
      }
    }
  }
  return work;
}

}  // namespace afst
}  // namespace zel
