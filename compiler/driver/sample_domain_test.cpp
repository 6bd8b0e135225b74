// The sample domain of samples/domain: its rule sources compile into a
// domain that the runtime loads and runs over the analysed sample text,
// finding London as a City, Alice as a Person and the sample's company.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "base/logging.h"
#include "api/rule_tests_compile_testutil.h"
#include "api/test_language_host_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/backend/input_stream.h"
#include "compiler/backend/result_store.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/driver/domain_run_testutil.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_parser.h"
#include "core-afst/container_damage_testutil.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"
#include "engine/environment_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::concepts_of;

const fs::path kSampleFolder = fs::path(KAVERO_SOURCE_DIR) / "samples" / "domain";
const fs::path kSampleText = fs::path(KAVERO_SOURCE_DIR) / "samples" / "english.txt";
const std::string kLanguageRoot = std::string(KAVERO_BINARY_DIR) + "/testdata/language";

std::vector<fs::path> sample_sources() {
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(kSampleFolder)) {
    if (entry.path().extension() == ".kav") sources.push_back(entry.path());
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

// Compiles the sample sources as a build pass does, straight through the
// result store, into folder/"d.dom".
void compile_with_result_store(testing::Compilation& compilation) {
  auto store = compilation.store();
  for (const fs::path& source : sample_sources()) {
    SCOPED_TRACE(source.string());
    compilation.blackboard.set_source_filename(source.string());
    ParseResult parsed = parse_kavero_source(compilation.blackboard,
                                             zel::testing::read_file(source), source.string(),
                                             compilation.blackboard.options);
    std::string diagnostics;
    for (const std::string& text : collect_formatted_errors(parsed.sinks)) diagnostics += text + "\n";
    ASSERT_TRUE(parsed.ok) << diagnostics;
    input_stream::visit(compilation.blackboard, parsed.root);
    input_stream::apply(compilation.blackboard, parsed.root);
    store->open(source.string());
    store->collect(parsed.root);
    store->close(source.string());
  }
  store->finalize();
  store.reset();
  compilation.close_database();
}

using zel::testing::ErrorRecord;
using zel::testing::TestLanguageHost;

// Compiles a domain folder into `output` with the rules' own tests on;
// returns the report, or the empty text (with a failure) when the call
// raised.
std::string compile_with_rule_tests(const fs::path& domain, const std::string& output) {
  ErrorRecord e;
  const std::string report = zel::testing::compile_with_rule_tests(domain, output, &e);
  EXPECT_EQ(e.code, 0) << e.text();
  return report;
}

// Runs the domain `name` over `text` in the host; returns the result
// JSON, empty when a step failed (a test failure).
std::string run_in(const TestLanguageHost& host, const std::string& name, const std::string& text) {
  ErrorRecord e;
  zel_object* domain = zel_api_load_domain(host.engine(), name.c_str(), nullptr, 0, &e);
  EXPECT_EQ(e.code, 0) << e.text();
  zel_object* result =
      zel_api_analyze_document(host.analyzer(), text.data(), text.size(), nullptr, 0, &e);
  EXPECT_EQ(e.code, 0) << e.text();
  std::string out;
  if (domain != nullptr && result != nullptr) {
    zel_api_domain_process(domain, result, &e);
    EXPECT_EQ(e.code, 0) << e.text();
    size_t length = 0;
    const char* printed = zel_api_get_result_json_buffer(result, &length, &e);
    if (printed != nullptr) out.assign(printed, length);
  }
  for (zel_object* handle : {result, domain}) {
    if (handle != nullptr) zel_api_dec_ref(handle, nullptr);
  }
  return out;
}

// Runs the domain `name` over the sample text in an engine of its own.
std::string run_sample(const std::string& name) {
  const TestLanguageHost host;
  return run_in(host, name, zel::testing::read_file(kSampleText));
}

// Every concept the sample domain finds in the sample text, with the
// attributes of its lexicons, rules, captures and on statement.
const std::vector<std::string> kSampleConcepts = {
    "Person Alice category=human kind=first_name",
    "City London country=GB",
    "Employment Alice Smith works for Northwind Bank",
    "Person Alice Smith category=human kind=full_name",
    "GivenName Alice part=first",
    "FamilyName Smith part=last",
    "Company Northwind Bank kind=named",
    "CompanyName Northwind part=name",
    "City Paris country=FR",
};

TEST(SampleDomain, CompiledThroughTheResultStoreItFindsCitiesPersonsAndCompanies) {
  testing::Compilation compilation("{}");
  compile_with_result_store(compilation);
  zel::testing::ScratchFolder folder;
  fs::copy_file(compilation.dom(), folder.path() / "domain.dom");
  fs::copy_file(kSampleFolder / "domain.dom_info", folder.path() / "domain.dom_info");
  const std::string result = run_sample(folder.str("domain.dom"));
  EXPECT_THAT(concepts_of(result, zel::testing::read_file(kSampleText)),
              ::testing::ElementsAreArray(kSampleConcepts))
      << result;
}

// The names of the entries of a folder, sorted.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// As the main job does it: compiled by the C interface into another
// folder, beside a copy of the description.
TEST(SampleDomain, CompiledByTheCInterfaceItFindsCitiesPersonsAndCompanies) {
  const std::vector<std::string> before = listing(kSampleFolder);
  zel::testing::ScratchFolder folder;
  const std::string options =
      json{{"domains", kSampleFolder.string()}, {"output_file", folder.str("domain.dom")}}.dump();
  ErrorRecord e;
  const char* report = zel_api_compile_domain(options.c_str(), options.size(), &e);
  ASSERT_EQ(e.code, 0) << e.text();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(json::parse(report).value("return", false), true) << report;
  EXPECT_EQ(json::parse(report)["sink"], json::object()) << report;  // not even a warning
  EXPECT_EQ(listing(kSampleFolder), before);  // nothing written beside the sources
  fs::copy_file(kSampleFolder / "domain.dom_info", folder.path() / "domain.dom_info");
  const std::string result = run_sample(folder.str("domain.dom"));
  EXPECT_THAT(concepts_of(result, zel::testing::read_file(kSampleText)),
              ::testing::ElementsAreArray(kSampleConcepts))
      << result;
}

// Every rule of the sample carries its own test ("@test:" and "@expected:"
// lines); all of them pass against the compiled domain.
TEST(SampleDomain, TheRulesOwnTestsPass) {
  zel::testing::ScratchFolder folder;
  const std::string report = compile_with_rule_tests(kSampleFolder, folder.str("domain.dom"));
  ASSERT_FALSE(report.empty());
  const json parsed = json::parse(report);
  EXPECT_EQ(parsed.value("return", false), true) << report;
  EXPECT_EQ(parsed["sink"]["app"].dump(),
            R"([{"code":0,"msg":"TestResult: 4 rules, 4 tests, 0 failed","type":"note"}])")
      << report;
}

// A copy of the sample whose expectation no rule meets: the compilation
// fails, the summary counts the failed test, the source's report holds
// the failed test's error lines, and no domain is written.
TEST(SampleDomain, ABrokenExpectationFailsWithTheTestsErrorLines) {
  zel::testing::ScratchFolder folder;
  const fs::path copy = folder.path() / "sample";
  fs::copy(kSampleFolder, copy);
  std::string text = zel::testing::read_file(copy / "companies.kav");
  const std::string expected = "@expected: Northwind Bank = Company";
  ASSERT_NE(text.find(expected), std::string::npos);
  text.replace(text.find(expected), expected.size(), "@expected: Bank = Company");
  folder.write("sample/companies.kav", text);

  const std::string report = compile_with_rule_tests(copy, folder.str("domain.dom"));
  ASSERT_FALSE(report.empty());
  const json parsed = json::parse(report);
  EXPECT_EQ(parsed.value("return", true), false) << report;
  EXPECT_EQ(parsed["sink"]["app"].dump(),
            R"([{"code":0,"msg":"TestResult: 4 rules, 4 tests, 1 failed","type":"note"},)"
            R"({"code":0,"msg":"The rule tests did not pass: the domain just compiled was not )"
            R"(put in place, and no domain was written to [)" +
                folder.str("domain.dom") + R"(].","type":"note"}])")
      << report;
  std::string errors;
  for (const auto& [source, entries] : parsed["sink"].items()) {
    if (source == "app") continue;
    for (const json& entry : entries) {
      if (entry.value("type", "") == "error") errors += entry.value("msg", "") + "\n";
    }
  }
  EXPECT_NE(errors.find("(failed)"), std::string::npos) << report;
  EXPECT_NE(errors.find("Bank"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(folder.path() / "domain.dom"));
  EXPECT_FALSE(fs::exists(folder.path() / "domain.dom_inc"));
}

