#include "compiler/driver/compile_driver.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "base/exception.h"
#include "base/fatal_exception.h"
#include "base/log_capture_testutil.h"
#include "base/output_capture_testutil.h"
#include "base/logging.h"
#include "base/options.h"
#include "base/base64.h"
#include "base/file_url.h"
#include "base/path.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/driver/domain_run_testutil.h"
#include "compiler/parser/compiler_blackboard.h"
#include "language/test_language_testutil.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using json = nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using zel::testing::read_file;
using zel::testing::ScratchFolder;

// Collects the compiler's log lines (all levels) while it lives.
class CompilerLog {
 public:
  CompilerLog() {
    static const bool added = wlog::add_logger(
        {wlog::kCompilerId, wlog::kLevelTrace, [](std::uint16_t, const char* text) {
           if (active_ == nullptr) return;
           active_->lines.push_back(text);
           if (active_->on_line) active_->on_line(text);
         }});
    (void)added;
    active_ = this;
  }
  ~CompilerLog() { active_ = nullptr; }

  bool has(const std::string& line) const {
    for (const std::string& text : lines) {
      if (text == line) return true;
    }
    return false;
  }
  int count_beginning(const std::string& prefix) const {
    int count = 0;
    for (const std::string& text : lines) count += text.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  std::vector<std::string> lines;
  // Called with every line as it is logged (in the middle of a build).
  std::function<void(const std::string&)> on_line;

 private:
  static inline CompilerLog* active_ = nullptr;
};

json compile(const std::string& options) { return json::parse(build_domain(options)); }

std::string options_of(const json& options) { return options.dump(); }

// The "app" messages of a report.
std::vector<std::string> app_messages(const json& report) {
  std::vector<std::string> out;
  if (!report["sink"].contains("app")) return out;
  for (const json& info : report["sink"]["app"]) out.push_back(info["msg"].get<std::string>());
  return out;
}

// The data of every record whose name begins with the prefix, but the
// build's id, new with every build, and the digests, which cover it.
std::map<std::string, std::string> records(const fs::path& file, const std::string& prefix) {
  std::map<std::string, std::string> out;
  for (const std::string& name : testing::record_names(file.string())) {
    if (name == "build_id" || name == "record_digests") continue;
    if (name.rfind(prefix, 0) == 0) out[name] = testing::record_data(file.string(), name);
  }
  return out;
}

// The records as an incremental and a full build of the same sources agree
// on them. An incremental build continues the numbering of the domain it
// builds on: a source keeps its number (which is part of its records'
// names) where a full build numbers the sources in the order the folder
// lists them; tokens no rule uses any more keep their ids and new tokens
// are numbered after them; and the lexicon transducers merge their entries
// in another order. So the names are compared without the source number,
// and the data of rules, their bit sets, the token encoder and map and the
// lexicon transducers is left out; the order of the sources is compared
// by the file names of their rules; everything else is compared as stored.
std::map<std::string, std::string> comparable(const std::map<std::string, std::string>& all) {
  static const std::regex source_number(R"(\$DAZ:[0-9a-f]+_)");
  std::map<std::string, std::string> out;
  for (const auto& [name, data] : all) {
    std::string shown = data;
    // The digests cover the numbered records too, so they differ as those do;
    // that they match their own domain is checked whenever a domain loads.
    for (const char* prefix :
         {"rule_", "bitset_", "token_encoder", "uniq_token_map", "entities_", "record_digests"}) {
      if (name.rfind(prefix, 0) == 0) shown = "(numbered)";
    }
    if (name == "uniq_concept_map" || name == "uniq_capture_map") {
      shown.clear();
      const json map = json::parse(data);
      for (const auto& item : map.items()) shown += item.key() + " ";
    }
    if (name == "source_order") {
      // The sources' numbers, as the file names of their rule records.
      static const std::regex source_of(R"(\$DAZ:([0-9a-f]+)_(.*?)__l)");
      std::map<unsigned long, std::string> files;
      for (const auto& record : all) {
        std::smatch found;
        if (std::regex_search(record.first, found, source_of)) {
          files[std::stoul(found[1].str(), nullptr, 16)] = found[2].str();
        }
      }
      shown.clear();
      for (const auto& number : json::parse(data)) {
        const auto file = files.find(number.get<unsigned long>());
        shown += (file == files.end() ? std::string("(no rules)") : file->second) + " ";
      }
    }
    out.emplace(std::regex_replace(name, source_number, "$$DAZ:_"), shown);
  }
  EXPECT_EQ(out.size(), all.size());
  return out;
}

// The records of `all` whose names hold the source's file name.
std::map<std::string, std::string> of_source(const std::map<std::string, std::string>& all,
                                             const std::string& file) {
  std::map<std::string, std::string> out;
  for (const auto& record : all) {
    if (record.first.find(file) != std::string::npos) out.insert(record);
  }
  return out;
}

TEST(BuildDomain, OptionErrors) {
  ScratchFolder folder;
  const fs::path a = folder.write("a.kav", "rule:{ <\"a\"> } = Xx;\n");
  folder.folder("empty");
  struct Case {
    std::string options;
    std::string message;
  };
  const Case cases[] = {
      {"{}", "No domain/input directory or input-files given."},
      {"no json at all", "No domain/input directory or input-files given."},
      {options_of({{"domains", folder.str("none")}}),
       "Domain directory or config file [" + folder.str("none") + "] does not exists"},
      {options_of({{"input_files", a.string() + ", " + a.string()},
                   {"output_file", folder.str("out.dom")}}),
       "Could not find input kav file:[ " + a.string() + "]"},
      {options_of({{"domains", folder.str("empty")}}),
       "No kav files to compile or data to compile."},
  };
  for (const Case& c : cases) {
    const json report = compile(c.options);
    EXPECT_EQ(report["return"], false) << c.options;
    EXPECT_THAT(app_messages(report), Contains(c.message)) << report.dump();
    EXPECT_EQ(folder.listing(), "a.kav empty") << c.options;
    EXPECT_EQ(folder.listing("empty"), "") << c.options;
  }
}

TEST(BuildDomain, InlineSourceMustBeAJsonString) {
  ScratchFolder folder;
  const json options = {{"kav_base64", 5}, {"output_file", folder.str("d.dom")}};
  const json report = json::parse(build_domain(options.dump()));
  EXPECT_FALSE(report["return"].get<bool>());
  EXPECT_EQ(report["sink"]["app"][0]["msg"],
            "Option \"kav_base64\" takes a JSON string, not 5.");
  EXPECT_EQ(folder.listing(), "");
}

// Only a text that is one whole number is a mask; anything else leaves
// every code on (and is reported by the option check, not here).
TEST(SetErrorCode, TheMaskIsTheComplementOfTheIgnoredCodes) {
  struct Case {
    const char* ignore_codes;  // null: absent
    std::uint64_t mask;
  };
  const Case cases[] = {
      {nullptr, ~std::uint64_t{0}},
      {"0x40", ~std::uint64_t{0x40}},
      {"0X41", ~std::uint64_t{0x41}},
      {"64", ~std::uint64_t{64}},
      {"-1", 0},
      {"0xFFFFFFFFFFFFFFFF", 0},
      {" 8 and more", ~std::uint64_t{0}},
      {"0x4,0x8", ~std::uint64_t{0}},
      {"abc", ~std::uint64_t{0}},
      {"0x", ~std::uint64_t{0}},
      {"99999999999999999999", ~std::uint64_t{0}},
  };
  for (const Case& c : cases) {
    auto options = std::make_shared<Options>();
    if (c.ignore_codes != nullptr) options->add("ignore_codes", c.ignore_codes);
    Blackboard blackboard(options);
    set_error_code(blackboard);
    EXPECT_EQ(blackboard.error_code_mask, c.mask) << (c.ignore_codes ? c.ignore_codes : "(none)");
  }
}

// Three sources in a domain folder, compiled to its default output.
class CompileDriverTest : public ::testing::Test {
 protected:
  CompileDriverTest() {
    folder.write("dom/a.kav",
                 "lexicon:{ london, paris } = City;\nrule:{ <\"alice\"> } = Person;\n");
    folder.write("dom/b.kav", "rule:{ <\"acme\"> <\"corp\"> } = Company;\n");
    folder.write("dom/c.kav", "rule:{ <\"bob\"> } = Person;\n");
  }

  fs::path dom() const { return folder.path() / "dom" / "domain.dom"; }
  fs::path twin() const { return folder.path() / "dom" / "domain.dom_inc"; }

  json options(json extra = json::object()) const {
    json all = {{"domains", folder.str("dom")}};
    all.update(extra);
    return all;
  }

  json build(json extra = json::object()) { return compile(options(std::move(extra)).dump()); }

  // Rewrites a source with a last-write time after the domain file's.
  void edit(const std::string& name, const std::string& text) {
    const fs::path path = folder.write("dom/" + name, text);
    fs::last_write_time(path, fs::last_write_time(dom()) + std::chrono::seconds(2));
  }

  // Stores a token map that does not read in the domain file, with the
  // digests that its build would have written of it: the incremental
  // build takes the pair as its base, and reading the map raises.
  void spoil_token_map() {
    auto db = ser::open_file(dom());
    const std::string garbage = "not json";
    ser::store_binary_data(db.get(), "uniq_token_map", std::string(), garbage.data(), garbage.size());
    kavero::store_record_digests(db.get());
  }

  // The records of the domain file that a full build of the folder's
  // current sources writes (into a scratch output, removed again).
  std::map<std::string, std::string> full_build_records() {
    const fs::path reference = folder.path() / "reference.dom";
    const json report =
        compile(json{{"domains", folder.str("dom")}, {"output_file", reference.string()}}.dump());
    EXPECT_EQ(report["return"], true) << report.dump();
    std::map<std::string, std::string> out = records(reference, "");
    fs::remove(reference);
    fs::remove(reference.string() + "_inc");
    return out;
  }

