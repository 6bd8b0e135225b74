/*
 * Checks how rule functions are dispatched and what the filter functions do to a document. Calls
 * go through apply_function on a blackboard whose scripted plugins record what reaches them, so
 * the tests can tell a call that ran from one still waiting in delayed_functions or
 * held_functions. The order matters throughout: apply first, then apply_delayed_functions, then
 * apply_held_functions, with the queues inspected between the steps. The filter tests run one
 * function over a small document written as text and compare a dump of the result. The remaining
 * tests call the helpers directly, without a blackboard.
 */
#include "matcher/rule_functions.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "analysis/filter.h"
#include "analysis/plugin_engine_testutil.h"
#include "base/exception.h"
#include "engine/engine.h"
#include "matcher/memento_store.h"
#include "matcher/plugin_collection.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {
namespace {

// Only the prefix counts, so the bare "::" is already a function name. "kav:" and ":p" each stop
// one colon short, and "Kav::filter" shows that case matters.
TEST(RuleFunctions, NamesOfFunctions) {
  for (const char* name : {"kav::filter", "kav::anything", "::p::m::f", "::"}) {
    EXPECT_TRUE(is_function(name)) << name;
  }
  for (const char* name : {"City", "kav:", ":p", "", "Kav::filter"}) {
    EXPECT_FALSE(is_function(name)) << name;
  }
}

// Members are destroyed in reverse order of declaration, so the engine outlives the blackboard
// that was built on it. Keep that order when adding fields.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The date functions call the "python" plugin.
    auto scripted = boost::make_shared<testing::ScriptedPlugin>();
    // A plain pointer is enough for reading the recorded calls, because the collection on the next
    // line keeps a shared reference for as long as the engine lives.
    python = scripted.get();
    engine.engine->get_plugins()->plugins["python"] = scripted;
    blackboard = testing::make_blackboard("{}", "{}", engine.engine);
    blackboard->set_analyzer(blackboard->analyzer);
  }

  // The fixture owns each concept until the test ends, because a queued call needs its concept
  // after apply has returned. Holding them by unique_ptr keeps the returned pointers valid when
  // the vector grows.
  Concept* concept_over(uint32_t begin, uint32_t end, const std::string& uri) {
    concepts.push_back(std::make_unique<Concept>(begin, end, uri));
    return concepts.back().get();
  }

  // Builds the smallest context a call needs: a blackboard and the function's concept, with the
  // other two arguments null.
  void apply(Concept* function) {
    apply_function(*blackboard, runtime::Context(blackboard.get(), nullptr,
                                                 function, nullptr));
  }

  testing::PluginEngine engine;
  // Owned by the engine's collection.
  testing::ScriptedPlugin* python = nullptr;
  std::unique_ptr<Blackboard> blackboard;
  std::vector<std::unique_ptr<Concept>> concepts;
};

TEST_F(Dispatch, EachNameRunsAtOnceOrIsQueuedAsTheTableSays) {
  struct Case {
    const char* name;
    bool queued;
    // Its call is held where it would run, and made by apply_held_functions.
    bool held;
  };
  const std::vector<Case> cases = {
      {"kav::anaphora", true, false},
      {"kav::filter", false, false},
      {"kav::delete", false, false},
      {"kav::rewrite", false, false},
      {"kav::push_att", true, false},
      {"kav::inherit", true, false},
      {"kav::set_document_date", false, true},
      {"kav::resolve_date", true, true},
      {"kav::set_memento", false, false},
      {"kav::has_memento", false, false},
      {"kav::set_metadata", true, false},
      // A filter name with a suffix runs the filter at once (here with no
      // "concept" argument, so it changes nothing).
      {"kav::filter123", false, false},
      {"::test::m::f", true, false},
      // An unknown built-in name is no error.
      {"kav::unknown", false, false},
  };
  // Counts only "trigger" operations, so other operations the plugin records do not disturb the
  // totals.
  const auto triggers = [&] {
    return std::count_if(python->calls.begin(), python->calls.end(),
                         [](const testing::ScriptedPlugin::Call& call) {
                           return call.operation == "trigger";
                         });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that are queued but not held leave their entry behind, since the loop moves on without
    // running it. Without this reset "kav::push_att" would find the entry of "kav::anaphora" and
    // count 2.
    blackboard->delayed_functions.clear();
    blackboard->held_functions.clear();
    Concept* function = concept_over(0, 1, c.name);
    apply(function);
    EXPECT_EQ(blackboard->delayed_functions.size(), c.queued ? 1u : 0u);
    // Right after dispatch only "kav::set_document_date" is held. "kav::resolve_date" is still in
    // the delayed queue and gives 0 here.
    EXPECT_EQ(blackboard->held_functions.size(), c.held && !c.queued ? 1u : 0u);
    if (!c.held) continue;
    python->calls.clear();
    // For "kav::resolve_date" this moves the call from the queue to the held list; for
    // "kav::set_document_date" the queue is empty and nothing changes. Both then stand at one held
    // call and no trigger.
    apply_delayed_functions(*blackboard);
    EXPECT_EQ(blackboard->held_functions.size(), 1u);
    EXPECT_EQ(triggers(), 0);
    apply_held_functions(*blackboard);
    EXPECT_TRUE(blackboard->held_functions.empty());
    EXPECT_EQ(triggers(), 1);
  }
}

