// The engine's domain store: collections in running order with their
// dependencies, reuse and reloading, releasing, and the engine information.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error_message_testutil.h"
#include "base/options.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "core-afst/serialization.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "engine/domain_store.h"
#include "engine/engine.h"
#include "language/runtime_log_testutil.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace kavero {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using zel::testing::message_of;
using zel::testing::RuntimeLog;
using zel::testing::ScratchFolder;

// Gives each test its own folder of compiled domains, and engines whose clock the test sets
// through now_. Requested domains are found by plain name in the resource folder, while their
// dependencies appear under full file names, which is why the expected lists mix the two.
class DomainCache : public ::testing::Test {
 protected:
  DomainCache() { temp_.folder("morvik"); }

  // Writes the domain `name` into the resource folder, depending on the
  // named domains.
  void write(const std::string& name, const std::vector<std::string>& dependencies = {}) {
    // write("a", {"b"}) gives the description {"dependencies":["b"]}; without dependencies the key
    // is left out and the engine's walk ends at once.
    const std::string description =
        dependencies.empty() ? "{}" : json{{"dependencies", dependencies}}.dump();
    testing::write_compiled_domain("dom_info " + description + "\nconcept C\n", dom(name));
  }
  fs::path dom(const std::string& name) const { return temp_.path() / "morvik" / (name + ".dom"); }

  // The engine's clock reads now_ through the captured `this`, so a change of now_ shows at its
  // next call, and the clock must not be called after the fixture is gone. `purge` is JSON text
  // passed on as one string option.
  std::shared_ptr<Engine> make_engine(const std::string& purge = "{}") {
    return std::make_shared<Engine>(convert_string_to_api_options(
        json{{"root_path", temp_.str()}, {"morvik", temp_.str("morvik")},
             {"resource_manager_config", purge}}
            .dump()),
        [this] { return now_; });
  }

  // The names of a collection's entries, dependencies by file name.
  static std::vector<std::string> names(const DomainCollection& collection) {
    std::vector<std::string> result;
    for (const auto& entry : collection) result.push_back(entry.first);
    return result;
  }

  ScratchFolder temp_;
  int64_t now_ = 1000;
};

// The engine walks the dependencies backwards and puts each at the front, unless an entry before
// the last is one of its own dependencies. For a with b and c the collection grows from a to c a
// to b c a. In the second case b depends on c, so it goes behind c: c b a.
TEST_F(DomainCache, DependenciesRunFirst) {
  struct Case {
    std::map<std::string, std::vector<std::string>> domains;
    std::vector<std::string> order;  // plain names; "a" is asked for
  } const cases[] = {
      {{{"a", {"b", "c"}}, {"b", {}}, {"c", {}}}, {"b", "c", "a"}},
      {{{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}, {"c", "b", "a"}},
      {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"d"}}, {"d", {}}}, {"d", "c", "b", "a"}},
      // A cycle ends: "a" comes again as a dependency, and is done.
      {{{"a", {"b"}}, {"b", {"a"}}}, {"b", "a"}},
  };
  for (const Case& c : cases) {
    for (const auto& [name, dependencies] : c.domains) write(name, dependencies);
    auto engine = make_engine();
    std::vector<std::string> expected;
    for (const std::string& name : c.order) {
      expected.push_back(name == "a" ? "a" : dom(name).string());
    }
    EXPECT_EQ(names(engine->get_domains("a", true)), expected) << expected.size();
    for (const auto& entry : c.domains) fs::remove(dom(entry.first));
  }
}

// While a is being loaded it is not yet in the store, and b's walk looks it up by file name. So a
// second copy is loaded and stored under that name, and the first is stored as "a" at the end. The
// collection still holds a once, because entries are compared by database file.
TEST_F(DomainCache, ACycleLoadsTheRequestedDomainAgainUnderItsFileName) {
  write("a", {"b"});
  write("b", {"a"});
  auto engine = make_engine();
  DomainCollection collection = engine->get_domains("a", true);
  const json info = json::parse(engine->info());
  std::vector<std::string> stored;
  for (const json& entry : info["domains"]) stored.push_back(entry["name"]);
  EXPECT_EQ(stored, (std::vector<std::string>{dom("a").string(), dom("b").string(), "a"}));
}

