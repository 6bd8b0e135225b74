// Runs the kavero-analyze tool as a user would, over the test language, the
// demo domain and the compiled sample domain.

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "api/named_dependency_testutil.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

const fs::path kTool = fs::path(KAVERO_BINARY_DIR) / "bin" / "kavero-analyze";
const fs::path kMorvik = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language" / "morvik";

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool with the arguments (a shell text) and, when `input` is not
// null, that text on its standard input.
ToolRun run_tool(const testing::ScratchFolder& scratch, const std::string& arguments,
             const char* input = nullptr) {
  const fs::path in = scratch.write("stdin.txt", input ? input : "");
  const fs::path out = scratch.path() / "stdout.txt";
  const fs::path err = scratch.path() / "stderr.txt";
  const std::string command = "'" + kTool.string() + "' " + arguments + " < '" +
                              in.string() + "' > '" + out.string() + "' 2> '" +
                              err.string() + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing::read_file(out),
          testing::read_file(err)};
}

TEST(KaveroAnalyze, PrintsTheResultJson) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const fs::path file = scratch.write("dog.txt", "The dog runs.");
  for (const std::string& source : {std::string("'") + file.string() + "'", std::string("-"),
                                    std::string()}) {
    SCOPED_TRACE(source);
    const ToolRun run = run_tool(scratch, morvik + " " + source, "The dog runs.");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(R"({"language":"english","sentences":[ [1,0,13,[)", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(R"([3,4,7,"dog",["word"],[["dog", "Nn-Sg")"), std::string::npos) << run.out;
    // The tagger keeps the verb.
    EXPECT_NE(run.out.find(R"([["run", "V-Pres-3-Sg")"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Nn-Pl"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
  }
  // Analyser options reach the analysis: without the tagger both readings stay.
  const ToolRun untagged = run_tool(scratch, morvik + " --options '{\"hmm\": \"false\"}'",
                                    "The dog runs.");
  EXPECT_EQ(untagged.status, 0);
  EXPECT_NE(untagged.out.find("Nn-Pl"), std::string::npos) << untagged.out;
}

// The main job shows the sample text analysed with the test language: every
// word of it is one the language knows, so no reading is a guess. The one
// word the lexicon leaves out on purpose is the quokka, which the language's
// list of rare words gives (property "guessed", token property "nf").
TEST(KaveroAnalyze, TheTestLanguageKnowsEveryWordOfTheSample) {
  testing::ScratchFolder scratch;
  const fs::path sample = fs::path(KAVERO_SOURCE_DIR) / "samples" / "english.txt";
  const ToolRun run =
      run_tool(scratch, "--morvik '" + kMorvik.string() + "' '" + sample.string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> unknown;
  int tokens = 0;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& items) {
    for (const nlohmann::json& item : items) {
      if (item[0] == 1) walk(item[3]);
      if (item[0] != 3) continue;
      ++tokens;
      const std::string literal = item[3].get<std::string>();
      bool guessed = false;
      for (const nlohmann::json& property : item[4]) guessed = guessed || property == "nf";
      for (const nlohmann::json& reading : item[5]) {
        for (std::size_t i = 1; i < reading.size(); ++i) {
          guessed = guessed || reading[i] == "guess" || reading[i] == "Nn-Std";
        }
      }
      if (guessed) unknown.push_back(literal);
    }
  };
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const nlohmann::json document = nlohmann::json::parse(line);
    for (const nlohmann::json& sentence : document["sentences"]) walk(sentence[3]);
  }
  EXPECT_GT(tokens, 80);
  EXPECT_EQ(unknown, std::vector<std::string>{"quokka"});
}

TEST(KaveroAnalyze, RunsADomainAndPrintsTheInternalJson) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const ToolRun plain = run_tool(scratch, morvik, "Alice visited London.");
  EXPECT_EQ(plain.out.find("\"City\""), std::string::npos) << plain.out;
  const ToolRun domain = run_tool(scratch, morvik + " --domain demo", "Alice visited London.");
  EXPECT_EQ(domain.status, 0) << domain.err;
  EXPECT_NE(domain.out.find(R"([2,0,5,"Person",{"gender":["female"]}])"), std::string::npos)
      << domain.out;
  EXPECT_NE(domain.out.find(R"([2,14,20,"City",{}])"), std::string::npos) << domain.out;
  const ToolRun internal = run_tool(scratch, morvik + " --domain demo --internal", "Alice visited London.");
  EXPECT_EQ(internal.status, 0) << internal.err;
  EXPECT_EQ(internal.out.rfind(R"({"sentences":[ [1,0,21,[[2,0,21,"Sentence",{},{"import":["true"]}])", 0), 0u)
      << internal.out;
  EXPECT_NE(internal.out.find(R"("streams" : [{ "type":"literal","text":)"), std::string::npos)
      << internal.out;
}

