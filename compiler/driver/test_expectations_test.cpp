/*
 * Checks how expected results are read from text, matched against the concepts of a document and
 * reported. A value such as "New York = City" becomes an ExpectedResult, CollectConcepts gathers
 * the concepts of a hand-built document with the text they cover, and collect_results sets found
 * and warnings on the expectations. The Verdicts tests leave matching out: they fill a TestCase by
 * hand, pass it to LOG_TEST_RESULTS and read the diagnostics back from the sink of "a.kav".
 */
#include "compiler/driver/test_expectations.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client_document_testutil.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"

namespace zel {
namespace compiler {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// What follows the last "=" is the uri, what precedes it the text, which loses outer blanks but
// keeps inner ones; the id is the text without blanks. So " New York=City " gives "New York",
// "NewYork" and "City". Without an "=" the uri stays empty.
TEST(ExpectedResult, DecoratorValues) {
  struct Case {
    const char* value;
    const char* text;
    const char* id;
    const char* uri;
  };
  // The bytes E2 80 99 are the UTF-8 form of the typographic apostrophe U+2019: the text keeps
  // them, while the id has the plain one.
  const Case cases[] = {
      {"New   York = City", "New   York", "NewYork", "City"},
      {" New York=City ", "New York", "NewYork", "City"},
      {"a = b = Equation", "a = b", "a=b", "Equation"},  // the last "=" splits
      {"Paris", "Paris", "Paris", ""},
      {"\tParis\n=\tCity\r", "Paris", "Paris", "City"},
      {"don\xE2\x80\x99t = Negation", "don\xE2\x80\x99t", "don't", "Negation"},
      {"= City", "", "", "City"},
      // The form the report writes a verdict in: words in braces, a ";".
      {"{ London } = Place", "London", "London", "Place"},
      {"{New York}=City;", "New York", "NewYork", "City"},
      {" { a = b } = Equation ; ", "a = b", "a=b", "Equation"},
      {"{ Paris }", "Paris", "Paris", ""},
  };
  for (const Case& c : cases) {
    const ExpectedResult result(c.value);
    EXPECT_EQ(result.text, c.text) << c.value;
    EXPECT_EQ(result.id, c.id) << c.value;
    EXPECT_EQ(result.uri, c.uri) << c.value;
    EXPECT_FALSE(result.found);
  }
}

// Given a separate uri, the constructor does not trim the text, and it straightens the typographic
// quote in the text as well as in the id, unlike the one-argument form.
TEST(ExpectedResult, WholeSentenceKeepsItsBlanksAndStraightensQuotes) {
  const ExpectedResult result(" It\xE2\x80\x99s  New York.", "City");
  EXPECT_EQ(result.text, " It's  New York.");
  EXPECT_EQ(result.id, "It'sNewYork.");
  EXPECT_EQ(result.uri, "City");
}

TEST(ExpectedResult, IdentifierTrimsInPlace) {
  // Control characters at the ends are trimmed like blanks; the inner tab is dropped only from the
  // returned id. The blank after \x01 also ends the escape, which would otherwise take in the "a"
  // as a hexadecimal digit.
  std::string text = "\x01 a\tb c \x0D ";
  EXPECT_EQ(make_string_identifier(text), "abc");
  EXPECT_EQ(text, "a\tb c");
}

TEST(ExpectedResult, DefaultUriOnlyFillsEmptyNames) {
  std::vector<ExpectedResult> list = {ExpectedResult("a"), ExpectedResult("b = Other")};
  set_default_uri(list, "Rule");
  EXPECT_EQ(list[0].uri, "Rule");
  EXPECT_EQ(list[1].uri, "Other");
}

// Concept name and covered text of every collected concept.
std::vector<std::string> collected(const CollectConcepts& concepts) {
  std::vector<std::string> out;
  for (const auto& [found, data] : concepts.concepts) {
    out.push_back(found.uri + "=" + data.text + "|" + data.id);
  }
  return out;
}

// The tokens at 0 to 3 and 4 to 8 come out as "New York". "Tail" claims 13 to 40 yet yields just
// "big": the token "Go" at 21 lies within that range but belongs to the next sentence.
TEST(CollectConcepts, CoveredTextsInDocumentOrderWithoutSentenceConcepts) {
  omr::common::testing::ClientDocument doc;
  doc.sentence(0, 20)
      .concept_item(0, 20, "Sentence")
      .concept_item(0, 8, "City", {{"_rule", "x:1"}})
      .token(0, 3, "New")
      .token(4, 8, "York")
      .concept_item(9, 12, "Word")
      .token(9, 12, "is")
      .concept_item(13, 40, "Tail")  // ends beyond the last token
      .token(13, 16, "big");
  doc.sentence(21, 24).concept_item(21, 23, "Go").token(21, 23, "Go");
  const CollectConcepts concepts(doc.document);
  EXPECT_THAT(collected(concepts),
              ElementsAre("City=New York|NewYork", "Word=is|is", "Tail=big|big", "Go=Go|Go"));
  EXPECT_EQ(concepts.concepts[0].second.text, "New York");
  EXPECT_EQ(concepts.concepts[0].first.attributes, (Attributes{{"_rule", "x:1"}}));
}

// With the text the document was analysed from, a concept covers that
// text as written, whatever its tokens' literals now say; one that reaches
// past it covers its tokens.
TEST(CollectConcepts, CoveredTextsAsWrittenInTheAnalysedText) {
  const std::string text = "The colour is red.";
  omr::common::testing::ClientDocument doc;
  doc.sentence(0, 18)
      .concept_item(4, 10, "Color")
      .token(4, 10, "color")  // rewritten by a rule
      .concept_item(11, 40, "Tail")
      .token(11, 13, "is");
  // The range 4 to 10 lies within the 18 bytes of the text and reads "colour" there; 11 to 40 does
  // not, so "Tail" falls back to its token "is".
  EXPECT_THAT(collected(CollectConcepts(doc.document, text)),
              ElementsAre("Color=colour|colour", "Tail=is|is"));
  EXPECT_THAT(collected(CollectConcepts(doc.document)),
              ElementsAre("Color=color|color", "Tail=is|is"));
}

// One found concept over "New York" for the matching cases.
struct Found {
  std::string uri;
  std::string first_word;
  Attributes attributes;
};

// Lays out one sentence per entry, each starting 9 positions after the last: three for the first
// word, a blank, four for "York" and one between sentences. first_word must therefore have three
// characters to fit its token's range.
void build(omr::common::testing::ClientDocument& doc, const std::vector<Found>& found) {
  uint32_t at = 0;
  for (const Found& f : found) {
    doc.sentence(at, at + 8)
        .concept_item(at, at + 8, f.uri, f.attributes)
        .token(at, at + 3, f.first_word)
        .token(at + 4, at + 8, "York");
    at += 9;
  }
}

TEST(CollectResults, MatchingByNameTextAndOrigin) {
  const std::string here = "dom/src/a.kav:3";
  struct Case {
    const char* name;
    std::vector<Found> found;
    std::string value;
    std::string location;
    bool expect_found;
    std::vector<std::string> warnings;
  };
  // A concept counts when its name fits, its text has the same id and, if it has "_rule"
  // attributes and a location is given, one of them names that location, also with a longer path
  // before it: "z/dom/src/a.kav:3" does, "x/b.kav:9" does not and is reported as overlapping.
  // Names must be equal, except that "kav::filter" takes "kav::filter::Hidden" by its prefix.
  const std::vector<Case> cases = {
      {"blanks do not count", {{"City", "New", {}}}, "New   York = City", here, true, {}},
      {"other text warns, a later match still counts",
       {{"City", "Old", {{"_rule", here}}}, {"City", "New", {{"_rule", here}}}},
       "New York = City",
       here,
       true,
       {"  @match(warning): rule matches also 'Old York' as 'City'."}},
      {"other text only", {{"City", "Old", {}}}, "New York = City", here, false,
       {"  @match(warning): rule matches also 'Old York' as 'City'."}},
      {"other name", {{"Town", "New", {}}}, "New York = City", here, false, {}},
      {"from this rule and another",
       {{"City", "New", {{"_rule", "x/b.kav:9"}, {"_rule", "z/" + here}}}},
       "New York = City",
       here,
       true,
       {"    Found overlapping rule : x/b.kav:9"}},
      {"from another rule only",
       {{"City", "New", {{"_rule", "x/b.kav:9"}}}},
       "New York = City",
       here,
       false,
       {"    Found overlapping rule : x/b.kav:9", "    Rule matches but from rule : [x/b.kav:9,]"}},
      {"no rule information", {{"City", "New", {{"kind", "big"}}}}, "New York = City", here, true,
       {}},
      {"no location: any origin", {{"City", "New", {{"_rule", "x/b.kav:9"}}}}, "New York = City",
       "", true, {}},
      {"filter prefix", {{"kav::filter::Hidden", "New", {}}}, "New York = kav::filter", here,
       true, {}},
      {"prefix only for the filter", {{"Cityscape", "New", {}}}, "New York = City", here, false,
       {}},
      {"no concept name matches only an empty name", {{"City", "New", {}}}, "New York", "",
       false, {}},
  };
  for (const Case& c : cases) {
    omr::common::testing::ClientDocument doc;
    build(doc, c.found);
    const CollectConcepts concepts(doc.document);
    std::vector<ExpectedResult> list = {ExpectedResult(c.value)};
    collect_results(ast::node::Rule(), c.location, list, concepts);
    EXPECT_EQ(list[0].found, c.expect_found) << c.name;
    EXPECT_EQ(list[0].warnings, c.warnings) << c.name;
    // Warnings alone are no error: the second case has one and still passes because its later
    // concept matched.
    EXPECT_EQ(check_for_errors(list), !c.expect_found) << c.name;
  }
}

TEST(CollectResults, NotExpectedRecordsOnlyTheFirstViolation) {
  omr::common::testing::ClientDocument doc;
  build(doc, {{"Sentence", "New", {}}, {"Person", "New", {}}, {"City", "New", {}}});
  const CollectConcepts concepts(doc.document);

  // In the document "Person" comes before "City", but the order of this list decides: "Town" has
  // no match, "City" is the first violation and gets the message, and "Person" after it gets none.
  std::vector<NotExpectedResult> list = {NotExpectedResult("Town"), NotExpectedResult("City"),
                                         NotExpectedResult("Person")};
  EXPECT_TRUE(check_for_not_expected_results(ast::node::Rule(), list, concepts));
  EXPECT_THAT(list[0].messages, IsEmpty());
  EXPECT_THAT(list[1].messages, ElementsAre("  @not_expected(failed)found : City;"));
  EXPECT_THAT(list[2].messages, IsEmpty());

  // "Sentence" concepts are never collected.
  std::vector<NotExpectedResult> sentence = {NotExpectedResult("Sentence")};
  EXPECT_FALSE(check_for_not_expected_results(ast::node::Rule(), sentence, concepts));
}

// The diagnostics of one source as "type line code: message".
class Verdicts : public ::testing::Test {
 protected:
  Verdicts() : binding_(&blackboard_) {
    blackboard_.error_code_mask = ~std::uint64_t{0};
    blackboard_.set_source_filename("a.kav");
  }

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const DiagnosticsInfo& info : results::sink("a.kav")) {
      // A new stream for each diagnostic: std::hex stays set on a stream and would turn the next
      // line and column hexadecimal.
      std::ostringstream line;
      line << diagnostic_type_to_string(info) << " " << info.line << " " << info.column << " 0x"
           << std::hex << info.code << ": " << info.message;
      out.push_back(line.str());
    }
    return out;
  }

