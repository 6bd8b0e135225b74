#include "compiler/backend/rule_warnings.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/backend/result_store_testutil.h"
#include "compiler/backend/rule_source_testutil.h"
#include "compiler/parser/compile_result.h"

namespace zel {
namespace compiler {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::Compilation;
using testing::parsed_rule;

// The warnings, as reported() writes them, at the column of the group or
// the concept they are about (all examples stand on line 1).
std::string literals(int column) {
  return "8 1," + std::to_string(column) +
         ": Try reducing the or statement in the literal or stem. ex: \"(w1|w2|w3)\" instead of "
         "(\"w1\"|\"w2\"|\"w3\")";
}
std::string stems(int column) {
  return "8 1," + std::to_string(column) +
         ": Try reducing the or statement in the literal or stem. ex: '(w1|w2|w3)' instead of "
         "('w1'|'w2'|'w3')";
}
std::string person_as_human(int column) {
  return "4 1," + std::to_string(column) +
         ": Use a 'on' statement:  'on Person:{ map = [ Human ]};'";
}

// The warnings of the current source "w.kav" as "code line,column:message".
std::vector<std::string> reported() {
  std::vector<std::string> lines;
  for (const DiagnosticsInfo& info : results::sink("w.kav")) {
    EXPECT_EQ(info.type, DiagnosticsInfo::warning);
    lines.push_back(std::to_string(info.code) + " " + std::to_string(info.line) + "," +
                    std::to_string(info.column) + ":" + info.message);
  }
  return lines;
}

class RuleWarnings : public ::testing::Test {
 protected:
  RuleWarnings() {
    store = compilation.store();
    compilation.blackboard.error_code_mask = ~0ull;
  }

  // The warnings of the rule of `source`, checked inside `namespaces`.
  std::vector<std::string> warnings_of(const std::string& source,
                                       const std::vector<std::string>& namespaces = {}) {
    const ast::node::Rule rule = parsed_rule(compilation, *store, source);
    results::sinks().clear();
    compilation.blackboard.set_source_filename("w.kav");
    warnings::check_for_warning(rule, namespaces);
    return reported();
  }

