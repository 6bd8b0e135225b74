/*
 * Checks the recording functions by reporting through them and reading back the stored list or the
 * captured log. The fixture binds a Blackboard to the test's thread, with a.kav as the current
 * source; the later tests cover the text forms, the catalogue, a thread without a Blackboard and
 * several threads sharing one. Tests that report with codes other than 0 set the mask first, since
 * it decides what is recorded.
 */
#include "compiler/parser/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/grammar_context.h"

namespace zel {
namespace compiler {
namespace {

// Every bit is set, so no code is masked.
constexpr std::uint64_t kAllCodes = ~std::uint64_t{0};

// A compilation of the source a.kav bound to the test's thread.
class DiagnosticsTest : public ::testing::Test {
 protected:
  DiagnosticsTest() : binding_(&blackboard_) { blackboard_.set_source_filename("a.kav"); }

  const std::vector<DiagnosticsInfo>& stored() { return results::sink("a.kav"); }

  // Must stay declared before binding_, which takes its address: members are built in this order
  // and destroyed in reverse, so the Blackboard outlives its binding.
  Blackboard blackboard_;
  BlackboardBinding binding_;
};

TEST_F(DiagnosticsTest, CodesOutsideTheMaskAreDropped) {
  struct Case {
    std::uint64_t mask;
    std::int64_t code;
    bool kept;
  };
  // With mask ~0x201 the bits outside are 0x200 and 0x1, so code 0x200 is dropped. Under ~0x1,
  // code 0x2 has no bit outside and is kept.
  const Case cases[] = {
      {0, 0x1, false},  // the mask before the driver sets it
      {0, 0x200, false},
      {0, 0, true},                     // code 0 is never dropped
      {~std::uint64_t{1}, 0x1, false},  // "ignore_codes" 1
      {~std::uint64_t{1}, 0x2, true},
      {~std::uint64_t{1}, 0, true},
      {~std::uint64_t{0x201}, 0x200, false},
      {kAllCodes, 0x800, true},
  };
  for (const Case& c : cases) {
    // Emptied for each case, because the count below must be of this case alone.
    blackboard_.diagnostics->reset();
    blackboard_.error_code_mask = c.mask;
    EXPECT_EQ(compiler_warning("w", 1, 1, c.code), c.kept) << c.mask << " " << c.code;
    compiler_error("e", 1, 1, "", c.code);
    compiler_note("n", 1, 1, c.code);
    // The error, the warning and the note share one fate, so the count is 3 or 0. The list is
    // looked up first, as a case that masks everything records nothing under the source's name;
    // its warning goes to the masked lists.
    EXPECT_EQ(results::sinks().count("a.kav") ? stored().size() : 0u, c.kept ? 3u : 0u)
        << c.mask << " " << c.code;
  }
}

TEST_F(DiagnosticsTest, ErrorsAndNotesAreStoredWithCodeZeroWarningsWithTheirs) {
  blackboard_.error_code_mask = kAllCodes;
  compiler_error("bad", 3, 5, "", 0x200);
  compiler_warning("careful", 4, 1, 0x200);
  compiler_note("see", 5, 2, 0x400);
  compiler_error_marker("---^", -1, 5);
  ASSERT_EQ(stored().size(), 4u);
  const DiagnosticsInfo::MessageType types[] = {DiagnosticsInfo::error, DiagnosticsInfo::warning,
                                                DiagnosticsInfo::note,
                                                DiagnosticsInfo::error_marker};
  // The error and the warning were both reported with 0x200, but only the warning keeps it.
  const unsigned codes[] = {0, 0x200, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(stored()[i].type, types[i]);
    EXPECT_EQ(stored()[i].code, codes[i]);
  }
  EXPECT_EQ(stored()[0].line, 3);
  EXPECT_EQ(stored()[0].column, 5);
  EXPECT_EQ(stored()[3].line, -1);
  EXPECT_EQ(diagnostic_type_to_string(stored()[3]), "error_marker");
}

TEST_F(DiagnosticsTest, AStrictWarningIsAnErrorInStrictMode) {
  blackboard_.error_code_mask = 0;  // no ignore_codes value can silence it
  blackboard_.strict = true;
  compiler_strict_warning("lower case", 2, 3, 0x10);
  blackboard_.strict = false;
  // The second call reports a real warning with code 0x10, which a mask of 0 would hide.
  blackboard_.error_code_mask = kAllCodes;
  compiler_strict_warning("lower case", 2, 3, 0x10);
  ASSERT_EQ(stored().size(), 2u);
  EXPECT_EQ(stored()[0].type, DiagnosticsInfo::error);
  EXPECT_EQ(stored()[0].code, 0u);
  EXPECT_EQ(stored()[1].type, DiagnosticsInfo::warning);
  EXPECT_EQ(stored()[1].code, 0x10u);
}

TEST_F(DiagnosticsTest, TextThatIsNotUtf8IsReplaced) {
  // The byte 0xC3 opens a two-byte UTF-8 sequence, and the string ends before the second byte.
  const std::string bad = "caf\xC3";
  compiler_error(bad, 1, 1, "", 0);
  // Here only the context is broken, so the message keeps its own text and the replacement follows
  // it.
  compiler_error("message ", 1, 1, bad, 0);
  compiler_error("message ", 1, 1, "context", 0);
  compiler_note(bad, 1, 1, 0);
  ASSERT_EQ(stored().size(), 4u);
  EXPECT_EQ(stored()[0].message, invalid_utf8_replacement);
  EXPECT_EQ(stored()[1].message, "message " + invalid_utf8_replacement);
  EXPECT_EQ(stored()[2].message, "message context");
  EXPECT_EQ(stored()[3].message, invalid_utf8_replacement);
}

TEST_F(DiagnosticsTest, ConsoleEchoLines) {
  blackboard_.error_code_mask = kAllCodes;
  // The echo is written only for this result type.
  blackboard_.result_type = Blackboard::console;
  const std::string out = testing::logged_by(wlog::kCompilerId, [] {
    compiler_error("unknown name", 3, 5, "", 0x200);
    compiler_error_marker("... rule:{ x ...", -1, 5);
    compiler_warning("slow", 12, 40, 0x200);
    // Line -1 keeps the position out of the echoed line.
    compiler_note("hint", -1, 0, 0);
    compiler_error_marker("-----^", -1, 5);
    // Application records are echoed with an empty file name, so their lines begin with the colon.
    application_error("No input given.");
    application_note("done");
  });
  // The markers stand under the message of the last other diagnostic:
  // "a.kav" + "3" + "5" + "error" + 4 colons is 16 bytes; after the note
  // "a.kav" + "-1" + "0" + "note" + 4 is 16 as well.
  EXPECT_EQ(out,
            "a.kav:3:5:error:unknown name\n"
            "                ... rule:{ x ...\n"
            "a.kav:12:40:warning:(0x200) slow\n"
            "a.kav:note:hint\n"
            "                -----^\n"
            ":error:No input given.\n"
            ":note:done\n");
}

// With no earlier record as anchor, the marker's own line and column and the word "unknown" set
// the indent: 5 + 2 + 2 + 7 + 4 = 20.
TEST_F(DiagnosticsTest, AMarkerWithNoDiagnosticBeforeItMeasuresItself) {
  blackboard_.result_type = Blackboard::console;
  const std::string out =
      testing::logged_by(wlog::kCompilerId, [] { compiler_error_marker("^", -1, 12); });
  // "a.kav" + "-1" + "12" + "unknown" + 4.
  EXPECT_EQ(out, std::string(20, ' ') + "^\n");
}

// The result type is left as the Blackboard sets it, which is not console, so the echo returns
// before it builds a line.
TEST_F(DiagnosticsTest, JsonResultTypeEchoesNothing) {
  const std::string out = testing::logged_by(wlog::kCompilerId, [] {
    compiler_error("x", 1, 1, "", 0);
    application_error("y");
  });
  EXPECT_EQ(out, "");
}

TEST_F(DiagnosticsTest, ApplicationDiagnosticsGoToTheAppSink) {
  application_error("No input given.");
  application_note("note");
  const auto& app = results::sink("app");
  ASSERT_EQ(app.size(), 2u);
  EXPECT_EQ(app[0].type, DiagnosticsInfo::error);
  EXPECT_EQ(app[0].line, -1);
  EXPECT_EQ(app[0].column, 0);
  EXPECT_EQ(app[1].type, DiagnosticsInfo::note);
  // The current source gains no list from application diagnostics.
  EXPECT_EQ(results::sinks().count("a.kav"), 0u);
}

// What a source reported before is not reported again while a
// ReportedOnce lives: each earlier diagnostic stands for one repeat, also
// when the repeats come in another order; anything else, and the
// diagnostics of another source, are recorded.
TEST_F(DiagnosticsTest, ARepeatedParseReportsNothingTwice) {
  blackboard_.error_code_mask = kAllCodes;
  compiler_warning("tab", 1, 4, 0);
  compiler_warning("tab", 1, 4, 0);
  compiler_warning("escape", 2, 3, 0x40);
  compiler_note("checked", 3, 1, 0);
  {
    const ReportedOnce once;
    // Four records are held: tab, tab, escape, checked. This matches the third, and the search
    // goes on from the fourth.
    compiler_warning("escape", 2, 3, 0x40);
    // Passes over the note, wraps round to the first held tab and uses it up; the next call takes
    // the second.
    compiler_warning("tab", 1, 4, 0);
    compiler_warning("tab", 1, 4, 0);
    compiler_warning("tab", 1, 4, 0);     // a third one is new
    compiler_warning("escape", 2, 5, 0x40);  // another place
    // The held record of this text and place is a note, so the error is new and the held note
    // stays free for the next line.
    compiler_error("checked", 3, 1, "", 0);  // another type
    compiler_note("checked", 3, 1, 0);
    // The held records belong to a.kav, so the same warning under another name is recorded.
    blackboard_.set_source_filename("b.kav");
    compiler_warning("tab", 1, 4, 0);
    blackboard_.set_source_filename("a.kav");
  }
  // The scope has ended, so even an exact repeat is recorded again.
  compiler_warning("tab", 1, 4, 0);
  std::vector<std::string> lines;
  for (const DiagnosticsInfo& info : stored()) {
    std::ostringstream line;
    line << diagnostic_type_to_string(info) << " " << info;
    lines.push_back(line.str());
  }
  // The first four come from before the block, the next three are what was new inside it, and the
  // last was reported after it.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "warning (1,4): tab", "warning (1,4): tab", "warning (2,3): escape",
                       "note (3,1): checked", "warning (1,4): tab", "warning (2,5): escape",
                       "error (3,1): checked", "warning (1,4): tab"}));
  EXPECT_EQ(results::sink("b.kav").size(), 1u);
}

