/*
 * Tests the cleaner's helper functions directly and CleanerLookup through small in-memory
 * lexicons. shorten() and variants_of() wrap the buffer-based helpers so that cases can be written
 * as plain strings. CountingConverter records what reaches the inner lookup, which tells a word
 * refused by a limit from one that was looked up and not found.
 */
#include "core-afst/cleaner_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "core-afst/lookup_network_testutil.h"

namespace zel {
namespace afst {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing::lexicon;

// Lower-cases and counts the lookups the inner word lookup makes.
class CountingConverter : public LookupConverterLowercase {
 public:
  // The text is recorded before it is lower-cased, so `seen` shows the variants exactly as the
  // cleaner built them.
  std::string operator()(const std::string& text) override {
    seen.push_back(text);
    return LookupConverterLowercase::operator()(text);
  }
  std::vector<std::string> seen;
};

struct Shortened {
  std::string text;
  std::vector<int32_t> positions;
};

// The buffer gets one byte more than the word for the terminating zero. The strlen check proves
// that the terminator and the returned length agree, which holds only for words without zero
// bytes.
Shortened shorten(const std::string& word) {
  std::vector<char> buffer(word.begin(), word.end());
  buffer.push_back('\0');
  int32_t length = static_cast<int32_t>(word.size());
  auto positions = clean_word_tree_consecutive_char(buffer.data(), length);
  EXPECT_EQ(std::strlen(buffer.data()), static_cast<std::size_t>(length)) << word;
  return {std::string(buffer.data(), length), positions};
}

// Takes the same two steps as CleanerLookup::up, but without its limits on length and number of
// runs.
std::set<std::string> variants_of(const std::string& word) {
  Shortened shortened = shorten(word);
  std::set<std::string> variants;
  generate_permutations(variants, shortened.text.data(),
                        static_cast<int32_t>(shortened.text.size()), shortened.positions, 0, 0);
  return variants;
}

TEST(CleanerLookupTest, ShortensRunsOfThreeOrMoreToADouble) {
  struct Case {
    std::string word;
    std::string text;
    std::vector<int32_t> positions;
  };
  // In the case with "a" in front, the four-byte character fills bytes 1 to 4, so the double of
  // "b" starts at 5. The letters are written as \x62 because a plain "b" after \x80 would be read
  // as another hex digit of the escape.
  const std::vector<Case> cases = {
      {"helllo", "hello", {2}},
      {"xaaay", "xaay", {1}},
      {"sooo goood", "soo good", {1, 5}},
      {"hello", "hello", {}},
      {"heeeeey", "heey", {1}},  // five and three give the same double
      {"heeey", "heey", {1}},
      {"aaa", "aa", {0}},
      {"ééé", "ééé", {}},  // two-byte letters: the bytes alternate
      // The last three bytes of U+100000 are equal continuation bytes.
      {"\xF4\x80\x80\x80", "\xF4\x80\x80\x80", {}},
      {"a\xF4\x80\x80\x80\x62\x62\x62", "a\xF4\x80\x80\x80\x62\x62", {5}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    Shortened got = shorten(c.word);
    EXPECT_EQ(got.text, c.text) << c.word;
    EXPECT_EQ(got.positions, c.positions) << c.word;
  }
}

// "xaaayyybbbzzt" shortens to "xaayybbzzt" with doubles at {1, 3, 5}. The "zz" was written as a
// double, so it has no position and stays whole in all eight variants. A wrong shift of the later
// positions after a removal would cut a neighbouring letter and show up here.
TEST(CleanerLookupTest, VariantsAreEveryChoiceOfDoubleOrSingle) {
  EXPECT_EQ(variants_of("helllo"), (std::set<std::string>{"hello", "helo"}));
  EXPECT_EQ(variants_of("sooo goood"),
            (std::set<std::string>{"soo good", "so good", "soo god", "so god"}));
  // Three runs and text after them: eight variants, the tail never cut.
  EXPECT_EQ(variants_of("xaaayyybbbzzt"),
            (std::set<std::string>{"xaayybbzzt", "xayybbzzt", "xaaybbzzt", "xaayybzzt", "xaybbzzt",
                                   "xayybzzt", "xaaybzzt", "xaybzzt"}));
  EXPECT_EQ(variants_of("hello"), (std::set<std::string>{"hello"}));
}

TEST(CleanerLookupTest, AnswersTheVariantsWithCleanup) {
  CleanerLookup lookup(lexicon({{"hello", "hello+Intj"}, {"hello", "hello+Nn-Sg"}}), nullptr);
  EXPECT_EQ(lookup.type(), 6);
  EXPECT_THAT(lookup.up("helllo"), ElementsAre("hello+Intj+cleanup", "hello+Nn-Sg+cleanup"));
  EXPECT_THAT(lookup.up("hellllllo"), ElementsAre("hello+Intj+cleanup", "hello+Nn-Sg+cleanup"));
  // The word as written is not looked up: no stretched run, no answer.
  EXPECT_THAT(lookup.up("hello"), IsEmpty());
  // Two doubles but no run of three, so there is no position to vary and up() returns early.
  EXPECT_THAT(lookup.up("heello"), IsEmpty());
  // This word does have a stretched run, but neither "hellp" nor "help" is in the lexicon.
  EXPECT_THAT(lookup.up("hellllp"), IsEmpty());
}

TEST(CleanerLookupTest, VariantsAnswerInByteOrderAndAreNotMerged) {
  // The variant "hello" sorts before "helo", so its outputs come first,
  // though an output of "helo" sorts before them; both variants answer the
  // same text, and it comes twice.
  CleanerLookup lookup(
      lexicon({{"helo", "aloha+Intj"}, {"helo", "hello+Intj"}, {"hello", "hello+Intj"}}), nullptr);
  // The first text comes from "hello", the other two from "helo". Sorting or merging the answers
  // across variants would break this expectation.
  EXPECT_THAT(lookup.up("helllo"),
              ElementsAre("hello+Intj+cleanup", "aloha+Intj+cleanup", "hello+Intj+cleanup"));
}

TEST(CleanerLookupTest, Limits) {
  auto converter = std::make_shared<CountingConverter>();
  // "ab" repeated keeps the filler free of runs.
  std::string filler;
  while (filler.size() < 72) filler += "ab";
  // The filler starts with "a" and ends with "b", so it forms no run with the "zzz" before it or
  // the "done" after it. "zzz" is the only stretched run.
  const std::string word79 = "zzz" + filler + "done";  // 3 + 72 + 4 = 79 bytes
  const std::string word80 = "zzz" + filler + "donee";
  ASSERT_EQ(word79.size(), 79u);
  ASSERT_EQ(word80.size(), 80u);
  // The lexicon holds a variant of each word refused below, so an empty answer can come only from
  // a limit and not from an unknown word.
  CleanerLookup lookup(lexicon({{"zz" + filler + "done", "long+Nn-Sg"},
                                {"zz" + filler + "donee", "longer+Nn-Sg"},
                                {"baa", "baa+Intj"},
                                {"aa", "aa+Intj"},
                                {"xaaybbzzt", "four+Nn-Sg"}}),
                       converter);

  EXPECT_THAT(lookup.up(word79), ElementsAre("long+Nn-Sg+cleanup"));
  // The 79-byte word has just made its lookups; they must be forgotten before the next check for
  // none.
  converter->seen.clear();
  EXPECT_THAT(lookup.up(word80), IsEmpty());
  EXPECT_THAT(converter->seen, IsEmpty());  // nothing looked up

  // A shortened word of 2 bytes is not looked up; one of 3 is.
  EXPECT_THAT(lookup.up("aaa"), IsEmpty());
  // Although "aa" is in the lexicon, the length test comes before any variant is built.
  EXPECT_THAT(converter->seen, IsEmpty());
  EXPECT_THAT(lookup.up("baaa"), ElementsAre("baa+Intj+cleanup"));

  // Four stretched runs: not answered, though a variant is known.
  converter->seen.clear();
  // Shortening only the "yy" of "xaayybbzzt" would give the known "xaaybbzzt", but four runs are
  // one too many.
  EXPECT_THAT(lookup.up("xaaayyybbbzzzt"), IsEmpty());
  EXPECT_THAT(converter->seen, IsEmpty());
}

TEST(CleanerLookupTest, ConverterAppliesToEachVariant) {
  auto converter = std::make_shared<CountingConverter>();
  CleanerLookup lookup(lexicon({{"hello", "hello+Intj"}}), converter);
  EXPECT_THAT(lookup.up("HELLLO"), ElementsAre("hello+Intj+cleanup"));
  // Variants are made from the word as given and converted one by one afterwards, so the converter
  // sees upper case, in byte order.
  EXPECT_THAT(converter->seen, ElementsAre("HELLO", "HELO"));
  CleanerLookup exact(lexicon({{"hello", "hello+Intj"}}), nullptr);
  // Without a converter the upper-case variants are looked up as they are and miss the lower-case
  // entry.
  EXPECT_THAT(exact.up("HELLLO"), IsEmpty());
}

// Only the "lll" may be shortened. If the three equal bytes 80 counted as a run too, the variant
// would no longer match the lexicon entry, and the second word would gain a stretched run.
TEST(CleanerLookupTest, FourByteCharactersAreNotCut) {
  const std::string supplementary = "\xF4\x80\x80\x80";  // U+100000
  CleanerLookup lookup(lexicon({{"hello" + supplementary, "hello+Intj"}}), nullptr);
  EXPECT_THAT(lookup.up("helllo" + supplementary), ElementsAre("hello+Intj+cleanup"));
  EXPECT_THAT(lookup.up("hello" + supplementary), IsEmpty());
}

TEST(CleanerLookupTest, OtherHelpers) {
  std::vector<std::string> results = {"a+B", "c+D+e"};
  addProperty(results);
  EXPECT_THAT(results, ElementsAre("a+B+cleanup", "c+D+e+cleanup"));

  struct Case {
    std::string word;
    std::string collapsed;
    std::vector<int32_t> pairs;
  };
  // In "heelllo" the double "ee" starts at 1 and the triple "lll" at 3, which gives the pairs 1, 3
  // and 4; collapsing takes the word from 7 bytes to 4.
  const std::vector<Case> cases = {
      {"heelllo", "helo", {1, 3, 4}},
      {"helo", "helo", {}},
      {"abba", "aba", {1}},
      {"\xF4\x80\x80\x80", "\xF4\x80\x80\x80", {}},
  };
  for (const auto& c : cases) {
    const int32_t size = static_cast<int32_t>(c.word.size());
    EXPECT_EQ(clean_word_two_consecutive_char(c.word.data(), size), c.pairs) << c.word;
    std::vector<char> buffer(c.word.begin(), c.word.end());
    buffer.push_back('\0');
    // copy_cleanword overwrites its length argument, so it gets a copy and `size` keeps the
    // original value.
    int32_t length = size;
    EXPECT_EQ(copy_cleanword(buffer.data(), length), c.collapsed.size() != c.word.size());
    EXPECT_EQ(std::string(buffer.data()), c.collapsed) << c.word;
    EXPECT_EQ(length, static_cast<int32_t>(c.collapsed.size()));
  }
}

TEST(CleanerLookupTest, PrintResults) {
  CleanerLookup lookup(lexicon({{"hello", "hello+Intj"}}), nullptr);
  EXPECT_EQ(zel::testing::logged_by(wlog::kRuntimeId, [&] { lookup.print_results("helllo"); }),
            "  -g- hello+Intj+cleanup\n");
  // "hello" has no stretched run, so the callback writes nothing, not even an empty line.
  EXPECT_EQ(zel::testing::logged_by(wlog::kRuntimeId, [&] { lookup.print_results("hello"); }), "");
}

}  // namespace
}  // namespace afst
}  // namespace zel
