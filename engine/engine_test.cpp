/*
 * Builds engines over scratch folders and checks what one engine does on one thread, from its
 * construction to its destruction. The engine tests follow one path: a JSON object becomes
 * options, the constructor resolves folders, purge policy and plugin folder from them, and the
 * accessors or the runtime log show the outcome. Refusals are checked through the text of the
 * raised message. No language or domain is ever loaded, so the release and purge calls meet empty
 * caches. The last two tests need no engine and call the path helpers directly.
 */
#include "engine/engine.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "base/options.h"
#include "base/scratch_folder_testutil.h"
#include "base/error_message_testutil.h"
#include "engine/environment_testutil.h"
#include "language/runtime_log_testutil.h"
#include "matcher/plugin_api.h"
#include "matcher/plugin_collection.h"

#include <boost/make_shared.hpp>
#include <cstdio>

namespace zel {
namespace kavero {
namespace {

using zel::testing::message_of;

namespace fs = std::filesystem;
using testing::RuntimeLog;
using testing::ScopedEnvironment;
using testing::ScratchFolder;

// The object goes through its JSON text, so the engine gets its options by the same string
// conversion that the thread tests use. Each call returns a new options object; a test that wants
// to see the engine's rewriting has to keep the pointer.
std::shared_ptr<IOptions> options_of(const nlohmann::json& object) {
  return convert_string_to_api_options(object.dump());
}

TEST(Engine, MakesItsResourceFoldersCanonicalAndAddsTheKaveroSubfoldersThatExist) {
  ScratchFolder temp;
  temp.folder("root");
  temp.folder("data/morvik/kavero");
  temp.folder("extra");
  temp.folder("other/morvik");  // without a "kavero" subfolder
  // The first folder is named through a symbolic link and a "..".
  fs::create_directory_symlink(temp.path() / "data", temp.path() / "link");
  // The entries are separated by ":" and each is spelled differently from its real path or lacks a
  // "kavero" subfolder: "link/morvik" resolves to "data/morvik", "root/../extra" to "extra", and
  // "other/morvik" stays as it is.
  const std::string morvik = temp.str("link/morvik") + ":" + temp.str("root/../extra") + ":" +
                             temp.str("other/morvik");
  auto options = options_of({{"root_path", temp.str("root")}, {"morvik", morvik}});
  Engine engine(options);

  // The order is part of the check: the given folders come first, in the order of the option, and
  // the "kavero" subfolders follow after all of them, not directly behind their parents. Three
  // entries with one subfolder make four folders.
  const std::vector<std::string> expected = {temp.str("data/morvik"), temp.str("extra"),
                                             temp.str("other/morvik"),
                                             temp.str("data/morvik/kavero")};
  EXPECT_EQ(engine.resource_folders(), expected);
  EXPECT_EQ(engine.root_folder(), temp.str("root"));
  // The engine shares the caller's options and rewrites "morvik".
  const std::string joined = expected[0] + ":" + expected[1] + ":" + expected[2] + ":" + expected[3];
  EXPECT_EQ(options->get("morvik"), joined);
  EXPECT_EQ(engine.property("morvik"), joined);
  // So another engine can be made from this one's folders, and finds the
  // same ones.
  Engine again(options_of({{"root_path", temp.str("root")}, {"morvik", engine.property("morvik")}}));
  // The second engine is given all four folders, and "data/morvik" still has its "kavero"
  // subfolder. Equality therefore also shows that a subfolder already in the list is not added a
  // second time.
  EXPECT_EQ(again.resource_folders(), expected);
}

TEST(Engine, FailsWhenItsFoldersOrPurgePolicyAreRefused) {
  ScratchFolder temp;
  const std::string root = temp.str();
  ScopedEnvironment env;
  // Both variables are cleared so that the outcome rests on the options alone, whatever
  // environment the test is started in.
  env.unset("KAVERO_ROOT");
  env.unset("KAVERO_MORVIK");
  struct Case {
    nlohmann::json options;
    std::string message;
  } const cases[] = {
      {{{"root_path", temp.str("gone")}}, "omr root path option is not valid path [" + temp.str("gone") + "]"},
      {{{"root_path", root}, {"morvik", temp.str("gone")}},
       "morvik data path is not valid [" + temp.str("gone") + "]"},
      {{{"root_path", root}, {"morvik", root + ":"}}, "morvik data path is not valid []"},
      {{{"root_path", root}, {"morvik", root}, {"resource_manager_config", "{\"language\":{}}"}},
       "Unkown section [language] in purge info option:"},
      {{{"root_path", root}, {"morvik", root}, {"resource_manager_config", "[1]"}},
       "Unkown section [0] in purge info option:"},
  };
  // Two rows are easy to misread. The trailing ":" in root + ":" yields a second, empty entry, and
  // that entry is the one refused, hence the "[]". A policy given as an array is reported by its
  // index, so "[1]" complains about section 0, not 1.
  for (const Case& c : cases) {
    // The whole message is compared, with its spelling and any blank at its end, so a changed
    // wording in the engine must be changed here as well.
    EXPECT_EQ(message_of([&] { Engine engine(options_of(c.options)); }), c.message)
        << c.options.dump();
  }
  // Options nested past the depth of every JSON text from outside: the
  // engine's information, which writes them, would recurse once per level.
  EXPECT_EQ(message_of([&] {
              // The nesting is 100000 arrays inside one object, against a limit of 256. Searching
              // with rfind from position 0 can only match at the start, so a result of 0 means the
              // message begins with this text; what follows it is left open.
              Engine engine(std::make_shared<Options>(
                  ("{\"root_path\":\"" + root + "\",\"deep\":" +
                   std::string(100000, '[') + std::string(100000, ']') + "}")
                      .c_str()));
            }).rfind("Invalid engine options (arrays and objects nest deeper than 256 levels", 0),
            0u);
  // Neither a resource folder nor a policy is needed.
  Engine engine(options_of({{"root_path", root}}));
  EXPECT_TRUE(engine.resource_folders().empty());
  EXPECT_EQ(message_of([&] { engine.property("morvik"); }), "Unkown attribute. [morvik] ");
}

TEST(Engine, PropertyGivesOptionsAndRefusesMissingOnes) {
  ScratchFolder temp;
  Engine engine(options_of({{"root_path", temp.str()}, {"morvik", temp.str()}, {"empty", ""}}));
  EXPECT_EQ(engine.property("root_path"), temp.str());
  EXPECT_EQ(message_of([&] { engine.property("never_set"); }),
            "Unkown attribute. [never_set] ");
  // An option that is present but empty raises the same message as one that was never set, so
  // callers cannot tell the two apart.
  EXPECT_EQ(message_of([&] { engine.property("empty"); }), "Unkown attribute. [empty] ");
}

TEST(Engine, ThePluginFolderIsTheRootsLibUnlessTheEnvironmentNamesOne) {
  ScratchFolder temp;
  temp.folder("with/lib");
  temp.folder("without");
  ScopedEnvironment env;
  struct Case {
    std::string root;
    const char* variable;  // null: unset
    std::string folder;
  } const cases[] = {
      {temp.str("with"), nullptr, temp.str("with/lib")},
      {temp.str("without"), nullptr, ""},
      // An existing candidate wins over the variable, which wins otherwise,
      // whether or not its folder exists.
      {temp.str("with"), "/no/such/plugins", temp.str("with/lib")},
      {temp.str("without"), "/no/such/plugins", "/no/such/plugins"},
  };
  for (const Case& c : cases) {
    // A variable set for one row would still be there for the next, so every row either sets it or
    // clears it before the engine is made.
    if (c.variable) {
      env.set("KAVERO_PLUGIN_DIR", c.variable);
    } else {
      env.unset("KAVERO_PLUGIN_DIR");
    }
    // The log has to exist before the engine, because the lines checked below are written while
    // the engine is constructed.
    RuntimeLog log;
    Engine engine(options_of({{"root_path", c.root}, {"morvik", temp.str()}}));
    EXPECT_EQ(engine.plugin_folder(), c.folder) << c.root;
    EXPECT_TRUE(log.has("TRACE", "[PLUGIN]:ZEL root : [" + c.root + "]"));
    // The line about the missing folder is expected exactly when the root has no "lib". The last
    // row shows the difference: the variable supplies "/no/such/plugins", yet the root's own
    // candidate was tried first and its absence is still logged.
    EXPECT_EQ(log.has("TRACE", "[PLUGIN]:cannot find plugin folder while loading: [" + c.root +
                                   "/lib]"),
              c.folder != temp.str("with/lib"));
  }
}

TEST(Engine, StartsWithOneEmptyPluginCollection) {
  ScratchFolder temp;
  Engine engine(options_of({{"root_path", temp.str()}, {"morvik", temp.str()}}));
  std::shared_ptr<plugins::PluginCollection> collection = engine.get_plugins_ptr();
  ASSERT_NE(collection, nullptr);
  EXPECT_EQ(engine.get_plugins(), collection.get());
  EXPECT_TRUE(collection->plugins.empty());
}

TEST(Engine, APluginAlreadyInTheCollectionIsAnsweredFromIt) {
  ScratchFolder temp;
  Engine engine(options_of({{"root_path", temp.str()}, {"morvik", temp.str()}}));
  // Never called: the collection shuts down only plugins that are set.
  engine.get_plugins()->plugins["held"] = nullptr;
  // The stored pointer is null, and so is the answer for an unknown name, so comparing values
  // would prove nothing. Comparing addresses shows that the reference leads to the collection's
  // own entry and not to a copy or a shared empty pointer.
  const boost::shared_ptr<plugins::API>& held = engine.get_plugin("held");
  EXPECT_EQ(&held, &engine.get_plugins()->plugins["held"]);
  // No folder serves another name: the empty pointer.
  EXPECT_EQ(engine.get_plugin("other"), nullptr);
}

// A plugin whose release of document state fails.
class FailingPlugin : public plugins::API {
 public:
  // The counter belongs to the test and must outlive the engine, since it is raised while the
  // engine is being destroyed.
  explicit FailingPlugin(int* released) : released_(released) {}
  bool initialize(const char*, zel_exception*) override { return true; }
  char* open_document(const char*, const char*, const std::vector<plugins::DataObject>&,
                      zel_exception*) noexcept override {
    return nullptr;
  }
  char* close_document(const char*, const char*, const std::vector<plugins::DataObject>&,
                       zel_exception*) noexcept override {
    return nullptr;
  }
  char* call(const char*, const char*, const std::vector<plugins::DataObject>&,
             zel_exception*) noexcept override {
    return nullptr;
  }
  char* trigger(const char*, const char*, const std::vector<plugins::DataObject>&,
                zel_exception*) noexcept override {
    return nullptr;
  }
  // The call is counted before the failure is reported, so the test can tell a plugin that was
  // asked and failed from one that was never asked. Failure is reported through the error record,
  // not by throwing.
  void release_document(zel_exception* error) override {
    ++*released_;
    error->code = 1;
    std::snprintf(error->message, sizeof error->message, "%s", "state kept");
  }
  // Nothing to free: the calls above that return text all return null.
  void free_result(char*) override {}
  void unload(zel_exception*) override {}
  void set_plugin_context(const plugins::MatchContextRecord*) override {}
  void set_document_property(const char*, const char*, zel_exception*) override {}

