// One engine shared by many host threads: every thread makes analyzers,
// analyses texts, asks for domain collections and runs domains over its
// documents, reads the engine information and releases and purges the
// caches, while the others do the same; threads read analysed documents of
// names of their own while domains that keep theirs load; and threads
// identify languages with one shared identifier.
// Run under the address and thread sanitizers, any report fails the test.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/analyzer.h"
#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/interned_name.h"
#include "analysis/document_testutil.h"
#include "base/options.h"
#include "base/scratch_folder_testutil.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "language/language_identifier.h"
#include "language/language_module.h"
#include "language/lid_testutil.h"
#include "language/test_language_testutil.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace kavero {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 6;

// Writes the compiled domain `name` into the folder "morvik" of `temp`:
// its `head` (description and concepts), then the literal `word` as token
// 1 and a rule that finds `concept` over it.
void write_word_domain(const zel::testing::ScratchFolder& temp, const std::string& name,
                       const std::string& head, const std::string& concept_name,
                       const std::string& word) {
  testing::write_compiled_domain(
      head + "token 1 literal=" + word + "\nrule text=rule:" + name + " ns=grammar\n" +
          "  path CAPBEG:" + concept_name + " TK:1 CAPEND:" + concept_name +
          "\n  bitset path TK:1\n",
      temp.path() / "morvik" / (name + ".dom"));
}

// An engine over the folder "morvik" of `temp` and the test language, with
// the `more` options.
std::shared_ptr<Engine> make_engine(const zel::testing::ScratchFolder& temp,
                                    nlohmann::json more = nlohmann::json::object()) {
  more["root_path"] = temp.str();
  more["morvik"] = temp.str("morvik") + ":" + zel::testing::test_language_folder().string();
  return std::make_shared<Engine>(convert_string_to_api_options(more.dump()));
}

