/*
 * Runs the entry text helpers over tables of inputs and expected results. The helpers are also set
 * against each other: what spelled_text yields is escaped, spelled again and must come back
 * unchanged.
 */
#include "compiler/parser/lexicon_entry_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zel {
namespace compiler {
namespace {

TEST(LexiconEntryText, Wildcards) {
  struct Case {
    std::string text;
    bool wildcards;
  };
  // Closing brackets alone are no pattern syntax, hence the false for a)b]c}.
  const Case cases[] = {
      {"New York", false}, {"New.York", true}, {"a\\b", true},    {"(a)", true},
      {"a*", true},        {"a+", true},       {"a?", true},      {"[ab]", true},
      {"a{2}", true},      {"a|b", true},      {"a)b]c}", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_wildcards(c.text.c_str()), c.wildcards) << c.text;
    EXPECT_EQ(has_wildcards(std::string_view(c.text)), c.wildcards) << c.text;
  }
  EXPECT_FALSE(has_wildcards(static_cast<const char*>(nullptr)));
}

TEST(LexiconEntryText, RawEntries) {
  struct Case {
    std::string entry;
    bool raw;
    std::string stripped;
  };
  // Three or four quotes are raw although start and end overlap; a text that ends in only two is
  // not, and must stay unchanged.
  const Case cases[] = {
      {"\"\"\"New (York)+\"\"\"", true, "New (York)+"},
      {"\"\"\"\"\"\"", true, ""},
      {"\"\"\"", true, ""},
      {"\"\"\"\"", true, ""},
      {"\"\"\"a\"\"", false, "\"\"\"a\"\""},
      {"\"a\"", false, "\"a\""},
      {"plain", false, "plain"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_raw_lexicon_entry(c.entry), c.raw) << c.entry;
    // Stripping works in place, so a copy keeps the table's entry for the message.
    std::string entry = c.entry;
    strip_raw_lexicon_entry(entry);
    EXPECT_EQ(entry, c.stripped) << c.entry;
  }
}

// An entry whose pattern characters are all escaped spells a plain text,
// and escaping that text gives an entry that spells it again.
TEST(LexiconEntryText, SpelledTexts) {
  struct Case {
    std::string entry;
    bool plain;
    std::string spelled;
  };
  // A dollar sign needs no escape, yet its backslash is dropped too: US\$ spells US$, which
  // escaped_text leaves bare. The round trip therefore compares spelled texts, not entries.
  const Case cases[] = {
      {"C\\+\\+", true, "C++"},        {"Node\\.js", true, "Node.js"},
      {"Ltd\\.", true, "Ltd."},        {"US\\$", true, "US$"},
      {"a\\(b\\)", true, "a(b)"},      {"New York", true, "New York"},
      {"", true, ""},                  {"C++", false, ""},
      {"Node.js", false, ""},          {"(a|b)", false, ""},
      {"a\\", false, ""},              {"x\\\\y", true, "x\\y"},
  };
  for (const Case& c : cases) {
    std::string spelled;
    EXPECT_EQ(spelled_text(c.entry, spelled), c.plain) << c.entry;
    // A refused entry leaves the output unspecified, so only the return value is checked.
    if (!c.plain) continue;
    EXPECT_EQ(spelled, c.spelled) << c.entry;
    std::string again;
    EXPECT_TRUE(spelled_text(escaped_text(spelled), again)) << c.entry;
    EXPECT_EQ(again, spelled) << c.entry;
  }
  EXPECT_EQ(escaped_text("C++ a(b) [x]"), "C\\+\\+ a\\(b\\) \\[x\\]");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
