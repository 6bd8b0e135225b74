#include "compiler/backend/lexicon_builder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/logging.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/backend/entry_overlaps.h"
#include "compiler/backend/label_pair_minimization.h"
#include "compiler/backend/lexicon_statements.h"
#include "compiler/backend/result_store.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/parser/compile_result.h"
#include "core-afst/network_paths_testutil.h"
#include "core-afst/serialization.h"
#include "domain/lexicon_facade.h"

namespace zel {
namespace compiler {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::call;
using testing::Compilation;
using testing::record_data;
using testing::record_names;

// Log lines of the lexicon build (logger id 0) and of the compiler, while a
// test listens. Loggers cannot be removed, so one pair listens for the whole
// program and a test switches it on.
struct LogCapture {
  static LogCapture& instance() {
    static LogCapture* capture = [] {
      auto* made = new LogCapture;
      for (std::uint16_t id : {std::uint16_t{0}, wlog::kCompilerId}) {
        wlog::add_logger({id, wlog::kLevelTrace, [made](std::uint16_t, const char* text) {
                            std::lock_guard<std::mutex> lock(made->mutex);
                            if (made->on) made->lines.push_back(text);
                          }});
      }
      return made;
    }();
    return *capture;
  }
  void start() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
    on = true;
  }
  std::vector<std::string> stop() {
    std::lock_guard<std::mutex> lock(mutex);
    on = false;
    return std::move(lines);
  }
  std::mutex mutex;
  bool on = false;
  std::vector<std::string> lines;
};

std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        const std::string& start) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.compare(0, start.size(), start) == 0) found.push_back(line);
  }
  return found;
}

// The diagnostics of a source as "type line: message".
std::vector<std::string> diagnostics(const std::string& source) {
  std::vector<std::string> lines;
  auto& sinks = results::sinks();
  auto found = sinks.find(source);
  if (found == sinks.end()) return lines;
  for (const DiagnosticsInfo& info : found->second) {
    lines.push_back(diagnostic_type_to_string(info) + " " + std::to_string(info.line) + ": " +
                    info.message);
  }
  return lines;
}

struct Entry {
  Entry() = default;
  Entry(std::string text, std::string canonical, std::string written = std::string())
      : text(std::move(text)), canonical(std::move(canonical)), written(std::move(written)) {}
  std::string text;
  std::string canonical;
  // As the source writes it; empty for an entry made otherwise.
  std::string written;
};

ast::node::Lexicon lexicon(const AttributeList& attributes, const std::vector<Entry>& entries,
                           const ast::node::AssignCaptureGroup& assignment) {
  ast::node::Lexicon statement;
  statement.attributes = attributes;
  for (const Entry& entry : entries) {
    ast::node::LexiconEntry made;
    made.text = entry.text;
    made.secondary = entry.canonical;
    made.written = entry.written;
    statement.entries.push_back(made);
  }
  statement.assignment = assignment;
  statement.line = 1;
  return statement;
}

// A compilation whose temporary files go into a folder of their own.
class LexiconBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("TMPDIR");
    if (before != nullptr) tmpdir_before_ = before;
    had_tmpdir_ = before != nullptr;
    setenv("TMPDIR", temporary.str().c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", tmpdir_before_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  std::unique_ptr<Compilation> compilation(const std::string& threads) {
    auto made = std::make_unique<Compilation>(R"({"threads":")" + threads + R"("})");
    made->blackboard.error_code_mask = ~0ull;
    made->blackboard.set_source_filename("a.kav");
    return made;
  }

  // The bucket files in the temporary folder (the compilation's own
  // scratch folder is there too).
  std::string temporary_files() const { return bucket_files(temporary.path()); }

  // The bucket files in a folder.
  static std::string bucket_files(const std::filesystem::path& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, 8, "tmp-kav-") == 0) names += name + " ";
    }
    return names;
  }

  zel::testing::ScratchFolder temporary;

 private:
  std::string tmpdir_before_;
  bool had_tmpdir_ = false;
};

std::set<std::string> relations(const std::string& dom, const std::string& record) {
  auto network = afst::serialization::get_fsm(afst::serialization::open_file_read(dom), record);
  if (!network) return {"(none)"};
  return zel::testing::accepted_relations(*network, 24);
}

std::vector<std::string> lookup(const std::string& dom, const std::string& record,
                                const std::string& text) {
  kavero::core::LexiconFacade facade(afst::serialization::open_file_read(dom), record);
  return facade.up(text);
}

TEST(LexiconBuildCounts, ThreadOption) {
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  const std::vector<std::pair<std::string, int>> cases = {
      {"", hardware}, {R"({"threads":"auto"})", hardware}, {R"({"threads":"0"})", hardware},
      {R"({"threads":"abc"})", hardware}, {R"({"threads":"1"})", 1}, {R"({"threads":"3"})", 3},
      {R"({"threads":"-1"})", -1}, {R"({"threads":"8x"})", 8}};
  for (const auto& [options, expected] : cases) {
    Compilation compilation(options.empty() ? "{}" : options);
    EXPECT_EQ(get_concurrency_number(compilation.blackboard), expected) << options;
  }
}

