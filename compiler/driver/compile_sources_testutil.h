// Test helper that compiles rule sources through the C interface, as a
// host does, for the tests that read what the compile reports.
//
// Header only: the test language's folder comes from the build's
// KAVERO_BINARY_DIR, which every test source is given.

#ifndef KAVERO_COMPILER_DRIVER_COMPILE_SOURCES_TESTUTIL_H_
#define KAVERO_COMPILER_DRIVER_COMPILE_SOURCES_TESTUTIL_H_

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/kavero.h"
#include "base/scratch_folder_testutil.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace compiler {
namespace testing {

// Compiles the sources, each written under its file name into a folder of
// their own, through the C interface (with the rule tests of the test
// language when `tests`); returns the report.
inline nlohmann::json compile_sources(
    const zel::testing::ScratchFolder& scratch, const std::string& name,
    const std::vector<std::pair<std::string, std::string>>& sources, bool tests,
    const nlohmann::json& extra = nlohmann::json::object()) {
  std::string files;
  for (const auto& [file_name, text] : sources) {
    if (!files.empty()) files += ",";
    files += scratch.write(name + "/" + file_name, text).string();
  }
  nlohmann::json options = {
      {"input_files", files}, {"output_file", scratch.str(name + "/d.dom")}, {"threads", "1"}};
  if (tests) {
    options["unit_test"] = "true";
    options["language"] = "english";
    options["morvik"] = zel::testing::test_language_folder().string();
  }
  for (const auto& [key, value] : extra.items()) options[key] = value;
  const std::string text = options.dump();
  zel_exception error;
  std::memset(&error, 0, sizeof error);
  const char* report = zel_api_compile_domain(text.c_str(), text.size(), &error);
  EXPECT_EQ(error.code, 0) << error.message;
  return report == nullptr ? nlohmann::json() : nlohmann::json::parse(report);
}

// The source written as "a.kav".
inline nlohmann::json compile(const zel::testing::ScratchFolder& scratch, const std::string& name,
                              const std::string& source, bool tests,
                              const nlohmann::json& extra = nlohmann::json::object()) {
  return compile_sources(scratch, name, {{"a.kav", source}}, tests, extra);
}

}  // namespace testing
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_COMPILE_SOURCES_TESTUTIL_H_
