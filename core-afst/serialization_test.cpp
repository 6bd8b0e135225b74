/*
 * Checks the record container against real SQLite files: records, patterns, transducers and text
 * objects are written through one connection and read back, often through a second one opened
 * after the first has closed. The tests share a fixture that supplies a scratch folder and small
 * helpers, which turn a record, a walk or an exception into strings that can be compared. Some
 * tests damage the file between writing and reading, or place other files beside it, so there the
 * writing connection has to be gone first. The failing cases matter as much as the good ones:
 * reads answer "nothing", while opening and storing raise with a given text.
 */
#include "core-afst/serialization.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fst/fstlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/output_capture_testutil.h"
#include "base/fifo_release_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/builder.h"
#include "core-afst/container_damage_testutil.h"
#include "core-afst/lexicon_text.h"
#include "core-afst/word_lookup.h"

namespace zel {
namespace afst {
namespace serialization {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// GoogleTest builds a new fixture object for each test, so each has its own dir_ and file names
// such as "test.dom" can be used again without one test seeing another's records.
class ContainerTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.str(name); }

  // A database with the record table.
  std::shared_ptr<sqlite3> open_db(const std::string& name = "test.dom") {
    // open_file alone leaves the file without FILES, so the table is made here. The check is an
    // EXPECT because GoogleTest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    auto db = open_file(path(name));
    EXPECT_TRUE(create_cbf_table(db.get()));
    return db;
  }

  // Passes the string's own length on, so data may hold zero bytes or be empty.
  static void store(sqlite3* db, const std::string& uri, const std::string& attributes,
                    const std::string& data) {
    store_binary_data(db, uri, attributes, data.data(), data.size());
  }

  // A missing record and a record without data both give "" here; a test that must tell them apart
  // asks has_binary_data as well.
  static std::string data_of(sqlite3* db, const std::string& name) {
    const auto record = get_binary_data(db, name);
    return std::string(record.second.begin(), record.second.end());
  }

  // The (URI, attributes) rows a walk hands on, and whether it went through.
  static std::pair<bool, std::vector<std::string>> walk(const std::shared_ptr<sqlite3>& db,
                                                        const std::string& pattern) {
    // Each row becomes "URI|attributes", so a record "rule_b" without attributes reads "rule_b|".
    // The flag in the result separates a walk that found nothing (true, no rows) from one that
    // could not run (false, no rows).
    std::vector<std::string> rows;
    const bool complete = foreach_rule(
        db,
        [&rows](const std::tuple<std::string, std::string>& row) {
          rows.push_back(std::get<0>(row) + "|" + std::get<1>(row));
          return false;  // not consulted
        },
        pattern);
    return {complete, rows};
  }

  // Returns a text that no expected message equals when f does not raise, so a missing exception
  // fails the comparison. Only exceptions derived from std::exception are caught; others pass
  // through to the test.
  static std::string exception_text(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(nothing raised)";
  }

