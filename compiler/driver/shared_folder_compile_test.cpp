// Compiling and loading a domain in folders that other users may write:
// nothing of another user's is compiled, read, waited on, built on or put
// in place of the owner's files, and nothing of the owner's is left with
// permissions another user chose. The other user is a child process under
// another uid; the tests need the superuser to make one, and are skipped
// without it. Where another user acts between two steps of a compilation,
// a hook or the compilation's own log lines let the test act at exactly
// that point, so that no test depends on winning a race.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "api/kavero.h"
#include "api/test_language_host_testutil.h"
#include "base/access_list.h"
#include "base/access_list_testutil.h"
#include "base/logging.h"
#include "base/output_capture_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_conditions.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/output_lock.h"
#include "compiler/driver/work_files.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using zel::testing::ErrorRecord;
using zel::testing::read_file;
using zel::testing::ScratchFolder;
using zel::testing::TestLanguageHost;

// The other user (nobody), and a third one.
constexpr uid_t kOther = 65534;
constexpr uid_t kThird = 65533;

const char kRule[] = "rule:{ <\"alice\"> } = Person;\n";
const char kOtherRule[] = "rule:{ <\"bob\"> } = Person;\n";

// Runs `step` in a child process as the user `uid` (and its group of the
// same number) and answers what it answered; "cannot become" the user when
// it could not be changed.
std::string as_user(uid_t uid, const std::function<std::string()>& step) {
  return zel::testing::text_from_child([&]() -> std::string {
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      return "cannot become uid " + std::to_string(uid);
    }
    return step();
  });
}

// Runs `step` in a child process as the user `uid`, a member of `group`
// besides its own group of the same number.
std::string as_member(uid_t uid, gid_t group, const std::function<std::string()>& step) {
  return zel::testing::text_from_child([&]() -> std::string {
    if (setgroups(1, &group) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      return "cannot become uid " + std::to_string(uid) + " in gid " + std::to_string(group);
    }
    return step();
  });
}

// Makes this process a member of `groups` (its supplementary groups) while
// the object lives.
class InGroups {
 public:
  explicit InGroups(const std::vector<gid_t>& groups) {
    const int count = getgroups(0, nullptr);
    saved_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0) saved_.resize(static_cast<std::size_t>(std::max(0, getgroups(count, saved_.data()))));
    set_ = setgroups(groups.size(), groups.data()) == 0;
  }
  ~InGroups() { setgroups(saved_.size(), saved_.data()); }
  bool set() const { return set_; }
  InGroups(const InGroups&) = delete;
  InGroups& operator=(const InGroups&) = delete;

 private:
  std::vector<gid_t> saved_;
  bool set_ = false;
};

// What another user does, each answering "done" or what failed.
std::string place_link(const fs::path& at, const fs::path& to) {
  return symlink(to.c_str(), at.c_str()) == 0 ? "done" : "no link at " + at.string();
}
std::string place_file(const fs::path& at, mode_t mode, const std::string& bytes = "theirs") {
  const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return "no file at " + at.string();
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool moded = fchmod(fd, mode) == 0;
  close(fd);
  return written && moded ? "done" : "cannot write " + at.string();
}

json compile(const json& options) { return json::parse(build_domain(options.dump())); }

std::vector<std::string> app_messages(const json& report) {
  std::vector<std::string> out;
  if (!report["sink"].contains("app")) return out;
  for (const json& info : report["sink"]["app"]) out.push_back(info["msg"].get<std::string>());
  return out;
}

// Every message of the report, of the sources and the descriptions too.
std::vector<std::string> messages(const json& report) {
  std::vector<std::string> out;
  for (const auto& [name, list] : report["sink"].items()) {
    for (const json& info : list) out.push_back(name + ": " + info["msg"].get<std::string>());
  }
  return out;
}

// The error of loading `name` with the test language's engine; empty when
// it loads.
std::string load_error(const std::string& name) {
  const TestLanguageHost host;
  ErrorRecord e;
  zel_object* domain = zel_api_load_domain(host.engine(), name.c_str(), nullptr, 0, &e);
  if (domain != nullptr) zel_api_dec_ref(domain, nullptr);
  return e.code == 0 ? std::string() : e.text();
}

uid_t owner_of(const fs::path& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

mode_t mode_of(const fs::path& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string twin_of(const fs::path& dom) { return dom.string() + "_inc"; }

// Calls the action once, on the first compiler log line that begins with
// `start`, while the object lives.
class OnCompilerLine {
 public:
  OnCompilerLine(std::string start, std::function<void()> action)
      : start_(std::move(start)), action_(std::move(action)) {
    static const bool added = wlog::add_logger(
        {wlog::kCompilerId, wlog::kLevelTrace, [](std::uint16_t, const char* text) {
           std::function<void()> action;
           {
             const std::lock_guard<std::mutex> lock(mutex_);
             if (active_ == nullptr || std::string(text).rfind(active_->start_, 0) != 0) return;
             action = std::move(active_->action_);
             active_ = nullptr;
           }
           if (action) action();
         }});
    (void)added;
    const std::lock_guard<std::mutex> lock(mutex_);
    active_ = this;
  }
  ~OnCompilerLine() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (active_ == this) active_ = nullptr;
  }
  OnCompilerLine(const OnCompilerLine&) = delete;
  OnCompilerLine& operator=(const OnCompilerLine&) = delete;

 private:
  std::string start_;
  std::function<void()> action_;
  static inline std::mutex mutex_;
  static inline OnCompilerLine* active_ = nullptr;
};

// Sets the hook that runs before a work file is renamed into place, for
// the first rename only, while the object lives.
class BeforePlacing {
 public:
  explicit BeforePlacing(std::function<void(const fs::path&)> action) {
    action_ = std::move(action);
    before_placing_for_testing = [](const fs::path& target) {
      if (!action_) return;
      const auto action = std::move(action_);
      action_ = nullptr;
      action(target);
    };
  }
  ~BeforePlacing() {
    before_placing_for_testing = nullptr;
    action_ = nullptr;
  }
  BeforePlacing(const BeforePlacing&) = delete;
  BeforePlacing& operator=(const BeforePlacing&) = delete;

 private:
  static inline std::function<void(const fs::path&)> action_;
};

class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
    old_umask_ = umask(022);
    fs::permissions(folder.path(), fs::perms(0755));
  }
  void TearDown() override {
    if (geteuid() == 0) umask(old_umask_);
  }

  // A domain folder of `mode` holding the owner's source.
  fs::path domain_folder(const std::string& name, mode_t mode) {
    const fs::path path = folder.folder(name);
    folder.write(name + "/a.kav", kRule);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // Puts a file of the other user's at `path`, in a folder of `mode`: where
  // anyone may write, the other user makes it; in a folder only its group
  // may write, the superuser makes it theirs, as the member of the group
  // that they would be.
  void give_other_user(const fs::path& path, const std::string& bytes, mode_t mode) {
    if ((mode & S_IWOTH) != 0) {
      ASSERT_EQ(as_user(kOther, [&] { return place_file(path, 0644, bytes); }), "done");
      return;
    }
    ASSERT_EQ(place_file(path, 0644, bytes), "done");
    ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
  }

  ScratchFolder folder;

 private:
  mode_t old_umask_ = 022;
};

