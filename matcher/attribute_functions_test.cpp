/*
 * Runs the attribute-copying, token-rewriting, metadata and date handlers on small documents
 * written as bracketed text and compares what they leave behind: concept pairs, tokens, flags, log
 * lines and the calls a scripted plugin received. A test loads a document, which also makes a new
 * blackboard, looks up the function concept in it, gives it arguments, wraps both in a Context and
 * calls the handler directly. Loading comes first, because the lookups and the Context work on
 * what it made, and a later load replaces it all. Most expectations are single strings, so a pair,
 * token or warning in the wrong place shows up as a difference.
 */
#include "matcher/attribute_functions.h"

#include <memory>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <utf8.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "analysis/navigation.h"
#include "analysis/plugin_engine_testutil.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "core-afst/lookup_network_testutil.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "language/runtime_log_testutil.h"
#include "matcher/plugin_calls.h"
#include "matcher/rule_functions.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {
namespace {

using testing::RuntimeLog;
using testing::ScriptedPlugin;
using Strings = std::vector<std::string>;

// "k=v;..." of the own list, then "|" and the store's when there is one.
std::string pairs_of(const Concept* c) {
  // The pairs come out in the container's order, which the expected strings of the tests show to
  // be by key: "name" added before "gender" still reads "gender=f;name=Ann;". Pairs with the same
  // key are all listed.
  std::string out;
  for (const Attribute& pair : c->attributes.own) {
    out += pair.first + "=" + to_string(pair.second) + ";";
  }
  if (c->attributes.store) {
    out += "|";
    for (const Attribute& pair : *c->attributes.store) {
      out += pair.first + "=" + to_string(pair.second) + ";";
    }
  }
  return out;
}

// Shared state of the tests: one plugin engine per test, and a blackboard and document that load()
// makes anew. Pointers got from find() belong to the document loaded at that time, so they have to
// be looked up again after another load().
class AttributeFunctions : public ::testing::Test {
 protected:
  // May be called many times in one test, as the table loops do. The new blackboard starts without
  // the metadata, sent properties or current domain of the case before, so anything a test sets on
  // the blackboard or on a concept must be set after this call.
  void load(const std::string& spec, const std::string& document_options = "{}",
            const std::string& analyzer_options = "{}") {
    blackboard = testing::make_blackboard(document_options, analyzer_options, engine.engine);
    blackboard->set_analyzer(blackboard->analyzer);
    document = testing::build_document(spec);
    testing::load_document(*blackboard, document);
  }

  // `n` counts from 1 among the concepts of that name. A failed lookup is recorded with the name
  // and number but does not stop the test, so the null pointer goes back to the caller. Where
  // absence is an expected outcome, the tests call testing::find_concept instead.
  Concept* find(const std::string& uri, int n = 1) {
    Concept* c = testing::find_concept(*document.sentences, uri, n);
    EXPECT_NE(c, nullptr) << uri << " " << n;
    return c;
  }

  // The call F makes, with a scope concept or none.
  runtime::Context context_of(Concept* function, Concept* scope = nullptr) {
    // The sentence is looked up from the function's begin offset, so the function must belong to
    // the document that is loaded now.
    return runtime::Context(blackboard.get(), get_sentence(*blackboard, function->begin),
                            function, scope);
  }

  // Sets F's arguments.
  static void arguments(Concept* function, const Strings& keys_and_values) {
    // Keys and values alternate; the bound `i + 1 < size` leaves out a last key that has no value.
    // Pairs are added to those the concept has, so a second call can add "attributes" to an
    // earlier "from" and "to".
    for (size_t i = 0; i + 1 < keys_and_values.size(); i += 2) {
      function->add(keys_and_values[i], keys_and_values[i + 1], kOwnList);
    }
  }

