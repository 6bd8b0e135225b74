/*
 * Runs the two document repairs on small documents written in the bracket notation of
 * build_document and compares what is left afterwards, mostly through dump. The entity tests look
 * at the readings of tokens, once through fix_entities directly and once through EntityRepairs,
 * whose memory between runs is the point of interest. The namespace test looks at concept flags,
 * because that repair marks concepts and leaves them in their lists. The tables of cases build a
 * new document for each case, since a repair changes the document it is given.
 */
#include "analysis/document_repairs.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/concept_fixture_testutil.h"
#include "analysis/document_testutil.h"
#include "domain/domain_facade.h"

namespace zel {
namespace kavero {
namespace {

using testing::build_document;
using testing::dump;
using testing::find_concept;
using testing::find_token;
using testing::kDumpFlags;
using testing::kDumpReadings;
using testing::TestDocument;

TEST(FixEntities, GuessedTokensOfEntitiesBecomeProperNouns) {
  // Zorb has four readings to show where the clearing starts: the first, without "guess", keeps
  // its property "a", the second is the first guess, the third has no guess but still loses "c",
  // and the fourth is rewritten like the second. The stem "zorb" of the third survives, because
  // only guessed readings get the literal as stem.
  TestDocument doc = build_document(
      "[City Quux/Nn-Sg:quux+guess|V:quux+x]"
      " [Person Mary/Prop-Std+first Zorb/Nn:zorb+a|Adj:zorb+guess+b|V:zorb+c|Nn:zorb+guess]"
      " [Organization [Street Blip/Nn:blip+guess]] plain/Adj:plain+guess\n"
      "[Company Yzz/Nn:yzz+guess] [Street Blop/Nn:blop+guess] [City Xyz/Nn:xyz+guess]");
  // The count runs over the whole document, so 2 picks the City around Xyz in the second sentence
  // and leaves the one around Quux live.
  find_concept(*doc.sentences, "City", 2)->flags.set(kDeleted);
  fix_entities(*doc.sentences);
  EXPECT_EQ(dump(*doc.sentences, kDumpReadings),
            // The first guessed reading and every later one lose their
            // properties; readings before it keep theirs.
            "[Sentence [City Quux/Prop-Std|V:quux ]City"
            " [Person Mary/Prop-Std+first Zorb/Nn:zorb+a|Prop-Std|V:zorb|Prop-Std ]Person"
            // A token inside another concept inside an entity is repaired
            // too; one outside every entity is not.
            " [Organization [Street Blip/Prop-Std ]Street,Organization"
            " plain/Adj+guess ]Sentence $\n"
            // Not an entity name, or a deleted entity: unchanged.
            "[Sentence [Company Yzz/Prop-Std ]Company [Street Blop/Nn:blop+guess ]Street"
            " [City Xyz/Nn:xyz+guess ]City,Sentence $");
  // Mary was given "Prop-Std" when the document was built, Quux got it from the repair. Equal ids
  // show that set_pos moves the id along with the text; the dump compares the text alone.
  const Token* quux = find_token(*doc.sentences, "Quux");
  EXPECT_EQ(quux->readings.front().pos_id(), find_token(*doc.sentences, "Mary")->readings.front().pos_id());
}

TEST(FixEntities, AConceptWithoutEndAnnotationIsPassedOver) {
  TestDocument doc = build_document("[City Quux/Nn:quux+guess]");
  // Only the pointer is cleared, the closing annotation stays in the sentence list. Without a
  // check for null, the walk over the tokens would have no stop but the end of the list.
  find_concept(*doc.sentences, "City")->end_annotation = nullptr;
  fix_entities(*doc.sentences);
  EXPECT_EQ(find_token(*doc.sentences, "Quux")->readings.front().pos(), "Nn");
}

// EntityRepairs leaves a walk out only while the document can hold no
// entity: a run after an entity appeared, however it appeared, repairs it.
class EntityRepairsRun : public testing::ConceptFixture {
 public:
  using ConceptFixture::add;
  using ConceptFixture::document;
  // Holds the end annotation that one case takes from its concept before the first run and gives
  // back before the second; unused by the other cases.
  EndAnnotation* kept_end = nullptr;
};

TEST_F(EntityRepairsRun, RepairsAnEntityThatAppearedSinceTheLastRun) {
  // In each case Quux must not be repairable at the first run and must be at the second: "before"
  // sets up the first state, "between" changes it to the second.
  struct Case {
    const char* name;
    const char* text;
    // Before the first run and between the two runs.
    std::function<void(EntityRepairsRun&)> before;
    std::function<void(EntityRepairsRun&)> between;
  } const cases[] = {
      {"an entity made by an insertion", "Quux/Nn:quux+guess Zorb/Nn:zorb+guess",
       [](EntityRepairsRun&) {},
       [](EntityRepairsRun& t) { t.add("Person", "Quux", "Quux"); }},
      {"a deleted entity revived", "[City Quux/Nn:quux+guess] Zorb/Nn:zorb+guess",
       [](EntityRepairsRun& t) { find_concept(*t.document.sentences, "City")->flags.set(kDeleted); },
       [](EntityRepairsRun& t) {
         // No concept is made here, so the count of made concepts stands still. The second walk
         // happens because the first one saw the deleted City and so did not record the document
         // as free of entities.
         find_concept(*t.document.sentences, "City")->flags.reset(kDeleted);
       }},
      {"an entity given its end annotation", "[City Quux/Nn:quux+guess] Zorb/Nn:zorb+guess",
       [](EntityRepairsRun& t) {
         // The first walk counts a concept as seen before it looks at its end annotation, so this
         // City also keeps the next run from being left out.
         Concept* city = find_concept(*t.document.sentences, "City");
         t.kept_end = city->end_annotation;
         city->end_annotation = nullptr;
       },
       [](EntityRepairsRun& t) {
         find_concept(*t.document.sentences, "City")->end_annotation = t.kept_end;
       }},
  };
  for (const Case& c : cases) {
    load(c.text);
    c.before(*this);
    // One object per document: what it remembers from its last walk says nothing about the next
    // case's document.
    EntityRepairs repairs;
    repairs.run(*document.sentences);
    // If the first run had already repaired the token, the check after the second run would prove
    // nothing.
    EXPECT_EQ(find_token(*document.sentences, "Quux")->readings.front().pos(), "Nn") << c.name;
    c.between(*this);
    repairs.run(*document.sentences);
    EXPECT_EQ(find_token(*document.sentences, "Quux")->readings.front().pos(), "Prop-Std")
        << c.name;
    // A token outside every entity is left as it was.
    EXPECT_EQ(find_token(*document.sentences, "Zorb")->readings.front().pos(), "Nn") << c.name;
  }
}

TEST(NamespaceActions, MarkTheListedConceptsDeleted) {
  // The Title lies inside a Person, so "cleanup" shows that each concept is judged by its own
  // name: both get the mark, and the Title would not get it from the Person around it.
  const std::string text =
      "[Person Ann/Prop] [City Rome/Prop] [Person [Title Dr/Nn] Bo/Prop]\n[Person Cy/Prop]";
  auto domain = std::make_shared<DomainFacade>("people");
  domain->namespace_actions["cleanup"].names = {"Person", "Title"};
  // An action that exists but lists no names must leave the document as it is, just like the name
  // "unknown", which has no action.
  domain->namespace_actions["nothing"].names = {};
  domain->namespace_actions["last"].names = {"City"};
  struct Case {
    std::string namespace_name;
    std::shared_ptr<DomainFacade> domain;
    std::string result;
  } const cases[] = {
      {"cleanup", domain,
       "[Sentence [Person!deleted Ann ]Person [City Rome ]City [Person!deleted [Title!deleted"
       " Dr ]Title Bo ]Person,Sentence $\n"
       "[Sentence [Person!deleted Cy ]Person,Sentence $"},
      {"last", domain,
       "[Sentence [Person Ann ]Person [City!deleted Rome ]City [Person [Title Dr ]Title Bo"
       " ]Person,Sentence $\n"
       "[Sentence [Person Cy ]Person,Sentence $"},
      {"nothing", domain,
       "[Sentence [Person Ann ]Person [City Rome ]City [Person [Title Dr ]Title Bo"
       " ]Person,Sentence $\n"
       "[Sentence [Person Cy ]Person,Sentence $"},
      {"unknown", domain,
       "[Sentence [Person Ann ]Person [City Rome ]City [Person [Title Dr ]Title Bo"
       " ]Person,Sentence $\n"
       "[Sentence [Person Cy ]Person,Sentence $"},
      {"cleanup", nullptr,
       "[Sentence [Person Ann ]Person [City Rome ]City [Person [Title Dr ]Title Bo"
       " ]Person,Sentence $\n"
       "[Sentence [Person Cy ]Person,Sentence $"},
  };
  for (const Case& c : cases) {
    // The deleted marks stay in the document, so a shared one would carry the result of "cleanup"
    // into the cases after it.
    std::unique_ptr<Blackboard> blackboard = testing::make_blackboard();
    testing::load_document(*blackboard, build_document(text));
    apply_namespace_actions(c.namespace_name, *blackboard, c.domain);
    EXPECT_EQ(dump(*blackboard->annotations, kDumpFlags), c.result) << c.namespace_name;
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