TEST(KaveroAnalyze, ErrorsAreOneLineAndAFailureStatus) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const fs::path bad_bytes = scratch.write("bad.txt", "The dog \xC3\x28 runs.");
  const fs::path cut = scratch.write("cut.txt", "The dog runs \xE2\x82");
  // A domain folder whose name is not UTF-8, and its name as shown.
  const fs::path bad_folder = scratch.path() / "dom\xFF\xC3";
  scratch.write("dom\xFF\xC3/a.kav", "rule:{ <\"dog\"> } = Animal;\n");
  const std::string bad_shown = scratch.path().string() + "/dom\\xFF\\xC3";
  // The first analysis may build the tokenizer cache, whose notice also goes
  // to standard error; build it before the error lines are compared.
  ASSERT_EQ(run_tool(scratch, morvik + " -", "The dog runs.").status, 0);
  struct Case {
    std::string arguments;
    int status;
    std::string error_start;  // the line starts so; exactly one line
  } const cases[] = {
      {morvik + " --language klingon -", 1, "kavero-analyze: error "},
      {morvik + " --domain no-such-domain -", 1, "kavero-analyze: error 1: "},
      {morvik + " '" + (scratch.path() / "missing.txt").string() + "'", 1,
       "kavero-analyze: cannot read " + (scratch.path() / "missing.txt").string() +
           ": No such file or directory"},
      {morvik + " '" + scratch.path().string() + "'", 1, "kavero-analyze: cannot read "},
      {morvik + " '" + bad_bytes.string() + "'", 1,
       "kavero-analyze: error 1: Invalid utf8 character."},
      {morvik + " '" + cut.string() + "'", 1, "kavero-analyze: error 1: Invalid utf8 character."},
      {"--morvik '" + (scratch.path() / "nowhere").string() + "' -", 1, "kavero-analyze: error "},
      {morvik + " --options '[1]' -", 1, "kavero-analyze: --options is not a JSON object"},
      {morvik + " --options '{\"hmm\" x}' -", 1, "kavero-analyze: error 1: Invalid option text"},
      {"-", 2, "kavero-analyze: --morvik is required"},
      {morvik + " --frobnicate", 2, "kavero-analyze: unknown option --frobnicate"},
      {morvik + " --split words", 2, "kavero-analyze: --split takes paragraphs, lines or none"},
      {morvik + " --compile-output x.dom -", 2, "kavero-analyze: --compile-output needs --compile"},
      {morvik + " --compile-options '{}' -", 2,
       "kavero-analyze: --compile-options needs --compile"},
      // Names that are not UTF-8 are named, their bad bytes written as \xHH.
      {morvik + " --compile '" + bad_folder.string() + "' -", 1,
       "kavero-analyze: cannot compile the domain folder [" + bad_shown +
           "]: its name is not UTF-8"},
      {morvik + " --compile '" + scratch.str() + "' --compile-output '" + bad_folder.string() +
           "/d.dom' -",
       1, "kavero-analyze: cannot compile the domain file [" + bad_shown +
              "/d.dom]: its name is not UTF-8"},
      {morvik + " --domain '" + bad_folder.string() + "' -", 1,
       "kavero-analyze: cannot load the domain [" + bad_shown + "]: its name is not UTF-8"},
      {morvik + " --compile . --compile-options '[1]' -", 1,
       "kavero-analyze: --compile-options is not a JSON object: [1]"},
      {morvik + " --compile . --compile-options '{\"output_file\": \"x.dom\"}' -", 1,
       "kavero-analyze: --compile-options: \"output_file\" is set by --compile and "
       "--compile-output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = run_tool(scratch, c.arguments, "The dog runs.");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.error_start, 0), 0u) << run.err;
    if (c.status == 1) {
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
}

TEST(KaveroAnalyze, HelpGoesToStandardOutput) {
  testing::ScratchFolder scratch;
  for (const char* flag : {"--help", "-h"}) {
    const ToolRun run = run_tool(scratch, flag);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: kavero-analyze --morvik FOLDER", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--split MODE"), std::string::npos) << run.out;
  }
}

