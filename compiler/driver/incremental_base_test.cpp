/*
 * Builds small pairs of a domain file and its twin in a scratch folder and checks what
 * incremental_base_fault, compiled_sources and stale_reason say of them. The records are written
 * straight into the databases, with no compilation run, so a case can spoil a single one. After
 * the twin's records are in place its digests are stored; a later change either leaves them
 * outdated on purpose or has them stored again, so that the checks behind the digest check are
 * reached. The expected texts are compared whole, which also fixes the order in which the faults
 * are found.
 */
#include "compiler/driver/incremental_base.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/scratch_folder_testutil.h"
#include "base/sha256.h"
#include "core-afst/container_damage_testutil.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using zel::testing::ScratchFolder;

// Stores one record through a connection of its own, which is closed on return, so the functions
// under test later open a finished file. The file and its table are made on first use. Storing
// under a name already present replaces the record, and the cases that spoil a record rely on
// that.
void store(const fs::path& file, const char* name, const std::string& data) {
  auto db = ser::open_file(file);
  ser::create_cbf_table(db.get());
  ser::store_binary_data(db.get(), name, std::string(), data.data(), data.size());
}

// The records that every build of this format writes into the domain file.
const char* const kRecordsOfEveryBuild[] = {"uniq_token_map", "uniq_concept_map",
                                            "uniq_capture_map", "uniq_concept_definitions",
                                            "source_order"};

// Gives each record the content "{}": pair_fault asks of these names only whether a read finds
// them, so no real maps are needed.
void store_records_of_every_build(const fs::path& dom) {
  for (const char* name : kRecordsOfEveryBuild) store(dom, name, "{}");
}

// The digests of the file's records, as a build ends with.
void seal(const fs::path& file) { kavero::store_record_digests(ser::open_file(file).get()); }

