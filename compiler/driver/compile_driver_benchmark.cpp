// Whole compilations through build_domain over generated sources
// (generated_sources_testutil.h): about 10,000 rules and a 100,000-entry
// lexicon.
//
//   BM_FullBuild/threads        one source, built fully ("force") with
//                               "threads" 1 and 4;
//   BM_RebuildNothingChanged    the same rules over 100 sources, built once
//                               (not timed), then compiled again unchanged;
//   BM_RebuildOneSourceEdited   the same, then one source gets a new rule
//                               and is compiled again.
//
// Targets: full build within 40 s at one thread and 25 s at four; nothing
// changed within 1 s; one source edited within 3 s.
//
// Growth with the size of a domain, all at one thread, over 100 sources:
//   BM_TokenPairsFull/rules     N rules of two literal tokens over 2N
//                               distinct words, built fully;
//   BM_TokenPairsOneRuleEdited  10,000 such rules built (not timed), then
//                               one source gets a new rule;
//   BM_ThreeWordLexiconFull     50,000 lexicon entries of three distinct
//                               words, built fully;
//   BM_ThreeWordLexiconEdited   the same built (not timed), then one source
//                               gets a new lexicon statement.
// Targets: 10,000 rules within 10 s, and at most 12 times the time of 1,000;
// the one-rule edit within 2 s; the 50,000-entry lexicon within 10 s.
//
// Many small sources, the domain's own folder as sources, default options:
//   BM_OneRuleSourcesFull/sources     N sources of one rule each (two
//                                     literal tokens over new words),
//                                     built fully;
//   BM_OneRuleSourceEdited/sources    the same built (not timed), then one
//                                     source gets a rule of new words.
// Targets: with 10,000 sources the edited build within a fifth of the full
// build: its cost follows what changed, not the size of the domain; the
// full build of 8,000 sources within 10 times that of 1,000.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/generated_sources_testutil.h"

