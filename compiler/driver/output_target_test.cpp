#include "compiler/driver/output_target.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "base/fifo_release_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using zel::testing::read_file;
using zel::testing::ScratchFolder;

// What a file is, to tell that a refused build left it alone: its type,
// and for a regular file its bytes.
std::string fingerprint(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::regular) return "file:" + read_file(path);
  return "type " + std::to_string(static_cast<int>(status.type()));
}

void run_sql(const fs::path& file, const char* statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Compiles the folder's sources into `output` (and its twin).
void compile_into(const fs::path& output) {
  const json options = {{"input_files", (output.parent_path() / "a.kav").string()},
                        {"output_file", output.string()}};
  const json report = json::parse(build_domain(options.dump()));
  ASSERT_EQ(report["return"], true) << report.dump();
}

// Outputs (and twins of outputs) that a build may not replace: the build
// is refused with an error naming the file, and nothing is written, the
// refused file least of all.
TEST(OutputTarget, ABuildNeverReplacesWhatIsNoCompiledDomain) {
  ScratchFolder folder;
  const fs::path d = folder.path() / "d";
  struct Case {
    const char* name;
    // Makes the scene and returns the compile options.
    std::function<json()> make;
    // The file that must stay as it was.
    fs::path kept;
    const char* says;
  };
  const fs::path source = d / "a.kav";
  const Case cases[] = {
      {"the output is the source", [&] {
         return json{{"input_files", source.string()}, {"output_file", source.string()}};
       }, source, "is a source of the build"},
      {"the output is a source of the domain folder", [&] {
         return json{{"domains", d.string()}, {"output_file", source.string()}};
       }, source, "is a source of the build"},
      // An empty file may be written over, unless it is a source.
      {"the output is an empty source", [&] {
         folder.write("d/empty.kav", "");
         return json{{"domains", d.string()}, {"output_file", (d / "empty.kav").string()}};
       }, d / "empty.kav", "is a source of the build"},
      {"the output is a link to a source", [&] {
         fs::create_symlink(source, d / "link.dom");
         return json{{"input_files", source.string()}, {"output_file", (d / "link.dom").string()}};
       }, source, "is a source of the build"},
      {"the twin is the source", [&] {
         folder.write("d/b.dom_inc", "rule:{ <\"b\"> } = B;\n");
         return json{{"input_files", (d / "b.dom_inc").string()},
                     {"output_file", (d / "b.dom").string()}};
       }, d / "b.dom_inc", "is a source of the build"},
      {"the output is a FIFO", [&] {
         mkfifo((d / "fifo.dom").c_str(), 0644);
         return json{{"domains", d.string()}, {"output_file", (d / "fifo.dom").string()}};
       }, d / "fifo.dom", "is not a regular file"},
      {"the output is a folder", [&] {
         fs::create_directory(d / "folder.dom");
         return json{{"domains", d.string()}, {"output_file", (d / "folder.dom").string()}};
       }, d / "folder.dom", "is not a regular file"},
      {"the twin is a FIFO", [&] {
         mkfifo((d / "t.dom_inc").c_str(), 0644);
         return json{{"domains", d.string()}, {"output_file", (d / "t.dom").string()}};
       }, d / "t.dom_inc", "is not a regular file"},
      {"the output is a text file", [&] {
         folder.write("d/notes.txt", "keep me\n");
         return json{{"domains", d.string()}, {"output_file", (d / "notes.txt").string()}};
       }, d / "notes.txt", "exists and is not a compiled domain"},
      {"the output is another database", [&] {
         run_sql(d / "other.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
         return json{{"domains", d.string()}, {"output_file", (d / "other.db").string()}};
       }, d / "other.db", "exists and is not a compiled domain"},
      {"the output is a container without a version", [&] {
         afst::serialization::create_cbf_table(afst::serialization::open_file(d / "nov.dom").get());
         return json{{"domains", d.string()}, {"output_file", (d / "nov.dom").string()}};
       }, d / "nov.dom", "exists and is not a compiled domain"},
      {"the twin is a text file", [&] {
         folder.write("d/u.dom_inc", "keep me too\n");
         return json{{"domains", d.string()}, {"output_file", (d / "u.dom").string()}};
       }, d / "u.dom_inc", "exists and is not the twin of a compiled domain"},
      // Any database is not a compiled domain: only one that holds the
      // records of a build, beside a twin that does too.
      {"the output and its twin are other databases", [&] {
         run_sql(d / "db.dom", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
         run_sql(d / "db.dom_inc", "CREATE TABLE u(y); INSERT INTO u VALUES (2);");
         return json{{"domains", d.string()}, {"output_file", (d / "db.dom").string()}};
       }, d / "db.dom", "exists and is not a compiled domain"},
      {"the twin is another database", [&] {
         run_sql(d / "tw.dom_inc", "CREATE TABLE u(y); INSERT INTO u VALUES (2);");
         return json{{"domains", d.string()}, {"output_file", (d / "tw.dom").string()}};
       }, d / "tw.dom_inc", "exists and is not the twin of a compiled domain"},
      {"the twin is a container of other records", [&] {
         auto db = afst::serialization::open_file(d / "tc.dom_inc");
         afst::serialization::create_cbf_table(db.get());
         afst::serialization::store_binary_data(db.get(), "notes", "", "x", 1);
         return json{{"domains", d.string()}, {"output_file", (d / "tc.dom").string()}};
       }, d / "tc.dom_inc", "exists and is not the twin of a compiled domain"},
      {"a compiled domain beside another database as its twin", [&] {
         compile_into(d / "cd.dom");
         fs::remove(d / "cd.dom_inc");
         run_sql(d / "cd.dom_inc", "CREATE TABLE u(y); INSERT INTO u VALUES (2);");
         return json{{"domains", d.string()}, {"output_file", (d / "cd.dom").string()}};
       }, d / "cd.dom_inc", "exists and is not the twin of a compiled domain"},
      {"another database beside the twin of a compiled domain", [&] {
         compile_into(d / "ct.dom");
         fs::remove(d / "ct.dom");
         run_sql(d / "ct.dom", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
         return json{{"domains", d.string()}, {"output_file", (d / "ct.dom").string()}};
       }, d / "ct.dom", "exists and is not a compiled domain"},
      // The files a build writes beside the output: the lock file is made
      // and removed, the output and twin are replaced by renaming.
      {"the lock file is a source", [&] {
         folder.write("d/x.dom.lock", "rule:{ <\"x\"> } = Xx;\n");
         return json{{"input_files", (d / "x.dom.lock").string()},
                     {"output_file", (d / "x.dom").string()}};
       }, d / "x.dom.lock", "is a source of the build"},
      {"the lock file is a user's file", [&] {
         folder.write("d/u.dom.lock", "keep me\n");
         return json{{"domains", d.string()}, {"output_file", (d / "u.dom").string()}};
       }, d / "u.dom.lock", "exists and is not the lock file of a compilation"},
      {"the lock file is empty", [&] {
         folder.write("d/e.dom.lock", "");
         return json{{"domains", d.string()}, {"output_file", (d / "e.dom").string()}};
       }, d / "e.dom.lock", "exists and is not the lock file of a compilation"},
      {"the lock file is a FIFO", [&] {
         mkfifo((d / "f.dom.lock").c_str(), 0644);
         return json{{"domains", d.string()}, {"output_file", (d / "f.dom").string()}};
       }, d / "f.dom.lock", "is not a regular file"},
      {"the lock file is a link", [&] {
         folder.write("d/notes.txt", "keep me\n");
         fs::create_symlink(d / "notes.txt", d / "l.dom.lock");
         return json{{"domains", d.string()}, {"output_file", (d / "l.dom").string()}};
       }, d / "l.dom.lock", "is a symbolic link"},
      {"the output is a link to a compiled domain", [&] {
         compile_into(d / "real.dom");
         fs::create_symlink(d / "real.dom", d / "ln.dom");
         return json{{"input_files", source.string()}, {"output_file", (d / "ln.dom").string()}};
       }, d / "ln.dom", "is a symbolic link"},
      {"the twin is a link to a compiled twin", [&] {
         compile_into(d / "t2.dom");
         fs::rename(d / "t2.dom_inc", d / "kept.dom_inc");
         fs::create_symlink(d / "kept.dom_inc", d / "t2.dom_inc");
         return json{{"input_files", source.string()}, {"output_file", (d / "t2.dom").string()},
                     {"force", true}};
       }, d / "t2.dom_inc", "is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(d);
    folder.write("d/a.kav", "rule:{ <\"a\"> } = Aa;\n");
    const json options = c.make();
    const std::string before = fingerprint(c.kept);
    const std::string listing = folder.listing("d");

    const json report = json::parse(build_domain(options.dump()));
    EXPECT_EQ(report["return"], false) << report.dump();
    const std::string messages = report["sink"].dump();
    EXPECT_THAT(messages, HasSubstr("Refusing to write the compiled domain: "));
    EXPECT_THAT(messages, HasSubstr("] " + std::string(c.says))) << messages;
    EXPECT_EQ(fingerprint(c.kept), before);
    EXPECT_EQ(folder.listing("d"), listing);
  }
}

// A device given as output (as root, the null device would be replaced by
// a regular file): one made in the scratch folder stands for it.
TEST(OutputTarget, ADeviceIsNoOutput) {
  ScratchFolder folder;
  folder.write("d/a.kav", "rule:{ <\"a\"> } = Aa;\n");
  const fs::path device = folder.path() / "d" / "null.dom";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  const json report = json::parse(build_domain(
      json{{"domains", folder.str("d")}, {"output_file", device.string()}}.dump()));
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_THAT(report["sink"].dump(), HasSubstr("is not a regular file"));
  EXPECT_TRUE(fs::is_character_file(device));
}

// A domain behind links that is what its sources say is read through them,
// and nothing is written: the links stay links.
TEST(OutputTarget, AnUpToDateDomainBehindALinkIsReadAsItIs) {
  ScratchFolder folder;
  folder.write("d/a.kav", "rule:{ <\"a\"> } = Aa;\n");
  const fs::path d = folder.path() / "d";
  compile_into(d / "real.dom");
  fs::create_symlink(d / "real.dom", d / "ln.dom");
  fs::create_symlink(d / "real.dom_inc", d / "ln.dom_inc");
  const std::string listing = folder.listing("d");
  const std::string domain = fingerprint(d / "real.dom");
  const json report = json::parse(build_domain(
      json{{"input_files", (d / "a.kav").string()}, {"output_file", (d / "ln.dom").string()}}
          .dump()));
  EXPECT_EQ(report["return"], true) << report.dump();
  EXPECT_EQ(folder.listing("d"), listing);
  EXPECT_TRUE(fs::is_symlink(d / "ln.dom"));
  EXPECT_TRUE(fs::is_symlink(d / "ln.dom_inc"));
  EXPECT_EQ(fingerprint(d / "real.dom"), domain);
}

// What a build may replace: nothing, an empty file, and a compiled domain
// with its twin.
TEST(OutputTarget, MissingEmptyAndCompiledOutputsMayBeWritten) {
  ScratchFolder folder;
  folder.write("d/a.kav", "rule:{ <\"a\"> } = Aa;\n");
  InputPool sources;
  sources.add_file(folder.str("d/a.kav"));
  const fs::path out = folder.path() / "out.dom";
  EXPECT_EQ(output_refusal(out, sources), "");
  folder.write("out.dom", "");
  folder.write("out.dom_inc", "");
  EXPECT_EQ(output_refusal(out, sources), "");
  const json report = json::parse(
      build_domain(json{{"domains", folder.str("d")}, {"output_file", out.string()}}.dump()));
  ASSERT_EQ(report["return"], true) << report.dump();
  EXPECT_EQ(output_refusal(out, sources), "");
}


// A half of a compiled pair cut within the database header (1 to 15 bytes
// left) is damaged, not somebody's file: beside its intact other half the
// pair gets a full build. With both halves cut nothing says the pair is
// the library's: it is refused and kept.
TEST(OutputTarget, AHalfCutWithinItsHeaderGetsAFullBuild) {
  ScratchFolder folder;
  folder.write("d/a.kav", "rule:{ <\"a\"> } = Aa;\n");
  const fs::path out = folder.path() / "d" / "out.dom";
  const fs::path twin = folder.path() / "d" / "out.dom_inc";
  const json options = {{"domains", folder.str("d")}, {"output_file", out.string()}};
  const auto cut = [](const fs::path& path, std::size_t size) { fs::resize_file(path, size); };
  const auto compile_anew = [&] {
    fs::remove(out);
    fs::remove(twin);
    compile_into(out);
  };
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{15}}) {
    for (const bool cut_domain : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (cut_domain ? " bytes of the domain file"
                                                      : " bytes of the twin"));
      compile_anew();
      cut(cut_domain ? out : twin, size);
      const json report = json::parse(build_domain(options.dump()));
      EXPECT_EQ(report["return"], true) << report.dump();
      EXPECT_GT(fs::file_size(out), 15u);
      EXPECT_GT(fs::file_size(twin), 15u);
    }
    SCOPED_TRACE(std::to_string(size) + " bytes of both");
    compile_anew();
    cut(out, size);
    cut(twin, size);
    const std::string kept = fingerprint(out) + fingerprint(twin);
    const json report = json::parse(build_domain(options.dump()));
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(report["sink"].dump(), HasSubstr("exists and is not a compiled domain"));
    EXPECT_EQ(fingerprint(out) + fingerprint(twin), kept);
  }
  // A short file that is no cut header stays somebody's own.
  compile_anew();
  std::ofstream(twin, std::ios::trunc) << "notes";
  const json report = json::parse(build_domain(options.dump()));
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_EQ(read_file(twin), "notes");
}

// A half of a compiled pair with a changed bit in its first 16 bytes (the
// name of the file's format) is a damaged database, not somebody's file:
// beside its intact other half the pair gets a full build. With both
// halves so changed it is refused and kept.
TEST(OutputTarget, AHalfWithAChangedBitInItsFirstBytesGetsAFullBuild) {
  ScratchFolder folder;
  folder.write("d/a.kav", "rule:{ <\"a\"> } = Aa;\n");
  const fs::path out = folder.path() / "d" / "out.dom";
  const fs::path twin = folder.path() / "d" / "out.dom_inc";
  const json options = {{"domains", folder.str("d")}, {"output_file", out.string()}};
  const auto flip = [](const fs::path& path, std::size_t at, int bit) {
    std::string bytes = read_file(path);
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const auto compile_anew = [&] {
    fs::remove(out);
    fs::remove(twin);
    compile_into(out);
  };
  const auto starts_as_a_database = [](const fs::path& path) {
    return read_file(path).compare(0, 16, std::string("SQLite format 3\0", 16)) == 0;
  };
  for (const auto& [at, bit] : {std::pair{0, 0}, std::pair{6, 5}, std::pair{14, 7},
                                std::pair{15, 0}}) {
    for (const bool in_domain : {true, false}) {
      SCOPED_TRACE("bit " + std::to_string(bit) + " of byte " + std::to_string(at) +
                   (in_domain ? " of the domain file" : " of the twin"));
      compile_anew();
      flip(in_domain ? out : twin, at, bit);
      const json report = json::parse(build_domain(options.dump()));
      EXPECT_EQ(report["return"], true) << report.dump();
      EXPECT_TRUE(starts_as_a_database(out));
      EXPECT_TRUE(starts_as_a_database(twin));
    }
    SCOPED_TRACE("bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " of both");
    compile_anew();
    flip(out, at, bit);
    flip(twin, at, bit);
    const std::string kept = fingerprint(out) + fingerprint(twin);
    const json report = json::parse(build_domain(options.dump()));
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(report["sink"].dump(), HasSubstr("exists and is not a compiled domain"));
    EXPECT_EQ(fingerprint(out) + fingerprint(twin), kept);
  }
  // A changed bit in the schema's record of the record table (the type of
  // its "type" column, so that the table is no longer listed as a table)
  // in one half, the other intact: the half is the build's, not somebody's
  // own, and the compilation goes on.
  for (const bool in_domain : {true, false}) {
    SCOPED_TRACE(in_domain ? "the domain file's schema" : "the twin's schema");
    compile_anew();
    const fs::path& damaged = in_domain ? out : twin;
    const std::size_t record = read_file(damaged).find("tableFILESFILES");
    ASSERT_NE(record, std::string::npos);
    // The record's header: its length, then the serial types of "type",
    // "name", "tbl_name", "rootpage" and the two bytes of "sql".
    ASSERT_EQ(read_file(damaged)[record - 6], 0x17);
    flip(damaged, record - 6, 0);
    const json report = json::parse(build_domain(options.dump()));
    EXPECT_EQ(report["return"], true) << report.dump();
    // The engine reads such a schema by its statement, so the pair may be
    // found up to date; an edit is built into it as well.
    folder.write("d/a.kav", "rule:{ <\"b\"> } = Bb;\n");
    const json edited = json::parse(build_domain(options.dump()));
    EXPECT_EQ(edited["return"], true) << edited.dump();
    folder.write("d/a.kav", "rule:{ <\"a\"> } = Aa;\n");
  }
  // A file of 100 or more bytes that is no database stays somebody's own.
  compile_anew();
  const std::string notes(4096, 'n');
  std::ofstream(twin, std::ios::trunc) << notes;
  const json report = json::parse(build_domain(options.dump()));
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_EQ(read_file(twin), notes);
}

// Files at the names of the database engine's journals and logs beside the
// pair (a FIFO, junk, a link) are nobody's business of a compilation: it
// neither waits on them nor reads them, finds an up-to-date domain up to
// date, builds an edited one, and leaves them as they are.
TEST(OutputTarget, FilesBesideThePairNeitherHangNorChangeACompilation) {
  ScratchFolder folder;
  folder.write("d/a.kav", "rule:{ <\"a\"> } = Aa;\n");
  const fs::path out = folder.path() / "d" / "out.dom";
  compile_into(out);
  const std::vector<fs::path> fifos = {out.string() + "-journal", out.string() + "_inc-journal",
                                       out.string() + "-wal"};
  for (const fs::path& fifo : fifos) ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  folder.write("d/out.dom_inc-wal", "twelve bytes");
  fs::create_symlink("no-such-file", out.string() + "_inc-shm");
  const std::string beside = folder.listing("d");
  const json options = {{"domains", folder.str("d")}, {"output_file", out.string()}};
  const auto compile = [&](const char* step, const json& with) {
    SCOPED_TRACE(step);
    json report;
    EXPECT_TRUE(zel::testing::ends_without_fifo_release(
        [&] { report = json::parse(build_domain(with.dump())); }, fifos, std::chrono::seconds(60)));
    EXPECT_EQ(report["return"], true) << report.dump();
  };
  compile("up to date", options);
  folder.write("d/a.kav", "rule:{ <\"b\"> } = Bb;\n");
  compile("edited", options);
  json forced = options;
  forced["force"] = true;
  compile("forced", forced);
  EXPECT_EQ(folder.listing("d"), beside);
  for (const fs::path& fifo : fifos) EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  const auto db = afst::serialization::open_file_read(out);
  const afst::serialization::BinaryData concepts =
      afst::serialization::get_binary_data(db.get(), "uniq_concept_map");
  EXPECT_THAT(std::string(concepts.second.begin(), concepts.second.end()), HasSubstr("Bb"));
}

// In a sticky folder only a file's owner (or the folder's, or the
// superuser) may replace it: a user who is none of them is told so, and
// which file stands in the way.
TEST(OutputTarget, AStickyFolderKeepsOtherUsersDomains) {
  ScratchFolder folder;
  const fs::path shared = folder.folder("shared");
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path out = folder.write("shared/domain.dom", "x");
  struct stat status;
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  const uid_t owner = status.st_uid;
  const uid_t other = owner + 4242;
  EXPECT_EQ(foreign_owner(out, owner), "");
  EXPECT_EQ(foreign_owner(out, 0), "");
  EXPECT_THAT(foreign_owner(out, other), HasSubstr("the file [" + out.string() +
                                                   "] belongs to another user"));
  EXPECT_THAT(foreign_owner(out, other), HasSubstr("the domain cannot be written there"));
  // Without its domain file, the twin of another user stands in the way.
  fs::rename(out, folder.path() / "shared" / "domain.dom_inc");
  EXPECT_THAT(foreign_owner(out, other), HasSubstr("domain.dom_inc] belongs to another user"));
  fs::remove(folder.path() / "shared" / "domain.dom_inc");
  // Nothing there, or a folder that is not sticky: nothing in the way.
  EXPECT_EQ(foreign_owner(out, other), "");
  folder.write("shared/domain.dom", "x");
  fs::permissions(shared, fs::perms::all);
  EXPECT_EQ(foreign_owner(out, other), "");
}

// An output's file name must leave room for the names a build makes from
// it: the twin's journal has 12 bytes more, within the file system's limit
// on a name (255 bytes here). A longer name is refused before anything is
// written, with an error that says so, whatever its length; a name that
// leaves room compiles.
TEST(OutputTarget, AnOutputNameWithoutRoomForItsSideFilesIsTooLong) {
  ScratchFolder folder;
  folder.write("a.kav", "rule:{ <\"alice\"> } = Person;\n");
  const long limit = pathconf(folder.path().c_str(), _PC_NAME_MAX);
  ASSERT_EQ(limit, 255) << "the cases are for a limit of 255 bytes";
  for (const std::size_t length : {200u, 243u, 244u, 247u, 250u, 251u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'd') + ".dom";
    const fs::path output = folder.path() / name;
    const json options = {{"input_files", (folder.path() / "a.kav").string()},
                          {"output_file", output.string()}};
    const json report = json::parse(build_domain(options.dump()));
    if (length <= 243) {
      EXPECT_EQ(report["return"], true) << report.dump();
      EXPECT_TRUE(fs::exists(output));
      fs::remove(output);
      fs::remove(output.string() + "_inc");
      continue;
    }
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(report.dump(),
                HasSubstr("Refusing to write the compiled domain [" + output.string() +
                          "]: the output's file name is too long: it has " +
                          std::to_string(length) + " bytes"));
    EXPECT_THAT(report.dump(), HasSubstr("so it may have at most 243"));
    EXPECT_EQ(folder.listing(), "a.kav");
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
