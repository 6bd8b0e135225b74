// What compiles must load: sources generated at random (fixed seeds) from
// the pieces of the rule language, with texts of many scripts in lexicon
// entries, canonical forms and attribute values, are compiled through the
// C interface as a host compiles them; every one that compiles is loaded
// by a host's engine and run over a text that holds its words.

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "api/test_language_host_testutil.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using zel::testing::ErrorRecord;

// Words of one to four bytes a character, with and without combining
// marks; none holds a character the entry or literal syntax reads.
const std::vector<std::string> kWords = {
    "alpha",     "Beta",        "gamma",    "caf\xC3\xA9",      "Z\xC3\xBCrich",
    "Gen\xC3\xA8ve", "na\xC3\xAFve", "stra\xC3\x9F" "e", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
    "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xE6\x9D\xB1\xE4\xBA\xAC",
    "\xF0\x9F\x98\x80", "e\xCC\x81t\xC3\xA9",  "\xC3\x85land", "delta"};

const std::vector<std::string> kNames = {"City", "Person", "Place", "Word2", "Name_x"};

// One generated source and the text to run it over.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  std::string source() {
    std::string text;
    const int statements = between(1, 6);
    for (int i = 0; i < statements; ++i) text += statement();
    return text;
  }

  // The words the source used, each once, in the order of first use.
  std::string text() const {
    std::string text;
    for (const std::string& word : used_) text += word + " ";
    return text + "and the end.";
  }

 private:
  int between(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
  }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(between(0, static_cast<int>(from.size()) - 1))];
  }

  std::string word() {
    const std::string& chosen = pick(kWords);
    if (std::find(used_.begin(), used_.end(), chosen) == used_.end()) used_.push_back(chosen);
    return chosen;
  }

  std::string name() {
    const std::string& chosen = pick(kNames);
    defined_.insert(chosen);
    return chosen;
  }

  // An annotation's attributes, or nothing.
  std::string attributes() {
    switch (between(0, 2)) {
      case 0: return "";
      case 1: return "@(k=\"" + word() + "\")";
      default: return "@(k=\"" + word() + " " + word() + "\", n=\"1\")";
    }
  }

  std::string entry() {
    switch (between(0, 5)) {
      case 0: return word();
      case 1: return word() + " " + word();
      case 2: return word() + ":" + word();
      case 3: return word() + ":" + word() + " " + word();
      case 4: return "(" + word() + "|" + word() + ")";
      default: return word() + "(s)?";
    }
  }

  std::string lexicon() {
    static const std::vector<std::string> inputs = {
        "", "(input=\"stem\")", "(input=\"literal\")", "(input=\"normalized_literal\")"};
    std::string text = "lexicon:" + pick(inputs) + "{ ";
    const int entries = between(1, 4);
    for (int i = 0; i < entries; ++i) text += (i == 0 ? "" : ", ") + entry();
    return text + " } = " + name() + attributes() + ";\n";
  }

  std::string token() {
    switch (between(0, 4)) {
      case 0: return "<\"" + word() + "\">";
      case 1: return "<'" + word() + "'>";
      case 2: return "<\"" + word() + "\">?";
      case 3: return "(<\"" + word() + "\"> | <'" + word() + "'>)";
      default: {
        if (defined_.empty()) return "<\"" + word() + "\">";
        std::vector<std::string> names(defined_.begin(), defined_.end());
        return pick(names);
      }
    }
  }

  std::string rule() {
    std::string body;
    const int tokens = between(1, 3);
    for (int i = 0; i < tokens; ++i) body += token() + " ";
    if (between(0, 3) == 0) body = "{ " + body + "} = Sub ";
    return "rule:{ " + body + "} = " + name() + attributes() + ";\n";
  }

  std::string statement() {
    switch (between(0, 4)) {
      case 0:
      case 1: return lexicon();
      case 2: return rule();
      case 3: {
        const std::string variable = "v" + std::to_string(variables_++) + "x";
        return "define:" + variable + " = <\"" + word() + "\">;\nrule:{ ${" + variable + "} " +
               token() + " } = " + name() + ";\n";
      }
      default: return "namespace ns" + std::to_string(between(0, 9)) + " {\n" + lexicon() +
                      rule() + "}\n";
    }
  }

  std::mt19937 random_;
  std::vector<std::string> used_;
  std::set<std::string> defined_;
  int variables_ = 0;
};

// A host of the test language that runs compiled domains.
class Host {
 public:
  // Loads the compiled domain, runs it over the text and releases it; the
  // first error, or "".
  std::string run(const std::string& dom, const std::string& text) {
    ErrorRecord e;
    zel_object* domain = zel_api_load_domain(host_.engine(), dom.c_str(), nullptr, 0, &e);
    std::string failure = e.code != 0 ? "load: " + e.text() : std::string();
    zel_object* result = nullptr;
    if (domain != nullptr) {
      result = zel_api_analyze_document(host_.analyzer(), text.data(), text.size(), nullptr, 0, &e);
      if (failure.empty() && e.code != 0) failure = "analyze: " + e.text();
    }
    if (result != nullptr) {
      zel_api_domain_process(domain, result, &e);
      if (failure.empty() && e.code != 0) failure = "process: " + e.text();
      size_t length = 0;
      const char* printed = zel_api_get_result_json_buffer(result, &length, &e);
      if (failure.empty() && (printed == nullptr || e.code != 0)) failure = "print: " + e.text();
    }
    if (result != nullptr) zel_api_dec_ref(result, nullptr);
    if (domain != nullptr) zel_api_dec_ref(domain, nullptr);
    zel_api_engine_release_domain(host_.engine(), dom.c_str(), dom.size(), nullptr);
    return failure;
  }

  bool ready() const { return host_.engine() != nullptr && host_.analyzer() != nullptr; }

 private:
  zel::testing::TestLanguageHost host_;
};

TEST(CompiledSourcesLoad, EverySourceThatCompilesLoadsAndRuns) {
  const zel::testing::ScratchFolder scratch;
  Host host;
  ASSERT_TRUE(host.ready());
  int compiled = 0;
  constexpr std::uint32_t kCases = 200;
  for (std::uint32_t seed = 1; seed <= kCases; ++seed) {
    Generator generator(seed);
    const std::string source = generator.source();
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + source);
    const std::string folder = "s" + std::to_string(seed);
    const fs::path file = scratch.write(folder + "/a.kav", source);
    const std::string dom = scratch.str(folder + "/d.dom");
    const std::string options = json{{"input_files", file.string()},
                                     {"output_file", dom},
                                     {"threads", seed % 2 == 0 ? "1" : "4"}}
                                    .dump();
    ErrorRecord e;
    const char* report = zel_api_compile_domain(options.c_str(), options.size(), &e);
    ASSERT_EQ(e.code, 0) << e.text();
    ASSERT_NE(report, nullptr);
    const json verdict = json::parse(report);
    if (!verdict.value("return", false)) continue;
    ++compiled;
    EXPECT_EQ(host.run(dom, generator.text()), "") << verdict.dump();
  }
  // The generator writes sources that compile, most of the time.
  EXPECT_GT(compiled, static_cast<int>(kCases) * 3 / 4);
}

}  // namespace
}  // namespace compiler
}  // namespace zel
