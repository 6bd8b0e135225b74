/*
 * Exercises the state a Blackboard holds for one document: options, language resources, flags,
 * identifiers, metadata and rule names. Construction takes document options and an analyzer, and
 * settles the flags and the option view; engine, chains, tokenizer and expressions arrive later,
 * when set_analyzer or set_language binds a language. The precedence between document and analyzer
 * differs by setting, so several tests are tables of option pairs with the expected outcome. The
 * Documents fixture works with a real engine over small languages, CurrentDomain with databases in
 * a scratch folder, and the plain tests with a blackboard that has no engine.
 */
#include "analysis/blackboard.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/blackboard_testutil.h"
#include "api/analyzer_handle.h"
#include "api/profiler.h"
#include "base/exception.h"
#include "base/options.h"
#include "compiler/backend/string_string_map.h"
#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "language/language_module.h"
#include "language/lookup_proxy.h"
#include "language/offset_table.h"
#include "language/runtime_log_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "language/tokenizer_facade.h"
#include "base/error_message_testutil.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace kavero {
namespace {

using zel::testing::message_of;

namespace fs = std::filesystem;
using nlohmann::json;
using testing::make_blackboard;
using testing::RuntimeLog;
using testing::ScratchFolder;
using Answer = std::vector<std::string>;

const fs::path kTestLanguage = testing::test_language_folder();

// Documents of analyzers over the test language ("english") and over two
// configurations of a scratch folder that read the test language's
// lexicons: "headless" (no header detection) and "german" (a language with
// a genitive suffix).
class Documents : public ::testing::Test {
 protected:
  Documents() {
    // The tail of a JSON object without its opening brace. Each configuration below supplies the
    // brace, and "headless" also puts its own member and a comma in front, so both share one
    // tokenizer locale and a single-entry chain.
    const std::string rest =
        R"("tokenizer_locale": "en",
           "morph_chain": [{"file": "english.fst", "transform": "tolower"}])";
    scratch_.write("headless.language", R"({"detect_headers": false, )" + rest + "}");
    scratch_.write("german.language", "{" + rest + "}");
    // One engine serves all three languages because its search path joins two folders with a
    // colon: the test language's and the scratch one. The scratch configurations name
    // "english.fst" without a folder, so the lexicon has to be found through that path. Both files
    // are written before the engine is built.
    engine_ = std::make_shared<Engine>(convert_string_to_api_options(
        json{{"root_path", kTestLanguage.string()},
             {"morvik", kTestLanguage.string() + ":" + scratch_.path().string()}}
            .dump()));
  }

  // A blackboard of a new analyzer of the language with those analyzer
  // options; "language" is added to them.
  std::unique_ptr<Blackboard> document(json analyzer_options,
                                       const json& document_options = json::object(),
                                       const std::string& language = "english") {
    // The options were taken by value, so this does not reach the caller's object, and it
    // overwrites a "language" the caller put in.
    analyzer_options["language"] = language;
    std::shared_ptr<IOptions> options = convert_string_to_api_options(analyzer_options.dump());
    // The module is handed over but not bound: the blackboard's language stays empty and its
    // chains null until set_analyzer runs. Tests that look at the state before binding rely on
    // this.
    return make_blackboard(document_options.dump(), analyzer_options.dump(), engine_,
                           engine_->get_language_module(options));
  }

  // The same, bound to its analyzer's language as an analysis binds it.
  std::unique_ptr<Blackboard> bound(const json& analyzer_options,
                                    const json& document_options = json::object(),
                                    const std::string& language = "english") {
    std::unique_ptr<Blackboard> blackboard =
        document(analyzer_options, document_options, language);
    // Passing the blackboard its own analyzer is not a no-op. This call is what fills in the
    // engine, the language name, the chains, the tokenizer and the expressions.
    blackboard->set_analyzer(blackboard->analyzer);
    return blackboard;
  }

