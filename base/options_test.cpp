/*
 * Checks how option sets read, change and print their values, and how option text is turned into
 * them. The tests go from reading and adding, through sharing, cloning and stream output, to two
 * ways of parsing: a lenient one that logs bad text and gives an empty set, and a strict one that
 * raises an exception quoting the text. errors_logged serves the lenient checks by cutting the
 * lines logged during one call out of a list shared by the whole process. In the expectations
 * "null" is the printed form of an empty set.
 */
#include "base/options.h"

#include <cstdint>
#include <functional>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error_message_testutil.h"
#include "base/exception.h"
#include "base/logging.h"
#include "base/output_capture_testutil.h"

namespace zel {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The runtime's error messages logged while `body` runs. One recording
// logger is added the first time (loggers cannot be removed).
std::vector<std::string> errors_logged(const std::function<void()>& body) {
  static std::mutex mutex;
  // Allocated once and never deleted, so the logger, which stays registered until the process
  // ends, still has a list to write to during shutdown.
  static std::vector<std::string>* lines = new std::vector<std::string>();
  // A static initialiser runs once, so later calls reuse the same logger; registering one per call
  // would record an error several times. The lambda needs no captures because the mutex and the
  // list are static.
  static const bool added = wlog::add_logger(
      {wlog::kRuntimeId, wlog::kLevelError, [](std::uint16_t level, const char* text) {
         std::lock_guard<std::mutex> lock(mutex);
         if (level == wlog::kLevelError) lines->push_back(text);
       }});
  EXPECT_TRUE(added);
  size_t first = 0;
  {
    // The lock covers only the size and is released before the body runs: the logger takes the
    // same non-recursive mutex, so an error logged by the body would otherwise deadlock.
    std::lock_guard<std::mutex> lock(mutex);
    first = lines->size();
  }
  body();
  std::lock_guard<std::mutex> lock(mutex);
  // Returns only the tail: with 3 lines recorded earlier and 1 logged by the body, first is 3 and
  // the result holds one line.
  return std::vector<std::string>(lines->begin() + static_cast<std::ptrdiff_t>(first),
                                  lines->end());
}

TEST(Options, EmptySetAnswersDefaults) {
  const Options options;
  EXPECT_EQ(options.get("k"), "");
  EXPECT_EQ(options.get("k", "fallback"), "fallback");
  EXPECT_TRUE(options.get_bool("k", true));
  EXPECT_FALSE(options.has("k"));
  EXPECT_EQ(options.get_json("k"), nullptr);
  // A set made without text holds a JSON null, not an empty object, while Options("{}") prints as
  // "{}".
  EXPECT_EQ(options.str(), "null");
}

TEST(Options, ReadsStringValuesByKey) {
  const Options options(R"({"language":"english","empty":"","n":5})");
  EXPECT_EQ(options.get("language"), "english");
  EXPECT_EQ(options.get("language", "dutch"), "english");
  EXPECT_EQ(options["language"], "english");
  EXPECT_EQ(options[std::string("language")], "english");
  EXPECT_EQ(options.at("language"), "english");
  // An empty text is a present value, so get returns it instead of the default. get_bool differs:
  // it falls back to its default for an empty text.
  EXPECT_EQ(options.get("empty", "d"), "");
  EXPECT_EQ(options.get("missing", "d"), "d");
  EXPECT_EQ(options["missing"], "");
}

TEST(Options, GetBoolReadsTheAcceptedTruthTexts) {
  const std::vector<std::pair<std::string, bool>> truths = {
      {"true", true}, {"on", true},    {"yes", true},  {"1", true},
      {"True", true}, {"TRUE", false}, {"Yes", false}, {"false", false},
      {"0", false},   {"no", false},   {"off", false}, {"2", false},
  };
  for (const auto& [text, expected] : truths) {
    SCOPED_TRACE(text);
    Options options;
    options.add("flag", text);
    // The default passed is the opposite of the expected answer, so a get_bool that merely
    // returned its default would fail on each row.
    EXPECT_EQ(options.get_bool("flag", !expected), expected);
  }
  Options options;
  options.add("flag", "");
  EXPECT_TRUE(options.get_bool("flag", true));
  EXPECT_FALSE(options.get_bool("flag", false));
  EXPECT_TRUE(options.get_bool("missing", true));
}

TEST(Options, FlagsAndNumbersReadAsTheirTextForm) {
  const Options options(
      R"({"n":5,"neg":-2,"f":0.5,"t":true,"b":false,"s":"false","z":null,"l":[1],"o":{}})");
  EXPECT_TRUE(options.has("n"));
  ASSERT_NE(options.get_json("n"), nullptr);
  EXPECT_EQ(*options.get_json("n"), 5);
  struct Case {
    const char* key;
    std::string text;
  } const texts[] = {{"n", "5"}, {"neg", "-2"}, {"f", "0.5"}, {"t", "true"},
                     {"b", "false"}, {"s", "false"}, {"z", "dflt"}};
  for (const Case& c : texts) {
    EXPECT_EQ(options.get(c.key, "dflt"), c.text) << c.key;
    // The subscript takes no default, so the null under "z" reads as the empty text here and as
    // "dflt" in the line above.
    EXPECT_EQ(options[c.key], c.text == "dflt" ? "" : c.text) << c.key;
  }
  // A flag written as JSON means what its text means; a null is missing.
  EXPECT_TRUE(options.get_bool("t", false));
  EXPECT_FALSE(options.get_bool("b", true));
  EXPECT_FALSE(options.get_bool("s", true));
  // The number 5 reads as "5", which is not an accepted truth text, so the answer is false despite
  // the true default. The number 1 reads as "1" and is true.
  EXPECT_FALSE(options.get_bool("n", true));
  EXPECT_TRUE(Options(R"({"one":1})").get_bool("one", false));
  EXPECT_TRUE(options.get_bool("z", true));
  // A list or an object is no option value: a clear error naming it.
  EXPECT_EQ(zel::testing::message_of([&] { options.get("l"); }),
            "The option \"l\" must be a text, a flag or a number, not an array.");
  EXPECT_EQ(zel::testing::message_of([&] { options.get_bool("o", true); }),
            "The option \"o\" must be a text, a flag or a number, not an object.");
}

TEST(Options, AddInsertsOrReplaces) {
  Options options;
  options.add("k", "v");
  EXPECT_EQ(options.str(), R"({"k":"v"})");
  options.add("k", std::string("w"));
  options.add(std::string("a"), std::string("\xC3\xA9"));
  EXPECT_EQ(options.str(), "{\"a\":\"\xC3\xA9\",\"k\":\"w\"}");

  // The constructor accepts any JSON value, so a set can hold a list. Reads then find no key and
  // give defaults, but add has no object to insert into and raises.
  Options list("[1,2]");
  EXPECT_THROW(list.add("k", "v"), nlohmann::json::type_error);
  EXPECT_EQ(list.get("k", "d"), "d");
  EXPECT_FALSE(list.has("k"));
}

TEST(Options, TheInterfaceIgnoresAdditionsUnlessOverridden) {
  // Overrides the five pure virtual methods and leaves add alone, so the call below reaches the
  // base class's version.
  struct Fixed : IOptions {
    std::string get(const char*) const override { return "x"; }
    std::string get(const char*, std::string) const override { return "x"; }
    bool get_bool(const char*, bool d) const override { return d; }
    std::string str() const override { return "{}"; }
    bool has(const char*) const override { return false; }
  };
  Fixed fixed;
  IOptions& base = fixed;
  base.add("k", "v");
  EXPECT_FALSE(base.has("k"));

  Options options;
  IOptions& through_interface = options;
  // The literals convert to std::string and the call goes through the virtual add; the const char*
  // overloads of Options cannot be seen through the interface.
  through_interface.add("k", "v");
  EXPECT_EQ(options.get("k"), "v");
}

TEST(Options, CopiesShareAndClonesDoNot) {
  Options first(R"({"a":"1"})");
  Options copy = first;
  copy.add("b", "2");
  EXPECT_EQ(first.get("b"), "2");

  auto clone = first.clone();
  clone->add("c", "3");
  EXPECT_FALSE(first.has("c"));
  EXPECT_EQ(clone->get("a"), "1");
}

TEST(Options, ConstructionFromTextReadsTheFirstValue) {
  // Reading stops after the first value, so the second object is ignored.
  // convert_string_to_api_options gets the same text in a later test and must refuse it.
  EXPECT_EQ(Options(R"({"a":"1"} {"b":"2"})").str(), R"({"a":"1"})");
  EXPECT_EQ(Options("{}").str(), "{}");
  EXPECT_THROW(Options(""), nlohmann::json::parse_error);
  EXPECT_THROW(Options(nullptr), nlohmann::json::parse_error);
  EXPECT_THROW(Options(R"({"a":})"), nlohmann::json::parse_error);
}

TEST(Options, StreamOutputFollowsTheFieldWidth) {
  const Options options(R"({"b":"2","a":"1"})");
  std::ostringstream compact;
  compact << options;
  EXPECT_EQ(compact.str(), R"({"a":"1","b":"2"})");
  std::ostringstream pretty;
  pretty << std::setw(2) << options;
  EXPECT_EQ(pretty.str(), "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}");

  std::ostringstream through_pointer;
  // Depends on the overload for shared pointers to IOptions; the standard library's own operator
  // for shared_ptr would print an address.
  through_pointer << convert_string_to_api_options(R"({"x":"y"})");
  EXPECT_EQ(through_pointer.str(), R"({"x":"y"})");
}

TEST(Options, StrRejectsTextThatIsNotUtf8) {
  Options options;
  // The byte C3 opens a two-byte UTF-8 sequence whose second byte is absent. add stores it
  // unexamined, and the error comes only when the set is written as text.
  options.add("k", "\xC3");
  EXPECT_THROW(options.str(), nlohmann::json::type_error);
}

TEST(ForeachOption, VisitsTextFlagAndNumberValuesInKeyOrder) {
  std::vector<std::pair<std::string, std::string>> seen;
  const auto collect = [&seen](const std::string& k, const std::string& v) {
    seen.emplace_back(k, v);
  };
  // The keys are given out of order and must come back sorted. The list under "d" and the null
  // under "f" are skipped without an error, whereas get raises for a list.
  foreach_option(Options(R"({"c":"3","b":2,"a":"1","d":[1],"e":false,"f":null})"), collect);
  EXPECT_THAT(seen, ElementsAre(Pair("a", "1"), Pair("b", "2"), Pair("c", "3"), Pair("e", "false")));
  seen.clear();
  foreach_option(Options(), collect);
  EXPECT_TRUE(seen.empty());
}

TEST(ConvertStringToApiOptions, ParsesOneJsonValue) {
  // Inside zel the plain name testing means zel::testing, which is why GoogleTest's names carry a
  // leading ::. A check that fails inside the captured function prints into the captured text, so
  // it also breaks the empty-output check below.
  std::string out = testing::capture_stdout([] {
    const auto options = convert_string_to_api_options(R"({"language":"english"})");
    EXPECT_EQ(options->get("language"), "english");
    EXPECT_EQ(convert_string_to_api_options(std::string(R"({"a":"b"})"))->str(), R"({"a":"b"})");
  });
  EXPECT_EQ(out, "");
}

TEST(ConvertStringToApiOptions, NullAndEmptyTextGiveAnEmptySetSilently) {
  // Starts false so that the check below proves the call set it: an empty text counts as valid.
  bool valid = false;
  const std::string out = testing::capture_stdout([&valid] {
    EXPECT_EQ(convert_string_to_api_options(nullptr)->str(), "null");
    EXPECT_EQ(convert_string_to_api_options("", &valid)->str(), "null");
  });
  EXPECT_TRUE(valid);
  EXPECT_EQ(out, "");
}

TEST(ConvertStringToApiOptions, InvalidTextIsLoggedNotPrintedAndGivesAnEmptySet) {
  struct Case {
    std::string text;
    std::string logged;  // the start of the error line
  } const cases[] = {
      {R"({"a":})", R"(Invalid json stream:"{\"a\":}" (not JSON: )"},
      {R"({"a":"1"} {"b":"2"})", R"(Invalid json stream:"{\"a\":\"1\"} {\"b\":\"2\"}" (not JSON: )"},
      {"not json", R"(Invalid json stream:"not json" (not JSON: )"},
      {"[" + std::string(300, '[') + std::string(301, ']'),
       "Invalid json stream:\"" + std::string(40, '[') +
           "...\" (arrays and objects nest deeper than 256 levels, at byte 256)"},
  };
  // The last row nests 301 arrays. Its 257th opening bracket is the first past the limit and,
  // counting from 0, sits at byte 256; the excerpt keeps 40 bytes and adds dots.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool valid = true;
    std::string set_text;
    std::string out;
    // The two captures are nested so that a single call is checked for both its log lines and its
    // standard output.
    const std::vector<std::string> errors = errors_logged([&] {
      out = testing::capture_stdout(
          [&] { set_text = convert_string_to_api_options(c.text.c_str(), &valid)->str(); });
    });
    EXPECT_FALSE(valid);
    EXPECT_EQ(set_text, "null");
    // A library never writes to its host's standard output.
    EXPECT_EQ(out, "");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::StartsWith(c.logged));
    // The std::string overload must refuse the text too. Nothing is kept from a refused text, so
    // "a" is absent even in the second row, which starts with a complete object.
    EXPECT_FALSE(convert_string_to_api_options(c.text)->has("a"));
  }
}

// An object around 255 arrays has 256 levels and passes; around 256 arrays it has 257. The opening
// {"a": takes 5 bytes, so the last of those 256 brackets is at byte 5 + 255 = 260, and the 40-byte
// excerpt shows 35 brackets.
TEST(ParseOptionText, TakesOnlyAJsonObjectOfBoundedDepth) {
  struct Case {
    std::string text;
    std::string message;  // empty: accepted
  } const cases[] = {
      {R"({"language":"english"})", ""},
      {"", ""},
      {"{\"a\":" + std::string(255, '[') + std::string(255, ']') + "}", ""},
      {"{\"a\":" + std::string(256, '[') + std::string(256, ']') + "}",
       "Invalid option text (arrays and objects nest deeper than 256 levels, at byte 260): "
       "\"{\\\"a\\\":" + std::string(35, '[') + "...\""},
      {"[1,2]", "Invalid option text (a JSON array, not an object): \"[1,2]\""},
      {"42", "Invalid option text (a JSON number, not an object): \"42\""},
      {"\"x\"", "Invalid option text (a JSON string, not an object): \"\\\"x\\\"\""},
      {"null", "Invalid option text (a JSON null, not an object): \"null\""},
      {"{root_path:", "Invalid option text (not JSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    // Stays empty when nothing is raised, which is how the table marks an accepted text.
    std::string message;
    try {
      parse_option_text(c.text.c_str(), "option text");
    } catch (const Exception& e) {
      message = e.what();
    }
    // A table message ending in a space is only the start of the expected one, because the
    // parser's own wording follows. empty() comes first since back() on an empty string is
    // undefined.
    if (c.message.empty() || c.message.back() != ' ') {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_THAT(message, ::testing::StartsWith(c.message));
    }
  }
  // Kept out of the table because its std::string field cannot be built from a null pointer.
  EXPECT_EQ(parse_option_text(nullptr, "option text")->str(), "null");
  EXPECT_EQ(parse_option_text(R"({"b":1,"a":"x"})", "option text")->get("a"), "x");
}

}  // namespace
}  // namespace zel
