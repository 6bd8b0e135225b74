#include "compiler/driver/file_guard.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "base/scratch_folder_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using zel::testing::read_file;
using zel::testing::ScratchFolder;

TEST(OriginalFileGuard, WorksOnThePairItself) {
  ScratchFolder folder;
  const fs::path dom = folder.write("d.dom", "domain");
  {
    OriginalFileGuard guard(dom);
    EXPECT_EQ(guard.dom(), dom);
    EXPECT_EQ(guard.copy_to_work_on(), dom);
    EXPECT_EQ(guard.copy_inc_to_work_on(), folder.str("d.dom_inc"));
    guard.save();
  }
  EXPECT_EQ(read_file(dom), "domain");
}

// A new pair is written beside the old one, which stays until save()
// renames the new pair over it; what was not saved is deleted.
TEST(NewFileGuard, WritesANewPairBesideTheOldOne) {
  ScratchFolder folder;
  const fs::path dom = folder.write("d.dom", "old domain");
  folder.write("d.dom_inc", "old twin");
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved" : "dropped");
    {
      NewFileGuard guard(dom);
      const fs::path work = guard.copy_to_work_on();
      EXPECT_EQ(work.parent_path(), folder.path());
      EXPECT_EQ(work.filename().string().rfind(".mdc-", 0), 0u) << work;
      EXPECT_EQ(guard.copy_inc_to_work_on().string(), work.string() + "_inc");
      folder.write(work.filename().string(), "new domain");
      folder.write(work.filename().string() + "_inc", "new twin");
      EXPECT_EQ(read_file(dom), "old domain");
      if (saved) guard.save();
    }
    EXPECT_EQ(folder.listing(), "d.dom d.dom_inc");
    EXPECT_EQ(read_file(dom), saved ? "new domain" : "old domain");
    EXPECT_EQ(read_file(folder.str("d.dom_inc")), saved ? "new twin" : "old twin");
  }
}

TEST(TempFileGuard, CopiesThePairAndDeletesTheCopies) {
  ScratchFolder folder;
  const fs::path dom = folder.write("d.dom", "domain");
  folder.write("d.dom_inc", "twin");
  const auto dom_time = fs::last_write_time(dom);
  fs::path work;
  fs::path work_inc;
  {
    TempFileGuard guard(dom);
    TempFileGuard other(dom);
    work = guard.copy_to_work_on();
    work_inc = guard.copy_inc_to_work_on();
    EXPECT_NE(work, other.copy_to_work_on());
    EXPECT_EQ(work.parent_path(), fs::temp_directory_path());
    const std::string name = work.filename().string();
    EXPECT_EQ(name.rfind("mdc-", 0), 0u) << name;
    // The work copies of a domain and its twin: their owner's only.
    for (const fs::path& copy : {work, work_inc}) {
      EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << copy;
    }
    EXPECT_EQ(work_inc.string(), work.string() + "_inc");
    EXPECT_EQ(read_file(work), "domain");
    EXPECT_EQ(read_file(work_inc), "twin");
  }
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(fs::exists(work_inc));
  EXPECT_EQ(read_file(dom), "domain");
  EXPECT_EQ(read_file(folder.str("d.dom_inc")), "twin");
  EXPECT_EQ(fs::last_write_time(dom), dom_time);
}

TEST(TempFileGuard, NeedsAnExistingDomainFile) {
  ScratchFolder folder;
  EXPECT_THROW(TempFileGuard(folder.path() / "d.dom"), std::system_error);
  EXPECT_EQ(folder.listing(), "");
}

TEST(TempFileGuard, SaveRenamesTheCopiesOverThePair) {
  ScratchFolder folder;
  const fs::path dom = folder.write("d.dom", "old domain");
  folder.write("d.dom_inc", "old twin");
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write |
                           fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dom, shared);
  fs::permissions(folder.path() / "d.dom_inc", shared);
  {
    TempFileGuard guard(dom);
    std::ofstream(guard.copy_to_work_on()) << "new domain";
    std::ofstream(guard.copy_inc_to_work_on()) << "new twin";
    guard.save();
    // The work files stay the build's own until the guard goes.
    EXPECT_TRUE(fs::exists(guard.copy_to_work_on()));
  }
  EXPECT_EQ(read_file(dom), "new domain");
  EXPECT_EQ(read_file(folder.str("d.dom_inc")), "new twin");
  // The pair keeps the permissions it had, not those of the work copies.
  EXPECT_EQ(fs::status(dom).permissions() & fs::perms::all, shared);
  EXPECT_EQ(fs::status(folder.path() / "d.dom_inc").permissions() & fs::perms::all, shared);
  // Nothing is left beside the pair.
  EXPECT_EQ(folder.listing(), "d.dom d.dom_inc");
}

// A domain file without a twin gets an empty work twin, made by the guard
// like every work file. Without a work twin the save fails before it has
// changed anything: the pair stays whole and no temporary file is left
// beside it.
TEST(TempFileGuard, ASaveWithoutTwinLeavesThePairAsItWas) {
  ScratchFolder folder;
  const fs::path dom = folder.write("d.dom", "old domain");
  {
    TempFileGuard guard(dom);
    EXPECT_EQ(read_file(guard.copy_inc_to_work_on()), "");
    fs::remove(guard.copy_inc_to_work_on());
    std::ofstream(guard.copy_to_work_on()) << "new domain";
    EXPECT_THROW(guard.save(), std::system_error);
  }
  EXPECT_EQ(read_file(dom), "old domain");
  EXPECT_EQ(folder.listing(), "d.dom");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
