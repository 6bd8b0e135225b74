/*
 * Opens domain pairs in a scratch folder and checks the records left in both files, the messages
 * of failed opens and the trace log. put() seeds a file before the database opens it; record_names
 * and record_data then read the files by path, also while the object is alive. The busy marker
 * goes only when the object is destroyed, so a test of the finished pair lets it leave an inner
 * scope first.
 */
#include "compiler/driver/domain_database.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error_message_testutil.h"
#include "base/fatal_exception.h"
#include "base/logging.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/parser/compiler_blackboard.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {
namespace {

namespace ser = afst::serialization;
using compiler::testing::record_data;
using compiler::testing::record_names;
using ::testing::ElementsAre;

// Makes a file with a record table and one record of the single byte "x", standing in for what an
// earlier build left. The handle goes out of scope on return, before the test opens the pair.
void put(const std::string& file, const std::string& name) {
  auto db = ser::open_file(file);
  ser::create_cbf_table(db.get());
  ser::store_binary_data(db.get(), name, "", "x", 1);
}

class DomainDatabaseTest : public ::testing::Test {
 protected:
  std::unique_ptr<DomainDatabase> open(bool full_build, int64_t timestamp = -1) {
    return std::make_unique<DomainDatabase>(blackboard, dom, timestamp, full_build);
  }