// A copy of the sample folder, loaded by its name, is compiled on load.
TEST(SampleDomain, ACopyOfTheFolderIsCompiledOnLoad) {
  zel::testing::ScratchFolder folder;
  const fs::path copy = folder.path() / "sample";
  fs::copy(kSampleFolder, copy);
  const std::string result = run_sample(copy.string());
  EXPECT_TRUE(fs::exists(copy / "domain.dom"));
  EXPECT_THAT(concepts_of(result, zel::testing::read_file(kSampleText)),
              ::testing::ElementsAreArray(kSampleConcepts))
      << result;
}

// Eight engines of one process load the same uncompiled copy of the
// sample at once: each compiles it on load, one after the other, and each
// runs the complete domain.
TEST(SampleDomain, EightEnginesCompileOneFolderOnLoadAtOnce) {
  zel::testing::ScratchFolder folder;
  const fs::path copy = folder.path() / "sample";
  fs::copy(kSampleFolder, copy);
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::string& result : results) {
    threads.emplace_back([&result, &copy] { result = run_sample(copy.string()); });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = zel::testing::read_file(kSampleText);
  for (const std::string& result : results) {
    ASSERT_FALSE(result.empty());
    EXPECT_THAT(concepts_of(result, text), ::testing::ElementsAreArray(kSampleConcepts)) << result;
  }
}

// Damages the compiled domain of the folder as a faulty build could have
// written it (its stored token map does not read, and its digests agree)
// and adds an empty line to a source, so that the next build is an
// incremental one over it, which breaks off.
void spoil_token_map_and_edit(const fs::path& folder) {
  {
    auto db = afst::serialization::open_file(folder / "domain.dom");
    const std::string garbage = "not json";
    afst::serialization::store_binary_data(db.get(), "uniq_token_map", std::string(),
                                           garbage.data(), garbage.size());
    kavero::store_record_digests(db.get());
  }
  std::ofstream(folder / "companies.kav", std::ios::binary | std::ios::app) << "\n";
}

