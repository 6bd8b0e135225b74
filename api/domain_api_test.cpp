// The C interface's domain, compilation, language-identification, filter,
// version and pipeline functions, called as a host calls them.

#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "api/named_dependency_testutil.h"
#include "api/result_texts.h"
#include "base/scratch_folder_testutil.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace api {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The build defines KAVERO_BINARY_DIR. Tests take demo.dom and english.tokenizer from this folder,
// and DomainInfo compares a full path against it, so the form of the path matters.
const std::string kMorvik = std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik";

using Record = ::zel::testing::ErrorRecord;

// Handles released at the end of a test.
class Services : public ::testing::Test {
 protected:
  // Handles go in the reverse of the order they were kept, so results, domains and analyzers are
  // released before the engine that made them. This body runs before any member is destroyed, so
  // folder_ still exists while the handles are released.
  ~Services() override {
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) zel_api_dec_ref(*it, nullptr);
  }
  // A null handle is passed through but not stored, so a test can wrap a call that may fail and
  // still assert on what it returned.
  zel_object* keep(zel_object* h) {
    if (h != nullptr) handles_.push_back(h);
    return h;
  }
  // The engine is made on the first call and shared by the rest of the test. As googletest builds
  // a new fixture for each test, no engine is carried from one test to another.
  zel_object* engine() {
    if (engine_ == nullptr) {
      Record e;
      const std::string options =
          json{{"root_path", std::string(KAVERO_BINARY_DIR) + "/testdata/language"},
               {"morvik", kMorvik}}
              .dump();
      engine_ = keep(zel_api_get_engine(options.c_str(), options.size(), &e));
      EXPECT_EQ(e.code, 0) << e.text();
    }
    return engine_;
  }
  // Each call makes its own analyzer. Analyzer and result both go to keep(), so a caller must not
  // release the handle it gets.
  zel_object* analyse(const std::string& text) {
    Record e;
    zel_object* a = keep(zel_api_get_analyzer(engine(), R"({"language":"english"})", 0, &e));
    zel_object* r = keep(zel_api_analyze_document(a, text.data(), text.size(), nullptr, 0, &e));
    EXPECT_EQ(e.code, 0) << e.text();
    return r;
  }
  // The text analysed and run through the demo domain; null (with a
  // failure recorded) when that does not work.
  zel_object* demo_result(const std::string& text) {
    Record e;
    zel_object* domain = keep(zel_api_load_domain(engine(), "demo", nullptr, 0, &e));
    EXPECT_NE(domain, nullptr) << e.text();
    zel_object* result = analyse(text);
    if (domain == nullptr || result == nullptr) return nullptr;
    // Processing answers with the very handle it was given: the domain works on the result in
    // place, and no second handle has to be kept.
    EXPECT_EQ(zel_api_domain_process(domain, result, &e), result) << e.text();
    return e.code == 0 ? result : nullptr;
  }
  // Returns a copy, so that a test can hold the JSON from before a call and compare it with the
  // JSON after. The "(null)" text makes a missing result fail the comparison instead of building a
  // string from a null pointer.
  static std::string result_json(zel_object* result) {
    Record e;
    size_t length = 0;
    const char* text = zel_api_get_result_json_buffer(result, &length, &e);
    EXPECT_EQ(e.code, 0) << e.text();
    return text == nullptr ? std::string("(null)") : std::string(text, length);
  }

  zel::testing::ScratchFolder folder_;

 private:
  // In order of creation, which the destructor relies on.
  std::vector<zel_object*> handles_;
  // The same handle is also in handles_, which is what releases it; releasing this one as well
  // would drop the reference twice.
  zel_object* engine_ = nullptr;
};

using ConceptList = int (*)(const char*, char*, int*, zel_exception*);