  ScratchFolder folder;
};

TEST_F(CompileDriverTest, AFullBuildWritesThePairWithEveryRule) {
  json given = options();
  auto set = std::make_shared<Options>(given.dump().c_str());
  const json report = json::parse(build_domain_(set));
  EXPECT_EQ(report["return"], true) << report.dump();
  // The default output is recorded in the options.
  EXPECT_EQ(set->get("output_file"), dom().string());
  ASSERT_TRUE(fs::exists(dom()));
  ASSERT_TRUE(fs::exists(twin()));
  const auto rules = records(dom(), "rule_");
  EXPECT_EQ(of_source(rules, "a.kav").size(), 1u);
  EXPECT_EQ(of_source(rules, "b.kav").size(), 1u);
  EXPECT_EQ(of_source(rules, "c.kav").size(), 1u);
  EXPECT_EQ(records(dom(), "bitset_").size(), 3u);
  EXPECT_NE(testing::record_data(dom().string(), "entities_literal"), "(none)");
  EXPECT_EQ(testing::record_data(dom().string(), "_BUSY_"), "(none)");
}

TEST_F(CompileDriverTest, InputFilesAndAnOutputFile) {
  const std::string list = folder.str("dom/a.kav") + ",," + folder.str("dom/b.kav");
  const json report = compile(json{{"input_files", list}, {"output_file", folder.str("x.dom")}}.dump());
  EXPECT_EQ(report["return"], true) << report.dump();
  const auto rules = records(folder.path() / "x.dom", "rule_");
  EXPECT_EQ(rules.size(), 2u);
  EXPECT_TRUE(of_source(rules, "c.kav").empty());
}

TEST_F(CompileDriverTest, AnInlineSourceIsAlwaysBuiltFully) {
  ASSERT_EQ(build()["return"], true);
  CompilerLog log;
  const json report = compile(json{{"kav_base64", "cnVsZTp7IDwiZXZlIj4gfSA9IFBlcnNvbjs="},
                                   {"output_file", dom().string()}}
                                  .dump());
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_EQ(log.count_beginning("Full build:"), 1);
  EXPECT_EQ(log.count_beginning("Incremental build:"), 0);
  // Only the inline source's rule is in the domain, and its file is gone.
  const auto rules = records(dom(), "rule_");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_NE(rules.begin()->first.find("tmp-kav-"), std::string::npos) << rules.begin()->first;
  int seen = 0;
  for (const std::string& line : log.lines) {
    const std::string prefix = "Compiling: ";
    if (line.rfind(prefix, 0) != 0) continue;
    ++seen;
    EXPECT_FALSE(fs::exists(line.substr(prefix.size()))) << line;
  }
  EXPECT_EQ(seen, 1);
}

// A parse-only build checks the sources and writes no domain: an earlier
// one stays as it was.
TEST_F(CompileDriverTest, ParseOnlyCompilesNoRule) {
  const json report = build({{"parse_only", true}});
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_FALSE(fs::exists(dom()));

  ASSERT_EQ(build()["return"], true);
  const std::string domain = read_file(dom());
  EXPECT_EQ(build({{"parse_only", true}, {"force", true}})["return"], true);
  EXPECT_EQ(read_file(dom()), domain);

  edit("b.kav", "rule:{ <\"acme\" } = Company;\n");
  EXPECT_EQ(build({{"parse_only", true}})["return"], false);
  EXPECT_EQ(read_file(dom()), domain);
}

TEST_F(CompileDriverTest, ASecondBuildOfUnchangedSourcesChangesNothing) {
  ASSERT_EQ(build()["return"], true);
  const std::string domain = read_file(dom());
  const std::string inc = read_file(twin());
  const auto dom_time = fs::last_write_time(dom());

  const auto folder_time = fs::last_write_time(folder.path() / "dom");

  CompilerLog log;
  const json report = build();
  EXPECT_EQ(report["return"], true) << report.dump();
  // Nothing is built and nothing written, not even the lock file (which
  // would change the folder's time).
  EXPECT_EQ(log.count_beginning("Nothing to update, the domain is what its sources say: "), 1);
  EXPECT_EQ(log.count_beginning("Incremental build:"), 0);
  EXPECT_EQ(log.count_beginning("Full build"), 0);
  EXPECT_EQ(read_file(dom()), domain);
  EXPECT_EQ(read_file(twin()), inc);
  EXPECT_EQ(fs::last_write_time(dom()), dom_time);
  EXPECT_EQ(fs::last_write_time(folder.path() / "dom"), folder_time);
  EXPECT_EQ(folder.listing("dom"), "a.kav b.kav c.kav domain.dom domain.dom_inc");
}

// Time stamps are compared at the file system's precision: a source written
// after its domain in the same second is rebuilt.
TEST_F(CompileDriverTest, ASourceWrittenInTheSecondOfItsDomainIsRebuilt) {
  ASSERT_EQ(build()["return"], true);
  const auto second = std::chrono::time_point_cast<std::chrono::seconds>(fs::last_write_time(dom()));
  fs::last_write_time(dom(), second + std::chrono::milliseconds(100));
  const fs::path b = folder.write("dom/b.kav", "rule:{ <\"acme\"> <\"inc\"> } = Company;\n");
  fs::last_write_time(b, second + std::chrono::milliseconds(500));

  CompilerLog log;
  EXPECT_EQ(build()["return"], true);
  EXPECT_EQ(log.count_beginning("  -- Skipping unchanged source ["), 2);
  EXPECT_FALSE(log.has("Nothing to update"));
  const auto rules = of_source(records(dom(), "rule_"), "b.kav");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_NE(rules.begin()->second, "(none)");
}

TEST_F(CompileDriverTest, EditingOneSourceReplacesOnlyItsRuleRecords) {
  ASSERT_EQ(build()["return"], true);
  const auto rules = records(dom(), "rule_");
  const auto bitsets = records(dom(), "bitset_");
  const std::string lexicon = testing::record_data(dom().string(), "entities_literal");

  edit("b.kav", "rule:{ <\"acme\"> <\"inc\"> } = Company;\n");
  CompilerLog log;
  const json report = build();
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_TRUE(log.has("No need to rebuild lexicon no changes detected !"));

  const auto new_rules = records(dom(), "rule_");
  const auto new_bitsets = records(dom(), "bitset_");
  for (const char* kept : {"a.kav", "c.kav"}) {
    EXPECT_EQ(of_source(new_rules, kept), of_source(rules, kept)) << kept;
    EXPECT_EQ(of_source(new_bitsets, kept), of_source(bitsets, kept)) << kept;
  }
  ASSERT_EQ(of_source(new_rules, "b.kav").size(), 1u);
  EXPECT_NE(of_source(new_rules, "b.kav"), of_source(rules, "b.kav"));
  EXPECT_EQ(of_source(new_bitsets, "b.kav").size(), 1u);
  EXPECT_EQ(new_rules.size(), 3u);
  // The lexicon of the unvisited source is still there.
  EXPECT_EQ(testing::record_data(dom().string(), "entities_literal"), lexicon);
}

TEST_F(CompileDriverTest, AFailedIncrementalBuildLeavesThePairAsItWas) {
  ASSERT_EQ(build()["return"], true);
  const std::string domain = read_file(dom());
  const std::string inc = read_file(twin());

  // A syntax error, then an error of the build pass.
  for (const char* text : {"rule:{ <\"acme\" } = Company;\n",
                           "lexicon:(bogus=\"x\"){ acme } = Company;\n"}) {
    edit("b.kav", text);
    const json report = build();
    EXPECT_EQ(report["return"], false) << text;
    EXPECT_TRUE(report["sink"].contains(folder.str("dom/b.kav"))) << report.dump();
    EXPECT_EQ(read_file(dom()), domain) << text;
    EXPECT_EQ(read_file(twin()), inc) << text;
    EXPECT_EQ(folder.listing("dom"), "a.kav b.kav c.kav domain.dom domain.dom_inc");
  }
}

// A forced full build writes beside the domain and replaces it only when
// complete: one that fails leaves the earlier domain as it was.
TEST_F(CompileDriverTest, AFailedFullBuildLeavesTheEarlierDomain) {
  ASSERT_EQ(build()["return"], true);
  const std::string domain = read_file(dom());
  const std::string inc = read_file(twin());
  folder.write("dom/b.kav", "lexicon:(bogus=\"x\"){ acme } = Company;\n");
  const json report = build({{"force", true}});
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_EQ(read_file(dom()), domain);
  EXPECT_EQ(read_file(twin()), inc);
  EXPECT_EQ(folder.listing("dom"), "a.kav b.kav c.kav domain.dom domain.dom_inc");
}

TEST_F(CompileDriverTest, AFailedFullBuildKeepsNoOutput) {
  folder.write("dom/b.kav", "lexicon:(bogus=\"x\"){ acme } = Company;\n");
  for (const bool unit_test : {false, true}) {
    const json report = build({{"unit_test", unit_test}});
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_FALSE(fs::exists(dom())) << unit_test;
  }
}

// The rule tests run against the new pair before it takes the output's
// place: a domain whose tests fail is not put in place, however it was
// built, and the domain that loads afterwards is the earlier one (none at
// a first build); the report says so. A domain whose tests pass replaces
// the earlier one.
TEST_F(CompileDriverTest, ADomainWhoseTestsFailDoesNotTakeTheEarlierOnesPlace) {
  const json tests = {{"unit_test", true},
                      {"language", "english"},
                      {"morvik", zel::testing::test_language_folder().string()}};
  const fs::path language_root = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";
  const std::string city = "@test: New York\nrule:{ <\"New\"> <\"York\"> } = City;\n";
  // Its test fails: the rule finds New Jersey, not Boston.
  const std::string state = "@test: Boston\nrule:{ <\"New\"> <\"Jersey\"> } = State;\n";
  const std::string passed_state = "@test: New Jersey\nrule:{ <\"New\"> <\"Jersey\"> } = State;\n";
  const auto found = [&](const std::string& text) {
    return testing::concepts_of(testing::run_domain(dom().string(), text, language_root), text);
  };
  const std::string kept_note = "The rule tests did not pass: the domain just compiled was not "
                                "put in place, and [" + dom().string() +
                                "] is the earlier domain, as it was.";
  const std::string none_note = "The rule tests did not pass: the domain just compiled was not "
                                "put in place, and no domain was written to [" + dom().string() +
                                "].";
  struct Case {
    const char* name;
    json options;       // further options of the compilation whose test fails
    bool earlier;       // a domain is there before it
    bool inline_source;  // the failing source is given as "kav_base64"
  };
  const std::vector<Case> cases = {
      {"first build", json::object(), false, false},
      {"first build, forced", {{"force", true}}, false, false},
      {"forced full build", {{"force", true}}, true, false},
      {"incremental build", json::object(), true, false},
      {"inline source", json::object(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dom());
    fs::remove(twin());
    folder.write("dom/c.kav", city);
    if (c.earlier) {
      ASSERT_EQ(build(tests)["return"], true);
      ASSERT_THAT(found("New York"), Contains("City New York"));
    }
    const std::string domain = c.earlier ? read_file(dom()) : std::string();
    const std::string inc = c.earlier ? read_file(twin()) : std::string();

    json options = tests;
    options.update(c.options);
    json report;
    if (c.inline_source) {
      options.update({{"kav_base64", zel::string::base64::encode(state)},
                      {"output_file", dom().string()}});
      report = compile(options.dump());
    } else {
      folder.write("dom/c.kav", state);
      report = build(options);
    }
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(app_messages(report), Contains(c.earlier ? kept_note : none_note))
        << report.dump();
    if (!c.earlier) {
      EXPECT_EQ(folder.listing("dom"), "a.kav b.kav c.kav");
      continue;
    }
    EXPECT_EQ(read_file(dom()), domain);
    EXPECT_EQ(read_file(twin()), inc);
    EXPECT_EQ(folder.listing("dom"), "a.kav b.kav c.kav domain.dom domain.dom_inc");
    EXPECT_THAT(found("New York"), Contains("City New York"));
    EXPECT_THAT(found("New Jersey"), Not(Contains("State New Jersey")));

    // Once the test passes, the new domain takes the place.
    folder.write("dom/c.kav", passed_state);
    const json passed = build(tests);
    EXPECT_EQ(passed["return"], true) << passed.dump();
    EXPECT_THAT(found("New Jersey"), Contains("State New Jersey"));
    EXPECT_THAT(found("New York"), Not(Contains("City New York")));
  }
}

// A domain tested at its work name loads with the description beside the
// output, as it will in place: the concepts it imports are known to its
// rules, whichever way it is built; the description stays where it is.
// The analysis of a failed test names the domain as the output, not by its
// work name.
TEST_F(CompileDriverTest, TheTestsLoadTheDomainWithTheDescriptionBesideTheOutput) {
  const json tests = {{"unit_test", true},
                      {"language", "english"},
                      {"morvik", zel::testing::test_language_folder().string()}};
  folder.write("dom/c.kav", "@test: bob\nrule:{ <\"bob\"> } = Person;\nrule:{ Animal } = Zoo;\n");
  const std::string missing = " Concept 'Animal' is not found in project";
  // Without the description the fixture fails: Animal comes from it.
  json report = build(tests);
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_THAT(report.dump(), HasSubstr(missing));

  folder.write("dom/domain.dom_info", R"({"imports": ["Animal"]})");
  for (const json& extra : {json{{"force", true}}, json::object(), json{{"force", true}}}) {
    SCOPED_TRACE(extra.dump());
    json options = tests;
    options.update(extra);
    report = build(options);
    EXPECT_EQ(report["return"], true) << report.dump();
    EXPECT_THAT(report.dump(), Not(HasSubstr(missing)));
    EXPECT_EQ(folder.listing("dom"),
              "a.kav b.kav c.kav domain.dom domain.dom_inc domain.dom_info");
    EXPECT_EQ(read_file(folder.path() / "dom" / "domain.dom_info"), R"({"imports": ["Animal"]})");
  }

  // Person is found over "bob" alone: the test fails, and its analysis
  // shows the domain and the rule's source where they are once in place.
  edit("c.kav", "@test: bob and Boston\nrule:{ <\"bob\"> } = Person;\nrule:{ Animal } = Zoo;\n");
  report = build(tests);
  EXPECT_EQ(report["return"], false) << report.dump();
  const std::string analysis = report.dump();
  EXPECT_THAT(analysis, HasSubstr("_domain=" + zel::filesystem::chop_filename(dom().string(), 3) +
                                  "; _rule=" + zel::file_url(folder.str("dom/c.kav")) + ":2;"));
  EXPECT_THAT(analysis, Not(HasSubstr("mdc-")));
}

// A failed test shows its rule as the source writes it, the references to
// variables too, not their values; also the rule of a source whose
// variables change the length of its lines.
TEST_F(CompileDriverTest, AFailedTestShowsItsRuleWithItsVariablesAsWritten) {
  const json tests = {{"unit_test", true},
                      {"language", "english"},
                      {"morvik", zel::testing::test_language_folder().string()}};
  const std::string rule =
      "rule:{ <\"${first}\"> <\"${second_word}\">? /* ${x1} */\n  <\"[0-9]\"> } = "
      "City@(k=\"${first}\");";
  folder.write("dom/c.kav",
               "define:first = New;\ndefine:second_word = York;\ndefine:x1 = long value;\n"
               "@test: Boston\n" + rule + "\n");
  const json report = build(tests);
  EXPECT_EQ(report["return"], false) << report.dump();
  std::vector<std::string> shown;
  for (const json& entry : report["sink"].value(folder.str("dom/c.kav"), json::array())) {
    const std::string message = entry.value("msg", "");
    if (message.find("@match(failed)") != std::string::npos) shown.push_back(message);
  }
  EXPECT_EQ(shown, std::vector<std::string>{"  @match(failed): " + rule}) << report.dump();
}

// A failed test of one source stops no other source's tests: every source
// runs its tests, in the order of the sources, and the summary counts them
// all.
TEST_F(CompileDriverTest, EverySourceRunsItsTestsWhateverFailedBefore) {
  const json tests = {{"unit_test", true},
                      {"force", true},
                      {"language", "english"},
                      {"morvik", zel::testing::test_language_folder().string()}};
  const std::string passing = "@test: New York\nrule:{ <\"New\"> <\"York\"> } = City;\n";
  const std::string failing = "@test: Boston\nrule:{ <\"New\"> <\"Jersey\"> } = State;\n";
  struct Case {
    std::vector<bool> fails;  // of a.kav, b.kav, c.kav
    const char* summary;
  };
  const std::vector<Case> cases = {
      {{true, false, true}, "TestResult: 3 rules, 3 tests, 2 failed"},
      {{true, true, true}, "TestResult: 3 rules, 3 tests, 3 failed"},
      {{false, true, false}, "TestResult: 3 rules, 3 tests, 1 failed"},
      {{false, false, true}, "TestResult: 3 rules, 3 tests, 1 failed"},
  };
  const std::vector<std::string> names = {"a.kav", "b.kav", "c.kav"};
  for (const Case& c : cases) {
    for (size_t i = 0; i < names.size(); ++i) {
      folder.write("dom/" + names[i], c.fails[i] ? failing : passing);
    }
    const json report = build(tests);
    SCOPED_TRACE(report.dump());
    EXPECT_EQ(report["return"], false);
    EXPECT_THAT(app_messages(report), Contains(c.summary));
    for (size_t i = 0; i < names.size(); ++i) {
      const json entries = report["sink"].value(folder.str("dom/" + names[i]), json::array());
      bool failed = false;
      bool passed = false;
      for (const json& entry : entries) {
        const std::string message = entry.value("msg", "");
        failed = failed || (entry["type"] == "error" && message.rfind("@test(failed)", 0) == 0);
        passed = passed || (entry["type"] == "note" && message.rfind("@test(ok)", 0) == 0);
      }
      EXPECT_EQ(failed, c.fails[i]) << names[i];
      EXPECT_EQ(passed, !c.fails[i]) << names[i];
      // No source is taken for one that does not parse.
      for (const json& entry : entries) {
        EXPECT_THAT(entry.value("msg", ""), Not(HasSubstr("parse"))) << names[i];
      }
    }
  }

  // The sources' tests run in the order of their paths, whatever order
  // the folder lists them in.
  const std::vector<std::string> more = {"q.kav", "Z.kav", "b2.kav", "k.kav", "_x.kav", "a1.kav"};
  for (const std::string& name : more) folder.write("dom/" + name, passing);
  CompilerLog log;
  EXPECT_EQ(build(tests)["return"], false);
  std::vector<std::string> order;
  for (const std::string& line : log.lines) {
    if (line.rfind("test: ", 0) == 0) order.push_back(fs::path(line.substr(6)).filename());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Z.kav", "_x.kav", "a.kav", "a1.kav", "b.kav",
                                             "b2.kav", "c.kav", "k.kav", "q.kav"}));
}