// Compiled on load over a domain whose earlier build was damaged (its
// stored token map does not read, so the incremental build breaks off):
// the load rebuilds it fully and runs the complete domain.
TEST(SampleDomain, CompileOnLoadRebuildsFullyWhenAnIncrementalBuildFails) {
  zel::testing::ScratchFolder folder;
  const fs::path copy = folder.path() / "sample";
  fs::copy(kSampleFolder, copy);
  ASSERT_FALSE(run_sample(copy.string()).empty());
  spoil_token_map_and_edit(copy);
  const std::string result = run_sample(copy.string());
  ASSERT_FALSE(result.empty());
  EXPECT_THAT(concepts_of(result, zel::testing::read_file(kSampleText)),
              ::testing::ElementsAreArray(kSampleConcepts));
  const afst::serialization::BinaryData token_map = afst::serialization::get_binary_data(
      afst::serialization::open_file(copy / "domain.dom").get(), "uniq_token_map");
  EXPECT_NE(std::string(token_map.second.begin(), token_map.second.end()), "not json");
}

const std::string kTool = std::string(KAVERO_BINARY_DIR) + "/bin/kavero-analyze";

// A run of the analysis tool over the sample text, started in a process of
// its own; its standard output and error go to the two files.
pid_t start_tool(const std::vector<std::string>& arguments, const fs::path& out,
                 const fs::path& err) {
  std::vector<std::string> all = {kTool, "--morvik", kLanguageRoot + "/morvik", "--root",
                                  kLanguageRoot, "--split", "none"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back(kSampleText.string());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(failed, 0) << kTool;
  return failed == 0 ? pid : -1;
}

// The exit status of a started tool (-1 when it did not exit normally).
int wait_for(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The sample with its company rule's attribute changed (the same size).
const std::string kOwnedCompanies = [] {
  std::string text = zel::testing::read_file(kSampleFolder / "companies.kav");
  const std::string named = "kind=\"named\"";
  text.replace(text.find(named), named.size(), "kind=\"owned\"");
  return text;
}();

std::vector<std::string> owned_concepts() {
  std::vector<std::string> concepts = kSampleConcepts;
  for (std::string& line : concepts) {
    if (line == "Company Northwind Bank kind=named") line = "Company Northwind Bank kind=owned";
  }
  return concepts;
}

// Writes the text over the file and gives it a time in the past, as a
// restore from an archive would.
void restore(const fs::path& path, const std::string& text, int hours_ago) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hours_ago));
}

// Puts the text at the path whole, as rsync and most editors do: written
// beside it (in `beside`, on the same file system) with a time in the past,
// then renamed over it. A reader finds the one text or the other, never
// a part of one.
void replace(const fs::path& path, const fs::path& beside, const std::string& text,
             int hours_ago) {
  const fs::path written = beside / (path.filename().string() + ".new");
  restore(written, text, hours_ago);
  fs::rename(written, path);
}

// Eight processes load the same uncompiled copy of the sample at once (the
// workers of a service), in a few rounds, while a ninth process edits a
// source (giving it times in the past) and ends with the round's final
// text. Every run finds the concepts of one of the texts, whole; after
// the round the folder and its domain file give those of the final text.
//
// The editor replaces the source whole. Rewritten in place, the source is
// empty between the truncation and the write: a load whose read and whose
// check after it both fall in that instant (the writer held up between
// the two, as on a loaded machine) serves the domain of an empty source,
// which nothing tells from a source that is empty; so does a load whose
// last allowed compilation read it
// (CompileOnLoadCompilesAgainUntilTheSourcesStayAsTheyWere). Replaced
// whole, every text a compilation reads is one of the two, however the
// edits and the compilations interleave.
TEST(SampleDomain, EightProcessesCompileOneFolderOnLoadAtOnce) {
  zel::testing::ScratchFolder folder;
  const std::string text = zel::testing::read_file(kSampleText);
  const std::string original = zel::testing::read_file(kSampleFolder / "companies.kav");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path copy = folder.path() / ("sample" + std::to_string(round));
    fs::copy(kSampleFolder, copy);
    const bool ends_owned = round % 2 == 0;
    std::vector<pid_t> runs;
    for (int i = 0; i < 8; ++i) {
      const std::string name = std::to_string(round) + "-" + std::to_string(i);
      runs.push_back(start_tool({"--quiet", "--domain", copy.string()},
                                folder.path() / (name + ".out"), folder.path() / (name + ".err")));
    }
    const pid_t editor = fork();
    ASSERT_GE(editor, 0);
    if (editor == 0) {
      constexpr int kEdits = 40;
      for (int edit = 0; edit < kEdits; ++edit) {
        // The last edit writes the round's final text.
        const bool owned = ((kEdits - 1 - edit) % 2 == 0) == ends_owned;
        replace(copy / "companies.kav", folder.path(), owned ? kOwnedCompanies : original,
                1 + edit % 3);
        usleep(static_cast<useconds_t>(5000 + (edit * 7919) % 20000));
      }
      _exit(0);
    }
    for (int i = 0; i < 8; ++i) {
      const std::string name = std::to_string(round) + "-" + std::to_string(i);
      EXPECT_EQ(wait_for(runs[i]), 0) << zel::testing::read_file(folder.path() / (name + ".err"));
      std::string out = zel::testing::read_file(folder.path() / (name + ".out"));
      ASSERT_FALSE(out.empty()) << name;
      const std::vector<std::string> found = concepts_of(out, text);
      EXPECT_TRUE(found == kSampleConcepts || found == owned_concepts())
          << name << ": " << ::testing::PrintToString(found);
    }
    ASSERT_EQ(wait_for(editor), 0);
    const std::vector<std::string> final_concepts = ends_owned ? owned_concepts() : kSampleConcepts;
    EXPECT_THAT(concepts_of(run_sample(copy.string()), text),
                ::testing::ElementsAreArray(final_concepts));
    EXPECT_THAT(concepts_of(run_sample((copy / "domain.dom").string()), text),
                ::testing::ElementsAreArray(final_concepts));
    std::vector<std::string> names = listing(copy);
    EXPECT_EQ(std::count(names.begin(), names.end(), "domain.dom"), 1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind(".mdc-", 0) == 0 ||
                                                              n.find(".lock") != std::string::npos; }),
              0);
  }
}