// The sentence ranges of every printed document, "|" after each document.
std::string outline(const std::string& print) {
  std::string out;
  std::size_t line_begin = 0;
  while (line_begin < print.size()) {
    const std::size_t line_end = print.find('\n', line_begin);
    const std::string line = print.substr(line_begin, line_end - line_begin);
    for (std::size_t at = line.find("[1,"); at != std::string::npos; at = line.find("[1,", at + 1)) {
      // Only sentence arrays: "[1,b,e,[".
      const std::size_t stop = line.find(",[", at + 3);
      const std::string range = line.substr(at + 3, stop - at - 3);
      if (range.find_first_not_of("0123456789,") == std::string::npos &&
          std::count(range.begin(), range.end(), ',') == 1 && (at < 2 || line[at - 1] != '"')) {
        out += "(" + range + ")";
      }
    }
    out += "|";
    if (line_end == std::string::npos) break;
    line_begin = line_end + 1;
  }
  return out;
}

TEST(KaveroAnalyze, TheInputIsAStreamOfDocuments) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const char* const text = "The dog runs.\n\n \t\nA dog.\r\nIt runs.\n\n\n";
  struct Case {
    std::string split;
    std::string outline;  // offsets count from each document's start
  } const cases[] = {
      {"", "(0,13)|(0,6)(8,16)|"},
      {"--split paragraphs", "(0,13)|(0,6)(8,16)|"},
      {"--split lines", "(0,13)|(0,6)|(0,8)|"},
      {"--split none", "(0,13)(18,24)(26,34)|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split);
    const ToolRun run = run_tool(scratch, morvik + " " + c.split + " -", text);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(outline(run.out), c.outline) << run.out;
  }
  // Documents before a faulty one are printed; the error ends the run.
  const ToolRun faulty = run_tool(scratch, morvik + " -", "The dog runs.\n\nA \xC3\x28 dog.\n\nA dog.\n");
  EXPECT_EQ(faulty.status, 1);
  EXPECT_EQ(outline(faulty.out), "(0,13)|");
  EXPECT_EQ(faulty.err.rfind("kavero-analyze: error 1: Invalid utf8 character.", 0), 0u)
      << faulty.err;
}

// With "input_type": "json" every line is an analysed JSON document, read
// as the library reads it (not analysed as text), and the domain runs over
// it as over a document analysed from text.
TEST(KaveroAnalyze, ReadsAnalysedJsonDocumentsOnePerLine) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const ToolRun analysed = run_tool(scratch, morvik + " --split lines -", "The dog runs.\nA dog.\n");
  ASSERT_EQ(analysed.status, 0) << analysed.err;
  ASSERT_EQ(outline(analysed.out), "(0,13)|(0,6)|");

  const std::string json_input = "--options '{\"input_type\":\"json\"}'";
  const ToolRun read = run_tool(scratch, morvik + " " + json_input + " -", analysed.out.c_str());
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, analysed.out);

  const ToolRun with_domain = run_tool(scratch, morvik + " --domain demo -", "Alice visited London.");
  ASSERT_EQ(with_domain.status, 0) << with_domain.err;
  const ToolRun plain = run_tool(scratch, morvik + " -", "Alice visited London.");
  const ToolRun json_domain =
      run_tool(scratch, morvik + " --domain demo " + json_input + " -", plain.out.c_str());
  EXPECT_EQ(json_domain.status, 0) << json_domain.err;
  EXPECT_EQ(json_domain.out, with_domain.out);

  // A line that is no analysed JSON is the library's error, not a text.
  const ToolRun bad = run_tool(scratch, morvik + " " + json_input + " -", "The dog runs.\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.rfind("kavero-analyze: error ", 0), 0u) << bad.err;

  // A document already on the blackboard has no meaning for a stream.
  const ToolRun document =
      run_tool(scratch, morvik + " --options '{\"input_type\":\"document\"}' -", "A dog.");
  EXPECT_EQ(document.status, 1);
  EXPECT_EQ(document.out, "");
  EXPECT_EQ(document.err.rfind("kavero-analyze: --options: input_type \"document\" cannot be read", 0),
            0u)
      << document.err;
}

