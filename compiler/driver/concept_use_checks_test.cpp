/*
 * Checks which uses of a concept are reported, at what place and in what words, and that different
 * ways of compiling report the same ones. The first tests feed small sources straight to
 * check_concept_uses and compare the findings as text. A second group writes the summaries and
 * findings to a twin and reads them back. The fixture's tests run build_domain on a scratch
 * folder, several times in a row. Within such a test the steps depend on their order, since each
 * compilation starts from the domain and twin that the step before left or rewrote.
 */
#include "compiler/driver/concept_use_checks.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/compile_report_testutil.h"
#include "compiler/driver/domain_database.h"
#include "compiler/driver/source_concepts.h"
#include "compiler/parser/source_parser.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::StartsWith;

// The summary of a source. The parse of a test refuses plugin calls, but
// keeps them in the tree.
CheckedSource parsed(const std::string& name, const std::string& text) {
  // The text is parsed under `name`, which then serves as both path and shown name, so the
  // findings and the messages speak of the same "a.kav".
  const unit_test::ParseDataResult result = unit_test::parse_data(text, name);
  // The one error let through is the refusal of a plugin's uri. Another error means that the test
  // text itself is wrong, and it is reported with the source's name while the test goes on.
  for (const std::string& error : result.errors) {
    EXPECT_NE(error.find("cannot use this uri"), std::string::npos) << name << ": " << error;
  }
  // `text` stays empty, because it is searched for names only when a source has no summary.
  return {name, name, source_concepts(result.root), std::string()};
}

// Stands for a source that does not parse. With no summary, a word of the text may be a concept
// that the source makes, so a finding about such a word is held back.
CheckedSource unparsed(const std::string& name, const std::string& text) {
  return {name, name, std::nullopt, text};
}

// Each finding as "file(line,column) 0xCODE: message".
std::vector<std::string> said(const std::vector<CheckedSource>& sources,
                              const std::set<std::string>& outside = {"Sentence"},
                              bool missing_names = true) {
  // The defaults suit most tests: "Sentence" is the one name from outside the domain, and missing
  // concepts are asked for. `tests_say` is left out of the text, so these tests do not compare it.
  std::vector<std::string> out;
  for (const ConceptUseFinding& finding : check_concept_uses(sources, outside, missing_names)) {
    std::ostringstream line;
    line << finding.path << "(" << finding.line << "," << finding.column << ") 0x" << std::hex
         << finding.code << ": " << finding.message;
    out.push_back(line.str());
  }
  return out;
}

// One row of a table test: the sources in the order their rules run, and the findings expected, in
// order. An empty `said` means that nothing may be reported.
struct Case {
  const char* what;
  std::vector<CheckedSource> sources;
  // The beginning of each finding.
  std::vector<std::string> said;
  // A case that gives this field replaces the whole set, so it has to list "Sentence" again if it
  // wants to keep it.
  std::set<std::string> outside = {"Sentence"};
};

// Runs the cases in turn. The number of findings must match exactly, while each text is compared
// only by its beginning, so a case can stop before the part of a message it does not care about.
void expect(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> found = said(c.sources, c.outside);
    // The sizes are asserted before the loop, since the loop reads c.said[k] for each finding. On
    // a mismatch the assertion returns from this function, so the cases after the failing one do
    // not run.
    ASSERT_EQ(found.size(), c.said.size()) << ::testing::PrintToString(found);
    for (std::size_t k = 0; k < found.size(); ++k) EXPECT_THAT(found[k], StartsWith(c.said[k]));
  }
}

