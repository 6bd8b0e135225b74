// A host's threads share handles as api/kavero.h says they may: one engine,
// one analyzer, one domain and one filter used by several threads at once,
// domains loaded, released, purged and compiled again beside them, and
// results handed from the thread that made them to another. Only the C
// interface is used. Every result must equal the one a single thread gets;
// under the thread sanitizer (the many-threads build) any data race fails
// the test as well.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "base/scratch_folder_testutil.h"
#include "language/test_language_testutil.h"

namespace {

constexpr int kWorkers = 6;
constexpr int kRounds = 12;

const char* const kTexts[] = {
    "Alice visited London. The dog runs.",
    "Bob met Kim in Paris.",
    "Nobody went to Berlin, said Alice.",
    "Kim visited Paris and Bob visited Berlin.",
};
constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];

const char kSource[] =
    "lexicon:{ London, Paris, Berlin } = City;\n"
    "lexicon:{ Alice, Bob, Kim } = Person;\n"
    "rule:{ Person <\"visited\"> City } = Visit;\n";

// An error record that starts clear.
struct Record : zel_exception {
  Record() : zel_exception{} {}
  std::string text() const { return std::to_string(code) + " " + message; }
};

std::string document_options(int text) {
  return "{\"id\":\"t" + std::to_string(text) + "\"}";
}

// The result JSON of a result handle; empty on failure.
std::string json_of(zel_object* result) {
  Record e;
  size_t length = 0;
  const char* text = zel_api_get_result_json_buffer(result, &length, &e);
  return text == nullptr || e.code != 0 ? std::string() : std::string(text, length);
}

// Analyses text `index` with the analyzer and runs the domain over it, then
// the filter if one is given; the result handle, or null with a failure.
zel_object* analyse(zel_object* analyzer, zel_object* domain, zel_object* filter, int index) {
  Record e;
  const std::string options = document_options(index);
  zel_object* result = zel_api_analyze_document(analyzer, kTexts[index],
                                                std::char_traits<char>::length(kTexts[index]),
                                                options.c_str(), options.size(), &e);
  if (result == nullptr) {
    ADD_FAILURE() << "analysis: " << e.text();
    return nullptr;
  }
  if (zel_api_domain_process(domain, result, &e) != result ||
      (filter != nullptr && zel_api_filter_process(filter, result, &e) != result)) {
    ADD_FAILURE() << "domain or filter: " << e.text();
    zel_api_dec_ref(result, &e);
    return nullptr;
  }
  return result;
}

const char kLidText[] = "The dog and the cat were in the house with the children.";

// The language the identifier gives the text; empty on failure.
std::string identify(zel_object* lid, const char* text) {
  Record e;
  char buffer[64] = {};
  const size_t length = zel_api_language_identification(
      lid, text, std::char_traits<char>::length(text), buffer, sizeof buffer - 1, &e);
  return e.code != 0 ? std::string() : std::string(buffer, length);
}

// Results handed from one thread to another.
class Handover {
 public:
  void put(zel_object* result, int index, bool filtered) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back({result, index, filtered});
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  struct Item {
    zel_object* result;
    int index;
    bool filtered;
  };
  // False once closed and empty.
  bool take(Item* item) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return false;
    *item = items_.front();
    items_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  bool closed_ = false;
};