  // Declared before the blackboard, which is built with this engine: members are destroyed in
  // reverse order, so the engine outlives the blackboard.
  testing::PluginEngine engine{"python"};
  std::unique_ptr<Blackboard> blackboard;
  testing::TestDocument document;
};

// The source has "name" and "gender" in its own list and "id" in its store, so a filter must work
// across both. The pattern "/na.*|id/" lets "name" and "id" through and holds back "gender". The
// destination's own "role=x" has to survive in each case, also when the pattern does not compile
// and nothing is copied.
TEST_F(AttributeFunctions, InheritAttributesCopiesAllPairsOrThoseWhoseKeyPasses) {
  struct Case {
    const char* keys;
    const char* copied;
  } const cases[] = {
      // Own list, then store, all into the destination's own list: it has
      // no store.
      {"", "gender=f;id=7;name=Ann;role=x;"},
      {"name", "name=Ann;role=x;"},
      {"/na.*|id/", "id=7;name=Ann;role=x;"},
      // The whole key must match.
      {"/n/", "role=x;"},
      {"/(/", "role=x;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // These concepts stand alone, outside any document, and are built anew for each case because a
    // copy changes the destination.
    Concept source(0, 1, "Person");
    source.add("name", "Ann", kOwnList);
    source.add("gender", "f", kOwnList);
    source.attributes.store = std::make_shared<Attributes>();
    source.attributes.store->add("id", "7");
    Concept destination(0, 1, "Contact");
    destination.add("role", "x", kOwnList);
    // A null pattern cache is accepted, also for the keys written as patterns. With no call
    // context given, the copies are not reported to an inserter.
    inherit_attributes(&source, &destination, c.keys, nullptr);
    EXPECT_EQ(pairs_of(&destination), c.copied);
  }
  // A concept copied into itself changes nothing.
  Concept self(0, 1, "Person");
  // The pair is already there and is not added twice. Push without a matching target relies on
  // this, since the source then serves as its own destination.
  self.add("name", "Ann", kOwnList);
  inherit_attributes(&self, &self, "", nullptr);
  EXPECT_EQ(pairs_of(&self), "name=Ann;");
}

// Person, Contact and F all cover "Ann", while the second Contact covers "Bob". Without a scope
// the shared span decides, so "to=Contact" reaches the first Contact and leaves the second empty.
TEST_F(AttributeFunctions, PushAttWithoutScopeCopiesBetweenConceptsOfTheSpan) {
  struct Case {
    const char* name;
    Strings arguments;
    const char* contact_at_ann;  // pairs of the Contact sharing F's span
    const char* person;
  } const cases[] = {
      {"from the Person at F's span to the Contact at its span", {"from", "Person", "to", "Contact"},
       "name=Ann;role=x;", "name=Ann;"},
      {"no such target: the source copies into itself", {"from", "Person", "to", "Missing"},
       "role=x;", "name=Ann;"},
      {"no such source: nothing is copied", {"from", "Nobody", "to", "Contact"}, "role=x;",
       "name=Ann;"},
      {"a pattern names the source", {"from", "/Pers.n/", "to", "Contact"},
       "name=Ann;role=x;", "name=Ann;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded again for each case, since a successful copy leaves "name=Ann" on the Contact and
    // would spoil the next expectation.
    load("[Person{name=Ann} [Contact{role=x} [kav::push_att Ann ] ] ] [Contact Bob ]");
    Concept* function = find("kav::push_att");
    arguments(function, c.arguments);
    PushAttHandler()(context_of(function));
    EXPECT_EQ(pairs_of(find("Contact")), c.contact_at_ann);
    EXPECT_EQ(pairs_of(find("Contact", 2)), "");
    EXPECT_EQ(pairs_of(find("Person")), c.person);
    // Push leaves F in the document with no flag set, unlike rewrite and set_metadata, which mark
    // F deleted when they are done.
    EXPECT_FALSE(function->flags.any());
  }
}

// Group covers everything from "Ann" to "Cy", so the Contacts at "Bob" and "Cy" are in range and
// the one at "Di" is not. A pattern that does not compile copies nothing, whether it stands in
// "to", where no target is found, or in "attributes", where no key passes.
TEST_F(AttributeFunctions, PushAttWithScopeCopiesIntoEveryLiveTargetInItsRange) {
  struct Case {
    const char* to;
    const char* attributes;
    const char* group;
    const char* bob;
  } const cases[] = {
      {"Contact", "", "", "gender=f;name=Ann;"},
      // The scope concept itself when its name matches.
      {"/Group|Contact/", "", "gender=f;name=Ann;", "gender=f;name=Ann;"},
      {"Contact", "/na.*/", "", "name=Ann;"},
      {"Contact", "gender", "", "gender=f;"},
      {"Contact", "/(/", "", ""},
      {"/(/", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " " + c.attributes);
    load("[Group [Person{name=Ann;gender=f} [kav::push_att Ann ] ] and [Contact Bob ] "
         "[Contact Cy ] ] [Contact Di ]");
    Concept* function = find("kav::push_att");
    arguments(function, {"from", "Person", "to", c.to});
    // An empty string in the table means that F gets no "attributes" argument at all, which copies
    // all pairs.
    if (*c.attributes) arguments(function, {"attributes", c.attributes});
    // The second Contact is the one at "Cy": inside the scope and matching by name, so the deleted
    // flag alone keeps it out.
    find("Contact", 2)->flags.set(kDeleted);
    PushAttHandler()(context_of(function, find("Group")));
    EXPECT_EQ(pairs_of(find("Group")), c.group);
    EXPECT_EQ(pairs_of(find("Contact", 1)), c.bob);
    EXPECT_EQ(pairs_of(find("Contact", 2)), "");  // deleted
    EXPECT_EQ(pairs_of(find("Contact", 3)), "");  // outside the scope
  }
}

// In the first half F has no pairs, so the copy can come only from the Context's arguments. In the
// second half F's pairs would be enough for a copy, and the call's arguments, which lack "to",
// must still win.
TEST_F(AttributeFunctions, PushAttReadsFromAndToFromTheCallsArgumentsWhenItHasThem) {
  load("[Person{name=Ann} [Contact [kav::push_att Ann ] ] ]");
  Concept* function = find("kav::push_att");
  runtime::Context context = context_of(function);
  context.arguments = runtime::Context::Arguments{{"from", "Person"}, {"to", "Contact"}};
  PushAttHandler()(context);
  EXPECT_EQ(pairs_of(find("Contact")), "name=Ann;");

  // F's own "from" and "to" do not count when the call has arguments.
  load("[Person{name=Ann} [Contact [kav::push_att Ann ] ] ]");
  function = find("kav::push_att");
  arguments(function, {"from", "Person", "to", "Contact"});
  // The load above replaced the blackboard and the document, so the Context is built again and not
  // merely given other arguments.
  context = context_of(function);
  context.arguments = runtime::Context::Arguments{{"from", "Person"}};
  RuntimeLog log;
  PushAttHandler()(context);
  EXPECT_EQ(pairs_of(find("Contact")), "");
  // The pairs at the end of the message are F's own. That is why "to=Contact" is in it although
  // the call's arguments, which decide, have no "to".
  EXPECT_TRUE(log.has("ERROR",
                      "kav::push_att function requires a 'from' and 'to' attribute !"
                      "from=Person;to=Contact;"));
}

TEST_F(AttributeFunctions, PushAttAndInheritWithoutFromOrToOnlyLog) {
  load("[Person{name=Ann} [Contact [kav::push_att [kav::inherit Ann ] ] ] ]");
  arguments(find("kav::push_att"), {"to", "Contact"});
  arguments(find("kav::inherit"), {"from", "Person"});
  // Started after the loading, so that the exact comparison below sees just the lines of the two
  // handlers, one for each and in the order they are called.
  RuntimeLog log;
  PushAttHandler()(context_of(find("kav::push_att")));
  InheritAttHandler()(context_of(find("kav::inherit")));
  EXPECT_EQ(log.lines(),
            (Strings{"ERROR kav::push_att function requires a 'from' and 'to' attribute !"
                     "to=Contact;",
                     "ERROR kav::inherit function requires a from and to attributes !"}));
  EXPECT_EQ(pairs_of(find("Contact")), "");
}

// The search runs from the first annotation sharing F's offsets to F's end. That is why a Person
// wrapped tightly around F ("Zed") comes before the one inside it ("Ann"), and why a Contact after
// F's end is not found. One source and one target are used: with two Contacts, "Di" stays empty.
TEST_F(AttributeFunctions, InheritCopiesFromTheFirstSourceToTheFirstTargetOfTheSpan) {
  struct Case {
    const char* name;
    const char* spec;
    const char* from;
    const char* to;
    bool delete_first_person;
    Strings contacts;  // pairs of each Contact in document order
  } const cases[] = {
      {"first to first, in list order",
       "[kav::inherit [Person{name=Ann} Ann ] [Person{name=Bo} Bo ] [Contact Cy ] [Contact Di ] ] "
       "today",
       "Person", "Contact", false, {"name=Ann;", ""}},
      {"a deleted source is passed over",
       "[kav::inherit [Person{name=Ann} Ann ] [Person{name=Bo} Bo ] [Contact Cy ] ] today",
       "Person", "Contact", true, {"name=Bo;"}},
      {"concepts sharing F's span before it come first",
       "[Person{name=Zed} [kav::inherit [Person{name=Ann} Ann ] [Contact Cy ] ] ] today", "Person",
       "Contact", false, {"name=Zed;"}},
      {"names are compared exactly: a pattern finds nothing",
       "[kav::inherit [Person{name=Ann} Ann ] [Contact Cy ] ] today", "Person", "/Contact/",
       false, {""}},
      {"no source", "[kav::inherit [Person{name=Ann} Ann ] [Contact Cy ] ] today", "Place",
       "Contact", false, {""}},
      {"targets outside F's range do not count",
       "[kav::inherit [Person{name=Ann} Ann ] ] [Contact Cy ] today", "Person", "Contact", false,
       {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.spec);
    Concept* function = find("kav::inherit");
    arguments(function, {"from", c.from, "to", c.to});
    // With "Ann" deleted the search goes on to "Bo", so the Contact receives "name=Bo" and not
    // nothing.
    if (c.delete_first_person) find("Person")->flags.set(kDeleted);
    InheritAttHandler()(context_of(function));
    Strings contacts;
    // Uses the plain lookup, because running out of Contacts is how this loop ends; find() would
    // report that as a failure.
    for (int n = 1; testing::find_concept(*document.sentences, "Contact", n) != nullptr; ++n) {
      contacts.push_back(pairs_of(find("Contact", n)));
    }
    EXPECT_EQ(contacts, c.contacts);
    EXPECT_FALSE(function->flags.any());
  }
}

// The copying functions over sources that name nothing, or only function
// concepts (F itself or another call at its span): nothing is copied, and
// above all no argument of a call ("from", "to", "attributes", a call's own
// keys) lands on a concept of the document.
TEST_F(AttributeFunctions, NoFunctionConceptIsASourceOfACopy) {
  // kPushWithArguments stands for a concept definition's action, where F is an ordinary concept. F
  // may then be the source itself: "from=Contact" gives the Person "role=x".
  enum Call { kPush, kPushScoped, kPushWithArguments, kInherit };
  struct Case {
    const char* name;
    Call call;
    const char* spec;
    Strings arguments;
    const char* concepts;  // "name:pairs " of every concept but the calls
  } const cases[] = {
      {"push, a name that names nothing", kPush,
       "[Person{name=Ann} [Contact{role=x} [kav::push_att Ann ] ] ]",
       {"from", "Town", "to", "Person"}, "Person:name=Ann; Contact:role=x; "},
      {"push, a pattern that matches nothing", kPush,
       "[Person{name=Ann} [Contact{role=x} [kav::push_att Ann ] ] ]",
       {"from", "/XYZ/", "to", "/Person|Contact/"}, "Person:name=Ann; Contact:role=x; "},
      {"push, a pattern that matches only F", kPush,
       "[Person{name=Ann} [Contact{role=x} [kav::push_att Ann ] ] ]",
       {"from", "/kav::.*/", "to", "Contact", "attributes", "/.*/"},
       "Person:name=Ann; Contact:role=x; "},
      {"push, a pattern that matches F and a concept: the concept is the source", kPush,
       "[Person{name=Ann} [Contact{role=x} [kav::push_att Ann ] ] ]",
       {"from", "/.*/", "to", "Person"}, "Person:name=Ann;role=x; Contact:role=x; "},
      {"push, another call at F's span", kPush,
       "[Person{name=Ann} [kav::set_metadata{k=v} [kav::push_att Ann ] ] ]",
       {"from", "kav::set_metadata", "to", "Person"}, "Person:name=Ann; "},
      {"push into a scope, a name that names nothing", kPushScoped,
       "[Group [Person{name=Ann} [kav::push_att Ann ] ] and [Contact Bob ] ]",
       {"from", "Town", "to", "/Group|Contact/"}, "Group: Person:name=Ann; Contact: "},
      {"push with the call's own arguments, a name that names nothing", kPushWithArguments,
       "[Person{name=Ann} [Contact{role=x} Ann ] ]", {"from", "Town", "to", "Person"},
       "Person:name=Ann; Contact:role=x; "},
      {"push with the call's own arguments, the concept itself as the source",
       kPushWithArguments, "[Person{name=Ann} [Contact{role=x} Ann ] ]",
       {"from", "Contact", "to", "Person"}, "Person:name=Ann;role=x; Contact:role=x; "},
      {"inherit from F's own name", kInherit,
       "[kav::inherit [Person{name=Ann} Ann ] [Contact Cy ] ] today",
       {"from", "kav::inherit", "to", "Contact"}, "Person:name=Ann; Contact: "},
      {"inherit from another call in F's span", kInherit,
       "[kav::inherit [kav::set_metadata{k=v} Ann ] [Contact Cy ] ] today",
       {"from", "kav::set_metadata", "to", "Contact"}, "Contact: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.spec);
    switch (c.call) {
      case kPush:
      case kPushScoped: {
        Concept* function = find("kav::push_att");
        arguments(function, c.arguments);
        // The two kinds of push share this branch and differ in the scope alone.
        PushAttHandler()(context_of(function, c.call == kPushScoped ? find("Group") : nullptr));
        break;
      }
      case kPushWithArguments: {
        // As a concept definition calls it: F is the defined concept.
        runtime::Context context = context_of(find("Contact"));
        runtime::Context::Arguments pairs;
        for (size_t i = 0; i + 1 < c.arguments.size(); i += 2) {
          pairs.push_back({c.arguments[i], c.arguments[i + 1]});
        }
        context.arguments = pairs;
        PushAttHandler()(context);
        break;
      }
      case kInherit: {
        Concept* function = find("kav::inherit");
        arguments(function, c.arguments);
        InheritAttHandler()(context_of(function));
        break;
      }
    }
    // All remaining concepts go into one string in list order, so a pair that lands on the wrong
    // concept is seen wherever it lands.
    std::string concepts;
    const Sentence* sentence = testing::sentence_at(*document.sentences, 0);
    for (const Annotation* a = sentence->annotations.head; a != nullptr; a = a->next) {
      // The cast gives null for annotations that are not concepts, such as tokens. The calls are
      // left out because they hold the very arguments that must not turn up elsewhere, and the
      // sentence's own concept because the cases do not list it.
      const Concept* concept_annotation = annotation_cast<Concept>(a);
      if (concept_annotation == nullptr || is_function(concept_annotation->uri) ||
          concept_annotation->uri == "Sentence") {
        continue;
      }
      concepts += concept_annotation->uri.str() + ":" + pairs_of(concept_annotation) + " ";
    }
    EXPECT_EQ(concepts, c.concepts);
  }
}

// B, the second A and F cover "y z" and form the run that shares F's span. The first A starts
// earlier, at "x", and the third lies within F but is deleted, so one A remains.
TEST_F(AttributeFunctions, FindConceptsCollectsLiveConceptsOfTheSpanInListOrder) {
  load("[A x [B [A [F [A y ] z ] ] ] ] w");
  Concept* f = find("F");
  find("A", 3)->flags.set(kDeleted);
  // From B, the first of the run sharing F's span; the outer A does not
  // share it and the inner one is deleted.
  EXPECT_EQ(find_concepts(f, "A"), (std::vector<Concept*>{find("A", 2)}));
  EXPECT_EQ(find_concepts(f, "B"), (std::vector<Concept*>{find("B")}));
  // F finds itself by its own name. A handler that takes its source from this search therefore has
  // to exclude function concepts on its own, as the test on sources above demands.
  EXPECT_TRUE(find_concepts(f, "F").size() == 1u);
}

// Gives the rewrite tests one fixed sentence and a text form of its tokens. load_rewrite() sets
// `function`, and tokens() uses it to know where to start, so it has to run first.
class Rewrite : public AttributeFunctions {
 protected:
  // "Ann" and "Bob" before F; F covers "met"; "today" follows.
  void load_rewrite(const std::string& tokens_json) {
    load("Ann/Np Bob/Np [kav::rewrite met/V+Past ] today/Adv");
    function = find("kav::rewrite");
    // An empty text means that F has no "_tokens" argument, which is a different case from an
    // empty JSON array.
    if (!tokens_json.empty()) arguments(function, {"_tokens", tokens_json});
    for (const char* literal : {"Ann", "Bob", "met", "today"}) {
      // The 5 is an arbitrary earlier id. It shows whether a token was touched: a rewritten token
      // loses it, and an untouched one keeps it and prints as "#".
      testing::find_token(*document.sentences, literal)->encodings = {5};
    }
  }

  // The tokens with their readings and whether they kept their ids ("#").
  std::string tokens() const {
    std::string out;
    // The tokens before F are written out by name and not read from the document. A check on them
    // has to look at the token itself, as the test of the ids does for "Ann".
    for (const char* literal : {"Ann", "Bob"}) out += literal + std::string(" ");
    const Sentence* sentence = testing::sentence_at(*document.sentences, 0);
    bool after = false;
    for (const Annotation* a = sentence->annotations.head; a != nullptr; a = a->next) {
      // Printing starts at F in list order and goes on past F's end to the end of the sentence,
      // since the rewrite does the same.
      if (a == function) after = true;
      const Token* token = annotation_cast<Token>(a);
      if (!after || token == nullptr) continue;
      out += token->literal;
      if (!token->properties.empty()) {
        out += "{";
        for (const std::string& p : token->properties) out += p + ",";
        out += "}";
      }
      for (const MorphData& reading : token->readings) {
        out += "/" + reading.pos() + ":" + reading.stem;
        for (const MorphData& component : reading.components) {
          out += "(" + component.pos() + ":" + component.stem + ")";
        }
      }
      if (!token->encodings.empty()) out += "#";
      out += " ";
    }
    return out;
  }

  std::string run(const std::string& tokens_json) {
    // The document is loaded before the captures begin, so the result holds the handler's warnings
    // alone.
    load_rewrite(tokens_json);
    // The warnings are logged, one after the other; nothing goes to
    // standard error.
    zel::testing::LogCapture log;
    ::testing::internal::CaptureStderr();
    RewriteHandler()(context_of(function));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    std::string warnings;
    for (const std::string& line : log.lines(zel::wlog::kRuntimeId)) {
      // rfind at position 0 is a prefix test, and 8 is the length of "WARNING " with its space.
      // The texts are joined without a separator, so two warnings in a table entry follow each
      // other directly, as in "object:5Domain:Warning: ".
      if (line.rfind("WARNING ", 0) == 0) warnings += line.substr(8);
    }
    return warnings;
  }

  Concept* function = nullptr;
};

// Two kinds of bad input are told apart by F's flag. A bad morphology or component is logged, the
// rewrite goes on and F ends deleted. A bad array, element or literal stops it and F stays: with a
// 7 as second element, "met" has become "saw", "today" still has its ids and the third element is
// not reached.
TEST_F(Rewrite, RewritesTheTokensAfterFOnePerElement) {
  // The table holds raw pointers into this string, so it must live, unchanged, as long as the
  // table does.
  const std::string unchanged = "Ann Bob met/V:met# today/Adv:today# ";
  struct Case {
    const char* tokens_json;
    const char* tokens;
    bool deleted;
    const char* warnings;
  } const cases[] = {
      {"", unchanged.c_str(), true, ""},
      {"[]", unchanged.c_str(), true, ""},
      // An empty object only clears the first token's ids.
      {"[{}]", "Ann Bob met/V:met today/Adv:today# ", true, ""},
      // The walk runs past F's range; elements beyond the tokens are left.
      {R"([{"literal": "saw"}, {"literal": "now"}, {"literal": "never"}])",
       "Ann Bob saw/V:met now/Adv:today ", true, ""},
      {R"([{"literal": "x", "properties": ["P", "Q"],
            "morphology": {"pos": "N", "stem": "y",
                           "components": [{"pos": "A", "stem": "b"}]}}])",
       "Ann Bob x{P,Q,}/N:y(A:b) today/Adv:today# ", true, ""},
      {R"([{"properties": "P"}])", "Ann Bob met{P,}/V:met today/Adv:today# ", true, ""},
      {R"([{"properties": null}])", "Ann Bob met/V:met today/Adv:today# ", true, ""},
      {R"([{"morphology": {"pos": "N"}}])", "Ann Bob met/V:met today/Adv:today# ", true,
       R"(Domain:Warning: morphology does not have a pos and stem or are not string objects{"pos":"N"})"},
      {R"([{"morphology": {"pos": "N", "stem": 3}}])", "Ann Bob met/V:met today/Adv:today# ",
       true,
       R"(Domain:Warning: morphology does not have a pos and stem or are not string objects{"pos":"N","stem":3})"},
      {R"([{"morphology": 5}])", "Ann Bob met/V:met today/Adv:today# ", true,
       "Domain:Warning: morphology is not an object:5"
       "Domain:Warning: morphology does not have a pos and stem or are not string objects5"},
      {R"([{"morphology": {"pos": "N", "stem": "y", "components": {}}}])",
       "Ann Bob met/N:y today/Adv:today# ", true, "Domain:Warning: components is not an array:{}"},
      {R"([{"morphology": {"pos": "N", "stem": "y",
                           "components": [{"pos": "A"}, 3, {"pos": "B", "stem": "c"}]}}])",
       "Ann Bob met/N:y(B:c) today/Adv:today# ", true,
       R"(Domain:Warning: component does not have a pos and stem:{"pos":"A"})"
       "Domain:Warning: component is not an array:3"},
      // Warnings that stop the rewrite: F keeps its flags, what was
      // rewritten stays.
      {R"({"a": 1})", unchanged.c_str(), false, R"(Domain:Warning: tokens is not an array:{"a":1})"},
      {R"([{"literal": "saw"}, 7, {"literal": "z"}])", "Ann Bob saw/V:met today/Adv:today# ",
       false, "Domain:Warning: token is not an object:7"},
      {R"([{"literal": 5}])", unchanged.c_str(), false,
       "Domain:Warning: literal is not a string:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tokens_json);
    // This call loads the document and sets `function`, on which the two checks after it depend.
    EXPECT_EQ(run(c.tokens_json), c.warnings);
    EXPECT_EQ(tokens(), c.tokens);
    EXPECT_EQ(function->deleted(), c.deleted);
  }
}

