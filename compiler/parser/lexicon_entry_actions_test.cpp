#include "compiler/parser/lexicon_entry_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/parser/action_testutil.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {
namespace {

class LexiconEntryActions : public ActionTest {};

// The any-token warning at line 4 and the column.
std::string any_token_warning(int column) {
  return "warning:4:" + std::to_string(column) + ":16: '(.)*' will be replaced with (.)+ ";
}

TEST_F(LexiconEntryActions, SpecialEntriesAreRewritten) {
  struct Case {
    std::string entry;
    std::string rewritten;
    std::vector<int> any_token_columns;  // one warning at each
  };
  const Case cases[] = {
      {"a (b|c)+ d", "a ((b|c)+ )d", {}},
      {"a (bb|c)+ d", "a ((bb|c) )+d", {}},
      {"a (bb|c)+", "a( (bb|c))+", {}},
      {"a (bb|c){2,3}", "a( (bb|c)){2,3}", {}},
      {"a (xy)+ d", "a (xy )+d", {}},
      {"x (.)* y", "x ((.)+ )y", {3}},
      {"(b|c)+ d", "((b|c)+ )d", {}},
      {"a (b|c)", "a (b|c)", {}},
      // The group after a group that took its blank stays.
      {"(b|c)+ (d|e)+", "((b|c)+ )(d|e)+", {}},
      {"(.)*", "(.)+", {1}},
      {"<>", "(.)+", {}},
      // Each any-token part is reported where it stands; "(.)*" inside a
      // part is none.
      {"(.)* x (.)*", "((.)+ )x( (.)+)", {1, 8}},
      {"a(.)* (.)*", "a(.)*( (.)+)", {7}},
      {"x<>y", "x(.)+y", {}},
      {"a <> b", "a ((.)+ )b", {}},
      {"New York", "New York", {}},
      // An unclosed group, and a part of two groups: the entry stays.
      {"x (ab c", "x (ab c", {}},
      {"(a)(b)+ c", "(a)(b)+ c", {}},
      // A "{" without "}" is no closure.
      {"(ab){2 c", "(ab){2 c", {}},
      // Raw entries are not rewritten.
      {"\"\"\"a (b|c)+ d\"\"\"", "\"\"\"a (b|c)+ d\"\"\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    clear_reported();
    source("lexicon:{\n\n\n" + c.entry + "\n} = Xx;");
    std::string entry = c.entry;
    replace_special_entries(entry, range_of(c.entry));
    EXPECT_EQ(entry, c.rewritten);
    std::vector<std::string> warnings;
    for (int column : c.any_token_columns) warnings.push_back(any_token_warning(column));
    EXPECT_EQ(describe(reported()), warnings);
  }
}

TEST_F(LexiconEntryActions, Splitting) {
  struct Case {
    std::string entry;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"a b", {"a", "b"}},
      {"a  b", {"a", "", "b"}},
      {"a ", {"a", ""}},
      {"", {""}},
      {"a (b c)+ d", {"a", "(b c)+", "d"}},
      {"(b c){1,2} d", {"(b c){1,2}", "d"}},
      {"x(b c) d", {"x(b", "c)", "d"}},
      {"(a)(b c) d", {"(a)(b", "c)", "d"}},
      {"(a [ )] b) c", {"(a [ )] b)", "c"}},
      {"(a b", {"(a b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_lexicon_entry(c.entry), c.parts) << c.entry;
  }
}

TEST_F(LexiconEntryActions, LineFeedsAndTabs) {
  struct Case {
    std::string entry;
    std::vector<std::string> reports;
  };
  const std::string line_feed =
      "error:2:1:0:Lexicon entry has carriage returns, did you forgot "
      "the ','? ";
  const std::string tab =
      "warning:2:1:0:Lexicon entry has some tabs in the "
      "entry, replace them with spaces.";
  const Case cases[] = {
      // Any line end, said once per entry; so are tabs.
      {"a\nb\nc", {line_feed}},
      {"a\rb", {line_feed}},
      {"a\r\nb", {line_feed}},
      {"a\rb\r\nc\nd", {line_feed}},
      {"a\tb", {tab}},
      {"a\tb\t\tc", {tab}},
      {"a\nb\tc", {line_feed, tab}},
      {"a\tb\rc", {line_feed, tab}},
      {"ab\t", {}},
      {"ab\n", {}},
      {"\n", {}},
      {"ab", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    clear_reported();
    source("lexicon:{\n" + c.entry + "\n};");
    check_lexicon_carriage_return(range_of(c.entry), c.entry);
    EXPECT_EQ(describe(reported()), c.reports);
  }
}

TEST_F(LexiconEntryActions, CheckLexiconEntry) {
  struct Case {
    std::string written;
    bool raw_option;
    std::string entry;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"  a (b|c)+ d ", false, "a ((b|c)+ )d", {}},
      {"  a (b|c)+ d ", true, "a (b|c)+ d", {}},
      {"x   (.)* y", true, "x (.)* y", {}},
      {"x (.)* y", false, "x ((.)+ )y", {"warning:3:3:16: '(.)*' will be replaced with (.)+ "}},
      {"x   (.)* y", false, "x ((.)+ )y", {"warning:3:5:16: '(.)*' will be replaced with (.)+ "}},
      {"\"\"\"a (b|c)+\"\"\"", false, "\"\"\"a (b|c)+\"\"\"", {}},
      {"caf\\u00e9", false, "caf\xC3\xA9", {}},
      // An invalid escape is warned about with code 0, and then line feeds
      // are not looked at.
      {"a\\qb\nc",
       false,
       "aqb\nc",
       {"warning:3:1:0:Invalid escaped character [0x71(q)] in 'a\\qb\nc'"}},
      {"a\nb",
       false,
       "a\nb",
       {"error:3:1:0:Lexicon entry has carriage returns, did you forgot the "
        "','? "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    clear_reported();
    blackboard_.raw_lexicon_entries = c.raw_option;
    source("lexicon:{\n\n" + c.written + "};");
    std::string entry = c.written;
    EXPECT_TRUE(check_lexicon_entry(range_of(c.written), entry));
    EXPECT_EQ(entry, c.entry);
    EXPECT_EQ(describe(reported()), c.reports);
  }
  // An empty range is accepted as it is.
  std::string entry = "  a  ";
  EXPECT_TRUE(check_lexicon_entry(range(0, 0), entry));
  EXPECT_EQ(entry, "  a  ");
}

TEST_F(LexiconEntryActions, LiteralsWarnAboutInvalidEscapes) {
  source("rule:{\n\t<\"a\\qb\">, lexicon \"x\\jy\" };");
  std::string token = "a\\qb";
  EXPECT_TRUE(cleanup_location_token_entry(range_of("\"a\\qb\""), token));
  EXPECT_EQ(token, "aqb");
  std::string entry = "x\\jy";
  EXPECT_TRUE(cleanup_location_lexicon_entry(range_of("x\\jy"), entry));
  EXPECT_EQ(entry, "xjy");
  EXPECT_EQ(
      describe(reported()),
      (std::vector<std::string>{"warning:2:6:64:Invalid escaped character [0x71(q)] in '\"a\\qb\"'",
                                "warning:2:24:64:Invalid escaped character [0x6a(j)] in 'x\\jy'"}));

  // Kept escapes differ: quotes and "=" stay escaped in a token literal,
  // "=" does not in a lexicon entry, where it is read as itself.
  clear_reported();
  source("x");
  std::string quoted = " \\\"a\\=b\\. ";
  EXPECT_TRUE(cleanup_location_token_entry(range(0, 1), quoted));
  EXPECT_EQ(quoted, "\\\"a\\=b\\.");
  quoted = " \\\"a\\=b\\. ";
  EXPECT_TRUE(cleanup_location_lexicon_entry(range(0, 1), quoted));
  EXPECT_EQ(quoted, "\\\"a=b\\.");
  // "\=" is "=" there, as the guide's table of escapes says: no warning.
  EXPECT_TRUE(reported().empty());

  // Masked: the warning is dropped.
  clear_reported();
  blackboard_.error_code_mask = 0;
  std::string masked = "a\\qb";
  EXPECT_TRUE(cleanup_location_token_entry(range(0, 1), masked));
  EXPECT_TRUE(reported().empty());
}

// The analysis writes the typographic single quotes as an apostrophe and
// the en dash as a hyphen-minus in every word: literals and lexicon entries
// written with them are written so too, or they would never match. The
// second text of an entry is what a match gives back and keeps its marks.
TEST_F(LexiconEntryActions, TypographicMarksAreWrittenAsTheTokensHaveThem) {
  struct Case {
    std::string written, rewritten;
  };
  const Case cases[] = {
      {"O\u2019Brien", "O'Brien"},
      {"O\xE2\x80\x99" "Brien", "O'Brien"},
      {"\xE2\x80\x98quoted\xE2\x80\x99", "'quoted'"},
      {"1990\xE2\x80\x93" "2000", "1990-2000"},
      // The em dash and the double quotes stay.
      {"a\xE2\x80\x94" "b \xE2\x80\x9C" "c", "a\xE2\x80\x94" "b \xE2\x80\x9C" "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    source("x");
    std::string token = c.written;
    EXPECT_TRUE(cleanup_location_token_entry(range(0, 1), token));
    EXPECT_EQ(token, c.rewritten);
    std::string entry = c.written;
    EXPECT_TRUE(check_lexicon_entry(range(0, 1), entry));
    EXPECT_EQ(entry, c.rewritten);
    std::string second = c.written;
    EXPECT_TRUE(cleanup_location_lexicon_entry(range(0, 1), second));
    if (c.rewritten != c.written) {
      EXPECT_NE(second, c.rewritten);
    }
  }
  EXPECT_TRUE(reported().empty());
}

TEST_F(LexiconEntryActions, UnreadableEscapesAreErrorsNotExceptions) {
  // Escapes the reader cannot read at all: too few digits, a code point
  // UTF-8 cannot encode.
  const std::string too_few = "The escape \\u needs 4 hexadecimal digits.";
  source("rule:{\n  <\"a\\u12\">, \"b\\U0000D800\" };");
  std::string token = " a\\u12 ";
  EXPECT_TRUE(cleanup_location_token_entry(range_of("\"a\\u12\""), token));
  EXPECT_EQ(token, "a\\u12");
  std::string entry = "b\\U0000D800";
  EXPECT_TRUE(cleanup_location_lexicon_entry(range_of("b\\U0000D800"), entry));
  EXPECT_EQ(entry, "b\\U0000D800");
  const auto reports = describe(reported());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "error:2:4:0:" + too_few);
  EXPECT_EQ(reports[1].rfind("error:2:15:0:", 0), 0u) << reports[1];

  clear_reported();
  source("lexicon:{\n caf\\u12 (b|c)+ d };");
  std::string written = " caf\\u12 (b|c)+ d ";
  EXPECT_TRUE(check_lexicon_entry(range_of(written), written));
  EXPECT_EQ(written, "caf\\u12 (b|c)+ d");
  EXPECT_EQ(describe(reported()), std::vector<std::string>{"error:2:1:0:" + too_few});

  clear_reported();
  source("@test: a\\u1");
  std::string decorator = " a\\u1";
  EXPECT_EQ(on_decorator(range_of(decorator), decorator), "a\\u1");
  EXPECT_EQ(describe(reported()), std::vector<std::string>{"error:1:7:0:" + too_few});

  // A value that is no UTF-8 is reported where it lies.
  clear_reported();
  source("@test: x\n@test: b\xFC");
  std::string bad = " b\xFC";
  on_decorator(range_of(bad), bad);
  EXPECT_EQ(describe(reported()), std::vector<std::string>{"error:2:7:0:Invalid UTF-8"});
}

TEST_F(LexiconEntryActions, DecoratorValues) {
  source("x");
  std::string value = "  a \\u00e9   b\\. ";
  EXPECT_EQ(on_decorator(range(0, 1), value), "a \xC3\xA9 b\\.");
  EXPECT_EQ(value, "a \xC3\xA9 b\\.");
}

}  // namespace
}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
