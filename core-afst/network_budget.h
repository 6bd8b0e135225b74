// How far the operations that build one network may make it grow.
//
// A few bytes of a rule can ask for a network whose deterministic form is
// exponential in them: the n-th word from the end, a run of optional or
// bounded elements whose copies overlap. What they cost is not in their
// text but in the states and arcs that determinisation, epsilon removal,
// repetitions and unordered groups make of it, so the builder counts
// those as the network grows, as a regular-expression engine bounds each
// compiled program by its memory rather than by its pattern's text.
//
// The unit is one state or one arc made or visited. An operation that
// reads a network of n units and does w units of work makes it grow by
// w - n when w is the larger: determinising a union of words, or removing
// the empty arcs a concatenation left, costs about what it reads and
// makes nothing grow, however large the network; unfolding a repetition
// or expanding an exponential subset construction does. What the
// operations of one network make it grow by, all together, may not pass
// kMaxNetworkGrowth; the operation that would pass it stops at once with
// NetworkTooLarge, before its work passes its input and the budget.

#ifndef KAVERO_CORE_AFST_NETWORK_BUDGET_H_
#define KAVERO_CORE_AFST_NETWORK_BUDGET_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include <fst/vector-fst.h>

namespace zel {
namespace afst {

// The most states and arcs by which the operations that build one network
// may make it grow beyond what is written into it: about a second of
// work and a hundred megabytes at the most.
constexpr std::uint64_t kMaxNetworkGrowth = 1000000;

// The budget of a meter made without one: kMaxNetworkGrowth, unless a test
// has set another.
std::uint64_t network_growth_budget();

// For tests only: the budget of the meters made from now on; 0 gives them
// kMaxNetworkGrowth again. A refusal costs about its budget in work, which
// takes half a minute under the sanitizers: a test that shows where costly
// shapes are refused runs them under a smaller one, and the benchmarks
// measure them under the full budget. Set it while no compilation runs.
void set_network_growth_budget_for_testing(std::uint64_t units);

// An operation would make a network grow past its budget, or would pass
// what the builds sharing a work account have left. what() is "AFST
// Builder fatal error:" followed by the operation and the budget.
class NetworkTooLarge : public std::runtime_error {
 public:
  NetworkTooLarge(const std::string& operation, std::uint64_t limit, bool shared = false);

  // The operation that stopped ("determinisation", "a repetition", ...).
  const std::string& operation() const { return operation_; }
  std::uint64_t limit() const { return limit_; }
  // The operation passed the shared work account (SharedWork), whose pool
  // is limit(), not the growth budget of its own network.
  bool shared() const { return shared_; }

 private:
  std::string operation_;
  std::uint64_t limit_;
  bool shared_;
};

// The work that the costly operations of several builds may do all
// together: the networks of the rules of one source. A network may grow
// by kMaxNetworkGrowth, and determinising and minimising a rule that grew
// by less still costs up to a second: a few kilobytes of such rules took
// half a minute. The unit is about one step of the subset construction:
// each state and arc that determinisation visits, epsilon removal reaches
// or minimisation reads (kMinimisationWork each, as it costs as much
// more). Each build (rule) has a part of its own, a base and so much for
// each byte it writes, which ordinary rules never pass (a long rule of
// alternatives does what it writes, a few times over), so that a source of
// many of them is never refused, however long; what a build does beyond
// its part it takes from the pool, which all builds share. The operation that would pass both stops with
// NetworkTooLarge (shared), at once or, for determinisation, as soon as
// its steps pass them. Not thread-safe: one thread builds one source.
class SharedWork {
 public:
  // A build's own part (`own` and `own_per_byte` for each byte it writes)
  // and the shared pool, in units of work.
  SharedWork(std::uint64_t own, std::uint64_t pool, std::uint64_t own_per_byte = 0)
      : own_base_(own), own_per_byte_(own_per_byte), own_(own), pool_(pool) {}

  std::uint64_t pool() const { return pool_; }
  std::uint64_t pool_used() const { return pool_used_; }
  // What the current build may still do.
  std::uint64_t left() const;
  // The next build, of `written` bytes, starts with its own part unused;
  // the pool stays as it is.
  void begin_build(std::uint64_t written = 0);
  // Counts `units` of work, from the build's own part first. Raises
  // NetworkTooLarge (shared), counting nothing, when they pass what is left.
  void spend(std::uint64_t units, const char* operation);

