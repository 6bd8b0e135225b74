/*
 * Checks the UTF-8 stepping, encoding and escape reading of base/unicode.h, mostly through tables
 * of byte strings with the expected value, position or error. The cases run in loops with
 * non-fatal checks that print the case, so one failure does not hide the next. Tests of errors
 * look at where the position is left as well as at what is raised, since callers rely on both. The
 * escape tests go from single reads to whole texts, and one of them holds the wording of errors
 * equal to that of base/rule_pattern.h.
 */
#include "base/unicode.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exception.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/rule_pattern.h"

namespace zel {
namespace string {
namespace unicode {
namespace {

// ---- validity and forward stepping ----

struct Utf8Case {
  // Printed on failure, because the bytes themselves may not be readable text.
  char const* name;
  std::string bytes;
  bool valid;
};

// The bad texts cover each way to fail: cut short, overlong, a surrogate, a value past the last
// code point, and bytes that cannot start a character. The last case shows that a good beginning
// does not save a text.
TEST(IsUtf8, AcceptsWholeTextsOnly) {
  std::vector<Utf8Case> const cases = {
      {"empty", "", true},
      {"ascii", "abc", true},
      {"e acute", "\xC3\xA9", true},
      {"largest code point", "\xF4\x8F\xBF\xBF", true},
      {"truncated two-byte", "\xC3", false},
      {"overlong NUL", "\xC0\x80", false},
      {"overlong slash in three bytes", "\xE0\x80\xAF", false},
      {"surrogate D800", "\xED\xA0\x80", false},
      {"above 10FFFF", "\xF4\x90\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"lead F8", "\xF8\x88\x80\x80\x80", false},
      {"broken sequence", "\xC3\x28", false},
      {"valid then truncated", "a\xE2\x82", false},
  };
  for (auto const& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.valid) << c.name;
}

TEST(Next, DecodesAndAdvances) {
  std::string const text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  char const* it = text.data();
  char const* end = text.data() + text.size();
  // The characters take 1, 2, 3 and 4 bytes, so the offsets after them add up to 1, 3, 6 and 10.
  // The read after the last one must raise rather than return a value.
  std::vector<std::pair<uint32_t, std::ptrdiff_t>> const expected = {
      {0x61, 1}, {0xE9, 3}, {0x20AC, 6}, {0x1F600, 10}};
  for (auto const& [code_point, offset] : expected) {
    EXPECT_EQ(next(it, end), code_point);
    EXPECT_EQ(it - text.data(), offset);
  }
  EXPECT_THROW(next(it, end), utf8::not_enough_room);
}

TEST(Next, IteratorFormsAgreeWithPointerForm) {
  std::string text = "\xC3\xA9x";
  std::string::iterator it = text.begin();
  EXPECT_EQ(next(it, text.end()), 0xE9u);
  EXPECT_EQ(it - text.begin(), 2);
  std::string const& constant = text;
  // Starts at the "x", after the two bytes of U+00E9, so this read ends exactly at the end of the
  // text.
  std::string::const_iterator cit = constant.begin() + 2;
  EXPECT_EQ(next(cit, constant.end()), 0x78u);
  EXPECT_TRUE(cit == constant.end());
}

// Each bad sequence raises its own error type and leaves the position alone.
TEST(Next, RaisesOnBadSequencesWithoutMoving) {
  struct Case {
    char const* name;
    std::string bytes;
    // Each catch clause below compares this with its own number, so an error of the wrong type
    // fails the case instead of passing unnoticed.
    int kind;  // 0 not_enough_room, 1 invalid_utf8, 2 invalid_code_point
    // Compared only for invalid_utf8, the error that carries a byte; the other rows hold 0 as a
    // filler.
    uint8_t byte;
  };
  std::vector<Case> const cases = {
      {"broken by ASCII", "\xC3\x28", 1, 0xC3},
      {"lone continuation", "\x80", 1, 0x80},
      {"overlong", "\xC0\x80", 1, 0xC0},
      {"truncated", "\xE2\x82", 0, 0},
      {"surrogate", "\xED\xA0\x80", 2, 0},
      {"above 10FFFF", "\xF4\x90\x80\x80", 2, 0},
  };
  for (auto const& c : cases) {
    char const* it = c.bytes.data();
    char const* end = it + c.bytes.size();
    try {
      next(it, end);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (utf8::not_enough_room const&) {
      EXPECT_EQ(c.kind, 0) << c.name;
    } catch (utf8::invalid_utf8 const& e) {
      EXPECT_EQ(c.kind, 1) << c.name;
      EXPECT_EQ(e.utf8_octet(), c.byte) << c.name;
    } catch (utf8::invalid_code_point const&) {
      EXPECT_EQ(c.kind, 2) << c.name;
    }
    // Checked after the exception has been handled: a caller can still point at the bad sequence.
    EXPECT_EQ(it, c.bytes.data()) << c.name;
  }
}

TEST(NextChar, PeeksWithoutMoving) {
  std::string const text = "\xE2\x82\xAC!";
  char const* begin = text.data();
  EXPECT_EQ(next_char(begin, begin + text.size()), 0x20ACu);
  // U+20AC takes three bytes, so the "!" is at offset 3.
  EXPECT_EQ(get_char(begin + 3, begin + text.size()), 0x21u);
  EXPECT_THROW(get_char(begin + text.size(), begin + text.size()), utf8::not_enough_room);
}

// ---- backward stepping ----

TEST(Decrement, FindsTheStartOfThePreviousCharacter) {
  struct Case {
    char const* name;
    std::string bytes;  // p is the end of these bytes
    // The expected result as an offset from the start of the bytes. Where it equals their length,
    // decrement has returned p itself.
    std::ptrdiff_t start;
    uint32_t previous;  // prev_char(p)
  };
  // The rows without a character hold at least five bytes because decrement has no lower bound and
  // looks at p-1 to p-5. With six continuation bytes the first is never looked at, and the answer
  // is again p, offset 6.
  std::vector<Case> const cases = {
      {"ascii", "ab", 1, 0x62},
      {"two-byte", "a\xC3\xA9", 1, 0xE9},
      {"three-byte", "a\xE2\x82\xAC", 1, 0x20AC},
      {"four-byte", "a\xF0\x9F\x98\x80", 1, 0x1F600},
      // A continuation byte right before p is skipped; the ASCII byte before
      // it decodes on its own.
      {"stray continuation", "a\xA9", 0, 0x61},
      // p inside a three-byte sequence: the lead would run past p.
      {"inside a sequence", "a\xE2\x82", 0, 0x61},
      {"five continuation bytes", "\x80\x80\x80\x80\x80", 5, 0},
      {"six continuation bytes", "\x80\x80\x80\x80\x80\x80", 6, 0},
  };
  for (auto const& c : cases) {
    char const* p = c.bytes.data() + c.bytes.size();
    EXPECT_EQ(decrement(p) - c.bytes.data(), c.start) << c.name;
    EXPECT_EQ(prev_char(p), c.previous) << c.name;
    // The iterator form must find the same offset as the pointer form.
    std::string::const_iterator const it = c.bytes.cend();
    EXPECT_EQ(decrement(it) - c.bytes.cbegin(), c.start) << c.name;
  }
}

// Only a sequence that would run past p is passed over. One that has all its bytes before p and is
// still wrong ends the search with an error, even where a good "a" lies further back.
TEST(Decrement, RaisesOnBrokenOrInvalidSequences) {
  struct Case {
    char const* name;
    std::string bytes;  // p is the end of these bytes
    bool bad_value;     // invalid_code_point rather than invalid_utf8
    // The lead byte that the error must carry; not compared for the rows with bad_value.
    uint8_t byte;
  };
  std::vector<Case> const cases = {
      // C3 would run past p and is skipped; E2 is broken by C3.
      {"lead broken by a lead", "\xE2\xC3", false, 0xE2},
      {"overlong", "a\xC0\x80", false, 0xC0},
      {"surrogate", "a\xED\xA0\x80", true, 0},
      {"above 10FFFF", "\xF4\x90\x80\x80", true, 0},
  };
  for (auto const& c : cases) {
    char const* p = c.bytes.data() + c.bytes.size();
    try {
      decrement(p);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (utf8::invalid_utf8 const& e) {
      EXPECT_FALSE(c.bad_value) << c.name;
      EXPECT_EQ(e.utf8_octet(), c.byte) << c.name;
    } catch (utf8::invalid_code_point const&) {
      EXPECT_TRUE(c.bad_value) << c.name;
    }
  }
}

// ---- encoding ----

TEST(FromUint, EncodesCodePoints) {
  struct Case {
    uint32_t code_point;
    std::string bytes;
  };
  // The rows stand on both sides of each change of length: 7F and 80, 7FF and 800, FFFF and 10000,
  // then the last code point of all.
  std::vector<Case> const cases = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (auto const& c : cases) EXPECT_EQ(from_uint(c.code_point), c.bytes) << std::hex << c.code_point;

  unsigned int const range[] = {0x68, 0xE9, 0x1F600};
  EXPECT_EQ(from_uint(range, range + 3), "h\xC3\xA9\xF0\x9F\x98\x80");
  // An empty range is valid input and gives an empty text.
  EXPECT_EQ(from_uint(range, range), "");
}

TEST(FromUint, RejectsValuesOutsideUnicode) {
  // The first value past the last code point, both ends of the surrogate range and the largest
  // 32-bit value.
  for (uint32_t bad : {0x110000u, 0xD800u, 0xDFFFu, 0xFFFFFFFFu}) {
    try {
      from_uint(bad);
      ADD_FAILURE() << std::hex << bad << " encoded";
    } catch (utf8::invalid_code_point const& e) {
      // The error must carry the refused value unchanged, so that a message can name it.
      EXPECT_EQ(e.code_point(), bad);
    }
  }
}

TEST(FromUint, EncodesUtf16Units) {
  // The lead gives D83D - D800 = 3D and the trail DE00 - DC00 = 200; 10000 + 3D * 400 + 200 is
  // 1F600, all in hexadecimal.
  unsigned short const pair[] = {0xD83D, 0xDE00};
  EXPECT_EQ(from_uint(pair, pair + 2), "\xF0\x9F\x98\x80");
  unsigned short const mixed[] = {0x41, 0xE9, 0xD83D, 0xDE00, 0x20AC};
  EXPECT_EQ(from_uint(mixed, mixed + 5), "A\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC");
  // The cast selects the overload for a UTF-16 unit.
  EXPECT_EQ(from_uint(static_cast<unsigned short>(0xE9)), "\xC3\xA9");

  struct Bad {
    char const* name;
    std::vector<unsigned short> units;
  };
  // A surrogate is accepted only as a lead followed at once by a trail. The rows break this at the
  // start, at the end, and with either kind of wrong follower.
  std::vector<Bad> const bad = {
      {"lone trail", {0xDE00}},
      {"lone lead at the end", {0x41, 0xD83D}},
      {"lead before a non-surrogate", {0xD83D, 0x41}},
      {"lead before a lead", {0xD83D, 0xD83D}},
  };
  for (auto const& b : bad) {
    EXPECT_THROW(from_uint(b.units.data(), b.units.data() + b.units.size()), utf8::invalid_utf16)
        << b.name;
  }
  // A single unit can never hold a pair, so a surrogate given alone is refused as well.
  EXPECT_THROW(from_uint(static_cast<unsigned short>(0xDE00)), utf8::invalid_utf16);
}

// ---- the escape reader ----

TEST(EscapeReader, ResolvesHexadecimalEscapes) {
  struct Case {
    std::string text;
    uint32_t code_point;
    // Bytes read, with the backslash and braces counted: "\x{1F600}z" takes 2 + 1 + 5 + 1 = 9 and
    // leaves the "z". For "\x414" it is 4, and the last "4" stays as plain text.
    std::ptrdiff_t consumed;
  };
  std::vector<Case> const cases = {
      {"\\u00e9", 0xE9, 6},
      {"\\u00E9rest", 0xE9, 6},
      {"\\x41", 0x41, 4},
      {"\\xff", 0xFF, 4},
      {"\\x414", 0x41, 4},  // exactly two digits
      {"\\U0001F600", 0x1F600, 10},
      // Braces take one to eight digits, as the patterns of conditions do.
      {"\\x{1F600}z", 0x1F600, 9},
      {"\\x{e9}", 0xE9, 6},
      {"\\x{0}", 0, 5},
      {"\\x{0010FFFF}", 0x10FFFF, 12},
      {"q", 0x71, 1},
      {"\xC3\xA9", 0xE9, 2},
  };
  for (auto const& c : cases) {
    char const* it = c.text.data();
    ErrorCode error;
    EXPECT_EQ(next_parse_error_code(it, c.text.data() + c.text.size(), no_special_chars, &error),
              c.code_point)
        << c.text;
    EXPECT_EQ(it - c.text.data(), c.consumed) << c.text;
    // A resolved escape must leave the report untouched.
    EXPECT_EQ(error.code, 0) << c.text;
  }
}

// Every escape that names no character is refused in the words of every
// pattern place (base/rule_pattern.h reads them through the same reader),
// the reader left just after the escape letter.
TEST(EscapeReader, UnreadableHexadecimalEscapesRaiseInOneWording) {
  const std::string braces = "The escape \\x{...} needs hexadecimal digits between braces.";
  struct Case {
    std::string text;
    std::string message;
  };
  // The rows follow the order of the checks: too few or wrong digits, then braces that are empty,
  // unclosed, hold a "g" or hold nine digits, then numbers that are well formed but name a
  // surrogate or lie above 10FFFF. The last rows have the top bit at and around its change, where
  // a signed 32-bit value would turn negative and slip under the upper limit.
  std::vector<Case> const cases = {
      {"\\u00e", "The escape \\u needs 4 hexadecimal digits."},
      {"\\u00g9", "The escape \\u needs 4 hexadecimal digits."},
      {"\\u", "The escape \\u needs 4 hexadecimal digits."},
      {"\\x4", "The escape \\x needs 2 hexadecimal digits."},
      {"\\xg1", "The escape \\x needs 2 hexadecimal digits."},
      {"\\U0001F60", "The escape \\U needs 8 hexadecimal digits."},
      {"\\x{}", braces},
      {"\\x{1F600", braces},
      {"\\x{12g}", braces},
      {"\\x{123456789}", braces},
      {"\\uD800", "The escape \\u does not give a character."},
      {"\\x{DFFF}", "The escape \\x does not give a character."},
      {"\\x{110000}", "The escape \\x does not give a character."},
      {"\\U00110000", "The escape \\U does not give a character."},
      {"\\U7FFFFFFF", "The escape \\U does not give a character."},
      {"\\U80000000", "The escape \\U does not give a character."},
      {"\\UFFFFFFFF", "The escape \\U does not give a character."},
  };
  for (auto const& c : cases) {
    char const* it = c.text.data();
    try {
      next_parse_error_code(it, c.text.data() + c.text.size(), special_chars, nullptr);
      ADD_FAILURE() << c.text << ": no exception";
    } catch (zel::Exception const& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
    // The offset is 2, backslash and letter, however many digits were read before the failure,
    // because the reader moves the caller's position only on success.
    EXPECT_EQ(it - c.text.data(), 2) << c.text;
    // A pattern of any other place says the same.
    try {
      // Ties the two entry points together: a change of wording in only one of them fails here.
      zel::kav::convert_range(c.text);
      ADD_FAILURE() << c.text << ": no exception from the pattern";
    } catch (std::exception const& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(EscapeReader, BackslashAtTheEndRaises) {
  std::string const text = "\\";
  char const* it = text.data();
  // The backslash is read first and the character after it is then asked for at the end of the
  // text, so the error comes from the decoder and not from the escape rules.
  EXPECT_THROW(next_parse_error_code(it, text.data() + 1, special_chars, nullptr),
               utf8::not_enough_room);
}

TEST(EscapeReader, KeepsSpecialCharactersEscaped) {
  std::string const text = "\\,";
  char const* it = text.data();
  char const* end = text.data() + text.size();
  // The first read returns the backslash and stops before the comma; the second returns the comma
  // as an ordinary character. A caller must therefore treat a returned backslash as the first half
  // of a pair.
  EXPECT_EQ(next_parse_error_code(it, end, special_chars, nullptr), 0x5Cu);
  EXPECT_EQ(it - text.data(), 1);
  EXPECT_EQ(next_parse_error_code(it, end, special_chars, nullptr), 0x2Cu);
  EXPECT_EQ(it, end);
}

TEST(EscapeReader, IteratorFormsBehaveAlike) {
  // Two escapes of 6 and 4 bytes, so that the second read starts where the first one left the
  // iterator.
  std::string text = "\\u0041\\x42";
  std::string::iterator it = text.begin();
  EXPECT_EQ(next_parse_error_code(it, text.end(), no_special_chars, nullptr), 0x41u);
  EXPECT_EQ(next_parse(it, text.end(), no_special_chars), 0x42u);
  EXPECT_TRUE(it == text.end());
  std::string const& constant = text;
  std::string::const_iterator cit = constant.begin();
  EXPECT_EQ(next_parse(cit, constant.end(), no_special_chars), 0x41u);
  // The whole first escape has been read, and the second is left for a later call.
  EXPECT_EQ(cit - constant.begin(), 6);
}

TEST(EscapeReader, InvalidEscapesGoToTheErrorCode) {
  struct Case {
    std::string text;
    uint32_t code_point;
    char const* message;
  };
  // The last two rows stand on either side of the limit for showing the character: 7E appears in
  // parentheses, 7F only as a number, as does a character beyond ASCII. The numbers are in
  // lower-case hexadecimal.
  std::vector<Case> const cases = {
      {"\\q", 0x71, "Invalid escaped character [0x71(q)]"},
      {"\\,", 0x2C, "Invalid escaped character [0x2c(,)]"},
      {"\\\xC3\xA9", 0xE9, "Invalid escaped character [0xe9]"},
      {"\\\x7F", 0x7F, "Invalid escaped character [0x7f]"},
      {"\\~", 0x7E, "Invalid escaped character [0x7e(~)]"},
  };
  for (auto const& c : cases) {
    char const* it = c.text.data();
    char const* end = c.text.data() + c.text.size();
    ErrorCode error;
    EXPECT_EQ(next_parse_error_code(it, end, no_special_chars, &error), c.code_point) << c.text;
    EXPECT_EQ(it, end) << c.text;
    EXPECT_EQ(error.code, 1) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

TEST(EscapeReader, WithoutAnErrorCodeLogsAWarning) {
  std::string const text = "\\q";
  char const* it = text.data();
  {
    // Each block has its own capture, so a line logged in one cannot satisfy the check of another.
    zel::testing::LogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(next_parse_error_code(it, text.data() + 2, no_special_chars, nullptr), 0x71u);
    // The warning must arrive through the logger alone, with nothing written to standard error
    // beside it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.lines(wlog::kRuntimeId),
              std::vector<std::string>{"WARNING Invalid escaped character [0x71(q)]"});
  }
  {
    zel::testing::LogCapture log;
    // The read above moved the position to the end, so it is set back to read the same escape
    // again.
    it = text.data();
    ::testing::internal::CaptureStderr();
    // next_parse collects the message in its own report and logs that, yet the line must be the
    // same as when the reader logs it directly.
    EXPECT_EQ(next_parse(it, text.data() + 2, no_special_chars), 0x71u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.lines(wlog::kRuntimeId),
              std::vector<std::string>{"WARNING Invalid escaped character [0x71(q)]"});
  }
  {
    zel::testing::LogCapture log;
    std::string const clean = "\\u0041";
    it = clean.data();
    EXPECT_EQ(next_parse(it, clean.data() + clean.size(), no_special_chars), 0x41u);
    // A valid escape must log nothing, not even an empty line.
    EXPECT_TRUE(log.lines(wlog::kRuntimeId).empty());
  }
}

// ---- whole-text decoding ----

std::string decode(std::string const& text, std::set<char> const& special, ErrorCode* error) {
  // Leaves rule_pattern at its default, so the tests that call this helper read texts by the
  // ordinary rules.
  return detail::decode(text.data(), text.data() + text.size(), special, error);
}

TEST(Decode, ResolvesEscapesPerSpecialSet) {
  struct Case {
    char const* name;
    // A pointer, so that the rows use the header's sets themselves rather than copies.
    std::set<char> const* special;
    std::string text;
    std::string decoded;
    int code;
    std::string message;
  };
  // The same character can change sides with the set: the apostrophe is rejected by special_chars
  // and kept by special_chars_with_quotes, and "=" needs the third set. A kept escape comes out
  // with its backslash and code 0; a rejected one loses it and sets code 1. Two rejected escapes
  // give one code and both messages, joined without a separator.
  std::vector<Case> const cases = {
      {"special keeps comma", &special_chars, "a\\,b", "a\\,b", 0, ""},
      {"special resolves u", &special_chars, "\\u0041", "A", 0, ""},
      {"special keeps colon", &special_chars, "\\:", "\\:", 0, ""},
      {"special rejects quote", &special_chars, "\\'", "'", 1,
       "Invalid escaped character [0x27(')]"},
      {"special keeps backslash pair", &special_chars, "\\\\", "\\\\", 0, ""},
      {"no special drops backslash", &no_special_chars, "\\,", ",", 1,
       "Invalid escaped character [0x2c(,)]"},
      {"quotes keep apostrophe", &special_chars_with_quotes, "\\'\\\"", "\\'\\\"", 0, ""},
      {"quotes reject equals", &special_chars_with_quotes, "\\=", "=", 1,
       "Invalid escaped character [0x3d(=)]"},
      {"quotes and equal keep equals", &special_chars_with_quotes_and_equal, "a\\=b", "a\\=b", 0,
       ""},
      {"two errors back to back", &no_special_chars, "\\q\\w", "qw", 1,
       "Invalid escaped character [0x71(q)]Invalid escaped character [0x77(w)]"},
      {"escaped non-ASCII", &no_special_chars, "\\\xC3\xA9", "\xC3\xA9", 1,
       "Invalid escaped character [0xe9]"},
      // An escape naming a backslash copies the next character unresolved.
      {"u escape of backslash", &no_special_chars, "\\u005C\\u0041", "\\\\u0041", 0, ""},
      {"plain text", &special_chars, "plain \xE2\x82\xAC", "plain \xE2\x82\xAC", 0, ""},
      {"empty", &special_chars, "", "", 0, ""},
  };
  for (auto const& c : cases) {
    ErrorCode error;
    EXPECT_EQ(decode(c.text, *c.special, &error), c.decoded) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
  }
}

// Read as a pattern of the rule language reads its escapes: the control
// escapes are control characters, and an ASCII character that is no letter
// or digit is itself, unreported; a letter that names nothing, a digit and
// a character beyond ASCII are still reported.
TEST(Decode, RulePatternsReadControlAndPunctuationEscapes) {
  struct Case {
    std::string text;
    std::string decoded;
    std::string message;
  };
  // None of the punctuation in the first row is in special_chars; a member would keep its
  // backslash even with rule_pattern on.
  std::vector<Case> const cases = {
      {"a\\-b\\/c\\!\\#\\%\\&\\'\\\"\\=\\^\\_\\`\\~\\;\\<\\>\\@", "a-b/c!#%&'\"=^_`~;<>@", ""},
      {"\\n\\t\\r\\f\\v\\a\\e", "\n\t\r\f\v\a\x1B", ""},
      {"\\q", "q", "Invalid escaped character [0x71(q)]"},
      {"\\\xC3\xA9", "\xC3\xA9", "Invalid escaped character [0xe9]"},
  };
  for (auto const& c : cases) {
    ErrorCode error;
    EXPECT_EQ(detail::decode(c.text.data(), c.text.data() + c.text.size(), special_chars, &error,
                             true),
              c.decoded)
        << c.text;
    // An empty expected message means that nothing was reported for the text.
    EXPECT_EQ(error.message, c.message) << c.text;
    // Read as other texts are, each of them is reported.
    ErrorCode plain;
    // The same texts without rule_pattern: each holds at least one escape that is neither
    // hexadecimal nor in the set, so the code must become 1. This shows that the flag alone makes
    // the difference.
    detail::decode(c.text.data(), c.text.data() + c.text.size(), special_chars, &plain);
    EXPECT_EQ(plain.code, 1) << c.text;
  }
}

TEST(Decode, SpecialSetsHoldTheirMembers) {
  // 15 members, then 17 with the two quotes, then 18 with "=". The sizes together with the loop
  // below leave no room for an extra member in the first set.
  EXPECT_EQ(special_chars.size(), 15u);
  EXPECT_EQ(special_chars_with_quotes.size(), 17u);
  EXPECT_EQ(special_chars_with_quotes_and_equal.size(), 18u);
  EXPECT_TRUE(no_special_chars.empty());
  for (char c : std::string(".*\\+?:()[]{},|$")) {
    EXPECT_EQ(special_chars.count(c), 1u) << c;
    EXPECT_EQ(special_chars_with_quotes.count(c), 1u) << c;
    EXPECT_EQ(special_chars_with_quotes_and_equal.count(c), 1u) << c;
  }
}

TEST(Decode, FailuresPropagate) {
  ErrorCode error;
  // The escape names a backslash, so decode asks for a character to copy after it and finds the
  // end of the text.
  EXPECT_THROW(decode("\\u005C", no_special_chars, &error), utf8::not_enough_room);
  EXPECT_THROW(decode("\\uD800", no_special_chars, &error), zel::Exception);
  // Here the backslash is a bare one at the end: the reader itself fails, before decode has
  // anything to copy.
  EXPECT_THROW(decode("ab\\", special_chars, &error), utf8::not_enough_room);
  EXPECT_THROW(decode("\\x4", special_chars, &error), zel::Exception);
  // C3 needs a continuation byte and finds "(". Bad bytes in the middle of a text stop the
  // decoding; they are not skipped or written to the error code.
  EXPECT_THROW(decode("a\xC3(", special_chars, &error), utf8::invalid_utf8);
}

}  // namespace
}  // namespace unicode
}  // namespace string
}  // namespace zel