TEST(EngineThreads, OneEngineServesManyThreads) {
  zel::testing::ScratchFolder temp;
  temp.folder("morvik");
  // "people" runs after "names", which runs after "places"; each finds
  // its concept in the texts below:
  //   places: Unit: ( 'miles' )    names: Animal: ( 'dog' )
  //   people: Runner: ( Animal 'runs' )
  testing::write_compiled_domain(
      "dom_info {\"dependencies\":[\"names\"]}\nconcept Runner Animal\ntoken 1 literal=runs\n"
      "rule text=rule:runner ns=grammar\n"
      "  path CAPBEG:Runner CNCPT:Animal TK:1 CAPEND:Runner\n  bitset path CNCPT:Animal TK:1\n",
      temp.path() / "morvik/people.dom");
  write_word_domain(temp, "names", "dom_info {\"dependencies\":[\"places\"]}\nconcept Animal\n",
                    "Animal", "dog");
  write_word_domain(temp, "places", "concept Unit\n", "Unit", "miles");
  // Automatic purges on every lookup.
  auto engine = make_engine(
      temp, {{"resource_manager_config",
              R"({"interval":0,"languages":{"top":1},"domains":{"top":3}})"}});

  std::atomic<int> failures{0};
  std::atomic<int> analysed{0};
  auto work = [&](int id) {
    for (int round = 0; round < kRounds; ++round) {
      try {
        std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard(
            "{}", "{}", engine, engine->get_language_module("english"));
        const std::string text = "The dog runs " + std::to_string(id * 100 + round) + " miles.";
        if (blackboard->analyzer->generate(*blackboard, text.data(), text.size())) ++analysed;

        const bool people = round % 2 != 0;
        DomainCollection collection = engine->get_domains(people ? "people" : "names", true);
        if (collection.empty() || collection.back().second->rule_collections.empty()) ++failures;
        // The host's road: a domain object over the engine's cache, run
        // over the analysed document.
        Domain domain(engine, people ? "people" : "names",
                      convert_string_to_api_options(round % 3 ? "{}" : R"({"cache":false})"));
        domain.process(*blackboard);
        for (const char* uri : {"Unit", "Animal", "Runner"}) {
          const bool expected = people || std::string(uri) != "Runner";
          if ((zel::testing::find_concept(*blackboard->annotations, uri) != nullptr) != expected) {
            ADD_FAILURE() << "thread " << id << " round " << round << ": " << uri;
            ++failures;
          }
        }
        nlohmann::json info = nlohmann::json::parse(engine->info());
        if (!info["domains"].is_array()) ++failures;

        switch ((id + round) % 4) {
          case 0:
            engine->release_domain("people");
            break;
          case 1:
            engine->release_language(engine->get_language_module("english")->module_data->config_file);
            break;
          case 2:
            engine->purge_domains(R"({"languages":{"top":0},"domains":{"top":0}})");
            break;
          default:
            engine->release_domains();
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "thread " << id << " round " << round << ": " << e.what();
        ++failures;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(work, id);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(analysed.load(), kThreads * kRounds);
}

// Threads read analysed documents whose concepts, token properties and
// parts of speech carry names of their own, and run a domain over them,
// while the domains are released and loaded again: every document finds
// the domain's concept, and once the documents are gone the name table has
// no name more than before.
TEST(EngineThreads, DocumentNamesLeaveWithTheirDocuments) {
  zel::testing::ScratchFolder temp;
  temp.folder("morvik");
  write_word_domain(temp, "names", "concept Animal\n", "Animal", "dog");
  auto engine = make_engine(temp);

  std::atomic<int> failures{0};
  auto work = [&](int id, int rounds) {
    for (int round = 0; round < rounds; ++round) {
      const std::string own = std::to_string(id) + "-" + std::to_string(round);
      // Over "The" a concept of the document's own and one of a name the
      // domain keeps; the domain adds its concept over "dog".
      const std::string text =
          R"({"sentences":[[1,0,7,[[2,0,3,"Own-)" + own + R"(",{}],[2,0,3,"Animal",{}],)" +
          R"([3,0,3,"The",["property-)" + own + R"("],[["the","pos-)" + own + R"("]]],)" +
          R"([3,4,7,"dog",["property-)" + own + R"("],[["dog","Nn-Sg"]]]]]]})";
      try {
        std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard(
            R"({"input_type":"json"})", "{}", engine, engine->get_language_module("english"));
        if (!blackboard->analyzer->generate(*blackboard, text.data(), text.size())) ++failures;
        Domain domain(engine, "names", convert_string_to_api_options("{}"));
        domain.process(*blackboard);
        if (zel::testing::find_concept(*blackboard->annotations, "Own-" + own) == nullptr ||
            zel::testing::find_concept(*blackboard->annotations, "Animal", 2) == nullptr) {
          ADD_FAILURE() << "thread " << id << " round " << round;
          ++failures;
        }
        if (round % 3 == 2) engine->release_domains();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "thread " << id << " round " << round << ": " << e.what();
        ++failures;
      }
    }
  };
  // One round first, so that the names the engine keeps for good (the
  // language's, the domain's) are there before counting.
  work(-1, 1);
  const size_t before = interned_name_count();
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(work, id, kRounds);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(interned_name_count(), before);
}

// Threads share one language identifier and identify at the same time:
// every answer, of the language and of the sections, is the one the
// identifier gives on one thread.
TEST(EngineThreads, ThreadsIdentifyWithOneIdentifierAtOnce) {
  std::shared_ptr<Engine> engine = zel::testing::lid_test_engine();
  std::shared_ptr<lid::LIDStoreInterface> store = lid::createStore(
      engine.get(), convert_string_to_api_options(R"({"section_data": true})"));
  const std::vector<std::string> texts = {
      "The house of the people is new and it has been good for one day.",
      "Der Mann ist heute nicht in dem Haus, aber er hat auch das Jahr.",
      "Le monde est dans la maison et les gens ne sont pas avec nous.",
      "Het huis is niet goed maar hij heeft ook een jaar op de dag.",
      "The house of the people is new.\n\nDer Mann ist heute nicht in dem Haus.\n\n"
      "Le monde est dans la maison et les gens.\n\nHet huis is niet goed maar hij.",
      "\xCE\xB1\xCE\xB2\xCE\xB3 words in Greek letters \xCE\xB4\xCE\xB5",
      "no valid \xC3 text"};
  std::vector<std::string> languages;
  std::vector<std::string> sections;
  for (const std::string& text : texts) {
    languages.push_back(store->identify_language(text.data(), text.size()).language);
    sections.push_back(store->identify_language_sections(text.data(), text.size()));
  }

  std::atomic<int> failures{0};
  auto work = [&](int id) {
    for (int round = 0; round < 40; ++round) {
      const std::size_t i = static_cast<std::size_t>(id + round) % texts.size();
      const std::string& text = texts[i];
      if (store->identify_language(text.data(), text.size()).language != languages[i] ||
          store->identify_language_sections(text.data(), text.size()) != sections[i]) {
        ADD_FAILURE() << "thread " << id << " round " << round << ": text " << i;
        ++failures;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(work, id);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(languages[0], "english");
  EXPECT_EQ(languages[1], "german");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