 private:
  std::uint64_t own_base_;
  std::uint64_t own_per_byte_;
  std::uint64_t own_;
  std::uint64_t pool_;
  std::uint64_t own_used_ = 0;
  std::uint64_t pool_used_ = 0;
};

// How much minimisation costs per state and arc, in steps of the subset
// construction: it encodes, pushes and partitions the network.
constexpr std::uint64_t kMinimisationWork = 3;

// What each rule may always do on its own, whatever the rules before it in
// its source did: a base and so much for each byte it writes (its
// variables written out). Rules of plain tokens, gaps, lists and
// alternatives do a few to thirty units a byte and never pass it (a gap
// rule about 1,200 units, a rule of a 2,000-city list 170,000 of its
// 3,400,000); neither does a six-member "%" or "%%%" group (about 20,000).
// It stays the same under a budget set for testing, which would otherwise
// refuse ordinary rules there that never are refused at the full budget.
constexpr std::uint64_t kRuleOwnWork = kMaxNetworkGrowth / 20;
constexpr std::uint64_t kRuleOwnWorkPerByte = 100;

// The work account of the rules of one source: each rule's own part as
// above, and the pool 5 * the network budget, about five seconds of work
// (a six-member "%%" group takes 60,000 units from it, one of five nested
// "%%" pairs 670,000). The pool scales with a budget set for testing.
SharedWork source_work_account();

// What the operations on one network have made it grow by, against its
// budget.
class GrowthMeter {
 public:
  explicit GrowthMeter(std::uint64_t limit = network_growth_budget()) : limit_(limit) {}

  std::uint64_t limit() const { return limit_; }
  std::uint64_t used() const { return used_; }
  std::uint64_t left() const { return limit_ - used_; }
  // The most work an operation that reads `input` units may do: what
  // keeps its growth within what is left, and the work within what the
  // shared account has left.
  std::uint64_t allowance(std::uint64_t input) const;

  // The operations counted from now on also spend their work (the larger
  // of what they read and did) from `work`, which outlives the meter; null
  // stops that. A restart keeps it.
  void share(SharedWork* work) { shared_ = work; }
  SharedWork* shared() const { return shared_; }

  // Counts an operation that read `input` units and did (or is about to
  // do) `work`: what passes its input is growth, and the work is spent
  // from the shared account. Raises NetworkTooLarge, counting nothing,
  // when the growth passes what is left, or the work what the account has.
  void charge(std::uint64_t input, std::uint64_t work, const char* operation);
  // Counts work that makes nothing grow (minimisation) against the
  // shared account alone.
  void work(std::uint64_t units, const char* operation);
  // Counts growth made elsewhere (by a builder working for this one, whose
  // work its own meter spent), or foreseen before the work is done.
  void add(std::uint64_t growth, const char* operation);
  // Raises the NetworkTooLarge of an operation that read `input` units
  // and stopped past its allowance after `work`: of the growth budget
  // when its growth passed that, else of the shared account.
  [[noreturn]] void refuse(std::uint64_t input, std::uint64_t work, const char* operation) const;
  // A new network starts with nothing used.
  void restart() { used_ = 0; }
  // Raises the limit by `units` (saturating).
  void raise(std::uint64_t units);

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  SharedWork* shared_ = nullptr;
};

// a * b, or the largest value when that does not fit: counts of copies
// (the orders of an unordered group) can pass 64 bits before the meter
// sees them.
std::uint64_t saturated_product(std::uint64_t a, std::uint64_t b);

// The size of a network in the meter's unit: its states and arcs.
std::uint64_t network_size(const fst::StdVectorFst& network);

// fst::Determinize with the quantisation delta and the subsequential label
// given, no weight or state threshold, into `out`: the same network, state
// for state. The steps of the subset construction (an arc of a state of a
// subset) are counted as it goes and charged to the meter; past the
// allowance of the input it stops and raises NetworkTooLarge.
void determinize_within(const fst::StdVectorFst& in, fst::StdVectorFst* out, float delta,
                        int subsequential_label, GrowthMeter& meter);

// The work of removing the empty arcs (empty on both sides) of the
// network: for every state, the states its empty arcs reach, itself
// included, and their arcs. Counting stops once it passes `limit`.
std::uint64_t epsilon_removal_work(const fst::StdVectorFst& network, std::uint64_t limit);

}  // namespace afst
}  // namespace zel

#endif  // KAVERO_CORE_AFST_NETWORK_BUDGET_H_
