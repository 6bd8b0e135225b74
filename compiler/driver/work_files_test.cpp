#include "compiler/driver/work_files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/access_list.h"
#include "base/access_list_testutil.h"
#include "base/file.h"
#include "base/output_capture_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/output_lock.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using zel::testing::read_file;
using zel::testing::ScratchFolder;

const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

fs::perms permissions(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// The system's temporary folder is a scratch folder while the object lives.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const fs::path& path) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Temporary folders for a placement: `same` (on the target's file system,
// where the work file is renamed into place) and, when it may be written,
// /dev/shm (another file system, from which it is copied beside the target).
std::vector<fs::path> temporary_folders(const fs::path& same) {
  std::vector<fs::path> folders{same};
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) {
    folders.push_back("/dev/shm");
  }
  return folders;
}

// The names a process that is gone gave to work files of each output, made
// by a child process that ends at once.
std::string name_from_a_gone_process(const std::string& prefix, const fs::path& output,
                                     const std::string& suffix) {
  return zel::testing::text_from_child(
      [&]() { return work_file_name(prefix, output, suffix); });
}

// Counts the events of `mask` (IN_OPEN, IN_CREATE, ...) on the entries
// directly in the watched folders while it lives, by path.
class FolderWatch {
 public:
  FolderWatch(const std::vector<fs::path>& folders, uint32_t mask)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& folder : folders) {
      const int watch = inotify_add_watch(fd_, folder.c_str(), mask);
      EXPECT_GE(watch, 0) << folder;
      folders_[watch] = folder;
    }
  }
  ~FolderWatch() { close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The files of the events since the last call, each with its count.
  std::map<fs::path, int> take() {
    std::map<fs::path, int> counts;
    alignas(struct inotify_event) char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(at);
        EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u) << "events were lost";
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
          ++counts[folders_[event->wd] / event->name];
        }
        at += sizeof(struct inotify_event) + event->len;
      }
    }
    return counts;
  }

 private:
  int fd_;
  std::map<int, fs::path> folders_;
};

// A source with a lexicon large enough to be built in several buckets.
std::string large_lexicon() {
  std::string text = "lexicon:{ ";
  for (int i = 0; i < 3000; ++i) text += (i == 0 ? "word" : ", word") + std::to_string(i);
  return text + " } = Word;\n";
}