  Compilation compilation;
  std::unique_ptr<ResultStore> store;
};

struct WarningCase {
  const char* source;
  std::vector<std::string> expected;
};

TEST_F(RuleWarnings, GroupsOfBareLiteralsOrStems) {
  const WarningCase cases[] = {
      {R"(rule:{ (<"a"> | <"b"> | <"c">) } = Xx;)", {literals(8)}},
      {R"(rule:{ (<'a'> | <'b'> | <'c'> | <'d'>) } = Xx;)", {stems(8)}},
      // Only "|" between the words: one literal cannot stand for an
      // unordered group or a gap.
      {R"(rule:{ (<"a"> % <"b"> % <"c">) } = Xx;)", {}},
      {R"(rule:{ (<"a"> %% <"b"> %% <"c">) } = Xx;)", {}},
      {R"(rule:{ (<"a"> %%% <"b"> %%% <"c">) } = Xx;)", {}},
      {R"(rule:{ (<"a"> | <"b"> .. <"c">) } = Xx;)", {}},
      // A literal of several words is no single word.
      {R"(rule:{ (<"a b"> | <"c"> | <"d">) } = Xx;)", {}},
      {R"(rule:{ (<"a"> | <"b">) } = Xx;)", {}},
      // More than a bare literal on one token.
      {R"(rule:{ (<"a"> | <"b", Nn> | <"c">) } = Xx;)", {}},
      {R"(rule:{ (<"a"> | <"b", +pl> | <"c">) } = Xx;)", {}},
      {R"(rule:{ (<"a"> | <"b">? | <"c">) } = Xx;)", {}},
      {R"(rule:{ (<"a", length(2)> | <"b"> | <"c">) } = Xx;)", {}},
      {R"(rule:{ (<"a"> | <"b"> | <"c", h'x'>) } = Xx;)", {}},
      {R"(rule:{ (<"a"> | <"b"> | <"c", c'x'>) } = Xx;)", {}},
      // Literals and stems mixed, whichever comes first.
      {R"(rule:{ (<"a"> | <'b'> | <'c'>) } = Xx;)", {}},
      {R"(rule:{ (<'a'> | <"b"> | <"c">) } = Xx;)", {}},
      {R"(rule:{ (<'a'> | <'b'> | <"c", 'c'>) } = Xx;)", {}},
      // A concept reference among the alternatives: one operator too many.
      {R"(rule:{ (<"a"> | <"b"> | <"c"> | City) } = Xx;)", {}},
      {R"(rule:{ (<"a"> | <"b"> | City) } = Xx;)", {}},
      // Two words in a row are a sequence, no alternative.
      {R"(rule:{ (<"a"> | <"b"> <"c"> | <"d">) } = Xx;)", {}},
      // Alternatives that are captures, concept patterns or groups are no
      // single words.
      {R"(rule:{ (<"a"> | { <"b"> } = Yy | City[<"c">]) } = Xx;)", {}},
      {R"(rule:{ ((<"big"> .. <"dog">) | <"cat"> | <"cow">) } = Xx;)", {}},
      // Each group on its own.
      {R"(rule:{ (<"a"> | (<"b"> | <"c"> | <"d">)) } = Xx;)", {literals(17)}},
      {R"(rule:{ (<"a", Nn> | (<"b"> | <"c"> | <"d">)) } = Xx;)", {literals(21)}},
      {R"(rule:{ (<"a"> | <"b"> | <"c">) <"x"> (<'d'> | <'e'> | <'f'>) } = Xx;)",
       {literals(8), stems(38)}},
      // A first token without literal or stem leaves nothing to fold into.
      {R"(rule:{ (<> | <"b"> | <"c">) } = Xx;)", {}},
      {R"(rule:{ (<> | <'b'> | <"c", Nn>) } = Xx;)", {}},
  };
  for (const WarningCase& c : cases) {
    EXPECT_THAT(warnings_of(c.source), ElementsAreArray(c.expected)) << c.source;
  }
}

TEST_F(RuleWarnings, ARuleThatOnlyRenamesOneConcept) {
  const WarningCase cases[] = {
      {"rule:{ Person } = Human;", {person_as_human(8)}},
      // An unnamed capture is not a capture of its own.
      {"rule:{ { Person } } = Human;", {person_as_human(10)}},
      {"rule:{ { Person } = Inner } = Human;", {}},
      {R"(rule:{ Person <"a"> } = Human;)", {}},
      {"rule:{ Person City } = Human;", {}},
      {R"(rule:{ Person[<"a">] } = Human;)", {}},
      {"rule:{ (Person) } = Human;", {}},
      // A map would drop the condition, the rule's attributes or the
      // function's arguments.
      {"rule:{ Person@(k=\"v\") } = Human;", {}},
      {"rule:{ Person@(name=/Z/) } = Human;", {}},
      {"rule:{ Person } = Human@(k=\"v\");", {}},
      {"rule:{ Person } = kav::filter@(concept=\"Nothing\");", {}},
  };
  for (const WarningCase& c : cases) {
    EXPECT_THAT(warnings_of(c.source), ElementsAreArray(c.expected)) << c.source;
  }
  EXPECT_THAT(warnings_of("rule:{ Person } = Human;", {"people"}), IsEmpty());
}

TEST_F(RuleWarnings, MaskedCodesAreDroppedOneByOne) {
  const std::string group = R"(rule:{ (<"a"> | <"b"> | <"c">) } = Xx;)";
  const std::string rename = "rule:{ Person } = Human;";
  compilation.blackboard.error_code_mask = ~0x4ull;
  EXPECT_THAT(warnings_of(rename), IsEmpty());
  EXPECT_THAT(warnings_of(group), ElementsAre(literals(8)));
  compilation.blackboard.error_code_mask = ~0x8ull;
  EXPECT_THAT(warnings_of(rename), ElementsAre(person_as_human(8)));
  EXPECT_THAT(warnings_of(group), IsEmpty());
}

// The result store checks every rule it builds, with its namespace stack;
// a rule made elsewhere than by the parser is reported at its line,
// column 0.
TEST_F(RuleWarnings, TheResultStoreChecksEachRuleItBuilds) {
  store->open("/data/w.kav");
  const ast::node::Rule in_namespace = parsed_rule(compilation, *store, "rule:{ Person } = Human;");
  const ast::node::Rule outside = parsed_rule(compilation, *store, "\n\nrule:{ Person } = Human;");
  const ast::node::Rule group =
      parsed_rule(compilation, *store, R"(rule:{ (<"a"> | <"b"> | <"c">) } = Xx;)");
  ast::node::Rule made = group;
  boost::get<ast::node::RuleGroup>(made.capture.nodes.front()).place = ast::node::Place();
  compilation.blackboard.set_source_filename("w.kav");
  results::sinks().clear();
  store->push_namespace("people");
  store->add_rule(in_namespace);
  store->pop_namespace();
  store->add_rule(outside);
  store->add_rule(group);
  warnings::check_for_warning(made, {});
  EXPECT_THAT(reported(),
              ElementsAre("4 3,8: Use a 'on' statement:  'on Person:{ map = [ Human ]};'",
                          literals(8), "8 1,0" + literals(8).substr(5)));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
