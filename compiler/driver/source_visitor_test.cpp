/*
 * Checks how sources travel from an input pool through the UTF-8 check, variable collection and
 * parsing to a builder, and which files of a folder enter the pool. The fixture binds one
 * Blackboard to the thread, and a recording builder turns its calls into strings that the tests
 * compare in order. Variables have to be collected before parsing, and parsing has to precede a
 * visit. Diagnostics are looked up by scratch-folder path, which works only while that path is
 * already canonical.
 */
#include "compiler/driver/source_visitor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/options.h"
#include "base/scratch_folder_testutil.h"
#include "base/sha256.h"
#include "compiler/driver/file_time.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/grammar_context.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zel::testing::ScratchFolder;

// Writes down every builder call: "open:<file name>", "collect:<number of
// statements>", "close:<file name>", "finalize".
class RecordingBuilder : public DomainBuilderInterface {
 public:
  void open(const std::string& path) override { calls.push_back("open:" + name(path)); }
  void collect(const ast::node::Root& root) override {
    calls.push_back("collect:" + std::to_string(root.statements.size()));
  }
  void close(const std::string& path) override { calls.push_back("close:" + name(path)); }
  void finalize() override { calls.push_back("finalize"); }

  std::vector<std::string> calls;

 private:
  // Only the file name is kept, so expected strings do not depend on where the scratch folder
  // lies. The check on the way proves for every open and close that the builder was handed an
  // absolute path.
  static std::string name(const std::string& path) {
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    return fs::path(path).filename().string();
  }
};

class SourceVisitorTest : public ::testing::Test {
 protected:
  SourceVisitorTest() : blackboard(std::make_shared<Options>()), binding(&blackboard) {
    blackboard.error_code_mask = ~std::uint64_t{0};
  }

  // Sources are parsed in the order of these calls, and the expected builder calls follow it. The
  // returned path is also the input's id.
  std::string add(const std::string& name, const std::string& text) {
    const std::string path = folder.write(name, text).string();
    blackboard.input_pool.add_file(path);
    return path;
  }

  // The messages of one sink.
  std::vector<std::string> messages(const std::string& sink) {
    std::vector<std::string> out;
    for (const DiagnosticsInfo& info : (*blackboard.diagnostics)[sink]) out.push_back(info.message);
    return out;
  }

  ScratchFolder folder;
  Blackboard blackboard;
  // Declared after blackboard because it is built from its address; members die in reverse order,
  // so the binding ends before the Blackboard it points to.
  BlackboardBinding binding;
  std::shared_ptr<RecordingBuilder> builder = std::make_shared<RecordingBuilder>();
};

// The bytes that the list's record holds decide which sources are
// parsed; no time does, neither the list's nor a source's (one before
// 1970 was once taken for older than "no domain").
TEST_F(SourceVisitorTest, TheRecordedBytesDecideNeverTimes) {
  const std::string a = add("a.kav", "rule:{ <\"a\"> } = Xx;");
  const std::string b = add("b.kav", "rule:{ <\"b\"> } = Xx;\nrule:{ <\"c\"> } = Xx;");
  // The first element is the access time, the second the modification time; -86400 seconds is one
  // day before the epoch.
  const struct timespec before_1970[2] = {{-86400, 0}, {-86400, 0}};  // 1969-12-31
  ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), before_1970, 0), 0);
  const std::int64_t b_time = last_write_time_ns(b);

  // The stamps are no time at all, exactly the write time of b.kav, and one second (1000000000 ns)
  // after it. With recorded unset, each round has to parse both sources.
  for (const std::int64_t timestamp : {kNoFileTime, b_time, b_time + 1000000000}) {
    builder->calls.clear();
    SourceVisitor all(blackboard, timestamp);
    parse_sources(all, blackboard.input_pool, builder, "Compiling");
    EXPECT_THAT(builder->calls, ElementsAre("open:a.kav", "collect:1", "close:a.kav", "open:b.kav",
                                            "collect:2", "close:b.kav"))
        << timestamp;
    ASSERT_EQ(all.roots.size(), 2u);
    EXPECT_EQ(all.roots[1].provider->get_id(), b);
  }

  // Recorded with its bytes, a.kav is skipped; b.kav, recorded with other
  // bytes, is parsed.
  builder->calls.clear();
  SourceVisitor changed(blackboard, b_time);
  // The keys are canonical paths, by which parse_sources knows its sources. The entry of b.kav
  // carries its true write time but the digest of the text "2", so only a comparison of contents
  // can tell that it has to be parsed.
  changed.recorded = SourceStates{{fs::canonical(a).string(), *current_state(a)},
                                  {fs::canonical(b).string(), {1, sha256_hex("2"), b_time}}};
  parse_sources(changed, blackboard.input_pool, builder, "Compiling");
  EXPECT_THAT(builder->calls, ElementsAre("open:b.kav", "collect:2", "close:b.kav"));
  EXPECT_FALSE(results::has_errors());
}

