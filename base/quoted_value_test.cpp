/*
 * Checks the quoting and reading of attribute values in three ways: a table of written forms with
 * the expected answer, fixed texts with their quoted form, and random texts sent through both
 * functions. The table covers refusals too, which the round trip cannot reach.
 */
#include "base/quoted_value.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(QuotedValue, ReadsWrittenValues) {
  struct Case {
    std::string written;
    bool quoted;
    std::string text;
  } const cases[] = {
      {R"("x y")", true, "x y"},
      // A backslash escapes a backslash or a double quote, and nothing else.
      {R"("a\\")", true, R"(a\)"},
      {R"("say \"hi\"")", true, R"(say "hi")"},
      {R"("\n\t\x")", true, R"(\n\t\x)"},
      {R"("\\\"")", true, R"(\")"},
      {R"("a;b=c,d[e]")", true, "a;b=c,d[e]"},
      {"\"\xC3\xA9t\xC3\xA9\"", true, "\xC3\xA9t\xC3\xA9"},
      // Triple-quoted: the text as it stands.
      {R"("""say "hi" \\ """)", true, R"(say "hi" \\ )"},
      {R"("""a""")", true, "a"},
      // Not one whole quoted value.
      {R"("a\")", false, ""},
      {R"("a" ")", false, ""},
      {R"("a"b")", false, ""},
      {R"("")", false, ""},
      {R"("""""")", false, ""},
      {R"("""a"""")", false, ""},
      {R"("""a""" """)", false, ""},
      {"\"", false, ""},
      {"", false, ""},
      {"abc", false, ""},
      {"/a;b/", false, ""},
  };
  for (const Case& c : cases) {
    // A preset value shows that a refused value leaves the caller's text untouched; the table's
    // own text is ignored for those cases.
    std::string text = "unchanged";
    EXPECT_EQ(read_quoted_attribute_value(c.written, text), c.quoted) << c.written;
    EXPECT_EQ(text, c.quoted ? c.text : "unchanged") << c.written;
  }
}

TEST(QuotedValue, EscapesBackslashesAndQuotesOnly) {
  EXPECT_EQ(quote_attribute_value(R"(a\)"), R"("a\\")");
  EXPECT_EQ(quote_attribute_value(R"(say "hi")"), R"("say \"hi\"")");
  // The newline here is a real one and stays as it is.
  EXPECT_EQ(quote_attribute_value("a;b\n"), "\"a;b\n\"");
  EXPECT_EQ(quote_attribute_value(""), R"("")");
}

// Every text of one character or more reads back from its quoted form.
TEST(QuotedValue, RandomTextsReadBack) {
  // Quotes and backslashes are in the alphabet so that runs of them occur. A leading quote is
  // written \", so a quoted form never opens like a triple-quoted value.
  const std::string alphabet = "ab \"\\;,=[]{}()/\n\t@f";
  std::mt19937 random(20240611);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    // Lengths run from 1 to 12; the empty text is left out because its quoted form is refused.
    const int length = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    std::string read;
    ASSERT_TRUE(read_quoted_attribute_value(quote_attribute_value(text), read)) << text;
    EXPECT_EQ(read, text);
  }
}

}  // namespace
}  // namespace zel