  zel::testing::ScratchFolder dir_;
};

TEST_F(ContainerTest, TableIsCreatedOnceAndNamedExactly) {
  auto db = open_file(path("t.dom"));
  EXPECT_TRUE(fs::exists(path("t.dom")));
  // Opening creates the file but no table; both schema objects appear only after create_cbf_table.
  EXPECT_FALSE(has_table(db.get(), "FILES"));
  EXPECT_FALSE(has_table(db.get(), "files_idx"));
  EXPECT_TRUE(create_cbf_table(db.get()));
  store(db.get(), "a", "", "1");
  EXPECT_TRUE(create_cbf_table(db.get()));  // again: nothing changes
  EXPECT_EQ(data_of(db.get(), "a"), "1");
  EXPECT_TRUE(has_table(db.get(), "FILES"));
  EXPECT_TRUE(has_table(db.get(), "files_idx"));
  // SQLite itself ignores case in table names, so a query on "files" would reach FILES; has_table
  // is stricter and wants the exact spelling.
  EXPECT_FALSE(has_table(db.get(), "files"));
  // Pasted into statement text, this name would close the quoted string and make the condition
  // true for any object. Bound as a value it is just a name that nothing bears.
  EXPECT_FALSE(has_table(db.get(), "FILES' OR '1'='1"));
  EXPECT_FALSE(has_table(nullptr, "FILES"));
}

TEST_F(ContainerTest, StoredRecordsReadBack) {
  auto db = open_db();
  // The length is given because a constructor from a plain literal would stop at the first zero
  // byte. It counts 3 + 6 + 1 = 10 bytes, the written final zero included. The literal is split
  // after \xff since the "b" of "binary" is a hex digit and would be taken into the escape.
  const std::string bytes("\0\x01\xff" "binary\0", 10);
  store(db.get(), "rule_1", "a=1;b=2", bytes);
  store(db.get(), "empty_attributes", "", "x");
  store(db.get(), "no_data", "k=v", "");
  store(db.get(), "it's \"quoted\"; DROP TABLE FILES;--", "q", "still here");

  auto record = get_binary_data(db.get(), "rule_1");
  EXPECT_EQ(record.first, "a=1;b=2");
  EXPECT_EQ(std::string(record.second.begin(), record.second.end()), bytes);

  record = get_binary_data(db.get(), "empty_attributes");
  EXPECT_EQ(record.first, "");
  EXPECT_EQ(data_of(db.get(), "empty_attributes"), "x");

  // Empty data is not the sign of a missing record: the attribute text still comes back and
  // has_binary_data answers true.
  record = get_binary_data(db.get(), "no_data");
  EXPECT_EQ(record.first, "k=v");
  EXPECT_TRUE(record.second.empty());
  EXPECT_TRUE(has_binary_data(db.get(), "no_data"));

  EXPECT_EQ(data_of(db.get(), "it's \"quoted\"; DROP TABLE FILES;--"), "still here");
  EXPECT_TRUE(has_binary_data(db.get(), "it's \"quoted\"; DROP TABLE FILES;--"));
  EXPECT_TRUE(delete_binary_data(db.get(), "it's \"quoted\"; DROP TABLE FILES;--"));
  EXPECT_FALSE(has_binary_data(db.get(), "it's \"quoted\"; DROP TABLE FILES;--"));
  // The statement inside the name was never run, neither by the store nor by the lookups and the
  // delete.
  EXPECT_TRUE(has_table(db.get(), "FILES"));

  // Empty attribute texts are stored as texts, not as NULL.
  EXPECT_THAT(walk(db, "empty%").second, ElementsAre("empty_attributes|"));
}

TEST_F(ContainerTest, SecondStoreReplacesTheRecord) {
  auto db = open_db();
  store(db.get(), "token_encoder", "first", "one");
  store(db.get(), "token_encoder", "second", "two");
  const auto record = get_binary_data(db.get(), "token_encoder");
  EXPECT_EQ(record.first, "second");
  EXPECT_EQ(data_of(db.get(), "token_encoder"), "two");
  // One row in the whole table shows that the second store took the place of the first record
  // instead of adding another.
  EXPECT_THAT(walk(db, "%").second, ElementsAre("token_encoder|second"));
}

// Names are looked up as they are: "_" and "%" are plain characters and
// letters keep their case.
TEST_F(ContainerTest, NamesAreExact) {
  auto db = open_db();
  store(db.get(), "TOKEN_ENCODER", "", "upper");
  store(db.get(), "tokenXencoder", "", "wildcard");
  store(db.get(), "100%", "", "percent");

  // The misses are chosen to be hits under a looser comparison. With LIKE, "token_encoder" and
  // "token_encode_" would match "tokenXencoder", and so would "token%"; without regard to case
  // "token_encoder" would also find "TOKEN_ENCODER". "100" shows that a prefix is not enough.
  const struct {
    std::string name;
    bool found;
    std::string data;
  } cases[] = {
      {"token_encoder", false, ""},
      {"TOKEN_ENCODER", true, "upper"},
      {"token%", false, ""},
      {"tokenXencoder", true, "wildcard"},
      {"token_encode_", false, ""},
      {"100%", true, "percent"},
      {"100", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_binary_data(db.get(), c.name), c.found);
    EXPECT_EQ(data_of(db.get(), c.name), c.data);
  }

  // Now three look-alikes exist side by side; a store that compared names loosely would have
  // overwritten one of the others.
  store(db.get(), "token_encoder", "", "lower");
  EXPECT_EQ(data_of(db.get(), "token_encoder"), "lower");
  EXPECT_EQ(data_of(db.get(), "TOKEN_ENCODER"), "upper");

  // Deleting one name leaves its look-alikes.
  EXPECT_TRUE(delete_binary_data(db.get(), "token_encoder"));
  // Deleting a name that is not there still answers true, as the answer tells only whether the
  // statement ran.
  EXPECT_TRUE(delete_binary_data(db.get(), "no such record"));
  // Rows come in byte order, where digits precede capitals and capitals precede small letters:
  // "1", "T", "t".
  EXPECT_THAT(walk(db, "%").second,
            ElementsAre("100%|", "TOKEN_ENCODER|", "tokenXencoder|"));
}

TEST_F(ContainerTest, LikeEscape) {
  EXPECT_EQ(like_escape(""), "");
  EXPECT_EQ(like_escape("rule_grammar_"), "rule\\_grammar\\_");
  // Without the C++ escapes, a%b\c becomes a\%b\\c: the backslash has to be doubled too, or it
  // would escape the character after it in the pattern.
  EXPECT_EQ(like_escape("a%b\\c"), "a\\%b\\\\c");
  EXPECT_EQ(like_escape("plain:text"), "plain:text");
}

// The domain loader walks rule records by cluster; the compiler drops a
// source's old rules by its source key.
TEST_F(ContainerTest, PatternWalkAndDelete) {
  auto db = open_db();
  const std::vector<std::string> names = {
      "rule_grammar_ns_$DAZ:2_a.kav_rule:b",
      "rule_grammar_ns_$DAZ:2_a.kav_rule:a",
      "rule_grammarXns_$DAZ:2_a.kav_rule:c",  // "_" of the pattern is no wildcard
      "rule_Grammar_ns_$DAZ:2_a.kav_rule:d",  // letters keep their case
      "rule_entities_ns_$DAZ:3_b.kav_rule:e",
      "rule_grammar_ns_$DAZ:2Xa.kav_rule:f",
      "rule_grammar_no_rule_marker",
      "bitset_grammar_ns_$DAZ:2_a.kav_rule:a",
      "token_encoder",
  };
  // The attribute text ends in the last character of the name, which identifies the row in the
  // results: "n=b" for the first name, "n=r" for both "rule_grammar_no_rule_marker" and
  // "token_encoder".
  for (const auto& name : names) store(db.get(), name, "n=" + name.substr(name.size() - 1), "x");

  // The fixed head is escaped and only the added "%" signs are wildcards.
  // "rule_grammar_no_rule_marker" has the right head but no "rule:" after it, so it stays out.
  const std::string grammar = like_escape("rule_grammar_") + "%rule:%";
  auto result = walk(db, grammar);
  EXPECT_TRUE(result.first);
  // The row with "2Xa" comes first because "X" (0x58) sorts below "_" (0x5F); a and b then follow
  // in name order, although b was stored first.
  EXPECT_THAT(result.second, ElementsAre("rule_grammar_ns_$DAZ:2Xa.kav_rule:f|n=f",
                                         "rule_grammar_ns_$DAZ:2_a.kav_rule:a|n=a",
                                         "rule_grammar_ns_$DAZ:2_a.kav_rule:b|n=b"));

  // With the shorter head the names ending in a to f match, six in all, including "rule_Grammar"
  // and "rule_grammarX", which the pattern above kept out.
  result = walk(db, like_escape("rule_") + "%rule:%");
  EXPECT_EQ(result.second.size(), 6u);

  result = walk(db, like_escape("nothing_") + "%");
  // A pattern that matches nothing is still a walk that reached its end.
  EXPECT_TRUE(result.first);
  EXPECT_TRUE(result.second.empty());

  // Source key 2_a.kav_: its rules and bitsets in every cluster, not those
  // of 2Xa.kav_.
  EXPECT_TRUE(delete_binary_data_like(db.get(), "%" + like_escape("2_a.kav_") + "%rule:%"));
  // Five records went: a, b, c and d of the rules, and the bitset. The row with "2Xa" is left
  // because the escaped "_" of the source key matches only itself.
  EXPECT_THAT(walk(db, "%").second,
              ElementsAre("rule_entities_ns_$DAZ:3_b.kav_rule:e|n=e",
                          "rule_grammar_no_rule_marker|n=r",
                          "rule_grammar_ns_$DAZ:2Xa.kav_rule:f|n=f", "token_encoder|n=r"));

  // Literal "*", "?" and "[" in names and patterns.
  store(db.get(), "a*[b]?", "", "x");
  store(db.get(), "aZ[b]?", "", "x");
  // These characters are wildcards for SQLite's GLOB but not for LIKE, so like_escape leaves them
  // alone and they have to match literally.
  EXPECT_THAT(walk(db, like_escape("a*[b]?")).second, ElementsAre("a*[b]?|"));
  // Here each unescaped "_" stands for one character: the first for "*" or "Z", the second for
  // "?".
  EXPECT_THAT(walk(db, "a_[b]_").second, ElementsAre("a*[b]?|", "aZ[b]?|"));
}

TEST_F(ContainerTest, WalkHandsOnNullAttributesAsEmpty) {
  auto db = open_db();
  // Plain SQL is needed to make this row, since store takes the attributes as a std::string and so
  // writes a text, never NULL. It is also inserted before "rule_a", so the expected order below is
  // that of the names and not of insertion.
  ASSERT_TRUE(sql_exec(db.get(), "INSERT INTO FILES VALUES ('rule_b', NULL, x'00');"));
  store(db.get(), "rule_a", "a", "x");
  EXPECT_THAT(walk(db, "rule%").second, ElementsAre("rule_a|a", "rule_b|"));
}

TEST_F(ContainerTest, WalkWithAnEmptyFunctionRaises) {
  auto db = open_db();
  store(db.get(), "rule_a", "", "x");
  // The empty std::function raises when it is called for the first row, not when it is passed in;
  // with no matching row, as in the next check, nothing calls it.
  EXPECT_THROW(foreach_rule(db, RecordFunction(), "%"), std::bad_function_call);
  // No row, no call.
  EXPECT_TRUE(foreach_rule(db, RecordFunction(), "none%"));
}

TEST_F(ContainerTest, WithoutTableOrConnectionNothingIsFound) {
  // A file fresh from open_file, without create_cbf_table, so statements on FILES cannot even be
  // prepared.
  auto db = open_file(path("bare.dom"));
  EXPECT_FALSE(has_binary_data(db.get(), "a"));
  EXPECT_EQ(get_binary_data(db.get(), "a"), BinaryData());
  EXPECT_FALSE(delete_binary_data(db.get(), "a"));
  EXPECT_FALSE(delete_binary_data_like(db.get(), "a%"));
  // The false flag sets the missing table apart from a table in which nothing matches.
  EXPECT_EQ(walk(db, "%"), std::make_pair(false, std::vector<std::string>()));
  EXPECT_EQ(get_fsm(db, "a"), nullptr);
  EXPECT_THAT(exception_text([&] { store(db.get(), "a", "", "x"); }),
              StartsWith("prepare failed: no such table: FILES"));

  EXPECT_FALSE(has_binary_data(nullptr, "a"));
  EXPECT_EQ(get_binary_data(nullptr, "a"), BinaryData());
  EXPECT_FALSE(delete_binary_data(nullptr, "a"));
  EXPECT_FALSE(delete_binary_data_like(nullptr, "a"));
  EXPECT_FALSE(foreach_rule(nullptr, [](const auto&) { return true; }, "%"));
  EXPECT_EQ(get_fsm(nullptr, "a"), nullptr);
  // A null connection is reported by a text of its own, before any statement is tried, so there is
  // no engine message after it.
  EXPECT_EQ(exception_text([] { store(nullptr, "a", "", "x"); }), "database not loaded");
  EXPECT_EQ(exception_text([] { store_fsm(Transducer(), nullptr, "a", ""); }),
            "database not loaded");
}

TEST_F(ContainerTest, OpeningErrors) {
  // SQLite can create a missing file but not missing folders, so even the creating open fails for
  // this path.
  const std::string missing_folder = path("no/such/folder/x.dom");
  const std::string text = exception_text([&] { open_file(missing_folder); });
  EXPECT_THAT(text, StartsWith("Can't open database " + missing_folder + ":"));
  // The line end belongs to the message; code that prints it needs no second one.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_THROW(open_file(missing_folder), FileFormatException);

  // Opening for reading never creates the file.
  EXPECT_THAT(exception_text([&] { open_file_read(path("missing.dom")); }),
              StartsWith("Can't open database " + path("missing.dom") + ":"));
  EXPECT_THROW(open_file_read(fs::path(path("missing.dom"))), FileFormatException);
  EXPECT_FALSE(fs::exists(path("missing.dom")));
  EXPECT_THROW(open_shared_db_read(path("missing.dom")), FileFormatException);
  EXPECT_FALSE(fs::exists(path("missing.dom")));
}

// What anyone may place beside a database in a shared folder, at the names
// of the engine's journal, write-ahead log and shared memory: a reader reads
// the database as it was written, neither waits on such a file, nor reads,
// changes or makes one.
TEST_F(ContainerTest, AReaderReadsTheFileAndNothingBesideIt) {
  // One row of the table: the text that names the case, the suffix that makes the side file's
  // name, and the action that puts the file there.
  struct Case {
    const char* what;
    const char* suffix;
    // Places the file beside `db` (which holds "k" = "written").
    std::function<void(const fs::path& db, const fs::path& side)> place;
  };
  const auto junk = [](const fs::path&, const fs::path& side) {
    std::ofstream(side, std::ios::binary) << "twelve bytes";
  };
  const auto fifo = [](const fs::path&, const fs::path& side) {
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a reader
    // that touches this file hangs instead of returning an error.
    ASSERT_EQ(mkfifo(side.c_str(), 0666), 0);
  };
  // A log that holds another state of the same file: "k" = "planted".
  const auto log_of_another_state = [this](const fs::path& db, const fs::path& side) {
    // Works on a copy, so that the database under test stays as it was written while the log is
    // being made.
    const fs::path other = db.string() + ".other";
    fs::copy_file(db, other);
    auto connection = open_file(other);
    // With automatic checkpoints off, the store that follows stays in the log and is not moved
    // into the copy's main file.
    ASSERT_TRUE(sql_exec(connection.get(), "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"));
    store(connection.get(), "k", "", "planted");
    // The log is copied while the connection is still open: when the last connection closes,
    // SQLite moves the log into the database and removes it.
    fs::copy_file(other.string() + "-wal", side);
  };
  const Case cases[] = {
      {"junk at the journal", "-journal", junk},
      {"junk at the log", "-wal", junk},
      {"junk at the shared memory", "-shm", junk},
      {"a FIFO at the journal", "-journal", fifo},
      {"a FIFO at the log", "-wal", fifo},
      {"a FIFO at the shared memory", "-shm", fifo},
      {"a link at the log to nowhere", "-wal",
       [](const fs::path&, const fs::path& side) { fs::create_symlink("no-such-file", side); }},
      {"a link at the journal to the database",
       "-journal", [](const fs::path& db, const fs::path& side) { fs::create_symlink(db, side); }},
      {"a log of another state of the file", "-wal", log_of_another_state},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder per case, so that the listings compared below hold the files of one case only.
    const fs::path folder = fs::path(path("case" + std::to_string(i++)));
    fs::create_directory(folder);
    const fs::path db = folder / "d.dom";
    const fs::path side = db.string() + c.suffix;
    {
      // The inner scope closes the writer before the side file is placed; otherwise the writer
      // itself might still use a file of that name.
      auto written = open_file(db);
      ASSERT_TRUE(create_cbf_table(written.get()));
      store(written.get(), "k", "", "written");
    }
    c.place(db, side);
    // Only the case with the planted log makes this copy; for the others remove finds nothing and
    // does not raise.
    fs::remove(db.string() + ".other");
    // Taken after the side file is in place, so the comparison at the end covers that file as well
    // as the database.
    const std::string before = dir_.listing(folder.filename().string());
    std::string read;
    bool walked = false;
    // The reader gets five seconds, because on a FIFO it could otherwise wait without end. It is
    // opened, used and closed inside the function, so all three steps fall under the limit; the
    // results leave through the captured variables.
    const bool in_time = zel::testing::ends_without_fifo_release(
        [&] {
          auto reader = open_file_read(db);
          read = data_of(reader.get(), "k");
          walked = walk(reader, "%").first;
        },
        {side}, std::chrono::seconds(5));
    EXPECT_TRUE(in_time) << "the reader waited on " << side;
    EXPECT_EQ(read, "written");
    EXPECT_TRUE(walked);
    EXPECT_EQ(dir_.listing(folder.filename().string()), before);
  }
}

// An index entry changed to lead a name to another record's row (one byte,
// the row id): looked up by that name, there is no record, never the
// other record; the other and the walk over the table are as written.
TEST_F(ContainerTest, ARecordFoundByNameIsTheRowThatBearsTheName) {
  {
    // This connection closes at the end of the block, before the file's bytes are changed from
    // outside the engine.
    auto db = open_db("ix.dom");
    store(db.get(), "pad", "", "");
    store(db.get(), "alpha_record", "a-attributes", "alpha data");
    store(db.get(), "beta_record", "b-attributes", "beta data");
  }
  ASSERT_TRUE(zel::testing::redirect_index_entry(path("ix.dom"), "files_idx", "alpha_record",
                                                 "beta_record"));
  auto db = open_file_read(path("ix.dom"));
  EXPECT_EQ(get_binary_data(db.get(), "alpha_record"), BinaryData());
  // The index entry still exists and leads to a row, but that row bears "beta_record"; the lookup
  // compares the name and answers as for a missing record.
  EXPECT_FALSE(has_binary_data(db.get(), "alpha_record"));
  EXPECT_EQ(get_fsm_attr(db, "alpha_record").first, "");
  EXPECT_EQ(data_of(db.get(), "beta_record"), "beta data");
  // The "_" is a plain wildcard here and matches itself. Both rows show up with their own
  // attributes because the walk reads the table, which was not changed.
  EXPECT_THAT(walk(db, "%a_record").second,
              ElementsAre("alpha_record|a-attributes", "beta_record|b-attributes"));
}

TEST_F(ContainerTest, SharedConnections) {
  {
    auto db = open_shared_db(path("shared.dom"));
    ASSERT_TRUE(create_cbf_table(db.get()));
    store(db.get(), "a", "", "one");
  }
  auto db = open_shared_db_read(std::string(path("shared.dom")));
  EXPECT_EQ(data_of(db.get(), "a"), "one");
  store(db.get(), "b", "", "two");  // read-write, only not created
  EXPECT_EQ(data_of(db.get(), "b"), "two");
}

TEST_F(ContainerTest, ReadOnlyConnectionReadsButDoesNotStore) {
  {
    auto db = open_db("r.dom");
    store(db.get(), "a", "attr", "data");
  }
  auto db = open_file_read(path("r.dom"));
  EXPECT_EQ(data_of(db.get(), "a"), "data");
  EXPECT_TRUE(walk(db, "%").first);
  // The insert can be prepared on a read-only connection and fails only when it runs, hence
  // "execution failed" and not "prepare failed".
  EXPECT_THAT(exception_text([&] { store(db.get(), "b", "", "x"); }),
              StartsWith("execution failed: attempt to write a readonly database"));
  EXPECT_FALSE(delete_binary_data(db.get(), "a"));
  EXPECT_EQ(data_of(db.get(), "a"), "data");
}

TEST_F(ContainerTest, FileThatIsNoDatabase) {
  {
    std::ofstream out(path("text.dom"));
    out << "This is a plain text file and certainly no database of any kind.\n";
  }
  // Opening succeeds for both connections since SQLite looks at the file's header only when a
  // statement first needs it. Each call below therefore has to cope with the failure itself.
  for (auto db : {open_file(path("text.dom")), open_file_read(path("text.dom"))}) {
    EXPECT_FALSE(has_table(db.get(), "FILES"));
    EXPECT_FALSE(has_binary_data(db.get(), "a"));
    EXPECT_EQ(get_binary_data(db.get(), "a"), BinaryData());
    EXPECT_EQ(get_fsm(db, "a"), nullptr);
    EXPECT_FALSE(walk(db, "%").first);
    EXPECT_FALSE(delete_binary_data(db.get(), "a"));
    EXPECT_FALSE(create_cbf_table(db.get()));
    EXPECT_THAT(exception_text([&] { store(db.get(), "a", "", "x"); }),
                StartsWith("prepare failed: file is not a database"));
  }
}

TEST_F(ContainerTest, StatementsReportFailure) {
  auto db = open_db();
  std::string printed = zel::testing::logged_by(
      wlog::kCompilerId, [&] { EXPECT_TRUE(sql_exec(db.get(), "SELECT 1 AS one, NULL AS none;")); });
  // One line per column, with the column's alias as the name, and "NULL" written out for a null
  // value.
  EXPECT_EQ(printed, "one = 1\nnone = NULL\n");
  EXPECT_FALSE(sql_exec(db.get(), "SELEC nonsense"));
  EXPECT_FALSE(sql_exec(nullptr, "SELECT 1;"));

  // The answer covers every statement, not only the last one run.
  EXPECT_FALSE(create_table(db.get(), "T", "CREATE TABL broken(x);",
                            "CREATE INDEX IF NOT EXISTS t_idx ON FILES(URI);"));
  // The index exists although the table statement before it failed: the second statement runs
  // either way, and only the combined answer is false. The next call has the failure in the second
  // statement instead.
  EXPECT_TRUE(has_table(db.get(), "t_idx"));
  EXPECT_FALSE(create_table(db.get(), "T", "CREATE TABLE IF NOT EXISTS T(x);",
                            "CREATE INDEX broken ON nowhere(x);"));
  // An empty index statement is skipped and does not count as a failure.
  EXPECT_TRUE(create_table(db.get(), "U", "CREATE TABLE IF NOT EXISTS U(x);", ""));
  EXPECT_TRUE(has_table(db.get(), "U"));
}

// One connection of open_file serves several threads.
TEST_F(ContainerTest, StoresFromSeveralThreads) {
  auto db = open_db();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied, since the loop changes it while the threads run. db is captured by reference,
    // which holds because all threads are joined before it goes out of scope.
    threads.emplace_back([&db, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string name = "entities_" + std::to_string(t) + "_" + std::to_string(i);
        // The names carry thread and counter, so no store replaces another's record and 4 * 25 =
        // 100 must remain. An exception from store would leave the thread function and end the
        // whole program.
        store(db.get(), name, "", name);
      }
    });
  }
  // The records are counted only after every thread has finished.
  for (auto& thread : threads) thread.join();
  auto result = walk(db, like_escape("entities_") + "%");
  EXPECT_TRUE(result.first);
  EXPECT_EQ(result.second.size(), 100u);
  EXPECT_EQ(data_of(db.get(), "entities_3_24"), "entities_3_24");
}

