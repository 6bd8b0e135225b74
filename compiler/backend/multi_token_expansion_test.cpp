#include "compiler/backend/multi_token_expansion.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/backend/result_store_testutil.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/rule_printer.h"
#include "compiler/parser/source_parser.h"

namespace zel {
namespace compiler {
namespace {

using testing::Compilation;

struct ExpansionCase {
  const char* source;
  const char* expanded;  // the rule's compact form after the expansion
};

class MultiTokenExpansion : public ::testing::TestWithParam<ExpansionCase> {};

// The compact printer leaves token closures out; they are checked below.
TEST_P(MultiTokenExpansion, SplitsWordsIntoAdjacentTokens) {
  Compilation compilation;
  ParseResult parsed =
      parse_kavero_source(compilation.blackboard, GetParam().source, "t.kav", nullptr);
  ASSERT_TRUE(parsed.ok) << GetParam().source;
  auto& rule = boost::get<ast::node::Rule>(parsed.root.statements.at(0));
  detail::expand_multi_tokens(rule);
  std::ostringstream out;
  StreamRule printer(out);
  printer(rule);
  EXPECT_EQ(out.str(), GetParam().expanded) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MultiTokenExpansion,
    ::testing::Values(
        ExpansionCase{R"(rule:{ <"New York", Nn> };)", R"(rule:{"New",Nn"York",Nn})"},
        // Runs of blanks and blanks at the ends give no empty tokens.
        ExpansionCase{R"(rule:{ <"  New   York ">  };)", R"(rule:{"New""York"})"},
        ExpansionCase{R"(rule:{ <"a", 'new york'> };)", R"(rule:{"a",'new'"a",'york'})"},
        // Literal and stem of as many words go word by word.
        ExpansionCase{R"(rule:{ <"New York", 'new york'> };)",
                      R"(rule:{"New",'new'"York",'york'})"},
        ExpansionCase{R"(rule:{ (<"x"> | !(<"a b">)) { City[<"c d">] } = Yy } = Xx;)",
                      R"(rule:Xx{("x"|!("a""b"))Yy{City["c""d"]}})"},
        // Alternatives of several words in a literal or a stem are spelled
        // out as a group of alternatives, each split into its words.
        ExpansionCase{R"x(rule:{ <"(left|sailed from)"> };)x", R"x(rule:{("left"|"sailed""from")})x"},
        ExpansionCase{R"x(rule:{ <"x (a|b c) (d|e f)", Nn> };)x",
                      R"x(rule:{("x",Nn"a",Nn"d",Nn|"x",Nn"a",Nn"e",Nn"f",Nn|)x"
                      R"x("x",Nn"b",Nn"c",Nn"d",Nn|"x",Nn"b",Nn"c",Nn"e",Nn"f",Nn)})x"},
        ExpansionCase{R"x(rule:{ <'(go (on|up)|come by)'> };)x",
                      R"x(rule:{('go''(on|up)'|'come''by')})x"},
        // Alternatives of one word each stay one pattern.
        ExpansionCase{R"x(rule:{ <"(left|sailed)"> };)x", R"x(rule:{"(left|sailed)"})x"}));

ast::node::Rule parse_one(Compilation& compilation, const std::string& source) {
  ParseResult parsed = parse_kavero_source(compilation.blackboard, source, "t.kav", nullptr);
  EXPECT_TRUE(parsed.ok) << source;
  return boost::get<ast::node::Rule>(parsed.root.statements.at(0));
}

// A closure goes on every word, not on the sequence: <"big dog">+ is
// <"big">+ <"dog">+, and so for a stem of several words.
TEST(MultiTokenExpansionClosure, EveryWordGetsTheClosure) {
  struct Case {
    const char* source;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {R"(rule:{ <"big dog">+ <"b"> };)", {"big", "dog"}},
      {R"(rule:{ <'big dog'>{2,3} <"b"> };)", {"big", "dog"}},
      {R"(rule:{ <"New  York  City">? <"b"> };)", {"New", "York", "City"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Compilation compilation;
    const std::string source = c.source;
    ast::node::Rule rule = parse_one(compilation, source);
    const std::string closure = boost::get<ast::node::RuleToken>(rule.capture.nodes[0]).closure;
    detail::expand_multi_tokens(rule);
    ASSERT_EQ(rule.capture.nodes.size(), c.words.size() + 1);
    for (size_t k = 0; k < c.words.size(); ++k) {
      const auto* word = boost::get<ast::node::RuleToken>(&rule.capture.nodes[k]);
      ASSERT_NE(word, nullptr) << k;
      EXPECT_EQ(word->literal ? *word->literal : *word->stem, c.words[k]);
      EXPECT_EQ(word->closure, closure);
    }
    EXPECT_EQ(boost::get<ast::node::RuleToken>(rule.capture.nodes.back()).closure, "");
  }
}

TEST(MultiTokenExpansionErrors, WordCountsThatDifferAreAnErrorAtTheToken) {
  Compilation compilation;
  compilation.blackboard.set_source_filename("a.kav");
  // The tree reads its places in the source: the source stays while it does.
  const std::string source = "rule:{\n <\"b\"> <\"New York\", 'new york city'> };";
  ast::node::Rule rule = parse_one(compilation, source);
  detail::expand_multi_tokens(rule);
  EXPECT_EQ(rule.capture.nodes.size(), 2u);  // left as it is
  std::vector<std::string> errors;
  const auto& sinks = results::sinks();
  const auto found = sinks.find("a.kav");
  if (found != sinks.end()) {
    for (const DiagnosticsInfo& info : found->second) {
      errors.push_back(std::to_string(info.line) + ": " + info.message);
    }
  }
  EXPECT_EQ(errors, std::vector<std::string>{
                        "2: A token's literal and stem hold different numbers of words."});
}

TEST(MultiTokenExpansionErrors, AlternativesOfWordsThatCannotBeSpelledOutAreAnErrorAtTheToken) {
  std::string thirty_groups;
  for (int i = 0; i < 30; ++i) thirty_groups += "(a|b c)";
  const struct {
    std::string token;
    const char* message;
  } cases[] = {
      {R"x(<"(a b)+">)x", "A group of several words in a literal or stem takes no repetition."},
      {R"x(<"(a b|c)", '(d e|f)'>)x",
       "A token's literal and stem both hold alternatives of several words."},
      {R"x(<"(a b|c)(a b|c)(a b|c)(a b|c)(a b|c)(a b|c)(a b|c)">)x",
       "A literal or stem spells out more than 64 alternatives of words."},
      // 2^30 spellings: the refusal ends the expansion at once rather than
      // after every branch has been spelled out again.
      {"<\"" + thirty_groups + "\">",
       "A literal or stem spells out more than 64 alternatives of words."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    Compilation compilation;
    compilation.blackboard.set_source_filename("w.kav");
    results::sinks().erase("w.kav");
    const std::string source = "rule:{\n " + c.token + " };";
    ast::node::Rule rule = parse_one(compilation, source);
    detail::expand_multi_tokens(rule);
    ASSERT_EQ(rule.capture.nodes.size(), 1u);
    EXPECT_NE(boost::get<ast::node::RuleToken>(&rule.capture.nodes[0]), nullptr);
    std::vector<std::string> errors;
    for (const DiagnosticsInfo& info : results::sinks()["w.kav"]) {
      errors.push_back(std::to_string(info.line) + ": " + info.message);
    }
    EXPECT_EQ(errors, std::vector<std::string>{"2: " + std::string(c.message)});
  }
}

TEST(MultiTokenExpansionErrors, BlanksOnlyAreAnError) {
  Compilation compilation;
  compilation.blackboard.set_source_filename("b.kav");
  ast::node::Rule rule = testing::rule("Xx", {testing::literal("   ")});
  detail::expand_multi_tokens(rule);
  ASSERT_EQ(rule.capture.nodes.size(), 1u);
  const auto& sinks = results::sinks();
  const auto found = sinks.find("b.kav");
  ASSERT_NE(found, sinks.end());
  ASSERT_EQ(found->second.size(), 1u);
  EXPECT_EQ(found->second[0].message, "A token's literal or stem holds blanks only.");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
