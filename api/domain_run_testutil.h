// Running a compiled domain over a text as a host does, through the C
// interface.
#ifndef KAVERO_API_DOMAIN_RUN_TESTUTIL_H_
#define KAVERO_API_DOMAIN_RUN_TESTUTIL_H_

#include <string>

#include <gtest/gtest.h>

#include "api/error_record_testutil.h"
#include "api/kavero.h"

namespace zel {
namespace testing {

// Makes an engine and an analyzer of the option texts, loads the domain
// `name`, analyses the text and runs the domain over it; returns the result
// JSON. Every call that fills its error record is a test failure, and the
// result is then empty when there is no result to print.
inline std::string run_domain(const std::string& engine_options,
                              const std::string& analyzer_options, const std::string& name,
                              const std::string& text) {
  ErrorRecord e;
  const auto check = [&e] { EXPECT_EQ(e.code, 0) << e.text(); };
  zel_object* engine = zel_api_get_engine(engine_options.c_str(), engine_options.size(), &e);
  check();
  zel_object* analyzer = zel_api_get_analyzer(engine, analyzer_options.c_str(), 0, &e);
  check();
  zel_object* domain = zel_api_load_domain(engine, name.c_str(), nullptr, 0, &e);
  check();
  zel_object* result = zel_api_analyze_document(analyzer, text.data(), text.size(), nullptr, 0, &e);
  check();
  std::string out;
  if (domain != nullptr && result != nullptr) {
    zel_api_domain_process(domain, result, &e);
    check();
    size_t length = 0;
    const char* printed = zel_api_get_result_json_buffer(result, &length, &e);
    if (printed != nullptr) out.assign(printed, length);
  }
  for (zel_object* handle : {result, domain, analyzer, engine}) {
    if (handle != nullptr) zel_api_dec_ref(handle, nullptr);
  }
  return out;
}

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_API_DOMAIN_RUN_TESTUTIL_H_