// A folder of the compilation's own: its owner's only, new (never one that
// is there, nor through a link), gone with all it holds.
TEST(WorkFolder, IsItsOwnersOnlyAndGoesWithAllItHolds) {
  ScratchFolder folder;
  TemporaryFolder scope(folder.folder("tmp"));
  const fs::path outside = folder.write("outside", "kept");
  fs::path made;
  {
    WorkFolder work(folder.path() / "d.dom");
    made = work.path();
    EXPECT_EQ(made.parent_path(), folder.path() / "tmp");
    EXPECT_EQ(permissions(made), fs::perms::owner_all);
    fs::create_directory(made / "inner");
    std::ofstream(made / "inner" / "file") << "x";
    fs::create_symlink(outside, made / "link");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  EXPECT_EQ(read_file(outside), "kept");
}

// A work file is put over its target with the given permissions: in one
// rename on the same file system, through a complete copy beside the
// target from another one.
TEST(WorkFilePlacement, GivesTheModeAndRenamesOverTheTarget) {
  ScratchFolder folder;
  for (const fs::path& temporary : temporary_folders(folder.folder("tmp"))) {
    SCOPED_TRACE(temporary.string());
    TemporaryFolder scope(temporary);
    const fs::path target = folder.write("d/d.dom", "old");
    WorkFolder work(target);
    file::write_new(work.path() / "d.dom", "new", kWorkFileMode);
    {
      WorkFilePlacement placement(work, work.path() / "d.dom", target, 0640, target);
      EXPECT_EQ(read_file(target), "old");
      for (const fs::directory_entry& entry : fs::directory_iterator(folder.path() / "d")) {
        if (entry.path() == target) continue;
        // A copy from another file system, readied beside the target.
        EXPECT_EQ(entry.path().filename().string().rfind(".mdc-", 0), 0u) << entry.path();
        EXPECT_EQ(read_file(entry.path()), "new");
        EXPECT_EQ(permissions(entry.path()), fs::perms(0640));
      }
      placement.place();
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(permissions(target), fs::perms(0640));
    EXPECT_EQ(folder.listing("d"), "d.dom");
  }
}

// The placed file's mode alone says who may use it: a default access list
// of the temporary folder (which the work folder and file inherit) or of
// the target's folder (where a copy from another file system is made)
// would give the users it names what the mode's group bits allow, a
// group-writable mode (umask 002) write permission.
TEST(WorkFilePlacement, ThePlacedFileHasNoAccessListItInherited) {
  ScratchFolder folder;
  const fs::path tmp = folder.folder("tmp");
  const fs::path target_folder = folder.folder("d");
  for (const fs::path& listed : {tmp, target_folder}) {
    const std::string set = zel::testing::set_access_list(
        listed, 0755, {{zel::testing::ListedEntry::kUser, 65534, 7}}, 7, /*as_default=*/true);
    if (set == "not supported") GTEST_SKIP() << "the file system keeps no access lists";
    ASSERT_EQ(set, "");
  }
  for (const fs::path& temporary : temporary_folders(tmp)) {
    SCOPED_TRACE(temporary.string());
    TemporaryFolder scope(temporary);
    const fs::path target = target_folder / "d.dom";
    fs::remove(target);
    WorkFolder work(target);
    file::write_new(work.path() / "d.dom", "new", kWorkFileMode);
    {
      WorkFilePlacement placement(work, work.path() / "d.dom", target, 0664, target);
      placement.place();
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(permissions(target), fs::perms(0664));
    std::vector<AccessEntry> list;
    EXPECT_EQ(read_access_list(target.c_str(), list), 0);
    EXPECT_TRUE(list.empty()) << list.size() << " entries";
  }
}

// A placed file gets the group it is given where its owner may give it
// (the superuser any, another user one of its groups); where it may not,
// the file keeps the group it has, and the mode's group permission, meant
// for the other group, is not given to it. The other user places in a
// child process under its uid, with no supplementary group.
TEST(WorkFilePlacement, GivesTheGroupOnlyWhereItsOwnerMay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  constexpr uid_t kOther = 65534;
  constexpr gid_t kTeam = 4242;
  struct Case {
    const char* name;
    bool other_user;
    FilePermissions permissions;
    const char* expected;  // mode and group
    // In a user namespace of its own that maps only the superuser and its
    // group, where other groups show as the overflow group 65534, which no
    // file can be given.
    bool own_namespace = false;
  };
  const Case cases[] = {
      {"the superuser, any group", false, {0640, kTeam}, "0640 4242"},
      {"another user, its own group", true, {0660, kOther}, "0660 65534"},
      {"another user, a group it is not in", true, {0660, kTeam}, "0600 65534"},
      {"another user, no group given", true, {0644}, "0644 65534"},
      {"the superuser, a group its namespace has no number for", false, {0660, 65534},
       "0600 0", true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const fs::path tmp = folder.folder("tmp");
    const fs::path target = folder.folder("d") / ("d" + std::to_string(run++) + ".dom");
    if (c.other_user) {
      for (const fs::path& path : {folder.path(), tmp, target.parent_path()}) {
        ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
      }
    }
    const std::string placed = zel::testing::text_from_child([&]() -> std::string {
      if (c.other_user && (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
                           setresuid(kOther, kOther, kOther) != 0)) {
        return "cannot become the other user";
      }
      if (c.own_namespace) {
        if (unshare(CLONE_NEWUSER) != 0) return "no user namespace";
        const auto put = [](const char* file, const char* text) {
          std::ofstream out(file);
          out << text;
          out.close();
          return static_cast<bool>(out);
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 0 1") ||
            !put("/proc/self/gid_map", "0 0 1")) {
          return "no user namespace";
        }
      }
      try {
        TemporaryFolder scope(tmp);
        WorkFolder work(target);
        file::write_new(work.path() / "d.dom", "new", kWorkFileMode);
        WorkFilePlacement placement(work, work.path() / "d.dom", target, c.permissions, target);
        placement.place();
      } catch (const std::exception& e) {
        return e.what();
      }
      struct stat status;
      if (lstat(target.c_str(), &status) != 0) return "not placed";
      char said[32];
      std::snprintf(said, sizeof said, "%04o %u", static_cast<unsigned>(status.st_mode & 07777),
                    static_cast<unsigned>(status.st_gid));
      return said;
    });
    if (placed == "no user namespace") continue;
    EXPECT_EQ(placed, c.expected);
  }
}

// A work folder whose path another user redirects after it was made (the
// folder renamed away, another put in its place holding a link at the work
// file's name) changes nothing but the work file: the mode is given, and
// the rename made, through the descriptor of the folder that was made, so
// the file the link leads to keeps its mode and the link never becomes
// the target.
TEST(WorkFilePlacement, GoesThroughTheFolderItMadeNotItsPath) {
  ScratchFolder folder;
  TemporaryFolder scope(folder.folder("tmp"));
  const fs::path victim = folder.write("victim/secret", "secret");
  fs::permissions(victim, kOwnerOnly);
  const fs::path target = folder.write("d/d.dom", "old");
  WorkFolder work(target);
  file::write_new(work.path() / "d.dom", "new", kWorkFileMode);
  const fs::path moved = folder.path() / "tmp" / "moved";
  fs::rename(work.path(), moved);
  fs::create_directory(work.path());
  fs::create_symlink(victim, work.path() / "d.dom");
  {
    WorkFilePlacement placement(work, work.path() / "d.dom", target, 0644, target);
    placement.place();
  }
  EXPECT_EQ(permissions(victim), kOwnerOnly);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(permissions(target), fs::perms(0644));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work.path() / "d.dom")));
  fs::remove_all(moved);
}

// The temporary folder holds the work folder, whose path is opened by name
// again and again: a folder where another user may rename or replace what
// this user makes is refused, naming it and why. The cases of another
// user's folder or link need the superuser to make them.
TEST(PrivateTemporaryFolder, RefusesOneWhereOthersMayRenameWhatIsOurs) {
  constexpr uid_t kOther = 65534;
  const bool superuser = geteuid() == 0;
  ScratchFolder folder;
  const fs::path good = folder.folder("good");
  struct Case {
    const char* name;
    std::function<fs::path()> make;  // the folder TMPDIR names
    std::string refusal;             // empty: taken
    bool needs_superuser;
  };
  const auto with_mode = [&](const char* name, mode_t mode) {
    const fs::path path = folder.folder(name);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  };
  const auto owned_by_other = [&](const char* name, mode_t mode) {
    const fs::path path = with_mode(name, mode);
    EXPECT_EQ(chown(path.c_str(), kOther, kOther), 0);
    return path;
  };
  const auto link_to_good = [&](const char* name, uid_t owner) {
    const fs::path path = folder.path() / name;
    fs::create_symlink(good, path);
    EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
    return path;
  };
  const std::string other = "(uid " + std::to_string(kOther) + ")";
  const Case cases[] = {
      {"own, private", [&] { return with_mode("private", 0700); }, "", false},
      {"own, sticky and world-writable", [&] { return with_mode("sticky", 01777); }, "", false},
      {"own, world-writable, not sticky", [&] { return with_mode("open", 0777); },
       "others may write in it (mode 0777) and it is not sticky", false},
      {"own, group-writable, not sticky", [&] { return with_mode("group", 0770); },
       "others may write in it (mode 0770) and it is not sticky", false},
      {"missing", [&] { return folder.path() / "missing"; }, "it does not exist", false},
      {"a file", [&] { return folder.write("file", "x"); }, "it is not a folder", false},
      {"a link that leads nowhere", [&] {
         const fs::path path = folder.path() / "dangling";
         fs::create_symlink(folder.path() / "nowhere", path);
         return path;
       }, "it is a symbolic link that leads nowhere", false},
      {"own link to a good folder", [&] { return link_to_good("own-link", geteuid()); }, "",
       false},
      {"another user's link to a good folder",
       [&] { return link_to_good("other-link", kOther); },
       "it is a symbolic link of another user " + other, true},
      {"another user's sticky folder", [&] { return owned_by_other("other-sticky", 01777); },
       "it belongs to another user " + other, true},
      {"another user's private folder", [&] { return owned_by_other("other-private", 0700); },
       "it belongs to another user " + other, true},
      // The folders above it: whoever may rename in one may swap the
      // temporary folder, or a folder on the way to it.
      {"own, private, in a sticky world-writable folder", [&] {
         with_mode("sticky-above", 01777);
         return with_mode("sticky-above/own", 0700);
       }, "", false},
      {"own, private, in a world-writable folder", [&] {
         with_mode("open-above", 0777);
         return with_mode("open-above/own", 0700);
       }, "others may write in the folder above it [" + (folder.path() / "open-above").string() +
              "] (mode 0777) and it is not sticky", false},
      {"own link in a world-writable folder, to a good folder", [&] {
         with_mode("open-link-above", 0777);
         return link_to_good("open-link-above/link", geteuid());
       }, "others may write in the folder above it [" +
              (folder.path() / "open-link-above").string() + "] (mode 0777)", false},
      {"own, private, in another user's folder", [&] {
         const fs::path above = with_mode("other-above", 0755);
         const fs::path own = with_mode("other-above/own", 0700);
         EXPECT_EQ(chown(above.c_str(), kOther, kOther), 0);
         return own;
       }, "the folder above it [" + (folder.path() / "other-above").string() +
              "] belongs to another user " + other, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_superuser && !superuser) continue;
    const fs::path path = c.make();
    TemporaryFolder scope(path);
    if (c.refusal.empty()) {
      EXPECT_EQ(private_temporary_folder(), path);
      continue;
    }
    try {
      private_temporary_folder();
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("Refusing the temporary folder [" +
                                                 path.string() + "] (TMPDIR): " + c.refusal))
          << e.what();
    }
    EXPECT_THROW(WorkFolder{folder.path() / "d.dom"}, std::runtime_error);
  }
}

