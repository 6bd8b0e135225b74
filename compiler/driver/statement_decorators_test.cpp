/*
 * Exercises the rule-test runner end to end: small sources are compiled into a domain, the runner
 * analyses their test sentences against that domain, and the diagnostics are compared as text. A
 * fixture carries each test through a fixed order: build the sources, run the tests, then read the
 * diagnostics of one source or of the application. Building clears its own diagnostics, so what is
 * read afterwards comes from the run alone. Expected lines carry the line number, code and exact
 * message, so a change to a message or to the order of reports shows up here. Most tests are
 * tables of such sources, and one draws its rules at random.
 */
#include "compiler/driver/statement_decorators.h"

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/options.h"
#include "compiler/backend/result_store.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/source_parser.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace compiler {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One source to compile. Sources are parsed, stored and tested in the order they are listed, and
// the diagnostics of each are kept apart under its own name.
struct Source {
  std::string name;  // under the scratch folder
  // Line numbers in the expected diagnostics count from 1 at the start of this text, so a line
  // added to it moves those of everything below.
  std::string text;
};

// Compiles the sources through the result store into the scratch folder's
// domain, then runs the rule tests over them as the compile driver does,
// each source made the current one in turn. Diagnostics of the test run
// are kept by source as "type line code: message".
class RuleTests {
 public:
  // The default names only the compile language; the other options the build needs are added on
  // the way to the compilation. A caller that passes options replaces the default whole, so it has
  // to name the language itself if tests are to run.
  explicit RuleTests(const nlohmann::json& options = {{"language", "english"}})
      : compilation_(with_morvik(options)) {
    // Starts with every bit set, so that nothing is hidden unless a test narrows the mask before
    // it runs.
    mask(~std::uint64_t{0});
  }

  // Returns whether the build recorded no error.
  bool build(const std::vector<Source>& sources) {
    // Parses every source before any is stored. A source that does not parse ends the build at
    // once, with the store never opened.
    for (const Source& source : sources) {
      const std::string path = compilation_.folder.str(source.name);
      compilation_.blackboard.set_source_filename(path);
      // The tree's places point into the text, and the test runner counts
      // columns in it: the text lives as long as the tree.
      texts_.push_back(std::make_shared<const std::string>(source.text));
      // The parser gets the kept copy of the text and not the caller's, because the tree will
      // point into it after the caller's sources are gone.
      ParseResult parsed =
          parse_kavero_source(compilation_.blackboard, *texts_.back(), path, nullptr);
      if (!parsed.ok) return false;
      // Adds to the trees only after a successful parse, while the text was added before it. The
      // two lists therefore match index by index as long as the build gets past this loop, and the
      // run relies on that.
      parsed_.emplace_back(path, std::move(parsed.root));
    }
    {
      // One store takes all the sources and is finalized once, after the last of them. The
      // enclosing block lets go of it before the database is closed below.
      auto store = compilation_.store();
      for (const auto& [path, root] : parsed_) {
        compilation_.blackboard.set_source_filename(path);
        store->open(path);
        store->collect(root);
        store->close(path);
      }
      store->finalize();
    }
    compilation_.close_database();
    // The outcome is read before the diagnostics are reset two lines further down. The reset keeps
    // messages of the build out of the lines compared after the run.
    const bool ok = !results::has_errors();
    // Points the compilation at the domain just built. This has to happen before a runner is
    // created, since its constructor sets up the test domains from the blackboard.
    compilation_.blackboard.domain_file = compilation_.dom();
    compilation_.blackboard.diagnostics->reset();
    return ok;
  }

  // Needs a successful build first. The runner lives only within this call, which keeps it inside
  // the lifetime of the blackboard it refers to.
  void run() {
    std::shared_ptr<DomainBuilderInterface> runner =
        get_visitor_statement_decorator(compilation_.blackboard);
    // Walks by index because the text of a source is found at the same position as its tree.
    for (std::size_t i = 0; i < parsed_.size(); ++i) {
      const auto& [path, root] = parsed_[i];
      compilation_.blackboard.set_source_filename(path);
      // As the compile driver does: the context holds the text of the
      // source whose tests run.
      get_ctx().reset(SourceIterator(texts_[i]->data()), &compilation_.blackboard,
                      compilation_.blackboard.options);
      runner->open(path);
      runner->collect(root);
      runner->close(path);
    }
    // Called once after all sources, so the closing "TestResult" note sums up the whole run and
    // not one source.
    runner->finalize();
  }

