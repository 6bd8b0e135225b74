// Test helper that reads a compile report: its errors and warnings as one
// line each, in the form the tests compare.

#ifndef KAVERO_COMPILER_DRIVER_COMPILE_REPORT_TESTUTIL_H_
#define KAVERO_COMPILER_DRIVER_COMPILE_REPORT_TESTUTIL_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel {
namespace compiler {
namespace testing {

// Every error and warning of the report, in report order (sources in name
// order, "app" among them): "file(line,column) error: message",
// "file(line,column) warning 0xCODE: message" (the file's name only), and
// "app error: message" or "app warning 0xCODE: message" for those of no
// source. {"(no report)"} when the report holds no "sink".
std::vector<std::string> diagnostics_of(const nlohmann::json& report);

}  // namespace testing
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_COMPILE_REPORT_TESTUTIL_H_