// A rule sees what its own group and the groups before it make; a concept
// that only a later group makes is said at the rule's use of it, with the
// rule that makes it first and both groups.
TEST(ConceptUseChecks, AConceptOnlyALaterGroupMakesIsSaidAtItsUse) {
  // The part of the message shared by the cases about 'City'. The cases about 'Town' and
  // 'Location' write theirs out, because the name stands in the middle of it.
  const std::string later = "0x20000: Concept 'City' is made only by rules that run after this one: ";
  // Columns count from 1 and point at the first letter of the name. In "  rule:{ <"in"> City }"
  // two blanks, "rule:{", a blank, the literal of six characters and a blank fill 16 columns, so
  // City is at 17; without the indent it is at 15. Cases with an empty list matter as much as the
  // others: a use in grammar of what conjecture makes gives nothing, though conjecture is written
  // later, and a City made in both grammar and the rules outside any namespace is seen by
  // entities, since grammar runs first.
  expect({
      {"a namespace before the rules outside any",
       {parsed("a.kav",
               "namespace entities {\n  rule:{ <\"in\"> City } = Place;\n}\n"
               "rule:{ <\"London\"> } = City;\n")},
       {"a.kav(2,17) " + later +
        "first by the rule at line 4 of a.kav, outside any namespace, a group that runs after "
        "this rule's, in namespace entities. Groups of rules run one after the other"}},
      {"the rules outside any namespace before another namespace",
       {parsed("a.kav", "rule:{ <\"in\"> City } = Place;\nnamespace zones {\n"
                        "  rule:{ <\"London\"> } = City;\n}\n")},
       {"a.kav(1,15) " + later +
        "first by the rule at line 3 of a.kav, in namespace zones, a group that runs after "
        "this rule's, outside any namespace."}},
      {"the fixed namespaces in their order, whatever the order written",
       {parsed("a.kav", "namespace grammar {\n  rule:{ <\"in\"> City } = Place;\n}\n"
                        "namespace conjecture {\n  rule:{ <\"Rome\"> } = City;\n}\n")},
       {}},
      {"other namespaces by name",
       {parsed("a.kav", "namespace bbb {\n  rule:{ <\"in\"> City } = Place;\n}\n"
                        "namespace aaa {\n  rule:{ <\"Rome\"> } = City;\n}\n"
                        "namespace ccc {\n  rule:{ <\"at\"> Town } = Place;\n}\n"
                        "namespace ddd {\n  rule:{ <\"Rome\"> } = Town;\n}\n")},
       {"a.kav(8,17) 0x20000: Concept 'Town' is made only by rules that run after this one: "
        "first by the rule at line 11 of a.kav, in namespace ddd"}},
      {"a namespace whose name begins with a fixed one and \"_\" runs with it",
       {parsed("a.kav", "namespace grammar {\n  rule:{ <\"in\"> City } = Place;\n}\n"
                        "namespace entities_more {\n  rule:{ <\"Rome\"> } = City;\n}\n")},
       {"a.kav(2,17) " + later +
        "first by the rule at line 5 of a.kav, in namespace entities_more, a group that runs "
        "after this rule's, in namespace grammar."}},
      {"one group sees its own concepts whatever their order",
       {parsed("a.kav", "rule:{ <\"in\"> Town } = Place;\nrule:{ <\"London\"> } = Town;\n")},
       {}},
      {"one group over two sources",
       {parsed("a.kav", "rule:{ <\"in\"> City } = Place;\n"),
        parsed("b.kav", "rule:{ <\"London\"> } = City;\n")},
       {}},
      {"the group of another source",
       {parsed("a.kav", "namespace entities {\n  rule:{ <\"in\"> City } = Place;\n}\n"),
        parsed("b.kav", "rule:{ <\"London\"> } = City;\n")},
       {"a.kav(2,17) " + later + "first by the rule at line 1 of b.kav, outside any namespace"}},
      {"a chain splits the rules around it into two groups",
       {parsed("a.kav", "rule:{ <\"in\"> City } = Place;\nchain [\n  rule:{ <\"x\"> } = Xx;\n]\n"
                        "rule:{ <\"London\"> } = City;\n")},
       {"a.kav(1,15) " + later +
        "first by the rule at line 5 of a.kav, outside any namespace, the part from line 5 of "
        "a.kav, a group that runs after this rule's, outside any namespace, the part from line 1 "
        "of a.kav."}},
      {"a chain is a group of its own",
       {parsed("a.kav", "chain [\n  rule:{ <\"in\"> City } = Place;\n]\n"
                        "rule:{ <\"London\"> } = City;\n")},
       {"a.kav(2,17) " + later +
        "first by the rule at line 4 of a.kav, outside any namespace, a group that runs after "
        "this rule's, in the chain at line 2 of a.kav (outside any namespace)."}},
      {"lexicons run before every group",
       {parsed("a.kav", "namespace conjecture {\n  rule:{ <\"in\"> City } = Place;\n}\n"
                        "lexicon:{ London } = City;\n")},
       {}},
      {"the first maker in run order counts",
       {parsed("a.kav", "namespace entities {\n  rule:{ <\"in\"> City } = Place;\n}\n"
                        "rule:{ <\"London\"> } = City;\n"
                        "namespace grammar {\n  rule:{ <\"Rome\"> } = City;\n}\n")},
       {}},
      {"what an on statement makes comes with its concept",
       {parsed("a.kav", "on City :{ map=Location };\n"
                        "namespace entities {\n  rule:{ <\"in\"> Location } = Place;\n}\n"
                        "rule:{ <\"London\"> } = City;\n")},
       {"a.kav(3,17) 0x20000: Concept 'Location' is made only by rules that run after this one: "
        "first by the rule at line 5 of a.kav (through the on statement of 'City'), outside any "
        "namespace"}},
      {"an on statement of a lexicon's concept",
       {parsed("a.kav", "on City :{ map=[Location, Place] };\nlexicon:{ London } = City;\n"
                        "namespace conjecture {\n  rule:{ <\"in\"> Place } = Where;\n}\n")},
       {}},
      {"a capture and a memento make concepts too",
       {parsed("a.kav", "rule:{ <\"in\"> Where Dest } = Place;\n"
                        "rule:{ <\"to\"> { <+init-cap> } = Where } = Go;\n"
                        "rule:{ <\"x\"> } = kav::has_memento@(concept=\"Dest\", topic=\"t\");\n")},
       {}},
      {"a plugin that runs before may make any concept",
       {parsed("a.kav", "namespace grammar {\n  rule:{ <\"New\"> } = ::sample::mod::mark;\n}\n"
                        "namespace entities {\n  rule:{ <\"in\"> City } = Place;\n}\n"
                        "rule:{ <\"London\"> } = City;\n")},
       {}},
      {"a plugin that runs after may not",
       {parsed("a.kav", "namespace entities {\n  rule:{ <\"in\"> City } = Place;\n}\n"
                        "rule:{ <\"London\"> } = City;\n"
                        "namespace zones {\n  rule:{ <\"New\"> } = ::sample::mod::mark;\n}\n")},
       {"a.kav(2,17) " + later}},
  });
}