// A file or link that another user puts at the output's names after the
// compilation examined them (while it waited for the lock, after it took
// it, or between the last examination and the rename) is neither replaced
// nor the model of the new pair's permissions: the compilation fails,
// naming the file and its owner, and what that user put there stays. A
// file made 0666 by that user never makes the owner's domain writable by
// all.
TEST_F(SharedFolderTest, WhatAnotherUserPutsAtTheOutputsNamesIsNotReplaced) {
  struct Placed {
    const char* name;
    std::function<std::string(const fs::path& dom)> place;
    std::string said;  // of the twin, which a build puts in place first
  };
  const Placed placements[] = {
      {"links to /dev/null",
       [](const fs::path& dom) {
         const std::string first = place_link(dom, "/dev/null");
         return first == "done" ? place_link(twin_of(dom), "/dev/null") : first;
       },
       "is a symbolic link of another user, uid 65534"},
      {"files of their own, mode 0666",
       [](const fs::path& dom) {
         const std::string first = place_file(dom, 0666);
         return first == "done" ? place_file(twin_of(dom), 0666) : first;
       },
       "is a file of another user, uid 65534"},
  };
  enum class When { kWhileWaitingForTheLock, kAfterTheChecks, kBeforeTheRename };
  const std::pair<When, const char*> moments[] = {
      {When::kWhileWaitingForTheLock, "while the compilation waits for the lock"},
      {When::kAfterTheChecks, "after the names were examined under the lock"},
      {When::kBeforeTheRename, "between the last examination and the rename"}};
  int run = 0;
  for (const Placed& placed : placements) {
    for (const auto& [when, moment] : moments) {
      SCOPED_TRACE(std::string(placed.name) + ", " + moment);
      const fs::path dom_folder = domain_folder("dom" + std::to_string(run++), 01777);
      const fs::path dom = dom_folder / "domain.dom";
      const auto place = [&] {
        EXPECT_EQ(as_user(kOther, [&] { return placed.place(dom); }), "done");
      };
      json report;
      const json options = {{"domains", dom_folder.string()}};
      if (when == When::kWhileWaitingForTheLock) {
        // Another compilation of the owner's holds the lock and this one
        // waits for it; meanwhile, the other user places the files. The
        // holder, a process made before the compilation's thread (so that
        // it may make processes of its own), places them when told, then
        // releases the lock.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
          close(go[1]);
          bool placed_all = false;
          {
            OutputLock lock(dom);
            char byte;
            if (read(go[0], &byte, 1) == 1) {
              placed_all = as_user(kOther, [&] { return placed.place(dom); }) == "done";
            }
          }
          _exit(placed_all ? 0 : 1);
        }
        close(go[0]);
        while (!fs::exists(dom.string() + ".lock")) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::atomic<bool> waiting{false};
        std::atomic<bool> done{false};
        OnCompilerLine on_wait("Waiting for the lock", [&] { waiting = true; });
        std::thread compilation([&] {
          report = compile(options);
          done = true;
        });
        while (!waiting && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(write(go[1], "x", 1), 1);
        close(go[1]);
        compilation.join();
        int status = 0;
        waitpid(holder, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the files were not placed";
      } else if (when == When::kAfterTheChecks) {
        OnCompilerLine on_build("Full build:", place);
        report = compile(options);
      } else {
        BeforePlacing before([&](const fs::path&) { place(); });
        report = compile(options);
      }
      EXPECT_EQ(report["return"], false) << report.dump();
      const std::string named = when == When::kWhileWaitingForTheLock
                                    ? "[" + dom.string() + "] belongs to another user, uid 65534"
                                    : "[" + twin_of(dom) + "] " + placed.said;
      EXPECT_THAT(app_messages(report), Contains(HasSubstr(named))) << report.dump();
      // What the other user put there stays theirs, as it was.
      for (const fs::path& name : {dom, fs::path(twin_of(dom))}) {
        EXPECT_EQ(owner_of(name), kOther) << name;
        if (fs::is_symlink(fs::symlink_status(name))) {
          EXPECT_EQ(fs::read_symlink(name), "/dev/null");
        } else {
          // Not printed when it fails: it would be a whole domain file.
          EXPECT_TRUE(read_file(name) == "theirs") << name << " was replaced";
          EXPECT_EQ(mode_of(name), 0666u);
        }
      }
      EXPECT_TRUE(fs::is_character_file("/dev/null"));
      EXPECT_EQ(mode_of("/dev/null"), 0666u);
    }
  }
}

// The new pair's permissions are the compilation's own: those of the
// owner's own earlier pair (read without following a link: its group, and
// what its mode and access list give its owner, that group and anyone),
// else those of a file made now (0666 less the umask), never those of a
// file another user owns at its name. The new pair has no access list.
TEST_F(SharedFolderTest, TheNewPairsPermissionsAreTheOwners) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dom)> before;  // after a first build
    json options;
    mode_t expected;
    gid_t expected_group = 0;
  };
  const auto set_modes = [](mode_t mode) {
    return [mode](const fs::path& dom) {
      ASSERT_EQ(chmod(dom.c_str(), mode), 0);
      ASSERT_EQ(chmod(twin_of(dom).c_str(), mode), 0);
    };
  };
  const auto give_away = [](const fs::path& dom) {
    for (const std::string& name : {dom.string(), twin_of(dom)}) {
      ASSERT_EQ(chown(name.c_str(), kOther, kOther), 0);
      ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    }
  };
  const Case cases[] = {
      {"no earlier pair", [](const fs::path& dom) {
         fs::remove(dom);
         fs::remove(twin_of(dom));
       }, json::object(), 0644},
      {"the owner's pair of mode 0640, incremental", set_modes(0640), json::object(), 0640},
      {"the owner's pair of mode 0600, forced", set_modes(0600), {{"force", true}}, 0600},
      {"another user's pair of mode 0666, incremental", give_away, json::object(), 0644},
      {"another user's pair of mode 0666, forced", give_away, {{"force", true}}, 0644},
      // With an access list the mode's group bits are its mask: the owning
      // group's own permissions are kept, not the mask's.
      {"the owner's pair of mode 0640 whose access list lets a group write it",
       [](const fs::path& dom) {
         for (const std::string& name : {dom.string(), twin_of(dom)}) {
           ASSERT_EQ(zel::testing::set_access_list(
                         name, 0640, {{zel::testing::ListedEntry::kGroup, 4242, 6}}, 6),
                     "");
           ASSERT_EQ(mode_of(name), 0660u);
         }
       },
       json::object(), 0640},
      {"the owner's pair in another group", [](const fs::path& dom) {
         for (const std::string& name : {dom.string(), twin_of(dom)}) {
           ASSERT_EQ(chown(name.c_str(), 0, 4242), 0);
           ASSERT_EQ(chmod(name.c_str(), 0660), 0);
         }
       }, json::object(), 0660, 4242},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dom_folder = domain_folder("dom" + std::to_string(run++), 0755);
    const fs::path dom = dom_folder / "domain.dom";
    json options = c.options;
    options["domains"] = dom_folder.string();
    ASSERT_EQ(compile({{"domains", dom_folder.string()}})["return"], true);
    c.before(dom);
    folder.write(dom_folder.filename().string() + "/a.kav", kOtherRule);
    const json report = compile(options);
    ASSERT_EQ(report["return"], true) << report.dump();
    for (const fs::path& name : {dom, fs::path(twin_of(dom))}) {
      EXPECT_EQ(owner_of(name), 0u) << name;
      EXPECT_EQ(mode_of(name), c.expected) << name;
      struct stat status;
      ASSERT_EQ(lstat(name.c_str(), &status), 0);
      EXPECT_EQ(status.st_gid, c.expected_group) << name;
      std::vector<AccessEntry> list;
      EXPECT_EQ(read_access_list(name.c_str(), list), 0);
      EXPECT_TRUE(list.empty()) << name;
    }
  }
}

