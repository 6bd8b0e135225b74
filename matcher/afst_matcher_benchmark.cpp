// The rule matcher over one long sentence: what a rule costs as the
// sentence grows.
//
// BM_LongSentence: the rule ( 'dog' ... 'zzz' ) over one sentence "zzz",
// N times "dog" and "end" (as JSON input or a text without sentence ends
// makes it). The rule never matches, and the search from every "dog" walks
// the gap to the sentence's end: unbounded, that is work in the square of
// N. The search budget that the starts of a rule share over a sentence
// keeps it linear, so "time/token" should stay about the same from 8,000
// to 32,000 tokens. Timed: the domain's rule pass over the document
// (domain_match_rules), as the thread's processor time.
//
// BM_NestedOptionals: rules of optional parts inside each other beside
// gaps, compiled from their source, over one sentence of N words drawn
// from "a" to "f" (each word also under a concept, as lexicons put them):
//   0  <"a"> ((<"b">? <"c">?)? <"d">?)* .. <"e">
//   1  (<"a"> %% ((<"b">? <"c">?)? <"d">?)*) .. <"e">
//   2  <"a"> ... (!(<"b">) %% (<"c"> %% <"d">)?)
//   3  (<"d"> <"b"> %% (<"c"> .? !(<"e">))?) .. <"f">
// The paths of such rules meet again at the same state and word in many
// ways, and the tests after the members of "%%" look for the other member
// at every word of their gaps. Shapes 0 and 1 cost about the same per
// word from 20 to 80 words. A gap of "%%" grows only until the member
// before it stands in it; shape 2 still tries the rest after every word
// that "..." may take from each "a", and shape 3 every length of its ".?"
// from each "c" to the sentence's end (no "d b" with no "c" before it
// follows), each start with a memory of its own: work in the square of the
// words over a sentence. "concepts" counts the words' concepts, the
// sentence's and the rule's matches kept.

#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "domain/domain_loader.h"
#include "compiler/driver/compile_driver.h"
#include "matcher/compiled_domain_testutil.h"
#include "matcher/domain_run_testutil.h"

namespace zel {
namespace kavero {
namespace {

using testing::thread_seconds;

// Runs the domain's rules over a fresh document of the text once per
// iteration, timing the pass alone (manual time); returns the seconds of
// all passes and leaves in `concepts` those the last pass left, its own
// included.
double time_passes(benchmark::State& state, const std::shared_ptr<DomainFacade>& domain,
                   const std::string& text, size_t& concepts) {
  double seconds = 0;
  for (auto _ : state) {
    std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
    zel::testing::TestDocument document = zel::testing::build_document(text);
    zel::testing::load_document(*blackboard, document);
    blackboard->set_current_domain(domain);
    const double start = thread_seconds();
    domain_match_rules(*blackboard, domain);
    const double run = thread_seconds() - start;
    state.SetIterationTime(run);
    seconds += run;
    concepts = testing::count_concepts(*blackboard);
  }
  return seconds;
}

// rule:{ <"dog"> ... <"zzz"> } = Qone;
const char kLongSentenceDomain[] =
    "concept Qone\n"
    "capture Qone\n"
    "token 1 literal=dog\n"
    "token 2 literal=zzz\n"
    "rule text=rule:{<\"dog\">...<\"zzz\">}=Qone\n"
    "  arc 0 1 CAPBEG:Qone\n"
    "  arc 1 2 TK:1\n"
    "  arc 2 2 RAW:0x90000001\n"
    "  arc 2 3 TK:2\n"
    "  arc 3 4 CAPEND:Qone\n"
    "  final 4\n"
    "  bitset path TK:1 TK:2\n"
    "  tlb TK:1\n";

void BM_LongSentence(benchmark::State& state) {
  const auto tokens = static_cast<size_t>(state.range(0));
  zel::testing::ScratchFolder folder;
  testing::write_compiled_domain(kLongSentenceDomain, folder.path() / "d.dom");
  auto domain = std::make_shared<DomainFacade>("d");
  if (!load_domain(*domain, {folder.str()}, "d")) {
    state.SkipWithError("the domain was not loaded");
    return;
  }
  std::string text = "zzz";
  for (size_t i = 0; i < tokens; ++i) text += " dog";
  text += " end";
  size_t concepts = 0;
  const double seconds = time_passes(state, domain, text, concepts);
  const double words = static_cast<double>(tokens + 2) * static_cast<double>(state.iterations());
  state.counters["tokens"] = static_cast<double>(tokens + 2);
  // Concepts in the document after the pass, its own included.
  state.counters["concepts"] = static_cast<double>(concepts);
  // Seconds per token, printed with a prefix ("226n").
  state.counters["time/token"] = seconds / words;
}
BENCHMARK(BM_LongSentence)
    ->ArgName("tokens")
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

const char* const kNestedOptionalRules[] = {
    R"(rule:{ <"a"> ((<"b">? <"c">?)? <"d">?)* .. <"e"> } = Qn;)",
    R"(rule:{ (<"a"> %% ((<"b">? <"c">?)? <"d">?)*) .. <"e"> } = Qn;)",
    R"(rule:{ <"a"> ... (!(<"b">) %% (<"c"> %% <"d">)?) } = Qn;)",
    R"(rule:{ (<"d"> <"b"> %% (<"c"> .? !(<"e">))?) .. <"f"> } = Qn;)",
    // Repeated groups whose rounds may take no word.
    R"(rule:{ (<"a">? %% !(<"b">))+ } = Qn;)",
    R"(rule:{ <"c"> (<"a">? %% !(<"b">))* } = Qn;)",
};

void BM_NestedOptionals(benchmark::State& state) {
  const auto shape = static_cast<size_t>(state.range(0));
  const auto words = static_cast<size_t>(state.range(1));
  zel::testing::ScratchFolder folder;
  folder.write("source/rules.kav", std::string(kNestedOptionalRules[shape]) + "\n");
  const std::string report = compiler::build_domain(
      R"({"domains":")" + folder.str("source") + R"(","output_file":")" + folder.str("d.dom") +
      R"("})");
  if (report.find("\"return\":true") == std::string::npos) {
    state.SkipWithError(report.c_str());
    return;
  }
  auto domain = std::make_shared<DomainFacade>("d");
  if (!load_domain(*domain, {folder.str()}, "d")) {
    state.SkipWithError("the domain was not loaded");
    return;
  }
  // The same sentence for every shape and length: a few "a", more of the
  // others.
  static const char* const kWords[] = {"a", "b", "b", "c", "c", "d", "d", "e", "f"};
  std::mt19937 random(7);
  std::string text = "[Sentence";
  for (size_t i = 0; i < words; ++i) {
    const char* word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    text += std::string(" [Wd ") + word + " ]Wd";
  }
  text += " ]Sentence $";
  size_t concepts = 0;
  const double seconds = time_passes(state, domain, text, concepts);
  state.counters["concepts"] = static_cast<double>(concepts);
  state.counters["time/token"] =
      seconds / (static_cast<double>(words) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_NestedOptionals)
    ->ArgNames({"shape", "words"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {20, 40, 80}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavero
}  // namespace zel
