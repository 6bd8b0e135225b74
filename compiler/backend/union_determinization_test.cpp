#include "compiler/backend/union_determinization.h"

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fst/arcsort.h>
#include <fst/determinize.h>
#include <fst/union.h>
#include <gtest/gtest.h>

#include "compiler/backend/label_pair_minimization.h"

namespace zel {
namespace compiler {
namespace {

using Arc = fst::StdArc;
using Network = fst::StdVectorFst;
using Labels = std::vector<int>;

// What the lexicon build does with a determinised union before it stores
// it: arcs sorted by input, the start that only reads the empty label into
// one state skipped, minimised over label pairs. The written bytes.
std::string finished(Network net) {
  fst::ArcSort(&net, fst::ILabelCompare<Arc>());
  while (net.Start() != fst::kNoStateId && net.Final(net.Start()) == Arc::Weight::Zero() &&
         net.NumArcs(net.Start()) == 1) {
    const Arc& arc = fst::ArcIterator<Network>(net, net.Start()).Value();
    if (arc.ilabel != 0 || arc.olabel != 0 || arc.nextstate == net.Start()) break;
    net.SetStart(arc.nextstate);
  }
  minimize_label_pairs(net);
  std::ostringstream bytes;
  net.Write(bytes, fst::FstWriteOptions());
  return bytes.str();
}

// The library's way: the members joined under a new start, determinised
// with the subsequential label 1.
std::string library_result(const std::vector<Network>& members) {
  Network joined;
  joined.SetStart(joined.AddState());
  for (const Network& member : members) fst::Union(&joined, member);
  Network determinised;
  const fst::DeterminizeOptions<Arc> options(1.0F / 1024.0F, Arc::Weight::Zero(),
                                             fst::kNoStateId, 1);
  fst::Determinize(joined, &determinised, options);
  return finished(determinised);
}

std::string direct_result(const std::vector<Network>& members, bool* done) {
  std::vector<const Network*> pointers;
  for (const Network& member : members) pointers.push_back(&member);
  Network determinised;
  afst::GrowthMeter meter;
  *done = determinize_union(pointers, &determinised, meter);
  return finished(determinised);
}

// One entry: an input path (the empty label 0 among its labels, as a
// lexicon's buckets hold them) and its output.
struct Entry {
  Labels input;
  Labels output;
};

// A member holding its entries each on a path of its own from the start
// (not deterministic), the output labels spread over the path's arcs at
// random places, in order.
Network member_of(const std::vector<Entry>& entries, std::mt19937& random) {
  Network net;
  net.SetStart(net.AddState());
  for (const Entry& entry : entries) {
    std::vector<int> outputs(entry.input.size(), 0);
    std::vector<size_t> places;
    for (size_t i = 0; i < entry.input.size(); ++i) places.push_back(i);
    std::shuffle(places.begin(), places.end(), random);
    places.resize(entry.output.size());
    std::sort(places.begin(), places.end());
    for (size_t i = 0; i < places.size(); ++i) outputs[places[i]] = entry.output[i];
    int state = net.Start();
    for (size_t i = 0; i < entry.input.size(); ++i) {
      const int next = net.AddState();
      net.AddArc(state, Arc(entry.input[i], outputs[i], Arc::Weight::One(), next));
      state = next;
    }
    net.SetFinal(state, Arc::Weight::One());
  }
  return net;
}

// Random entries of distinct inputs over labels 0 and 2 to 5, each output a
// function of its input (so that the union of any members is functional)
// no longer than it, over labels 2 to 7; entries that begin alike with
// outputs that part late make the union owe output across states.
std::vector<Entry> random_entries(std::mt19937& random, int count) {
  std::map<Labels, Labels> made;
  std::uniform_int_distribution<int> length(0, 5);
  std::uniform_int_distribution<int> label(0, 5);
  std::uniform_int_distribution<int> output(2, 7);
  while (static_cast<int>(made.size()) < count) {
    Labels input;
    // Label 1 is left to the subsequential arcs of determinised members.
    for (int n = length(random); n > 0; --n) {
      const int drawn = label(random);
      input.push_back(drawn == 1 ? 0 : drawn);
    }
    if (made.count(input) != 0) continue;
    Labels out;
    const int size = std::uniform_int_distribution<int>(0, static_cast<int>(input.size()))(random);
    for (int n = 0; n < size; ++n) out.push_back(output(random));
    made.emplace(input, out);
  }
  std::vector<Entry> entries;
  for (auto& [input, out] : made) entries.push_back({input, out});
  std::shuffle(entries.begin(), entries.end(), random);
  return entries;
}

// Members as the lexicon build meets them (each deterministic, a bucket)
// and as they come (each a bundle of paths): the direct result is the
// library's, byte for byte once finished, for one member and for many.
TEST(UnionDeterminization, MakesTheLibrarysNetwork) {
  for (int seed = 0; seed < 300; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    const int count = 1 + seed % 40;
    const std::vector<Entry> entries = random_entries(random, count);
    const int parts = 1 + seed % 5;
    std::vector<Network> members;
    for (int part = 0; part < parts; ++part) {
      std::vector<Entry> own;
      for (size_t i = static_cast<size_t>(part); i < entries.size(); i += static_cast<size_t>(parts)) {
        own.push_back(entries[i]);
      }
      Network member = member_of(own, random);
      if (seed % 2 == 0) {
        Network determinised;
        const fst::DeterminizeOptions<Arc> options(1.0F / 1024.0F, Arc::Weight::Zero(),
                                                   fst::kNoStateId, 1);
        fst::Determinize(member, &determinised, options);
        member = determinised;
      }
      members.push_back(member);
    }
    bool done = false;
    const std::string direct = direct_result(members, &done);
    ASSERT_TRUE(done) << seed;
    EXPECT_TRUE(direct == library_result(members)) << seed;
  }
}

TEST(UnionDeterminization, DeclinesWhatItCannotMakeAsTheLibraryDoes) {
  // A cycle: "a" any number of times.
  Network cyclic;
  cyclic.SetStart(cyclic.AddState());
  cyclic.AddArc(0, Arc(2, 2, Arc::Weight::One(), 0));
  cyclic.SetFinal(0, Arc::Weight::One());
  // A weight other than One.
  Network weighted;
  weighted.SetStart(weighted.AddState());
  weighted.AddState();
  weighted.AddArc(0, Arc(2, 2, Arc::Weight(0.5F), 1));
  weighted.SetFinal(1, Arc::Weight::One());
  // Two outputs of one input, in two members.
  Network x;
  x.SetStart(x.AddState());
  x.AddState();
  x.AddArc(0, Arc(2, 3, Arc::Weight::One(), 1));
  x.SetFinal(1, Arc::Weight::One());
  Network y;
  y.SetStart(y.AddState());
  y.AddState();
  y.AddArc(0, Arc(2, 4, Arc::Weight::One(), 1));
  y.SetFinal(1, Arc::Weight::One());
  const std::vector<std::vector<Network>> cases = {{cyclic}, {x, weighted}, {x, y}};
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<const Network*> pointers;
    for (const Network& member : cases[i]) pointers.push_back(&member);
    Network result;
    afst::GrowthMeter meter;
    EXPECT_FALSE(determinize_union(pointers, &result, meter)) << i;
  }
}

// Member k of n reads n + 1 letters a (2) or b (3), an a at place k, and
// writes 10 at its end: each member is a path, but the deterministic union
// must tell apart every set of members still alive, 2^n of them. (They
// write the same label, so that a text several members read has one
// answer, as the union requires.)
std::vector<Network> nth_letter_members(int n) {
  std::vector<Network> members(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    Network& net = members[static_cast<size_t>(k)];
    int state = net.AddState();
    net.SetStart(state);
    for (int place = 0; place <= n; ++place) {
      const int next = net.AddState();
      const int output = place == n ? 10 : 0;
      net.AddArc(state, Arc(2, output, Arc::Weight::One(), next));
      if (place != k) net.AddArc(state, Arc(3, output, Arc::Weight::One(), next));
      state = next;
    }
    net.SetFinal(state, Arc::Weight::One());
  }
  return members;
}

TEST(UnionDeterminization, ExponentialUnionsStopAtTheBudget) {
  const struct {
    int members;
    bool fits;
  } cases[] = {{4, true}, {6, true}, {14, false}, {30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const std::vector<Network> members = nth_letter_members(c.members);
    std::vector<const Network*> pointers;
    for (const Network& member : members) pointers.push_back(&member);
    Network result;
    afst::GrowthMeter meter(5000);
    if (c.fits) {
      EXPECT_TRUE(determinize_union(pointers, &result, meter));
      // What passed the members' size is counted, within the budget.
      EXPECT_GT(meter.used(), 0u);
      EXPECT_LE(meter.used(), 5000u);
    } else {
      // 30 members would make 2^30 subsets: stopped at once.
      EXPECT_THROW(determinize_union(pointers, &result, meter), afst::NetworkTooLarge);
      EXPECT_EQ(meter.used(), 0u);
    }
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