  // Declared before binding_, which takes its address: members are built in this order and
  // destroyed in reverse, so the blackboard outlives the binding.
  Blackboard blackboard_;

 private:
  BlackboardBinding binding_;
};

TEST_F(Verdicts, FailedTestShowsEachResultsStatus) {
  TestCase test;
  test.line = 7;
  test.column = 3;
  test.text = "New York and Paris";
  test.dependencies.emplace_back("Paris = Capital");
  test.expected.emplace_back("New York = City");
  test.expected.emplace_back("Paris = City");
  test.not_expected.emplace_back("Person");
  test.not_expected.emplace_back("Town");
  test.dependencies[0].found = true;
  test.expected[0].found = true;
  test.expected[1].warnings = {"  @match(warning): rule matches also 'New York' as 'City'."};
  test.not_expected[0].messages = {"  @not_expected(failed)found : Person;"};

  // The flag says that the test failed, which makes the status lines errors, even those marked
  // (ok). The match warning stays a warning with code 0x200 and follows its expected result.
  // "Town" has no message and gets no line.
  LOG_TEST_RESULTS(blackboard_, true, test);
  EXPECT_THAT(lines(),
              ElementsAre("error 7 3 0x0: @test(failed): New York and Paris",
                          "error 7 3 0x0:   @dependency(ok): { Paris } = Capital;",
                          "error 7 3 0x0:   @expected(ok): { New York } = City;",
                          "error 7 3 0x0:   @expected(failed): { Paris } = City;",
                          "warning 7 3 0x200:   @match(warning): rule matches also 'New York' "
                          "as 'City'.",
                          "error 7 3 0x0:   @not_expected(failed)found : Person;"));
}