// Hands every compiler and runtime log line to the hook of the test that
// runs, as it is logged (in the middle of a compilation).
class LogLines {
 public:
  explicit LogLines(std::function<void(const std::string&)> hook) : hook_(std::move(hook)) {
    static const bool added = [] {
      for (const std::uint16_t id : {wlog::kCompilerId, wlog::kRuntimeId}) {
        wlog::add_logger({id, wlog::kLevelTrace, [](std::uint16_t, const char* text) {
                            if (active_ != nullptr) active_->hook_(text);
                          }});
      }
      return true;
    }();
    (void)added;
    active_ = this;
  }
  ~LogLines() { active_ = nullptr; }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

 private:
  static inline LogLines* active_ = nullptr;
  std::function<void(const std::string&)> hook_;
};

// A source rewritten while the folder is compiled on load, in the first
// compilations only or in every one. The load compiles again until a
// compilation reads sources that stay as they were, so the domain served
// is what the folder holds; when the source is still changing after the
// last compilation the load allows, the domain is what that compilation
// read, and a warning names the source.
TEST(SampleDomain, CompileOnLoadCompilesAgainUntilTheSourcesStayAsTheyWere) {
  // Each edit gives other bytes; every one of them says "owned".
  const auto edit_text = [](int edit) { return kOwnedCompanies + (edit % 2 == 0 ? "\n" : ""); };
  const std::string text = zel::testing::read_file(kSampleText);
  constexpr int kCompilesAllowed = 4;
  for (const int edits : {1, 2, 3, 4, 9}) {
    SCOPED_TRACE(std::to_string(edits) + " edits");
    zel::testing::ScratchFolder folder;
    const fs::path copy = folder.path() / "sample";
    fs::copy(kSampleFolder, copy);
    const fs::path source = copy / "companies.kav";
    int compiles = 0;
    std::vector<std::string> warnings;
    std::string result;
    {
      const LogLines lines([&](const std::string& line) {
        if (line.find("kept changing") != std::string::npos) warnings.push_back(line);
        if (line != "Checking syntax ...") return;
        // The compilation has read its sources; rewritten in place with a
        // time in the past, as a restore does.
        if (++compiles <= edits) restore(source, edit_text(compiles), 2);
      });
      result = run_sample(copy.string());
    }
    EXPECT_EQ(compiles, std::min(edits + 1, kCompilesAllowed));
    EXPECT_THAT(concepts_of(result, text), ::testing::ElementsAreArray(owned_concepts()));
    if (edits < kCompilesAllowed) {
      EXPECT_THAT(warnings, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(warnings, ::testing::ElementsAre(::testing::HasSubstr(
                                fs::canonical(source).string() + " kept changing")));
    }
    // The folder's next load compiles what the source holds now.
    EXPECT_THAT(concepts_of(run_sample(copy.string()), text),
                ::testing::ElementsAreArray(owned_concepts()));
  }
}

// A load that finds the folder's domain up to date reads the sources, and
// a source rewritten right after that read (at the log line of the verdict)
// is compiled before the domain is loaded: the load serves what the
// folder holds. The rewrites: in place with the same size and the same
// modification time (only the status-change time moves), in place with
// another size and a time in the past, and another file renamed over the
// source with the same size and time. Each over sources last changed just
// before (read again to be compared) and over sources settled for longer
// than the file system's time granularity (compared by their status).
TEST(SampleDomain, ASourceRewrittenRightAfterAnUpToDateVerdictIsCompiledBeforeTheLoad) {
  const std::string text = zel::testing::read_file(kSampleText);
  struct Rewrite {
    const char* name;
    std::function<void(const fs::path&)> apply;
  };
  const auto same_time = [](const fs::path& path, const std::function<void()>& write) {
    const fs::file_time_type time = fs::last_write_time(path);
    write();
    fs::last_write_time(path, time);
  };
  const std::vector<Rewrite> rewrites = {
      {"in place, same size and time",
       [&](const fs::path& source) {
         same_time(source, [&] {
           std::ofstream(source, std::ios::binary | std::ios::trunc) << kOwnedCompanies;
         });
       }},
      {"in place, another size, an old time",
       [](const fs::path& source) { restore(source, kOwnedCompanies + "\n", 3); }},
      {"renamed over it, same size and time",
       [](const fs::path& source) {
         const fs::path next = source.string() + ".next";
         std::ofstream(next, std::ios::binary) << kOwnedCompanies;
         fs::last_write_time(next, fs::last_write_time(source));
         fs::rename(next, source);
       }},
  };
  zel::testing::ScratchFolder folder;
  // A compiled copy of the sample for each rewrite.
  const auto compiled_copy = [&](const std::string& name) {
    const fs::path copy = folder.path() / name;
    fs::copy(kSampleFolder, copy);
    const std::string options = json{{"domains", copy.string()}}.dump();
    EXPECT_EQ(json::parse(zel_api_compile_domain(options.c_str(), options.size(), nullptr))
                  .value("return", false),
              true);
    return copy;
  };
  std::vector<fs::path> settled;
  for (size_t i = 0; i < rewrites.size(); ++i) settled.push_back(compiled_copy("s" + std::to_string(i)));
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  for (const bool recent : {true, false}) {
    for (size_t i = 0; i < rewrites.size(); ++i) {
      SCOPED_TRACE(std::string(rewrites[i].name) + (recent ? ", just changed" : ", settled"));
      const fs::path copy = recent ? compiled_copy("r" + std::to_string(i)) : settled[i];
      int verdicts = 0;
      std::string result;
      {
        const LogLines lines([&](const std::string& line) {
          if (line.rfind("Nothing to update, the domain is what its sources say", 0) != 0) return;
          if (++verdicts == 1) rewrites[i].apply(copy / "companies.kav");
        });
        result = run_sample(copy.string());
      }
      EXPECT_GE(verdicts, 1);
      EXPECT_THAT(concepts_of(result, text), ::testing::ElementsAreArray(owned_concepts()));
      EXPECT_THAT(concepts_of(run_sample(copy.string()), text),
                  ::testing::ElementsAreArray(owned_concepts()));
    }
  }
}

// One engine keeps a domain folder it loaded; a source edited afterwards
// with an old time (restored from an archive) is still seen, the domain
// compiled again and loaded anew. So is another build's domain file copied
// over the loaded one with its old time.
TEST(SampleDomain, AnEngineReloadsAFolderWhoseSourcesChangedWhateverTheirTimes) {
  zel::testing::ScratchFolder folder;
  const fs::path copy = folder.path() / "sample";
  fs::copy(kSampleFolder, copy);
  const fs::path other = folder.path() / "other";
  fs::copy(kSampleFolder, other);
  restore(other / "companies.kav", kOwnedCompanies, 0);
  ASSERT_EQ(json::parse(zel_api_compile_domain(
                json{{"domains", other.string()}}.dump().c_str(),
                json{{"domains", other.string()}}.dump().size(), nullptr))["return"],
            true);
  const std::string text = zel::testing::read_file(kSampleText);

  const TestLanguageHost host;
  ASSERT_NE(host.analyzer(), nullptr);
  const auto concepts = [&](const std::string& name) {
    const std::string out = run_in(host, name, text);
    return out.empty() ? std::vector<std::string>{"(nothing)"} : concepts_of(out, text);
  };

  EXPECT_EQ(concepts(copy.string()), kSampleConcepts);
  restore(copy / "companies.kav", kOwnedCompanies, 5);
  EXPECT_EQ(concepts(copy.string()), owned_concepts());
  restore(copy / "companies.kav", zel::testing::read_file(kSampleFolder / "companies.kav"), 5);
  EXPECT_EQ(concepts(copy.string()), kSampleConcepts);

  // By the domain file's path: another build's file copied over it.
  const fs::path dom = copy / "domain.dom";
  EXPECT_EQ(concepts(dom.string()), kSampleConcepts);
  const auto time = fs::last_write_time(dom);
  fs::copy_file(other / "domain.dom", dom, fs::copy_options::overwrite_existing);
  fs::last_write_time(dom, time);
  EXPECT_EQ(concepts(dom.string()), owned_concepts());
}

// The state of every entry of a folder: name, inode, size, and the times
// of its last change and of its last status change (which any write, even
// one undone, moves).
std::string folder_state(const fs::path& folder) {
  std::string state;
  std::vector<fs::path> paths = {folder};
  for (const auto& entry : fs::directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    state += path.filename().string() + " " + std::to_string(status.st_ino) + " " +
             std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
             std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ctim.tv_sec) +
             "." + std::to_string(status.st_ctim.tv_nsec) + "\n";
  }
  return state;
}