TEST(LexiconBuildCounts, BucketThresholdsAndSlicing) {
  const std::vector<std::tuple<int, int, int>> parallel = {
      {8, 499, 1}, {8, 500, 4}, {8, 2499, 4}, {8, 2500, 8}, {8, 9999, 8}, {16, 10000, 16},
      {32, 10000, 16}, {2, 500, 2}, {1, 20000, 1}, {-1, 400, -1}, {-1, 20000, -1}, {0, 10, 0}};
  for (const auto& [threads, entries, expected] : parallel) {
    EXPECT_EQ(get_nrof_buckets(threads, entries), expected) << threads << " " << entries;
  }
  const std::vector<std::pair<int, int>> sequential = {
      {4999, 1}, {5000, 1}, {10000, 2}, {14999, 2}, {15000, 3}};
  for (const auto& [entries, expected] : sequential) {
    EXPECT_EQ(get_nrof_buckets_st(entries), expected) << entries;
  }

  std::vector<EntryInfo> infos(10);
  std::vector<const EntryInfo*> all;
  for (const auto& info : infos) all.push_back(&info);
  std::vector<size_t> sizes;
  for (const auto& bucket : generate_buckets(all, 3)) sizes.push_back(bucket.size());
  EXPECT_THAT(sizes, ElementsAre(3, 3, 4));
  EXPECT_EQ(generate_buckets(all, 3)[2].front(), &infos[6]);
  EXPECT_THAT(generate_buckets(all, 0), IsEmpty());
}

TEST_F(LexiconBuild, EndMarkersAndOutputLabels) {
  auto build = compilation("1");
  auto store = build->store();
  LogCapture::instance().start();
  store->add_lexicon(lexicon({}, {{"T", ""}}, call("A")));
  store->add_lexicon(lexicon({}, {{"T", ""}}, call("B")));
  store->add_lexicon(lexicon({}, {{"T", ""}}, call("C")));
  store->add_lexicon(lexicon({}, {{"x y", ""}, {"b", ""}, {"(a|b)", ""}, {"(a|c)", ""}},
                              call("Z")));
  store->add_lexicon(lexicon({}, {{"NY", "x y"}}, call("City", {{"k", "v"}})));
  store->finalize();
  const auto log = LogCapture::instance().stop();

  const auto& entries = store->lexicon_cache.at("entities_literal").entries;
  std::vector<std::string> literals;
  for (const auto& [key, entry] : entries) literals.push_back(entry.literal);
  // (a|b) matches b: 1 + its order 1; (a|c) matches nothing and would get
  // 2 as the second pattern, which (a|b) has: it moves on to 3.
  EXPECT_THAT(literals, ElementsAre("(a|b)[#end2]", "(a|c)[#end3]", "NY", "T", "T[#end1]",
                                    "T[#end2]", "b", "x y"));
  EXPECT_THAT(lines_starting(log, "-- DBG_INFO:"),
              ::testing::Contains("-- DBG_INFO:{\"literal\":T,\"uri\":\"B\","
                                  "\"input_type\":\"entities_literal\"}\n"));
  // Same annotation Z: (a|b) over b is an overlap.
  EXPECT_THAT(lines_starting(log, "Overlapping"),
              ElementsAre("Overlapping matches found in lexicons ! `b=Z` And `(a|b)=Z`"));
  EXPECT_THAT(lines_starting(log, "lexicon_info"),
              ElementsAre(R"(lexicon_info: {"entries":8,"literal":8})"));
  EXPECT_THAT(lines_starting(log, "Total "), ElementsAre("Total entities_literal 8 entries ..."));

  const auto paths = relations(build->dom(), "entities_literal");
  EXPECT_THAT(paths, ::testing::IsSupersetOf(
                         {"N Y -> x   y + City @k=v", "T -> A", "T #end1 -> B", "T #end2 -> C",
                          "a #end2 -> Z", "b #end2 -> Z", "a #end3 -> Z", "c #end3 -> Z",
                          "b -> Z"}));
  EXPECT_EQ(paths.size(), 10u);
  EXPECT_THAT(lookup(build->dom(), "entities_literal", "T"), ElementsAre("A", "B", "C"));
  EXPECT_EQ(record_data(build->dom(), "lexicon_info"), R"({"entries":8,"literal":8})");
  EXPECT_EQ(temporary_files(), "");
}

// The group record is built from buckets optimised on their own threads and
// only determinised and minimised over label pairs at the end: it must be
// the network the library's whole optimisation (determinisation,
// transducer minimisation, epsilon removal) makes of it, no state larger.
// Outputs are text like the entries: a canonical form of any script, of
// one entry or of many, in a tree bucket, a bucket of patterns or the
// buckets of several threads, is stored so that the runtime's checked
// reader loads the record and a lookup gives the form back whole.
TEST_F(LexiconBuild, CanonicalFormsOfAnyScriptLoadAndReadBack) {
  const std::vector<Entry> outputs = {
      {"x", "\xc3\xa9"},                      // é, two bytes
      {"koeln", "K\xc3\xb6ln"},              // Köln
      {"tokyo", "\xe6\x9d\xb1\xe4\xba\xac"},  // 東京, three bytes each
      {"smile", "\xf0\x9f\x98\x80 ok"},      // an emoji, four bytes, and a blank
      {"(a|b)c", "\xc3\x9f"},                // a pattern entry: ß
  };
  for (const std::string threads : {"1", "8"}) {
    for (const int fillers : {0, 600}) {
      SCOPED_TRACE(threads + " threads, " + std::to_string(fillers) + " more entries");
      auto build = compilation(threads);
      auto store = build->store();
      std::vector<Entry> entries = outputs;
      for (int i = 0; i < fillers; ++i) {
        entries.push_back({"w" + std::to_string(i), "\xc3\xb1" + std::to_string(i)});
      }
      store->add_lexicon(lexicon({}, entries, call("City", {{"k", "\xc3\xa9t\xc3\xa9"}})));
      store->finalize();
      build->close_database();

      EXPECT_THAT(lookup(build->dom(), "entities_literal", "x"),
                  ElementsAre("\xc3\xa9+City@k=\xc3\xa9t\xc3\xa9"));
      EXPECT_THAT(lookup(build->dom(), "entities_literal", "koeln"),
                  ElementsAre("K\xc3\xb6ln+City@k=\xc3\xa9t\xc3\xa9"));
      EXPECT_THAT(lookup(build->dom(), "entities_literal", "tokyo"),
                  ElementsAre("\xe6\x9d\xb1\xe4\xba\xac+City@k=\xc3\xa9t\xc3\xa9"));
      EXPECT_THAT(lookup(build->dom(), "entities_literal", "smile"),
                  ElementsAre("\xf0\x9f\x98\x80 ok+City@k=\xc3\xa9t\xc3\xa9"));
      EXPECT_THAT(lookup(build->dom(), "entities_literal", "bc"),
                  ElementsAre("\xc3\x9f+City@k=\xc3\xa9t\xc3\xa9"));
      if (fillers != 0) {
        EXPECT_THAT(lookup(build->dom(), "entities_literal", "w599"),
                    ElementsAre("\xc3\xb1" "599+City@k=\xc3\xa9t\xc3\xa9"));
      }
    }
  }
}

