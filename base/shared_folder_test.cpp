#include "base/shared_folder.h"

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/access_list_testutil.h"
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

// A file that others may write and that has other names (hard links) may
// have one in a folder others may write, which cannot be found from the
// name judged: it is judged as if it stood there.
TEST(WritableByOthers, CountsAFileOfSeveralNamesAsShared) {
  ScratchFolder folder;
  const fs::path own = folder.write("private/x", "x");
  ASSERT_EQ(chmod(own.parent_path().c_str(), 0700), 0);
  ASSERT_EQ(chmod(own.c_str(), 0666), 0);
  struct stat status;
  ASSERT_EQ(stat(own.c_str(), &status), 0);
  EXPECT_EQ(writable_by_others(own, status, Writers::kOutsideYourGroups), "");
  const fs::path shared = folder.folder("shared");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  fs::create_hard_link(own, shared / "x");
  ASSERT_EQ(stat(own.c_str(), &status), 0);
  EXPECT_EQ(writable_by_others(own, status, Writers::kOutsideYourGroups),
            "may be written by other users (mode 0666), and it has 2 names, which may stand in "
            "a folder others may write");
  // Only its owner may write it, or its owner's group too (umask 002),
  // even as what a compilation writes counts writers: its names do not
  // matter.
  for (const mode_t mode : {0644, 0664}) {
    ASSERT_EQ(chmod(own.c_str(), mode), 0);
    ASSERT_EQ(stat(own.c_str(), &status), 0);
    for (const Writers writers : {Writers::kOutsideYourGroups, Writers::kGroupOrAnyone}) {
      EXPECT_EQ(writable_by_others(own, status, writers), "") << std::oct << mode;
    }
  }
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

// A POSIX access list lets write whom its mode does not show: the mode's
// group permissions are then the list's mask, and the owning group's own
// permissions are in the list. A user it names (besides this user and the
// superuser), or a group it names that this user is not in, whom it lets
// write within the mask, is another writer of a folder, and of a file;
// for what a compilation writes (any writer), the mode already tells.
// A default list lets nobody write the folder itself.
TEST(ForeignFile, CountsWhomAnAccessListLetsWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make files of another user";
  ASSERT_FALSE(in_your_groups(kTeam)) << "the test process is in the group of the tests";
  using zel::testing::ListedEntry;
  ScratchFolder folder;
  constexpr Writers kAny = Writers::kGroupOrAnyone;
  constexpr Writers kHand = Writers::kOutsideYourGroups;
  const ListedEntry other_user = {ListedEntry::kUser, kOther, 7};
  const ListedEntry team = {ListedEntry::kGroup, kTeam, 7};
  struct Case {
    const char* name;
    gid_t folder_group;
    mode_t mode;                       // of the owner, owning group and anyone
    std::vector<ListedEntry> listed;
    unsigned mask;
    bool as_default;
    Groups groups;                     // of the process that asks
    Writers writers;
    const char* who;                   // who may write the folder, as said; null: nobody
  };
  const std::string listed_team =
      "its access list lets the group gid 4242 write, and you are not in that group";
  const Case cases[] = {
      {"another user listed", 0, 0755, {other_user}, 7, false, Groups::kOwn, kHand,
       "its access list lets uid 65534 (nobody) write"},
      {"another user listed, any writer", 0, 0755, {other_user}, 7, false, Groups::kOwn, kAny,
       "others may write"},
      {"another user listed, sticky", 0, 01755, {other_user}, 7, false, Groups::kOwn, kHand,
       "its access list lets uid 65534 (nobody) write"},
      {"another user listed to read only", 0, 0755, {{ListedEntry::kUser, kOther, 5}}, 7, false,
       Groups::kOwn, kHand, nullptr},
      {"another user listed, the mask without write", 0, 0755, {other_user}, 5, false,
       Groups::kOwn, kHand, nullptr},
      {"the superuser listed", 0, 0755, {{ListedEntry::kUser, 0, 7}}, 7, false, Groups::kOwn,
       kHand, nullptr},
      {"a group one is not in listed", 0, 0755, {team}, 7, false, Groups::kOwn, kHand,
       listed_team.c_str()},
      {"a group listed that is a supplementary group", 0, 0755, {team}, 7, false,
       Groups::kTeamSupplementary, kHand, nullptr},
      {"a group listed that is the effective group", 0, 0755, {team}, 7, false,
       Groups::kTeamEffective, kHand, nullptr},
      {"an own group listed", 0, 0755, {{ListedEntry::kGroup, 0, 7}}, 7, false, Groups::kOwn,
       kHand, nullptr},
      {"an owning group one is not in, that may only read, with a mask to write", kTeam, 0755,
       {{ListedEntry::kGroup, 0, 7}}, 7, false, Groups::kOwn, kHand, nullptr},
      {"an owning group one is not in, that may write", kTeam, 0775,
       {{ListedEntry::kGroup, 0, 7}}, 7, false, Groups::kOwn, kHand,
       "its group, gid 4242, may write, and you are not in that group"},
      {"another user in the default list only", 0, 0755, {other_user}, 7, true, Groups::kOwn,
       kHand, nullptr},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path holder = folder.folder("l" + std::to_string(run++));
    ASSERT_EQ(chown(holder.c_str(), 0, c.folder_group), 0);
    ASSERT_EQ(chmod(holder.c_str(), c.mode), 0);
    const std::string set =
        zel::testing::set_access_list(holder, c.mode, c.listed, c.mask, c.as_default);
    if (set == "not supported") GTEST_SKIP() << "the file system keeps no access lists";
    ASSERT_EQ(set, "");
    const fs::path path = folder.write(holder.lexically_relative(folder.path()).string() + "/x",
                                       "x");
    ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
    const std::string said = foreign_file_with(c.groups, path, c.writers);
    if (c.who == nullptr) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said, "belongs to another user, uid 65534 (nobody), in the folder [" +
                          holder.string() + "], which " + c.who);
    }
    // A folder above that the list opens, not sticky, lets that user put a
    // folder of theirs in the place of the one that holds the file.
    if (c.as_default || (c.mode & S_ISVTX) != 0) continue;
    const fs::path below = folder.folder(holder.lexically_relative(folder.path()).string() +
                                         "/below");
    ASSERT_EQ(chown(below.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(below.c_str(), 0755), 0);
    const fs::path inner = folder.write(below.lexically_relative(folder.path()).string() + "/y",
                                        "y");
    ASSERT_EQ(chown(inner.c_str(), kOther, kOther), 0);
    const std::string above = foreign_file_with(c.groups, inner, c.writers);
    if (c.who == nullptr) {
      EXPECT_EQ(above, "");
    } else {
      EXPECT_EQ(above, "belongs to another user, uid 65534 (nobody), under the folder [" +
                           holder.string() + "], which " + c.who +
                           " and which is not sticky, so they may rename what is in it");
    }
  }
}