// A concept that nothing makes is said at every use, with the nearest name
// that is made.
TEST(ConceptUseChecks, AConceptNothingMakesIsSaidAtEveryUse) {
  // The wording for a use in a rule body, "nothing here matches it". A name used elsewhere gets
  // "nothing here applies to it" instead, which the next test relies on.
  const std::string missing = "0x800: Concept 'Staton' is made by no rule or lexicon of the domain "
                              "or of its dependencies, so nothing here matches it";
  // In the case with captures and brackets the four places are the four times Staton is written in
  // one rule: in the capture at column 10, in the negation at 28, in the alternative at 38 and in
  // the brackets at 63. The Station before the bracket is made by the lexicon and gives nothing.
  // The source that does not parse lacks its closing semicolon, and it silences the finding only
  // because its text contains the word Staton.
  expect({
      {"the nearest name",
       {parsed("a.kav", "lexicon:{ Paddington } = Station;\nrule:{ <\"at\"> Staton } = Where;\n")},
       {"a.kav(2,15) " + missing + "; did you mean 'Station'?"}},
      {"none near",
       {parsed("a.kav", "rule:{ <\"at\"> Staton } = Where;\n")},
       {"a.kav(1,15) " + missing + "; to match the word itself, write it as a literal, "
                                   "<\"Staton\">"}},
      {"inside captures, groups, negations and brackets, each use",
       {parsed("a.kav", "lexicon:{ Paddington } = Station;\n"
                        "rule:{ { Staton } = Cap !( Staton ) (Staton | <\"x\">) Station[ Staton ] } = Where;\n")},
       {"a.kav(2,10) " + missing, "a.kav(2,28) " + missing, "a.kav(2,38) " + missing,
        "a.kav(2,63) " + missing}},
      {"a source that does not parse may make it",
       {parsed("a.kav", "rule:{ <\"at\"> Staton } = Where;\n"),
        unparsed("b.kav", "lexicon:{ Paddington } = Staton\n")},
       {}},
      {"a plugin may make it",
       {parsed("a.kav", "rule:{ <\"at\"> Staton } = Where;\n"
                        "rule:{ <\"New\"> } = ::sample::mod::mark;\n")},
       {}},
      {"an on statement's plugin may make it",
       {parsed("a.kav", "lexicon:{ London } = City;\non City :{ map=::sample::mod::mark };\n"
                        "rule:{ <\"at\"> Staton } = Where;\n")},
       {}},
      {"what the dependencies output and the imports name",
       {parsed("a.kav", "rule:{ City Imported Sentence } = Where;\n")},
       {},
       {"Sentence", "City", "Imported"}},
      {"a pattern of names that a dependency outputs",
       {parsed("a.kav", "rule:{ City } = Where;\n")},
       {},
       {"Sentence", "Ci.*"}},
  });
  // Left to the rule tests, which say it as an error.
  EXPECT_TRUE(said({parsed("a.kav", "rule:{ <\"at\"> Staton } = Where;\n")}, {"Sentence"}, false)
                  .empty());
}