// The warnings and notes of the sources in a report, each as its file,
// place, code and message, sorted.
std::vector<std::string> source_warnings(const json& report) {
  std::vector<std::string> out;
  for (const auto& [file, entries] : report["sink"].items()) {
    if (file == "app" || fs::path(file).extension() != ".kav") continue;
    for (const json& entry : entries) {
      if (entry["type"] != "warning" && entry["type"] != "note") continue;
      out.push_back(fs::path(file).filename().string() + "(" + entry["line"].dump() + "," +
                    entry["column"].dump() + ") " + entry["type"].get<std::string>() + " " +
                    entry.value("code", json(0)).dump() + ": " + entry.value("msg", ""));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The same sources give the same warnings whichever way the compilation
// takes them: built fully, found up to date, with their tests run, or
// left as they are while another source is compiled (also when the
// lexicons are rebuilt from every source).
TEST_F(CompileDriverTest, EveryCompileGivesTheWarningsOfItsSources) {
  const json language = {{"language", "english"},
                         {"morvik", zel::testing::test_language_folder().string()}};
  folder.write("dom/a.kav",
               "rule:{ Town } = Place;\nrule:{ <\"\\q\"> } = Odd;\nlexicon:{ X2 } = Never;\n"
               "lexicon:{ london } = Town;\n");
  folder.write("dom/b.kav", "lexicon:{ C\\+\\+, paris } = Town;\nrule:{ Person } = Human;\n");
  // What a full build of the sources as they are says of them.
  auto full_build_warnings = [&] {
    const fs::path reference = folder.path() / "reference.dom";
    json options = language;
    options.update({{"domains", folder.str("dom")}, {"output_file", reference.string()}});
    const json report = compile(options.dump());
    EXPECT_EQ(report["return"], true) << report.dump();
    fs::remove(reference);
    fs::remove(reference.string() + "_inc");
    return source_warnings(report);
  };
  const std::vector<std::string> first = full_build_warnings();
  // The parser's, the lexicon checks' and the rule warnings.
  for (const char* code : {" 64: ", " 16384: ", " 4: "}) {
    EXPECT_THAT(first, Contains(HasSubstr(code)));
  }

  struct Step {
    const char* name;
    std::function<void()> change;
    json options;
  };
  const std::vector<Step> steps = {
      {"first build", [] {}, {{"force", true}}},
      {"up to date", [] {}, json::object()},
      {"up to date, with the rule tests", [] {}, {{"unit_test", true}}},
      {"another source's rule edited", [&] { edit("c.kav", "rule:{ <\"bobby\"> } = Person;\n"); },
       json::object()},
      {"another source's lexicon edited",
       [&] { edit("c.kav", "rule:{ <\"bobby\"> } = Person;\nlexicon:{ rome } = Town;\n"); },
       json::object()},
      {"up to date again", [] {}, json::object()},
      {"a warned source edited",
       [&] { edit("b.kav", "lexicon:{ paris } = Town;\nrule:{ Person } = Human;\n"); },
       json::object()},
      {"up to date at last", [] {}, json::object()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const std::vector<std::string> expected = full_build_warnings();
    json options = language;
    options.update(step.options);
    const json report = build(options);
    EXPECT_EQ(report["return"], true) << report.dump();
    EXPECT_EQ(source_warnings(report), expected);
  }
}

// The rule tests run against the domain just built: when it does not
// compile, none runs, and the report says why there is no test result.
TEST_F(CompileDriverTest, NoRuleTestRunsWhenTheDomainDoesNotCompile) {
  const json tests = {{"unit_test", true},
                      {"language", "english"},
                      {"morvik", zel::testing::test_language_folder().string()}};
  const std::string not_run = "The rule tests were not run: the domain did not compile.";
  folder.write("dom/a.kav", "@test: New York\nrule:{ <\"New\"> <\"York\"> } = City;\n");
  struct Case {
    const char* name;
    const char* c_kav;
  };
  const std::vector<Case> cases = {
      {"a syntax error", "rule:{ <\"bob\"> } = Person\n"},
      {"a variable error", "define:x = 1;\nrule:{ <\"bob\"> } = Person;\n"},
      {"a source that is not UTF-8", "rule:{ <\"b\xffob\"> } = Person;\n"},
      {"a rule that does not translate", "rule:{ <length(5,2)> } = Person;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("dom/c.kav", c.c_kav);
    const json report = build(tests);
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(app_messages(report), Contains(not_run)) << report.dump();
    EXPECT_THAT(app_messages(report), Not(Contains(HasSubstr("TestResult")))) << report.dump();
  }
  // Without "unit_test" there is nothing to say; with a domain that
  // compiles, the tests run.
  EXPECT_THAT(app_messages(build()), Not(Contains(not_run)));
  folder.write("dom/c.kav", "rule:{ <\"bob\"> } = Person;\n");
  const json report = build(tests);
  EXPECT_THAT(app_messages(report), Contains("TestResult: 3 rules, 1 tests, 0 failed"))
      << report.dump();
  EXPECT_THAT(app_messages(report), Not(Contains(not_run)));
}

// A test whose expectation is refused (a concept with attributes) gets
// the error only: no verdict of its own, and it is not counted.
TEST_F(CompileDriverTest, ARefusedExpectationWithdrawsItsTest) {
  const json tests = {{"unit_test", true},
                      {"language", "english"},
                      {"morvik", zel::testing::test_language_folder().string()}};
  folder.write("dom/a.kav",
               "@test: New York\n@expected: New York = City@(size=\"big\")\n"
               "rule:{ <\"New\"> <\"York\"> } = City;\n");
  folder.write("dom/c.kav", "@test: bob\nrule:{ <\"bob\"> } = Person;\n");
  const json report = build(tests);
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_THAT(app_messages(report), Contains("TestResult: 3 rules, 1 tests, 0 failed"))
      << report.dump();
  std::vector<std::string> messages;
  for (const json& entry : report["sink"].value(folder.str("dom/a.kav"), json::array())) {
    messages.push_back(entry["type"].get<std::string>() + ": " + entry.value("msg", ""));
  }
  ASSERT_EQ(messages.size(), 1u) << report.dump();
  EXPECT_EQ(messages[0].rfind("error: An @expected concept takes no attributes", 0), 0u);
}

// A message names sources as the report's keys do, however the folder
// was given.
TEST_F(CompileDriverTest, AVariableDefinedTwiceNamesBothSourcesByTheirPaths) {
  folder.write("dom/a.kav", "define:ok = one;\n");
  folder.write("dom/c.kav", "define:ok = two;\n");
  const json report = compile(json{{"domains", folder.str("dom") + "/./"}}.dump());
  EXPECT_EQ(report["return"], false);
  std::vector<std::string> messages;
  for (const auto& [file, entries] : report["sink"].items()) {
    for (const json& entry : entries) messages.push_back(entry.value("msg", ""));
  }
  ASSERT_EQ(messages.size(), 1u) << report.dump();
  const std::string a = fs::canonical(folder.path() / "dom" / "a.kav").string();
  const std::string c = fs::canonical(folder.path() / "dom" / "c.kav").string();
  EXPECT_TRUE(messages[0] == "Variable ok in " + c + " is already defined in " + a + " as [one]" ||
              messages[0] == "Variable ok in " + a + " is already defined in " + c + " as [two]")
      << messages[0];
}

// The mistakes of the description the domain is loaded with are warnings
// of the description's file, whether the domain was built or was up to
// date already; a description without mistakes adds nothing.
TEST_F(CompileDriverTest, TheDescriptionsMistakesAreWarnedAtItsFile) {
  struct Case {
    const char* description;
    std::vector<std::string> warnings;  // the beginnings of the messages
  };
  const std::vector<Case> cases = {
      {R"({"concepts": ["City", " Person", "Comp.*"], "no_crlf": ["City"]})", {}},
      {R"({"concept": ["City"]})",
       {"Key \"concept\" is no key of a domain description: nothing reads it; did you mean "
        "\"concepts\"?"}},
      {R"({"concepts": ["City", "/Per.*/"]})",
       {"Concept \"/Per.*/\" is written between slashes"}},
      {R"({"concepts": "City,Persn"})",
       {"Concept \"Persn\" is made by no rule or lexicon of the domain or of its dependencies, "
        "so nothing is output for it; did you mean \"Person\"?"}},
      // A dependency that is not there: its names are unknown.
      {R"({"concepts": ["Persn"], "dependencies": ["nowhere"]})", {}},
      {"{\"concepts\": [", {"Invalid dom_info file."}},
  };
  const std::string sink = fs::weakly_canonical(folder.path() / "dom" / "domain.dom_info").string();
  for (const Case& c : cases) {
    folder.write("dom/domain.dom_info", c.description);
    for (const json& extra : {json{{"force", true}}, json::object()}) {
      const json report = build(extra);
      SCOPED_TRACE(std::string(c.description) + " " + extra.dump() + ": " + report.dump());
      EXPECT_EQ(report["return"], true);
      const json entries = report["sink"].value(sink, json::array());
      ASSERT_EQ(entries.size(), c.warnings.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]["type"], "warning");
        EXPECT_EQ(entries[i]["code"], 0x8000);
        EXPECT_EQ(entries[i].value("msg", "").rfind(c.warnings[i], 0), 0u);
      }
    }
  }
  // The code silences them.
  folder.write("dom/domain.dom_info", R"({"concept": ["City"]})");
  const json silenced = build({{"ignore_codes", "0x8000"}});
  EXPECT_FALSE(silenced["sink"].contains(sink)) << silenced.dump();
}

// A compilation that reports errors still says what is wrong with the
// description: its keys always, its names when the domain is what the
// sources say (a source that does not compile, or a failed rule test, which
// keeps the earlier domain in place, leaves it otherwise, and then no name
// is checked).
TEST_F(CompileDriverTest, TheDescriptionsMistakesAreWarnedBesideErrors) {
  folder.write("dom/domain.dom_info", R"({"concepts": ["Persn"], "instance": true})");
  const std::string sink = fs::weakly_canonical(folder.path() / "dom" / "domain.dom_info").string();
  const std::string key = "Key \"instance\" is no key";
  const std::string name = "Concept \"Persn\" is made by no rule";
  auto warned = [&](const json& report) {
    std::vector<std::string> out;
    for (const json& entry : report["sink"].value(sink, json::array())) {
      EXPECT_EQ(entry["code"], 0x8000);
      out.push_back(entry.value("msg", ""));
    }
    return out;
  };
  const json language = {{"language", "english"},
                         {"morvik", zel::testing::test_language_folder().string()}};
  struct Case {
    const char* name;
    const char* c_kav;
    json options;
    bool names_checked;
  };
  const std::vector<Case> cases = {
      {"a failed rule test", "@test: Boston\nrule:{ <\"bob\"> } = Person;\n",
       {{"unit_test", true}}, false},
      {"a syntax error, first build", "rule:{ <\"bob\"> } = Person\n", {{"force", true}}, false},
      {"a syntax error, incremental build", "rule:{ <\"bob\"> } = Person\n", json::object(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("dom/c.kav", "rule:{ <\"bob\"> } = Person;\n");
    ASSERT_EQ(build({{"force", true}})["return"], true);
    edit("c.kav", c.c_kav);
    json options = language;
    options.update(c.options);
    const json report = build(options);
    EXPECT_EQ(report["return"], false) << report.dump();
    const std::vector<std::string> messages = warned(report);
    EXPECT_THAT(messages, Contains(HasSubstr(key))) << report.dump();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.find(name) == 0; }),
              c.names_checked ? 1 : 0)
        << report.dump();
  }
}

// A domain whose stored token map does not read (as its build wrote it:
// its digest agrees) makes the result store raise: without "retry" the
// error leaves the call and the pair stays, with it the domain is rebuilt
// fully.
TEST_F(CompileDriverTest, ARuntimeErrorOfAnIncrementalBuildAndRetry) {
  ASSERT_EQ(build()["return"], true);
  spoil_token_map();
  const std::string domain = read_file(dom());
  edit("b.kav", "rule:{ <\"acme\"> <\"inc\"> } = Company;\n");

  EXPECT_ANY_THROW(build());
  EXPECT_EQ(read_file(dom()), domain);

  CompilerLog log;
  const json report = build({{"retry", "true"}});
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_TRUE(log.has("Switching off incremental build :"));
  EXPECT_NE(testing::record_data(dom().string(), "uniq_token_map"), "not json");
  EXPECT_EQ(records(dom(), "rule_").size(), 3u);
}

// Sources with define statements: the rebuild after a failed incremental
// build starts from a clean state (the failed attempt has already
// collected every variable), and a rebuild that fails too leaves the
// earlier domain in place.
TEST_F(CompileDriverTest, RetryRebuildsSourcesWithDefinesAndKeepsTheDomainUntilReplaced) {
  folder.write("dom/a.kav", "define:first = alice;\nrule:{ <\"${first}\"> } = Person;\n");
  ASSERT_EQ(build()["return"], true);

  spoil_token_map();
  edit("b.kav", "lexicon:(bogus=\"x\"){ acme } = Company;\n");
  const std::string domain = read_file(dom());
  const std::string inc = read_file(twin());
  const json failed = build({{"retry", "true"}});
  EXPECT_EQ(failed["return"], false) << failed.dump();
  EXPECT_TRUE(failed["sink"].contains(folder.str("dom/b.kav"))) << failed.dump();
  EXPECT_EQ(read_file(dom()), domain);
  EXPECT_EQ(read_file(twin()), inc);

  edit("b.kav", "rule:{ <\"acme\"> <\"inc\"> } = Company;\n");
  CompilerLog log;
  const json report = build({{"retry", "true"}});
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_TRUE(log.has("Switching off incremental build :"));
  EXPECT_EQ(records(dom(), ""), full_build_records());
  EXPECT_EQ(folder.listing("dom"), "a.kav b.kav c.kav domain.dom domain.dom_inc");
}

// A pair that an earlier build did not complete is no base for an
// incremental build: whatever is missing or damaged, the next build is
// full, with or without edited sources, and writes what a full build of
// the sources writes.
TEST_F(CompileDriverTest, ADamagedPairGetsAFullBuild) {
  const auto cut = [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); };
  const auto store = [](const fs::path& file, const char* name, const std::string& data) {
    auto db = ser::open_file(file);
    ser::store_binary_data(db.get(), name, std::string(), data.data(), data.size());
  };
  const auto drop = [](const fs::path& file, const char* name) {
    auto db = ser::open_file(file);
    ser::delete_binary_data(db.get(), name);
  };
  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  const Damage damages[] = {
      {"twin deleted", [&] { fs::remove(twin()); }},
      {"twin and a source deleted",
       [&] {
         fs::remove(twin());
         fs::remove(folder.path() / "dom" / "c.kav");
       }},
      {"twin emptied", [&] { fs::resize_file(twin(), 0); }},
      {"twin cut short", [&] { cut(twin()); }},
      {"file map deleted", [&] { drop(twin(), "uniq_id_2_filename_map"); }},
      {"file map empty", [&] { store(twin(), "uniq_id_2_filename_map", "null"); }},
      {"file map no json", [&] { store(twin(), "uniq_id_2_filename_map", "{\"0_a.kav\""); }},
      {"domain emptied", [&] { fs::resize_file(dom(), 0); }},
      {"domain cut short", [&] { cut(dom()); }},
      {"version deleted", [&] { drop(dom(), "sdk_version"); }},
      {"busy marker left", [&] { store(dom(), "_BUSY_", "{}"); }},
      // Records changed after the build: the domain is not what its
      // sources say, whatever the twin records of them.
      {"a record changed", [&] { store(dom(), "uniq_concept_map", R"({"Company":1,"Person":2})"); }},
      {"record digests deleted", [&] { drop(dom(), "record_digests"); }},
      // The twin says which records are whose: a source's number changed in
      // its file map would keep an edited source's old rules beside its new
      // ones.
      {"a source's number changed in the twin's file map",
       [&] {
         const json map = json::parse(testing::record_data(twin().string(), "uniq_id_2_filename_map"));
         json changed = json::object();
         for (const auto& item : map.items()) {
           const std::string value = item.value().get<std::string>();
           changed[value == "b.kav" ? "7" + item.key() : item.key()] = value;
         }
         store(twin(), "uniq_id_2_filename_map", changed.dump());
       }},
      {"twin digests deleted", [&] { drop(twin(), "record_digests"); }},
      {"twin of an earlier format", [&] { drop(twin(), "format_version"); }},
  };
  for (const Damage& damage : damages) {
    for (const bool edited : {false, true}) {
      SCOPED_TRACE(std::string(damage.name) + (edited ? ", edited" : ", unchanged"));
      folder.write("dom/b.kav", "rule:{ <\"acme\"> <\"corp\"> } = Company@(kind=\"named\");\n");
      folder.write("dom/c.kav", "rule:{ <\"bob\"> } = Person;\n");
      ASSERT_EQ(build({{"force", true}})["return"], true);
      damage.apply();
      if (edited) {
        edit("b.kav", "rule:{ <\"acme\"> <\"corp\"> } = Company@(kind=\"registered\");\n");
      }
      CompilerLog log;
      const json report = build();
      EXPECT_EQ(report["return"], true) << report.dump();
      EXPECT_EQ(log.count_beginning("Full build instead of an incremental one, "), 1);
      EXPECT_FALSE(log.has("Nothing to update"));
      EXPECT_EQ(records(dom(), ""), full_build_records());
    }
  }
}

// The twin names the folder's sources by their paths inside the folder, so
// that a copied or moved folder is still what its sources say. A pair of
// an earlier version, whose twin named them by their absolute paths (and
// says nothing of how it names them), gets one full build, which writes
// what a full build writes.
TEST_F(CompileDriverTest, ATwinOfAnEarlierVersionGetsAFullBuild) {
  ASSERT_EQ(build()["return"], true);
  const json states = json::parse(testing::record_data(twin().string(), "source_states"));
  std::vector<std::string> names;
  for (const auto& item : states.items()) names.push_back(item.key());
  EXPECT_EQ(names, (std::vector<std::string>{"a.kav", "b.kav", "c.kav"}));
  const json file_map =
      json::parse(testing::record_data(twin().string(), "uniq_id_2_filename_map"));
  for (const auto& item : file_map.items()) {
    EXPECT_THAT(names, Contains(item.value().get<std::string>()));
  }
  EXPECT_NE(testing::record_data(twin().string(), "uniq_lexicon_hasha.kav"), "(none)");

  json absolute = json::object();
  for (const auto& item : states.items()) {
    absolute[(folder.path() / "dom" / item.key()).string()] = item.value();
  }
  {
    auto db = ser::open_file(twin());
    ser::delete_binary_data(db.get(), "source_keys");
    const std::string data = absolute.dump();
    ser::store_binary_data(db.get(), "source_states", std::string(), data.data(), data.size());
  }
  CompilerLog log;
  const json report = build();
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_EQ(log.count_beginning("Full build instead of an incremental one, the twin names its "
                                "sources as an earlier version did"),
            1);
  EXPECT_EQ(records(dom(), ""), full_build_records());
  EXPECT_EQ(testing::record_data(twin().string(), "source_keys"), "in-folder");
  ASSERT_EQ(build()["return"], true);
  EXPECT_EQ(log.count_beginning("Nothing to update, the domain is what its sources say: "), 1);
}

// The attributes of the domain file's rule records by name, the source's
// number taken out (an incremental build keeps the numbers of the domain
// it builds on): what a rule runs as, its place among the rules included.
std::map<std::string, std::string> rule_attributes(const fs::path& file) {
  static const std::regex source_number(R"(\$DAZ:[0-9a-f]+_)");
  std::map<std::string, std::string> out;
  const auto db = ser::open_file_read(file);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), "SELECT URI, ATTRIBUTES FROM FILES WHERE URI LIKE 'rule_%'",
                               -1, &statement, nullptr),
            SQLITE_OK);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto text = [&](int column) {
      const unsigned char* bytes = sqlite3_column_text(statement, column);
      return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes));
    };
    out[std::regex_replace(text(0), source_number, "$$DAZ:_")] = text(1);
  }
  sqlite3_finalize(statement);
  return out;
}