  // Takes "app" for the application's diagnostics, or the name of a source as the test listed it,
  // which is turned into the full path the diagnostics are kept under.
  std::vector<std::string> lines(const std::string& sink) {
    const std::string key = sink == "app" ? sink : compilation_.folder.str(sink);
    std::vector<std::string> out;
    for (const DiagnosticsInfo& info : (*compilation_.blackboard.diagnostics)[key]) {
      std::ostringstream line;
      line << diagnostic_type_to_string(info) << " " << info.line << " 0x" << std::hex
           << info.code << ": " << info.message;
      out.push_back(anonymous(line.str()));
    }
    return out;
  }

  // The codes reported: every bit outside is masked.
  void mask(std::uint64_t codes) { compilation_.blackboard.error_code_mask = codes; }

  // The text with the scratch folder's place written as "<dir>".
  std::string anonymous(std::string text) {
    // The folder is taken from the debug id of a file in it, so that it is spelled as ids spell
    // it. Cutting the five characters of "a.kav" leaves the separator at the end, which is why the
    // replacement ends in "/" too.
    const std::string id = get_debug_id(compilation_.folder.str("a.kav"));
    const std::string folder = id.substr(0, id.size() - std::string("a.kav").size());
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
      text.replace(at, folder.size(), "<dir>/");
    }
    return text;
  }

 private:
  // Fills in the test language folder and switches lexicon updates off, overwriting either option
  // if the caller gave it. It is static because it runs while the first member is still being
  // constructed.
  static std::string with_morvik(nlohmann::json options) {
    options["morvik"] = zel::testing::test_language_folder().string();
    options["update_lexicons"] = "none";
    return options.dump();
  }

  // Declared first, so it is destroyed last, after the trees and texts that were made with its
  // blackboard.
  testing::Compilation compilation_;
  std::vector<std::pair<std::string, ast::node::Root>> parsed_;
  // Held through pointers because the list grows while earlier trees already point into their
  // texts: moving a short string would move its characters, while moving a pointer leaves them in
  // place.
  std::vector<std::shared_ptr<const std::string>> texts_;
};

const char kCityRule[] = "rule:{ <\"New\"> <\"York\"> } = City;\n";

// The last application line of a run. Its line is -1 because it belongs to no place in a source.
// Rules count whether or not they have tests; tests count only when they were run, so disabled,
// withdrawn and dropped ones are left out.
std::string summary(int rules, int tests, int failed) {
  return "note -1 0x0: TestResult: " + std::to_string(rules) + " rules, " +
         std::to_string(tests) + " tests, " + std::to_string(failed) + " failed";
}

// The message itself begins with a blank, which is why two stand after the colon.
std::string missing(int line, const std::string& name) {
  return "error " + std::to_string(line) + " 0x0:  Concept '" + name +
         "' is not found in project or in the dependencies of the project or you meant '" +
         name + "' to be a literal or a stem.";
}