TEST_F(LexiconBuild, GroupRecordIsFullyOptimised) {
  for (const std::string threads : {"1", "8"}) {
    auto build = compilation(threads);
    auto store = build->store();
    std::vector<Entry> words;
    for (int i = 0; i < 1500; ++i) {
      std::string word;
      for (int n = i * 7919 % 4096; ; n /= 7) {
        word += static_cast<char>('a' + n % 7);
        if (n < 7) break;
      }
      words.push_back({i % 6 == 0 ? word + " " + word : word, i % 5 == 0 ? "c" + word : ""});
    }
    for (int i = 0; i < 20; ++i) words.push_back({"q" + std::to_string(i) + "(x|yy)?", ""});
    store->add_lexicon(lexicon({}, words, call("Word")));
    std::vector<Entry> others(words.begin(), words.begin() + 400);
    store->add_lexicon(lexicon({}, others, call("Other", {{"k", "v"}})));
    store->finalize();

    auto stored = afst::serialization::get_fsm(
        afst::serialization::open_file_read(build->dom()), "entities_literal");
    ASSERT_TRUE(stored) << threads;
    afst::Builder builder;
    builder.push_network(std::make_shared<fst::StdVectorFst>(*stored));
    const fst::StdVectorFst& optimised = *builder.build(true);
    EXPECT_EQ(stored->NumStates(), optimised.NumStates()) << threads;
    EXPECT_TRUE(zel::testing::accepted_relations(*stored, 30) ==
                zel::testing::accepted_relations(optimised, 30))
        << threads;
  }
}

