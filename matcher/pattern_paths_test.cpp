// Every place that runs a rule-language pattern while documents are read,
// over drawn patterns that a backtracking engine tries in every combination
// and texts of 10 to 100,000 characters: each place compiles the pattern
// once and answers as the text was built to answer (the literal answer), in
// time linear in the text, without failing the document.

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8.h>

#include "analysis/annotation.h"
#include "analysis/concept_conditions.h"
#include "analysis/document_testutil.h"
#include "analysis/filter.h"
#include "analysis/output_filter.h"
#include "base/pattern_cache.h"
#include "base/rule_pattern.h"
#include "language/runtime_log_testutil.h"
#include "matcher/attribute_conditions.h"
#include "matcher/rule_functions.h"

namespace zel {
namespace kavero {
namespace matcher {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A drawn pattern with the piece a text is made of and the ending that
// makes a text of such pieces a whole match; the texts without it match
// nowhere. One repetition over long texts, nested repetitions, overlapping
// alternatives, classes of several-byte characters, "(?i)".
struct Drawn {
  const char* pattern;
  std::string piece;
  std::string ending;
};

const Drawn kDrawn[] = {
    {"(\\w|\\w\\w)*Z", "ab", "Z"},
    {"(a|aa)*b", "a", "b"},
    {"(A|AA)*B", "A", "B"},
    {"([a-z ])*Q", "the cat ", "Q"},
    {"(x+x+)+y", "x", "y"},
    {"((k|kk)+)*=", "k", "="},
    {"(?i)(ab|a)*c", "aBA", "C"},
    {"(\\d+|\\d\\d)+!", "12", "!"},
    {"([\xC3\xA0-\xC3\xBF]|\xC3\xA9\xC3\xA9)*\xE2\x82\xAC", "\xC3\xA9", "\xE2\x82\xAC"},
};

const std::size_t kLengths[] = {10, 1000, 100000};

// Conditions on an attribute value, the filters of the rule functions and
// of the output, and the cache the domain keeps: each answers the literal
// answer over every length.
TEST(PatternPaths, EveryPlaceAnswersOverLongTexts) {
  zel::kav::PatternCache patterns;
  zel::testing::RuntimeLog log;
  for (const Drawn& d : kDrawn) {
    const std::string pattern = d.pattern;
    const AttributeCondition condition("@kind=/" + pattern + "/");
    const std::shared_ptr<BaseFilter> filter = get_filter("/" + pattern + "/", &patterns);
    ASSERT_NE(filter, nullptr) << pattern;
    OutputFilter output;
    output.add("City");
    output.add(pattern);
    output.build();
    const Regex word_list = zel::kav::rule_regex("(?:Mr\\.)|(?:" + pattern + ")");
    for (std::size_t length : kLengths) {
      SCOPED_TRACE(pattern + " over " + std::to_string(length) + " bytes");
      const std::string miss = repeated(d.piece, length / d.piece.size());
      const std::string hit = miss + d.ending;
      for (const std::string* text : {&miss, &hit}) {
        const bool expected = text == &hit;
        Concept c(0, 1, "C");
        c.add("kind", *text, kStoreWhenShared);
        EXPECT_EQ(condition.holds(&c), expected);
        EXPECT_EQ((*filter)(*text), expected);
        EXPECT_EQ(RegexFilter(pattern, &patterns)(*text), expected);
        EXPECT_EQ(output.has(*text), expected);
        EXPECT_EQ(word_list.regex_match(*text), expected);
      }
    }
  }
  // One compile per pattern, however often it ran.
  EXPECT_EQ(patterns.size(), std::size(kDrawn));
  EXPECT_TRUE(log.lines().empty());
}

// The conditions on a concept's text: "_match" on the whole text, and
// "_contains" anywhere in it, over a sentence of the pieces as words.
TEST(PatternPaths, ConditionsOnTheTextOfAConcept) {
  const struct {
    const char* condition;
    const char* word;
    const char* last;
    bool holds;
  } cases[] = {
      {"@_contains=/([a-z ])*Q/", "the", "Q", true},
      {"@_contains=/([a-z ])*Q/", "the", "cat", false},
      {"@_match=/(\\w|\\w\\w|\\w )*Z/", "ab", "Z", true},
      {"@_match=/(\\w|\\w\\w|\\w )*Z/", "ab", "ab", false},
      {"@_contains=/(a|aa)*b/", "aaaa", "b", true},
      {"@_contains=/(a|aa)*b/", "aaaa", "aa", false},
  };
  for (const auto& c : cases) {
    for (std::size_t words : {3u, 60u, 2000u}) {
      SCOPED_TRACE(std::string(c.condition) + " over " + std::to_string(words) + " words");
      std::string sentence = "[C";
      for (std::size_t i = 0; i < words; ++i) sentence += std::string(" ") + c.word;
      sentence += std::string(" ") + c.last + "]";
      const zel::testing::TestDocument document = zel::testing::build_document(sentence);
      const Concept* concept_annotation = nullptr;
      for (Annotation* a : zel::testing::sentence_at(*document.sentences, 0)->annotations) {
        const Concept* found = annotation_cast<Concept>(a);
        if (found != nullptr && found->uri == "C") concept_annotation = found;
      }
      ASSERT_NE(concept_annotation, nullptr);
      EXPECT_EQ(AttributeCondition(c.condition).holds(concept_annotation), c.holds);
    }
  }
}

// The parts of speech of a concept against its "pos" values: compiled once
// in the domain's cache however many concepts are tested, a pattern that
// backtracking tries in every combination answers over a long sequence, and
// one that does not compile passes nothing, is logged, and leaves the
// others to pass.
TEST(PatternPaths, PartsOfSpeechOfAConcept) {
  zel::kav::PatternCache patterns;
  const struct {
    std::string pos;
    std::string last;
    bool passes;
    bool logged;
  } cases[] = {
      {"/(A|AA)*B/", "B", true, false},
      {"/(A|AA)*B/", "A", false, false},
      {"/(a)\\\\1/", "B", false, true},
  };
  for (const auto& c : cases) {
    for (std::size_t words : {2u, 150u}) {
      SCOPED_TRACE(c.pos + " over " + std::to_string(words) + " words");
      std::string sentence = "[C{pos=" + c.pos + "}";
      for (std::size_t i = 0; i < words; ++i) sentence += " w/A";
      sentence += " w/" + c.last + "]";
      zel::testing::TestDocument document = zel::testing::build_document(sentence);
      AnnotationCollection& list = *document.sentences;
      Concept* concept_annotation = nullptr;
      for (Annotation* a : zel::testing::sentence_at(list, 0)->annotations) {
        Concept* found = annotation_cast<Concept>(a);
        if (found != nullptr && found->uri == "C") concept_annotation = found;
      }
      ASSERT_NE(concept_annotation, nullptr);
      zel::testing::RuntimeLog log;
      EXPECT_EQ(apply_pos_filter(list, concept_annotation, &patterns), c.passes);
      EXPECT_EQ(concept_annotation->deleted(), !c.passes);
      EXPECT_EQ(!log.lines().empty(), c.logged);
    }
  }
  EXPECT_EQ(patterns.size(), 2u);
}

// A set of characters written as an escape, inside a class or outside one,
// negated or not, with "(?i)" or without, answers alike in a condition, a
// rule function's filter and the output filter, and by characters: the
// set's members (or, folded, characters whose case is a member's) between
// two letters, over ASCII, two-, three- and four-byte characters.
TEST(PatternPaths, SetsOfCharactersAnswerAlikeInEveryPlace) {
  zel::kav::PatternCache patterns;
  const auto category = [](std::uint32_t mask) {
    return [mask](char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0; };
  };
  const struct {
    std::vector<std::string> forms;
    std::vector<std::string> negated_forms;
    std::function<bool(char32_t)> member;
  } sets[] = {
      {{"\\d", "[\\d]"}, {"\\D", "[^\\d]"}, [](char32_t c) { return c >= '0' && c <= '9'; }},
      {{"\\w", "[\\w]"},
       {"\\W", "[\\W]", "[^\\w]"},
       [](char32_t c) {
         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == '_';
       }},
      {{"\\s"}, {"\\S", "[^\\s]"}, [](char32_t c) { return c == ' ' || (c >= 9 && c <= 13); }},
      {{"\\p{L}", "[\\p{L}]"}, {"\\P{L}", "[^\\p{L}]"}, category(U_GC_L_MASK)},
      {{"\\p{Lu}"}, {"\\P{Lu}"}, category(U_GC_LU_MASK)},
      {{"\\p{N}"}, {"\\P{N}", "[\\P{N}]"}, category(U_GC_N_MASK)},
      {{"\\p{Greek}"},
       {"\\P{Greek}"},
       [](char32_t c) {
         UErrorCode status = U_ZERO_ERROR;
         return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_GREEK;
       }},
  };
  // None of these is made one by folding with a character that its upper
  // and lower cases leave out (as "k" is with the Kelvin sign).
  const char32_t characters[] = {'a',           'Z',           '5',          '_',
                                 ' ',           U'\u00FC',     U'\u00DC',    U'\u03B1',
                                 U'\u03A3',     U'\u0416',     U'\u4E2D',    U'\u0663',
                                 U'\U0001F600', U'\U0001D7D8', U'\U00010400', U'\U00010428'};
  for (const auto& set : sets) {
    for (bool fold : {false, true}) {
      const auto in_set = [&](char32_t c) {
        if (!fold) return set.member(c);
        const auto as = [](UChar32 x) { return static_cast<char32_t>(x); };
        const auto u = static_cast<UChar32>(c);
        return set.member(c) || set.member(as(u_toupper(u))) || set.member(as(u_tolower(u))) ||
               set.member(as(u_foldCase(u, U_FOLD_CASE_DEFAULT)));
      };
      for (bool negated : {false, true}) {
        for (const std::string& form : negated ? set.negated_forms : set.forms) {
          const std::string pattern = (fold ? "(?i)Z" : "Z") + form + "rich";
          SCOPED_TRACE(pattern);
          const AttributeCondition condition("@kind=/" + pattern + "/");
          const std::shared_ptr<BaseFilter> filter = get_filter("/" + pattern + "/", &patterns);
          ASSERT_NE(filter, nullptr);
          OutputFilter output;
          output.add(pattern);
          output.build();
          for (char32_t c : characters) {
            std::string text = "Z";
            utf8::append(static_cast<uint32_t>(c), std::back_inserter(text));
            text += "rich";
            const bool expected = in_set(c) != negated;
            Concept concept_annotation(0, 1, "C");
            concept_annotation.add("kind", text, kStoreWhenShared);
            EXPECT_EQ(condition.holds(&concept_annotation), expected) << text;
            EXPECT_EQ((*filter)(text), expected) << text;
            EXPECT_EQ(output.has(text), expected) << text;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace matcher
}  // namespace kavero
}  // namespace zel