TEST_F(Rewrite, JsonErrorsLeaveTheHandler) {
  // "[] x" begins with a complete array, yet the text after it makes the whole input invalid.
  for (const char* text : {"[{", "[] x", "nonsense"}) {
    SCOPED_TRACE(text);
    load_rewrite(text);
    EXPECT_THROW(RewriteHandler()(context_of(function)), nlohmann::json::parse_error);
    // "met" still has its "#", so the text is parsed in full before a token is touched.
    EXPECT_EQ(tokens(), "Ann Bob met/V:met# today/Adv:today# ");
    EXPECT_FALSE(function->deleted());
  }
  // A property that is not a text: the items before it stay.
  load_rewrite(R"([{"properties": ["A", 1, "B"]}])");
  // Caught by hand because the error's id and text are examined as well. 302 is the JSON library's
  // number for a value of the wrong type.
  try {
    RewriteHandler()(context_of(function));
    ADD_FAILURE() << "nothing raised";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_EQ(e.id, 302);
    EXPECT_NE(std::string(e.what()).find("type must be string, but is number"),
              std::string::npos);
  }
  // The items are taken one by one: "A" is in, the 1 raises the error, and "B" is not reached. So,
  // unlike a text that does not parse, this failure leaves a token partly changed.
  EXPECT_EQ(testing::find_token(*document.sentences, "met")->properties,
            std::set<std::string>{"A"});
}