// A compilation with such a temporary folder says so and writes nothing;
// one of a domain that is up to date needs no temporary folder at all.
TEST(PrivateTemporaryFolder, ACompilationRefusesOneOthersMayRenameIn) {
  ScratchFolder folder;
  const fs::path open = folder.folder("open");
  fs::permissions(open, fs::perms::all);
  folder.write("dom/a.kav", "rule:{ <\"alice\"> } = Person;\n");
  const std::string options = nlohmann::json{{"domains", folder.str("dom")}}.dump();
  {
    TemporaryFolder scope(open);
    const nlohmann::json report = nlohmann::json::parse(build_domain(options));
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_NE(report.dump().find("Refusing the temporary folder [" + open.string() +
                                 "] (TMPDIR): others may write in it (mode 0777) and it is not "
                                 "sticky"),
              std::string::npos)
        << report.dump();
    EXPECT_EQ(folder.listing("dom"), "a.kav");
    EXPECT_EQ(folder.listing("open"), "");
  }
  ASSERT_EQ(nlohmann::json::parse(build_domain(options))["return"], true);
  TemporaryFolder scope(open);
  EXPECT_EQ(nlohmann::json::parse(build_domain(options))["return"], true);
}

TEST(WorkFileName, SaysKindOutputAndProcess) {
  const std::string a = work_file_name("mdc-", "/x/a.dom", ".dom");
  const std::string again = work_file_name("mdc-", "/x/a.dom", ".dom");
  const std::string b = work_file_name("mdc-", "/x/b.dom", ".dom");
  EXPECT_NE(a, again);
  EXPECT_EQ(a.substr(0, 21), again.substr(0, 21));  // "mdc-" + the output's tag
  EXPECT_NE(a.substr(0, 21), b.substr(0, 21));
  EXPECT_NE(a.find("-" + std::to_string(getpid()) + "-"), std::string::npos) << a;
  EXPECT_EQ(a.size(), 4 + 16 + 1 + std::to_string(getpid()).size() + 1 + 36 + 4) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".dom");
}

