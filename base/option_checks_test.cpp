/*
 * Checks the option rules from the outside: whole option sets against the exact messages they
 * produce, then the number and flag parsers on single texts. The message texts are compared in
 * full, so a change of wording in option_takes() or check_options() has to be repeated here.
 */
#include "base/option_checks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zel {
namespace {

using nlohmann::json;

// Misspelt keys are matched against these names as well: "unit_tests" is one edit from "unit_test"
// and gets a hint, while "colour" is too far from each of them.
const std::vector<OptionRule> kRules = {
    {"unit_test", OptionKind::kFlag},
    {"threads", OptionKind::kThreads},
    {"ignore_codes", OptionKind::kNumber},
    {"name", OptionKind::kText},
    {"source", OptionKind::kString},
    {"result_type", OptionKind::kChoice, "json|console"},
};

// Each option set against the rules: the problems, "?" before an unknown
// key's message and "!" before an unreadable value's.
TEST(CheckOptions, EveryValueIsReadWholeOrNamed) {
  struct Case {
    json options;
    std::vector<std::string> problems;
  };
  // nlohmann turns a brace list of pairs that start with a string into an object, so {{"threads",
  // "4"}} is {"threads": "4"}. The last row passes a list instead of an object, which yields no
  // problems.
  const Case cases[] = {
      {{{"unit_test", "true"}, {"threads", "4"}, {"ignore_codes", "0xC"}}, {}},
      {{{"unit_test", false}, {"threads", "auto"}, {"ignore_codes", 12}}, {}},
      {{{"unit_test", ""}, {"threads", nullptr}, {"name", 5}}, {}},
      {{{"unit_test", "ture"}}, {"!Option \"unit_test\" takes true or false, not \"ture\"."}},
      {{{"threads", "many"}},
       {"!Option \"threads\" takes \"auto\" or a whole number of threads (0: one per core), not "
        "\"many\"."}},
      {{{"threads", "-2"}},
       {"!Option \"threads\" takes \"auto\" or a whole number of threads (0: one per core), not "
        "\"-2\"."}},
      {{{"ignore_codes", "0x4,0x8"}},
       {"!Option \"ignore_codes\" takes one whole number, decimal or hexadecimal after \"0x\" "
        "(codes added up: \"0xC\" for 0x4 and 0x8), not \"0x4,0x8\"."}},
      {{{"source", 5}}, {"!Option \"source\" takes a JSON string, not 5."}},
      {{{"name", json::array()}}, {"!Option \"name\" takes a text, not a list."}},
      {{{"result_type", "xml"}},
       {"!Option \"result_type\" takes \"json\" or \"console\", not \"xml\"."}},
      {{{"unit_tests", "true"}},
       {"?Option \"unit_tests\" is no test option: nothing reads it; did you mean "
        "\"unit_test\"?"}},
      {{{"colour", "red"}}, {"?Option \"colour\" is no test option: nothing reads it."}},
      {json::array(), {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const OptionProblem& problem : check_options(c.options, kRules, "test option")) {
      // Putting the unknown flag in front of the message lets one comparison cover the kind, the
      // text and the number of problems.
      found.push_back((problem.unknown ? "?" : "!") + problem.message);
    }
    EXPECT_EQ(found, c.problems) << c.options.dump();
  }
}

TEST(ParseOptionNumber, OnlyTheWholeTextIsANumber) {
  struct Case {
    const char* text;
    bool read;
    std::uint64_t value;
  };
  // "-1" and sixteen F's give the same 64 bits. A 1 followed by sixteen hexadecimal zeros is 2^64,
  // one more than fits, and the twenty nines exceed the signed decimal range.
  const Case cases[] = {
      {"12", true, 12},         {"0xC", true, 12},       {"0Xc", true, 12},
      {"-1", true, ~0ull},      {"0xFFFFFFFFFFFFFFFF", true, ~0ull},
      {"0x4,0x8", false, 0},    {"4 ", false, 0},        {" 4", false, 0},
      {"0x", false, 0},         {"-", false, 0},         {"", false, 0},
      {"12abc", false, 0},      {"0x10000000000000000", false, 0},
      {"99999999999999999999", false, 0},                {"-0x4", false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t value = 0;
    EXPECT_EQ(parse_option_number(c.text, value), c.read) << c.text;
    // Compared only after success, since an out-of-range number may already have changed value.
    if (c.read) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(FlagValue, TheTextsAFlagReads) {
  for (const char* yes : {"true", "on", "yes", "1", "True"}) {
    // Starts as the opposite of the expected result, so a function that returned true without
    // writing value would fail.
    bool value = false;
    EXPECT_TRUE(flag_value(yes, value) && value) << yes;
  }
  for (const char* no : {"false", "off", "no", "0", "False"}) {
    bool value = true;
    EXPECT_TRUE(flag_value(no, value) && !value) << no;
  }
  bool value = false;
  // Spelling is matched exactly: "True" is a flag, "TRUE" is not.
  for (const char* neither : {"ture", "TRUE", "", "2"}) EXPECT_FALSE(flag_value(neither, value));
}

}  // namespace
}  // namespace zel
