#include "base/shared_folder.h"

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/scratch_folder_testutil.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zel::testing::ScratchFolder;

constexpr uid_t kOther = 65534;

// Which files are another user's to refuse: by the owner of the name (a
// link too) and of the file opened, and by who may write the folder that
// holds it, as each kind of file counts "others". Making files of another
// user needs the superuser.
TEST(ForeignFile, TellsAnotherUsersFileWhereOthersMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make files of another user";
  ScratchFolder folder;
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t owner;         // of the file at the name
    bool link;           // the name is a link (of `owner`) to a file of this user's
    Writers writers;
    bool foreign;
  };
  const Case cases[] = {
      {"own file, world-writable folder", 01777, 0, false, Writers::kAnyone, false},
      {"another's file, private folder", 0755, kOther, false, Writers::kGroupOrAnyone, false},
      {"another's file, sticky world-writable", 01777, kOther, false, Writers::kAnyone, true},
      {"another's file, world-writable", 0777, kOther, false, Writers::kGroupOrAnyone, true},
      {"another's file, group-writable, any writer", 0775, kOther, false,
       Writers::kGroupOrAnyone, true},
      {"another's file, group-writable, anyone only", 0775, kOther, false, Writers::kAnyone,
       false},
      {"another's link to an own file, sticky", 01777, kOther, true, Writers::kAnyone, true},
      {"own link to an own file, sticky", 01777, 0, true, Writers::kAnyone, false},
  };
  const fs::path own = folder.write("own-file", "mine");
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path holder = folder.folder("f" + std::to_string(run++));
    ASSERT_EQ(chmod(holder.c_str(), c.folder_mode), 0);
    const fs::path path = holder / "x";
    if (c.link) {
      fs::create_symlink(own, path);
    } else {
      folder.write(path.lexically_relative(folder.path()).string(), "x");
    }
    ASSERT_EQ(lchown(path.c_str(), c.owner, c.owner), 0);
    const std::string said = foreign_file(path, nullptr, c.writers);
    if (!c.foreign) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_THAT(said, HasSubstr("belongs to another user, uid 65534"));
    EXPECT_THAT(said, HasSubstr("in the folder [" + holder.string() + "], which " +
                                (c.writers == Writers::kAnyone ? "anyone" : "others") +
                                " may write"));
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
  EXPECT_EQ(foreign_file(link, nullptr, Writers::kAnyone), "");
  const int fd = open(link.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat opened;
  ASSERT_EQ(fstat(fd, &opened), 0);
  close(fd);
  EXPECT_THAT(foreign_file(link, &opened, Writers::kAnyone),
              HasSubstr("in the folder [" + shared.string() + "], which anyone may write"));
  // A name that is not there is nobody's.
  EXPECT_EQ(foreign_file(folder.path() / "missing", nullptr, Writers::kAnyone), "");
}

TEST(UserNamed, NamesTheUserTheSystemKnows) {
  EXPECT_EQ(user_named(0), "uid 0 (root)");
  EXPECT_EQ(user_named(4000000000u), "uid 4000000000");
}

}  // namespace
}  // namespace zel