// A folder in which another user may rename or replace what the owner keeps
// there is refused as the output's folder, saying why (as the temporary
// folder is): that user could exchange the domain for one of their own
// between the compilation's checks and what it reads or renames by name.
// A sticky folder of the owner's or of the superuser's is taken. A check
// that reads nothing of the domain (parse_only) is not refused.
TEST_F(SharedFolderTest, AnOutputFolderInWhichAnotherUserMayRenameIsRefused) {
  struct Case {
    const char* name;
    std::function<fs::path()> make;  // the domain folder, compiled there
    std::string refusal;             // empty: compiled
  };
  const auto with_mode = [&](const std::string& name, mode_t mode) {
    return [this, name, mode] { return domain_folder(name, mode); };
  };
  const Case cases[] = {
      {"the owner's, private", with_mode("private", 0755), ""},
      {"the superuser's, sticky and world-writable", with_mode("sticky", 01777), ""},
      {"world-writable, not sticky", with_mode("open", 0777),
       "others may write in it (mode 0777) and it is not sticky"},
      {"group-writable, not sticky", with_mode("group", 0775),
       "others may write in it (mode 0775) and it is not sticky"},
      {"another user's, sticky and world-writable",
       [this] {
         const fs::path path = domain_folder("other-sticky", 01777);
         EXPECT_EQ(chown(path.c_str(), kOther, kOther), 0);
         return path;
       },
       "it belongs to another user (uid 65534), who may rename and replace anything in it"},
      // Only its owner may write it, but the superuser writes anywhere: what
      // the owner of the domain keeps there, its owner may rename and replace.
      {"another user's, which only that user (and the superuser) may write",
       [this] {
         const fs::path path = domain_folder("other-private", 0755);
         EXPECT_EQ(chown(path.c_str(), kOther, kOther), 0);
         return path;
       },
       "it belongs to another user (uid 65534), who may rename and replace anything in it"},
      {"the owner's, in a sticky folder of the superuser, below a folder of another user",
       [this] {
         const fs::path sticky = folder.folder("sticky-above");
         EXPECT_EQ(chmod(sticky.c_str(), 01777), 0);
         const fs::path theirs = folder.folder("sticky-above/theirs");
         EXPECT_EQ(chown(theirs.c_str(), kOther, kOther), 0);
         return domain_folder("sticky-above/theirs/dom", 0755);
       },
       "the folder above it [" + folder.str("sticky-above/theirs") +
           "] belongs to another user (uid 65534), who may rename and replace what is in it"},
      {"the owner's, in a world-writable folder that is not sticky",
       [this] {
         const fs::path above = folder.folder("open-above");
         EXPECT_EQ(chmod(above.c_str(), 0777), 0);
         return domain_folder("open-above/dom", 0755);
       },
       "others may write in the folder above it [" + folder.str("open-above") +
           "] (mode 0777) and it is not sticky"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dom_folder = c.make();
    const fs::path dom = dom_folder / "domain.dom";
    const json report = compile({{"domains", dom_folder.string()}});
    if (c.refusal.empty()) {
      EXPECT_EQ(report["return"], true) << report.dump();
      continue;
    }
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(app_messages(report),
                Contains(HasSubstr("Cannot compile the domain [" + dom.string() +
                                   "]: refusing its folder [" + dom_folder.string() + "]: " +
                                   c.refusal)))
        << report.dump();
    EXPECT_FALSE(fs::exists(dom));
    EXPECT_EQ(compile({{"domains", dom_folder.string()}, {"parse_only", true}})["return"], true);
  }
}

// In a folder that is world-writable without the sticky bit, another user
// exchanges their own file with the owner's domain right after the
// compilation read the owner's pair: the compilation is refused before it
// reads anything, and the exchange never finds its moment.
TEST_F(SharedFolderTest, ADomainThatAnotherUserCouldExchangeIsNeitherReadNorBuiltOn) {
  const fs::path dom_folder = domain_folder("dom", 0755);
  const fs::path dom = dom_folder / "domain.dom";
  ASSERT_EQ(compile({{"domains", dom_folder.string()}})["return"], true);
  ASSERT_EQ(chmod(dom_folder.c_str(), 0777), 0);
  const fs::path theirs = dom_folder / "theirs.dom";
  ASSERT_EQ(as_user(kOther, [&] { return place_file(theirs, 0644, read_file(dom)); }), "done");
  folder.write("dom/a.kav", kOtherRule);
  const std::string before = read_file(dom) + read_file(twin_of(dom));
  bool exchanged = false;
  OnCompilerLine on_build("Incremental build:", [&] {
    exchanged = as_user(kOther, [&] {
      return renameat2(AT_FDCWD, theirs.c_str(), AT_FDCWD, dom.c_str(), RENAME_EXCHANGE) == 0
                 ? "done"
                 : "refused";
    }) == "done";
  });
  for (const bool force : {false, true}) {
    const json report = compile({{"domains", dom_folder.string()}, {"force", force}});
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(app_messages(report), Contains(HasSubstr("refusing its folder"))) << report.dump();
  }
  EXPECT_FALSE(exchanged);
  EXPECT_EQ(read_file(dom) + read_file(twin_of(dom)), before);
  EXPECT_EQ(owner_of(dom), 0u);
}

// A link of the owner's at the output's names, in a folder only the owner
// may write, that leads to a pair of another user in a folder others may
// write (the owner compiled there once, say, and the pair was put back by
// that user, made to match): what is read is judged, not only the name.
// The compilation takes that pair neither as up to date nor as the base of
// a build, and a load runs it neither by the link nor by the domain folder.
TEST_F(SharedFolderTest, ALinkToAnotherUsersPairWhereOthersMayWriteIsNeitherTakenNorRun) {
  const fs::path shared = folder.folder("shared");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const fs::path dom_folder = domain_folder("dom", 0755);
  const fs::path dom = dom_folder / "domain.dom";
  ASSERT_EQ(compile({{"domains", dom_folder.string()}})["return"], true);
  const std::string before = read_file(dom) + read_file(twin_of(dom));
  for (const std::string name : {"domain.dom", "domain.dom_inc"}) {
    fs::rename(dom_folder / name, shared / name);
    ASSERT_EQ(chown((shared / name).c_str(), kOther, kOther), 0);
    fs::create_symlink(shared / name, dom_folder / name);
  }
  const std::string refused = "belongs to another user, uid 65534";
  const std::string where = "in the folder [" + shared.string() + "], which others may write";
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "not forced");
    const json report = compile({{"domains", dom_folder.string()}, {"force", force}});
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(app_messages(report), Contains(HasSubstr(refused))) << report.dump();
    EXPECT_THAT(app_messages(report), Contains(HasSubstr(where))) << report.dump();
  }
  EXPECT_THAT(load_error(dom.string()), HasSubstr(refused));
  EXPECT_THAT(load_error(dom.string()), HasSubstr(where));
  EXPECT_THAT(load_error(dom_folder.string()), HasSubstr(refused));
  EXPECT_EQ(read_file(dom) + read_file(twin_of(dom)), before);
  EXPECT_EQ(owner_of(shared / "domain.dom"), kOther);
}

