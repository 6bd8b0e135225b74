/*
 * Checks how mentions of persons, companies and places in an analyzed document are tied to
 * numbered instances whose attributes they share. The first tests call option handling, name
 * comparison and JSON conversion directly. The others use a fixture that builds a document from
 * bracketed text, puts it on a blackboard whose engine has a scripted plugin, and calls apply,
 * which links the concepts. Results are then read from the concepts, the short-term store's name
 * index and the recorded plugin calls. Scripted answers and the genitive are fixture members, so a
 * test sets them before the step that reads them.
 */
#include "matcher/instance_store.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/annotation.h"
#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "analysis/plugin_engine_testutil.h"
#include "base/error_message_testutil.h"
#include "base/options.h"
#include "engine/engine.h"

namespace zel {
namespace kavero {
namespace instances {
namespace {

using zel::testing::message_of;
using Call = zel::testing::ScriptedPlugin::Call;

using Names = std::set<std::string>;

// The document's option replaces the analyzer's rather than adding to it: "City" in the document
// and "Person" in the analyzer leaves City alone. Person and GivenName are the default when
// neither side has the option, and naming Person brings GivenName along, so "City,Person" tracks
// three names.
TEST(ShortTermStore, TracksTheNamesOfTheInstancesOption) {
  struct Case {
    std::string document, analyzer;
    bool made;
    Names names;
  } const cases[] = {
      {"{}", "{}", true, {"Person", "GivenName"}},
      {R"({"instances": "City,Company"})", "{}", true, {"City", "Company"}},
      {"{}", R"({"instances": "City,Person"})", true, {"City", "Person", "GivenName"}},
      {R"({"instances": "City"})", R"({"instances": "Person"})", true, {"City"}},
      // Present and empty: no store at all.
      {R"({"instances": ""})", "{}", false, {}},
      {"{}", R"({"instances": ""})", false, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Blackboard> blackboard = testing::make_blackboard(c.document, c.analyzer);
    std::shared_ptr<IStore> store = blackboard->short_term_store;
    EXPECT_EQ(store != nullptr, c.made) << c.document << c.analyzer;
    if (!store) continue;
    auto short_term = std::dynamic_pointer_cast<short_term::Store>(store);
    ASSERT_NE(short_term, nullptr);
    EXPECT_EQ(short_term->tracked_names(), c.names) << c.document << c.analyzer;
    // None of the cases names an instance_module, so the short-term store has no long-term store
    // to pass requests on to.
    EXPECT_EQ(short_term->long_term_store(), nullptr);
    // Street is in none of the cases, so each store is also asked about a name it must turn down.
    for (const char* uri : {"Person", "GivenName", "City", "Street"}) {
      Concept concept_annotation(0, 1, uri);
      EXPECT_EQ(store->is_instance(&concept_annotation), c.names.count(uri) > 0) << uri;
    }
  }
}

// Each word of the full name needs at least its first letter in the short one, in order. For "Ab
// D." the letters "Ab" begin "Abc", and "D" begins "Def". "Ax D." fails at the "x", and "B.D."
// fails because "B" does not begin the first word. Initials beyond the last word do no harm, as
// "A.D." for "Abc" shows.
TEST(AbbreviatedNames, CompareAbbreviationName) {
  struct Case {
    const char* full;
    const char* short_name;
    bool abbreviates;
  } const cases[] = {
      {"Abc Def", "A.D.", true},
      {"Abc Def", "AD", true},
      {"Abc Def", "Ab D.", true},
      {"Abc Def", "A-D", true},
      // The blank after '.' is compared with the next word's first letter.
      {"Abc Def", "A. D.", false},
      // A word of the full name is left over.
      {"Abc Def", "Abc", false},
      {"Abc Def", "Ax D.", false},
      {"Abc Def", "B.D.", false},
      // More initials than words.
      {"Abc", "A.D.", true},
      {"", "", true},
      {"Abc", "", false},
      // Letters beyond ASCII are single code points with their own case.
      {"Émile", "Ém.", true},
      {"Émile Zola", "É.Z.", true},
      {"Ödön Ürge", "ÖÜ", true},
      {"Émile", "Éa.", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_abbreviation_name(c.full, c.short_name), c.abbreviates)
        << "'" << c.full << "' '" << c.short_name << "'";
  }
}

// A string member is kept without its quotes, while a number or an array is kept as its JSON text.
// Valid JSON that is not an object yields no attributes, but malformed text throws.
TEST(InstanceText, ObjectMembersBecomeAttributes) {
  std::shared_ptr<Instance> instance = convert_string_to_instance(
      R"({"name": "Oslo", "population": 700000, "tags": ["a", "b"]})");
  std::ostringstream out;
  out << instance->attributes;
  EXPECT_EQ(out.str(), "name=Oslo;population=700000;tags=[\"a\",\"b\"];");

  for (const char* kept_nothing : {"", "[1, 2]", "\"text\"", "true"}) {
    std::ostringstream empty;
    empty << convert_string_to_instance(kept_nothing)->attributes;
    EXPECT_EQ(empty.str(), "") << kept_nothing;
    // The attribute store has to exist even with nothing in it, which the printed text alone does
    // not show.
    EXPECT_NE(convert_string_to_instance(kept_nothing)->attributes.store, nullptr);
  }
  EXPECT_THROW(convert_string_to_instance("{not json"), std::exception);
}

// A built document on a blackboard of an engine with a scripted plugin
// named "test"; the long-term module, when the analyzer options name one,
// is "::test::lt".
class Instances : public ::testing::Test {
 protected:
  // The callback looks up tracked_answer and check_answer at the time of each call, so a test may
  // change them after SetUp. A function it does not know gets no answer, which differs from an
  // empty one.
  void SetUp() override {
    engine.plugin->answer = [this](const Call& call) -> std::optional<std::string> {
      if (call.function == "get_instances") return tracked_answer;
      if (call.function == "check_instance") return check_answer(call);
      if (call.function == "get_instance") return std::string(R"({"country": "Norway"})");
      return std::nullopt;
    };
  }

  // Each call replaces the blackboard and the document, so concepts have to be looked up again
  // afterwards. The genitive is copied to the blackboard here and must be set earlier. Linking is
  // left to the test, which can still change concepts before it calls apply.
  void load(const std::string& spec, const std::string& document_options = "{}",
            const std::string& analyzer_options = "{}") {
    blackboard = testing::make_blackboard(document_options, analyzer_options, engine.engine);
    blackboard->set_analyzer(blackboard->analyzer);
    blackboard->genitive = genitive;
    document = testing::build_document(spec);
    testing::load_document(*blackboard, document);
  }

  // Needs a loaded blackboard that has a short-term store. A store of another class would end the
  // test with std::bad_cast.
  short_term::Store& short_term() {
    return dynamic_cast<short_term::Store&>(*blackboard->short_term_store);
  }

  // "key:index,index ..." in key order.
  std::string index() {
    std::string out;
    for (const auto& entry : short_term().index()) {
      out += out.empty() ? "" : " ";
      out += entry.first + ":";
      // Indexes are written in their stored order with repeats kept, so a result such as
      // "def:1,2,1" is possible.
      for (size_t i = 0; i < entry.second.size(); ++i) {
        out += (i == 0 ? "" : ",") + std::to_string(entry.second[i]);
      }
    }
    return out;
  }

  // The instance index of the n-th concept of the URI; 0 for none.
  int64_t index_of(const std::string& uri, int n = 1) {
    // Instances are numbered from 1, which leaves 0 free to mean none. A concept that the search
    // does not find gives 0 as well.
    Concept* c = testing::find_concept(*document.sentences, uri, n);
    return c != nullptr && c->instance_index() ? *c->instance_index() : 0;
  }

  std::string dump() {
    return testing::dump(*document.sentences, testing::kDumpAttributes);
  }

  size_t count(const std::string& function) {
    size_t n = 0;
    // The comparison adds 1 or 0 for each recorded call. The record runs on across loads, so a
    // test that counts per case has to clear it.
    for (const Call& call : engine.plugin->calls) n += call.function == function;
    return n;
  }

  // Declared before the blackboard and so destroyed after it, because load hands this engine to
  // the blackboard.
  testing::PluginEngine engine;
  // The JSON array of names that the long-term module claims to track.
  std::string tracked_answer = R"(["City"])";
  // The answer "false" means that the module knows no key for the mention.
  std::function<std::optional<std::string>(const Call&)> check_answer =
      [](const Call&) { return std::string("false"); };
  // An ending that load passes on, under which names are filed a second time.
  std::string genitive;
  std::unique_ptr<Blackboard> blackboard;
  testing::TestDocument document;
};

// Brackets mark concepts and the line break separates two sentences. The second Person has a
// family name only and can be linked only through the first.
constexpr char kAbcDef[] =
    "[Person [PersonGiv Abc] [PersonFam [FamilyName Def]]] came\n"
    "then [Person [PersonFam [FamilyName Def]]] left";

// Keys are in lower case, and the person is filed by given name, full name and family name. With
// the genitive "s" the given and family names get a second key, "abcs" and "defs", but the full
// name does not.
TEST_F(Instances, PersonByGivenAndFamilyNameAndLaterByFamilyName) {
  struct Case {
    std::string genitive;
    std::string index;
  } const cases[] = {
      {"", "abc:1 abc def:1 def:1"},
      {"s", "abc:1 abc def:1 abcs:1 def:1 defs:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.genitive);
    genitive = c.genitive;
    load(kAbcDef);
    apply(blackboard.get());
    EXPECT_EQ(index(), c.index);
    // Two mentions must yield one instance. The assertion stops the test here, since the lines
    // below read instance 1.
    ASSERT_EQ(short_term().instances().size(), 1u);
    std::ostringstream attributes;
    attributes << short_term().instances().at(1)->attributes;
    EXPECT_EQ(attributes.str(), "canonical=Abc Def;family=Def;given=Abc;");
    EXPECT_EQ(index_of("Person", 1), 1);
    EXPECT_EQ(index_of("Person", 2), 1);
    // The parts are inside a handled person and are not offered.
    EXPECT_EQ(index_of("PersonFam", 1), 0);
    // The store must hand out the very object it keeps, not an equal copy, so the pointers are
    // compared.
    EXPECT_EQ(short_term().get_instance(*blackboard, testing::find_concept(*document.sentences, "Person", 2)),
              short_term().instances().at(1));
  }
}

// In the dumps a concept's own attributes stand before the bar and those of its instance after it.
// In the first case the instance already has gender=m, so the earlier mention keeps its gender=f
// in front of the bar. In the second case age=3 clashes with nothing, so it moves to the instance
// and shows at both mentions. A Person without an instance has no bar at all.
TEST_F(Instances, WaitingPersons) {
  struct Case {
    const char* what;
    const char* spec;
    const char* dump;
  } const cases[] = {
      {"a family name waits for a person with a given name; its gender stays its own",
       "[Person{gender=f} [PersonFam [FamilyName Xyz]]] came\n"
       "then [Person{gender=m} [PersonGiv Abc] [PersonFam [FamilyName Xyz]]] left",
       "[Sentence [Person{gender=f|canonical=Abc Xyz;family=Xyz;gender=m;given=Abc} "
       "[PersonFam [FamilyName Xyz ]FamilyName,PersonFam,Person came ]Sentence $\n"
       "[Sentence then [Person{|canonical=Abc Xyz;family=Xyz;gender=m;given=Abc} "
       "[PersonGiv Abc ]PersonGiv [PersonFam [FamilyName Xyz ]FamilyName,PersonFam,Person "
       "left ]Sentence $"},
      {"a given name is settled at the close",
       "[Person{age=3} [PersonGiv Abc]] came\n"
       "then [Person [PersonGiv Abc] [PersonFam [FamilyName Def]]] left",
       "[Sentence [Person{|age=3;canonical=Abc Def;family=Def;given=Abc} [PersonGiv Abc "
       "]PersonGiv,Person came ]Sentence $\n"
       "[Sentence then [Person{|age=3;canonical=Abc Def;family=Def;given=Abc} [PersonGiv Abc "
       "]PersonGiv [PersonFam [FamilyName Def ]FamilyName,PersonFam,Person left ]Sentence $"},
      {"a given name nobody files stays alone",
       "[Person{age=3} [PersonGiv Abc]] came",
       "[Sentence [Person{age=3} [PersonGiv Abc ]PersonGiv,Person came ]Sentence $"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.spec);
    apply(blackboard.get());
    EXPECT_EQ(dump(), c.dump);
  }
}

TEST_F(Instances, KnownPersonsByFullNameOrAbbreviatedGivenName) {
  load("[Person [PersonGiv Abc] [PersonFam [FamilyName Def]]] came\n"
       "[Person [PersonGiv A.] [PersonFam [FamilyName Def]]] stayed\n"
       "[Person [PersonGiv Abc] [PersonFam [FamilyName Def]]] left\n"
       "[Person [PersonGiv Xyz] [PersonFam [FamilyName Def]]] went");
  apply(blackboard.get());
  EXPECT_EQ(index_of("Person", 1), 1);
  // "A." abbreviates the given name of the instance of that family name.
  EXPECT_EQ(index_of("Person", 2), 1);
  EXPECT_EQ(index_of("Person", 3), 1);
  // Another given name of the same family: someone else.
  EXPECT_EQ(index_of("Person", 4), 2);
  // The abbreviation "A." leaves no key of its own, while "def" lists both persons who share the
  // family name.
  EXPECT_EQ(index(), "abc:1 abc def:1 def:1,2 xyz:2 xyz def:2");
}

TEST_F(Instances, FamilyNameWithoutGivenNameIsFilledInLater) {
  // A given part that begins with the family part and ends before it is
  // part of the family name: the first person has no given name.
  load("[Person [PersonFam [PersonGiv Ab] [FamilyName Def]]] came\n"
       "[Person [PersonGiv Abc] [PersonFam [FamilyName Def]]] left\n"
       "[Person [PersonGiv Xyz] [PersonFam [FamilyName Def]]] went\n"
       "[Person [PersonGiv Abc] [PersonFam [FamilyName Def]]] stayed");
  apply(blackboard.get());
  EXPECT_EQ(index_of("Person", 1), 1);
  // The instance without a given name takes the second person's.
  EXPECT_EQ(index_of("Person", 2), 1);
  // The given name that was filled in later is in lower case, unlike the "Abc" of a person who had
  // it from the start.
  EXPECT_EQ(short_term().instances().at(1)->attributes.get_attribute("given"), "abc");
  EXPECT_EQ(short_term().instances().at(1)->attributes.get_attribute("family"), "Ab Def");
  // Another given name of the same family: a new person.
  EXPECT_EQ(index_of("Person", 3), 2);
  // The full name filed with the given name finds the first instance again.
  EXPECT_EQ(index_of("Person", 4), 1);
  // Instance 1 stands under "def" twice, on both sides of instance 2, so the length of such a list
  // does not count persons.
  EXPECT_EQ(index(), "ab def:1 abc:1 abc def:1 def:1,2,1 xyz:2 xyz def:2");
}

// The canonical attribute goes before the text: the first mention is filed as "Big Co", and "the
// Big Co" is no key. The name is filed as written and in lower case, so "big co" finds the same
// instance and adds its size=large to it. City is not among the tracked names and stays without an
// index.
TEST_F(Instances, AnyTrackedNameByItsKey) {
  load("[Company{canonical=Big Co} the Big Co] grew\n"
       "[Company Big Co] and [Company{size=large} big co] [City Oslo]",
       R"({"instances": "Company"})");
  apply(blackboard.get());
  EXPECT_EQ(index(), "Big Co:1 big co:1");
  std::ostringstream attributes;
  attributes << short_term().instances().at(1)->attributes;
  EXPECT_EQ(attributes.str(), "canonical=Big Co;size=large;text=Big Co;");
  EXPECT_EQ(index_of("Company", 1), 1);
  EXPECT_EQ(index_of("Company", 2), 1);
  EXPECT_EQ(index_of("Company", 3), 1);
  EXPECT_EQ(index_of("City"), 0);
  // Mentions share one store: what one gets, all show.
  testing::find_concept(*document.sentences, "Company", 2)->add("founded", "1990", kStoreWhenShared);
  EXPECT_EQ(testing::find_concept(*document.sentences, "Company", 1)->get_attribute("founded"), "1990");
  EXPECT_EQ(testing::find_concept(*document.sentences, "Company", 3)->get_attribute("founded"), "1990");
}

// Both GivenName concepts have the same text, so only their place before or after the person makes
// the difference. The earlier one is not linked afterwards.
TEST_F(Instances, GivenNameConcepts) {
  load("[GivenName Abc] came then [Person [PersonGiv Abc] [PersonFam [FamilyName Def]]] "
       "and [GivenName Abc] left");
  apply(blackboard.get());
  // The first waits under its key with the family-name waiters, the second
  // finds the person's instance.
  EXPECT_EQ(index_of("GivenName", 1), 0);
  EXPECT_EQ(index_of("GivenName", 2), 1);
}

// Concepts count in the order in which they open: the outer company is 1, the nested "Big" 2, and
// the two "Acme" 3 and 4. The last gets instance 2, so neither the nested nor the deleted concept
// uses up a number.
TEST_F(Instances, DeletedAndNestedConceptsAreNotOffered) {
  load("[Company [Company Big] Co] [Company Acme] [Company Acme]", R"({"instances": "Company"})");
  // The flag must be set between load and apply, because apply is what offers the concepts to the
  // store.
  testing::find_concept(*document.sentences, "Company", 3)->flags.set(kDeleted);
  apply(blackboard.get());
  EXPECT_EQ(index_of("Company", 1), 1);
  EXPECT_EQ(index_of("Company", 2), 0);
  EXPECT_EQ(index_of("Company", 3), 0);
  EXPECT_EQ(index_of("Company", 4), 2);
}

TEST_F(Instances, LongTermStoreErrors) {
  // The JSON library's own message for the same text is fetched at run time, so the test does not
  // depend on the library's wording.
  std::string reader_message;
  try {
    nlohmann::json parsed = nlohmann::json::parse("");
    reader_message = parsed.dump();
  } catch (const std::exception& e) {
    reader_message = e.what();
  }
  // Valid JSON of the wrong kind gets a fixed message, whereas text that cannot be parsed gets the
  // parser's message appended.
  struct Case {
    std::string answer;
    std::string message;
  } const cases[] = {
      {R"({"City": 1})", "Invalid json option. get_instances need to return a json string array."},
      {"\"City\"", "Invalid json option. get_instances need to return a json string array."},
      {"", "Invalid json option." + reader_message},
  };
  std::shared_ptr<IOptions> options = convert_string_to_api_options(R"({"instance_module": "::test::lt"})");
  for (const Case& c : cases) {
    tracked_answer = c.answer;
    EXPECT_EQ(message_of([&] { long_term::create_store(engine.engine, options); }), c.message)
        << c.answer;
  }
  // A plugin error passes unchanged.
  tracked_answer = R"(["City"])";
  engine.plugin->error_code = 1;
  engine.plugin->error_message = "no module lt";
  EXPECT_EQ(message_of([&] { long_term::create_store(engine.engine, options); }), "no module lt");
}

TEST_F(Instances, LongTermStoreTracksTheNamesOfItsModule) {
  // The number 3 is skipped without an error, and the strings around it are kept.
  tracked_answer = R"(["City", 3, "Country"])";
  std::shared_ptr<IOptions> options = convert_string_to_api_options(R"({"instance_module": "::test::lt"})");
  auto store = std::dynamic_pointer_cast<long_term::Store>(long_term::create_store(engine.engine, options));
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->tracked_names(), (Names{"City", "Country"}));
  // With no names to track there is no store, whether the module returns an empty list or no
  // module is named.
  tracked_answer = "[]";
  EXPECT_EQ(long_term::create_store(engine.engine, options), nullptr);
  EXPECT_EQ(long_term::create_store(engine.engine, convert_string_to_api_options("{}")), nullptr);
}

TEST_F(Instances, LongTermAnswers) {
  struct Case {
    const char* what;
    std::string analyzer_options;
    std::optional<std::string> answer;
    std::optional<std::string> key;
    size_t triggers;
  } const cases[] = {
      {"a key", R"({"instance_module": "::test::lt"})", std::string("k1"), std::string("k1"), 1},
      // Tracked by both stores: the short-term store asks, and apply asks
      // again since no key came back.
      {"false", R"({"instance_module": "::test::lt"})", std::string("false"), std::nullopt, 2},
      {"an empty answer", R"({"instance_module": "::test::lt"})", std::string(""), std::nullopt, 2},
      {"no answer", R"({"instance_module": "::test::lt"})", std::nullopt, std::nullopt, 2},
      {"plugins not allowed", R"({"instance_module": "::test::lt", "allow_plugins": false})",
       std::string("k1"), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The plugin lives as long as the fixture, so calls of the previous case would spoil the
    // count.
    engine.plugin->calls.clear();
    // The callback refers to the current case and may therefore run only within this turn of the
    // loop.
    check_answer = [&](const Call&) { return c.answer; };
    load("[City Oslo] is cold", R"({"instances": "City"})", c.analyzer_options);
    apply(blackboard.get());
    Concept* city = testing::find_concept(*document.sentences, "City");
    // Without a usable answer the concept has no key at all, rather than an empty one.
    EXPECT_EQ(city->instance_key(), c.key);
    EXPECT_EQ(count("check_instance"), c.triggers);
    for (const Call& call : engine.plugin->calls) {
      // The record can also hold calls of other functions, such as get_instances, whose arguments
      // differ.
      if (call.function != "check_instance") continue;
      EXPECT_EQ(call.operation, "trigger");
      EXPECT_EQ(call.arguments, std::vector<std::string>{"Oslo"});
      EXPECT_EQ(call.context.concept_annotation, city);
      EXPECT_EQ(call.context.scope, city);
    }
    // The short-term store made its instance in every case.
    EXPECT_EQ(index_of("City"), 1);
  }
}

// The document option gives the short-term store Person only, so City belongs to the long-term
// store alone. Asking for the instance fetches it from the plugin, and the count of get_instance
// calls shows when an earlier answer is reused: Oslo makes it 1, the second Oslo leaves it there,
// and Bergen makes it 2.
TEST_F(Instances, LongTermInstancesAreAskedOncePerKeyAndDocument) {
  // Both Oslo mentions get the key "k1" and Bergen gets "k2", so reuse depends on the key and not
  // on the concept.
  check_answer = [](const Call& call) {
    return std::optional<std::string>(call.arguments.at(0) == "Oslo" ? "k1" : "k2");
  };
  const std::string spec = "[City Oslo] and [City Oslo] and [City Bergen]";
  const std::string analyzer = R"({"instance_module": "::test::lt"})";
  load(spec, R"({"instances": "Person"})", analyzer);
  apply(blackboard.get());
  std::shared_ptr<IStore> store = blackboard->analyzer->long_term_store();
  ASSERT_NE(store, nullptr);
  std::shared_ptr<Instance> first =
      store->get_instance(*blackboard, testing::find_concept(*document.sentences, "City", 1));
  std::shared_ptr<Instance> second =
      store->get_instance(*blackboard, testing::find_concept(*document.sentences, "City", 2));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->attributes.get_attribute("country"), "Norway");
  EXPECT_EQ(count("get_instance"), 1u);
  // Through the short-term store, which holds the long-term one.
  EXPECT_EQ(blackboard->short_term_store->get_instance(
                *blackboard, testing::find_concept(*document.sentences, "City", 1)),
            first);
  EXPECT_EQ(count("get_instance"), 1u);
  store->get_instance(*blackboard, testing::find_concept(*document.sentences, "City", 3));
  EXPECT_EQ(count("get_instance"), 2u);
  // Another document asks again.
  load(spec, R"({"instances": "Person"})", analyzer);
  apply(blackboard.get());
  // The store is still the one taken after the first load, and only the blackboard is new. The
  // third call shows that an answer for "k1" is not carried over to another document.
  store->get_instance(*blackboard, testing::find_concept(*document.sentences, "City", 1));
  EXPECT_EQ(count("get_instance"), 3u);
  // A concept without a key has none.
  Concept plain(0, 1, "City");
  EXPECT_EQ(store->get_instance(*blackboard, &plain), nullptr);
}

// apply must accept a blackboard without a short-term store. The test asks for instance_index()
// itself, as index_of would turn a missing index into 0.
TEST_F(Instances, NoStoreNoWork) {
  load("[Person [PersonGiv Abc]] came", R"({"instances": ""})");
  EXPECT_EQ(blackboard->short_term_store, nullptr);
  apply(blackboard.get());
  EXPECT_FALSE(testing::find_concept(*document.sentences, "Person")->instance_index());
}

}  // namespace
}  // namespace instances
}  // namespace kavero
}  // namespace zel
