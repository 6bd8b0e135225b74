#include "compiler/driver/literal_samples.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zel {
namespace compiler {
namespace {

using ::testing::ElementsAreArray;

constexpr std::size_t kLimit = 64;
constexpr std::size_t npos = std::string::npos;

std::vector<std::string> texts(const LiteralSamples& drawn) {
  std::vector<std::string> out;
  for (const LiteralSample& sample : drawn.samples) out.push_back(sample.text);
  return out;
}

// Each way through the pattern once: its alternatives, a repetition absent
// and present (and once more where it repeats), a class by a character of
// each kind it holds, patterns stored as the parser stores them.
TEST(LiteralSamples, TakeEveryWayThroughThePattern) {
  struct Case {
    const char* pattern;
    std::vector<std::string> samples;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"([:#0-9#:]){1,2}:([:#0-9#:]){2}", {"0:00", "00:00"}, {}},
      {"(not|don\\'t)", {"not", "don't"}, {"not", "don\\'t"}},
      {"(x:)?y", {"y", "x:y"}, {"(x:)?"}},
      // The alternatives of a repeated group stand side by side, and are no
      // options of their own.
      {"(a|b)+",
       {"a", "b", "aa", "ab", "ba", "bb", "aaa", "aab", "aba", "abb", "baa", "bab", "bba", "bbb"},
       {}},
      {"(a|b)*c",
       {"c", "ac", "bc", "aac", "abc", "bac", "bbc", "aaac", "aabc", "abac", "abbc", "baac", "babc",
        "bbac", "bbbc"},
       {"(a|b)*"}},
      {"(a){2,}", {"aa", "aaa", "aaaa"}, {}},
      {"(a){1,2}", {"a", "aa"}, {}},
      {"(a){0}b", {"b"}, {}},
      {".", {"a", "0", "-"}, {}},
      {"\\.5", {".5"}, {}},
      {"[:alpha:]", {"a"}, {}},
      {"[:alnum:]", {"a", "0"}, {}},
      // A set's own characters first, then common ones it holds.
      {"[:#b-d\\x2D#:]", {"b", "-"}, {}},
      {"[:#^a-z#:]x", {"Ax", "0x", "-x"}, {}},
      {"été", {"été"}, {}},
      // Blanks stay: a sample of several words.
      {"(left|sailed from)", {"left", "sailed from"}, {"left", "sailed from"}},
      {"(New|Old) (York|Delhi)", {"New York", "New Delhi", "Old York", "Old Delhi"},
       {"New", "Old", "York", "Delhi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const LiteralSamples drawn = literal_samples(c.pattern, kLimit);
    ASSERT_TRUE(drawn.complete);
    EXPECT_THAT(texts(drawn), ElementsAreArray(c.samples));
    EXPECT_THAT(drawn.options, ElementsAreArray(c.options));
  }
}

// What the sampler does not read, or a pattern of too many samples, gives
// none: no verdict rests on a part of what the pattern matches.
TEST(LiteralSamples, GiveNoneForWhatTheyCannotCover) {
  for (const char* pattern : {"^a", "a$", "(?i)a", "(a", "a)", "a*", "\\d", "[a-z]", "(.)(.)(.)(.)"}) {
    SCOPED_TRACE(pattern);
    const LiteralSamples drawn = literal_samples(pattern, kLimit);
    EXPECT_FALSE(drawn.complete);
    EXPECT_TRUE(drawn.samples.empty());
    EXPECT_TRUE(drawn.options.empty());
  }
  EXPECT_TRUE(literal_samples("(.)(.)(.)(.)", 81).complete);
}

// A blank may stand between two elements of a word, or of an alternative
// of a group without repetition; never inside a repeated group or a
// character.
TEST(LiteralSamples, SayWhereABlankSplitsThem) {
  struct Case {
    const char* pattern;
    std::size_t sample;
    std::vector<std::size_t> blank_at;
  };
  const Case cases[] = {
      // "0:00": before ":" (offset 16) and before the second group (17),
      // not between the digits of a repeated group.
      {"([:#0-9#:]){1,2}:([:#0-9#:]){2}", 0, {npos, 16, 17, npos, npos}},
      // "don't" splits inside its alternative, before each element.
      {"(not|don\\'t)", 1, {npos, 6, 7, 8, 10, npos}},
      // "x:y": inside the optional group no blank may stand.
      {"(x:)?y", 1, {npos, npos, 5, npos}},
      // "été": between characters, never inside one.
      {"été", 0, {npos, npos, 2, 3, npos, npos}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const LiteralSamples drawn = literal_samples(c.pattern, kLimit);
    ASSERT_GT(drawn.samples.size(), c.sample);
    EXPECT_THAT(drawn.samples[c.sample].blank_at, ElementsAreArray(c.blank_at));
  }
}

TEST(LiteralSamples, WriteStoredClassesAsAWriterDoes) {
  struct Case {
    const char* stored;
    const char* written;
  };
  const Case cases[] = {
      {"([:#0-9#:]){1,2} : ([:#0-9#:]){2}", "([0-9]){1,2} : ([0-9]){2}"},
      {"[:#\\x2Da-z#:]", "[\\-a-z]"},
      {"[:#^\\x5D\\x5C#:]x", "[^\\]\\\\]x"},
      {"[:alpha:](\\.)?", "[:alpha:](\\.)?"},
      {"do n\\'t", "do n\\'t"},
  };
  for (const Case& c : cases) EXPECT_EQ(written_pattern(c.stored), c.written) << c.stored;
  EXPECT_EQ(with_blanks("don\\'t", {2, 2}), "do n\\'t");
  EXPECT_EQ(with_blanks("0:00", {2, 1}), "0 : 00");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
