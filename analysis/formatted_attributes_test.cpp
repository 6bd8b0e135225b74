/*
 * Checks how attributes whose value is a format such as "{rule.name}" are turned into text by a
 * plugin function named in the options. The fixture builds a blackboard over the sentence "in
 * Paris today" with a scripted plugin that echoes its argument, so the tests can compare the
 * resulting text and also the recorded calls. Single formats come first, then whole attribute
 * lists, then concepts inserted through the blackboard's collector, and last the argument lists
 * that function concepts keep on their runtime context. A test must call make() before it touches
 * the blackboard or the document, and may change the plugin's answer only after that.
 */
#include "analysis/formatted_attributes.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/concept_insertion.h"
#include "analysis/document_testutil.h"
#include "analysis/plugin_engine_testutil.h"
#include "base/attribute_string.h"
#include "engine/engine.h"
#include "matcher/rule_functions.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {
namespace {

using testing::ScriptedPlugin;

// The plugin sees this name split in two: the tests below expect module "formats" and function
// "resolve". make() adds allow_plugins to these options.
constexpr char kOptions[] =
    R"({"resolve_formated_attribute_function": "::test::formats::resolve")";

class Formats : public ::testing::Test {
 protected:
  // Builds a new blackboard and document on the fixture's one engine, so a test may call this
  // again with the other setting. The plugin's list of recorded calls is not reset here.
  void make(bool allow_plugins) {
    blackboard = testing::make_blackboard(
        "{}",
        std::string(kOptions) + R"(, "allow_plugins": ")" +
            (allow_plugins ? "true" : "false") + "\"}",
        engine.engine);
    blackboard->set_analyzer(blackboard->analyzer);
    document = testing::build_document("in Paris today");
    testing::load_document(*blackboard, document);
    // The answer is the argument in angle brackets, so "{rule.name}" becomes "<{rule.name}>" and
    // an expected text shows which format reached the plugin.
    engine.plugin->answer = [](const ScriptedPlugin::Call& call) {
      return std::optional<std::string>("<" + call.arguments.at(0) + ">");
    };
  }

  // Declared before the blackboard that is built on it, so it is destroyed after the blackboard.
  testing::PluginEngine engine;
  std::unique_ptr<Blackboard> blackboard;
  testing::TestDocument document;
};

Attributes list_of(std::initializer_list<Attribute> pairs) {
  Attributes list;
  for (const Attribute& pair : pairs) list.push_back(pair);
  return list;
}

// Joins the pairs in list order, for example "a=x;b=y;", so one comparison covers order, values
// and dropped entries.
std::string texts(const Attributes& list) {
  std::string out;
  for (const Attribute& pair : list) {
    out += pair.first + "=" + to_string(pair.second) + ";";
  }
  return out;
}

TEST_F(Formats, AFormatIsResolvedByTheConfiguredPluginFunction) {
  make(true);
  Concept* paris = testing::find_concept(*document.sentences, "Sentence");
  runtime::Context context(blackboard.get(), &blackboard->sentences[0].second,
                           paris, nullptr);
  EXPECT_EQ(resolve_attribute(*blackboard, "{capture.stem}", context),
            "<{capture.stem}>");
  ASSERT_EQ(engine.plugin->calls.size(), 1u);
  const ScriptedPlugin::Call& call = engine.plugin->calls[0];
  EXPECT_EQ(call.operation, "trigger");
  EXPECT_EQ(call.module, "formats");
  EXPECT_EQ(call.function, "resolve");
  EXPECT_EQ(call.arguments, std::vector<std::string>{"{capture.stem}"});
  // The plugin learns of the match it resolves the format for.
  EXPECT_EQ(call.context.blackboard, blackboard.get());
  EXPECT_EQ(call.context.concept_annotation, paris);
  EXPECT_EQ(call.context.sentence, &blackboard->sentences[0].second);
  // The string the plugin returned is handed back to it once, after its text has been copied into
  // the result.
  EXPECT_EQ(engine.plugin->freed, std::vector<std::string>{"<{capture.stem}>"});
}

TEST_F(Formats, AFormatWithoutVariablesIsNotResolved) {
  make(true);
  runtime::Context context(blackboard.get());
  // None of these holds a variable: plain text, doubled braces, a name that ends in a dot, and the
  // empty format. Each gives an empty result without a plugin call.
  for (const char* format : {"plain text", "{{escaped}}", "{rule.a.}", ""}) {
    EXPECT_EQ(resolve_attribute(*blackboard, format, context), "") << format;
  }
  EXPECT_TRUE(engine.plugin->calls.empty());
}

TEST_F(Formats, AListKeepsTextsAndResolvedFormatsAndDropsFailures) {
  struct Case {
    bool allow_plugins;
    const char* expected;
    size_t calls;
  };
  // With plugins allowed, "b" is resolved by the one call. "c" already has the text "done" and
  // keeps it without a call, and "d" has neither a variable nor a text, so it is dropped. Without
  // plugins "b" is dropped as well and no call is made.
  for (const Case& c : {Case{true, "a=x;b=<{rule.name}>;c=done;e=y;", 1},
                        Case{false, "a=x;c=done;e=y;", 0}}) {
    SCOPED_TRACE(c.allow_plugins);
    // Both cases run on the same engine, so the call of the first would otherwise count in the
    // second.
    engine.plugin->calls.clear();
    make(c.allow_plugins);
    runtime::Context context(blackboard.get());
    Attributes list = list_of({
        {"a", std::string("x")},
        {"b", AttributeFormatValue{"{rule.name}", ""}},
        {"c", AttributeFormatValue{"{rule.name}", "done"}},
        {"d", AttributeFormatValue{"no variables", ""}},
        {"e", std::string("y")},
    });
    resolve_attributes(*blackboard, list, context);
    EXPECT_EQ(texts(list), c.expected);
    EXPECT_EQ(engine.plugin->calls.size(), c.calls);
  }
}