TEST_F(LexiconBuild, RawEntriesAndPatternErrors) {
  auto build = compilation("1");
  auto store = build->store();
  store->add_lexicon(lexicon({}, {{R"("""a.b""")", ""}, {"(x", ""}, {"ok", ""}}, call("A")));
  store->finalize();
  const auto& entries = store->lexicon_cache.at("entities_literal").entries;
  std::vector<std::string> literals;
  for (const auto& [key, entry] : entries) literals.push_back(entry.literal);
  // The raw entry loses its quotes and counts as a pattern for its dot.
  EXPECT_THAT(literals, ElementsAre("a.b[#end1]", "(x[#end2]", "ok"));
  const auto errors = diagnostics("a.kav");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("error 1: regex error on '(x: "));
}

// Pattern entries whose texts a backtracking engine tries in every way, as
// six groups of any words or "a" before a word: the overlap check runs them
// in time linear in the texts and numbers them; the lexicon finds each. An
// entry the check cannot read is quoted as its source writes it.
TEST_F(LexiconBuild, PatternEntriesOfAnyShapeAreCheckedAndQuotedAsWritten) {
  auto build = compilation("1");
  auto store = build->store();
  std::string groups, written;
  for (int i = 0; i < 6; ++i) {
    groups += "((.)+|a)";
    written += "(<>|a)";
  }
  store->add_lexicon(lexicon({}, {{groups + "dog", "", written + "dog"}}, call("Dog")));
  store->add_lexicon(lexicon({}, {{groups + "dogs", "", written + "dogs"}}, call("Dogs")));
  store->add_lexicon(lexicon({}, {{"((.)+x", "", "(<>x"}}, call("Broken")));
  store->finalize();
  EXPECT_THAT(diagnostics("a.kav"),
              ElementsAre("error 1: regex error on '(<>x: missing )"));
  EXPECT_THAT(lookup(build->dom(), "entities_literal", "aaaaaadog"), ElementsAre("Dog"));
  EXPECT_THAT(lookup(build->dom(), "entities_literal", "xyabcddogs"), ElementsAre("Dogs"));
}

// The overlap check answers, for drawn pattern entries and texts, what the
// lexicon built from them answers: a pattern matches a text exactly when a
// lookup of the text finds the pattern's concept. Patterns of groups,
// alternatives, repetitions, any character, classes of every stored form
// and characters of one to four bytes.
TEST_F(LexiconBuild, TheOverlapCheckAnswersAsTheLexicon) {
  const std::vector<std::string> characters = {"a", "b", "\xC3\xA9", "\xE6\x9D\xB1",
                                               "\xF0\x9F\x98\x80", "5", "\xD9\xA3", "B"};
  const std::vector<std::string> atoms = {
      "a", "b", "\xC3\xA9", ".", "[:#a-b#:]", "[:#^a\xC3\xA9#:]", "[:digit:]", "[:upper:]",
      "[:lower:]", "[:alpha:]", "\xF0\x9F\x98\x80"};
  const std::vector<std::string> repetitions = {"", "*", "+", "?", "{1,2}", "{2}"};
  std::mt19937 random(20261217);
  const auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const auto draw_pattern = [&] {
    std::string pattern;
    const int pieces = std::uniform_int_distribution<int>(1, 3)(random);
    for (int p = 0; p < pieces; ++p) {
      if (random() % 2 == 0) {
        pattern += pick(atoms);
      } else {
        pattern += "(" + pick(atoms) + pick(atoms) + "|" + pick(atoms) + ")" + pick(repetitions);
      }
    }
    // A pattern has pattern syntax, so that it is numbered as one.
    return pattern.find_first_of("(.[") == std::string::npos ? pattern + "." : pattern;
  };
  std::vector<std::string> texts;
  for (const std::string& x : characters) {
    texts.push_back(x);
    for (const std::string& y : characters) {
      texts.push_back(x + y);
      for (const std::string& z : characters) texts.push_back(x + y + z);
    }
  }
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    auto build = compilation("1");
    auto store = build->store();
    std::vector<Entry> plain;
    for (const std::string& text : texts) plain.push_back({text, ""});
    store->add_lexicon(lexicon({}, plain, call("Text")));
    // Few patterns a build: a text keeps its first analyses only.
    std::vector<std::string> patterns;
    for (int p = 0; p < 12; ++p) {
      patterns.push_back(draw_pattern());
      store->add_lexicon(lexicon({}, {{patterns.back(), ""}}, call("P" + std::to_string(p))));
    }
    EntryOverlaps overlaps(store->lexicon_cache.at("entities_literal").entries);
    std::vector<std::set<std::string>> checked(patterns.size());
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      const EntryOverlaps::Matches matches = overlaps.matches(patterns[p]);
      ASSERT_TRUE(matches.checked) << patterns[p];
      for (const std::string* text : matches.texts) checked[p].insert(*text);
    }
    store->finalize();
    EXPECT_THAT(diagnostics("a.kav"), IsEmpty());
    for (const std::string& text : texts) {
      const std::vector<std::string> found = lookup(build->dom(), "entities_literal", text);
      for (std::size_t p = 0; p < patterns.size(); ++p) {
        const bool in_lexicon =
            std::find(found.begin(), found.end(), "P" + std::to_string(p)) != found.end();
        EXPECT_EQ(checked[p].count(text) != 0, in_lexicon) << patterns[p] << " on " << text;
      }
    }
  }
}

TEST_F(LexiconBuild, PatternErrorIsFiledUnderTheEntrysSource) {
  auto build = compilation("1");
  auto store = build->store();
  build->blackboard.set_source_filename("first.kav");
  store->add_lexicon(lexicon({}, {{"(x", ""}}, call("A")));
  build->blackboard.set_source_filename("last.kav");
  store->add_lexicon(lexicon({}, {{"y", ""}}, call("A")));
  store->finalize();
  EXPECT_EQ(diagnostics("first.kav").size(), 1u);
  EXPECT_THAT(diagnostics("last.kav"), IsEmpty());
}

TEST_F(LexiconBuild, LexiconInfoDescribesEveryStoredGroup) {
  auto build = compilation("1");
  {
    auto store = build->store();
    store->add_lexicon(lexicon({}, {{"a", ""}, {"b", ""}}, call("A")));
    store->add_lexicon(lexicon({{"input", "stem"}}, {{"c", ""}}, call("B")));
    store->add_lexicon(lexicon({{"input", "lemma"}}, {{"d", ""}}, call("B")));
    store->finalize();
  }
  // lemma and stem are one group, filed as stem.
  EXPECT_EQ(record_data(build->dom(), "lexicon_info"), R"({"entries":4,"literal":2,"stem":2})");
  EXPECT_EQ(record_data(build->dom(), "entities_lemma"), "(none)");
  EXPECT_EQ(lookup(build->dom(), "entities_stem", "d"), std::vector<std::string>{"B"});

  for (const std::string threads : {"1", "3"}) {
    // An incremental build that rebuilds stem, whose lexicons are gone.
    auto next = std::make_unique<Compilation>(R"({"threads":")" + threads +
                                              R"(","update_lexicons":"stem"})");
    std::filesystem::copy_file(build->dom(), next->dom());
    std::filesystem::copy_file(build->twin(), next->twin());
    next->open_database(false, 1700000000);
    auto store = next->store();
    store->finalize();
    EXPECT_EQ(record_data(next->dom(), "entities_stem"), "(none)") << threads;
    EXPECT_EQ(record_data(next->dom(), "lexicon_info"), R"({"entries":2,"literal":2})")
        << threads;
  }
  {
    // No group left at all: no summary either.
    auto next = std::make_unique<Compilation>(R"({"threads":"2"})");
    std::filesystem::copy_file(build->dom(), next->dom());
    std::filesystem::copy_file(build->twin(), next->twin());
    next->open_database(false, 1700000000);
    auto store = next->store();
    store->finalize();
    EXPECT_EQ(record_data(next->dom(), "lexicon_info"), "(none)");
    EXPECT_EQ(record_data(next->dom(), "entities_literal"), "(none)");
  }
}

TEST_F(LexiconBuild, EmptyGroupsWriteNothing) {
  auto build = compilation("1");
  auto store = build->store();
  store->add_lexicon(lexicon({}, {}, call("A")));
  store->finalize();
  EXPECT_EQ(record_data(build->dom(), "entities_literal"), "(none)");
  EXPECT_EQ(record_data(build->dom(), "lexicon_info"), "(none)");
}

TEST_F(LexiconBuild, NoTemporaryFileIsLeftWhenABucketFails) {
  for (const std::string threads : {"1", "8"}) {
    auto build = compilation(threads);
    auto store = build->store();
    std::vector<Entry> entries;
    for (int i = 0; i < 3000; ++i) entries.push_back({"w" + std::to_string(i), ""});
    // The last bucket holds an entry the formatted-string syntax refuses.
    entries.push_back({"zz\xff", ""});
    store->add_lexicon(lexicon({}, entries, call("A")));
    EXPECT_ANY_THROW(store->finalize()) << threads;
    EXPECT_EQ(temporary_files(), "") << threads;
    EXPECT_TRUE(record_data(build->dom(), "entities_literal") == "(none)");
  }
}

// A build that is killed cannot remove its bucket files: they are in a
// folder of their own in the folder of the domain file it writes (a
// compilation's work folder, which the next compilation of the output
// clears), here beside the output when it names no domain file; never
// loose in the system's temporary folder, where they would stay for good.
TEST_F(LexiconBuild, AKilledBuildLeavesItsBucketFilesBesideTheOutput) {
  const zel::testing::ScratchFolder output;
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Many sequential buckets, whose files wait for the group's union.
    auto build = compilation("1");
    build->blackboard.output_file = output.str("domain.dom");
    auto store = build->store();
    std::vector<Entry> entries;
    for (int i = 0; i < 40000; ++i) entries.push_back({"w" + std::to_string(i), ""});
    store->add_lexicon(lexicon({}, entries, call("A")));
    store->finalize();
    ::_exit(0);
  }
  std::string beside;
  std::string elsewhere;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  bool ended = false;
  while (beside.empty() && elsewhere.empty() && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    beside = bucket_files(output.path());
    elsewhere = temporary_files();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_FALSE(ended) << "the build ended before a bucket file was seen";
  EXPECT_NE(beside + bucket_files(output.path()), "");
  EXPECT_EQ(elsewhere + temporary_files(), "");
}

TEST_F(LexiconBuild, NeverMoreBuildersThanThreads) {
  for (int threads : {1, 2, 3}) {
    auto build = compilation(std::to_string(threads));
    auto store = build->store();
    for (const std::string stream : {"literal", "stem", "normalized_literal", "canonical"}) {
      std::vector<Entry> entries;
      for (int i = 0; i < 600; ++i) entries.push_back({stream + std::to_string(i), ""});
      store->add_lexicon(lexicon({{"input", stream}}, entries, call("A")));
    }
    store->lexicon_threads = static_cast<uint32_t>(threads);
    BuilderSlots slots(threads);
    nlohmann::json info = nlohmann::json::object();
    if (threads <= 2) {
      build_lexicons_st(*store, info, slots);
    } else {
      build_lexicons_mt(*store, info, slots);
    }
    EXPECT_EQ(info["entries"], 4 * 600);
    EXPECT_LE(slots.peak(), threads);
    EXPECT_GE(slots.peak(), 1);
  }
}

// --- The same records for every thread count ---------------------------------

struct Records {
  std::vector<std::string> names;
  std::map<std::string, std::string> attributes;
  std::string info;
  std::map<std::string, std::vector<std::string>> lookups;
};

// Several streams: one group of 20,000 entries and more (two-word
// entries, patterns, duplicates with other annotations and second texts),
// small groups beside it.
void add_lexicons(ResultStore& store) {
  std::vector<Entry> words;
  for (int i = 0; i < 20000; ++i) {
    std::string word;
    for (int n = i; ; n /= 26) {
      word += static_cast<char>('a' + n % 26);
      if (n < 26) break;
    }
    words.push_back({i % 5 == 0 ? word + " " + word : word, i % 7 == 0 ? "c" + word : ""});
  }
  for (int i = 0; i < 40; ++i) words.push_back({"p" + std::to_string(i) + "(x|y)+", ""});
  words.push_back({"ab.", ""});
  store.add_lexicon(lexicon({}, words, call("Word")));
  std::vector<Entry> duplicates(words.begin(), words.begin() + 600);
  store.add_lexicon(lexicon({}, duplicates, call("Other", {{"k", "v"}})));
  store.add_lexicon(lexicon({{"input", "stem"}}, {{"go", ""}, {"walk", "walking"}, {"g.", ""}},
                             call("Motion")));
  std::vector<Entry> normalized;
  for (int i = 0; i < 700; ++i) normalized.push_back({"n" + std::to_string(i), ""});
  store.add_lexicon(lexicon({{"input", "normalized_literal"}}, normalized, call("N")));
}

Records records_of(const std::string& dom) {
  Records records;
  auto db = afst::serialization::open_file_read(dom);
  for (const auto& name : record_names(dom)) {
    if (name.compare(0, 9, "entities_") != 0) continue;
    records.names.push_back(name);
    records.attributes[name] = afst::serialization::get_binary_data(db.get(), name).first;
  }
  records.info = record_data(dom, "lexicon_info");
  std::vector<std::string> probes = {"a a", "aa aa", "ab", "abc", "abd", "p3xyx", "p3", "go", "walk",
                                     "gx", "n5", "n699", "zzz", "ba", "ca ca"};
  for (int i = 0; i < 20000; i += 37) {
    std::string word;
    for (int n = i; ; n /= 26) {
      word += static_cast<char>('a' + n % 26);
      if (n < 26) break;
    }
    probes.push_back(word);
    probes.push_back(word + " " + word);
  }
  for (const auto& name : records.names) {
    kavero::core::LexiconFacade facade(db, name);
    for (const auto& probe : probes) records.lookups[name + " " + probe] = facade.up(probe);
  }
  return records;
}

TEST_F(LexiconBuild, EveryThreadCountGivesTheSameRecords) {
  std::map<std::string, Records> by_threads;
  for (const std::string threads : {"1", "2", "3", "8", "-1"}) {
    auto build = compilation(threads);
    auto store = build->store();
    add_lexicons(*store);
    store->finalize();
    by_threads[threads] = records_of(build->dom());
    EXPECT_EQ(temporary_files(), "") << threads;
  }
  const Records& one = by_threads.at("1");
  EXPECT_THAT(one.names, ElementsAre("entities_literal", "entities_normalized_literal",
                                     "entities_stem"));
  EXPECT_EQ(one.info,
            R"({"entries":21344,"literal":20641,"normalized_literal":700,"stem":3})");
  EXPECT_THAT(one.lookups.at("entities_literal a a"), ElementsAre("ca+Other@k=v", "ca+Word"));
  EXPECT_THAT(one.lookups.at("entities_literal p3xyx"), ElementsAre("Word"));
  EXPECT_THAT(one.lookups.at("entities_literal abc"), ElementsAre("Word"));
  EXPECT_THAT(one.lookups.at("entities_stem walk"), ElementsAre("walking+Motion"));
  for (const auto& [threads, records] : by_threads) {
    EXPECT_EQ(records.names, one.names) << threads;
    EXPECT_EQ(records.attributes, one.attributes) << threads;
    EXPECT_EQ(records.info, one.info) << threads;
    EXPECT_TRUE(records.lookups == one.lookups) << threads;
  }
}

// --- Buckets of plain entries ---------------------------------------------------

EntryInfo entry_info(const std::string& literal, const std::string& canonical,
                     const ast::node::AssignCaptureGroup& capture) {
  EntryInfo info;
  info.literal = literal;
  info.canonical = canonical;
  info.capture = capture;
  return info;
}

// Entries that share beginnings and ends, with end markers, second texts,
// attributes, spaces and characters of several bytes.
std::vector<EntryInfo> plain_entries() {
  std::vector<EntryInfo> entries;
  const auto word = call("Word");
  const auto city = call("City", {{"k", "v"}});
  for (const std::string text : {"a", "ab", "abc", "abd", "b a", "été", "xété", "new york"}) {
    entries.push_back(entry_info(text, "", word));
    entries.push_back(entry_info(text + "[#end1]", "c" + text, word));
    entries.push_back(entry_info(text + "[#end2]", "", city));
    entries.push_back(entry_info(text + "[#end3]", "c" + text, city));
  }
  for (int i = 0; i < 300; ++i) {
    entries.push_back(entry_info("w" + std::to_string(i * 7 % 300) + "x", "", i % 2 ? word : city));
  }
  return entries;
}

std::vector<const EntryInfo*> pointers(const std::vector<EntryInfo>& entries) {
  std::vector<const EntryInfo*> made;
  for (const EntryInfo& entry : entries) made.push_back(&entry);
  return made;
}

// The network of a bucket file, its states merged over label pairs (which
// numbers the states the same way for networks of the same continuations),
// written out with its tables.
std::string merged_bucket(const std::string& path) {
  std::unique_ptr<fst::StdVectorFst> network(fst::StdVectorFst::Read(path));
  std::filesystem::remove(path);
  if (network == nullptr) return "(unreadable)";
  minimize_label_pairs(*network);
  std::ostringstream text;
  network->Write(text, fst::FstWriteOptions());
  return text.str();
}

// The bucket file of the entries' rules, optimised as rules are.
std::string rules_bucket(const std::vector<const EntryInfo*>& bucket,
                         const std::filesystem::path& folder) {
  auto rules = std::make_shared<afst::Builder>();
  for (const EntryInfo* entry : bucket) {
    add_entry_to_builder(rules, entry->literal.c_str(), entry->capture, entry->canonical.c_str(),
                         "");
  }
  return create_intermediate_union_fsm(rules, "entities_literal", folder);
}

// Lists of plain entries drawn from a seed, of every shape a bucket of
// plain entries holds: one word, several words, small alphabets (shared
// beginnings and ends), characters of several bytes, second texts that
// share beginnings with each other or not, one annotation or several, end
// markers of repeated texts, in the group's order or any order.
std::vector<EntryInfo> drawn_plain_entries(unsigned seed, bool any_order) {
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> alphabets[] = {
      {"a", "b"}, {"a", "b", "c", "d", "e"}, {"a", "\xc3\xa9", "\xe2\x82\xac", "z"}};
  const auto& letters = alphabets[seed % 3];
  const int count = 2 + pick(400);
  const int max_words = 1 + pick(3);
  const ast::node::AssignCaptureGroup annotations[] = {call("Word"), call("City", {{"k", "v"}}),
                                                       call("W")};
  const int kinds = 1 + pick(3);
  std::map<std::string, int> repeated;
  std::vector<EntryInfo> entries;
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (int w = 1 + pick(max_words); w > 0; --w) {
      if (!text.empty()) text += " ";
      for (int n = 1 + pick(6); n > 0; --n) text += letters[static_cast<size_t>(pick(
          static_cast<int>(letters.size())))];
    }
    std::string canonical;
    switch (pick(4)) {
      case 0: canonical = "c" + text; break;
      case 1: canonical = "x" + std::to_string(pick(5)); break;
      default: break;
    }
    const int seen = repeated[text]++;
    std::ostringstream literal;
    literal << text;
    if (seen != 0) literal << "[#end" << std::hex << seen << "]";
    entries.push_back(entry_info(literal.str(), canonical, annotations[pick(kinds)]));
  }
  if (any_order) {
    std::shuffle(entries.begin(), entries.end(), random);
  } else {
    std::stable_sort(entries.begin(), entries.end(), [](const EntryInfo& a, const EntryInfo& b) {
      const auto text = [](const std::string& literal) {
        return literal.substr(0, literal.find("[#end"));
      };
      return text(a.literal) < text(b.literal);
    });
  }
  return entries;
}

// The network built for a bucket of plain entries must be the network the
// entries' rules make once optimised, state for state once states of the
// same continuations are merged, with the same tables: the group is then
// what it was.
TEST_F(LexiconBuild, PlainBucketIsTheNetworkItsRulesMake) {
  std::vector<std::pair<std::string, std::vector<EntryInfo>>> cases = {
      {"fixed", plain_entries()}};
  for (unsigned seed = 1; seed <= 24; ++seed) {
    cases.emplace_back("seed " + std::to_string(seed), drawn_plain_entries(seed, seed % 4 == 0));
  }
  for (const auto& [name, entries] : cases) {
    const auto bucket = pointers(entries);
    const std::string built = union_bucket_ptr(bucket, "entities_literal", temporary.path());
    const std::string rules = rules_bucket(bucket, temporary.path());
    ASSERT_FALSE(built.empty()) << name;
    EXPECT_TRUE(merged_bucket(built) == merged_bucket(rules)) << name;
  }
}

TEST_F(LexiconBuild, OnlyBucketsOfPlainDistinctTextsAreBuiltDirectly) {
  const auto word = call("Word");
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"abc", "abd", "abc[#end1]", "ab c"}, true},
      {{"abc", "[#end1"}, false},
      {{"abc", "a.c"}, false},
      {{"abc", "a(b|c)"}, false},
      {{"abc", "a\\bc"}, false},
      {{"abc", "[xyz]"}, false},
      {{"abc", "ab)"}, false},
      {{"abc", "ab+"}, false},
      {{"abc", "abc"}, false},  // one text twice is no tree
      {{"abc", ""}, false},
      {{}, false},
  };
  for (const auto& [texts, plain] : cases) {
    std::vector<EntryInfo> entries;
    for (const std::string& text : texts) entries.push_back(entry_info(text, "", word));
    afst::Builder builder;
    EXPECT_EQ(build_plain_bucket(pointers(entries), builder), plain) << ::testing::PrintToString(texts);
  }
}

// --- Lookups against the plain determinised union -----------------------------

// A group of entries of every form, from a fixed seed, with the texts to
// look up: each entry's own text where it has one, and near misses.
struct GeneratedGroup {
  std::vector<Entry> words;   // annotated Word
  std::vector<Entry> others;  // the same texts again, annotated Other with attributes
  std::vector<std::string> probes;
};

GeneratedGroup generated_group(int count) {
  GeneratedGroup group;
  std::mt19937 random(58);
  // A small alphabet, so that entries share beginnings and ends and
  // patterns overlap words.
  auto word = [&random] {
    std::string text;
    for (int n = 2 + static_cast<int>(random() % 7); n > 0; --n) {
      text += static_cast<char>('a' + random() % 8);
    }
    return text;
  };
  auto probe = [&group](const std::string& text) {
    group.probes.push_back(text);
    group.probes.push_back(text.substr(0, text.size() - 1));
    group.probes.push_back(text + "a");
  };
  for (int i = 0; i < count; ++i) {
    const std::string one = word();
    Entry entry;
    switch (i % 12) {
      case 0:
      case 1:
      case 2:
        entry.text = one;
        probe(one);
        break;
      case 3: {
        const std::string two = word();
        const std::string three = word();
        entry.text = one + " " + two + " " + three;
        probe(entry.text);
        probe(one + " " + two);
        break;
      }
      case 4:
        entry = {one, "c" + one};
        probe(one);
        break;
      case 5:  // a multi-character label
        entry.text = one + "[xyz]" + one;
        probe(one + "x" + one);
        break;
      case 6:  // a control label, which reads nothing
        entry.text = one + "[#ctl" + std::to_string(i % 3) + "]";
        probe(one);
        break;
      case 7:  // alternatives and an option
        entry.text = one.substr(0, 3) + "(s|es)?";
        probe(one.substr(0, 3));
        probe(one.substr(0, 3) + "es");
        break;
      case 8:  // a repetition and any character
        entry.text = one + "(ab)+.";
        probe(one + "ababz");
        probe(one + "abz");
        break;
      case 9:  // an escape
        entry.text = one + "\\." + one;
        probe(one + "." + one);
        break;
      case 10:  // a raw entry: its dot reads any character
        entry.text = "\"\"\"" + one + ".x\"\"\"";
        probe(one + ".x");
        probe(one + "gx");
        break;
      default:
        entry = {one + " " + one, i % 2 == 0 ? "c" + one : ""};
        probe(one + " " + one);
        break;
    }
    group.words.push_back(entry);
    if (i % 7 == 0) group.others.push_back(entry);
  }
  return group;
}

// Every entry of the group as one rule, unioned, determinised, epsilons
// removed: the relation, without the bucket build and without minimising.
std::shared_ptr<fst::StdVectorFst> plain_union(const EntryCache& cache) {
  auto builder = std::make_shared<afst::Builder>();
  for (const auto& [key, entry] : cache.entries) {
    add_entry_to_builder(builder, entry.literal.c_str(), entry.capture, entry.canonical.c_str(),
                         "");
  }
  builder->current_item()->network->AddState();
  builder->applyUnion(0);
  builder->build(false);
  builder->removeEpsilon();
  builder->setProperties();
  return builder->current_item()->network;
}

TEST_F(LexiconBuild, LookupsEqualThoseOfThePlainUnion) {
  // Above 10,000 entries: two buckets on the group's thread with one
  // thread, buckets on threads of their own with eight.
  const GeneratedGroup group = generated_group(10000);
  for (const std::string threads : {"1", "8"}) {
    auto build = compilation(threads);
    auto store = build->store();
    store->add_lexicon(lexicon({}, group.words, call("Word")));
    store->add_lexicon(lexicon({}, group.others, call("Other", {{"k", "v"}})));
    store->finalize();
    ASSERT_THAT(diagnostics("a.kav"), IsEmpty()) << threads;

    const EntryCache& cache = store->lexicon_cache.at("entities_literal");
    kavero::core::LexiconFacade built(afst::serialization::open_file_read(build->dom()),
                                      "entities_literal");
    kavero::core::LexiconFacade reference(plain_union(cache), "reference", "");
    size_t found = 0;
    for (const std::string& text : group.probes) {
      const auto expected = reference.up(text);
      found += expected.empty() ? 0 : 1;
      ASSERT_EQ(built.up(text), expected) << threads << " '" << text << "'";
      // The matches within the text come in the order the walk meets them.
      auto matches = built.up(text.data(), text.data() + text.size());
      auto expected_matches = reference.up(text.data(), text.data() + text.size());
      std::sort(matches.begin(), matches.end());
      std::sort(expected_matches.begin(), expected_matches.end());
      ASSERT_EQ(matches, expected_matches) << threads << " '" << text << "'";
    }
    // The probes reach entries of every form, not only misses.
    EXPECT_GT(found, group.probes.size() / 3) << threads;
    EXPECT_EQ(temporary_files(), "") << threads;
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel

namespace zel {
namespace compiler {
namespace {

// --- Records against the rules of the buckets ---------------------------------

namespace ser = afst::serialization;

bool plain_text(const std::string& literal) {
  const std::string text = literal.substr(0, literal.find("[#end"));
  return !text.empty() && text.find_first_of("()*+.?[]\\{}|\"") == std::string::npos;
}

// The record of a numbered group built from its entries' rules in the
// buckets and slices a group of its size and thread count was cut into
// when each bucket was optimised on its own (plain entries first, in
// buckets of 1000 on one thread), the buckets united as the group's are.
ser::BinaryData rules_record(EntryCache& cache, int threads, ResultStore& into,
                             const std::filesystem::path& folder) {
  std::vector<const EntryInfo*> all;
  for (const auto& entry : cache.entries) all.push_back(&entry.second);
  const int count = static_cast<int>(all.size());
  const int parallel = get_nrof_buckets(threads, count);
  const bool sliced = parallel > 1 || get_nrof_buckets_st(count) > 1;
  const auto first_pattern =
      sliced ? std::stable_partition(all.begin(), all.end(),
                                     [](const EntryInfo* entry) { return plain_text(entry->literal); })
             : all.end();
  std::vector<std::vector<const EntryInfo*>> buckets;
  if (parallel <= 1) {
    const std::vector<const EntryInfo*> plain(all.begin(), first_pattern);
    const std::vector<const EntryInfo*> rest(first_pattern, all.end());
    const int n_plain = sliced ? std::max(1, static_cast<int>(plain.size()) / 1000) : 1;
    for (auto& bucket : generate_buckets(plain, static_cast<unsigned>(n_plain))) {
      buckets.push_back(std::move(bucket));
    }
    const int n_rest = rest.empty() ? 0 : get_nrof_buckets_st(static_cast<int>(rest.size()));
    for (auto& bucket : generate_buckets(rest, static_cast<unsigned>(n_rest))) {
      buckets.push_back(std::move(bucket));
    }
  } else {
    for (const auto& bucket : generate_buckets(all, static_cast<unsigned>(parallel))) {
      const int slices = get_nrof_buckets_st(static_cast<int>(bucket.size()));
      for (auto& slice : generate_buckets(bucket, static_cast<unsigned>(slices))) {
        buckets.push_back(std::move(slice));
      }
    }
  }
  BuildLexiconContext context(into, "entities_literal", cache);
  for (const auto& bucket : buckets) {
    if (!bucket.empty()) context.fsm_files.push_back(rules_bucket(bucket, folder));
  }
  context.entry_count = count;
  context.finalize(into);
  return ser::get_binary_data(into.database->domain_db().get(), "entities_literal");
}

enum class Forms { kPlain, kNoRepetition, kAll };

std::vector<Entry> of_forms(const std::vector<Entry>& entries, Forms forms) {
  std::vector<Entry> kept;
  for (const Entry& entry : entries) {
    const bool repeats = entry.text.find_first_of("*+{") != std::string::npos;
    if (forms == Forms::kAll || plain_text(entry.text) || (forms == Forms::kNoRepetition && !repeats)) {
      kept.push_back(entry);
    }
  }
  return kept;
}

// Building plain entries in one pass changes no record: a group's record
// is byte for byte the one its entries' rules make, for groups of plain
// entries alone and of every form (several words, shared beginnings and
// ends, second texts, one text under several annotations, patterns with
// and without repetitions, raw entries), built in one bucket, sliced on
// one thread, and in buckets on threads of their own.
TEST_F(LexiconBuild, RecordsAreThoseOfTheEntriesRules) {
  struct Case {
    int entries;
    Forms forms;
    std::string threads;
  };
  const std::vector<Case> cases = {
      {60, Forms::kPlain, "1"},         {600, Forms::kPlain, "1"},
      {1200, Forms::kPlain, "8"},       {600, Forms::kNoRepetition, "1"},
      {1200, Forms::kNoRepetition, "8"}, {600, Forms::kAll, "1"},
      {1200, Forms::kAll, "8"},         {5600, Forms::kAll, "1"},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.entries) + " forms " +
                             std::to_string(static_cast<int>(c.forms)) + " threads " + c.threads;
    GeneratedGroup group = generated_group(c.entries);
    group.words = of_forms(group.words, c.forms);
    group.others = of_forms(group.others, c.forms);
    auto build = compilation(c.threads);
    auto store = build->store();
    store->add_lexicon(lexicon({}, group.words, call("Word")));
    store->add_lexicon(lexicon({}, group.others, call("Other", {{"k", "v"}})));
    store->finalize();
    ASSERT_THAT(diagnostics("a.kav"), IsEmpty()) << name;
    const ser::BinaryData built =
        ser::get_binary_data(ser::open_file_read(build->dom()).get(), "entities_literal");

    auto reference = compilation("1");
    auto reference_store = reference->store();
    const ser::BinaryData expected =
        rules_record(store->lexicon_cache.at("entities_literal"), std::stoi(c.threads),
                     *reference_store, temporary.path());
    EXPECT_FALSE(built.second.empty()) << name;
    EXPECT_EQ(built.first, expected.first) << name;
    EXPECT_TRUE(built.second == expected.second) << name;
    EXPECT_EQ(temporary_files(), "") << name;
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