// A domain compiled by the version before rules carried their places
// ("order=") and the domain file the order of its sources
// ("source_order"), with one source then edited, gets one full build: an
// incremental build would keep the unchanged sources' rules as that
// version wrote them beside new ones. The earlier form is made from a
// build of today by taking out what that version did not write, with the
// digests it did write.
TEST_F(CompileDriverTest, ADomainOfAnEarlierFormatGetsAFullBuild) {
  ASSERT_EQ(build()["return"], true);
  {
    const auto db = ser::open_file(dom());
    std::vector<std::pair<std::string, std::string>> rules;
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT URI, ATTRIBUTES FROM FILES WHERE URI LIKE 'rule_%'",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      rules.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    ASSERT_EQ(rules.size(), 3u);
    static const std::regex place(";order=[0-9]+");
    for (const auto& [name, attributes] : rules) {
      ASSERT_TRUE(std::regex_search(attributes, place)) << attributes;
      const ser::BinaryData data = ser::get_binary_data(db.get(), name);
      ser::store_binary_data(db.get(), name, std::regex_replace(attributes, place, ""),
                             data.second.data(), data.second.size());
    }
    ser::delete_binary_data(db.get(), "source_order");
    ser::delete_binary_data(db.get(), "format_version");
    kavero::store_record_digests(db.get());
  }
  {
    const auto db = ser::open_file(twin());
    ser::delete_binary_data(db.get(), "format_version");
    ser::delete_binary_data(db.get(), "record_digests");
  }
  edit("c.kav", "rule:{ <\"carol\"> } = Person;\n");
  CompilerLog log;
  const json report = build();
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_EQ(log.count_beginning("Full build instead of an incremental one, the domain file was "
                                "written by another version of the compiler (format 1, not "),
            1);
  EXPECT_EQ(records(dom(), ""), full_build_records());
  const fs::path reference = folder.path() / "reference.dom";
  ASSERT_EQ(compile(json{{"domains", folder.str("dom")}, {"output_file", reference.string()}}.dump())
                ["return"],
            true);
  EXPECT_EQ(rule_attributes(dom()), rule_attributes(reference));
  // Once: the next edit is built incrementally.
  edit("c.kav", "rule:{ <\"dave\"> } = Person;\n");
  ASSERT_EQ(build()["return"], true);
  EXPECT_EQ(log.count_beginning("Incremental build:"), 1);
}