// A pair as a completed build leaves it, then changed in one way each.
TEST(IncrementalBase, WhatMakesAPairUnfit) {
  ScratchFolder folder;
  const fs::path dom = folder.path() / "d.dom";
  const fs::path twin = folder.path() / "d.dom_inc";
  // Two keys name the same source, so the later lookups of capture names and tokens ask for the
  // value "/x/a.kav" twice and need one entry for it.
  const std::string file_map = R"({"0_a.kav":"/x/a.kav","a.kav_1f":"/x/a.kav"})";
  struct Case {
    // The name labels a failure, the change is applied to a freshly made complete pair, and the
    // fault is the exact text expected, empty for a pair that is fit.
    const char* name;
    std::function<void()> change;
    std::string fault;
  };
  // The first check that fails gives the text. A file cut to 0 bytes, for example, is still a
  // valid empty SQLite database: it passes the quick check, and a domain file then fails for its
  // version record, a twin for its file map. Changes to the build id, source keys or format need
  // no new digests, because those are compared before the digests are verified.
  const Case cases[] = {
      {"complete", [] {}, ""},
      {"no domain file", [&] { fs::remove(dom); }, "the domain file cannot be opened"},
      {"domain file a folder",
       [&] {
         // The file has to go first, since a folder cannot be made at its name. open_existing
         // takes regular files only, so a folder counts as no domain file.
         fs::remove(dom);
         fs::create_directory(dom);
       },
       "the domain file cannot be opened"},
      {"domain file empty", [&] { fs::resize_file(dom, 0); },
       "the domain file has no version record"},
      {"domain file no database", [&] { folder.write("d.dom", std::string(5000, 'x')); },
       "the domain file is damaged"},
      {"domain file cut short", [&] { fs::resize_file(dom, fs::file_size(dom) / 2); },
       "the domain file is damaged"},
      {"empty version", [&] { store(dom, "sdk_version", ""); },
       "the domain file has no version record"},
      {"busy", [&] { store(dom, "_BUSY_", "{}"); }, "the domain file is marked as being built"},
      {"no twin", [&] { fs::remove(twin); }, "the domain file has no readable twin"},
      {"twin empty", [&] { fs::resize_file(twin, 0); }, "the twin has no readable file map"},
      {"twin cut short", [&] { fs::resize_file(twin, fs::file_size(twin) / 2); },
       "the twin is damaged"},
      {"empty file map", [&] { store(twin, "uniq_id_2_filename_map", "null"); },
       "the twin has no readable file map"},
      {"file map no json", [&] { store(twin, "uniq_id_2_filename_map", "{\"0_a"); },
       "the twin has no readable file map"},
      {"file map of numbers", [&] { store(twin, "uniq_id_2_filename_map", R"({"0_a.kav":1})"); },
       "the twin has no readable file map"},
      {"no build id (an older compiler's pair)",
       [&] {
         // With both ids gone the two would compare equal as empty texts; the check for an empty
         // id in the domain file comes before the comparison and catches this.
         ser::delete_binary_data(ser::open_file(dom).get(), "build_id");
         ser::delete_binary_data(ser::open_file(twin).get(), "build_id");
       },
       "the domain file has no build id"},
      {"twin of another build", [&] { store(twin, "build_id", "build-2"); },
       "the twin is not of the build of the domain file"},
      {"twin without build id", [&] { ser::delete_binary_data(ser::open_file(twin).get(), "build_id"); },
       "the twin is not of the build of the domain file"},
      {"twin of an earlier version (sources named by absolute paths)",
       [&] { ser::delete_binary_data(ser::open_file(twin).get(), "source_keys"); },
       "the twin names its sources as an earlier version did"},
      {"twin naming its sources in another way", [&] { store(twin, "source_keys", "absolute"); },
       "the twin names its sources as an earlier version did"},
      // Records of another format mean other things.
      {"domain file of an earlier format",
       [&] { store(dom, "format_version", "2"); },
       "the domain file was written by another version of the compiler (format 2, not 3)"},
      {"twin of a later format", [&] { store(twin, "format_version", "4"); },
       "the twin was written by another version of the compiler (format 4, not 3)"},
      // The twin's records are covered by its digests, which it must carry.
      {"twin record changed", [&] { store(twin, "hash_3", std::string(900, 'x')); },
       "Corrupt domain file \"" + twin.string() + "\": record \"hash_3\" is damaged (its "
       "digest differs)"},
      {"twin record added", [&] { store(twin, "hash_x", "x"); },
       "Corrupt domain file \"" + twin.string() + "\": record \"hash_x\" was not written by its "
       "compilation"},
      // Without what each source makes, a build of some of them cannot
      // tell what the others still make.
      {"twin of an earlier version (no capture names of its sources)",
       [&] {
         // The digests are stored again because pair_fault verifies them before
         // incremental_base_fault looks at the capture names; otherwise the expected text would
         // not be reached.
         ser::delete_binary_data(ser::open_file(twin).get(), "uniq_source_captures");
         seal(twin);
       },
       "the twin does not record the capture names of each source"},
      {"capture names of a source missing",
       [&] {
         // The record reads well but names only /x/b.kav, while the file map names /x/a.kav, so
         // the lookup of that source finds nothing.
         store(twin, "uniq_source_captures", R"({"/x/b.kav":[]})");
         seal(twin);
       },
       "the twin does not record the capture names of each source"},
      {"capture names no list",
       [&] {
         store(twin, "uniq_source_captures", R"({"/x/a.kav":"City"})");
         seal(twin);
       },
       "the twin does not record the capture names of each source"},
      // Nor which tokens the others still use.
      {"twin of an earlier version (no tokens of its sources)",
       [&] {
         // The capture names are still complete here, so the first of the two lookups passes and
         // the one for tokens gives the fault.
         ser::delete_binary_data(ser::open_file(twin).get(), "uniq_source_tokens");
         seal(twin);
       },
       "the twin does not record the tokens of each source"},
      {"tokens of a source missing",
       [&] {
         store(twin, "uniq_source_tokens", R"({"/x/b.kav":[1]})");
         seal(twin);
       },
       "the twin does not record the tokens of each source"},
      {"tokens no numbers",
       [&] {
         // The token is the text "1" and not the number 1, so the record does not count as holding
         // the tokens of /x/a.kav.
         store(twin, "uniq_source_tokens", R"({"/x/a.kav":["1"]})");
         seal(twin);
       },
       "the twin does not record the tokens of each source"},
      {"twin digests deleted",
       [&] { ser::delete_binary_data(ser::open_file(twin).get(), "record_digests"); },
       "Corrupt domain file \"" + twin.string() + "\": record \"record_digests\" is missing"},
      // A record every build writes, lost or no longer found by its name:
      // a build over the pair would number tokens and concepts anew.
      {"token map deleted",
       [&] { ser::delete_binary_data(ser::open_file(dom).get(), "uniq_token_map"); },
       "the domain file has no record \"uniq_token_map\""},
      {"source order deleted",
       [&] { ser::delete_binary_data(ser::open_file(dom).get(), "source_order"); },
       "the domain file has no record \"source_order\""},
      {"concept map named by a blob",
       [&] { ASSERT_TRUE(zel::testing::store_name_as_blob(dom, "uniq_concept_map")); },
       "the domain file has no record \"uniq_concept_map\""},
      {"twin record named by a blob",
       [&] { ASSERT_TRUE(zel::testing::store_name_as_blob(twin, "hash_3")); },
       "Corrupt domain file \"" + twin.string() + "\": record \"hash_3\" is stored under a name "
       "that is not text, so no read by its name finds it"},
  };
  // The pair is made anew for each case, so no change carries over into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // remove_all rather than remove, as one case leaves a folder at this path. In the first round
    // neither file exists yet, and the error code keeps that from raising.
    fs::remove_all(dom, ignored);
    fs::remove(twin, ignored);
    store(dom, "sdk_version", "3.1.1");
    store(dom, "build_id", "build-1");
    store(twin, "build_id", "build-1");
    // Enough records that half a file cuts into them.
    for (int i = 0; i < 20; ++i) store(dom, ("rule_" + std::to_string(i)).c_str(), std::string(900, 'r'));
    store(twin, "uniq_id_2_filename_map", file_map);
    store(twin, "source_keys", "in-folder");
    store(twin, "uniq_source_captures", R"({"/x/a.kav":["City"]})");
    store(twin, "uniq_source_tokens", R"({"/x/a.kav":[1,2]})");
    // The cases on "hash_3" change one of these records. Its replacement is also 900 bytes long,
    // so only the content tells them apart; "hash_x" is not among them and counts as added.
    for (int i = 0; i < 20; ++i) store(twin, ("hash_" + std::to_string(i)).c_str(), std::string(900, 'h'));
    store(dom, "format_version", "3");
    store(twin, "format_version", "3");
    store_records_of_every_build(dom);
    // This comes after the last store into the twin, since its digests must cover every record.
    // The domain file gets none: pair_fault demands the digests record of the twin alone.
    seal(twin);
    c.change();
    EXPECT_EQ(incremental_base_fault(dom), c.fault);
  }
}