// Work files are made new, for their owner only, whatever the umask.
TEST(WorkFiles, AreTheirOwnersOnly) {
  ScratchFolder folder;
  const mode_t old_mask = umask(0);
  file::write_new(folder.path() / "text", "some text", kWorkFileMode);
  const fs::path from = folder.write("from", std::string(200000, 'x'));
  fs::permissions(from, fs::perms::all);
  file::copy_to_new(from, folder.path() / "copy", kWorkFileMode);
  umask(old_mask);
  EXPECT_EQ(read_file(folder.path() / "text"), "some text");
  EXPECT_EQ(read_file(folder.path() / "copy"), read_file(from));
  EXPECT_EQ(permissions(folder.path() / "text"), kOwnerOnly);
  EXPECT_EQ(permissions(folder.path() / "copy"), kOwnerOnly);
}

// Only the regular files of the output that a process that is gone made
// go; its own, a live process's, another output's and what is no regular
// file stay.
TEST(RemoveAbandonedWorkFiles, TakesOnlyWhatKilledCompilationsOfTheOutputLeft) {
  ScratchFolder folder;
  const fs::path temporary = folder.folder("tmp");
  const fs::path output = folder.path() / "dom" / "domain.dom";
  const fs::path other = folder.path() / "dom" / "other.dom";
  folder.folder("dom");
  TemporaryFolder scope(temporary);

  const std::string gone_copy = name_from_a_gone_process("mdc-", output, ".dom");
  const std::string gone_source = name_from_a_gone_process("tmp-kav-", output, ".kav");
  const std::string gone_beside = name_from_a_gone_process(".mdc-", output, ".dom");
  const std::string gone_other = name_from_a_gone_process("mdc-", other, ".dom");
  const std::string gone_link = name_from_a_gone_process("mdc-", output, ".dom");
  const std::string gone_folder = name_from_a_gone_process("tmp-kav-", output, ".kav");
  ASSERT_FALSE(gone_copy.empty());
  const std::string ours = work_file_name("mdc-", output, ".dom");
  const std::string parents =
      "mdc-" + gone_copy.substr(4, 16) + "-" + std::to_string(getppid()) + "-" +
      gone_copy.substr(gone_copy.size() - 40);

  for (const std::string& name :
       {gone_copy, gone_copy + "_inc", gone_copy + "-journal", gone_source, gone_other, ours,
        parents, std::string("mdc-unrelated.dom")}) {
    folder.write("tmp/" + name, "x");
  }
  folder.write("dom/" + gone_beside, "x");
  folder.write("dom/" + gone_beside + "_inc", "x");
  const fs::path target = folder.write("target", "x");
  fs::create_symlink(target, temporary / gone_link);
  folder.folder("tmp/" + gone_folder);

  remove_abandoned_work_files(output);

  EXPECT_FALSE(fs::exists(temporary / gone_copy));
  EXPECT_FALSE(fs::exists(temporary / (gone_copy + "_inc")));
  EXPECT_FALSE(fs::exists(temporary / (gone_copy + "-journal")));
  EXPECT_FALSE(fs::exists(temporary / gone_source));
  EXPECT_FALSE(fs::exists(folder.path() / "dom" / gone_beside));
  EXPECT_FALSE(fs::exists(folder.path() / "dom" / (gone_beside + "_inc")));
  for (const std::string& name : {gone_other, ours, parents, std::string("mdc-unrelated.dom"),
                                  gone_link, gone_folder}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(temporary / name))) << name;
  }
  EXPECT_EQ(read_file(target), "x");
}