namespace {

namespace fs = std::filesystem;
using zel::compiler::testing::GeneratedSourcesLayout;

// Compiles and checks the verdict; a failed build ends the benchmark.
bool compile(benchmark::State& state, const nlohmann::json& options) {
  const nlohmann::json report = nlohmann::json::parse(zel::compiler::build_domain(options.dump()));
  if (report.value("return", false)) return true;
  state.SkipWithError(("the build failed: " + report.dump().substr(0, 400)).c_str());
  return false;
}

nlohmann::json folder_options(const fs::path& sources, const fs::path& output) {
  return {{"domains", sources.string()}, {"output_file", output.string()}};
}

void BM_FullBuild(benchmark::State& state) {
  const zel::testing::ScratchFolder scratch;
  GeneratedSourcesLayout layout;
  const auto paths = zel::compiler::testing::write_rule_sources(layout, scratch.path());
  const nlohmann::json options = {{"input_files", paths.front().string()},
                                  {"output_file", (scratch.path() / "full.dom").string()},
                                  {"force", "true"},
                                  {"threads", std::to_string(state.range(0))}};
  for (auto _ : state) {
    if (!compile(state, options)) break;
  }
}
BENCHMARK(BM_FullBuild)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The 100 sources written and built fully; returns the folder options.
nlohmann::json built_hundred_sources(benchmark::State& state,
                                     const zel::testing::ScratchFolder& scratch,
                                     std::vector<fs::path>& paths) {
  GeneratedSourcesLayout layout;
  layout.sources = 100;
  const fs::path sources = scratch.path() / "sources";
  fs::create_directories(sources);
  paths = zel::compiler::testing::write_rule_sources(layout, sources);
  // The sources are older than the domain built from them.
  const auto past = fs::last_write_time(paths.front()) - std::chrono::seconds(10);
  for (const fs::path& path : paths) fs::last_write_time(path, past);
  nlohmann::json options = folder_options(sources, scratch.path() / "domain.dom");
  options["threads"] = "4";
  compile(state, options);
  return options;
}

void BM_RebuildNothingChanged(benchmark::State& state) {
  const zel::testing::ScratchFolder scratch;
  std::vector<fs::path> paths;
  const nlohmann::json options = built_hundred_sources(state, scratch, paths);
  for (auto _ : state) {
    if (!compile(state, options)) break;
  }
}
BENCHMARK(BM_RebuildNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RebuildOneSourceEdited(benchmark::State& state) {
  const zel::testing::ScratchFolder scratch;
  std::vector<fs::path> paths;
  const nlohmann::json options = built_hundred_sources(state, scratch, paths);
  int edit = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path& edited = paths[static_cast<size_t>(edit) % paths.size()];
    // Written after the domain, so newer than it (time stamps are compared
    // at the file system's precision).
    std::ofstream(edited, std::ios::app) << zel::compiler::testing::edited_rule(edit);
    ++edit;
    state.ResumeTiming();
    if (!compile(state, options)) break;
  }
}
BENCHMARK(BM_RebuildOneSourceEdited)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr int kGrowthSources = 100;

// The texts written into a "sources" folder, dated in the past, and the
// folder options with "threads" (none when empty); with `build` the
// domain is built once.
nlohmann::json growth_domain(benchmark::State& state, const zel::testing::ScratchFolder& scratch,
                             const std::vector<std::string>& texts, bool build,
                             std::vector<fs::path>& paths, const std::string& threads) {
  const fs::path sources = scratch.path() / "sources";
  fs::create_directories(sources);
  paths = zel::compiler::testing::write_sources(texts, sources);
  const auto past = fs::last_write_time(paths.front()) - std::chrono::seconds(10);
  for (const fs::path& path : paths) fs::last_write_time(path, past);
  nlohmann::json options = folder_options(sources, scratch.path() / "domain.dom");
  if (!threads.empty()) options["threads"] = threads;
  if (build) compile(state, options);
  return options;
}

void full_builds(benchmark::State& state, const std::vector<std::string>& texts,
                 const std::string& threads = "1") {
  const zel::testing::ScratchFolder scratch;
  std::vector<fs::path> paths;
  nlohmann::json options = growth_domain(state, scratch, texts, false, paths, threads);
  options["force"] = "true";
  for (auto _ : state) {
    if (!compile(state, options)) break;
  }
}

void edited_builds(benchmark::State& state, const std::vector<std::string>& texts,
                   std::string (*edit_text)(int), const std::string& threads = "1") {
  const zel::testing::ScratchFolder scratch;
  std::vector<fs::path> paths;
  const nlohmann::json options = growth_domain(state, scratch, texts, true, paths, threads);
  int edit = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path& edited = paths[static_cast<size_t>(edit * 37) % paths.size()];
    std::ofstream(edited, std::ios::app) << edit_text(edit);
    ++edit;
    state.ResumeTiming();
    if (!compile(state, options)) break;
  }
}

std::string new_rule(int edit) { return zel::compiler::testing::edited_rule(edit); }

std::string new_lexicon_statement(int edit) {
  return "lexicon:{ edited phrase number" + std::to_string(edit) + " } = Edited;\n";
}

void BM_TokenPairsFull(benchmark::State& state) {
  full_builds(state, zel::compiler::testing::generate_token_pair_sources(
                         static_cast<int>(state.range(0)), kGrowthSources));
}
BENCHMARK(BM_TokenPairsFull)
    ->ArgName("rules")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_TokenPairsOneRuleEdited(benchmark::State& state) {
  edited_builds(state, zel::compiler::testing::generate_token_pair_sources(10000, kGrowthSources),
                new_rule);
}
BENCHMARK(BM_TokenPairsOneRuleEdited)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OneRuleSourcesFull(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  full_builds(state, zel::compiler::testing::generate_token_pair_sources(sources, sources), "");
}
BENCHMARK(BM_OneRuleSourcesFull)
    ->ArgName("sources")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(10000)
    ->Arg(16000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_OneRuleSourceEdited(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  edited_builds(state, zel::compiler::testing::generate_token_pair_sources(sources, sources),
                new_rule, "");
}
BENCHMARK(BM_OneRuleSourceEdited)
    ->ArgName("sources")
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_ThreeWordLexiconFull(benchmark::State& state) {
  full_builds(state,
              zel::compiler::testing::generate_three_word_lexicon_sources(50000, kGrowthSources));
}
BENCHMARK(BM_ThreeWordLexiconFull)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ThreeWordLexiconEdited(benchmark::State& state) {
  edited_builds(
      state, zel::compiler::testing::generate_three_word_lexicon_sources(50000, kGrowthSources),
      new_lexicon_statement);
}
BENCHMARK(BM_ThreeWordLexiconEdited)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