// Both list functions have one signature, so one table drives them. The size going in must be
// greater than a count that allows one separator per name: for A and B the comma form counts 2 + 2
// = 4, so 4 is refused with 5 reported, and 5 succeeds with the true length 3. The JSON form
// counts 2 + 4 + 4 = 10, so it needs 11 and writes 9.
TEST_F(Services, ConceptListsOfCompiledDomains) {
  const std::string two = (folder_.path() / "two.dom").string();
  // The source names B before A while the expected lists have A first, so the cases also pin the
  // order of the names.
  kavero::testing::write_compiled_domain("capture B A\n", two);
  const std::string none = (folder_.path() / "none.dom").string();
  kavero::testing::write_compiled_domain("", none);
  // A name that JSON must escape.
  const std::string odd = (folder_.path() / "odd.dom").string();
  // The name is three characters, Q, a backslash and x. Quoted for JSON it becomes six, so the
  // array form counts 2 + 6 + 1 = 9 and needs 10, where the comma form counts 3 + 1 = 4 and needs
  // 5.
  kavero::testing::write_compiled_domain("capture Q\\x\n", odd);

  struct Case {
    const char* form;
    ConceptList list;
    std::string domain;
    // The capacity the host claims, which may be less than the real buffer of 32 bytes.
    int size;
    int answer;
    // After an answer of 1 this is the length written, without the terminator; after an answer of
    // 0 it is the size to come back with.
    int size_after;
    std::string text;  // written when the answer is 1
  };
  const ConceptList comma = zel_api_get_domain_concept_list;
  const ConceptList array = zel_api_get_domain_concepts;
  const std::vector<Case> cases = {
      {"comma", comma, two, 4, 0, 5, ""},
      {"comma", comma, two, 5, 1, 3, "A,B"},
      {"json", array, two, 10, 0, 11, ""},
      {"json", array, two, 11, 1, 9, R"(["A","B"])"},
      {"comma", comma, none, 1, 1, 0, ""},
      {"comma", comma, none, 0, 0, 1, ""},
      {"json", array, none, 2, 0, 3, ""},
      {"json", array, none, 3, 1, 2, "[]"},
      // The count is of the escaped text.
      {"json", array, odd, 9, 0, 10, ""},
      {"json", array, odd, 10, 1, 8, R"(["Q\\x"])"},
      {"comma", comma, odd, 4, 0, 5, ""},
      {"comma", comma, odd, 5, 1, 3, "Q\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + c.domain + " " + std::to_string(c.size));
    // The filler shows what was written: a refused call must leave the first '#', and a text
    // without its terminator would run on into the filler and fail the comparison.
    std::vector<char> buffer(32, '#');
    int size = c.size;
    Record e;
    EXPECT_EQ(c.list(c.domain.c_str(), buffer.data(), &size, &e), c.answer);
    EXPECT_EQ(e.code, 0) << e.text();
    EXPECT_EQ(size, c.size_after);
    if (c.answer == 1) {
      EXPECT_EQ(std::string(buffer.data(), strnlen(buffer.data(), buffer.size())), c.text);
    } else {
      EXPECT_EQ(buffer[0], '#');
    }
    // The JSON form parses.
    if (c.answer == 1 && std::string(c.form) == "json") {
      EXPECT_TRUE(json::parse(c.text).is_array());
    }
  }

  for (ConceptList list : {comma, array}) {
    std::vector<char> buffer(8, '#');
    Record e;
    // A null size answers 0 at once.
    EXPECT_EQ(list(two.c_str(), buffer.data(), nullptr, &e), 0);
    // The functions test for a null size before they enter the guard, so this is an answer of 0
    // without an error, unlike the missing domain below.
    EXPECT_EQ(e.code, 0);
    // A domain that does not exist: 0, buffer and size untouched.
    int size = 8;
    const std::string missing = (folder_.path() / "missing.dom").string();
    EXPECT_EQ(list(missing.c_str(), buffer.data(), &size, &e), 0);
    EXPECT_EQ(e.code, 1) << e.text();
    EXPECT_EQ(size, 8);
    EXPECT_EQ(buffer[0], '#');
  }
}

TEST_F(Services, DomainInfo) {
  Record e;
  zel_object* domain = keep(zel_api_load_domain(engine(), "demo", nullptr, 0, &e));
  ASSERT_NE(domain, nullptr) << e.text();
  const char* info = zel_api_domain_info(domain, &e);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(e.code, 0) << e.text();
  // The domain was loaded by the short name "demo", yet its information gives the full path of the
  // file that the name resolved to.
  EXPECT_EQ(json::parse(info)["dom"]["run_order"], json::array({kMorvik + "/demo.dom"})) << info;

  Record failed;
  // On failure this function falls back to an empty text and not to null, so a host may read the
  // answer without a null test and must look at the error record to see the failure.
  info = zel_api_domain_info(nullptr, &failed);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info, "");
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.text(), "Domain has not been initialized.");
}

