#include "compiler/backend/entry_overlaps.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zel {
namespace compiler {
namespace {

using ::testing::ElementsAreArray;

// The texts of `texts` that the entry matches, as the check answers.
std::vector<std::string> matched(const std::string& entry, const std::vector<std::string>& texts,
                                 bool* checked = nullptr) {
  std::multimap<std::string, int> entries;
  for (const std::string& text : texts) entries.emplace(text, 0);
  entries.emplace(entry, 0);
  EntryOverlaps overlaps(entries);
  const EntryOverlaps::Matches matches = overlaps.matches(entry);
  if (checked != nullptr) *checked = matches.checked;
  std::vector<std::string> found;
  for (const std::string* text : matches.texts) {
    if (*text != entry) found.push_back(*text);
  }
  return found;
}

// The entry's pattern is read as the lexicon's builder reads it: a
// repetition only after a group, "." any one character of any script, a
// class in its stored form tested on each character as the lexicon tests
// it, a label of one character that character, a backslash the character
// after it.
TEST(EntryOverlaps, ReadsThePatternAsTheLexiconDoes) {
  const struct {
    const char* entry;
    std::vector<std::string> texts;
    std::vector<std::string> expected;
  } cases[] = {
      {"((.)+|a)((.)+|a)((.)+|a)((.)+|a)((.)+|a)((.)+|a)dog",
       {"aaaaaadog", "xyzaaaaadog", "aaaaaadogs", "dog", "\xC3\xA9\xC3\xA9xaaadog"},
       {"aaaaaadog", "xyzaaaaadog", "\xC3\xA9\xC3\xA9xaaadog"}},
      {"colo(u)?r", {"color", "colour", "colouur", "colr"}, {"color", "colour"}},
      {"a*|z", {"a*", "aa", "a", "z"}, {"a*", "z"}},
      {"x.y", {"x\xC3\xA9y", "x\xE6\x9D\xB1y", "x\xF0\x9F\x98\x80y", "xy", "xaby"},
       {"x\xC3\xA9y", "x\xE6\x9D\xB1y", "x\xF0\x9F\x98\x80y"}},
      {"(ab){2,3}", {"ab", "abab", "ababab", "abababab"}, {"abab", "ababab"}},
      {"[:#a-c\xC3\xA9#:]x", {"ax", "cx", "dx", "\xC3\xA9x", "\xC3\xA8x"}, {"ax", "cx", "\xC3\xA9x"}},
      {"[:#^a#:]x", {"ax", "bx", "\xC3\xA9x", "x"}, {"bx", "\xC3\xA9x"}},
      {"[:#\\x2D#:]x", {"-x", "ax"}, {"-x"}},
      {"([:digit:])+ km", {"12 km", "\xD9\xA3 km", "1a km", " km"}, {"12 km", "\xD9\xA3 km"}},
      {"[:upper:]([:lower:])+", {"Abc", "\xC3\x89mile", "abc", "AB"}, {"Abc", "\xC3\x89mile"}},
      {"[x]y|z", {"xy", "z", "[x]y"}, {"xy", "z"}},
      {"[xy]z", {"xz", "yz", "xyz"}, {}},
      {"Mr\\. (.)+", {"Mr. Smith", "Mrx Smith", "Mr. "}, {"Mr. Smith"}},
      {"C\\+\\+|C", {"C++", "C", "C+"}, {"C", "C++"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    bool checked = false;
    EXPECT_THAT(matched(c.entry, c.texts, &checked), ElementsAreArray(c.expected));
    EXPECT_TRUE(checked);
  }
}

// What the builder cannot read either is refused, with the builder's words
// where it has them.
TEST(EntryOverlaps, RefusesWhatTheBuilderCannotRead) {
  const struct {
    const char* entry;
    const char* reason;
  } cases[] = {
      {"(x", "missing )"},
      {"x)", "closes no group"},
      {"[:digit:", "missing braket ]"},
      {"(x){2", "missing } braket]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    try {
      matched(c.entry, {"x"});
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
    }
  }
}

// A class repeated over texts of many characters writes a program past what
// one pattern may take: it is not matched, and every text its index offers
// is answered, so that the numbering keeps it apart from each. The same
// class over texts of few characters is matched.
TEST(EntryOverlaps, APatternTooLargeToMatchAnswersEveryTextItMayMatch) {
  std::vector<std::string> texts = {"kx", "kyz"};
  std::string wide;
  for (char32_t c = 0x4E00; c < 0x4E00 + 4000; c += 2) {
    // Every other ideograph: a class of thousands of ranges.
    wide += static_cast<char>(0xE0 | (c >> 12));
    wide += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    wide += static_cast<char>(0x80 | (c & 0x3F));
  }
  texts.push_back(wide);
  bool checked = true;
  EXPECT_THAT(matched("k((.){1,1000})", texts, &checked), ElementsAreArray({"kx", "kyz"}));
  EXPECT_FALSE(checked);
  EXPECT_THAT(matched("k((.){1,1000})", {"kx", "kyz", "ab"}, &checked),
              ElementsAreArray({"kx", "kyz"}));
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace compiler
}  // namespace zel