// Called as a rule calls it, a function whose argument does not read fails
// that call only: the error names the function and its place, and the
// analysis goes on.
TEST_F(Rewrite, AFailedCallIsLoggedAndTheAnalysisGoesOn) {
  // One text fails while it is parsed, the other while a token is being rewritten. apply_function
  // must catch both, where the handler called directly lets them out.
  for (const char* text : {"[{", R"([{"properties": [1]}])"}) {
    SCOPED_TRACE(text);
    load_rewrite(text);
    zel::testing::LogCapture log;
    EXPECT_NO_THROW(apply_function(*blackboard, context_of(function)));
    const std::vector<std::string> lines = log.lines(zel::wlog::kRuntimeId);
    // Stops the test on a mismatch, because the next check reads the first line and there might be
    // none.
    ASSERT_EQ(lines.size(), 1u);
    // Compares the beginning of the line and leaves open the error text that follows it. The place
    // is given by F's begin and end offsets.
    EXPECT_EQ(lines[0].rfind("ERROR The rule function kav::rewrite at bytes " +
                                 std::to_string(function->begin) + "-" +
                                 std::to_string(function->end) + " failed and was skipped: ",
                             0),
              0u)
        << lines[0];
  }
}

// The encoder's network has a single path, which accepts "saw" and gives the id 9. Of the two
// rewritten tokens one is therefore known to the domain and the other is not.
TEST_F(Rewrite, RewrittenTokensGetTheIdsOfTheCurrentDomainAgain) {
  afst::testing::TestNetwork network;
  std::string literal;
  utf8::append(0xEF01, std::back_inserter(literal));
  std::string emit9;
  utf8::append(0xEF00, std::back_inserter(emit9));
  emit9 += "9";
  network.path({literal, "s", "a", "w", emit9}, {});
  network.network();
  auto domain = std::make_shared<DomainFacade>("dom");
  domain->token_encoder = std::make_unique<EncoderFacade>(network.transducer());

  load_rewrite(R"([{"literal": "saw"}, {"literal": "then"}])");
  // Set after load_rewrite(), which makes a new blackboard; a domain set before it would be lost.
  blackboard->current_domain = domain;
  Sentence* sentence = testing::sentence_at(*document.sentences, 0);
  // Cleared first, so that a true value afterwards can only come from the handler.
  sentence->changed = false;
  RewriteHandler()(context_of(function));
  EXPECT_EQ(testing::find_token(*document.sentences, "saw")->encodings,
            std::vector<uint32_t>{9});
  // "then" has no path in the network, so it ends with no ids; its earlier 5 is removed and not
  // kept as a fallback.
  EXPECT_TRUE(testing::find_token(*document.sentences, "then")->encodings.empty());
  // The sentence has its own set of ids, in which a token's id is combined with a marking bit. It
  // has to follow the rewrite along with the token's own list.
  EXPECT_EQ(sentence->ids().count(9 | Sentence::kTokenIdBit), 1u);
  EXPECT_TRUE(sentence->changed);
  // Tokens before F keep theirs.
  EXPECT_EQ(testing::find_token(*document.sentences, "Ann")->encodings,
            std::vector<uint32_t>{5});
}