TEST_F(Services, CompilationReturnsTheReport) {
  folder_.write("good/a.kav", "rule:{ <\"Alice\"> } = Person;\n");
  // The closing '>' is missing, which makes this source fail to parse.
  const fs::path bad = folder_.write("bad/a.kav", "rule:{ <\"Alice\" } = Person;\n");
  Record e;
  std::string options = json{{"domains", folder_.str("good")}}.dump();
  const char* report = zel_api_compile_domain(options.data(), options.size(), &e);
  ASSERT_NE(report, nullptr) << e.text();
  EXPECT_EQ(e.code, 0) << e.text();
  EXPECT_EQ(json::parse(report), json::parse(R"({"return":true,"sink":{}})"));
  EXPECT_TRUE(fs::exists(folder_.path() / "good" / "domain.dom"));

  options = json{{"domains", folder_.str("bad")}}.dump();
  // This call refills the text that the first report pointer leads to, which is why the first
  // report is parsed before it.
  report = zel_api_compile_domain(options.data(), options.size(), &e);
  ASSERT_NE(report, nullptr) << e.text();
  const json failed = json::parse(report);
  // A source that does not compile is no failure of the call: a report still comes back, with
  // "return" false and the messages in "sink" under the path of the source.
  EXPECT_EQ(failed["return"], false);
  EXPECT_TRUE(failed["sink"].contains(bad.string())) << report;
  // A failed compilation leaves no domain file that a later load could pick up.
  EXPECT_FALSE(fs::exists(folder_.path() / "bad" / "domain.dom"));
}

// A source nested far too deep gets a report that names the place where
// the nesting limit is passed, instead of exhausting the stack.
TEST_F(Services, DeepNestingIsReportedNotFatal) {
  // 6000 pairs of parentheses on a single line, so the place in the report is told by the column
  // alone.
  const fs::path deep = folder_.write(
      "deep/a.kav", "rule:{ " + std::string(6000, '(') + "<'a'>" + std::string(6000, ')') +
                        " } = Xx;\n");
  Record e;
  const std::string options = json{{"domains", folder_.str("deep")}, {"parse_only", true}}.dump();
  const char* report = zel_api_compile_domain(options.data(), options.size(), &e);
  ASSERT_NE(report, nullptr) << e.text();
  EXPECT_EQ(e.code, 0) << e.text();
  const json parsed = json::parse(report);
  EXPECT_EQ(parsed["return"], false);
  ASSERT_TRUE(parsed["sink"].contains(deep.string())) << report;
  const json& first = parsed["sink"][deep.string()].at(0);
  EXPECT_EQ(first["line"], 1);
  // "rule:{ " takes 7 columns, so with columns counted from 1 the first parenthesis is at 8 and
  // column 208 is the 201st: 200 levels are accepted and the next one is refused. A change of the
  // limit or of the text before the parentheses moves this number.
  EXPECT_EQ(first["column"], 208);
  // rfind with position 0 tests only the start of the message, so the wording after it is free to
  // change.
  EXPECT_EQ(first["msg"].get<std::string>().rfind("Nesting too deep", 0), 0u) << report;
}

TEST_F(Services, ADomainFolderIsCompiledWhenItIsLoaded) {
  folder_.write("people/a.kav", "rule:{ <\"Alice\"> } = Person;\n");
  folder_.write("people/domain.dom_info", R"({"concepts": ["Person"]})");
  Record e;
  zel_object* domain =
      keep(zel_api_load_domain(engine(), folder_.str("people").c_str(), nullptr, 0, &e));
  ASSERT_NE(domain, nullptr) << e.text();
  // Nothing in this test called the compiler, so the file can only come from the load.
  EXPECT_TRUE(fs::exists(folder_.path() / "people" / "domain.dom"));
  zel_object* result = analyse("Alice came home.");
  ASSERT_EQ(zel_api_domain_process(domain, result, &e), result) << e.text();
  EXPECT_NE(result_json(result).find("\"Person\""), std::string::npos) << result_json(result);
}

