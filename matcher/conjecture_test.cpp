/*
 * Plays the part of a rule engine on small documents: a test records concepts over token ranges,
 * lets apply_conjecture() mark the recorded texts elsewhere, and compares a dump of the result.
 * The fixture's blackboard holds both the sentences and the collector, so document() has to run
 * before the other helpers. Each further call of it starts over with no recorded texts, and
 * pointers to earlier tokens or concepts must not be used after it. Recording leaves other
 * occurrences of a text unmarked until apply_conjecture() runs.
 */
#include "matcher/conjecture.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "domain/lexicon_lookup.h"
#include "language/runtime_log_testutil.h"
#include "matcher/attribute_parser.h"

namespace zel {
namespace kavero {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using zel::testing::build_document;
using zel::testing::dump;
using zel::testing::RuntimeLog;

// A document (see build_document) on a blackboard with a conjecture
// collector; rules are played by calls of the collector over token ranges.
class ConjectureTest : public ::testing::Test {
 protected:
  // The assignment destroys the previous blackboard together with its collector, so a test can
  // call this in a loop without keys of one case reaching the next.
  void document(const std::string& text) {
    blackboard_ = zel::testing::make_blackboard();
    zel::testing::load_document(*blackboard_, build_document(text));
    blackboard_->conjector = create_conjecture_collector(*blackboard_);
  }

  // The tokens of the document, in order.
  std::vector<Token*> tokens() const {
    std::vector<Token*> result;
    for (Annotation* s : *blackboard_->annotations) {
      // Concepts lie in the same list as tokens and are passed over by the cast, so token indexes
      // stay the same after concepts are inserted.
      for (Annotation* a : annotation_cast<Sentence>(s)->annotations) {
        if (Token* t = annotation_cast<Token>(a)) result.push_back(t);
      }
    }
    return result;
  }

  // The collector's insertion over `count` tokens from token `first`.
  Concept* record(size_t first, size_t count, const std::string& uri,
                  const std::string& attributes = "") {
    const std::vector<Token*> all = tokens();
    // The end is exclusive: the annotation after the last token. `count` must be at least 1, and
    // at() raises on a range beyond the document.
    return (*blackboard_->conjector)(all.at(first), all.at(first + count - 1)->next, uri,
                                     attributes, nullptr, "rule");
  }

  conjecture::Conjector& collector() { return *blackboard_->conjector; }

  // The keys come in the order of the collector's entries, and the tests compare that order too:
  // "Smith's" stands before "Smiths" because the apostrophe sorts before the letter.
  std::vector<std::string> keys() const {
    std::vector<std::string> result;
    for (const auto& entry : blackboard_->conjector->entries) result.push_back(entry.first);
    return result;
  }

  // In the dump a concept's own attributes stand before the bar and those of its recorded store
  // after it; a concept that was not recorded has no bar.
  std::string concepts() const {
    return dump(*blackboard_->annotations, zel::testing::kDumpAttributes);
  }

