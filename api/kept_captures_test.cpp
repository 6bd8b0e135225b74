// Which captures a match keeps, seen as a host sees them: rules are compiled
// through the C interface and run over a sentence, and the concepts that
// stand at the end are compared with those the rule language gives. A match
// that could take its words in several ways keeps the captures that begin
// first in the text, whatever captures stand around them; inside a
// concept's brackets the gaps take their words as they do outside; and a
// match that loses an overlap, or that its parts of speech or conditions
// refuse, leaves none of its captures, no attribute it gave, and takes away
// nothing it did not make.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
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

// A concept of a result: its name, its offsets and its attribute values.
struct Found {
  std::string name;
  size_t begin;
  size_t end;
  std::vector<std::pair<std::string, std::string>> attributes;

  bool has(const std::string& key, const std::string& value) const {
    return std::find(attributes.begin(), attributes.end(), std::make_pair(key, value)) !=
           attributes.end();
  }
};

// The concepts of a result but the sentences, in the result's order; false
// when the text is no result.
bool read_concepts(const std::string& result, std::vector<Found>& found) {
  const json document = json::parse(result, nullptr, false);
  if (!document.is_object()) return false;
  for (const json& sentence : document.value("sentences", json::array())) {
    for (const json& annotation : sentence.at(3)) {
      if (annotation.at(0) != 2 || annotation.at(3) == "Sentence") continue;
      Found concept_found{annotation.at(3).get<std::string>(), annotation.at(1).get<size_t>(),
                          annotation.at(2).get<size_t>(), {}};
      if (annotation.size() > 4) {
        for (const auto& [key, values] : annotation.at(4).items()) {
          for (const json& value : values) {
            concept_found.attributes.emplace_back(key, value.get<std::string>());
          }
        }
      }
      found.push_back(std::move(concept_found));
    }
  }
  return true;
}

// Each concept of the result but the sentences, as Name@offset"covered",
// then, when asked, its attributes as {key=value,...}; sorted.
std::vector<std::string> concepts_of(const std::string& result, const std::string& text,
                                     bool with_attributes = false) {
  std::vector<Found> concepts;
  if (!read_concepts(result, concepts)) return {"no result: " + result};
  std::vector<std::string> found;
  for (const Found& c : concepts) {
    std::string entry = c.name + "@" + std::to_string(c.begin) + "\"" +
                        text.substr(c.begin, c.end - c.begin) + "\"";
    if (with_attributes && !c.attributes.empty()) {
      std::string pairs;
      for (const auto& [key, value] : c.attributes) {
        pairs += (pairs.empty() ? "" : ",") + key + "=" + value;
      }
      entry += "{" + pairs + "}";
    }
    found.push_back(entry);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Compiles the source and runs it over the text: the result JSON, or the
// compiler's report when the source does not compile.
std::string run_result(const std::string& source, const std::string& text,
                       const std::string& description = "") {
  zel::testing::ScratchFolder folder;
  std::ofstream(folder.path() / "rules.kav", std::ios::binary) << source;
  if (!description.empty()) {
    std::ofstream(folder.path() / "domain.dom_info", std::ios::binary) << description;
  }
  zel::testing::ErrorRecord e;
  const std::string output = (folder.path() / "domain.dom").string();
  const std::string options = json{{"domains", folder.str()}, {"output_file", output}}.dump();
  const char* report = zel_api_compile_domain(options.c_str(), options.size(), &e);
  if (report == nullptr) return "no report: " + e.text();
  if (json::parse(report).value("return", false) != true) return report;
  return zel::testing::run_domain(json{{"root_path", folder.str()}, {"morvik", kMorvik}}.dump(),
                                  json{{"language", "english"}}.dump(), output, text);
}

// Compiles the source and runs it over the text; the concepts found.
std::vector<std::string> run(const std::string& source, const std::string& text,
                             bool with_attributes = false) {
  return concepts_of(run_result(source, text), text, with_attributes);
}

struct Case {
  const char* what;
  const char* source;
  const char* text;
  std::vector<std::string> concepts;  // sorted
};

void check(const std::vector<Case>& cases, bool with_attributes = false) {
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.source, c.text, with_attributes), c.concepts) << c.what << "\n" << c.source;
  }
}

// "we met at red and red now and red then.": "at" 7, "red" 10, 18 and 30,
// "met" 3.
constexpr char kThreeReds[] = "we met at red and red now and red then.";

