/*
 * Checks that minimize_label_pairs keeps the accepted pairs of a network while reducing its states
 * as far as the library's acceptor minimisation does. Networks are built as tries of words or by
 * hand over one shared symbol table, copied where the old form is still needed, minimised in
 * place, and compared by their accepted pairs and state counts. The acyclic tests take the pass
 * from the last states back to the start; the last test has loops and so takes the library route.
 */
#include "compiler/backend/label_pair_minimization.h"

#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fst/encode.h>
#include <fst/minimize.h>
#include <fst/symbol-table.h>
#include <gtest/gtest.h>

#include "core-afst/network_paths_testutil.h"

namespace zel {
namespace compiler {
namespace {

using Arc = fst::StdArc;
using Network = fst::StdVectorFst;

// Letters as input labels, words as output labels; key 0 is "eps".
struct Tables {
  Tables() : symbols("labels") {
    // Keys are given in order of adding, so "eps" has to come first to get key 0, the label the
    // networks use for empty. The letters follow from 2 on: "a" is 2 and "z" is 27.
    symbols.AddSymbol("eps");
    symbols.AddSymbol("EPS");
    for (char c = 'a'; c <= 'z'; ++c) symbols.AddSymbol(std::string(1, c));
    for (const char* word : {"X", "Y", "Z"}) symbols.AddSymbol(word);
  }
  int key(const std::string& text) const { return static_cast<int>(symbols.Find(text)); }
  fst::SymbolTable symbols;
};

const Tables& tables() {
  static const Tables* made = new Tables;
  return *made;
}

Network empty_network() {
  Network net;
  net.SetInputSymbols(&tables().symbols);
  net.SetOutputSymbols(&tables().symbols);
  net.SetStart(net.AddState());
  return net;
}

// The trie of the words, deterministic on its input; each word ends with an
// epsilon-input arc carrying its output, as a lexicon entry does.
Network trie(const std::vector<std::pair<std::string, std::string>>& words) {
  // Words share the states of their common beginning, but each gets an end state of its own, which
  // leaves the merging to the minimisation. {"ab", "X"} gives 4 states: the start, after a, after
  // b, and the end. A word given twice would get two ending arcs from one state, so callers pass
  // distinct words.
  Network net = empty_network();
  for (const auto& [word, output] : words) {
    int state = net.Start();
    for (char c : word) {
      int next = -1;
      for (fst::ArcIterator<Network> it(net, state); !it.Done(); it.Next()) {
        if (it.Value().ilabel == tables().key(std::string(1, c))) next = it.Value().nextstate;
      }
      if (next < 0) {
        next = net.AddState();
        net.AddArc(state, Arc(tables().key(std::string(1, c)), 0, Arc::Weight::One(), next));
      }
      state = next;
    }
    const int end = net.AddState();
    net.AddArc(state, Arc(0, tables().key(output), Arc::Weight::One(), end));
    net.SetFinal(end, Arc::Weight::One());
  }
  return net;
}

// The library's minimisation of the same label pairs.
Network reference(Network net) {
  // Encoding turns each label pair into a single label, so Minimize sees an acceptor and moves no
  // output between arcs; decoding with the same encoder brings the pairs back. The network is
  // taken by value, which leaves the caller's as it was.
  fst::EncodeMapper<Arc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(&net, &encoder);
  fst::Minimize(&net);
  fst::Decode(&net, encoder);
  return net;
}

std::vector<std::pair<std::string, std::string>> random_words(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> length(1, 6);
  std::uniform_int_distribution<int> letter('a', 'd');
  std::uniform_int_distribution<int> output(0, 2);
  std::set<std::string> seen;
  std::vector<std::pair<std::string, std::string>> words;
  // Repeated words are drawn again, so count must stay below the number of possible words, 5460
  // for one to six letters out of four; otherwise the loop would not end.
  while (static_cast<int>(words.size()) < count) {
    std::string word;
    for (int n = length(random); n > 0; --n) word += static_cast<char>(letter(random));
    if (!seen.insert(word).second) continue;
    words.emplace_back(word, std::string(1, static_cast<char>('X' + output(random))));
  }
  return words;
}

TEST(LabelPairMinimization, LexiconTriesKeepTheirPairsAndBecomeMinimal) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // The sizes run from 15 words for seed 1 to 205 for seed 20.
    const Network before = trie(random_words(seed, 5 + static_cast<int>(seed) * 10));
    Network after = before;
    minimize_label_pairs(after);
    EXPECT_EQ(zel::testing::accepted_relations(after), zel::testing::accepted_relations(before))
        << seed;
    // Equal pairs alone would also hold for a network left untouched; the state count shows that
    // it is minimal.
    EXPECT_EQ(after.NumStates(), reference(before).NumStates()) << seed;
    EXPECT_EQ(after.Start(), 0) << seed;
    EXPECT_EQ(after.InputSymbols()->Name(), "labels");
  }
}

TEST(LabelPairMinimization, SameEndsMeetOnlyWithTheSameOutputs) {
  // "ab" -> X and "cb" -> X share their "b" and what follows; "db" -> Y
  // does not.
  const Network before = trie({{"ab", "X"}, {"cb", "X"}, {"db", "Y"}});
  // The trie has 10 states: the start and three for each word. The three ends become one, and the
  // states after "ab" and "cb" merge, which in turn lets those after "a" and "c" merge.
  Network after = before;
  minimize_label_pairs(after);
  EXPECT_EQ(zel::testing::accepted_relations(after),
            (std::set<std::string>{"a b -> X", "c b -> X", "d b -> Y"}));
  // Start; after a or c; after d; two ends before the outputs; one final.
  EXPECT_EQ(after.NumStates(), 6);
}

TEST(LabelPairMinimization, StatesThatReachNoEndAreDropped) {
  Network net = trie({{"ab", "X"}});
  // A branch "c d" that ends nowhere final.
  const int c = net.AddState();
  const int d = net.AddState();
  net.AddArc(net.Start(), Arc(tables().key("c"), 0, Arc::Weight::One(), c));
  net.AddArc(c, Arc(tables().key("d"), 0, Arc::Weight::One(), d));
  // The dead branch goes from its end: d has no arcs and is not final, so it is dropped, and c is
  // then left without arcs and dropped too. Of 6 states the 4 of "ab" remain.
  minimize_label_pairs(net);
  // Full paths are compared here, not just relations, to show that X stays on its own arc instead
  // of moving toward the start.
  EXPECT_EQ(zel::testing::accepted_paths(net), (std::set<std::string>{"a:eps b:eps eps:X"}));
  EXPECT_EQ(net.NumStates(), 4);

  Network nothing = empty_network();
  // The single arc leads to a state that is not final, so the start itself is dropped and the
  // network ends up empty.
  nothing.AddArc(nothing.Start(), Arc(tables().key("a"), 0, Arc::Weight::One(), nothing.AddState()));
  minimize_label_pairs(nothing);
  EXPECT_EQ(nothing.NumStates(), 0);
}

TEST(LabelPairMinimization, NetworksWithCyclesKeepTheirPairs) {
  // a (b)* -> X, and c (b)* -> X: the two loops are one after minimisation.
  Network net = empty_network();
  const int a = net.AddState();
  const int c = net.AddState();
  const int end = net.AddState();
  net.AddArc(net.Start(), Arc(tables().key("a"), 0, Arc::Weight::One(), a));
  net.AddArc(net.Start(), Arc(tables().key("c"), 0, Arc::Weight::One(), c));
  // The arc leads back to a state that is still open in the depth-first walk, which is how the
  // cycle is noticed.
  net.AddArc(a, Arc(tables().key("b"), 0, Arc::Weight::One(), a));
  net.AddArc(c, Arc(tables().key("b"), 0, Arc::Weight::One(), c));
  net.AddArc(a, Arc(0, tables().key("X"), Arc::Weight::One(), end));
  net.AddArc(c, Arc(0, tables().key("X"), Arc::Weight::One(), end));
  net.SetFinal(end, Arc::Weight::One());
  const Network before = net;
  minimize_label_pairs(net);
  // The loops accept words of any length, so a full listing could not end; both sides are listed
  // with the same argument 8.
  EXPECT_EQ(zel::testing::accepted_relations(net, 8), zel::testing::accepted_relations(before, 8));
  // The start, the one state that a and c became, and the end.
  EXPECT_EQ(net.NumStates(), 3);
}

}  // namespace
}  // namespace compiler
}  // namespace zel
