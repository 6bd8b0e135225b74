// Test helper: a host of the C interface as a program embeds the library,
// with the engine and the English analyzer of the test language.
#ifndef KAVERO_API_TEST_LANGUAGE_HOST_TESTUTIL_H_
#define KAVERO_API_TEST_LANGUAGE_HOST_TESTUTIL_H_

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace testing {

// The engine of the test language (its folder is the engine's root) and
// its English analyzer, made once and released with the host. A failure
// to make either is a test failure, and the handle stays null.
class TestLanguageHost {
 public:
  TestLanguageHost() {
    const std::filesystem::path morvik = test_language_folder();
    const std::string options =
        nlohmann::json{{"root_path", morvik.parent_path().string()}, {"morvik", morvik.string()}}
            .dump();
    ErrorRecord e;
    engine_ = zel_api_get_engine(options.c_str(), options.size(), &e);
    EXPECT_EQ(e.code, 0) << e.text();
    if (engine_ == nullptr) return;
    analyzer_ = zel_api_get_analyzer(engine_, R"({"language":"english"})", 0, &e);
    EXPECT_EQ(e.code, 0) << e.text();
  }
  ~TestLanguageHost() {
    if (analyzer_ != nullptr) zel_api_dec_ref(analyzer_, nullptr);
    if (engine_ != nullptr) zel_api_dec_ref(engine_, nullptr);
  }
  TestLanguageHost(const TestLanguageHost&) = delete;
  TestLanguageHost& operator=(const TestLanguageHost&) = delete;

  zel_object* engine() const { return engine_; }
  zel_object* analyzer() const { return analyzer_; }

 private:
  zel_object* engine_ = nullptr;
  zel_object* analyzer_ = nullptr;
};

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_API_TEST_LANGUAGE_HOST_TESTUTIL_H_
