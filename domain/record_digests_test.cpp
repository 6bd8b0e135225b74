#include "domain/record_digests.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error_message_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/container_damage_testutil.h"
#include "core-afst/serialization.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace kavero {
namespace {

namespace ser = afst::serialization;
using zel::testing::message_of;

TEST(RecordDigest, EveryByteCounts) {
  const std::string text = "lexicon entities_literal: London City country=GB";
  const uint64_t digest = record_digest(text.data(), text.size());
  EXPECT_EQ(digest, record_digest(text.data(), text.size()));
  for (size_t at = 0; at < text.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string changed = text;
      changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
      EXPECT_NE(record_digest(changed.data(), changed.size()), digest) << at << ":" << bit;
    }
  }
  EXPECT_NE(record_digest(text.data(), text.size() - 1), digest);
  EXPECT_NE(record_digest(text.data(), text.size(), 1), digest);
}

class RecordDigests : public ::testing::Test {
 protected:
  RecordDigests() { write(); }

  // Writes the small domain at path() anew.
  void write() {
    written = testing::write_compiled_domain(
        "concept Person City\n"
        "token 7 literal=Alice\n"
        "lexicon literal\n  London:[City]\n"
        "rule text=rule:A\n  path TK:7\n",
        path());
  }
  std::string path() const { return folder.str("d.dom"); }
  std::shared_ptr<sqlite3> open() const { return ser::open_file(path()); }

  zel::testing::ScratchFolder folder;
  testing::WrittenDomain written;
};

TEST_F(RecordDigests, ADomainWithoutDigestsIsNotChecked) {
  auto db = open();
  ser::store_binary_data(db.get(), "uniq_concept_map", "", "{}", 2);
  EXPECT_EQ(message_of([&] { verify_record_digests(db, path()); }), "(no exception)");
}

