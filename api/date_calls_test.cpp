// The date functions of the rules (kav::set_document_date and
// kav::resolve_date) seen from the plugin that gets them: rules compiled from
// source run over a document whose plugin records every call. The plugin
// keeps what it is handed, so a call of a match that loses must never reach
// it: the call is made once the matches of the domain run are settled, and
// only for the matches that stand, in the order they would have made it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/annotation.h"
#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "analysis/plugin_engine_testutil.h"
#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "base/options.h"
#include "base/scratch_folder_testutil.h"
#include "domain/domain.h"
#include "engine/engine.h"
#include "matcher/plugin_calls.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {
namespace {

using nlohmann::json;
using zel::testing::ScriptedPlugin;

// "He read the paper today and the news": "He" 0, "read" 3, "the" 8,
// "paper" 12, "today" 18, "the" 28, "news" 32.
constexpr char kText[] = "He read the paper today and the news";

// What a run left: the date calls the plugin got, as "set WORDS" and
// "resolve WORDS" with the words their concept covers, in the order it got
// them; and the document dates of the document's metadata.
struct Outcome {
  std::vector<std::string> calls;
  std::vector<std::string> dates;

  bool operator==(const Outcome& other) const {
    return calls == other.calls && dates == other.dates;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  os << "calls:";
  for (const std::string& call : outcome.calls) os << " [" << call << "]";
  os << " dates:";
  for (const std::string& date : outcome.dates) os << " [" << date << "]";
  return os;
}

class DateCalls : public ::testing::Test {
 protected:
  ~DateCalls() override { plugins::set_match_context(runtime::Context()); }

  // Compiles the source into the engine's folder as the domain `name`;
  // false when it does not compile.
  bool compile(const std::string& source, const std::string& name) {
    zel::testing::ScratchFolder sources;
    std::ofstream(sources.path() / "rules.kav", std::ios::binary) << source;
    const std::string output = (engine_.folder.path() / (name + ".dom")).string();
    const std::string options =
        json{{"domains", sources.str()}, {"output_file", output}}.dump();
    zel::testing::ErrorRecord e;
    const char* report = zel_api_compile_domain(options.c_str(), options.size(), &e);
    if (report == nullptr || json::parse(report).value("return", false) != true) {
      ADD_FAILURE() << "does not compile: " << (report != nullptr ? report : e.text()) << "\n"
                    << source;
      return false;
    }
    return true;
  }

  // Compiles the source into the engine's folder and runs it over kText;
  // the plugin's "set" answers "date of " and the words of the calling
  // concept. With a `dependency` source, the domain depends on a domain
  // compiled from it, which runs first.
  Outcome run(const std::string& source, const std::optional<std::string>& dependency = {}) {
    if (!dependency) return compile(source, "d") ? run_domain("d") : Outcome{};
    // Domains of their own names for each run with a dependency: the
    // engine keeps a domain's dependencies as it first loaded them.
    const std::string run = std::to_string(++runs_with_dependency_);
    if (!compile(*dependency, "dependency" + run)) return {};
    if (!compile(source, "main" + run, {"dependency" + run})) return {};
    return run_domain("main" + run);
  }

  // Compiles the source as the domain `name`, whose description names the
  // dependencies (compiled already); false when it does not compile.
  bool compile(const std::string& source, const std::string& name,
               const std::vector<std::string>& dependencies) {
    std::ofstream(engine_.folder.path() / (name + ".dom_info"), std::ios::binary)
        << json{{"dependencies", dependencies}}.dump();
    return compile(source, name);
  }