// A lock file of another user, holding the lock text and locked by them,
// in a folder others may write, is refused at once, naming it and its
// owner, by a compilation and by the load of the domain folder (which
// compiles it): neither waits for that user.
TEST_F(SharedFolderTest, ALockFileOfAnotherUserIsNotWaitedFor) {
  const fs::path dom_folder = domain_folder("dom", 01777);
  const fs::path lock = dom_folder / "domain.dom.lock";
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    close(release[1]);
    char said = 'x';
    if (setgroups(0, nullptr) == 0 && setresgid(kOther, kOther, kOther) == 0 &&
        setresuid(kOther, kOther, kOther) == 0) {
      const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
      const ssize_t size = static_cast<ssize_t>(strlen(kLockText));
      if (fd >= 0 && write(fd, kLockText, size) == size && flock(fd, LOCK_EX) == 0) said = 'y';
    }
    if (write(ready[1], &said, 1) != 1) _exit(1);
    // Held until the test is done, or for two minutes at most: a
    // compilation that waits then goes on, and the test fails instead of
    // hanging. The bound is far above what a loaded, sanitized compile and
    // load take, so that only a wait for the lock can reach it.
    struct pollfd done = {release[0], POLLIN, 0};
    poll(&done, 1, 120000);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  ASSERT_EQ(said, 'y');
  const std::string refused = "the lock file [" + lock.string() +
                              "] belongs to another user, uid 65534";
  const json report = compile({{"domains", dom_folder.string()}});
  EXPECT_EQ(report["return"], false) << report.dump();
  EXPECT_THAT(app_messages(report), Contains(HasSubstr(refused))) << report.dump();
  EXPECT_THAT(load_error(dom_folder.string()), HasSubstr(refused));
  EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0) << "the other user's lock was waited for";
  close(release[1]);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  EXPECT_FALSE(fs::exists(dom_folder / "domain.dom"));
  EXPECT_EQ(owner_of(lock), kOther);
}

// A source of another user in a folder that anyone may write is not
// compiled, named with its owner, whether the folder holds it or the
// options name it; the domain stays as it was. In a folder only its group
// may write (a team's) the group's sources are compiled.
TEST_F(SharedFolderTest, ASourceOfAnotherUserWhereAnyoneMayWriteIsNotCompiled) {
  struct Case {
    const char* name;
    mode_t mode;       // of the folder of the sources
    bool listed;       // named by "input_files", else found in "domains"
    bool refused;
  };
  const Case cases[] = {
      {"in a sticky world-writable domain folder", 01777, false, true},
      {"named by input_files, in a sticky world-writable folder", 01777, true, true},
      {"in a domain folder only its group may write", 02775, false, false},
      {"named by input_files, in a folder only its group may write", 02775, true, false},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "src" + std::to_string(run++);
    const fs::path sources = domain_folder(name, c.mode);
    const fs::path output_folder = folder.folder(name + "-out");
    const fs::path dom = output_folder / "domain.dom";
    json options = {{"output_file", dom.string()}};
    if (c.listed) {
      options["input_files"] = (sources / "a.kav").string() + "," + (sources / "b.kav").string();
    } else {
      options["domains"] = sources.string();
    }
    ASSERT_NO_FATAL_FAILURE(give_other_user(sources / "b.kav", kOtherRule, c.mode));
    const json report = compile(options);
    if (!c.refused) {
      EXPECT_EQ(report["return"], true) << report.dump();
      continue;
    }
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(app_messages(report),
                Contains(HasSubstr("Refusing the kav file [" + (sources / "b.kav").string() +
                                   "]: it belongs to another user, uid 65534")))
        << report.dump();
    EXPECT_FALSE(fs::exists(dom));
    if (!c.listed) {
      EXPECT_THAT(load_error(sources.string()),
                  HasSubstr("Refusing the kav file [" + (sources / "b.kav").string() + "]"));
    }
  }
}

// The owner's own source or description that others may write, in a
// folder where that counts, may hold what they wrote: it is refused as
// another user's is, by a compilation and by a load, whether its mode
// (0666) or its access list lets them write it. Where only the owner may
// write the folder, or only a group the owner is in may write both, it is
// the owner's (or the team's) to keep so. The other user writes into it.
TEST_F(SharedFolderTest, AnOwnSourceOrDescriptionOthersMayWriteIsNotTaken) {
  using zel::testing::ListedEntry;
  enum class Writable { kMode, kList };
  struct Case {
    const char* name;
    mode_t folder_mode;
    Writable writable;
    mode_t file_mode;
    const char* who;  // who may write the folder, as said; null: accepted
  };
  const Case cases[] = {
      {"mode 0666, a sticky world-writable folder", 01777, Writable::kMode, 0666,
       "anyone may write"},
      {"a list that lets another user write it, a sticky world-writable folder", 01777,
       Writable::kList, 0644, "anyone may write"},
      {"a list that lets another user write it, a folder of the owner's group", 0775,
       Writable::kList, 0644, nullptr},
      {"mode 0666, a folder only the owner may write", 0755, Writable::kMode, 0666, nullptr},
      {"mode 0664, a folder of the owner's group", 0775, Writable::kMode, 0664, nullptr},
  };
  const struct {
    const char* name;
    const char* file;
    std::string bytes;
    const char* refusal;
  } files[] = {
      {"a source", "b.kav", kOtherRule, "Refusing the kav file ["},
      {"a description", "domain.dom_info", R"({"concepts": ["Person"]})",
       "Refusing the domain description ["},
  };
  int run = 0;
  for (const Case& c : cases) {
    for (const auto& file : files) {
      SCOPED_TRACE(std::string(file.name) + ", " + c.name);
      const std::string name = "own-é-🔒-" + std::to_string(run++);
      const fs::path sources = domain_folder(name, c.folder_mode);
      const fs::path path = folder.write(name + "/" + file.file, file.bytes);
      ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
      if (c.writable == Writable::kList) {
        const std::string set = zel::testing::set_access_list(
            path, c.file_mode, {{ListedEntry::kUser, kOther, 6}}, 6);
        if (set == "not supported") GTEST_SKIP() << "the file system keeps no access lists";
        ASSERT_EQ(set, "");
      }
      // What another user, a member of the owner's group, may do to it.
      ASSERT_EQ(as_member(kOther, getegid(), [&]() -> std::string {
                  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
                  if (fd < 0) return "cannot write";
                  const bool written = write(fd, "\n", 1) == 1;
                  close(fd);
                  return written ? "done" : "cannot write";
                }),
                "done");
      const fs::path dom = folder.folder(name + "-out") / "domain.dom";
      const json report = compile({{"domains", sources.string()}, {"output_file", dom.string()}});
      if (c.who == nullptr) {
        EXPECT_EQ(report["return"], true) << report.dump();
        continue;
      }
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(mode_of(path) & 07777));
      const std::string refused = file.refusal + path.string() +
                                  "]: it may be written by other users (mode " + mode +
                                  "), in the folder [" + sources.string() + "], which " + c.who;
      EXPECT_EQ(report["return"], false) << report.dump();
      EXPECT_THAT(messages(report), Contains(HasSubstr(refused))) << report.dump();
      EXPECT_THAT(load_error(sources.string()), HasSubstr(refused));
    }
  }
}

