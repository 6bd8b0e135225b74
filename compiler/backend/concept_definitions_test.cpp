/*
 * Tests how on statements are merged, warned of, stored and turned into captures. The first
 * fixture hands statements built by hand straight to a result store and reads back its merged view
 * and the diagnostics. The second runs whole builds from source text over one domain pair and
 * checks what is on disk afterwards, so that each build starts from the records the one before it
 * left.
 */
#include "compiler/backend/concept_definitions.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error_message_testutil.h"
#include "base/logging.h"
#include "compiler/backend/result_store.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/source_parser.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::AnnotationDefinition;
using ast::node::AttributeValue;
using testing::call;
using testing::Compilation;
using testing::record_data;

// Takes the names as the raw text of a statement, commas and blanks included, because the
// splitting is part of what is tested. The line is what the expected diagnostics show; tests that
// do not look at it leave the default.
AnnotationDefinition on(const std::string& names,
                        std::vector<std::pair<std::string, AttributeValue>> attributes,
                        int line = 3) {
  AnnotationDefinition statement;
  statement.names = names;
  statement.attributes = std::move(attributes);
  statement.line = line;
  return statement;
}

// The diagnostics of the source as "type line: message".
std::vector<std::string> diagnostics(const std::string& source) {
  // A source with no diagnostics gives an empty list, so a test can expect emptiness without
  // knowing whether the source has a sink.
  std::vector<std::string> lines;
  auto& store = results::sinks();
  auto found = store.find(source);
  if (found == store.end()) return lines;
  for (const DiagnosticsInfo& info : found->second) {
    lines.push_back(diagnostic_type_to_string(info) + " " + std::to_string(info.line) + ": " +
                    info.message);
  }
  return lines;
}

// The keys and value names of an entry, "key=name" joined by " ".
std::string entry(const ResultStore& store, const std::string& name) {
  std::string text;
  // The settings are printed in list order, which lets the tests check that added ones come last.
  // An attribute list prints as "<T>" and a call as its type name, so two different lists or calls
  // look the same here. A name that is not defined makes at() throw.
  for (const auto& [key, value] : store.concept_definitions.at(name)) {
    text += (text.empty() ? "" : " ") + key + "=" +
            boost::apply_visitor(attribute_to_string(), value);
  }
  return text;
}

// Shared by several tests so that repeating one of them gives an equal value, which the merge must
// recognise as a duplicate.
const AttributeValue kScopeS = std::string("S");
const AttributeValue kCollectionX = AttributeList{{"kind", "\"x\""}};
const AttributeValue kTriggerT = call("plugin::m::t");

class ConceptDefinitionsTest : public ::testing::Test {
 protected:
  // Diagnostics are filed under the blackboard's source name, so the tests read them back as
  // "a.kav".
  void SetUp() override { compilation.blackboard.set_source_filename("a.kav"); }
  Compilation compilation;
};

TEST_F(ConceptDefinitionsTest, OneStatementForSeveralNamesGivesEachTheSameList) {
  auto store = compilation.store();
  // The blanks around the names are trimmed, and the comma at the end makes no third, empty name.
  store->add_concept_definition(on(" Ax , Bx,", {{"scope", kScopeS}, {"attributes", kCollectionX}}));
  EXPECT_EQ(store->concept_definitions.size(), 2u);
  EXPECT_TRUE(store->concept_definitions.at("Ax") == store->concept_definitions.at("Bx"));
  EXPECT_EQ(entry(*store, "Ax"), "scope=S attributes=<T>");
  EXPECT_THAT(diagnostics("a.kav"), ::testing::IsEmpty());
}

TEST_F(ConceptDefinitionsTest, BadNamesAreReportedAndStoredAllTheSame) {
  auto store = compilation.store();
  store->add_concept_definition(on("Big Cat, X,Xy", {{"scope", kScopeS}}, 9));
  const std::string message =
      "error 9: Invalid annotation name, spaces are not allowed in the uri name or should be "
      "bigger then 1 in the on statement. Did you forgot a ',' ? ";
  EXPECT_THAT(diagnostics("a.kav"), ::testing::ElementsAre(message, message));
  EXPECT_EQ(store->concept_definitions.count("Big Cat"), 1u);
  EXPECT_EQ(store->concept_definitions.count("X"), 1u);
  EXPECT_EQ(store->concept_definitions.count("Xy"), 1u);
}