 private:
  int* released_;
};

TEST(Engine, ItsEndLetsPluginsReleaseTheirDocumentsAndLogsAFailure) {
  ScratchFolder temp;
  int released = 0;
  RuntimeLog log;
  {
    Engine engine(options_of({{"root_path", temp.str()}, {"morvik", temp.str()}}));
    engine.get_plugins()->plugins["a"] = boost::make_shared<FailingPlugin>(&released);
    // Both plugins share one counter, so a total of 2 would mean that "python" was asked too.
    engine.get_plugins()->plugins["python"] = boost::make_shared<FailingPlugin>(&released);
  }
  // "python" is not asked; the failure does not leave the destructor.
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(log.has("ERROR", "[PLUGIN]:release_document failed: state kept"));
}

TEST(Engine, ReleasingALanguageThatIsNotCachedChangesNothing) {
  ScratchFolder temp;
  Engine engine(options_of({{"root_path", temp.str()}, {"morvik", temp.str()}}));
  EXPECT_FALSE(engine.release_language("/nowhere/english.language"));
  EXPECT_FALSE(engine.release_language_no_lock(""));
  // Not cached: nothing to compare, nothing released.
  engine.check_language_file("/nowhere/english.language");
  // The options name no "resource_manager_config", so the two purge checks below have no
  // configured policy to run, whatever size is reported here.
  engine.collect_volume_size(1 << 20);
  engine.check_language_purge();
  engine.check_domain_purge();
  EXPECT_FALSE(engine.release_domain("d"));
  // True here does not mean that something was removed: the result is the same for empty caches,
  // unlike release_domain, which answers false.
  EXPECT_TRUE(engine.purge_domains("{}"));
}

TEST(Engine, KeepsItsOwnCacheOfExpressions) {
  ScratchFolder temp;
  Engine engine(options_of({{"root_path", temp.str()}, {"morvik", temp.str()}}));
  Regex first = engine.get_regex("[a-z]+");
  Regex second = engine.get_regex("[a-z]+");
  // Compares the compiled expressions behind the two handles: the second request must be served
  // from the cache, not compiled again.
  EXPECT_TRUE(first.shares_expression_with(second));
  EXPECT_TRUE(first.regex_match("abc"));
  EXPECT_FALSE(first.regex_match("ABC"));
  EXPECT_FALSE(engine.get_regex("[A-Z]+").shares_expression_with(first));
}

TEST(RelativeToPaths, NamesALanguageByItsPathBelowTheFirstFolderThatHoldsIt) {
  // The order and the spelling matter. "/data" also holds everything below "/data/morvik", but
  // comes last, so "/data/morvik/english.language" becomes "english" and not "morvik/english". The
  // slash at the end of "/data/extra/" must make no difference.
  const std::vector<fs::path> folders = {"/data/morvik", "/data/extra/", "", "/data"};
  struct Case {
    std::string path;
    std::string name;
  } const cases[] = {
      {"/data/morvik/english.language", "english"},
      {"/data/morvik/sub/english.language", "sub/english"},
      {"/data/extra/dutch@2.language", "dutch@2"},
      // Held by the last folder only: /data/morvik2 is not /data/morvik.
      {"/data/morvik2/english.language", "morvik2/english"},
      // No folder holds it; the empty folder names nothing.
      {"/elsewhere/english.language", "/elsewhere/english.language"},
      {"english.language", "english.language"},
      // Not a configuration, or nothing before the extension.
      {"/data/morvik/english.lex", "/data/morvik/english.lex"},
      {"/data/morvik/.language", "/data/morvik/.language"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_to_paths(c.path, folders), c.name) << c.path;
  }
}

TEST(NormalizePaths, ReplacesEveryPathByItsCanonicalForm) {
  ScratchFolder temp;
  temp.folder("a/b");
  std::vector<std::string> paths = {temp.str("a/b/.."), temp.str("a/./b")};
  normalize_paths(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{temp.str("a"), temp.str("a/b")}));
  // The first path exists and the second does not: one missing path is enough to make the whole
  // call throw, because a canonical form is resolved against the disk.
  std::vector<std::string> missing = {temp.str("a"), temp.str("nothing")};
  EXPECT_THROW(normalize_paths(missing), fs::filesystem_error);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
