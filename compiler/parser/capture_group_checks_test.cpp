/*
 * Builds small syntax trees by hand, runs the capture passes over them and compares the outcome
 * with exact expected texts. The checking tests read the reports that ActionTest collects; the
 * renaming test reads the names back out of the changed tree. As no tree here comes from a parsed
 * source, reports carry the line given to the rule and column 0, so the rule's line is what tells
 * one rule's faults from another's.
 */
#include "compiler/parser/capture_group_checks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/input_pool.h"
#include "base/regex.h"
#include "compiler/parser/action_testutil.h"
#include "compiler/parser/compile_result.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::Root;
using ast::node::Rule;
using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleToken;

// Sets no place for the function's name, which is why a fault in such a capture is reported at its
// rule's line, column 0.
RuleCapture capture(const std::string& name, AttributeList attributes,
                    ast::node::RuleNodes nodes = {}) {
  RuleCapture made;
  made.assignment.uri_ = name;
  made.assignment.attributes_ = std::move(attributes);
  made.nodes = std::move(nodes);
  return made;
}

// The line given here is the second field of every expected report, and it also goes into the
// generated name when the rule is renamed.
Rule rule(int line, RuleCapture top) {
  Rule made;
  made.line = line;
  made.capture = std::move(top);
  return made;
}

// A source of one rule on line 5 whose top capture holds the given one.
Root one_call(RuleCapture call) {
  Root root;
  // The outer capture has no name and no attributes, so it adds no report of its own. The token
  // before the call makes the walk pass a sibling before it reaches the capture under test.
  root.statements.push_back(rule(5, capture("", {}, {RuleToken(), std::move(call)})));
  return root;
}

class CaptureGroupChecks : public ActionTest {
 protected:
  std::vector<std::string> check(const Root& root) {
    // Without this, the reports of an earlier case would still be counted in the next one, since a
    // test calls check many times on one fixture.
    clear_reported();
    check_function_attributes(root);
    return describe(reported());
  }
};

// A described report reads severity, line, column, code, message. The two scope texts differ only
// in "ex: ", which shows whether the length test or the reading of the two numbers refused the
// value.
const char kScopeShort[] = "error:5:0:0:Anaphora attribute scope is not valid. scope=\"-2:0\"";
const char kScopeForm[] = "error:5:0:0:Anaphora attribute scope is not valid. ex: scope=\"-2:0\"";
const char kNoConcept[] =
    "error:5:0:0:Anaphora requires a concept attribute. "
    "( concept=\"uri2look4\" )";

