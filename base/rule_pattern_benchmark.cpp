// What a rule-language class costs: the widest one a pattern can write,
// every character from the space to U+10FFFF (as an output filter, an
// abbreviation or a measure expression may hold it), converted and then
// compiled as those callers compile it. The counter "pattern_bytes" is the
// size of the converted pattern.

#include <benchmark/benchmark.h>

#include <string>

#include "base/regex.h"
#include "base/rule_pattern.h"

namespace {

const std::string kWidestClass = "[ -\xF4\x8F\xBF\xBF]";

void BM_ConvertWidestClass(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string pattern = zel::kav::convert_range(kWidestClass);
    size = pattern.size();
    benchmark::DoNotOptimize(pattern.data());
  }
  state.counters["pattern_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ConvertWidestClass)->Unit(benchmark::kMicrosecond);

void BM_CompileWidestClass(benchmark::State& state) {
  for (auto _ : state) {
    const zel::Regex regex(zel::kav::convert_range(kWidestClass), false);
    benchmark::DoNotOptimize(&regex);
  }
}
BENCHMARK(BM_CompileWidestClass)->Unit(benchmark::kMicrosecond);

}  // namespace
