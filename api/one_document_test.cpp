// One text analysed as a single document gives, token for token, reading
// for reading and concept for concept, the results recorded in
// api/testdata: the result JSON and the internal JSON (every concept with
// its flags, and the lookup streams) with the sample domain, and the result
// JSON without the tagger (tokens keep several readings). The files were
// recorded with the kavero-analyze tool before the document model was made
// smaller, so any change of what the model holds or derives shows here.
//
// The text repeats the sample text and adds the tokenizer's harder cases:
// abbreviations, measurements and currencies, a URL, a mail address, a
// hashtag, text beyond ASCII, contractions and possessives, a compound, words
// the lexicon does not know, upper-case names and a header line.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kTool = fs::path(KAVERO_BINARY_DIR) / "bin" / "kavero-analyze";
const fs::path kMorvik = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language" / "morvik";
const fs::path kSampleDomain = fs::path(KAVERO_SOURCE_DIR) / "samples" / "domain";
const fs::path kTestData = fs::path(KAVERO_SOURCE_DIR) / "api" / "testdata";

// Runs the tool with the arguments (a shell text) and returns its standard
// output; a failed run fails the test with its messages.
std::string run_tool(const testing::ScratchFolder& scratch, const std::string& arguments) {
  const fs::path out = scratch.path() / "stdout.txt";
  const fs::path err = scratch.path() / "stderr.txt";
  const std::string command = "'" + kTool.string() + "' " + arguments + " > '" + out.string() +
                              "' 2> '" + err.string() + "' < /dev/null";
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << testing::read_file(err);
  return testing::read_file(out);
}

// Where two result texts first differ, item by item: the sentence, the
// annotation of its list and both versions of it (or of the whole part
// that differs when the two are not both sentences of items).
std::string first_difference(const std::string& expected, const std::string& actual) {
  const json want = json::parse(expected, nullptr, false);
  const json got = json::parse(actual, nullptr, false);
  if (want.is_discarded() || got.is_discarded()) return "the output is no JSON";
  std::ostringstream out;
  const json& want_sentences = want["sentences"];
  const json& got_sentences = got["sentences"];
  for (size_t s = 0; s < want_sentences.size() && s < got_sentences.size(); ++s) {
    if (want_sentences[s] == got_sentences[s]) continue;
    const json& want_items = want_sentences[s][3];
    const json& got_items = got_sentences[s][3];
    for (size_t i = 0; i < want_items.size() && i < got_items.size(); ++i) {
      if (want_items[i] == got_items[i]) continue;
      out << "sentence " << s << ", item " << i << ": expected " << want_items[i].dump()
          << ", got " << got_items[i].dump();
      return out.str();
    }
    out << "sentence " << s << ": expected " << want_sentences[s].dump() << ", got "
        << got_sentences[s].dump();
    return out.str();
  }
  if (want_sentences.size() != got_sentences.size()) {
    out << "expected " << want_sentences.size() << " sentences, got " << got_sentences.size();
    return out.str();
  }
  for (const auto& [key, value] : want.items()) {
    if (got.value(key, json()) != value) {
      out << "\"" << key << "\": expected " << value.dump() << ", got "
          << got.value(key, json()).dump();
      return out.str();
    }
  }
  return "the texts differ in their bytes only";
}

TEST(OneDocument, GivesTheRecordedTokensReadingsAndConcepts) {
  testing::ScratchFolder scratch;
  // The compiled domain goes beside a copy of its description.
  const fs::path domain = scratch.path() / "domain";
  fs::create_directories(domain);
  fs::copy_file(kSampleDomain / "domain.dom_info", domain / "domain.dom_info");
  const std::string text = "'" + (kTestData / "one_document.txt").string() + "'";
  const std::string common = "--morvik '" + kMorvik.string() + "' --split none --quiet ";
  run_tool(scratch, common + "--compile '" + kSampleDomain.string() + "' --compile-output '" +
                        (domain / "domain.dom").string() + "' " + text);
  const std::string with_domain = common + "--domain '" + (domain / "domain.dom").string() + "' ";

  const struct {
    const char* name;
    std::string arguments;
    const char* expected;
  } kCases[] = {
      {"result JSON", with_domain, "one_document.result.json"},
      {"internal JSON", with_domain + "--internal", "one_document.internal.json"},
      {"result JSON without the tagger", with_domain + "--options '{\"hmm\": \"false\"}'",
       "one_document.untagged.json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string expected = testing::read_file(kTestData / c.expected);
    ASSERT_FALSE(expected.empty()) << c.expected;
    const std::string actual = run_tool(scratch, c.arguments + " " + text);
    // One line: the whole text is one document.
    EXPECT_EQ(actual.find('\n'), actual.size() - 1);
    if (actual != expected) ADD_FAILURE() << first_difference(expected, actual);
  }
}

}  // namespace
}  // namespace zel