// A compilation killed in the middle leaves its work files; the next one
// of the same output, holding the lock, takes them away.
TEST(RemoveAbandonedWorkFiles, TheNextCompilationOfTheOutputTakesThem) {
  ScratchFolder folder;
  TemporaryFolder scope(folder.folder("tmp"));
  const fs::path source = folder.write("dom/a.kav", "rule:{ <\"alice\"> } = Person;\n");
  const fs::path output = folder.path() / "dom" / "domain.dom";
  const std::string options = nlohmann::json{{"domains", folder.str("dom")}}.dump();
  ASSERT_EQ(nlohmann::json::parse(build_domain(options))["return"], true);

  const std::string copy = name_from_a_gone_process("mdc-", output, ".dom");
  const std::string inline_source = name_from_a_gone_process("tmp-kav-", output, ".kav");
  const std::string beside = name_from_a_gone_process(".mdc-", output, ".dom");
  folder.write("tmp/" + copy, "x");
  folder.write("tmp/" + copy + "_inc", "x");
  folder.write("tmp/" + inline_source, "rule:{ <\"secret\"> } = Xx;\n");
  folder.write("dom/" + beside, "x");

  folder.write("dom/a.kav", "rule:{ <\"bob\"> } = Person;\n");
  fs::last_write_time(source, fs::last_write_time(output) + std::chrono::seconds(2));
  ASSERT_EQ(nlohmann::json::parse(build_domain(options))["return"], true);

  EXPECT_EQ(folder.listing("tmp"), "");
  EXPECT_EQ(folder.listing("dom"), "a.kav domain.dom domain.dom_inc");
}


