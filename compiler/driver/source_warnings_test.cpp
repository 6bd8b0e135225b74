/*
 * Compiles small sets of sources through build_domain and compares the diagnostics reported,
 * flattened to strings by source_diagnostics. The main test replays each shape from shapes() step
 * by step on one domain file, and after each edit takes a forced build into a separate output as
 * the expected report, so no expected messages are written out here. The other tests check that
 * the order in which sources are given does not matter, that list_sources sorts by bytes, and that
 * a damaged warnings record in the twin does not cost a warning. Steps depend on the domain and
 * twin the step before them left on disk, so their order is part of each case.
 */
#include "compiler/driver/source_warnings.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/source_visitor.h"
#include "compiler/parser/compiler_blackboard.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using json = nlohmann::json;
using zel::testing::ScratchFolder;

json compile(const json& options) { return json::parse(build_domain(options.dump())); }

// The diagnostics of the sources in a report, in report order, each as its
// file, place, type, code and message; and whether the compile succeeded.
std::vector<std::string> source_diagnostics(const json& report) {
  // Files come out in key order, because a json object sorts its keys, while the entries of one
  // file keep the order of their array; a change of order within a file therefore fails a
  // comparison.
  std::vector<std::string> out;
  for (const auto& [file, entries] : report["sink"].items()) {
    // Entries under "app" belong to no source file and are left out of the comparison.
    if (file == "app") continue;
    for (const json& entry : entries) {
      // Line, column, code and message fall back to defaults when an entry lacks them, but "type"
      // has to be present. Only the file name is kept, so sources of the same name in two folders
      // would look alike.
      out.push_back(fs::path(file).filename().string() + "(" + entry.value("line", json(-1)).dump() +
                    "," + entry.value("column", json(0)).dump() + ") " +
                    entry["type"].get<std::string>() + " " + entry.value("code", json(0)).dump() +
                    ": " + entry.value("msg", ""));
    }
  }
  // The outcome goes last and is added even when there are no diagnostics, so a list of size 1
  // means that nothing was reported for the sources.
  out.push_back(std::string("return ") + report["return"].dump());
  return out;
}

// One step of a shape: the sources written (name, text; an empty text
// removes the source) and the options of the compile.
struct Step {
  // Only what changes in this step: a source not named here stays on disk as earlier steps left
  // it, and an empty list compiles the same sources again.
  std::vector<std::pair<std::string, std::string>> sources;
  json options;
};

// One scenario; its steps run in order against the same output file, and the name shows up in the
// trace of a failure.
struct Shape {
  const char* name;
  std::vector<Step> steps;
};

// Gives one line for each state from S<first> to S<first + count - 1>, so each is a different
// analysis of the same word. springfields(0, 21) makes S0 to S20, and springfields(99, 1) in
// another source adds S99 as the 22nd.
std::string springfields(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += "lexicon:{ Springfield } = City@(state=\"S" + std::to_string(i) + "\");\n";
  }
  return text;
}

// Reports print codes in decimal: 0x4000 appears as 16384, and 0x40 in the next constant as 64.
const json kIgnoreUnmatched = {{"ignore_codes", "0x4000"}};
const json kIgnoreEscapes = {{"ignore_codes", "0x40"}};