  // Declared before the engine, so the folder exists when the constructor body writes to it and is
  // destroyed after this fixture's reference to the engine is gone.
  ScratchFolder scratch_;
  std::shared_ptr<Engine> engine_;
};

// Compares the same blackboard before binding, after it, after a second binding and after
// unbinding, so the order of the steps matters.
TEST_F(Documents, SettingTheAnalyzerBindsItsEngineAndLanguage) {
  std::unique_ptr<Blackboard> blackboard = document(json::object());
  EXPECT_EQ(blackboard->engine(), nullptr);
  EXPECT_EQ(blackboard->morph_data, nullptr);
  EXPECT_EQ(blackboard->language, "");

  blackboard->set_analyzer(blackboard->analyzer);
  EXPECT_EQ(blackboard->engine(), engine_.get());
  EXPECT_EQ(blackboard->language, "english");
  EXPECT_EQ(blackboard->genitive, "");
  ASSERT_NE(blackboard->morph_data, nullptr);
  const core::MorphData& chains = *blackboard->morph_data;
  // Only the lower-casing entry, last in the chain, knows "Runs".
  EXPECT_EQ(chains.first("Runs"), Answer{});
  // first() stops at the head of the chain, while lookup() goes on to later entries. "Runs"
  // therefore misses at the head and is found by the last entry as "runs", with a noun and a verb
  // reading.
  EXPECT_EQ(chains.lookup("Runs"), (Answer{"run+Nn-Pl", "run+V-Pres-3-Sg"}));
  EXPECT_EQ(chains.lookup("Paris"), Answer{"Paris+Prop-Std+proper"});
  EXPECT_EQ(chains.guess("quokka"), Answer{"quokka+Nn-Sg+guessed"});
  // The language's postagger with its rules.
  EXPECT_EQ(chains.postagger, blackboard->language_module->module_data->postagger);
  EXPECT_NE(chains.postagger, nullptr);
  EXPECT_EQ(chains.postagger_rules,
            blackboard->language_module->module_data->postagger_rules);
  EXPECT_NE(chains.postagger_rules, nullptr);
  // The count is checked before the subscript below, since subscripting a standard map adds a
  // missing key and would hide an absent chain.
  ASSERT_EQ(blackboard->named_lookups.size(), 2u);
  EXPECT_EQ(core::lookup_chain(blackboard->named_lookups["abbrev"], "e.g."),
            Answer{"e.g.+Adv+abbrev"});
  ASSERT_NE(blackboard->tokenizer, nullptr);
  EXPECT_NE(blackboard->tokenizer->rule_iterator(), nullptr);
  EXPECT_TRUE(blackboard->abbreviations.regex_match("Mrs."));
  EXPECT_TRUE(blackboard->apostrophes.regex_match("John's"));
  EXPECT_TRUE(blackboard->measures.regex_match("12km"));

  // Binding again builds new chains; unbinding keeps them but drops the
  // tokenizer and the expressions.
  std::shared_ptr<core::MorphData> before = blackboard->morph_data;
  // Because `before` still owns the old chains, the new ones cannot be allocated at the same
  // address, which makes the pointer comparison meaningful.
  blackboard->set_analyzer(blackboard->analyzer);
  EXPECT_NE(blackboard->morph_data, before);
  blackboard->set_languge_module(nullptr);
  EXPECT_EQ(blackboard->language_module, nullptr);
  EXPECT_EQ(blackboard->tokenizer, nullptr);
  EXPECT_TRUE(blackboard->abbreviations.empty());
  EXPECT_TRUE(blackboard->apostrophes.empty());
  EXPECT_TRUE(blackboard->measures.empty());
  // Unbinding leaves the chains usable without a language module, so a lookup afterwards gives the
  // same two readings as before.
  ASSERT_NE(blackboard->morph_data, nullptr);
  EXPECT_EQ(blackboard->morph_data->lookup("Runs"), (Answer{"run+Nn-Pl", "run+V-Pres-3-Sg"}));
}

