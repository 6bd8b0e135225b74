#include "analysis/output_filter.h"

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

TEST(OutputFilter, EveryNamePassesUntilBuilt) {
  OutputFilter filter;
  EXPECT_TRUE(filter.has("Person"));
  EXPECT_TRUE(filter.has(""));
  filter.add("Person");
  EXPECT_TRUE(filter.has("City"));
}

TEST(OutputFilter, BuiltWithoutNamesPassesOnlyTheEmptyName) {
  OutputFilter filter;
  filter.build();
  EXPECT_TRUE(filter.has(""));
  EXPECT_FALSE(filter.has("Person"));
}

TEST(OutputFilter, MatchesWholeNames) {
  struct Case {
    std::vector<std::string> names;
    std::string name;
    bool passes;
  };
  const Case cases[] = {
      {{"City", "Person"}, "Person", true},
      {{"City", "Person"}, "City", true},
      {{"City", "Person"}, "PersonGiv", false},
      {{"City", "Person"}, "Sentence", false},
      {{"/Per.*/"}, "PersonGiv", true},
      {{"/Per.*/"}, "/PersonGiv/", false},
      {{"/Person", "City/"}, "Person", true},
      {{"/Person", "City/"}, "City", true},
      {{"/Person", "City/"}, "/Person", false},
      {{"Ci[sx]y"}, "Cisy", true},
      {{"Ci[sx]y"}, "City", false},
      {{"/"}, "/", true},
      // A class of every character from the space on: one whole character.
      {{"/[ -\xF4\x8F\xBF\xBF]/"}, "X", true},
      {{"/[ -\xF4\x8F\xBF\xBF]/"}, "\xE2\x82\xAC", true},
      {{"/[ -\xF4\x8F\xBF\xBF]/"}, "\xF4\x8F\xBF\xBF", true},
      {{"/[ -\xF4\x8F\xBF\xBF]/"}, "XY", false},
      {{"/[ -\xF4\x8F\xBF\xBF]/"}, "\xE2\x82", false},
      {{"/[ -\xF4\x8F\xBF\xBF]/"}, "", false},
      // A class in a pattern joined with another name.
      {{"/Citt[\xC3\xA0-\xC3\xBF]", "City/"}, "Citt\xC3\xA0", true},
      {{"/Citt[\xC3\xA0-\xC3\xBF]", "City/"}, "City", true},
      {{"/Citt[\xC3\xA0-\xC3\xBF]", "City/"}, "Citt\xC3", false},
      // A free-spacing comment ends with its name, wherever the name sorts.
      {{"(?x)City #note", "Town"}, "City", true},
      {{"(?x)City #note", "Town"}, "Town", true},
      {{"(?x)City #note", "Town"}, "Village", false},
      {{"Abc", "(?x) To wn # a note | Village", "Zed"}, "Town", true},
      {{"Abc", "(?x) To wn # a note | Village", "Zed"}, "Zed", true},
      {{"Abc", "(?x) To wn # a note | Village", "Zed"}, "Village", false},
      {{"Abc", "(?x) To wn # a note | Village", "Zed"}, "Abc", true},
  };
  for (const Case& c : cases) {
    OutputFilter filter;
    for (const std::string& n : c.names) filter.add(n);
    filter.build();
    EXPECT_EQ(filter.has(c.name), c.passes)
        << c.name << " against " << c.names.front();
  }
}

TEST(OutputFilter, NamesAreASortedSet) {
  OutputFilter filter;
  for (const char* n : {"b", "a", "b", "Sentence"}) filter.add(n);
  std::vector<std::string> names(filter.begin(), filter.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sentence", "a", "b"}));
}

TEST(OutputFilter, LaterNamesCountOnlyAfterTheNextBuild) {
  OutputFilter filter;
  filter.add("City");
  filter.build();
  filter.add("Person");
  EXPECT_FALSE(filter.has("Person"));
  EXPECT_EQ(std::distance(filter.begin(), filter.end()), 2);
  filter.build();
  EXPECT_TRUE(filter.has("Person"));
}

TEST(OutputFilter, AFailedBuildKeepsTheFilterBefore) {
  OutputFilter filter;
  filter.add("City");
  filter.build();
  filter.add("[z-a]");
  EXPECT_ANY_THROW(filter.build());
  EXPECT_TRUE(filter.has("City"));
  EXPECT_FALSE(filter.has("Town"));
}

// A filter written as one text divides at its bars, or at its commas when
// no bar divides it, never inside a class, a group, a pair of braces or
// after a backslash; the pieces are the patterns as written.
// The concepts of a document carry few names: each name is matched once,
// however many concepts carry it, and answered as the filter answers, also
// past the first few dozen names.
TEST(OutputFilterAnswers, MatchEachNameOnce) {
  OutputFilter filter;
  for (const char* name : {"City", "Ci.*y[0-9]", "P[a-z]+"}) filter.add(name);
  filter.build();
  OutputFilterAnswers answers(filter);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back((i % 2 == 0 ? "City" : "Person") + std::to_string(i));
  }
  names.push_back("City");
  names.push_back("Place");
  for (int concept_index = 0; concept_index < 4200; ++concept_index) {
    const std::string& name = names[static_cast<std::size_t>(concept_index * 11) % names.size()];
    EXPECT_EQ(answers.has(name), filter.has(name)) << name;
  }
  EXPECT_EQ(answers.matched(), names.size());
}

TEST(OutputFilterNames, DivideOutsideThePatterns) {
  using Names = std::vector<std::string>;
  const struct {
    const char* text;
    Names names;
  } cases[] = {
      {"City,Person", {"City", "Person"}},
      {"City|Person", {"City", "Person"}},
      // A count, or any pair of braces, holds its comma.
      {"X{2,3}", {"X{2,3}"}},
      {"X{2,3},City", {"X{2,3}", "City"}},
      {"X{2,3}|City", {"X{2,3}", "City"}},
      {"X{2,},Y{3}", {"X{2,}", "Y{3}"}},
      {"\\x{41},B", {"\\x{41}", "B"}},
      // A "{" that nothing closes is a character.
      {"A{,B", {"A{", "B"}},
      // Classes and groups hold their commas and bars.
      {"C[a,i]ty,Person", {"C[a,i]ty", "Person"}},
      {"C[a|i]ty|Person", {"C[a|i]ty", "Person"}},
      {"(City|XX),Person", {"(City|XX)", "Person"}},
      {"(City,XX)|Person", {"(City,XX)", "Person"}},
      {"[\\]|]x|Person", {"[\\]|]x", "Person"}},
      // Escaped separators are the pattern's.
      {"A\\,B,C", {"A\\,B", "C"}},
      {"A\\|B|C", {"A\\|B", "C"}},
      // A bar anywhere makes the bars the separators.
      {"City, Person|XX", {"City, Person", "XX"}},
      {"City|", {"City"}},
      {"|City", {"City"}},
      {"City,|", {"City,"}},
      // Empty pieces are none; blanks are kept as written.
      {"City,,Person,", {"City", "Person"}},
      {"City||Person", {"City", "Person"}},
      {" City | Person ", {" City ", " Person "}},
      {"|", {}},
      {",", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_filter_names(c.text), c.names) << c.text;
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