// Each shape's first step is a full build; each later step compiles the
// domain as it is (incrementally, or finding it up to date when the step
// writes nothing).
std::vector<Shape> shapes() {
  const std::string a_warned = "lexicon:{ Big, X2 } = Size;\nrule:{ <\"\\q\"> } = Odd;\n";
  // A later step often restores or merely repeats an earlier state, to show that the record
  // follows the sources both ways. In the Springfield shape the count goes from 22 analyses to 21
  // when a.kav drops to springfields(0, 20), and back to 22 in the last step, while the steps
  // before that edit c.kav or b.kav without changing the count.
  return {
      {"codes ignored once are given by later compiles",
       {{{{"a.kav", a_warned}, {"b.kav", "rule:{ <\"cat\"> } = Dog;\n"}}, kIgnoreUnmatched},
        {{}, json::object()},
        {{}, kIgnoreEscapes},
        {{{"b.kav", "rule:{ <\"cats\"> } = Dog;\n"}}, kIgnoreEscapes},
        {{{"b.kav", "rule:{ <\"kitten\"> } = Dog;\n"}}, json::object()},
        {{}, json::object()}}},
      {"a repeated on statement, the other source edited",
       {{{{"a.kav", "lexicon:{ London, Paris } = City;\non City :{ attributes=@(kind=\"place\") };\n"},
          {"b.kav", "on City :{ map=Location };\nrule:{ <\"cat\"> } = Dog;\n"}},
         json::object()},
        {{{"a.kav", "lexicon:{ London, Rome } = City;\non City :{ attributes=@(kind=\"place\") };\n"}},
         json::object()},
        {{}, json::object()},
        {{{"b.kav", "rule:{ <\"dog\"> } = Dog;\non City :{ map=Location };\n"}}, json::object()},
        {{{"a.kav", "lexicon:{ London, Rome } = City;\n"}}, json::object()},
        {{{"a.kav", "on City :{ map=Town };\nlexicon:{ London, Rome } = City;\n"}}, json::object()},
        {{}, json::object()}}},
      {"the 22nd analysis of a word, another stream's lexicon edited",
       {{{{"a.kav", springfields(0, 21)},
          {"b.kav", springfields(99, 1)},
          {"c.kav", "lexicon:(input=\"stem\"){ walk, run } = Word;\n"}},
         json::object()},
        {{{"c.kav", "lexicon:(input=\"stem\"){ walk } = Word;\n"}}, json::object()},
        {{}, json::object()},
        {{{"b.kav", "rule:{ <\"cat\"> } = Dog;\n" + springfields(99, 1)}}, json::object()},
        {{}, json::object()},
        {{{"a.kav", springfields(0, 20)}}, json::object()},
        {{{"a.kav", springfields(0, 21)}}, json::object()}}},
      {"a rule warning on a lexicon line, another lexicon edited",
       {{{{"u.kav", "lexicon:{ London } = City; rule:{ City } = Place;\nrule:{ <\"x\"> } = Xx;\n"},
          {"v.kav", "lexicon:{ Paris, Rome } = City;\n"}},
         json::object()},
        {{{"v.kav", "lexicon:{ Paris } = City;\n"}}, json::object()},
        {{}, json::object()}}},
      {"a source that does not parse beside warned ones",
       {{{{"a.kav", "lexicon:{ X2 } = Sa;\nrule:{ <\"\\q\"> } = Odd;\n"},
          {"b.kav", "rule:{ <\"\\y\"> } = Odd2;\n"}},
         json::object()},
        {{{"b.kav", "rule:{ <\"\\y\"> } = Odd2\n"}}, json::object()},
        {{{"b.kav", "rule:{ <\"\\y\"> } = Odd2;\n"}}, json::object()}}},
      {"concepts that the rules of other sources make, or no longer make",
       {{{{"a.kav", "namespace entities {\n  rule:{ <\"in\"> City } = Place;\n}\n"
                    "rule:{ <\"at\"> Town } = Where;\n"},
          {"b.kav", "rule:{ <\"London\"> } = City;\n"}},
         json::object()},
        {{{"b.kav", "namespace grammar {\n  rule:{ <\"London\"> } = City;\n}\n"}}, json::object()},
        {{}, json::object()},
        {{{"b.kav", "rule:{ <\"London\"> } = Town;\n"}}, json::object()},
        {{{"c.kav", "lexicon:{ London } = City;\n"}}, json::object()},
        {{}, {{"ignore_codes", "0x20000"}}},
        {{{"c.kav", ""}}, json::object()}}},
      {"warnings of several passes in one source",
       {{{{"a.kav", "lexicon:{ Big, X2 } = Size;\nrule:{ Size } = Sz;\nrule:{ <\"\\q\"> } = Odd;\n"},
          {"b.kav", "lexicon:{ Java, Y3 } = Lang;\nrule:{ <\"\\w\"> } = Odd;\n"}},
         json::object()},
        {{{"b.kav", "lexicon:{ Java, Y4 } = Lang;\nrule:{ <\"\\w\"> } = Odd;\n"}}, json::object()},
        {{}, json::object()},
        {{{"b.kav", "lexicon:{ Java, Y4 } = Lang;\nrule:{ <\"\\w\"> <\"x\"> } = Odd;\n"}},
         json::object()},
        {{{"c.kav", "rule:{ <\"new\"> } = New;\n"}}, json::object()},
        {{{"c.kav", ""}}, json::object()}}},
  };
}

