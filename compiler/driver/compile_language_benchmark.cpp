// Compilations that analyse with a language (the test language), whose
// files the compilation reads and digests at every compilation:
//
//   BM_UpToDateWithLanguage/entries       100 sources of 1,000 rules and
//                                         lexicon entries, built (not
//                                         timed), then compiled again
//                                         unchanged;
//   BM_OneSourceEditedWithLanguage/entries  the same, then one source gets
//                                         a new rule.
// "entries" 0 is the test language as it is; any other number replaces
// its main lexicon (english.fst) by one of that many generated words, for
// the cost of a large language file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/generated_sources_testutil.h"
#include "core-afst/lexicon_text.h"
#include "language/test_language_testutil.h"

namespace {

namespace fs = std::filesystem;

bool compile(benchmark::State& state, const nlohmann::json& options) {
  const nlohmann::json report = nlohmann::json::parse(zel::compiler::build_domain(options.dump()));
  if (report.value("return", false)) return true;
  state.SkipWithError(("the build failed: " + report.dump().substr(0, 400)).c_str());
  return false;
}

// A word of letters for the number.
std::string word(int number) {
  std::string text;
  for (unsigned value = static_cast<unsigned>(number) * 2654435761u % 1000003u + 1000; value > 0;
       value /= 26) {
    text += static_cast<char>('a' + value % 26);
  }
  return text;
}

// The language folder: the test language's own, or a copy whose main
// lexicon holds `entries` generated words.
fs::path language_folder(const zel::testing::ScratchFolder& scratch, int entries) {
  if (entries == 0) return zel::testing::test_language_folder();
  const fs::path folder = scratch.path() / "morvik";
  fs::copy(zel::testing::test_language_folder(), folder, fs::copy_options::recursive);
  const fs::path lines = scratch.path() / "entries.txt";
  {
    std::ofstream out(lines);
    for (int i = 0; i < entries; ++i) {
      const std::string text = word(i);
      out << text << ":" << text << "[+Nn-Sg]\n";
    }
  }
  zel::afst::compile_lexicon_file(lines.string(), (folder / "english.fst").string());
  return folder;
}

// The sources written and built; returns the folder options.
nlohmann::json built_domain(benchmark::State& state, const zel::testing::ScratchFolder& scratch,
                            std::vector<fs::path>& paths) {
  const fs::path sources = scratch.path() / "sources";
  fs::create_directories(sources);
  std::vector<std::string> texts =
      zel::compiler::testing::generate_token_pair_sources(1000, 100);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] += "lexicon:{ " + word(static_cast<int>(i)) + " } = Entry;\n";
  }
  paths = zel::compiler::testing::write_sources(texts, sources);
  const fs::path language = language_folder(scratch, static_cast<int>(state.range(0)));
  nlohmann::json options = {{"domains", sources.string()},
                            {"output_file", (scratch.path() / "domain.dom").string()},
                            {"language", "english"},
                            {"morvik", language.string()}};
  compile(state, options);
  double bytes = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(language)) {
    if (entry.is_regular_file()) bytes += static_cast<double>(entry.file_size());
  }
  state.counters["language_kb"] = bytes / 1024;
  // Language files written a moment ago are read again after their digests
  // (compile_conditions.h); what is measured is the compilation of a
  // language that did not change lately.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  return options;
}

// The test language as it is, and with a main lexicon of 200,000 words.
void language_sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("entries")
      ->Arg(0)
      ->Arg(200000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime();
}

void BM_UpToDateWithLanguage(benchmark::State& state) {
  const zel::testing::ScratchFolder scratch;
  std::vector<fs::path> paths;
  const nlohmann::json options = built_domain(state, scratch, paths);
  for (auto _ : state) {
    if (!compile(state, options)) break;
  }
}
BENCHMARK(BM_UpToDateWithLanguage)->Apply(language_sizes);

void BM_OneSourceEditedWithLanguage(benchmark::State& state) {
  const zel::testing::ScratchFolder scratch;
  std::vector<fs::path> paths;
  const nlohmann::json options = built_domain(state, scratch, paths);
  int edit = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(paths[static_cast<std::size_t>(edit * 37) % paths.size()], std::ios::app)
        << zel::compiler::testing::edited_rule(edit);
    ++edit;
    state.ResumeTiming();
    if (!compile(state, options)) break;
  }
}
BENCHMARK(BM_OneSourceEditedWithLanguage)->Apply(language_sizes);

}  // namespace