TEST_F(Services, ADomainFolderThatDoesNotCompileCannotBeLoaded) {
  folder_.write("people/a.kav", "rule:{ <\"Alice\" } = Person;\n");
  Record e;
  EXPECT_EQ(zel_api_load_domain(engine(), folder_.str("people").c_str(), nullptr, 0, &e), nullptr);
  EXPECT_NE(e.code, 0);
  const std::string message = e.text();
  // The load's message begins with the folder and goes on with the compiler's findings, so a host
  // learns which source to mend without compiling the folder itself.
  EXPECT_EQ(message.rfind("Cannot build domain:" + folder_.str("people") + ":\n", 0), 0u) << message;
  EXPECT_NE(message.find("a.kav"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(folder_.path() / "people" / "domain.dom"));
}

TEST_F(Services, ADependencyIsFoundByTheCompilationAsByTheLoad) {
  // Compiles a folder of sources into a given file, for the helper that lays out each case. An
  // ASSERT in here leaves only the lambda, not the test.
  const auto compile = [](const std::string& sources, const std::string& output) {
    const std::string options = json{{"domains", sources}, {"output_file", output}}.dump();
    Record e;
    const char* report = zel_api_compile_domain(options.data(), options.size(), &e);
    ASSERT_NE(report, nullptr) << e.text();
    ASSERT_EQ(json::parse(report)["return"], true) << report;
  };
  int k = 0;
  for (const zel::testing::NamedDependency& c : zel::testing::kNamedDependencies) {
    SCOPED_TRACE(c.name);
    // Each case gets its own root, case0, case1 and so on, so that a dependency placed for one
    // case cannot be found by another.
    const std::string root = "case" + std::to_string(k++);
    zel::testing::place_named_dependency(folder_, root, c, compile);
    const std::string options = json{{"domains", folder_.str(root + "/app")}}.dump();
    Record e;
    const char* report = zel_api_compile_domain(options.data(), options.size(), &e);
    ASSERT_NE(report, nullptr) << e.text();
    const std::string said = report;
    // A compilation that cannot find a dependency says nothing of the names, as the "lost" case
    // below shows. The suggestion in the report therefore proves that the dependency was found and
    // its concepts were read.
    EXPECT_NE(said.find(zel::testing::kDidYouMeanTown), std::string::npos) << said;
    EXPECT_EQ(said.find("'Town' is made by no"), std::string::npos) << said;
    // Loaded by its domain file and by its folder.
    for (const std::string& name : {folder_.str(root + "/app/domain.dom"), folder_.str(root + "/app")}) {
      zel_object* domain = keep(zel_api_load_domain(engine(), name.c_str(), nullptr, 0, &e));
      ASSERT_NE(domain, nullptr) << e.text();
      zel_object* result = analyse("He went to London.");
      ASSERT_EQ(zel_api_domain_process(domain, result, &e), result) << e.text();
      // The rule behind ToTown has to work at run time too, which shows that the load found the
      // dependency that the compilation found.
      EXPECT_NE(result_json(result).find("\"ToTown\""), std::string::npos) << result_json(result);
    }
  }
  // A name that leads nowhere: the compilation does not know what the rules
  // may see (so it says nothing of the names), and the load fails.
  folder_.write("lost/a.kav", zel::testing::kAppSource);
  folder_.write("lost/domain.dom_info", R"({"dependencies": ["nowhere"]})");
  const std::string options = json{{"domains", folder_.str("lost")}}.dump();
  Record e;
  const char* report = zel_api_compile_domain(options.data(), options.size(), &e);
  ASSERT_NE(report, nullptr) << e.text();
  // The report is the same as for a folder without problems, so a host cannot learn of the lost
  // dependency from it; only the load tells.
  EXPECT_EQ(json::parse(report), json::parse(R"({"return":true,"sink":{}})")) << report;
  EXPECT_EQ(zel_api_load_domain(engine(), folder_.str("lost/domain.dom").c_str(), nullptr, 0, &e),
            nullptr);
  // The message names the dependency and not lost/domain.dom, so the domain's own file was found
  // and the failure lies one step further.
  EXPECT_EQ(e.text(), "Domain file not found. nowhere");
}

TEST_F(Services, TokenizerRulesAreCompiledIntoTheirCacheFile) {
  const fs::path rules = folder_.path() / "english.tokenizer";
  // The cache is written beside the rules, under their name with "_cache" added. Working on a copy
  // keeps the test from writing into the language folder that the other tests use.
  fs::copy_file(kMorvik + "/english.tokenizer", rules);
  Record e;
  zel_api_compile_tokenizer_file(rules.string().c_str(), &e);
  EXPECT_EQ(e.code, 0) << e.text();
  EXPECT_TRUE(fs::exists(rules.string() + "_cache"));
  EXPECT_GT(fs::file_size(rules.string() + "_cache"), 0u);

  Record missing;
  zel_api_compile_tokenizer_file((folder_.path() / "none.tokenizer").string().c_str(), &missing);
  EXPECT_NE(missing.code, 0);
}

TEST_F(Services, LanguageIdentification) {
  Record e;
  zel_object* lid = keep(zel_api_get_lid_engine(engine(), nullptr, 0, &e));
  ASSERT_NE(lid, nullptr) << e.text();
  const std::string text = "The dog and the cat were in the house with the children.";
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  const size_t length =
      zel_api_language_identification(lid, text.data(), text.size(), buffer, sizeof buffer, &e);
  EXPECT_EQ(e.code, 0) << e.text();
  // Built from the returned length, since a terminator is not promised: the one-byte call below
  // gets none.
  const std::string answer(buffer, length);
  ASSERT_EQ(answer.size(), 7u) << answer;
  // An answer of 7 bytes into one byte: one byte copied, no terminator, 7.
  char one[2] = {'#', '#'};
  // The return value is the full length and not the number of bytes copied, so a host sees that
  // its answer was cut when the value exceeds its buffer: here 7 against 1.
  EXPECT_EQ(zel_api_language_identification(lid, text.data(), text.size(), one, 1, &e), 7u);
  EXPECT_EQ(one[0], answer[0]);
  EXPECT_EQ(one[1], '#');

  zel_object* section =
      keep(zel_api_language_identification_section(lid, text.data(), text.size(), &e));
  ASSERT_NE(section, nullptr) << e.text();
  const char* sections = zel_api_language_identification_section_json(section, nullptr);
  ASSERT_NE(sections, nullptr);
  EXPECT_NO_THROW(json::parse(sections)) << sections;
  // The same pointer comes back, not just an equal text, so asking twice does not invalidate what
  // the first call returned.
  EXPECT_EQ(zel_api_language_identification_section_json(section, nullptr), sections);

  // A text pointer that is null with a length.
  Record null_text;
  EXPECT_EQ(zel_api_language_identification(lid, nullptr, 3, buffer, sizeof buffer, &null_text),
            0u);
  EXPECT_EQ(null_text.code, 4);
}

// A language identifier keeps the engine's identification data, not the
// engine; a section result keeps its text, not its identifier: each may
// outlive what made it.
TEST_F(Services, IdentifiersAndSectionsOutliveWhatMadeThem) {
  Record e;
  const std::string options = json{{"morvik", kMorvik}}.dump();
  // These handles do not go to keep(), because the test releases them itself midway; the fixture
  // would release them a second time.
  zel_object* own_engine = zel_api_get_engine(options.c_str(), options.size(), &e);
  ASSERT_NE(own_engine, nullptr) << e.text();
  zel_object* lid = zel_api_get_lid_engine(own_engine, nullptr, 0, &e);
  ASSERT_NE(lid, nullptr) << e.text();
  const std::string text = "The dog and the cat were in the house with the children.";
  // Zero-filled, so that the answer is terminated whether or not the call adds a terminator;
  // EXPECT_STREQ and the find below read it as a C string.
  char before[32] = {};
  const size_t length =
      zel_api_language_identification(lid, text.data(), text.size(), before, sizeof before, &e);
  zel_api_dec_ref(own_engine, &e);

  char after[32] = {};
  EXPECT_EQ(zel_api_language_identification(lid, text.data(), text.size(), after, sizeof after,
                                            &e),
            length);
  EXPECT_STREQ(after, before);
  zel_object* section = zel_api_language_identification_section(lid, text.data(), text.size(), &e);
  ASSERT_NE(section, nullptr) << e.text();
  // Copied into a string before the identifier is released, so that the later check compares
  // contents and not a pointer with itself.
  const std::string sections = zel_api_language_identification_section_json(section, &e);
  zel_api_dec_ref(lid, &e);
  EXPECT_EQ(zel_api_language_identification_section_json(section, &e), sections);
  EXPECT_NE(sections.find(before), std::string::npos) << sections;
  zel_api_dec_ref(section, &e);
  EXPECT_EQ(e.code, 0) << e.text();
}

TEST_F(Services, OutputFilters) {
  Record e;
  zel_object* result = demo_result("Alice visited London.");
  ASSERT_NE(result, nullptr);
  const std::string before = result_json(result);
  ASSERT_NE(before.find("\"Person\""), std::string::npos) << before;
  ASSERT_NE(before.find("\"City\""), std::string::npos) << before;

  // A null filter handle leaves the result as it was.
  EXPECT_EQ(zel_api_filter_process(nullptr, result, &e), result);
  EXPECT_EQ(result_json(result), before);

  const std::string text = "City|Person|Town";
  zel_object* filter = keep(zel_api_create_filter(text.data(), text.size(), &e));
  ASSERT_NE(filter, nullptr) << e.text();
  size_t length = 0;
  EXPECT_STREQ(zel_api_filter_info(filter, &length, &e), "City|Person|Town");
  // 4 + 1 + 6 + 1 + 4 bytes, without the terminator.
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(filter_info_data, "City|Person|Town");

  zel_object* cities = keep(zel_api_create_filter("City", 4, &e));
  // The filter takes away only what it does not name: here the sentence
  // concept.
  EXPECT_EQ(zel_api_filter_process(filter, result, &e), result);
  std::string without_sentence = before;
  // The sentence covers all 21 characters of the text. The comma after the entry is erased with
  // it, so what remains is exactly the JSON expected of the filtered result.
  const std::string sentence = R"([2,0,21,"Sentence",{}],)";
  ASSERT_NE(without_sentence.find(sentence), std::string::npos) << before;
  without_sentence.erase(without_sentence.find(sentence), sentence.size());
  EXPECT_EQ(result_json(result), without_sentence);
  EXPECT_EQ(zel_api_filter_process(cities, result, &e), result);
  const std::string after = result_json(result);
  EXPECT_EQ(after.find("\"Person\""), std::string::npos) << after;
  // "Alice visited " is 14 characters and London 6 more, so the end, 20, is the position after the
  // last letter.
  EXPECT_NE(after.find(R"([2,14,20,"City",{}])"), std::string::npos) << after;
  // A second filter that accepts Person brings nothing back.
  EXPECT_EQ(zel_api_filter_process(filter, result, &e), result);
  // Filtering removes concepts from the result itself, so filters applied in turn can only narrow
  // it. A host that needs the full result must read it first.
  EXPECT_EQ(result_json(result), after);
  EXPECT_EQ(e.code, 0) << e.text();

  Record bad;
  // The group is never closed, so the pattern is refused when the filter is made and not when it
  // is first used.
  EXPECT_EQ(zel_api_create_filter("a(", 2, &bad), nullptr);
  EXPECT_NE(bad.code, 0);
  Record null_result;
  EXPECT_EQ(zel_api_filter_process(filter, nullptr, &null_result), nullptr);
  EXPECT_EQ(null_result.code, 1);
  EXPECT_EQ(null_result.text(), "Result has not been initialized.");
}

// The process's peak resident memory, in KiB.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives this value in KiB, while other systems may use another unit. It is a high-water
  // mark that never falls, so a difference of two readings shows only growth beyond the earlier
  // peak.
  return usage.ru_maxrss;
}

