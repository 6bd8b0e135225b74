// The rule writer's guide, docs/rule-language.md, read as a test: every
// example in it is compiled and run over its own text, and must find the
// concepts and report the diagnostics that the guide shows. So the guide
// cannot drift from the library.
//
// How the guide writes an example (its section "How the examples are
// written" says it for readers):
//
//   ```kav [FILE]              a rule source, FILE.kav of the domain folder
//                              (rules.kav when no name is given);
//   ```json domain.dom_info    the domain's description (optional);
//
// then, after any prose, one or more checks:
//
//   ```result                  the lines before the first "=>" line are the
//                              text to analyse; each "=>" line is one concept
//                              it finds: NAME "covered text" key=value ...,
//                              a value in JSON quotes when it holds blanks,
//                              quotes or "="; "=> nothing" when it finds none;
//   ```report                  the compile report's errors and warnings,
//                              one a line: TYPE CODE [line N]: MESSAGE (the
//                              message is part of the report's text).
//
// A file block after a check starts the next example. Every source is
// compiled with its rules' own tests on, in the test language.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "api/rule_tests_compile_testutil.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace api {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kGuide = fs::path(KAVERO_SOURCE_DIR) / "docs" / "rule-language.md";
const fs::path kSamplePlugin = fs::path(KAVERO_BINARY_DIR) / "testdata" / "plugins" / "sample.so";

// One file of an example's domain folder.
struct SourceFile {
  std::string name;
  std::string text;
};

// A text to analyse and the concepts the guide says are found in it, each
// as canonical_concept writes it.
struct Run {
  int line = 0;
  std::string text;
  std::vector<std::string> concepts;
};

// One diagnostic the guide says the compile report holds.
struct Diagnostic {
  std::string type;
  unsigned code = 0;
  std::optional<int> line;
  std::string message;
};

struct Example {
  int line = 0;         // of the first file block in the guide
  std::string section;  // the heading above it
  std::vector<SourceFile> files;
  std::vector<Run> runs;
  std::vector<Diagnostic> report;
};

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// Reads a JSON-quoted text at `pos` (which is at its opening quote) and
// moves `pos` past it; nullopt when it is not one.
std::optional<std::string> read_quoted(const std::string& line, size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  size_t end = pos + 1;
  while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
  if (end >= line.size()) return std::nullopt;
  const json value = json::parse(line.substr(pos, end + 1 - pos), nullptr, false);
  if (!value.is_string()) return std::nullopt;
  pos = end + 1;
  return value.get<std::string>();
}

// A value as a concept line writes it: bare when it can be read back so.
std::string write_value(const std::string& value) {
  const bool bare = !value.empty() && value.find_first_of(" \t\"=\\") == std::string::npos;
  return bare ? value : json(value).dump();
}

// NAME "covered text" key=value ..., attributes in key order (the values of
// one key in their own order).
std::string canonical_concept(const std::string& name, const std::string& covered,
                              std::vector<std::pair<std::string, std::string>> attributes) {
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string line = name + " " + json(covered).dump();
  for (const auto& [key, value] : attributes) line += " " + key + "=" + write_value(value);
  return line;
}

// Parses the text after "=>" of a result line; nullopt when it does not read.
std::optional<std::string> parse_concept_line(const std::string& text) {
  const std::string line = trim(text);
  size_t pos = line.find(' ');
  if (pos == std::string::npos || pos == 0) return std::nullopt;
  const std::string name = line.substr(0, pos);
  while (pos < line.size() && line[pos] == ' ') ++pos;
  const std::optional<std::string> covered = read_quoted(line, pos);
  if (!covered) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> attributes;
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    const size_t equals = line.find('=', pos);
    if (equals == std::string::npos || equals == pos) return std::nullopt;
    const std::string key = line.substr(pos, equals - pos);
    if (key.find(' ') != std::string::npos) return std::nullopt;
    pos = equals + 1;
    std::string value;
    if (pos < line.size() && line[pos] == '"') {
      const std::optional<std::string> quoted = read_quoted(line, pos);
      if (!quoted) return std::nullopt;
      value = *quoted;
    } else {
      const size_t end = std::min(line.find(' ', pos), line.size());
      value = line.substr(pos, end - pos);
      pos = end;
    }
    attributes.emplace_back(key, value);
  }
  return canonical_concept(name, *covered, attributes);
}