// A source that does not parse is not kept; the sources after it are
// still parsed, so that one compile reports every source's mistakes.
TEST_F(SourceVisitorTest, AFailedParseKeepsNoTreeAndTheNextSourcesAreParsed) {
  // The pattern lacks its closing >, as does the one in c.kav, so a good source stands between two
  // that fail.
  add("a.kav", "rule:{ <\"a\" } = Xx;");
  add("b.kav", "rule:{ <\"b\"> } = Xx;");
  add("c.kav", "rule:{ <\"c\" } = Xx;");
  SourceVisitor sources(blackboard, kNoFileTime);
  parse_sources(sources, blackboard.input_pool, builder, "Compiling");
  EXPECT_THAT(builder->calls, ElementsAre("open:b.kav", "collect:1", "close:b.kav"));
  ASSERT_EQ(sources.roots.size(), 1u);
  EXPECT_TRUE(results::has_errors());
  EXPECT_EQ(blackboard.diagnostics->count(folder.str("a.kav")), 1u);
  EXPECT_EQ(blackboard.diagnostics->count(folder.str("b.kav")), 0u);
  EXPECT_EQ(blackboard.diagnostics->count(folder.str("c.kav")), 1u);
}

// a.kav uses a variable that b.kav, later in the pool, defines. It resolves because
// collect_variables goes over the whole pool before the first parse.
TEST_F(SourceVisitorTest, VariablesOfAllSourcesAreSubstitutedBeforeParsing) {
  add("a.kav", "rule:{ <\"${word}\"> } = Xx;");
  add("b.kav", "define:word = alice;");
  collect_variables(blackboard, blackboard.input_pool, blackboard.variables);
  ASSERT_FALSE(results::has_errors());
  ASSERT_EQ(blackboard.variables.count("word"), 1u);

  SourceVisitor sources(blackboard, kNoFileTime);
  parse_sources(sources, blackboard.input_pool, builder, "Compiling");
  ASSERT_EQ(sources.roots.size(), 2u);
  EXPECT_NE(sources.roots[0].text->find("<\"alice\">"), std::string::npos) << *sources.roots[0].text;
}

TEST_F(SourceVisitorTest, ASourceWithAnUndefinedVariableIsNotParsedTheOthersAre) {
  add("a.kav", "rule:{ <\"${nothing}\"> } = Xx;");
  add("b.kav", "rule:{ <\"b\"> } = Xx;");
  SourceVisitor sources(blackboard, kNoFileTime);
  parse_sources(sources, blackboard.input_pool, builder, "Compiling");
  EXPECT_TRUE(results::has_errors());
  // The exact match also proves that looking for further mistakes in a.kav adds no second message.
  EXPECT_THAT(messages(folder.str("a.kav")), ElementsAre("Variable ${nothing} has not been defined."));
  EXPECT_THAT(builder->calls, ElementsAre("open:b.kav", "collect:1", "close:b.kav"));
}

// The define collection of each source starts with an empty store: an
// error in an earlier source is kept while the later sources are read, and
// theirs are reported beside it.
TEST_F(SourceVisitorTest, AVariableErrorIsNotWipedByTheNextSource) {
  add("a.kav", "define:x = a;\ndefine:bad = ${nothing};");
  add("b.kav", "define:other = b;");
  add("c.kav", "define:y = c;");
  collect_variables(blackboard, blackboard.input_pool, blackboard.variables);
  EXPECT_TRUE(results::has_errors());
  EXPECT_EQ(blackboard.variables.count("other"), 1u);
  // The counts depend on the statements: y = c in c.kav yields one message while other = b in
  // b.kav yields none, and a.kav has the unresolved ${nothing} besides its x = a.
  EXPECT_EQ(messages(folder.str("a.kav")).size(), 2u);
  EXPECT_EQ(messages(folder.str("c.kav")).size(), 1u);
  EXPECT_EQ(messages(folder.str("b.kav")).size(), 0u);
}

// Filed under the source's canonical path, as the parse files its other
// mistakes.
TEST_F(SourceVisitorTest, TheUtf8CheckStopsAtTheFirstBadSourceUnderItsCanonicalName) {
  add("a.kav", "rule:{ <\"a\"> } = Xx;");
  // The "." component makes this spelling differ from the canonical path, so the lookups below can
  // tell which one the diagnostic was filed under.
  const std::string relative_name = (folder.path() / "." / "b.kav").string();
  folder.write("b.kav", "// b\r\n\trule:{ <\"\xC3\x28\"> } = Xx;");
  blackboard.input_pool.add_file(relative_name);
  // Bad as well, but not reported: the check ends at b.kav, which comes earlier in the pool.
  add("c.kav", "\xFF");
  check_sources(blackboard, blackboard.input_pool);
  const std::string canonical = fs::canonical(folder.path() / "b.kav").string();
  EXPECT_THAT(messages(canonical), ElementsAre("Invalid utf8 character in kav file, "));
  EXPECT_EQ(blackboard.diagnostics->count(relative_name), 0u);
  EXPECT_EQ(blackboard.diagnostics->count(folder.str("c.kav")), 0u);
  ASSERT_EQ((*blackboard.diagnostics)[canonical].size(), 1u);
  EXPECT_EQ((*blackboard.diagnostics)[canonical][0].line, 2);
  // The tab counts as four columns: it fills 1 to 4, rule:{ takes 5 to 10, and a space, < and the
  // quote take 11 to 13, which puts \xC3 at 14. The place is that of the byte opening the broken
  // sequence, not of \x28 after it.
  EXPECT_EQ((*blackboard.diagnostics)[canonical][0].column, 14);
}

