/*
 * Turns the diagnostics kept for one compilation into a JSON text and answers whether errors are
 * among them. The lookups without a store argument go to the Blackboard bound to the calling
 * thread, while the report is built from the Blackboard passed in and needs no binding. The
 * finished text stays in a buffer of the thread, which is why a plain character pointer can be
 * returned.
 */
#include "compiler/parser/compile_result.h"

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/grammar_context.h"

namespace zel {
namespace compiler {
namespace results {

namespace {

// The last report made on this thread.
thread_local std::string api_error_info_buffer;

// The JSON library's dump() throws on a string that is not UTF-8, so sink names and messages both
// pass through here before they enter the report.
const std::string& writable(const std::string& text) {
  return string::unicode::is_utf8(text) ? text : invalid_utf8_replacement;
}

bool has_errors_in(const DiagnosticsMap& store) {
  for (const auto& entry : store) {
    for (const DiagnosticsInfo& info : entry.second) {
      if (info.type == DiagnosticsInfo::error) return true;
    }
  }
  return false;
}

}  // namespace

// The masked lists are a separate member that clear() does not reach. A pointer that to_string
// returned earlier on this thread no longer holds its report after this.
void ApiErrorInfo::reset() {
  api_error_info_buffer.clear();
  clear();
  masked.clear();
}

ApiErrorInfo& sinks() { return *bound_blackboard("results::sinks").diagnostics; }

// Asking for a sink is enough to create it, and format_results then writes it as an empty array.
std::vector<DiagnosticsInfo>& sink(const std::string& name) {
  return (*bound_blackboard("results::sink").diagnostics)[name];
}

bool has_errors() { return has_errors_in(*bound_blackboard("results::has_errors").diagnostics); }

unsigned count_errors() {
  unsigned count = 0;
  for (const auto& entry : *bound_blackboard("results::count_errors").diagnostics) {
    for (const DiagnosticsInfo& info : entry.second) {
      if (info.type == DiagnosticsInfo::error) ++count;
    }
  }
  return count;
}

nlohmann::json format_results(const DiagnosticsMap& store) {
  nlohmann::json report = nlohmann::json::object();
  for (const auto& [name, list] : store) {
    // Names that are not UTF-8 all become one replacement name; their
    // diagnostics are kept together under it.
    nlohmann::json& entries = report[writable(name)];
    // A name met for the first time gives a null value here. Testing for it lets a second source
    // with the same replacement name append to the list instead of wiping it.
    if (entries.is_null()) entries = nlohmann::json::array();
    for (const DiagnosticsInfo& info : list) {
      nlohmann::json entry = nlohmann::json::object();
      entry["code"] = info.code;
      if (info.line != -1) {
        entry["column"] = info.column;
        entry["line"] = info.line;
      }
      entry["msg"] = writable(info.message);
      entry["type"] = diagnostic_type_to_string(info);
      entries.push_back(std::move(entry));
    }
  }
  return report;
}

const char* to_string(const Blackboard& blackboard) {
  const ApiErrorInfo& store = *blackboard.diagnostics;
  nlohmann::json report = nlohmann::json::object();
  // The verdict and the sinks come from the store's own lists; the masked ones enter neither.
  report["return"] = !has_errors_in(store);
  report["sink"] = format_results(store);
  // The text is complete before the buffer is touched, so an exception from dump() leaves the
  // previous report in place.
  std::string text = report.dump();
  api_error_info_buffer.swap(text);
  return api_error_info_buffer.c_str();
}

}  // namespace results
}  // namespace compiler
}  // namespace zel
