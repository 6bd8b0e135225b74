/*
 * Runs each guard on a small source text and compares the diagnostics it leaves. A case sets the
 * source, passes a range of it to one action, then checks both the returned flag and the reports,
 * since some actions report and still accept. Reports are compared as
 * severity:line:column:code:message, so a change of position fails a test just as a change of
 * wording does. Statement and f-string errors fall silent once an error is recorded, so loops over
 * several texts clear the reports before each one.
 */
#include "compiler/parser/attribute_checks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/parser/action_testutil.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {
namespace {

// Googletest builds a new fixture object for each TEST_F, but not for each turn of a loop inside
// one. A loop must therefore reset the reports and options it depends on itself.
class AttributeChecks : public ActionTest {};

TEST_F(AttributeChecks, InvalidStatementReportsTheFirstLineOnce) {
  // Whichever line ends the source is written with.
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF");
    clear_reported();
    // The tab and the two spaces before "junk" pin the column: the expected 7 comes out when the
    // tab moves on to column 5 and the spaces fill 5 and 6. Counting the tab as one column would
    // give 4.
    const std::string text = "rule:{ a };" + end + "\t  junk here" + end + "more text";
    source(text);
    // The range runs to the end of the text, so it also covers "more text". The expected message
    // ends at "junk here" because only the first line of a range is quoted.
    const SourceRange junk = range(text.find("junk"), text.size());
    EXPECT_FALSE(invalid_statement(junk, "Invalid statement:"));
    EXPECT_EQ(describe(reported()),
              std::vector<std::string>{"error:2:7:0:Invalid statement:junk here"});
    // Once an error is recorded, no further statement is reported.
    EXPECT_FALSE(invalid_statement(range_of("more"), "Invalid statement:"));
    // The count is still that of the first call, which shows that the second one returned false
    // without adding a report.
    EXPECT_EQ(reported().size(), 1u);
  }
}

TEST_F(AttributeChecks, KeysInStrictMode) {
  // The words start at columns 1, 8, 15, 20 and 27; the expected strict errors below use the
  // middle three.
  source("gender Gender key2 ns:key _x");
  const std::string keys[] = {"gender", "Gender", "key2", "ns:key", "_x"};
  for (const std::string& key : keys) EXPECT_TRUE(check_attribute_key_names(range_of(key)));
  EXPECT_TRUE(reported().empty());

  // Strict mode changes what is reported but not what is returned: the same keys still give true,
  // so a bad key does not make the grammar rule fail.
  blackboard_.strict = true;
  for (const std::string& key : keys) EXPECT_TRUE(check_attribute_key_names(range_of(key)));
  const std::string tail = "] attribute key should be in lowercase.";
  // "Gender" fails on its capital, "key2" on its digit and "ns:key" on its colon. All three are
  // reported, so an earlier error does not silence this check as it does the statement check.
  EXPECT_EQ(describe(reported()),
            (std::vector<std::string>{
                "error:1:8:0:Invalid strict syntax attribute key name: [Gender" + tail,
                "error:1:15:0:Invalid strict syntax attribute key name: [key2" + tail,
                "error:1:20:0:Invalid strict syntax attribute key name: [ns:key" + tail}));
}