TEST(KaveroAnalyze, WarningsGoToStandardErrorUnlessQuiet) {
  testing::ScratchFolder scratch;
  // A copy of the test language whose abbreviation list is missing.
  const fs::path morvik = scratch.path() / "morvik";
  fs::copy(kMorvik, morvik, fs::copy_options::recursive);
  std::string configuration = testing::read_file(morvik / "english.language");
  const std::string listed = "\"english.abbrev\"";
  configuration.replace(configuration.find(listed), listed.size(), "\"missing.abbrev\"");
  scratch.write("morvik/english.language", configuration);

  const ToolRun shown = run_tool(scratch, "--morvik '" + morvik.string() + "' -", "A dog.");
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err.rfind("kavero-analyze: warning: Abbreviation file not found", 0), 0u)
      << shown.err;
  EXPECT_EQ(outline(shown.out), "(0,6)|");
  const ToolRun quiet = run_tool(scratch, "--morvik '" + morvik.string() + "' --quiet -", "A dog.");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, shown.out);
}

// --compile compiles a domain folder (here the sample domain, into the
// scratch folder beside a copy of its description) and runs it; a folder
// that does not compile ends the run with the report.
TEST(KaveroAnalyze, CompilesADomainFolderAndRunsIt) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const fs::path sample = fs::path(KAVERO_SOURCE_DIR) / "samples" / "domain";
  const fs::path output = scratch.path() / "out" / "domain.dom";
  fs::create_directories(output.parent_path());
  fs::copy_file(sample / "domain.dom_info", output.parent_path() / "domain.dom_info");
  const ToolRun run = run_tool(scratch,
                               morvik + " --compile '" + sample.string() + "' --compile-output '" +
                                   output.string() + "' -",
                               "Alice visited London.");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind("kavero-analyze: compiled " + sample.string() + " into " +
                              output.string() + ": succeeded\n",
                          0),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("kavero-analyze: compile report: {\"return\":true"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find(R"([2,0,5,"Person",{"category":["human"],"kind":["first_name"]}])"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(R"([2,14,20,"City",{"country":["GB"]}])"), std::string::npos)
      << run.out;

  const fs::path broken = scratch.folder("broken");
  scratch.write("broken/rules.kav", "rule:{ <'a' } = Xy;\n");
  const ToolRun failed = run_tool(scratch, morvik + " --compile '" + broken.string() + "' -",
                                  "Alice visited London.");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find(": failed\n"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("rules.kav"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("kavero-analyze: the compilation of " + broken.string() + " failed"),
            std::string::npos)
      << failed.err;
}

// The tool compiles with the language it analyses with: its report of a
// domain (here the sample with an entry that the language's tokenizer
// splits, warning 0x4000) is the report of the C interface's compilation
// given the tool's language and folders.
TEST(KaveroAnalyze, CompilesWithItsOwnLanguage) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const fs::path copy = scratch.path() / "sample";
  fs::copy(fs::path(KAVERO_SOURCE_DIR) / "samples" / "domain", copy);
  scratch.write("sample/models.kav", "lexicon:{ Name5, Alpha } = Big;\n");
  const ToolRun run =
      run_tool(scratch, morvik + " --compile '" + copy.string() + "' -", "Alice visited London.");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string prefix = "kavero-analyze: compile report: ";
  const size_t begin = run.err.find(prefix);
  ASSERT_NE(begin, std::string::npos) << run.err;
  const size_t end = run.err.find('\n', begin);
  const std::string tool_report = run.err.substr(begin + prefix.size(), end - begin - prefix.size());
  EXPECT_NE(tool_report.find(R"("code":16384)"), std::string::npos) << tool_report;
  EXPECT_NE(tool_report.find("The lexicon entry 'Name5' never matches"), std::string::npos)
      << tool_report;

  for (const char* built : {"domain.dom", "domain.dom_inc"}) fs::remove(copy / built);
  const std::string options = nlohmann::json{{"domains", copy.string()},
                                             {"output_file", copy.string() + "/domain.dom"},
                                             {"language", "english"},
                                             {"morvik", kMorvik.string()},
                                             {"root_path", kMorvik.string() + "/.."}}
                                  .dump();
  zel_exception error = {};
  const char* report = zel_api_compile_domain(options.c_str(), options.size(), &error);
  ASSERT_NE(report, nullptr) << error.message;
  EXPECT_EQ(tool_report, std::string(report));
}