// Checks which tests are run, what is reported for them and where, with the full list of
// diagnostics compared in order. An empty list in a case therefore asserts silence, as for a test
// rejected by a language line in front of it.
TEST(RuleTestRunner, DecoratorsAndTheirDiagnostics) {
  struct Case {
    const char* name;
    std::vector<Source> sources;
    std::vector<std::string> a;    // diagnostics of a.kav
    std::vector<std::string> app;  // application diagnostics
  };
  // Reports need not follow the order of the source. In the case of unknown concepts the rule
  // names Person before Area, yet they come out by name: Area, Person, Zone. In the case of
  // refused attributes the first test is withdrawn by its verdict and the second by its language,
  // so the summary is one rule and no tests.
  const std::vector<Case> cases = {
      {"no decorators: the rules are counted",
       {{"a.kav", std::string(kCityRule) + "rule:{ City <\"rocks\"> } = Claim;\n"}},
       {},
       {summary(2, 0, 0)}},
      {"no rules", {{"a.kav", "define:x = y;\n"}}, {}, {summary(0, 0, 0)}},
      {"a test without expectations expects its whole sentence",
       {{"a.kav", "@test: New York\n" + std::string(kCityRule)}},
       {"note 1 0x0: @test(ok): New York", "note 1 0x0:   @expected(ok): { New York } = City;"},
       {summary(1, 1, 0)}},
      {"an expectation belongs to the last test",
       {{"a.kav", "@test: New York\n@test: I saw New York\n@expected: New York\n" +
                      std::string(kCityRule)}},
       {"note 1 0x0: @test(ok): New York", "note 1 0x0:   @expected(ok): { New York } = City;",
        "note 2 0x0: @test(ok): I saw New York",
        "note 2 0x0:   @expected(ok): { New York } = City;"},
       {summary(1, 2, 0)}},
      {"verdicts before any test are warned and not checked",
       {{"a.kav", "@expected: York = City\n@not_expected: City\n@test: New York\n" +
                      std::string(kCityRule)}},
       {"warning 1 0x100: A verdict follows its test: '@expected: York = City' follows no "
        "@test and is not checked; move it below the @test it belongs to",
        "warning 2 0x100: A verdict follows its test: '@not_expected: City' follows no @test "
        "and is not checked; move it below the @test it belongs to",
        "note 3 0x0: @test(ok): New York", "note 3 0x0:   @expected(ok): { New York } = City;"},
       {summary(1, 1, 0)}},
      {"stem off disables tests until stem on",
       {{"a.kav", "@stem: off\n@test: New York\n@expected: York = City\n@stem: on\n" +
                      std::string(kCityRule)}},
       {"warning 2 0x100: Test disabled: 'New York'"},
       {summary(1, 0, 0)}},
      {"not_expected takes one name; the error is at its line and the test still runs",
       {{"a.kav", "@test: New York\n@not_expected: Town = x\n@not_expected: Two words\n"
                  "@not_expected: Town\n" +
                      std::string(kCityRule)}},
       {"error 2 0x0: Invalid test statement '@not_expected' only accepts a URI, ex: "
        "'@not_expected: Person'",
        "error 3 0x0: Invalid test statement '@not_expected' only accepts a URI, ex: "
        "'@not_expected: Person'",
        "note 1 0x0: @test(ok): New York", "note 1 0x0:   @expected(ok): { New York } = City;",
        "note 1 0x0:   @not_expected(ok): Town; has been filterd."},
       {summary(1, 1, 0)}},
      {"every verdict with attributes is refused where it stands, also after one that "
       "withdrew its test, and also below a test of another language",
       {{"a.kav", "@test: New York\n@expected: York = City@(a=\"b\")\n"
                  "@dependency: New York = City @ (c=\"d\")\n@expected: York = City\n"
                  "@test: New York\n@language: german\n@expected: New = City@(e=\"f\")\n" +
                      std::string(kCityRule)}},
       {"error 2 0x0: An @expected concept takes no attributes: a rule test checks the concept "
        "and the text it covers; write '@expected: York = City'",
        "error 3 0x0: An @dependency concept takes no attributes: a rule test checks the concept "
        "and the text it covers; write '@dependency: New York = City'",
        "warning 6 0x100: Test disabled: 'New York'",
        "error 7 0x0: An @expected concept takes no attributes: a rule test checks the concept "
        "and the text it covers; write '@expected: New = City'"},
       {summary(1, 0, 0)}},
      {"another language before the test rejects it silently",
       {{"a.kav", "@language: german\n@test: New York\n@expected: York = City\n" +
                      std::string(kCityRule)}},
       {},
       {summary(1, 0, 0)}},
      {"another language after the test withdraws it",
       {{"a.kav", "@test: New York\n@language: german\n@expected: York = City\n" +
                      std::string(kCityRule)}},
       {"warning 2 0x100: Test disabled: 'New York'"},
       {summary(1, 0, 0)}},
      {"the compile language keeps the test",
       {{"a.kav", "@language: english\n@test: New York\n@language: english\n" +
                      std::string(kCityRule)}},
       {"note 2 0x0: @test(ok): New York", "note 2 0x0:   @expected(ok): { New York } = City;"},
       {summary(1, 1, 0)}},
      {"unknown concepts are reported also for rules without tests; Sentence is known",
       {{"a.kav", std::string(kCityRule) +
                      "rule:{ Person Sentence City Zone[ Area <\"a\"> ] } = Claim;\n"}},
       {missing(2, "Area"), missing(2, "Person"), missing(2, "Zone")},
       {summary(2, 0, 0)}},
      {"tests after the last rule of a source are dropped there",
       {{"a.kav", std::string(kCityRule) + "@test: New York\n@expected: York = City\n"},
        {"b.kav", "rule:{ <\"York\"> } = Town;\n"}},
       {"warning 2 0x100: A test stands before its rule: 'New York' follows the last rule of its "
        "source and is not run; move it above the rule it tests"},
       {summary(2, 0, 0)}},
      {"a word a rule rewrote is tested as written",
       {{"a.kav",
         "rule:{ <\"colour\"> } = kav::rewrite@(_tokens=\"\"\"[{\"literal\": \"color\"}]\"\"\");\n"
         "namespace later {\n"
         "  @test: The colour is red.\n"
         "  @expected: colour = Color\n"
         "  rule:{ <\"color\"> } = Color;\n"
         "}\n"}},
       {"note 3 0x0: @test(ok): The colour is red.",
        "note 3 0x0:   @expected(ok): { colour } = Color;"},
       {summary(2, 1, 0)}},
      {"a dependency is found whichever rule made it",
       {{"a.kav", std::string(kCityRule) + "@test: New York rocks\n@dependency: New York = City\n"
                                           "rule:{ City <\"rocks\"> } = Claim;\n"}},
       {"note 2 0x0: @test(ok): New York rocks",
        "note 2 0x0:   @dependency(ok): { New York } = City;",
        "note 2 0x0:   @expected(ok): { New York rocks } = Claim;"},
       {summary(2, 1, 0)}},
  };
  // Each case gets a fixture of its own, since sources add up within one fixture.
  for (const Case& c : cases) {
    RuleTests tests;
    tests.mask(~std::uint64_t{0});
    ASSERT_TRUE(tests.build(c.sources)) << c.name;
    tests.run();
    EXPECT_THAT(tests.lines("a.kav"), ElementsAreArray(c.a)) << c.name;
    EXPECT_THAT(tests.lines("app"), ElementsAreArray(c.app)) << c.name;
  }
}