// A concept named outside a rule body, where something must make it for
// what names it to apply, is said as one named in a body is: at the name,
// with the nearest name that is made; and not when a lexicon, a rule or
// what comes from outside the domain makes it.
TEST(ConceptUseChecks, AConceptNamedOutsideARuleBodyThatNothingMakesIsSaid) {
  // Stops before the words that follow "dependencies", so a case adds the ending only where it
  // tests the suggestion.
  const auto missing = [](const std::string& place, const std::string& name) {
    return place + " 0x800: Concept '" + name +
           "' is made by no rule or lexicon of the domain or of its dependencies";
  };
  const std::string town = "lexicon:{ York } = Town;\n";
  // For a name inside a string the column is that of the opening quote: in "rule:{ <"in"> Town } =
  // Place@(inherit="Twn[1]")" the quote is at column 39 and the T at 40. For an on statement it is
  // the name itself, as at column 4 after "on ". Several forms must give nothing: an inherit of
  // "true", a value built with f"...", a function's argument between slashes, and an inherit value
  // with a namespace or in another script. The last kind differs from a function's argument, where
  // "Πόλη", " Town" and "Town.x" are each reported as missing.
  expect({
      {"the concept of an inherit setting",
       {parsed("a.kav", town + "rule:{ <\"in\"> Town } = Place@(inherit=\"Twn[1]\");\n")},
       {missing("a.kav(2,39)", "Twn") + ", so nothing here applies to it; did you mean 'Town'?"}},
      {"an inherit setting of one key, of a capture's concept",
       {parsed("a.kav", town + "rule:{ <\"in\"> { Town } = Where@(inherit = \"Twn[2].country\") } = Place;\n")},
       {missing("a.kav(2,43)", "Twn")}},
      {"the names of an on statement, not what it maps to",
       {parsed("a.kav", "lexicon:{ Paddington } = Station;\non Stattion :{ map = Foo };\n")},
       {missing("a.kav(2,4)", "Stattion") + ", so nothing here applies to it; did you mean 'Station'?"}},
      {"each name of an on statement on its own",
       {parsed("a.kav", town + "on Town,\n   Cty :{ scope=\"sentence\" };\n")},
       {missing("a.kav(3,4)", "Cty")}},
      {"the settings of a lexicon's and an on statement's concepts",
       {parsed("a.kav", town + "lexicon:{ London } = City@(inherit=\"Twn[1]\");\n"
                        "on Town :{ map=Place@(inherit=\"Cty[1]\") };\n")},
       {missing("a.kav(2,36)", "Twn"), missing("a.kav(3,31)", "Cty") + ", so nothing here applies to it; did you mean 'City'?"}},
      {"the concepts the built-in functions take",
       {parsed("a.kav", town +
                            "rule:{ Town <\"x\"> } = kav::inherit@(from=\"Twn\", to=\"Town\");\n"
                            "rule:{ Town <\"y\"> } = kav::push_att@(from=\"Town\", to=\"Plce\");\n"
                            "rule:{ Town <\"z\"> } = kav::filter@(concept=\"Twon\");\n"
                            "rule:{ Town <\"w\"> } = kav::delete@(concept=\"/Tw.*/\");\n")},
       {missing("a.kav(2,42)", "Twn"), missing("a.kav(3,54)", "Plce"),
        missing("a.kav(4,44)", "Twon")}},
      {"what is made needs no word",
       {parsed("a.kav", town + "rule:{ <\"in\"> Town } = Place@(inherit=\"Town[1]\");\n"
                        "rule:{ <\"at\"> Town } = Spot@(inherit=\"true\", from=\"Nowhere[1]\");\n"
                        "rule:{ <\"by\"> } = Near@(inherit=f\"{capture.stem}[1]\");\n"
                        "on Town, Place :{ map=Where@(inherit=\"Place[1]\") };\n"
                        "on Outer :{ scope=\"sentence\" };\non Spotted :{ scope=\"sentence\" };\n")},
       {},
       {"Sentence", "Outer", "Spot.*"}},
      {"an inherit setting of a concept only a later group makes",
       {parsed("a.kav", "namespace entities {\n  rule:{ <\"in\"> <\"x\"> } = Place@(inherit=\"City[1]\");\n}\n"
                        "rule:{ <\"London\"> } = City;\n")},
       {"a.kav(2,42) 0x20000: Concept 'City' is made only by rules that run after this one"}},
      {"a plugin may make it",
       {parsed("a.kav", "on Stattion :{ map = Foo };\nrule:{ <\"New\"> } = ::sample::mod::mark;\n")},
       {}},
      // What the setting does not take is said by its own check, once.
      {"an inherit value the setting does not take",
       {parsed("a.kav", town + "rule:{ <\"in\"> Town } = Place@(inherit=\"entities::Town[1]\");\n"
                        "rule:{ <\"at\"> Town } = Spot@(inherit=\"Πόλη[1]\");\n")},
       {}},
      // An argument taken as a name that no concept name can be (another
      // script, blanks) applies to nothing.
      {"a function's argument no concept can be named",
       {parsed("a.kav", town + "rule:{ Town <\"z\"> } = kav::filter@(concept=\"Πόλη\");\n"
                        "rule:{ Town <\"w\"> } = kav::delete@(concept=\" Town\");\n"
                        "rule:{ Town <\"v\"> } = kav::push_att@(from=\"Town\", to=\"Town.x\");\n")},
       {missing("a.kav(2,44)", "Πόλη"), missing("a.kav(3,44)", " Town"),
        missing("a.kav(4,54)", "Town.x")}},
  });
  // None near: no literal stands for what an on statement names.
  EXPECT_EQ(said({parsed("a.kav", "on Zqxw :{ scope=\"sentence\" };\n")}),
            std::vector<std::string>{missing("a.kav(1,4)", "Zqxw") + ", so nothing here applies to it"});
}

// The summaries that the twin keeps read back as they were written.
TEST(SourceConcepts, TheTwinsRecordReadsBack) {
  // One source with each kind of thing a summary records: a rule in a chain within a namespace,
  // with a capture, then a lexicon, an on statement with a name and a plugin in its map, and a
  // rule that calls a plugin.
  const CheckedSource a = parsed(
      "a.kav", "namespace entities {\n  chain [\n    rule:{ <\"in\"> { City } = Here } = Place;\n  ]\n}\n"
               "lexicon:{ London } = City;\non City, Town :{ map=[Location, ::p::m::f] };\n"
               "rule:{ <\"x\"> } = ::sample::mod::mark;\n");
  // Stops the test here if there is no summary, since the next line dereferences the optional.
  ASSERT_TRUE(a.concepts);
  const SourceConcepts& summary = *a.concepts;
  // Only the two rules count; the lexicon and the on statement are not in this list.
  ASSERT_EQ(summary.rules.size(), 2u);
  EXPECT_EQ(summary.rules[0].spaces, std::vector<std::string>{"entities"});
  // Chains are numbered from 0 within the source, and this rule stands in the first one.
  EXPECT_EQ(summary.rules[0].chain, 0);
  // The concept of the rule itself comes first, then that of the capture inside its body.
  EXPECT_EQ(summary.rules[0].makes, (std::vector<std::string>{"Place", "Here"}));
  // City is the single use: the literal "in" names no concept, and Place and Here are made, not
  // used.
  ASSERT_EQ(summary.rules[0].uses.size(), 1u);
  EXPECT_EQ(summary.rules[0].uses[0].name, "City");
  EXPECT_EQ(summary.rules[0].uses[0].line, 3);
  // The plugin is marked twice, on the rule that calls it and on the source as a whole. The rule's
  // mark lets the check tell a plugin that runs before a use from one that runs after it.
  EXPECT_TRUE(summary.rules[1].plugin);
  EXPECT_TRUE(summary.plugin);
  // Each name of the on statement is paired with each plain name of its map, so two names and one
  // Location give two pairs. The plugin ::p::m::f gives no pair.
  EXPECT_EQ(summary.maps, (std::vector<std::pair<std::string, std::string>>{
                              {"City", "Location"}, {"Town", "Location"}}));

  zel::testing::ScratchFolder folder;
  const fs::path file = folder.path() / "twin";
  {
    // The handle that writes lives only in this block, so the file is closed before it is opened
    // again for reading. What is read then comes from the file and not from an open connection.
    auto db = afst::serialization::open_file(file);
    ASSERT_TRUE(afst::serialization::create_cbf_table(db.get()));
    // An empty summary is stored as well: a source that makes and uses nothing must still read
    // back as known, which is different from having no summary.
    store_source_concepts(db.get(), {{"a.kav", summary}, {"b.kav", SourceConcepts()}});
  }
  auto db = afst::serialization::open_file_read(file);
  const auto read = load_source_concepts(db.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 2u);
  EXPECT_TRUE(read->at("a.kav") == summary);
  EXPECT_TRUE(read->at("b.kav") == SourceConcepts());
  // With no twin at all the load gives nothing instead of failing.
  EXPECT_FALSE(load_source_concepts(nullptr));
}

