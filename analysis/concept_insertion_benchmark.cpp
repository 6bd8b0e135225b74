// What the inserter costs and keeps for matches whose captures carry
// attributes: a sentence of `words` words where, at every word, four
// matches of four rules (each its own concept over the word and the next)
// capture the word with the same attributes, and nest a second capture
// under the first, so that each capture concept is granted the same pairs
// by four matches. Then every other match loses to a longer concept of its
// name, and takes back what it gave.
//
// "ledger_bytes/capture" is the heap the insertions leave allocated (the
// concepts, their attributes and what the inserter records of the grants),
// per capture inserted, read from the allocator after the insertions and
// before the document is dropped; the time is that of the insertions.

#include <malloc.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/concept_insertion.h"
#include "analysis/document_testutil.h"

namespace zel {
namespace kavero {
namespace {

size_t allocated_bytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_CapturedAttributes(benchmark::State& state) {
  const auto words = static_cast<size_t>(state.range(0));
  std::string text;
  for (size_t k = 0; k < words; ++k) text += (k == 0 ? "w" : " w") + std::to_string(k);
  const char* const kRules[] = {"Ra", "Rb", "Rc", "Rd"};
  const std::string attributes =
      "@role=\"captured by a rule of the domain\";source=\"every rule gives it\";m=1";
  size_t captures = 0;
  double bytes_per_capture = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto blackboard = zel::testing::make_blackboard("{}", "{}");
    zel::testing::TestDocument document = zel::testing::build_document(text);
    zel::testing::load_document(*blackboard, document);
    std::vector<Token*> tokens;
    for (size_t k = 0; k < words; ++k) {
      tokens.push_back(zel::testing::find_token(*document.sentences, "w" + std::to_string(k)));
    }
    IAddConcept& insert = *blackboard->collector;
    malloc_trim(0);
    const size_t before = allocated_bytes();
    captures = 0;
    state.ResumeTiming();
    for (size_t k = 0; k + 1 < words; ++k) {
      for (const char* rule : kRules) {
        Concept* own = insert(tokens[k], tokens[k + 1]->next, rule, "", nullptr, "rule");
        if (own == nullptr) continue;
        Concept* outer = insert(tokens[k], tokens[k]->next, "Cap", attributes, own, "rule");
        if (outer == nullptr) continue;
        insert(tokens[k], tokens[k]->next, "Inner", attributes, outer, "rule");
        captures += 2;
      }
    }
    // Every other match loses to a longer concept of its name.
    for (size_t k = 0; k + 2 < words; k += 2) {
      for (const char* rule : kRules) {
        insert(tokens[k], tokens[k + 2]->next, rule, "", nullptr, "rule");
      }
    }
    state.PauseTiming();
    bytes_per_capture = static_cast<double>(allocated_bytes() - before) /
                        static_cast<double>(captures == 0 ? 1 : captures);
    blackboard.reset();
    document = zel::testing::TestDocument();
    state.ResumeTiming();
  }
  state.counters["captures"] = static_cast<double>(captures);
  state.counters["ledger_bytes/capture"] = bytes_per_capture;
}
BENCHMARK(BM_CapturedAttributes)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavero
}  // namespace zel