TEST(DiagnosticsText, StreamAndFormattedForms) {
  const DiagnosticsInfo positioned(DiagnosticsInfo::error, 12, 5, "bad", 0);
  const DiagnosticsInfo unpositioned(DiagnosticsInfo::note, -1, 0, "note", 0);
  std::ostringstream out;
  out << positioned << "|" << unpositioned;
  EXPECT_EQ(out.str(), "(12,5): bad|note");

  // The map sorts its keys, so the texts of a.kav come first although b.kav is given first. Within
  // one source the order of the list stays. The line without a place gets 5 + 8 = 13 blanks.
  const DiagnosticsMap sinks = {{"b.kav", {positioned}}, {"a.kav", {unpositioned, positioned}}};
  EXPECT_EQ(
      collect_formatted_errors(sinks),
      (std::vector<std::string>{"             note", "a.kav(12,5): bad", "b.kav(12,5): bad"}));
}

TEST(DiagnosticsCatalogue, KeepsTheFirstMessageOfAName) {
  Diagnostics catalogue;
  catalogue.add("qr_rule", "first");
  catalogue.add("qr_rule", "second");
  ASSERT_NE(catalogue["qr_rule"], nullptr);
  EXPECT_EQ(*catalogue["qr_rule"], "first");
  EXPECT_EQ(catalogue["other"], nullptr);

  // An absent name and an identical message both pass without a log line.
  std::string err = testing::logged_by(wlog::kCompilerId, [&] {
    EXPECT_TRUE(check_entry(catalogue.messages(), "other", "x"));
    EXPECT_TRUE(check_entry(catalogue.messages(), "qr_rule", "first"));
  });
  EXPECT_EQ(err, "");
  // The refused message is logged first and the stored one second.
  err = testing::logged_by(wlog::kCompilerId, [&] {
    EXPECT_FALSE(check_entry(catalogue.messages(), "qr_rule", "second"));
  });
  EXPECT_EQ(err,
            "grammar error: [qr_rule] already in the error messages with another message: "
            "[second] and [first]\n");
}