// A test is run for the rule after it: one that fails right below another
// rule of its block, with nothing but test lines between them, may have been
// written for that rule, and its failure says where tests stand. A test that
// passes, or that a blank line, a comment, another statement or the end of a
// block sets apart from the rule above, says nothing of it.
TEST(RuleTestRunner, AFailedTestRightBelowARuleSaysWhereTestsStand) {
  // Builds the warning in full. It stands at the line of the test and names both candidates: first
  // the rule below, which the test was run for, then the rule above, which it may have been meant
  // for.
  const auto below = [](int line, const std::string& text, const std::string& rule,
                        int rule_line, const std::string& above, int above_line) {
    return "warning " + std::to_string(line) + " 0x100: A test stands before its rule: '" +
           text + "' failed for the rule '" + rule + "' below it, at line " +
           std::to_string(rule_line) + "; if it tests the rule '" + above +
           "' above it, at line " + std::to_string(above_line) + ", move it above that rule";
  };
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> warned;  // the 0x100 warnings of a.kav
  };
  const std::vector<Case> cases = {
      {"a test below the rule it was written for",
       "rule:{ <\"big\"> } = Big;\n@test: a big dog\n\nrule:{ <\"cat\"> } = Cat;\n",
       {below(2, "a big dog", "Cat", 4, "Big", 1)}},
      {"each of several tests",
       "rule:{ <\"big\"> } = Big;\n@test: a big dog\n@expected: big\n  @test: big\n"
       "rule:{ <\"cat\"> } = Cat;\n",
       {below(2, "a big dog", "Cat", 5, "Big", 1), below(4, "big", "Cat", 5, "Big", 1)}},
      {"in a namespace",
       "namespace nn {\n  rule:{ <\"big\"> } = Big;\n  @test: a big dog\n"
       "  rule:{ <\"cat\"> } = Cat;\n}\n",
       {below(3, "a big dog", "Cat", 4, "Big", 2)}},
      {"a test that passes for the rule below",
       "rule:{ <\"big\"> } = Big;\n@test: a big cat\n@expected: cat\nrule:{ <\"cat\"> } = Cat;\n",
       {}},
      {"a failed test above its rule alone", "@test: a dog\nrule:{ <\"cat\"> } = Cat;\n", {}},
      {"a lexicon between", 
       "rule:{ <\"big\"> } = Big;\nlexicon:{ dog } = Dog;\n@test: a big dog\n"
       "rule:{ <\"cat\"> } = Cat;\n",
       {}},
      {"the end of a namespace between",
       "namespace nn {\n  rule:{ <\"big\"> } = Big;\n}\n@test: a big dog\n"
       "rule:{ <\"cat\"> } = Cat;\n",
       {}},
      {"a blank line between",
       "rule:{ <\"big\"> } = Big;\n\n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n", {}},
      {"a line of blanks and tabs between",
       "rule:{ <\"big\"> } = Big;\n \t \n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n", {}},
      {"a comment between",
       "rule:{ <\"big\"> } = Big;\n// the cat\n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n",
       {}},
      {"a comment of several lines between",
       "rule:{ <\"big\"> } = Big;\n/* the cat,\n   tested */\n@test: a big dog\n"
       "rule:{ <\"cat\"> } = Cat;\n",
       {}},
      {"a comment at the end of the rule's line is no line between",
       "rule:{ <\"big\"> } = Big; // big\n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n",
       {below(2, "a big dog", "Cat", 3, "Big", 1)}},
      {"a comment of the rule's line that ends it is none either",
       "rule:{ <\"big\"> } = Big; /* big */\n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n",
       {below(2, "a big dog", "Cat", 3, "Big", 1)}},
      {"a rule whose line begins with a comment right above",
       "/* big */ rule:{ <\"big\"> } = Big;\n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n",
       {below(2, "a big dog", "Cat", 3, "Big", 1)}},
      {"a rule after two comments on its line right above",
       "/* a */ /* b */ rule:{ <\"big\"> } = Big;\n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n",
       {below(2, "a big dog", "Cat", 3, "Big", 1)}},
      {"a line of two comments between",
       "rule:{ <\"big\"> } = Big;\n/* a */ // b\n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n",
       {}},
      {"a rule of several lines right above",
       "rule:{ <\"big\">\n  <\"red\"> } =\n  Big;\n@test: a big dog\nrule:{ <\"cat\"> } = Cat;\n",
       {below(4, "a big dog", "Cat", 5, "Big", 1)}},
      {"lines ended by CR LF",
       "rule:{ <\"big\"> } = Big;\r\n@test: a big dog\r\n\r\n@test: a dog\r\n"
       "rule:{ <\"cat\"> } = Cat;\r\n",
       {below(2, "a big dog", "Cat", 5, "Big", 1)}},
      {"lines ended by CR",
       "rule:{ <\"big\"> } = Big;\r@test: a big dog\r\r@test: a dog\rrule:{ <\"cat\"> } = Cat;\r",
       {below(2, "a big dog", "Cat", 5, "Big", 1)}},
      {"the tests of a domain laid out with blank lines and comments",
       "// Animals\n@test: a big cat\nrule:{ <\"big\"> <\"cat\"> } = BigCat;\n\n"
       "// Dogs\n@test: a big dog\nrule:{ <\"dog\"> } = Dog;\n\n"
       "@test: a cat\n@test: a dog\nrule:{ <\"cow\"> } = Cow;\n",
       {}},
  };
  for (const Case& c : cases) {
    RuleTests tests;
    ASSERT_TRUE(tests.build({{"a.kav", c.source}})) << c.name;
    tests.run();
    std::vector<std::string> warned;
    for (const std::string& line : tests.lines("a.kav")) {
      // Failing tests report errors and notes as well; only the lines with this code are kept, in
      // the form the fixture writes it, so that a case lists nothing but its warnings.
      if (line.find(" 0x100: ") != std::string::npos) warned.push_back(line);
    }
    EXPECT_THAT(warned, ElementsAreArray(c.warned)) << c.name;
  }
}