TEST(IncrementalBase, CompiledSourcesAreTheFileMapsPaths) {
  ScratchFolder folder;
  const fs::path twin = folder.path() / "d.dom_inc";
  // The twin has not been made yet, and a missing file gives an empty set instead of an error.
  EXPECT_TRUE(compiled_sources(twin).empty());
  store(twin, "uniq_id_2_filename_map",
        R"({"0_a.kav":"/x/a.kav","a.kav_1f":"/x/a.kav","1_b.kav":"/x/b.kav"})");
  // Three entries give two names, because /x/a.kav stands under two keys and the result is a set
  // of the values.
  EXPECT_EQ(compiled_sources(twin), (std::set<std::string>{"/x/a.kav", "/x/b.kav"}));
  store(twin, "uniq_id_2_filename_map", "not json");
  EXPECT_TRUE(compiled_sources(twin).empty());
}

// Whether a pair is what its sources say: compared by the bytes recorded
// of each source, never by times.
TEST(IncrementalBase, StaleReasonComparesTheRecordedSources) {
  ScratchFolder folder;
  const fs::path dom = folder.path() / "d.dom";
  const fs::path twin = folder.path() / "d.dom_inc";
  store(dom, "sdk_version", "3.1.1");
  store(dom, "build_id", "b");
  store(twin, "build_id", "b");
  // One source is enough here although two are recorded below: stale_reason needs a readable map
  // but compares the sources with the recorded states.
  store(twin, "uniq_id_2_filename_map", R"({"0_a.kav":"/x/a.kav"})");
  store(twin, "source_keys", "in-folder");
  // No record of the capture names of the sources (as an earlier version
  // wrote): only an incremental build needs it.
  store(dom, "format_version", "3");
  store(twin, "format_version", "3");
  store_records_of_every_build(dom);
  seal(twin);
  const std::string a = sha256_hex("bytes of a");
  const std::string b = sha256_hex("bytes of b");
  // Each state is size, digest and time. The paths lie outside the scratch folder and come back
  // from the twin unchanged.
  const SourceStates recorded = {{"/x/a.kav", {10, a, 5}}, {"/x/b.kav", {20, b, 6}}};
  const std::string unread = "the twin records no source states that can be compared";
  // The pair itself has no fault at this point, so the text comes from the missing record of
  // source states.
  EXPECT_EQ(stale_reason(dom, recorded, true), unread);
  store_source_states(ser::open_file(twin).get(), recorded);
  // The states were added after the digests were stored, so without new ones the pair would fail
  // as holding a record its build did not write.
  seal(twin);
  EXPECT_EQ(load_source_states(ser::open_file(twin).get()), recorded);

  struct Case {
    const char* name;
    std::function<void(SourceStates&)> change;
    std::string reason;
  };
  const Case cases[] = {
      {"the same", [](SourceStates&) {}, ""},
      {"another time only", [](SourceStates& s) { s["/x/a.kav"].time = 99; }, ""},
      {"other bytes of the same size",
       [](SourceStates& s) { s["/x/a.kav"].digest = sha256_hex("other bytes"); },
       "source /x/a.kav changed"},
      {"another size", [](SourceStates& s) { s["/x/b.kav"].size = 21; }, "source /x/b.kav changed"},
      {"a new source", [&](SourceStates& s) { s["/x/c.kav"] = {1, a, 1}; }, "source /x/c.kav is new"},
      {"a gone source", [](SourceStates& s) { s.erase("/x/b.kav"); }, "source /x/b.kav is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes a copy of the recorded states; the pair on disk stays as it is. A size of
    // 21 against the recorded 20 counts as a change, while a time of 99 against 5 does not.
    SourceStates now = recorded;
    c.change(now);
    EXPECT_EQ(stale_reason(dom, now, true), c.reason);
  }
  // A record that does not read, and one of an earlier version, whose
  // digests were a 64-bit hash in 16 digits (of bytes that a source of
  // the same size and hash could replace): every source counts as
  // changed.
  for (const char* record :
       {R"({"/x/a.kav":{"size":1}})",
        R"({"/x/a.kav":{"size":10,"digest":"9f0c2a5d1e7b3344","time":5},)"
        R"("/x/b.kav":{"size":20,"digest":"00000000000abcde","time":6}})"}) {
    SCOPED_TRACE(record);
    store(twin, "source_states", record);
    // With matching digests the record passes as undamaged, so what is tested is its content being
    // refused.
    seal(twin);
    EXPECT_EQ(load_source_states(ser::open_file(twin).get()), std::nullopt);
    EXPECT_EQ(stale_reason(dom, recorded, true), unread);
  }

  // A source in the domain file's folder is recorded by its path inside it.
  store_source_states(ser::open_file(twin).get(), {{"a.kav", {10, a, 5}}});
  seal(twin);
  // The name "a.kav" is resolved against the folder of the domain file. No such source exists on
  // disk: only the given states are compared, and the times 7 and 5 may differ.
  EXPECT_EQ(stale_reason(dom, {{folder.str("a.kav"), {10, a, 7}}}, true), "");
  // The given sources are looked up before the recorded ones are checked for being gone, so the
  // text names /x/a.kav as new and not the recorded a.kav as gone.
  EXPECT_EQ(stale_reason(dom, {{"/x/a.kav", {10, a, 7}}}, true), "source /x/a.kav is new");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