  // Runs the compiled domain `name` (with its dependencies) over kText.
  Outcome run_domain(const std::string& name) {
    std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard(
        "{}",
        json{{"set_document_date_function", "::test::dates::set"},
             {"resolve_date_function", "::test::dates::resolve"}}
            .dump(),
        engine_.engine);
    blackboard->set_analyzer(blackboard->analyzer);
    zel::testing::load_document(*blackboard, zel::testing::build_document(kText));
    Outcome outcome;
    engine_.plugin->calls.clear();
    engine_.plugin->answer = [&](const ScriptedPlugin::Call& call) -> std::optional<std::string> {
      const Concept* c = call.context.concept_annotation;
      const std::string words =
          c != nullptr ? blackboard->text.substr(c->begin, c->end - c->begin) : "?";
      if (call.operation == "trigger") outcome.calls.push_back(call.function + " " + words);
      if (call.function == "set") return "date of " + words;
      return std::nullopt;
    };
    Domain(engine_.engine, name.c_str(), convert_string_to_api_options("{}")).process(*blackboard);
    if (blackboard->metadata != nullptr && blackboard->metadata->contains("document_date")) {
      for (const json& date : blackboard->metadata->at("document_date")) {
        outcome.dates.push_back(date.get<std::string>());
      }
    }
    engine_.plugin->answer = nullptr;
    return outcome;
  }

  // Runs the rules in every order of their lines, each after `fixed`, and
  // expects the same outcome from each order.
  void expect_in_every_order(const char* what, const std::string& fixed,
                             std::vector<std::string> rules, const Outcome& expected) {
    std::sort(rules.begin(), rules.end());
    do {
      std::string source = fixed;
      for (const std::string& rule : rules) source += rule + "\n";
      EXPECT_EQ(run(source), expected) << what << "\n" << source;
    } while (std::next_permutation(rules.begin(), rules.end()));
  }

