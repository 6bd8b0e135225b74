/*
 * Checks the regular expression and literal filters on texts, on annotations and through the base
 * class. The table covers whole-text matching, case and character classes over UTF-8, and the
 * later tests cover the deleted flag, refused patterns and use as a predicate.
 */
#include "analysis/filter.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "analysis/annotation.h"

namespace zel {
namespace kavero {
namespace {

TEST(RegexFilter, MatchesWholeTexts) {
  struct Case {
    const char* pattern;
    const char* text;
    bool passes;
  };
  // In the class rows, the tab lies below the blank that starts the range, "Citt\xC3" ends inside
  // a character, and \xED\xA0\x80 encodes a surrogate, so none of them matches. The last two rows
  // differ by case: U+00E8 lies within U+00E0 to U+00FF, U+00C8 does not.
  const Case cases[] = {
      {"Person|City", "City", true},
      {"Person|City", "Person", true},
      {"Person|City", "CityName", false},
      {"Person|City", "MyCity", false},
      {"", "", true},
      {"", "x", false},
      {"[A-C]ity", "Bity", true},
      {"[A-C]ity", "Dity", false},
      {"Per.*", "Person", true},
      {"per.*", "Person", false},
      // Rule-language classes hold whole characters, of any width.
      {"[ -\xF4\x8F\xBF\xBF]+", "Citt\xC3\xA0 \xF0\x9F\x98\x80", true},
      {"[ -\xF4\x8F\xBF\xBF]+", "a\tb", false},
      {"[ -\xF4\x8F\xBF\xBF]+", "Citt\xC3", false},
      {"[ -\xF4\x8F\xBF\xBF]+", "\xED\xA0\x80", false},
      {"Citt[\xC3\xA0-\xC3\xBF]", "Citt\xC3\xA8", true},
      {"Citt[\xC3\xA0-\xC3\xBF]", "Citt\xC3\x88", false},
  };
  for (const Case& c : cases) {
    RegexFilter filter(c.pattern);
    EXPECT_EQ(filter(std::string(c.text)), c.passes)
        << c.pattern << " on " << c.text;
    EXPECT_EQ(filter.pattern(), c.pattern);
  }
}

TEST(RegexFilter, AnnotationTests) {
  RegexFilter filter("Person|City");
  Concept person(0, 3, "Person");
  Concept company(0, 3, "Company");
  // The literal would match the pattern, but a token is no concept and fails both tests.
  Token token(0, 6, "Person");
  EXPECT_TRUE(filter(&person));
  EXPECT_TRUE(filter.check(&person));
  // From here the two tests differ: the call operator rejects the deleted concept, while check
  // still looks at its URI alone.
  person.flags.set(kDeleted);
  EXPECT_FALSE(filter(&person));
  EXPECT_TRUE(filter.check(&person));
  EXPECT_FALSE(filter(&company));
  EXPECT_FALSE(filter.check(&company));
  EXPECT_FALSE(filter(&token));
  EXPECT_FALSE(filter.check(&token));
  EXPECT_FALSE(filter(static_cast<const Annotation*>(nullptr)));
}

TEST(RegexFilter, BadPatternsThrow) {
  // An unclosed group, a reversed range and a closing bracket without an opening one must each be
  // refused at construction.
  for (const char* bad : {"(", "[z-a]", "a]"}) {
    EXPECT_ANY_THROW(RegexFilter filter(bad)) << bad;
  }
}

TEST(RegexFilter, UsableAsTextPredicateAndThroughTheBase) {
  // The function object owns its copy of the temporary filter, and its signature selects the text
  // overload.
  std::function<bool(const std::string&)> by_value = RegexFilter("City");
  EXPECT_TRUE(by_value("City"));
  EXPECT_FALSE(by_value("Town"));
  std::shared_ptr<BaseFilter> shared = std::make_shared<RegexFilter>("Town");
  EXPECT_TRUE((*shared)(std::string("Town")));
}

TEST(LiteralFilter, ComparesBytes) {
  LiteralFilter filter("Prop-Std");
  EXPECT_TRUE(filter("Prop-Std"));
  EXPECT_FALSE(filter("Prop-Std "));
  EXPECT_FALSE(filter("prop-std"));
  EXPECT_FALSE(filter("Prop"));
  EXPECT_TRUE(LiteralFilter("")(""));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
