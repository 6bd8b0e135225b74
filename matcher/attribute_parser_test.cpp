#include "matcher/attribute_parser.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/spirit/include/qi.hpp>
#include <gtest/gtest.h>

#include "base/output_capture_testutil.h"
#include "base/quoted_value.h"
#include "base/text_excerpt.h"
#include "language/runtime_log_testutil.h"

namespace zel {
namespace kavero {
namespace {

using Expectation =
    boost::spirit::qi::expectation_failure<std::string::const_iterator>;

// Every pair as key "=" text, a format value marked with "f:", joined by
// "|".
std::string shown(const Attributes& list) {
  std::string out;
  for (const Attribute& pair : list) {
    if (!out.empty()) out += '|';
    out += pair.first + '=';
    if (pair.second.type() == typeid(AttributeFormatValue)) out += "f:";
    out += to_string(pair.second);
  }
  return out;
}

struct Case {
  const char* text;
  const char* pairs;
  bool error_line;
};

// A text that does not parse is reported through the logger, at error
// level, never on standard output.
void check(Attributes (*parse)(const std::string&), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Attributes list;
    testing::RuntimeLog log;
    const std::string output = testing::capture_stdout([&] { list = parse(c.text); });
    EXPECT_EQ(shown(list), c.pairs);
    EXPECT_EQ(output, "");
    if (c.error_line) {
      EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR [Rule] attribute text does not parse: ERROR:[" +
                                                         excerpt(c.text) + "]"});
    } else {
      EXPECT_EQ(log.lines(), std::vector<std::string>{});
    }
  }
}

TEST(ParseAttributes, ValuesOfTheRulesInsertingConcepts) {
  check(parse_attributes, {
      {R"(@a="x y";b=2)", "a=x y|b=2", false},
      {R"(@a="say \"hi\" \n")", R"(a=say "hi" \n)", false},
      // A backslash escapes a backslash: the value ends at the quote after
      // it, and the next pair is read.
      {R"(@a="a\\";b="c")", R"(a=a\|b=c)", false},
      {R"(@a="x\y\\z\\\"";b=f"\\{capture.x}")", R"(a=x\y\z\"|b=f:\{capture.x})", false},
      // A pattern keeps its slashes and may hold ";" when the value ends
      // at its closing slash; otherwise it is bare text.
      {R"(@p=/a;b/;q=/c/)", R"(p=/a;b/|q=/c/)", false},
      {R"(@p=/a/b;q=1)", R"(p=/a/b|q=1)", false},
      // A slash that a backslash escapes is no closing slash.
      {R"(@p=/a\/b;c/;q=1)", R"(p=/a\/b;c/|q=1)", false},
      {R"(@a="""he said "no" twice""")", R"(a=he said "no" twice)", false},
      {R"(@a=f"{capture.stem}";b=f"""{rule.name} "x" """)",
       R"(a=f:{capture.stem}|b=f:{rule.name} "x" )", false},
      // An empty quoted value is not quoted: the bare text of two quotes.
      {R"(@a="")", R"(a="")", false},
      {"@a=b=c", "a=b=c", false},
      {"@a=1 ", "a=1 ", false},
      {"  @a=1\t\n", "a=1\t\n", false},
      // Values that begin with f but are no formats are bare texts.
      {"@flag=false;gender=female", "flag=false|gender=female", false},
      {"@a=1;b=2;", "a=1|b=2", true},
      // Nothing is skipped inside the text, only around it.
      {"@ a=1", " a=1", false},
      {"\xa0@a=\"x\"\x85", "a=x", false},
      {"@a=\"x\" ", "a=x", false},
      {"@a=f", "a=f", false},
      {"@a", "", true},
      {R"(@a="x"y)", "a=x", true},
      {"a=1", "", true},
      {"@", "", true},
      {"", "", false},
  });
}

TEST(ParseAttributes, AFormatThatIsNotWellFormedIsRaised) {
  for (const char* text : {R"(@a=f"")", R"(@a=f")", R"(@a=f"abc)", R"(@a=f"""x)"}) {
    EXPECT_THROW(parse_attributes(text), Expectation) << text;
  }
}

TEST(ParseAttributesMatcher, ValuesKeepTheirKindInTheirFirstCharacter) {
  check(parse_attributes_matcher, {
      {R"(@gender="f")", R"(gender="f)", false},
      {R"( @ gender = "f" ; name = /A.*/ )", R"(gender ="f|name =/A.*)", false},
      {R"(@a="""raw "text" """)", R"(a=raw "text" )", false},
      // A backslash escapes a double quote or a backslash; any other
      // backslash is itself.
      {R"(@a="x\"y")", R"(a="x"y)", false},
      {R"(@a="say \"hi\"")", R"(a="say "hi")", false},
      {R"(@a="x\y\\z")", R"(a="x\y\z)", false},
      {R"(@a="a\\";b="c")", R"(a="a\|b="c)", false},
      {R"(@a="x y";b=/x;y/)", R"(a="x y|b=/x;y)", false},
      // "\/" is a slash of the pattern, which keeps its escapes.
      {R"(@a=/x\/y/;b="z")", R"(a=/x\/y|b="z)", false},
      {R"(@a=/[\/]\\/)", R"(a=/[\/]\\)", false},
      {R"(@a=/x\/)", "", true},
      {"\x85@a=\"x\"\xa0;\tb=\"y\"  ", R"(a="x|b="y)", false},
      {R"(@a="")", "", true},
      {"@a=//", "", true},
      {R"(@a="x";)", R"(a="x)", true},
      {"@a=bare", "", true},
      {R"(@a="x";b=bare)", R"(a="x)", true},
      {"", "", false},
  });
}

TEST(ParseAttributesMatcher, AMessageQuotesAShortExcerpt) {
  const std::string text = "@a=" + std::string(5000, 'x');
  testing::RuntimeLog log;
  parse_attributes_matcher(text);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_LT(log.lines()[0].size(), 200u);
}

TEST(ParseConditions, TellsWhetherTheWholeTextWasRead) {
  testing::RuntimeLog log;
  Attributes list;
  EXPECT_TRUE(parse_conditions(R"( @a="x" )", list));
  EXPECT_EQ(shown(list), R"(a="x)");
  EXPECT_FALSE(parse_conditions(R"(@a="x";b=f"y")", list));
  EXPECT_EQ(shown(list), R"(a="x)");
  EXPECT_TRUE(parse_conditions("", list));
  EXPECT_EQ(shown(list), "");
  EXPECT_TRUE(log.lines().empty());
}

// Random texts written as the compiler writes values (base/quoted_value.h)
// come back unchanged from both readers, in every position of a list: as
// quoted, triple-quoted and formatted values and as conditions.
TEST(ParseAttributes, QuotedValuesReadBackAsWritten) {
  const std::vector<std::string> pieces = {"a", "b", " ", "\"", "\\", ";", ",", "=", "[", "]",
                                           "(", ")", "{", "}", "/", "@", "f", "\n", "\xC3\xA9",
                                           "\xE2\x82\xAC", "\"\"\"", "\\\""};
  std::mt19937 random(91);
  const auto text = [&] {
    std::string made;
    const int length = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < length; ++k) made += pieces[random() % pieces.size()];
    return made;
  };
  // The values of a list, as texts.
  const auto texts = [](const Attributes& list) {
    std::vector<std::string> values;
    for (const Attribute& pair : list) values.push_back(to_string(pair.second));
    return values;
  };
  using Texts = std::vector<std::string>;
  for (int i = 0; i < 3000; ++i) {
    const std::string x = text();
    const std::string y = text();
    SCOPED_TRACE(x + " | " + y);
    const std::string quoted = "@x=" + quote_attribute_value(x) + ";y=" + quote_attribute_value(y);
    testing::RuntimeLog log;
    EXPECT_EQ(texts(parse_attributes(quoted)), (Texts{x, y}));
    EXPECT_EQ(texts(parse_attributes_matcher(quoted)), (Texts{"\"" + x, "\"" + y}));
    const Attributes formats = parse_attributes("@x=f" + quote_attribute_value(x) + ";y=1");
    ASSERT_EQ(formats.size(), 2u);
    ASSERT_EQ(formats.begin()->second.type(), typeid(AttributeFormatValue));
    EXPECT_EQ(boost::any_cast<AttributeFormatValue>(formats.begin()->second).format, x);
    // A triple-quoted value is raw: any text without three quotes in a row
    // that does not end in a quote can be written so.
    if (x.find("\"\"\"") == std::string::npos && x.back() != '"') {
      EXPECT_EQ(texts(parse_attributes("@x=\"\"\"" + x + "\"\"\";y=" + quote_attribute_value(y))),
                (Texts{x, y}));
    }
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(ParseAttributes, ManyThreadsShareNothingButTheResults) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        if (shown(parse_attributes("@a=\"" + n + "\";b=" + n)) != "a=" + n + "|b=" + n) ++wrong[t];
        if (shown(parse_attributes_matcher("@a=/" + n + "/")) != "a=/" + n) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
