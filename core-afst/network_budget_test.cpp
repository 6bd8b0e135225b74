#include "core-afst/network_budget.h"

#include <gtest/gtest.h>

#include <fst/determinize.h>
#include <fst/equal.h>
#include <fst/vector-fst.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/error_message_testutil.h"
#include "core-afst/builder.h"
#include "core-afst/formatted_string.h"
#include "core-afst/network_paths_testutil.h"

namespace zel {
namespace afst {
namespace {

using Arc = fst::StdArc;
using Network = fst::StdVectorFst;
using zel::testing::message_of;

// A rule of the formatted-string syntax, closed, not optimised.
void add_text_rule(Builder& b, const std::string& text) {
  b.open_rule();
  add_formatted_string(&b, text);
  b.close_rule();
}

// The language whose n-th letter from the end is an a: its deterministic
// form has 2^(n+1) states, from a text of 5n bytes.
std::string nth_from_end(int n) {
  std::string text = "((a|b))*a";
  for (int i = 0; i < n; ++i) text += "(a|b)";
  return text;
}

TEST(NetworkBudgetTest, MeterCountsOnlyWhatPassesTheInput) {
  GrowthMeter meter(100);
  meter.charge(50, 40, "shrinking");
  EXPECT_EQ(meter.used(), 0u);
  meter.charge(50, 120, "growing");
  EXPECT_EQ(meter.used(), 70u);
  EXPECT_EQ(meter.allowance(10), 40u);
  // Past what is left: refused, nothing counted.
  EXPECT_EQ(message_of([&] { meter.charge(0, 31, "a step"); }),
            "AFST Builder fatal error:a step makes the network grow by more than 100 states and "
            "arcs, the most one network may grow by.");
  EXPECT_EQ(meter.used(), 70u);
  meter.add(30, "the rest");
  EXPECT_EQ(meter.left(), 0u);
  meter.restart();
  EXPECT_EQ(meter.left(), 100u);
}

// A build spends its own part first, then the pool that every build
// shares; what passes both is refused and counts nothing. A meter that
// shares the account spends the larger of what an operation read and did,
// and growth foreseen or made elsewhere (add) spends nothing.
TEST(NetworkBudgetTest, SharedWorkSpendsTheBuildsOwnPartFirst) {
  SharedWork work(10, 100);
  work.spend(8, "a step");
  EXPECT_EQ(work.pool_used(), 0u);
  work.spend(12, "a step");
  EXPECT_EQ(work.pool_used(), 10u);
  EXPECT_EQ(work.left(), 90u);
  work.begin_build();
  EXPECT_EQ(work.left(), 100u);
  EXPECT_EQ(message_of([&] { work.spend(101, "minimisation"); }),
            "AFST Builder fatal error:minimisation passes the 100 units of work that the "
            "networks built together may share.");
  EXPECT_EQ(work.left(), 100u);
  work.spend(100, "a step");
  EXPECT_EQ(work.left(), 0u);

  SharedWork shared(0, 100);
  GrowthMeter meter(1000);
  meter.share(&shared);
  meter.charge(30, 10, "shrinking");
  EXPECT_EQ(shared.pool_used(), 30u);
  meter.charge(10, 40, "growing");
  EXPECT_EQ(shared.pool_used(), 70u);
  EXPECT_EQ(meter.used(), 30u);
  meter.add(500, "foreseen");
  EXPECT_EQ(shared.pool_used(), 70u);
  // The allowance is what the account has left, below what the growth
  // budget allows.
  EXPECT_EQ(meter.allowance(10), 30u);
  EXPECT_THROW(meter.work(31, "minimisation"), NetworkTooLarge);
  try {
    meter.charge(0, 31, "determinisation");
    ADD_FAILURE() << "not refused";
  } catch (const NetworkTooLarge& refusal) {
    EXPECT_TRUE(refusal.shared());
    EXPECT_EQ(refusal.limit(), 100u);
  }
  EXPECT_EQ(meter.used(), 530u);
  // Growth past the meter's own budget is refused as growth.
  try {
    meter.charge(0, 471, "a repetition");
    ADD_FAILURE() << "not refused";
  } catch (const NetworkTooLarge& refusal) {
    EXPECT_FALSE(refusal.shared());
  }
}

// A determinisation that passes what the shared account has left stops
// there, and says so, having spent nothing and left the network as it was;
// the same determinisation runs without the account. A rule of the n-th
// word from the end is written and optimised within about a thousand units
// (its empty arcs hide the subsets from determinisation, see below), so
// the account (shared from the start, its unions spend from it too) is
// passed in the determinisation of the optimised network, which grows
// exponentially.
TEST(NetworkBudgetTest, DeterminisationStopsAtTheSharedWork) {
  SharedWork work(0, 4000);
  Builder b;
  b.share_work(&work);
  add_text_rule(b, nth_from_end(12));
  b.build(true);
  const std::uint64_t spent = work.pool_used();
  const Network* optimised = b.current_item()->network.get();
  try {
    b.determinize();
    ADD_FAILURE() << "not refused";
  } catch (const NetworkTooLarge& refusal) {
    EXPECT_TRUE(refusal.shared());
    EXPECT_EQ(refusal.operation(), "determinisation");
  }
  EXPECT_EQ(work.pool_used(), spent);
  EXPECT_EQ(b.current_item()->network.get(), optimised);
  b.share_work(nullptr);
  EXPECT_NO_THROW(b.determinize());
}

TEST(NetworkBudgetTest, ProductsOfCountsSaturate) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t a, b, product;
  } cases[] = {
      {0, kMost, 0}, {kMost, 0, 0}, {6, 7, 42}, {1, kMost, kMost},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, kMost}, {kMost / 2, 3, kMost},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturated_product(c.a, c.b), c.product) << c.a << " * " << c.b;
  }
  // A charge of a saturated count is refused, not wrapped round to a small one.
  GrowthMeter meter;
  EXPECT_THROW(meter.charge(10, saturated_product(std::uint64_t{1} << 40, 1u << 30), "copies"),
               NetworkTooLarge);
}