// --- Transducers ------------------------------------------------------------

// A small transducer: "ab" to "x", with both symbol tables.
Transducer small_transducer() {
  Transducer t;
  fst::SymbolTable in("in"), out("out");
  // A new table hands out keys from 0 in order of adding, and OpenFst treats label 0 as epsilon,
  // so "eps" has to come first. That gives a = 1 and b = 2 on the input side, x = 1 on the output
  // side.
  in.AddSymbol("eps");
  in.AddSymbol("a");
  in.AddSymbol("b");
  out.AddSymbol("eps");
  out.AddSymbol("x");
  const auto s0 = t.AddState(), s1 = t.AddState(), s2 = t.AddState();
  t.SetStart(s0);
  // The path reads "a" and writes "x" at weight 0.5, then reads "b" and writes nothing (label 0).
  t.AddArc(s0, fst::StdArc(1, 1, 0.5, s1));
  t.AddArc(s1, fst::StdArc(2, 0, 0, s2));
  t.SetFinal(s2, 0);
  // The transducer keeps its own copy of each table, so the local ones may go when the function
  // returns.
  t.SetInputSymbols(&in);
  t.SetOutputSymbols(&out);
  return t;
}

TEST_F(ContainerTest, TransducerRoundTrip) {
  auto db = open_db();
  const Transducer stored = small_transducer();
  store_fsm(stored, db, "rule_1", "kind=test");

  const auto read = get_fsm(db, "rule_1");
  ASSERT_NE(read, nullptr);
  // Equal compares the start state, final weights and arcs; the symbol tables are checked
  // separately below.
  EXPECT_TRUE(fst::Equal(stored, *read));
  ASSERT_NE(read->InputSymbols(), nullptr);
  ASSERT_NE(read->OutputSymbols(), nullptr);
  EXPECT_EQ(read->InputSymbols()->Find(2), "b");
  EXPECT_EQ(read->OutputSymbols()->Find(1), "x");

  const auto with_attributes = get_fsm_attr(db, "rule_1");
  EXPECT_EQ(with_attributes.first, "kind=test");
  ASSERT_NE(with_attributes.second, nullptr);
  EXPECT_TRUE(fst::Equal(stored, *with_attributes.second));

  // The record is the library's own binary form, nothing around it.
  std::ostringstream bytes;
  stored.Write(bytes, fst::FstWriteOptions());
  // Byte for byte the same as a direct Write, so a record's data can be handed to the library as
  // it is.
  EXPECT_EQ(data_of(db.get(), "rule_1"), bytes.str());

  // Exact names here too.
  EXPECT_EQ(get_fsm(db, "rule%"), nullptr);
  EXPECT_EQ(get_fsm(db, "RULE_1"), nullptr);
}