// The test framework makes a new fixture for each test, so each starts with its own scratch
// folder; within one test the folder is shared by the compiles.
class SourceWarningsTest : public ::testing::Test {
 protected:
  json options(const json& extra, const fs::path& output) const {
    json all = {{"domains", folder.str("dom")},
                {"output_file", output.string()},
                {"language", "english"},
                {"morvik", zel::testing::test_language_folder().string()}};
    // Merged last, so a key in `extra` replaces the default of the same name.
    all.update(extra);
    return all;
  }

  // What a full build of the sources as they are reports, into a scratch
  // output removed again.
  std::vector<std::string> full_build(const json& extra) {
    // A path other than dom(), so that this build neither reads nor replaces the domain and twin
    // whose incremental behaviour is being tested.
    const fs::path reference = folder.path() / "reference.dom";
    json given = options(extra, reference);
    given["force"] = true;
    const std::vector<std::string> report = source_diagnostics(compile(given));
    // The domain and its twin both go, so the next call starts without either.
    fs::remove(reference);
    fs::remove(reference.string() + "_inc");
    return report;
  }

  fs::path dom() const { return folder.path() / "domain.dom"; }

  ScratchFolder folder;
};

// The same sources give the same report, in the same order, whether the
// domain is built fully, incrementally, or found up to date, whatever
// codes an earlier compile ignored.
TEST_F(SourceWarningsTest, EveryCompileReportsWhatAFullBuildReports) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    // The shapes share one folder, and "domains" names the whole of it: sources left from the last
    // shape would be compiled into this one, and a domain or twin left behind would keep step 0
    // from being a build from nothing.
    fs::remove_all(folder.path() / "dom");
    fs::remove(dom());
    fs::remove(dom().string() + "_inc");
    for (std::size_t at = 0; at < shape.steps.size(); ++at) {
      SCOPED_TRACE("step " + std::to_string(at));
      const Step& step = shape.steps[at];
      for (const auto& [name, text] : step.sources) {
        if (text.empty()) {
          fs::remove(folder.path() / "dom" / name);
        } else {
          folder.write("dom/" + name, text);
        }
      }
      const std::vector<std::string> expected = full_build(step.options);
      // An expectation rather than an assertion, so the remaining steps still run after a
      // mismatch, on the domain this compile left.
      EXPECT_EQ(source_diagnostics(compile(options(step.options, dom()))), expected);
    }
  }
}

