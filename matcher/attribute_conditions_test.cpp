#include "matcher/attribute_conditions.h"

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/document_testutil.h"
#include "analysis/text_stream.h"
#include "base/drawn_pattern_testutil.h"
#include "base/exception.h"
#include "base/output_capture_testutil.h"
#include "base/regex.h"
#include "language/runtime_log_testutil.h"
#include "matcher/afst_rule_facade.h"
#include "matcher/compiled_domain_testutil.h"
#include "matcher/forward_rule_facade.h"
#include "matcher/rule_labels.h"

namespace zel {
namespace kavero {
namespace matcher {
namespace {

// The first concept of the one-sentence document whose URI is "C".
class OneConcept {
 public:
  explicit OneConcept(const std::string& sentence)
      : document_(zel::testing::build_document(sentence)) {
    for (Annotation* a : zel::testing::sentence_at(*document_.sentences, 0)->annotations) {
      Concept* c = annotation_cast<Concept>(a);
      if (c != nullptr && c->uri == "C") {
        concept_ = c;
        return;
      }
    }
    throw std::invalid_argument("no concept C in " + sentence);
  }
  const Concept* get() const { return concept_; }

 private:
  zel::testing::TestDocument document_;
  const Concept* concept_ = nullptr;
};

TEST(AttributeCondition, HoldsAsItsKindSays) {
  struct Case {
    const char* condition;
    const char* sentence;
    bool holds;
  };
  const std::vector<Case> cases = {
      // An alternation is searched for as a whole, not as ".*foo" or
      // "bar.*".
      {R"(@_contains=/foo|bar/)", "[C a foo b]", true},
      {R"(@_contains=/foo|bar/)", "[C a bar b]", true},
      {R"(@_contains=/foo|bar/)", "[C a baz b]", false},
      {R"(@_contains=/^a|z$/)", "[C a baz b]", true},
      // A quoted value may hold a double quote.
      {R"(@_contains="say \"hi\"")", R"([C say "hi" now])", true},
      {R"(@_contains="say \"hi\"")", "[C say hi now]", false},
      {R"(@_match="say \"hi\" now")", R"([C say "hi" now])", true},
      {R"(@kind="a\"b")", R"([C{kind=a"b} x])", true},
      {R"(@kind="a\"b")", R"([C{kind=a\\b} x])", false},
      // Any other backslash is itself.
      {R"(@kind="a\.b")", R"([C{kind=a\\.b} x])", true},
      {R"(@_contains="x\y")", R"([C x\\y])", true},
      // _contains wins over _match, which wins over comparisons.
      {R"(@kind="no";_match=/x/;_contains=/x/)", "[C{kind=k} a x]", true},
      {R"(@kind="no";_match=/x/)", "[C{kind=k} x]", true},
      {R"(@kind="k";size=/b.*/)", "[C{kind=k;size=big} x]", true},
      {R"(@kind="k";size=/s.*/)", "[C{kind=k;size=big} x]", false},
      // No condition, or no at sign, never holds.
      {"@", "[C x]", false},
      {"no at sign", "[C x]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " on " + c.sentence);
    OneConcept concept_annotation(c.sentence);
    const AttributeCondition condition(std::string("0x50000000") + c.condition);
    EXPECT_EQ(condition.holds(concept_annotation.get()), c.holds);
  }
}

// A pattern of thousands of nested groups: a condition asks for no group,
// so it answers as fast as a pattern without them.
TEST(AttributeCondition, PatternsOfThousandsOfGroupsAskForNone) {
  const std::string nested = std::string(10000, '(') + "ab" + std::string(10000, ')');
  std::string words;
  for (int i = 0; i < 40; ++i) words += " cd";
  for (const auto& [kind, holds] :
       std::vector<std::pair<std::string, bool>>{{"_contains", true}, {"_match", false}}) {
    SCOPED_TRACE(kind);
    OneConcept with("[C" + words + " ab" + words + "]");
    OneConcept without("[C" + words + "]");
    const AttributeCondition condition("0x50000000@" + kind + "=/" + nested + "/");
    EXPECT_EQ(condition.holds(with.get()), holds);
    EXPECT_FALSE(condition.holds(without.get()));
  }
}

// A condition's pattern reads characters, as the rule language's literals
// do: classes and "." take whole characters, "\\u" is a code point, and
// "(?i)" folds as Unicode does. The three kinds of condition agree.
TEST(AttributeCondition, PatternsReadCharacters) {
  const std::string zurich = "Z\xC3\xBCrich";
  struct Case {
    std::string pattern;
    std::string value;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"Z[\xC3\xBC]rich", zurich, true},
      {"^Z.rich$", zurich, true},
      {"^Z..rich$", zurich, false},
      {"^Z[^a-z]rich$", zurich, true},
      {"^Z[^a-z]rich$", "Zurich", false},
      {"(?i)Z\xC3\x9CRICH", zurich, true},
      {"Z\\u00fcrich", zurich, true},
      {"[\\u00e9]", "e", false},
      {"[\\u0400-\\u04FF]+", "\xD0\x9C\xD0\xBE", true},
      {"[\\u0400-\\u04FF]+", "Mo", false},
      {"[ -\xF4\x8F\xBF\xBF]", "\xC3\xBC", true},
      {"(?i)[k]", "\xE2\x84\xAA", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.value);
    OneConcept concept_annotation("[C{name=" + c.value + "} " + c.value + "]");
    const AttributeCondition compare("0x50000000@name=/" + c.pattern + "/");
    const AttributeCondition match("0x50000000@_match=/" + c.pattern + "/");
    const AttributeCondition contains("0x50000000@_contains=/^(?:" + c.pattern + ")$/");
    EXPECT_EQ(compare.holds(concept_annotation.get()), c.holds) << "compared";
    EXPECT_EQ(match.holds(concept_annotation.get()), c.holds) << "matched";
    EXPECT_EQ(contains.holds(concept_annotation.get()), c.holds) << "contained";
    Attribute condition("name", std::string("/") + c.pattern);
    EXPECT_EQ(concept_annotation.get()->match(condition), c.holds) << "Concept::match";
  }
}

// A quoted "_contains" value is searched for as text; it must hold
// wherever the pattern made of the same text (escape_pattern) holds, also
// for texts full of pattern characters and for the document's spacing.
TEST(AttributeCondition, AQuotedContainsValueHoldsWhereItsEscapedPatternHolds) {
  const std::vector<std::string> texts = {
      "a", "b", "a b", "a  b", "C++", "a.b", "a*", "(x|y)", "[z]", "^q", "q$", "\\d", "é",
      "été", " ", "+", "ab"};
  const std::vector<std::string> sentences = {
      "[C a b]", "[C a  b]", "[C C++ a.b]", "[C a* (x|y) z]", "[C ^q q$]", "[C \\d é été]",
      "[C ab +]", "x [C y] a b"};
  for (const std::string& sentence : sentences) {
    OneConcept concept_annotation(sentence);
    for (const std::string& text : texts) {
      SCOPED_TRACE("\"" + text + "\" in " + sentence);
      const AttributeCondition quoted("0x50000000@_contains=\"" + text + "\"");
      const AttributeCondition pattern("0x50000000@_contains=/" + escape_pattern(text) + "/");
      ASSERT_TRUE(quoted.parsed_whole());
      ASSERT_TRUE(pattern.parsed_whole());
      EXPECT_EQ(quoted.holds(concept_annotation.get()), pattern.holds(concept_annotation.get()));
    }
  }
}

// Over drawn patterns of several scripts (alternatives whose UTF-8 forms
// share their first bytes, written as characters or code points, classes,
// ranges, "(?i)") and drawn texts: a "_contains" holds exactly where a
// "_match" with ".*" around the pattern holds, where a comparison of an
// attribute holding the text does, and where a quoted "_contains" of one
// of the words the pattern stands for does.
TEST(AttributeCondition, EveryKindFindsWhatAPatternOfAnyScriptStandsFor) {
  std::mt19937 random(21);
  for (int n = 0; n < 120; ++n) {
    const zel::testing::DrawnPattern pattern = zel::testing::draw_pattern(random);
    SCOPED_TRACE("pattern " + pattern.text);
    const AttributeCondition contains("0x50000000@_contains=/" + pattern.text + "/");
    const AttributeCondition match("0x50000000@_match=/.*(?:" + pattern.text + ").*/");
    const AttributeCondition compare("0x50000000@name=/.*(?:" + pattern.text + ").*/");
    std::vector<AttributeCondition> quoted;
    for (const std::string& word : pattern.words) {
      quoted.emplace_back("0x50000000@_contains=\"" + word + "\"");
    }
    for (int t = 0; t < 6; ++t) {
      const std::string text = zel::testing::draw_text(random, pattern, false);
      if (text.empty()) continue;
      SCOPED_TRACE("text " + text);
      OneConcept concept_annotation("[C{name=" + text + "} " + text + "]");
      const bool holds = pattern.found_in(text);
      EXPECT_EQ(contains.holds(concept_annotation.get()), holds) << "contains";
      EXPECT_EQ(match.holds(concept_annotation.get()), holds) << "match";
      EXPECT_EQ(compare.holds(concept_annotation.get()), holds) << "compared";
      EXPECT_EQ(std::any_of(quoted.begin(), quoted.end(),
                            [&](const AttributeCondition& word) {
                              return word.holds(concept_annotation.get());
                            }),
                holds)
          << "quoted";
    }
  }
}

// "_contains" and "_match" read the same text of a token, whatever the
// token holds: a token that begins with "-" is not left out of what a
// "_contains" reads, nor is a name read as its stem. So a pattern that a
// "_contains" finds as a whole (between "^" and "$") is one that matches
// the token as a whole.
TEST(AttributeCondition, ContainsAndMatchReadTheSameTextOfAToken) {
  const std::vector<std::string> tokens = {
      "-", "-dog", "--", "-5", ".", "dog", "Smiths/Prop:Smith+fam", "Anna/Prop-Gen:anna"};
  const std::vector<std::string> patterns = {
      "^$", "(dog|)", "-", "-dog", "dog", "--", "-5", "5", "\\.", "Smith", "Smiths", "Anna",
      "anna", ".*", "\\W+", ".?"};
  for (const std::string& token : tokens) {
    OneConcept concept_annotation("[C " + token + "]");
    for (const std::string& pattern : patterns) {
      SCOPED_TRACE(pattern + " on " + token);
      const AttributeCondition contains("0x50000000@_contains=/^(?:" + pattern + ")$/");
      const AttributeCondition match("0x50000000@_match=/" + pattern + "/");
      EXPECT_EQ(contains.holds(concept_annotation.get()), match.holds(concept_annotation.get()));
    }
  }
}

TEST(AttributeCondition, AMatchPatternsRequiredPrefixIsWhatEveryMatchBeginsWith) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v17.*", "v17"},   {"abc", "abc"},  {"ab*c", "a"},     {"ab+c", "a"},  {"ab?c", "a"},
      {"ab{0}c", "a"},    {"a b.c", "a b"}, {"a|b", ""},      {"(?i)ab", ""}, {"\\Qa\\E", ""},
      {"x(y|z)", ""},     {"\u00e9t\u00e9s", "\u00e9t\u00e9s"}, {"", ""},
      {"ab(?i)c", "ab"},
      // A quantifier repeats a whole character of several bytes.
      {"\u00e9*", ""},   {"x\u00e9?", "x"}, {"\u00e9\u20ac+", "\u00e9"},
  };
  for (const auto& [pattern, prefix] : cases) {
    EXPECT_EQ(required_prefix(pattern), prefix) << pattern;
  }
}

// A "_match" condition tests its pattern's required prefix first; it must
// hold exactly where the pattern matches the canonical text as a whole.
TEST(AttributeCondition, AMatchConditionHoldsWhereItsPatternMatchesTheCanonicalText) {
  const std::vector<std::string> patterns = {
      "a b", "a.*", "ab*", "a?b", "b{0}a b", "(?i)A B", "a|x", "x|a b", "a\\s+b", ".*b",
      "C\\+\\+.*", "\u00e9t\u00e9", "\u00e9*t.*", "a b ", "a bc"};
  const std::vector<std::string> sentences = {"[C a b]", "[C a  b]", "[C ab]", "[C C++ a.b]",
                                              "[C \u00e9t\u00e9]", "x [C b] a"};
  for (const std::string& sentence : sentences) {
    OneConcept concept_annotation(sentence);
    const std::string canonical = get_canonical(concept_annotation.get());
    for (const std::string& pattern : patterns) {
      SCOPED_TRACE(pattern + " on " + sentence);
      const AttributeCondition condition("0x50000000@_match=/" + pattern + "/");
      ASSERT_TRUE(condition.parsed_whole());
      EXPECT_EQ(condition.holds(concept_annotation.get()),
                zel::Regex(pattern, false).regex_match(canonical));
    }
  }
}

TEST(AttributeCondition, APatternThatDoesNotCompileIsRefusedWhenMade) {
  for (const char* condition :
       {"@kind=/a(/", "@_contains=/a(/", "@_match=/(/", R"(@kind="x";size="""x(""")"}) {
    SCOPED_TRACE(condition);
    try {
      AttributeCondition made(condition);
      ADD_FAILURE() << "no error";
    } catch (const zel::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("does not compile"), std::string::npos) << e.what();
    }
  }
}

TEST(AttributeCondition, ATextReadInPartKeepsWhatWasRead) {
  zel::testing::RuntimeLog log;
  const AttributeCondition condition(R"(@kind="k";x=f"{capture.stem}")");
  EXPECT_FALSE(condition.parsed_whole());
  EXPECT_TRUE(condition.holds(OneConcept("[C{kind=k} x]").get()));
  // Making a condition reports nothing: its rule does, once.
  EXPECT_TRUE(log.lines().empty());
}

// A rule over a concept with the condition, as the compiler writes it:
// ( [C@(CONDITION)] ).
std::string rule_with(const std::string& condition, const std::string& rt) {
  return "concept C\nrule text=r rt=" + rt + "\n  path CAPBEG:C CNCPT:C ATT" + condition +
         " CAPEND:C\n";
}

TEST(RuleConditions, AreCompiledWhenTheRuleLoads) {
  for (const char* rt : {"1", "2"}) {
    SCOPED_TRACE(rt);
    testing::ScratchDomain domain(rule_with(R"(@kind="k")", rt));
    if (std::string(rt) == "1") {
      const afst::RuleFacade rule(domain.db(), domain.rule(0), AttributeList{});
      EXPECT_EQ(rule.conditions().size(), 1u);
    } else {
      const forward::RuleFacade rule(domain.db(), domain.rule(0), AttributeList{});
      EXPECT_EQ(rule.conditions().size(), 1u);
    }
  }
}

// A domain compiled by an earlier version may hold a condition that this
// version refuses (a named class, an unescaped "]", a pattern that never
// compiled): the rule loads, the log names the rule and asks for the domain
// to be compiled again, and that condition never holds. What the earlier
// version refused for its repetitions now loads and holds as it says.
TEST(RuleConditions, AConditionThisVersionRefusesIsLoggedAndTheRuleLoads) {
  const std::string seventeen = "/(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?(k)?/";
  const struct {
    std::string condition;
    bool refused;
  } cases[] = {
      {"@kind=/a(/", true},
      {"@kind=/[[:upper:]]/", true},
      {"@kind=/k]/", true},
      {"@kind=" + seventeen, false},
  };
  for (const char* rt : {"1", "2"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(rt) + " " + c.condition);
      testing::ScratchDomain domain(rule_with(c.condition, rt));
      zel::testing::RuntimeLog log;
      const std::string output = zel::testing::capture_stdout([&] {
        const auto check = [](const auto& rule) { EXPECT_EQ(rule.conditions().size(), 1u); };
        if (std::string(rt) == "1") {
          const afst::RuleFacade rule(domain.db(), domain.rule(0), AttributeList{});
          check(rule);
        } else {
          const forward::RuleFacade rule(domain.db(), domain.rule(0), AttributeList{});
          check(rule);
        }
      });
      EXPECT_EQ(output, "");
      if (!c.refused) {
        EXPECT_TRUE(log.lines().empty());
        continue;
      }
      ASSERT_EQ(log.lines().size(), 1u);
      const std::string line = log.lines()[0];
      EXPECT_EQ(line.rfind("ERROR [Rule] ", 0), 0u) << line;
      EXPECT_NE(line.find("\"" + domain.rule(0) + "\""), std::string::npos) << line;
      EXPECT_NE(line.find(c.condition), std::string::npos) << line;
      EXPECT_NE(line.find("compiled again"), std::string::npos) << line;
    }
  }
  // The condition kept for a refused pattern never holds; the one of 17
  // repetitions holds as it says.
  OneConcept one("[C{kind=k} x]");
  EXPECT_FALSE(AttributeCondition("").holds(one.get()));
  EXPECT_TRUE(AttributeCondition("@kind=" + seventeen).holds(one.get()));
}

TEST(RuleConditions, AConditionReadInPartIsLoggedOnceNamingTheRule) {
  testing::ScratchDomain domain(rule_with(R"(@kind="k";x=f"{capture.stem}")", "1"));
  zel::testing::RuntimeLog log;
  std::string output = zel::testing::capture_stdout([&] {
    afst::RuleFacade rule(domain.db(), domain.rule(0), AttributeList{});
    for (int i = 0; i < 3; ++i) rule.get_matcher();
  });
  EXPECT_EQ(output, "");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find(domain.rule(0)), std::string::npos) << log.lines()[0];
  EXPECT_EQ(log.lines()[0].rfind("ERROR [Rule] ", 0), 0u) << log.lines()[0];
  EXPECT_NE(log.lines()[0].find("ERROR:["), std::string::npos) << log.lines()[0];
}

TEST(RuleConditions, ManyThreadsTestOneRulesConditionsAtOnce) {
  testing::ScratchDomain domain(rule_with(R"(@_contains=/foo|bar/)", "1"));
  const afst::RuleFacade rule(domain.db(), domain.rule(0), AttributeList{});
  // The symbol of the rule's one condition arc.
  unsigned symbol = 0;
  const auto& fst = rule.network()->fst();
  for (fst::StateIterator<::zel::afst::AFst::Transducer> s(fst); !s.Done(); s.Next()) {
    for (fst::ArcIterator<::zel::afst::AFst::Transducer> a(fst, s.Value()); !a.Done(); a.Next()) {
      const unsigned label = static_cast<unsigned>(a.Value().ilabel);
      if (label_kind(label) == ATT) symbol = label_index(label);
    }
  }
  const AttributeCondition& condition = rule.conditions().at(symbol);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      const OneConcept yes("[C a foo b]");
      const OneConcept no("[C a baz b]");
      for (int i = 0; i < 200; ++i) {
        if (!condition.holds(yes.get()) || condition.holds(no.get())) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(RuleConditions, ASymbolThatIsNoConditionIsOutOfRange) {
  const RuleConditions none;
  EXPECT_THROW(none.at(0), std::out_of_range);
  EXPECT_EQ(none.size(), 0u);
}

}  // namespace
}  // namespace matcher
}  // namespace kavero
}  // namespace zel