// A lexicon stored and read back answers as the one stored.
TEST_F(ContainerTest, StoredLexiconAnswersTheSameLookups) {
  std::istringstream entries(
      "Haus:Haus[+Nn-Sg][+Neut]\n"
      "Haus:Haus[+Nn-Pl][+Neut]\n"
      "Häuser:Haus[+Nn-Pl][+Neut]\n"
      "new york:NewYork[+City]\n"
      "new york city:NewYorkCity[+City]\n");
  const auto stored = build_lexicon(entries, "test");
  auto db = open_db();
  store_fsm(*stored, db, "entities_literal", "");
  // Drops the only holder, which closes the file. The reader below treats the file as unchanging,
  // so nothing may still be writing it.
  db.reset();

  // "test.dom" is the default name that open_db used above.
  auto reader = open_file_read(path("test.dom"));
  auto read = get_fsm(reader, "entities_literal");
  ASSERT_NE(read, nullptr);
  WordLookup before(stored, nullptr);
  WordLookup after(read, nullptr);
  // Besides whole entries, the words include "Hau", a mere beginning of an entry, and "Paris",
  // which is not there at all; these must miss in the same way after reading.
  for (const std::string word : {"Haus", "Häuser", "Hau", "new york", "Paris"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(after.up(word), before.up(word));
  }
  EXPECT_THAT(after.up("Haus"), ElementsAre("Haus+Nn-Pl+Neut", "Haus+Nn-Sg+Neut"));
  const std::string text = "new york city hall";
  const auto end = text.data() + text.size();
  EXPECT_EQ(after.up(text.data(), end, WordLookup::end_on_space()),
            before.up(text.data(), end, WordLookup::end_on_space()));
  // Both "new york" and "new york city" are entries that end at a space in the text. The fixed
  // count makes sure that the comparison above was not between two empty results.
  EXPECT_EQ(after.up(text.data(), end, WordLookup::end_on_space()).size(), 2u);
}

TEST_F(ContainerTest, BuilderNetworksAreStoredOptimised) {
  auto builder = std::make_shared<Builder>();
  for (const std::string word : {"ab", "ac"}) {
    builder->open_rule();
    for (char c : word) builder->pushArc(std::string(1, c));
    builder->pushArc("eps", "+X");
    builder->close_rule();
  }
  // Both words begin with "a", so an unoptimised union could keep a separate "a" arc for each. The
  // single arc expected at the start state below shows that the stored network was merged.
  builder->applyUnion(0);
  auto db = open_db();
  // The same builder is stored three times, so storing must leave it usable.
  store_fsm(builder, db, "rule_1", AttributeList{{"kind", "rule"}, {"id", "1"}});
  store_fsm(builder, db, "rule_2", AttributeList{});
  store_fsm(builder, db, "rule_3", "plain=text");

  // The list is stored in its own order, as name=value pieces joined by ";"; an empty list gives
  // an empty text.
  EXPECT_EQ(get_binary_data(db.get(), "rule_1").first, "kind=rule;id=1");
  EXPECT_EQ(get_binary_data(db.get(), "rule_2").first, "");
  const auto record = get_fsm_attr(db, "rule_3");
  EXPECT_EQ(record.first, "plain=text");
  ASSERT_NE(record.second, nullptr);
  WordLookup lookup(record.second, nullptr);
  EXPECT_THAT(lookup.up("ab"), ElementsAre("ab+X"));
  EXPECT_THAT(lookup.up("ac"), ElementsAre("ac+X"));
  // Determinised: one arc leaves the start state.
  EXPECT_EQ(record.second->NumArcs(record.second->Start()), 1u);

  EXPECT_EQ(exception_text([&] { store_fsm(builder, nullptr, "rule_4", ""); }),
            "database not loaded");
  // The connection is valid here, so the exception comes from the null builder alone.
  EXPECT_THROW(store_fsm(std::shared_ptr<Builder>(), db, "rule_5", ""), std::invalid_argument);
}

// One reader, one prepared lookup, reads every record as the functions
// that prepare one for each read do: records found, missing, empty, named
// with LIKE's wildcards, led to another row by a damaged index entry, with
// and without a transducer, in any order and again; inside a read
// transaction, which then ends as any other. It keeps its connection open
// after every other holder let it go.
TEST_F(ContainerTest, AReaderReadsEveryRecordAsTheFunctionsDo) {
  {
    auto db = open_db("reader.dom");
    store(db.get(), "pad", "", "");
    store(db.get(), "alpha_record", "a-attributes", "alpha data");
    store(db.get(), "beta_record", "b-attributes", "beta data");
    // As a LIKE pattern this name would also match "axbyc", stored next; only an exact lookup
    // keeps their data apart.
    store(db.get(), "a%b_c", "wild", "exact");
    store(db.get(), "axbyc", "other", "not this");
    store(db.get(), "empty", "e=1", "");
    store_fsm(small_transducer(), db, "rule_x", "rt=1");
  }
  ASSERT_TRUE(zel::testing::redirect_index_entry(path("reader.dom"), "files_idx", "alpha_record",
                                                 "beta_record"));
  auto db = open_file_read(path("reader.dom"));
  // The reader works inside this transaction and is destroyed at the end of the inner block,
  // before COMMIT has to succeed.
  ASSERT_EQ(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    const RecordReader reader(db);
    // Hits and misses alternate, so a name or row left over in the shared statement from the
    // previous lookup would show. "a_b%c" would match two stored names as a pattern but is borne
    // by none.
    const std::vector<std::string> names = {"beta_record", "alpha_record", "missing", "a%b_c",
                                            "a_b%c",       "empty",        "rule_x",  "pad",
                                            "axbyc",       "beta_record",  ""};
    // The second round starts again on the statement as the first round left it.
    for (int round = 0; round < 2; ++round) {
      for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reader.get(name), get_binary_data(db.get(), name));
        EXPECT_EQ(reader.has(name), has_binary_data(db.get(), name));
        const auto read = reader.get_fsm_attr(name);
        const auto expected = get_fsm_attr(db, name);
        EXPECT_EQ(read.first, expected.first);
        EXPECT_EQ(read.second == nullptr, expected.second == nullptr);
        EXPECT_EQ(reader.get_fsm(name) == nullptr, get_fsm(db, name) == nullptr);
      }
    }
    // The loop only shows that both ways agree; the checks from here on pin down what they must
    // agree on.
    EXPECT_EQ(data_of(db.get(), "a%b_c"), "exact");
    ASSERT_NE(reader.get_fsm("rule_x"), nullptr);
    EXPECT_EQ(reader.get_fsm("rule_x")->NumStates(), small_transducer().NumStates());
  }
  EXPECT_EQ(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

  // RecordReader cannot be copied, so a pointer carries it out of the block in which its
  // connection is opened.
  std::unique_ptr<RecordReader> kept;
  {
    auto alone = open_file_read(path("reader.dom"));
    kept = std::make_unique<RecordReader>(alone);
  }
  // alone is gone by now; the reader's own share of the connection keeps the file open.
  EXPECT_EQ(kept->get("beta_record").first, "b-attributes");
  EXPECT_EQ(RecordReader(nullptr).get("beta_record"), BinaryData());
}