// Sources given in another order are compiled in one order: what depends
// on it (which on statement is the redefinition, the merged settings) is
// the same.
TEST_F(SourceWarningsTest, TheOrderInWhichSourcesAreGivenChangesNothing) {
  folder.write("dom/a.kav", "on City :{ map=Town };\nlexicon:{ London } = City;\n");
  folder.write("dom/b.kav", "on City :{ map=Place };\nrule:{ <\"cat\"> } = Dog;\n");
  folder.write("dom/c.kav", "lexicon:{ Springfield } = City@(state=\"c\");\n");
  std::vector<std::vector<std::string>> reports;
  std::vector<std::string> definitions;
  // The sources are passed by "input_files" here, not as a folder, so that the caller's order
  // reaches the compiler.
  for (const char* order : {"a.kav,b.kav,c.kav", "c.kav,b.kav,a.kav", "b.kav,c.kav,a.kav"}) {
    SCOPED_TRACE(order);
    std::string files;
    std::string list = order;
    for (std::size_t start = 0; start < list.size();) {
      // For the last name find gives npos, which min turns into the list's size. With
      // "a.kav,b.kav,c.kav" the pairs of start and end are 0 and 5, 6 and 11, 12 and 17; start
      // then becomes 18 and the loop stops.
      const std::size_t end = std::min(list.find(',', start), list.size());
      files += (files.empty() ? "" : ",") + folder.str("dom/" + list.substr(start, end - start));
      start = end + 1;
    }
    const fs::path output = folder.path() / "out" / "domain.dom";
    fs::create_directories(output.parent_path());
    // Each order writes to the same output path; "force" asks for a new build instead of taking
    // the domain the previous order left there.
    const json report = compile({{"input_files", files}, {"output_file", output.string()}, {"force", true}});
    reports.push_back(source_diagnostics(report));
    auto db = ser::open_file_read(output);
    const ser::BinaryData data = ser::get_binary_data(db.get(), "uniq_concept_definitions");
    // The stored bytes are copied out and compared whole, so a difference in the merged settings
    // shows even when the diagnostics agree.
    definitions.emplace_back(data.second.begin(), data.second.end());
  }
  // One entry would be the "return" line alone; without this check the comparisons below could
  // pass on reports that hold no warning.
  EXPECT_NE(reports.front().size(), 1u) << "the redefinition is warned of";
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i], reports.front());
    EXPECT_EQ(definitions[i], definitions.front());
  }
}

TEST(ListSources, ListsInByteOrderOfThePaths) {
  ScratchFolder folder;
  for (const char* name : {"m.kav", "B.kav", "a.kav", "z.kav", "_x.kav", "a1.kav"}) {
    folder.write(std::string("dom/") + name, "rule:{ <\"x\"> } = Xx;\n");
  }
  const std::vector<std::string> listed = list_sources(folder.str("dom"), ".kav", false, nullptr);
  std::vector<std::string> names;
  for (const std::string& path : listed) names.push_back(fs::path(path).filename().string());
  // In byte order "B" (0x42) comes before "_" (0x5F) and "_" before "a" (0x61), and "a.kav" comes
  // before "a1.kav" because "." (0x2E) is less than "1" (0x31). The files are written in a
  // different order above.
  EXPECT_EQ(names, (std::vector<std::string>{"B.kav", "_x.kav", "a.kav", "a1.kav", "m.kav", "z.kav"}));
}

// A record of the warnings that no longer reads, though its digest was
// brought up to date, makes the compile build the domain again: the
// warnings are reported, not left out.
TEST_F(SourceWarningsTest, ARecordThatDoesNotReadGetsAFullBuild) {
  folder.write("dom/a.kav", "lexicon:{ Big, X2 } = Size;\nrule:{ <\"\\q\"> } = Odd;\n");
  const std::vector<std::string> expected = full_build(json::object());
  // This compile also creates the twin that the loop damages, so the test stops here if it already
  // differs.
  ASSERT_EQ(source_diagnostics(compile(options(json::object(), dom()))), expected);
  // Four ways to fail: text that is not JSON, an entry with only its type, an entry complete but
  // for its "origin", and an array where an object keyed by source is needed.
  for (const std::string& record :
       {std::string("not json"), std::string("{\"a.kav\":[{\"type\":\"warning\"}]}"),
        std::string("{\"a.kav\":[{\"type\":\"warning\",\"line\":1,\"column\":1,\"code\":64,"
                    "\"msg\":\"m\"}]}"),
        std::string("[]")}) {
    SCOPED_TRACE(record);
    {
      // The inner block ends the life of the twin's handle before the compile below opens the same
      // file.
      auto twin = ser::open_file(dom().string() + "_inc");
      ser::store_binary_data(twin.get(), kSourceWarningsRecord, std::string(), record.data(),
                             record.size());
      // Without new digests the altered record could be turned down for a digest that does not
      // match, and the reading of its content would not be tested.
      kavero::store_record_digests(twin.get());
    }
    EXPECT_EQ(source_diagnostics(compile(options(json::object(), dom()))), expected);
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