// The compile report that the tool printed on standard error; empty when
// it printed none.
std::string tool_report_of(const ToolRun& run) {
  const std::string prefix = "kavero-analyze: compile report: ";
  const size_t begin = run.err.find(prefix);
  if (begin == std::string::npos) return std::string();
  const size_t end = run.err.find('\n', begin);
  return run.err.substr(begin + prefix.size(), end - begin - prefix.size());
}

// The inode, size and times of every entry of a folder: a compilation that
// writes anything (a new domain file, a lock file) changes it.
std::string folder_state(const fs::path& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat status;
    if (::lstat(entry.path().c_str(), &status) != 0) continue;
    lines.push_back(entry.path().filename().string() + " " + std::to_string(status.st_ino) + " " +
                    std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) +
                    "." + std::to_string(status.st_mtim.tv_nsec) + " " +
                    std::to_string(status.st_ctim.tv_sec) + "." +
                    std::to_string(status.st_ctim.tv_nsec));
  }
  std::sort(lines.begin(), lines.end());
  std::string state;
  for (const std::string& line : lines) state += line + "\n";
  return state;
}

// A domain folder that the tool compiled (with its language, which the
// twin records) and whose sources then changed is compiled by a load
// before it runs: the load hands the compilation a language as the tool
// does (the load's "language", else the engine's option "language", else
// the language the folder was built with when the engine's folders hold
// it), so the compilation is incremental and its warnings are the tool's,
// those that need the language (0x4000: entries its tokenizer splits) too.
// Afterwards the tool finds the domain up to date (it writes nothing) and
// reports what a full compilation of the folder by the tool reports. An
// engine without that language still loads the folder; a language the
// load names that cannot be loaded fails the load, naming it.
TEST(KaveroAnalyze, ALoadCompilesAFolderTheToolCompiledWithTheToolsLanguage) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const fs::path sample = fs::path(KAVERO_SOURCE_DIR) / "samples" / "domain";
  const std::string models = "lexicon:{ Name5, Alpha } = Big;\n";
  const std::string changed = "lexicon:{ Model7, Beta } = Big;\n";
  const auto make_copy = [&](const std::string& name) {
    const fs::path copy = scratch.path() / name;
    fs::copy(sample, copy);
    scratch.write(name + "/models.kav", models);
    return copy;
  };
  // What the tool reports of the folder with the changed source, built fully.
  const fs::path whole = make_copy("whole");
  scratch.write("whole/more.kav", changed);
  const std::string expected =
      tool_report_of(run_tool(scratch, morvik + " --compile '" + whole.string() + "' -", "x"));
  ASSERT_NE(expected.find("The lexicon entry 'Name5' never matches"), std::string::npos) << expected;
  ASSERT_NE(expected.find("The lexicon entry 'Model7' never matches"), std::string::npos) << expected;

  const std::string engine_folders =
      nlohmann::json{{"morvik", kMorvik.string()}, {"root_path", kMorvik.string() + "/.."}}.dump();
  struct Case {
    const char* name;
    std::string engine_options;
    std::string load_options;  // empty: the tool loads the folder (--domain)
  };
  const std::vector<Case> cases = {
      {"the engine's folders, the language the folder was built with", engine_folders, "{}"},
      {"the load names the language", engine_folders, R"({"language":"english"})"},
      {"the engine names the language",
       nlohmann::json{{"morvik", kMorvik.string()},
                      {"root_path", kMorvik.string() + "/.."},
                      {"language", "english"}}
           .dump(),
       "{}"},
      {"the tool loads the folder", "", ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = make_copy("c" + std::to_string(index++));
    const ToolRun compiled =
        run_tool(scratch, morvik + " --compile '" + copy.string() + "' -", "x");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    scratch.write(copy.filename().string() + "/more.kav", changed);
    if (c.load_options.empty()) {
      const ToolRun loaded =
          run_tool(scratch, morvik + " --domain '" + copy.string() + "' -", "Alice visited London.");
      EXPECT_EQ(loaded.status, 0) << loaded.err;
      EXPECT_EQ(loaded.err.find("Full build instead of an incremental one"), std::string::npos)
          << loaded.err;
    } else {
      zel_exception error = {};
      zel_object* engine =
          zel_api_get_engine(c.engine_options.c_str(), c.engine_options.size(), &error);
      ASSERT_NE(engine, nullptr) << error.message;
      zel_object* domain = zel_api_load_domain(engine, copy.c_str(), c.load_options.c_str(),
                                               c.load_options.size(), &error);
      EXPECT_NE(domain, nullptr) << error.message;
      if (domain != nullptr) zel_api_dec_ref(domain, nullptr);
      zel_api_dec_ref(engine, nullptr);
    }
    const std::string before = folder_state(copy);
    const ToolRun again = run_tool(scratch, morvik + " --compile '" + copy.string() + "' -", "x");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(folder_state(copy), before) << "the tool compiled the domain again";
    // The report names the sources by their paths: those of `whole` here.
    std::string report = tool_report_of(again);
    const std::string from = copy.string() + "/";
    for (size_t at = report.find(from); at != std::string::npos; at = report.find(from, at)) {
      report.replace(at, from.size(), whole.string() + "/");
    }
    EXPECT_EQ(report, expected);
  }

  // An engine whose folders do not hold the language the folder was built
  // with compiles it without one (fully, under other conditions) and loads
  // it: the folder's record names no language the engine has.
  {
    const fs::path copy = make_copy("elsewhere");
    ASSERT_EQ(run_tool(scratch, morvik + " --compile '" + copy.string() + "' -", "x").status, 0);
    scratch.write("elsewhere/more.kav", changed);
    const fs::path empty = scratch.path() / "empty" / "morvik";
    fs::create_directories(empty);
    const std::string options =
        nlohmann::json{{"morvik", empty.string()}, {"root_path", empty.parent_path().string()}}
            .dump();
    zel_exception error = {};
    zel_object* engine = zel_api_get_engine(options.c_str(), options.size(), &error);
    ASSERT_NE(engine, nullptr) << error.message;
    zel_object* domain = zel_api_load_domain(engine, copy.c_str(), "{}", 2, &error);
    EXPECT_NE(domain, nullptr) << error.message;
    if (domain != nullptr) zel_api_dec_ref(domain, nullptr);
    zel_api_dec_ref(engine, nullptr);
  }

  // A language the load names that the engine cannot load.
  const fs::path copy = make_copy("unloadable");
  ASSERT_EQ(run_tool(scratch, morvik + " --compile '" + copy.string() + "' -", "x").status, 0);
  scratch.write("unloadable/more.kav", changed);
  zel_exception error = {};
  zel_object* engine = zel_api_get_engine(engine_folders.c_str(), engine_folders.size(), &error);
  ASSERT_NE(engine, nullptr) << error.message;
  const std::string klingon = R"({"language":"klingon"})";
  EXPECT_EQ(zel_api_load_domain(engine, copy.c_str(), klingon.c_str(), klingon.size(), &error),
            nullptr);
  EXPECT_NE(std::string(error.message).find("Cannot load the language \"klingon\""),
            std::string::npos)
      << error.message;
  zel_api_dec_ref(engine, nullptr);
}

