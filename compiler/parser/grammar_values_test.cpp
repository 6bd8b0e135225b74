/*
 * Tests the grammar helpers on hand-made node lists, without running a parser. The whole-group
 * check reports through compiler_error, so the tests that call it bind a Blackboard first. The
 * incremental check is compared with it on the same groups.
 */
#include "compiler/parser/grammar_values.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/options.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/grammar_context.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::RuleNodes;
using ast::node::RuleOperator;
using ast::node::RuleToken;

// Sets the type alone, the one field that the checks read from an operator.
RuleOperator op(RuleOperator::Type type) {
  RuleOperator result;
  result.type = type;
  return result;
}

TEST(GrammarValues, AttributeValueWithoutKey) {
  EXPECT_EQ(make_attribute_value("f\"{this.x}\""),
            (std::pair<std::string, std::string>("__json__", "f\"{this.x}\"")));
}

TEST(GrammarValues, GroupOperatorsMustNotMix) {
  Blackboard blackboard(std::make_shared<Options>());
  BlackboardBinding binding(&blackboard);
  struct Case {
    RuleNodes nodes;
    bool ok;
  };
  // The two percent cases show that operators of one family still count as different types. A
  // failing case has to come last, since its message is read after the loop.
  const Case cases[] = {
      {{}, true},
      {{RuleToken(), op(RuleOperator::pipe), RuleToken(), op(RuleOperator::pipe)}, true},
      // Adjacency is no operator of its own.
      {{op(RuleOperator::adjacent), op(RuleOperator::percent), op(RuleOperator::adjacent)}, true},
      {{op(RuleOperator::pipe), RuleToken(), op(RuleOperator::percent)}, false},
      {{op(RuleOperator::double_percent), op(RuleOperator::triple_percent)}, false},
  };
  for (const auto& c : cases) {
    // Without this, the error of one failing case would make has_errors true for the cases after
    // it.
    results::sinks().reset();
    EXPECT_EQ(check_group_operators(c.nodes), c.ok);
    EXPECT_EQ(results::has_errors(), !c.ok);
  }
  // No source name was set, so the first sink is taken instead of one looked up by name.
  EXPECT_EQ(results::sinks().begin()->second.at(0).message,
            "Cannot mix operators in a group '()'");
}

// The linear check agrees with the whole-group one on every group built by
// taking only the alternation operators that pass it.
TEST(GrammarValues, JoiningAGroupAgreesWithTheWholeCheck) {
  Blackboard blackboard(std::make_shared<Options>());
  BlackboardBinding binding(&blackboard);
  struct Case {
    RuleNodes nodes;
    RuleOperator::Type joining;
    bool ok;
  };
  // In the fifth case the backward walk passes the token and meets dot_dot before it reaches the
  // pipe, so joining with pipe is refused.
  const Case cases[] = {
      {{}, RuleOperator::pipe, true},
      {{RuleToken(), op(RuleOperator::pipe), RuleToken()}, RuleOperator::pipe, true},
      {{RuleToken(), op(RuleOperator::pipe), RuleToken()}, RuleOperator::percent, false},
      {{RuleToken(), op(RuleOperator::dot_dot), RuleToken()}, RuleOperator::pipe, false},
      // A sequence operator after the last alternative is still compared.
      {{RuleToken(), op(RuleOperator::pipe), RuleToken(), op(RuleOperator::dot_dot), RuleToken()},
       RuleOperator::pipe, false},
      {{op(RuleOperator::adjacent), op(RuleOperator::percent), op(RuleOperator::adjacent)},
       RuleOperator::percent, true},
  };
  for (const auto& c : cases) {
    // The incremental check takes the group without the new operator, while the whole check needs
    // it appended, hence the copy.
    RuleNodes joined = c.nodes;
    joined.push_back(op(c.joining));
    EXPECT_EQ(can_join_group(c.nodes, c.joining), c.ok);
    EXPECT_EQ(check_group_operators(joined), c.ok);
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
