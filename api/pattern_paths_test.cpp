// One pattern means the same wherever the rule language takes it: the same
// patterns run through a literal of a rule, an attribute condition of a
// rule and an output filter, over the same words, and each takes exactly
// the words its row expects.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/domain_run_testutil.h"
#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "api/output_concept_filter.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace api {
namespace {

using nlohmann::json;

const std::string kMorvik = std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik";

// The words of the document; each is one token of the analysis.
const std::vector<std::string> kWords = {
    "Z\xC3\xBCrich",   // Zürich
    "Zurich",          //
    "Z\xC3\x9Crich",   // ZÜrich
    "Zrich",           //
    "Zuurich",         //
    "z\xC3\xBCrich",   // zürich
    "Z\xC3\x9CRICH",   // ZÜRICH
    "\xC3\xA9",        // é
    "\xC3\x89",        // É
    "\xC3\xBE",        // þ
    "\xC3\x80",        // À
    "e",               //
    "\xC3\x97",        // ×
    "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",  // Москва
    "Moskva",          //
    "a",               //
    "b",               //
    "k",               //
    "K",               //
    "\xE2\x84\xAA",    // the Kelvin sign
    ",",               //
    "|",               //
    "-",               //
    "0",               //
};

struct Row {
  const char* name;
  std::string pattern;
  std::set<std::string> matching;
  // Whether a literal takes the pattern's syntax: case folding is taken
  // by conditions and filters only (a literal is written as it matches).
  bool in_literal = true;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"non-ASCII member", "Z[\xC3\xBC]rich", {"Z\xC3\xBCrich"}},
      {"non-ASCII range", "[\xC3\xA0-\xC3\xBE]", {"\xC3\xA9", "\xC3\xBE"}},
      {"any character", "Z.rich", {"Z\xC3\xBCrich", "Zurich", "Z\xC3\x9Crich"}},
      {"negated class", "Z[^a-z]rich", {"Z\xC3\xBCrich", "Z\xC3\x9Crich"}},
      {"negated non-ASCII class", "[^a-z\xC3\x80-\xC3\xBF]", {",", "|", "-", "0", "K", "\xE2\x84\xAA"}},
      {"code point escape", "Z\\u00fcrich", {"Z\xC3\xBCrich"}},
      {"code point escapes in a range", "([\\u0400-\\u04FF])+",
       {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"}},
      {"escaped bracket in a class", "[\\x5D|]", {"|"}},
      {"range from an escaped dash", "[\\--0]", {"-", "0"}},
      {"comma in a class", "[a,b]", {"a", ",", "b"}},
      {"comma in a group", "(a|,)", {"a", ","}},
      {"folded word", "(?i)Z\xC3\xBCRICH", {"Z\xC3\xBCrich", "Z\xC3\x9Crich", "z\xC3\xBCrich", "Z\xC3\x9CRICH"}, false},
      {"folded range", "(?i)[\xC3\xA0-\xC3\xBE]", {"\xC3\xA9", "\xC3\x89", "\xC3\xBE", "\xC3\x80"},
       false},
      {"folded Kelvin sign", "(?i)[k]", {"k", "K", "\xE2\x84\xAA"}, false},
  };
  return table;
}

// The word as a literal that matches it alone: signs escaped.
std::string literal_of(const std::string& word) {
  std::string out;
  for (char c : word) {
    const bool sign = static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c));
    if (sign) out += '\\';
    out += c;
  }
  return out;
}

// The source: every word is a concept Word carrying its text; row i's
// pattern is the literal of rule Lit<i> and the condition of rule Cond<i>.
std::string rules() {
  std::string source;
  for (const std::string& word : kWords) {
    source += "rule:{ <\"" + literal_of(word) + "\"> } = Word@(text=\"" + word + "\");\n";
  }
  for (std::size_t i = 0; i < rows().size(); ++i) {
    const Row& row = rows()[i];
    if (row.in_literal) {
      source += "rule:{ <\"" + row.pattern + "\"> } = Lit" + std::to_string(i) + ";\n";
    }
    source += "rule:{ Word@(text=/" + row.pattern + "/) } = Cond" + std::to_string(i) + ";\n";
  }
  return source;
}

// The words each concept of the result covers, by concept name: a concept
// covers the token that has its offsets.
std::map<std::string, std::set<std::string>> covered_words(const std::string& result) {
  std::map<std::string, std::set<std::string>> found;
  const json document = json::parse(result);
  for (const json& sentence : document.at("sentences")) {
    std::map<std::pair<int, int>, std::string> tokens;
    for (const json& item : sentence.at(3)) {
      if (item.at(0) == 3) tokens[{item.at(1), item.at(2)}] = item.at(3);
    }
    for (const json& item : sentence.at(3)) {
      if (item.at(0) != 2 || item.at(3) == "Sentence") continue;
      const auto token = tokens.find({item.at(1), item.at(2)});
      const std::string text = token == tokens.end() ? "(no single token)" : token->second;
      found[item.at(3).get<std::string>()].insert(text);
    }
  }
  return found;
}

TEST(PatternPaths, LiteralsConditionsAndFiltersTakeTheSameWords) {
  zel::testing::ScratchFolder folder;
  std::ofstream(folder.path() / "rules.kav", std::ios::binary) << rules();
  std::ofstream(folder.path() / "domain.dom_info", std::ios::binary) << R"({"concepts":".*"})";

  zel::testing::ErrorRecord e;
  const std::string output = (folder.path() / "domain.dom").string();
  const std::string compile =
      json{{"domains", folder.path().string()}, {"output_file", output}}.dump();
  const char* report = zel_api_compile_domain(compile.c_str(), compile.size(), &e);
  ASSERT_EQ(e.code, 0) << e.text();
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(json::parse(report).at("return"), true) << report;

  std::string text;
  for (const std::string& word : kWords) text += word + " ";
  const std::string result = zel::testing::run_domain(
      json{{"root_path", folder.path().string()}, {"morvik", kMorvik}}.dump(),
      json{{"language", "english"}}.dump(), output, text);
  ASSERT_FALSE(result.empty());
  auto found = covered_words(result);
  ASSERT_EQ(found["Word"], std::set<std::string>(kWords.begin(), kWords.end()))
      << "every word must be one token with its concept";

  for (std::size_t i = 0; i < rows().size(); ++i) {
    const Row& row = rows()[i];
    SCOPED_TRACE(std::string(row.name) + ": " + row.pattern);
    if (row.in_literal) {
      EXPECT_EQ(found["Lit" + std::to_string(i)], row.matching) << "literal";
    }
    EXPECT_EQ(found["Cond" + std::to_string(i)], row.matching) << "condition";
    const kavero::Filter filter(row.pattern);
    std::set<std::string> filtered;
    for (const std::string& word : kWords) {
      if (filter.filter->has(word)) filtered.insert(word);
    }
    EXPECT_EQ(filtered, row.matching) << "output filter";
  }
}

}  // namespace
}  // namespace api
}  // namespace zel
