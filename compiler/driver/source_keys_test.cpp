#include "compiler/driver/source_keys.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/scratch_folder_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;

// A source in the domain file's folder (or below it) is named by its path
// inside the folder; any other, and every source without a folder, by its
// absolute path; a name gives back the path.
TEST(SourceKeys, NamesSourcesInTheFolderByTheirPathInsideIt) {
  zel::testing::ScratchFolder folder;
  const std::string base = folder.str("d");
  fs::create_directories(base);
  const SourceKeys keys(fs::path(base) / "domain.dom");
  const struct {
    std::string path;
    std::string key;
  } cases[] = {
      {base + "/a.kav", "a.kav"},
      {base + "/rules/b.kav", "rules/b.kav"},
      {base + "x/c.kav", base + "x/c.kav"},  // a folder whose name only begins alike
      {folder.str("e.kav"), folder.str("e.kav")},
      {"/elsewhere/f.kav", "/elsewhere/f.kav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys.key(c.path), c.key) << c.path;
    EXPECT_EQ(keys.path(c.key), c.path) << c.key;
  }
  EXPECT_EQ(SourceKeys().key(base + "/a.kav"), base + "/a.kav");
  EXPECT_EQ(SourceKeys().path("a.kav"), "a.kav");
}

// The folder is taken in its canonical form: a domain file named through a
// link to its folder names its sources as the folder's own path does.
TEST(SourceKeys, TheFolderIsCanonical) {
  zel::testing::ScratchFolder folder;
  fs::create_directories(folder.path() / "real");
  fs::create_directory_symlink(folder.path() / "real", folder.path() / "link");
  const SourceKeys keys(folder.path() / "link" / "domain.dom");
  EXPECT_EQ(keys.key(folder.str("real/a.kav")), "a.kav");
  EXPECT_EQ(keys.path("a.kav"), folder.str("real/a.kav"));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
