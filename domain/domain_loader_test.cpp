/*
 * Exercises how a compiled domain file becomes a DomainFacade: rules are sorted into clustered
 * collections, flags and the output filter are derived from the description, and concept ids,
 * lexicons and the token encoder are filled in. The first tests call the naming, dispatching and
 * flag helpers directly on hand-made input. The later ones go through a fixture that writes a
 * small textual domain to a scratch folder as d.dom and loads it by name. Log lines and a pause
 * hook let some tests change the file on disk in the middle of a load. Facades are filled in
 * place, so tests that load repeatedly take a fresh one for a new load.
 */
#include "domain/domain_loader.h"

#include <utime.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error_message_testutil.h"
#include "base/logging.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/serialization.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace kavero {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zel::testing::message_of;

// Hands every runtime log line to the hook of the test that runs.
class LogHook {
 public:
  explicit LogHook(std::function<void(const std::string&)> hook) {
    // The static makes the registration happen once per process, however many hooks are built. The
    // callback captures nothing and reaches the current hook through active_, so it stays valid
    // after this object is gone.
    static const bool added = wlog::add_logger(
        {wlog::kRuntimeId, wlog::kLevelTrace, [](std::uint16_t, const char* text) {
           if (active_ != nullptr) (*active_)(text);
         }});
    (void)added;
    // The move comes first because active_ takes the address of this object's own member. The
    // object must therefore stay where it was built, and a second LogHook would replace the first
    // as receiver.
    hook_ = std::move(hook);
    active_ = &hook_;
  }
  // The logger itself stays registered; clearing the pointer turns it into a no-op, so later log
  // lines cannot reach a destroyed hook or the test locals it refers to.
  ~LogHook() { active_ = nullptr; }

 private:
  // Null while no hook is alive; the callback checks this before it calls.
  static inline std::function<void(const std::string&)>* active_ = nullptr;
  std::function<void(const std::string&)> hook_;
};