// Parses one line of a report block.
std::optional<Diagnostic> parse_diagnostic(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::istringstream head(text.substr(0, colon));
  Diagnostic d;
  std::string code;
  if (!(head >> d.type >> code)) return std::nullopt;
  if (d.type != "error" && d.type != "warning" && d.type != "note") return std::nullopt;
  try {
    size_t used = 0;
    d.code = static_cast<unsigned>(std::stoul(code, &used, 0));
    if (used != code.size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string word;
  if (head >> word) {
    int line = 0;
    if (word != "line" || !(head >> line)) return std::nullopt;
    d.line = line;
    if (head >> word) return std::nullopt;
  }
  d.message = trim(text.substr(colon + 1));
  return d;
}

// A fenced block of the guide: its first line, the words after the fence
// ("kav people.kav": kind kav, name people.kav), its lines, and the heading
// above it.
struct Block {
  int line = 0;
  std::string kind;
  std::string name;
  std::vector<std::string> body;
  std::string section;
};

using Fail = std::function<void(int line, const std::string& what)>;

// The fenced blocks of a guide, in order.
std::vector<Block> fenced_blocks(const std::string& guide, const Fail& fail) {
  std::vector<Block> blocks;
  std::istringstream in(guide);
  std::string line;
  int number = 0;
  std::string section;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("#", 0) == 0) section = trim(line.substr(line.find_first_not_of('#')));
    if (line.rfind("```", 0) != 0) continue;
    Block block;
    block.line = number;
    block.section = section;
    std::istringstream info(line.substr(3));
    info >> block.kind >> block.name;
    bool closed = false;
    while (!closed && std::getline(in, line)) {
      ++number;
      closed = line.rfind("```", 0) == 0;
      if (!closed) block.body.push_back(line);
    }
    if (!closed) {
      fail(block.line, "the block is not closed");
      break;
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// The diagnostics of a report block.
void read_report(const Block& block, Example& example, const Fail& fail) {
  for (size_t i = 0; i < block.body.size(); ++i) {
    if (trim(block.body[i]).empty()) continue;
    std::optional<Diagnostic> d = parse_diagnostic(block.body[i]);
    if (!d) {
      fail(block.line + 1 + static_cast<int>(i), "not a diagnostic: " + block.body[i]);
      continue;
    }
    example.report.push_back(*d);
  }
}

// The text and the concepts of a result block.
Run read_run(const Block& block, const Fail& fail) {
  Run run;
  run.line = block.line;
  bool found_any = false;
  for (size_t i = 0; i < block.body.size(); ++i) {
    const std::string& l = block.body[i];
    const int at = block.line + 1 + static_cast<int>(i);
    if (l.rfind("=>", 0) != 0) {
      if (found_any) fail(at, "text after the concepts");
      run.text += (run.text.empty() ? "" : "\n") + l;
      continue;
    }
    found_any = true;
    if (trim(l.substr(2)) == "nothing") continue;
    std::optional<std::string> c = parse_concept_line(l.substr(2));
    if (!c) {
      fail(at, "not a concept: " + l);
      continue;
    }
    run.concepts.push_back(*c);
  }
  if (!found_any) fail(block.line, "a result without a \"=>\" line");
  if (trim(run.text).empty()) fail(block.line, "a result without a text");
  return run;
}

// The examples of a guide. Problems with the guide's own markup (a check
// without a source, a line that does not read) go to `errors`, each naming
// its line.
std::vector<Example> read_examples(const std::string& guide, std::vector<std::string>& errors) {
  const Fail fail = [&errors](int at, const std::string& what) {
    errors.push_back("line " + std::to_string(at) + ": " + what);
  };
  std::vector<Example> examples;
  bool last_was_check = true;
  for (const Block& block : fenced_blocks(guide, fail)) {
    if (block.kind == "kav" || (block.kind == "json" && block.name == "domain.dom_info")) {
      if (last_was_check) examples.push_back(Example{block.line, block.section, {}, {}, {}});
      last_was_check = false;
      const std::string name =
          block.kind == "kav" && block.name.empty() ? "rules.kav" : block.name;
      if (block.kind == "kav" && (fs::path(name).extension() != ".kav" ||
                                  fs::path(name).filename() != name)) {
        fail(block.line, "a source's name must be a file name ending in .kav: " + name);
      }
      for (const SourceFile& f : examples.back().files) {
        if (f.name == name) fail(block.line, "the example has two files named " + name);
      }
      std::string text;
      for (const std::string& l : block.body) text += l + "\n";
      examples.back().files.push_back(SourceFile{name, text});
      continue;
    }
    if (block.kind != "result" && block.kind != "report") continue;
    if (examples.empty()) {
      fail(block.line, "a check without a source before it");
      continue;
    }
    last_was_check = true;
    if (block.kind == "report") {
      read_report(block, examples.back(), fail);
    } else {
      examples.back().runs.push_back(read_run(block, fail));
    }
  }
  if (!examples.empty() && !last_was_check) {
    fail(examples.back().line, "an example without a result or a report");
  }
  return examples;
}

using Record = ::zel::testing::ErrorRecord;

// The engine and analyzer of the test language that run the examples. Its
// root folder holds the sample plugin (the guide's plugin call uses it).
class GuideRunner {
 public:
  GuideRunner() {
    fs::create_directories(root_.path() / "lib");
    fs::copy_file(kSamplePlugin, root_.path() / "lib" / "sample.so");
    Record e;
    const std::string options =
        json{{"root_path", root_.str()}, {"morvik", zel::testing::test_language_folder()}}.dump();
    engine_ = zel_api_get_engine(options.c_str(), options.size(), &e);
    EXPECT_EQ(e.code, 0) << e.text();
    analyzer_ = zel_api_get_analyzer(engine_, R"({"language":"english"})", 0, &e);
    EXPECT_EQ(e.code, 0) << e.text();
  }
  ~GuideRunner() {
    if (analyzer_ != nullptr) zel_api_dec_ref(analyzer_, nullptr);
    if (engine_ != nullptr) zel_api_dec_ref(engine_, nullptr);
  }
  GuideRunner(const GuideRunner&) = delete;
  GuideRunner& operator=(const GuideRunner&) = delete;

  // What is wrong with the example: each problem one text; none when it
  // compiles, reports and finds what it says.
  std::vector<std::string> check(const Example& example) {
    std::vector<std::string> problems;
    zel::testing::ScratchFolder folder;
    for (const SourceFile& file : example.files) folder.write("domain/" + file.name, file.text);
    const std::string output = folder.str("domain/domain.dom");
    const std::string report_text = compile(folder.str("domain"), output, problems);
    if (report_text.empty()) return problems;
    const json report = json::parse(report_text, nullptr, false);
    if (!report.is_object()) return {"the compile report is no JSON object: " + report_text};
    check_report(example, report, problems);
    if (!fs::exists(output)) {
      if (!example.runs.empty()) problems.push_back("no domain was written to run");
      return problems;
    }
    for (const Run& run : example.runs) {
      std::vector<std::string> found = concepts(output, run.text, problems);
      std::vector<std::string> expected = run.concepts;
      std::sort(found.begin(), found.end());
      std::sort(expected.begin(), expected.end());
      if (found == expected) continue;
      std::string message = "the result at line " + std::to_string(run.line) +
                            " differs; the guide says:\n";
      for (const std::string& c : expected) message += "  => " + c + "\n";
      if (expected.empty()) message += "  => nothing\n";
      message += "the library finds:\n";
      for (const std::string& c : found) message += "  => " + c + "\n";
      if (found.empty()) message += "  => nothing\n";
      problems.push_back(message);
    }
    return problems;
  }

 private:
  static std::string compile(const std::string& domain, const std::string& output,
                             std::vector<std::string>& problems) {
    Record e;
    const std::string report = zel::testing::compile_with_rule_tests(domain, output, &e);
    if (e.code != 0 || report.empty()) {
      problems.push_back("the compilation raised code " + std::to_string(e.code) + ": " + e.text());
    }
    return e.code != 0 ? std::string() : report;
  }

  static void check_report(const Example& example, const json& report,
                           std::vector<std::string>& problems) {
    bool errors_expected = false;
    for (const Diagnostic& d : example.report) errors_expected = errors_expected || d.type == "error";
    if (report.value("return", !errors_expected) == errors_expected) {
      problems.push_back(std::string("the compilation ") +
                         (errors_expected ? "succeeded" : "failed") + ": " + report.dump());
    }
    std::vector<bool> listed(example.report.size(), false);
    const json sinks = report.value("sink", json::object());
    for (const auto& [source, entries] : sinks.items()) {
      for (const json& entry : entries) {
        const std::string type = entry.value("type", "");
        if (type == "error_marker") continue;
        const std::string message = entry.value("msg", "");
        bool matched = false;
        for (size_t i = 0; i < example.report.size(); ++i) {
          const Diagnostic& d = example.report[i];
          if (d.type != type || d.code != entry.value("code", 0u)) continue;
          if (d.line && (!entry.contains("line") || entry["line"] != *d.line)) continue;
          if (message.find(d.message) == std::string::npos) continue;
          listed[i] = true;
          matched = true;
        }
        if (!matched && type != "note") {
          problems.push_back("the report holds what the guide does not show: " + entry.dump());
        }
      }
    }
    for (size_t i = 0; i < listed.size(); ++i) {
      if (listed[i]) continue;
      const Diagnostic& d = example.report[i];
      problems.push_back("the report lacks the " + d.type + " \"" + d.message + "\": " +
                         report.dump());
    }
  }

  // The concepts the compiled domain finds in the text, as canonical_concept
  // writes them.
  std::vector<std::string> concepts(const std::string& domain_file, const std::string& text,
                                    std::vector<std::string>& problems) {
    std::vector<std::string> found;
    Record e;
    zel_object* domain = zel_api_load_domain(engine_, domain_file.c_str(), nullptr, 0, &e);
    zel_object* result = nullptr;
    if (domain == nullptr) {
      problems.push_back("the domain does not load: " + e.text());
    } else {
      result = zel_api_analyze_document(analyzer_, text.data(), text.size(), nullptr, 0, &e);
    }
    if (domain != nullptr && result == nullptr) {
      problems.push_back("the text is not analysed: " + e.text());
    }
    if (result != nullptr && zel_api_domain_process(domain, result, &e) == nullptr) {
      problems.push_back("the domain does not run: " + e.text());
    } else if (result != nullptr) {
      size_t length = 0;
      const char* printed = zel_api_get_result_json_buffer(result, &length, &e);
      const json document =
          printed == nullptr ? json() : json::parse(std::string(printed, length), nullptr, false);
      if (!document.is_object()) problems.push_back("no result JSON: " + e.text());
      for (const json& sentence : document.value("sentences", json::array())) {
        for (const json& annotation : sentence.at(3)) {
          if (annotation.at(0) != 2 || annotation.at(3) == "Sentence") continue;
          const size_t begin = annotation.at(1).get<size_t>();
          const size_t end = annotation.at(2).get<size_t>();
          std::vector<std::pair<std::string, std::string>> attributes;
          for (const auto& [key, values] : annotation.at(4).items()) {
            for (const json& value : values) attributes.emplace_back(key, value.get<std::string>());
          }
          found.push_back(canonical_concept(annotation.at(3).get<std::string>(),
                                            text.substr(begin, end - begin), attributes));
        }
      }
    }
    if (result != nullptr) zel_api_dec_ref(result, nullptr);
    if (domain != nullptr) zel_api_dec_ref(domain, nullptr);
    return found;
  }

  zel::testing::ScratchFolder root_;
  zel_object* engine_ = nullptr;
  zel_object* analyzer_ = nullptr;
};

std::vector<Example> guide_examples() {
  std::vector<std::string> errors;
  std::vector<Example> examples = read_examples(zel::testing::read_file(kGuide), errors);
  return examples;
}

// The guide reads: every block of its examples is well formed.
TEST(RuleLanguageGuide, ItsExamplesAreWellFormed) {
  const std::string guide = zel::testing::read_file(kGuide);
  ASSERT_FALSE(guide.empty()) << kGuide;
  std::vector<std::string> errors;
  const std::vector<Example> examples = read_examples(guide, errors);
  for (const std::string& error : errors) ADD_FAILURE() << kGuide.string() << ", " << error;
  EXPECT_FALSE(examples.empty());
}

// A failing example is named by its place in the guide.
void PrintTo(const Example& example, std::ostream* out) {
  *out << kGuide.filename().string() << ":" << example.line;
}

class GuideExample : public ::testing::TestWithParam<Example> {};

TEST_P(GuideExample, FindsWhatTheGuideSays) {
  const Example& example = GetParam();
  GuideRunner runner;
  for (const std::string& problem : runner.check(example)) {
    ADD_FAILURE() << "the example at " << kGuide.filename().string() << ":" << example.line
                  << " (" << example.section << "): " << problem;
  }
}

// "line_120_Tokens" for the example at line 120 under "Tokens".
std::string example_name(const ::testing::TestParamInfo<Example>& info) {
  std::string name = "line_" + std::to_string(info.param.line) + "_";
  for (char c : info.param.section) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) name += c;
    if (!plain && name.back() != '_') name += '_';
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(RuleLanguageGuide, GuideExample, ::testing::ValuesIn(guide_examples()),
                         example_name);

// The check is no formality: a guide whose example finds other concepts
// than it says, or does not compile, or hides a warning, fails with what
// differs.
TEST(RuleLanguageGuide, AnExampleThatDriftedFails) {
  struct Case {
    const char* guide;
    const char* problem;  // part of the one problem found
  } const cases[] = {
      {"```kav\nlexicon:{ London } = City;\n```\n```result\nHe saw Paris.\n=> City \"Paris\"\n```\n",
       "=> City \"Paris\"\nthe library finds:\n  => nothing"},
      {"```kav\nlexicon:{ London } = City;\n```\n```result\nHe saw London.\n=> nothing\n```\n",
       "the library finds:\n  => City \"London\""},
      {"```kav\nlexicon:{ London } = City@(country=\"GB\");\n```\n"
       "```result\nHe saw London.\n=> City \"London\"\n```\n",
       "=> City \"London\" country=GB"},
      {"```kav\nrule:{ <\"a\"> \n```\n```result\nA.\n=> nothing\n```\n",
       "the compilation failed"},
      {"```kav\nlexicon:{ (.)* x } = Xx;\n```\n```result\nA x.\n=> Xx \"A x\"\n```\n",
       "the report holds what the guide does not show"},
      {"```kav\nlexicon:{ London } = City;\n```\n```report\nwarning 0x10: never said\n```\n",
       "the report lacks the warning \"never said\""},
  };
  GuideRunner runner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guide);
    std::vector<std::string> errors;
    const std::vector<Example> examples = read_examples(c.guide, errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(examples.size(), 1u);
    const std::vector<std::string> problems = runner.check(examples.front());
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find(c.problem), std::string::npos) << problems.front();
  }
}

// The markup of an example that cannot be read is named by its line.
TEST(RuleLanguageGuide, MarkupThatDoesNotReadIsNamedByItsLine) {
  struct Case {
    const char* guide;
    const char* error;
  } const cases[] = {
      {"text\n```result\nA.\n=> nothing\n```\n", "line 2: a check without a source"},
      {"```kav\nlexicon:{ a } = Aa;\n```\n", "line 1: an example without a result"},
      {"```kav\nlexicon:{ a } = Aa;\n```\n```result\nA.\n=> Aa A\n```\n", "line 6: not a concept"},
      {"```kav\nlexicon:{ a } = Aa;\n```\n```result\nA.\n```\n", "line 4: a result without"},
      {"```kav\nlexicon:{ a } = Aa;\n```\n```report\nwarning x: y\n```\n",
       "line 5: not a diagnostic"},
      {"```kav\nlexicon:{ a } = Aa;\n", "line 1: the block is not closed"},
      {"```kav ../a.kav\nlexicon:{ a } = Aa;\n```\n```result\nA.\n=> nothing\n```\n",
       "line 1: a source's name must be a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guide);
    std::vector<std::string> errors;
    read_examples(c.guide, errors);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find(c.error), std::string::npos) << errors.front();
  }
}

// Concept lines read back as the library's concepts are written: attributes
// in key order, values quoted only when they must be.
TEST(RuleLanguageGuide, ConceptLinesAreComparedInOneForm) {
  EXPECT_EQ(parse_concept_line("City \"New York\" b=2 a=\"x y\""),
            canonical_concept("City", "New York", {{"a", "x y"}, {"b", "2"}}));
  EXPECT_EQ(parse_concept_line("City \"x\" a=\"1\""), "City \"x\" a=1");
  EXPECT_EQ(parse_concept_line("City \"say \\\"hi\\\"\" k=\"a=b\""),
            "City \"say \\\"hi\\\"\" k=\"a=b\"");
  EXPECT_EQ(parse_concept_line("City \"x\" a=1 a=2"), "City \"x\" a=1 a=2");
  EXPECT_EQ(parse_concept_line("City x"), std::nullopt);
  EXPECT_EQ(parse_concept_line("City \"x\" =1"), std::nullopt);
}

}  // namespace
}  // namespace api
}  // namespace zel