// --compile-options hands compile options to the compilation: with
// "unit_test" the rules' own tests run, in the tool's language and
// resource folder unless the options name others, and a failed test fails
// the compilation.
TEST(KaveroAnalyze, RunsTheRuleTestsOfACompiledFolder) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const fs::path folder = scratch.folder("tested");
  scratch.write("tested/rules.kav",
                "lexicon:{ London } = City;\n"
                "@test: She lives in London.\n"
                "@expected: in London\n"
                "rule:{ <\"in\"> City } = Place;\n");
  const std::string compile = morvik + " --compile '" + folder.string() + "' ";
  struct Case {
    std::string options;
    int status;
    std::vector<std::string> report;  // parts of the compile report
  };
  const std::vector<Case> cases = {
      {"", 0, {"{\"return\":true"}},
      {"--compile-options '{\"unit_test\": \"true\"}'", 0,
       {"@test(ok): She lives in London.", "TestResult: 1 rules, 1 tests, 0 failed"}},
      {"--compile-options '{\"unit_test\": true, \"language\": \"english\", \"morvik\": \"" +
           kMorvik.string() + "\"}'",
       0,
       {"@test(ok): She lives in London.", "TestResult: 1 rules, 1 tests, 0 failed"}},
      // The folder holds no language of that name: the error names it,
      // with the tests and without.
      {"--compile-options '{\"unit_test\": \"true\", \"language\": \"klingon\"}'", 1,
       {"klingon"}},
      {"--compile-options '{\"language\": \"klingon\"}'", 1, {"klingon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const ToolRun run = run_tool(scratch, compile + c.options + " -", "He sat in London.");
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& part : c.report) {
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    }
    if (c.status == 0) {
      EXPECT_NE(run.out.find(R"([2,7,16,"Place",{}])"), std::string::npos) << run.out;
    }
  }
  scratch.write("tested/rules.kav",
                "@test: She lives in Paris.\n"
                "rule:{ <\"in\"> <\"London\"> } = Place;\n");
  const ToolRun failed =
      run_tool(scratch, compile + "--compile-options '{\"unit_test\": \"true\"}' -", "x");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("@test(failed): She lives in Paris."), std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("kavero-analyze: the compilation of " + folder.string() + " failed"),
            std::string::npos)
      << failed.err;
}

