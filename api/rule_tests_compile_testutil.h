// Compiling a domain folder as a host does, through the C interface, with
// the rules' own tests on and the test language to run them with.
#ifndef KAVERO_API_RULE_TESTS_COMPILE_TESTUTIL_H_
#define KAVERO_API_RULE_TESTS_COMPILE_TESTUTIL_H_

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace testing {

// Compiles the ".kav" sources of `domain` into `output` with the option
// "unit_test" and the language "english" of the test language folder;
// returns the compile report, or the empty text when the call filled
// `error`.
inline std::string compile_with_rule_tests(const std::filesystem::path& domain,
                                           const std::string& output, zel_exception* error) {
  const std::string options = nlohmann::json{{"domains", domain.string()},
                                             {"output_file", output},
                                             {"unit_test", "true"},
                                             {"language", "english"},
                                             {"morvik", test_language_folder().string()}}
                                  .dump();
  const char* report = zel_api_compile_domain(options.c_str(), options.size(), error);
  return report == nullptr ? std::string() : std::string(report);
}

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_API_RULE_TESTS_COMPILE_TESTUTIL_H_
