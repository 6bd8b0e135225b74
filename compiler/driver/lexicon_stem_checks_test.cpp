/*
 * Runs the stem checks on small grammar sources and compares the diagnostics they leave, as
 * formatted lines, with expected lists. The fixture holds one blackboard: open() builds it with
 * the options and error mask a test wants, then check() parses a source, empties the diagnostics,
 * runs visit() and turns what was reported into text. A test that needs strict mode or a mask must
 * therefore call open() before check(). The later tests skip the grammar and call is_valid_stem(),
 * capitalize_not_founds() and unicode_print() directly, the second on a document built by hand.
 */
#include "compiler/driver/lexicon_stem_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client_annotation.h"
#include "base/options.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/source_parser.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace compiler {
namespace analytics {
namespace {

using nlohmann::json;

// A compilation of the test language whose diagnostics go to "t.kav".
class StemChecks : public ::testing::Test {
 protected:
  // Every code reported unless masked; with "strict" when asked.
  void open(bool strict, std::uint64_t ignored = 0) {
    json options = {{"language", "english"},
                    {"morvik", zel::testing::test_language_folder().string()}};
    if (strict) options["strict"] = true;
    // Replaces any earlier blackboard, so one test can call open() several times and compare
    // modes. The string from dump() lives until the end of this statement, which covers the
    // Options constructor.
    blackboard = std::make_unique<Blackboard>(std::make_shared<Options>(options.dump().c_str()));
    // The mask holds the codes to report: ignored 0 sets every bit, while ignored 0x1 clears the
    // lowest one and silences the stem code.
    blackboard->error_code_mask = ~ignored;
  }

  // The diagnostics the checks give for the source, as
  // "type line (code) message".
  std::vector<std::string> check(const std::string& source) {
    // Opens a default, non-strict blackboard only when the test has set none, so options chosen
    // beforehand survive.
    if (blackboard == nullptr) open(false);
    const ParseResult parsed = parse_kavero_source(*blackboard, source, "t.kav", nullptr);
    // A non-fatal expectation, because gtest's ASSERT macros need a function returning void; the
    // formatted parse errors are printed with the source.
    EXPECT_TRUE(parsed.ok) << source << "\n"
                           << ::testing::PrintToString(collect_formatted_errors(parsed.sinks));
    // Drops what parsing or an earlier check() on this blackboard reported, so that the list
    // returned holds the diagnostics of visit() alone.
    blackboard->diagnostics->reset();
    // The checks call compiler_warning() without passing a blackboard, so the binding has to be in
    // place while visit() runs.
    BlackboardBinding binding(blackboard.get());
    blackboard->set_source_filename("t.kav");
    visit(*blackboard, parsed.root);
    std::vector<std::string> found;
    for (const auto& sink : *blackboard->diagnostics) {
      for (const DiagnosticsInfo& info : sink.second) {
        std::ostringstream text;
        // A diagnostic filed under another source name gets that name as a prefix and so fails the
        // comparison. Only the code is written in hex; std::dec restores the stream after it.
        text << (sink.first == "t.kav" ? "" : sink.first + ": ")
             << diagnostic_type_to_string(info) << " " << info.line << " (0x" << std::hex
             << info.code << std::dec << ") " << info.message;
        // At the entry or the stem it is about.
        EXPECT_GT(info.column, 0) << text.str();
        found.push_back(text.str());
      }
    }
    return found;
  }