TEST(EngineThreads, HandlesAreSharedAsThePublicHeaderStates) {
  zel::testing::ScratchFolder temp;
  temp.write("rules/a.kav", kSource);
  const std::string compile = nlohmann::json{{"domains", temp.str("rules")}}.dump();
  const std::string recompile =
      nlohmann::json{{"domains", temp.str("rules")}, {"force", true}}.dump();
  const std::string domain_file = temp.str("rules/domain.dom");
  Record e;
  ASSERT_NE(zel_api_compile_domain(compile.c_str(), compile.size(), &e), nullptr) << e.text();
  ASSERT_EQ(e.code, 0) << e.text();

  const std::string engine_options =
      nlohmann::json{{"root_path", temp.str()},
                     {"morvik", zel::testing::test_language_folder().string()}}
          .dump();
  zel_object* engine = zel_api_get_engine(engine_options.c_str(), engine_options.size(), &e);
  ASSERT_NE(engine, nullptr) << e.text();
  const std::string language = R"({"language":"english"})";
  zel_object* analyzer = zel_api_get_analyzer(engine, language.c_str(), language.size(), &e);
  zel_object* domain = zel_api_load_domain(engine, domain_file.c_str(), "{}", 2, &e);
  zel_object* filter = zel_api_create_filter("City|Visit", 10, &e);
  zel_object* lid = zel_api_get_lid_engine(engine, nullptr, 0, &e);
  ASSERT_TRUE(analyzer != nullptr && domain != nullptr && filter != nullptr && lid != nullptr)
      << e.text();

  // What one thread gets, before any other thread runs.
  std::vector<std::string> expected(kTextCount);
  std::vector<std::string> expected_filtered(kTextCount);
  for (int i = 0; i < kTextCount; ++i) {
    zel_object* plain = analyse(analyzer, domain, nullptr, i);
    zel_object* filtered = analyse(analyzer, domain, filter, i);
    ASSERT_TRUE(plain != nullptr && filtered != nullptr);
    expected[i] = json_of(plain);
    expected_filtered[i] = json_of(filtered);
    zel_api_dec_ref(plain, &e);
    zel_api_dec_ref(filtered, &e);
  }
  ASSERT_NE(expected[0].find("\"Visit\""), std::string::npos) << expected[0];
  ASSERT_EQ(expected_filtered[1].find("\"Person\""), std::string::npos) << expected_filtered[1];
  const std::string expected_info = zel_api_domain_info(domain, &e);
  const std::string identified = identify(lid, kLidText);
  ASSERT_FALSE(identified.empty());

  std::atomic<int> failures{0};
  std::atomic<int> workers_left{kWorkers};
  std::atomic<int> checked{0};
  Handover handover;

  // Workers share the analyzer, the domain and the filter; every other
  // round loads a domain handle of their own, and every third result is
  // read and released by the reader thread instead.
  auto worker = [&](int id) {
    Record local;
    for (int round = 0; round < kRounds; ++round) {
      const int index = (id + round) % kTextCount;
      const bool filtered = round % 4 == 3;
      zel_object* own = nullptr;
      if (round % 2 == 1) {
        own = zel_api_load_domain(engine, domain_file.c_str(), "{}", 2, &local);
        if (own == nullptr) {
          ADD_FAILURE() << "load: " << local.text();
          ++failures;
          continue;
        }
      }
      zel_object* result = analyse(analyzer, own != nullptr ? own : domain,
                                   filtered ? filter : nullptr, index);
      if (own != nullptr) zel_api_dec_ref(own, &local);
      if (result == nullptr) {
        ++failures;
        continue;
      }
      if (round % 3 == 2) {
        handover.put(result, index, filtered);
        continue;
      }
      if (json_of(result) != (filtered ? expected_filtered : expected)[index]) {
        ADD_FAILURE() << "thread " << id << " round " << round << ": " << json_of(result);
        ++failures;
      }
      ++checked;
      zel_api_dec_ref(result, &local);
      const char* info = zel_api_domain_info(domain, &local);
      if (info == nullptr || info != expected_info) {
        ADD_FAILURE() << "domain information: " << (info ? info : "(null)");
        ++failures;
      }
      if (identify(lid, kLidText) != identified) ++failures;
      size_t length = 0;
      const char* engine_info = zel_api_engine_info(engine, &length, &local);
      if (engine_info == nullptr || length == 0 || engine_info[0] != '{') ++failures;
    }
    if (--workers_left == 0) handover.close();
  };

  auto reader = [&] {
    Record local;
    Handover::Item item{};
    while (handover.take(&item)) {
      if (json_of(item.result) != (item.filtered ? expected_filtered : expected)[item.index]) {
        ADD_FAILURE() << "handed over: " << json_of(item.result);
        ++failures;
      }
      ++checked;
      zel_api_dec_ref(item.result, &local);
    }
  };

  // Drops the engine's cached domain, purges, and compiles the same sources
  // again while the workers run; handles already loaded keep theirs.
  auto reloader = [&] {
    Record local;
    for (int round = 0; workers_left.load() > 0; ++round) {
      zel_api_engine_release_domain(engine, domain_file.c_str(), domain_file.size(), &local);
      zel_api_engine_purge_domains(engine, R"({"domains":{"top":0}})", 0, &local);
      if (round % 8 == 0 &&
          zel_api_compile_domain(recompile.c_str(), recompile.size(), &local) == nullptr) {
        ADD_FAILURE() << "compile: " << local.text();
        ++failures;
      }
      if (local.code != 0) {
        ADD_FAILURE() << "reload: " << local.text();
        ++failures;
        local = Record();
      }
      std::this_thread::yield();
    }
  };

  std::vector<std::thread> threads;
  for (int id = 0; id < kWorkers; ++id) threads.emplace_back(worker, id);
  threads.emplace_back(reader);
  threads.emplace_back(reloader);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(checked.load(), kWorkers * kRounds);
  // Released in any order, from the thread that did not make them.
  for (zel_object* handle : {engine, filter, lid, analyzer, domain}) zel_api_dec_ref(handle, &e);
  EXPECT_EQ(e.code, 0) << e.text();
}

}  // namespace