// A source that is a link into /proc is known by its own name: the name it
// leads to there (/proc/self/status is /proc/<number>/status) holds the
// number of the process that reads it and means nothing to anyone else.
// Its diagnostics and the note that it changed while it was read name the
// link.
TEST_F(CompileDriverTest, ASourceThatIsALinkIntoProcIsKnownByItsOwnName) {
  if (!fs::exists("/proc/self/status")) GTEST_SKIP() << "no /proc";
  const fs::path link = folder.path() / "dom" / "d.kav";
  fs::create_symlink("/proc/self/status", link);
  const json report = build();
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_TRUE(report["sink"].contains(link.string())) << report.dump();
  EXPECT_EQ(report.dump().find("/proc/"), std::string::npos) << report.dump();
}

// The file map says which sources the domain was compiled from: one that
// is not in it is new, whatever its time.
TEST_F(CompileDriverTest, ANewSourceWithAnOlderTimeIsCompiled) {
  ASSERT_EQ(build()["return"], true);
  const fs::path d = folder.write("dom/d.kav", "rule:{ <\"carol\"> } = Person;\n");
  fs::last_write_time(d, fs::last_write_time(dom()) - std::chrono::hours(2));

  CompilerLog log;
  const json report = build();
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_EQ(log.count_beginning("Incremental build:"), 1);
  EXPECT_EQ(log.count_beginning("  -- Skipping unchanged source ["), 3);
  EXPECT_EQ(of_source(records(dom(), "rule_"), "d.kav").size(), 1u);
  EXPECT_EQ(records(dom(), ""), full_build_records());
}