// The lock file is the owner's alone to write, also in a folder whose
// default access list would give the users it names write permission on
// what is made there (where the umask does not apply).
TEST_F(SharedFolderTest, TheLockIsNotMadeWritableByADefaultAccessList) {
  using zel::testing::ListedEntry;
  const fs::path sources = domain_folder("locked", 0755);
  const fs::path output_folder = folder.folder("locked-out");
  const std::string set = zel::testing::set_access_list(
      output_folder, 0755, {{ListedEntry::kUser, kOther, 7}}, 7, /*as_default=*/true);
  if (set == "not supported") GTEST_SKIP() << "the file system keeps no access lists";
  ASSERT_EQ(set, "");
  const fs::path dom = output_folder / "domain.dom";
  std::string tried = "not tried";
  {
    const BeforePlacing hook([&](const fs::path&) {
      tried = as_user(kOther, [&]() -> std::string {
        const int fd = open((dom.string() + ".lock").c_str(), O_WRONLY);
        if (fd < 0) return std::string("refused: ") + std::strerror(errno);
        close(fd);
        return "opened to write";
      });
    });
    const json report = compile({{"domains", sources.string()}, {"output_file", dom.string()}});
    EXPECT_EQ(report["return"], true) << report.dump();
  }
  EXPECT_EQ(tried, "refused: Permission denied");
}

// A description of another user in a folder that anyone may write is never
// read: not where the owner has none in the domain folder, not beside an
// output elsewhere (where a load of the output would read it), and not as
// a FIFO (which never makes anyone wait). The compilation fails naming it
// and its owner, and so does a load. One in a folder only its group may
// write is the group's, and is read.
TEST_F(SharedFolderTest, ADescriptionOfAnotherUserWhereAnyoneMayWriteIsNotRead) {
  const std::string description = R"({"concepts": ["Person"], "dependencies": ["other"]})";
  struct Case {
    const char* name;
    mode_t mode;          // of the folder of the description
    bool beside_output;   // beside an output elsewhere, else in the domain folder
    bool fifo;
    bool refused;
  };
  const Case cases[] = {
      {"in a sticky domain folder", 01777, false, false, true},
      {"a FIFO in a sticky domain folder", 01777, false, true, true},
      {"beside an output in a sticky folder", 01777, true, false, true},
      {"in a domain folder only its group may write", 02775, false, false, false},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "d" + std::to_string(run++);
    const fs::path sources = domain_folder(name, c.beside_output ? 0755 : c.mode);
    const fs::path output_folder = folder.folder(name + "-out");
    ASSERT_EQ(chmod(output_folder.c_str(), c.beside_output ? c.mode : 0755), 0);
    const fs::path dom = output_folder / "x.dom";
    const fs::path placed = c.beside_output ? output_folder / "x.dom_info"
                                            : sources / "domain.dom_info";
    const json options = {{"domains", sources.string()}, {"output_file", dom.string()}};
    ASSERT_EQ(compile(options)["return"], true);
    if (c.fifo) {
      ASSERT_EQ(as_user(kOther, [&] {
                  return mkfifo(placed.c_str(), 0666) == 0 ? std::string("done") : "no FIFO";
                }),
                "done");
    } else {
      ASSERT_NO_FATAL_FAILURE(give_other_user(placed, description, c.mode));
    }
    const json report = compile(options);
    if (!c.refused) {
      EXPECT_EQ(report["return"], true) << report.dump();
      continue;
    }
    const std::string refused = "Refusing the domain description [" + placed.string() +
                                "]: it belongs to another user, uid 65534";
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(messages(report), Contains(HasSubstr(refused))) << report.dump();
    EXPECT_THAT(load_error(c.beside_output ? dom.string() : sources.string()),
                HasSubstr(refused));
  }
}

// A domain file of another user in a folder others may write is not run by
// a load that names it, as the compilation does not take it.
TEST_F(SharedFolderTest, ADomainFileOfAnotherUserWhereOthersMayWriteIsNotLoaded) {
  const fs::path dom_folder = domain_folder("dom", 01777);
  const fs::path dom = dom_folder / "domain.dom";
  ASSERT_EQ(compile({{"domains", dom_folder.string()}})["return"], true);
  EXPECT_EQ(load_error(dom.string()), "");
  ASSERT_EQ(chown(dom.c_str(), kThird, kThird), 0);
  EXPECT_THAT(load_error(dom.string()),
              HasSubstr("the domain file [" + dom.string() +
                        "] belongs to another user, uid 65533"));
  // Where only the folder's owner may write, nobody else could have put it
  // there: it is the owner's to give, and is run.
  ASSERT_EQ(chmod(dom_folder.c_str(), 0755), 0);
  EXPECT_EQ(load_error(dom.string()), "");
}