TEST_F(ContainerTest, RecordsThatAreNoTransducer) {
  auto db = open_db();
  store(db.get(), "text", "a=1", "this is no transducer at all, only text");
  store(db.get(), "empty", "a=2", "");
  // OpenFst reports unreadable input on the error stream by itself. Both streams are captured to
  // show that a failed read stays silent and that the null pointer is its only sign.
  const std::string output = zel::testing::capture_stdout([&] {
    const std::string errors = zel::testing::capture_stderr([&] {
      EXPECT_EQ(get_fsm(db, "text"), nullptr);
      EXPECT_EQ(get_fsm(db, "empty"), nullptr);
      EXPECT_EQ(get_fsm(db, "missing"), nullptr);
      const auto record = get_fsm_attr(db, "text");
      EXPECT_EQ(record.first, "a=1");
      // The attribute text is returned even though the data could not be read as a transducer.
      EXPECT_EQ(record.second, nullptr);
    });
    EXPECT_EQ(errors, "");
  });
  EXPECT_EQ(output, "");
}

TEST_F(ContainerTest, DamagedTransducersAreNoTransducers) {
  auto db = open_db();
  std::ostringstream written;
  small_transducer().Write(written, fst::FstWriteOptions());
  const std::string sound = written.str();

  // The last state (weight and arc count, 12 bytes) follows the next state
  // of the last arc: an arc to a state the transducer does not have.
  std::string damaged = sound;
  // Stepping back a further 4 bytes reaches that arc's next state, whose lowest byte comes first
  // on a little-endian machine. It changes from 2 to 7, while only states 0 to 2 exist.
  damaged[damaged.size() - 12 - 4] = 7;
  store(db.get(), "damaged", "", damaged);
  EXPECT_EQ(get_fsm(db, "damaged"), nullptr);
  // A state count far past the record's bytes.
  std::string counted = sound;
  // The fields of the OpenFst header before the count: magic number, length and text of "vector",
  // length and text of "standard", version, flags, properties and start state, 50 bytes together.
  const std::size_t state_count = 4 + 4 + 6 + 4 + 8 + 4 + 4 + 8 + 8;
  // Byte 5 of the 8-byte little-endian count weighs 2^40, so the count grows from 3 to more than
  // 10^14. The reader has to check it against the record's size before trying to allocate that
  // many states.
  counted[state_count + 5] = 0x7F;
  store(db.get(), "counted", "", counted);
  EXPECT_EQ(get_fsm(db, "counted"), nullptr);

  // Transducers over plain ids, without tables, still read.
  Transducer bare = small_transducer();
  bare.SetInputSymbols(nullptr);
  bare.SetOutputSymbols(nullptr);
  store_fsm(bare, db, "bare", "");
  const auto read = get_fsm(db, "bare");
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(fst::Equal(bare, *read));
  // A missing table comes back as null, not as an empty table.
  EXPECT_EQ(read->InputSymbols(), nullptr);
}

