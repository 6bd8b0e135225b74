#include "compiler/backend/top_level_labels.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/backend/result_store_testutil.h"
#include "compiler/backend/rule_source_testutil.h"
#include "compiler/backend/rule_translation.h"

namespace zel {
namespace compiler {
namespace {

using testing::Compilation;
using testing::parsed_rule;

struct TopLevelCase {
  const char* source;
  std::vector<unsigned> labels;  // in any order
};

class TopLevelLabels : public ::testing::TestWithParam<TopLevelCase> {};

TEST_P(TopLevelLabels, AreTheLabelsAMatchMayStartWith) {
  const TopLevelCase& c = GetParam();
  Compilation compilation;
  auto store = compilation.store();
  ast::node::Rule rule = parsed_rule(compilation, *store, c.source);
  EXPECT_THAT(toplevel_arcs_fst(*store, rule), ::testing::UnorderedElementsAreArray(c.labels))
      << c.source;
}

// Tokens are numbered in order of first use; X is concept 1.
INSTANTIATE_TEST_SUITE_P(
    Table, TopLevelLabels,
    ::testing::Values(
        TopLevelCase{R"(rule:{ <"a"> <"b"> } = Xx;)", {0x10000001u}},
        TopLevelCase{R"(rule:{ (<"a"> | <"b">) <"c"> } = Xx;)", {0x10000001u, 0x10000002u}},
        // A leading optional token is an optional step: a match may start on
        // it or on the token after it.
        TopLevelCase{R"(rule:{ <"a">? <"b"> } = Xx;)", {0x10000001u, 0x10000002u}},
        TopLevelCase{R"(rule:{ <"a">* <"b"> } = Xx;)", {0x10000001u, 0x10000002u}},
        TopLevelCase{R"(rule:{ <"a">{0,2} <"b"> } = Xx;)", {0x10000001u, 0x10000002u}},
        TopLevelCase{R"(rule:{ (<"a">)? <"b"> } = Xx;)", {0x10000001u, 0x10000002u}},
        // A token with "+" or a range from 2 is a plain step.
        TopLevelCase{R"(rule:{ <"a">+ <"b"> } = Xx;)", {0x10000001u}},
        TopLevelCase{R"(rule:{ <"a">{2,3} <"b"> } = Xx;)", {0x10000001u}},
        // A leading negation empties the list.
        TopLevelCase{R"(rule:{ !(<"a">) <"b"> } = Xx;)", {}},
        // An any-token first stands alone.
        TopLevelCase{R"(rule:{ <> <"b"> } = Xx;)", {0x90000000u}},
        TopLevelCase{R"(rule:{ (<> | <"a">) <"b"> } = Xx;)", {0x90000000u}},
        TopLevelCase{R"(rule:{ <>? <"b"> } = Xx;)", {0x90000000u}},
        // Concepts carry their plain label, also with an inner pattern.
        TopLevelCase{R"(rule:{ City[<"a">] <"b"> } = Xx;)", {0x20000002u}},
        // All optional: no first element, every position may start a match.
        TopLevelCase{R"(rule:{ <"a">? } = Xx;)", {}},
        TopLevelCase{R"(rule:{ <"a">? (<"b">)* } = Xx;)", {}},
        // An unordered group whose first member may be absent may begin
        // with the gap between its members: a match may begin anywhere.
        TopLevelCase{R"(rule:{ (<"a">? %% <"b">) } = Xx;)", {0x90000000u}},
        TopLevelCase{R"(rule:{ (<"a">* %%% <"b">) } = Xx;)", {0x90000000u}},
        TopLevelCase{R"(rule:{ (<"a"> %%% <"b">) } = Xx;)", {0x10000001u, 0x10000002u}},
        // A nested capture is no step of its own.
        TopLevelCase{R"(rule:{ { <"a"> } = Yy <"b"> } = Xx;)", {0x10000001u}}));

// A drawn rule body: tokens, any tokens, alternatives, sequences, the three
// unordered groups, repetitions, negations and nested captures.
std::string drawn_element(std::mt19937& draw, int depth) {
  static const char* const kTokens[] = {R"(<"a">)", R"(<"b">)", R"(<"c">)", "<>", R"(<"d">)"};
  static const char* const kClosures[] = {"", "", "", "?", "*", "+", "{0,2}", "{2}"};
  static const char* const kJoins[] = {" | ", " % ", " %% ", " %%% ", " "};
  const auto pick = [&](int n) { return static_cast<int>(draw() % static_cast<unsigned>(n)); };
  const std::string closure = kClosures[pick(8)];
  if (depth == 0 || pick(3) == 0) return kTokens[pick(5)] + closure;
  const int kind = pick(7);
  if (kind == 0) return std::string("!(") + kTokens[pick(5)] + ")";
  if (kind == 1) return "{ " + drawn_element(draw, depth - 1) + " } = Yy";
  const std::string join = kJoins[kind - 2];
  std::string group = "(" + drawn_element(draw, depth - 1);
  for (int members = 1 + pick(2); members > 0; --members) {
    group += join + drawn_element(draw, depth - 1);
  }
  return group + ")" + closure;
}

// The labels are read off the rule's network as built: they must be those
// of the start state's arcs once the network is optimised (determinised,
// minimised, its empty arcs removed), and the empty match the same, over
// drawn rules of every kind of element.
TEST(FirstLabels, AreThoseOfTheOptimisedNetworksStart) {
  // Drawn rules past a tenth of the budget are left out: each costs its
  // budget in work before it is refused.
  struct SmallBudget {
    SmallBudget() { afst::set_network_growth_budget_for_testing(afst::kMaxNetworkGrowth / 10); }
    ~SmallBudget() { afst::set_network_growth_budget_for_testing(0); }
  } small;
  std::mt19937 draw(128);
  for (int i = 0; i < 400; ++i) {
    std::string body = drawn_element(draw, 3);
    if (draw() % 2 == 0) body += " " + drawn_element(draw, 2);
    const std::string source = "rule:{ " + body + " } = Xx;";
    SCOPED_TRACE(source);
    Compilation compilation;
    auto store = compilation.store();
    ast::node::Rule rule = parsed_rule(compilation, *store, source);
    auto builder = std::make_shared<afst::Builder>();
    const fst::StdVectorFst* built = nullptr;
    bool may_be_empty = false;
    std::vector<fst::StdArc::Label> labels;
    try {
      builder->open_rule();
      detail::push_ast_node(builder, *store, rule);
      builder->close_rule();
      labels = top_arcs::first_labels(*builder->current_item()->network, &may_be_empty);
      built = builder->build(true);
    } catch (const afst::NetworkTooLarge&) {
      continue;  // a drawn rule past the network budget has no optimised form
    }
    const fst::StdVectorFst& optimised = *built;
    std::vector<fst::StdArc::Label> start_labels;
    bool start_final = false;
    if (optimised.Start() != fst::kNoStateId) {
      for (fst::ArcIterator<fst::StdVectorFst> arcs(optimised, optimised.Start()); !arcs.Done();
           arcs.Next()) {
        start_labels.push_back(arcs.Value().ilabel);
      }
      start_final = optimised.Final(optimised.Start()) != fst::StdArc::Weight::Zero();
    }
    std::sort(start_labels.begin(), start_labels.end());
    start_labels.erase(std::unique(start_labels.begin(), start_labels.end()), start_labels.end());
    EXPECT_EQ(labels, start_labels);
    EXPECT_EQ(may_be_empty, start_final);
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