TEST(KeptCaptures, ACaptureInsideACaptureWithAGapBeginsFirst) {
  check({
      {"no capture around it",
       R"(rule:{ <"at"> ... { <"red"> } = In ... <"then"> } = Xx;)", kThreeReds,
       {"In@10\"red\"", "Xx@7\"at red and red now and red then\""}},
      {"a capture with a gap around it",
       R"(rule:{ { <"at"> ... { <"red"> } = In } = Out ... <"then"> } = Xx;)", kThreeReds,
       {"In@10\"red\"", "Out@7\"at red\"", "Xx@7\"at red and red now and red then\""}},
      {"the nearest gap after it",
       R"(rule:{ { <"at"> ... { <"red"> } = In } = Out .. <"then"> } = Xx;)", kThreeReds,
       {"In@10\"red\"", "Out@7\"at red\"", "Xx@7\"at red and red now and red then\""}},
      {"a word before it",
       R"(rule:{ <"met"> { <"at"> ... { <"red"> } = In } = Out ... <"then"> } = Xx;)",
       kThreeReds,
       {"In@10\"red\"", "Out@7\"at red\"", "Xx@3\"met at red and red now and red then\""}},
      // All captures begin at the same words: the longer is kept.
      {"captures that begin at the same words",
       R"(rule:{ { <"at"> ... <"red"> } = Out ... <"then"> } = Xx;)", kThreeReds,
       {"Out@7\"at red and red now and red\"", "Xx@7\"at red and red now and red then\""}},
  });
}

// "She works for Northwind Bank of Paris.": "Northwind" 14, "Bank" 24,
// "Paris" 32.
constexpr char kCompanyText[] = "She works for Northwind Bank of Paris.";
#define KAVERO_COMPANY "lexicon:{ Northwind Bank of Paris } = Company;\n"

TEST(KeptCaptures, GapsInsideAConceptsBracketsTakeTheirWordsAsOutside) {
  const std::string company = "Company@14\"Northwind Bank of Paris\"";
  check({
      {"outside brackets",
       R"(rule:{ <"Northwind"> ... { <+init-cap> } = Pc } = Xx;)", kCompanyText,
       {"Pc@32\"Paris\"", "Xx@14\"Northwind Bank of Paris\""}},
      {"the farthest inside brackets",
       KAVERO_COMPANY R"(rule:{ Company[ <"Northwind"> ... { <+init-cap> } = Pc ] } = Xx;)",
       kCompanyText, {company, "Pc@32\"Paris\"", "Xx@14\"Northwind Bank of Paris\""}},
      {"the farthest inside brackets anchored at the first word",
       KAVERO_COMPANY R"(rule:{ Company[^ <"Northwind"> ... { <+init-cap> } = Pc ] } = Xx;)",
       kCompanyText, {company, "Pc@32\"Paris\"", "Xx@14\"Northwind Bank of Paris\""}},
      {"the nearest inside brackets",
       KAVERO_COMPANY R"(rule:{ Company[ <"Northwind"> .. { <+init-cap> } = Pc ] } = Xx;)",
       kCompanyText, {company, "Pc@24\"Bank\"", "Xx@14\"Northwind Bank of Paris\""}},
      {"the nearest inside brackets anchored at the first word",
       KAVERO_COMPANY R"(rule:{ Company[^ <"Northwind"> .. { <+init-cap> } = Pc ] } = Xx;)",
       kCompanyText, {company, "Pc@24\"Bank\"", "Xx@14\"Northwind Bank of Paris\""}},
  });
}

// "we met at the red and red then now.": "red" 14 and 22, "and" 18.
constexpr char kTwoReds[] = "we met at the red and red then now.";

TEST(KeptCaptures, AMatchThatLosesAnOverlapLeavesNoCaptures) {
  check({
      // The match from the first "red" is inserted first; the shortest one
      // inside it wins and takes its capture with it.
      {"the earlier, longer match loses to a shortest one",
       R"(rule:{ { <"red"> } = Cap .? <"now"> } = Rr;)", kTwoReds,
       {"Cap@22\"red\"", "Rr@22\"red then now\""}},
      // The shortest match stands first; the longer one around it loses as
      // it is inserted, and makes no capture.
      {"the later, longer match loses to a shortest one",
       R"(rule:{ <"red"> <"then"> <"now"> } = Rr@(match="shortest");
rule:{ { <"and"> } = Cap ... <"now"> } = Rr;)",
       kTwoReds, {"Rr@22\"red then now\""}},
      // A shorter match inside a longer one of the name loses, as before.
      {"the shorter match loses to a longer one",
       R"(rule:{ <"red"> ... <"now"> } = Rr;
rule:{ { <"then"> } = Cap <"now"> } = Rr;)",
       kTwoReds, {"Rr@14\"red and red then now\""}},
  });
}

