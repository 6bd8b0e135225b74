// Loading a compiled domain, by the number of its rules.
//
// The domain is written with the records the compiler writes
// (matcher/compiled_domain_testutil.h): N rules of three token steps under
// one capture, each with its bitset record, in namespaces of about 40
// rules, and a token-encoder entry for every word the rules use. A load
// reads and checks every record (their digests, what they say of each
// other), builds every rule's networks and sorts the rules into
// collections; the counter "rules/s" tells what one rule costs.
//
// Measured in instructions (repeatable on a busy machine): run
//   valgrind --tool=callgrind --toggle-collect='*load_domain_with_paths*'
//   build/release/bin/domain_benchmarks --benchmark_filter=BM_LoadDomain/1000
//   --benchmark_min_time=0.01
// (one command) and divide the instructions collected by the iterations.

#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/scratch_folder_testutil.h"
#include "domain/domain_facade.h"
#include "domain/domain_loader.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace kavero {
namespace {

constexpr std::uint32_t kRulesPerNamespace = 40;

std::string word(std::uint32_t n) { return "w" + std::to_string(n) + "x"; }

std::string domain_text(std::uint32_t rules) {
  const std::uint32_t words = 2 * rules + 10;
  const std::uint32_t namespaces = rules / kRulesPerNamespace + 1;
  std::string text = "concept";
  for (std::uint32_t n = 0; n < namespaces; ++n) text += " K" + std::to_string(n);
  text += "\n";
  for (std::uint32_t w = 0; w < words; ++w) {
    text += "token " + std::to_string(w + 1) + " literal=" + word(w) + "\n";
  }
  std::uint64_t random = 20261217;
  const auto below = [&random](std::uint32_t n) {
    random = random * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(random >> 33) % n;
  };
  for (std::uint32_t r = 0; r < rules; ++r) {
    const std::string capture = "K" + std::to_string(r / kRulesPerNamespace);
    std::string steps;
    for (int step = 0; step < 3; ++step) steps += " TK:" + std::to_string(below(words) + 1);
    text += "rule text=rule:r" + std::to_string(r) + " ns=n" +
            std::to_string(r / kRulesPerNamespace) + " line=" + std::to_string(r + 1) +
            "\n  path CAPBEG:" + capture + steps + " CAPEND:" + capture + "\n  bitset path" +
            steps + "\n";
  }
  return text;
}

void BM_LoadDomain(benchmark::State& state) {
  const auto rules = static_cast<std::uint32_t>(state.range(0));
  zel::testing::ScratchFolder folder;
  testing::write_compiled_domain(domain_text(rules), folder.path() / "d.dom");
  for (auto _ : state) {
    auto domain = std::make_shared<DomainFacade>("d");
    if (!load_domain(*domain, {folder.str()}, "d") ||
        count_rule(*domain) != static_cast<int>(rules)) {
      state.SkipWithError("the domain was not loaded whole");
      return;
    }
    benchmark::DoNotOptimize(domain);
  }
  state.counters["rules/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * rules, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadDomain)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavero
}  // namespace zel
