// Several calls of the attribute-copying functions (kav::push_att and
// kav::inherit) that act on the same words each copy with their own
// arguments: calls are drawn (source concept, key filter, function) and
// placed in one rule or in several rules over the same words, in captures
// over different words, nested over the same words, or as the rules' own
// concepts, or as actions of concept definitions; the rules are compiled and run through the C interface, and
// the person then holds exactly what the calls, each one alone, give it.
// A call of a match that loses copies nothing, in whichever order the
// rules run.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/domain_run_testutil.h"
#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace api {
namespace {

using nlohmann::json;

const std::string kMorvik = std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik";

// "Alice from London in Wales came.": Alice is a Person; London a City and
// a Town; Wales a Country. Their keys overlap, so that a key filter of one
// call passing keys of another call's source shows.
constexpr char kText[] = "Alice from London in Wales came.";
constexpr char kLexicon[] =
    "lexicon:{ Alice } = Person@(gender=\"f\");\n"
    "lexicon:{ London } = City@(country=\"GB\", size=\"big\", rank=\"1\");\n"
    "lexicon:{ London } = Town@(county=\"Kent\", size=\"small\", rank=\"2\");\n"
    "lexicon:{ Wales } = Country@(code=\"W\", size=\"mid\", rank=\"3\");\n";

// The result of the rules (after the lexicon) over the text, parsed; or,
// in `error`, a text that says why there is none (the domain does not
// compile, the result does not read).
json result_of(const std::string& rules, const std::string& text, std::string& error) {
  zel::testing::ScratchFolder folder;
  std::ofstream(folder.path() / "rules.kav", std::ios::binary) << kLexicon << rules;
  zel::testing::ErrorRecord e;
  const std::string output = (folder.path() / "domain.dom").string();
  const std::string options = json{{"domains", folder.str()}, {"output_file", output}}.dump();
  const char* report = zel_api_compile_domain(options.c_str(), options.size(), &e);
  if (report == nullptr) {
    error = "no report: " + e.text();
    return json();
  }
  if (json::parse(report).value("return", false) != true) {
    error = report;
    return json();
  }
  const std::string result = zel::testing::run_domain(
      json{{"root_path", folder.str()}, {"morvik", kMorvik}}.dump(),
      json{{"language", "english"}}.dump(), output, text);
  json document = json::parse(result, nullptr, false);
  if (!document.is_object()) error = "no result: " + result;
  return document;
}

// The "key=value" texts of a concept annotation of a result, sorted.
std::vector<std::string> pairs_of(const json& annotation) {
  std::vector<std::string> pairs;
  if (annotation.size() > 4) {
    for (const auto& [key, values] : annotation.at(4).items()) {
      for (const json& value : values) pairs.push_back(key + "=" + value.get<std::string>());
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// The person's attributes as sorted "key=value" texts (of every person of
// kText together); an error text when there is no result.
std::vector<std::string> person_after(const std::string& rules) {
  std::string error;
  const json document = result_of(rules, kText, error);
  if (!error.empty()) return {error};
  std::vector<std::string> pairs;
  for (const json& sentence : document.value("sentences", json::array())) {
    for (const json& annotation : sentence.at(3)) {
      if (annotation.at(0) != 2 || annotation.at(3) != "Person") continue;
      for (std::string& pair : pairs_of(annotation)) pairs.push_back(std::move(pair));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Every person of the text's result as "Person@begin{key=value,...}", the
// pairs sorted; an error text when there is no result.
std::vector<std::string> persons_after(const std::string& rules, const std::string& text) {
  std::string error;
  const json document = result_of(rules, text, error);
  if (!error.empty()) return {error};
  std::vector<std::string> persons;
  for (const json& sentence : document.value("sentences", json::array())) {
    for (const json& annotation : sentence.at(3)) {
      if (annotation.at(0) != 2 || annotation.at(3) != "Person") continue;
      std::string joined;
      for (const std::string& pair : pairs_of(annotation)) {
        joined += (joined.empty() ? "" : ",") + pair;
      }
      persons.push_back("Person@" + std::to_string(annotation.at(1).get<size_t>()) + "{" +
                        joined + "}");
    }
  }
  return persons;
}

// One call: the function, the concept it copies from and the keys it
// copies ("" for all of them).
struct Call {
  bool inherit;
  std::string from;
  std::string keys;

  std::string text() const {
    std::string arguments = "from=\"" + from + "\", to=\"Person\"";
    if (!keys.empty()) arguments += ", attributes=\"" + keys + "\"";
    return std::string(inherit ? "kav::inherit" : "kav::push_att") + "@(" + arguments + ")";
  }
};

// The words a source concept covers, and how a capture matches them.
std::string words_of(const std::string& from) {
  return from == "Country" ? "<\"Wales\">" : "<\"London\">";
}

// Where the calls stand. push_att copies from the concept its capture
// covers, inherit from the first concept of its name within its own
// concept: a push_att call is a capture over its source's words, an
// inherit call a rule's own concept over the whole match.
enum class Shape {
  kOneRule,     // one rule; push_att captures side by side, nested where
                // they cover the same words; at most one inherit call, the
                // rule's own concept
  kRulePerCall,  // one rule per call, all over the same words
  kDefinition    // one rule; the push_att calls are actions of the
                 // definitions of its captures' names ("on Spot"), at most
                 // one inherit call the rule's own concept
};

// The pattern "Person from London in Wales", with the push_att calls as
// captures (nested around each other where they cover the same words).
std::string pattern_with(const std::vector<Call>& push_calls) {
  std::string pattern = "Person <\"from\">";
  for (const char* words : {"<\"London\">", "<\"in\">", "<\"Wales\">"}) {
    std::string element = words;
    for (const Call& call : push_calls) {
      if (words_of(call.from) == words) element = "{ " + element + " } = " + call.text();
    }
    pattern += " " + element;
  }
  return pattern;
}

std::string rules_for(Shape shape, const std::vector<Call>& calls) {
  std::string rules;
  if (shape == Shape::kRulePerCall) {
    for (const Call& call : calls) {
      if (call.inherit) {
        rules += "rule:{ " + pattern_with({}) + " } = " + call.text() + ";\n";
      } else {
        rules += "rule:{ " + pattern_with({call}) + " } = Origin;\n";
      }
    }
    return rules;
  }
  std::vector<Call> push_calls;
  std::string own = "Origin";
  if (shape == Shape::kDefinition) {
    std::string spot;
    std::string region;
    for (const Call& call : calls) {
      if (call.inherit) {
        own = call.text();
      } else {
        std::string& actions = call.from == "Country" ? region : spot;
        actions += (actions.empty() ? "" : ", ") + call.text();
      }
    }
    if (!spot.empty()) rules += "on Spot :{ map=[" + spot + "] };\n";
    if (!region.empty()) rules += "on Region :{ map=[" + region + "] };\n";
    return rules + "rule:{ Person <\"from\"> { <\"London\"> } = Spot <\"in\"> " +
           "{ <\"Wales\"> } = Region } = " + own + ";\n";
  }
  for (const Call& call : calls) {
    if (call.inherit) {
      own = call.text();
    } else {
      push_calls.push_back(call);
    }
  }
  return "rule:{ " + pattern_with(push_calls) + " } = " + own + ";\n";
}

// What each call alone gives the person, together.
std::vector<std::string> each_alone(Shape shape, const std::vector<Call>& calls,
                                    std::map<std::string, std::vector<std::string>>& known) {
  std::set<std::string> pairs;
  for (const Call& call : calls) {
    const std::string rules = rules_for(shape, {call});
    auto found = known.find(rules);
    if (found == known.end()) found = known.emplace(rules, person_after(rules)).first;
    pairs.insert(found->second.begin(), found->second.end());
  }
  return std::vector<std::string>(pairs.begin(), pairs.end());
}

// What single calls give, so that the comparison below stands on known
// ground: the key filter, the source, and nothing from a source that is
// not there.
TEST(AttributeCopyCalls, OneCallCopiesItsSourcesFilteredKeys) {
  const struct {
    Call call;
    std::vector<std::string> person;
  } cases[] = {
      {{false, "City", ""}, {"country=GB", "gender=f", "rank=1", "size=big"}},
      {{false, "City", "size"}, {"gender=f", "size=big"}},
      {{false, "Town", "/size|county/"}, {"county=Kent", "gender=f", "size=small"}},
      {{false, "Country", "/rank|code/"}, {"code=W", "gender=f", "rank=3"}},
      {{true, "City", "/size|rank/"}, {"gender=f", "rank=1", "size=big"}},
      {{true, "Town", "county"}, {"county=Kent", "gender=f"}},
      {{true, "Country", ""}, {"code=W", "gender=f", "rank=3", "size=mid"}},
  };
  for (const auto& c : cases) {
    for (Shape shape : {Shape::kOneRule, Shape::kRulePerCall, Shape::kDefinition}) {
      const std::string rules = rules_for(shape, {c.call});
      EXPECT_EQ(person_after(rules), c.person) << rules;
    }
  }
}

// Two calls over the same words with different sources and keys: each
// copies its own keys from its own source.
TEST(AttributeCopyCalls, TwoCallsOverTheSameWordsKeepTheirArguments) {
  const struct {
    const char* what;
    Shape shape;
    std::vector<Call> calls;
    std::vector<std::string> person;
  } cases[] = {
      {"nested push_att, sources differ", Shape::kOneRule,
       {{false, "City", "country"}, {false, "Town", "county"}},
       {"country=GB", "county=Kent", "gender=f"}},
      {"nested push_att, one source, keys differ", Shape::kOneRule,
       {{false, "City", "country"}, {false, "City", "rank"}},
       {"country=GB", "gender=f", "rank=1"}},
      {"push_att in two rules, sources differ", Shape::kRulePerCall,
       {{false, "Town", "size"}, {false, "City", "rank"}},
       {"gender=f", "rank=1", "size=small"}},
      {"inherit in two rules, sources differ", Shape::kRulePerCall,
       {{true, "City", "size"}, {true, "Country", "code"}},
       {"code=W", "gender=f", "size=big"}},
      {"inherit in two rules, one source, keys differ", Shape::kRulePerCall,
       {{true, "Town", "county"}, {true, "Town", "rank"}},
       {"county=Kent", "gender=f", "rank=2"}},
      {"inherit and push_att in one rule", Shape::kOneRule,
       {{true, "Country", "code"}, {false, "City", "size"}},
       {"code=W", "gender=f", "size=big"}},
      {"push_att actions of one definition, sources differ", Shape::kDefinition,
       {{false, "Town", "county"}, {false, "City", "country"}},
       {"country=GB", "county=Kent", "gender=f"}},
  };
  for (const auto& c : cases) {
    const std::string rules = rules_for(c.shape, c.calls);
    EXPECT_EQ(person_after(rules), c.person) << c.what << "\n" << rules;
  }
}

// A call in a later namespace meets the concept of an earlier call whose
// queue has run: it still copies with its own arguments.
TEST(AttributeCopyCalls, ACallInALaterNamespaceKeepsItsArguments) {
  const struct {
    const char* rules;
    std::vector<std::string> person;
  } cases[] = {
      {"rule:{ Person <\"from\"> { City } = "
       "kav::push_att@(from=\"City\", to=\"Person\", attributes=\"country\") } = Origin;\n"
       "namespace later {\n"
       "  rule:{ Person <\"from\"> { City } = "
       "kav::push_att@(from=\"Town\", to=\"Person\", attributes=\"county\") } = Origin;\n"
       "}\n",
       {"country=GB", "county=Kent", "gender=f"}},
      {"rule:{ Person <\"from\"> City } = "
       "kav::inherit@(from=\"City\", to=\"Person\", attributes=\"country\");\n"
       "namespace later {\n"
       "  rule:{ Person <\"from\"> City } = "
       "kav::inherit@(from=\"Town\", to=\"Person\", attributes=\"size\");\n"
       "}\n",
       {"country=GB", "gender=f", "size=small"}},
  };
  for (const auto& c : cases) EXPECT_EQ(person_after(c.rules), c.person) << c.rules;
}

// A call whose match loses copies nothing: the copies of a losing match
// go with its captures, whether its call waits in the queue while it loses
// (a later match of its rule wins) or has run (a later rule's match wins),
// so that the order of the rules does not change what stays.
TEST(AttributeCopyCalls, ACallOfAMatchThatLosesCopiesNothing) {
  // "Alice red and Bob blue then now.": Alice 0, Bob 14. The match from
  // Alice loses to the shortest one from Bob, which holds Alice no more.
  constexpr char kColours[] =
      "lexicon:{ Bob } = Person@(gender=\"m\");\n"
      "lexicon:{ red } = Colour@(c=\"1\");\n"
      "lexicon:{ blue } = Colour@(c=\"2\");\n";
  // "x Alice from London.": Alice 2. The match from Alice loses to the
  // longer one from "x" of another rule.
  constexpr char kCopy[] =
      "rule:{ Person <\"from\"> { City } = "
      "kav::push_att@(from=\"City\", to=\"Person\", attributes=\"country\") } = Origin;\n";
  constexpr char kLonger[] = "rule:{ <\"x\"> Person <\"from\"> City } = Origin;\n";
  constexpr char kInherit[] =
      "rule:{ Person <\"from\"> City } = "
      "kav::inherit@(from=\"City\", to=\"Person\", attributes=\"country\");\n";
  constexpr char kLongerInherit[] =
      "rule:{ <\"x\"> Person <\"from\"> Town } = "
      "kav::inherit@(from=\"Town\", to=\"Person\", attributes=\"county\");\n";
  const struct {
    const char* what;
    std::string rules;
    const char* text;
    std::vector<std::string> persons;
  } cases[] = {
      {"queued, a shortest match of its rule wins",
       std::string(kColours) +
           "rule:{ Person { Colour } = kav::push_att@(from=\"Colour\", to=\"Person\") "
           ".? <\"now\"> } = Pn;\n",
       "Alice red and Bob blue then now.", {"Person@0{gender=f}", "Person@14{c=2,gender=m}"}},
      {"queued, the rule's own call loses to a shortest one",
       std::string(kColours) +
           "rule:{ Person Colour .? <\"now\"> } = "
           "kav::inherit@(from=\"Colour\", to=\"Person\");\n",
       "Alice red and Bob blue then now.", {"Person@0{gender=f}", "Person@14{c=2,gender=m}"}},
      {"run, a later rule's match wins", std::string(kCopy) + kLonger, "x Alice from London.",
       {"Person@2{gender=f}"}},
      {"not run, an earlier rule's match wins", std::string(kLonger) + kCopy,
       "x Alice from London.", {"Person@2{gender=f}"}},
      {"run, a definition's call on a capture of a match a later rule's wins",
       std::string("on Spot :{ map=[kav::push_att@(from=\"City\", to=\"Person\", "
                   "attributes=\"country\")] };\n"
                   "rule:{ Person <\"from\"> { City } = Spot } = Origin;\n") +
           kLonger,
       "x Alice from London.", {"Person@2{gender=f}"}},
      {"run, the own call loses to a later rule's call", std::string(kInherit) + kLongerInherit,
       "x Alice from London.", {"Person@2{county=Kent,gender=f}"}},
      {"not run, the own call loses to an earlier rule's call",
       std::string(kLongerInherit) + kInherit, "x Alice from London.",
       {"Person@2{county=Kent,gender=f}"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(persons_after(c.rules, c.text), c.persons) << c.what << "\n" << c.rules;
  }
}

// Drawn combinations of one to three calls: the person holds what the
// calls, each one alone, give it.
TEST(AttributeCopyCalls, DrawnCallsGiveWhatEachGivesAlone) {
  const std::vector<std::string> sources = {"City", "Town", "Country"};
  const std::vector<std::string> keys = {"",      "size", "rank", "/size|rank/",
                                         "/c.*/", "country", "county"};
  std::mt19937 random(116);
  const auto draw = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  std::map<std::string, std::vector<std::string>> known;
  for (int round = 0; round < 24; ++round) {
    const Shape shape = round % 3 == 0   ? Shape::kOneRule
                        : round % 3 == 1 ? Shape::kRulePerCall
                                         : Shape::kDefinition;
    const size_t count = 1 + draw(3);
    std::vector<Call> calls;
    bool has_inherit = false;
    for (size_t i = 0; i < count; ++i) {
      // One rule has one own concept: at most one inherit call there.
      const bool inherit = draw(3) == 0 && !(shape != Shape::kRulePerCall && has_inherit);
      has_inherit = has_inherit || inherit;
      calls.push_back({inherit, sources[draw(sources.size())], keys[draw(keys.size())]});
    }
    const std::string rules = rules_for(shape, calls);
    EXPECT_EQ(person_after(rules), each_alone(shape, calls, known)) << rules;
  }
}

}  // namespace
}  // namespace api
}  // namespace zel