// A file of this user's that an access list lets another user write is
// one others may write, in a folder where that counts.
TEST(WritableByOthers, CountsWhomAnAccessListLetsWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to give files to a group";
  using zel::testing::ListedEntry;
  ScratchFolder folder;
  const fs::path holder = folder.folder("shared");
  ASSERT_EQ(chmod(holder.c_str(), 01777), 0);
  const fs::path file = folder.write("shared/x", "x");
  const std::string set =
      zel::testing::set_access_list(file, 0644, {{ListedEntry::kUser, kOther, 6}}, 6);
  if (set == "not supported") GTEST_SKIP() << "the file system keeps no access lists";
  ASSERT_EQ(set, "");
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(writable_by_others(file, status, Writers::kOutsideYourGroups),
            "may be written by other users (mode 0664), in the folder [" + holder.string() +
                "], which anyone may write");
  ASSERT_EQ(zel::testing::set_access_list(file, 0644, {{ListedEntry::kUser, kOther, 4}}, 6), "");
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(writable_by_others(file, status, Writers::kOutsideYourGroups), "");
}

TEST(UserNamed, NamesTheUserTheSystemKnows) {
  EXPECT_EQ(user_named(0), "uid 0 (root)");
  EXPECT_EQ(user_named(4000000000u), "uid 4000000000");
}

}  // namespace
}  // namespace zel