// The first call fails, so the second is never reached. Both must remain: the failing entry goes
// back to the queue together with those behind it, giving 2.
TEST_F(Dispatch, AFailingQueuedCallKeepsTheQueue) {
  engine.plugin->error_code = 1;
  engine.plugin->error_message = "plugin failed";
  apply(concept_over(0, 1, "::test::m::f"));
  apply(concept_over(2, 3, "::test::m::g"));
  EXPECT_THROW(apply_delayed_functions(*blackboard), std::exception);
  EXPECT_EQ(blackboard->delayed_functions.size(), 2u);
}

TEST_F(Dispatch, AfterAFailureOnlyTheFailedCallAndThoseNotRunStayQueued) {
  // "a" runs, "b" fails once, "c" has not run: the next pass runs "b" and
  // "c", never "a" again.
  std::vector<std::string> order;
  bool failed_once = false;
  // The answer to "a" sets the error that "b" then reports. The answer to "b" clears it again,
  // which is why the second pass can succeed.
  engine.plugin->answer = [&](const testing::ScriptedPlugin::Call& call) {
    order.push_back(call.function);
    if (call.function == "a" && !failed_once) {
      failed_once = true;
      engine.plugin->error_code = 1;  // reported by the next call, "b"
      engine.plugin->error_message = "plugin failed";
    } else {
      engine.plugin->error_code = 0;
    }
    return std::optional<std::string>();
  };
  // Queued as c, a, b, but the begin offsets 4, 0, 2 sort them to a, b, c.
  apply(concept_over(4, 5, "::test::m::c"));
  apply(concept_over(0, 1, "::test::m::a"));
  apply(concept_over(2, 3, "::test::m::b"));
  EXPECT_THROW(apply_delayed_functions(*blackboard), std::exception);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(blackboard->delayed_functions.size(), 2u);
  apply_delayed_functions(*blackboard);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "b", "c"}));
  EXPECT_TRUE(blackboard->delayed_functions.empty());
}

TEST_F(Dispatch, QueuedCallsRunInConceptOrderAndLeaveTheQueue) {
  std::vector<std::string> order;
  engine.plugin->answer = [&](const testing::ScriptedPlugin::Call& call) {
    order.push_back(call.function);
    return std::optional<std::string>();
  };
  apply(concept_over(10, 20, "::test::m::ten_twenty"));
  apply(concept_over(10, 15, "::test::m::ten_fifteen"));
  apply(concept_over(5, 30, "::test::m::five"));
  EXPECT_TRUE(order.empty());
  apply_delayed_functions(*blackboard);
  // Begin 5 goes first although its end, 30, is the largest. The two that begin at 10 are ordered
  // by their ends, 15 before 20.
  EXPECT_EQ(order, (std::vector<std::string>{"five", "ten_fifteen", "ten_twenty"}));
  EXPECT_TRUE(blackboard->delayed_functions.empty());
  // A second pass over the emptied queue must run nothing, so the count stays at 3.
  apply_delayed_functions(*blackboard);
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(Dispatch, EqualRangesRunInQueueOrder) {
  std::vector<std::string> order;
  engine.plugin->answer = [&](const testing::ScriptedPlugin::Call& call) {
    order.push_back(call.function);
    return std::optional<std::string>();
  };
  // The number of names matters: common std::sort implementations use insertion sort on short
  // ranges, which keeps equal elements in order anyway. With only a few entries an unstable sort
  // could pass unnoticed.
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g",
                                          "h", "i", "j", "k", "l", "m", "n",
                                          "o", "p", "q", "r", "s", "t"};
  for (const std::string& name : names) {
    apply(concept_over(3, 7, "::test::m::" + name));
  }
  apply_delayed_functions(*blackboard);
  EXPECT_EQ(order, names);
}

