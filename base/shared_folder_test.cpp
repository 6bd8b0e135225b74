#include "base/shared_folder.h"

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/output_capture_testutil.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zel::testing::ScratchFolder;

constexpr uid_t kOther = 65534;
// A group the tests give the folders, of which this process is not a
// member unless a case makes it one.
constexpr gid_t kTeam = 4242;

// Which groups a case runs the check with: those of the test process (the
// superuser's, without kTeam), or kTeam as the effective group, or kTeam
// among the supplementary groups.
enum class Groups { kOwn, kTeamEffective, kTeamSupplementary };

// foreign_file's answer for `path`, asked with `groups`: in a child process
// when the groups change, as the user stays the superuser.
std::string foreign_file_with(Groups groups, const fs::path& path, Writers writers) {
  if (groups == Groups::kOwn) return foreign_file(path, nullptr, writers);
  return zel::testing::text_from_child([&]() -> std::string {
    const gid_t team = kTeam;
    const bool set = groups == Groups::kTeamEffective
                         ? setgroups(0, nullptr) == 0 && setresgid(team, team, team) == 0
                         : setgroups(1, &team) == 0;
    if (!set) return "cannot set the groups";
    return "said:" + foreign_file(path, nullptr, writers);
  }).substr(5);
}

// Which files are another user's to refuse: by the owner of the name (a
// link too) and of the file opened, and by who may write the folder that
// holds it, as each kind of file counts "others": for files people write
// by hand, the members of a group this user is not in are others too.
// Making files of another user needs the superuser.
TEST(ForeignFile, TellsAnotherUsersFileWhereOthersMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make files of another user";
  ASSERT_FALSE(in_your_groups(kTeam)) << "the test process is in the group of the tests";
  ScratchFolder folder;
  constexpr Writers kAny = Writers::kGroupOrAnyone;
  constexpr Writers kHand = Writers::kOutsideYourGroups;
  struct Case {
    const char* name;
    mode_t folder_mode;
    gid_t folder_group;
    Groups groups;       // of the process that asks
    uid_t owner;         // of the file at the name
    bool link;           // the name is a link (of `owner`) to a file of this user's
    Writers writers;
    const char* who;     // who may write the folder, as said; null: not foreign
  };
  const std::string not_in = "its group, gid 4242, may write, and you are not in that group";
  const Case cases[] = {
      {"own file, world-writable folder", 01777, 0, Groups::kOwn, 0, false, kHand, nullptr},
      {"another's file, private folder", 0755, 0, Groups::kOwn, kOther, false, kAny, nullptr},
      {"another's file, sticky world-writable", 01777, 0, Groups::kOwn, kOther, false, kHand,
       "anyone may write"},
      {"another's file, world-writable", 0777, 0, Groups::kOwn, kOther, false, kAny,
       "others may write"},
      {"another's file, folder of an own group, any writer", 0775, 0, Groups::kOwn, kOther,
       false, kAny, "others may write"},
      {"another's file, folder of an own group, hand-written", 0775, 0, Groups::kOwn, kOther,
       false, kHand, nullptr},
      {"another's file, folder of a group not one's own, any writer", 0775, kTeam, Groups::kOwn,
       kOther, false, kAny, "others may write"},
      {"another's file, folder of a group not one's own, hand-written", 0775, kTeam,
       Groups::kOwn, kOther, false, kHand, not_in.c_str()},
      {"the same, setgid", 02775, kTeam, Groups::kOwn, kOther, false, kHand, not_in.c_str()},
      {"the same, sticky", 01775, kTeam, Groups::kOwn, kOther, false, kHand, not_in.c_str()},
      {"the same, the group is one's effective group", 02775, kTeam, Groups::kTeamEffective,
       kOther, false, kHand, nullptr},
      {"the same, the group is a supplementary group", 02775, kTeam, Groups::kTeamSupplementary,
       kOther, false, kHand, nullptr},
      {"the same, a member, any writer", 02775, kTeam, Groups::kTeamSupplementary, kOther,
       false, kAny, "others may write"},
      {"own file, folder of a group not one's own", 0775, kTeam, Groups::kOwn, 0, false, kHand,
       nullptr},
      {"another's link to an own file, sticky", 01777, 0, Groups::kOwn, kOther, true, kHand,
       "anyone may write"},
      {"another's link, folder of a group not one's own", 0775, kTeam, Groups::kOwn, kOther,
       true, kHand, not_in.c_str()},
      {"own link to an own file, sticky", 01777, 0, Groups::kOwn, 0, true, kHand, nullptr},
  };
  const fs::path own = folder.write("own-file", "mine");
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path holder = folder.folder("f" + std::to_string(run++));
    ASSERT_EQ(chown(holder.c_str(), 0, c.folder_group), 0);
    ASSERT_EQ(chmod(holder.c_str(), c.folder_mode), 0);
    const fs::path path = holder / "x";
    if (c.link) {
      fs::create_symlink(own, path);
    } else {
      folder.write(path.lexically_relative(folder.path()).string(), "x");
    }
    ASSERT_EQ(lchown(path.c_str(), c.owner, c.owner), 0);
    const std::string said = foreign_file_with(c.groups, path, c.writers);
    if (c.who == nullptr) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(said, "belongs to another user, uid 65534 (nobody), in the folder [" +
                        holder.string() + "], which " + c.who);
  }
}

