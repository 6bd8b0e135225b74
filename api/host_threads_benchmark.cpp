// What each thread of a host costs in memory beyond what the handles hold.
//
// BM_MemoryPerThread compiles the sample domain (samples/domain) through
// the C interface, makes one engine, analyzer and domain handle, and lets
// one thread analyse the sample text's paragraphs with the domain twice, so
// that everything shared (the language, the domain, their caches) is
// loaded. Then N threads analyse the same paragraphs three times each with
// the shared handles and wait, alive, until the resident memory is read.
// The second argument is how many copies of itself each paragraph holds:
// 1 gives documents of about 150 bytes, 300 documents of about 45 KB.
// It reports:
//   "per_thread_mb"  the growth of the resident memory while the N threads
//                    live, over the one-thread state, divided by N: the
//                    per-thread caches, the thread's stack and the
//                    allocator's arena that thread used;
//   "kept_mb"        what of that growth stays once the threads have ended
//                    (memory the allocator keeps for reuse).
// The figure stated in api/kavero.h comes from this benchmark.

#include <pthread.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "base/resident_memory_testutil.h"
#include "base/scratch_folder_testutil.h"

namespace {

const std::string kMorvik = std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik";

std::vector<std::string> sample_paragraphs() {
  std::ifstream source(KAVERO_SOURCE_DIR "/samples/english.txt");
  std::ostringstream text;
  text << source.rdbuf();
  std::vector<std::string> paragraphs;
  std::istringstream lines(text.str());
  std::string line;
  std::string paragraph;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      if (!paragraph.empty()) paragraphs.push_back(paragraph);
      paragraph.clear();
    } else {
      paragraph += line + "\n";
    }
  }
  if (!paragraph.empty()) paragraphs.push_back(paragraph);
  if (paragraphs.empty()) throw std::runtime_error("the sample text cannot be read");
  return paragraphs;
}

void analyse_all(zel_object* analyzer, zel_object* domain,
                 const std::vector<std::string>& paragraphs, int times) {
  for (int round = 0; round < times; ++round) {
    for (const std::string& paragraph : paragraphs) {
      zel_exception e{};
      zel_object* result =
          zel_api_analyze_document(analyzer, paragraph.data(), paragraph.size(), "{}", 2, &e);
      if (result == nullptr || zel_api_domain_process(domain, result, &e) == nullptr) {
        throw std::runtime_error(std::string("analysis failed: ") + e.message);
      }
      size_t length = 0;
      benchmark::DoNotOptimize(zel_api_get_result_json_buffer(result, &length, &e));
      zel_api_dec_ref(result, &e);
    }
  }
}

double resident_mb() { return zel::testing::resident_bytes("VmRSS") / (1024.0 * 1024.0); }

void BM_MemoryPerThread(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  zel::testing::ScratchFolder scratch;
  std::filesystem::create_directories(scratch.path() / "domain");
  std::filesystem::copy_file(KAVERO_SOURCE_DIR "/samples/domain/domain.dom_info",
                             scratch.path() / "domain" / "domain.dom_info");
  const std::string output = scratch.str("domain/domain.dom");
  const std::string compile = nlohmann::json{{"domains", KAVERO_SOURCE_DIR "/samples/domain"},
                                             {"output_file", output},
                                             {"language", "english"},
                                             {"morvik", kMorvik}}
                                  .dump();
  zel_exception e{};
  const char* report = zel_api_compile_domain(compile.c_str(), compile.size(), &e);
  if (report == nullptr || !nlohmann::json::parse(report).value("return", false)) {
    state.SkipWithError("the sample domain does not compile");
    return;
  }
  const std::string engine_options = nlohmann::json{{"morvik", kMorvik}}.dump();
  zel_object* engine = zel_api_get_engine(engine_options.c_str(), engine_options.size(), &e);
  zel_object* analyzer = zel_api_get_analyzer(engine, R"({"language":"english"})", 0, &e);
  zel_object* domain = zel_api_load_domain(engine, output.c_str(), "{}", 2, &e);
  if (domain == nullptr) {
    state.SkipWithError(e.message);
    return;
  }
  std::vector<std::string> paragraphs = sample_paragraphs();
  for (std::string& paragraph : paragraphs) {
    std::string copies;
    for (int64_t i = 0; i < state.range(1); ++i) copies += paragraph;
    paragraph = copies;
  }
  analyse_all(analyzer, domain, paragraphs, 2);

  double per_thread = 0;
  double kept = 0;
  for (auto _ : state) {
    const double before = resident_mb();
    pthread_barrier_t done;
    pthread_barrier_init(&done, nullptr, threads + 1);
    pthread_barrier_t leave;
    pthread_barrier_init(&leave, nullptr, threads + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
      workers.emplace_back([&] {
        analyse_all(analyzer, domain, paragraphs, 3);
        pthread_barrier_wait(&done);
        pthread_barrier_wait(&leave);
      });
    }
    pthread_barrier_wait(&done);
    const double alive = resident_mb();
    pthread_barrier_wait(&leave);
    for (std::thread& worker : workers) worker.join();
    const double after = resident_mb();
    pthread_barrier_destroy(&done);
    pthread_barrier_destroy(&leave);
    per_thread = (alive - before) / threads;
    kept = after - before;
  }
  state.counters["per_thread_mb"] = per_thread;
  state.counters["kept_mb"] = kept;
  for (zel_object* handle : {domain, analyzer, engine}) zel_api_dec_ref(handle, &e);
}
BENCHMARK(BM_MemoryPerThread)
    ->ArgsProduct({{1, 4, 12}, {1, 300}})
    ->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
