#include "compiler/driver/file_guard.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/stat.h>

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

const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

fs::perms permissions(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// The work files of a guard are in a work folder of its own in the
// system's temporary folder (its owner's only, as they are), which goes
// with the guard.
void expect_in_a_work_folder(const FileGuard& guard) {
  const fs::path work = guard.copy_to_work_on();
  EXPECT_EQ(work.parent_path().parent_path(), fs::temp_directory_path());
  EXPECT_EQ(work.parent_path().filename().string().rfind("mdc-", 0), 0u) << work;
  EXPECT_EQ(permissions(work.parent_path()), fs::perms::owner_all);
  EXPECT_EQ(guard.copy_inc_to_work_on().string(), work.string() + "_inc");
  for (const fs::path& file : {work, guard.copy_inc_to_work_on()}) {
    EXPECT_EQ(permissions(file), kOwnerOnly) << file;
  }
}

// A new pair is written in the guard's work folder; the old pair stays
// until save() renames the new pair over it, with the old pair's
// permissions (those of a new file without one); what was not saved is
// deleted.
TEST(NewFileGuard, WritesANewPairAndPutsItOverTheOldOne) {
  ScratchFolder folder;
  const fs::path dom = folder.write("d.dom", "old domain");
  folder.write("d.dom_inc", "old twin");
  fs::permissions(dom, fs::perms(0640));
  fs::permissions(folder.path() / "d.dom_inc", fs::perms(0604));
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved" : "dropped");
    fs::path work_folder;
    {
      NewFileGuard guard(dom);
      expect_in_a_work_folder(guard);
      work_folder = guard.copy_to_work_on().parent_path();
      std::ofstream(guard.copy_to_work_on()) << "new domain";
      std::ofstream(guard.copy_inc_to_work_on()) << "new twin";
      EXPECT_EQ(read_file(dom), "old domain");
      if (saved) guard.save();
    }
    EXPECT_FALSE(fs::exists(work_folder));
    EXPECT_EQ(folder.listing(), "d.dom d.dom_inc");
    EXPECT_EQ(read_file(dom), saved ? "new domain" : "old domain");
    EXPECT_EQ(read_file(folder.str("d.dom_inc")), saved ? "new twin" : "old twin");
    EXPECT_EQ(permissions(dom), fs::perms(0640));
    EXPECT_EQ(permissions(folder.path() / "d.dom_inc"), fs::perms(0604));
  }
  const mode_t old_mask = umask(027);
  {
    NewFileGuard guard(folder.path() / "new.dom");
    guard.save();
  }
  umask(old_mask);
  EXPECT_EQ(permissions(folder.path() / "new.dom"), fs::perms(0640));
  EXPECT_EQ(permissions(folder.path() / "new.dom_inc"), fs::perms(0640));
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
    expect_in_a_work_folder(guard);
    EXPECT_EQ(read_file(work), "domain");
    EXPECT_EQ(read_file(work_inc), "twin");
  }
  EXPECT_FALSE(fs::exists(work.parent_path()));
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