// Sets a file's last-write time to whole seconds since 1970 (negative:
// before it).
void set_time(const fs::path& path, std::int64_t seconds) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                    {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// No time decides that a source is skipped: sources written before 1970
// and after 2262-04-11 (beyond 64 bits of nanoseconds) are compiled by a
// full build and, once edited, by an incremental one, like any other.
TEST_F(CompileDriverTest, SourcesOfAnyTimeAreCompiled) {
  constexpr std::int64_t k1969 = -86400;       // 1969-12-31
  constexpr std::int64_t k2263 = 9246211200;   // 2263-01-01
  constexpr std::int64_t k1900 = -2208988800;  // 1900-01-01
  set_time(folder.path() / "dom" / "a.kav", k1969);
  set_time(folder.path() / "dom" / "b.kav", k2263);
  set_time(folder.path() / "dom" / "c.kav", k1900);
  json report = build({{"force", true}});
  ASSERT_EQ(report["return"], true) << report.dump();
  auto rules = records(dom(), "rule_");
  for (const char* source : {"a.kav", "b.kav", "c.kav"}) {
    EXPECT_EQ(of_source(rules, source).size(), 1u) << source;
  }
  EXPECT_EQ(records(dom(), ""), full_build_records());

  // Edited, and given old and far times again.
  folder.write("dom/b.kav", "rule:{ <\"acme\"> <\"inc\"> } = Company;\n");
  folder.write("dom/c.kav", "rule:{ <\"bob\"> } = Person;\nrule:{ <\"carol\"> } = Person;\n");
  set_time(folder.path() / "dom" / "b.kav", k2263);
  set_time(folder.path() / "dom" / "c.kav", k1969);
  CompilerLog log;
  report = build();
  ASSERT_EQ(report["return"], true) << report.dump();
  EXPECT_EQ(log.count_beginning("Incremental build:"), 1);
  rules = records(dom(), "rule_");
  EXPECT_EQ(of_source(rules, "c.kav").size(), 2u);
  EXPECT_EQ(comparable(records(dom(), "")), comparable(full_build_records()));
  ASSERT_EQ(build()["return"], true);
  EXPECT_EQ(log.count_beginning("Nothing to update, the domain is what its sources say: "), 1);
}

// Every kind of incremental build writes the records that a full build of
// the same sources writes (as far as the numbering lets them agree, see
// comparable()).
TEST_F(CompileDriverTest, EveryIncrementalBuildEqualsAFullBuild) {
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"nothing changed", [] {}},
      {"a rule edited", [&] { edit("b.kav", "rule:{ <\"acme\"> <\"inc\"> } = Company;\n"); }},
      {"a lexicon edited",
       [&] { edit("a.kav", "lexicon:{ london, rome } = City;\nrule:{ <\"alice\"> } = Person;\n"); }},
      {"a lexicon added", [&] { edit("c.kav", "lexicon:{ bob } = Person;\n"); }},
      {"a source added", [&] { edit("e.kav", "rule:{ <\"eve\"> } = Person;\n"); }},
      {"an old source added",
       [&] {
         const fs::path f = folder.write("dom/f.kav", "lexicon:{ oslo } = City;\n");
         fs::last_write_time(f, fs::last_write_time(dom()) - std::chrono::hours(2));
       }},
      {"a source deleted", [&] { fs::remove(folder.path() / "dom" / "e.kav"); }},
      {"a lexicon source deleted", [&] { fs::remove(folder.path() / "dom" / "f.kav"); }},
  };
  ASSERT_EQ(build()["return"], true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    CompilerLog log;
    const json report = build();
    EXPECT_EQ(report["return"], true) << report.dump();
    // Without a change nothing is built at all.
    EXPECT_EQ(log.count_beginning("Incremental build:"),
              std::string(step.name) == "nothing changed" ? 0 : 1);
    EXPECT_EQ(comparable(records(dom(), "")), comparable(full_build_records()));
  }
}

// The records with the group ids of chains, drawn anew whenever a chain is
// translated, left out of the names.
std::map<std::string, std::string> without_group_ids(const std::map<std::string, std::string>& all) {
  static const std::regex group_id(R"(\$GRUUID:[0-9a-f-]+_)");
  std::map<std::string, std::string> out;
  for (const auto& [name, data] : all) out.emplace(std::regex_replace(name, group_id, "$$GRUUID:_"), data);
  EXPECT_EQ(out.size(), all.size());
  return out;
}