// Two rules that make one concept over the same words make one concept
// (its attributes those of both): where one of them is a shortest match,
// so is the concept, whichever of the two runs first, and a longer concept
// of the name around it loses, before or after them. The longer concept
// that lost blocks no plain match that comes after; a plain match that
// lost to the longer one before the shortest one came stays lost.
TEST(KeptCaptures, AConceptOfAShortestAndAPlainMatchOverTheSameWordsIsAShortestMatch) {
  // "We met the red then now.": "the" 7, "red" 11.
  const std::string shortest = R"(rule:{ { <"red"> } = In@(s="1") <"then"> } = Rr@(match="shortest");
)";
  const std::string plain = R"(rule:{ { <"red"> } = In@(p="1") <"then"> } = Rr;
)";
  const std::string longer = R"(rule:{ <"the"> <"red"> <"then"> } = Rr;
)";
  const std::vector<std::string> both = {"In@11\"red\"{p=1,s=1}",
                                         "Rr@11\"red then\"{match=shortest}"};
  const std::vector<std::string> shortest_alone = {"In@11\"red\"{s=1}",
                                                   "Rr@11\"red then\"{match=shortest}"};
  check(
      {
          {"the shortest first", (shortest + plain + longer).c_str(), "We met the red then now.",
           both},
          {"the plain first", (plain + shortest + longer).c_str(), "We met the red then now.",
           both},
          {"the longer first, the plain next", (longer + plain + shortest).c_str(),
           "We met the red then now.", shortest_alone},
          {"the longer between them", (plain + longer + shortest).c_str(),
           "We met the red then now.", shortest_alone},
          {"the longer first, the plain last", (longer + shortest + plain).c_str(),
           "We met the red then now.", both},
          {"the longer between them, the plain last", (shortest + longer + plain).c_str(),
           "We met the red then now.", both},
      },
      true);
}

// A concept that lost, or that kav::filter or kav::delete removed, blocks
// no later concept of its name: neither one that crosses it, nor one inside
// it, nor one that begins with it and ends earlier. The removing rules run
// in a namespace before the others, so that the removed concept is gone
// when they run.
TEST(KeptCaptures, AConceptThatLostOrWasRemovedBlocksNoLaterConceptOfItsName) {
  // "He read the New York Times.": "the" 8, "New" 12, "York" 16.
  constexpr char kTimes[] = "He read the New York Times.";
  const std::string city = "lexicon:{ New York } = City;\n";
  const auto removed_by = [&](const std::string& function, const std::string& later) {
    return city + "namespace entities {\n  rule:{ <\"the\"> City } = " + function +
           "@(concept=\"City\");\n}\n" + later;
  };
  const std::string crossing = "rule:{ <\"York\"> <\"Times\"> } = City;\n";
  const std::string inside = "rule:{ <\"York\"> } = City;\n";
  const std::string first_word = "rule:{ <\"New\"> } = City;\n";
  check({
      {"crossing a filtered one", removed_by("kav::filter", crossing).c_str(), kTimes,
       {"City@16\"York Times\""}},
      {"crossing a deleted one", removed_by("kav::delete", crossing).c_str(), kTimes,
       {"City@16\"York Times\""}},
      {"inside a filtered one", removed_by("kav::filter", inside).c_str(), kTimes,
       {"City@16\"York\""}},
      {"at the first word of a filtered one", removed_by("kav::filter", first_word).c_str(),
       kTimes, {"City@12\"New\""}},
      {"a live one blocks it", (city + crossing).c_str(), kTimes, {"City@12\"New York\""}},
      // "x a b c d.": "a" 2, "c" 6. The longer "x a b c" loses to the
      // shortest "a" inside it, then "c d" crosses it.
      {"crossing one that lost to a shortest match",
       R"(rule:{ <"x"> <"a"> <"b"> <"c"> } = Rr;
rule:{ <"a"> } = Rr@(match="shortest");
rule:{ <"c"> <"d"> } = Rr;)",
       "x a b c d.", {"Rr@2\"a\"", "Rr@6\"c d\""}},
  });
}

// Runs the rules in every order, each after `fixed` (a lexicon, rules of
// namespaces), and expects the same concepts from each order.
void expect_in_every_order(const char* what, const std::string& fixed,
                           std::vector<std::string> rules, const char* text,
                           const std::vector<std::string>& concepts) {
  std::sort(rules.begin(), rules.end());
  do {
    std::string source = fixed;
    for (const std::string& rule : rules) source += rule + "\n";
    EXPECT_EQ(run(source, text, true), concepts) << what << "\n" << source;
  } while (std::next_permutation(rules.begin(), rules.end()));
}

