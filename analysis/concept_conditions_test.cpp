/*
 * Checks what happens to a concept after it is placed, by inserting concepts into small built
 * documents instead of calling the steps directly. The fixture builds the document from a line of
 * tokens, an insertion runs the steps, and the tests then read the concept's flags and attributes,
 * a dump of the whole list, the log or the queue of delayed functions. Because the whole insertion
 * runs, the tests also fix which steps a refusal prevents. Table tests load the document again for
 * each case, so concepts of one case are not counted in the next.
 */
#include "analysis/concept_conditions.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/concept_fixture_testutil.h"
#include "analysis/concept_insertion.h"
#include "analysis/document_testutil.h"
#include "domain/concept_records.h"
#include "domain/domain_facade.h"
#include "language/runtime_log_testutil.h"
#include "matcher/marker_attributes.h"
#include "matcher/memento_store.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {
namespace {

using testing::dump;
using testing::find_concept;
using testing::find_token;
using testing::kDumpAttributes;
using testing::kDumpFlags;

using AfterInsertion = testing::ConceptFixture;

TEST_F(AfterInsertion, ThePartOfSpeechFilter) {
  // `first` and `last` are the texts of the first and last tokens covered, both inside the range.
  struct Case {
    const char* attributes;
    const char* first;
    const char* last;
    bool passes;
  };
  // From "the" to "Paris" the sequence is "DetProp". "/Prop/" fails there because a pattern must
  // match the whole of it, while "Det Prop" equals it once the blank is dropped. Two "pos" values
  // are alternatives: for Paris alone, "Nn" fails but "Prop" passes.
  const std::vector<Case> cases = {
      {"@pos=Prop", "Paris", "Paris", true},
      {"@pos=Prop", "city", "city", false},
      // The sequence holds the parts of speech up to their first "-".
      {"@pos=Prop-Std", "Paris", "Paris", false},
      {"@pos=/Det(Prop)+/", "the", "Paris", true},
      {"@pos=/Prop/", "the", "Paris", false},
      {"@pos=/D[a-z]+Prop/", "the", "Paris", true},
      {"@pos=Det Prop", "the", "Paris", true},
      {"@pos=Nn;pos=Prop", "Paris", "Paris", true},
      {"@pos=Nn;pos=Adj", "Paris", "Paris", false},
      // A token without readings adds nothing.
      {"@pos=Nn", "bare", "city", true},
      {"", "city", "city", true},
  };
  // By the text, and as a rule's match inserts: with the pairs its rule
  // read once, whose pos values carry their tests.
  for (const bool read : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.attributes) + " over " + c.first + ".." + c.last +
                   (read ? " read by the rule" : ""));
      load("the/Det Paris/Prop-Std bare city/Nn-Sg");
      Concept* added = nullptr;
      if (read) {
        // `reading` refers into `markers`, which must therefore live until the insertion is done.
        matcher::MarkerAttributes markers(1);
        const matcher::MarkerReading& reading = markers.get(0, c.attributes, nullptr);
        Token* from = find_token(*document.sentences, c.first);
        Token* to = find_token(*document.sentences, c.last);
        // The end given here is the annotation after the last covered token, so the range is the
        // one add() makes from the same two texts.
        added = blackboard->collector->insert_read(from, to->next, "Place", c.attributes,
                                                   reading.pairs, nullptr, "rule_1");
      } else {
        added = add("Place", c.first, c.last, c.attributes);
      }
      // A refused concept stays in the list, deleted, and the insertion
      // gives null for it, so that its match makes no captures.
      EXPECT_EQ(added != nullptr, c.passes);
      // Looked up in the list, since `added` is null for a refused concept and could not show its
      // flag.
      Concept* place = find_concept(*document.sentences, "Place");
      ASSERT_NE(place, nullptr);
      EXPECT_EQ(!place->deleted(), c.passes);
      // The attribute goes whether the test passed or failed.
      EXPECT_FALSE(place->has_attribute("pos"));
    }
  }
}

TEST_F(AfterInsertion, AFailedPartOfSpeechFilterEndsTheInsertion) {
  load("the/Det Paris/Prop-Std");
  // Had the definition been applied, a "Marker" concept would stand in the dump.
  domain()->concept_definitions["Place"].functions.emplace_back(
      "Marker", std::vector<std::pair<std::string, std::string>>{});
  add("Place", "Paris", "Paris", "@pos=Nn;_condition=k=v");
  // Neither the definition nor the condition ran.
  EXPECT_EQ(dumped(),
            "[Sentence the [Place{_condition=k=v}!deleted Paris ]Place,Sentence $");
}