// Where an incremental build numbers sources and tokens as a full build of
// the same sources does (the edits add tokens to the last source only),
// the two write the same records, byte for byte: the rules, bit sets and
// token encoder, the lexicons rebuilt from every source (the unchanged
// sources' rules staying as they were built), the tables.
TEST_F(CompileDriverTest, AnIncrementalBuildWritesTheRecordsOfAFullBuild) {
  const struct {
    const char* name;
    const char* source;
    const char* text;
  } steps[] = {
      {"rules added", "c.kav",
       "rule:{ <\"bob\"> } = Person;\nrule:{ <\"bo\"> <\"bobby\"> } = Person;\n"
       "chain [\nrule:{ <\"carol\"> <\"bob\"> } = Pair;\nrule:{ <\"carol\"> } = Person;\n]\n"},
      {"a lexicon edited", "a.kav",
       "lexicon:{ london, rome } = City;\nrule:{ <\"alice\"> } = Person;\n"},
      {"a lexicon added beside the rules", "c.kav",
       "lexicon:{ bob } = Person;\nrule:{ <\"bob\"> } = Person;\nrule:{ <\"bo\"> <\"bobby\"> } = "
       "Person;\nchain [\nrule:{ <\"carol\"> <\"bob\"> } = Pair;\nrule:{ <\"carol\"> } = Person;\n]\n"
       "rule:{ <\"dave\"> <\"carol\"> } = Pair;\n"},
  };
  folder.write("dom/c.kav", "rule:{ <\"bob\"> } = Person;\n");
  ASSERT_EQ(build()["return"], true);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    edit(step.source, step.text);
    CompilerLog log;
    const json report = build();
    ASSERT_EQ(report["return"], true) << report.dump();
    EXPECT_EQ(log.count_beginning("Incremental build:"), 1);
    EXPECT_EQ(without_group_ids(records(dom(), "")), without_group_ids(full_build_records()));
  }
}

// Several compilations of one output at once (the workers of a service
// that load the same domain folder): each waits for the one before, and
// none sees or leaves a half-written pair.
TEST_F(CompileDriverTest, CompilationsOfOneOutputAtOnce) {
  for (const bool first_exists : {false, true}) {
    SCOPED_TRACE(first_exists ? "over a domain" : "from nothing");
    if (first_exists) edit("b.kav", "rule:{ <\"acme\"> <\"inc\"> } = Company;\n");
    std::vector<json> reports(8);
    std::vector<std::thread> threads;
    for (json& report : reports) {
      threads.emplace_back([&] { report = json::parse(build_domain(options().dump())); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const json& report : reports) EXPECT_EQ(report["return"], true) << report.dump();
    EXPECT_EQ(folder.listing("dom"), "a.kav b.kav c.kav domain.dom domain.dom_inc");
    EXPECT_EQ(comparable(records(dom(), "")), comparable(full_build_records()));
  }
}

TEST_F(CompileDriverTest, AGoneSourceLosesItsRecords) {
  ASSERT_EQ(build()["return"], true);
  const auto rules = records(dom(), "rule_");
  fs::remove(folder.path() / "dom" / "c.kav");

  const json report = build();
  EXPECT_EQ(report["return"], true) << report.dump();
  const auto new_rules = records(dom(), "rule_");
  EXPECT_TRUE(of_source(new_rules, "c.kav").empty());
  EXPECT_TRUE(of_source(records(dom(), "bitset_"), "c.kav").empty());
  EXPECT_EQ(of_source(new_rules, "a.kav"), of_source(rules, "a.kav"));
  EXPECT_EQ(of_source(new_rules, "b.kav"), of_source(rules, "b.kav"));
}

// A changed lexicon is rebuilt from the lexicons of every source, but the
// rules of the sources that did not change stay as they were built: their
// records keep their names (a chain's rules are named by a group id drawn
// anew whenever they are translated) and their data.
TEST_F(CompileDriverTest, ALexiconEditKeepsTheRulesOfTheOtherSources) {
  folder.write("dom/c.kav", "chain [\nrule:{ <\"bob\"> } = Person;\nrule:{ <\"eve\"> } = Person;\n]\n");
  ASSERT_EQ(build()["return"], true);
  const auto rules = records(dom(), "rule_");
  const auto bitsets = records(dom(), "bitset_");
  ASSERT_EQ(of_source(rules, "c.kav").size(), 2u);
  const std::string lexicon = testing::record_data(dom().string(), "entities_literal");

  edit("a.kav", "lexicon:{ london, rome } = City;\nrule:{ <\"alice\"> } = Person;\n");
  CompilerLog log;
  const json report = build();
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_TRUE(log.has("Full rebuild lexicon changes detected !"));
  EXPECT_NE(testing::record_data(dom().string(), "entities_literal"), lexicon);
  for (const char* source : {"b.kav", "c.kav"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(of_source(records(dom(), "rule_"), source), of_source(rules, source));
    EXPECT_EQ(of_source(records(dom(), "bitset_"), source), of_source(bitsets, source));
  }
  EXPECT_EQ(of_source(records(dom(), "rule_"), "a.kav").size(), 1u);
}

// Whether a source is compiled again is decided by its bytes, not its
// time: an edit restored with an old time (cp -p, tar, rsync -a), written
// in the instant of its domain, or given the time the source had, is seen.
TEST_F(CompileDriverTest, EditedSourcesAreCompiledWhateverTheirTimes) {
  using Clock = fs::file_time_type;
  struct Case {
    const char* name;
    std::function<Clock(Clock source, Clock domain)> time;
  };
  const Case cases[] = {
      {"an hour before the domain", [](Clock, Clock domain) { return domain - std::chrono::hours(1); }},
      {"the time the source had", [](Clock source, Clock) { return source; }},
      {"the domain's time", [](Clock, Clock domain) { return domain; }},
      {"a year ahead", [](Clock, Clock domain) { return domain + std::chrono::hours(24 * 365); }},
  };
  int edit_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(build()["return"], true);
    const fs::path b = folder.path() / "dom" / "b.kav";
    const Clock source_time = fs::last_write_time(b);
    // The same size each time: only the bytes differ.
    folder.write("dom/b.kav", "rule:{ <\"acme\"> <\"cor" + std::to_string(edit_number++ % 10) +
                                  "\"> } = Company;\n");
    fs::last_write_time(b, c.time(source_time, fs::last_write_time(dom())));

    const json report = build();
    EXPECT_EQ(report["return"], true) << report.dump();
    EXPECT_EQ(comparable(records(dom(), "")), comparable(full_build_records()));
  }
}

// A source that changes after the build read it: the domain holds what was
// read, the report says so, and the next build compiles the source again.
TEST_F(CompileDriverTest, ASourceChangedDuringItsBuildIsCompiledAgain) {
  ASSERT_EQ(build()["return"], true);
  const fs::path b = folder.path() / "dom" / "b.kav";
  const auto old_time = fs::last_write_time(b);
  folder.write("dom/b.kav", "rule:{ <\"acme\"> <\"inc\"> } = Company;\n");
  {
    CompilerLog log;
    bool edited = false;
    log.on_line = [&](const std::string& line) {
      if (edited || line != "Checking syntax ...") return;
      edited = true;
      // Written back with the old time, as a restore would.
      std::ofstream(b, std::ios::binary | std::ios::trunc) << "rule:{ <\"acme\"> <\"ltd\"> } = Company;\n";
      fs::last_write_time(b, old_time);
    };
    const json report = build();
    ASSERT_TRUE(edited);
    EXPECT_EQ(report["return"], true) << report.dump();
    EXPECT_THAT(app_messages(report),
                Contains(HasSubstr("The source " + fs::canonical(b).string() +
                                   " changed while it was compiled")))
        << report.dump();
  }
  CompilerLog log;
  const json report = build();
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_EQ(log.count_beginning("Incremental build:"), 1);
  EXPECT_EQ(comparable(records(dom(), "")), comparable(full_build_records()));
  // And then it is up to date.
  CompilerLog again;
  EXPECT_EQ(build()["return"], true);
  EXPECT_EQ(again.count_beginning("Nothing to update, "), 1);
}

// A domain file and a twin of different builds are no pair: another
// build's domain file copied over the folder's own (or another twin over
// its twin) gets a full build, with or without edited sources.
TEST_F(CompileDriverTest, APairOfDifferentBuildsGetsAFullBuild) {
  folder.write("other/x.kav", "rule:{ <\"zed\"> } = Zed;\n");
  folder.write("other/a.kav", "lexicon:{ rome } = City;\n");
  for (const char* swapped : {"domain.dom", "domain.dom_inc"}) {
    for (const bool edited : {false, true}) {
      SCOPED_TRACE(std::string(swapped) + (edited ? ", edited" : ", unchanged"));
      folder.write("dom/b.kav", "rule:{ <\"acme\"> <\"corp\"> } = Company;\n");
      ASSERT_EQ(build({{"force", true}})["return"], true);
      ASSERT_EQ(compile(json{{"domains", folder.str("other")}}.dump())["return"], true);
      const fs::path target = folder.path() / "dom" / swapped;
      const auto time = fs::last_write_time(target);
      fs::copy_file(folder.path() / "other" / swapped, target, fs::copy_options::overwrite_existing);
      fs::last_write_time(target, time);
      if (edited) edit("b.kav", "rule:{ <\"acme\"> <\"ltd\"> } = Company;\n");

      CompilerLog log;
      const json report = build();
      EXPECT_EQ(report["return"], true) << report.dump();
      EXPECT_TRUE(log.has("Full build instead of an incremental one, the twin is not of the build "
                          "of the domain file: \"" + dom().string() + "\""));
      EXPECT_EQ(records(dom(), ""), full_build_records());
    }
  }
}

// An inline source is built fully into a new file beside the output: one
// that does not compile leaves the earlier domain as it was.
TEST_F(CompileDriverTest, AnInlineSourceThatFailsLeavesTheOutput) {
  ASSERT_EQ(build()["return"], true);
  const std::string domain = read_file(dom());
  // "rule:{ <" : a rule cut short.
  const json report =
      compile(json{{"kav_base64", "cnVsZTp7IDw="}, {"output_file", dom().string()}}.dump());
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_EQ(read_file(dom()), domain);
  EXPECT_EQ(folder.listing("dom"), "a.kav b.kav c.kav domain.dom domain.dom_inc");
}

// Entries of a domain folder named like sources that cannot be read as
// such are errors naming them, not an exception and not skipped in
// silence; nothing is written.
TEST_F(CompileDriverTest, SourcesThatAreNoRegularFilesAreErrors) {
  const fs::path dir = folder.path() / "dom";
  fs::create_symlink("loop.kav", dir / "loop.kav");
  fs::create_symlink("missing", dir / "dangling.kav");
  fs::create_directory(dir / "folder.kav");
  ASSERT_EQ(mkfifo((dir / "fifo.kav").c_str(), 0644), 0);
  const std::string before = folder.listing("dom");

  json report;
  ASSERT_NO_THROW(report = build());
  EXPECT_EQ(report["return"], false) << report.dump();
  const std::vector<std::string> messages = app_messages(report);
  for (const char* name : {"loop.kav", "dangling.kav", "folder.kav", "fifo.kav"}) {
    EXPECT_THAT(messages, Contains(HasSubstr("Cannot read kav file:[" + (dir / name).string() + "]: ")))
        << report.dump();
  }
  EXPECT_THAT(messages, Contains(HasSubstr("a FIFO, not a regular file")));
  EXPECT_THAT(messages, Contains(HasSubstr("a folder, not a regular file")));
  EXPECT_EQ(folder.listing("dom"), before);
}

// A domain folder named relative to the working folder: a source that
// cannot be read is named from the root, as every source is.
TEST_F(CompileDriverTest, ASourceThatCannotBeReadIsNamedFromTheRoot) {
  fs::create_directory(folder.path() / "dom" / "folder.kav");
  const zel::testing::WorkingFolder working(folder.path());
  json report;
  ASSERT_NO_THROW(report = compile(json{{"domains", "dom"}}.dump()));
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_THAT(app_messages(report),
              Contains(HasSubstr("Cannot read kav file:[" +
                                 (folder.path() / "dom" / "folder.kav").string() +
                                 "]: a folder, not a regular file")))
      << report.dump();
}

// A source whose name is not UTF-8 cannot be named in the report or the
// twin's records as it is: it is an error naming it with the bad byte
// escaped, in a report that is written, and nothing is built.
TEST_F(CompileDriverTest, ASourceNameThatIsNotUtf8IsAnErrorNamingIt) {
  folder.write("dom/bad\xff.kav", "rule:{ <\"carol\"> } = Person;\n");
  const std::string before = folder.listing("dom");

  json report;
  ASSERT_NO_THROW(report = build());
  EXPECT_EQ(report["return"], false) << report.dump();
  const std::string shown = (folder.path() / "dom" / "bad\\xFF.kav").string();
  EXPECT_THAT(app_messages(report),
              Contains(HasSubstr("Cannot read kav file:[" + shown + "]: its name is not UTF-8")))
      << report.dump();
  EXPECT_EQ(folder.listing("dom"), before);
}


// Names that are not UTF-8 anywhere, behind names that are: a source (in
// the folder or named in "input_files") that is a link to such a name, a
// domain folder reached through a link to such a folder, and a domain
// folder or output named relative to a working folder whose path is not
// UTF-8. Each is an error naming the file with its bad bytes escaped, in a
// report that is written, and nothing is built.
TEST_F(CompileDriverTest, NamesThatAreNotUtf8AnywhereAreErrorsNamingThem) {
  const fs::path target = folder.write("elsewhere/bad\xff.kav", "rule:{ <\"carol\"> } = Person;\n");
  const std::string target_shown = (folder.path() / "elsewhere" / "bad\\xFF.kav").string();
  const fs::path link = folder.path() / "dom" / "link.kav";
  fs::create_symlink(target, link);
  const fs::path bad_folder = folder.folder("bad\xfe");
  folder.write("bad\xfe/a.kav", "rule:{ <\"dave\"> } = Person;\n");
  const std::string bad_shown = (folder.path() / "bad\\xFE").string();
  const fs::path folder_link = folder.path() / "folder-link";
  fs::create_symlink(bad_folder, folder_link);
  const std::string leads = "]: it leads to a file whose name is not UTF-8 [";

  const struct {
    const char* name;
    bool in_bad_folder;  // the working folder is the one whose path is not UTF-8
    json options;
    std::string said;
  } cases[] = {
      {"a source of the folder that leads to such a name", false, options(),
       "Cannot read kav file:[" + link.string() + leads + target_shown + "]"},
      {"an input file that leads to such a name", false,
       json{{"input_files", link.string()}, {"output_file", dom().string()}},
       "Cannot read kav file:[" + link.string() + leads + target_shown + "]"},
      {"a domain folder that leads to such a name", false, json{{"domains", folder_link.string()}},
       "Cannot read kav file:[" + (folder_link / "a.kav").string() + leads + bad_shown + "/a.kav]"},
      {"the working folder as the domain folder", true, json{{"domains", "."}},
       "Cannot compile the domain [" + bad_shown + "/./domain.dom]: its name is not UTF-8"},
      {"an output in the working folder", true,
       json{{"input_files", folder.str("dom/a.kav")}, {"output_file", "domain.dom"}},
       "Cannot compile the domain [" + bad_shown + "/domain.dom]: its name is not UTF-8"},
  };
  folder.write("dom/a.kav", "rule:{ <\"alice\"> } = Person;\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = folder.listing("dom") + "|" + folder.listing("bad\xfe");
    json report;
    {
      std::optional<zel::testing::WorkingFolder> working;
      if (c.in_bad_folder) working.emplace(bad_folder);
      ASSERT_NO_THROW(report = compile(c.options.dump()));
    }
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(app_messages(report), Contains(HasSubstr(c.said))) << report.dump();
    EXPECT_EQ(folder.listing("dom") + "|" + folder.listing("bad\xfe"), before);
  }
}

// The report of a compilation run by another user (uid and gid 65534) in
// a child process; needs the superuser.
std::string compile_as_another_user(const json& options) {
  return zel::testing::text_from_child([&options]() -> std::string {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
      return "could not become another user";
    }
    try {
      return build_domain(options.dump());
    } catch (const std::exception& e) {
      return std::string("exception: ") + e.what();
    }
  });
}

// In a sticky folder (1777) whose domain belongs to another user, a
// changed source cannot be compiled into it: the compilation says that
// the domain cannot be written there, names the file in the way and, when
// the domain is not what its sources say, the changed source; it writes
// nothing, in an incremental and in a forced full build alike.
TEST_F(CompileDriverTest, ADomainOfAnotherUserInAStickyFolderIsNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  folder.write("dom/a.kav", "rule:{ <\"alice\"> } = Person;\n");
  ASSERT_EQ(build()["return"], true);
  fs::permissions(folder.path(), fs::perms(0755));
  fs::permissions(folder.path() / "dom", fs::perms::all | fs::perms::sticky_bit);
  edit("a.kav", "rule:{ <\"bob\"> } = Person;\n");
  const std::string before = folder.listing("dom") + read_file(dom()) + read_file(twin());
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "incremental");
    const std::string text = compile_as_another_user(options(force ? json{{"force", true}} : json::object()));
    json report;
    ASSERT_NO_THROW(report = json::parse(text)) << text;
    EXPECT_EQ(report["return"], false) << text;
    const std::string said = "Cannot compile the domain [" + dom().string() + "]: the file [" +
                             dom().string() + "] belongs to another user (uid 0) in a sticky folder";
    EXPECT_THAT(app_messages(report), Contains(HasSubstr(said))) << text;
    EXPECT_THAT(app_messages(report), Contains(HasSubstr("the domain cannot be written there")));
    EXPECT_THAT(app_messages(report), Contains(HasSubstr("nothing was written"))) << text;
    if (!force) {
      EXPECT_THAT(app_messages(report),
                  Contains(HasSubstr("source " + folder.str("dom/a.kav") + " changed")))
          << text;
    }
    EXPECT_EQ(folder.listing("dom") + read_file(dom()) + read_file(twin()), before);
  }
}

