/*
 * Runs the whole domain load against small compiled domains in a scratch folder, each edited so
 * that its records no longer agree. The fixture writes a consistent domain and adds a token map;
 * load_after applies one edit to the file, loads it into a new DomainFacade and turns the outcome
 * into a string. The tests compare that string, so a successful load is the text "(no exception)".
 * An edit must reach the file before the load, because the checks run on what the loader reads
 * back.
 */
#include "domain/record_checks.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error_message_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/serialization.h"
#include "domain/domain_loader.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace kavero {
namespace {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using zel::testing::message_of;

// A domain whose records agree: a token rule capturing a concept, a concept
// rule, both lexicon groups counted, the compiler's token map beside the
// encoder.
constexpr char kDomain[] =
    "concept Person City\n"
    "capture Person\n"
    "token 7 literal=Alice\n"
    "lexicon literal\n  London:[City]\n"
    "lexicon stem\n  go:[Go]\n"
    "lexicon_info {\"literal\":1,\"stem\":1,\"entries\":2}\n"
    "rule text=rule:A ns=people\n  path CAPBEG:Person TK:7 CAPEND:Person\n  bitset path TK:7\n"
    "rule text=rule:B ns=places\n  path CNCPT:City\n";

class RecordChecks : public ::testing::Test {
 protected:
  RecordChecks() {
    fs::create_directories(folder.path() / "morvik");
    written = testing::write_compiled_domain(kDomain, dom());
    // The token map is added by hand after the domain is written. Without it the checks do not ask
    // for a token encoder, and the "encoder deleted" case would load. The last argument is the
    // byte count: {"t":7} is 7 bytes.
    std::shared_ptr<sqlite3> db = ser::open_file(dom().string());
    ser::store_binary_data(db.get(), "uniq_token_map", "", "{\"t\":7}", 7);
  }
  fs::path dom() const { return folder.path() / "morvik" / "d.dom"; }
  // Loads the domain after `change` edited its records; the error, or
  // "(no exception)".
  template <class Change>
  std::string load_after(Change&& change) {
    {
      // The inner block drops this handle before the load opens the file itself. The edits get as
      // far as the record checks because the fixture's domain carries no digests, which would
      // otherwise report a changed record first.
      std::shared_ptr<sqlite3> db = ser::open_file(dom().string());
      change(db.get());
    }
    DomainFacade domain("d");
    return message_of([&] { load_domain(domain, {folder.str("morvik")}, "d"); });
  }

  // Declared before `written` so that the folder exists when the constructor body builds the path,
  // and is destroyed last.
  zel::testing::ScratchFolder folder;
  testing::WrittenDomain written;
};

// The control for the cases below: with no edit the same domain loads, so a failure there comes
// from the edit.
TEST_F(RecordChecks, RecordsThatAgreeLoad) {
  EXPECT_EQ(load_after([](sqlite3*) {}), "(no exception)");
}

// Each record lost or emptied leaves the others pointing at it: the load
// fails naming the record.
TEST_F(RecordChecks, ContradictingRecordsFailTheLoadNamingTheRecord) {
  // Rules come in the order of kDomain, so index 0 is the token rule and index 1 the concept rule.
  // The names are taken from the fixture's first write and reused after each rewrite, which relies
  // on the same text giving the same record names.
  const std::string rule_a = written.rules.at(0).first;
  const std::string rule_b = written.rules.at(1).first;
  const struct {
    const char* what;
    std::function<void(sqlite3*)> change;
    std::string names;
  } cases[] = {
      {"encoder deleted", [](sqlite3* db) { ser::delete_binary_data(db, "token_encoder"); },
       "rule record \"" + rule_a + "\" matches tokens, and there is no token encoder (record "
       "\"token_encoder\")"},
      {"concept map emptied",
       [](sqlite3* db) { ser::store_binary_data(db, "uniq_concept_map", "", "{}", 2); },
       "uses concept id 1, which the concept map (record \"uniq_concept_map\") does not hold"},
      {"concept map without data",
       [](sqlite3* db) { ser::store_binary_data(db, "uniq_concept_map", "", "", 0); },
       "record \"uniq_concept_map\" holds no data"},
      {"concept map deleted", [](sqlite3* db) { ser::delete_binary_data(db, "uniq_concept_map"); },
       "it has rules but no record \"uniq_concept_map\""},
      {"definitions deleted",
       [](sqlite3* db) { ser::delete_binary_data(db, "uniq_concept_definitions"); },
       "it has rules but no record \"uniq_concept_definitions\""},
      {"definitions without data",
       [](sqlite3* db) { ser::store_binary_data(db, "uniq_concept_definitions", "", "", 0); },
       "record \"uniq_concept_definitions\" holds no data"},
      {"lexicon deleted", [](sqlite3* db) { ser::delete_binary_data(db, "entities_stem"); },
       "record \"lexicon_info\" counts the lexicon group \"stem\", and its record "
       "\"entities_stem\" is missing"},
      {"lexicon uncounted",
       [](sqlite3* db) { ser::store_binary_data(db, "lexicon_info", "", "{\"literal\":1}", 13); },
       "is not counted by record \"lexicon_info\""},
      {"lexicon info of no group",
       [](sqlite3* db) {
         // The counts of "literal" and "stem" stay right, so the unknown "x" is the only
         // contradiction.
         const std::string info = "{\"literal\":1,\"stem\":1,\"x\":1}";
         ser::store_binary_data(db, "lexicon_info", "", info.data(), info.size());
       },
       "record \"lexicon_info\" lists \"x\", which is no lexicon group"},
      {"rule deleted", [&](sqlite3* db) { ser::delete_binary_data(db, rule_b); },
       "record \"bitset_" + rule_b.substr(5) + "\" has no rule record \"" + rule_b + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from a new file, so that one case's deletions do not leak into the next;
    // the token map must then be added again.
    fs::remove(dom());
    written = testing::write_compiled_domain(kDomain, dom());
    {
      std::shared_ptr<sqlite3> db = ser::open_file(dom().string());
      ser::store_binary_data(db.get(), "uniq_token_map", "", "{\"t\":7}", 7);
    }
    const std::string message = load_after(c.change);
    // The error quotes the resolved path, which can differ from dom() when the scratch folder lies
    // behind a symbolic link.
    EXPECT_THAT(message, StartsWith("Corrupt domain file \"" + fs::canonical(dom()).string() + "\": "));
    EXPECT_THAT(message, HasSubstr(c.names));
  }
}

// Without the compiler's token map a domain names no tokens to compare the
// encoder with (domains written by other means).
TEST_F(RecordChecks, WithoutTheTokenMapRulesNeedNoEncoder) {
  // Rule A still needs token 7 here. Only the missing token map separates this from the "encoder
  // deleted" case, which fails.
  EXPECT_EQ(load_after([](sqlite3* db) {
              ser::delete_binary_data(db, "uniq_token_map");
              ser::delete_binary_data(db, "token_encoder");
            }),
            "(no exception)");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
