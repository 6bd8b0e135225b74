// Attribute values written in rules come back on the concepts as they were
// written: random texts of quotes, backslashes, separators, brackets and
// non-ASCII characters, written as quoted, triple-quoted and formatted
// values, in concept definitions and as conditions, are compiled through
// the C interface and run over a document, and every concept carries
// exactly the texts its rule wrote.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/domain_run_testutil.h"
#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "base/quoted_value.h"
#include "base/scratch_folder_testutil.h"
#include "engine/environment_testutil.h"

namespace zel {
namespace api {
namespace {

using nlohmann::json;

const std::string kMorvik = std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik";

using Record = ::zel::testing::ErrorRecord;

// The concepts of a result, by name: each one's attributes, key to values.
using Values = std::map<std::string, std::vector<std::string>>;
using Concepts = std::map<std::string, Values>;

Concepts concepts_of(const std::string& result) {
  Concepts found;
  const json document = json::parse(result);
  for (const json& sentence : document.at("sentences")) {
    for (const json& annotation : sentence.at(3)) {
      if (annotation.at(0) != 2 || annotation.at(3) == "Sentence") continue;
      Values& values = found[annotation.at(3).get<std::string>()];
      for (const auto& [key, list] : annotation.at(4).items()) {
        for (const json& value : list) values[key].push_back(value.get<std::string>());
      }
    }
  }
  return found;
}

// Compiles the domain folder and runs it over the text, formatted values
// resolved by the sample plugin's "echo" (which answers the format as it
// receives it); returns the result JSON, or "" with a failure.
std::string compile_and_run(const std::filesystem::path& folder, const std::string& text) {
  Record e;
  const std::string output = (folder / "domain.dom").string();
  const std::string compile =
      json{{"domains", folder.string()}, {"output_file", output}}.dump();
  const char* report = zel_api_compile_domain(compile.c_str(), compile.size(), &e);
  EXPECT_EQ(e.code, 0) << e.text();
  if (report == nullptr) return "";
  const json verdict = json::parse(report);
  EXPECT_EQ(verdict.at("return"), true) << report;
  if (verdict.at("return") != true) return "";

  zel::testing::ScopedEnvironment env;
  env.set("KAVERO_PLUGIN_DIR", std::string(KAVERO_BINARY_DIR) + "/testdata/plugins");
  return zel::testing::run_domain(
      json{{"root_path", folder.string()}, {"morvik", kMorvik}}.dump(),
      json{{"language", "english"}, {"resolve_formated_attribute_function", "::sample::x::echo"}}
          .dump(),
      output, text);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(AttributeValues, AValueEndingInAnEscapedBackslashKeepsTheNextAttribute) {
  zel::testing::ScratchFolder folder;
  write_file(folder.path() / "rules.kav",
             "rule:{ \"London\" } = Xx@(a=\"a\\\\\", b=\"c\", t=\"\"\"x;y\"\"\", p=/a;b/);\n"
             "rule:{ Xx@(a=\"a\\\\\", t=\"x;y\") } = Hit;\n"
             "rule:{ Xx@(t=\"\"\"x;y\"\"\") } = TripleHit;\n"
             "lexicon:{ Paris } = Lx@(a=\"a\\\\\", b=\"c;d\");\n");
  write_file(folder.path() / "domain.dom_info", R"({"concepts":".*"})");
  const Concepts found = concepts_of(compile_and_run(folder.path(), "I like London and Paris."));
  ASSERT_EQ(found.count("Xx"), 1u);
  EXPECT_EQ(found.at("Xx"),
            (Values{{"a", {"a\\"}}, {"b", {"c"}}, {"p", {"/a;b/"}}, {"t", {"x;y"}}}));
  EXPECT_EQ(found.count("Hit"), 1u);
  EXPECT_EQ(found.count("TripleHit"), 1u);
  ASSERT_EQ(found.count("Lx"), 1u);
  EXPECT_EQ(found.at("Lx"), (Values{{"a", {"a\\"}}, {"b", {"c;d"}}}));
}

// Texts made of pieces that the quoting, the attribute separators, the
// formatted values' braces and the UTF-8 reading all have to get right.
class RandomTexts {
 public:
  explicit RandomTexts(unsigned seed) : random_(seed) {}

  std::string next() {
    static const std::vector<std::string> pieces = {
        "a", "Z", " ", "\"", "\\", "\\\\", "\\\"", "\"\"", ";", ",", "=", "[", "]", "(",
        ")", "{", "}", "/", "@", "f", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string text;
    const int length = 1 + static_cast<int>(random_() % 10);
    for (int k = 0; k < length; ++k) text += pieces[random_() % pieces.size()];
    return text;
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }

 private:
  std::mt19937 random_;
};

// A value of a rule: the text it writes and the text the concept carries.
struct Written {
  std::string source;
  std::string expected;
};

// Braces in a formatted value's text are doubled, so that only the
// variable at its end is filled in.
std::string doubled_braces(const std::string& text) {
  std::string doubled;
  for (char c : text) {
    if (c == '{' || c == '}') doubled += c;
    doubled += c;
  }
  return doubled;
}

// A triple-quoted value ends at the first three quotes in a row, so its
// text holds none and does not end in a quote.
bool can_be_triple_quoted(const std::string& text) {
  return text.find("\"\"\"") == std::string::npos && text.back() != '"';
}

Written write_value(RandomTexts& random) {
  const std::string text = random.next();
  switch (random.below(5)) {
    case 0:
      if (can_be_triple_quoted(text)) return {"\"\"\"" + text + "\"\"\"", text};
      break;
    case 1: {
      const std::string format = doubled_braces(text) + " {capture.stem}";
      return {"f" + quote_attribute_value(format), format};
    }
    case 2: {
      const std::string format = doubled_braces(text) + " {capture.stem}";
      if (format.find("\"\"\"") == std::string::npos) {
        return {"f\"\"\"" + format + "\"\"\"", format};
      }
      break;
    }
    default:
      break;
  }
  return {quote_attribute_value(text), text};
}

// A condition that the text holds, quoted or, where the text allows it,
// triple-quoted.
std::string condition_value(RandomTexts& random, const std::string& text) {
  if (can_be_triple_quoted(text) && random.below(2) == 0) return "\"\"\"" + text + "\"\"\"";
  return quote_attribute_value(text);
}

TEST(AttributeValues, RandomValuesComeBackAsWritten) {
  constexpr int kConcepts = 20;
  constexpr int kValues = 100;
  constexpr int kDefined = 10;
  RandomTexts random(9102);
  std::string rules;
  std::string conditions;
  std::string definitions;
  std::string text;
  std::map<std::string, Values> expected;
  for (int c = 0; c < kConcepts; ++c) {
    // A word of its own for each concept: "qa", "qb", ...
    const std::string word = std::string("q") + static_cast<char>('a' + c);
    const std::string name = "Value" + std::to_string(c);
    text += word + " ";
    Values& values = expected[name];
    std::string list;
    std::string tested;
    for (int v = 0; v < kValues; ++v) {
      const Written value = write_value(random);
      const std::string key = "k" + std::to_string(v);
      list += (v == 0 ? "" : ", ") + key + "=" + value.source;
      tested += (v == 0 ? "" : ", ") + key + "=" + condition_value(random, value.expected);
      values[key].push_back(value.expected);
    }
    rules += "rule:{ \"" + word + "\" } = " + name + "@(" + list + ");\n";
    // A condition on every value holds; one on a value the concept does
    // not carry does not.
    conditions += "rule:{ " + name + "@(" + tested + ") } = Hit" + std::to_string(c) + ";\n";
    conditions += "rule:{ " + name + "@(k0=" +
                  quote_attribute_value(values["k0"].front() + "\\") + ") } = Miss" +
                  std::to_string(c) + ";\n";
    std::string defined;
    for (int d = 0; d < kDefined; ++d) {
      const Written value = write_value(random);
      const std::string key = "d" + std::to_string(d);
      defined += (d == 0 ? "" : ", ") + key + "=" + value.source;
      values[key].push_back(value.expected);
    }
    definitions += "on " + name + " :{ attributes=@(" + defined + ") };\n";
  }
  zel::testing::ScratchFolder folder;
  write_file(folder.path() / "rules.kav", definitions + rules + conditions);
  write_file(folder.path() / "domain.dom_info", R"({"concepts":".*"})");

  const Concepts found = concepts_of(compile_and_run(folder.path(), text));
  for (int c = 0; c < kConcepts; ++c) {
    const std::string name = "Value" + std::to_string(c);
    SCOPED_TRACE(name);
    ASSERT_EQ(found.count(name), 1u);
    const Values& carried = found.at(name);
    for (const auto& [key, values] : expected.at(name)) {
      EXPECT_EQ(carried.count(key) == 0 ? std::vector<std::string>() : carried.at(key), values)
          << key;
    }
    EXPECT_EQ(carried.size(), expected.at(name).size());
    EXPECT_EQ(found.count("Hit" + std::to_string(c)), 1u);
    EXPECT_EQ(found.count("Miss" + std::to_string(c)), 0u);
  }
}

}  // namespace
}  // namespace api
}  // namespace zel
