// A plugin whose initialisation calls back into the library through the C
// interface (the "sample_callback" variant of the sample plugin): into the
// engine whose plugin lookup loads it, and into an engine of its own. Its
// initialize runs under global_plugin_mutex, which the calls it makes take
// again (plugin lookups, releasing an engine or a document), while other
// threads take the engine mutex and then look up plugins. None of this may
// wait forever: one lock order, and a lookup from inside a load passes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/handle_accessors.h"
#include "api/kavero.h"
#include "base/scratch_folder_testutil.h"
#include "engine/engine.h"
#include "engine/environment_testutil.h"
#include "matcher/plugin_calls.h"

// The engine the sample_callback plugin calls back into.
extern "C" __attribute__((visibility("default"))) zel_object* sample_callback_engine;
zel_object* sample_callback_engine = nullptr;

namespace zel {
namespace api {
namespace {

namespace fs = std::filesystem;

// Runs `body` on a thread of its own and waits for it at most `limit`. A
// body that is still running then waits for a lock it will never get: the
// test cannot go on (the lock stays taken), so the process ends at once.
void finishes_within(std::chrono::seconds limit, std::function<void()> body) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done, body] {
    body();
    done->set_value();
  }).detach();
  if (finished.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: the calls did not finish within %lld s\n",
                 static_cast<long long>(limit.count()));
    std::_Exit(1);
  }
}

class PluginCallback : public ::testing::Test {
 protected:
  PluginCallback() {
    env_.unset("KAVERO_PLUGIN_DIR");
    // Served for the warm-up's "python": the engine's warm-up loads it.
    fs::copy_file(fs::path(KAVERO_BINARY_DIR) / "testdata/plugins/sample_callback.so",
                  temp_.folder("root/lib") / "_kavero_plugin.so");
    const std::string options =
        nlohmann::json{{"root_path", temp_.str("root")},
                       {"morvik", std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik"}}
            .dump();
    zel_exception e{};
    engine_ = zel_api_get_engine(options.c_str(), 0, &e);
    EXPECT_EQ(e.code, 0) << e.message;
    sample_callback_engine = engine_;
  }
  ~PluginCallback() override {
    sample_callback_engine = nullptr;
    zel_api_dec_ref(engine_, nullptr);
  }

  // What the plugin's initialize reported of its calls.
  std::string callbacks() const {
    return kavero::plugins::call(get_engine(engine_), "::python::any::callbacks", {});
  }

  zel::testing::ScopedEnvironment env_;
  zel::testing::ScratchFolder temp_;
  zel_object* engine_ = nullptr;
};

TEST_F(PluginCallback, InitializeMayCallBackIntoTheEngineThatLoadsIt) {
  ASSERT_NE(engine_, nullptr);
  zel_exception e{};
  finishes_within(std::chrono::seconds(120),
                  [&] { zel_api_engine_init_plugins(engine_, &e); });
  EXPECT_EQ(e.code, 0) << e.message;
  EXPECT_EQ(callbacks(), "ok");
}

TEST_F(PluginCallback, LoadsAndEngineLocksOnOtherThreadsKeepOneOrder) {
  ASSERT_NE(engine_, nullptr);
  // One thread loads the plugin, whose initialize takes the engine mutex
  // under global_plugin_mutex; the others take the engine mutex (languages,
  // domains, information) and look up plugins, over and over.
  finishes_within(std::chrono::seconds(300), [&] {
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      zel_exception e{};
      zel_api_engine_init_plugins(engine_, &e);
    });
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        for (int round = 0; round < 5; ++round) {
          zel_exception e{};
          size_t length = 0;
          zel_api_engine_info(engine_, &length, &e);
          zel_object* domain = zel_api_load_domain(engine_, "demo", nullptr, 0, &e);
          zel_api_dec_ref(domain, &e);
          zel_api_engine_init_plugins(engine_, &e);
          zel_object* analyzer =
              zel_api_get_analyzer(engine_, R"({"language":"english"})", 0, &e);
          zel_api_dec_ref(analyzer, &e);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(callbacks(), "ok");
}

}  // namespace
}  // namespace api
}  // namespace zel