// A compiled domain shipped in a folder that may not be written (an image,
// a read-only mount): loaded by the folder's name, it is found up to date,
// and nothing is written, neither in the folder nor in the temporary
// folder (here one that is not there).
TEST(SampleDomain, AnUpToDateDomainLoadsFromAFolderThatMayNotBeWritten) {
  zel::testing::ScratchFolder folder;
  const fs::path copy = folder.path() / "sample";
  fs::copy(kSampleFolder, copy);
  const std::string text = zel::testing::read_file(kSampleText);
  ASSERT_THAT(concepts_of(run_sample(copy.string()), text), ::testing::ElementsAreArray(kSampleConcepts));
  for (const auto& entry : fs::directory_iterator(copy)) {
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read);
  }
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string before = folder_state(copy);
  {
    zel::testing::ScopedEnvironment tmpdir;
    tmpdir.set("TMPDIR", (folder.path() / "no-such-folder").string());
    EXPECT_THAT(concepts_of(run_sample(copy.string()), text),
                ::testing::ElementsAreArray(kSampleConcepts));
  }
  EXPECT_EQ(folder_state(copy), before);
  fs::permissions(copy, fs::perms::owner_all);
}

// Copies the files of a folder (not its subfolders) with their permission
// bits and times, as `cp -a` does.
void copy_with_times(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const fs::path target = to / entry.path().filename();
    fs::copy_file(entry.path(), target);
    struct stat status;
    ASSERT_EQ(stat(entry.path().c_str(), &status), 0);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  }
}