// A pair of the owner's that others may write, in a folder others may write
// (as an attack on an earlier version left it: the owner's files with the
// mode 0666 of the file another user had placed), may hold whatever they
// wrote into it, with a twin made to match: it is neither taken as up to
// date nor built on nor run, and keeps no permission for a new pair. In a
// folder only the owner may write, its mode is the owner's own choice.
TEST_F(SharedFolderTest, APairOthersMayWriteWhereOthersMayWriteIsNeitherTakenNorRun) {
  struct Case {
    const char* name;
    mode_t folder_mode;
    mode_t dom_mode;
    mode_t twin_mode;
    std::string refused;  // the file named, empty: taken
  };
  const Case cases[] = {
      {"both anyone's to write, sticky folder", 01777, 0666, 0666, "domain.dom"},
      {"the twin only, sticky folder", 01777, 0644, 0666, "domain.dom_inc"},
      {"the group's to write, sticky folder", 01777, 0664, 0664, "domain.dom"},
      {"anyone's to write, the owner's private folder", 0755, 0666, 0666, ""},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dom_folder = domain_folder("dom" + std::to_string(run++), c.folder_mode);
    const fs::path dom = dom_folder / "domain.dom";
    ASSERT_EQ(compile({{"domains", dom_folder.string()}})["return"], true);
    ASSERT_EQ(chmod(dom.c_str(), c.dom_mode), 0);
    ASSERT_EQ(chmod(twin_of(dom).c_str(), c.twin_mode), 0);
    const auto expect_refused = [&](const json& report) {
      if (c.refused.empty()) {
        EXPECT_EQ(report["return"], true) << report.dump();
        return;
      }
      EXPECT_EQ(report["return"], false) << report.dump();
      EXPECT_THAT(app_messages(report),
                  Contains(HasSubstr("[" + (dom_folder / c.refused).string() +
                                     "] may be written by other users")))
          << report.dump();
    };
    {
      SCOPED_TRACE("up to date");
      expect_refused(compile({{"domains", dom_folder.string()}}));
    }
    // A load reads the domain file alone.
    if (c.refused != "domain.dom") {
      EXPECT_EQ(load_error(dom.string()), "");
    } else {
      EXPECT_THAT(load_error(dom.string()),
                  HasSubstr("the domain file [" + dom.string() + "] may be written by other "
                            "users (mode 0" + (c.dom_mode == 0666 ? "666" : "664") + ")"));
    }
    folder.write(dom_folder.filename().string() + "/a.kav", kOtherRule);
    for (const bool force : {false, true}) {
      SCOPED_TRACE(force ? "forced" : "incremental");
      expect_refused(compile({{"domains", dom_folder.string()}, {"force", force}}));
    }
    if (c.refused.empty()) continue;
    // Nothing of the owner's was made writable by others anew.
    EXPECT_EQ(mode_of(dom), c.dom_mode);
    EXPECT_EQ(mode_of(twin_of(dom)), c.twin_mode);
  }
}

// A twin of another user in a folder others may write chooses nothing for
// the owner: the load of the domain folder (which compiles it) does not
// compile with the language that twin records, which may be a ".language"
// file of that user's there, and refuses the twin, naming it and its owner.
TEST_F(SharedFolderTest, ATwinOfAnotherUserDoesNotChooseTheLanguageOfAFolderLoad) {
  const fs::path made = domain_folder("made", 0755);
  ASSERT_EQ(compile({{"domains", made.string()}})["return"], true);
  const fs::path shared = domain_folder("shared", 01777);
  const fs::path language = shared / "their.language";
  ASSERT_EQ(as_user(kOther, [&] { return place_file(language, 0644, "{not a language"); }),
            "done");
  const std::string config = fs::canonical(language).string();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(twin_of(made / "domain.dom").c_str(), &db, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    store_compile_conditions(db, {{"language", {{"name", config}, {"config", config}}}});
    sqlite3_close(db);
  }
  const std::string twin = twin_of(shared / "domain.dom");
  ASSERT_NO_FATAL_FAILURE(give_other_user(twin, read_file(twin_of(made / "domain.dom")), 01777));
  const std::string error = load_error(shared.string());
  EXPECT_THAT(error, HasSubstr("the file [" + twin + "] belongs to another user, uid 65534"));
  EXPECT_THAT(error, Not(HasSubstr("their.language")));
}