// Compares everything a failed test reports, next to one that passes. The analysis comes last,
// after the verdicts, and is written with or without tags depending on an option.
TEST(RuleTestRunner, FailedTestShowsItsAnalysis) {
  const std::string source =
      "@test: New York\n"
      "@test: I saw New York\n"
      "@expected: saw = City\n"
      "@not_expected: City\n" +
      std::string(kCityRule);
  // The rule covers "New York" while the test expects "saw", so three things are reported: the
  // missing expectation, the match nobody asked for as a warning with code 0x200, and the concept
  // that "@not_expected" forbids.
  const std::vector<std::string> verdicts = {
      "note 1 0x0: @test(ok): New York",
      "note 1 0x0:   @expected(ok): { New York } = City;",
      "error 2 0x0: @test(failed): I saw New York",
      "error 2 0x0:   @expected(failed): { saw } = City;",
      "warning 2 0x200:   @match(warning): rule matches also 'New York' as 'City'.",
      "error 2 0x0:   @not_expected(failed)found : City;",
      "error 2 0x0:   @match(failed): rule:{ <\"New\"> <\"York\"> } = City;",
  };
  struct Case {
    bool tag_output;
    std::string analysis;
  };
  const Case cases[] = {
      {false,
       "error 2 0x0: \n"
       "  s(0,14)\n"
       "   {Sentence @ header=true; \n"
       "    t(0,1) \"I\" (init-cap, init-token, word)['I':Pron-Pers]\n"
       "    t(2,5) \"saw\" (word)['see':V-Past]\n"
       "   {City @ _domain=<dir>/d.dom; _rule=file:///<dir>/a.kav:5; \n"
       "    t(6,9) \"New\" (init-cap, word)['new':Adj]\n"
       "    t(10,14) \"York\" (init-cap, word)['York':Prop-Std]\n"
       "   }City }Sentence\n"},
      {true,
       "error 2 0x0: \n"
       "  s(0,14)\n"
       "   {<uri>Sentence</uri> @ <default>header=true; </default>\n"
       "    t(0,1) \"<literal>I</literal>\" (init-cap, init-token, word)"
       "['<stem>I</stem>':Pron-Pers]\n"
       "    t(2,5) \"<literal>saw</literal>\" (word)['<stem>see</stem>':V-Past]\n"
       "   {<uri>City</uri> @ <default>_domain=<dir>/d.dom; _rule=file:///<dir>/a.kav:5; "
       "</default>\n"
       "    t(6,9) \"<literal>New</literal>\" (init-cap, word)['<stem>new</stem>':Adj]\n"
       "    t(10,14) \"<literal>York</literal>\" (init-cap, word)"
       "['<stem>York</stem>':Prop-Std]\n"
       "   }City }Sentence\n"},
  };
  for (const Case& c : cases) {
    // The option is passed as the text "true" or "false", not as a JSON boolean.
    RuleTests tests({{"language", "english"}, {"tag_output", c.tag_output ? "true" : "false"}});
    ASSERT_TRUE(tests.build({{"a.kav", source}}));
    tests.run();
    std::vector<std::string> expected = verdicts;
    expected.push_back(c.analysis);
    EXPECT_THAT(tests.lines("a.kav"), ElementsAreArray(expected)) << c.tag_output;
    EXPECT_THAT(tests.lines("app"), ElementsAre(summary(1, 2, 1)));
  }
}