// The second request finds a under "a" and b under its file name, so both collections share the
// same objects.
TEST_F(DomainCache, TheSecondRequestIsAnsweredFromTheStore) {
  write("a", {"b"});
  write("b");
  auto engine = make_engine();
  RuntimeLog log;
  DomainCollection first = engine->get_domains("a", true);
  // The clock moves between the requests, so that the last check can tell the touch of a cached
  // domain from that of its first load.
  now_ = 1005;
  DomainCollection second = engine->get_domains("a", true);
  EXPECT_TRUE(log.has("INFO", "[Domain] [Engine]: load : a"));
  EXPECT_TRUE(log.has("INFO", "[Domain] [Engine]: using cached : a"));
  EXPECT_EQ(first.back().second, second.back().second);
  EXPECT_EQ(first.front().second, second.front().second);
  EXPECT_EQ(second.back().second->last_access(), 1005);
}

// Turning caching off keeps just the requested domain out of the store; load_domain_dependencies
// stores what it loads in either case.
TEST_F(DomainCache, WithoutCachingOnlyTheDependenciesAreStored) {
  write("a", {"b"});
  write("b");
  auto engine = make_engine();
  EXPECT_EQ(names(engine->get_domains("a", false)),
            (std::vector<std::string>{dom("b").string(), "a"}));
  const json info = json::parse(engine->info());
  ASSERT_EQ(info["domains"].size(), 1u);
  EXPECT_EQ(info["domains"][0]["name"], dom("b").string());
  // Loaded again, not taken from the store.
  RuntimeLog log;
  engine->get_domains("a", false);
  EXPECT_TRUE(log.has("INFO", "[Domain] [Engine]: load : a"));
}

// The log says "reload" when the name is in the store but its domain is out of date, and "load"
// when the name is not there. The new domain replaces the old entry, so the last request gets
// `second`.
TEST_F(DomainCache, ANewerDatabaseIsLoadedAgain) {
  write("a");
  auto engine = make_engine();
  std::shared_ptr<DomainFacade> first = engine->get_domains("a", true).back().second;
  // The same time counts as current.
  EXPECT_EQ(engine->get_domains("a", true).back().second, first);
  zel::testing::shift_modification_time(dom("a"), std::chrono::seconds(10));
  RuntimeLog log;
  std::shared_ptr<DomainFacade> second = engine->get_domains("a", true).back().second;
  EXPECT_TRUE(log.has("INFO", "[Domain] [Engine]: reload: a"));
  EXPECT_NE(second, first);
  EXPECT_EQ(engine->get_domains("a", true).back().second, second);
}

// Release matches the exact key text, with no search through the resource folders, and erases just
// the store's shared_ptr; `collection` has its own.
TEST_F(DomainCache, ReleasingGoesByTheStoreKey) {
  write("a", {"b"});
  write("b");
  auto engine = make_engine();
  DomainCollection collection = engine->get_domains("a", true);
  // "b" was stored under its file name.
  EXPECT_FALSE(engine->release_domain("b"));
  EXPECT_TRUE(engine->release_domain(dom("b").string()));
  EXPECT_FALSE(engine->release_domain(dom("b").string()));
  // What holds a released domain goes on using it.
  EXPECT_EQ(collection.front().second->get_sqlite_filename(), dom("b").string());
  engine->release_domains();
  EXPECT_EQ(json::parse(engine->info())["domains"], json::array());
  EXPECT_FALSE(engine->release_domain("a"));
}

// A requested domain enters the store only after its dependencies have loaded, and a dependency
// only after its own load succeeded, so in both requests with a bad dependency the exception comes
// before anything is stored.
TEST_F(DomainCache, UnknownNamesAndDependenciesThatDoNotLoadFail) {
  write("a", {"broken.dom"});
  temp_.write("morvik/broken.dom", "no database");
  write("c", {"missing"});
  auto engine = make_engine();
  EXPECT_EQ(message_of([&] { engine->get_domain_filename("missing"); }),
            "Domain file not found. missing");
  EXPECT_EQ(message_of([&] { engine->get_domains("missing", true); }),
            "Domain file not found. missing");
  EXPECT_EQ(message_of([&] { engine->get_domains("c", true); }), "Domain file not found. missing");
  // Errors of loading a dependency leave the request unchanged.
  EXPECT_THAT(message_of([&] { engine->get_domains("a", true); }),
              ::testing::StartsWith("Corrupt Domain file, Could not find version nr."));
  // Nothing was stored for the failed requests.
  EXPECT_EQ(json::parse(engine->info())["domains"], json::array());
}

