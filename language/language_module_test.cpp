/*
 * Tests how a LanguageModule turns its expression texts into compiled word lists and its
 * configuration into a tokenizer. Modules come from two places: test_language() asks an engine for
 * the English module of the test language folder, while module_with() wraps a JSON value in a bare
 * module whose expression texts a test sets by hand. The word-list tests call the getters and
 * compare matches or shared expressions. The tokenizer tests hand the facade's iterators to cut(),
 * which writes pieces and statuses into one string to compare.
 */
#include "language/language_module.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include "base/options.h"
#include "base/regex.h"
#include "engine/engine.h"
#include "language/tokenizer_facade.h"
#include "base/error_message_testutil.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace kavero {
namespace {

using zel::testing::message_of;

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kTestLanguage = testing::test_language_folder();

std::shared_ptr<LanguageModule> test_language() {
  // Created on the first call and kept until the program ends, so the tests of the real language
  // share one engine and should only read from its module.
  static std::shared_ptr<Engine> engine = std::make_shared<Engine>(convert_string_to_api_options(
      json{{"root_path", kTestLanguage.string()}, {"morvik", kTestLanguage.string()}}.dump()));
  return engine->get_language_module("english");
}

// A module over data made here.
std::shared_ptr<LanguageModule> module_with(const json& config) {
  // The expression texts are left as they are by default, so a word list is empty until the test
  // assigns its text. The config need not be an object; some tests pass an array or a plain text
  // on purpose.
  auto module = std::make_shared<LanguageModule>();
  module->module_data = std::make_shared<LanguageModuleData>("made.language");
  module->module_data->config_json = std::make_shared<json>(config);
  return module;
}

// The pieces and rule statuses the iterator cuts a text into, blanks left
// out: "Mr/200 ./501".
std::string cut(icu::BreakIterator& iterator, icu::RuleBasedBreakIterator* rules,
                const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  // The iterator refers to this string instead of copying it, so the string must stay alive and
  // unchanged while the loop runs.
  iterator.setText(unicode);
  std::string pieces;
  int32_t start = iterator.first();
  // Each piece lies between two neighbouring boundaries, counted in UTF-16 units. "Mr. " has the
  // boundaries 0, 2, 3 and 4, which give "Mr", "." and a blank that is dropped.
  for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
       start = end, end = iterator.next()) {
    std::string piece;
    unicode.tempSubStringBetween(start, end).toUTF8String(piece);
    // Just a single space is left out; a line break or a piece of two spaces would show up in the
    // result.
    if (piece == " ") continue;
    if (!pieces.empty()) pieces += ' ';
    pieces += piece;
    // The status belongs to the boundary that next() returned last, so it is read before the
    // iterator moves on, and `rules` must be the same object as `iterator`.
    if (rules != nullptr) pieces += "/" + std::to_string(rules->getRuleStatus());
  }
  return pieces;
}

TEST(LanguageModule, CompilesTheWordListsOfTheLanguage) {
  auto module = test_language();
  Regex abbreviations = module->get_abbreviations();
  for (const char* word : {"Mr.", "e.g.", "Prof."}) {
    EXPECT_TRUE(abbreviations.regex_match(word)) << word;
  }
  // "Mrx" would match if the dot of "Mr." were left unescaped in the expression, and "Mr" if the
  // dot were optional.
  for (const char* word : {"Mr", "Mrx", "eg."}) {
    EXPECT_FALSE(abbreviations.regex_match(word)) << word;
  }

  Regex measures = module->get_measures();
  SMatch match;
  // Group 1 is a unit before the number, group 2 the number and group 3 a unit after it. "100km"
  // therefore leaves group 1 unmatched, while "£5" fills it.
  const std::string km = "100km";
  ASSERT_TRUE(measures.regex_match(km, match));
  EXPECT_FALSE(match[1].matched);
  EXPECT_EQ(match[2].text, "100");
  EXPECT_EQ(match[3].text, "km");
  const std::string pounds = "£5";
  match.clear();
  ASSERT_TRUE(measures.regex_match(pounds, match));
  EXPECT_EQ(match[1].text, "£");

  Regex apostrophes = module->get_apostrophes();
  const std::string john = "John's";
  match.clear();
  ASSERT_TRUE(apostrophes.regex_match(john, match));
  EXPECT_EQ(match[1].text, "John");
  EXPECT_TRUE(apostrophes.regex_match("O'Brien"));
}

TEST(LanguageModule, WordListExpressionsWithRangesAndWithout) {
  auto module = module_with(json::object());
  module->module_data->abbreviation_expression = "[A-C]\\.|Nr\\.";
  EXPECT_TRUE(module->get_abbreviations().regex_match("B."));
  EXPECT_FALSE(module->get_abbreviations().regex_match("D."));
  // A list without a text gives an empty Regex, not an error, so callers can test for it with
  // empty().
  EXPECT_TRUE(module->get_measures().empty());
  EXPECT_TRUE(module->get_apostrophes().empty());

  // Classes of any width: one abbreviation letter of all of Unicode, and a
  // unit among the currency signs.
  module->module_data->abbreviation_expression = "[!-\xF4\x8F\xBF\xBF]\\.";
  // The class runs from U+20A0 to U+20BF: the euro sign U+20AC is inside, "$" at U+0024 is not.
  module->module_data->measure_expression = "([0-9]+)([\xE2\x82\xA0-\xE2\x82\xBF])";
  // Characters of one, two and four bytes each count as one letter of the class.
  for (const char* word : {"B.", "\xC3\x9F.", "\xF0\x9F\x98\x80."}) {
    EXPECT_TRUE(module->get_abbreviations().regex_match(word)) << word;
  }
  // In turn: two letters before the dot, a space just below the range's start at "!", an
  // incomplete UTF-8 sequence, and a missing dot.
  for (const char* word : {"Bc.", " .", "\xC3.", "B"}) {
    EXPECT_FALSE(module->get_abbreviations().regex_match(word)) << word;
  }
  SMatch match;
  const std::string euros = "12\xE2\x82\xAC";
  ASSERT_TRUE(module->get_measures().regex_match(euros, match));
  EXPECT_EQ(match[2].text, "\xE2\x82\xAC");
  EXPECT_FALSE(module->get_measures().regex_match("12$"));
}