// Classes as wide as all of Unicode make small filters that take exactly
// the names their characters spell. The filter of the ten bytes
// /[ -U+10FFFF]/ costs memory of its size: written one alternative per
// character, its pattern was 5.5 MB and compiling it took over half a
// gigabyte.
TEST_F(Services, OutputFiltersWithWideClasses) {
  Record e;
  zel_object* result = demo_result("Alice visited London.");
  ASSERT_NE(result, nullptr);
  const std::string before = result_json(result);

  // The four escaped bytes are U+10FFFF in UTF-8. Without a repeat the class takes names of a
  // single character.
  const std::string one_character = "/[ -\xF4\x8F\xBF\xBF]/";
  // Read after the engine, the domain and the analysis have had their memory, so that their cost
  // is not counted as the filter's.
  const long peak_before = peak_kib();
  zel_object* single = keep(zel_api_create_filter(one_character.data(), one_character.size(), &e));
  ASSERT_NE(single, nullptr) << e.text();
  EXPECT_LT(peak_kib() - peak_before, 32 * 1024) << "KiB more at the peak for one filter";
  // The filter reports the text it was given and not the pattern built from it.
  EXPECT_EQ(std::string(zel_api_filter_info(single, nullptr, &e)), one_character);

  // With the repeat, the class takes a name of any length made of characters from the space
  // upward, which covers every name in this result; nothing may be removed.
  const std::string any_name = "/[ -\xF4\x8F\xBF\xBF]+/";
  zel_object* any = keep(zel_api_create_filter(any_name.data(), any_name.size(), &e));
  ASSERT_NE(any, nullptr) << e.text();
  EXPECT_EQ(zel_api_filter_process(any, result, &e), result);
  EXPECT_EQ(result_json(result), before);

  // The class has no capital letters: "City" passes as C and "ity", while "Person" fails at its
  // first letter. The space before a-z also ends the hex escape, which would otherwise take the a
  // as another digit.
  const std::string c_names = "/C[\xC2\x80-\xF4\x8F\xBF\xBF a-z]+/";
  zel_object* cities = keep(zel_api_create_filter(c_names.data(), c_names.size(), &e));
  ASSERT_NE(cities, nullptr) << e.text();
  EXPECT_EQ(zel_api_filter_process(cities, result, &e), result);
  const std::string after = result_json(result);
  EXPECT_EQ(after.find("\"Person\""), std::string::npos) << after;
  EXPECT_NE(after.find(R"([2,14,20,"City",{}])"), std::string::npos) << after;
  EXPECT_EQ(e.code, 0) << e.text();
}