// The "@match(failed)" line of a failed test.
std::vector<std::string> failed_rules(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // Tests that stand right below the previous rule also get a warning when they fail, and every
    // failure brings verdicts and an analysis; all of that is left out here. A rule of several
    // lines remains one entry.
    if (line.find("@match(failed): ") != std::string::npos) out.push_back(line);
  }
  return out;
}

// The rule a test failed for is shown as it is written, from its keyword to
// its ";": optional elements, classes, blanks, line breaks, comments and
// attributes as they stand; whatever ends its lines, a line feed does in
// the report.
TEST(RuleTestRunner, AFailedTestShowsItsRuleAsWritten) {
  // The third rule has a ";" inside a quoted attribute, which must not be taken for its end. The
  // fourth spreads over five lines with both kinds of comment, which must come back unchanged.
  const std::vector<std::string> rules = {
      "rule:{ <\"the\">? <\"red\"> <\"car\">? <\"bike\"> } = RedBike;",
      "rule:{ <\"[0-9]\"> <\"km\"> } = Distance;",
      "rule:{ <\"route\"> <\"([0-9])+\">{1,2} (<\"east\"> | <\"west\">)? } = Route@(kind=\"a;b\");",
      "rule:{\n    <\"dear\">   <'sir'>\t// greeting\n    /* name */ <Adj>*\n} =\n  Letter;",
  };
  std::string source;
  std::vector<std::string> expected;
  int line = 1;
  for (const std::string& rule : rules) {
    source += "@test: nothing here\n" + rule + "\n";
    expected.push_back("error " + std::to_string(line) + " 0x0:   @match(failed): " + rule);
    line += 2 + static_cast<int>(std::count(rule.begin(), rule.end(), '\n'));
  }
  RuleTests tests;
  ASSERT_TRUE(tests.build({{"a.kav", source}}));
  tests.run();
  EXPECT_THAT(failed_rules(tests.lines("a.kav")), ElementsAreArray(expected));

  // Writes the same source with other line ends and compares it with the same expected list: the
  // line numbers must hold, since either ending counts as one line, and breaks inside a rule must
  // be reported as line feeds.
  for (const std::string end : {"\r\n", "\r"}) {
    std::string written;
    for (const char c : source) written += c == '\n' ? end : std::string(1, c);
    RuleTests ended;
    ASSERT_TRUE(ended.build({{"a.kav", written}}));
    ended.run();
    EXPECT_THAT(failed_rules(ended.lines("a.kav")), ElementsAreArray(expected));
  }
}

