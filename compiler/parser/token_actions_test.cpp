/*
 * Runs the token actions straight on ranges of a source text, without the grammar, and compares
 * three things: the returned value, the exception thrown and the diagnostics left behind. The
 * fixture's source() sets the text being parsed and range_of() picks a piece of it, so a source
 * has to be set before a range is taken or a location asked for. Most tests walk a table of cases,
 * and the expected diagnostics are strings of severity, line, column, code and message. The
 * fixture also holds the blackboard whose strict flag the property check reads.
 */
#include "compiler/parser/token_actions.h"

#include <gtest/gtest.h>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/parser/action_testutil.h"
#include "compiler/parser/parse_exception.h"
#include "language/pos_table.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {
namespace {

class TokenActions : public ActionTest {};

// How a value check ends: it returns true, throws ParseException after reporting, or throws the
// parsing library's expectation failure without reporting. An accepted item may still have
// reported an error, as {1,2,3} does.
enum class Outcome { accepted, abandoned, syntax };

TEST_F(TokenActions, ClosureAndLengthValues) {
  struct Case {
    std::string item;  // written on line 3 of the source
    Outcome outcome;
    std::string error;  // empty: none
  };
  // The first four texts are openings that a case completes with the closure as written and "]";
  // the count message stands alone. The 1000 in the repetition message comes from
  // afst::Builder::kMaxRepetitions, so a new limit changes this text and the cases around it.
  const std::string ge0 = "Invalid closure value: left must be >= 0. [";
  const std::string bigger = "Invalid closure value: left is bigger than the right value. [";
  const std::string nan = "Invalid closure value: not an unsigned int. [";
  const std::string over = "Invalid closure value: more than 1000 repetitions. [";
  const std::string count = "Invalid iterator type or range.";
  // The limit check runs before the integer check and compares digits as text. So {99999999999},
  // which does not fit 32 bits, is reported as too many repetitions, and {0,01000} passes because
  // its leading zero is dropped. Blanks inside braces are refused, while those around the numbers
  // of a length item are trimmed.
  const Case cases[] = {
      {"{0,3}", Outcome::accepted, ""},
      {"{2,}", Outcome::accepted, ""},
      {"{3,3}", Outcome::accepted, ""},
      {"*", Outcome::accepted, ""},
      {"+", Outcome::accepted, ""},
      {"?", Outcome::accepted, ""},
      {"{0}", Outcome::accepted, ""},
      {"length(1,3)", Outcome::accepted, ""},
      {"length(2,)", Outcome::accepted, ""},
      {"length(1)", Outcome::accepted, ""},
      // A length item's numbers out of range are the item's syntax error,
      // which its error handler reports.
      {"length(0,3)", Outcome::syntax, ""},
      {"length( 2 , 3 )", Outcome::accepted, ""},
      {"{3,2}", Outcome::abandoned, bigger + "{3,2}]"},
      {"length(4,2)", Outcome::syntax, ""},
      {"{a}", Outcome::abandoned, nan + "{a}]"},
      {"{1,b}", Outcome::abandoned, nan + "{1,b}]"},
      {"{ 1,2}", Outcome::abandoned, nan + "{ 1,2}]"},
      {"{-1,2}", Outcome::abandoned, ge0 + "{-1,2}]"},
      // A transducer holds a copy per repetition: counts past 1000 are
      // refused, whatever their size.
      {"{1000}", Outcome::accepted, ""},
      {"{0,01000}", Outcome::accepted, ""},
      {"{1001}", Outcome::abandoned, over + "{1001}]"},
      {"{2,1001}", Outcome::abandoned, over + "{2,1001}]"},
      {"{99999999999}", Outcome::abandoned, over + "{99999999999}]"},
      {"{1,99999999999999999999999}", Outcome::abandoned, over + "{1,99999999999999999999999}]"},
      {"length(2,9999)", Outcome::accepted, ""},
      // A single number is bounded like the lower one of two.
      {"{-1}", Outcome::abandoned, ge0 + "{-1}]"},
      {"length(0)", Outcome::syntax, ""},
      {"length(-5)", Outcome::syntax, ""},
      // A closure is accepted whatever the count check says; a length item
      // is refused.
      {"{1,2,3}", Outcome::accepted, count},
      {"{}", Outcome::accepted, count},
      {"length(1,2,3)", Outcome::syntax, ""},
      {"length()", Outcome::syntax, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Errors of an earlier case must not count towards this one, since the whole list is compared
    // below.
    clear_reported();
    source("rule:{\n\n  <x " + c.item + ">\n};");
    const SourceRange item = range_of(c.item);
    // True only when the item starts with "length("; it picks which of the two checks runs.
    const bool length = c.item.rfind("length(", 0) == 0;
    if (c.outcome == Outcome::abandoned) {
      EXPECT_THROW(
          length ? check_length_closure_value_location(item) : check_closure_value_location(item),
          ParseException);
    } else if (c.outcome == Outcome::syntax) {
      // Caught by hand rather than with EXPECT_THROW, because the contents of the failure matter:
      // its start places the error at the item, and its tag is the name under which the message is
      // looked up.
      try {
        check_length_closure_value_location(item);
        ADD_FAILURE() << "accepted";
      } catch (const boost::spirit::qi::expectation_failure<SourceIterator>& failure) {
        EXPECT_EQ(failure.first, item.begin());
        EXPECT_EQ(failure.what_.tag, kLengthValueRule);
      }
    } else {
      // The other outcomes are handled above, so the expected value here is always true. For
      // {1,2,3} that holds because the closure check ignores the false that check_range returns.
      EXPECT_EQ(
          length ? check_length_closure_value_location(item) : check_closure_value_location(item),
          c.outcome == Outcome::accepted);
    }
    if (c.error.empty()) {
      EXPECT_TRUE(reported().empty());
    } else {
      EXPECT_EQ(describe(reported()), std::vector<std::string>{"error:3:6:0:" + c.error});
    }
  }
}

// The location check takes the numbers by cutting the first and last character, so it has to trim
// first: " \t{2,3}\n " must become {2,3} before "2,3" is cut out.
TEST_F(TokenActions, ClosureTextIsTrimmed) {
  const SourceRange item = source(" \t{2,3}\n ");
  EXPECT_TRUE(check_closure_value_location(item));
  EXPECT_TRUE(reported().empty());
  // The control byte 0x01 is trimmed like a blank.
  std::string text = "\x01 {1,2}\r\n";
  EXPECT_EQ(check_closure_value(text), "{1,2}");
  EXPECT_EQ(text, "{1,2}");
}

TEST_F(TokenActions, UnknownPartOfSpeechListsEveryTagSorted) {
  source("rule:{ <Nn> <Foo> };");
  EXPECT_TRUE(is_valid_pos_iter(range_of("Nn")));
  EXPECT_TRUE(reported().empty());
  EXPECT_FALSE(is_valid_pos_iter(range_of("Foo")));

  // Builds the list as the action does, through a set, so the order does not depend on that of the
  // table; each name is followed by a comma, the last one too.
  std::set<std::string> tags;
  for (const auto& entry : language::pos_table::data()) tags.insert(entry.first);
  // Guards against a nearly empty table, with which the comparison below would prove little.
  ASSERT_GT(tags.size(), 10u);
  std::string list;
  for (const std::string& tag : tags) list += tag + ",";
  EXPECT_EQ(describe(reported()),
            std::vector<std::string>{"error:1:14:0:Invalid POS : [Foo] List of valid POS's:[" +
                                     list + "]"});
  // Byte order: upper-case names before lower-case ones.
  EXPECT_LT(list.find("Adj,"), list.find("Adv,"));

  // Names are matched with their case, and the empty text is no name.
  EXPECT_TRUE(is_valid_pos("Adj-Sup"));
  EXPECT_FALSE(is_valid_pos("adj"));
  EXPECT_FALSE(is_valid_pos(""));
}

TEST_F(TokenActions, PropertiesInStrictMode) {
  struct Case {
    std::string property;
    bool strict_result;
  };
  // Only an ASCII capital as the first byte is refused. The last case starts with a capital A
  // umlaut, whose first UTF-8 byte lies outside A to Z, so it passes.
  const Case cases[] = {
      {"plural", true}, {"Plural", false}, {"_x", true}, {"1st", true}, {"\xC3\x84x", true},
  };
  for (const Case& c : cases) {
    blackboard_.strict = false;
    EXPECT_TRUE(is_valid_property(c.property)) << c.property;
    blackboard_.strict = true;
    EXPECT_EQ(is_valid_property(c.property), c.strict_result) << c.property;
  }
  EXPECT_TRUE(reported().empty());
}

// Uses no fixture, so that no blackboard is bound. The strict flag is read before the name is
// looked at, so the call throws whatever the name is.
TEST(TokenActionsUnbound, PropertiesNeedABlackboard) {
  BlackboardBinding none(nullptr);
  EXPECT_THROW(is_valid_property("Plural"), std::logic_error);
}

// A column counts bytes; a tab moves to the next stop of four.
TEST_F(TokenActions, LocationCountsBytesAndTabStops) {
  struct Case {
    std::string text;
    std::string piece;
    int line;
    int column;
  };
  // In the case before the last, the quote fills columns 1 to 3, the tab at column 4 moves to 5,
  // the four-byte emoji fills 5 to 8, and x stands at 9. A lone carriage return ends a line, while
  // a carriage return with a line feed ends just one.
  const Case cases[] = {
      {"abc", "abc", 1, 1},
      {"ab x", "x", 1, 4},
      {"\tx", "x", 1, 5},
      {"\t\tx", "x", 1, 9},
      {"ab\tx", "x", 1, 5},
      {"abcd\tx", "x", 1, 9},
      {"line\n\tx", "x", 2, 5},
      {"one\r\ntwo\n  x", "x", 3, 3},
      {"a\rbc x", "x", 2, 4},
      {"\xC3\xA9x", "x", 1, 3},
      {"\xE2\x80\x9C\t\xF0\x9F\x98\x80x", "x", 1, 9},
      {"\xC3\xA9\n\xE4\xB8\xAD \xC3\x9F x", "x", 2, 8},
  };
  for (const Case& c : cases) {
    source(c.text);
    const auto location = get_location(range_of(c.piece));
    EXPECT_EQ(location.first, c.line) << c.text;
    EXPECT_EQ(location.second, c.column) << c.text;
  }
}

TEST_F(TokenActions, CleanupEntryResolvesEscapesAndTrims) {
  struct Case {
    std::string text;
    std::string cleaned;
  };
  const Case cases[] = {
      {"  some   value \t", "some value"},
      {"caf\\u00e9", "caf\xC3\xA9"},
      {"a\\.b \\(c\\)", "a\\.b \\(c\\)"},
      // An invalid escape loses its backslash and is not reported.
      {"a\\qb", "aqb"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The action rewrites its argument, so it gets a copy; both the result and the changed copy
    // are compared.
    std::string text = c.text;
    EXPECT_EQ(cleanup_entry(text), c.cleaned) << c.text;
    EXPECT_EQ(text, c.cleaned);
  }
  EXPECT_TRUE(reported().empty());
}

}  // namespace
}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
