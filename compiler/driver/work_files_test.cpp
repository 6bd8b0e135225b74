#include "compiler/driver/work_files.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"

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

// The names a process that is gone gave to work files of each output, made
// by a child process that ends at once.
std::string name_from_a_gone_process(const std::string& prefix, const fs::path& output,
                                     const std::string& suffix) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::string();
  const pid_t child = fork();
  if (child == 0) {
    const std::string name = work_file_name(prefix, output, suffix);
    const ssize_t written = write(pipe_ends[1], name.data(), name.size());
    _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string name;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) name.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return name;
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

}  // namespace
}  // namespace compiler
}  // namespace zel
