// What a search for a rule pattern costs over a text of 1 MB that does
// not hold it (the whole text is read): a word of ASCII, a word beyond
// ASCII, and alternatives beyond ASCII that share their first bytes. The
// engine jumps to where the first two's leading text stands; the third
// begins with an empty group (see base/regex.cpp), and is read byte by
// byte.
//
// And what the costliest patterns that compile cost for each character of a
// text, on the linear-time engine as every rule-language pattern runs.
// Where the matches a text may still complete overlap in many ways, the
// engine runs its program step by step and each character may cost every
// step; Regex::kLinearMostSteps bounds the steps, and so what a character
// costs.
//
//   BM_CostliestPattern/shape/letters
//       shape 0: groups "(a{0,1000})" one after the other, then "b", as
//                many as compile (at most 100);
//       shape 1: ".{0,n}b" for the greatest n up to 1000 that compiles;
//       searched for in a word of that many letters "a", which it does not
//       match (every way to take the letters is tried).
// Counters: "steps", the size of the compiled program; "ns/char", the time
// for each character of the word; "ns/char/step", the same for each step.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "base/regex.h"
#include "base/rule_pattern.h"

namespace {

const char* const kPatterns[] = {
    "London",
    "M\xC3\xBCnchen",
    "(M\xC3\xBCnchen|M\xC3\xBCnster)",
};

// Text of mixed scripts, 1 MB long, holding none of the patterns.
const std::string& long_text() {
  static const std::string text = [] {
    const std::string piece = "Lyon M\xC3\xBChle \xC3\xBC" "ber d\xC3\xA9j\xC3\xA0 Loire ";
    std::string out;
    while (out.size() < (1u << 20)) out += piece;
    return out;
  }();
  return text;
}

void BM_SearchLongText(benchmark::State& state) {
  const zel::Regex regex = zel::kav::rule_regex(kPatterns[state.range(0)]);
  const std::string& text = long_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(regex.regex_search(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SearchLongText)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

std::string chained_groups(int groups) {
  std::string pattern;
  for (int i = 0; i < groups; ++i) pattern += "(a{0,1000})";
  return pattern + "b";
}

std::string any_up_to(int count) { return ".{0," + std::to_string(count) + "}b"; }

bool compiles(const std::string& pattern) {
  try {
    zel::kav::rule_regex(pattern);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The pattern of the shape with the greatest size that compiles.
std::string costliest(int shape) {
  if (shape == 0) {
    int groups = 100;
    while (groups > 1 && !compiles(chained_groups(groups))) --groups;
    return chained_groups(groups);
  }
  int count = 1000;
  while (count > 1 && !compiles(any_up_to(count))) count -= 10;
  return any_up_to(count);
}

void BM_CostliestPattern(benchmark::State& state) {
  const zel::Regex regex = zel::kav::rule_regex(costliest(static_cast<int>(state.range(0))));
  const std::string word(static_cast<std::size_t>(state.range(1)), 'a');
  for (auto _ : state) {
    const bool found = regex.regex_search(word);
    benchmark::DoNotOptimize(found);
  }
  const double steps = static_cast<double>(regex.program_steps());
  const double characters = static_cast<double>(word.size());
  state.counters["steps"] = steps;
  state.counters["ns/char"] = benchmark::Counter(
      characters * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns/char/step"] = benchmark::Counter(
      characters * steps * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CostliestPattern)
    ->ArgsProduct({{0, 1}, {250, 500, 1000, 2000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