TEST_F(ConceptDefinitionsTest, ARedefinitionAddsWhatIsNewAfterTheFirstSettings) {
  auto store = compilation.store();
  store->add_concept_definition(on("Ax", {{"scope", kScopeS}, {"attributes", kCollectionX}}, 3));
  // The equal scope is dropped and the trigger is appended after the attributes.
  store->add_concept_definition(on("Ax", {{"scope", kScopeS}, {"trigger", kTriggerT}}, 8));
  store->add_concept_definition(on("Ax", {{"attributes", kCollectionX}}, 12));
  EXPECT_EQ(entry(*store, "Ax"),
            "scope=S attributes=<T> trigger=zel::compiler::ast::node::AssignCaptureGroup");
  // Full builds warn of every redefinition.
  EXPECT_THAT(diagnostics("a.kav"),
              ::testing::ElementsAre(
                  "warning 8: Redefinition off on statement, Merging 'on Ax { ... }",
                  "warning 12: Redefinition off on statement, Merging 'on Ax { ... }"));
}

// An incremental build's merged view holds the settings of every other
// source, those after the built one too: a redefinition is warned of by
// source order (by path), as a full build warns of it.
TEST_F(ConceptDefinitionsTest, IncrementalBuildsWarnOfRedefinitionsBySourceOrder) {
  // A full build comes first so that the second opening can be an incremental one over the same
  // databases.
  compilation.open_database(true);
  compilation.close_database();
  compilation.open_database(false, 1700000000);
  auto store = compilation.store();
  store->source_definitions["/d/b.kav"]["Ax"] = {{"scope", kScopeS}};
  // The merged view now knows "Ax" from b.kav before any statement of a.kav is added, which is the
  // case that must not cause a warning by itself.
  store->concept_definitions = merged_source_definitions(*store, nullptr);
  store->source_file = "/d/a.kav";
  compilation.blackboard.set_source_filename("/d/a.kav");
  store->add_concept_definition(on("Ax", {{"scope", kScopeS}}, 3));
  store->add_concept_definition(on("Ax", {{"trigger", kTriggerT}}, 8));
  EXPECT_THAT(diagnostics("/d/a.kav"), ::testing::ElementsAre(
                                           "warning 8: Redefinition off on statement, Merging 'on Ax { ... }"));
  // "/d/c.kav" sorts after both other sources, so its first statement for "Ax" is already a
  // redefinition.
  store->source_file = "/d/c.kav";
  compilation.blackboard.set_source_filename("/d/c.kav");
  store->add_concept_definition(on("Ax", {{"scope", kScopeS}}, 2));
  EXPECT_THAT(diagnostics("/d/c.kav"), ::testing::ElementsAre(
                                           "warning 2: Redefinition off on statement, Merging 'on Ax { ... }"));
  // The scope comes from b.kav through the merged view and the trigger from a.kav; the equal
  // scopes of a.kav and c.kav add nothing.
  EXPECT_EQ(entry(*store, "Ax"), "scope=S trigger=zel::compiler::ast::node::AssignCaptureGroup");
}

TEST_F(ConceptDefinitionsTest, ASecondScopeStopsTheBuildAfterTheRedefinitionIsReported) {
  auto store = compilation.store();
  store->add_concept_definition(on("Ax", {{"scope", kScopeS}}));
  // The second statement has scope "T" against "S", so the merge raises.
  EXPECT_EQ(zel::testing::message_of([&] {
              store->add_concept_definition(on("Ax", {{"scope", AttributeValue(std::string("T"))}}, 5));
            }),
            "The  'on Ax {scope= ...} statement has multiple different scope definitions.");
  EXPECT_THAT(diagnostics("a.kav"),
              ::testing::ElementsAre("warning 5: Redefinition off on statement, Merging 'on Ax { ... }"));
}

TEST_F(ConceptDefinitionsTest, NamesUsedInsideDefinitionsBecomeCaptures) {
  auto store = compilation.store();
  const std::vector<ast::node::AssignCaptureGroup> list = {call("kav::push_att"),
                                                          call("plugin::m::b")};
  // Three trigger settings in one statement are all kept, because the first statement for a name
  // is copied as it stands.
  store->add_concept_definition(on("Person", {{"scope", AttributeValue(std::string("names"))},
                                             {"trigger", AttributeValue(call("kav::filter"))},
                                             {"trigger", AttributeValue(list)},
                                             {"trigger", kTriggerT},
                                             {"attributes", kCollectionX}}));
  add_concept_definition_to_capture_groups(store.get(), store->concept_definitions);
  std::ostringstream captures;
  captures << store->capture_ids;
  // The numbers follow setting order: the scope text is 1, the list's second call 2 and the single
  // call 3. The two "kav::" names and the attribute list take no number.
  EXPECT_EQ(captures.str(), "1:names\n2:plugin::m::b\n3:plugin::m::t\n");
  EXPECT_EQ(store->concept_ids.size(), 3u);
  // The annotation being defined is not a name used inside its definition, so it does not become a
  // concept.
  EXPECT_EQ(store->concept_ids.count("Person"), 0u);
}