TEST(DiagnosticsUnbound, RecordingWithoutABlackboardIsALogicError) {
  // Binds null, so that this thread has no Blackboard while the test runs.
  BlackboardBinding unbound(nullptr);
  EXPECT_THROW(compiler_error("x", 1, 1, "", 0), std::logic_error);
  EXPECT_THROW(compiler_warning("x", 1, 1, 0), std::logic_error);
  EXPECT_THROW(compiler_note("x", 1, 1, 0), std::logic_error);
  EXPECT_THROW(compiler_error_marker("x", -1, 1), std::logic_error);
  // This one needs the Blackboard before it records anything, to read the strict flag.
  EXPECT_THROW(compiler_strict_warning("x", 1, 1, 0), std::logic_error);
  EXPECT_THROW(application_error("x"), std::logic_error);
  // Reading the results needs a bound Blackboard as much as recording does.
  EXPECT_THROW(results::has_errors(), std::logic_error);
}

TEST(DiagnosticsThreads, WorkersRecordIntoOneStoreWithoutLoss) {
  Blackboard blackboard;
  blackboard.error_code_mask = kAllCodes;
  // Set before the workers start; they only read the name.
  blackboard.set_source_filename("lexicons.kav");
  constexpr int kThreads = 8;
  constexpr int kEach = 1000;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&blackboard, t] {
      // A binding holds for one thread, so each worker makes its own to the shared Blackboard.
      BlackboardBinding binding(&blackboard);
      for (int i = 0; i < kEach; ++i) {
        const std::string message = "worker " + std::to_string(t) + " entry " + std::to_string(i);
        // Line and column carry the worker and the entry, and the parity of the entry picks the
        // type. A record's message and type can thus be worked out again from its place.
        if (i % 2 == 0) {
          compiler_warning(message, t, i, 0x80);
        } else {
          compiler_error(message, t, i, "", 0);
        }
      }
    });
  }
  // All workers must have ended before the list is read, since the reads below do not take the
  // mutex.
  for (std::thread& worker : workers) worker.join();

  // The main thread has bound nothing so far, and reading the sink needs a binding.
  BlackboardBinding binding(&blackboard);
  const auto& list = results::sink("lexicons.kav");
  // 8 workers with 1000 entries each make 8000 records.
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kThreads * kEach));
  std::set<std::string> seen;
  for (const DiagnosticsInfo& info : list) {
    // Each record is whole: its fields belong to one report.
    const std::string expected =
        "worker " + std::to_string(info.line) + " entry " + std::to_string(info.column);
    EXPECT_EQ(info.message, expected);
    EXPECT_EQ(info.type, info.column % 2 == 0 ? DiagnosticsInfo::warning : DiagnosticsInfo::error);
    seen.insert(info.message);
  }
  // As many distinct texts as records shows that none was stored twice in place of a lost one.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