TEST_F(CaptureGroupChecks, Anaphora) {
  struct Case {
    AttributeList attributes;
    std::vector<std::string> reports;
  };
  const std::string relevancy =
      "error:5:0:0:Anaphora attribute relevancy is "
      "not valid. Format: 'key:value:relevancy', Ex: "
      "relevancy=\"gender:male:0.7\"";
  const std::string required =
      "error:5:0:0:Anaphora attribute required is not "
      "valid. Format: 'key:value', Ex: "
      "relevancy=\"country:USA\"";
  // Values keep their quotes, as the parser leaves them, and those count towards the length: "-20"
  // is five bytes with its quotes, so it passes the length test and fails for want of a colon,
  // while "-2" is four and is already too short. The end 99999999999 has the right shape but does
  // not fit a 32-bit integer. An unknown attribute gives a warning, where the other faults give
  // errors.
  const Case cases[] = {
      {{{"concept", "\"Person\""}, {"scope", "\"-2:0\""}}, {}},
      {{{"concept", "\"Person\""}, {"scope", "\" -2:+1\""}}, {}},
      // The begin/end error lets the walk go on.
      {{{"scope", "\"0:-2\""}, {"concept", "\"Person\""}, {"relevancy", "\"a:b\""}},
       {"error:5:0:0:Anaphora beginning scope is bigger then the end scope. ( "
        "begin=0 > end=-2 )",
        relevancy}},
      {{{"scope", "\"-20\""}, {"concept", "\"Person\""}}, {kScopeForm}},
      {{{"scope", "\"a:b\""}, {"concept", "\"Person\""}}, {kScopeForm}},
      {{{"scope", "\"1:2:3\""}, {"concept", "\"Person\""}}, {kScopeForm}},
      {{{"scope", "\"1:99999999999\""}, {"concept", "\"Person\""}}, {kScopeForm}},
      // Four bytes or fewer, quotes included.
      {{{"scope", "\"-2\""}, {"concept", "\"Person\""}}, {kScopeShort}},
      {{{"scope", "\"1\""}, {"concept", "\"Person\""}}, {kScopeShort}},
      {{{"concept", "\"P\""}, {"relevancy", "\"gender:male:0.7\""}}, {}},
      {{{"concept", "\"P\""}, {"relevancy", "\"gender:male\""}}, {relevancy}},
      {{{"concept", "\"P\""}, {"required", "\"country:USA\""}}, {}},
      {{{"concept", "\"P\""}, {"required", "\"country\""}}, {required}},
      {{{"concept", "\"P\""}, {"inherit", "\"anything\""}}, {}},
      // A valid scope and no concept: reported once.
      {{{"scope", "\"-2:0\""}}, {kNoConcept}},
      {{}, {kNoConcept}},
      {{{"concept", "\"P\""}, {"colour", "\"red\""}},
       {"warning:5:0:0:Unknown anaphora attribute 'colour'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.attributes));
    EXPECT_EQ(check(one_call(capture("kav::anaphora", c.attributes))), c.reports);
  }
}

TEST_F(CaptureGroupChecks, AFailedAnaphoraStopsOnlyInsideItsCapture) {
  // The inner push_att capture is not checked below a refused anaphora, but
  // the next rule is.
  Root root;
  // The inner call lacks both 'from' and 'to' and would add two reports if it were reached. The
  // anaphora also has no concept, yet only its scope is reported: a refused scope ends the check
  // before the missing concept is looked for.
  root.statements.push_back(
      rule(5, capture("kav::anaphora", {{"scope", "\"1\""}}, {capture("kav::push_att", {})})));
  root.statements.push_back(rule(9, capture("kav::push_att", {{"from", "\"a\""}})));
  EXPECT_EQ(check(root), (std::vector<std::string>{kScopeShort,
                                                   "error:9:0:0:Missing 'to' attribute "
                                                   "on the 'kav::push_att' function."}));
}

TEST_F(CaptureGroupChecks, FilterAndPushAtt) {
  struct Case {
    std::string name;
    AttributeList attributes;
    std::vector<std::string> reports;
  };
  // Missing attributes are reported one by one, 'from' before 'to'. The unbalanced "(" values pass
  // because this check looks at which attributes are present and compiles no pattern among them.
  // The retired prefix is reported alone: zel::filter has no concept either, but gets no second
  // report.
  const Case cases[] = {
      {"kav::filter", {{"concept", "\"Per.*\""}, {"attributes", "\"a|b\""}}, {}},
      {"kav::filter",
       {{"attributes", "\"x\""}},
       {"error:5:0:0:Missing 'concept' attribute on the 'kav::filter' "
        "function."}},
      {"kav::push_att", {{"from", "\"A\""}, {"to", "\"B\""}, {"other", "\"(\""}}, {}},
      {"kav::push_att",
       {},
       {"error:5:0:0:Missing 'from' attribute on the 'kav::push_att' function.",
        "error:5:0:0:Missing 'to' attribute on the 'kav::push_att' function."}},
      {"kav::push_att",
       {{"to", "\"B\""}},
       {"error:5:0:0:Missing 'from' attribute on the 'kav::push_att' "
        "function."}},
      {"zel::filter",
       {},
       {"error:5:0:0:zel:: is deprecated use kav:: instead zel::filter' "
        "function."}},
      {"kav::delete", {}, {}},
      {"Person", {{"anything", "\"(\""}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(one_call(capture(c.name, c.attributes))), c.reports);
  }
}

TEST_F(CaptureGroupChecks, ConditionsOnConceptsMustCompile) {
  // ( Person@(CONDITION) ), and the same condition on a concept inside
  // another one's pattern.
  struct Case {
    AttributeList conditions;
    bool reported;
  };
  // Slashes make a value a regular expression and quotes make it text, so /a(/ fails on its open
  // group while "a(" passes.
  const Case cases[] = {
      {{{"kind", "/a(/"}}, true},
      {{{"kind", "\"x\""}, {"size", "/[ab/"}}, true},
      {{{"_contains", "/a(/"}}, true},
      {{{"_match", "/(/"}}, true},
      {{{"kind", "/a(b)/"}}, false},
      {{{"_contains", "/foo|bar/"}}, false},
      // Quoted values are plain text.
      {{{"_contains", "\"C++(\""}}, false},
      {{{"kind", "\"a(\""}}, false},
      // A condition that _contains decides is the only one compiled, as at
      // run time.
      {{{"_contains", "\"x\""}, {"kind", "/a(/"}}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.conditions));
    RuleConcept person;
    person.name = "Person";
    person.attributes = c.conditions;
    RuleConcept outer;
    outer.name = "Org";
    outer.nodes.push_back(person);
    // The outer concept has no conditions, so both trees must give the same single report, naming
    // Person and not Org.
    for (const RuleConcept& node : {person, outer}) {
      Root root;
      root.statements.push_back(rule(5, capture("", {}, {node})));
      const std::vector<std::string> reports = check(root);
      if (!c.reported) {
        EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
        continue;
      }
      // Stops the test here when the count is wrong, since the lines below index the first report.
      ASSERT_EQ(reports.size(), 1u);
      // Searching backwards from offset 0 can match only at the start, so a result of 0 means the
      // report begins with this text. What follows the prefix is searched only for "does not
      // compile", which leaves the exact wording in between open.
      EXPECT_EQ(reports[0].rfind("error:5:0:0:Invalid condition on the concept 'Person': The "
                                 "regular expression \"",
                                 0),
                0u)
          << reports[0];
      EXPECT_NE(reports[0].find("does not compile"), std::string::npos) << reports[0];
    }
  }
}

TEST_F(CaptureGroupChecks, EveryCaptureOfEveryRuleIsWalked) {
  // Captures inside groups, concept bodies and other captures, rules inside
  // namespaces and chains.
  RuleGroup group;
  group.nodes.push_back(capture("zel::a", {}));
  RuleConcept reference;
  reference.name = "Person";
  // The faulty capture sits two levels down, inside an unnamed capture of the concept's body, so
  // the walk must go on through captures that have nothing to report.
  reference.nodes.push_back(capture("", {}, {capture("zel::b", {})}));

  ast::node::Namespace space;
  space.name = "ns";
  space.statements.push_back(rule(7, capture("", {}, {group, reference})));
  ast::node::PriorityGroup chain;
  chain.statements.push_back(rule(8, capture("zel::c", {})));
  space.statements.push_back(chain);

  Root root;
  root.statements.push_back(space);
  EXPECT_EQ(check(root), (std::vector<std::string>{
                             "error:7:0:0:zel:: is deprecated use kav:: instead zel::a' function.",
                             "error:7:0:0:zel:: is deprecated use kav:: instead zel::b' function.",
                             "error:8:0:0:zel:: is deprecated use kav:: instead zel::c' "
                             "function."}));
}

TEST_F(CaptureGroupChecks, RenameUnnamedCaptures) {
  blackboard_.set_source_filename("people.kav");
  RuleGroup group;
  group.nodes.push_back(capture("", {}));
  RuleConcept reference;
  reference.name = "Person";
  reference.nodes.push_back(capture("", {}));
  // Three captures are unnamed: the rule's own, the one in the group and the one in the concept.
  // All three must get the same name, while "Named" keeps its own.
  Rule renamed = rule(7, capture("", {}, {capture("Named", {}), group, reference}));
  rename_capture_groups(renamed);

  // Written out as a number, not computed, so that a change to the hash, its seed or the hashed
  // text "people.kav:7" fails here; names computed with string_hash would change along with it.
  const std::string name = "$6071690758521652777";
  EXPECT_EQ(renamed.capture.assignment.uri(), name);
  const auto& nodes = renamed.capture.nodes;
  // boost::get on a reference throws when the node holds another type, so these lines also check
  // that renaming kept each node's kind and position.
  EXPECT_EQ(boost::get<RuleCapture>(nodes[0]).assignment.uri(), "Named");
  EXPECT_EQ(boost::get<RuleCapture>(boost::get<RuleGroup>(nodes[1]).nodes[0]).assignment.uri(),
            name);
  EXPECT_EQ(boost::get<RuleCapture>(boost::get<RuleConcept>(nodes[2]).nodes[0]).assignment.uri(),
            name);

  // Another line gives another name; without a compiler Blackboard the
  // source name is the placeholder.
  Rule other = rule(8, capture("", {}));
  rename_capture_groups(other);
  EXPECT_NE(other.capture.assignment.uri(), name);
  EXPECT_EQ(other.capture.assignment.uri(), "$" + std::to_string(string_hash("people.kav:8")));
  // Comes last because the binding holds until the end of the scope, and the names above need the
  // source name set on blackboard_.
  BlackboardBinding none(nullptr);
  Rule unbound = rule(7, capture("", {}));
  rename_capture_groups(unbound);
  EXPECT_EQ(unbound.capture.assignment.uri(),
            "$" + std::to_string(string_hash("finename_notset:7")));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