// Each key leads to an array, so the repeated "topic" gives two entries in the order of the pairs
// and nothing is overwritten. The pair in the shared store must not reach the metadata.
TEST_F(AttributeFunctions, SetMetadataAppendsEveryOwnPairInOrder) {
  load("[kav::set_metadata{topic=sport;topic=golf;lang=en} Ann ] met");
  Concept* function = find("kav::set_metadata");
  function->attributes.store = std::make_shared<Attributes>();
  function->attributes.store->add("shared", "not handed");
  SetMetaDataHandler()(context_of(function));
  ASSERT_NE(blackboard->metadata, nullptr);
  EXPECT_EQ(*blackboard->metadata,
            nlohmann::json::parse(R"({"topic": ["sport", "golf"], "lang": ["en"]})"));
  EXPECT_TRUE(function->deleted());
}

// Lets the scripted plugin answer the date functions and turns the calls it received into text, so
// that a test can compare both their order and their arguments.
class DateFunctions : public AttributeFunctions {
 protected:
  // "operation module function [arguments]" of every call the plugin got.
  Strings calls() const {
    Strings out;
    for (const ScriptedPlugin::Call& call : engine.plugin->calls) {
      // Calls without a module and function, such as set_document_property, leave two empty
      // fields, which is why the expected lines have three spaces before the bracket.
      std::string line = call.operation + " " + call.module + " " + call.function + " [";
      for (size_t i = 0; i < call.arguments.size(); ++i) {
        line += (i ? "," : "") + call.arguments[i];
      }
      out.push_back(line + "]");
    }
    return out;
  }