// Compiles the sources of the folder "dom" into a domain file in that same folder. The scratch
// folder lasts for the whole test, so a second compile finds the domain and the twin of the first.
class ConceptUseCompileTest : public ::testing::Test {
 protected:
  // Takes the options that differ from a plain build and gives back the parsed report. The
  // compiler's entry point takes and returns JSON as text, hence the dump and the parse.
  json compile(const json& extra) const {
    json options = {{"domains", folder.str("dom")},
                    {"output_file", dom().string()},
                    {"language", "english"},
                    {"morvik", zel::testing::test_language_folder().string()}};
    // A key of `extra` replaces the same key above, and a new one is added, so a test can change
    // one option and keep the rest.
    options.update(extra);
    return json::parse(build_domain(options.dump()));
  }
  // Adding kTwinSuffix to this path gives the path of the twin, which the tests open to read or
  // change its records.
  fs::path dom() const { return folder.path() / "dom" / "domain.dom"; }

  // The report's findings of this check, as diagnostics_of gives them.
  static std::vector<std::string> concept_findings(const json& report) {
    // Picks the lines by the words "Concept '", which the errors of the rule tests also contain.
    // That is what lets a test see whether a missing concept is said once or twice.
    std::vector<std::string> out;
    for (const std::string& line : testing::diagnostics_of(report)) {
      if (line.find("Concept '") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  zel::testing::ScratchFolder folder;
};

const char kUses[] =
    "namespace entities {\n  rule:{ <\"in\"> City } = Place;\n}\n"
    "rule:{ <\"London\"> } = City;\nlexicon:{ Paddington } = Station;\n"
    "rule:{ <\"at\"> Staton } = Where;\n";

// Every compilation that parses the sources, or finds the domain what they
// say, says the concepts its rules cannot see.
TEST_F(ConceptUseCompileTest, EveryCompilationSaysThem) {
  // The source is written once and stays as it is, so the second build below meets a domain that
  // already says what its source says.
  folder.write("dom/a.kav", kUses);
  const std::vector<std::string> expected = {
      "a.kav(2,17) warning 0x20000: Concept 'City' is made only by rules that run after this "
      "one: first by the rule at line 4 of a.kav",
      "a.kav(6,15) warning 0x800: Concept 'Staton' is made by no rule or lexicon of the domain "
      "or of its dependencies, so nothing here matches it; did you mean 'Station'?"};
  // `succeeds` is the expected result of the compilation: the findings are warnings and do not
  // make it fail. The assertion on the size leaves only this lambda, so the later blocks still
  // run.
  const auto check = [&expected](const json& report, bool succeeds) {
    SCOPED_TRACE(report.dump());
    EXPECT_EQ(report["return"], succeeds);
    const std::vector<std::string> found = concept_findings(report);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t k = 0; k < found.size(); ++k) EXPECT_THAT(found[k], StartsWith(expected[k]));
  };
  {
    SCOPED_TRACE("a full build");
    check(compile(json::object()), true);
  }
  {
    SCOPED_TRACE("the domain as its sources say");
    check(compile(json::object()), true);
  }
  {
    SCOPED_TRACE("a twin of a version that kept no summaries");
    {
      // As that version left it: its records and their digests.
      auto twin = afst::serialization::open_file(dom().string() + kTwinSuffix);
      // Both records have to go. With the findings left in place they could be given again as
      // recorded, and the summaries would never be needed.
      ASSERT_TRUE(afst::serialization::delete_binary_data(twin.get(), kSourceConceptsRecord));
      ASSERT_TRUE(afst::serialization::delete_binary_data(twin.get(), kConceptFindingsRecord));
      // The digests are stored after the deletions, so that they describe the records that remain.
      // The block then closes the twin before the compilation opens it.
      kavero::store_record_digests(twin.get());
    }
    check(compile(json::object()), true);
    auto twin = afst::serialization::open_file_read(dom().string() + kTwinSuffix);
    // A build would have written the summaries again. That the record is still absent shows that
    // the findings came from parsing the sources, with the domain left as it was.
    EXPECT_FALSE(afst::serialization::has_binary_data(twin.get(), kSourceConceptsRecord))
        << "the domain was not built again";
  }
  {
    SCOPED_TRACE("a parse-only check");
    check(compile({{"parse_only", true}}), true);
  }
  {
    SCOPED_TRACE("beside a source that does not parse");
    // The rule lacks its closing semicolon. Its text contains neither City nor Staton, so it
    // cannot be what makes them, and the findings of a.kav stay the same.
    folder.write("dom/b.kav", "rule:{ <\"x\"> } = Broken\n");
    check(compile(json::object()), false);
    check(compile({{"parse_only", true}}), false);
    // The broken source is removed so that the next compilation has only a.kav to read.
    fs::remove(folder.path() / "dom" / "b.kav");
  }
  {
    SCOPED_TRACE("the codes silence them");
    // The value is the two codes combined: 0x20000 | 0x800 = 0x20800.
    const json report = compile({{"force", true}, {"ignore_codes", "0x20800"}});
    EXPECT_TRUE(concept_findings(report).empty()) << report.dump();
  }
}

// With the rule tests a missing concept is their error, said once; a
// concept of a later group is said as in any compilation.
TEST_F(ConceptUseCompileTest, TheRuleTestsSayAMissingConceptOnce) {
  folder.write("dom/a.kav", kUses);
  // The same source as in the test before, so the difference in the second finding comes from the
  // option alone.
  const json report = compile({{"unit_test", true}});
  const std::vector<std::string> found = concept_findings(report);
  // Two and not three: the check leaves out its own warning for Staton, which is a name in a rule
  // body, when the rule tests report it.
  ASSERT_EQ(found.size(), 2u) << report.dump();
  EXPECT_THAT(found[0], StartsWith("a.kav(2,17) warning 0x20000: Concept 'City' is made only"));
  // An error of the rule tests at the very place where the check would warn. It shows no code
  // here, where the warning above has 0x20000.
  EXPECT_THAT(found[1], StartsWith("a.kav(6,15) error:  Concept 'Staton' is not found"));
}

// The names outside the rule bodies are said by every compilation alike:
// a full build, one that finds the domain what its sources say, an
// incremental build that takes the source as it is (its summary from the
// twin), one over a twin of the version whose records did not hold them,
// and one with the rule tests, which do not say them.
TEST_F(ConceptUseCompileTest, NamesOutsideTheRuleBodiesAreSaidByEveryCompilation) {
  folder.write("dom/a.kav",
               "lexicon:{ York } = Town;\nlexicon:{ Paddington } = Station;\n"
               "rule:{ <\"in\"> Town } = Place@(inherit=\"Twn[1]\");\n"
               "on Stattion :{ map = Foo };\n"
               "rule:{ Town <\"z\"> } = kav::filter@(concept=\"Πόλη\");\n");
  // A second source without findings. Changing it alone makes a build necessary while a.kav can be
  // taken as it is.
  folder.write("dom/b.kav", "rule:{ <\"at\"> Town } = At;\n");
  const std::vector<std::string> expected = {
      "a.kav(3,39) warning 0x800: Concept 'Twn' is made by no rule or lexicon of the domain or "
      "of its dependencies, so nothing here applies to it; did you mean 'Town'?",
      "a.kav(4,4) warning 0x800: Concept 'Stattion' is made by no rule or lexicon of the domain "
      "or of its dependencies, so nothing here applies to it; did you mean 'Station'?",
      "a.kav(5,44) warning 0x800: Concept 'Πόλη' is made by no rule or lexicon of the domain "
      "or of its dependencies, so nothing here applies to it"};
  // Compares whole lines, not beginnings, so the last finding also has to end without a
  // suggestion. The same list is expected after each step below.
  const auto check = [&expected](const json& report) {
    SCOPED_TRACE(report.dump());
    EXPECT_EQ(report["return"], true);
    EXPECT_EQ(concept_findings(report), expected);
  };
  // Rewrites the twin's summaries and findings records as `change` makes
  // them, as an earlier version would have written them.
  const auto rewrite_twin = [this](const std::function<void(json&, json&)>& change) {
    namespace ser = afst::serialization;
    // The handle is closed when this lambda returns, before the compilation that follows reads the
    // twin.
    auto twin = ser::open_file(dom().string() + kTwinSuffix);
    // The bytes of the record are the second part of what is returned; they hold the JSON text.
    const auto read = [&](const char* name) {
      const ser::BinaryData record = ser::get_binary_data(twin.get(), name);
      return json::parse(record.second.begin(), record.second.end());
    };
    const auto write = [&](const char* name, const json& value) {
      const std::string data = value.dump();
      ser::store_binary_data(twin.get(), name, std::string(), data.data(), data.size());
    };
    // Both records are read before the change and written after it, so `change` can keep the two
    // consistent with each other.
    json summaries = read(kSourceConceptsRecord);
    json findings = read(kConceptFindingsRecord);
    change(summaries, findings);
    write(kSourceConceptsRecord, summaries);
    write(kConceptFindingsRecord, findings);
    // Comes after the writes, as the digests must be those of the changed records.
    kavero::store_record_digests(twin.get());
  };
  // The findings without those whose message names one of `names`.
  const auto drop_findings = [](json& findings, const std::vector<std::string>& names) {
    // `list` refers to the array inside `findings`, so assigning to it at the end changes the
    // caller's value.
    for (auto& [key, list] : findings["findings"].items()) {
      json kept = json::array();
      for (const json& entry : list) {
        bool named = false;
        for (const std::string& name : names) {
          // Entry 3 is the message, after line, column and code. The quotes keep a name from
          // matching inside a longer one. A suggestion is quoted too, so dropping 'Town' would
          // also drop the finding that suggests it.
          named = named || entry[3].get<std::string>().find("'" + name + "'") != std::string::npos;
        }
        if (!named) kept.push_back(entry);
      }
      list = kept;
    }
  };
  // The twin's records as the earlier version wrote them: the summaries
  // without the names outside the bodies, the findings without a version,
  // of the names of rule bodies only.
  const auto as_earlier_version = [&] {
    // The three expected names are taken out of both records, so a compilation that merely
    // repeated the twin would report nothing. For the check to pass they have to be found from
    // a.kav again.
    rewrite_twin([&](json& summaries, json& findings) {
      for (auto& [key, source] : summaries.items()) {
        source.erase("version");
        source.erase("named");
        for (json& rule : source["rules"]) {
          // Entry 6 of a rule holds the names outside its body. A rule may be written without it,
          // so the size is tested first.
          if (rule.size() > 6) rule.erase(6);
        }
      }
      findings.erase("version");
      drop_findings(findings, {"Twn", "Stattion", "Πόλη"});
      for (auto& [key, list] : findings["findings"].items()) {
        // Removes the last of the five entries, which says whether the rule tests report the
        // finding, and leaves line, column, code and message.
        for (json& entry : list) entry.erase(4);
      }
    });
  };
  // The twin's records as the version before wrote them: the summaries
  // without a version and without the names that no concept can have, the
  // findings of version 1 without them.
  const auto as_version_before = [&] {
    rewrite_twin([&](json& summaries, json& findings) {
      // The first entry of a use is its name. The kept uses are collected in a new array because
      // erasing from an array while walking over it would upset the iteration.
      const auto drop_greek = [](json& uses) {
        json kept = json::array();
        for (const json& use : uses) {
          if (use[0] != "Πόλη") kept.push_back(use);
        }
        uses = kept;
      };
      for (auto& [key, source] : summaries.items()) {
        source.erase("version");
        // Where a source has no "named", this access adds a null, which is walked over as empty,
        // and the key ends as an empty array.
        drop_greek(source["named"]);
        for (json& rule : source["rules"]) {
          if (rule.size() > 6) drop_greek(rule[6]);
        }
      }
      findings["version"] = 1;
      // Only one of the three findings is missing now. Repeating this record would give two lines,
      // and the comparison with three would fail.
      drop_findings(findings, {"Πόλη"});
    });
  };
  {
    SCOPED_TRACE("a full build");
    // Writes the domain and the twin that the steps below reuse or rewrite, so this step has to
    // come first.
    check(compile(json::object()));
  }
  {
    SCOPED_TRACE("the domain as its sources say");
    check(compile(json::object()));
  }
  {
    SCOPED_TRACE("an incremental build that takes a.kav as it is");
    // The added rule makes the domain differ from its sources, so it is built again, while a.kav
    // is untouched. Town is made by a.kav's lexicon, so the new rule adds no finding.
    folder.write("dom/b.kav", "rule:{ <\"at\"> Town } = At;\nrule:{ <\"by\"> Town } = By;\n");
    check(compile(json::object()));
  }
  {
    SCOPED_TRACE("the domain as its sources say, over a twin of the earlier version");
    // No source has changed since the last build, so only the records of the twin are old.
    as_earlier_version();
    check(compile(json::object()));
  }
  {
    SCOPED_TRACE("an incremental build over a twin of the earlier version");
    as_earlier_version();
    // Goes back to the first text of b.kav. The steps take the two texts in turn, so each time the
    // source differs from what the last build saw; writing the same text again would leave nothing
    // to build.
    folder.write("dom/b.kav", "rule:{ <\"at\"> Town } = At;\n");
    check(compile(json::object()));
  }
  {
    SCOPED_TRACE("the domain as its sources say, over a twin of the version before");
    as_version_before();
    check(compile(json::object()));
  }
  {
    SCOPED_TRACE("an incremental build over a twin of the version before");
    as_version_before();
    // The longer text again, for the same reason.
    folder.write("dom/b.kav", "rule:{ <\"at\"> Town } = At;\nrule:{ <\"by\"> Town } = By;\n");
    check(compile(json::object()));
  }
  {
    SCOPED_TRACE("a parse-only check");
    check(compile({{"parse_only", true}}));
  }
  {
    SCOPED_TRACE("with the rule tests");
    // The names are outside rule bodies, so the check still warns of them under "unit_test", in
    // the same words, and the compilation still succeeds.
    check(compile({{"unit_test", true}, {"force", true}}));
  }
}

// The concepts of the dependencies are seen by every rule; with a
// dependency that cannot be found, nothing is said.
TEST_F(ConceptUseCompileTest, TheDependenciesConceptsAreSeen) {
  // The dependency makes Staton, the concept that kUses uses and does not make.
  folder.write("dep/a.kav", "lexicon:{ Paddington } = Staton;\n");
  const json built = json::parse(build_domain(
      json{{"domains", folder.str("dep")}, {"output_file", folder.str("dep/domain.dom")}}.dump()));
  // Without a built dependency the steps below would test nothing, so the test ends here if the
  // build fails.
  ASSERT_EQ(built["return"], true) << built.dump();
  folder.write("dom/a.kav", kUses);
  folder.write("dom/domain.dom_info",
               json{{"dependencies", {folder.str("dep/domain.dom")}}}.dump());
  std::vector<std::string> found = concept_findings(compile(json::object()));
  // Staton is no longer missing. City is still reported, since the dependency does not make it and
  // the order of the domain's own groups has not changed.
  ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
  EXPECT_THAT(found[0], StartsWith("a.kav(2,17) warning 0x20000: Concept 'City'"));

  // The domain stays what its sources say; what the dependency makes now
  // is what counts.
  folder.write("dep/a.kav", "lexicon:{ Paddington } = Stop;\n");
  // The dependency is built again with Stop in place of Staton, while the sources of "dom" are
  // untouched.
  ASSERT_EQ(json::parse(build_domain(json{{"domains", folder.str("dep")},
                                          {"output_file", folder.str("dep/domain.dom")}}
                                         .dump()))["return"],
            true);
  // The names from outside differ from those the findings were recorded against, so they are found
  // again and Staton is now missing, as the second of two.
  found = concept_findings(compile(json::object()));
  ASSERT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
  EXPECT_THAT(found[1], StartsWith("a.kav(6,15) warning 0x800: Concept 'Staton'"));

  // Here even the finding about City goes, though it concerns only rules of the domain: a City
  // from the dependency that is not found could be what the rule sees.
  folder.write("dom/domain.dom_info", R"({"dependencies": ["nowhere"]})");
  found = concept_findings(compile(json::object()));
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// A dependency loads its own dependencies, and its helpers (the concepts
// its description does not output) stand in the document when the rules
// of the domain that depends on it run: the rules see them all, so none of
// them is said to be made by nothing. Each domain is read once, also
// where dependencies form a cycle.
TEST_F(ConceptUseCompileTest, WhatADependencyAndItsOwnDependenciesMakeIsSeen) {
  // Builds the folder `name` into its own domain.dom. The assertion leaves only this lambda, so a
  // failed build is reported and the test goes on.
  const auto build_folder = [this](const char* name) {
    const json built = json::parse(build_domain(
        json{{"domains", folder.str(name)},
             {"output_file", folder.str(std::string(name) + "/domain.dom")}}
            .dump()));
    ASSERT_EQ(built["return"], true) << built.dump();
  };
  // The chain is dom, dep, deep. Staton is made at its far end, and reaches the rules of "dom"
  // only through the dependency's own dependency.
  folder.write("deep/a.kav", "lexicon:{ Paddington } = Staton;\n");
  // Names dep/domain.dom as a dependency, while "dep" names deep/domain.dom below: this closes the
  // cycle. At this point "dep" is not built yet, and the build of "deep" is still expected to
  // succeed.
  folder.write("deep/domain.dom_info",
               json{{"dependencies", {folder.str("dep/domain.dom")}}}.dump());
  build_folder("deep");
  folder.write("dep/a.kav", "rule:{ <\"York\"> } = Town;\nlexicon:{ Euston } = Terminus;\n");
  // The description lists Town only, so Terminus is made by "dep" without being part of its
  // output.
  folder.write("dep/domain.dom_info",
               json{{"concepts", {"Town"}}, {"dependencies", {folder.str("deep/domain.dom")}}}
                   .dump());
  build_folder("dep");
  folder.write("dom/a.kav", std::string(kUses) + "rule:{ <\"to\"> Terminus } = ToTerminus;\n");
  folder.write("dom/domain.dom_info",
               json{{"dependencies", {folder.str("dep/domain.dom")}}}.dump());
  // A full build and a check that only parses must see the same outside names.
  for (const json& options : {json::object(), json{{"parse_only", true}}}) {
    SCOPED_TRACE(options.dump());
    const std::vector<std::string> found = concept_findings(compile(options));
    // The one finding left is City. Staton comes from "deep" and Terminus from "dep", so neither
    // may be reported as missing.
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
    EXPECT_THAT(found[0], StartsWith("a.kav(2,17) warning 0x20000: Concept 'City'"));
  }
}

// What a build found reads back from the twin as it was written.
TEST(ConceptFindingsRecord, ReadsBackAsWritten) {
  zel::testing::ScratchFolder folder;
  const fs::path dom = folder.path() / "domain.dom";
  // The keys are made for the domain file's path; the same object writes and reads, so that a name
  // in the record leads back to the path it came from.
  const SourceKeys keys(dom);
  // The folder is resolved first, as the scratch folder may lie behind a symbolic link. The path
  // read back is compared with this one letter by letter.
  const std::string a = fs::weakly_canonical(folder.path()).string() + "/a.kav";
  ConceptFindings found;
  found.outside = {"Sentence", "Ci.*"};
  // One source lies in the folder of the domain file and the other outside it, so that both kinds
  // of path are taken through the keys and back. `tests_say` keeps its default and is not
  // compared.
  found.findings = {{a, 2, 17, "Concept 'City' ...", kLaterGroupCode},
                    {"/elsewhere/b.kav", 1, 3, "Concept 'Xx' ...", kMissingConceptCode}};
  auto db = afst::serialization::open_file(folder.path() / "twin");
  ASSERT_TRUE(afst::serialization::create_cbf_table(db.get()));
  // The table has to exist before this call, which is why it is created just above.
  store_concept_findings(db.get(), keys, found);
  std::optional<ConceptFindings> read = load_concept_findings(db.get(), keys);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->outside, found.outside);
  ASSERT_EQ(read->findings.size(), 2u);
  // By source, in the order of their names.
  std::swap(read->findings[0], read->findings[1]);
  // Runs after the swap, which puts the two findings back in the order they were given: the record
  // returns "/elsewhere/b.kav" first.
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(read->findings[k].message, found.findings[k].message);
    EXPECT_EQ(read->findings[k].line, found.findings[k].line);
    EXPECT_EQ(read->findings[k].column, found.findings[k].column);
    EXPECT_EQ(read->findings[k].code, found.findings[k].code);
  }
  // The paths are compared apart from the other fields, against the full paths and not the names
  // used in the record.
  EXPECT_EQ(read->findings[0].path, a);
  EXPECT_EQ(read->findings[1].path, "/elsewhere/b.kav");
  // None found (no dependency): no record.
  store_concept_findings(db.get(), keys, std::nullopt);
  // Storing nothing must remove the record written above. If it stayed, findings made against
  // dependencies that can no longer be found would be given again.
  EXPECT_FALSE(load_concept_findings(db.get(), keys));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