// A compilation opens none of its work files again by name in a folder
// that others may write (the domain's folder, the system's temporary
// folder): a link placed there between two opens could lead the second
// elsewhere. Those it works in by name are in its own work folder. Over a
// full, an incremental and a forced build of a lexicon built in buckets,
// every file opened in those folders but the sources, the pair and the
// lock file is opened once, and nothing is left there.
TEST(WorkFiles, NoneInAFolderOthersMayWriteIsOpenedTwice) {
  ScratchFolder folder;
  TemporaryFolder scope(folder.folder("tmp"));
  folder.write("dom/a.kav", "rule:{ <\"alice\"> } = Person;\n");
  folder.write("dom/b.kav", large_lexicon());
  const std::set<std::string> named = {"a.kav", "b.kav", "domain.dom", "domain.dom_inc",
                                       "domain.dom.lock"};
  const std::string options = nlohmann::json{{"domains", folder.str("dom")}}.dump();
  FolderWatch opens({folder.path() / "dom", folder.path() / "tmp"}, IN_OPEN);
  const struct {
    const char* build;
    std::string options;
    const char* edit;
  } steps[] = {
      {"full", options, nullptr},
      {"incremental", options, "rule:{ <\"bob\"> } = Person;\n"},
      {"forced", nlohmann::json{{"domains", folder.str("dom")}, {"force", true}}.dump(), nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.build);
    if (step.edit != nullptr) folder.write("dom/a.kav", step.edit);
    opens.take();
    const nlohmann::json report = nlohmann::json::parse(build_domain(step.options));
    ASSERT_EQ(report["return"], true) << report.dump();
    int work_files = 0;  // opened in a shared folder: at least the lock being made
    for (const auto& [path, count] : opens.take()) {
      if (named.count(path.filename().string()) != 0) continue;
      ++work_files;
      EXPECT_EQ(count, 1) << path;
    }
    EXPECT_GT(work_files, 0);
    EXPECT_EQ(folder.listing("tmp"), "");
    EXPECT_EQ(folder.listing("dom"), "a.kav b.kav domain.dom domain.dom_inc");
  }
}

// What compilations that were killed left, of every kind, goes with the
// next compilation of the output that holds its lock, also one that finds
// the domain up to date: work folders with what they hold, copies and lock
// files being made beside the output and their journals, the lock file. A
// compilation of an up-to-date domain without leftovers makes no file.
TEST(RemoveAbandonedWorkFiles, AnUpToDateCompilationClearsThemToo) {
  ScratchFolder folder;
  TemporaryFolder scope(folder.folder("tmp"));
  folder.write("dom/a.kav", "rule:{ <\"alice\"> } = Person;\n");
  const fs::path output = folder.path() / "dom" / "domain.dom";
  const std::string options = nlohmann::json{{"domains", folder.str("dom")}}.dump();
  ASSERT_EQ(nlohmann::json::parse(build_domain(options))["return"], true);
  const std::string domain = read_file(output) + read_file(folder.path() / "dom" / "domain.dom_inc");

  {
    FolderWatch made({folder.path() / "dom", folder.path() / "tmp"}, IN_CREATE | IN_MOVED_TO);
    ASSERT_EQ(nlohmann::json::parse(build_domain(options))["return"], true);
    EXPECT_EQ(made.take(), (std::map<fs::path, int>{}));
  }

  const std::string work = name_from_a_gone_process("mdc-", output, ".work");
  folder.write("tmp/" + work + "/domain.dom", "x");
  folder.write("tmp/" + work + "/domain.dom-journal", "x");
  folder.write("tmp/" + work + "/tmp-kav-bucket/tmp-kav-1.fsm", "x");
  const std::string copy = name_from_a_gone_process(".mdc-", output, ".tmp");
  const std::string lock = name_from_a_gone_process(".mdc-", output, ".lock");
  const std::string beside = name_from_a_gone_process(".mdc-", output, ".dom");
  for (const std::string& name : {copy, lock, beside, beside + "-journal", beside + "_inc-journal"}) {
    folder.write("dom/" + name, "x");
  }
  folder.write("dom/domain.dom.lock", kLockText);
  // Not of a gone process's compilation of this output: kept.
  const std::string other = name_from_a_gone_process("mdc-", folder.path() / "dom" / "o.dom", ".work");
  folder.folder("tmp/" + other);

  ASSERT_EQ(nlohmann::json::parse(build_domain(options))["return"], true);
  EXPECT_EQ(folder.listing("tmp"), other);
  EXPECT_EQ(folder.listing("dom"), "a.kav domain.dom domain.dom_inc");
  EXPECT_EQ(read_file(output) + read_file(folder.path() / "dom" / "domain.dom_inc"), domain);
}

}  // namespace
}  // namespace compiler
}  // namespace zel