TEST_F(Services, VersionFormats) {
  // One to three numbers pass, as do the words latest and dev; a fourth number, a letter in place
  // of a number and the empty text do not.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"1.2.3", true}, {"1.2.3.4", false}, {"7", true},     {"latest", true},
               {"dev", true},   {"1.x", false},     {"", false},     {"1.2", true}};
  for (const auto& c : cases) {
    Record e;
    EXPECT_EQ(zel_api_is_valid_version_format(c.text, std::strlen(c.text), &e), c.valid)
        << c.text;
    // A malformed version is an answer of false and not an error; only the null text with a length
    // below fills the record.
    EXPECT_EQ(e.code, 0);
  }
  Record e;
  EXPECT_FALSE(zel_api_is_valid_version_format(nullptr, 2, &e));
  EXPECT_EQ(e.code, 4);
}

TEST_F(Services, PipelineExpansion) {
  const fs::path a = folder_.folder("a");
  const fs::path b = folder_.folder("b");
  // Each component lies in just one of the folders, so both must be searched for the expansion to
  // succeed.
  folder_.file("a/one.dom");
  folder_.file("b/two.dom");
  // A folder, two colons, a second folder and a trailing colon: the two
  // folders only.
  const std::string folders = a.string() + "::" + b.string() + ":";
  const std::string pipeline = "one,two";
  Record e;
  const char* expanded =
      zel_api_expand_pipeline(pipeline.data(), pipeline.size(), folders.data(), folders.size(),
                              true, true, nullptr, 0, &e);
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(e.code, 0) << e.text();
  // The answer points into pipline_data itself, so the next expansion on the thread overwrites it
  // and a host has to copy what it wants to keep.
  EXPECT_EQ(expanded, pipline_data.c_str());
  const json components = json::parse(expanded);
  ASSERT_EQ(components.size(), 2u) << expanded;
  EXPECT_EQ(components[0]["filename"], (a / "one.dom").string());
  EXPECT_EQ(components[1]["filename"], (b / "two.dom").string());

  // A component of an unknown kind: the empty text and a JSON message.
  const std::string unknown = folder_.file("notes.txt").string();
  Record failed;
  expanded = zel_api_expand_pipeline(unknown.data(), unknown.size(), folders.data(),
                                     folders.size(), true, true, "", 0, &failed);
  ASSERT_NE(expanded, nullptr);
  EXPECT_STREQ(expanded, "");
  // The text of the earlier successful expansion is cleared, so a host that reads the variable
  // after a failure does not take the old components for new ones.
  EXPECT_EQ(pipline_data, "");
  EXPECT_EQ(failed.code, 5);
  const json message = json::parse(failed.text());
  EXPECT_EQ(message["exception_type"], "pipeline_error");
  EXPECT_EQ(message["name"], unknown);
}

}  // namespace
}  // namespace api
}  // namespace zel