// The guesser is on when nobody mentions it, and the document's value is ignored in both
// directions: analyzer "false" with document "true" guesses nothing, analyzer "on" with document
// "false" still guesses. This is the reverse of header detection, where the document wins.
TEST_F(Documents, OnlyTheAnalyzerTurnsTheGuesserOff) {
  struct Case {
    json analyzer;
    json document;
    // The expected result of guess("quokka"); an empty answer means the guesser chain is off.
    Answer guessed;
  } const cases[] = {
      {json::object(), json::object(), {"quokka+Nn-Sg+guessed"}},
      {json::object(), {{"guesser", "false"}}, {"quokka+Nn-Sg+guessed"}},
      {{{"guesser", "false"}}, json::object(), {}},
      {{{"guesser", "false"}}, {{"guesser", "true"}}, {}},
      {{{"guesser", "on"}}, {{"guesser", "false"}}, {"quokka+Nn-Sg+guessed"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Blackboard> blackboard = bound(c.analyzer, c.document);
    EXPECT_EQ(blackboard->morph_data->guess("quokka"), c.guessed)
        << c.analyzer << " " << c.document;
    // The main chain is there either way.
    EXPECT_EQ(blackboard->morph_data->lookup("runs").size(), 2u);
  }
}

// The first source that has the option decides, in the order document, analyzer, language
// configuration. For "english", analyzer "true" and document "false" give false; for "headless",
// the configured false stands until one of the two option sets names the option.
TEST_F(Documents, HeaderDetectionComesFromTheDocumentTheAnalyzerOrTheLanguage) {
  struct Case {
    std::string language;
    json analyzer;
    json document;
    bool detect_headers;
  } const cases[] = {
      {"english", json::object(), json::object(), true},
      {"headless", json::object(), json::object(), false},
      {"headless", {{"detect_headers", "true"}}, json::object(), true},
      {"headless", json::object(), {{"detect_headers", "yes"}}, true},
      {"english", {{"detect_headers", "false"}}, json::object(), false},
      {"english", {{"detect_headers", "false"}}, {{"detect_headers", "true"}}, true},
      {"english", {{"detect_headers", "true"}}, {{"detect_headers", "false"}}, false},
      // An option that is there but empty decides: its default is true.
      {"headless", {{"detect_headers", ""}}, json::object(), true},
  };
  for (const Case& c : cases) {
    // Uses document() rather than bound(): the flag is settled at construction, before any
    // language is bound, yet it already takes the module's configuration into account.
    EXPECT_EQ(document(c.analyzer, c.document, c.language)->flags.detect_headers,
              c.detect_headers)
        << c.language << " " << c.analyzer << " " << c.document;
  }
}

TEST_F(Documents, TheLanguageNameBringsItsGenitiveSuffix) {
  std::unique_ptr<Blackboard> german = bound(json::object(), json::object(), "german");
  EXPECT_EQ(german->language, "german");
  // The suffix follows from the name "german" alone. That configuration has no entry for it, and
  // its contents match "headless" apart from header detection.
  EXPECT_EQ(german->genitive, "s");
  EXPECT_EQ(german->morph_data->lookup("Runs").size(), 2u);
}

// Switches a bound blackboard first to the language it already has and then to another one.
TEST_F(Documents, SetLanguageLoadsTheModuleForTheDocumentOptions) {
  std::unique_ptr<Blackboard> blackboard = bound(json::object());
  std::shared_ptr<LanguageModule> english = blackboard->language_module;

  // The current language: nothing happens, not even the option update.
  blackboard->set_language("english");
  // The early return comes before the option is written, so a missing "language" option shows that
  // the call did nothing.
  EXPECT_FALSE(blackboard->options->has("language"));
  EXPECT_EQ(blackboard->language_module, english);

  blackboard->set_language("german");
  EXPECT_EQ(blackboard->options->get("language"), "german");
  EXPECT_EQ(blackboard->language, "german");
  EXPECT_EQ(blackboard->genitive, "s");
  // `english` keeps the old module alive, so a different pointer proves that another module was
  // put in place.
  ASSERT_NE(blackboard->language_module, english);
  EXPECT_EQ(blackboard->language_module->language_name, "german");
  // The german configuration has no guesser chain, no named chains.
  EXPECT_EQ(blackboard->morph_data->guess("quokka"), Answer{});
  EXPECT_TRUE(blackboard->named_lookups.empty());
  // The lower-casing entry is the whole chain here, and it still finds both readings of "Runs".
  EXPECT_EQ(blackboard->morph_data->lookup("Runs").size(), 2u);
}

// The engine that loads the module comes from the analyzer given at construction, so set_language
// works before set_analyzer.
TEST_F(Documents, SetLanguageBeforeTheAnalyzerIsSetUsesTheAnalyzerOfConstruction) {
  std::unique_ptr<Blackboard> blackboard = document(json::object());
  blackboard->set_language("headless");
  // Loading a language this way does not bind the engine; engine() stays null although the module
  // and the language name are set.
  EXPECT_EQ(blackboard->engine(), nullptr);
  ASSERT_NE(blackboard->language_module, nullptr);
  EXPECT_EQ(blackboard->language_module->language_name, "headless");
  EXPECT_EQ(blackboard->language, "headless");
}

// A failed switch must leave no trace. The missing engine is reported before the name or the
// option is changed, so the blackboard keeps its earlier state.
TEST(Blackboard, SetLanguageWithoutAnEngineChangesNothing) {
  std::unique_ptr<Blackboard> blackboard = make_blackboard();
  EXPECT_EQ(message_of([&] { blackboard->set_language("english"); }),
            "Cannot load the language 'english' of the document: its analyzer has no "
            "engine.");
  EXPECT_EQ(blackboard->language, "");
  EXPECT_FALSE(blackboard->options->has("language"));
}

// Without a non-empty "id" option, the id is a decimal hash that starts at 5381 and, for each
// byte, multiplies by 33 and adds the byte. "a" gives 5381 * 33 + 97 = 177670, and "ab" gives
// 177670 * 33 + 98 = 5863208. An empty "id" counts as not given.
TEST(Blackboard, IdIsTheOptionOrTheHashOfTheText) {
  struct Case {
    json options;
    std::string text;
    std::string id;
  } const cases[] = {
      {json::object(), "a", "177670"},
      {json::object(), "", "5381"},
      {json::object(), "ab", "5863208"},
      // The hash stops at the first NUL byte.
      {json::object(), std::string("a\0b", 3), "177670"},
      // Bytes count as unsigned: é is C3 A9.
      {json::object(), "\xC3\xA9", "5866513"},
      // 64-bit wrap-around.
      {json::object(), std::string(100, 'z'), "6986874207196428973"},
      {{{"id", "doc-7"}}, "a", "doc-7"},
      {{{"id", ""}}, "a", "177670"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Blackboard> blackboard = make_blackboard(c.options.dump());
    blackboard->text = c.text;
    // The text is assigned after construction, so id() has to work from the text present when it
    // is called. The length is set to the full size, NUL included, and the hash still stops at the
    // NUL.
    blackboard->text_length = c.text.size();
    EXPECT_EQ(blackboard->id(), c.id) << c.options << " " << c.text;
  }
  // The analyzer's "id" is read too, through the option view.
  EXPECT_EQ(make_blackboard("{}", R"({"id": "from-analyzer"})")->id(), "from-analyzer");
  // A document that never got a text (analysed JSON, annotations) hashes
  // the empty text.
  EXPECT_EQ(make_blackboard()->id(), "5381");
}

TEST(Blackboard, OptionViewReadsTheDocumentThenTheAnalyzer) {
  std::unique_ptr<Blackboard> blackboard =
      make_blackboard(R"({"a": "document", "empty": "", "switch": "false"})",
                      R"({"a": "analyzer", "b": "analyzer", "empty": "true", "on": "yes"})");
  // A reference to the live view, not a copy: the checks after add() and after release_analyzer()
  // see the effect of those calls through it.
  const IOptions& view = *blackboard->option_view;
  EXPECT_EQ(view.get("a"), "document");
  EXPECT_EQ(view.get("b"), "analyzer");
  EXPECT_EQ(view.get("c"), "");
  EXPECT_EQ(view.get("a", "default"), "document");
  EXPECT_EQ(view.get("b", "default"), "analyzer");
  // The caller's default is used when neither option set has the key; "c" is in neither, while "b"
  // is found in the analyzer's.
  EXPECT_EQ(view.get("c", "default"), "default");
  EXPECT_TRUE(view.has("a"));
  EXPECT_TRUE(view.has("b"));
  EXPECT_FALSE(view.has("c"));
  // The document's empty value decides, and gives the default.
  EXPECT_FALSE(view.get_bool("empty", false));
  // The analyzer has "true" for this key, but the document's empty value hides it, so the result
  // follows the default passed in: false above, true here.
  EXPECT_TRUE(view.get_bool("empty", true));
  EXPECT_FALSE(view.get_bool("switch", true));
  EXPECT_TRUE(view.get_bool("on", false));
  EXPECT_TRUE(view.get_bool("c", true));
  // The whole set is the analyzer's.
  EXPECT_EQ(view.str(), R"({"a":"analyzer","b":"analyzer","empty":"true","on":"yes"})");
  // The view takes no additions.
  blackboard->option_view->add("c", "x");
  EXPECT_FALSE(view.has("c"));

  // Released, the analyzer still answers through the guard; only str()
  // reads the released analyzer.
  blackboard->release_analyzer();
  EXPECT_EQ(blackboard->analyzer, nullptr);
  EXPECT_EQ(view.get("b"), "analyzer");
  EXPECT_TRUE(view.get_bool("on", false));
  // With no current analyzer, str() gives an empty string rather than failing, while single keys
  // are still answered.
  EXPECT_EQ(view.str(), "");
}

// Initial lower-casing is on unless an option turns it off, and may be set by either side. The
// debug names come as a comma-separated list; "rule_info_short" switches on rule_info as well, but
// "rule_info" does not switch on the short form.
TEST(Blackboard, FlagsAreWorkedOutOnceFromTheOptionsAndDebugFlags) {
  struct Case {
    std::string document;
    std::string analyzer;
    bool initial_lower_casing, rule_info, rule_info_short;
  } const cases[] = {
      {"{}", "{}", true, false, false},
      {R"({"initial_lower_casing": "false"})", "{}", false, false, false},
      {"{}", R"({"initial_lower_casing": "off", "dbg": "rule_info"})", false, true, false},
      {"{}", R"({"dbg": "rule_info_short,print_annotations"})", true, true, true},
      {"{}", R"({"dbg": ""})", true, false, false},
      // The debug flags are the analyzer's alone.
      {R"({"dbg": "rule_info"})", "{}", true, false, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Blackboard> blackboard = make_blackboard(c.document, c.analyzer);
    EXPECT_EQ(blackboard->flags.initial_lower_casing, c.initial_lower_casing)
        << c.document << c.analyzer;
    EXPECT_EQ(blackboard->flags.rule_info, c.rule_info) << c.document << c.analyzer;
    EXPECT_EQ(blackboard->flags.rule_info_short, c.rule_info_short)
        << c.document << c.analyzer;
  }
  std::unique_ptr<Blackboard> blackboard =
      make_blackboard("{}", R"({"dbg": "rule_info_short,print_annotations"})");
  EXPECT_TRUE(blackboard->dbg["print_annotations"]);
  EXPECT_TRUE(blackboard->dbg["rule_info_short"]);
  EXPECT_FALSE(blackboard->dbg["insertion"]);
  // Setting another analyzer changes neither the flags nor the debug view.
  auto other = std::make_shared<Analyzer>(nullptr, nullptr, convert_string_to_api_options("{}"));
  // The new analyzer has neither debug options nor an engine or module. Flags recomputed from it
  // would turn rule_info_short off, so the checks below show that the construction values stay.
  blackboard->set_analyzer(other);
  EXPECT_TRUE(blackboard->flags.rule_info_short);
  EXPECT_TRUE(blackboard->dbg["print_annotations"]);
}

// Plugins are allowed by default. The document is not consulted, unlike for the profiler, where
// its value overrides the analyzer's.
TEST(Blackboard, AllowsPluginsAsItsAnalyzerSays) {
  EXPECT_TRUE(make_blackboard()->allow_plugins());
  EXPECT_FALSE(make_blackboard("{}", R"({"allow_plugins": "false"})")->allow_plugins());
  // A document cannot allow what its analyzer does not.
  EXPECT_FALSE(
      make_blackboard(R"({"allow_plugins": "true"})", R"({"allow_plugins": "no"})")
          ->allow_plugins());
}

// The profiler is off by default and the pointer stays null. A document "false" beats an analyzer
// "true", and "1" counts as true.
TEST(Blackboard, ProfilerOnlyWhenAskedFor) {
  EXPECT_EQ(make_blackboard()->profiler, nullptr);
  EXPECT_EQ(make_blackboard(R"({"profiler": "false"})", R"({"profiler": "true"})")->profiler,
            nullptr);
  EXPECT_NE(make_blackboard("{}", R"({"profiler": "true"})")->profiler, nullptr);
  EXPECT_NE(make_blackboard(R"({"profiler": "1"})")->profiler, nullptr);
}

TEST(Blackboard, LogsItsDocumentOptionsAtTraceLevel) {
  // Has to exist before the blackboard is made, because the message is written during
  // construction.
  RuntimeLog log;
  make_blackboard(R"({"id": "x"})", R"({"a": "b"})");
  // The analyzer's {"a": "b"} is passed so that a mix-up would show: merged options would not give
  // this text.
  EXPECT_TRUE(log.has("TRACE", R"([Blackboard] Options{"id":"x"})"));
}

// Metadata is an object whose members are arrays, and each call appends one value to the array of
// its key. The object itself is not created until the first call.
TEST(Blackboard, MetadataKeepsEveryValueOfAKey) {
  std::unique_ptr<Blackboard> blackboard = make_blackboard();
  EXPECT_EQ(blackboard->metadata, nullptr);
  blackboard->set_metadata("k", 1);
  blackboard->set_metadata("date", "2021-03-04");
  blackboard->set_metadata("k", 2);
  // An array is appended as one element and not spliced in, hence [1, 2, [3, 4]] rather than [1,
  // 2, 3, 4].
  blackboard->set_metadata("k", json::array({3, 4}));
  ASSERT_NE(blackboard->metadata, nullptr);
  EXPECT_EQ(*blackboard->metadata, json::parse(R"({"k": [1, 2, [3, 4]], "date": ["2021-03-04"]})"));

  // A null member becomes an array.
  *blackboard->metadata = json::parse(R"({"k": null})");
  blackboard->set_metadata("k", 5);
  EXPECT_EQ(*blackboard->metadata, json::parse(R"({"k": [5]})"));
  // Type errors of the JSON library come through.
  *blackboard->metadata = json::parse(R"({"k": 1})");
  // A number is neither null nor an array, so nothing can be appended to it and the library
  // throws.
  EXPECT_THROW(blackboard->set_metadata("k", 2), json::type_error);
  *blackboard->metadata = json(7);
  // Here the whole metadata is a number, so even reaching the member "k" fails.
  EXPECT_THROW(blackboard->set_metadata("k", 2), json::type_error);
}

TEST(Blackboard, ByteOffsetsNeedTheOffsetTable) {
  std::unique_ptr<Blackboard> blackboard = make_blackboard();
  EXPECT_EQ(message_of([&] { blackboard->get_byte_offset(0); }),
            "unkown unicode offset mapping");
  EXPECT_THROW(blackboard->get_byte_offset(0), zel::Exception);
  // The text "aé😀": code points of 1, 2 and 4 bytes.
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
  // The length passed is in bytes, 7 for this text, not in code points.
  blackboard->offset_table =
      generate_offset_mappings(text.data(), static_cast<int>(text.size()));
  struct Case {
    uint32_t code_points, bytes;
  } const cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 7}, {8, 8}, {9, 9}};
  // The widths add up as 1, 1 + 2 = 3 and 3 + 4 = 7, so offset 3 is the end of the text. Offsets 8
  // and 9 lie beyond its seven bytes and come back unchanged instead of failing.
  for (const Case& c : cases) {
    EXPECT_EQ(blackboard->get_byte_offset(c.code_points), c.bytes) << c.code_points;
  }
}

TEST(Blackboard, EachLexiconRunsOncePerDocument) {
  std::unique_ptr<Blackboard> blackboard = make_blackboard();
  // The question can be put through a const reference and still changes state: the first call for
  // a name answers true and marks it as run. A caller that asks twice is refused the second time,
  // and asking about another lexicon resets nothing.
  const Blackboard& view = *blackboard;
  EXPECT_TRUE(view.can_run_lexicon("cities"));
  EXPECT_FALSE(view.can_run_lexicon("cities"));
  EXPECT_TRUE(view.can_run_lexicon("people"));
  EXPECT_FALSE(view.can_run_lexicon("cities"));
}

// The part of the id before the first colon is looked up in file_names and replaced by a file URL;
// the rest is appended as it stands. "f1:12:rule_a" splits into "f1" and ":12:rule_a". An id with
// an unknown or empty file part is returned unchanged.
TEST(Blackboard, FullRuleNamesUseTheSourceFileNames) {
  std::unique_ptr<Blackboard> blackboard = make_blackboard();
  // "f3" is left out on purpose, to serve as the unknown id in the table. "f4" has a relative
  // path, which gives "file:" without the two slashes.
  blackboard->file_names = {
      {"f1", "/src/cities.kav"}, {"f2", "/src/people.kav"}, {"f4", "rel/x.kav"},
      {"f5", "/my rules/a#1%.kav"}, {"f6", "/caf\xC3\xA9?/x.kav"}};
  struct Case {
    std::string id, name;
  } const cases[] = {
      {"f1:12:rule_a", "file:///src/cities.kav:12:rule_a"},
      {"f2", "file:///src/people.kav"},
      {"f2:", "file:///src/people.kav:"},
      {"f4:2", "file:rel/x.kav:2"},
      // What a URL reads as syntax, and what is not ASCII, is written "%HH".
      {"f5:7", "file:///my%20rules/a%231%25.kav:7"},
      {"f6:1", "file:///caf%C3%A9%3F/x.kav:1"},
      {"f3:4", "f3:4"},
      {":4", ":4"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(blackboard->full_rule_name(c.id), c.name) << c.id;

  std::unique_ptr<Blackboard> short_names =
      make_blackboard("{}", R"({"dbg": "rule_info_short"})");
  short_names->file_names = blackboard->file_names;
  // With the short form asked for, the id is kept even though its source file is known.
  EXPECT_EQ(short_names->full_rule_name("f1:12:rule_a"), "f1:12:rule_a");
}

// A compiled domain's database path in a scratch folder, with its
// incremental twin holding a map of rule source files.
class CurrentDomain : public ::testing::Test {
 protected:
  CurrentDomain() : domain_(std::make_shared<DomainFacade>("cities")) {
    // Sets just the path; no database is created under it. The name of the twin is this path
    // followed by "_inc".
    domain_->sqlite_filename = (scratch_.path() / "cities.dom").string();
  }

  // The table has to exist before an object can be stored in it. The database handle is local and
  // is released on return, before a blackboard reads the file.
  void write_twin(const compiler::StringStringMap& names) {
    std::shared_ptr<sqlite3> db = afst::serialization::open_file(scratch_.path() / "cities.dom_inc");
    afst::serialization::create_cbf_table(db.get());
    afst::serialization::store_object(db.get(), "uniq_id_2_filename_map", names, "");
  }

  ScratchFolder scratch_;
  std::shared_ptr<DomainFacade> domain_;
};

TEST_F(CurrentDomain, WithRuleInfoTheSourceFilesOfItsRulesAreMerged) {
  compiler::StringStringMap names;
  names["f1"] = "/src/cities.kav";
  names["f2"] = "/src/streets.kav";
  write_twin(names);
  std::unique_ptr<Blackboard> blackboard = make_blackboard("{}", R"({"dbg": "rule_info"})");
  // Put in before the domain is set, so that "f2" is known from both places and the merge has a
  // conflict to settle.
  blackboard->file_names["f2"] = "/kept.kav";
  blackboard->set_current_domain(domain_);
  EXPECT_EQ(blackboard->current_domain, domain_);
  // Merging adds missing ids and leaves present ones alone: "f1" comes from the twin, while "f2"
  // keeps "/kept.kav" over the twin's "/src/streets.kav".
  EXPECT_EQ(blackboard->file_names,
            (std::map<std::string, std::string>{{"f1", "/src/cities.kav"}, {"f2", "/kept.kav"}}));
  EXPECT_EQ(blackboard->full_rule_name("f1:3:x"), "file:///src/cities.kav:3:x");
}

TEST_F(CurrentDomain, WithoutRuleInfoOrTwinNothingIsRead) {
  compiler::StringStringMap names;
  names["f1"] = "/src/cities.kav";
  write_twin(names);
  std::unique_ptr<Blackboard> plain = make_blackboard();
  // The twin exists here, so the empty map below comes from the missing rule_info flag and not
  // from a missing file.
  plain->set_current_domain(domain_);
  EXPECT_EQ(plain->current_domain, domain_);
  EXPECT_TRUE(plain->file_names.empty());

  // A domain whose twin does not exist (and is not made).
  auto other = std::make_shared<DomainFacade>("streets");
  other->sqlite_filename = (scratch_.path() / "streets.dom").string();
  std::unique_ptr<Blackboard> with_info = make_blackboard("{}", R"({"dbg": "rule_info"})");
  with_info->set_current_domain(other);
  EXPECT_EQ(with_info->current_domain, other);
  EXPECT_TRUE(with_info->file_names.empty());
  // Looking for the twin must not leave an empty database behind, which opening a missing file
  // with SQLite can do.
  EXPECT_FALSE(fs::exists(scratch_.path() / "streets.dom_inc"));
  // Null is accepted even with rule_info on, and clears the current domain without looking for a
  // twin.
  with_info->set_current_domain(nullptr);
  EXPECT_EQ(with_info->current_domain, nullptr);
}

TEST(Blackboard, AnalyzerGuardKeepsTheAnalyzerOfConstruction) {
  std::unique_ptr<Blackboard> blackboard = make_blackboard("{}", R"({"x": "first"})");
  std::shared_ptr<Analyzer> first = blackboard->analyzer;
  auto second =
      std::make_shared<Analyzer>(nullptr, nullptr, convert_string_to_api_options(R"({"x": "second"})"));
  // The guard gets a plain pointer to the blackboard. Being declared later, it is destroyed first,
  // while the blackboard still exists.
  SetAnalyzerGuard guard(second, blackboard.get());
  EXPECT_EQ(blackboard->analyzer, second);
  EXPECT_EQ(blackboard->analyzer_guard->analyzer, first);
  // The view reads the analyzer of construction; str() the current one.
  EXPECT_EQ(blackboard->option_view->get("x"), "first");
  EXPECT_EQ(blackboard->option_view->str(), R"({"x":"second"})");
  // The blackboard's analyzer field already points to the second one, so after this neither that
  // field nor the test holds the first. The view must still be able to answer from it.
  first.reset();
  EXPECT_EQ(blackboard->option_view->get("x"), "first");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