// A dependency that the domain's description names is read by the
// compilation for the concepts it makes (a rule's condition on a concept
// that nothing makes is warned of), but not one of another user in a
// folder others may write, which a load refuses: what that file says it
// makes is not known, and nothing is said of the rules' concepts.
TEST_F(SharedFolderTest, ADependencyOfAnotherUserWhereOthersMayWriteIsNotRead) {
  const fs::path made = domain_folder("made", 0755);
  ASSERT_EQ(compile({{"domains", made.string()}})["return"], true);
  const std::string built = read_file(made / "domain.dom");
  struct Case {
    const char* name;
    mode_t mode;  // of the dependency's folder
    bool theirs;
    bool listed = false;  // an access list lets the other user write the folder
  };
  const Case cases[] = {
      {"the owner's, where anyone may write", 01777, false},
      {"another user's, where anyone may write", 01777, true},
      {"another user's, where others may write through the group", 02775, true},
      {"another user's, where an access list lets them write", 0755, true, true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "dep" + std::to_string(run++);
    const fs::path shared = folder.folder(name);
    ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
    if (c.listed) {
      const std::string set = zel::testing::set_access_list(
          shared, c.mode, {{zel::testing::ListedEntry::kUser, kOther, 7}}, 7);
      if (set == "not supported") continue;
      ASSERT_EQ(set, "");
    }
    const fs::path dependency = shared / "dep.dom";
    if (c.theirs) {
      ASSERT_NO_FATAL_FAILURE(give_other_user(dependency, built, c.mode));
    } else {
      ASSERT_EQ(place_file(dependency, 0644, built), "done");
    }
    const fs::path dom_folder = domain_folder(name + "-dom", 0755);
    folder.write(name + "-dom/a.kav", "rule:{ <\"to\"> Staton } = ToStation;\n");
    folder.write(name + "-dom/domain.dom_info",
                 json{{"dependencies", {dependency.string()}}}.dump());
    const json report = compile({{"domains", dom_folder.string()}});
    EXPECT_EQ(report["return"], true) << report.dump();
    const auto warned = Contains(HasSubstr("Concept 'Staton'"));
    if (c.theirs) {
      EXPECT_THAT(messages(report), Not(warned)) << report.dump();
    } else {
      EXPECT_THAT(messages(report), warned) << report.dump();
    }
  }
}

// A folder that a group may write is a team's only for the members of that
// group: for a user who is not in it (by its effective group or its
// supplementary groups), the group's members are other users like any, and
// their sources and descriptions are refused, naming the file, its owner
// and the group, as where anyone may write. A member compiles them as the
// team's. What a compilation writes and reads back as its own (the domain
// file, its twin, the lock) is refused in a group's folder for members
// too, and a group's folder that is not sticky is refused as the output's
// folder for anyone; the setgid bit changes none of it. The other user is
// a member of the group and writes through the group's permission.
TEST_F(SharedFolderTest, AGroupsFolderIsATeamsOnlyForTheGroupsMembers) {
  constexpr gid_t kTeam = 4242;
  {
    const InGroups none({});
    ASSERT_TRUE(none.set());
    ASSERT_NE(getegid(), kTeam);
  }
  enum class Place { kSource, kListedSource, kDescription, kDescriptionBesideOutput,
                     kDomainFile, kTwin, kLock };
  struct PlaceCase {
    const char* name;
    Place place;
  };
  const PlaceCase places[] = {
      {"a source in the domain folder", Place::kSource},
      {"a source input_files names", Place::kListedSource},
      {"the domain folder's description", Place::kDescription},
      {"a description beside the output", Place::kDescriptionBesideOutput},
      {"the domain file", Place::kDomainFile},
      {"the twin", Place::kTwin},
      {"the lock file", Place::kLock},
  };
  // The group of the folder, and how the compiling user is in it.
  enum class Member { kNo, kSupplementary, kEffective };
  struct MemberCase {
    const char* name;
    Member member;
    gid_t group;
  };
  const MemberCase members[] = {
      {"a group the user is not in", Member::kNo, kTeam},
      {"a supplementary group of the user", Member::kSupplementary, kTeam},
      {"the user's effective group", Member::kEffective, getegid()},
  };
  const std::string description = R"({"concepts": ["Person"]})";
  int run = 0;
  for (const PlaceCase& place : places) {
    for (const MemberCase& member : members) {
      for (const bool setgid : {false, true}) {
        for (const bool sticky : {false, true}) {
          const mode_t mode = 0775 | (setgid ? S_ISGID : 0) | (sticky ? S_ISVTX : 0);
          SCOPED_TRACE(std::string(place.name) + ", in a folder of " + member.name +
                       (setgid ? ", setgid" : "") + (sticky ? ", sticky" : ""));
          const std::string name = "g" + std::to_string(run++);
          // The group's folder holds the sources, or the output.
          const bool output_side = place.place >= Place::kDescriptionBesideOutput;
          const fs::path sources = domain_folder(name, output_side ? 0755 : mode);
          const fs::path output_folder = folder.folder(name + "-out");
          const fs::path group_folder = output_side ? output_folder : sources;
          ASSERT_EQ(chown(group_folder.c_str(), 0, member.group), 0);
          ASSERT_EQ(chmod(group_folder.c_str(), output_side ? mode : 0755), 0);
          ASSERT_EQ(chmod(sources.c_str(), output_side ? 0755 : mode), 0);
          const fs::path dom = output_folder / "x.dom";
          json options = {{"output_file", dom.string()}};
          if (place.place == Place::kListedSource) {
            options["input_files"] =
                (sources / "a.kav").string() + "," + (sources / "b.kav").string();
          } else {
            options["domains"] = sources.string();
          }
          fs::path placed;
          std::string bytes = "theirs";
          switch (place.place) {
            case Place::kSource:
            case Place::kListedSource:
              placed = sources / "b.kav";
              bytes = kOtherRule;
              break;
            case Place::kDescription:
              placed = sources / "domain.dom_info";
              bytes = description;
              break;
            case Place::kDescriptionBesideOutput:
              placed = output_folder / "x.dom_info";
              bytes = description;
              break;
            case Place::kDomainFile:
              placed = dom;
              break;
            case Place::kTwin:
              placed = twin_of(dom);
              break;
            case Place::kLock:
              placed = dom.string() + ".lock";
              bytes = kLockText;
              break;
          }
          ASSERT_EQ(as_member(kOther, member.group, [&] { return place_file(placed, 0644, bytes); }),
                    "done");
          // What the compilation says; empty when it succeeds.
          std::string refused;
          if (output_side && !sticky) {
            refused = "refusing its folder [" + output_folder.string() + "]: others may write " +
                      "in it (mode " + (setgid ? "2775" : "0775") + ") and it is not sticky";
          } else if (output_side && place.place != Place::kDescriptionBesideOutput) {
            refused = "[" + placed.string() + "] belongs to another user, uid 65534 (nobody), " +
                      "in the folder [" + group_folder.string() + "], which others may write";
          } else if (member.member == Member::kNo) {
            refused = "[" + placed.string() + "]: it belongs to another user, uid 65534 " +
                      "(nobody), in the folder [" + group_folder.string() + "], which its " +
                      "group, gid 4242, may write, and you are not in that group";
          }
          const std::vector<gid_t> groups =
              member.member == Member::kSupplementary ? std::vector<gid_t>{kTeam}
                                                      : std::vector<gid_t>{};
          const InGroups in_groups(groups);
          ASSERT_TRUE(in_groups.set());
          const json report = compile(options);
          if (refused.empty()) {
            EXPECT_EQ(report["return"], true) << report.dump();
          } else {
            EXPECT_EQ(report["return"], false) << report.dump();
            EXPECT_THAT(messages(report), Contains(HasSubstr(refused))) << report.dump();
          }
          // A load reads what the compilation read, where it may compile
          // or load at all.
          if (!sticky) continue;
          if (place.place == Place::kSource || place.place == Place::kDescription) {
            const std::string error = load_error(sources.string());
            if (refused.empty()) {
              EXPECT_EQ(error, "");
            } else {
              EXPECT_THAT(error, HasSubstr(refused));
            }
          }
          if (place.place == Place::kDescriptionBesideOutput && refused.empty()) {
            EXPECT_EQ(load_error(dom.string()), "");
          }
        }
      }
    }
  }
}

// A POSIX access list may let write whom a folder's mode does not show (a
// folder of the owner's own group, 0775, say): a user it names, or a group
// it names that the owner is not in, is another user there like any. Their
// sources and descriptions are refused in such a folder, and under it
// (they may put a folder of theirs in the place of the domain folder), as
// where anyone may write; a dependency of theirs there is not read. The
// other user writes through the list, as a child process.
TEST_F(SharedFolderTest, WhomAnAccessListLetsWriteIsAnotherUser) {
  using zel::testing::ListedEntry;
  constexpr gid_t kTeam = 4242;
  {
    const InGroups none({});
    ASSERT_TRUE(none.set());
  }
  struct List {
    const char* name;
    ListedEntry entry;
    const char* who;  // as the refusal says it
  };
  const List lists[] = {
      {"a user", {ListedEntry::kUser, kOther, 7}, "its access list lets uid 65534 (nobody) write"},
      {"a group the owner is not in", {ListedEntry::kGroup, kTeam, 7},
       "its access list lets the group gid 4242 write, and you are not in that group"},
  };
  enum class Place { kSource, kListedSource, kDescription, kBelow };
  const struct {
    const char* name;
    Place place;
  } places[] = {
      {"a source in the domain folder", Place::kSource},
      {"a source input_files names", Place::kListedSource},
      {"the domain folder's description", Place::kDescription},
      {"a folder of theirs in the place of the domain folder", Place::kBelow},
  };
  int run = 0;
  for (const List& list : lists) {
    for (const auto& place : places) {
      for (const bool sticky : {false, true}) {
        SCOPED_TRACE(std::string(list.name) + ", " + place.name + (sticky ? ", sticky" : ""));
        const std::string name = "acl-ßü-λ-日本-" + std::to_string(run++);
        const mode_t mode = 0755 | (sticky ? S_ISVTX : 0);
        // The folder the list opens: the domain folder, or the one above it.
        const fs::path opened = folder.folder(name);
        const fs::path sources =
            place.place == Place::kBelow ? domain_folder(name + "/dom", 0755) : opened;
        if (place.place != Place::kBelow) folder.write(name + "/a.kav", kRule);
        ASSERT_EQ(chmod(opened.c_str(), mode), 0);
        const std::string set = zel::testing::set_access_list(opened, mode, {list.entry}, 7);
        if (set == "not supported") GTEST_SKIP() << "the file system keeps no access lists";
        ASSERT_EQ(set, "");
        const fs::path dom = folder.folder(name + "-out") / "x.dom";
        json options = {{"output_file", dom.string()}, {"domains", sources.string()}};
        if (place.place == Place::kListedSource) {
          options.erase("domains");
          options["input_files"] = (sources / "a.kav").string();
        }
        ASSERT_EQ(compile(options)["return"], true) << "the owner's own sources";
        if (place.place == Place::kListedSource) {
          options["input_files"] = (sources / "a.kav").string() + "," + (sources / "b.kav").string();
        }
        fs::path placed = sources / "b.kav";
        std::string bytes = kOtherRule;
        if (place.place == Place::kDescription) {
          placed = sources / "domain.dom_info";
          bytes = R"({"concepts": ["Person"]})";
        }
        if (place.place == Place::kBelow) placed = sources / "a.kav";
        const std::string placing = as_member(kOther, kTeam, [&]() -> std::string {
          if (place.place == Place::kBelow) {
            if (rename(sources.c_str(), (opened / "aside").c_str()) != 0) return "cannot rename";
            if (mkdir(sources.c_str(), 0755) != 0) return "cannot make " + sources.string();
          }
          return place_file(placed, 0644, bytes);
        });
        if (place.place == Place::kBelow && sticky) {
          // The sticky bit keeps the owner's folder where it is.
          EXPECT_EQ(placing, "cannot rename");
          continue;
        }
        ASSERT_EQ(placing, "done");
        const std::string refused =
            "[" + placed.string() + "]: it belongs to another user, uid 65534 (nobody), " +
            (place.place == Place::kBelow ? "under" : "in") + " the folder [" + opened.string() +
            "], which " + list.who;
        const json report = compile(options);
        EXPECT_EQ(report["return"], false) << report.dump();
        EXPECT_THAT(messages(report), Contains(HasSubstr(refused))) << report.dump();
        if (sticky && (place.place == Place::kSource || place.place == Place::kDescription)) {
          EXPECT_THAT(load_error(sources.string()), HasSubstr(refused));
        }
      }
    }
  }
}

// Whoever may rename in a folder above the domain folder may put a folder
// of their own, holding their sources and description, in its place: the
// files read there must then be the owner's, as in a folder others may
// write, and another user's are refused, naming the file, its owner and
// the folder above in which others may rename. The owner's own sources
// compile wherever they are. A folder above that only its owner may write
// is that user's, and so are their sources below it (the superuser
// compiling a domain in another user's home, say): as a folder of that
// user's swapped in, they compile. The other user swaps the domain folder
// (or a folder above it) for its own as a child process, as it would.
TEST_F(SharedFolderTest, SourcesUnderAFolderOthersMayRenameInMustBeTheOwners) {
  constexpr gid_t kTeam = 4242;
  enum class Read { kSource, kListedSource, kDescription };
  struct Case {
    const char* name;
    mode_t mode;      // of the folder above the domain folder
    uid_t owner;      // of that folder
    gid_t group;      // of that folder
    bool in_team;     // the compiling user is in kTeam
    bool higher;      // the folder is above the domain folder's folder, which is swapped
    bool swappable;   // the other user may put its folder in place
    bool refused;
  };
  const Case cases[] = {
      {"anyone may write it, not sticky", 0777, 0, 0, false, false, true, true},
      {"anyone may write it, two folders up", 0777, 0, 0, false, true, true, true},
      {"sticky, of another user", 01777, kOther, kOther, false, false, true, true},
      {"a group the user is not in may write it", 0775, 0, kTeam, false, false, true, true},
      {"sticky, a group the user is not in may write it", 03775, kOther, kTeam, false, false,
       true, true},
      {"a group the user is in may write it", 0775, 0, kTeam, true, false, true, false},
      {"a group the user is in may write it, of a third user", 0775, kThird, kTeam, true, false,
       true, false},
      {"a group the user is not in may write it, of a third user", 0775, kThird, kTeam, false,
       false, true, true},
      {"another user's, which only that user may write", 0755, kOther, kOther, false, false,
       true, false},
      {"the superuser's, sticky and world-writable", 01777, 0, 0, false, false, false, false},
  };
  const struct {
    const char* name;
    Read read;
  } reads[] = {
      {"a source in the domain folder", Read::kSource},
      {"a source input_files names", Read::kListedSource},
      {"the domain folder's description", Read::kDescription},
  };
  const std::string description = R"({"concepts": ["Person"], "dependencies": ["other"]})";
  int run = 0;
  for (const Case& c : cases) {
    for (const auto& read : reads) {
      SCOPED_TRACE(std::string(c.name) + ", " + read.name);
      const std::string name = "up" + std::to_string(run++);
      const fs::path above = folder.folder(name);
      const fs::path swapped = c.higher ? folder.folder(name + "/mid") : above / "dom";
      const fs::path sources = domain_folder(name + (c.higher ? "/mid/dom" : "/dom"), 0755);
      ASSERT_EQ(chown(above.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(chmod(above.c_str(), c.mode), 0);
      const fs::path output_folder = folder.folder(name + "-out");
      const fs::path dom = output_folder / "domain.dom";
      json options = {{"output_file", dom.string()}};
      if (read.read != Read::kSource) options["input_files"] = (sources / "a.kav").string();
      if (read.read != Read::kListedSource) options["domains"] = sources.string();
      // The description is read from the domain folder, with the owner's
      // source kept where nobody else may rename.
      if (read.read == Read::kDescription) {
        folder.write(name + "-own/a.kav", kRule);
        options["input_files"] = folder.str(name + "-own/a.kav");
      }
      const InGroups in_groups(c.in_team ? std::vector<gid_t>{kTeam} : std::vector<gid_t>{});
      ASSERT_TRUE(in_groups.set());
      ASSERT_EQ(compile(options)["return"], true) << "the owner's own sources";
      // The other user puts a folder of its own in the place of the
      // domain folder (or of the folder that holds it), with the same
      // names below it.
      const std::string swap = as_member(kOther, kTeam, [&]() -> std::string {
        const fs::path aside = above / "aside";
        if (rename(swapped.c_str(), aside.c_str()) != 0) return "cannot rename";
        if (mkdir(swapped.c_str(), 0755) != 0) return "cannot make " + swapped.string();
        if (c.higher && mkdir(sources.c_str(), 0755) != 0) return "cannot make the domain folder";
        if (read.read == Read::kDescription) {
          return place_file(sources / "domain.dom_info", 0644, description);
        }
        return place_file(sources / "a.kav", 0644, kOtherRule);
      });
      if (!c.swappable) {
        EXPECT_EQ(swap, "cannot rename");
        EXPECT_EQ(compile(options)["return"], true);
        continue;
      }
      ASSERT_EQ(swap, "done");
      const json report = compile(options);
      if (!c.refused) {
        EXPECT_EQ(report["return"], true) << report.dump();
        continue;
      }
      const fs::path refused_file =
          read.read == Read::kDescription ? sources / "domain.dom_info" : sources / "a.kav";
      const std::string refused =
          std::string(read.read == Read::kDescription ? "Refusing the domain description ["
                                                      : "Refusing the kav file [") +
          refused_file.string() + "]: it belongs to another user, uid 65534 (nobody), " +
          "under the folder [" + above.string() + "], which ";
      EXPECT_EQ(report["return"], false) << report.dump();
      EXPECT_THAT(messages(report), Contains(HasSubstr(refused))) << report.dump();
    }
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