// Drawn rules of every kind of element, closure, operator, spacing and
// comment are shown byte for byte as written.
TEST(RuleTestRunner, DrawnRulesAreShownAsWritten) {
  // The fixed seed makes a run repeatable with the same build. Another standard library or
  // compiler may draw other rules, because the distribution and the order of several draws in one
  // expression are not fixed by the language; the source is therefore printed when a check fails.
  std::mt19937 random(129);
  const auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const std::vector<std::string> elements = {
      "<\"w\">", "<'stem'>", "<\"([0-9])+\">", "<\"[a-z]\">", "<Adj>", "<\"a\", Adj>",
      "(<\"b\"> | <\"c\">)", "(<\"d\"> <\"e\">)", "(<\"f\"> .. <\"g\">)", "(<\"h\"> % <\"i\">)",
      "<>"};
  // The empty closure is listed twice, so an element stays without one in two draws out of seven.
  const std::vector<std::string> closures = {"", "", "?", "*", "+", "{1,2}", "{2}"};
  // The line comment carries its own line feed; without it the comment would swallow the element
  // after it.
  const std::vector<std::string> between = {" ", "  ", "\t", "\n  ", " /* c */ ", " // c\n"};
  std::string source;
  std::vector<std::string> expected;
  int line = 1;
  for (int i = 0; i < 60; ++i) {
    // A first literal of its own, which the test sentence does not hold.
    std::string rule = "rule:{" + pick({" ", "", "\n"}) + "<\"x" + std::to_string(i) + "\">";
    const int count = std::uniform_int_distribution<int>(1, 4)(random);
    for (int e = 0; e < count; ++e) {
      std::string element = pick(elements);
      // Every element but an any-token may repeat; an any-token only with
      // a bound.
      std::string closure = pick(closures);
      // Puts "?" in place of the two closures without an upper bound; the others are allowed here
      // and stay as drawn.
      if (element == "<>" && (closure == "*" || closure == "+")) closure = "?";
      rule += pick(between) + element + closure;
    }
    rule += pick({" ", "\n", ""}) + "}" + pick({" ", "", "\n  "}) + "=" + pick({" ", ""}) + "R" +
            std::to_string(i) + pick({"", "@(k=\"v\")", " @(k=\"a;b\", n=\"2\")"}) + ";";
    // The blank line keeps each test from standing right below the rule before it, so no
    // misplaced-test warnings arise.
    source += "@test: nothing here\n" + rule + "\n\n";
    expected.push_back("error " + std::to_string(line) + " 0x0:   @match(failed): " + rule);
    line += 3 + static_cast<int>(std::count(rule.begin(), rule.end(), '\n'));
  }
  RuleTests tests;
  ASSERT_TRUE(tests.build({{"a.kav", source}})) << source;
  tests.run();
  EXPECT_THAT(failed_rules(tests.lines("a.kav")), ElementsAreArray(expected)) << source;
}