TEST_F(Verdicts, PassedTestIsReportedAsNotes) {
  TestCase test;
  test.line = 4;
  test.column = 5;
  test.text = "New York";
  test.expected.emplace_back("New York = City");
  test.expected[0].found = true;
  test.expected[0].warnings = {"    Found overlapping rule : b.kav:2"};
  test.not_expected.emplace_back("Person");

  // In a passed test the status lines are notes, and a not_expected entry without messages gets an
  // (ok) line of its own; the overlap warning keeps its type and code.
  LOG_TEST_RESULTS(blackboard_, false, test);
  EXPECT_THAT(lines(), ElementsAre("note 4 5 0x0: @test(ok): New York",
                                   "note 4 5 0x0:   @expected(ok): { New York } = City;",
                                   "warning 4 5 0x200:     Found overlapping rule : b.kav:2",
                                   "note 4 5 0x0:   @not_expected(ok): Person; has been filterd."));
}

TEST_F(Verdicts, MaskedCodesHideNotesOfPassedTests) {
  // Clearing the single bit 0x400 is enough to silence the report of a passed test, although its
  // notes carry the code 0x0 in the sink.
  blackboard_.error_code_mask = ~std::uint64_t{0x400};
  TestCase test;
  test.text = "x";
  LOG_TEST_RESULTS(blackboard_, false, test);
  EXPECT_THAT(lines(), IsEmpty());
}

TEST(StatusMessage, Texts) {
  EXPECT_EQ(status_msg(true), "(ok)");
  EXPECT_EQ(status_msg(false), "(failed)");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