// Determinisation within the budget makes what the library's own makes,
// state for state, for an acceptor and for a transducer whose outputs
// must wait for the input that decides them (the residual output goes to
// the subsequential label).
TEST(NetworkBudgetTest, DeterminisationWithinTheBudgetIsTheLibrarys) {
  Network acceptor;
  for (int s = 0; s < 5; ++s) acceptor.AddState();
  acceptor.SetStart(0);
  acceptor.AddArc(0, Arc(2, 2, 0, 1));
  acceptor.AddArc(0, Arc(2, 2, 0, 2));
  acceptor.AddArc(1, Arc(4, 4, 0, 3));
  acceptor.AddArc(2, Arc(4, 4, 0, 4));
  acceptor.AddArc(2, Arc(5, 5, 0, 4));
  acceptor.SetFinal(3, 0);
  acceptor.SetFinal(4, 0);
  Network transducer;
  for (int s = 0; s < 4; ++s) transducer.AddState();
  transducer.SetStart(0);
  transducer.AddArc(0, Arc(2, 3, 0, 1));
  transducer.AddArc(1, Arc(4, 3, 0, 3));
  transducer.AddArc(0, Arc(2, 5, 0, 2));
  transducer.SetFinal(2, 0);
  transducer.SetFinal(3, 0);
  for (const Network* in : {&acceptor, &transducer}) {
    Network expected;
    fst::Determinize(*in, &expected,
                     fst::DeterminizeOptions<Arc>(1.0F / 1024, Arc::Weight::Zero(),
                                                  fst::kNoStateId, 1));
    Network out;
    GrowthMeter meter;
    determinize_within(*in, &out, 1.0F / 1024, 1, meter);
    EXPECT_TRUE(fst::Equal(out, expected));
    EXPECT_EQ(meter.used(), 0u);
  }
}

// Determinisation takes an empty arc for a label like any other, so the
// network of the rule is not deterministic once its empty arcs are gone;
// determinised again, it grows exponentially.
TEST(NetworkBudgetTest, ExponentialDeterminisationStopsAtTheBudget) {
  Builder b;
  add_text_rule(b, nth_from_end(30));
  b.build(true);
  const Network* written = b.current_item()->network.get();
  const std::uint64_t used = b.growth().used();
  const std::string message = message_of([&] { b.determinize(); });
  EXPECT_EQ(message,
            "AFST Builder fatal error:determinisation makes the network grow by more than " +
                std::to_string(kMaxNetworkGrowth) +
                " states and arcs, the most one network may grow by.");
  // The network is the one before.
  EXPECT_EQ(b.current_item()->network.get(), written);
  EXPECT_EQ(b.growth().used(), used);
}

TEST(NetworkBudgetTest, DeterminisationThatFitsIsCounted) {
  Builder b;
  add_text_rule(b, nth_from_end(4));
  b.build(true);
  const std::uint64_t optimised = b.growth().used();
  b.determinize();
  EXPECT_GT(b.growth().used(), optimised);
  EXPECT_LT(b.growth().used(), 1000u);
  // A union of words makes about what it reads.
  Builder words;
  add_text_rule(words, "(abc|abd|xyz|xyw)");
  words.build(true);
  words.determinize();
  EXPECT_LT(words.growth().used(), network_size(*words.current_item()->network));
}

