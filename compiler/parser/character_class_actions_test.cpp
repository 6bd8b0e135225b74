#include "compiler/parser/character_class_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/parser/action_testutil.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {
namespace {

class CharacterClassActions : public ActionTest {};

const char kPropertyError[] =
    "\nalnum,alpha,digit,lower,title,upper,xdigit, "
    "or range ex: 'range(a-zA-Z0123)'";

TEST_F(CharacterClassActions, Classes) {
  struct Case {
    std::string text;
    std::string result;
    std::string error;  // empty: none
  };
  const Case cases[] = {
      {"[:alpha:]", "[:alpha:]", ""},
      {"[:xdigit:]", "[:xdigit:]", ""},
      {"[:range(a-z):]", "[:#a-z#:]", ""},
      {"[:range(\\u00e9\\.x):]", "[:#\xC3\xA9\\x2Ex#:]", ""},
      // A set that holds nothing cannot be matched: it is an error.
      {"[:range():]", "[:none:]",
       "Invalid character class format. The class [:range():] holds no character."},
      {"[:foo:]", "[:none:]", std::string("Invalid character property[:foo:]") + kPropertyError},
      {"[:Alpha:]", "[:none:]",
       std::string("Invalid character property[:Alpha:]") + kPropertyError},
      // Five bytes or fewer.
      {"[:a:]", "[:none:]", std::string("Invalid character property[:a:]") + kPropertyError},
      {"", "[:none:]", std::string("Invalid character property") + kPropertyError},
      {"[:range(:range(a-z)):]", "[:none:]",
       "Deprecated character class format, use square bracket, ex [A-Za-z#]"},
      {"[:range(a\\qz):]", "[:none:]",
       "Invalid character class format.Invalid escaped character [0x71(q)]"},
      // An escape the reader cannot read at all.
      {"[:range(\\u12):]", "[:none:]",
       "Invalid character class format. The escape \\u needs 4 hexadecimal digits."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    clear_reported();
    EXPECT_EQ(check_character_class(c.text), c.result);
    if (c.error.empty()) {
      EXPECT_TRUE(reported().empty());
    } else {
      EXPECT_EQ(describe(reported()), std::vector<std::string>{"error:0:0:0:" + c.error});
    }
  }
}

// Every class of a pattern, a set or a name, is read where it stands, and
// a fault is reported at its line and column.
TEST_F(CharacterClassActions, BracketClassesAreCheckedWhereTheyStand) {
  source("rule:{\n  <\"Lo[mn]don\"> <\"[z-a]\"> <\"x[:none:]\"> };");
  clear_reported();
  EXPECT_EQ(check_bracket_class(range_of("[mn]")), "[:#mn#:]");
  EXPECT_EQ(check_bracket_class(range_of("[z-a]")), "[:none:]");
  EXPECT_EQ(check_bracket_class(range_of("[:none:]")), "[:none:]");
  EXPECT_EQ(describe(reported()),
            (std::vector<std::string>{
                "error:2:19:0:Invalid character class format. The range z-a of [z-a] runs "
                "backwards.",
                std::string("error:2:30:0:Invalid character property[:none:]") +
                    kPropertyError}));
}

}  // namespace
}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