// What the tool says of a compilation is what happened: a check only
// ("parse_only") gives its verdict and stops with 0; an option the
// compilation cannot read, or a language it cannot load, fails it with the
// option or language named, and no incremental build is said to have
// failed where none was tried; options
// the library does not know are named in a warning.
TEST(KaveroAnalyze, SaysWhatTheCompilationDid) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const fs::path folder = scratch.folder("checked");
  scratch.write("checked/rules.kav", "lexicon:{ London } = City;\n");
  const std::string compile = morvik + " --compile '" + folder.string() + "' ";

  const ToolRun check =
      run_tool(scratch, compile + "--compile-options '{\"parse_only\":\"true\"}' -", "London.");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "");
  EXPECT_NE(check.err.find("kavero-analyze: checked " + folder.string() +
                           " (parse_only, nothing built): no errors"),
            std::string::npos)
      << check.err;
  EXPECT_EQ(check.err.find("Domain file not found"), std::string::npos) << check.err;

  // A domain to build on, then options that do not read.
  ASSERT_EQ(run_tool(scratch, compile + "-", "London.").status, 0);
  const ToolRun bad = run_tool(
      scratch, compile + "--compile-options '{\"force\":\"true\",\"unit_test\":\"ture\"}' -",
      "London.");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Option \\\"unit_test\\\" takes true or false, not \\\"ture\\\"."),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(bad.err.find("incremental"), std::string::npos) << bad.err;
  // A language that cannot be loaded is an error of the report, over an
  // existing domain too: nothing incremental was tried.
  const ToolRun unloadable =
      run_tool(scratch, compile + "--compile-options '{\"language\":\"klingon\"}' -", "London.");
  EXPECT_EQ(unloadable.status, 1);
  EXPECT_NE(unloadable.err.find("kavero-analyze: compiled " + folder.string() + " into " +
                                folder.string() + "/domain.dom: failed"),
            std::string::npos)
      << unloadable.err;
  EXPECT_NE(unloadable.err.find("Cannot load the language \\\"klingon\\\" to compile with: "),
            std::string::npos)
      << unloadable.err;
  EXPECT_EQ(unloadable.err.find("incremental"), std::string::npos) << unloadable.err;
  EXPECT_EQ(unloadable.err.find("error 3"), std::string::npos) << unloadable.err;

  const ToolRun typo = run_tool(scratch, morvik + " --options '{\"hmmm\":\"false\"}' -", "x");
  EXPECT_EQ(typo.status, 0) << typo.err;
  EXPECT_NE(typo.err.find("kavero-analyze: warning: Option \"hmmm\" is no analyzer option: "
                          "nothing reads it; did you mean \"hmm\"?"),
            std::string::npos)
      << typo.err;
  const ToolRun wrong = run_tool(scratch, morvik + " --options '{\"hmm\":\"ture\"}' -", "x");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("kavero-analyze: error 1: Option \"hmm\" takes true or false, not "
                           "\"ture\"."),
            std::string::npos)
      << wrong.err;
}