// Every rule a builder opens pays for itself: rules that each use a
// quarter of the budget all build, one after the other.
TEST(NetworkBudgetTest, EachRuleOfABuilderHasABudgetOfItsOwn) {
  Builder b;
  for (int rule = 0; rule < 5; ++rule) {
    b.open_rule();
    b.open_group();
    for (int i = 0; i < 400; ++i) b.pushArc("a");
    b.close_group("300");
    b.close_rule();
    EXPECT_EQ(b.growth().used(), 299u * 801u);
  }
}

TEST(NetworkBudgetTest, EpsilonRemovalWorkGrowsWithTheSquareOfAChain) {
  // 0 -> 1 -> ... -> n over empty arcs, each state also reading an a.
  const int n = 200;
  Network chain;
  for (int s = 0; s <= n; ++s) chain.AddState();
  chain.SetStart(0);
  for (int s = 0; s < n; ++s) {
    chain.AddArc(s, Arc(0, 0, 0, s + 1));
    chain.AddArc(s, Arc(2, 2, 0, s + 1));
  }
  chain.SetFinal(n, 0);
  const std::uint64_t all = epsilon_removal_work(chain, kMaxNetworkGrowth);
  EXPECT_GT(all, static_cast<std::uint64_t>(n) * n);
  EXPECT_LE(epsilon_removal_work(chain, 1000), 1000u + 3 * n + 1);
  // Without empty arcs the work is the network's size.
  Network plain;
  plain.AddState();
  plain.AddState();
  plain.SetStart(0);
  plain.AddArc(0, Arc(2, 2, 0, 1));
  EXPECT_EQ(epsilon_removal_work(plain, kMaxNetworkGrowth), network_size(plain));
}

TEST(NetworkBudgetTest, QuadraticEpsilonRemovalIsRefusedBeforeItStarts) {
  // A long run of optional letters: every state reaches all later ones
  // over empty arcs.
  Builder b;
  b.open_rule();
  for (int i = 0; i < 3000; ++i) {
    b.open_group();
    b.pushArc("a");
    b.close_group("?");
  }
  b.close_rule();
  b.determinize();
  b.minimize();
  const Network* before = b.current_item()->network.get();
  const std::uint64_t states = static_cast<std::uint64_t>(before->NumStates());
  EXPECT_EQ(message_of([&] { b.removeEpsilon(); }).substr(0, 41),
            "AFST Builder fatal error:epsilon removal ");
  EXPECT_EQ(b.current_item()->network.get(), before);
  EXPECT_EQ(static_cast<std::uint64_t>(b.current_item()->network->NumStates()), states);
}

TEST(NetworkBudgetTest, RepetitionsAreCountedBeforeTheyAreMade) {
  Builder b;
  b.open_rule();
  b.open_group();
  for (int i = 0; i < 800; ++i) b.pushArc("a");
  // 100 copies of 1,601 states and arcs.
  b.close_group("100");
  EXPECT_EQ(b.growth().used(), 99u * 1601u);
  b.open_group();
  for (int i = 0; i < 800; ++i) b.pushArc("b");
  const Network* member = b.current_item()->network.get();
  // 1,000 copies would make 1.6 million.
  EXPECT_EQ(message_of([&] { b.close_group("1000"); }).substr(0, 37),
            "AFST Builder fatal error:a repetition");
  EXPECT_EQ(b.current_item()->network.get(), member);
}

TEST(NetworkBudgetTest, UnorderedGroupsAreCountedBeforeTheyAreMade) {
  // Eight members of 20 arcs: 40,320 orders of 336 states and arcs.
  Builder b;
  b.open_rule();
  b.open_group();
  for (int member = 0; member < 8; ++member) {
    if (member > 0) b.unordered_separator("adjacent");
    for (int i = 0; i < 20; ++i) b.pushArc(std::string(1, static_cast<char>('a' + member)));
  }
  stack_item* group = b.current_item()->parent;
  EXPECT_EQ(message_of([&] { b.close_group(""); }).substr(0, 47),
            "AFST Builder fatal error:an unordered group mak");
  EXPECT_EQ(group->children.size(), 8u);
  // Small members in all their orders fit.
  Builder small;
  small.open_rule();
  small.open_group();
  for (int member = 0; member < 4; ++member) {
    if (member > 0) small.unordered_separator("adjacent");
    small.pushArc(std::string(1, static_cast<char>('a' + member)));
  }
  small.close_group("");
  small.close_rule();
  EXPECT_EQ(zel::testing::accepted_paths(*small.build(true)).size(), 24u);
}

}  // namespace
}  // namespace afst
}  // namespace zel
