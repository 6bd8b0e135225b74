// Whole compilations of sources whose size says little about their cost
// (growth_sources_testutil.h), at full size, one source each, one thread.
//
// Hostile shapes: each must compile or be refused within 10 s and 1 GB.
//   BM_OptionalTokens/n          <"x"> <"a">? ... (n times) <"y">
//   BM_OptionalAnyTokens/n       <"x"> <>? ... (n times) <"y">
//   BM_BoundedGaps/count         <"x"> <>{0,1000} ... (count times) <"y">
//   BM_SmallGaps/count           <"x"> <>{0,20} ... (count times) <"y">
//   BM_NthFromEnd/n              the n-th word from the end, in a rule
//   BM_NthFromEndLexicon/n       the same in a lexicon entry
//   BM_NthFromEndToken/K/n       the same inside the text of one token of
//                                kind K (literal, stem, component, head)
//   BM_RepeatedOptionalPair/n    (<"a">? <"b">?){n}
//   BM_CycleTokens/n             rules of tokens <"((a){p})*b"> for the
//                                first n primes, united in the token
//                                encoder (6 fit, 7 do not)
//   BM_CycleItemsTokens/n        the same, each token of four such items
//                                (literal, stem, component, head)
// Realistic domains: each must compile.
//   BM_GapRules/rules            rules <"aN"> <>{0,20} <"bN">; 10,000
//                                within 10 times the time of 1,000
//   BM_CityListRules/uses        a 2,000-city list variable in that many
//                                rules
//   BM_TwoWordAlternatives/n     one rule of n two-word alternatives
//   BM_UnorderedGroups/op/rules  that many rules of one unordered group of
//                                six tokens, joined by "%" (op 1), "%%"
//                                (2) or "%%%" (3); 60 of "%" are 3.9 KB
//                                and must compile within 10 s
//   BM_NestedUnorderedGroups/rules  that many rules of a "%%" group of a
//                                token and five "%%" pairs; 37 are 4 KB
//   BM_MixedUnorderedGroups/rules  that many rules of a "%%" group of
//                                nested "%%" and "%%%" groups, a repeated
//                                token, alternatives and a part of
//                                speech; 45 are 4 KB
//                                Each of these sources of 4 KB must
//                                compile or be refused within 10 s.
//
// Counters: "refused" (1 when the compilation reported an error) and
// "peak_MB", the most memory the process held during the compilation.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "base/resident_memory_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/growth_sources_testutil.h"