// The rule functions that act at once, kav::filter, kav::delete,
// kav::set_memento and kav::rewrite, in a match that loses to a longer match
// of another rule: what they removed stands again, the attributes they took
// are back, the mementos they set are gone, the words they rewrote are as
// they were, in every order of the rules. Where a call
// that has not lost removed, took or set the same, it stays so; and a
// concept that stands again takes part in the overlaps of its name as
// before it was removed (here "York Times" crosses "New York").
TEST(KeptCaptures, TheRemovalsAndMementosOfALosingMatchAreUndoneInEveryOrderOfRules) {
  // "He read the New York Times.": "He" 0, "New" 12, "York" 16.
  constexpr char kTimes[] = "He read the New York Times.";
  const std::string city = "lexicon:{ New York } = City@(size=\"big\");\n";
  const std::string crossing = R"(rule:{ <"York"> <"Times"> } = City;)";
  const std::string longer = R"(rule:{ <"He"> <"read"> <"the"> <"New"> <"York"> } = Act;)";
  const auto in_losing_match = [](const std::string& call) {
    return R"(rule:{ <"read"> { <"the"> City } = )" + call + " } = Act;";
  };
  const std::vector<std::string> stands = {"Act@0\"He read the New York\"",
                                           "City@12\"New York\"{size=big}"};
  expect_in_every_order("kav::filter", city,
                        {in_losing_match("kav::filter@(concept=\"City\")"), longer, crossing},
                        kTimes, stands);
  expect_in_every_order("kav::delete", city,
                        {in_losing_match("kav::delete@(concept=\"City\")"), longer, crossing},
                        kTimes, stands);
  expect_in_every_order("kav::filter of an attribute", city,
                        {in_losing_match("kav::filter@(concept=\"City\", size=\"big\")"), longer},
                        kTimes, stands);
  // A filter of its own that wins removes as well (it matches words: a
  // rule that needs the concept a filter removed does not match while it
  // is removed).
  expect_in_every_order(
      "kav::filter, also by a winning call", city,
      {in_losing_match("kav::filter@(concept=\"City\")"), longer,
       R"(rule:{ <"the"> <"New"> <"York"> } = kav::filter@(concept="City");)"},
      kTimes, {"Act@0\"He read the New York\""});
  expect_in_every_order(
      "kav::filter of an attribute, also by a winning call", city,
      {in_losing_match("kav::filter@(concept=\"City\", size=\"big\")"), longer,
       R"(rule:{ <"the"> City } = kav::filter@(concept="City", size="big");)"},
      kTimes, {"Act@0\"He read the New York\"", "City@12\"New York\""});

  // kav::delete takes a concept with its captures; they stand again.
  // "Oh Jack from London.": "Oh" 0, "from" 8, "London" 13.
  expect_in_every_order(
      "kav::delete of a concept with a capture",
      "lexicon:{ London } = City;\n"
      "namespace entities {\n  rule:{ <\"from\"> { City } = Origin } = Trip;\n}\n",
      {R"(rule:{ <"Jack"> { Trip } = kav::delete@(concept="Trip") } = Who;)",
       R"(rule:{ <"Oh"> <"Jack"> <"from"> <"London"> } = Who;)"},
      "Oh Jack from London.",
      {"City@13\"London\"", "Origin@13\"London\"", "Trip@8\"from London\"",
       "Who@0\"Oh Jack from London\""});

  // A memento the losing match set is gone for the rules after it; one that
  // a winning call set as well stays. "y x topic: travel. London is old.":
  // "y" 0, "London" 19.
  constexpr char kTopic[] = "y x topic: travel. London is old.";
  const std::string topic =
      "lexicon:{ London } = City;\n"
      "namespace later {\n"
      "  rule:{ City <\"is\"> } = TravelCity@(_condition=\"topic=travel\");\n}\n";
  const std::string set_in_losing_match =
      R"(rule:{ <"x"> { <"topic"> <":"> <"travel"> } = kav::set_memento@(topic="travel") } = Intro;)";
  const std::string longer_intro =
      R"(rule:{ <"y"> <"x"> <"topic"> <":"> <"travel"> } = Intro;)";
  expect_in_every_order("kav::set_memento", topic, {set_in_losing_match, longer_intro}, kTopic,
                        {"City@19\"London\"", "Intro@0\"y x topic: travel\""});
  expect_in_every_order(
      "kav::set_memento, also by a winning call", topic,
      {set_in_losing_match, longer_intro,
       R"(rule:{ <"topic"> <":"> <"travel"> } = kav::set_memento@(topic="travel");)"},
      kTopic,
      {"City@19\"London\"", "Intro@0\"y x topic: travel\"", "TravelCity@19\"London is\"",
       "kav::set_memento@4\"topic: travel\"{topic=travel}"});

  // A word the losing match rewrote is as it was written for the rules
  // after it; one that a winning call rewrote as well stays rewritten (the
  // winning call matches any word there, so that it runs in every order).
  // "x The colour is red.": "x" 0, "colour" 6.
  constexpr char kColour[] = "x The colour is red.";
  const std::string color = "namespace later {\n  rule:{ <\"color\"> } = Color;\n}\n";
  const std::string rewrite_in_losing_match =
      R"(rule:{ <"The"> { <"colour"> } = kav::rewrite@(_tokens="""[{"literal": "color"}]""") } = Intro;)";
  const std::string longer_the = R"(rule:{ <"x"> <"The"> <> } = Intro;)";
  expect_in_every_order("kav::rewrite", color, {rewrite_in_losing_match, longer_the}, kColour,
                        {"Intro@0\"x The colour\""});
  expect_in_every_order(
      "kav::rewrite, also by a winning call", color,
      {rewrite_in_losing_match, longer_the,
       R"(rule:{ <> <"is"> <"red"> } = kav::rewrite@(_tokens="""[{"literal": "color"}]""");)"},
      kColour, {"Color@6\"colour\"", "Intro@0\"x The colour\""});

  // In the conjecture group, a filter also withdraws the text of what it
  // removed from the texts the group makes again elsewhere: the text is
  // back when the filter's match loses (to a longer match that takes it in,
  // and so runs after it). "She works for the company Contoso.
  // Contoso is big.": "for" 10, "Contoso" 26 and 35.
  const auto conjecture = [](const std::string& rule) {
    return "namespace conjecture {\n  " + rule + "\n}";
  };
  expect_in_every_order(
      "kav::filter in the conjecture group",
      conjecture(R"(rule:{ <"company"> { <+init-cap> } = Company };)") + "\n",
      {conjecture(
           R"(rule:{ <"the"> <"company"> { Company } = kav::filter@(concept="Company") } = Act;)"),
       conjecture(R"(rule:{ <"for"> Act } = Act;)")},
      "She works for the company Contoso. Contoso is big.",
      {"Act@10\"for the company Contoso\"", "Company@26\"Contoso\"", "Company@35\"Contoso\""});
}

// A kav::filter or kav::delete call whose concept is a shortest match
// ("match", also through ".?") or has conditions ("_condition") removes
// the concept, as the same call without them does: those settings are no
// attributes for it to remove. With an attribute of its own, it removes
// only that, and not the settings' pairs either. "Jack and London came.":
// "and" 5, "London" 9 (the memento is set before the call's concept).
TEST(KeptCaptures, TheSettingsOfAFilterCallAreNoArgumentsOfIt) {
  const std::string city = R"(lexicon:{ London } = City@(size="big", match="shortest");
namespace entities {
  rule:{ <"Jack"> } = kav::set_memento@(t="x");
}
)";
  const auto with = [&](const std::string& call) {
    return city + R"(rule:{ <"and"> <"London"> } = )" + call + ";";
  };
  constexpr char kText[] = "Jack and London came.";
  const std::string memento = "kav::set_memento@0\"Jack\"{t=x}";
  const std::string big = "City@9\"London\"{match=shortest,size=big}";
  struct Row {
    std::string what;
    std::string source;
    std::vector<std::string> concepts;  // sorted
  };
  std::vector<Row> cases;
  for (const char* function : {"kav::filter", "kav::delete"}) {
    const std::string f = function;
    for (const auto& [settings, stays] : std::vector<std::pair<std::string, bool>>{
             {"", false},
             {", _condition=\"t=x\"", false},
             {", match=\"shortest\"", false},
             {", match=\"shortest\", _condition=\"t=x\"", false},
             // Refused by its condition: it removes nothing.
             {", _condition=\"t=y\"", true}}) {
      std::vector<std::string> concepts = {memento};
      if (stays) concepts.insert(concepts.begin(), big);
      cases.push_back({f + settings, with(f + "@(concept=\"City\"" + settings + ")"), concepts});
    }
    cases.push_back({f + " through .?",
                     city + R"(rule:{ <"Jack"> .? <"London"> } = )" + f +
                         R"(@(concept="City");)",
                     {memento}});
    // Only the attribute goes, and neither "match" nor "_condition".
    cases.push_back({f + " of an attribute, with settings",
                     with(f + R"(@(concept="City", size="big", match="shortest", _condition="t=x"))"),
                     {"City@9\"London\"{match=shortest}", memento}});
  }
  for (const Row& row : cases) {
    EXPECT_EQ(run(row.source, kText, true), row.concepts) << row.what << "\n" << row.source;
  }
}

// A losing match takes back what it made and nothing else: a concept that
// stood before it captured it (a lexicon's) stays, a capture a winning
// match holds as well stays with the winner's attributes alone, and a match
// its parts of speech or its conditions refuse makes no captures.
TEST(KeptCaptures, ALosingMatchRemovesNothingItDidNotMake) {
  check(
      {
          // "Alice came from London.": "came" 6, "London" 16.
          {"a lexicon concept captured by a match a longer one takes in",
           R"(lexicon:{ London } = City;
rule:{ <"from"> { City } = City@(role="x") } = Vv;
rule:{ <"came"> <"from"> City } = Vv;)",
           "Alice came from London.", {"City@16\"London\"", "Vv@6\"came from London\""}},
          // "y o p q r s z.": "o" 2, "p" 4, "q" 6.
          {"a capture shared with a winning match",
           R"(rule:{ <"p"> { <"q"> } = Ys@(r="1") } = Uu;
rule:{ <"p"> { <"q"> } = Ys@(r="2") <"r"> } = Vv;
rule:{ <"o"> <"p"> <"q"> <"r"> } = Vv;)",
           "y o p q r s z.", {"Uu@4\"p q\"", "Vv@2\"o p q r\"", "Ys@6\"q\"{r=1}"}},
          // "London" 10, "Paris" 21, "Alice" 37, "Bob" 47.
          {"lexicon concepts captured by matches that lose to shortest ones",
           R"(lexicon:{ London, Paris } = City;
lexicon:{ Alice, Bob } = Person;
rule:{ { City } = Cap .? <"now"> } = Rr;
rule:{ { Person } = Person .? <"said"> } = Rs;)",
           "We met in London and Paris then now. Alice and Bob then said.",
           {"Cap@21\"Paris\"", "City@10\"London\"", "City@21\"Paris\"", "Person@37\"Alice\"",
            "Person@47\"Bob\"", "Rr@21\"Paris then now\"{match=shortest}",
            "Rs@47\"Bob then said\"{match=shortest}"}},
          {"attributes a losing match gave captures that winners hold",
           R"(lexicon:{ London, Paris } = City;
rule:{ <"in"> { City } = City@(w="1") } = Win;
rule:{ { City } = City@(l="1") .? <"now"> } = Rr;
rule:{ { City } = Cap@(l="2") .? <"now"> } = Rq;
rule:{ <"in"> { City } = Cap@(w="2") } = Wq;)",
           "We met in London and Paris then now.",
           {"Cap@10\"London\"{w=2}", "Cap@21\"Paris\"{l=2}", "City@10\"London\"{w=1}",
            "City@21\"Paris\"{l=1}", "Rq@21\"Paris then now\"{match=shortest}",
            "Rr@21\"Paris then now\"{match=shortest}", "Win@7\"in London\"",
            "Wq@7\"in London\""}},
          // "The big dog saw water near a tree.": "big" 4.
          {"matches their parts of speech refuse",
           R"(rule:{ { <> } = Cap <Nn> } = Phrase@(pos="AdjNn");
rule:{ { <"saw"> } = Cap2 <> } = Phrase2@(pos="/DetNn/");)",
           "The big dog saw water near a tree.", {"Cap@4\"big\"", "Phrase@4\"big dog\""}},
          {"a match its conditions refuse",
           R"(rule:{ { <"London"> } = Cap <"is"> } = TravelCity@(_condition="topic=travel");)",
           "London is big.", {}},
          {"a lexicon concept captured by a match its parts of speech refuse",
           R"(lexicon:{ London } = City@(lex="1");
rule:{ { City } = City@(r="1") <"is"> } = Vv@(pos="NnAdj");)",
           "London is big.", {"City@0\"London\"{lex=1}"}},
      },
      true);
}

// A losing match takes back what it granted a capture also where the
// capture's pairs have moved since into a store it shares with others
// (instances link persons after the "entities" rules): the pair goes from
// the store, unless the store held it before the capture shared it.
TEST(KeptCaptures, ALosingMatchTakesBackWhatItGrantedFromAStoreTheCaptureShares) {
  // "Alice Smith has a dog. x doctor Smith has a cat.": "Alice" 0, "x" 23,
  // "doctor" 25, "Smith" 32.
  constexpr char kText[] = "Alice Smith has a dog. x doctor Smith has a cat.";
  const std::string names = R"(lexicon:{ Alice } = FirstName;
namespace entities {
  rule:{ { FirstName } = PersonGiv { <+init-cap> } = PersonFam } = Person)";
  const std::string doctor = R"(;
  rule:{ <"doctor"> { { <"Smith"> } = PersonFam } = Person@(title="dr") } = Doc;
}
)";
  const std::string longer = R"(namespace later {
  rule:{ <"x"> <"doctor"> Person } = Doc;
}
)";
  const std::string description = R"({"concepts": ["Person", "Doc"], "instances": true})";
  const std::string alice = "Person@0\"Alice Smith\"{canonical=Alice Smith,family=Smith,given=Alice";
  const struct {
    const char* what;
    std::string source;
    std::vector<std::string> concepts;
  } cases[] = {
      {"the match that granted it loses", names + doctor + longer,
       {"Doc@23\"x doctor Smith\"", alice + "}"}},
      {"the match that granted it wins", names + doctor,
       {"Doc@25\"doctor Smith\"", alice + ",title=dr}",
        "Person@32\"Smith\"{canonical=Alice Smith,family=Smith,given=Alice,title=dr}"}},
      {"the store held the pair before", names + "@(title=\"dr\")" + doctor + longer,
       {"Doc@23\"x doctor Smith\"", alice + ",title=dr}"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(concepts_of(run_result(c.source, kText, description), kText, true), c.concepts)
        << c.what << "\n" << c.source;
  }
}

// "we met at the red then and red then now.": "red" 14 and 27, "then" 18
// and 31. The match from the first "red" loses to the shortest one from the
// second; another rule's match holds its outer capture as well, which so
// stays, but with nothing the losing match made inside it or gave it.
constexpr char kTwoRedThens[] = "we met at the red then and red then now.";

TEST(KeptCaptures, ALosingMatchLeavesNothingUnderACaptureAWinnerShares) {
  check(
      {
          {"a capture inside the shared one",
           R"(rule:{ { <"red"> <"then"> } = Out@(w="1") } = Ww;
rule:{ { { <"red"> } = In@(l="1") <"then"> } = Out@(l="1") .? <"now"> } = Rr;)",
           kTwoRedThens,
           {"In@27\"red\"{l=1}", "Out@14\"red then\"{w=1}", "Out@27\"red then\"{l=1,w=1}",
            "Rr@27\"red then now\"{match=shortest}", "Ww@14\"red then\"", "Ww@27\"red then\""}},
          {"captures of one name nested over the same words",
           R"(rule:{ { <"red"> } = Cc@(w="1") } = Ww;
rule:{ { { <"red"> } = Cc@(i="1") } = Cc@(o="1") .? <"now"> } = Rr;)",
           kTwoRedThens,
           {"Cc@14\"red\"{w=1}", "Cc@27\"red\"{i=1,o=1,w=1}",
            "Rr@27\"red then now\"{match=shortest}", "Ww@14\"red\"", "Ww@27\"red\""}},
      },
      true);
}

// Drawn rule sets over drawn short texts: rules of two names whose matches
// overlap, with nested captures of two names (captures of one name inside
// each other among them, and captures that several rules make over the
// same words), gaps of every kind between their parts. Rule i
// gives its own concept k=i and its captures m=i. Whatever wins, every
// capture that stands lies inside a surviving concept of its rule, keeps no
// m=i of a rule none of whose matches around it survived, and stands only
// while some match that survived holds it (it has an m).
class DrawnRules {
 public:
  explicit DrawnRules(uint32_t seed) : draw_(seed) { draw_fragments(); }

  size_t below(size_t n) { return static_cast<size_t>(draw_() % n); }

  std::string word() { return kWords[below(3)]; }

  std::string text(size_t words) {
    std::string out;
    for (size_t k = 0; k < words; ++k) out += (k == 0 ? "" : " ") + word();
    return out + ".";
  }

  // A sequence of one to three parts with gaps between some of them. A
  // capture's sequence of one part is a word: captures nested over the
  // same words are not drawn.
  std::string sequence(size_t rule, int depth) {
    std::string out;
    const size_t parts = 1 + below(3);
    if (depth > 0 && parts == 1) return " <\"" + word() + "\">";
    for (size_t k = 0; k < parts; ++k) {
      if (k > 0) {
        const char* const kGaps[] = {"", "", "..", "...", ".?"};
        out += std::string(" ") + kGaps[below(5)];
      }
      out += " " + part(rule, depth);
    }
    return out;
  }

  // A word, a capture, or at the top of a rule one of the captures that
  // several rules share (over the same words, with the same name and
  // nesting), so that winners and losers capture the same concepts.
  std::string part(size_t rule, int depth) {
    if (depth == 0 && below(2) == 0) {
      std::string shared = fragments_[below(fragments_.size())];
      for (size_t at = shared.find('%'); at != std::string::npos; at = shared.find('%', at)) {
        shared.replace(at, 1, std::to_string(rule));
      }
      return shared;
    }
    if (depth < 3 && below(5) < 2) return capture(sequence(rule, depth + 1), std::to_string(rule));
    return "<\"" + word() + "\">";
  }

  std::string capture(const std::string& inside, const std::string& rule) {
    return "{" + inside + " } = " + (below(2) == 0 ? "Cc" : "Dd") + "@(m=\"" + rule + "\")";
  }

  // Three captures to share, "%" standing for the rule: two words, and a
  // capture nested in them over one of them, or none.
  void draw_fragments() {
    for (int k = 0; k < 3; ++k) {
      const std::string first = "<\"" + word() + "\">";
      const std::string second = "<\"" + word() + "\">";
      std::string inside;
      switch (below(3)) {
        case 0:
          inside = " " + first + " " + second;
          break;
        case 1:
          inside = " " + capture(" " + first, "%") + " " + second;
          break;
        default:
          inside = " " + first + " " + capture(" " + second, "%");
          break;
      }
      fragments_.push_back(capture(inside, "%"));
    }
  }

  std::vector<std::string> names;

  std::string rules(size_t count) {
    std::string out;
    for (size_t rule = 0; rule < count; ++rule) {
      names.push_back(below(3) == 0 ? "Ss" : "Rr");
      out += "rule:{" + sequence(rule, 0) + " } = " + names.back() + "@(k=\"" +
             std::to_string(rule) + "\"" + (below(4) == 0 ? ",match=\"shortest\"" : "") + ");\n";
    }
    return out;
  }

 private:
  static constexpr const char* kWords[] = {"a", "b", "c"};
  std::mt19937 draw_;
  std::vector<std::string> fragments_;
};

// The same drawn rule sets, where every capture Cc also copies its m=i to
// each concept Pp (the lexicon's, over every "a") of its match: a Pp keeps
// an m=i only inside a surviving concept of rule i, as the copies of a
// match that loses go with it, whether the match lost before its copy ran
// or after.
TEST(KeptCaptures, CopiesStandOnlyInsideSurvivingMatchesOnDrawnRules) {
  size_t copies = 0;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    DrawnRules drawn(seed);
    const std::string source =
        "lexicon:{ a } = Pp;\n"
        "on Cc :{ map=[kav::push_att@(from=\"Cc\", to=\"Pp\", attributes=\"m\")] };\n" +
        drawn.rules(3 + drawn.below(3));
    const std::string text = drawn.text(6 + drawn.below(5));
    const std::string result = run_result(source, text);
    std::vector<Found> concepts;
    ASSERT_TRUE(read_concepts(result, concepts)) << result << "\n" << source;
    for (const Found& c : concepts) {
      if (c.name != "Pp") continue;
      for (const auto& [key, value] : c.attributes) {
        if (key != "m") continue;
        ++copies;
        const size_t rule = std::stoul(value);
        const bool inside = std::any_of(concepts.begin(), concepts.end(), [&](const Found& own) {
          return own.name == drawn.names.at(rule) && own.has("k", value) &&
                 own.begin <= c.begin && c.end <= own.end;
        });
        EXPECT_TRUE(inside) << "Pp@" << c.begin << " keeps m=" << value
                            << " of a match that lost\nseed " << seed << "\n" << source
                            << text << "\n"
                            << ::testing::PrintToString(concepts_of(result, text, true));
      }
    }
  }
  EXPECT_GT(copies, 30u);
}

TEST(KeptCaptures, CapturesStandOnlyInsideSurvivingMatchesOnDrawnRules) {
  // The drawn sets make captures, and matches that lose.
  size_t captures = 0;
  size_t shortest = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    DrawnRules drawn(seed);
    const std::string source = drawn.rules(3 + drawn.below(3));
    const std::string text = drawn.text(6 + drawn.below(5));
    const std::string result = run_result(source, text);
    std::vector<Found> concepts;
    ASSERT_TRUE(read_concepts(result, concepts)) << result << "\n" << source;
    const auto context = [&] {
      std::string out = "seed " + std::to_string(seed) + "\n" + source + text + "\n";
      for (const std::string& line : concepts_of(result, text, true)) out += line + "\n";
      return out;
    };
    for (const Found& c : concepts) {
      if (c.has("match", "shortest")) ++shortest;
      if (c.name != "Cc" && c.name != "Dd") continue;
      ++captures;
      bool held = false;
      for (const auto& [key, value] : c.attributes) {
        if (key != "m") continue;
        held = true;
        const size_t rule = std::stoul(value);
        const bool inside = std::any_of(concepts.begin(), concepts.end(), [&](const Found& own) {
          return own.name == drawn.names.at(rule) && own.has("k", value) &&
                 own.begin <= c.begin && c.end <= own.end;
        });
        EXPECT_TRUE(inside) << c.name << "@" << c.begin << " keeps m=" << value
                            << " of a match that lost\n" << context();
      }
      EXPECT_TRUE(held) << c.name << "@" << c.begin << " stands without a match\n" << context();
    }
  }
  EXPECT_GT(captures, 30u);
  EXPECT_GT(shortest, 10u);
}

}  // namespace
}  // namespace api
}  // namespace zel