// A pos pattern that does not compile fails that concept alone: it passes
// nothing, is logged with the concept, and the analysis goes on.
TEST_F(AfterInsertion, AnInvalidPartOfSpeechPatternPassesNothingAndIsLogged) {
  load("the/Det Paris/Prop-Std");
  Token* paris = find_token(*document.sentences, "Paris");
  // Created before the insertion, so that the refusal is logged while the lines are being
  // collected.
  testing::RuntimeLog log;
  // Declared outside the macro, which runs its statement in a block of its own.
  Concept* place = nullptr;
  EXPECT_NO_THROW(place = (*blackboard->collector)(paris, paris->next, "Place", "@pos=/Prop(/",
                                                   nullptr, "r"));
  // Either sign of a refusal is accepted; what matters here is that the concept does not pass and
  // that nothing is thrown.
  EXPECT_TRUE(place == nullptr || place->deleted());
  bool logged = false;
  for (const std::string& line : log.lines()) {
    logged = logged || line.find("the pos value /Prop(/ of the concept Place does not compile "
                                 "and passes nothing") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(AfterInsertion, InheritingFromTheSameNameInside) {
  load("t1 t2 t3 t4 t5");
  add("Person", "t3", "t3", "@gender=f;_rule=inner;name=Ann");
  add("Person", "t4", "t4", "@gender=m");
  // Inheritance is applied while the outer concept is inserted, so both inner ones must already be
  // there. The outer one starts at t2, before either of them.
  Concept* outer = add("Person", "t2", "t4", "@inherit=true");
  ASSERT_NE(outer, nullptr);
  // The concept nearest the end wins a key; "_" keys stay where they are.
  EXPECT_EQ(dump(*document.sentences, kDumpAttributes),
            "[Sentence t1 [Person{gender=m;name=Ann} t2 [Person{_rule=inner;"
            "gender=f;name=Ann} t3 ]Person [Person{gender=m} t4 ]Person,Person "
            "t5 ]Sentence $");
}

TEST_F(AfterInsertion, InheritingFromANamedConceptInside) {
  struct Case {
    const char* inherit;
    const char* expected;
  };
  // The live cities are Paris, then Lyon. "City[2]" gives both of Lyon's pairs and "City[2].name"
  // one of them; "City[3]" finds no third live city, "City[0]" does not match the pattern, and no
  // concept is named "Town".
  const std::vector<Case> cases = {
      {"City[2]", "name=Lyon;zip=69"},
      {"City[2].name", "name=Lyon"},
      {"City[1].zip", "zip=75"},
      {"City[3]", ""},
      {"City[0]", ""},
      {"Town[1]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inherit);
    load("t1 t2 t3 t4 t5");
    add("City", "t2", "t2", "@name=Paris;zip=75;_rule=a");
    add("City", "t3", "t3", "@name=Lyon;zip=69");
    Concept* dead = add("City", "t4", "t4", "@name=Nice");
    // Marked before the region is inserted. If this city still counted, "City[3]" would give
    // name=Nice.
    dead->flags.set(kDeleted);
    Concept* region = add("Region", "t2", "t4", std::string("@inherit=") + c.inherit);
    // Joins all own pairs in list order, so an "inherit" attribute left behind would show up in
    // the comparison too.
    std::string own;
    for (const Attribute& pair : region->attributes.own) {
      if (!own.empty()) own += ';';
      own += pair.first + '=' + to_string(pair.second);
    }
    EXPECT_EQ(own, c.expected);
  }
}

TEST_F(AfterInsertion, AnInheritValueThatDoesNotParseIsLoggedAndSkipped) {
  load("t1 t2 t3");
  add("City", "t2", "t2", "@name=Paris");
  testing::RuntimeLog log;
  // "City" has no number in brackets, so nothing is collected. The "inherit" attribute is removed
  // all the same, and the unrelated "keep" stays.
  Concept* region = add("Region", "t2", "t3", "@inherit=City;keep=1");
  EXPECT_EQ(dump(*document.sentences, kDumpAttributes),
            "[Sentence t1 [Region{keep=1} [City{name=Paris} t2 ]City t3 "
            "]Region,Sentence $");
  EXPECT_FALSE(region->deleted());
  EXPECT_TRUE(log.has("DEBUG", "Could not parse inherit attribute, check your rules"));
}

TEST_F(AfterInsertion, ConditionsAreTestedAgainstTheMementos) {
  struct Case {
    const char* attributes;
    bool store;
    bool holds;
  };
  // The first case has no memento store, so its condition fails whatever it asks; the last has no
  // store either but also no condition, and passes. With two conditions both must hold: lang=fr
  // fails although topic=sport holds.
  const std::vector<Case> cases = {
      {"@_condition=topic=sport", false, false},
      {"@_condition=topic=sport", true, true},
      {"@_condition=topic=art", true, false},
      {"@_condition=topic=sport;_condition=lang=en", true, true},
      {"@_condition=topic=sport;_condition=lang=fr", true, false},
      // A value without "=" cannot be tested.
      {"@_condition=topic", true, false},
      // The text after the first "=" is taken whole.
      {"@_condition=code=a=b", true, true},
      {"", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    load("t1 t2 t3");
    if (c.store) {
      blackboard->memento_store = std::make_shared<MementoStore>();
      // The mementos are added at position 0, ahead of t2, where the concept begins and its
      // conditions are tested.
      blackboard->memento_store->add("topic", "sport", 0);
      blackboard->memento_store->add("lang", "en", 0);
      blackboard->memento_store->add("code", "a=b", 0);
    }
    EXPECT_EQ(add("Match", "t2", "t3", c.attributes) != nullptr, c.holds);
    Concept* match = find_concept(*document.sentences, "Match");
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(!match->deleted(), c.holds);
    if (c.attributes[0] != '\0') {
      // Unlike "pos", the attribute stays on the concept, even on a refused one.
      EXPECT_TRUE(match->has_attribute("_condition"));
    }
  }
}

TEST_F(AfterInsertion, ADefinitionAddsAttributesAndInsertsFurtherConcepts) {
  load("t1 t2 t3 t4");
  auto facade = domain();
  ConceptDefinition& city = facade->concept_definitions["City"];
  city.attributes.add("kind", "place");
  // The action's value is written with its quotes, as in a rule; the dump shows it without them,
  // as level=2.
  city.functions.emplace_back(
      "Place", std::vector<std::pair<std::string, std::string>>{
                   {"level", "\"2\""}});
  // A definition of the further concept is applied in its turn.
  facade->concept_definitions["Place"].functions.emplace_back(
      "Location", std::vector<std::pair<std::string, std::string>>{});
  // One insertion makes three concepts: City gains kind=place, its action inserts Place over t2
  // and t3, and the definition of Place inserts Location over the same tokens. In the dump each
  // new concept stands before the one that caused it.
  Concept* inserted = add("City", "t2", "t3", "@name=Paris");
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(dumped(),
            "[Sentence t1 [Location [Place{level=2} [City{kind=place;name=Paris} "
            "t2 t3 ]Location,Place,City t4 ]Sentence $");

  // Inserting the same concept again updates it and applies no definition.
  EXPECT_EQ(add("City", "t2", "t3"), inserted);
  // The second insertion brought no attributes, yet name=Paris is kept, and neither Place nor
  // Location appears twice.
  EXPECT_EQ(dumped(),
            "[Sentence t1 [Location [Place{level=2} [City{kind=place;name=Paris} "
            "t2 t3 ]Location,Place,City t4 ]Sentence $");
}

TEST_F(AfterInsertion, ADefinitionQueuesPushAttWithItsArgumentsAndSkipsInherit) {
  load("t1 t2 t3");
  auto facade = domain();
  ConceptDefinition& city = facade->concept_definitions["City"];
  // The skipped action comes first, so the test also shows that skipping it does not end the run
  // of actions.
  city.functions.emplace_back(
      "kav::inherit", std::vector<std::pair<std::string, std::string>>{
                          {"from", "Town"}});
  city.functions.emplace_back(
      "kav::push_att", std::vector<std::pair<std::string, std::string>>{
                           {"from", "City"}, {"to", "Region"}});
  Concept* inserted = add("City", "t2", "t2");
  // The function waits in the queue instead of running at once. An assertion is needed here, since
  // the next line reads the first entry.
  ASSERT_EQ(blackboard->delayed_functions.size(), 1u);
  const runtime::Context& queued = blackboard->delayed_functions[0].second;
  EXPECT_EQ(queued.name, "kav::push_att");
  EXPECT_EQ(queued.concept_annotation, inserted);
  // Must stop the test when there are no arguments, because the optional is dereferenced next.
  ASSERT_TRUE(queued.arguments.has_value());
  EXPECT_EQ(*queued.arguments,
            (runtime::Context::Arguments{{"from", "City"}, {"to", "Region"}}));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
