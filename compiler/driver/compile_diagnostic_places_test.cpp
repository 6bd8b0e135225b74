// What a compilation reports about a source names the source, its line
// and its column, as the writer of the source sees them, also for faults
// that only the back end or the rule tests find, and bounds that stop a
// source from growing without end are reported the same way.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_report_testutil.h"
#include "compiler/driver/compile_sources_testutil.h"
#include "compiler/driver/domain_run_testutil.h"
#include "compiler/driver/growth_sources_testutil.h"
#include "core-afst/network_budget.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::compile;
using testing::compile_sources;
using testing::diagnostics_of;

// Every diagnostic of the type in the report as "file(line,column): message"
// (warnings "file(line,column) 0xCODE: message"), the file's name only.
std::vector<std::string> all_of(const json& report, const std::string& type) {
  if (!report.contains("sink")) return {"(no report)"};
  std::vector<std::string> found;
  for (const auto& [file, diagnostics] : report["sink"].items()) {
    for (const json& diagnostic : diagnostics) {
      if (diagnostic.value("type", "") != type) continue;
      std::string code;
      if (type == "warning") {
        std::ostringstream hex;
        hex << " 0x" << std::hex << diagnostic.value("code", 0u);
        code = hex.str();
      }
      found.push_back(fs::path(file).filename().string() + "(" +
                      std::to_string(diagnostic.value("line", -1)) + "," +
                      std::to_string(diagnostic.value("column", -1)) + ")" + code + ": " +
                      diagnostic.value("msg", ""));
    }
  }
  return found;
}

// The report gives exactly `error` and fails, or no error and succeeds
// when `error` is empty.
void expect_verdict(const json& report, const std::string& error) {
  const std::vector<std::string> errors = all_of(report, "error");
  if (error.empty()) {
    EXPECT_EQ(errors, std::vector<std::string>());
  } else {
    EXPECT_EQ(errors, std::vector<std::string>{error});
  }
  EXPECT_EQ(report.value("return", false), error.empty());
}

// The first error of the report, "" when it has none.
std::string first_error(const json& report) {
  const std::vector<std::string> errors = all_of(report, "error");
  return errors.empty() ? std::string() : errors.front();
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// "name0000|name0001|..." with `count` names.
std::string names(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(10000 + i).substr(1);
    text += (i == 0 ? "name" : "|name") + number;
  }
  return text;
}

// Doubling definitions: d0 of 16 bytes, each next one twice the last.
std::string doubling_defines(int lines) {
  std::string text = "define:d0 = " + std::string(16, 'x') + ";\n";
  for (int i = 1; i <= lines; ++i) {
    const std::string before = "${d" + std::to_string(i - 1) + "}";
    text += "define:d" + std::to_string(i) + " = " + before + before + ";\n";
  }
  return text;
}

TEST(CompileDiagnosticPlaces, EveryFaultNamesItsSourceLineAndColumn) {
  const zel::testing::ScratchFolder scratch;
  struct Case {
    std::string source;
    const char* error;  // the start of the first error; "" for none
    bool tests = false;
  };
  const Case cases[] = {
      // Closures the transducer builder refused with no place.
      {"rule:{ <'a'>{3,1} } = Xx;",
       "a.kav(1,13): Invalid closure value: left is bigger than the right value. [{3,1}]"},
      {"rule:{\n (<'a'>){0,5000} } = Xx;",
       "a.kav(2,9): Invalid closure value: more than 1000 repetitions. [{0,5000}]"},
      {"rule:{ (<'a'>){0,99999999999999999999} } = Xx;",
       "a.kav(1,15): Invalid closure value: more than 1000 repetitions."},
      {"rule:{ (<'a'>){0,1000} } = Xx;", ""},
      // Faults that had column 0.
      {"rule:{ <'a'>\n  Xx@(k=/(/) } = Yy;", "a.kav(2,3): Invalid condition on the concept 'Xx'"},
      {"lexicon:\n  (input=\"stem\", file=\"x\"){ a } = Xx;",
       "a.kav(2,4): Invalid lexicon attribute name, [file], valid values are [input ]"},
      {"rule:{ <'a'>\n Unknown } = Xx;",
       "a.kav(2,2):  Concept 'Unknown' is not found in project", true},
      // After a variable on its line, columns count in the source as
      // written.
      {"define:vv = <'aaaaaaaaaaaaaaaaaaaaaaaa'>;\nrule:{ ${vv} <'a' x> } = Xx;",
       "a.kav(2,18): Missing close token >"},
      {"define:vv = <'a'>{3,1};\nrule:{\n <'b'> ${vv} } = Xx;",
       "a.kav(3,8): Invalid closure value: left is bigger than the right value."},
      // A byte-order mark is no part of the source.
      {"\xEF\xBB\xBFrule:{ <'a'> } = Xx;", ""},
      {"\xEF\xBB\xBFrule:{ <'a' x> } = Xx;", "a.kav(1,12): Missing close token >"},
      // Namespaces stop at 200 levels, as everything else does.
      {repeated("namespace n {\n", 200) + "rule:{ <'a'> } = Xx;\n" + repeated("}\n", 200), ""},
      {repeated("namespace n {\n", 201) + "rule:{ <'a'> } = Xx;\n" + repeated("}\n", 201),
       "a.kav(201,1): Nesting too deep: more than 200 levels"},
      // Bounds on what a source can grow to.
      {doubling_defines(22) + "rule:{ <\"${d22}\"> } = Xx;",
       "a.kav(15,14): Variable ${d13} makes the value of d14 longer than 131072 bytes"},
      {doubling_defines(13) +
           "rule:{ <\"a\"> } = Xx@(k=\"${d13}\", l=\"${d13}\",\n  m=\"${d13}\");",
       "a.kav(16,6): Variable ${d13} makes its statement more than 262144 bytes longer than "
       "written"},
      // Repetitions that multiply when they nest, in a literal, a lexicon
      // entry and a rule.
      {"rule:{\n <\"((a){1000}){1000}\"> } = Xx;",
       "a.kav(2,2): Pattern too large: this literal of a token holds 1000000 characters with its "
       "repetitions written out, 999999 more than written; they may add at most 50000 to one "
       "pattern"},
      {"rule:{ <\"(((a){1000}){1000}){1000}\"> } = Xx;",
       "a.kav(1,8): Pattern too large: this literal of a token holds 1000000000 characters"},
      {"lexicon:{ a, ((a){1000}){1000} } = Xx;",
       "a.kav(1,14): Pattern too large: this lexicon entry holds 1000000 characters"},
      {"rule:{ <\"a\"> (<\"a\">{1000}){1000} } = Xx;",
       "a.kav(1,14): Pattern too large: with this group the rule holds 1000000 elements"},
      {"rule:{\n  <\"" + std::string(1000000, 'a') + "\"> } = Xx;",
       "a.kav(2,3): Text too long: this literal of a token holds 1000000 bytes, the most it may "
       "hold is 2048"},
      // A "|" outside round brackets makes a pattern that never matches, in
      // a rule as in a lexicon entry.
      {"rule:{ <'a'>\n  <\"big|old\"> } = Xx;", "a.kav(2,8): Missing round brackets."},
      {"rule:{ <'a'> 'walk|talk' } = Xx;", "a.kav(1,19): Missing round brackets."},
      {"rule:{ <'a'> <c'(door|gate)|knob'> } = Xx;", "a.kav(1,28): Missing round brackets."},
      {"rule:{ <\"(big|old)\"> <\"a\\|b\"> <\"[|]\"> } = Xx;", ""},
      {"lexicon:{ ab,\n  big|old } = Xx;", "a.kav(2,3): Missing round brackets."},
      // The patterns the runtime reads in attributes: at their keys, in the
      // words of a condition; \x{...} as everywhere else.
      {"rule:{ <'a'> } =\n  kav::filter@(concept=\"/(/\");",
       "a.kav(2,16): The regular expression \"(\" of the concept of kav::filter does not "
       "compile: "},
      {"rule:{ <'a'> } = kav::filter@(concept=\"/Big[[:upper:]]/\");",
       "a.kav(1,31): The regular expression \"Big[[:upper:]]\" of the concept of kav::filter"},
      {"rule:{ <'a'> } = kav::filter@(concept=\"/\\x{100}/\");", ""},
      {"rule:{ <'a'> } = kav::filter@(concept=\"(\");", ""},
      {"rule:{ <'a'> } = kav::delete@(concept=\"/Per]son/\");",
       "a.kav(1,31): The regular expression \"Per]son\" of the concept of kav::delete"},
      {"rule:{ <'a'> } = Xx@(\n  pos=\"/[[:upper:]]/\");",
       "a.kav(2,3): The regular expression \"[[:upper:]]\" of the value of pos does not compile"},
      {"rule:{ <'a'> } = Xx@(x=\"1\", pos=\"/ Det (Nn /\");",
       "a.kav(1,29): The regular expression \" Det (Nn \" of the value of pos"},
      {"rule:{ <'a'> } = Xx@(pos=\"/DetNn|Adj\\x{100}/\");", ""},
      // A conjecture's substitution: its pattern at its key.
      {"namespace conjecture {\n  rule:{ <'a'> { <'b'> <'c'> } =\n"
       "    Company@(_replace=\"s/ Cor(p$//\") };\n}",
       "a.kav(3,14): The regular expression \" Cor(p$\" of the substitution _replace of Company "
       "does not compile: "},
      {"namespace conjecture {\n  rule:{ <'a'> { <'b'> <'c'> } = Firm@(_replace=\"s/ Lt.$//\") };\n}",
       ""},
      // Escapes read alike in literals, stems and lexicon entries.
      {"rule:{ <\"\\x{e9}t\\x{E9}\", '\\x{1F600}'> <\"a[\\]b]c\"> } = Xx;", ""},
      {"lexicon:{ \\x{e9}t\\x{E9}, a[\\]b]c } = Xx;", ""},
      {"rule:{ <\"\\x{}\"> } = Xx;",
       "a.kav(1,10): The escape \\x{...} needs hexadecimal digits between braces."},
      // A list of names from a variable is a tree of short paths; one long
      // path is refused.
      {"define:size = (" + names(2000) + ");\nrule:{ <\"${size}\"> } = Xx;", ""},
      {"rule:{ <'a'>\n  <\"(a|" + std::string(3000, 'b') + ")\"> } = Xx;",
       "a.kav(2,3): Text too long: one alternative of this literal of a token holds 3000 bytes, "
       "the most it may hold is 2048"},
      // Alternatives of words spelled out: the refusal ends the expansion.
      {"rule:{ <\"" + repeated("(a|b c)", 30) + "\"> } = Xx;",
       "a.kav(1,8): A literal or stem spells out more than 64 alternatives of words."},
      {"rule:{ <'a'>\n\t<\"" + repeated("(a|b c)", 30) + "\"> } = Xx;",
       "a.kav(2,5): A literal or stem spells out more than 64 alternatives of words."},
      {"rule:{ <'a'> <\"big dog\", 'big red dog'> } = Xx;",
       "a.kav(1,14): A token's literal and stem hold different numbers of words."},
      {"define:bd = \"big dog\";\nrule:{ <'a'> <${bd}, 'big red dog'> } = Xx;",
       "a.kav(2,14): A token's literal and stem hold different numbers of words."},
      // The checks of the built-in functions' attributes: at the function.
      {"rule:{ <'a'> } =\n  kav::anaphora@(concept=\"Person\", scope=\"0:x\");",
       "a.kav(2,3): Anaphora attribute scope is not valid. ex: scope=\"-2:0\""},
      {"rule:{ <'a'> } = kav::anaphora@(concept=\"Person\", scope=\"0:-2\");",
       "a.kav(1,18): Anaphora beginning scope is bigger then the end scope."},
      {"rule:{ <'a'> } =\n\tkav::anaphora@(concept=\"Person\", required=\"gender\");",
       "a.kav(2,5): Anaphora attribute required is not valid."},
      {"rule:{ <'a'> } = kav::anaphora@(concept=\"Person\", relevancy=\"gender:male\");",
       "a.kav(1,18): Anaphora attribute relevancy is not valid."},
      {"rule:{ <'a'> } = kav::anaphora@(scope=\"-1:0\");",
       "a.kav(1,18): Anaphora requires a concept attribute."},
      {"rule:{ <'a'> { <'b'> } =\n   kav::push_att@(from=\"City\") };",
       "a.kav(2,4): Missing 'to' attribute on the 'kav::push_att' function."},
      {"rule:{ { <'b'> } = kav::filter } = Xx;",
       "a.kav(1,20): Missing 'concept' attribute on the 'kav::filter' function."},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 60));
    const json report = compile(scratch, "c" + std::to_string(index++), c.source, c.tests);
    const std::string error = first_error(report);
    EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << report.dump().substr(0, 600);
    EXPECT_EQ(report.value("return", false), *c.error == '\0') << error;
  }
}

