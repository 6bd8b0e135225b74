/*
 * Pins down how the text functions fold case, accents and typographic punctuation, mostly with
 * tables of input and expected output. A test loops over its rows, calls the functions on the same
 * input and streams the row's name or input, so a failure points to its row. The tests climb from
 * single code points through words and whole entries to camel case, URIs and character classes.
 * Rows often set sibling functions side by side, and the columns that differ show where those
 * functions part ways. Non-ASCII text is spelled as UTF-8 bytes, so the expectations don't depend
 * on the source encoding.
 */
#include "base/normalize.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8.h>

#include "base/log_capture_testutil.h"
#include "base/logging.h"

namespace zel {
namespace string {
namespace {

using CodePoints = std::vector<uint32_t>;

TEST(Normalizers, AreAvailable) {
  // ASSERT ends only this test, and the other tests still run, so look here first when many of
  // them fail at once.
  ASSERT_NE(decomposer, nullptr);
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(get_composer(), composer);
}

TEST(CharTraits, MapOneCodePoint) {
  struct Case {
    char const* name;
    // The expected lists are compared whole, so order and length count. For U+FB01 lower-casing
    // changes nothing, keep_case holds only the first letter 'f', and normalized holds 'f' and
    // 'i'.
    uint32_t c;
    CodePoints lower;       // ToLowerCharTraits
    CodePoints keep_case;   // NormalizeCharTraits
    CodePoints normalized;  // NormalizeToLowerCharTraits
  };
  // Barred L is the row to watch: keep_case expects a small 'l' even for the capital U+0141, so
  // case is not kept there. Sharp s passes through unchanged in each column, and U+FDFA shrinks to
  // one blank.
  std::vector<Case> const cases = {
      {"ASCII upper", 'A', {'a'}, {'A'}, {'a'}},
      {"ASCII punctuation", '-', {'-'}, {'-'}, {'-'}},
      {"E acute", 0x00C9, {0x00E9}, {'E'}, {'e'}},
      {"e acute", 0x00E9, {0x00E9}, {'e'}, {'e'}},
      {"fi ligature", 0xFB01, {0xFB01}, {'f'}, {'f', 'i'}},
      {"ffl ligature", 0xFB04, {0xFB04}, {'f'}, {'f', 'f', 'l'}},
      {"barred L", 0x0141, {0x0142}, {'l'}, {'l'}},
      {"barred l", 0x0142, {0x0142}, {'l'}, {'l'}},
      {"sharp s", 0x00DF, {0x00DF}, {0x00DF}, {0x00DF}},
      {"Cyrillic Zhe", 0x0416, {0x0436}, {0x0416}, {0x0436}},
      // Decomposes into a letter followed by non-ASCII: the list stops there.
      {"Roman numeral twelve", 0x216B, {0x217B}, {'X'}, {'x', 'i', 'i'}},
      {"Hangul syllable GA", 0xAC00, {0xAC00}, {0x1100}, {0x1100}},
      {"Arabic ligature longer than 8 units", 0xFDFA, {0xFDFA}, {' '}, {' '}},
      {"fullwidth A", 0xFF21, {0xFF41}, {'A'}, {'a'}},
      {"superscript two", 0x00B2, {0x00B2}, {'2'}, {'2'}},
      {"mathematical bold A", 0x1D400, {0x1D400}, {'A'}, {'a'}},
      // First unit above 7FFE (a surrogate, or a CJK ideograph): the code
      // point stays.
      {"musical half note", 0x1D15E, {0x1D15E}, {0x1D15E}, {0x1D15E}},
      {"CJK compatibility ideograph", 0xF900, {0xF900}, {0xF900}, {0xF900}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(ToLowerCharTraits::convert(c.c), c.lower) << c.name;
    EXPECT_EQ(NormalizeCharTraits::convert(c.c), c.keep_case) << c.name;
    EXPECT_EQ(NormalizeToLowerCharTraits::convert(c.c), c.normalized) << c.name;
  }
}

TEST(WordFunctions, LowerCaseAndNormalise) {
  struct Case {
    char const* name;
    std::string text;
    std::string lower;
    std::string normalized;
    std::string keep_case;
  };
  // Some literals are split because a hex escape in C++ takes in every hex digit that follows:
  // "\xB3d" would read as one escape, so "\xB3" "d" must stay two pieces. A mark that stands as
  // its own code point survives normalising ("e\xCC\x81" stays), while a precomposed accented
  // letter loses its accent.
  std::vector<Case> const cases = {
      {"Elan", "\xC3\x89lan", "\xC3\xA9lan", "elan", "Elan"},
      {"Lodz", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\xB3" "d\xC5\xBA", "lodz", "lodz"},
      {"fi ligature", "\xEF\xAC\x81", "\xEF\xAC\x81", "fi", "f"},
      {"A grave B", "\xC3\x80" "B", "\xC3\xA0" "b", "ab", "AB"},
      {"sharp s", "Stra\xC3\x9F" "E", "stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "Stra\xC3\x9F" "E"},
      {"U+FDFA inside", "a\xEF\xB7\xBA" "b", "a\xEF\xB7\xBA" "b", "a b", "a b"},
      {"combining mark alone", "e\xCC\x81", "e\xCC\x81", "e\xCC\x81", "e\xCC\x81"},
      {"empty", "", "", "", ""},
  };
  for (auto const& c : cases) {
    // Two functions are held to the same column: to_lower and lowercase_word must agree on these
    // rows.
    EXPECT_EQ(to_lower(c.text), c.lower) << c.name;
    EXPECT_EQ(lowercase_word(c.text), c.lower) << c.name;
    EXPECT_EQ(normalize_word(c.text), c.normalized) << c.name;
    EXPECT_EQ(normalize_word_keep_case(c.text), c.keep_case) << c.name;
  }
}

TEST(WordFunctions, RejectBadUtf8) {
  // 0xC3 announces a two-byte sequence, but "(" is no continuation byte, so the text is malformed.
  // In the make_uri call below, 0xE2 0x82 are the first two bytes of a three-byte sequence cut off
  // by the end, which is reported as a different exception type.
  std::string const bad = "a\xC3(";
  EXPECT_THROW(to_lower(bad), utf8::invalid_utf8);
  EXPECT_THROW(normalize_word(bad), utf8::invalid_utf8);
  EXPECT_THROW(make_uri("a\xE2\x82"), utf8::not_enough_room);
}

TEST(Composition, ComposesAndDetectsMarks) {
  // 0x0300 and 0x036F are the first and last values that must count as marks here, and 0x0370 lies
  // just past them. U+00E9 is a finished letter, not a mark.
  EXPECT_TRUE(is_decomposed(static_cast<UChar>(0x0301)));
  EXPECT_TRUE(is_decomposed(static_cast<UChar>(0x0300)));
  EXPECT_TRUE(is_decomposed(static_cast<UChar>(0x036F)));
  EXPECT_FALSE(is_decomposed(static_cast<UChar>(0x00E9)));
  EXPECT_FALSE(is_decomposed(static_cast<UChar>(0x0370)));

  // An "e" followed by U+0301: composing fuses the two into U+00E9, which is C3 A9 in UTF-8.
  icu::UnicodeString const decomposed = icu::UnicodeString::fromUTF8("cafe\xCC\x81");
  EXPECT_TRUE(is_decomposed(decomposed));
  icu::UnicodeString const composed = compose(decomposed);
  EXPECT_FALSE(is_decomposed(composed));
  // toUTF8String appends to its argument. Without the clear() before the second conversion, the
  // last check would see both results joined.
  std::string utf8_text;
  composed.toUTF8String(utf8_text);
  EXPECT_EQ(utf8_text, "caf\xC3\xA9");

  // Compatibility forms fold too.
  utf8_text.clear();
  compose(icu::UnicodeString::fromUTF8("\xEF\xAC\x81")).toUTF8String(utf8_text);
  EXPECT_EQ(utf8_text, "fi");
}

TEST(Composition, WithoutANormaliserTheTextStays) {
  icu::UnicodeString const decomposed = icu::UnicodeString::fromUTF8("cafe\xCC\x81");
  // The normaliser is a parameter of compose_with, so the null case can be reached without
  // touching the shared composer.
  EXPECT_EQ(detail::compose_with(nullptr, decomposed), decomposed);
}

TEST(CleanupNormalizedEntry, ReportsHowTheEntryChanged) {
  struct Case {
    std::string entry;
    std::string result;
    int status;  // starts as -1
  };
  // With no "-" or "_" in the entry, a changed text gives 2. With one, folding alone leaves the
  // status at -1 ("New_York"), and dropping a separator that stands alone between blanks gives 1.
  // "--" is not such a separator. When nothing but separators would be left ("- _"), the text
  // comes back as it was, yet the status is 1.
  std::vector<Case> const cases = {
      {"Caf\xC3\xA9", "cafe", 2},
      {"cafe", "cafe", -1},
      {"new - york", "new york", 1},
      {"a - b - c", "a b c", 1},
      {"e-mail", "e-mail", -1},
      {"\xC3\x9C" "ber-mail", "uber-mail", -1},
      {"New_York", "new_york", -1},
      {"a _ b", "a b", 1},
      {"- a", "a", 1},
      {"a -", "a", 1},
      {"Ij - _ Kl", "ij kl", 1},
      {"santa  -  fe", "santa fe", 1},
      {"salt -- lake", "salt -- lake", -1},
      {"- _", "- _", 1},
  };
  for (auto const& c : cases) {
    // Set again for each row: a status left over from the row before would break the rows that
    // expect -1.
    int status = -1;
    EXPECT_EQ(cleanup_normalized_entry(c.entry, status), c.result) << c.entry;
    EXPECT_EQ(status, c.status) << c.entry;
  }
}

TEST(InitialCase, FirstCodePoint) {
  struct Case {
    std::string word;
    bool lower;
    bool changed;
    std::string lowered;
  };
  // Only the first code point changes, so "ABC" becomes "aBC". "1abc" starts with neither case: it
  // is not lower-case, and there is nothing to lower.
  std::vector<Case> const cases = {
      {"apple", true, false, ""},
      {"Apple", false, true, "apple"},
      {"\xC3\x89t\xC3\xA9", false, true, "\xC3\xA9t\xC3\xA9"},
      {"\xC3\xA9t\xC3\xA9", true, false, ""},
      {"ABC", false, true, "aBC"},
      {"1abc", false, false, ""},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(starts_with_lowercase(c.word), c.lower) << c.word;
    // The marker text proves that the output is left alone when the function returns false.
    std::string out = "untouched";
    EXPECT_EQ(lower_initial_cap_word(c.word, out), c.changed) << c.word;
    EXPECT_EQ(out, c.changed ? c.lowered : "untouched") << c.word;
  }
  // The two functions differ on an empty word: one answers false, the other throws, so callers of
  // lower_initial_cap_word must rule out empty words first.
  EXPECT_FALSE(starts_with_lowercase(""));
  std::string out;
  EXPECT_THROW(lower_initial_cap_word("", out), utf8::not_enough_room);
}

TEST(CamelCase, PersonCanonicalsAndUris) {
  struct Case {
    std::string text;
    char separator;
    std::string camel;
    std::string uri;
  };
  // A '\0' separator joins the words with nothing between them. The camel column lowers the rest
  // of each word. The uri column does so only for words wholly in capitals ("IBM" gives "Ibm") and
  // keeps mixed case ("McDonald", and "eBAY" gives "EBAY"). A word after a leading blank is not
  // capitalised.
  std::vector<Case> const cases = {
      {"jean-luc picard", ' ', "Jean Luc Picard", "Jean Luc Picard"},
      {"MCDONALD", ' ', "Mcdonald", "Mcdonald"},
      {"McDonald", ' ', "Mcdonald", "McDonald"},
      {"IBM", ' ', "Ibm", "Ibm"},
      {"new york", '\0', "NewYork", "NewYork"},
      {" jean", ' ', " jean", " jean"},
      {"j.r.r.", ' ', "J.R.R.", "J.R.R."},
      {"van der BERG", '_', "Van_Der_Berg", "Van_Der_Berg"},
      {"\xC3\xA9mile", ' ', "\xC3\x89mile", "\xC3\x89mile"},
      {"iPhone", '\0', "Iphone", "IPhone"},
      {"eBAY", '\0', "Ebay", "EBAY"},
      {"", ' ', "", ""},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(camel_case_word(c.text, c.separator), c.camel) << c.text;
    EXPECT_EQ(uri_camel_case_word(c.text, c.separator), c.uri) << c.text;
  }
}

TEST(MakeUri, FoldsAccentsAndJoinsWords) {
  // Two blanks in a row are not treated as one: "the  city" keeps a blank, and the word after it
  // stays in lower case.
  std::vector<std::pair<std::string, std::string>> const cases = {
      {"s\xC3\xA3o paulo", "SaoPaulo"},
      {"the  city", "The city"},
      {"New York City", "NewYorkCity"},
      {"IBM corporation", "IbmCorporation"},
      {"McDonald's", "McDonald's"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lodz"},
      {"Z\xC3\xBCrich-West", "ZurichWest"},
      {"", ""},
  };
  for (auto const& [text, uri] : cases) EXPECT_EQ(make_uri(text), uri) << text;
}

TEST(CleanupInput, ReplacesTypographicPunctuation) {
  struct Case {
    std::string text;
    std::string input;  // cleanup_input
    std::string data;   // cleanup_input_data
  };
  // The two functions cover different characters. In the second row cleanup_input replaces only
  // the opening quote U+2018, while cleanup_input_data replaces the closing U+2019 as well. The
  // data variant leaves double quotes and the barred L alone.
  std::vector<Case> const cases = {
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\"q\"", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"\xE2\x80\x98" "a\xE2\x80\x99", "'a\xE2\x80\x99", "'a'"},
      {"\xE2\x80\x9E\xE2\x80\xB2\xE2\x81\x8E", "\"'*", "\xE2\x80\x9E\xE2\x80\xB2\xE2\x81\x8E"},
      {"\xE2\x80\x9A", ",", "\xE2\x80\x9A"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "l\xC3\xB3" "d\xC5\xBA", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
      {"plain 'text'", "plain 'text'", "plain 'text'"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(cleanup_input(c.text), c.input) << c.text;
    EXPECT_EQ(cleanup_input_data(c.text), c.data) << c.text;
  }
  // Adding or removing a conversion means changing this count. U+2019 must stay out of the table,
  // in line with the second row above.
  EXPECT_EQ(zel_input_converter.size(), 14u);
  EXPECT_EQ(zel_input_converter.count(0x2019), 0u);
}

TEST(CharacterClass, NamedClassesAndLists) {
  struct Case {
    char const* class_text;
    uint32_t c;
    bool member;
  };
  std::vector<Case> const cases = {
      {":lower:", 0x00E9, true},
      {":lower:", 'Q', false},
      {":lowercase:", 'a', false},
      {"lower", 'a', false},
      {":lower", 'a', false},
      {":upper:", 0x00C9, true},
      {":digit:", 0x0663, true},
      {":digit:", 'x', false},
      {":xdigit:", 'F', true},
      {":xdigit:", 'g', false},
      {":alnum:", '7', true},
      {":alnum:", '-', false},
      {":alpha:", 0x05D0, true},
      {":alpha:", '7', false},
      {":punct:", 0x00BF, true},
      {":punct:", 'a', false},
      {":title:", 0x01C5, true},
      {":title:", 'A', false},
      {":ab:", 'a', false},  // four bytes: no class
      {":#a-z#:", 'q', true},
      {":#a-z#:", 'Q', false},
      {":#a-z#:", 'z', true},
      {":#abc#:", 'b', true},
      {":#abc#:", 'c', true},
      {":#abc#:", 'd', false},
      {":#ab!:", 'b', true},  // the byte before the closing colon is not read
      {":#ab!:", '!', false},
      {":#a-#:", 'a', false},
      {":#a-#:", '-', false},
      {":#x#:", 'x', true},
      {":#0-9a-f#:", 'c', true},
      {":#0-9a-f#:", 'g', false},
      {":#\xC3\xA0-\xC3\xBF#:", 0x00E9, true},
      {":#\\u00e9#:", 0x00E9, true},
      {":#\\x41-\\x43#:", 'B', true},
      {":#\\U0001F600#:", 0x1F600, true},
      {":#-a#:", '-', true},
      {":#^a-z#:", 'q', false},
      {":#^a-z#:", 'Q', true},
      {":#^a-z#:", 0x00FC, true},
      {":#^\xC3\xA0-\xC3\xBF#:", 0x00E9, false},
      {":#^\x5E#:", '^', false},
      {":#\x5E#:", '^', true},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(check_character_class(c.c, c.class_text), c.member)
        << c.class_text << " " << std::hex << c.c;
  }
}

TEST(CharacterClass, InvalidEscapesInListsAreReportedAndKept) {
  // Must exist before the call below, so that the message logged during it is caught.
  zel::testing::LogCapture log;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(check_character_class('q', ":#\\q#:"));
  // Reading the captured text also ends the capture begun above. It must be empty: the message
  // belongs in the log, not on stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log.text(wlog::kRuntimeId), "Invalid escaped character [0x71(q)]\n");
}

}  // namespace
}  // namespace string
}  // namespace zel