// The first bad byte is named by its place, whatever breaks the sequence.
TEST_F(SourceVisitorTest, TheUtf8CheckNamesTheFirstBadByte) {
  const std::pair<const char*, std::pair<int, int>> cases[] = {
      {"\xFF", {1, 1}},
      {"rule:{ <'a'> } = Xx;\n// \xE2\x82", {2, 4}},   // cut at the end
      {"a\rb\xC0\xAF", {2, 2}},                        // overlong
      {"a\n\nb \xED\xA0\x80", {3, 3}},                 // a surrogate
  };
  for (const auto& [source, place] : cases) {
    Blackboard board(std::make_shared<Options>());
    const std::string path = folder.write("x.kav", source).string();
    board.input_pool.add_file(path);
    check_sources(board, board.input_pool);
    const auto& found = (*board.diagnostics)[path];
    ASSERT_EQ(found.size(), 1u) << source;
    EXPECT_EQ(std::make_pair(found[0].line, found[0].column), place) << source;
  }
}

TEST_F(SourceVisitorTest, VisitRunsTheBuilderOverTheKeptTrees) {
  SourceVisitor empty(blackboard, kNoFileTime);
  EXPECT_EQ(empty.visit_ast(builder, "Build", false, false), 0u);
  EXPECT_THAT(builder->calls, IsEmpty());

  add("a.kav", "lexicon:(input=\"stem\"){ cafe } = Xx;");
  add("b.kav", "rule:{ <\"b\"> } = Xx;");
  SourceVisitor sources(blackboard, kNoFileTime);
  // Parsing runs with the builder whose operations do nothing, so what the recorder holds
  // afterwards comes from visit_ast alone.
  parse_sources(sources, blackboard.input_pool, get_visitor_syntax(blackboard), "Compiling");
  EXPECT_EQ(sources.visit_ast(builder, "Build", true, false), 2u);
  EXPECT_THAT(builder->calls, ElementsAre("open:a.kav", "collect:1", "close:a.kav", "open:b.kav",
                                          "collect:1", "close:b.kav"));
  // The source name stays at the last tree visited.
  EXPECT_EQ(blackboard.source_filename(), folder.str("b.kav"));
}

TEST(AddSourcesFromDirectory, TakesTheFolder) {
  ScratchFolder folder;
  for (const char* name : {"a.kav", "b.KAV", "c.kav.bak", "._e.kav", "sub/d.kav", "f"}) {
    folder.file(name);
  }
  struct Case {
    std::string extension;
    bool recursive;
    std::vector<std::string> names;
  };
  // The extension is compared whole and with its case, so .kav takes neither b.KAV nor c.kav.bak.
  // The file ._e.kav is listed because its path text begins with the folder, not with "._".
  const Case cases[] = {
      {".kav", false, {"._e.kav", "a.kav"}},
      {".kav", true, {"._e.kav", "a.kav", "sub/d.kav"}},
      {"", false, {"._e.kav", "a.kav", "b.KAV", "c.kav.bak", "f"}},
  };
  for (const Case& c : cases) {
    Blackboard blackboard;
    add_sources_from_directory(folder.str(), c.extension, blackboard, c.recursive);
    std::vector<std::string> names;
    for (const InputPool::Input& input : blackboard.input_pool) {
      names.push_back(fs::path(input->get_id()).lexically_relative(folder.path()).string());
      EXPECT_EQ(input->get_id().rfind(folder.str(), 0), 0u) << input->get_id();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.extension << " " << c.recursive;
  }

  // Entries are left out by their whole path text beginning with "._".
  zel::testing::WorkingFolder inside(folder.path());
  // The folder is created and passed by a relative name, so the paths found in it begin with "._"
  // themselves, unlike ._e.kav above.
  fs::create_directory("._hidden");
  folder.file("._hidden/g.kav");
  Blackboard blackboard;
  add_sources_from_directory("._hidden", ".kav", blackboard, false);
  EXPECT_TRUE(blackboard.input_pool.empty());

  EXPECT_THROW(add_sources_from_directory(folder.str("none"), ".kav", blackboard, false),
               fs::filesystem_error);
}

}  // namespace
}  // namespace compiler
}  // namespace zel