// Takes write permission from a folder and its files (or gives it back).
void set_read_only(const fs::path& folder, bool read_only) {
  const fs::perms file = read_only ? fs::perms(0444) : fs::perms(0644);
  for (const auto& entry : fs::directory_iterator(folder)) fs::permissions(entry.path(), file);
  fs::permissions(folder, read_only ? fs::perms(0555) : fs::perms(0755));
}

// Runs `step` in a process of its own as a user who may not write where
// root may (nobody, when the test runs as root) and answers what it
// answered; "skip:" and why when the user could not be changed, "error:"
// when the process failed.
std::string as_another_user(const std::function<std::string()>& step) {
  int answer[2];
  if (pipe(answer) != 0) return "error: no pipe";
  const pid_t child = fork();
  if (child < 0) return "error: no process";
  if (child == 0) {
    close(answer[0]);
    std::string said;
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0 || setuid(0) == 0)) {
      said = "skip: the user cannot be changed";
    } else {
      said = step();
    }
    const ssize_t written = write(answer[1], said.data(), said.size());
    _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(answer[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t count; (count = read(answer[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(count));
  }
  close(answer[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "error: the process failed: " + said;
  return said;
}

// Loads the domain `name` and runs it over the sample text in a process of
// its own, as another user (as_another_user), with a temporary folder
// that is not there. Answers "concepts:" and the concepts found, one a
// line; "error:" and the message of a step that failed; or "skip:" and why
// the user could not be changed.
std::string load_as_another_user(const std::string& name, const fs::path& no_folder) {
  return as_another_user([&] {
    setenv("TMPDIR", no_folder.c_str(), 1);
    const TestLanguageHost host;
    const std::string text = zel::testing::read_file(kSampleText);
    ErrorRecord e;
    zel_object* domain = zel_api_load_domain(host.engine(), name.c_str(), nullptr, 0, &e);
    zel_object* result = nullptr;
    if (domain != nullptr) {
      result = zel_api_analyze_document(host.analyzer(), text.data(), text.size(), nullptr, 0, &e);
    }
    if (result != nullptr) zel_api_domain_process(domain, result, &e);
    size_t length = 0;
    const char* printed =
        e.code == 0 && result != nullptr ? zel_api_get_result_json_buffer(result, &length, &e)
                                         : nullptr;
    if (e.code != 0 || printed == nullptr) return "error: " + e.text();
    std::string said = "concepts:";
    for (const std::string& found : concepts_of(std::string(printed, length), text)) {
      said += "\n" + found;
    }
    return said;
  });
}

std::string sample_concepts_answer() {
  std::string said = "concepts:";
  for (const std::string& found : kSampleConcepts) said += "\n" + found;
  return said;
}

// Copies the sample folder to `built` (making its parent) and compiles it
// there.
void compile_sample_copy(const fs::path& built) {
  fs::create_directories(built.parent_path());
  fs::copy(kSampleFolder, built);
  const std::string options = json{{"domains", built.string()}}.dump();
  ASSERT_EQ(json::parse(zel_api_compile_domain(options.c_str(), options.size(), nullptr))["return"],
            true);
}

// Compiled in one place and shipped to another (copied with its times,
// made read-only, loaded by another user, with no temporary folder): the
// domain loads as it is, finds what it found where it was compiled, and
// nothing is written.
TEST(SampleDomain, ACompiledFolderCopiedElsewhereLoadsReadOnlyAsItIs) {
  zel::testing::ScratchFolder folder;
  fs::permissions(folder.path(), fs::perms(0755));
  const fs::path built = folder.path() / "build" / "sample";
  ASSERT_NO_FATAL_FAILURE(compile_sample_copy(built));

  const fs::path shipped = folder.path() / "image" / "opt" / "domains" / "sample";
  copy_with_times(built, shipped);
  fs::permissions(shipped.parent_path(), fs::perms(0755));
  fs::remove_all(folder.path() / "build");
  set_read_only(shipped, true);
  const std::string before = folder_state(shipped);
  const std::string said = load_as_another_user(shipped.string(), folder.path() / "no-tmp");
  if (said.rfind("skip:", 0) == 0) {
    set_read_only(shipped, false);
    GTEST_SKIP() << said;
  }
  EXPECT_EQ(said, sample_concepts_answer());
  EXPECT_EQ(folder_state(shipped), before);
  set_read_only(shipped, false);
}

// Another user places files beside the owner's compiled domain in a folder
// that others may write, at the names where the database engine looks for
// its journal and write-ahead log: a log of the domain with that user's own
// lexicon (digests and all), junk, a link. The owner's loads run the
// owner's rules, a forced compilation changes that in nothing, and no file
// is made beside the domain.
TEST(SampleDomain, FilesAnotherUserPlacesBesideADomainChangeNothing) {
  zel::testing::ScratchFolder folder;
  fs::permissions(folder.path(), fs::perms(0755));
  const fs::path shared = folder.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  const fs::path sample = shared / "sample";
  ASSERT_NO_FATAL_FAILURE(compile_sample_copy(sample));
  fs::permissions(sample, fs::perms(01777));
  const fs::path other = folder.path() / "other";
  fs::copy(kSampleFolder, other);
  std::string lexicons = zel::testing::read_file(other / "lexicons.kav");
  lexicons.replace(lexicons.find("London"), 6, "Lisbon");
  restore(other / "lexicons.kav", lexicons, 0);
  const std::string options = json{{"domains", other.string()}}.dump();
  ASSERT_EQ(json::parse(zel_api_compile_domain(options.c_str(), options.size(), nullptr))["return"],
            true);
  const fs::path domain = sample / "domain.dom";
  const fs::path planted = shared / "planted.dom";
  namespace ser = afst::serialization;

  const struct {
    const char* what;
    fs::path at;
    std::function<std::string()> place;  // run as the other user
  } cases[] = {
      {"a log of the domain with the other user's lexicon", domain.string() + "-wal",
       [&] {
         fs::copy_file(domain, planted, fs::copy_options::overwrite_existing);
         auto db = ser::open_file(planted);
         if (!ser::sql_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;")) {
           return std::string("error: no log");
         }
         const ser::BinaryData lexicon =
             ser::get_binary_data(ser::open_file_read(other / "domain.dom").get(), "entities_literal");
         ser::store_binary_data(db.get(), "entities_literal", lexicon.first, lexicon.second.data(),
                                lexicon.second.size());
         kavero::store_record_digests(db.get());
         fs::copy_file(planted.string() + "-wal", domain.string() + "-wal");
         return std::string("placed");
       }},
      {"junk at the journal", domain.string() + "-journal",
       [&] {
         std::ofstream(domain.string() + "-journal", std::ios::binary) << "twelve bytes";
         return std::string("placed");
       }},
      {"a link at the log", domain.string() + "-wal",
       [&] {
         fs::create_symlink(other / "domain.dom", domain.string() + "-wal");
         return std::string("placed");
       }},
  };
  const std::string text = zel::testing::read_file(kSampleText);
  const std::string forced = json{{"domains", sample.string()}, {"force", true}}.dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string said = as_another_user(c.place);
    if (said.rfind("skip:", 0) == 0) GTEST_SKIP() << said;
    ASSERT_EQ(said, "placed");
    EXPECT_THAT(concepts_of(run_sample(sample.string()), text),
                ::testing::ElementsAreArray(kSampleConcepts));
    EXPECT_EQ(json::parse(zel_api_compile_domain(forced.c_str(), forced.size(), nullptr))["return"],
              true);
    EXPECT_THAT(concepts_of(run_sample(sample.string()), text),
                ::testing::ElementsAreArray(kSampleConcepts));
    EXPECT_THAT(concepts_of(run_sample(domain.string()), text),
                ::testing::ElementsAreArray(kSampleConcepts));
    EXPECT_FALSE(fs::exists(fs::symlink_status(domain.string() + "-shm")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(c.at)));
    fs::remove(c.at);
    fs::remove(planted);
  }
}

// One byte of the domain file's index changed so that the literal lexicon's
// name leads to the stem lexicon's row (the engine's quick check finds the
// file sound): a load of the file fails naming it and the record, never
// running the other lexicon; loading the folder finds the domain out of
// date and builds it anew.
TEST(SampleDomain, AnIndexLeadingANameToAnotherRecordIsRefusedAndRebuilt) {
  zel::testing::ScratchFolder folder;
  const fs::path sample = folder.path() / "sample";
  ASSERT_NO_FATAL_FAILURE(compile_sample_copy(sample));
  const fs::path domain = sample / "domain.dom";
  ASSERT_TRUE(zel::testing::redirect_index_entry(domain, "files_idx", "entities_literal",
                                                 "entities_stem"));
  const TestLanguageHost host;
  ErrorRecord e;
  zel_object* loaded = zel_api_load_domain(host.engine(), domain.c_str(), nullptr, 0, &e);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_THAT(e.text(), ::testing::HasSubstr("Corrupt domain file \"" + domain.string() +
                                             "\": its index does not lead to record "
                                             "\"entities_literal\""));
  if (loaded != nullptr) zel_api_dec_ref(loaded, nullptr);

  const std::string text = zel::testing::read_file(kSampleText);
  EXPECT_THAT(concepts_of(run_in(host, sample.string(), text), text),
              ::testing::ElementsAreArray(kSampleConcepts));
  EXPECT_THAT(concepts_of(run_sample(domain.string()), text),
              ::testing::ElementsAreArray(kSampleConcepts));
}

// A compiled folder moved elsewhere, where it may be written: loaded by its
// new name it is up to date, and not even rebuilt.
TEST(SampleDomain, AMovedFolderIsNotCompiledAgain) {
  zel::testing::ScratchFolder folder;
  const fs::path first = folder.path() / "first" / "sample";
  fs::create_directories(first.parent_path());
  fs::copy(kSampleFolder, first);
  const std::string text = zel::testing::read_file(kSampleText);
  ASSERT_THAT(concepts_of(run_sample(first.string()), text),
              ::testing::ElementsAreArray(kSampleConcepts));
  const fs::path moved = folder.path() / "elsewhere" / "sample";
  fs::create_directories(moved.parent_path());
  fs::rename(first, moved);
  const std::string before = folder_state(moved);
  EXPECT_THAT(concepts_of(run_sample(moved.string()), text),
              ::testing::ElementsAreArray(kSampleConcepts));
  EXPECT_EQ(folder_state(moved), before);
}

// A shipped folder whose sources changed: where it may be written, the
// load compiles it (only the changed source) and runs what the sources now
// say; where it may not, the load fails, saying why, and writes nothing.
TEST(SampleDomain, AShippedFolderWithAChangedSourceIsRebuiltOrRefused) {
  zel::testing::ScratchFolder folder;
  fs::permissions(folder.path(), fs::perms(0755));
  const fs::path built = folder.path() / "build" / "sample";
  ASSERT_NO_FATAL_FAILURE(compile_sample_copy(built));
  const fs::path shipped = folder.path() / "image" / "sample";
  copy_with_times(built, shipped);
  fs::permissions(shipped.parent_path(), fs::perms(0755));
  std::string lexicons = zel::testing::read_file(shipped / "lexicons.kav");
  ASSERT_NE(lexicons.find("London"), std::string::npos);
  lexicons.replace(lexicons.find("London"), 6, "Lisbon");
  restore(shipped / "lexicons.kav", lexicons, 0);

  set_read_only(shipped, true);
  const std::string before = folder_state(shipped);
  const std::string said = load_as_another_user(shipped.string(), folder.path() / "no-tmp");
  const std::string after = folder_state(shipped);
  set_read_only(shipped, false);
  if (said.rfind("skip:", 0) == 0) GTEST_SKIP() << said;
  EXPECT_THAT(said, ::testing::HasSubstr("error: Cannot build domain:" + shipped.string()));
  EXPECT_THAT(said, ::testing::HasSubstr("may not be written"));
  EXPECT_THAT(said, ::testing::HasSubstr("lexicons.kav"));
  EXPECT_EQ(after, before);

  const std::string text = zel::testing::read_file(kSampleText);
  const std::vector<std::string> found = concepts_of(run_sample(shipped.string()), text);
  EXPECT_THAT(found, ::testing::Not(::testing::Contains("City London country=GB")));
  EXPECT_THAT(found, ::testing::Contains("Person Alice Smith category=human kind=full_name"));
}

// Another domain's lexicon put in place of the sample's, and the record
// digests deleted to hide it: the domain file says that its compiler wrote
// digests, so it is refused as corrupt instead of giving the other
// concepts.
TEST(SampleDomain, DeletedDigestsDoNotHideASwappedRecord) {
  zel::testing::ScratchFolder folder;
  const fs::path copy = folder.path() / "sample";
  fs::copy(kSampleFolder, copy);
  const fs::path other = folder.path() / "other";
  fs::copy(kSampleFolder, other);
  std::string lexicons = zel::testing::read_file(other / "lexicons.kav");
  lexicons.replace(lexicons.find("London"), 6, "Lisbon");
  restore(other / "lexicons.kav", lexicons, 0);
  for (const fs::path& domain : {copy, other}) {
    const std::string options = json{{"domains", domain.string()}}.dump();
    ASSERT_EQ(json::parse(zel_api_compile_domain(options.c_str(), options.size(), nullptr))["return"],
              true);
  }
  {
    auto from = afst::serialization::open_file(other / "domain.dom");
    auto to = afst::serialization::open_file(copy / "domain.dom");
    const afst::serialization::BinaryData lexicon =
        afst::serialization::get_binary_data(from.get(), "entities_literal");
    afst::serialization::store_binary_data(to.get(), "entities_literal", lexicon.first,
                                           lexicon.second.data(), lexicon.second.size());
    afst::serialization::delete_binary_data(to.get(), "record_digests");
  }
  const TestLanguageHost host;
  ASSERT_NE(host.engine(), nullptr);
  ErrorRecord e;
  const std::string name = (copy / "domain.dom").string();
  zel_object* domain = zel_api_load_domain(host.engine(), name.c_str(), nullptr, 0, &e);
  EXPECT_EQ(domain, nullptr);
  EXPECT_THAT(e.text(), ::testing::HasSubstr("Corrupt domain file \"" + name +
                                             "\": record \"record_digests\" is missing"));
  if (domain != nullptr) zel_api_dec_ref(domain, nullptr);
}

// The tool's compilation of a domain whose earlier build was damaged (its
// stored token map does not read, so the incremental build breaks off):
// it says so on standard error, rebuilds the domain fully and runs it.
TEST(SampleDomain, TheToolRebuildsFullyWhenAnIncrementalBuildFails) {
  zel::testing::ScratchFolder folder;
  const fs::path copy = folder.path() / "sample";
  fs::copy(kSampleFolder, copy);
  const fs::path out = folder.path() / "run.out";
  const fs::path err = folder.path() / "run.err";
  ASSERT_EQ(wait_for(start_tool({"--compile", copy.string()}, out, err)), 0)
      << zel::testing::read_file(err);
  spoil_token_map_and_edit(copy);

  EXPECT_EQ(wait_for(start_tool({"--compile", copy.string()}, out, err)), 0)
      << zel::testing::read_file(err);
  const std::string complaint = zel::testing::read_file(err);
  EXPECT_NE(complaint.find("kavero-analyze: the incremental build of " + copy.string() +
                           "/domain.dom failed ("),
            std::string::npos)
      << complaint;
  EXPECT_NE(complaint.find("); rebuilding it fully"), std::string::npos) << complaint;
  EXPECT_NE(complaint.find(": succeeded"), std::string::npos) << complaint;
  EXPECT_THAT(concepts_of(zel::testing::read_file(out), zel::testing::read_file(kSampleText)),
              ::testing::ElementsAreArray(kSampleConcepts));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