TEST_F(Formats, AnEmptyAnswerIsAFailure) {
  make(true);
  // Set after make(), which installs the echoing answer and would overwrite this one.
  engine.plugin->answer = [](const ScriptedPlugin::Call&) {
    return std::optional<std::string>();
  };
  runtime::Context context(blackboard.get());
  Attributes list = list_of({{"b", AttributeFormatValue{"{rule.name}", ""}}});
  resolve_attributes(*blackboard, list, context);
  EXPECT_TRUE(list.empty());
}

TEST_F(Formats, AListOfTextsIsLeftAlone) {
  make(true);
  runtime::Context context(blackboard.get());
  // The keys are out of alphabetical order, so a list that came back sorted would fail the test.
  Attributes list = list_of({{"b", std::string("2")}, {"a", std::string("1")}});
  resolve_attributes(*blackboard, list, context);
  EXPECT_EQ(texts(list), "b=2;a=1;");
  EXPECT_TRUE(engine.plugin->calls.empty());
}

TEST_F(Formats, AFailureThePluginReportsIsRaised) {
  make(true);
  // A reported error differs from an empty answer: it leaves resolve_attributes as an exception,
  // where an empty answer just drops the attribute.
  engine.plugin->error_code = 2;
  engine.plugin->error_message = "no such variable";
  runtime::Context context(blackboard.get());
  Attributes list = list_of({{"b", AttributeFormatValue{"{rule.name}", ""}}});
  EXPECT_THROW(resolve_attributes(*blackboard, list, context),
               std::runtime_error);
}

TEST_F(Formats, AnInsertedConceptGetsItsFormatsResolvedOrDropped) {
  for (bool allow : {true, false}) {
    SCOPED_TRACE(allow);
    make(allow);
    Token* paris = testing::find_token(*document.sentences, "Paris");
    // The attribute string mixes a format, written f"...", with a plain text. When plugins are not
    // allowed, the concept is still inserted and loses just the name.
    Concept* city = (*blackboard->collector)(
        paris, paris->next, "City", R"(@name=f"{capture.stem}";kind=town)",
        nullptr, "rule_1");
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(testing::dump(*document.sentences, testing::kDumpAttributes),
              allow ? "[Sentence in [City{kind=town;name=<{capture.stem}>} "
                      "Paris ]City today ]Sentence $"
                    : "[Sentence in [City{kind=town} Paris ]City today "
                      "]Sentence $");
    // The call's context points at the new concept, so the concept exists before its formats are
    // resolved.
    if (allow) {
      ASSERT_FALSE(engine.plugin->calls.empty());
      EXPECT_EQ(engine.plugin->calls.back().context.concept_annotation, city);
    }
  }
}

// The resolved list of a rule function's concept is its call's arguments,
// kept on the context; a concept that is no call keeps none.
TEST_F(Formats, ACallKeepsTheResolvedListAsItsArguments) {
  make(true);
  Concept* sentence = testing::find_concept(*document.sentences, "Sentence");
  for (const char* name : {"kav::push_att", "kav::inherit", "::module::call", "City"}) {
    SCOPED_TRACE(name);
    runtime::Context context(blackboard.get(), name, &blackboard->sentences[0].second, sentence,
                             nullptr);
    Attributes list = list_of({
        {"from", std::string("City")},
        {"attributes", AttributeFormatValue{"{rule.name}", ""}},
        {"to", AttributeFormatValue{"no variables", ""}},
    });
    resolve_attributes(*blackboard, list, context);
    if (is_function(name)) {
      ASSERT_TRUE(context.arguments.has_value());
      // "to" has no variable and no text, so it is missing from the arguments just as it is from
      // the list.
      EXPECT_EQ(*context.arguments,
                (runtime::Context::Arguments{{"from", "City"}, {"attributes", "<{rule.name}>"}}));
    } else {
      EXPECT_FALSE(context.arguments.has_value());
    }
  }
}

// Two calls of one function over the same words are one concept with the
// pairs of both; each queued call carries its own.
TEST_F(Formats, TwoCallsOverTheSameWordsQueueTheirOwnArguments) {
  make(true);
  Token* paris = testing::find_token(*document.sentences, "Paris");
  Concept* first = (*blackboard->collector)(paris, paris->next, "kav::push_att",
                                            "@from=City;to=Person;attributes=a", nullptr, "rule_1");
  // The span and the name match the first call, so the collector returns the existing concept,
  // while the differing "from" and "attributes" stay apart in the queue.
  Concept* second = (*blackboard->collector)(
      paris, paris->next, "kav::push_att", "@from=Town;to=Person;attributes=b", nullptr, "rule_2");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  ASSERT_EQ(blackboard->delayed_functions.size(), 2u);
  // One row for each queued call, in queue order, with the values of "from", "to" and
  // "attributes".
  const char* expected[][3] = {{"City", "Person", "a"}, {"Town", "Person", "b"}};
  for (size_t i = 0; i < 2; ++i) {
    const runtime::Context& queued = blackboard->delayed_functions[i].second;
    EXPECT_EQ(queued.concept_annotation, first);
    ASSERT_TRUE(queued.arguments.has_value()) << i;
    EXPECT_EQ(zel::get_attribute(*queued.arguments, "from"), expected[i][0]) << i;
    EXPECT_EQ(zel::get_attribute(*queued.arguments, "to"), expected[i][1]) << i;
    EXPECT_EQ(zel::get_attribute(*queued.arguments, "attributes"), expected[i][2]) << i;
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