// A name that exists as it is written, relative to the working folder, is
// taken as it stands, a plain name as much as a path; only a name that
// names nothing is searched in the resource folders.
TEST_F(DomainCache, ANameThatExistsIsTakenAsItStands) {
  // a exists both in the working folder and in the resource folder and must come back as written;
  // b exists only in the resource folder and so comes back as a full path.
  write("a");
  write("b");
  temp_.folder("here");
  temp_.file("here/a");
  temp_.file("here/x.dom");
  temp_.write("here/plain/rules.kav", "rule:{ \"London\" } = City;\n");
  zel::testing::WorkingFolder working(temp_.path() / "here");
  auto engine = make_engine();
  EXPECT_EQ(engine->get_domain_filename("a"), "a");
  EXPECT_EQ(engine->get_domain_filename("b"), dom("b").string());
  EXPECT_EQ(engine->get_domain_filename("x.dom"), "x.dom");
  EXPECT_EQ(engine->get_domain_filename(dom("a").string()), dom("a").string());
  // A domain folder in the working folder opens by its plain name.
  EXPECT_EQ(engine->get_domain_filename("plain"), "plain");
  Domain opened(engine, "plain", nullptr);
  EXPECT_EQ(opened.name, "plain");
  ASSERT_NE(opened.main_domain, nullptr);
  EXPECT_EQ(fs::path(opened.main_domain->get_sqlite_filename()).filename(), "domain.dom");
}

// The information is compared as whole text, so an added or missing field fails the test. The JSON
// library writes object keys in alphabetical order, which fixes the order of the options whatever
// order they were given in.
TEST_F(DomainCache, EngineInformation) {
  write("a", {"b"});
  write("b");
  auto engine = make_engine();
  const std::string options = json{{"morvik", temp_.str("morvik")},
                                   {"resource_manager_config", "{}"},
                                   {"root_path", temp_.str()}}
                                  .dump();
  EXPECT_EQ(engine->info(), "{\"domains\":[],\"languages\":[],\"options\":" + options +
                                ",\"sdk_version\":\"3.1.1\",\"type\":\"release\"}");
  now_ = 1234;
  engine->get_domains("a", true);
  // b shows the time of the request too, since a dependency is touched before it joins the
  // collection.
  EXPECT_EQ(engine->info(), "{\"domains\":[{\"last_access\":1234,\"name\":\"" + dom("b").string() +
                                "\"},{\"last_access\":1234,\"name\":\"a\"}],\"languages\":[],"
                                "\"options\":" + options +
                                ",\"sdk_version\":\"3.1.1\",\"type\":\"release\"}");
  engine->release_domains();
  EXPECT_EQ(json::parse(engine->info())["domains"], json::array());
  EXPECT_EQ(engine->property("morvik"), json::parse(engine->info())["options"]["morvik"]);
}