// The filter functions over a document built from the compact text; the
// function concept F is the one whose URI begins with "kav::".
class Filters : public Dispatch {
 protected:
  // Replaces the fixture's document, applies its function concept and returns the dump with flags
  // and attributes. The blackboard is shared by all specs of one test.
  std::string run(const std::string& spec) {
    document = testing::build_document(spec);
    Concept* function = nullptr;
    for (Annotation* sentence : *document.sentences) {
      for (Annotation* a : static_cast<Sentence*>(sentence)->annotations) {
        Concept* c = annotation_cast<Concept>(a);
        // The last function concept found wins, so a spec should hold just one.
        if (c != nullptr && is_function(c->uri)) function = c;
      }
    }
    if (function == nullptr) return "no function concept";
    apply_function(*blackboard,
                   runtime::Context(blackboard.get(), nullptr, function,
                                    nullptr));
    return testing::dump(*document.sentences,
                         testing::kDumpFlags | testing::kDumpAttributes);
  }

  testing::TestDocument document;
};

TEST_F(Filters, DeleteOrRemovePairs) {
  struct Case {
    const char* what;
    const char* spec;
    const char* expected;
  };
  // In the specs and dumps, brackets enclose a concept, braces hold its attributes, and the dump
  // adds flags after "!". In the Place case the outer Place shares the function's span and sets
  // the range: it and the Place inside are deleted, while "Place c" lies outside and stays.
  const std::vector<Case> cases = {
      {"empty target changes nothing",
       "[kav::filter{concept=} [City a] b]",
       "[Sentence [kav::filter{concept=} [City a ]City b ]kav::filter,Sentence $"},
      {"bad pattern changes nothing",
       "[kav::filter{concept=/(/} [City a] b]",
       "[Sentence [kav::filter{concept=/(/} [City a ]City b ]kav::filter,Sentence $"},
      {"a concept sharing F's span and the same names inside it",
       "x [kav::delete{concept=Place} [Place [Place a] [City b]]] [Place c]",
       "[Sentence x [kav::delete{concept=Place}!deleted [Place!deleted,filtered "
       "[Place!deleted,filtered a ]Place [City b ]City,Place,kav::delete "
       "[Place c ]Place,Sentence $"},
      // F itself is spent, not filtered: another call over the same words
      // is F again and still runs.
      {"no concept sharing F's span: F bounds the deletion",
       "[kav::filter{concept=City} [City a] b] [City c]",
       "[Sentence [kav::filter{concept=City}!deleted "
       "[City!deleted,filtered a ]City b ]kav::filter [City c ]City,Sentence $"},
      {"a pattern between slashes",
       "[kav::filter{concept=/C.*/} [City a] [Cat b] [Dog c]]",
       "[Sentence [kav::filter{concept=/C.*/}!deleted "
       "[City!deleted,filtered a ]City [Cat!deleted,filtered b ]Cat "
       "[Dog c ]Dog,kav::filter,Sentence $"},
      {"one more argument removes that pair only",
       "[kav::filter{concept=City;gender=m} [City{gender=m;size=big} a] "
       "[City{gender=f} b]]",
       "[Sentence [kav::filter{concept=City;gender=m}!deleted "
       "[City{size=big} a ]City [City{gender=f} b ]City,kav::filter,Sentence $"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.spec), c.expected);
  }
}