TEST(LanguageModule, WordListsAreCompiledOnceAndFollowTheirText) {
  auto module = module_with(json::object());
  module->module_data->abbreviation_expression = "[A-C]\\.";
  const Regex first = module->get_abbreviations();
  // Every document asks; all share one compiled expression.
  EXPECT_TRUE(module->get_abbreviations().shares_expression_with(first));
  // A changed text is compiled anew, never answered by the old expression.
  module->module_data->abbreviation_expression = "[D-F]\\.";
  const Regex changed = module->get_abbreviations();
  EXPECT_FALSE(changed.shares_expression_with(first));
  EXPECT_TRUE(changed.regex_match("E."));
  EXPECT_FALSE(changed.regex_match("B."));
  // An expression that does not compile raises each time and leaves the
  // last good one in place.
  module->module_data->abbreviation_expression = "(";
  EXPECT_ANY_THROW(module->get_abbreviations());
  EXPECT_ANY_THROW(module->get_abbreviations());
  // This is again the text that `changed` was compiled from, so sharing its expression proves that
  // the two failures did not displace it.
  module->module_data->abbreviation_expression = "[D-F]\\.";
  EXPECT_TRUE(module->get_abbreviations().shares_expression_with(changed));
  // The three lists are kept apart.
  module->module_data->measure_expression = "[0-9]+km";
  EXPECT_TRUE(module->get_measures().regex_match("5km"));
  EXPECT_FALSE(module->get_measures().regex_match("E."));
  EXPECT_TRUE(module->get_abbreviations().regex_match("E."));
  EXPECT_TRUE(module->get_apostrophes().empty());
}

TEST(LanguageModule, TokenizesWithTheCompiledRulesOfTheLanguage) {
  auto module = test_language();
  std::shared_ptr<TokenizerFacade> tokenizer = module->get_tokenizer();
  ASSERT_NE(tokenizer, nullptr);
  ASSERT_NE(tokenizer->rule_iterator(), nullptr);
  EXPECT_EQ(tokenizer->iterator(), tokenizer->rule_iterator());
  // The iterator splits "Mr." in two although the abbreviation list matches it, while "e.g." stays
  // one piece. Code reading these pieces can't take abbreviations to be joined already.
  EXPECT_EQ(cut(*tokenizer->iterator(), tokenizer->rule_iterator(),
                "Mr. Smith's dog runs 100km, e.g. #news!"),
            "Mr/200 ./501 Smith's/513 dog/200 runs/200 100km/511 ,/502 e.g./510 "
            "#news/2000 !/501");
  // Each call makes an iterator of its own.
  EXPECT_NE(module->get_tokenizer()->iterator(), tokenizer->iterator());
}

TEST(LanguageModule, TokenizesWithTheIteratorOfALocale) {
  auto module = module_with({{"tokenizer_locale", "en_US"}});
  std::shared_ptr<TokenizerFacade> tokenizer = module->get_tokenizer();
  ASSERT_NE(tokenizer, nullptr);
  // A locale's iterator offers no rule iterator, so callers must check for null before they ask
  // for a rule status.
  EXPECT_EQ(tokenizer->rule_iterator(), nullptr);
  ASSERT_NE(tokenizer->iterator(), nullptr);
  EXPECT_EQ(cut(*tokenizer->iterator(), nullptr, "The dog runs."), "The dog runs .");
}

TEST(LanguageModule, TokenizerFailures) {
  // Without data the result is null, but data that names no tokenizer raises, so a caller has to
  // handle both.
  EXPECT_EQ(LanguageModule().get_tokenizer(), nullptr);
  EXPECT_EQ(message_of([] { module_with(json::object())->get_tokenizer(); }),
            "ERROR: assigning tokenizer parser");
  EXPECT_EQ(message_of([] { module_with(json::array())->get_tokenizer(); }),
            "ERROR: assigning tokenizer parser");
  // get_config_option() would read this number as the text "5"; get_tokenizer() insists on a
  // string and lets the JSON error through.
  EXPECT_THROW(module_with({{"tokenizer_locale", 5}})->get_tokenizer(), json::type_error);
}

TEST(LanguageModuleData, ConfigOptionsAreTexts) {
  auto module = module_with({{"sentyziser", "icu"}, {"number", 3}});
  const LanguageModuleData& data = *module->module_data;
  EXPECT_EQ(data.get_config_option("sentyziser"), "icu");
  EXPECT_EQ(data.get_config_option("tokenizer_locale"), "");
  // A number is read as its text, as options are.
  EXPECT_EQ(data.get_config_option("number"), "3");
  EXPECT_EQ(module_with(json("text"))->module_data->get_config_option("sentyziser"), "");
  // No config_json is set here, which reads the same as an option that is missing.
  LanguageModuleData empty;
  EXPECT_EQ(empty.get_config_option("sentyziser"), "");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