// Whether a cached domain must be loaded again: its file was written by
// another build (whatever its time says), or, for a domain folder, its
// sources no longer hold the bytes the domain was compiled from (whatever
// their times say); files that are no sources of the folder do not count.
TEST(DomainsNeedToBeRecompiled, AsksWhetherTheDomainIsStillWhatWasLoaded) {
  using Clock = fs::file_time_type;
  // One change made after the load, and whether the cached domain must then be loaded again. A
  // `build_time` other than 0 is used as it stands. Rows that leave out with_build_id keep the id.
  struct Case {
    std::string what;
    std::function<void(const fs::path& src)> change;
    int64_t build_time;  // 0: the file's
    bool recompile;
    bool with_build_id = true;
  };
  const auto rewrite = [](const fs::path& file, const std::string& text) {
    const Clock time = fs::last_write_time(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    // The time goes back an hour, so a check that looked only for newer files would miss the edit.
    fs::last_write_time(file, time - std::chrono::hours(1));
  };
  const Case cases[] = {
      {"current", [](const fs::path&) {}, 0, false},
      {"never built", [](const fs::path&) {}, -1, true},
      {"a source edited, with an older time",
       [&](const fs::path& src) { rewrite(src / "rules.kav", "rule:{ <\"b\"> } = Bb;\n"); }, 0, true},
      {"a source only touched",
       [](const fs::path& src) {
         // The reverse of rewrite: a newer time over the same bytes must not count.
         fs::last_write_time(src / "rules.kav", Clock::clock::now() + std::chrono::hours(1));
       },
       0, false},
      {"a source added", [](const fs::path& src) { std::ofstream(src / "more.kav") << "rule:{ <\"c\"> } = Cc;\n"; },
       0, true},
      {"a source in a subfolder edited",
       [&](const fs::path& src) { rewrite(src / "sub/deep.kav", "rule:{ <\"d\"> } = Dd;\n"); }, 0, false},
      {"another file edited", [&](const fs::path& src) { rewrite(src / "notes.txt", "other\n"); }, 0, false},
      {"another build's domain file, with the old time",
       [](const fs::path& src) {
         // A forced build writes a new build id; putting the old time back leaves the file's time
         // no sign of the change.
         const Clock time = fs::last_write_time(src / "domain.dom");
         compiler::build_domain(nlohmann::json{{"domains", src.string()}, {"force", true}}.dump());
         fs::last_write_time(src / "domain.dom", time);
       },
       0, true},
      {"a twin of another build beside the domain file",
       [](const fs::path& src) {
         // The first build's file is set aside and put back after the second build, so the domain
         // file still has the loaded id and time while its twin carries the new id.
         const Clock time = fs::last_write_time(src / "domain.dom");
         fs::copy_file(src / "domain.dom", src / "copy.dom");
         compiler::build_domain(nlohmann::json{{"domains", src.string()}, {"force", true}}.dump());
         fs::rename(src / "copy.dom", src / "domain.dom");
         fs::last_write_time(src / "domain.dom", time);
       },
       0, true},
      {"the domain file removed", [](const fs::path& src) { fs::remove(src / "domain.dom"); }, 0, true},
      // A domain loaded without a build id (an older compiler's): its time
      // is all there is to compare.
      {"no build id, the file's time unchanged", [](const fs::path&) {}, 0, false, false},
      {"no build id, the file written again",
       [](const fs::path& src) {
         // The time moves backwards: without an id a different time counts, not just a later one.
         fs::last_write_time(src / "domain.dom",
                             fs::last_write_time(src / "domain.dom") - std::chrono::hours(1));
       },
       0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder copy;
    copy.write("src/rules.kav", "rule:{ <\"a\"> } = Aa;\n");
    copy.write("src/sub/deep.kav", "rule:{ <\"z\"> } = Zz;\n");
    copy.write("src/notes.txt", "notes\n");
    const fs::path src = copy.path() / "src";
    const nlohmann::json report =
        nlohmann::json::parse(compiler::build_domain(nlohmann::json{{"domains", src.string()}}.dump()));
    ASSERT_EQ(report["return"], true) << report.dump();
    DomainFacade facade("src");
    facade.sqlite_filename = (src / "domain.dom").string();
    facade.build_time = c.build_time == 0 ? file_build_time(facade.sqlite_filename) : c.build_time;
    {
      // The handle lives only in this block, so it is gone before the change replaces or removes
      // the file.
      const auto db = afst::serialization::open_file_read(facade.sqlite_filename);
      const auto id = afst::serialization::get_binary_data(db.get(), "build_id");
      facade.build_id.assign(id.second.begin(), id.second.end());
    }
    // An empty id would leave only the times to compare, and the rows about other builds would
    // prove nothing.
    ASSERT_FALSE(facade.build_id.empty());
    if (!c.with_build_id) facade.build_id.clear();
    c.change(src);
    EXPECT_EQ(domains_need_to_be_recompiled(facade, src.string()), c.recompile);
  }
}

// Step by step: b goes before a; c goes behind b, giving b c a; d finds a only at the end, which
// does not count, and goes to the front; e goes directly behind b, ahead of c. The result is d b e
// c a.
TEST(AddDomain, PlacesADomainAfterItsDependencies) {
  auto make = [](const std::string& file) {
    auto domain = std::make_shared<DomainFacade>(file);
    domain->sqlite_filename = file;
    return domain;
  };
  DomainCollection collection;
  add_domain(collection, "a", make("a.dom"), {});
  add_domain(collection, "b", make("b.dom"), {});
  add_domain(collection, "c", make("c.dom"), {"b.dom"});
  // After b; a match at the last entry does not move the position.
  add_domain(collection, "d", make("d.dom"), {"a.dom", "x.dom"});
  add_domain(collection, "e", make("e.dom"), {"b.dom"});
  std::vector<std::string> order;
  for (const auto& entry : collection) order.push_back(entry.first);
  EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "e", "c", "a"}));
  EXPECT_TRUE(is_already_loaded("c", collection));
  EXPECT_FALSE(is_already_loaded("c.dom", collection));
}

// A name missing in the child is looked up in the parent, so a result may come from either store;
// found() is what tells a miss.
TEST(DomainStore, FindsThroughItsParent) {
  auto parent = std::make_shared<DomainStore>("parent", nullptr);
  parent->domains["p"] = std::make_shared<DomainFacade>("p");
  DomainStore store("child", parent);
  store.domains["c"] = std::make_shared<DomainFacade>("c");
  EXPECT_EQ(store.find("c")->second->name(), "c");
  EXPECT_EQ(store.find("p")->second->name(), "p");
  EXPECT_FALSE(store.found(store.find("x")));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