  void SetUp() override {
    // Functions not named here get an empty optional, which means no answer. That covers the
    // open-document call and the differently named function in a later test.
    engine.plugin->answer = [](const ScriptedPlugin::Call& call) {
      if (call.function == "set_document_date") return std::optional<std::string>("2020-05-01");
      if (call.function == "resolve_date") return std::optional<std::string>("resolved");
      return std::optional<std::string>();
    };
  }
};

// The options go out in a fixed order, whatever their order in the JSON: "date_order" precedes
// "initial_date" although the first case writes them the other way round. Where both sources have
// "date_order", the document's "YMD" beats the analyzer's "DMY". The open-document call is made
// when there is something to hand over, so it is absent when no option exists or the sole one is
// already known.
TEST_F(DateFunctions, TheOptionsGoToThePluginsOnceAfterTheOpenDocumentCall) {
  struct Case {
    const char* name;
    const char* document_options;
    const char* analyzer_options;
    bool property_known;  // "date_order" is a document property already
    Strings first;        // the calls of the first date function
  } const cases[] = {
      {"date order and initial date only", "{}",
       R"({"initial_date": "2020-01-01", "date_order": "DMY"})", false,
       {"trigger kavero.plugin open_doc []", "set_document_property   [date_order,DMY]",
        "set_document_property   [initial_date,2020-01-01]",
        "trigger kavero.plugin set_document_date []"}},
      {"all four, the document's own options first",
       R"({"document_date": "2020-02-02", "date_order": "YMD"})",
       R"({"document_date_format": "%Y", "date_order": "DMY", "initial_date": "i"})", false,
       {"trigger kavero.plugin open_doc []", "set_document_property   [document_date,2020-02-02]",
        "set_document_property   [document_date_format,%Y]",
        "set_document_property   [date_order,YMD]", "set_document_property   [initial_date,i]",
        "trigger kavero.plugin set_document_date []"}},
      {"a known property is not handed over", "{}", R"({"date_order": "DMY"})", true,
       {"trigger kavero.plugin set_document_date []"}},
      {"no options: no open-document call", "{}", "{}", false,
       {"trigger kavero.plugin set_document_date []"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before the loading, so a plugin call made by the loading itself would show up in the
    // comparison too.
    engine.plugin->calls.clear();
    load("[Group [kav::set_document_date Ann ] [kav::resolve_date met ] ]", c.document_options,
         c.analyzer_options);
    if (c.property_known) blackboard->document_properties["date_order"] = "known";
    Concept* set_date = find("kav::set_document_date");
    EXPECT_EQ(SetDocumentDateAttHandler()(context_of(set_date, find("Group"))), "2020-05-01");
    EXPECT_EQ(calls(), c.first);
    // The plugin's answer is both returned and written to the metadata, there as an array like
    // other metadata values.
    EXPECT_EQ(blackboard->metadata->at("document_date"), nlohmann::json::array({"2020-05-01"}));

    // A second date function hands over nothing again.
    engine.plugin->calls.clear();
    Concept* resolve = find("kav::resolve_date");
    EXPECT_EQ(ResolveDateAttHandler()(context_of(resolve, find("Group"))), "resolved");
    EXPECT_EQ(calls(), Strings{"trigger kavero.plugin resolve_date []"});
    EXPECT_FALSE(set_date->flags.any());
    EXPECT_FALSE(resolve->flags.any());
  }
}

// The option "resolve_date_function" replaces the default target: "::python::dates::resolve"
// becomes a trigger of "resolve" in the module "dates" instead of "resolve_date" in
// "kavero.plugin".
TEST_F(DateFunctions, ThePluginLearnsOfTheMatchOfEachCall) {
  load("[Group [kav::resolve_date Ann ] ]", "{}",
       R"({"resolve_date_function": "::python::dates::resolve", "date_order": "DMY"})");
  Concept* resolve = find("kav::resolve_date");
  const runtime::Context context = context_of(resolve, find("Group"));
  ResolveDateAttHandler()(context);
  ASSERT_EQ(calls(), (Strings{"trigger kavero.plugin open_doc []",
                              "set_document_property   [date_order,DMY]",
                              "trigger dates resolve []"}));
  // Opening the document and handing over the property carry the same match as the trigger, so the
  // plugin can tell from any of these calls which rule match caused it.
  for (const ScriptedPlugin::Call& call : engine.plugin->calls) {
    EXPECT_EQ(call.context.blackboard, blackboard.get());
    EXPECT_EQ(call.context.sentence, context.sentence);
    EXPECT_EQ(call.context.scope, find("Group"));
    EXPECT_EQ(call.context.concept_annotation, resolve);
  }
  // These three fields are what the first hand-over leaves on the blackboard: the document counts
  // as open, the name is noted as sent, and the value is readable as a document property.
  EXPECT_TRUE(blackboard->python_document_open);
  EXPECT_EQ(blackboard->properties_sent, std::set<std::string>{"date_order"});
  EXPECT_EQ(blackboard->document_properties.at("date_order"), "DMY");
}

// With plugins switched off the function still completes: it returns an empty text, and the
// metadata gets an entry holding that text. Other plugin operations would be tolerated here, but
// not a trigger.
TEST_F(DateFunctions, WithoutPluginsTheDocumentDateIsEmpty) {
  load("[kav::set_document_date Ann ]", "{}", R"({"allow_plugins": "false"})");
  EXPECT_EQ(SetDocumentDateAttHandler()(context_of(find("kav::set_document_date"))), "");
  EXPECT_EQ(*blackboard->metadata, nlohmann::json::parse(R"({"document_date": [""]})"));
  for (const ScriptedPlugin::Call& call : engine.plugin->calls) {
    EXPECT_NE(call.operation, "trigger");
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