// With three bits cleared, the notes of the passing test, the verdicts and analysis of the failed
// one and the unknown concept Person all go unreported. The failed rule is still shown, and the
// summary still counts both tests and the one failure.
TEST(RuleTestRunner, MaskedCodesHideNotesButNotTheFailure) {
  RuleTests tests;
  // Clears exactly these three bits and leaves the rest set. Set before the build, it holds for
  // the run as well.
  tests.mask(~std::uint64_t{0x400 | 0x200 | 0x800});
  ASSERT_TRUE(tests.build({{"a.kav", "@test: New York\n@test: York\n" + std::string(kCityRule) +
                                         "rule:{ Person } = Claim;\n"}}));
  tests.run();
  EXPECT_THAT(tests.lines("a.kav"),
              ElementsAre("error 2 0x0:   @match(failed): rule:{ <\"New\"> <\"York\"> } = City;"));
  EXPECT_THAT(tests.lines("app"), ElementsAre(summary(2, 2, 1)));
}

// A compile language given by the path of its configuration, or by its
// folder and name, is the language the engine finds there, and the
// "@language" lines name it by its name.
TEST(RuleTestRunner, TheCompileLanguageIsNamedAsTheEngineNamesIt) {
  // The last two spellings are paths built on this folder, one with the file's extension and one
  // without.
  const std::string folder = zel::testing::test_language_folder().string();
  for (const std::string& language :
       {std::string("english"), folder + "/english.language", folder + "/english"}) {
    SCOPED_TRACE(language);
    RuleTests tests(nlohmann::json{{"language", language}});
    // The language line stands before the test on purpose. If the runner compared "english" with
    // the path it was given, the test would be rejected silently: no lines for the source, and a
    // summary of no tests.
    ASSERT_TRUE(tests.build({{"a.kav", "@language: english\n@test: New York\n" +
                                           std::string(kCityRule)}}));
    tests.run();
    EXPECT_THAT(tests.lines("a.kav"),
                ElementsAre("note 2 0x0: @test(ok): New York",
                            "note 2 0x0:   @expected(ok): { New York } = City;"));
    EXPECT_THAT(tests.lines("app"), ElementsAre(summary(1, 1, 0)));
  }
}

TEST(RuleTestRunner, WithoutACompileLanguageNoTestRuns) {
  // An explicit empty object is needed, as the default argument would name a language. The build
  // still succeeds without one; only the rule tests depend on it.
  RuleTests tests(nlohmann::json::object());
  ASSERT_TRUE(tests.build({{"a.kav", "@test: New York\n" + std::string(kCityRule) +
                                         "rule:{ Person } = Claim;\n"}}));
  tests.run();
  // Not even the unknown concept Person is reported, and the application gets the error in place
  // of the usual summary.
  EXPECT_THAT(tests.lines("a.kav"), IsEmpty());
  EXPECT_THAT(tests.lines("app"),
              ElementsAre("error -1 0x0: The rule tests need the compile option \"language\"; "
                          "no rule test was run."));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
