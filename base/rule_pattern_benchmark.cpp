// What a rule-language class costs, converted and then compiled as its
// callers compile it (output filters, abbreviation and measure
// expressions). Two classes: the widest one a pattern can write, every
// character from the space to U+10FFFF, and the range that is cut into the
// most sequences of byte ranges, from the space to U+10FFBE (its ends fall
// inside a run of trailing bytes at every UTF-8 length). The counter
// "pattern_bytes" is the size of the converted pattern.

#include <benchmark/benchmark.h>

#include <string>

#include "base/regex.h"
#include "base/rule_pattern.h"

namespace {

const std::string kClasses[] = {
    "[ -\xF4\x8F\xBF\xBF]",  // the widest class
    "[ -\xF4\x8F\xBE\xBE]",  // the longest pattern of one range
};

void BM_ConvertClass(benchmark::State& state) {
  const std::string& text = kClasses[state.range(0)];
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string pattern = zel::kav::convert_range(text);
    size = pattern.size();
    benchmark::DoNotOptimize(pattern.data());
  }
  state.counters["pattern_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ConvertClass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CompileClass(benchmark::State& state) {
  const std::string& text = kClasses[state.range(0)];
  for (auto _ : state) {
    const zel::Regex regex(zel::kav::convert_range(text), false);
    benchmark::DoNotOptimize(&regex);
  }
}
BENCHMARK(BM_CompileClass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
