// Every place of a source that takes a pattern checks it when the source
// compiles, with the one reading of the pattern syntax: what one place
// takes, the others take alike, and what is refused is refused at its line
// and column in the same words. Each case is a source compiled through the
// C interface; some are also run, to show that what compiled means at run
// time what it says.

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "base/drawn_pattern_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_report_testutil.h"
#include "compiler/driver/domain_run_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::diagnostics_of;

const fs::path kLanguageRoot = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";

// The report of the source compiled as "a.kav" through the C interface,
// with the domain description `description` beside the output when it is
// not empty.
json compile(const std::string& source, const std::string& description = std::string()) {
  const zel::testing::ScratchFolder scratch;
  const std::string file = scratch.write("src/a.kav", source).string();
  if (!description.empty()) scratch.write("out/d.dom_info", description);
  scratch.folder("out");
  const json options = {{"input_files", file},
                        {"output_file", scratch.str("out/d.dom")},
                        {"threads", "1"}};
  const std::string text = options.dump();
  zel_exception error;
  std::memset(&error, 0, sizeof error);
  const char* report = zel_api_compile_domain(text.c_str(), text.size(), &error);
  EXPECT_EQ(error.code, 0) << error.message;
  return report == nullptr ? json() : json::parse(report);
}

struct Case {
  std::string source;
  // The one diagnostic the source draws, as "a.kav(line,column) error" or
  // "a.kav(line,column) warning 0xCODE" and the start of its message; ""
  // for none.
  std::string place;
  std::string message;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::vector<std::string> found = diagnostics_of(compile(c.source));
    if (c.place.empty()) {
      EXPECT_THAT(found, ::testing::IsEmpty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
    EXPECT_THAT(found[0], ::testing::StartsWith(c.place + ": " + c.message));
  }
}

// Every argument of kav::filter and kav::delete is read as a pattern when
// it stands between slashes, not only the concept they select: each is
// checked, and refused at its key.
TEST(PatternPlaces, EveryPatternArgumentOfTheFilterFunctionsIsChecked) {
  expect_cases({
      {R"(rule:{ <"big"> } = kav::filter@(concept="Big", size="/bi[g/");)", "a.kav(1,48) error",
       "The regular expression \"bi[g\" of the argument size of kav::filter does not compile: "},
      {R"(rule:{ <"big"> } = kav::delete@(concept="Big",
  colour="/red/", size="/(big/");)",
       "a.kav(2,19) error",
       "The regular expression \"(big\" of the argument size of kav::delete does not compile: "},
      {R"(rule:{ <"big"> } = kav::filter@(concept="Big", size="/[[:upper:]]/");)",
       "a.kav(1,48) error", "The regular expression \"[[:upper:]]\" of the argument size"},
      {R"(rule:{ <"big"> } = kav::filter@(concept="/Big(/", size="/big/");)",
       "a.kav(1,33) error", "The regular expression \"Big(\" of the concept of kav::filter"},
      {R"(rule:{ <"big"> } = kav::filter@(concept="Big", size="/big|small/", a="b("); lexicon:{ big } = Big;)",
       "", ""},
  });
}

// A "pos" value is read without its blanks, and quoted as written.
TEST(PatternPlaces, APosValueIsQuotedAsWritten) {
  expect_cases({
      {R"(rule:{ <"big"> } = Thing@(pos="/ Det (Nn /");)", "a.kav(1,27) error",
       "The regular expression \" Det (Nn \" of the value of pos does not compile: "},
      {R"(rule:{ <"big"> } = Thing@(pos="/Det  Nn|Adj Nn/");)", "", ""},
  });
}

// "\/" in a pattern between slashes is a slash of the pattern, in a
// condition as in the value of a function; an unescaped slash still ends
// it.
TEST(PatternPlaces, AnEscapedSlashBelongsToThePattern) {
  expect_cases({
      {"lexicon:{ London } = City@(name=\"a/b\");\nrule:{ City@(name=/a\\/b/) } = InCity;", "",
       ""},
      {"lexicon:{ London } = City@(name=\"a/b\");\nrule:{ City@(name=/[\\/]b\\//) } = InCity;",
       "", ""},
      {"lexicon:{ London } = City;\nrule:{ City@(name=/a\\/(b/) } = InCity;", "a.kav(2,8) error",
       "Invalid condition on the concept 'City'"},
      {R"(rule:{ <"big"> } = kav::filter@(concept="/Big\/Small/");)", "", ""},
      {R"(rule:{ <"big"> } = kav::filter@(concept="/Big\/(Small/");)", "a.kav(1,33) error",
       "The regular expression \"Big\\/(Small\" of the concept of kav::filter"},
  });
  const std::string source =
      "lexicon:{ London } = City@(name=\"a/b\");\n"
      "lexicon:{ Paris } = City@(name=\"a-b\");\n"
      "rule:{ <\"in\"> City@(name=/a\\/b/) } = InCity;\n";
  EXPECT_THAT(testing::concepts_found(source, "in London and in Paris", kLanguageRoot),
              ::testing::Contains("InCity in London"));
  EXPECT_THAT(testing::concepts_found(source, "in London and in Paris", kLanguageRoot),
              ::testing::Not(::testing::Contains(::testing::StartsWith("InCity in Paris"))));
}

// A backslash before an ASCII character that is no letter or digit is that
// character, in a literal, a stem and a lexicon entry as in a condition:
// no warning. A backslash before a character beyond ASCII stands for
// nothing and is still warned of.
TEST(PatternPlaces, ADocumentedEscapeDrawsNoWarning) {
  std::vector<Case> cases;
  for (const char* escape : {"\\.", "\\+", "\\$", "\\-", "\\/", "\\!", "\\#", "\\&", "\\%",
                             "\\^", "\\~", "\\@", "\\;", "\\<", "\\=", "\\_", "\\*", "\\?",
                             "\\(", "\\)", "\\|", "\\,", "\\:"}) {
    const std::string e = escape;
    cases.push_back({"rule:{ <\"a" + e + "b\"> } = Xx;", "", ""});
    cases.push_back({"rule:{ <'a" + e + "b'> } = Xx;", "", ""});
    cases.push_back({"lexicon:{ a" + e + "b } = Xx;", "", ""});
  }
  cases.push_back({"rule:{ <\"a\\\xE2\x80\x9C\"> } = Xx;", "a.kav(1,10) warning 0x40",
                   "Invalid escaped character"});
  cases.push_back({"rule:{ <\"a\\y\"> } = Xx;", "a.kav(1,10) warning 0x40",
                   "Invalid escaped character"});
  expect_cases(cases);
}

// A code point escape is one member of a class of a lexicon entry, as of a
// literal and a condition.
TEST(PatternPlaces, ACodePointEscapeIsAClassMemberEverywhere) {
  expect_cases({
      {R"(lexicon:{ [\x{41}b]x } = Xx;)", "", ""},
      {R"(lexicon:{ [a\x{42}-\x{44}]x, y } = Xx;)", "", ""},
      {R"(rule:{ <"[\x{41}b]x"> } = Xx;)", "", ""},
      {R"(lexicon:{ [\x{}b]x } = Xx;)", "a.kav(1,11) error",
       "Invalid character class format. The escape \\x{...} needs hexadecimal digits between "
       "braces."},
  });
  EXPECT_THAT(testing::concepts_found("lexicon:{ [\\x{41}b]x } = Xx;", "Ax bx Cx", kLanguageRoot),
              ::testing::ElementsAre("Xx Ax", "Xx bx"));
}

// An escape that no pattern takes is refused in one wording wherever it
// stands, inside a class or outside one.
TEST(PatternPlaces, ARefusedEscapeIsRefusedInOneWording) {
  const std::string digit =
      "The escape \\1 is not taken: a pattern has no back-references and no octal escapes";
  const std::string quoting = "The quoting \\Q...\\E is not taken";
  const std::string byte = "The escape \\C (one byte) is not taken";
  expect_cases({
      {R"(rule:{ <"a\1"> } = Xx;)", "a.kav(1,11) error", digit},
      {R"(lexicon:{ a\1 } = Xx;)", "a.kav(1,12) error", digit},
      {R"(rule:{ <"[a\1]"> } = Xx;)", "a.kav(1,10) error",
       "Invalid character class format. " + digit},
      {"lexicon:{ London } = City;\nrule:{ City@(name=/a\\1/) } = InCity;", "a.kav(2,8) error",
       "Invalid condition on the concept 'City'"},
      {R"(rule:{ <"a\Qb\E"> } = Xx;)", "a.kav(1,11) error", quoting},
      {R"(rule:{ <"a\C"> } = Xx;)", "a.kav(1,11) error", byte},
      {R"(rule:{ <"big"> } = Thing@(pos="/a\1/");)", "a.kav(1,27) error",
       "The regular expression \"a\\1\" of the value of pos does not compile: " + digit},
      {R"(rule:{ <"big"> } = Thing@(pos="/a\Q/");)", "a.kav(1,27) error",
       "The regular expression \"a\\Q\" of the value of pos does not compile: " + quoting},
      {R"(rule:{ <"big"> } = Thing@(pos="/[a\C]/");)", "a.kav(1,27) error",
       "The regular expression \"[a\\C]\" of the value of pos does not compile: "},
  });
}

// A code point escape that names no character, or lacks its digits, is
// refused wherever it stands, at its line and column and with the reason a
// condition gives: a literal, a stem, a lexicon entry, a class of each, a
// condition, a pos value and a filter argument.
TEST(PatternPlaces, AnUnreadableCodePointEscapeIsRefusedInOneWording) {
  const struct {
    const char* escape;
    const char* reason;
  } escapes[] = {
      {"\\UFFFFFFFF", "The escape \\U does not give a character."},
      {"\\U80000000", "The escape \\U does not give a character."},
      {"\\U00110000", "The escape \\U does not give a character."},
      {"\\x{110000}", "The escape \\x does not give a character."},
      {"\\uD800", "The escape \\u does not give a character."},
      {"\\x{DC00}", "The escape \\x does not give a character."},
      {"\\u00e", "The escape \\u needs 4 hexadecimal digits."},
      {"\\x4", "The escape \\x needs 2 hexadecimal digits."},
      {"\\U0001F60", "The escape \\U needs 8 hexadecimal digits."},
  };
  for (const auto& e : escapes) {
    const std::string x = e.escape;
    const std::string reason = e.reason;
    const std::vector<std::pair<std::string, std::string>> places = {
        {"rule:{ <\"a" + x + "\"> } = Xx;", "a.kav(1,"},
        {"rule:{ <'a" + x + "'> } = Xx;", "a.kav(1,"},
        {"rule:{ <\"[a" + x + "]\"> } = Xx;", "a.kav(1,"},
        {"lexicon:{ a" + x + " } = Xx;", "a.kav(1,"},
        {"lexicon:{ [a" + x + "] } = Xx;", "a.kav(1,"},
        {"lexicon:{ London } = City;\nrule:{ City@(name=/a" + x + "/) } = Xx;", "a.kav(2,8)"},
        {"rule:{ <\"big\"> } = Xx@(pos=\"/a" + x + "/\");", "a.kav(1,24)"},
        {"rule:{ <\"big\"> } = kav::filter@(concept=\"/a" + x + "/\");", "a.kav(1,33)"},
    };
    for (const auto& [source, place] : places) {
      SCOPED_TRACE(source);
      const std::vector<std::string> found = diagnostics_of(compile(source));
      ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
      EXPECT_THAT(found[0], ::testing::StartsWith(place));
      EXPECT_THAT(found[0], ::testing::Not(::testing::StartsWith(place + "-1")));
      EXPECT_THAT(found[0], ::testing::Not(::testing::StartsWith(place + "0)")));
      EXPECT_THAT(found[0], ::testing::EndsWith(reason));
    }
  }
}

// A pattern whose program takes more steps than one pattern may (each of
// which a character of text may cost) is refused in every place, at the
// place, with its steps; a repetition of any character up to the greatest
// count is taken everywhere.
TEST(PatternPlaces, APatternPastTheStepsOfOnePatternIsRefusedInEveryPlace) {
  const std::string too_large =
      "its compiled program takes 39204 steps, too large for the 32000 that one pattern may "
      "take";
  const std::string quoted = "The regular expression \".{0,700}.{0,700}\" of ";
  const std::string refused = " does not compile: The pattern cannot be matched: " + too_large;
  expect_cases({
      {R"(rule:{ <"big"> } = Thing@(pos="/.{0,700}.{0,700}/");)", "a.kav(1,27) error",
       quoted + "the value of pos" + refused},
      {R"(rule:{ <"big"> } = kav::filter@(concept="/.{0,700}.{0,700}/");)",
       "a.kav(1,33) error", quoted + "the concept of kav::filter" + refused},
      {R"(rule:{ <"big"> } = kav::delete@(concept="Big", size="/.{0,700}.{0,700}/");)",
       "a.kav(1,48) error", quoted + "the argument size of kav::delete" + refused},
      {"lexicon:{ London } = City;\nrule:{ City@(name=/.{0,700}.{0,700}/) } = InCity;",
       "a.kav(2,8) error", "Invalid condition on the concept 'City'"},
      {"lexicon:{ London } = City;\nrule:{ City@(_match=/.{0,700}.{0,700}/) } = InCity;",
       "a.kav(2,8) error", "Invalid condition on the concept 'City'"},
      {R"(rule:{ <"big"> } = Thing@(pos="/.{0,1000}/");)", "", ""},
      {"lexicon:{ London } = City;\nrule:{ City@(name=/(.){0,1000}/) } = InCity;", "", ""},
  });
  EXPECT_THAT(diagnostics_of(compile("rule:{ <\"big\"> } = Big;\n",
                                     R"({"concepts": ["Big", ".{0,700}.{0,700}"]})")),
              ::testing::ElementsAre("d.dom_info(-1,-1) error: " + quoted +
                                     "the \"concepts\" of the domain description" + refused +
                                     ", since each character of a text may cost every step"));
}

// A refused "concepts" of the domain description is an error of the
// description's file, and the errors of the sources are told with it.
TEST(PatternPlaces, TheDescriptionsErrorIsToldWithTheSourceErrors) {
  const std::vector<std::string> found =
      diagnostics_of(compile("rule:{ <\"big\"> } = Big;\nrule:{ <\"a\" } = Xx;\n",
                             R"({"concepts": ["Big", "Small(Thing"]})"));
  EXPECT_THAT(found, ::testing::UnorderedElementsAre(
                         ::testing::StartsWith("d.dom_info(-1,-1) error: The regular expression "
                                               "\"Small(Thing\" of the \"concepts\" of the domain "
                                               "description does not compile"),
                         ::testing::StartsWith("a.kav(2,")));
  // A source whose faults only a later pass finds: found all the same.
  EXPECT_THAT(
      diagnostics_of(compile("rule:{ <\"big\"> } = Big;\n"
                             "rule:{ <\"big\"> } = Big@(pos=\"/Adj(Nn/\");\n",
                             R"({"concepts": ["Big", "Small(Thing"]})")),
      ::testing::UnorderedElementsAre(
          ::testing::StartsWith("d.dom_info(-1,-1) error: The regular expression \"Small(Thing\""),
          ::testing::StartsWith("a.kav(2,25) error: The regular expression \"Adj(Nn\"")));
  // Alone, the description's error fails the compile.
  EXPECT_THAT(diagnostics_of(compile("rule:{ <\"big\"> } = Big;\n",
                                     R"({"concepts": ["Big", "Small(Thing"]})")),
              ::testing::ElementsAre(::testing::StartsWith("d.dom_info(-1,-1) error: ")));
}

// A pattern of any script finds the same in every place of a rule:
// drawn patterns (alternatives whose UTF-8 forms share their first bytes,
// code points, classes, ranges, "(?i)") in a "_contains", in a "_match"
// with ".*" around them, in a comparison of an attribute and in a literal,
// over words of several scripts that a lexicon finds. On every word a
// "_contains" and the "_match" hold exactly where one of the texts the
// pattern stands for occurs in the word; the comparison (from the start
// of the value, \A) and the literal, exactly where the word is one of them.
TEST(PatternPlaces, APatternOfAnyScriptFindsTheSameInEveryPlace) {
  std::vector<std::string> candidates;
  for (const auto& family : zel::testing::word_families()) {
    for (const std::string& word : family) {
      for (const std::string& candidate : {word, word + "x", "a" + word}) {
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
          candidates.push_back(candidate);
        }
      }
    }
  }
  std::string source;
  std::string text;
  for (const std::string& word : candidates) {
    source += "lexicon:{ " + word + " } = Word@(text=\"" + word + "\");\n";
    text += word + " ";
  }
  std::mt19937 random(31);
  std::vector<zel::testing::DrawnPattern> patterns;
  for (int k = 0; k < 24; ++k) {
    const zel::testing::DrawnPattern pattern = zel::testing::draw_pattern(random);
    const std::string n = std::to_string(k);
    source += "rule:{ Word@(_contains=/" + pattern.text + "/) } = Contains" + n + ";\n";
    source += "rule:{ Word@(_match=/.*(?:" + pattern.text + ").*/) } = Around" + n + ";\n";
    source += "rule:{ Word@(text=/\\A(?:" + pattern.text + ")/) } = Value" + n + ";\n";
    if (!pattern.literal.empty()) {
      source += "rule:{ <\"" + pattern.literal + "\"> } = Literal" + n + ";\n";
    }
    patterns.push_back(pattern);
  }
  const std::vector<std::string> found = testing::concepts_found(source, text, kLanguageRoot);
  const std::set<std::string> concepts(found.begin(), found.end());
  const auto has = [&](const std::string& name, const std::string& word) {
    return concepts.count(name + " " + word) != 0;
  };
  std::size_t words = 0;
  for (const std::string& word : candidates) {
    // A word the tokenizer cuts in two is no word of the lexicon.
    if (concepts.count("Word " + word + " text=" + word) == 0) continue;
    ++words;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const zel::testing::DrawnPattern& pattern = patterns[k];
      SCOPED_TRACE(pattern.text + " on " + word);
      const std::string n = std::to_string(k);
      const bool occurs = pattern.found_in(word);
      const bool whole =
          std::find(pattern.words.begin(), pattern.words.end(), word) != pattern.words.end();
      EXPECT_EQ(has("Contains" + n, word), occurs);
      EXPECT_EQ(has("Around" + n, word), occurs);
      EXPECT_EQ(has("Value" + n, word), whole);
      if (!pattern.literal.empty()) {
        EXPECT_EQ(has("Literal" + n, word), whole);
      }
    }
  }
  // Every word of the families is a word of the text.
  EXPECT_GE(words, candidates.size() / 3) << ::testing::PrintToString(found);
}

// An empty alternative of a group means in a literal and a lexicon entry
// what it means in a condition: the group may take nothing.
TEST(PatternPlaces, AnEmptyAlternativeMeansTheSameInEveryPlace) {
  const std::string source =
      "rule:{ <\"(|a)b\"> } = First;\n"
      "rule:{ <\"(a|)c\"> } = Last;\n"
      "rule:{ <\"(x||y)d\"> } = Middle;\n"
      "lexicon:{ (|a)e } = Entry;\n"
      "lexicon:{ f(g|) } = EntryEnd;\n"
      "lexicon:{ Word, b, ab, c, ac } = Word;\n"
      "rule:{ Word@(_match=/(|a)b/) } = Condition;\n";
  EXPECT_THAT(testing::concepts_found(source, "b ab c ac d xd yd e ae f fg", kLanguageRoot),
              ::testing::UnorderedElementsAre(
                  "First b", "First ab", "Last c", "Last ac", "Middle d", "Middle xd",
                  "Middle yd", "Entry e", "Entry ae", "EntryEnd f", "EntryEnd fg", "Word b",
                  "Word ab", "Word c", "Word ac", "Condition b", "Condition ab"));
}

// Empty alternatives nested in groups, inside optional and repeated
// groups, beside other scripts, as the whole group and as an empty group
// "()": a literal and a lexicon entry take the words that a condition's
// pattern takes.
TEST(PatternPlaces, NestedEmptyAlternativesMeanTheSameInLiteralsEntriesAndConditions) {
  const std::vector<std::string> patterns = {
      "(a|(|b))c", "(|)d", "((|a)|b)e", "(|a)?f", "(|a)+g", "(|a){2}h",
      "x(y|)", "(\xC3\xA4|)k", "((a|)(b|))m", "(||)n", "(()|a)p", "([ab]|)q",
      "()r", "(a()|b)s",
  };
  const std::string words =
      "c ac bc abc d e ae be f af g ag aag h ah aah aaah x xy k \xC3\xA4k m am bm abm ba n "
      "p ap q aq bq abq r s as bs";
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    const std::string& literal = pattern;
    std::string listed = words;
    for (char& c : listed) {
      if (c == ' ') c = ',';
    }
    const std::string source = "rule:{ <\"" + literal + "\"> } = Literal;\n"
                               "lexicon:{ " + literal + " } = Entry;\n"
                               "lexicon:{ " + listed + " } = Word;\n"
                               "rule:{ Word@(_match=/" + pattern + "/) } = Condition;\n";
    std::vector<std::string> condition, literal_found, entry;
    for (const std::string& found : testing::concepts_found(source, words, kLanguageRoot)) {
      const std::size_t blank = found.find(' ');
      const std::string kind = found.substr(0, blank), text = found.substr(blank + 1);
      if (kind == "Condition") condition.push_back(text);
      if (kind == "Literal") literal_found.push_back(text);
      if (kind == "Entry") entry.push_back(text);
    }
    EXPECT_THAT(condition, ::testing::Not(::testing::IsEmpty()));
    EXPECT_THAT(literal_found, ::testing::UnorderedElementsAreArray(condition));
    EXPECT_THAT(entry, ::testing::UnorderedElementsAreArray(condition));
  }
}

// A flag group other than "(?i)" in a literal, a stem or a lexicon entry,
// and a Unicode class written \pL, are refused at their place with what
// to write instead.
TEST(PatternPlaces, FlagsAndOneLetterClassesOfALiteralAreRefusedWithWhatToWrite) {
  const std::string flags = "The flags (?s) are not taken in a literal, a stem or a lexicon "
                            "entry, which match whole words as written";
  expect_cases({
      {R"(rule:{ <"(?s)a.b"> } = Xx;)", "a.kav(1,10) error", flags},
      {R"(rule:{ <"a(?m)b"> } = Xx;)", "a.kav(1,11) error", "The flags (?m) are not taken"},
      {R"(rule:{ <"(?is)ab"> } = Xx;)", "a.kav(1,10) error", "The flags (?is) are not taken"},
      {R"k(rule:{ <"(?x:a b)"> } = Xx;)k", "a.kav(1,10) error",
       "The flags (?x:...) are not taken"},
      {R"k(rule:{ <"(?i:a)b"> } = Xx;)k", "a.kav(1,10) error",
       "(?i:...) is not taken in a literal, a stem or a lexicon entry: they are written as "
       "they must be found"},
      {R"(lexicon:{ (?s)ab } = Xx;)", "a.kav(1,10) error", flags},
      {R"(rule:{ <"Z\pLrich"> } = Xx;)", "a.kav(1,11) error",
       "The escape \\pL is not taken: a Unicode class is written between braces, as \\p{L}, "
       "and only in conditions and the other patterns, not in a literal, a stem or a lexicon "
       "entry; write a named class here, such as [:alpha:] or [:upper:]."},
      {R"(lexicon:{ a\PN } = Xx;)", "a.kav(1,12) error", "The escape \\PN is not taken"},
      {"rule:{ <\"a\\p\xC3\xA9\"> } = Xx;", "a.kav(1,11) error",
       "The escape \\p\xC3\xA9 is not taken"},
  });
}

}  // namespace
}  // namespace compiler
}  // namespace zel