// A rule that is only its record name.
class NamedRule : public RuleInterface {
 public:
  explicit NamedRule(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  const std::string& attribute(const std::string&) const override { return id_; }
  bool is_candidate(const Sentence*) const override { return false; }
  // There is no matcher and no FSM, so these rules can be grouped and counted but not run.
  std::shared_ptr<matcher::MatcherInterface> get_matcher() override { return nullptr; }
  std::shared_ptr<afst::AFst> bitset_fsm() const override { return nullptr; }

 private:
  std::string id_;
};

// The collections as "cluster/qualified name[kind]:rule count", with "!"
// for last_in_cluster.
std::vector<std::string> layout(const DomainFacade& domain) {
  std::vector<std::string> out;
  for (const auto& [cluster, collection] : domain.rule_collections) {
    // For example, cluster "grammar" with collection "grammar_b" of kind 0, holding one rule and
    // closing its cluster, reads "grammar/grammar_b[0]:1!". An empty qualified name leaves nothing
    // between "/" and "[".
    out.push_back(cluster + "/" + collection.qualified_name + "[" +
                  std::to_string(collection.kind) + "]:" +
                  std::to_string(collection.rules.size()) +
                  (collection.last_in_cluster ? "!" : ""));
  }
  return out;
}

// The namespace is what stands between "rule_" and "_$DAZ:", inner underscores included:
// "rule_a_b_$DAZ:..." gives "a_b". The group is the text after "$GRUUID:" up to the next
// underscore, here "top-2". A missing part gives an empty string, not an error.
TEST(RuleNames, NamespaceAndPriorityGroup) {
  struct Case {
    const char* name;
    const char* space;
    const char* group;
  };
  const Case cases[] = {
      {"rule_grammar_$DAZ:k__l001_rule:X", "grammar", ""},
      {"rule_a_b_$DAZ:k__l001_$GRUUID:top-2_rule:X", "a_b", "top-2"},
      {"rule_$DAZ:k__l001_rule:X", "", ""},
      {"rule_rule:X", "", ""},
      // The group ends at its own "_", whatever the rule's text holds.
      {"rule_g_$DAZ:k__l001_$GRUUID:g1-1_rule:X{a-b_c}", "g", "g1-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_namespace(c.name), c.space) << c.name;
    EXPECT_EQ(get_priority_group(c.name), c.group) << c.name;
  }
}

TEST(RuleDispatcherTest, RulesInARowWithOneKeyShareACollection) {
  DomainFacade domain("d");
  RuleDispatcher dispatch("grammar", &domain.rule_collections);
  // Order matters here: the fourth rule has the namespace of the first two, but the "b" rule
  // between them ends the run, so it opens a collection of its own.
  for (const char* id : {"rule_a_$DAZ:k__l001_rule:1", "rule_a_$DAZ:k__l002_rule:2",
                         "rule_b_$DAZ:k__l003_rule:3", "rule_a_$DAZ:k__l004_rule:4",
                         "rule_rule:5",
                         "rule_a_$DAZ:k__l005_$GRUUID:top-2_rule:6",
                         "rule_a_$DAZ:k__l006_$GRUUID:top-1_rule:X{a-b_c}",
                         "rule_a_$DAZ:k__l007_$GRUUID:a-b-c_rule:7",
                         "rule_a_$DAZ:k__l008_$GRUUID:abc_rule:8"}) {
    dispatch(std::make_shared<NamedRule>(id));
  }
  // Grouped rules get kind 1 and a name joined from cluster, namespace and group. The group loses
  // its last "-" and what follows: "top-2" and "top-1" both become "top" and share a collection,
  // "a-b-c" becomes "a-b", and "abc", which has no dash, stays whole.
  EXPECT_THAT(layout(domain),
              ElementsAre("grammar/a[0]:2", "grammar/b[0]:1", "grammar/a[0]:1", "grammar/[0]:1",
                          "grammar/grammar_a_top[1]:2", "grammar/grammar_a_a-b[1]:1",
                          "grammar/grammar_a_abc[1]:1"));
  // The sum over the seven collections, 2+1+1+1+2+1+1, shows that no rule was dropped or entered
  // twice.
  EXPECT_EQ(count_rule(domain), 9);
}

TEST(DomainFlags, TheDescriptionSetsFlagsAndNoCrlfNames) {
  struct Case {
    const char* description;
    uint64_t flags_before;
    uint64_t flags;
    std::vector<std::string> no_crlf;
  };
  // Instances is the bit of value 1 and anaphora that of value 2, so "anaphora": false turns 3
  // into 1 and "instances": false turns 3 into 2. A key that is absent leaves its bit as it was,
  // and a description that is not an object changes nothing. The names in "no_crlf" may come as an
  // array, a single string or the values of an object; null gives none.
  const std::vector<Case> cases = {
      {R"({"anaphora": true, "instances": true})", 0, 3, {}},
      {R"({"anaphora": false})", 3, 1, {}},
      {R"({"instances": false, "no_crlf": ["Address", "Phone"]})", 3, 2, {"Address", "Phone"}},
      {R"({"no_crlf": "Address"})", 0, 0, {"Address"}},
      {R"({"no_crlf": {"a": "Address"}})", 0, 0, {"Address"}},
      {R"({"no_crlf": null})", 0, 0, {}},
      {R"(["anaphora"])", 1, 1, {}},
      {"null", 1, 1, {}},
  };
  for (const Case& c : cases) {
    DomainFacade domain("d");
    domain.flags = c.flags_before;
    domain.domain_info = std::make_shared<json>(
        json{{"dom", json::object()}, {"dom_info", json::parse(c.description)}});
    set_domain_flags_configfile(domain);
    EXPECT_EQ(domain.flags, c.flags) << c.description;
    EXPECT_EQ(std::vector<std::string>(domain.no_crlf_names.begin(), domain.no_crlf_names.end()),
              c.no_crlf)
        << c.description;
  }

  // A value of the wrong type is not coerced: the JSON library's type error leaves the function
  // with its text unchanged, so 1 is no substitute for true.
  const struct {
    const char* description;
    const char* error;
  } errors[] = {
      {R"({"anaphora": "yes"})",
       "[json.exception.type_error.302] type must be boolean, but is string"},
      {R"({"instances": 1})", "[json.exception.type_error.302] type must be boolean, but is number"},
      {R"({"no_crlf": ["A", 2]})",
       "[json.exception.type_error.302] type must be string, but is number"},
  };
  for (const auto& e : errors) {
    DomainFacade domain("d");
    domain.domain_info = std::make_shared<json>(json{{"dom_info", json::parse(e.description)}});
    EXPECT_EQ(message_of([&] { set_domain_flags_configfile(domain); }), e.error) << e.description;
  }
}

// Tests share the member facade through load(); those that load a second time build a local
// DomainFacade, so that nothing left by the first load can satisfy the checks.
class DomainLoaderTest : public ::testing::Test {
 protected:
  // Writes the domain "d" into the resource folder.
  void write(const std::string& text) {
    // Succeeds also when the folder exists, so one test can call write several times; each call
    // puts its domain at the same path.
    fs::create_directories(folder.path() / "morvik");
    testing::write_compiled_domain(text, dom_path());
  }
  bool load(const std::string& name = "d") {
    return load_domain(domain, {folder.str("morvik")}, name);
  }
  std::string dom_path() const { return folder.str("morvik/d.dom"); }
  // Dereferences domain_info, so it needs a load that has filled it; after loading an empty name
  // the pointer is still null.
  const json& dom() const { return (*domain.domain_info)["dom"]; }

  // Declared before the facade, so it is destroyed after it and outlives the domain loaded from
  // it.
  zel::testing::ScratchFolder folder;
  DomainFacade domain{"d"};
};

// The namespace "grammar,b" becomes the collection "grammar_b" inside the grammar cluster. The
// instances and unknown_things clusters appear with an empty collection although no rule names
// them, and the last collection of a cluster carries the mark.
TEST_F(DomainLoaderTest, AGrammarOnlyDomainGetsTheEmptyInstanceAndUnknownCollections) {
  write(
      "rule text=rule:A ns=grammar line=1\n  path TK:1\n"
      "rule text=rule:B ns=grammar line=2\n  path TK:1\n"
      "rule text=rule:C ns=grammar,b line=3\n  path TK:1\n");
  ASSERT_TRUE(load());
  EXPECT_THAT(layout(domain),
              ElementsAre("grammar/grammar[0]:2", "grammar/grammar_b[0]:1!",
                          "instances/instances[0]:0!", "unknown_things/unknown_things[0]:0!"));
  EXPECT_EQ(domain.flags, 0u);
}

TEST_F(DomainLoaderTest, ClustersInRunOrderEachRecordOnceTheRestUnnamed) {
  // The namespace "grammars" is no "grammar" rule; "anaphora" comes last.
  write(
      "rule text=rule:A ns=anaphora\n  path TK:1\n"
      "rule text=rule:B ns=grammars\n  path TK:1\n"
      "rule text=rule:C ns=grammar\n  path TK:1\n"
      "rule text=rule:D ns=conjecture\n  path TK:1\n"
      "rule text=rule:E ns=people\n  path TK:1\n"
      "rule text=rule:F ns=instances\n  path TK:1\n");
  ASSERT_TRUE(load());
  // The result follows the cluster order and not the order of writing: rule D comes first and rule
  // A after unknown_things. Namespaces that belong to no known cluster end up together in
  // "unnamed", where the mark sits on the last of them.
  EXPECT_THAT(layout(domain),
              ElementsAre("conjecture/conjecture[0]:1!", "grammar/grammar[0]:1!",
                          "instances/instances[0]:1!", "unknown_things/unknown_things[0]:0!",
                          "anaphora/anaphora[0]:1!", "unnamed/grammars[0]:1",
                          "unnamed/people[0]:1!"));
  // No description was written, so this flag comes from the presence of the anaphora rule alone.
  EXPECT_EQ(domain.flags, DomainFacade::kAnaphora);
  EXPECT_EQ(dom()["rules"], 6);
}

// A domain of today's form (no "source_order", no places on the line)
// loads, its rules in the order of their sources' numbers and of their
// lines as numbers; with the record, its sources in the record's order.
TEST_F(DomainLoaderTest, RulesLoadInTheOrderOfTheirSourcesAndLines) {
  // The prefix of a source name is its number, and the "a" of a_c.kav_ counts as ten, which is how
  // the record below refers to it. Without a record the sources run 0, 2, 10 and lines ascend
  // within a source, giving B (100), A (1000), D, C.
  const std::string text =
      "rule text=rule:A src=0_a.kav_ line=1000\n  path TK:1\n"
      "rule text=rule:B src=0_a.kav_ line=100\n  path TK:1\n"
      "rule text=rule:C src=a_c.kav_ line=1\n  path TK:1\n"
      "rule text=rule:D src=2_b.kav_ line=7\n  path TK:1\n";
  const auto ids = [](const DomainFacade& loaded) {
    std::vector<std::string> out;
    for (const auto& [cluster, collection] : loaded.rule_collections) {
      for (const auto& rule : collection.rules) {
        // The record name starts with "rule_", so searching for "rule:" skips the prefix and keeps
        // the rule's text.
        out.push_back(rule->id().substr(rule->id().find("rule:")));
      }
    }
    return out;
  };
  write(text);
  ASSERT_TRUE(load());
  EXPECT_THAT(ids(domain), ElementsAre("rule:B", "rule:A", "rule:D", "rule:C"));

  {
    // The block ends the life of this database handle before the domain is loaded again. The
    // record "[10,0,2]" moves a_c.kav_ to the front, while B still precedes A within source 0.
    const auto db = afst::serialization::open_file(dom_path());
    const std::string order = "[10,0,2]";
    afst::serialization::store_binary_data(db.get(), "source_order", "", order.data(),
                                           order.size());
  }
  DomainFacade reloaded("d");
  ASSERT_TRUE(load_domain(reloaded, {folder.str("morvik")}, "d"));
  EXPECT_THAT(ids(reloaded), ElementsAre("rule:C", "rule:B", "rule:A", "rule:D"));
}

// Anaphora rules turn anaphora on unless the description says otherwise.
TEST_F(DomainLoaderTest, TheDescriptionsAnaphoraWinsOverAnaphoraRules) {
  const struct {
    const char* description;
    uint64_t flags;
  } cases[] = {
      {R"({"anaphora": false, "instances": true, "no_crlf": ["Address"]})",
       DomainFacade::kInstances},
      {R"({"anaphora": true, "no_crlf": ["Address"]})", DomainFacade::kAnaphora},
      {R"({"no_crlf": ["Address"]})", DomainFacade::kAnaphora},
  };
  for (const auto& c : cases) {
    // Every round has the same anaphora rule, so differences in the flags come from the
    // description alone; a fresh facade keeps one round's flags out of the next.
    write(std::string("dom_info ") + c.description + "\nrule text=rule:A ns=anaphora\n  path TK:1\n");
    DomainFacade loaded("d");
    ASSERT_TRUE(load_domain(loaded, {folder.str("morvik")}, "d"));
    EXPECT_EQ(loaded.flags, c.flags) << c.description;
    EXPECT_THAT(loaded.no_crlf_names, ElementsAre("Address"));
  }
}

TEST_F(DomainLoaderTest, TheDomainInformationIsCompleted) {
  write(
      "sdk_version 3.2.0 beta\n"
      "concept City Person $tmp\n"
      "capture Place $inner\n"
      "lexicon literal\n  Paris:[City]\n"
      "lexicon_info {\"literal\":1}\n"
      "token 7 literal=Paris\n"
      "dom_info {\"concepts\": \"City\"}\n"
      "rule text=rule:A ns=grammar\n  path TK:7\n"
      "rule text=rule:B\n  path TK:7\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(domain.get_sqlite_filename(), fs::canonical(dom_path()).string());
  // Only the number is kept of "3.2.0 beta".
  EXPECT_EQ(dom()["sdk_version"], "3.2.0");
  EXPECT_EQ(dom()["rules"], 2);
  // This list comes from the captures, without the "$" name, and is independent of the
  // description's "concepts", which sets the output filter below.
  EXPECT_EQ(dom()["concepts"], json::parse(R"(["Place"])"));
  EXPECT_EQ(dom()["lexicons"], json::parse(R"({"literal":1})"));
  EXPECT_EQ((*domain.domain_info)["dom_info"], json::parse(R"({"concepts": "City"})"));
  // "Sentence" is added to the names the description gives, so sentences pass the filter too.
  EXPECT_THAT(domain.output_filter->names, ElementsAre("City", "Sentence"));
  // Ids start at 1 and follow the order of writing: City 1, Person 2, $tmp 3, and then the capture
  // Place 4.
  EXPECT_EQ(domain.concept_ids.at("City"), 1u);
  EXPECT_EQ(domain.concept_ids.at("$tmp"), 3u);
  EXPECT_EQ(domain.concept_names.at(4), "Place");
  ASSERT_EQ(domain.lexicons.size(), 1u);
  ASSERT_NE(domain.token_encoder, nullptr);
  EXPECT_NE(domain.token_encoder->fst(), nullptr);
}

// Without a description the filter holds the capture names, leaving out "_hidden". When there are
// no captures either, the pointer stays null instead of pointing to an empty filter.
TEST_F(DomainLoaderTest, WithoutConceptsInTheDescriptionTheCapturesFilter) {
  write("capture Place _hidden\n");
  ASSERT_TRUE(load());
  EXPECT_THAT(domain.output_filter->names, ElementsAre("Place"));
  write("concept City\n");
  DomainFacade bare("d");
  ASSERT_TRUE(load_domain(bare, {folder.str("morvik")}, "d"));
  EXPECT_EQ(bare.output_filter, nullptr);
}

// A compilation may put a new domain file in place while a load reads the
// old one. Everything the load reads (the concepts it outputs, taken from
// the database when the description names none, and the records) comes
// from one version of the file: here the other version is renamed over
// the path after the output concepts were read.
TEST_F(DomainLoaderTest, OneLoadReadsOneVersionOfTheFile) {
  write("capture Aa\n");
  // Static storage lets the pause callback use the path without capturing anything.
  static std::string replacement;
  replacement = folder.str("other.dom");
  testing::write_compiled_domain("capture Bb\n", replacement);
  load_domain_pause_for_testing = [](const std::string& path) { fs::rename(replacement, path); };
  const bool loaded = load();
  // Reset before the first assertion: a failing ASSERT returns from the test at once and would
  // leave the callback in place for later loads.
  load_domain_pause_for_testing = nullptr;
  ASSERT_TRUE(loaded);
  // The rename moves this file away, so its absence proves that the callback ran during the load;
  // without this check the test could pass with no replacement at all.
  EXPECT_FALSE(fs::exists(replacement)) << "the file was not replaced";
  ASSERT_NE(domain.output_filter, nullptr);
  EXPECT_THAT(domain.output_filter->names, ElementsAre("Aa"));
  EXPECT_EQ(domain.concept_ids.count("Aa"), 1u);
  EXPECT_EQ(dom()["concepts"], json::parse(R"(["Aa"])"));
}

TEST_F(DomainLoaderTest, BuildTimeIsTheDatabasesModificationTime) {
  write("concept City\n");
  // The fields are access time, then modification time. They differ so that reading the wrong one
  // would show up as 1000000000.
  const struct utimbuf times = {1000000000, 1234567890};
  ASSERT_EQ(::utime(dom_path().c_str(), &times), 0);
  ASSERT_TRUE(load());
  EXPECT_EQ(domain.build_time.load(), 1234567890);
  DomainFacade other("x");
  other.sqlite_filename = dom_path();
  other.update_build_time();
  EXPECT_EQ(other.build_time.load(), 1234567890);
  // A file that cannot be found gives -1, replacing the time stored by the earlier call.
  other.sqlite_filename = folder.str("nothing.dom");
  other.update_build_time();
  EXPECT_EQ(other.build_time.load(), -1);

  // The last access is -1 until touch() is called, which stores the current time and returns that
  // same value.
  EXPECT_EQ(other.last_access(), -1);
  const long now = other.touch();
  EXPECT_GT(now, 1234567890);
  EXPECT_EQ(other.last_access(), now);
}

// An empty name counts as success but leaves the facade untouched, so callers cannot take true to
// mean that domain_info is set.
TEST_F(DomainLoaderTest, AnEmptyNameLoadsNothing) {
  EXPECT_TRUE(load(""));
  EXPECT_EQ(domain.domain_info, nullptr);
  EXPECT_TRUE(domain.rule_collections.empty());
}

TEST_F(DomainLoaderTest, ADatabaseGoneBeforeItIsOpenedIsNotLoaded) {
  // The description names no concepts, so the filter would come from the
  // database itself.
  write("dom_info {\"instances\": true, \"no_crlf\": \"Phone\"}\nconcept City\n");
  // Resolved while the file still exists, because fs::canonical fails on a missing path.
  const std::string path = fs::canonical(dom_path()).string();
  std::vector<std::string> lines;
  // The name resolves as the first component of a pipeline; when the
  // expansion goes on to the second one, "d" is resolved and the file goes.
  LogHook hook([&](const std::string& line) {
    lines.push_back(line);
    // The removal happens inside the logging call, so the file disappears after "d" was resolved
    // and before its database is opened.
    if (line.find("COMPONENT:later") != std::string::npos) fs::remove(path);
  });
  EXPECT_FALSE(load("d,later"));
  EXPECT_FALSE(fs::exists(path));
  // The description's values are in the facade even though the load returned false: flags and
  // names are applied before the database is needed. The filter stays null because it would have
  // needed the captures, and the build time is -1 for want of a file.
  EXPECT_EQ((*domain.domain_info)["dom_info"], json::parse(R"({"instances":true,"no_crlf":"Phone"})"));
  EXPECT_EQ(domain.flags, DomainFacade::kInstances);
  EXPECT_THAT(domain.no_crlf_names, ElementsAre("Phone"));
  EXPECT_EQ(domain.output_filter, nullptr);
  EXPECT_EQ(domain.build_time.load(), -1);
  EXPECT_THAT(lines, ::testing::Contains("Domain file does not exists \"" + path + "\""));
  EXPECT_THAT(lines, ::testing::Contains("[domain]: load domain "));
}

// The counterpart of the previous test: here the description names its concepts, so the filter is
// built without the database and survives the failed load.
TEST_F(DomainLoaderTest, ADescriptionFilterIsKeptWhenTheDatabaseIsGone) {
  write("dom_info {\"concepts\": [\"City\"]}\n");
  const std::string path = fs::canonical(dom_path()).string();
  LogHook hook([&](const std::string& line) {
    if (line.find("COMPONENT:later") != std::string::npos) fs::remove(path);
  });
  EXPECT_FALSE(load("d,later"));
  ASSERT_NE(domain.output_filter, nullptr);
  EXPECT_THAT(domain.output_filter->names, ElementsAre("City", "Sentence"));
}

// Each step overwrites d.dom with a different defect and checks the message that comes out, using
// a new facade for the later loads so that a half-filled one is not reused.
TEST_F(DomainLoaderTest, Failures) {
  write("omit sdk_version\n");
  EXPECT_EQ(message_of([&] { load(); }),
            "Corrupt Domain file, Could not find version nr. \"" +
                fs::canonical(dom_path()).string() + "\"");

  EXPECT_EQ(message_of([&] { DomainFacade d("x"); load_domain(d, {folder.str("morvik")}, "x"); }),
            "Domain file not found. x");

  write("dom_info {\"anaphora\": 1}\n");
  EXPECT_EQ(message_of([&] { DomainFacade d("d"); load_domain(d, {folder.str("morvik")}, "d"); }),
            "[json.exception.type_error.302] type must be boolean, but is number");

  write("lexicon stem\n  go:[Go]\ngarble entities_stem\n");
  EXPECT_THAT(message_of([&] { DomainFacade d("d"); load_domain(d, {folder.str("morvik")}, "d"); }),
              HasSubstr("\"entities_stem\""));

  // An encoder that is there and cannot be read is no missing encoder.
  write("token 7 literal=New\nrule text=rule:A\n  path TK:7\ngarble token_encoder\n");
  EXPECT_THAT(message_of([&] { DomainFacade d("d"); load_domain(d, {folder.str("morvik")}, "d"); }),
              ::testing::StartsWith("Cannot read the token encoder \"token_encoder\" of domain file \"" +
                                    fs::canonical(dom_path()).string() +
                                    "\": Invalid transducer [token_encoder]: "));

  // A rule record that cannot be read: the record and the file.
  write("rule text=rule:A\n  path TK:7\n");
  {
    auto db = afst::serialization::open_file(dom_path());
    std::vector<std::tuple<std::string, std::string>> rules;
    // The records are collected first and rewritten after the iteration has ended. The callback
    // returns true to go on to the next record, and the backslash keeps the underscore in the
    // pattern from standing for any character.
    afst::serialization::foreach_rule(
        db,
        [&](const std::tuple<std::string, std::string>& record) {
          rules.push_back(record);
          return true;
        },
        "rule\\_%");
    // Must be an ASSERT, since the next statement reads rules[0].
    ASSERT_EQ(rules.size(), 1u);
    // Both parts of the key are reused, so the one-byte value replaces the existing record and
    // does not add another.
    afst::serialization::store_binary_data(db.get(), std::get<0>(rules[0]), std::get<1>(rules[0]),
                                           "x", 1);
  }
  const std::string rule_message =
      message_of([&] { DomainFacade d("d"); load_domain(d, {folder.str("morvik")}, "d"); });
  EXPECT_THAT(rule_message, ::testing::StartsWith("Cannot load the rules of domain file \"" +
                                                  fs::canonical(dom_path()).string() + "\": "));
  EXPECT_THAT(rule_message, HasSubstr("rule_"));

  // A folder of rule sources is compiled with the first resource folder.
  const fs::path sources = folder.write("sources/main.kav", "");
  DomainFacade d("s");
  // The path of a folder is given in place of a domain name. With an empty list of resource
  // folders, the load stops with this message even though the source file exists.
  EXPECT_EQ(message_of([&] { load_domain(d, std::vector<std::string>{}, sources.parent_path()); }),
            "Cannot build domain:" + sources.parent_path().string() +
                ": no resource folder to compile it with.");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
