/*
 * These tests run a ResultStore through builds held by a Compilation and compare what it leaves in
 * two databases, the domain database and its twin, mostly as plain text. A build makes a store,
 * opens a source, adds tokens, captures or definitions to it, closes it and calls finalize; the
 * tables are read after that call. For an incremental build the database is opened again and a new
 * store takes up the stored tables, so numbering and kept names carry over. The rule tests use a
 * fixture with one source already open and read the rule records straight after add_rule, with no
 * finalize.
 */
#include "compiler/backend/result_store.h"

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error_message_testutil.h"
#include "base/exception.h"
#include "compiler/backend/id_numbering.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/backend/rule_source_testutil.h"
#include "compiler/parser/rule_printer.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {
namespace {

namespace ser = afst::serialization;
using ::testing::ElementsAre;
using testing::Compilation;
using testing::literal;
using testing::record_data;
using testing::record_names;

// Writes a record past the store, so that a test can plant old or broken data. The size is passed
// along, so the text needs no terminating zero.
void put(const std::shared_ptr<sqlite3>& db, const std::string& name, const std::string& data) {
  ser::store_binary_data(db.get(), name, "", data.data(), data.size());
}

// Relies on the stream operator of Id2Info, which writes one "id:name" line per entry, as in
// "1:lNewl".
std::string map_text(const Id2Info& map) {
  std::ostringstream out;
  out << map;
  return out.str();
}

TEST(ResultStore, ABuildWithoutSourcesWritesTheFiveTablesAndNoEncoder) {
  Compilation compilation;
  auto store = compilation.store();
  store->finalize();
  // The match is exact, so it also proves that token_encoder is absent. "_BUSY_" is still listed
  // because finalize does not remove it; it is gone once the database is closed.
  EXPECT_THAT(record_names(compilation.dom()),
              ElementsAre("_BUSY_", "build_id", "format_version", "sdk_version", "source_order",
                          "uniq_capture_map", "uniq_concept_definitions",
                          "uniq_concept_map", "uniq_token_map"));
  EXPECT_EQ(record_data(compilation.dom(), "source_order"), "[]");
  EXPECT_EQ(record_data(compilation.dom(), "uniq_token_map"), "{}");
  EXPECT_EQ(record_data(compilation.dom(), "uniq_concept_map"), "{}");
  EXPECT_EQ(record_data(compilation.dom(), "uniq_capture_map"), "{}");
  // Empty tables do not share one form: the definitions and the file name map are written as null,
  // the id maps as {} and the source order as []. A reader of these records has to accept both
  // null and {}.
  EXPECT_EQ(record_data(compilation.dom(), "uniq_concept_definitions"), "null");
  EXPECT_THAT(record_names(compilation.twin()),
              ElementsAre("build_id", "format_version", "source_keys", "uniq_id_2_filename_map",
                          "uniq_source_captures", "uniq_source_tokens"));
  EXPECT_EQ(record_data(compilation.twin(), "uniq_id_2_filename_map"), "null");
  EXPECT_EQ(record_data(compilation.twin(), "uniq_source_captures"), "{}");
  EXPECT_EQ(record_data(compilation.twin(), "uniq_source_tokens"), "{}");
  // The store is released and the database closed before the marker is looked up again;
  // sdk_version is read once more to show that the other records outlive the closing.
  store.reset();
  compilation.close_database();
  // A full build leaves no busy marker behind.
  EXPECT_EQ(record_data(compilation.dom(), "_BUSY_"), "(none)");
  EXPECT_EQ(record_data(compilation.dom(), "sdk_version"), "3.1.1");
}

TEST(ResultStore, SourcesAreNumberedInTheOrderTheyAreFirstOpened) {
  Compilation compilation;
  auto store = compilation.store();
  store->open("/data/rules/first.kav");
  // The key is the source's number, an underscore, the file name and a closing underscore. Numbers
  // start at 0.
  EXPECT_EQ(store->source_key, "0_first.kav_");
  store->close("/data/rules/first.kav");
  EXPECT_EQ(store->source_key, "");
  // A path that ends in a slash has an empty file name, which leaves number 1 and the two
  // underscores. The next open comes without a close and simply moves on to the new source.
  store->open("/data/other/");
  EXPECT_EQ(store->source_key, "1__");
  store->open("/data/rules/people.kav");
  EXPECT_EQ(store->source_key, "2_people.kav_");
  EXPECT_EQ(store->source_file, "/data/rules/people.kav");
  EXPECT_EQ(store->debug_id, "data/rules/people.kav");
  // Opening a known path again finds its old number 0 instead of taking number 3.
  store->open("/data/rules/first.kav");
  EXPECT_EQ(store->source_key, "0_first.kav_");
  // Numbers 0 to 2 are taken, so file i gets number i; the last one, 16, is written as 10.
  for (int i = 3; i < 17; ++i) store->open("/s/" + std::to_string(i) + ".kav");
  EXPECT_EQ(store->source_key, "10_16.kav_");  // hexadecimal
  // Two keys lead to one path: the source key without its last underscore, and the debug id.
  EXPECT_EQ(store->id_to_filename.at("2_people.kav"), "/data/rules/people.kav");
  EXPECT_EQ(store->id_to_filename.at("data/rules/people.kav"), "/data/rules/people.kav");
  EXPECT_EQ(store->id_to_filename.at("1_"), "/data/other/");
}

TEST(ResultStore, UpdateLexiconsOption) {
  struct Case {
    const char* options;
    std::vector<std::string> streams;
  };
  // Without the option nine streams are updated, "none" gives an empty set, and a list is split at
  // the semicolons. The expected names stand in the order in which the store's container yields
  // them.
  const Case cases[] = {
      {"{}",
       {"canonical", "component", "head", "lemma", "literal", "normalized_lemma",
        "normalized_literal", "normalized_stem", "stem"}},
      {R"({"update_lexicons":"none"})", {}},
      {R"({"update_lexicons":"literal;stem"})", {"literal", "stem"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Compilation compilation(c.options);
    auto store = compilation.store();
    EXPECT_EQ(std::vector<std::string>(store->update_lexicons.begin(), store->update_lexicons.end()),
              c.streams);
    EXPECT_EQ(store->lexicon_threads, 4u);
  }
}

TEST(ResultStore, WithoutADomainDatabaseThereIsNoStore) {
  Compilation compilation;
  // The constructor is called directly on a blackboard with no database. Going through
  // compilation.store() would not do, since the other tests use it without opening a database
  // first and still get a working store.
  EXPECT_EQ(zel::testing::message_of([&] { ResultStore store(compilation.blackboard); }),
            "The result store needs the build's domain database.");
}

// The next build reads back every table: numbering goes on, the encoder and
// the definitions are kept, and sources keep their numbers.
TEST(ResultStore, AnIncrementalBuildContinuesTheEarlierOne) {
  Compilation compilation;
  {
    auto store = compilation.store();
    store->open("/src/a.kav");
    store->open("/src/b.kav");
    store->open("/src/c.kav");
    store->add_token(literal("New"));
    store->add_capture(testing::capture("Person"));
    // The name and the scope value of the definition are both registered, as concepts and as
    // captures. Person is already capture 1, so only "names" is new there and takes 2.
    ast::node::AnnotationDefinition on;
    on.names = "Person";
    on.attributes = {{"scope", ast::node::AttributeValue(std::string("names"))}};
    store->add_concept_definition(on);
    store->finalize();
  }
  // The first store has gone out of scope by now. This way of opening keeps the records written
  // before, and the new store reads them when it is made.
  compilation.open_database(false, 1700000000);
  auto store = compilation.store();
  EXPECT_EQ(map_text(store->token_ids), "1:lNewl\n");
  EXPECT_EQ(map_text(store->concept_ids), "1:Person\n2:names\n");
  EXPECT_EQ(map_text(store->capture_ids), "1:Person\n2:names\n");
  EXPECT_EQ(store->concept_definitions.count("Person"), 1u);

  // b.kav keeps its number; a new source takes the lowest free one, 3.
  store->open("/src/b.kav");
  // b.kav is the first source opened in this build but does not get number 0: the number comes
  // from the stored file name map, not from the order of opening.
  EXPECT_EQ(store->source_key, "1_b.kav_");
  store->open("/elsewhere/a.kav");
  EXPECT_EQ(store->source_key, "3_a.kav_");
  store->open("/src/c.kav");
  EXPECT_EQ(store->source_key, "2_c.kav_");

  // A token known from the earlier build returns its old id. York follows the highest token id, 1,
  // and City follows the two concepts Person and names.
  EXPECT_EQ(store->add_token(literal("New")), 1u);
  EXPECT_EQ(store->add_token(literal("York")), 2u);
  EXPECT_EQ(store->add_concept(testing::concept_ref("City")), 3u);
  store->finalize();
  auto encoder = ser::get_fsm(compilation.blackboard.domain_database->domain_db(), "token_encoder");
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(record_data(compilation.dom(), "uniq_token_map"), R"({"lNewl":1,"lYorkl":2})");
  // Each source has two entries, one under its path and one under its numbered name. /src/a.kav
  // stays although this build did not open it, and the number keeps the two files called a.kav
  // apart.
  EXPECT_EQ(record_data(compilation.twin(), "uniq_id_2_filename_map"),
            R"({"/elsewhere/a.kav":"/elsewhere/a.kav","/src/a.kav":"/src/a.kav",)"
            R"("/src/b.kav":"/src/b.kav","/src/c.kav":"/src/c.kav","0_a.kav":"/src/a.kav",)"
            R"("1_b.kav":"/src/b.kav","2_c.kav":"/src/c.kav","3_a.kav":"/elsewhere/a.kav"})");
}

// The capture map keeps the names the sources make now: those of the
// sources a build compiles as they are now, those of the others as the
// twin records them, and those the build registers with no source open
// (the on statements'); the names that stay are numbered again in their
// order. Over a twin that records no names of a source the build does not
// compile, the map stays whole and the record goes.
TEST(ResultStore, TheCaptureMapKeepsTheNamesTheSourcesMakeNow) {
  Compilation compilation;
  // One whole build: it compiles the given sources, closes each, registers the definition with no
  // source open, finalizes, and reopens the database so that the next call is incremental.
  const auto build = [&](const std::vector<std::pair<std::string, std::vector<std::string>>>&
                             sources) {
    auto store = compilation.store();
    for (const auto& [path, names] : sources) {
      store->open(path);
      for (const std::string& name : names) store->add_capture(testing::capture(name));
      store->close(path);
    }
    // As no source is open here, "Person" and "names" are not recorded under a source in the twin.
    // They stay in the map because each build registers them anew.
    ast::node::AnnotationDefinition on;
    on.names = "Person";
    on.attributes = {{"scope", ast::node::AttributeValue(std::string("names"))}};
    store->add_concept_definition(on);
    store->finalize();
    compilation.close_database();
    compilation.open_database(false, 1700000000);
  };
  build({{"/src/a.kav", {"City", "Place"}}, {"/src/b.kav", {"Person"}}});
  // Ids follow the order of registration, City, Place, Person, names, while the JSON text lists
  // the keys by name.
  EXPECT_EQ(record_data(compilation.dom(), "uniq_capture_map"),
            R"({"City":1,"Person":3,"Place":2,"names":4})");
  EXPECT_EQ(record_data(compilation.twin(), "uniq_source_captures"),
            R"({"/src/a.kav":["City","Place"],"/src/b.kav":["Person"]})");

  // City is no longer made by a source and drops out. What stays moves up in its old order: Place
  // 2 to 1, Person 3 to 2, names 4 to 3, and the new Town comes last with 4.
  build({{"/src/a.kav", {"Place", "Town"}}});
  EXPECT_EQ(record_data(compilation.dom(), "uniq_capture_map"),
            R"({"Person":2,"Place":1,"Town":4,"names":3})");
  EXPECT_EQ(record_data(compilation.twin(), "uniq_source_captures"),
            R"({"/src/a.kav":["Place","Town"],"/src/b.kav":["Person"]})");
  // A new name after names went takes an id no name has.
  build({{"/src/b.kav", {"Person", "Road"}}});
  EXPECT_EQ(record_data(compilation.dom(), "uniq_capture_map"),
            R"({"Person":2,"Place":1,"Road":5,"Town":4,"names":3})");

  // Without this record the store cannot tell which names a.kav makes, as the next build opens
  // b.kav alone.
  ser::delete_binary_data(compilation.blackboard.domain_database->twin_db().get(),
                          "uniq_source_captures");
  // Road is not made by b.kav any more, yet it keeps id 5: dropping names on incomplete knowledge
  // could remove one that a.kav still uses. The record is not written again, as it would lack
  // a.kav.
  build({{"/src/b.kav", {"Person"}}});
  EXPECT_EQ(record_data(compilation.dom(), "uniq_capture_map"),
            R"({"Person":2,"Place":1,"Road":5,"Town":4,"names":3})");
  EXPECT_EQ(record_data(compilation.twin(), "uniq_source_captures"), "(none)");
}

TEST(ResultStore, AnIncrementalBuildWithoutNewTokensKeepsTheEncoder) {
  Compilation compilation;
  {
    auto store = compilation.store();
    store->open("/s/a.kav");
    store->add_token(literal("New"));
    store->close("/s/a.kav");
    store->finalize();
  }
  compilation.open_database(false, 1700000000);
  {
    // The stored encoder is left as it was read: not optimised again.
    auto store = compilation.store();
    // The address serves as the test of identity: had finalize replaced the network by an
    // optimised one, the pointer compared below would differ. No source is opened in this build,
    // so the tokens of a.kav come from the twin.
    const fst::StdVectorFst* read_back = store->token_encoder->current_item()->network.get();
    store->finalize();
    EXPECT_EQ(store->token_encoder->current_item()->network.get(), read_back);
  }
  EXPECT_NE(record_data(compilation.dom(), "token_encoder"), "(none)");
  auto encoder = ser::get_fsm(compilation.blackboard.domain_database->domain_db(), "token_encoder");
  ASSERT_NE(encoder, nullptr);
  EXPECT_GT(encoder->NumStates(), 0);
}

// Build by build, the encoder holds the entries of the tokens the sources
// use as they are (those of a source the build did not visit as the twin
// records them), and its labels are those of these entries alone; a token
// that comes back gets its id and its entry again.
TEST(ResultStore, TheEncoderHoldsTheEntriesOfTheTokensTheSourcesUse) {
  Compilation compilation;
  // Each build: the tokens of the sources it visits.
  using Sources = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // The store is local to the call and is gone when it returns, so a caller can reopen the
  // database for the next build. The database itself stays open for the checks.
  const auto build = [&](const Sources& sources) {
    auto store = compilation.store();
    for (const auto& [source, words] : sources) {
      store->open(source);
      for (const std::string& word : words) store->add_token(literal(word));
      store->close(source);
    }
    store->finalize();
  };
  // Reads the stored record, not the store's own copy, and gives null when there is none; the two
  // helpers below treat null as an encoder without entries or labels.
  const auto encoder = [&] {
    return ser::get_fsm(compilation.blackboard.domain_database->domain_db(), "token_encoder");
  };
  // The ids of the encoder's entries, and whether a label has the text.
  const auto entries = [&] {
    const auto network = encoder();
    if (!network) return std::set<uint64_t>();
    return token_encoder_entry_ids(*network, *network->InputSymbols());
  };
  const auto has_label = [&](const std::string& text) {
    const auto network = encoder();
    return network && network->InputSymbols()->Find(text) != fst::kNoSymbol;
  };

  // Ids are given in the order of adding: New 1, York 2, Paris 3. The twin keeps the ids per
  // source, which later builds need for sources they do not open.
  build({{"/s/a.kav", {"New", "York"}}, {"/s/b.kav", {"Paris"}}});
  EXPECT_EQ(entries(), (std::set<uint64_t>{1, 2, 3}));
  EXPECT_EQ(record_data(compilation.twin(), "uniq_source_tokens"),
            R"({"/s/a.kav":[1,2],"/s/b.kav":[3]})");

  compilation.open_database(false, 1700000000);
  // York leaves with a.kav's new text, and its label "Y" with it. Paris, id 3, stays through the
  // twin's record of b.kav, which this build does not visit.
  build({{"/s/a.kav", {"New"}}});
  EXPECT_EQ(entries(), (std::set<uint64_t>{1, 3}));
  EXPECT_FALSE(has_label("Y"));
  EXPECT_TRUE(has_label("P"));

  compilation.open_database(false, 1700000000);
  // The roles change: New now comes from the twin's record of a.kav, York returns with its old id
  // 2, and Paris goes.
  build({{"/s/b.kav", {"York"}}});
  EXPECT_EQ(entries(), (std::set<uint64_t>{1, 2}));
  EXPECT_TRUE(has_label("Y"));
  EXPECT_FALSE(has_label("P"));
  // Unlike the capture map, the token map keeps names that are out of use and is not renumbered.
  // That is how a returning token gets its old id.
  EXPECT_EQ(record_data(compilation.dom(), "uniq_token_map"),
            R"({"lNewl":1,"lParisl":3,"lYorkl":2})");

  // No token left: no encoder, as a full build of such sources writes none.
  compilation.open_database(false, 1700000000);
  // Opening and closing a source without adding a word is enough to empty its token list.
  build({{"/s/a.kav", {}}, {"/s/b.kav", {}}});
  EXPECT_EQ(record_data(compilation.dom(), "token_encoder"), "(none)");
  compilation.open_database(false, 1700000000);
  // Paris gets id 3 again although the build before left no encoder, since the id lives in the
  // token map.
  build({{"/s/a.kav", {"Paris"}}});
  EXPECT_EQ(entries(), (std::set<uint64_t>{3}));
}

// The rule records of the open source go, and only those: "_" and "%" in
// the key stand for themselves.
// In an incremental build (a full build's new database holds no rules of
// a source before it is collected, and is not searched for them).
TEST(ResultStore, CollectDropsTheOldRulesOfItsSourceOnly) {
  Compilation compilation;
  compilation.open_database(false, 0);
  auto store = compilation.store();
  const auto& db = compilation.blackboard.domain_database->domain_db();
  // Near misses of the key "1_a.kav_": a longer number, another character where a pattern would
  // let "_" match, extra text after the name, and another number with "%" in the name. The last
  // entry is no rule record at all.
  const std::vector<std::string> kept = {
      "rule_$DAZ:11_a.kav__l007_rule:X{lxl}",  "rule_$DAZ:1xa.kav__l007_rule:X{lxl}",
      "rule_$DAZ:1_a.kav_x_l007_rule:X{lxl}", "rule_$DAZ:0_a%kav__l001_rule:X{lxl}",
      "uniq_token_map"};
  // These carry the key itself and must go whatever surrounds it: a namespace before it, another
  // line or id after it, rule and bitset records alike.
  const std::vector<std::string> dropped = {"rule_ns_$DAZ:1_a.kav__l007_rule:X{lxl}",
                                            "bitset_ns_$DAZ:1_a.kav__l007_rule:X{lxl}",
                                            "rule_$DAZ:1_a.kav__l012_G-1_rule:Y{lyl}"};
  // Planted after the store was made, and that order matters: a new store reads uniq_token_map,
  // and the text "x" is not a table.
  for (const auto& name : kept) put(db, name, "x");
  for (const auto& name : dropped) put(db, name, "x");
  // Takes number 0, so that a.kav gets the number 1 used in the planted names.
  store->open("/s/zero.kav");
  store->open("/s/a.kav");
  ASSERT_EQ(store->source_key, "1_a.kav_");
  // An empty root adds no rules, so the database changes only by what collect drops for the open
  // source.
  store->collect(ast::node::Root());
  for (const auto& name : kept) EXPECT_TRUE(ser::has_binary_data(db.get(), name)) << name;
  for (const auto& name : dropped) EXPECT_FALSE(ser::has_binary_data(db.get(), name)) << name;
}

TEST(ResultStore, AStoredTableThatDoesNotReadStopsTheBuild) {
  struct Case {
    const char* record;
    bool twin;
    const char* data;
    const char* message;
  };
  // The first four are valid JSON of the wrong shape, at the top level or further in; the store
  // puts the table's name before the library's message. The encoder is not JSON and has a message
  // of its own.
  const Case cases[] = {
      {"uniq_token_map", false, "[1,2]",
       "The stored table \"uniq_token_map\" does not read: [json.exception.type_error.302] type "
       "must be object, but is array"},
      {"uniq_concept_map", false, R"({"a":"x"})",
       "The stored table \"uniq_concept_map\" does not read: [json.exception.type_error.302] type "
       "must be number, but is string"},
      {"uniq_id_2_filename_map", true, R"({"a":1})",
       "The stored table \"uniq_id_2_filename_map\" does not read: "
       "[json.exception.type_error.302] type must be string, but is number"},
      {"uniq_concept_definitions", false, R"({"A":[1]})",
       "The stored table \"uniq_concept_definitions\" does not read: "
       "[json.exception.type_error.302] type must be array, but is number"},
      {"token_encoder", false, "garbage", "The stored token encoder does not read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Compilation compilation;
    compilation.open_database(true);
    const auto& database = *compilation.blackboard.domain_database;
    // The record is planted between opening the database and making the store, because making the
    // store is what reads the tables and throws.
    put(c.twin ? database.twin_db() : database.domain_db(), c.record, c.data);
    EXPECT_EQ(zel::testing::message_of([&] { compilation.store(); }), c.message);
  }
  Compilation compilation;
  compilation.open_database(true);
  // Text that is not JSON at all takes another way out: the library's parse_error reaches the
  // caller as it is, without the table's name.
  put(compilation.blackboard.domain_database->domain_db(), "uniq_capture_map", "not json");
  EXPECT_THROW(compilation.store(), nlohmann::json::parse_error);
}

TEST(ResultStore, TheStatementPassWalksNamespacesAndChains) {
  Compilation compilation;
  auto store = compilation.store();
  ast::node::AnnotationDefinition on;
  on.names = "Person";
  // The tree is built from the inside out, because push_back copies: a statement added to the
  // chain after this would not show up in the namespace or the root.
  ast::node::PriorityGroup chain;
  chain.statements.push_back(on);
  ast::node::Namespace name_space;
  name_space.name = "people";
  name_space.statements.push_back(chain);
  ast::node::Root root;
  root.statements.push_back(name_space);
  // Three empty statements of other kinds follow, which the pass has to get through without an
  // error.
  root.statements.push_back(ast::node::Variable());
  root.statements.push_back(ast::node::StatementDecorator());
  root.statements.push_back(ast::node::Instance());
  store->open("/s/a.kav");
  store->collect(root);
  EXPECT_EQ(store->concept_definitions.count("Person"), 1u);
  // The walk entered a namespace and a chain and must leave both again. A leftover name or group
  // id would end up in the record names of later rules.
  EXPECT_TRUE(store->namespaces.empty());
  EXPECT_TRUE(store->group_id.empty());

  store->set_group_id();
  const std::string first = store->group_id;
  EXPECT_EQ(first.size(), 36u);
  // A second call replaces the id, so two chains in one source do not share theirs.
  store->set_group_id();
  EXPECT_NE(store->group_id, first);
}

TEST(ResultStore, TheFactoryMakesAResultStore) {
  Compilation compilation;
  compilation.open_database(true);
  auto builder = get_visitor_builder(compilation.blackboard);
  // The pointer form of the cast gives null for another type, so the check fails cleanly; the
  // reference casts below would throw instead. The timestamp is -1 here, where the database was
  // opened without a time.
  EXPECT_NE(dynamic_cast<ResultStore*>(builder.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ResultStore&>(*builder).filename(), compilation.dom());
  EXPECT_EQ(dynamic_cast<ResultStore&>(*builder).timestamp(), -1);
}

using testing::Compilation;
using testing::parsed_rule;

// Starts each test with a fresh build and store and with people.kav open as source 0, so that
// rules can be added at once. The helpers look into the domain database, where add_rule writes its
// records directly.
class RuleRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    store = compilation.store();
    store->open("/data/rules/people.kav");  // source key "0_people.kav_"
  }

  // The rule parsed from `source`, numbered and stored.
  ast::node::Rule add(const std::string& source) {
    // The rule is returned with the ids that parsing gave it; the tests need them to work out the
    // expected record names with make_id.
    ast::node::Rule rule = parsed_rule(compilation, *store, source);
    store->add_rule(rule);
    return rule;
  }

  // Keeps the rule and bitset records and leaves out the tables. The names come sorted, so bitset
  // records stand before rule records.
  std::vector<std::string> rule_records() const {
    std::vector<std::string> names;
    for (const std::string& name : testing::record_names(compilation.dom())) {
      if (name.rfind("rule_", 0) == 0 || name.rfind("bitset_", 0) == 0) names.push_back(name);
    }
    return names;
  }

  std::string attributes(const std::string& record) {
    return afst::serialization::get_fsm_attr(store->database->domain_db(), record).first;
  }

  // Declared before the store so that it is destroyed after it.
  Compilation compilation;
  std::unique_ptr<ResultStore> store;
};

TEST_F(RuleRecords, IdTextAndRuleAttributes) {
  const ast::node::Rule rule = add("\n\n\n\n\n\nrule:{ <\"a\"> { <\"b\"> } = Inner City } = Xx;");
  const std::string id = "$DAZ:0_people.kav__l007_" + make_id(rule);
  EXPECT_THAT(rule_records(), ElementsAre("bitset_" + id, "rule_" + id));
  const auto& inner = boost::get<ast::node::RuleCapture>(rule.capture.nodes[1]);
  const auto& city = boost::get<ast::node::RuleConcept>(rule.capture.nodes[2]);
  // The set puts the two capture ids in ascending order, as the attribute lists them, whichever of
  // the two was numbered first.
  const std::set<uint32_t> captures{rule.capture.id, inner.id};
  std::ostringstream expected;
  expected << "captures=" << *captures.begin() << ',' << *captures.rbegin()
           << ";groups=" << city.id << ";;debug_info=data/rules/people.kav:7;rt=2;order=0";
  EXPECT_EQ(attributes("rule_" + id), expected.str());
  // 268435457 is 0x10000001, that is 0x10000000 combined with token id 1, the rule's first token.
  // The token inside the inner capture adds no label.
  EXPECT_EQ(attributes("bitset_" + id), "{\"tlb\":[268435457]}");
}

TEST_F(RuleRecords, TopLevelLabelsAndType) {
  // A negated token in first place gives an empty label list; the token after it is not taken
  // instead.
  const ast::node::Rule negated = add("rule:{ !(<\"a\">) <\"b\"> } = Xx;");
  const std::string negated_id = "$DAZ:0_people.kav__l001_" + make_id(negated);
  EXPECT_EQ(attributes("bitset_" + negated_id), "{\"tlb\":[]}");
  EXPECT_THAT(attributes("rule_" + negated_id), ::testing::EndsWith(";rt=1;order=0"));
  // The empty token has no id to add; its label is 0x90000000 in decimal.
  const ast::node::Rule any = add("\nrule:{ <> <\"b\"> } = Xx;");
  EXPECT_EQ(attributes("bitset_$DAZ:0_people.kav__l002_" + make_id(any)),
            "{\"tlb\":[2415919104]}");
  // Both alternatives can begin a match, so both give a label. The operator between them is a node
  // too, hence index 2 for the second token; the check accepts either order.
  const ast::node::Rule choice = add("\n\nrule:{ (<\"a\"> | <\"c\">) <\"b\"> } = Xx;");
  const auto& group = boost::get<ast::node::RuleGroup>(choice.capture.nodes[0]);
  const uint32_t a = 0x10000000u | boost::get<ast::node::RuleToken>(group.nodes[0]).id;
  const uint32_t c = 0x10000000u | boost::get<ast::node::RuleToken>(group.nodes[2]).id;
  const std::string tlb = attributes("bitset_$DAZ:0_people.kav__l003_" + make_id(choice));
  EXPECT_TRUE(tlb == "{\"tlb\":[" + std::to_string(a) + "," + std::to_string(c) + "]}" ||
              tlb == "{\"tlb\":[" + std::to_string(c) + "," + std::to_string(a) + "]}")
      << tlb;
}

TEST_F(RuleRecords, NamespacesLongLinesAndRepeats) {
  // Names are pushed from the outside in and stand before the source key in that order, which
  // gives "aa_bb_".
  store->push_namespace("aa");
  store->push_namespace("bb");
  ast::node::Rule rule = parsed_rule(compilation, *store, "rule:{ <\"a\"> } = Xx;");
  // Set by hand instead of parsing over a thousand line breaks. It must come before make_id and
  // add_rule. Three digits are the least width, not a limit, so the name has l1234.
  rule.line = 1234;
  store->add_rule(rule);
  // The same rule on the same line outside a chain is stored once.
  store->add_rule(rule);
  const std::string id = "aa_bb_$DAZ:0_people.kav__l1234_" + make_id(rule);
  EXPECT_THAT(rule_records(), ElementsAre("bitset_" + id, "rule_" + id));
  EXPECT_EQ(store->rule_ids.size(), 1u);
  EXPECT_EQ(store->rule_ids.at(id).id, 1u);
}

TEST_F(RuleRecords, IdenticalRulesInAChainGiveTwoPairs) {
  // With a group id set, the same rule added twice is kept twice, unlike outside a chain. The id
  // enters the record name, and what follows it differs from rule to rule.
  store->set_group_id();
  const ast::node::Rule rule = parsed_rule(compilation, *store, "rule:{ <\"a\"> } = Xx;");
  store->add_rule(rule);
  store->add_rule(rule);
  const std::vector<std::string> names = rule_records();
  // Two bitset records sort first, so the rule records are at 2 and 3.
  ASSERT_EQ(names.size(), 4u);
  const std::string chain = "rule_$DAZ:0_people.kav__l001_$GRUUID:" + store->group_id + "-";
  EXPECT_EQ(names[2].rfind(chain, 0), 0u) << names[2];
  EXPECT_EQ(names[3].rfind(chain, 0), 0u) << names[3];
  EXPECT_NE(names[2], names[3]);
  EXPECT_EQ(store->rule_ids.size(), 2u);
}

// The rules of a source are counted in the order they are met, which is
// their order in the text; the count begins anew with every source.
TEST_F(RuleRecords, EachRuleHasItsPlaceInItsSource) {
  const ast::node::Rule first = add("\nrule:{ <\"a\"> } = Place;");
  const ast::node::Rule second = add("\nrule:{ <\"b\"> } = City;");
  store->open("/data/rules/other.kav");
  const ast::node::Rule other = add("rule:{ <\"c\"> } = Xx;");
  EXPECT_THAT(attributes("rule_$DAZ:0_people.kav__l002_" + make_id(first)),
              ::testing::EndsWith(";order=0"));
  EXPECT_THAT(attributes("rule_$DAZ:0_people.kav__l002_" + make_id(second)),
              ::testing::EndsWith(";order=1"));
  EXPECT_THAT(attributes("rule_$DAZ:1_other.kav__l001_" + make_id(other)),
              ::testing::EndsWith(";order=0"));
}

// The record "source_order" lists the sources' numbers by the twin's names
// of the sources, not by their numbers or the order they were opened in.
TEST(ResultStore, TheSourceOrderIsByTheSourcesNames) {
  Compilation compilation;
  auto store = compilation.store();
  // The comparison goes by character codes: the capital B comes before the small letters, and in
  // a.kav and a2.kav the dot comes before the 2.
  for (const char* path : {"/s/b.kav", "/s/a2.kav", "/s/B.kav", "/s/a.kav"}) {
    store->open(path);
    store->close(path);
  }
  store->finalize();
  // Numbers 0 b, 1 a2, 2 B, 3 a: by name B, a, a2, b.
  EXPECT_EQ(record_data(compilation.dom(), "source_order"), "[2,3,1,0]");
}

TEST_F(RuleRecords, AnUnknownOperatorStoresNothing) {
  ast::node::Rule rule = parsed_rule(compilation, *store, "rule:{ <\"a\"> <\"b\"> } = Xx;");
  ast::node::RuleOperator op;
  op.type = static_cast<ast::node::RuleOperator::Type>(8);
  // Goes between the two tokens, where an operator would stand. The cast gives it a value that
  // add_rule does not know.
  rule.capture.nodes.insert(rule.capture.nodes.begin() + 1, op);
  EXPECT_EQ(zel::testing::message_of([&] { store->add_rule(rule); }),
            "Rozoveved Parser: invalid operator.[8]");
  // The error must come before either record is written, so that a failed rule does not leave half
  // of its pair behind.
  EXPECT_TRUE(rule_records().empty());
}

}  // namespace
}  // namespace compiler
}  // namespace zel