// --- Objects ------------------------------------------------------------------

struct Words {
  std::vector<std::string> words;
  // Each word is followed by a space and the reader splits at white space, so only non-empty words
  // without white space come back unchanged.
  void ostream(std::ostream& out) const {
    for (const auto& w : words) out << w << ' ';
  }
  // Appends to what is already there; get_object calls it on a default-constructed object, so the
  // result holds just the stored words.
  void istream(std::istream& in) {
    std::string w;
    while (in >> w) words.push_back(w);
  }
};

TEST_F(ContainerTest, ObjectsRoundTrip) {
  auto db = open_db();
  store_object(db.get(), "uniq_words", Words{{"alpha", "beta"}}, "ignored");
  EXPECT_EQ(get_binary_data(db.get(), "uniq_words").first, "");
  EXPECT_THAT(get_object<Words>(db.get(), "uniq_words").words, ElementsAre("alpha", "beta"));
  // A missing record and a null connection both leave the object as constructed, without calling
  // its reader.
  EXPECT_TRUE(get_object<Words>(db.get(), "uniq_missing").words.empty());
  EXPECT_TRUE(get_object<Words>(nullptr, "uniq_words").words.empty());
  // Storing differs from reading here: the null connection raises, even for an object whose text
  // is empty.
  EXPECT_THROW(store_object(nullptr, "x", Words{}, ""), std::runtime_error);
}

}  // namespace
}  // namespace serialization
}  // namespace afst
}  // namespace zel