TEST_F(AttributeChecks, ConceptNames) {
  struct Case {
    std::string name;
    bool plugins_disabled;
    // Kept apart from the error text because the two are independent: a plugin call under disabled
    // plugins is reported and yet accepted.
    bool accepted;
    std::string error;  // empty: none
  };
  // Every built-in function is named.
  const std::string unknown =
      "Unknown internal function. Possibilities are [kav::anaphora,kav::delete,kav::filter,"
      "kav::has_memento,kav::inherit,kav::push_att,kav::resolve_date,kav::rewrite,"
      "kav::set_document_date,kav::set_memento,kav::set_metadata]";
  const Case cases[] = {
      {"Person", false, true, ""},
      {"ns::Person", false, true, ""},
      {"ab", false, true, ""},
      {"rule", false, false, "Invalid concept name: [rule] cannot use keywords as concept names."},
      {"define", false, false,
       "Invalid concept name: [define] cannot use keywords as concept names."},
      {"x", false, false,
       "A concept name has at least two characters (letters, digits and _), not one as 'x': "
       "give it a longer name"},
      {"kav::filter", false, true, ""},
      {"kav::set_metadata", false, true, ""},
      {"kav::other", false, false, unknown},
      {"kav::", false, false, unknown},
      {"::a::b::c", false, true, ""},
      {"::a::b::c", true, true,
       "The option disable_plugin_calls is set to False, cannot use this uri "
       "[::a::b::c]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_reported();
    // Set on every turn, because the value of the previous case would otherwise stay on the
    // blackboard.
    blackboard_.disable_plugin_calls = c.plugins_disabled;
    source("\n\n" + c.name);
    EXPECT_EQ(check_concept_names(range_of(c.name)), c.accepted);
    if (c.error.empty()) {
      EXPECT_TRUE(reported().empty());
    } else {
      EXPECT_EQ(describe(reported()), std::vector<std::string>{"error:3:1:0:" + c.error});
    }
  }
}

TEST(AttributeChecksUnbound, PluginCallsNeedACompilation) {
  // Binds null in place of a compilation. The test uses plain TEST rather than the fixture, so
  // that no compilation is set up for it.
  BlackboardBinding none(nullptr);
  const std::string name = "::a::b::c";
  get_ctx().reset(SourceIterator(name.data()), nullptr, nullptr);
  SourceIterator begin(name.data());
  SourceIterator end = begin;
  // Nine steps, one for each byte of the name, bring the end just past its last byte.
  for (std::size_t i = 0; i < name.size(); ++i) ++end;
  // Refused, and the report finds no compilation to go to.
  EXPECT_THROW(check_concept_names(SourceRange(begin, end)), std::logic_error);
}

TEST_F(AttributeChecks, FormattedValues) {
  struct Case {
    std::string value;  // as written, f and quotes included
    std::string error;  // empty: accepted
  };
  const std::string missing_variable = "Invalid fstring, missing variable ex: f\"{capture}.\"";
  const auto unknown = [](const std::string& name) {
    return "Unknown variable '" + name +
           "' in a formatted text: a variable begins with one of camelize, capture, "
           "initial_caps, normalize, rule, sentence, this: ";
  };
  // Each refused value carries one expected report. Doubled braces are plain text, so
  // "{{capture.stem}}" counts as having no variable at all, while "{this.a} and {{b}}" passes on
  // its first section. "{capture.x} {foo.y}" shows that a good first variable does not end the
  // check.
  const Case cases[] = {
      {"f\"{capture.stem} is here\"", ""},
      {"f\"the value {rule.x}{capture.y}\"", ""},
      {"f\"\"\"{this.a} and {{b}}\"\"\"", ""},
      {"f\"{capture.x[1].y}\"", ""},
      {"f\"{capture}\"",
       "The variable 'capture' of a formatted text names what it reads after a dot, as in "
       "{capture.stem}: "},
      {"f\"{foo.bar}\"", unknown("foo")},
      {"f\"{self.stem}\"", unknown("self")},
      {"f\"{capture.x} {foo.y}\"", unknown("foo")},
      {"f\"{{capture.stem}}\"",
       "Invalid fstring, no capture section in value, "
       "missing '{...}' section to be resolved. "},
      {"f\"plain\"",
       "Invalid fstring, no capture section in value, missing "
       "'{...}' section to be resolved. "},
      {"f\"{capture.{x}\"",
       "Open '{' inside variable is not allowed and needs "
       "to be escaped as '{{' . "},
      {"f\"a}b\"", "Invalid fstring, missing '}' bracket of needs to be escaped as '}}'. "},
      {"f\"{capture.x\"", missing_variable},
      {"f\"{capture.x}}\"", missing_variable},
      {"f\"{capture[1]}\"", "Invalid fstring, invalid keywords:"},
      {"f\"{capture.open}\"", "Invalid fstring, has invalid keyword:"},
      {"f\"{capture.__class__}\"", "Invalid fstring, has invalid keyword:"},
      {"f\"{capture.a{{b}\"", "Invalid fstring, No variables found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    clear_reported();
    source("x=\n  " + c.value);
    EXPECT_EQ(check_formated_attributes_fn(range_of(c.value)), c.error.empty());
    if (c.error.empty()) {
      EXPECT_TRUE(reported().empty());
    } else {
      // The message ends with the value as written, so the table holds only the wording before it
      // and the value is appended here.
      EXPECT_EQ(describe(reported()), std::vector<std::string>{"error:2:3:0:" + c.error + c.value});
    }
  }
}

TEST_F(AttributeChecks, FormattedValueFaultsAfterAnError) {
  // A brace as the very last byte is refused without a report.
  source("{");
  EXPECT_FALSE(check_formated_attributes_template(range(0, 1)));
  source("}");
  EXPECT_FALSE(check_formated_attributes_template(range(0, 1)));
  EXPECT_TRUE(reported().empty());

  // Only the first line of the value is shown.
  EXPECT_FALSE(check_formated_attributes_template(source("f\"{self.x}\nsecond line\"")));
  // The quoted value stops at its line end: "second line" is inside the range but not in the
  // message.
  EXPECT_EQ(describe(reported()),
            std::vector<std::string>{"error:1:1:0:Unknown variable 'self' in a formatted text: a "
                                     "variable begins with one of camelize, capture, "
                                     "initial_caps, normalize, rule, sentence, this: f\"{self.x}"});
  // The compilation has an error now: a further fault is refused silently.
  EXPECT_FALSE(check_formated_attributes_template(source("f\"{foo.x}\"")));
  EXPECT_EQ(reported().size(), 1u);
}

}  // namespace
}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