// Before the owner's first compilation in a folder that others may write,
// another user compiles the owner's sources there into a pair of their
// own, which the owner's sources match. The owner's compilation takes it
// neither as up to date nor as the base of a build, forced or not: it
// says whose the pair is and writes nothing. In a folder only its owner
// may write, nobody else could have put it there.
TEST_F(CompileDriverTest, APairOfAnotherUserInAFolderOthersMayWriteIsNotTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  fs::permissions(folder.path(), fs::perms(0755));
  fs::permissions(folder.path() / "dom", fs::perms::all | fs::perms::sticky_bit);
  const std::string text = compile_as_another_user(options());
  ASSERT_EQ(json::parse(text)["return"], true) << text;
  struct stat status;
  ASSERT_EQ(stat(dom().c_str(), &status), 0);
  ASSERT_EQ(status.st_uid, 65534u);
  const std::string before = folder.listing("dom") + read_file(dom()) + read_file(twin());
  const std::string said = "Cannot compile the domain [" + dom().string() + "]: the file [" +
                           dom().string() + "] belongs to another user, uid 65534";
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "not forced");
    CompilerLog log;
    const json report = build(force ? json{{"force", true}} : json::object());
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(app_messages(report), Contains(HasSubstr(said))) << report.dump();
    EXPECT_THAT(app_messages(report), Contains(HasSubstr("which others may write")));
    EXPECT_THAT(app_messages(report), Contains(HasSubstr("nothing was written")));
    EXPECT_FALSE(log.has("Nothing to update, the domain is what its sources say: " + dom().string()));
    EXPECT_EQ(folder.listing("dom") + read_file(dom()) + read_file(twin()), before);
  }
  // Only the other user can have written the folder: the pair is theirs to
  // give, and is taken.
  fs::permissions(folder.path() / "dom", fs::perms(0755));
  EXPECT_EQ(build()["return"], true);
}

}  // namespace
}  // namespace compiler
}  // namespace zel