// Whoever may rename in a folder above the one that holds a file may put a
// folder of their own there: another user's file is refused also when a
// folder above may be renamed in by users other than this one and the
// file's owner, as hand-written files count them. The folder that holds
// the file is the file owner's, and only they may write it.
TEST(ForeignFile, TellsWhoMayRenameInAFolderAbove) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make files of another user";
  ASSERT_FALSE(in_your_groups(kTeam)) << "the test process is in the group of the tests";
  constexpr uid_t kThird = 65533;
  ScratchFolder folder;
  struct Case {
    const char* name;
    mode_t above_mode;
    uid_t above_owner;
    gid_t above_group;
    Groups groups;      // of the process that asks
    uid_t owner;        // of the file and of the folder that holds it
    const char* which;  // what is said of the folder above; null: not foreign
  };
  const Case cases[] = {
      {"anyone may write it", 0777, 0, 0, Groups::kOwn, kOther,
       "anyone may write and which is not sticky, so they may rename what is in it"},
      {"the superuser's, sticky", 01777, 0, 0, Groups::kOwn, kOther, nullptr},
      {"the file owner's, only theirs", 0755, kOther, kOther, Groups::kOwn, kOther, nullptr},
      {"the file owner's, sticky and world-writable", 01777, kOther, kOther, Groups::kOwn,
       kOther, "belongs to uid 65534 (nobody), who may rename what is in it"},
      {"a third user's, only theirs", 0755, kThird, kThird, Groups::kOwn, kOther,
       "belongs to uid 65533"},
      {"a group's one is not in", 0775, 0, kTeam, Groups::kOwn, kOther,
       "its group, gid 4242, may write, and you are not in that group and which is not sticky"},
      {"a group's one is in", 0775, 0, kTeam, Groups::kTeamSupplementary, kOther, nullptr},
      {"a third user's, a group's one is in", 0775, kThird, kTeam, Groups::kTeamSupplementary,
       kOther, nullptr},
      {"a third user's, own file", 0755, kThird, kThird, Groups::kOwn, 0, nullptr},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "a" + std::to_string(run++);
    const fs::path above = folder.folder(name);
    const fs::path holder = folder.folder(name + "/holder");
    const fs::path path = folder.write(name + "/holder/x", "x");
    ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chown(holder.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chown(above.c_str(), c.above_owner, c.above_group), 0);
    ASSERT_EQ(chmod(above.c_str(), c.above_mode), 0);
    const std::string said = foreign_file_with(c.groups, path, Writers::kOutsideYourGroups);
    if (c.which == nullptr) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_THAT(said, HasSubstr("belongs to another user, uid 65534 (nobody), under the folder [" +
                                above.string() + "], which " + c.which));
  }
}

// A file of this user's that others may write, in a folder others may
// write, is judged by the same rule: the group write permission of a group
// this user is not in lets others write it.
TEST(WritableByOthers, CountsTheGroupOnlyWhenThisUserIsNotInIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to give files to a group";
  ScratchFolder folder;
  const fs::path holder = folder.folder("team");
  ASSERT_EQ(chown(holder.c_str(), 0, kTeam), 0);
  ASSERT_EQ(chmod(holder.c_str(), 02775), 0);
  const fs::path file = folder.write("team/x", "x");
  ASSERT_EQ(chown(file.c_str(), 0, kTeam), 0);
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(writable_by_others(file, status, Writers::kOutsideYourGroups),
            "may be written by other users (mode 0664), in the folder [" + holder.string() +
                "], which its group, gid 4242, may write, and you are not in that group");
  EXPECT_THAT(writable_by_others(file, status, Writers::kGroupOrAnyone),
              HasSubstr("which others may write"));
  // A file of one's own group, in a folder of it, is the group's.
  ASSERT_EQ(chown(holder.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(holder.c_str(), 02775), 0);
  ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(writable_by_others(file, status, Writers::kOutsideYourGroups), "");
}

// The file opened is judged too: an own link in a private folder that
// leads to another user's file in a folder anyone may write is theirs.
TEST(ForeignFile, JudgesTheFileOpenedWhereItsLinksLead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make files of another user";
  ScratchFolder folder;
  const fs::path shared = folder.folder("shared");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const fs::path theirs = folder.write("shared/theirs", "x");
  ASSERT_EQ(chown(theirs.c_str(), kOther, kOther), 0);
  const fs::path link = folder.path() / "link";
  fs::create_symlink(theirs, link);
  EXPECT_EQ(foreign_file(link, nullptr, Writers::kOutsideYourGroups), "");
  const int fd = open(link.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat opened;
  ASSERT_EQ(fstat(fd, &opened), 0);
  close(fd);
  EXPECT_THAT(foreign_file(link, &opened, Writers::kOutsideYourGroups),
              HasSubstr("in the folder [" + shared.string() + "], which anyone may write"));
  // A name that is not there is nobody's.
  EXPECT_EQ(foreign_file(folder.path() / "missing", nullptr, Writers::kOutsideYourGroups), "");
}

TEST(UserNamed, NamesTheUserTheSystemKnows) {
  EXPECT_EQ(user_named(0), "uid 0 (root)");
  EXPECT_EQ(user_named(4000000000u), "uid 4000000000");
}

}  // namespace
}  // namespace zel
