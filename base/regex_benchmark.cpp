// What a search for a rule pattern costs over a text of 1 MB that does
// not hold it (the whole text is read): a word of ASCII, a word beyond
// ASCII, and alternatives beyond ASCII that share their first bytes. The
// engine jumps to where the first two's leading text stands; the third
// begins with an empty group (see base/regex.cpp), and is read byte by
// byte.

#include <benchmark/benchmark.h>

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

}  // namespace