  zel::testing::PluginEngine engine_;
  int runs_with_dependency_ = 0;
};

// A call in a match that loses to a longer match of its name (of another
// rule) never reaches the plugin, nor the document's metadata, whichever
// rule runs first; a call whose match stands beside it does.
TEST_F(DateCalls, ACallOfALosingMatchNeverReachesThePluginInEveryOrderOfRules) {
  const std::string longer = R"(rule:{ <"He"> <"read"> <"the"> <"paper"> } = Act;)";
  const std::string standing = R"(rule:{ <"today"> } = kav::set_document_date;)";
  const auto in_losing_match = [](const std::string& function) {
    return R"(rule:{ <"read"> { <"the"> <"paper"> } = )" + function + " } = Act;";
  };
  for (const char* function : {"kav::set_document_date", "kav::resolve_date"}) {
    expect_in_every_order(function, "", {in_losing_match(function), longer}, {});
    expect_in_every_order(function, "", {in_losing_match(function), longer, standing},
                          {{"set today"}, {"date of today"}});
  }
  // A call that its conditions refuse has lost too; the same call where
  // its condition holds stands.
  const std::string conditional =
      R"(rule:{ <"today"> } = kav::set_document_date@(_condition="t=x");)";
  EXPECT_EQ(run(conditional), Outcome{});
  EXPECT_EQ(run("namespace entities {\n  rule:{ <\"He\"> } = kav::set_memento@(t=\"x\");\n}\n" +
                conditional),
            (Outcome{{"set today"}, {"date of today"}}));
  // A call whose own concept loses to a longer one of its name.
  expect_in_every_order("the call's own concept loses", "",
                        {R"(rule:{ <"the"> <"paper"> } = kav::set_document_date;)",
                         R"(rule:{ <"read"> <"the"> <"paper"> } = kav::set_document_date;)"},
                        {{"set read the paper"}, {"date of read the paper"}});
}

// Calls whose matches stand reach the plugin once each, in the order the
// rules make them: group after group, the matches of one rule in the order
// of the text, and a date set in a rule's match before the date it
// resolves, as the call of kav::set_document_date is made as its match is
// found and that of kav::resolve_date after the rule; a lexicon's before
// them all.
TEST_F(DateCalls, TheCallsOfStandingMatchesKeepTheirOrder) {
  const std::string set_he = R"(rule:{ <"He"> } = kav::set_document_date;)";
  const std::string resolve_read = R"(rule:{ <"read"> } = kav::resolve_date;)";
  const std::string set_today = R"(rule:{ <"today"> } = kav::set_document_date;)";
  // The three rules in three groups, the groups run by name.
  std::vector<std::string> rules = {set_he, resolve_read, set_today};
  std::sort(rules.begin(), rules.end());
  do {
    std::string source;
    Outcome expected;
    for (size_t k = 0; k < rules.size(); ++k) {
      source += "namespace n" + std::to_string(k) + " {\n  " + rules[k] + "\n}\n";
      if (rules[k] == set_he) {
        expected.calls.push_back("set He");
        expected.dates.push_back("date of He");
      } else if (rules[k] == set_today) {
        expected.calls.push_back("set today");
        expected.dates.push_back("date of today");
      } else {
        expected.calls.push_back("resolve read");
      }
    }
    EXPECT_EQ(run(source), expected) << source;
  } while (std::next_permutation(rules.begin(), rules.end()));

  // Lexicons run before every rule.
  EXPECT_EQ(run("rule:{ <\"He\"> } = kav::set_document_date;\n"
                "lexicon:{ today } = kav::set_document_date;\n"),
            (Outcome{{"set today", "set He"}, {"date of today", "date of He"}}));
  EXPECT_EQ(run(R"(rule:{ <"the"> <> } = kav::set_document_date;)"),
            (Outcome{{"set the paper", "set the news"},
                     {"date of the paper", "date of the news"}}));
  EXPECT_EQ(
      run(R"(rule:{ { <"read"> } = kav::resolve_date { <"the"> } = kav::set_document_date } = Act;)"),
      (Outcome{{"set the", "resolve read"}, {"date of the"}}));
}

// The calls of a domain and of the domains it depends on are made once,
// when all of them have run: the lexicons of every domain run before the
// first domain's rules, and a match of an earlier domain may lose to a rule
// of a later one. A dependency that has nothing to do with dates changes
// no call; a call whose concept or match loses to a later domain's rule
// never reaches the plugin; one whose match stood in a dependency, inside a
// helper concept that the dependency's run removes, is made without it.
TEST_F(DateCalls, TheCallsOfADomainAndItsDependenciesAreMadeWhenAllHaveRun) {
  const std::string unrelated = R"(rule:{ <"news"> } = Topic;)";
  const std::string lexicon_loses =
      "lexicon:{ paper } = kav::set_document_date;\n"
      R"(rule:{ <"the"> <"paper"> } = kav::set_document_date;)";
  const Outcome alone = run(lexicon_loses);
  EXPECT_EQ(alone, (Outcome{{"set the paper"}, {"date of the paper"}}));
  EXPECT_EQ(run(lexicon_loses, unrelated), alone);
  // The same with the lexicon in the dependency.
  EXPECT_EQ(run(R"(rule:{ <"the"> <"paper"> } = kav::set_document_date;)",
                "lexicon:{ paper } = kav::set_document_date;"),
            alone);
  // A rule's call in the dependency whose concept, or whose match, loses to
  // a longer one of the main domain.
  EXPECT_EQ(run(R"(rule:{ <"the"> <"paper"> } = kav::set_document_date;)",
                R"(rule:{ <"paper"> } = kav::set_document_date;)"),
            alone);
  EXPECT_EQ(run(R"(rule:{ <"He"> <"read"> <"the"> <"paper"> } = Act;)",
                R"(rule:{ <"read"> { <"the"> <"paper"> } = kav::resolve_date } = Act;)"),
            Outcome{});
  // Calls that stand, in the order they were made: the dependency's first.
  // The dependency's rule makes no concept of its own: its match is a
  // helper concept.
  EXPECT_EQ(run(R"(rule:{ <"news"> } = kav::set_document_date;)",
                R"(rule:{ <"read"> { <"the"> <"paper"> } = kav::set_document_date };)"),
            (Outcome{{"set the paper", "set news"}, {"date of the paper", "date of news"}}));
  // The helper concept that bounded the dependency's call is gone when the
  // call is made: the plugin is handed no concept for it.
  const auto made = std::find_if(
      engine_.plugin->calls.begin(), engine_.plugin->calls.end(),
      [](const ScriptedPlugin::Call& call) { return call.operation == "trigger"; });
  ASSERT_NE(made, engine_.plugin->calls.end());
  EXPECT_EQ(made->context.scope, nullptr);
}

// Rules spread over a domain and the domains it depends on, in every
// shape of dependencies (a chain, two side by side, two of which one
// depends on the other), make the calls the same rules make as one domain:
// whichever domain holds the longer concept or match, a call that loses to
// it never reaches the plugin, and each call that stands reaches it once.
TEST_F(DateCalls, RulesSpreadOverDependenciesMakeTheCallsOfOneDomain) {
  const std::string set = " = kav::set_document_date;";
  struct Case {
    const char* what;
    // The rules of the main domain and of its two dependencies.
    std::string main, first, second;
  };
  const std::vector<Case> cases = {
      {"a lexicon's call in the last dependency loses to a rule of the main domain",
       R"(rule:{ <"the"> <"paper"> })" + set, R"(rule:{ <"news"> } = Topic;)",
       "lexicon:{ paper }" + set},
      {"the longest concept in the main domain", R"(rule:{ <"read"> <"the"> <"paper"> })" + set,
       R"(rule:{ <"the"> <"paper"> })" + set, R"(rule:{ <"paper"> })" + set},
      {"the longest concept in a dependency", R"(rule:{ <"paper"> })" + set,
       R"(rule:{ <"the"> <"paper"> })" + set, R"(rule:{ <"read"> <"the"> <"paper"> })" + set},
      {"a match in a dependency loses to a longer concept of the main domain",
       R"(rule:{ <"He"> <"read"> <"the"> <"paper"> } = Act;)", R"(rule:{ <"news"> } = Topic;)",
       R"(rule:{ <"read"> { <"the"> <"paper"> } = kav::resolve_date } = Act;)"},
      {"calls that stand in every domain", R"(rule:{ <"He"> })" + set, "lexicon:{ today }" + set,
       R"(rule:{ <"read"> } = kav::resolve_date;)"},
  };
  // The dependencies of the first domain, then of the main domain.
  struct Shape {
    const char* what;
    std::vector<std::string> first, main;
  };
  const std::vector<Shape> shapes = {
      {"a chain", {"second"}, {"first"}},
      {"side by side", {}, {"first", "second"}},
      {"side by side, the first depending on the second", {"second"}, {"first", "second"}},
  };
  // The calls and dates in a stable order: the order of calls is the
  // order of the domains, not that of one domain's rules.
  const auto sorted = [](Outcome outcome) {
    std::sort(outcome.calls.begin(), outcome.calls.end());
    std::sort(outcome.dates.begin(), outcome.dates.end());
    return outcome;
  };
  int made = 0;
  for (const Case& c : cases) {
    const Outcome one_domain = sorted(run(c.main + "\n" + c.first + "\n" + c.second));
    for (const Shape& shape : shapes) {
      const std::string n = std::to_string(++made);
      const auto named = [&](const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (const std::string& name : names) out.push_back(name + n);
        return out;
      };
      ASSERT_TRUE(compile(c.second, "second" + n, {}));
      ASSERT_TRUE(compile(c.first, "first" + n, named(shape.first)));
      ASSERT_TRUE(compile(c.main, "main" + n, named(shape.main)));
      EXPECT_EQ(sorted(run_domain("main" + n)), one_domain) << c.what << ", " << shape.what;
      // Each dependency run alone makes what its rules make as one domain.
      EXPECT_EQ(sorted(run_domain("second" + n)), sorted(run(c.second)))
          << c.what << ", " << shape.what;
    }
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