// Whatever changed after the digests were written fails the check, naming
// the record; the busy mark of a compilation is not covered.
TEST_F(RecordDigests, AChangedMissingOrAddedRecordFailsNamingIt) {
  const std::string rule = written.rules.at(0).first;
  const std::string bitset = "bitset_" + rule.substr(5);
  const std::string failure = "Corrupt domain file \"" + path() + "\": ";
  const struct {
    const char* what;
    std::function<void(sqlite3*)> change;
    std::string message;  // after "Corrupt domain file ...: "
  } cases[] = {
      {"nothing", [](sqlite3*) {}, ""},
      {"busy mark", [](sqlite3* db) { ser::store_binary_data(db, "_BUSY_", "", "{}", 2); }, ""},
      {"data",
       [](sqlite3* db) {
         ser::BinaryData record = ser::get_binary_data(db, "entities_literal");
         record.second[record.second.size() / 2] ^= 1;
         ser::store_binary_data(db, "entities_literal", record.first, record.second.data(),
                                record.second.size());
       },
       "record \"entities_literal\" is damaged (its digest differs)"},
      {"attributes",
       [&](sqlite3* db) {
         ser::BinaryData record = ser::get_binary_data(db, rule);
         ser::store_binary_data(db, rule, record.first + "x", record.second.data(),
                                record.second.size());
       },
       "record \"" + rule + "\" is damaged (its digest differs)"},
      {"emptied", [](sqlite3* db) { ser::store_binary_data(db, "uniq_concept_map", "", "{}", 2); },
       "record \"uniq_concept_map\" is damaged (its digest differs)"},
      {"swapped",
       [&](sqlite3* db) {
         const ser::BinaryData a = ser::get_binary_data(db, "uniq_concept_map");
         const ser::BinaryData b = ser::get_binary_data(db, "uniq_capture_map");
         ser::store_binary_data(db, "uniq_concept_map", a.first, b.second.data(), b.second.size());
         ser::store_binary_data(db, "uniq_capture_map", b.first, a.second.data(), a.second.size());
       },
       "record \"uniq_capture_map\" is damaged (its digest differs)"},
      {"deleted", [&](sqlite3* db) { ser::delete_binary_data(db, bitset); },
       "record \"" + bitset + "\" is missing"},
      {"added", [](sqlite3* db) { ser::store_binary_data(db, "rule_extra", "", "x", 1); },
       "record \"rule_extra\" was not written by its compilation"},
      {"digests cut short",
       [](sqlite3* db) {
         ser::BinaryData record = ser::get_binary_data(db, kRecordDigestsRecord);
         ser::store_binary_data(db, kRecordDigestsRecord, "", record.second.data(),
                                record.second.size() - 9);
       },
       "record \"record_digests\" is damaged"},
      {"digests changed",
       [](sqlite3* db) {
         ser::BinaryData record = ser::get_binary_data(db, kRecordDigestsRecord);
         record.second[10] ^= 0x40;
         ser::store_binary_data(db, kRecordDigestsRecord, "", record.second.data(),
                                record.second.size());
       },
       "record \"record_digests\" is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write();
    auto db = open();
    store_record_digests(db.get());
    EXPECT_EQ(message_of([&] { verify_record_digests(db, path()); }), "(no exception)");
    c.change(db.get());
    EXPECT_EQ(message_of([&] { verify_record_digests(db, path()); }),
              c.message.empty() ? "(no exception)" : failure + c.message);
  }
}

// Records are read by name through the file's index: an entry changed by
// one byte (its row id, or a byte of its name) would read another record,
// or none, under a name the digests vouch for. The check fails naming the
// record, with digests and without them.
TEST_F(RecordDigests, AnIndexThatDoesNotLeadANameToItsRecordFailsNamingIt) {
  const std::string failure = "Corrupt domain file \"" + path() + "\": its index does not lead to ";
  const std::string because =
      " (the index is damaged; a record read by name would be another one)";
  const struct {
    const char* what;
    bool digests;
    std::function<bool()> damage;
    std::string record;
  } cases[] = {
      {"a row id", true,
       [&] {
         return zel::testing::redirect_index_entry(path(), "files_idx", "uniq_concept_map",
                                                   "uniq_capture_map");
       },
       "uniq_concept_map"},
      {"the row id of the digests", true,
       [&] {
         return zel::testing::redirect_index_entry(path(), "files_idx", kRecordDigestsRecord,
                                                   "uniq_concept_map");
       },
       kRecordDigestsRecord},
      {"a byte of a name", true,
       [&] {
         return zel::testing::rename_index_entry(path(), "files_idx", "entities_literal",
                                                 "entities_literaM");
       },
       "entities_literal"},
      {"a row id, without digests", false,
       [&] {
         return zel::testing::redirect_index_entry(path(), "files_idx", "uniq_concept_map",
                                                   "uniq_capture_map");
       },
       "uniq_concept_map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write();
    {
      auto db = open();
      if (c.digests) {
        store_record_digests(db.get());
      } else {
        ser::delete_binary_data(db.get(), kRecordDigestsRecord);
      }
    }
    ASSERT_TRUE(c.damage());
    auto db = ser::open_file_read(path());
    EXPECT_EQ(message_of([&] { verify_record_digests(db, path()); }),
              failure + "record \"" + c.record + "\"" + because);
  }
}

// A record's name stored as a blob of its bytes (one bit of its type, in
// the table and every index) passes the index check, and the digests cover
// its bytes; but a read by its name, which asks for the text, never finds
// it. Every record of the domain, the digests' own too, so changed fails
// the check, naming it; and digests are not written over such a record.
TEST_F(RecordDigests, ARecordWhoseNameIsNotTextFailsNamingIt) {
  std::vector<std::string> names;
  {
    auto db = open();
    store_record_digests(db.get());
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT URI FROM FILES", -1, &statement, nullptr),
              SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
  }
  ASSERT_GT(names.size(), 5u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    write();
    store_record_digests(open().get());
    ASSERT_TRUE(zel::testing::store_name_as_blob(path(), name));
    auto db = open();
    ASSERT_FALSE(ser::has_binary_data(db.get(), name));
    const std::string said = message_of([&] { verify_record_digests(db, path()); });
    if (name == kRecordDigestsRecord) {
      // Not found by its name, the digests are missing.
      EXPECT_EQ(said, "Corrupt domain file \"" + path() + "\": record \"record_digests\" is missing");
      continue;
    }
    EXPECT_EQ(said, "Corrupt domain file \"" + path() + "\": record \"" + name +
                        "\" is stored under a name that is not text, so no read by its name "
                        "finds it");
    EXPECT_EQ(message_of([&] { store_record_digests(db.get()); }),
              "Cannot digest the records: record \"" + name +
                  "\" is stored under a name that is not text, so no read by its name finds it");
  }
}

// A domain file that says its compiler writes digests (the mark after the
// version) must carry them: deleting the record does not
// switch the check off. One that says neither was compiled before digests
// and loads unchecked.
TEST_F(RecordDigests, DeletingTheDigestsOfADomainThatPromisesThemFails) {
  const struct {
    const char* version;
    bool build_id;
    bool refused;
  } cases[] = {
      {"3.1.1 record_digests", false, true},
      {"3.1.1 record_digests\n", false, true},
      {"3.1.1", true, false},
      {"3.1.1", false, false},
      {"3.1.1 other", false, false},
      {"record_digests", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.build_id ? " with a build id" : ""));
    auto db = open();
    ser::store_binary_data(db.get(), "sdk_version", "", c.version, std::string(c.version).size());
    ser::delete_binary_data(db.get(), "build_id");
    if (c.build_id) ser::store_binary_data(db.get(), "build_id", "", "b-1", 3);
    ser::delete_binary_data(db.get(), kRecordDigestsRecord);
    EXPECT_EQ(message_of([&] { verify_record_digests(db, path()); }),
              c.refused ? "Corrupt domain file \"" + path() + "\": record \"record_digests\" is missing"
                        : "(no exception)");
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
