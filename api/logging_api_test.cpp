/*
 * Tests the C logging functions and checks that the library reports through its loggers instead of
 * the standard streams. The first tests register a callback that appends each message to one
 * shared list, which is cleared before the messages that count are logged. Loggers added here are
 * not removed again, so each test that adds them uses an id of its own. The last test runs a table
 * of failing or chatty operations, capturing the log, standard output and standard error around
 * each, and looks for the expected line in the log alone.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/output_capture_testutil.h"
#include "base/unicode.h"
#include "compiler/backend/string_string_map.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "core-afst/arc_line.h"
#include "core-afst/builder.h"
#include "language/reading_list.h"
#include "matcher/attribute_functions.h"
#include "matcher/domain_run_testutil.h"
#include "matcher/match_driver.h"
#include "matcher/rule_functions.h"

namespace {

using ::testing::ElementsAre;

// The callback is a plain function and can carry no state, so the messages go to a static list. It
// also outlives the tests, as the loggers that may still call it do.
std::vector<std::string>& received() {
  static std::vector<std::string> messages;
  return messages;
}

// Puts the level's name before the message, so one comparison checks both: "INFO [Api] message".
void record(uint16_t level, const char* message) {
  received().push_back(std::string(zel_api_level_name(&level)) + " " + message);
}

// Each refused call has one fault: upper case, an unknown name, a null level, a null callback. The
// has_logger() check then shows that none of them left a logger behind.
TEST(LoggingApi, AddLoggerAcceptsOnlyLowerCaseLevelNamesAndACallback) {
  constexpr uint16_t id = 7101;
  EXPECT_FALSE(zel_api_add_logger(id, "INFO", record));
  EXPECT_FALSE(zel_api_add_logger(id, "verbose", record));
  EXPECT_FALSE(zel_api_add_logger(id, nullptr, record));
  EXPECT_FALSE(zel_api_add_logger(id, "info", nullptr));
  EXPECT_FALSE(zel::wlog::has_logger(id));

  ASSERT_TRUE(zel_api_add_logger(id, "info", record));
  const auto logger = zel::wlog::get_logger(id);
  ASSERT_TRUE(logger.has_value());
  EXPECT_EQ(logger->level, zel::wlog::kLevelInfo);

  received().clear();
  // A level is not a threshold on its number. By the numbers in the LevelName test, a logger at
  // INFO (3) receives ERROR (5) and INFO (3), but neither WARNING (4) nor DEBUG (12).
  for (const std::uint16_t level : {zel::wlog::kLevelError, zel::wlog::kLevelWarning,
                                    zel::wlog::kLevelInfo, zel::wlog::kLevelDebug}) {
    zel::wlog::log(id, level, [](std::ostream& os) { os << "[Api] message"; });
  }
  EXPECT_THAT(received(), ElementsAre("ERROR [Api] message", "INFO [Api] message"));
}

TEST(LoggingApi, SetLoggerChangesTheFirstLoggerOfTheId) {
  constexpr uint16_t id = 7102;
  // No logger has this id yet, so there is nothing to change and the call must return false.
  EXPECT_FALSE(zel_api_set_logger(id, "debug"));
  ASSERT_TRUE(zel_api_add_logger(id, "warning", record));
  ASSERT_TRUE(zel_api_add_logger(id, "debug", record));
  EXPECT_FALSE(zel_api_set_logger(id, "Error"));
  EXPECT_FALSE(zel_api_set_logger(id, nullptr));
  EXPECT_TRUE(zel_api_set_logger(id, "error"));
  // loggers() also lists loggers of other ids, so only those of this test are collected. The order
  // matters: the first went from warning to error, the second must still be at debug.
  std::vector<std::uint16_t> levels;
  for (const auto& logger : zel::wlog::loggers()) {
    if (logger.id == id) levels.push_back(logger.level);
  }
  EXPECT_THAT(levels, ElementsAre(zel::wlog::kLevelError, zel::wlog::kLevelDebug));
}

TEST(LoggingApi, LevelName) {
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {0, ""}, {3, "INFO"}, {12, "DEBUG"}, {5, "ERROR"}, {4, "WARNING"}, {16, "TRACE"},
  };
  // The expected name is a std::string, so the comparison is by content and not by pointer. The
  // value 0 has no name and gives the empty text.
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(zel_api_level_name(&value), name) << value;
  }
  EXPECT_STREQ(zel_api_level_name(nullptr), "");
}

// The library reports through the loggers and never writes on the process's
// standard output or standard error (file descriptors 1 and 2): a host may
// print its own results there. Each case is an operation that has something
// to report, from a damaged input to a debug flag.
TEST(LibraryMessages, GoToTheLoggersNeverToTheStandardStreams) {
  // A case passes when one line logged under id starts with level and contains excerpt, and run
  // wrote nothing to either stream.
  struct Case {
    const char* name;
    std::uint16_t id;
    const char* level;
    const char* excerpt;
    std::function<void()> run;
  };
  // One rule that marks the token "a" as Old.
  const char* const domain_text =
      "concept Old\n"
      "definition Old\n  text scope grammar\n"
      "token 1 literal=a\n"
      "rule text=rule:old ns=grammar line=1\n"
      "  path CAPBEG:Old TK:1 CAPEND:Old\n  bitset path TK:1\n";
  const std::vector<Case> cases = {
      {"damaged morphology attribute", zel::wlog::kRuntimeId, "WARNING",
       "Domain:Warning: morphology is not an object:5",
       [] {
         zel::kavero::ReadingList readings;
         zel::kavero::add_morphdata(readings, nlohmann::json(5));
       }},
      {"rules with the debug flag insertion", zel::wlog::kRuntimeId, "DEBUG",
       "add concept:Old",
       [&] {
         // The text is the single token "a", which the rule of domain_text marks as Old; the
         // insertion flag makes the match report the added concept.
         zel::kavero::testing::DomainRun run(domain_text);
         run.load("a", "{}", R"({"dbg": "insertion"})");
         zel::kavero::match_ids(*run.blackboard, run.domain, std::set<std::string>{});
       }},
      {"a rule filter that does not compile", zel::wlog::kRuntimeId, "ERROR",
       "Could not parse regular expression.",
       [] { EXPECT_EQ(zel::kavero::get_filter("/(/", nullptr), nullptr); }},
      {"an invalid escape", zel::wlog::kRuntimeId, "WARNING", "Invalid escaped character [0x71(q)]",
       [] {
         // Two characters, a backslash and q; q is 0x71, the code the expected message shows.
         const std::string text = "\\q";
         const char* it = text.data();
         zel::string::unicode::next_parse(it, text.data() + text.size(),
                                          zel::string::unicode::no_special_chars);
       }},
      {"a stored record of another shape", zel::wlog::kRuntimeId, "ERROR",
       "Invalid json stream StringStringMap",
       [] {
         // The value 2 is a number where this map holds strings. The failure must show in the
         // stream's state as well as in the log.
         zel::compiler::StringStringMap map;
         std::istringstream in(R"({"a": 2})");
         map.istream(in);
         EXPECT_TRUE(in.fail());
       }},
      {"a compile warning echoed on the console", zel::wlog::kCompilerId, "WARNING",
       "a.kav:12:40:warning:(0x200) slow",
       [] {
         zel::compiler::Blackboard blackboard;
         // compiler_warning() takes no blackboard, so the binding supplies it. It is declared
         // after the blackboard and therefore ends before it.
         zel::compiler::BlackboardBinding binding(&blackboard);
         blackboard.set_source_filename("a.kav");
         // All bits are set, so that the mask cannot hold back the warning code 0x200.
         blackboard.error_code_mask = ~std::uint64_t{0};
         blackboard.result_type = zel::compiler::Blackboard::console;
         zel::compiler::compiler_warning("slow", 12, 40, 0x200);
       }},
      {"a transducer line of unknown format", zel::wlog::kCompilerId, "ERROR",
       "unknown format string.",
       [] {
         zel::afst::Builder builder;
         builder.open_rule();
         // The arc itself is followed by a bracketed format name that is not known; the return
         // code is checked along with the message.
         EXPECT_EQ(zel::afst::push_arcs_line(builder, "a+:a[format]"),
                   zel::afst::kArcLineUnknownFormat);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and before the run, so that a line from an earlier case cannot
    // satisfy this one.
    zel::testing::LogCapture log;
    std::string out;
    // The captures are nested so that one run serves both: the inner one fills out, the outer one
    // returns what went to standard error.
    const std::string err =
        zel::testing::capture_stderr([&] { out = zel::testing::capture_stdout(c.run); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    bool found = false;
    for (const std::string& line : log.lines(c.id)) {
      // rfind() from position 0 tests for a prefix; the added space makes the level match as a
      // whole word.
      if (line.rfind(std::string(c.level) + " ", 0) == 0 &&
          line.find(c.excerpt) != std::string::npos) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(log.lines(c.id));
  }
}

}  // namespace