  // Null at the start of each test, since gtest builds a new fixture object for every one.
  std::unique_ptr<Blackboard> blackboard;
};

using Lines = std::vector<std::string>;

const char kPlural[] = "lexicon:(input=\"stem\"){\n  cities\n} = Place;\n";
// The entry stands on the second line of the source. "city ," is one group: the stem, its blank,
// then the comma that closes the word.
const Lines kPluralWarning = {
    "warning 2 (0x1) The stem of the lexicon entry 'cities' stems to -> city ,"};

TEST_F(StemChecks, APluralInAStemLexicon) {
  EXPECT_EQ(check(kPlural), kPluralWarning);
  // "lemma" is the same stream.
  EXPECT_EQ(check("lexicon:(input=\"lemma\"){\n  cities\n} = Place;\n"), kPluralWarning);
}

TEST_F(StemChecks, StrictMakesItAnErrorThatNoMaskHides) {
  // The strict error carries code 0x0 instead of 0x1, and the second open() below shows that
  // clearing bit 0x1 does not hide it.
  const Lines error = {"error 2 (0x0) The stem of the lexicon entry 'cities' stems to -> city ,"};
  open(true);
  EXPECT_EQ(check(kPlural), error);
  open(true, 0x1);
  EXPECT_EQ(check(kPlural), error);
  open(false, 0x1);
  EXPECT_EQ(check(kPlural), Lines{});
}

TEST_F(StemChecks, LexiconEntries) {
  struct Case {
    const char* what;
    const char* source;
    Lines diagnostics;
  };
  // One word that is its own stem is enough: "big" sets status 0 for "big cities", and "cities"
  // adds its stem without changing that. In "cities banks" no word matches, so status stays 1 and
  // both groups reach the message.
  const Case cases[] = {
      {"stems are accepted", "lexicon:(input=\"stem\"){ city, bank, airport } = Place;", {}},
      {"an unknown word",
       "lexicon:(input=\"stem\"){\n zorgle\n} = Place;",
       {"warning 2 (0x1) The stem has not been found 'zorgle'"}},
      {"several words, one of them a stem", "lexicon:(input=\"stem\"){ big cities } = Place;", {}},
      {"several words, none of them a stem",
       "lexicon:(input=\"stem\"){ cities banks } = Place;",
       {"warning 1 (0x1) The stem of the lexicon entry 'cities banks' stems to -> city ,bank ,"}},
      {"patterns and one-byte entries are skipped",
       "lexicon:(input=\"stem\"){ citie., (cities)+, cities\\., x } = Place;",
       {}},
      {"the part after ':' is tested",
       "lexicon:(input=\"stem\"){\n city:cities,\n cities:city\n} = Place;",
       {"warning 2 (0x1) The stem of the lexicon entry 'cities' stems to -> city ,"}},
      {"other inputs are not checked",
       "lexicon:(input=\"literal\"){ cities } = Place;\n"
       "lexicon:(input=\"canonical\"){ cities } = Place;\n"
       "lexicon:{ cities } = Place;\n"
       "lexicon:(input=\"normalized_literal\"){ cities } = Place;",
       {}},
      {"lexicons inside namespaces and chains",
       "namespace n {\n lexicon:(input=\"stem\"){\n  cities } = Place;\n}",
       {"warning 3 (0x1) The stem of the lexicon entry 'cities' stems to -> city ,"}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.source), c.diagnostics) << c.what;
}

TEST_F(StemChecks, RuleTokenStems) {
  // Only the single-quoted form is a stem: the double-quoted "cities" gives no line. Stems inside
  // a negation are visited too, and the wording says "lexicon entry" because rule tokens go
  // through the same checker as stem lexicons.
  EXPECT_EQ(check("rule:{\n <'city'> <\"cities\"> \n <'banks'> !( <'cities'> )\n} = Xx;"),
            (Lines{"warning 3 (0x1) The stem of the lexicon entry 'banks' stems to -> bank ,",
                   "warning 3 (0x1) The stem of the lexicon entry 'cities' stems to -> city ,"}));
  EXPECT_EQ(check("rule:{ Yy[ <'zorgle'> ] } = Xx;"),
            Lines{"warning 1 (0x1) The stem has not been found 'zorgle'"});
}

// "stem" decorators switch the checks for the rest of the source; the
// next source starts with them on.
TEST_F(StemChecks, StemDecoratorsSwitchTheChecks) {
  const std::string source =
      "lexicon:(input=\"stem\"){ cities } = Aa;\n"
      "@stem: off\n"
      "lexicon:(input=\"stem\"){ banks } = Bb;\n"
      "namespace n {\n"
      "@stem: on\n"
      "}\n"
      "lexicon:(input=\"stem\"){ airports } = Cc;\n"
      "@stem: yes\n"
      "rule:{ <'banks'> } = Dd;\n";
  EXPECT_EQ(check(source),
            (Lines{"warning 1 (0x1) The stem of the lexicon entry 'cities' stems to -> city ,",
                   "warning 7 (0x1) The stem of the lexicon entry 'airports' stems to -> airport ,"}));
  EXPECT_EQ(check("@stem: off\n" + std::string(kPlural)), Lines{});
  EXPECT_EQ(check(kPlural), kPluralWarning);
}

TEST_F(StemChecks, NormalizedStemLexicons) {
  struct Case {
    const char* what;
    const char* source;
    Lines diagnostics;
  };
  // An entry that is its own stem ends the check, and an unknown one is reported at once; only a
  // status of 1, as for "cities", leads on to the text after ':'. "banks" is known, so
  // capitalising changes nothing and its first result is reported. "joneses" is analysed again as
  // "Joneses", but the message still shows the text as written.
  const Case cases[] = {
      {"an entry that is its own stem", "lexicon:(input=\"normalized_stem\"){ city } = Pl;", {}},
      {"an entry the analyzer does not know",
       "lexicon:(input=\"normalized_stem\"){ zorgle } = Pl;",
       {"warning 1 (0x1) The stem has not been found 'zorgle'"}},
      {"a plural with a stem after ':'",
       "lexicon:(input=\"normalized_stem\"){ cities:city } = Pl;",
       {}},
      {"a wrong normalized stem",
       "lexicon:(input=\"normalized_lemma\"){\n cities:banks } = Pl;",
       {"warning 2 (0x20) Lexicon entry has a wrong normalized stem: cities:banks -> bank ,"}},
      // "paris" is unknown; capitalised it is the name "Paris".
      {"a lower-case name is tried capitalised",
       "lexicon:(input=\"normalized_stem\"){ cities:paris } = Pl;",
       {}},
      {"an unknown word tried capitalised",
       "lexicon:(input=\"normalized_stem\"){ cities:zorgle } = Pl;",
       {}},
      // "joneses" is unknown; capitalised it is the name "Jones".
      {"still no stem capitalised",
       "lexicon:(input=\"normalized_stem\"){ cities:joneses } = Pl;",
       {"warning 1 (0x20) Lexicon entry has a wrong normalized stem: cities:joneses -> Jones ,"}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.source), c.diagnostics) << c.what;
}

TEST_F(StemChecks, NothingWithoutALanguage) {
  // With no language there is no analyzer and visit() returns at once. The blackboard is set here
  // so that check() does not open the default one, and the full mask rules out masking as the
  // cause of the silence.
  blackboard = std::make_unique<Blackboard>(std::make_shared<Options>("{}"));
  blackboard->error_code_mask = ~std::uint64_t{0};
  EXPECT_EQ(check(kPlural), Lines{});
}

TEST_F(StemChecks, IsValidStem) {
  // Needed because this test never calls check(), which would otherwise create the blackboard
  // whose analyzer is used below.
  open(false);
  struct Case {
    const char* text;
    std::int32_t status;
    const char* stems;
  };
  // Stems can be filled although the status is 0, as "big cities" shows, so callers must decide by
  // the status. The outer blanks of "  city  " must yield no empty words, or the first token would
  // be compared with "".
  const Case cases[] = {
      {"city", 0, ""},
      {"cities", 1, "city ,"},
      {"zorgle", 2, ""},
      {"big cities", 0, "city ,"},
      {"cities banks", 1, "city ,bank ,"},
      {"  city  ", 0, ""},
      // One word of two tokens: only the first is compared.
      {"paris's", 1, "paris ,"},
  };
  for (const Case& c : cases) {
    const StemCollectorResults r = is_valid_stem(*blackboard->analyzer, c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.stems, c.stems) << c.text;
    // The analysis must remain readable after is_valid_stem() has walked it, since the normalized
    // stem check parses it again to capitalise unknown words.
    EXPECT_FALSE(r.results.parse_results(true)->empty()) << c.text;
  }
}

// Every token starts at offset 0 with its length in bytes; capitalize_not_founds() reads only the
// literal and the properties, and takes the order from the list.
omr::common::Token* token(const std::string& literal, bool not_found) {
  auto* item = new omr::common::Token(0, static_cast<uint32_t>(literal.size()), literal);
  if (not_found) item->properties.insert("nf");
  return item;
}

// Unknown words get a capital initial, whatever their script; known words
// and concepts are left as they are.
TEST(CapitalizeNotFounds, UnknownWordsBecomeNames) {
  omr::common::AnnotationList document;
  auto* sentence = new omr::common::Sentence(0, 40);
  sentence->annotations.push_back(token("paris", true));
  sentence->annotations.push_back(new omr::common::Concept(0, 5, "City"));
  sentence->annotations.push_back(token("city", false));
  sentence->annotations.push_back(token("москва", true));
  sentence->annotations.push_back(token("élan", true));
  sentence->annotations.push_back(token("Rome", true));
  sentence->annotations.push_back(token("42", true));
  document.push_back(sentence);
  // The concept adds nothing, and "Rome" and "42" stay because their first character is not lower
  // case. Each token brings its own blank, including the last, which is why the normalized stem
  // check trims the result.
  EXPECT_EQ(capitalize_not_founds(document), "Paris city Москва Élan Rome 42 ");
}

TEST(UnicodePrint, PrintableTexts) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // U+002F is the last punctuation kept by range, so ':' at U+003A is written as an escape, in hex
  // without leading zeros. The text holding a backslash escape prints the same way because the
  // escape is resolved to ':' first.
  const Case cases[] = {
      {"café", "café"},
      {"a-b c", "a-b c"},
      {"!\"#$%&'()*+,-./", "!\"#$%&'()*+,-./"},
      {"a:b", "a<\\u3a>b"},
      {"a_b", "a<\\u5f>b"},
      {"x\\u003ay", "x<\\u3a>y"},
      {"tab\there", "tab<\\u9>here"},
      {"€", "<\\u20ac>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_print(c.text), c.printed) << c.text;
}

}  // namespace
}  // namespace analytics
}  // namespace compiler
}  // namespace zel