// The lines of the text that stand in it more than once.
std::vector<std::string> repeated_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> repeated;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k] == lines[k - 1] && (repeated.empty() || repeated.back() != lines[k])) {
      repeated.push_back(lines[k]);
    }
  }
  return repeated;
}

// Each way a description names a dependency, through the tool: the
// compilation sees what the dependency makes exactly when the load runs it,
// on every path that compiles (a full build, the rule tests, an
// incremental build, a check, a folder the load compiles), and says nothing
// twice (a dependency without a description of its own is no fault).
TEST(KaveroAnalyze, ADependencyIsFoundByTheCompilationAsByTheLoad) {
  testing::ScratchFolder scratch;
  const std::string morvik = "--morvik '" + kMorvik.string() + "'";
  const auto compile = [](const std::string& sources, const std::string& output) {
    const std::string options =
        nlohmann::json{{"domains", sources}, {"output_file", output}}.dump();
    testing::ErrorRecord e;
    const char* report = zel_api_compile_domain(options.data(), options.size(), &e);
    ASSERT_NE(report, nullptr) << e.text();
    ASSERT_EQ(nlohmann::json::parse(report)["return"], true) << report;
  };
  int k = 0;
  for (const testing::NamedDependency& c : testing::kNamedDependencies) {
    SCOPED_TRACE(c.name);
    const std::string root = "case" + std::to_string(k++);
    testing::place_named_dependency(scratch, root, c, compile);
    const std::string app = scratch.str(root + "/app");
    struct Run {
      std::string arguments;
      int status;
      // What the report says of the mistyped name, and not of Town.
      const char* said;
      const char* not_said;
      bool runs;  // the domain runs (not only a check)
    };
    const Run runs[] = {
        {" --compile '" + app + "'", 0, testing::kDidYouMeanTown, "'Town' is made by no", true},
        // The rule tests load the domain at its work name, and the names
        // nothing makes are their errors.
        {" --compile '" + app + "' --compile-options '{\"unit_test\": true}'", 1,
         "Concept 'Twon' is not found", "Concept 'Town' is not found", false},
        {" --compile '" + app + "' --compile-options '{\"parse_only\": true}'", 0,
         testing::kDidYouMeanTown, "'Town' is made by no", false},
        {" --compile '" + app + "' --compile-options '{\"force\": true}'", 0,
         testing::kDidYouMeanTown, "'Town' is made by no", true},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.arguments);
      const ToolRun done = run_tool(scratch, morvik + run.arguments + " -", "He went to London.");
      EXPECT_EQ(done.status, run.status) << done.err;
      EXPECT_NE(done.err.find(run.said), std::string::npos) << done.err;
      EXPECT_EQ(done.err.find(run.not_said), std::string::npos) << done.err;
      EXPECT_EQ(repeated_lines(done.err), std::vector<std::string>()) << done.err;
      EXPECT_EQ(done.err.find("NOT FOUND"), std::string::npos) << done.err;
      EXPECT_EQ(done.err.find("is not read"), std::string::npos) << done.err;
      if (run.runs) {
        EXPECT_NE(done.out.find("\"ToTown\""), std::string::npos) << done.out;
      }
    }
    // An incremental build (one source changed), then a load that compiles
    // the folder again (another).
    scratch.write(root + "/app/b.kav", "rule:{ <\"by\"> Town } = ByTown;\n");
    for (const std::string& arguments :
         {" --compile '" + app + "'", std::string(" --domain '") + app + "'"}) {
      SCOPED_TRACE(arguments);
      const ToolRun done = run_tool(scratch, morvik + arguments + " -", "He went to London by London.");
      EXPECT_EQ(done.status, 0) << done.err;
      EXPECT_EQ(done.err.find("'Town' is made by no"), std::string::npos) << done.err;
      EXPECT_EQ(repeated_lines(done.err), std::vector<std::string>()) << done.err;
      EXPECT_NE(done.out.find("\"ToTown\""), std::string::npos) << done.out;
      EXPECT_NE(done.out.find("\"ByTown\""), std::string::npos) << done.out;
      scratch.write(root + "/app/b.kav", "rule:{ <\"by\"> Town } = ByTown;\n// again\n");
    }
  }
}

}  // namespace
}  // namespace zel