// Builds over one domain pair in which each build visits some sources of
// a domain: the stored definitions follow every source's current on
// statements.
class DefinitionBuilds : public ::testing::Test {
 protected:
  using Sources = std::vector<std::pair<std::string, std::string>>;

  // One build pass over the sources (path, text); the first is full.
  void build(const Sources& sources) {
    // Both arguments depend on first_, so it is cleared only after this call; later calls then
    // open the same databases for an incremental build.
    compilation.open_database(first_, first_ ? -1 : 1700000000);
    first_ = false;
    auto store = compilation.store();
    for (const auto& [path, text] : sources) {
      ParseResult parsed = parse_kavero_source(compilation.blackboard, text, path, nullptr);
      // ASSERT_TRUE returns from the function it stands in, which is why build returns void.
      ASSERT_TRUE(parsed.ok) << text;
      // Each source is opened, collected and closed in turn in the one store; finalize runs once
      // after the last of them.
      store->open(path);
      store->collect(parsed.root);
      store->close(path);
    }
    store->finalize();
    compilation.close_database();
  }

  // The stored definitions of the domain file, one "Name: key=value ..."
  // line per annotation.
  std::vector<std::string> stored() {
    // Reads the domain file anew instead of asking the store, so it sees what a finished build
    // wrote; call it after build has closed the database.
    auto db = afst::serialization::open_file_read(compilation.dom());
    const auto definitions =
        afst::serialization::get_object<AttributeCollectionMap>(db.get(), "uniq_concept_definitions");
    std::vector<std::string> lines;
    for (const auto& [name, settings] : definitions) {
      std::string line = name + ":";
      for (const auto& [key, value] : settings) line += " " + key + "=" + to_variant_string(value);
      lines.push_back(line);
    }
    return lines;
  }

  // One object for the whole test, so that successive builds share their files.
  Compilation compilation;

 private:
  bool first_ = true;
};

TEST_F(DefinitionBuilds, ARebuiltSourceReplacesItsOwnSettings) {
  // The two sources give "Person" different keys, so the merge appends b.kav's attributes after
  // a.kav's settings without a clash.
  build({{"/s/a.kav", "on Person :{ scope=\"sentence\", triggers=kav::filter@(a=\"b\") };"},
         {"/s/b.kav", "on Person :{ attributes=@(k=\"1\") };\non City :{ scope=\"sentence\" };"},
         {"/s/c.kav", "rule:{ <'q'> } = Qq;"}});
  const std::string call = "zel::compiler::ast::node::AssignCaptureGroup";
  EXPECT_THAT(stored(), ::testing::ElementsAre(
                            "City: scope=sentence",
                            "Person: scope=sentence trigger=" + call + " attributes=<T>"));
  EXPECT_NE(record_data(compilation.twin(), "uniq_source_definitions/s/a.kav"), "(none)");
  // c.kav has a rule but no on statement, and so leaves no record.
  EXPECT_EQ(record_data(compilation.twin(), "uniq_source_definitions/s/c.kav"), "(none)");

  // a.kav drops its trigger and changes its scope: no clash with its old
  // settings, the trigger is gone, b.kav's settings stay after a.kav's.
  build({{"/s/a.kav", "on Person :{ scope=\"paragraph\" };"}});
  // City stays although b.kav was not visited, because its settings come from b.kav's record in
  // the twin.
  EXPECT_THAT(stored(), ::testing::ElementsAre("City: scope=sentence",
                                               "Person: scope=paragraph attributes=<T>"));

  // b.kav alone: its settings still follow a.kav's.
  build({{"/s/b.kav", "on Person :{ attributes=@(k=\"2\") };"}});
  // City is gone, since b.kav no longer defines it. The list prints as "<T>" for either value of
  // k, so this shows the order and not the new value.
  EXPECT_THAT(stored(), ::testing::ElementsAre("Person: scope=paragraph attributes=<T>"));

  // a.kav without on statements takes its settings away.
  build({{"/s/a.kav", "rule:{ <'q'> } = Qq;"}});
  // Only b.kav's attributes are left: a.kav's scope went with its record, which the next check
  // finds deleted.
  EXPECT_THAT(stored(), ::testing::ElementsAre("Person: attributes=<T>"));
  EXPECT_EQ(record_data(compilation.twin(), "uniq_source_definitions/s/a.kav"), "(none)");
}

TEST_F(DefinitionBuilds, AnotherSourcesScopeStillStopsTheBuild) {
  build({{"/s/a.kav", "on Person :{ scope=\"sentence\" };"}});
  // The second build visits b.kav alone, so the scope "sentence" it clashes with can only come
  // from a.kav's stored record.
  EXPECT_EQ(zel::testing::message_of(
                [&] { build({{"/s/b.kav", "on Person :{ scope=\"paragraph\" };"}}); }),
            "The  'on Person {scope= ...} statement has multiple different scope definitions.");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
