// A domain run (Domain::process) over a document of 10,000 words on which
// every word carries many concepts over the same words: what a document
// costs as the concepts a sentence holds grow, with the rules themselves
// as cheap as rules get.
//
//   BM_OneWordRules/rules      that many rules `rule:{<>}=Mi;`, each its own
//                              name M0, M1, ...: a concept of each over
//                              every word;
//   BM_MappedConcepts/names    one rule `rule:{<>}=Wd;` and `on Wd` mapping
//                              that many names: a concept of each over
//                              every word;
//   BM_NestedCaptures/depth    one rule of that many captures nested
//                              around `<>`, each its own name: a concept of
//                              each over every word;
//   BM_PosRules/pos            20 rules `rule:{<"dog">}=Pn@(pos="/C/");`,
//                              C a class of 1.5 KB that the part of speech
//                              of "dog" matches, over a text of "dog" alone
//                              (pos 1), and the same rules without "pos"
//                              (pos 0).
//
// The sources are compiled through build_domain when the benchmark starts;
// the text is sentences of 15 to 25 words, built and handed to a fresh
// blackboard outside the timed region for every iteration; the time is
// the thread's processor time in Domain::process alone (manual time).
// Counters: "concepts", those in the document after the run (its
// sentences' own included), and "peak MB/MB text", the growth of the
// process's peak resident memory over the first run divided by the size of
// the text in megabytes.
//
// Targets: the cost of a document grows with the concepts it holds, not
// with their square: 250 rules within 6 times the time of 50,
// 300 mapped names within 7 times the time of 50, and the memory per MB of
// text at 250 rules within 2 times that at 50. A rule's attribute text is
// read once, not at every match: the rules with "pos" within 1.5 times the
// time of those without.

#include <malloc.h>

#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "base/options.h"
#include "base/resident_memory_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "domain/domain.h"
#include "engine/engine.h"
#include "matcher/domain_run_testutil.h"

namespace zel {
namespace kavero {
namespace {

using testing::count_concepts;
using testing::thread_seconds;

constexpr size_t kWords = 10000;

// The document text (one sentence a line) of kWords words "w0" ... "w399",
// or all `word` when it is given, in sentences of 15 to 25 words, always
// the same.
std::string document_text(const std::string& word = std::string()) {
  uint64_t state = 20261216;
  auto below = [&state](uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33) % n;
  };
  std::string text;
  size_t words = 0;
  while (words < kWords) {
    const uint32_t length = 15 + below(11);
    for (uint32_t i = 0; i < length; ++i) {
      const std::string drawn = "w" + std::to_string(below(400));
      text += (word.empty() ? drawn : word) + (i + 1 == length ? "\n" : " ");
    }
    words += length;
  }
  return text;
}

std::string one_word_rules(int rules) {
  std::string source;
  for (int r = 0; r < rules; ++r) source += "rule:{<>}=M" + std::to_string(r) + ";\n";
  return source;
}

std::string mapped_concepts(int names) {
  std::string source = "rule:{<>}=Wd;\non Wd :{ map=[";
  for (int n = 0; n < names; ++n) source += (n == 0 ? "C" : ", C") + std::to_string(n);
  return source + "] };\n";
}

std::string nested_captures(int depth) {
  std::string source = "rule:{ ";
  for (int d = 0; d < depth; ++d) source += "{ ";
  source += "<>";
  for (int d = 0; d < depth; ++d) source += " } = N" + std::to_string(d);
  return source + " } = Top;\n";
}

// The run alone, in a function of its own, so that a profiler can be told
// to count it alone (callgrind's --toggle-collect).
__attribute__((noinline)) void timed_process(Domain& domain, Blackboard& blackboard) {
  domain.process(blackboard);
}

// 20 rules of "dog" with a "pos" value of 1.5 KB when asked for: 300
// part-of-speech names of four letters, and "Nn".
std::string pos_rules(bool pos) {
  std::string names;
  for (int i = 0; i < 300; ++i) {
    names += std::string("N") + static_cast<char>('a' + i % 26) +
             static_cast<char>('a' + (i / 26) % 26) + "x|";
  }
  const std::string attributes = pos ? "@(pos=\"/(" + names + "Nn)/\")" : "";
  std::string source;
  for (int r = 0; r < 20; ++r) source += "rule:{ <\"dog\"> } = Pn" + attributes + ";\n";
  return source;
}

void run_source(benchmark::State& state, const std::string& source,
                const std::string& text = document_text()) {
  const zel::testing::ScratchFolder folder;
  folder.write("src/rules.kav", source);
  folder.folder("morvik");
  const nlohmann::json options = {{"input_files", folder.str("src/rules.kav")},
                                  {"output_file", folder.str("morvik/d.dom")},
                                  {"force", "true"},
                                  {"threads", "1"}};
  const nlohmann::json report =
      nlohmann::json::parse(zel::compiler::build_domain(options.dump()));
  if (!report.value("return", false)) {
    state.SkipWithError(("the source does not compile: " + report.dump().substr(0, 400)).c_str());
    return;
  }
  auto engine = std::make_shared<Engine>(convert_string_to_api_options(
      nlohmann::json{{"root_path", folder.str()}, {"morvik", folder.str("morvik")}}.dump()));
  std::unique_ptr<Domain> domain;
  try {
    domain = std::make_unique<Domain>(engine, "d", convert_string_to_api_options("{}"));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  size_t concepts = 0;
  double peak_per_mb = -1;
  for (auto _ : state) {
    std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
    zel::testing::TestDocument document = zel::testing::build_document(text);
    zel::testing::load_document(*blackboard, document);
    const bool measure = peak_per_mb < 0;
    size_t before = 0;
    if (measure) {
      // Memory freed by earlier work is given back first, so that it does
      // not hide the growth.
      malloc_trim(0);
      zel::testing::reset_peak_memory();
      before = zel::testing::resident_bytes("VmRSS");
    }
    const double start = thread_seconds();
    timed_process(*domain, *blackboard);
    state.SetIterationTime(thread_seconds() - start);
    if (measure) {
      const size_t peak = zel::testing::resident_bytes("VmHWM");
      peak_per_mb = peak < before ? 0.0
                                  : static_cast<double>(peak - before) / (1024.0 * 1024.0) /
                                        (static_cast<double>(document.text.size()) /
                                         (1024.0 * 1024.0));
    }
    concepts = count_concepts(*blackboard);
  }
  state.counters["concepts"] = static_cast<double>(concepts);
  state.counters["peak MB/MB text"] = peak_per_mb;
  state.counters["words"] = static_cast<double>(kWords);
}

int arg(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_OneWordRules(benchmark::State& state) { run_source(state, one_word_rules(arg(state))); }
BENCHMARK(BM_OneWordRules)
    ->ArgName("rules")
    ->Arg(50)
    ->Arg(250)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MappedConcepts(benchmark::State& state) {
  run_source(state, mapped_concepts(arg(state)));
}
BENCHMARK(BM_MappedConcepts)
    ->ArgName("names")
    ->Arg(50)
    ->Arg(100)
    ->Arg(150)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_NestedCaptures(benchmark::State& state) {
  run_source(state, nested_captures(arg(state)));
}
BENCHMARK(BM_NestedCaptures)
    ->ArgName("depth")
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(190)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_PosRules(benchmark::State& state) {
  run_source(state, pos_rules(arg(state) != 0), document_text("dog/Nn"));
}
BENCHMARK(BM_PosRules)->ArgName("pos")->Arg(0)->Arg(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace kavero
}  // namespace zel