namespace {

namespace fs = std::filesystem;
namespace gen = zel::compiler::testing;

void compile_source(benchmark::State& state, const std::string& text) {
  const zel::testing::ScratchFolder scratch;
  const fs::path source = scratch.path() / "a.kav";
  std::ofstream(source) << text;
  const nlohmann::json options = {{"input_files", source.string()},
                                  {"output_file", (scratch.path() / "a.dom").string()},
                                  {"force", "true"},
                                  {"threads", "1"}};
  bool refused = false;
  double peak = 0;
  for (auto _ : state) {
    zel::testing::reset_peak_memory();
    const nlohmann::json report =
        nlohmann::json::parse(zel::compiler::build_domain(options.dump()));
    peak = zel::testing::peak_memory_mb();
    refused = !report.value("return", false);
  }
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_MB"] = peak;
  state.counters["source_KB"] = static_cast<double>(text.size()) / 1024.0;
}

int arg(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_OptionalTokens(benchmark::State& state) {
  compile_source(state, gen::optional_tokens_rule(arg(state)));
}
void BM_OptionalAnyTokens(benchmark::State& state) {
  compile_source(state, gen::optional_any_tokens_rule(arg(state)));
}
void BM_BoundedGaps(benchmark::State& state) {
  compile_source(state, gen::bounded_gaps_rule(arg(state), 1000));
}
void BM_SmallGaps(benchmark::State& state) {
  compile_source(state, gen::bounded_gaps_rule(arg(state), 20));
}
void BM_NthFromEnd(benchmark::State& state) {
  compile_source(state, gen::nth_from_end_rule(arg(state)));
}
void BM_NthFromEndLexicon(benchmark::State& state) {
  compile_source(state, gen::nth_from_end_lexicon(arg(state)));
}
void BM_NthFromEndToken(benchmark::State& state, const char* item) {
  compile_source(state, gen::nth_from_end_token(item, arg(state)));
}
void BM_RepeatedOptionalPair(benchmark::State& state) {
  compile_source(state, gen::repeated_optional_pair_rule(arg(state)));
}
std::vector<int> primes(int count) {
  const std::vector<int> all = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
  return std::vector<int>(all.begin(), all.begin() + count);
}
void BM_CycleTokens(benchmark::State& state) {
  compile_source(state, gen::cycle_tokens_rules(primes(arg(state))));
}
void BM_CycleItemsTokens(benchmark::State& state) {
  compile_source(state, gen::cycle_items_tokens_rules(primes(arg(state))));
}
void BM_GapRules(benchmark::State& state) { compile_source(state, gen::gap_rules(arg(state))); }
void BM_CityListRules(benchmark::State& state) {
  compile_source(state, gen::city_list_rules(2000, arg(state)));
}
void BM_UnorderedGroups(benchmark::State& state) {
  const std::string op(static_cast<std::size_t>(state.range(0)), '%');
  compile_source(state, gen::unordered_group_rules(static_cast<int>(state.range(1)), op));
}
void BM_NestedUnorderedGroups(benchmark::State& state) {
  compile_source(state, gen::nested_unordered_rules(arg(state)));
}
void BM_MixedUnorderedGroups(benchmark::State& state) {
  compile_source(state, gen::mixed_unordered_rules(arg(state)));
}
void BM_TwoWordAlternatives(benchmark::State& state) {
  compile_source(state, gen::two_word_alternatives_rule(arg(state)));
}

#define GROWTH_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()

GROWTH_BENCHMARK(BM_OptionalTokens)->Arg(500)->Arg(600)->Arg(5000);
GROWTH_BENCHMARK(BM_OptionalAnyTokens)->Arg(1000);
GROWTH_BENCHMARK(BM_BoundedGaps)->Arg(5);
GROWTH_BENCHMARK(BM_SmallGaps)->Arg(50);
GROWTH_BENCHMARK(BM_NthFromEnd)->Arg(22)->Arg(26);
GROWTH_BENCHMARK(BM_NthFromEndLexicon)->Arg(22);
BENCHMARK_CAPTURE(BM_NthFromEndToken, literal, "\"")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(12)->Arg(20);
BENCHMARK_CAPTURE(BM_NthFromEndToken, stem, "'")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(20);
BENCHMARK_CAPTURE(BM_NthFromEndToken, component, "c'")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(20);
BENCHMARK_CAPTURE(BM_NthFromEndToken, head, "h'")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(20);
GROWTH_BENCHMARK(BM_RepeatedOptionalPair)->Arg(500);
GROWTH_BENCHMARK(BM_CycleTokens)->Arg(6)->Arg(7)->Arg(9);
GROWTH_BENCHMARK(BM_CycleItemsTokens)->Arg(5)->Arg(9);
GROWTH_BENCHMARK(BM_GapRules)->Arg(600)->Arg(1000)->Arg(10000);
GROWTH_BENCHMARK(BM_CityListRules)->Arg(4)->Arg(8)->Arg(20);
GROWTH_BENCHMARK(BM_TwoWordAlternatives)->Arg(20000)->Arg(25001);
GROWTH_BENCHMARK(BM_UnorderedGroups)->ArgsProduct({{1, 2, 3}, {1, 60}});
GROWTH_BENCHMARK(BM_NestedUnorderedGroups)->Arg(1)->Arg(37);
GROWTH_BENCHMARK(BM_MixedUnorderedGroups)->Arg(1)->Arg(45);

}  // namespace