  std::unique_ptr<Blackboard> blackboard_;
};

TEST_F(ConjectureTest, ATextIsSpreadAsWholeTokensWithTheSameCase) {
  // A newline starts a new sentence. The escaped space makes "New Yo" one token, followed by the
  // token "rk", so the third line begins with a near miss of the recorded text.
  document(
      "I love New York .\n"
      "new york and New Yorker\n"
      "New\\ Yo rk or New York !");
  RuntimeLog log;
  record(2, 2, "City", "@state=\"NY\"");
  apply_conjecture(*blackboard_);
  EXPECT_THAT(log.lines(), ElementsAre("TRACE [CONJECTURE]:      --  New York=City@l:state:NY;",
                                       "TRACE [CONJECTURE]:      -- store: s:state:NY;",
                                       "TRACE [CONJECTURE]:      -- concept:New York=City@s:state:NY;",
                                       "TRACE [CONJECTURE]: adding: New York=City s:state:NY;",
                                       "TRACE [CONJECTURE]: inplace: City7:s:state:NY;",
                                       "TRACE [CONJECTURE]: inplace: City55:s:state:NY;"));
  EXPECT_EQ(concepts(),
            "[Sentence I love [City{|state=NY} New York ]City . ]Sentence $\n"
            "[Sentence new york and New Yorker ]Sentence $\n"
            "[Sentence New Yo rk or [City{|state=NY} New York ]City ! ]Sentence $");
  // Copies share the recorded concept's store.
  std::vector<Concept*> cities;
  for (Annotation* s : *blackboard_->annotations) {
    for (Annotation* a : annotation_cast<Sentence>(s)->annotations) {
      Concept* c = annotation_cast<Concept>(a);
      if (c != nullptr && c->uri == "City") cities.push_back(c);
    }
  }
  // Two, not three: the place where the rule recorded the text gets no second City.
  ASSERT_EQ(cities.size(), 2u);
  EXPECT_EQ(cities[0]->attributes.store, cities[1]->attributes.store);
  EXPECT_EQ(cities[0]->attributes.store, collector().entries.at("New York")->attributes.store);
}

TEST_F(ConjectureTest, KeysLoseTheTenCleanedCharacters) {
  // Brackets of the three kinds, colon, dot, star and plus are dropped; hyphen, slash, question
  // mark, bar, dollar, caret and comma stay.
  EXPECT_EQ(conjecture::make_key("(a){b}:c.d[e]f*g+h-i/j?k|l$m^n,o"), "abcdefgh-i/j?k|l$m^n,o");

  document("In St. Louis and St Louis , not St . Louis");
  // The token "St." loses its dot in the key, so the plain "St Louis" matches. In "St . Louis" the
  // dot is a token of its own, and that text stays unmarked.
  record(1, 2, "City");
  EXPECT_THAT(keys(), ElementsAre("St Louis"));
  apply_conjecture(*blackboard_);
  EXPECT_EQ(concepts(),
            "[Sentence In [City{|} St. Louis ]City and [City{|} St Louis ]City , not St . Louis "
            "]Sentence $");
}

TEST_F(ConjectureTest, KeysAreMatchedAsTheirOwnText) {
  // Document text never goes through the builder's escapes: a backslash
  // is a character like any other.
  document(
      "see a\\\\u0041 b\\\\x4 c\\\\\\\\ .\n"
      "aA a\\\\u0041 b\\\\x4 c\\\\\\\\");
  record(1, 1, "Code");
  record(2, 1, "Code");
  record(3, 1, "Code");
  // Backslashes are halved twice on the way to a token, by the C++ literal and by build_document:
  // eight after the c become four, then two. The expected keys pass through the C++ literal alone.
  EXPECT_THAT(keys(), ElementsAre("a\\u0041", "b\\x4", "c\\\\"));
  apply_conjecture(*blackboard_);
  EXPECT_EQ(concepts(),
            "[Sentence see [Code{|} a\\u0041 ]Code [Code{|} b\\x4 ]Code [Code{|} c\\\\ ]Code . "
            "]Sentence $\n"
            "[Sentence aA [Code{|} a\\u0041 ]Code [Code{|} b\\x4 ]Code [Code{|} c\\\\ "
            "]Code,Sentence $");
}

TEST_F(ConjectureTest, IntermediateAndFunctionConceptsAreInsertedButNotRecorded) {
  document("Paris and Paris");
  for (const char* uri : {"$tmp", "kav::unknown_function", "::plugin::module::f"}) {
    EXPECT_NE(record(0, 1, uri), nullptr) << uri;
  }
  EXPECT_TRUE(collector().entries.empty());
  apply_conjecture(*blackboard_);
  // Of concepts over the same token, the one inserted last is dumped outermost. The second Paris
  // stays plain because there is no entry to spread.
  EXPECT_EQ(concepts(),
            "[Sentence [::plugin::module::f [kav::unknown_function [$tmp Paris "
            "]::plugin::module::f,kav::unknown_function,$tmp and Paris ]Sentence $");
}

TEST_F(ConjectureTest, EndingsAndReplacementsRecordMoreKeys) {
  // The literals are split after \x9C because a hex escape takes in every hex digit that follows,
  // and the b and e of "ber" are such digits.
  struct Case {
    const char* text;
    size_t first, count;
    const char* attributes;
    std::vector<std::string> keys;
  } const cases[] = {
      {"Smith", 0, 1, "@_ending=\"s\"", {"Smith", "Smiths"}},
      {"Smith", 0, 1, "@_ending=\"s\";_ending=\"'s\"", {"Smith", "Smith's", "Smiths"}},
      {"Acme Inc", 0, 2, "@_replace=\"s/ Inc$//\"", {"Acme", "Acme Inc"}},
      {"Acme Inc", 0, 2, "@_replace=\"s/a/b\"", {"Acme Inc"}},
      {"Acme Inc", 0, 2, "@_replace=\"s/a/b/c/\"", {"Acme Inc"}},
      // A rule-language pattern: a class holds characters; one that
      // backtracking tries in every combination runs; one that does not
      // compile records nothing more.
      {"Z\xC3\xBCrich", 0, 1, "@_replace=\"s/Z[\xC3\xBC]/Zu/\"", {"Zurich", "Z\xC3\xBCrich"}},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, 1,
       "@_replace=\"s/(a|aa)*b/x/\"", {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
      {"Acme", 0, 1, "@_replace=\"s/(a)\\1//\"", {"Acme"}},
      // The pattern is found whatever its first bytes share with another
      // alternative's: alternatives, a class and "(?i)" over "ü", a range
      // of emoji.
      {"M\xC3\xBCnchen", 0, 1, "@_replace=\"s/(M\xC3\xBCnchen|M\xC3\xBCnster)/Munich/\"",
       {"Munich", "M\xC3\xBCnchen"}},
      {"\xC3\x9C" "ber", 0, 1, "@_replace=\"s/[\xC3\xBC\xC3\x9C]/ue/\"", {"ueber", "\xC3\x9C" "ber"}},
      {"\xC3\x9C" "ber", 0, 1, "@_replace=\"s/(?i)\xC3\xBC/ue/\"", {"ueber", "\xC3\x9C" "ber"}},
      {"x\xF0\x9F\x98\x81", 0, 1, "@_replace=\"s/[\\x{1F600}-\\x{1F64F}]//\"",
       {"x", "x\xF0\x9F\x98\x81"}},
  };
  for (const Case& c : cases) {
    document(c.text);
    record(c.first, c.count, "Name", c.attributes);
    // The recorded text stays a key in every case, and endings or replacements only add to it: "s/
    // Inc$//" turns "Acme Inc" into "Acme" and both are held. The emoji is U+1F601, inside the
    // range of its class, so cutting it leaves "x".
    EXPECT_EQ(keys(), c.keys) << c.attributes;
  }

  document("Smith met the Smiths . Acme Inc bought Acme");
  record(0, 1, "Person", "@_ending=\"s\"");
  record(5, 2, "Company", "@_replace=\"s/ Inc$//\"");
  apply_conjecture(*blackboard_);
  // _ending and _replace stay among the recorded concept's own attributes; the copies at "Smiths"
  // and "Acme" carry neither.
  EXPECT_EQ(concepts(),
            "[Sentence [Person{_ending=s|} Smith ]Person met the [Person{|} Smiths ]Person . "
            "[Company{_replace=s/ Inc$//|} Acme Inc ]Company bought [Company{|} Acme "
            "]Company,Sentence $");
}

TEST_F(ConjectureTest, TheFirstRecordingOfATextHolds) {
  document("Jordan met Jordan and Jordan");
  RuntimeLog log;
  record(0, 1, "Person", "@role=\"player\"");
  record(2, 1, "City", "@country=\"JO\"");
  EXPECT_EQ(collector().entries.at("Jordan")->uri, "Person");
  EXPECT_TRUE(log.has("TRACE", "[CONJECTURE]: ! Cannot merge types  : Jordan as Person and City"));
  // The same URI from another concept: refused too; the first attributes
  // stay.
  record(4, 1, "Person", "@role=\"coach\"");
  apply_conjecture(*blackboard_);
  // The refused City stays in the document with its own attributes and no store, and Person is
  // spread over the same token. The third Jordan shows the player role of the first recording, not
  // coach.
  EXPECT_EQ(concepts(),
            "[Sentence [Person{|role=player} Jordan ]Person met [Person{|role=player} "
            "[City{country=JO} Jordan ]Person,City and [Person{|role=player} Jordan "
            "]Person,Sentence $");
}

TEST_F(ConjectureTest, TheSameConceptRecordingAgainAddsItsAttributes) {
  document("Paris");
  Concept* city = record(0, 1, "City", "@a=\"1\"");
  // Added after the recording, so the store holds only a=1 until add_entry() is called again.
  city->attributes.own.add("b", "2");
  // Accepted because it is the very concept that made the entry; a different concept with the same
  // URI is refused, as the test above shows. The value b=2 is copied into the store and also stays
  // among the own attributes.
  EXPECT_TRUE(collector().add_entry(city, "City", "Paris"));
  EXPECT_EQ(concepts(), "[Sentence [City{b=2|a=1;b=2} Paris ]City,Sentence $");
}

TEST_F(ConjectureTest, DeletedTextsAreNotSpread) {
  document("Paris and Lyon , Paris and Lyon");
  Concept* paris = record(0, 1, "City");
  Concept* lyon = record(2, 1, "City");
  RuntimeLog log;
  delete_conjecture(*blackboard_, paris, "City");
  // The URI has to match the entry's: Lyon was recorded as City, so withdrawing it as Town changes
  // nothing.
  delete_conjecture(*blackboard_, lyon, "Town");
  EXPECT_THAT(log.lines(), Contains("TRACE [CONJECTURE]: remove:City:Paris"));
  // The entry is kept and flagged instead of erased; the flag is what remains to refuse a later
  // recording of the text.
  EXPECT_TRUE(collector().entries.at("Paris")->deleted);
  EXPECT_FALSE(collector().entries.at("Lyon")->deleted);
  // A withdrawn text is never recorded again.
  EXPECT_FALSE(collector().add_entry(paris, "City", "Paris"));
  apply_conjecture(*blackboard_);
  // Withdrawing stops the spreading only: the first Paris keeps its recorded City, while the
  // second gets none.
  EXPECT_EQ(concepts(),
            "[Sentence [City{|} Paris ]City and [City{|} Lyon ]City , Paris and [City{|} Lyon "
            "]City,Sentence $");
  EXPECT_THAT(log.lines(), Contains("TRACE [CONJECTURE]: ignore: Paris=City "));

  // Withdrawn after it was spread: the copy at the second Lyon stays, and another run neither
  // removes nor adds a concept.
  delete_conjecture(*blackboard_, lyon, "City");
  const std::string before = concepts();
  apply_conjecture(*blackboard_);
  EXPECT_EQ(concepts(), before);
}

TEST_F(ConjectureTest, WithoutCollectorOrEntriesNothingHappens) {
  document("Paris");
  blackboard_->conjector.reset();
  // Covers the five characters of Paris but is never inserted into the document or recorded.
  Concept probe(0, 5, "City");
  delete_conjecture(*blackboard_, &probe, "City");
  apply_conjecture(*blackboard_);
  blackboard_->conjector = create_conjecture_collector(*blackboard_);
  delete_conjecture(*blackboard_, &probe, "City");
  apply_conjecture(*blackboard_);
  EXPECT_TRUE(collector().entries.empty());
  // With no entries, apply_conjecture() leaves before it creates the lookup streams.
  EXPECT_EQ(blackboard_->named_objects.count(kStreamCollectionName), 0u);
  EXPECT_EQ(concepts(), "[Sentence Paris ]Sentence $");
}

TEST_F(ConjectureTest, AKeyThatBeginsAnotherInsertsBoth) {
  document("New York City , New York , and New York City");
  record(0, 3, "City");
  record(4, 2, "State");
  apply_conjecture(*blackboard_);
  // A match of the shorter key does not end the search for the longer one, so State also appears
  // inside both City concepts, the recorded one included.
  EXPECT_EQ(concepts(),
            "[Sentence [City{|} [State{|} New York ]State City ]City , [State{|} New York ]State , "
            "and [City{|} [State{|} New York ]State City ]City,Sentence $");
}

TEST_F(ConjectureTest, AMatchRunningPastItsSentenceInsertsNothing) {
  document(
      "I love New\n"
      "York and New York");
  // Tokens 5 and 6 are the "New York" within the second sentence. The "New" that ends the first
  // sentence and the "York" after it spell the same text across the boundary.
  record(5, 2, "City");
  apply_conjecture(*blackboard_);
  EXPECT_EQ(concepts(),
            "[Sentence I love New ]Sentence $\n"
            "[Sentence York and [City{|} New York ]City,Sentence $");
}

TEST_F(ConjectureTest, TheLiteralStreamIsTakenFromTheLookupStreams) {
  document("Paris and Paris");
  record(0, 1, "City");
  // A literal stream already built for the document is used as it stands.
  annotation_stream_info& literal = (*get_stream_collection(*blackboard_))[literal_stream];
  literal = get_annotation_buffer(*blackboard_->annotations, literal_stream);
  // The second Paris covers offsets 10 to 14 and so ends at 15. Without that end the match has
  // nowhere to close, and the missing City proves that the prepared stream was used, not a new
  // one.
  literal.end_map.erase(15);
  apply_conjecture(*blackboard_);
  EXPECT_EQ(concepts(), "[Sentence [City{|} Paris ]City and Paris ]Sentence $");

  document("Paris and Paris");
  record(0, 1, "City");
  apply_conjecture(*blackboard_);
  // This time no stream was prepared: apply_conjecture() builds it and leaves it in the document's
  // collection, and both places are marked.
  EXPECT_EQ((*get_stream_collection(*blackboard_))[literal_stream].stream_type, literal_stream);
  EXPECT_EQ(concepts(), "[Sentence [City{|} Paris ]City and [City{|} Paris ]City,Sentence $");
}

TEST(AddToStream, WritesQuotedPairs) {
  Attributes pairs;
  pairs.add("a", "1");
  pairs.add("b", "2");
  std::ostringstream out;
  add_to_stream(out, pairs);
  pairs.add("c", R"(x;"y"\)");
  EXPECT_EQ(out.str(), "@a=\"1\";b=\"2\"");
  // Quotes and backslashes are escaped: the runtime reads the pairs back.
  std::ostringstream escaped;
  add_to_stream(escaped, pairs);
  EXPECT_EQ(escaped.str(), R"(@a="1";b="2";c="x;\"y\"\\")");
  Attributes read = parse_attributes(escaped.str());
  EXPECT_EQ(get_value(read, "c"), R"(x;"y"\)");
  std::ostringstream empty;
  add_to_stream(empty, Attributes());
  EXPECT_EQ(empty.str(), "@");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