// The description beside the domain names the concepts it outputs, as
// names or patterns that the load compiles: a pattern that would fail the
// load fails the compile, as an error of the description's file.
TEST(CompileDiagnosticPlaces, DescriptionPatternsAreErrorsOfTheDescription) {
  const zel::testing::ScratchFolder scratch;
  const std::string source = "rule:{ <'a'> } = Xx;";
  const struct {
    const char* description;
    std::vector<std::string> diagnostics;
  } cases[] = {
      {R"({"concepts": ["Xx", "/Per(son/"]})",
       {"d.dom_info(-1,-1) error: The regular expression \"Per(son\" of the \"concepts\" of the "
        "domain description does not compile: ",
        // Told with the error: the description's other problems.
        "d.dom_info(-1,-1) warning 0x8000: Concept \"/Per(son/\" is written between slashes"}},
      {R"({"concepts": "Xx, /[[:upper:]]x/"})",
       {"d.dom_info(-1,-1) error: The regular expression \"[[:upper:]]x\" of the \"concepts\"",
        "d.dom_info(-1,-1) warning 0x8000: Concept \"/[[:upper:]]x/\" is written between slashes"}},
      // A comma inside a class belongs to its pattern.
      {R"({"concepts": "Yy, Xx, /[a,b]c(/"})",
       {"d.dom_info(-1,-1) error: The regular expression \"[a,b]c(\" of the \"concepts\"",
        "d.dom_info(-1,-1) warning 0x8000: Concept \"/[a,b]c(/\" is written between slashes"}},
      // Escapes as everywhere else; each pattern names the made concept.
      {R"({"concepts": ["Xx", "X\\x{78}", "[\\]]?Xx"]})", {}},
      {R"({"concepts": ".*"})", {}},
      {R"({"dependencies": []})", {}},
      // A description that cannot be read is a warning of its file.
      {R"({"concepts": )", {"d.dom_info(-1,-1) warning"}},
      // A value of "concepts" that is no text, nor a list of texts, fails
      // every load: an error of the description's file naming the key.
      {R"({"concepts": ["Xx", 5]})",
       {"d.dom_info(-1,-1) error: The \"concepts\" of the domain description"}},
      {R"({"concepts": 5})", {"d.dom_info(-1,-1) error: The \"concepts\" of the domain description"}},
      {R"({"concepts": true})",
       {"d.dom_info(-1,-1) error: The \"concepts\" of the domain description"}},
      {R"({"concepts": [["Xx"]]})",
       {"d.dom_info(-1,-1) error: The \"concepts\" of the domain description"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string name = "d" + std::to_string(index++);
    scratch.write(name + "/d.dom_info", c.description);
    const json report = compile(scratch, name, source, false);
    std::vector<std::string> found = diagnostics_of(report);
    ASSERT_EQ(found.size(), c.diagnostics.size()) << report.dump();
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].substr(0, c.diagnostics[i].size()), c.diagnostics[i]);
    }
    bool errors = false;
    for (const std::string& expected : c.diagnostics) {
      errors = errors || expected.find(" error") != std::string::npos;
    }
    EXPECT_EQ(report.value("return", false), !errors);
  }
  // A domain that is what its sources say is refused too once its
  // description names a pattern that does not compile.
  scratch.write("again/d.dom_info", R"({"concepts": "Xx"})");
  ASSERT_EQ(compile(scratch, "again", source, false).value("return", false), true);
  scratch.write("again/d.dom_info", R"({"concepts": "Xx, ("})");
  const json report = compile(scratch, "again", source, false);
  EXPECT_EQ(report.value("return", true), false);
  EXPECT_EQ(diagnostics_of(report).size(), 1u) << report.dump();
}

// The compile reads a text of "concepts" as the load does: one pattern
// gives the same errors and warnings written in a text as in an array,
// whether commas or bars divide the text, and whatever stands in its
// counts, classes and groups.
TEST(CompileDiagnosticPlaces, ATextOfConceptsIsCheckedAsItsArray) {
  const zel::testing::ScratchFolder scratch;
  const std::string source =
      "lexicon:{ london } = City;\nrule:{ <'a'> } = Person;\nrule:{ <'b'> } = XXX;";
  const std::string warning = "d.dom_info(-1,-1) warning 0x8000: Concept ";
  const std::string error = "d.dom_info(-1,-1) error: The regular expression ";
  const struct {
    const char* text;  // the JSON text of the text form
    const char* array;
    std::vector<std::string> diagnostics;  // their beginnings
  } cases[] = {
      {R"j("X{2,3}, City")j", R"j(["X{2,3}", "City"])j", {}},
      {R"j("X{2,3}|City")j", R"j(["X{2,3}", "City"])j", {}},
      {R"j(" City | Person ")j", R"j(["City", "Person"])j", {}},
      {R"j("City,, ,Person,")j", R"j(["City", "Person"])j", {}},
      {R"j("C[a,i]ty, (Person|Q{1,2}), /XX.*/")j", R"j(["C[a,i]ty", "(Person|Q{1,2})", "/XX.*/"])j",
       {warning + "\"/XX.*/\" is written between slashes"}},
      {R"j("City, Persn | XXX")j", R"j(["City, Persn", "XXX"])j",
       {warning + "\"City, Persn\" is made by no rule"}},
      {R"j("A\\,B, City")j", R"j(["A\\,B", "City"])j", {warning + "\"A\\,B\" is made by no rule"}},
      // A group left open holds the rest of the text, as a class does.
      {R"j("City, X{2,3}(")j", R"j(["City", "X{2,3}("])j", {error + "\"X{2,3}(\" of the \"concepts\""}},
      {R"j(" City | Per(son ")j", R"j(["City", "Per(son"])j", {error + "\"Per(son\" of the \"concepts\""}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> forms[2];
    for (int form = 0; form < 2; ++form) {
      const std::string name = "t" + std::to_string(index++);
      scratch.write(name + "/d.dom_info",
                    std::string(R"j({"concepts": )j") + (form == 0 ? c.text : c.array) + "}");
      const json report = compile(scratch, name, source, false);
      forms[form] = diagnostics_of(report);
      EXPECT_EQ(report.value("return", false), c.diagnostics.empty() ||
                                                   c.diagnostics[0].find(" error") ==
                                                       std::string::npos);
    }
    EXPECT_EQ(forms[0], forms[1]);
    EXPECT_EQ(forms[0].size(), c.diagnostics.size()) << ::testing::PrintToString(forms[0]);
    for (size_t i = 0; i < c.diagnostics.size() && i < forms[0].size(); ++i) {
      EXPECT_EQ(forms[0][i].substr(0, c.diagnostics[i].size()), c.diagnostics[i]);
    }
  }
}

TEST(CompileDiagnosticPlaces, WarningsNameTheirElement) {
  const zel::testing::ScratchFolder scratch;
  struct Case {
    std::string source;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      // Alternatives that one literal would hold: at the group.
      {"rule:{ <'a'>\n   (<\"x\"> | <\"y\"> | <\"z\">) } = Xx;",
       {"a.kav(2,4) 0x8:  Try reducing the or statement in the literal or stem. ex: "
        "\"(w1|w2|w3)\" instead of (\"w1\"|\"w2\"|\"w3\")"}},
      // A rule that only renames a concept: at the concept.
      {"lexicon:{ London } = City;\nrule:{\n  City } = Place;",
       {"a.kav(3,3) 0x4:  Use a 'on' statement:  'on City:{ map = [ Place ]};'"}},
      // A concept named as a part of speech: no rule can refer to it.
      {"lexicon:{ big } =\n  Adj;",
       {"a.kav(2,3) 0x1000: The concept name 'Adj' is a part of speech: a rule that writes it "
        "matches the part of speech, never this concept."}},
      {"rule:{ { <'dog'> } = Nn <'a'> } = Det;",
       {"a.kav(1,22) 0x1000: The concept name 'Nn' is a part of speech: a rule that writes it "
        "matches the part of speech, never this concept.",
        "a.kav(1,35) 0x1000: The concept name 'Det' is a part of speech: a rule that writes it "
        "matches the part of speech, never this concept."}},
      // The rule reads Adj as the part of speech: it matches "the old dog".
      {"lexicon:{ big } = Adj;\nrule:{ <\"the\"> Adj <Nn> } = Xx;",
       {"a.kav(1,19) 0x1000: The concept name 'Adj' is a part of speech: a rule that writes it "
        "matches the part of speech, never this concept."}},
      {"lexicon:{ big } = Adjective;\nrule:{ <'a'> } = NnPhrase;", {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const json report = compile(scratch, "w" + std::to_string(index++), c.source, false);
    EXPECT_TRUE(report.value("return", false)) << report.dump();
    EXPECT_EQ(all_of(report, "warning"), c.warnings);
  }
}

// A compilation parses its sources more than once (to build, and with
// "unit_test" again to check them and to run the rule tests): each
// diagnostic is reported once all the same.
TEST(CompileDiagnosticPlaces, EachDiagnosticIsReportedOnce) {
  const zel::testing::ScratchFolder scratch;
  const std::string source =
      "lexicon:{ London } = City;\n"
      "rule:{ <\"\\q\"> (<\"x\"> | <\"y\"> | <\"z\">) } = Odd;\n"
      "lexicon:{ the (.)* end } = Story;\n"
      "lexicon:{ big } = Adj;\n"
      "@test: She lives in London.\n"
      "@expected: in London\n"
      "rule:{ <\"in\"> City } = Place;\n";
  for (const bool tests : {false, true}) {
    SCOPED_TRACE(tests);
    const json report = compile(scratch, tests ? "tested" : "plain", source, tests);
    EXPECT_TRUE(report.value("return", false)) << report.dump();
    // In the order of their places, whichever pass gave them.
    EXPECT_EQ(all_of(report, "warning"),
              (std::vector<std::string>{
                  "a.kav(2,10) 0x40: Invalid escaped character [0x71(q)] in '\\q'",
                  "a.kav(2,15) 0x8:  Try reducing the or statement in the literal or stem. ex: "
                  "\"(w1|w2|w3)\" instead of (\"w1\"|\"w2\"|\"w3\")",
                  "a.kav(3,15) 0x10:  '(.)*' will be replaced with (.)+ ",
                  "a.kav(4,19) 0x1000: The concept name 'Adj' is a part of speech: a rule that "
                  "writes it matches the part of speech, never this concept."}));
  }
}

// The warnings of the rule tests stand among those of the build in the
// order of their places, as every other diagnostic does: incremental,
// forced or first, of one source or of several.
TEST(CompileDiagnosticPlaces, RuleTestWarningsStandInPlaceOrder) {
  const zel::testing::ScratchFolder scratch;
  const std::string source =
      "@test: London\n"
      "lexicon:{ London } = City;\n"
      "lexicon:{ the (.)* end } = Story;\n"
      "@test: She lives in London.\n"
      "@expected: in London\n"
      "rule:{ <\"in\"> City } = Place;\n"
      "rule:{ City } = Capital;\n"
      "@test: Paris\n";
  // Another concept, so that the two sources' rules do not overlap.
  std::string other = source;
  other.replace(other.find("Place"), 5, "Spot");
  const std::vector<std::pair<std::string, std::string>> sources = {{"a.kav", source},
                                                                    {"b.kav", other}};
  for (const json& extra : {json::object(), json{{"force", true}}, json::object()}) {
    SCOPED_TRACE(extra.dump());
    const json report = compile_sources(scratch, "tested", sources, true, extra);
    ASSERT_TRUE(report.contains("sink")) << report.dump();
    for (const char* file : {"a.kav", "b.kav"}) {
      SCOPED_TRACE(file);
      std::vector<std::string> places;
      for (const auto& [name, diagnostics] : report["sink"].items()) {
        if (fs::path(name).filename() != file) continue;
        for (const json& diagnostic : diagnostics) {
          if (diagnostic.value("type", "") != "warning") continue;
          places.push_back(std::to_string(diagnostic.value("line", -1)) + "," +
                           std::to_string(diagnostic.value("column", -1)) + " 0x" +
                           ([&] {
                             std::ostringstream hex;
                             hex << std::hex << diagnostic.value("code", 0u);
                             return hex.str();
                           })());
        }
      }
      EXPECT_EQ(places, (std::vector<std::string>{"1,1 0x100", "3,15 0x10", "7,8 0x4",
                                                  "8,1 0x100"}))
          << report.dump();
    }
  }
}

// While it lives, the compilations it makes build every network under
// `units` (afst::set_network_growth_budget_for_testing): a refusal costs
// about its budget in work, half a minute under the sanitizers at the full
// budget, whose measures are the release benchmarks'.
class NetworkBudget {
 public:
  explicit NetworkBudget(std::uint64_t units) {
    afst::set_network_growth_budget_for_testing(units);
  }
  ~NetworkBudget() { afst::set_network_growth_budget_for_testing(0); }
  NetworkBudget(const NetworkBudget&) = delete;
  NetworkBudget& operator=(const NetworkBudget&) = delete;
};

// The budget of the tests of costly shapes: a tenth of the full one.
constexpr std::uint64_t kTestBudget = afst::kMaxNetworkGrowth / 10;

// Small sources whose networks grow far beyond what they write: each is
// refused at the rule or the lexicon entry whose network passes the
// network budget while it is built, with the step where it did, or it
// compiles; none runs for minutes. The shapes are those of the benchmark
// (source_growth_benchmark.cpp), which builds them under the full budget;
// here they are built under a tenth of it, each one past it, and those
// that compile within it.
TEST(CompileDiagnosticPlaces, CostlyShapesAreRefusedWhereTheyStand) {
  namespace gen = zel::compiler::testing;
  const zel::testing::ScratchFolder scratch;
  const NetworkBudget small(kTestBudget);
  const std::string budget = std::to_string(kTestBudget);
  const auto refused = [&](const std::string& place, const std::string& what,
                           const std::string& step) {
    return "a.kav" + place + ": Network too large: building this " + what +
           " makes its network grow by more than " + budget + " states and arcs (in " + step +
           "), the most one rule or lexicon entry may add to what is written";
  };
  struct Case {
    std::string source;
    std::string error;  // empty: compiles
  };
  const Case cases[] = {
      {gen::optional_tokens_rule(1000), refused("(1,6)", "rule of Xx", "epsilon removal")},
      {gen::optional_any_tokens_rule(1000), refused("(1,6)", "rule of Xx", "epsilon removal")},
      {gen::bounded_gaps_rule(5, 1000), refused("(1,6)", "rule of Xx", "determinisation")},
      {gen::bounded_gaps_rule(50, 20), refused("(1,6)", "rule of Xx", "determinisation")},
      {gen::nth_from_end_rule(18), refused("(1,6)", "rule of Xx", "determinisation")},
      {gen::nth_from_end_lexicon(18), refused("(1,11)", "lexicon entry", "determinisation")},
      {gen::repeated_optional_pair_rule(500), refused("(1,6)", "rule of Xx", "determinisation")},
      // Inside the text of a token: the encoder of the tokens takes each
      // text's deterministic network, which the token's rule pays for.
      {gen::nth_from_end_token("\"", 18), refused("(1,6)", "rule of Xx", "determinisation")},
      {gen::nth_from_end_token("'", 18), refused("(1,6)", "rule of Xx", "determinisation")},
      {gen::nth_from_end_token("c'", 18), refused("(1,6)", "rule of Xx", "determinisation")},
      {gen::nth_from_end_token("h'", 18), refused("(1,6)", "rule of Xx", "determinisation")},
      {gen::nth_from_end_token("\"", 10), ""},
      // Tokens small alone whose union in the token encoder is not: the
      // token that takes the union past the budget is refused. The
      // periods' product is the union's states: 2310 fit, 30030 not.
      {gen::cycle_tokens_rules({2, 3, 5, 7, 11}), ""},
      {gen::cycle_tokens_rules({2, 3, 5, 7, 11, 13}),
       refused("(6,8)", "token together with the 5 tokens added before it into the token encoder",
               "determinisation")},
      {gen::cycle_tokens_rules({2, 3, 5, 7, 11, 13, 17}),
       refused("(6,8)", "token together with the 5 tokens added before it into the token encoder",
               "determinisation")},
      // Later rules are built, each on its own budget.
      {"rule:{ <'a'> } = Aa;\n" + gen::nth_from_end_rule(18) + "rule:{ <'b'>{1000} } = Bb;",
       refused("(2,6)", "rule of Xx", "determinisation")},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 80));
    expect_verdict(compile(scratch, "g" + std::to_string(index++), c.source, false), c.error);
  }
}

// Rules of unordered groups, nested, with optional and repeated members,
// each within the growth budget of its network but costing up to a second
// of determinising and minimising: a source of 4 KB of them took half a
// minute. The rules of a source share the work they may do; past it, each
// rule that needs more than its own part is refused at its opening brace
// (or, past the growth of one pattern or network, at its place as
// before), and the rules that need no more (as plain ones) still compile.
// Built under a tenth of the budget, where the pool of a source is 500,000
// units of work and eight rules of one six-member "%%" group spend it (each
// rule's own part stays what it is under the full budget); the
// release benchmarks (BM_UnorderedGroups, BM_NestedUnorderedGroups,
// BM_MixedUnorderedGroups) build them under the full budget and measure
// the time.
TEST(CompileDiagnosticPlaces, TheRulesOfASourceShareTheWorkOfTheirNetworks) {
  namespace gen = zel::compiler::testing;
  const zel::testing::ScratchFolder scratch;
  const NetworkBudget small(kTestBudget);
  const std::string shared =
      " passes the work the rules of one source may do together, " +
      std::to_string(5 * kTestBudget) + " steps beyond what each rule may do on its own (in ";
  const std::string grown =
      " makes its network grow by more than " + std::to_string(kTestBudget) + " states and arcs";
  // Every error refuses one rule at its place: the work of the source or
  // the growth of the rule's network at its opening brace, the growth of
  // its pattern at the group (line n holds rule n). Returns the lines of
  // the rules refused for the work of the source.
  const auto refused_rule_by_rule = [&](const json& report,
                                        const std::string& source) -> std::set<int> {
    const std::vector<std::string> errors = all_of(report, "error");
    EXPECT_EQ(report.value("return", true), errors.empty());
    std::set<int> lines;
    std::set<int> shared_lines;
    for (const std::string& error : errors) {
      SCOPED_TRACE(error);
      const std::size_t close = error.find(')');
      if (close == std::string::npos) {
        ADD_FAILURE() << "no place";
        continue;
      }
      const int line = std::stoi(error.substr(error.find('(') + 1));
      EXPECT_TRUE(lines.insert(line).second) << "two errors of one rule";
      std::string rule_line;
      std::istringstream text(source);
      for (int i = 0; i < line; ++i) std::getline(text, rule_line);
      EXPECT_EQ(rule_line.rfind("rule:{", 0), 0u);
      const std::string place = error.substr(0, close + 1);
      const std::string message = error.substr(close + 1);
      const std::string network = ": Network too large: building this rule of ";
      if (message.rfind(network, 0) == 0) {
        EXPECT_EQ(place, "a.kav(" + std::to_string(line) + ",6)");
        if (message.find(shared) != std::string::npos) {
          shared_lines.insert(line);
        } else {
          EXPECT_NE(message.find(grown), std::string::npos);
        }
      } else {
        EXPECT_EQ(message.rfind(": Pattern too large: with this group", 0), 0u);
        EXPECT_EQ(place, "a.kav(" + std::to_string(line) + ",7)");
      }
    }
    return shared_lines;
  };
  int index = 0;
  const auto compiled = [&](const std::string& source) {
    SCOPED_TRACE(source.substr(0, 200));
    return refused_rule_by_rule(compile(scratch, "w" + std::to_string(index++), source, false),
                                source);
  };
  // Sixty rules of a "%%" group of six tokens: the first few compile, the
  // others pass the source's work.
  EXPECT_FALSE(compiled(gen::unordered_group_rules(60, "%%")).empty());
  compiled(gen::nested_unordered_rules(37));
  compiled(gen::mixed_unordered_rules(45));
  // Drawn nests of the three unordered groups, members optional and
  // repeated, 4 KB a source: some pass the source's work.
  std::mt19937 draw(1280);
  const auto pick = [&](int n) { return static_cast<int>(draw() % static_cast<unsigned>(n)); };
  const auto token = [&] {
    static const char* const kClosures[] = {"", "", "?", "+", "*", "{0,2}"};
    return "<\"" + std::string(1, static_cast<char>('b' + pick(6))) + "\">" + kClosures[pick(6)];
  };
  std::size_t passed = 0;
  for (int round = 0; round < 3; ++round) {
    std::string source;
    for (int rule = 0; source.size() < 4000; ++rule) {
      static const char* const kJoins[] = {"%", "%%", "%%%"};
      std::string group = "(<\"a" + std::to_string(rule) + "\">";
      for (int more = 2 + pick(3); more > 0; --more) {
        if (pick(2) == 0) {
          group += "%%" + token();
          continue;
        }
        const std::string join = kJoins[pick(3)];
        group += "%%(" + token() + join + token() + (pick(2) == 0 ? join + token() : "") + ")";
      }
      source += "rule:{" + group + ")}=X" + std::to_string(rule) + ";\n";
    }
    passed += compiled(source).size();
  }
  EXPECT_GT(passed, 0u);
  // Plain rules after refused ones compile: each does less than its own part.
  const std::set<int> refused = compiled("rule:{ <'a'> } = Aa;\n" +
                                         gen::unordered_group_rules(10, "%%") +
                                         "rule:{ <\"b\"> <>{0,20} <\"c\"> } = Bb;\n");
  EXPECT_FALSE(refused.empty());
  EXPECT_EQ(refused.count(1), 0u);
  EXPECT_EQ(refused.count(12), 0u);
}

// An incremental build merges the entries of the tokens it adds into the
// encoder the earlier build stored: merging them without a budget took the
// product of the two networks (gigabytes, then bad_alloc), or compiled
// what a whole build refuses. Past the budget the domain is built fully,
// since the stored encoder keeps the tokens of sources removed since too:
// the verdict and the place are those of a whole build of the sources.
// Entries that fit are added to a stored encoder as large as the budget
// allows, and a refused build leaves the earlier domain to build on and to
// run.
TEST(CompileDiagnosticPlaces, TokensAddedToAStoredEncoderAreRefusedAsInAWholeBuild) {
  namespace gen = zel::compiler::testing;
  using Sources = std::vector<std::pair<std::string, std::string>>;
  const zel::testing::ScratchFolder scratch;
  const fs::path language_root = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";
  const std::string budget = std::to_string(afst::kMaxNetworkGrowth);
  const std::string stored = gen::cycle_tokens_rules({2, 3, 5, 7, 11, 13});
  const auto refused = [&](const std::string& place, int before) {
    return "b.kav" + place + ": Network too large: building this token together with the " +
           std::to_string(before) +
           " tokens added before it into the token encoder makes its network grow by more "
           "than " +
           budget +
           " states and arcs (in determinisation), the most one rule or lexicon entry may add "
           "to what is written";
  };
  struct Case {
    Sources sources;    // compiled onto the domain of `stored` alone
    std::string error;  // empty: compiles
  };
  const Case cases[] = {
      {{{"a.kav", stored}, {"b.kav", "rule:{ <\"aab\"> } = Yy;\n"}}, ""},
      {{{"a.kav", stored}, {"b.kav", gen::cycle_tokens_rules({17})}}, refused("(1,8)", 6)},
      {{{"a.kav", stored}, {"b.kav", "rule:{ <\"x\"> } = Yy;\n" + gen::cycle_tokens_rules({17, 19, 23})}},
       refused("(2,8)", 7)},
      // The stored tokens are no source's any more: a whole build of the
      // sources compiles.
      {{{"b.kav", gen::cycle_tokens_rules({17, 19, 23})}}, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources.back().second.substr(0, 80));
    const std::string name = "i" + std::to_string(index++);
    json report = testing::compile_sources(scratch, name, {{"a.kav", stored}}, false);
    ASSERT_TRUE(report.value("return", false)) << report.dump();
    expect_verdict(testing::compile_sources(scratch, name, c.sources, false), c.error);
    // With the stored source alone the domain builds on and runs.
    report = testing::compile_sources(scratch, name, {{"a.kav", stored}}, false);
    EXPECT_TRUE(report.value("return", false)) << report.dump();
    EXPECT_EQ(testing::concepts_of(
                  testing::run_domain(scratch.str(name + "/d.dom"), "aaab", language_root),
                  "aaab"),
              std::vector<std::string>{"Xx3 aaab"});
  }
}

// Domains that users write compile, whatever their size: every rule pays
// for its own gaps, a list variable is written out in every rule that uses
// it, and alternatives are priced by what they hold. The domains are built
// under a hundredth of the full budget (10,000), which each of their rules
// stays below while all together they pass it: a gap rule makes its
// network grow by about 120 states and arcs, 150 of them by 18,000; a rule
// of the 2,000-city list by about 4,000, four of them by 16,000; and 3,000
// alternatives of two words by about 6,000, two an alternative (a budget
// shared by the rules of a domain, or one that priced alternatives by more
// than what they hold, would refuse them; so would each rule's own part of
// the work its source's rules share, if it shrank with the test budget as
// their work does not). The release benchmarks
// (BM_GapRules, BM_CityListRules, BM_TwoWordAlternatives) build the full
// sizes under the full budget and measure their time.
TEST(CompileDiagnosticPlaces, RealisticDomainsCompile) {
  namespace gen = zel::compiler::testing;
  const zel::testing::ScratchFolder scratch;
  const NetworkBudget small(afst::kMaxNetworkGrowth / 100);
  const std::string cases[] = {
      gen::gap_rules(150),
      gen::city_list_rules(2000, 4),
      gen::two_word_alternatives_rule(3000),
  };
  int index = 0;
  for (const std::string& source : cases) {
    SCOPED_TRACE(source.substr(0, 80));
    const json report = compile(scratch, "r" + std::to_string(index++), source, false);
    EXPECT_EQ(all_of(report, "error"), std::vector<std::string>());
    EXPECT_TRUE(report.value("return", false));
  }
}

// Lexicon lines, from `first` to `last`, each of one entry "Springfield"
// with its own state.
std::string numbered_entries(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    text += "lexicon:{ Springfield } = City@(state=\"s" + std::to_string(i) + "\");\n";
  }
  return text;
}

// A rule writer's mistakes in sources and in compile options: each gets
// one diagnostic, at its place, that says what to change; what is no
// mistake gets none. Each expected text is the start of a diagnostic.
TEST(CompileDiagnosticPlaces, EveryMistakeGetsOneTrueDiagnosticAtItsPlace) {
  const zel::testing::ScratchFolder scratch;
  const std::string city = "lexicon:{ London } = City;\n";
  struct Case {
    std::string source;
    json options;  // further compile options
    std::vector<std::string> expected;
    bool tests = false;  // with the rule tests of the test language
  };
  const std::string takes_codes =
      "takes one whole number, decimal or hexadecimal after \"0x\" (codes added up: \"0xC\" "
      "for 0x4 and 0x8), not ";
  const Case cases[] = {
      // Arguments that a rule function reads as JSON, a number or a
      // regular expression are checked where they stand.
      {"rule:{ <\"ETA\"> } = kav::rewrite@(_tokens=\"\"\"[{\"literal\": \"arrival\"]\"\"\");",
       json::object(),
       {"a.kav(1,34) error: The argument _tokens of kav::rewrite is no JSON text: parse error at "
        "line 1, column 23: syntax error while parsing object - unexpected ']'; expected '}'; "
        "it takes a JSON list of token objects, as [{\"literal\": \"arrival\"}]."}},
      {"rule:{ <\"ETA\"> } =\n  kav::rewrite@(x=\"1\", _tokens=\"{\\\"literal\\\": \\\"a\\\"}\");",
       json::object(),
       {"a.kav(2,24) error: The argument _tokens of kav::rewrite is no JSON list of token "
        "objects; it takes a JSON list of token objects, as [{\"literal\": \"arrival\"}]."}},
      {"rule:{ <\"ETA\"> } = kav::rewrite@(_tokens=\"\"\"[{\"literal\": 5}]\"\"\");",
       json::object(),
       {"a.kav(1,34) error: The argument _tokens of kav::rewrite holds token 1 whose "
        "\"literal\" is no text;"}},
      {"rule:{ <\"ETA\"> } = kav::rewrite@(_tokens=\"\"\"[{\"literal\": \"arrival\"}]\"\"\");",
       json::object(), {}},
      {city + "rule:{ City } = kav::filter@(concept=\"/Lon([/\");", json::object(),
       {"a.kav(2,30) error: The regular expression \"Lon([\" of the concept of kav::filter does "
        "not compile: "}},
      {city + "rule:{ City } = kav::anaphora@(concept=\"City\", scope=\"-2\");", json::object(),
       {"a.kav(2,17) error: Anaphora attribute scope is not valid."}},
      {city + "rule:{ City } = kav::anaphora@(concept=\"City\", scope=\"-2:0\");",
       json::object(), {}},
      // Options are read whole or named.
      {city, {{"unit_tests", "true"}},
       {"app warning 0x2000: Option \"unit_tests\" is no compile option: nothing reads it; did "
        "you mean \"unit_test\"?"}},
      {city, {{"unit_test", "ture"}},
       {"app error: Option \"unit_test\" takes true or false, not \"ture\"."}},
      {city, {{"threads", "many"}},
       {"app error: Option \"threads\" takes \"auto\" or a whole number of threads (0: one per "
        "core), not \"many\"."}},
      {city, {{"ignore_codes", "0x4,0x8"}},
       {"app error: Option \"ignore_codes\" " + takes_codes + "\"0x4,0x8\"."}},
      {city + "rule:{ City } = Place;\nrule:{ (<\"a\"> | <\"b\"> | <\"c\">) } = Xx;",
       {{"ignore_codes", "0xC"}}, {}},
      {city, {{"ignore_codes", "0x2000"}, {"colour", "red"}}, {}},
      // Warnings advise only where following them keeps what is matched.
      {"rule:{ (<\"big\"> % <\"red\"> % <\"car\">) } = Xx;", json::object(), {}},
      {"rule:{ (<\"big\"> %% <\"red\"> %% <\"car\">) } = Xx;", json::object(), {}},
      {"rule:{ (<\"big\"> %%% <\"red\"> %%% <\"car\">) } = Xx;", json::object(), {}},
      {"rule:{ ((<\"big\"> .. <\"dog\">) | <\"cat\"> | <\"cow\">) } = Xx;", json::object(), {}},
      // One literal or stem of alternatives is what the advice asks for,
      // whatever blanks stand around its words.
      {"rule:{ <\"(big| large| huge)\"> <\"dog\"> } = Xx;", json::object(), {}},
      {"rule:{ <'(big |large|huge)'> } = Xx;", json::object(), {}},
      {"define:size = (big|\n   large|\n   huge);\nrule:{ <\"${size}\"> <\"dog\"> } = Xx;",
       json::object(), {}},
      {city + "rule:{ City } = kav::filter@(concept=\"City\");", json::object(), {}},
      {city + "rule:{ City@(name=/Zurich/) } = Yy;", json::object(), {}},
      {city + "rule:{ City } = Place;", json::object(),
       {"a.kav(2,8) warning 0x4:  Use a 'on' statement:  'on City:{ map = [ Place ]};'"}},
      // The part-of-speech name has a code of its own.
      {"lexicon:{ big } = Adj;", json::object(),
       {"a.kav(1,19) warning 0x1000: The concept name 'Adj' is a part of speech"}},
      {"lexicon:{ big } = Adj;", {{"ignore_codes", "0x1000"}}, {}},
      // Entries that the tokenizer of the language splits where they have
      // no blank never match; words it keeps whole are no mistake.
      {"lexicon:{ Name5, A4, iPhone15, 34th, 3rd, 4x, 4x4, X 2 } = Model;", json::object(),
       {"a.kav(1,11) warning 0x4000: The lexicon entry 'Name5' never matches: the text is split "
        "into the words 'Name 5' and an entry only at its blanks; write it as 'Name 5'",
        "a.kav(1,18) warning 0x4000: The lexicon entry 'A4' never matches: the text is split "
        "into the words 'A 4' and an entry only at its blanks; write it as 'A 4'",
        "a.kav(1,22) warning 0x4000: The lexicon entry 'iPhone15' never matches: the text is "
        "split into the words 'iPhone 15' and an entry only at its blanks; write it as "
        "'iPhone 15'",
        "a.kav(1,47) warning 0x4000: The lexicon entry '4x4' never matches: the text is split "
        "into the words '4x 4' and an entry only at its blanks; write it as '4x 4'"},
       true},
      // Messages that say what is true.
      {"rule:{ <'a'> } = Xx@(k=f\"{self.stem}\");", json::object(),
       {"a.kav(1,24) error: Unknown variable 'self' in a formatted text: a variable begins with "
        "one of camelize, capture, initial_caps, normalize, rule, sentence, this: "}},
      {city + "on City :{ mapp=Location };", json::object(),
       {"a.kav(2,11) error: Invalid attribute key of an on statement: the keys are map, "
        "triggers, scope and attributes "}},
      {city + "on City :{ map=Location };", json::object(), {}},
      {"define:j = Jack;\nrule:{ <\"${j}\"> } = Xx;", json::object(),
       {"a.kav(1,8) error: Invalid variable name: [j] a variable name has at least two "
        "characters, the first a letter or a digit; ${j} could not refer to it."}},
      {"define:jj = Jack;\nrule:{ <\"${jj}\"> } = Xx;", json::object(), {}},
      {"rule:{ <\"Lon.*\"> } = Xx;", json::object(),
       {"a.kav(1,14) error: A repetition inside a literal or a stem follows a group: write (.)* "
        "or (x)*, not .* or x* (or \\* for the character itself)"}},
      // A count after a character or a class, as the conditions write it.
      {"rule:{ <\"Lo{1,2}ndon\"> } = Xx;", json::object(),
       {"a.kav(1,12) error: A repetition inside a literal or a stem follows a group: write "
        "(.){1,2} or (x){1,2}, not .{1,2} or x{1,2} (or \\{ for the character itself)"}},
      {"rule:{ <\"L[o]{1,2}ndon\"> } = Xx;", json::object(),
       {"a.kav(1,14) error: A repetition inside a literal or a stem follows a group: write "
        "(.){1,2}"}},
      {"rule:{ <\"L.{1}ndon\"> } = Xx;", json::object(),
       {"a.kav(1,12) error: A repetition inside a literal or a stem follows a group: write "
        "(.){1}"}},
      {"rule:{ <\"L(o){1,2}ndon\"> } = Xx;", json::object(), {}},
      // A named class is written alone, as the conditions' message says.
      {"rule:{ <\"L[[:lower:]]ndon\"> } = Xx;", json::object(),
       {"a.kav(1,11) error: A named class stands alone in a literal, a stem or a lexicon entry, "
        "not inside brackets: write [:lower:], not [[:lower:]]"}},
      {"lexicon:{ L[[:upper:]]ndon } = Xx;", json::object(),
       {"a.kav(1,12) error: A named class stands alone in a literal, a stem or a lexicon entry, "
        "not inside brackets: write [:upper:], not [[:upper:]]"}},
      {"rule:{ <\"L[:lower:]ndon\"> } = Xx;", json::object(), {}},
      {city + "rule:{ City[^ <\"Paris\"> ^]@(country=\"FR\") } = Xx;", json::object(),
       {"a.kav(2,27) error: The attributes of a concept come before its brackets: "
        "Name@(key=\"value\")[ ... ], not Name[ ... ]@(key=\"value\")"}},
      // Entries that never match are said where they stand: an entry whose
      // pattern characters are escaped is tried with the text it spells.
      {"lexicon:{ Java,\n  C\\+\\+ } = Language;", json::object(),
       {"a.kav(2,3) warning 0x4000: The lexicon entry 'C\\+\\+' never matches: the text is split "
        "into the words 'C + +' and an entry only at its blanks; write it as 'C \\+ \\+'"},
       true},
      {"lexicon:{ Node\\.js } = Tool;", json::object(),
       {"a.kav(1,11) warning 0x4000: The lexicon entry 'Node\\.js' never matches: the text is "
        "split into the words 'Node . js' and an entry only at its blanks; write it as "
        "'Node \\. js'"},
       true},
      {"lexicon:{ C \\+ \\+, (C|D)\\+\\+ } = Language;", json::object(), {}, true},
      // So are the literals of rules, at their token, by the same check.
      {"rule:{ <\"a\">\n  <\"\u201cbig\u201d\"> } = Xx;", json::object(),
       {"a.kav(2,3) warning 0x4000: The literal \""}, true},
      {"rule:{ <\"C\\+\\+\"> } = Language;", json::object(),
       {"a.kav(1,8) warning 0x4000: The literal \"C\\+\\+\" never matches: the text is split "
        "into the words 'C + +' and a literal only at its blanks; write it as \"C \\+ \\+\""},
       true},
      {"rule:{ <\"it\u2019s\"> } = Xx;", json::object(),
       {"a.kav(1,8) warning 0x4000: The literal \"it's\" never matches"}, true},
      {"rule:{ <\"C \\+ \\+\"> (<\"4x\"> | <\"big\">) } = Language;", json::object(),
       {}, true},
      // A sign the tokenizer cuts off the word before it matches as it is.
      {"rule:{ <\"Alice\"> <\"\\'s\"> } = Owner;\nlexicon:{ 's } = Clitic;", json::object(),
       {}, true},
      // The 22nd entry of one text is past what a word's lookup keeps.
      {"lexicon:{ Springfield } = City@(state=\"s1\");\n" + numbered_entries(2, 21) +
           "lexicon:{\n   Springfield } = City@(state=\"s22\");\n",
       json::object(),
       {"a.kav(23,4) warning 0x4000: The lexicon entry 'Springfield' is entry 22 of this text in "
        "its lexicons: a word keeps at most 21 lexicon analyses, so this entry and those after "
        "it are never found"}},
      {"lexicon:{ Springfield } = City@(state=\"s1\");\n" + numbered_entries(2, 21),
       json::object(), {}},
      // A negation of what may match no word never matches.
      {"rule:{ <\"a\">\n  !(<\"big\">?) <\"dog\"> } = Xx;", json::object(),
       {"a.kav(2,3) error: This negation never matches: what it negates may match no word"}},
      {"rule:{ <\"a\"> !(<\"big\">{0,2}) <\"dog\"> } = Xx;", json::object(),
       {"a.kav(1,14) error: This negation never matches"}},
      {"rule:{ <\"a\"> !(<\"big\">{1,2}) <\"dog\"> } = Xx;", json::object(), {}},
      {"rule:{ <\"a\"> !(<\"big\">? <\"old\">) <\"dog\"> } = Xx;", json::object(), {}},
      // A lexicon entry that normalising changes: at the entry, with what
      // it does to the match.
      {"lexicon:(input=\"normalized_stem\"){ Boston,\n  New - York } = City;", json::object(),
       {"a.kav(2,3) warning 0x80: lexicon entry 'New - York' has been normalized to 'new york': "
        "it matches the text as written"}},
      // A test stands before its rule.
      {"rule:{ <\"in\"> City } = Place;\n@test: She lives in London.\n" + city,
       json::object(),
       {"a.kav(2,1) warning 0x100: A test stands right before its rule: 'She lives in London.' "
        "is followed by a lexicon and is not run; move it right above the rule it tests"},
       true},
      // A test checks concepts and the text they cover, not attributes.
      {city + "@test: She lives in London.\n@expected: in London = Place@(country=\"GB\")\n"
              "rule:{ <\"in\"> City } = Place;",
       json::object(),
       {"a.kav(3,29) error: An @expected concept takes no attributes: a rule test checks the "
        "concept and the text it covers; write '@expected: in London = Place'"},
       true},
      // One mistake, one message that names it.
      {city + "rule:{ <\"in\"> City+ } = Place;", json::object(),
       {"a.kav(2,19) error: A concept name takes no repetition of its own; put it in a group: "
        "(City)+"}},
      {city + "rule:{ <\"in\"> City? } = Place;", json::object(),
       {"a.kav(2,19) error: A concept name takes no repetition of its own; put it in a group: "
        "(City)?"}},
      {"rule:{ .. <\"in\"> } = Place;", json::object(),
       {"a.kav(1,8) error: A rule begins with an element, not a gap"}},
      {"rule:{ <\"at\">\n  ... <\"in\"> } = Place;", json::object(), {}},
      {"rule:{ <length(99999999999)> } = Xx;", json::object(),
       {"a.kav(1,16) error: Invalid Token length format: write length(3) (3 bytes), length(3,) "
        "(3 or more) or length(2,5) (2 to 5), with whole numbers from 1 to 32767"}},
      {"rule:{ <length(0,3)> } = Xx;", json::object(),
       {"a.kav(1,9) error: Invalid Token length format: write length(3)"}},
      // A syntax error before a definition that does not read.
      {city + "rule:{ <\"in\"> City  = Place;\n\ndefine:x = abc;", json::object(),
       {"a.kav(2,", "a.kav(4,8) error: Invalid variable name: [x]"}},
      {"rule:{ <\"it's\"> } = Xx;", json::object(),
       {"a.kav(1,12) error: A ' inside a \"...\" literal is written \\', as \"it\\'s\""}},
      {"rule:{ <\"it\\'s\"> } = Xx;", json::object(), {}},
      {"rule:{ <\"(?i)dog\"> } = Xx;", json::object(),
       {"a.kav(1,10) error: (?i) is not taken in a literal, a stem or a lexicon entry"}},
      {"rule:{ <'(?i)dog'> } = Xx;", json::object(),
       {"a.kav(1,10) error: (?i) is not taken in a literal, a stem or a lexicon entry"}},
      {"lexicon:{ (?i)dog } = Xx;", json::object(),
       {"a.kav(1,10) error: (?i) is not taken in a literal, a stem or a lexicon entry"}},
      // A stem the tokenizer cuts never matches: said at its place, once,
      // and not also as a stem that stems to something else.
      {"rule:{ <\"a\">\n  <'X2'> } = Xx;", json::object(),
       {"a.kav(2,3) warning 0x4000: The stem 'X2' never matches: the text is split into the "
        "words 'X 2' and a stem only at its blanks; write it as 'X 2'"},
       true},
      // Under "strict" a stem that does not stem to itself fails the
      // compile, cut or not.
      {"rule:{ <\"a\">\n  <'X2'> } = Xx;", json{{"strict", true}},
       {"a.kav(2,3) error: The stem of the lexicon entry 'X2' stems to -> ",
        "a.kav(2,3) warning 0x4000: The stem 'X2' never matches: "},
       true},
      {"lexicon:(input=\"stem\"){ X2, walk } = Wd;", json::object(),
       {"a.kav(1,25) warning 0x4000: The lexicon entry 'X2' never matches: the text is split "
        "into the words 'X 2' and an entry only at its blanks; write it as 'X 2'"},
       true},
      {"lexicon:(input=\"normalized_stem\"){ walk,\n X2 } = Wd;", json::object(),
       {"a.kav(2,2) warning 0x4000: The lexicon entry '"}, true},
      // What the stem checks say of an entry or a stem stands at it.
      {"lexicon:(input=\"stem\"){ walk,\n   cities } = Wd;", json::object(),
       {"a.kav(2,4) warning 0x1: The stem of the lexicon entry 'cities' stems to -> city"},
       true},
      {"rule:{ <\"a\">\n\t<'cities'> } = Xx;", json::object(),
       {"a.kav(2,5) warning 0x1: The stem of the lexicon entry 'cities' stems to -> city"}, true},
      {"lexicon:(input=\"stem\"){ walk, zorglex } = Wd;", json::object(),
       {"a.kav(1,31) warning 0x1: The stem has not been found 'zorglex'"}, true},
      // An entry with a tab is said to hold one, once.
      {"lexicon:{ a\tb } = Xx;", json::object(),
       {"a.kav(1,11) warning 0x0: Lexicon entry has some tabs in the entry"}, true},
      // The advice is written as it parses: a quote inside a literal or a
      // stem takes a backslash.
      {"rule:{ <\"Alice\\'s\"> } = Xx;", json::object(),
       {"a.kav(1,8) warning 0x4000: The literal \"Alice\\'s\" never matches: the text is split "
        "into the words 'Alice 's' and a literal only at its blanks; write it as "
        "\"Alice \\'s\""},
       true},
      {"rule:{ <\"Alice \\'s\"> } = Xx;", json::object(), {}, true},
      // Attributes in a test's concepts, wherever the blanks stand, and a
      // verdict that names no words: refused where they stand.
      {city + "@test: She lives in London.\n@expected: in London = Place @ (country=\"GB\")\n"
              "rule:{ <\"in\"> City } = Place;",
       json::object(),
       {"a.kav(3,30) error: An @expected concept takes no attributes: a rule test checks the "
        "concept and the text it covers; write '@expected: in London = Place'"},
       true},
      {city + "@test: She lives in London.\n@dependency:\tLondon = City@(x=\"1\")\n"
              "rule:{ <\"in\"> City } = Place;",
       json::object(),
       {"a.kav(3,30) error: An @dependency concept takes no attributes: a rule test checks the "
        "concept and the text it covers; write '@dependency: London = City'"},
       true},
      {"@test: a big dog\n@expected:  = Bg\nrule:{ <\"big\"> <\"dog\"> } = Bg;", json::object(),
       {"a.kav(2,13) error: An @expected names the words its concept covers before its '=': "
        "write '@expected: words = Bg' with the words of the test that Bg covers"},
       true},
      {"@stem: maybe\nrule:{ <\"big\"> } = Bg;", json::object(),
       {"a.kav(1,8) warning 0x100: @stem takes 'on' or 'off', not 'maybe': the tests and stem "
        "checks after it are switched off as by 'off'"},
       true},
      // A test stands right before its rule, not before a lexicon.
      {"@test: London is far\n" + city + "rule:{ City <\"is\"> } = Cx;", json::object(),
       {"a.kav(1,1) warning 0x100: A test stands right before its rule: 'London is far' is "
        "followed by a lexicon and is not run; move it right above the rule it tests"},
       true},
      // A concept name of two words, over lines, in an "on" statement, or
      // with a character no name takes.
      {"rule:{ <\"a\"> } =\nDog Cat;", json::object(),
       {"a.kav(2,5) error: A concept name is one word: write DogCat or Dog_Cat, not 'Dog Cat'"}},
      {"rule:{ <\"a\"> }\n\t= Dog Cat;", json::object(),
       {"a.kav(2,11) error: A concept name is one word: write DogCat or Dog_Cat, not 'Dog Cat'"}},
      {"rule:{ <\"a\"> } = Dog\n  Cat;", json::object(),
       {"a.kav(2,3) error: A concept name is one word: write DogCat or Dog_Cat, not 'Dog Cat'"}},
      {city + "on City :{ map=Big Town };", json::object(),
       {"a.kav(2,20) error: A concept name is one word: write BigTown or Big_Town, not "
        "'Big Town'"}},
      {"rule:{ <\"a\"> } = D\xC3\xB6g;", json::object(),
       {"a.kav(1,19) error: A concept name is one word of the letters A-Z and a-z, the digits "
        "and _: write it with these characters only (as BigDog or Big_Dog), not 'D\xC3\xB6g'"}},
      // A statement end left out is no name of two words.
      {"rule:{ <\"a\"> } = Xx\nrule:{ <\"b\"> } = Yy;", json::object(),
       {"a.kav(1,20) error: Missing ';' or '@' for attributes"}},
      {"rule:{ <\"a\"> } = Xx\nlexicon:(input=\"stem\"){ b } = Yy;", json::object(),
       {"a.kav(1,20) error: Missing ';' or '@' for attributes"}},
      // A negation holds tokens and concepts with no operators between
      // them: an operator, a group or a negation in it is said to be one,
      // where it stands, and a repetition of the negation belongs outside.
      {"rule:{ <\"big\"> !(<\"red\"> .. <\"car\">) } = Xx;", json::object(),
       {"a.kav(1,26) error: Invalid negation expression. Only tokens or concepts are allowed"}},
      {"rule:{ <\"big\"> !(<\"red\"> %% <\"car\">) } = Xx;", json::object(),
       {"a.kav(1,26) error: Invalid negation expression. Only tokens or concepts are allowed"}},
      {"rule:{ <\"big\"> !(<\"red\"> | <\"car\">) } = Xx;", json::object(),
       {"a.kav(1,26) error: Invalid negation expression. Only tokens or concepts are allowed"}},
      {"rule:{ <\"big\">\n  !((<\"red\">)) } = Xx;", json::object(),
       {"a.kav(2,5) error: Invalid negation expression. Only tokens or concepts are allowed"}},
      {"rule:{ <\"big\"> !(<\"a\\)b\"> !(<\"red\">)) } = Xx;", json::object(),
       {"a.kav(1,27) error: Invalid negation expression. Only tokens or concepts are allowed"}},
      {"rule:{ <\"big\"> !(<\"red\">)? <\"car\"> } = Xx;", json::object(),
       {"a.kav(1,26) error: A negation takes no repetition of its own; put it in a group: "
        "(!( ... ))?"}},
      {"rule:{ <\"big\"> !(<\"red\">){2} <\"car\"> } = Xx;", json::object(),
       {"a.kav(1,26) error: A negation takes no repetition of its own; put it in a group: "
        "(!( ... )){...}"}},
      {"rule:{ <\"big\"> (!(<\"red\">))? <\"car\"> } = Xx;", json::object(), {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.options.dump());
    const json report = compile(scratch, "m" + std::to_string(index++), c.source, c.tests,
                                c.options);
    const std::vector<std::string> found = diagnostics_of(report);
    EXPECT_EQ(found.size(), c.expected.size()) << report.dump();
    for (std::size_t i = 0; i < std::min(found.size(), c.expected.size()); ++i) {
      EXPECT_EQ(found[i].substr(0, c.expected[i].size()), c.expected[i]) << found[i];
    }
  }
}

// The advice of a literal or a stem that the tokenizer cuts is written as
// it parses, and following it gives a rule that compiles with no
// diagnostic: for texts drawn of words with quotes, signs, digits and
// escaped pattern characters.
TEST(CompileDiagnosticPlaces, TheAdviceForACutTextCompilesAsWritten) {
  const zel::testing::ScratchFolder scratch;
  const std::vector<std::string> pieces = {"Alice",  "\\'s", "don",   "\\'t", "X2",  "5km",
                                           "C\\+\\+", "Ltd\\.", "big",   "O\\'",  "500g"};
  std::mt19937 random(1154);
  int index = 0;
  for (int round = 0; round < 12; ++round) {
    std::string text = pieces[random() % pieces.size()];
    const std::size_t more = random() % 3;
    for (std::size_t i = 0; i < more; ++i) {
      text += (random() % 2 == 0 ? "" : " ") + pieces[random() % pieces.size()];
    }
    for (const char quote : {'"', '\''}) {
      const std::string source = "rule:{ <" + std::string(1, quote) + text +
                                 std::string(1, quote) + "> } = Xx;";
      SCOPED_TRACE(source);
      // A stem the language does not know is warned as well (0x1): only
      // what never matches, and errors, are looked at.
      const auto cut_or_wrong = [&](const std::string& written) {
        std::vector<std::string> kept;
        for (const std::string& diagnostic :
             diagnostics_of(compile(scratch, "q" + std::to_string(index++), written, true))) {
          if (diagnostic.find(" error") != std::string::npos ||
              diagnostic.find("never matches") != std::string::npos) {
            kept.push_back(diagnostic);
          }
        }
        return kept;
      };
      const std::vector<std::string> found = cut_or_wrong(source);
      if (found.empty()) continue;
      ASSERT_EQ(found.size(), 1u) << found[0];
      const std::string advice = " write it as ";
      const std::size_t at = found[0].rfind(advice);
      ASSERT_NE(at, std::string::npos) << found[0];
      const std::string written = found[0].substr(at + advice.size());
      EXPECT_EQ(written.front(), quote) << found[0];
      const std::string followed = "rule:{ <" + written + "> } = Xx;";
      EXPECT_EQ(cut_or_wrong(followed), std::vector<std::string>()) << followed;
    }
  }
}

// The text that a written entry or literal spells: every backslash
// dropped and the character after it kept.
std::string spelled(const std::string& written) {
  std::string text;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\\' && i + 1 < written.size()) ++i;
    text += written[i];
  }
  return text;
}

// The advice for a lexicon entry or a literal that the tokenizer cuts is
// written as its place reads it: following it gives one entry or literal,
// with no diagnostic, that finds the text it spells. Drawn of words with
// signs that a lexicon entry reads as syntax ("," between entries, ":"
// before a canonical form, "$" refused unescaped), digits and escaped
// pattern characters.
TEST(CompileDiagnosticPlaces, TheAdviceForACutEntryOrLiteralFindsItsText) {
  const zel::testing::ScratchFolder scratch;
  const fs::path language_root = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";
  struct Place {
    std::string before;
    std::string after;
    std::vector<std::string> pieces;
  };
  const Place places[] = {
      {"lexicon:{ ", " } = Xx;",
       {"US\\$", "a\\,b", "x\\:y", "5\\$", "X2", "C\\+\\+", "Ltd\\.", "big", "Node\\.js"}},
      {"rule:{ <\"", "\"> } = Xx;", {"US\\$", "5\\$", "a,b", "x:y", "X2", "C\\+\\+", "big"}},
  };
  std::mt19937 random(1155);
  int index = 0;
  for (const Place& place : places) {
    for (int round = 0; round < 8; ++round) {
      std::string text = place.pieces[random() % place.pieces.size()];
      const std::size_t more = random() % 3;
      for (std::size_t i = 0; i < more; ++i) {
        text += (random() % 2 == 0 ? "" : " ") + place.pieces[random() % place.pieces.size()];
      }
      const std::string source = place.before + text + place.after;
      SCOPED_TRACE(source);
      const std::vector<std::string> found =
          diagnostics_of(compile(scratch, "w" + std::to_string(index++), source, true));
      if (found.empty()) continue;
      ASSERT_EQ(found.size(), 1u) << found[0];
      ASSERT_NE(found[0].find("never matches"), std::string::npos) << found[0];
      const std::string advice = " write it as ";
      const std::size_t at = found[0].rfind(advice);
      ASSERT_NE(at, std::string::npos) << found[0];
      // Without the quotes around it.
      const std::string written =
          found[0].substr(at + advice.size() + 1, found[0].size() - at - advice.size() - 2);
      const std::string followed = place.before + written + place.after;
      EXPECT_EQ(diagnostics_of(compile(scratch, "w" + std::to_string(index++), followed, true)),
                std::vector<std::string>())
          << followed;
      const std::string sentence = spelled(text) + " today";
      EXPECT_EQ(testing::concepts_found(followed, sentence, language_root),
                std::vector<std::string>{"Xx " + spelled(text)})
          << followed << " over " << sentence;
    }
  }
}

// A word keeps at most 21 lexicon analyses: the entry that gives one text
// its 22nd is warned at its place, wherever it stands (a lexicon of its
// own, another source, a canonical form of one lexicon), whether the text
// is written plainly, with escapes or in two words; and the domain finds
// the text with 21 analyses, as the warning says.
TEST(CompileDiagnosticPlaces, TheTwentySecondAnalysisOfATextIsWarnedAtItsEntry) {
  const zel::testing::ScratchFolder scratch;
  const fs::path language_root = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";
  const std::string texts[] = {"Springfield", "Mr\\.", "e\\.g\\.", "New York", "U\\.S\\."};
  // A lexicon of its own for the entries first to last, each with an
  // attribute "n" of its number.
  const auto lexicons = [](const std::string& text, int first, int last) {
    std::string source;
    for (int i = first; i <= last; ++i) {
      source += "lexicon:{ " + text + " } = City@(n=\"" + std::to_string(i) + "\");\n";
    }
    return source;
  };
  int index = 0;
  for (const std::string& text : texts) {
    std::string canonical = "lexicon:{ ";
    for (int i = 1; i <= 22; ++i) canonical += text + ": c" + std::to_string(i) + ", ";
    canonical += "} = City;\n";
    struct Layout {
      std::vector<std::pair<std::string, std::string>> sources;
      std::string warned_at;  // "file(line,"
    };
    const Layout layouts[] = {
        {{{"a.kav", lexicons(text, 1, 22)}}, "a.kav(22,"},
        {{{"a.kav", lexicons(text, 1, 11)}, {"b.kav", lexicons(text, 12, 22)}}, "b.kav(11,"},
        {{{"a.kav", canonical}}, "a.kav(1,"},
    };
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(layout.sources.back().second);
      const std::string name = "n" + std::to_string(index++);
      const json report = testing::compile_sources(scratch, name, layout.sources, true);
      std::vector<std::string> warned;
      for (const std::string& diagnostic : diagnostics_of(report)) {
        if (diagnostic.find("is entry 22 of this text") != std::string::npos) {
          warned.push_back(diagnostic);
        }
      }
      ASSERT_EQ(warned.size(), 1u) << report.dump();
      EXPECT_EQ(warned[0].substr(0, layout.warned_at.size()), layout.warned_at) << warned[0];
      // Every entry adds one attribute value to what covers the text.
      const std::string sentence = spelled(text) + " today";
      std::size_t analyses = 0;
      for (const std::string& found : testing::concepts_of(
               testing::run_domain(scratch.str(name + "/d.dom"), sentence, language_root),
               sentence)) {
        if (found.rfind("City " + spelled(text) + " ", 0) != 0) continue;
        for (std::size_t at = found.find('='); at != std::string::npos;
             at = found.find('=', at + 1)) {
          ++analyses;
        }
      }
      EXPECT_EQ(analyses, 21u) << sentence;
    }
  }
}

// The normalised text of a document leaves out every lone "-" and "_": an
// entry of a normalised lexicon with such words, wherever they stand, is
// warned once (0x80) at its own column and finds the text written as the
// entry is, or its warning says that it never matches.
TEST(CompileDiagnosticPlaces, ANormalisedEntryWithLoneDashesIsWarnedOnceAndFindsItsText) {
  const zel::testing::ScratchFolder scratch;
  const fs::path language_root = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";
  const std::string words[] = {"Rio", "Bravo", "Salt"};
  const std::string dashes[] = {"-", "_"};
  std::mt19937 random(1156);
  int index = 0;
  for (int round = 0; round < 12; ++round) {
    // One to three words with one or two lone dashes among, before or
    // after them.
    std::vector<std::string> parts;
    for (std::size_t i = 0, count = 1 + random() % 3; i < count; ++i) {
      parts.push_back(words[random() % std::size(words)]);
    }
    for (std::size_t i = 0, count = 1 + random() % 2; i < count; ++i) {
      parts.insert(parts.begin() + static_cast<long>(random() % (parts.size() + 1)),
                   dashes[random() % std::size(dashes)]);
    }
    std::string entry;
    for (const std::string& part : parts) entry += (entry.empty() ? "" : " ") + part;
    const std::string source =
        "lexicon:(input=\"normalized_literal\"){ big,\n  " + entry + " } = Place;";
    SCOPED_TRACE(source);
    const json report = compile(scratch, "h" + std::to_string(index++), source, true);
    std::vector<std::string> normalised;
    for (const std::string& diagnostic : diagnostics_of(report)) {
      if (diagnostic.find(" warning 0x80:") != std::string::npos) normalised.push_back(diagnostic);
    }
    ASSERT_EQ(normalised.size(), 1u) << report.dump();
    EXPECT_EQ(normalised[0].substr(0, 8), "a.kav(2,") << normalised[0];
    EXPECT_EQ(normalised[0].substr(8, 3), "3) ") << normalised[0];
    const bool never = normalised[0].find("never matches") != std::string::npos;
    const std::string sentence = "We saw " + entry + " today";
    // What the concept covers: from the entry's first word to its last.
    const std::size_t first = entry.find_first_not_of("-_ ");
    const std::string covered =
        entry.substr(first, entry.find_last_not_of("-_ ") + 1 - first);
    const std::vector<std::string> found = testing::concepts_found(source, sentence, language_root);
    EXPECT_EQ(std::count(found.begin(), found.end(), "Place " + covered), never ? 0 : 1)
        << sentence << " " << normalised[0];
  }
}

// Every source is parsed whatever the others hold, every source's
// definitions are read, and the syntax of a source whose definitions do not
// read is checked beside them; a reference to a name that no definition
// gives is reported with them.
TEST(CompileDiagnosticPlaces, EachSourcesMistakesAreReportedInOneCompile) {
  const zel::testing::ScratchFolder scratch;
  const json report = compile_sources(
      scratch, "s",
      {{"a.kav", "lexicon:{ Paris } = City;\nrule:{ <\"in\"> City  = Place;\n"},
       {"b.kav", "rule:{ <\"by\"> (<\"car\"> } = Way;\n"},
       {"c.kav",
        "define:aa = <\"at\">;\ndefine:y = abc;\nrule:{ ${aa} } = Here;\nrule:{ <\"on\" } = On;\n"},
       {"d.kav", "rule:{ <\"to\"> ${zz} } = To;\n"},
       {"e.kav", "define:q = 1;\n"}},
      false);
  const std::vector<std::string> found = diagnostics_of(report);
  const std::vector<std::string> expected = {
      "a.kav(2,", "b.kav(1,", "c.kav(2,8) error: Invalid variable name: [y]", "c.kav(4,",
      "d.kav(1,15) error: Variable ${zz} has not been defined.",
      "e.kav(1,8) error: Invalid variable name: [q]"};
  ASSERT_EQ(found.size(), expected.size()) << report.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(found[i].substr(0, expected[i].size()), expected[i]) << found[i];
  }
}

// The diagnostics of the report as "file(line,column) error: message"
// (diagnostics_of), compared by their beginnings with the expected ones.
void expect_diagnostics(const json& report, const std::vector<std::string>& expected) {
  const std::vector<std::string> found = diagnostics_of(report);
  EXPECT_EQ(found.size(), expected.size()) << report.dump();
  for (std::size_t i = 0; i < std::min(found.size(), expected.size()); ++i) {
    EXPECT_EQ(found[i].substr(0, expected[i].size()), expected[i]) << found[i];
  }
}

// A reference that does not resolve hides no other mistake: drawn shapes
// of the first line (a reference in a rule, in a literal, in a lexicon, in
// a define, as a concept's name, with a repetition, in a token, in an
// attribute, as the attributes, as a length, several in one statement) and syntax mistakes on a later line,
// with and without failed definitions in another source (whose names
// another line uses): each mistake is one message at its place, and only
// references to a definition that failed go unreported.
TEST(CompileDiagnosticPlaces, AnUnresolvedReferenceHidesNoOtherMistake) {
  const zel::testing::ScratchFolder scratch;
  const std::string undefined = "error: Variable ${qq} has not been defined.";
  const char* const shapes[] = {
      "rule:{ <\"a\"> ${qq} } = Aa;",
      "rule:{ <\"${qq}\"> } = Aa;",
      "lexicon:{ dog, ${qq} } = Aa;",
      "define:dd = <\"${qq}\">;",
      "rule:{ <\"a\"> } = ${qq};",
      "rule:{ <\"a\"> ${qq}+ } = Aa;",
      "rule:{ <\"a\"> ${qq}{2,3} } = Aa;",
      "rule:{ <${qq}> } = Aa;",
      "rule:{ <\"a\"> } = Aa@(k=\"${qq}\");",
      "rule:{ <\"a\"> } = Aa@(${qq});",
      "rule:{ <length(${qq})> } = Aa;",
      "rule:{ (${qq} | <\"b\">) <\"c\"> ${qq} } = Aa;",
  };
  struct Mistake {
    const char* line;  // the third line of a.kav
    const char* says;  // the start of its diagnostic, "" for none
  };
  const Mistake mistakes[] = {
      {"rule:{ <\"dog\"> } = Dog", "a.kav(3,23) error: Missing ';'"},
      {"rule:{ <\"dog\"> = Dog;",
       "a.kav(3,15) error: The rule that begins at line 3, column 1 is not closed: end it here "
       "with '}'"},
      {"junk rule:{ <\"c\"> } = Cc;", "a.kav(3,1) error: Invalid statement:junk"},
      {"rule:{ <\"dog\"> } = Dog;", ""},
  };
  // b.kav: definitions that read, or two that fail (an invalid name, an
  // undefined reference); the second line of a.kav uses one of them.
  const std::string good = "define:ab = ok;\n";
  const std::string failing = "define:x = big;\ndefine:ab = ${zz};\n";
  const std::vector<std::string> failed = {
      "b.kav(1,8) error: Invalid variable name: [x]",
      "b.kav(2,13) error: Variable ${zz} has not been defined."};
  std::mt19937 random(1154);
  int index = 0;
  for (const char* shape : shapes) {
    // Each shape with two drawn mistakes, one beside the failed
    // definitions.
    const std::size_t drawn = random() % 4;
    for (const std::size_t which : {drawn, (drawn + 1 + random() % 3) % 4}) {
      const Mistake& mistake = mistakes[which];
      const bool beside_failed = which != drawn;
      const std::string line = shape;
      const std::string second =
          beside_failed && random() % 2 == 0 ? "rule:{ <\"${x}\"> } = Fine;"
                                             : "rule:{ <\"${ab}\"> } = Fine;";
      const std::string source = line + "\n" + second + "\n" + mistake.line + "\n";
      SCOPED_TRACE(source + (beside_failed ? "(beside failed definitions)" : ""));
      std::vector<std::string> expected;
      for (std::size_t at = line.find("${qq}"); at != std::string::npos;
           at = line.find("${qq}", at + 1)) {
        expected.push_back("a.kav(1," + std::to_string(at + 1) + ") " + undefined);
      }
      if (*mistake.says != '\0') expected.push_back(mistake.says);
      if (beside_failed) expected.insert(expected.end(), failed.begin(), failed.end());
      expect_diagnostics(
          compile_sources(scratch, "r" + std::to_string(index++),
                          {{"a.kav", source}, {"b.kav", beside_failed ? failing : good}}, false),
          expected);
    }
  }
}

// An on statement that gives a name of an earlier source again is warned
// of at the name: when the build compiles it, when a later build finds
// its source unchanged beside an edited one (whose statements decide what
// it redefines), and when the build is forced.
TEST(CompileDiagnosticPlaces, ARedefinitionInALaterSourceStandsAtTheName) {
  const zel::testing::ScratchFolder scratch;
  const std::string later =
      "rule:{ <\"a\"> } = Rr;\n\n  on Bb,  Aa :{ map=Zz };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\n";
  const std::vector<std::string> expected = {
      "b.kav(3,11) warning 0x0: Redefinition off on statement, Merging 'on Aa { ... }"};
  const std::pair<std::string, json> builds[] = {
      {"on Aa :{ map=Yy };\n", json::object()},
      {"\non Aa :{ map=Ww };\n", json::object()},
      {"\non Aa :{ map=Ww };\n", json{{"force", true}}},
  };
  for (const auto& [earlier, extra] : builds) {
    SCOPED_TRACE(earlier + extra.dump());
    const json report =
        compile_sources(scratch, "redefined", {{"a.kav", earlier}, {"b.kav", later}}, false, extra);
    EXPECT_TRUE(report.value("return", false)) << report.dump();
    EXPECT_EQ(diagnostics_of(report), expected);
  }
}

// A rule test that fails is reported where the test is written, at its
// "@": every line of its verdict (what it expected and found, the rule,
// the analysis), in the report and in the console's messages, whatever
// stands between the test and its rule; each test of a rule at its own.
// The rule of a concept in a failed test's tree is named by a file URL,
// "file://" and the source's absolute path with every byte that a URL
// reads as syntax written as "%HH"; the tests of sources in such folders
// pass and fail as anywhere else.
TEST(CompileDiagnosticPlaces, TheRuleInATestsTreeIsAFileUrl) {
  const zel::testing::ScratchFolder scratch;
  const std::string source =
      "@test: the big dog\n@expected: big\nrule:{ <\"big\"> } = Big;\n"
      "@test: the big dog\n@expected: dog\nrule:{ <\"big\"> } = Big2;\n";
  const char* const folders[] = {"plain", "with blank", "a%41b", "x#y?z", "caf\xC3\xA9 [1]"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    const json report = testing::compile_sources(scratch, folder, {{"a.kav", source}}, true);
    std::string url = "file://";
    for (const char c : fs::absolute(scratch.path() / folder / "a.kav").string()) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (std::isalnum(byte) != 0 && byte < 0x80) {
        url += c;
      } else if (c == '/' || c == '-' || c == '.' || c == '_') {
        url += c;
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        url += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
      }
    }
    std::vector<std::string> failed;
    bool named = false;
    for (const auto& [file, diagnostics] : report.at("sink").items()) {
      for (const json& diagnostic : diagnostics) {
        const std::string message = diagnostic.value("msg", "");
        if (message.rfind("@test(failed)", 0) == 0) {
          failed.push_back(std::to_string(diagnostic.value("line", -1)));
        }
        named = named || message.find("_rule=" + url + ":6;") != std::string::npos;
      }
    }
    EXPECT_EQ(failed, std::vector<std::string>{"4"}) << report.dump();
    EXPECT_TRUE(named) << url << " " << report.dump();
  }
}

TEST(CompileDiagnosticPlaces, AFailedRuleTestStandsAtItsAt) {
  const zel::testing::ScratchFolder scratch;
  const std::string city = "lexicon:{ London, Paris } = City;\n";
  const std::string rule = "rule:{ <\"in\"> City } = Place;\n";
  struct Case {
    std::string source;
    std::vector<std::string> failed;  // "line,column" of each test that fails
  };
  const Case cases[] = {
      {city + "@test: at Paris\n" + rule, {"2,1"}},
      {city + "\t@test: at Paris\n@expected: at Paris = Place\n" + rule, {"2,5"}},
      {city + "@test: in London\n  @test: at Paris\n/* a note */\n@language: english\n" + rule,
       {"3,3"}},
      {city + "@test: at Paris\n@test: in Paris\n@test: by London\n" + rule, {"2,1", "4,1"}},
      {"namespace nn {\n  " + city + "    @test: at Paris\n  " + rule + "}\n", {"3,5"}},
      {city + "define:pp = Paris;\n@test: at ${pp}\n" + rule, {"3,1"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    zel::testing::LogCapture log;
    const json report = compile(scratch, "t" + std::to_string(index++), c.source, true,
                                json{{"result_type", "console"}});
    EXPECT_FALSE(report.value("return", true)) << report.dump();
    ASSERT_TRUE(report.contains("sink")) << report.dump();
    std::set<std::string> failed_at;  // where a test is said to have failed
    std::set<std::string> errors_at;
    for (const auto& [file, diagnostics] : report["sink"].items()) {
      if (fs::path(file).filename() != "a.kav") continue;
      for (const json& diagnostic : diagnostics) {
        const std::string place = std::to_string(diagnostic.value("line", -1)) + "," +
                                  std::to_string(diagnostic.value("column", -1));
        const std::string message = diagnostic.value("msg", "");
        EXPECT_GT(diagnostic.value("column", -1), 0) << message;
        if (diagnostic.value("type", "") != "error") continue;
        errors_at.insert(place);
        if (message.rfind("@test(failed): ", 0) == 0) failed_at.insert(place);
        // The console says it at the same place.
        const std::string echoed =
            ":" + place.substr(0, place.find(',')) + ":" + place.substr(place.find(',') + 1) +
            ":error:" + message.substr(0, message.find('\n'));
        EXPECT_TRUE(log.contains(wlog::kCompilerId, echoed)) << echoed;
      }
    }
    const std::set<std::string> expected(c.failed.begin(), c.failed.end());
    EXPECT_EQ(failed_at, expected);
    EXPECT_EQ(errors_at, expected);
  }
}

// The mistakes of sources that a bad variable hid, each reported
// once at its place and in the order of places.
TEST(CompileDiagnosticPlaces, ABadVariableHidesNoMistakeBesideIt) {
  const zel::testing::ScratchFolder scratch;
  struct Case {
    std::vector<std::pair<std::string, std::string>> sources;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // A definition with a bad name, then a rule without its ";".
      {{{"a.kav", "define:x = big;\nrule:{ <\"dog\"> } = Dog\n"}},
       {"a.kav(1,8) error: Invalid variable name: [x]", "a.kav(2,23) error: Missing ';'"}},
      // A definition with an undefined reference, then the same rule.
      {{{"a.kav", "define:ok = ${nope};\nrule:{ <\"dog\"> } = Dog\n"}},
       {"a.kav(1,13) error: Variable ${nope} has not been defined.",
        "a.kav(2,23) error: Missing ';'"}},
      // A failed definition and references to a name nothing defines.
      {{{"a.kav",
         "define:ab = ${zz};\nrule:{ <\"${ab}\"> } = Ab;\nrule:{ <\"${qq}\"> } = Qq;\n"
         "rule:{ <\"${qq}\"> } = Qq2;\n"}},
       {"a.kav(1,13) error: Variable ${zz} has not been defined.",
        "a.kav(3,10) error: Variable ${qq} has not been defined.",
        "a.kav(4,10) error: Variable ${qq} has not been defined."}},
      // Undefined references, then a rule without its ";".
      {{{"a.kav",
         "rule:{ <\"${qq}\"> } = Qq;\nrule:{ <\"${qq}\"> } = Qq2;\nrule:{ <\"big\"> } = Bg\n"}},
       {"a.kav(1,10) error: Variable ${qq} has not been defined.",
        "a.kav(2,10) error: Variable ${qq} has not been defined.",
        "a.kav(3,22) error: Missing ';'"}},
      {{{"a.kav", "rule:{ <\"a\"> ${qq} } = Aa;\n\nrule:{ <\"dog\"> } = Dog\n"}},
       {"a.kav(1,14) error: Variable ${qq} has not been defined.",
        "a.kav(3,23) error: Missing ';'"}},
      // Several undefined names in a source, in a value and in the forms
      // that are no reference.
      {{{"a.kav",
         "define:dd = ${n1} and ${n2};\nrule:{ <\"${n3}\"> $(n4) } = Aa;\n"
         "rule:{ <\"c\"> } Cc;\n"}},
       {"a.kav(1,13) error: Variable ${n1} has not been defined.",
        "a.kav(1,23) error: Variable ${n2} has not been defined.",
        "a.kav(2,10) error: Variable ${n3} has not been defined.",
        "a.kav(2,18) error: Variables are defined with curly brackets. $(n4) -> ${n4}",
        "a.kav(3,15) error: Missing ';'"}},
      // A reference to a definition that failed because of another one.
      {{{"a.kav",
         "define:zz = ${yy};\ndefine:ab = <\"${zz}\">;\nrule:{ ${ab} ${qq} } = Aa;\n"
         "rule:{ <\"d\"> ${ab}\n  ${rr} } = Bb;\nrule:{ <\"dog\"> } = Dog\n"}},
       {"a.kav(1,13) error: Variable ${yy} has not been defined.",
        "a.kav(3,14) error: Variable ${qq} has not been defined.",
        "a.kav(5,3) error: Variable ${rr} has not been defined.",
        "a.kav(6,23) error: Missing ';'"}},
      // A define statement that does not read is one error.
      {{{"a.kav", "define:ab big;\nrule:{ <\"dog\"> } = Dog;\n"}}, {"a.kav(1,11) error: "}},
      // An invalid statement is not hidden by another source's error.
      {{{"a.kav", "rule:{ <\"dog\"> } = Dog\n"},
        {"b.kav", "rule:{ <\"a\"> } = Aa;\njunk rule:{ <\"c\"> } = Cc;\n"}},
       {"a.kav(1,23) error: Missing ';'", "b.kav(2,1) error: Invalid statement:junk"}},
      // Several sources, each with its own mistakes.
      {{{"a.kav", "rule:{ <\"${qq}\"> } = Aa;\nrule:{ <\"b\"> } = Bb\n"},
        {"b.kav", "define:y = 1;\nrule:{ <\"${y}\"> ${pp} } = Cc;\n"},
        {"c.kav", "rule:{ <\"${ab}\"> } = Dd\n"}},
       {"a.kav(1,10) error: Variable ${qq} has not been defined.",
        "a.kav(2,20) error: Missing ';'", "b.kav(1,8) error: Invalid variable name: [y]",
        "b.kav(2,17) error: Variable ${pp} has not been defined.",
        "c.kav(1,10) error: Variable ${ab} has not been defined.",
        "c.kav(1,24) error: Missing ';'"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources.front().second);
    expect_diagnostics(compile_sources(scratch, "v" + std::to_string(index++), c.sources, false),
                       c.expected);
  }
}

// The column after the text of a line: one per byte, a tab moving to the
// next stop of four (1, 5, 9, ...).
int column_after(const std::string& text) {
  int column = 1;
  for (char c : text) column = c == '\t' ? column + 4 - (column - 1) % 4 : column + 1;
  return column;
}

// A column counts the bytes of its line as written, a tab moving to the
// next stop of four: lines drawn of ASCII, two-, three- and four-byte
// characters and tabs before a mistake of each kind put it there, whatever
// kind of diagnostic names it.
TEST(CompileDiagnosticPlaces, ColumnsCountBytesAndTabStops) {
  const zel::testing::ScratchFolder scratch;
  struct Kind {
    const char* name;
    std::vector<std::string> pieces;  // joined by drawn blanks and tabs
    std::string mistake;              // the rest of the line, from the mistake on
    std::string type;                 // "error" or "warning"
    std::string says;                 // a part of the message
  };
  const Kind kinds[] = {
      {"syntax error", {"rule:{", "<'a'>"}, "| <'b'> } = Xx;", "error", "Missing closing bracket"},
      {"warning 0x1000", {"lexicon:{", "big", "}", "="}, "Adj;", "warning", "'Adj'"},
      {"variable error", {"rule:{", "<'a'>"}, "${nope} } = Xx;", "error", "${nope}"},
      {"pattern of a condition", {"rule:{", "<'a'>"}, "Xx@(k=/(/) } = Yy;", "error", "'Xx'"},
  };
  // One to four bytes a character; no "*" or "/", which would end the
  // comment the drawn text stands in.
  const std::vector<std::string> characters_pool = {
      "a", "Z", "7", " ", "\t", "\xC3\xA9", "\xC3\x9F", "\xE2\x80\x9C", "\xE2\x82\xAC",
      "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xF0\x9D\x84\x9E"};
  std::mt19937 random(115);
  const auto draw = [&](std::size_t most) {
    std::string text;
    const std::size_t count = random() % (most + 1);
    for (std::size_t i = 0; i < count; ++i) {
      text += characters_pool[random() % characters_pool.size()];
    }
    return text;
  };
  const auto blanks = [&] {
    std::string text;
    const std::size_t count = 1 + random() % 3;
    for (std::size_t i = 0; i < count; ++i) text += random() % 2 == 0 ? " " : "\t";
    return text;
  };
  int index = 0;
  for (const Kind& kind : kinds) {
    for (int round = 0; round < 5; ++round) {
      // A comment of drawn text on the line before and before the
      // statement, drawn blanks and tabs between its pieces.
      std::string line = "/*" + draw(8) + "*/" + blanks();
      for (const std::string& piece : kind.pieces) line += piece + blanks();
      const std::string source = "// " + draw(6) + "\n" + line + kind.mistake + "\n";
      SCOPED_TRACE(std::string(kind.name) + ": " + source);
      const json report = compile(scratch, "u" + std::to_string(index++), source, false);
      const std::string expected =
          "a.kav(2," + std::to_string(column_after(line)) + ")";
      bool found = false;
      for (const std::string& diagnostic : all_of(report, kind.type)) {
        if (diagnostic.find(kind.says) == std::string::npos) continue;
        found = true;
        EXPECT_EQ(diagnostic.substr(0, expected.size()), expected) << diagnostic;
      }
      EXPECT_TRUE(found) << report.dump();
    }
  }
}

// The line and the column of the byte at `offset` of a source as its
// writer sees them: a line feed, a carriage return and a CR LF pair each
// end one line; a column counts the bytes of its line, a tab moving to the
// next stop of four.
std::pair<int, int> written_place(const std::string& text, std::size_t offset) {
  int line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) ++line;
    if (text[i] == '\r' || text[i] == '\n') line_start = i + 1;
  }
  return {line, column_after(text.substr(line_start, offset - line_start))};
}

// Every diagnostic names the place of its mistake in the source as
// written: sources with one mistake each, written with LF, CR LF, CR or
// mixed line ends, and with references to variables of values shorter,
// as long as and longer than the reference (ASCII or not) before the
// mistake on its line and on the lines before.
TEST(CompileDiagnosticPlaces, PlacesCountTheSourceAsWrittenWhateverItsLineEndsAndReferences) {
  const zel::testing::ScratchFolder scratch;
  struct Case {
    const char* name;
    // Lines joined by "\n": "%V" where a drawn reference (or nothing)
    // stands, "%M" the place of the mistake.
    std::string source;
    std::string type;  // "error" or "warning"
    std::string says;  // a part of the message
    bool words;        // the references stand for words (else rule tokens)
    bool tests;        // compiled with the rule tests of the test language
  };
  const Case cases[] = {
      {"syntax error", "rule:{\n <'日本'> %V<'a'>\t%M| <'b'> } = Xx;", "error",
       "Missing closing bracket", false, false},
      {"unclosed token", "rule:{ %V<'a'>%V <'a'%M x> } = Xx;", "error", "Missing close token",
       false, false},
      {"closure", "rule:{\n  %V<'é'> %V<'a'>%M{3,1} } = Xx;", "error", "Invalid closure value",
       false, false},
      {"condition", "rule:{ %V<'a'>\n %V%MXx@(k=/(/) } = Yy;", "error", "'Xx'", false, false},
      {"undefined variable", "rule:{ %V<'a'> %M${nope} %V} = Xx;", "error", "${nope}", false,
       false},
      {"lexicon concept", "lexicon:{ %Vbig, %Vsmall } = %MAdj;", "warning", "'Adj'", true,
       false},
      {"cut literal", "rule:{ %V<'a'> %V%M<\"A4\"> } = Xx;", "warning", "never matches", false,
       true},
      {"cut entry", "lexicon:{ %Vdog, %MA4 } = Xx;", "warning", "never matches", true, true},
      {"unknown concept", "@test: a\nrule:{ %V<'a'>\n %V%MUnknown } = Xx;", "error",
       "'Unknown' is not found", false, true},
      {"concept name over lines", "rule:{ %V<'a'> %V} = Dog\n  %MCat;", "error",
       "A concept name is one word", false, false},
      // A double quote on the line before opens no text on the line of
      // the mistake.
      {"quote on the line before", "// 5\" tall\nrule:{ %V<'a'%M'> } = Xx;", "error", "",
       false, false},
      {"test verdict", "@test: a b\n@expected: %V a b = Xx%M@(k=\"v\")\nrule:{ <'a'> <'b'> } = Xx;",
       "error", "takes no attributes", true, true},
  };
  // Names of two to thirteen characters, values from a third as long as
  // their reference to five times as long.
  const std::string defines =
      "// variables 😀\n"
      "define:t1 = <'a'>;\n"
      "define:short_value = <'b'>;\n"
      "define:tl = <'cccccccccccccccccccccccc'>;\n"
      "define:tm = <'中é'>;\n"
      "define:w1 = x;\n"
      "define:some_word = y;\n"
      "define:wl = long words here;\n"
      "define:wm = 中文é;\n";
  const char* const tokens[] = {"${t1}", "${short_value}", "${tl}", "${tm}"};
  const char* const words[] = {"${w1}", "${some_word}", "${wl}", "${wm}"};
  const char* const ends[] = {"\n", "\r\n", "\r"};
  std::mt19937 random(1150);
  int index = 0;
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      std::string source = defines + c.source + "\n";
      for (std::size_t at = source.find("%V"); at != std::string::npos;
           at = source.find("%V", at)) {
        const std::size_t drawn = random() % 5;
        const std::string reference =
            drawn == 4 ? std::string() : std::string((c.words ? words : tokens)[drawn]) + " ";
        source.replace(at, 2, reference);
        at += reference.size();
      }
      // Each line end alone, then mixed; whichever they are, the source
      // reports the same, each diagnostic at the same line and column.
      std::vector<std::string> with_line_feeds;
      for (int way = 0; way < 4; ++way) {
        std::string written;
        for (const char ch : source) {
          if (ch == '\n') {
            written += ends[way < 3 ? way : random() % 3];
          } else {
            written += ch;
          }
        }
        const std::size_t mistake = written.find("%M");
        ASSERT_NE(mistake, std::string::npos);
        written.erase(mistake, 2);
        const auto [line, column] = written_place(written, mistake);
        SCOPED_TRACE(std::string(c.name) + ": " + written);
        const json report = compile(scratch, "w" + std::to_string(index++), written, c.tests);
        const std::string expected =
            "a.kav(" + std::to_string(line) + "," + std::to_string(column) + ")";
        bool found = false;
        for (const std::string& diagnostic : all_of(report, c.type)) {
          if (diagnostic.find(c.says) == std::string::npos) continue;
          found = true;
          EXPECT_EQ(diagnostic.substr(0, expected.size()), expected) << diagnostic;
        }
        EXPECT_TRUE(found) << report.dump();
        if (way == 0) {
          with_line_feeds = diagnostics_of(report);
        } else {
          EXPECT_EQ(diagnostics_of(report), with_line_feeds);
        }
      }
    }
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