TEST(FilterAttributes, CountValidAttributes) {
  struct Case {
    std::vector<const char*> keys;
    size_t expected;
  };
  // Settings are dropped only while something else remains: "_rule" with "_domain" gives 1, not 0.
  // A repeated "_condition" is dropped both times, leaving 1 for "concept".
  const std::vector<Case> cases = {
      {{}, 0},
      {{"concept"}, 1},
      {{"concept", "_rule"}, 1},
      {{"concept", "_domain"}, 1},
      {{"concept", "_rule", "_domain"}, 1},
      {{"concept", "gender", "_rule"}, 2},
      {{"_rule", "_domain"}, 1},
      {{"concept", "gender", "_rule", "_domain"}, 2},
      // The settings of the call's own concept are no arguments either.
      {{"concept", "_condition"}, 1},
      {{"concept", "match"}, 1},
      {{"concept", "match", "_condition", "_rule", "_domain"}, 1},
      {{"concept", "_condition", "_condition"}, 1},
      {{"concept", "gender", "match", "_condition"}, 2},
  };
  for (const Case& c : cases) {
    ConceptAttributes attributes;
    std::string keys;
    for (const char* key : c.keys) {
      attributes.add(key, "v", kOwnList);
      keys += std::string(key) + " ";
    }
    EXPECT_EQ(count_valid_attributes(attributes), c.expected) << keys;
  }
  // Pairs of the shared store count too.
  SharedAttributes shared;
  shared.add("concept", "City", kOwnList);
  shared.add("gender", "m", kStoreWhenShared);
  EXPECT_EQ(count_valid_attributes(shared), 2u);
}

TEST(FilterAttributes, GetFilterBySlashes) {
  struct Case {
    const char* text;
    bool regex;
  };
  // A lone "/" is both first and last character, yet a pattern needs two slashes, so it is
  // compared as plain text.
  const std::vector<Case> cases = {
      {"//", true}, {"/C.*/", true}, {"/", false},
      {"/City", false}, {"City/", false}, {"City", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::shared_ptr<BaseFilter> filter = get_filter(c.text, nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(dynamic_cast<RegexFilter*>(filter.get()) != nullptr, c.regex);
    EXPECT_EQ(dynamic_cast<EqualFilter*>(filter.get()) != nullptr, !c.regex);
  }
  // "//" matches only the empty text; an equal filter only its own text.
  EXPECT_TRUE((*get_filter("//", nullptr))(std::string()));
  // The pattern must cover the whole text: an empty pattern that was merely searched for would
  // also be found in "a".
  EXPECT_FALSE((*get_filter("//", nullptr))(std::string("a")));
  EXPECT_TRUE((*get_filter("/City", nullptr))(std::string("/City")));
  // An unclosed group does not compile and gives null, so callers must test the result before
  // using it.
  EXPECT_EQ(get_filter("/(/", nullptr), nullptr);
}

// Both forms demand a concept with the right URI, so the token carrying the text "City" fails
// each. They differ once kDeleted is set: the call operator then refuses the concept, while check
// still accepts it.
TEST(FilterAttributes, EqualFilterSkipsDeletedConceptsOnlyWhenAsked) {
  EqualFilter filter("City");
  Concept city(0, 1, "City");
  Concept town(0, 1, "Town");
  Token token(0, 1, "City");
  EXPECT_TRUE(filter(&city));
  EXPECT_FALSE(filter(&town));
  EXPECT_FALSE(filter(&token));
  city.flags.set(kDeleted);
  EXPECT_FALSE(filter(&city));
  EXPECT_TRUE(filter.check(&city));
  EXPECT_FALSE(filter.check(&token));
}

// The URIs play no part. Equal ranges compare false both ways, as a strict weak ordering requires,
// and this is what lets a stable sort leave them in queue order.
TEST(ConceptOrder, ByBeginThenEnd) {
  EXPECT_TRUE(Concept(5, 30, "a") < Concept(10, 15, "b"));
  EXPECT_TRUE(Concept(10, 15, "a") < Concept(10, 20, "b"));
  EXPECT_FALSE(Concept(10, 20, "a") < Concept(10, 20, "b"));
  EXPECT_FALSE(Concept(10, 20, "a") < Concept(10, 15, "b"));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