  // Declared before dom and twin, whose initialisers call folder.str(): members are initialised in
  // the order of declaration.
  zel::testing::ScratchFolder folder;
  Blackboard blackboard;
  std::string dom = folder.str("d.dom");
  std::string twin = folder.str("d.dom_inc");
};

TEST_F(DomainDatabaseTest, StampsTheDomainFileAndMarksItBusyWhileOpen) {
  std::string first_id;
  {
    auto database = open(true);
    EXPECT_EQ(database->filename(), dom);
    EXPECT_EQ(database->timestamp(), -1);
    EXPECT_FALSE(database->incremental());
    // ElementsAre also fails on a record too many. The names come sorted, with '_' before the
    // lower-case letters, so the marker stands first.
    EXPECT_THAT(record_names(dom), ElementsAre("_BUSY_", "build_id", "format_version", "sdk_version"));
    EXPECT_EQ(record_data(dom, "sdk_version"), "3.1.1");
    // Both files name the build; every build another id.
    EXPECT_EQ(record_data(dom, "build_id"), database->build_id());
    EXPECT_EQ(record_data(twin, "build_id"), database->build_id());
    EXPECT_EQ(database->build_id().size(), 36u);
    first_id = database->build_id();
    EXPECT_EQ(record_data(dom, "_BUSY_"), "{}");
    EXPECT_EQ(ser::get_binary_data(database->domain_db().get(), "sdk_version").first, "");
    EXPECT_EQ(ser::get_binary_data(database->domain_db().get(), "_BUSY_").first, "");
    EXPECT_THAT(record_names(twin), ElementsAre("build_id", "format_version", "source_keys"));
    // The twin names the sources in its folder by their paths inside it.
    EXPECT_EQ(record_data(twin, "source_keys"), "in-folder");
    EXPECT_TRUE(ser::has_table(database->twin_db().get(), "FILES"));
  }
  // The inner scope has ended and the destructor has taken the marker away; the other records
  // stay.
  EXPECT_THAT(record_names(dom), ElementsAre("build_id", "format_version", "sdk_version"));
  // Another full build over the same paths: the id must be drawn anew, not taken over from the
  // files.
  EXPECT_NE(open(true)->build_id(), first_id);
}

TEST_F(DomainDatabaseTest, AFullBuildStartsFromAnEmptyPair) {
  put(dom, "rule_old");
  put(twin, "uniq_id_2_filename_map");
  auto database = open(true);
  // Neither seeded record is left, since both files were deleted before they were opened.
  EXPECT_THAT(record_names(dom), ElementsAre("_BUSY_", "build_id", "format_version", "sdk_version"));
  EXPECT_THAT(record_names(twin), ElementsAre("build_id", "format_version", "source_keys"));
}

TEST_F(DomainDatabaseTest, AnIncrementalBuildKeepsTheRecords) {
  put(dom, "rule_old");
  put(twin, "uniq_id_2_filename_map");
  {
    // The seeded files hold no build id or format record, so the open has to add its own records
    // beside the old ones without replacing the table.
    auto database = open(false, 1700000000);
    EXPECT_TRUE(database->incremental());
    EXPECT_THAT(record_names(dom),
                ElementsAre("_BUSY_", "build_id", "format_version", "rule_old", "sdk_version"));
    EXPECT_THAT(record_names(twin),
                ElementsAre("build_id", "format_version", "source_keys", "uniq_id_2_filename_map"));
  }
  EXPECT_THAT(record_names(dom), ElementsAre("build_id", "format_version", "rule_old", "sdk_version"));
}

TEST_F(DomainDatabaseTest, ATwinWithoutItsDomainFileIsDropped) {
  // Only the twin is seeded. Even an incremental open must then discard its record, because there
  // is no domain file it could belong to.
  put(twin, "uniq_lexicon_hasha.kav");
  auto database = open(false, 1700000000);
  EXPECT_THAT(record_names(twin), ElementsAre("build_id", "format_version", "source_keys"));
}

TEST_F(DomainDatabaseTest, AFileThatCannotBeMadeIsFatal) {
  const std::string missing = folder.str("no/such/folder/d.dom");
  EXPECT_THROW(DomainDatabase(blackboard, missing, -1, true), FatalException);
  // The path in the message is the domain file's, not the twin's: the open fails before it gets to
  // the twin.
  EXPECT_EQ(zel::testing::message_of([&] { DomainDatabase(blackboard, missing, -1, true); }),
            "Can not create database: " + missing);
  EXPECT_EQ(zel::testing::message_of([&] { open_result_db(missing); }),
            "Can not create database: " + missing);
}

// A name the file system takes, whose journal's name (8 bytes more) it
// does not: the record table cannot be made, and the error says so, with
// the engine's reason, for the file that has it (the domain file, or only
// its twin, whose name is 4 bytes longer).
TEST_F(DomainDatabaseTest, ARecordTableThatCannotBeMadeIsFatalSayingSo) {
  for (const std::size_t length : {244, 247, 250}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const std::string name = std::string(length - 4, 'n') + ".dom";
    const std::string path = folder.str(name);
    // With a limit of 255 bytes, length 244 gives the domain file a journal name of 252, which
    // fits, and the twin one of 256, which does not, so the twin fails. At 247 the domain's
    // journal name just fits with 255. At 250 it needs 258, so the domain file itself fails.
    const std::string failing = length + 4 + 8 > 255 && length + 8 <= 255 ? path + "_inc" : path;
    const std::string message =
        zel::testing::message_of([&] { DomainDatabase(blackboard, path, -1, true); });
    EXPECT_THAT(message, ::testing::StartsWith("Can not create the record table of database " +
                                               failing + ": "));
    // The reason must come from the failed creation, not from a later attempt to store a record in
    // the table that was never made.
    EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("no such table")));
  }
}

TEST_F(DomainDatabaseTest, LogsItsFilesAtTraceLevel) {
  // Static, so that the logger's lambda can reach the lines without a capture.
  static std::vector<std::string>* sink = nullptr;
  std::vector<std::string> lines;
  sink = &lines;
  wlog::add_logger({wlog::kCompilerId, wlog::kLevelTrace, [](std::uint16_t level, const char* text) {
                      if (sink != nullptr) sink->push_back(std::to_string(level) + " " + text);
                    }});
  open(true, 1700000000);
  // The logger is not removed here, so it must not keep a pointer to the local vector. The
  // database was already destroyed at the end of the statement above, so lines logged while
  // closing would be counted too.
  sink = nullptr;
  EXPECT_THAT(lines, ElementsAre("16 domain_timestamp :1700000000", "16 DB :" + dom,
                                 "16 DBINC :" + twin));
}

TEST(LexiconTableName, IsEntitiesAndTheName) {
  EXPECT_EQ(make_lexicon_table_name("stem"), "entities_stem");
  EXPECT_EQ(make_lexicon_table_name(""), "entities_");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
