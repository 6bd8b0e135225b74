/*
 * Tests the store directly, for order, hiding, record counts and printing, and then the two rule
 * functions on a small document. The store tests build their entries by hand; the function tests
 * share a fixture that loads the document and applies a function concept found by its URI. There
 * the order of runs matters, since testing a memento does nothing until one has been set.
 */
#include "matcher/memento_store.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "matcher/rule_functions.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {
namespace {

std::string entries(const MementoStore& store, const std::string& key) {
  std::string out;
  // The lookup throws for a key that is absent, so this suits keys that still have entries.
  for (const MementoData& entry : store.mementos.at(key)) {
    out += std::to_string(entry.position) + ":" + entry.text + " ";
  }
  return out;
}

TEST(MementoStore, ALaterValueOfAKeyHidesAnEarlierOne) {
  MementoStore store;
  store.add("k", "x", 10);
  store.add("k", "y", 20);
  struct Case {
    const char* text;
    uint32_t position;
    bool holds;
  };
  // At 5 there is no entry to step back to and the first lies ahead, so nothing holds. At 15 the
  // step back reaches x. At 20 it reaches x and the scan goes on to y. At 30 it reaches y, which
  // hides x.
  const std::vector<Case> cases = {
      {"x", 5, false},  {"x", 10, true}, {"x", 15, true}, {"y", 15, false},
      {"x", 20, true},  {"y", 20, true}, {"x", 30, false}, {"y", 30, true},
      {"z", 30, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.has("k", c.text, c.position), c.holds)
        << c.text << " at " << c.position;
  }
  EXPECT_FALSE(store.has("other", "x", 30));
}

TEST(MementoStore, EntriesOfOnePositionNewestFirstAndNoDuplicates) {
  MementoStore store;
  store.add("k", "a", 10);
  store.add("k", "a", 10);
  store.add("k", "b", 10);
  store.add("k", "c", 5);
  store.add("k", "d", 30);
  // The repeated "a" adds a record instead of an entry, "b" goes in front of it at 10, and "c"
  // lands first although it was added later, because position comes before age.
  EXPECT_EQ(entries(store, "k"), "5:c 10:b 10:a 30:d ");
}

// Each add is a record that remove takes back: an entry two calls recorded
// stays until both are taken back, and hides an earlier value meanwhile.
TEST(MementoStore, AnEntryGoesWithItsLastRecord) {
  MementoStore store;
  store.add("k", "x", 10);
  store.add("k", "y", 20);
  store.add("k", "y", 20);
  store.add("k", "z", 20);
  // Takes back one of the two records of y, so the entry stays. The list is now x, z, y, and a
  // test at 30 steps back to y.
  store.remove("k", "y", 20);
  EXPECT_TRUE(store.has("k", "y", 30));
  EXPECT_FALSE(store.has("k", "x", 30));
  store.remove("k", "y", 20);
  EXPECT_FALSE(store.has("k", "y", 30));
  EXPECT_EQ(entries(store, "k"), "10:x 20:z ");
  // Taking back what is not there changes nothing: y has no record left, and x is at 10, not 11.
  store.remove("k", "y", 20);
  store.remove("k", "x", 11);
  EXPECT_EQ(entries(store, "k"), "10:x 20:z ");
  store.remove("k", "z", 20);
  store.remove("k", "x", 10);
  // Counting is used for the check because indexing the map would create the key again.
  EXPECT_EQ(store.mementos.count("k"), 0u);
  EXPECT_FALSE(store.has("k", "x", 30));
}

TEST(MementoStore, PrintMementoInfoListsKeysInOrderWithTheirEntries) {
  MementoStore store;
  store.add("topic", "sport", 10);
  store.add("topic", "golf", 10);
  store.add("lang", "en", 3);
  // Indexing creates a key without entries, which prints as its key line alone.
  store.mementos["empty"];
  EXPECT_EQ(zel::testing::logged_by(wlog::kRuntimeId, [&] { print_memento_info(store); }),
            "key:empty\n"
            "key:lang\n"
            "location:3 value:en\n"
            "key:topic\n"
            "location:10 value:golf\n"
            "location:10 value:sport\n");
}

TEST(MementoStore, TheTwoOrdersOfEntries) {
  const MementoData early_b{5, "b"};
  const MementoData late_a{9, "a"};
  EXPECT_TRUE(sort_function(early_b, late_a));
  EXPECT_FALSE(sort_function(late_a, early_b));
  // Each order ignores the other field: "a" precedes "b" although its position is later, and two
  // equal texts at different positions are equivalent.
  EXPECT_TRUE(eqange_range_function(late_a, early_b));
  EXPECT_FALSE(eqange_range_function(early_b, late_a));
  EXPECT_FALSE(eqange_range_function(early_b, MementoData{1, "b"}));
}

// Holds one document with a setting concept and two testing ones, the first asking for the topic
// that is set and the second for another.
class MementoFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    blackboard = testing::make_blackboard();
    document = testing::build_document(
        "t1 [kav::set_memento{topic=sport;lang=en} t2] t3 "
        "[kav::has_memento{concept=Sport;topic=sport} t4] "
        "[kav::has_memento{concept=Art;topic=art} t5] t6");
    testing::load_document(*blackboard, document);
  }

  void run(const std::string& uri, int n = 1) {
    Concept* function = testing::find_concept(*document.sentences, uri, n);
    // A failed assertion here leaves this helper, not the test that called it; it keeps a null
    // concept from being applied.
    ASSERT_NE(function, nullptr);
    apply_function(*blackboard, runtime::Context(blackboard.get(), function));
  }

  std::unique_ptr<Blackboard> blackboard;
  testing::TestDocument document;
};

TEST_F(MementoFunctions, HasMementoInsertsItsConceptWhenEveryTestHolds) {
  // Before the first set_memento there is no store: nothing happens.
  run("kav::has_memento");
  EXPECT_EQ(blackboard->memento_store, nullptr);
  EXPECT_EQ(testing::find_concept(*document.sentences, "Sport"), nullptr);

  run("kav::set_memento");
  ASSERT_NE(blackboard->memento_store, nullptr);
  // Every key counts, "concept" included, at the function concept's begin.
  EXPECT_TRUE(blackboard->memento_store->has("topic", "sport", 3));
  EXPECT_TRUE(blackboard->memento_store->has("lang", "en", 3));

  run("kav::has_memento", 1);
  // The last topic before this concept is still "sport", so the test for "art" fails and no Art
  // appears in the dump below.
  run("kav::has_memento", 2);
  // The inserted Sport covers the same range as the function concept that asked for it, so both
  // close at one end annotation.
  EXPECT_EQ(testing::dump(*document.sentences, testing::kDumpFlags),
            "[Sentence t1 [kav::set_memento t2 ]kav::set_memento t3 "
            "[Sport!import [kav::has_memento t4 ]Sport,kav::has_memento "
            "[kav::has_memento t5 ]kav::has_memento t6 ]Sentence $");
  EXPECT_TRUE(testing::find_concept(*document.sentences, "Sport")
                  ->flags.test(kImport));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
