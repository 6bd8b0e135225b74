/*
 * Runs the file functions on real files. A fixture folder under the build directory serves the
 * tests of load and modification_time, while each test of the functions that make files has a
 * ScratchFolder of its own. Those tests compare the folder's listing as well as the bytes, since a
 * refused or failed call must leave no new name behind. The last test covers the message of
 * zel::Exception.
 */
#include "base/file.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/exception.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace {

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder stays the same from test to test; create_directories accepts one that exists, and
    // write truncates a file of the same name.
    dir_ = std::string(KAVERO_BINARY_DIR) + "/test_tmp/file_load";
    std::filesystem::create_directories(dir_);
  }

  std::string write(std::string const& name, std::string const& bytes) {
    std::string const path = dir_ + "/" + name;
    // The temporary stream ends with this statement, which flushes and closes the file before its
    // path is handed on.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
};

TEST_F(LoadTest, ReadsEveryByte) {
  // The explicit lengths keep the zero bytes: made from the bare literal, the third text would
  // stop after "a" instead of holding 6 bytes.
  std::vector<std::pair<char const*, std::string>> const files = {
      {"empty", ""},
      {"text", "line one\nline two\n"},
      {"zero bytes", std::string("a\0b\0\0c", 6)},
      {"binary", std::string("\xFF\xFE\x00\x80\r\n", 6)},
  };
  for (auto const& [name, bytes] : files) {
    std::string const loaded = file::load(write(name, bytes).c_str());
    EXPECT_EQ(loaded, bytes) << name;
    EXPECT_EQ(loaded.size(), bytes.size()) << name;
  }
}

TEST_F(LoadTest, UnreadableFilesRaiseAPlainRuntimeError) {
  std::string const missing = dir_ + "/no such file";
  // A directory may get through the open and fail at a later step than the missing file; both must
  // end in the same message.
  for (std::string const& path : {missing, dir_}) {
    try {
      file::load(path.c_str());
      ADD_FAILURE() << path << ": no exception";
    } catch (zel::Exception const&) {
      ADD_FAILURE() << path << ": must not be zel::Exception";
    } catch (std::runtime_error const& e) {
      EXPECT_EQ(std::string(e.what()), "can not open file " + path);
    }
  }
}

TEST_F(LoadTest, ModificationTimeIsTheFilesSecondsSinceTheEpoch) {
  namespace fs = std::filesystem;
  std::string const path = write("stamped", "x");
  // A time with a fraction of a second, set on the file system's clock.
  auto const stamp = fs::file_time_type::clock::now() + std::chrono::hours(5) +
                     std::chrono::milliseconds(700);
  fs::last_write_time(path, stamp);
  int64_t const seconds = file::modification_time(path.c_str());
  int64_t const now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The stamp lies 18000.7 seconds ahead, but the clocks are read at different moments and the
  // fraction is cut, so 2 seconds either way are allowed.
  EXPECT_GE(seconds, now + 5 * 3600 - 2);
  EXPECT_LE(seconds, now + 5 * 3600 + 2);
  // Repeated reads agree exactly, and a file one second newer reads one more.
  EXPECT_EQ(file::modification_time(path.c_str()), seconds);
  fs::last_write_time(path, stamp + std::chrono::seconds(1));
  EXPECT_EQ(file::modification_time(path.c_str()), seconds + 1);

  EXPECT_EQ(file::modification_time((dir_ + "/no such file").c_str()), -1);
}

// A new file is made only where nothing is: a file, a FIFO or a link (also
// one that leads nowhere) at the path raises EEXIST, and what is there,
// or where a link leads, stays as it was.
TEST(NewFile, IsMadeOnlyWhereNothingIs) {
  namespace fs = std::filesystem;
  zel::testing::ScratchFolder folder;
  const fs::path kept = folder.write("kept", "a user's bytes\n");
  ASSERT_EQ(mkfifo(folder.str("fifo").c_str(), 0600), 0);
  fs::create_symlink(kept, folder.path() / "link");
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
  fs::create_directory(folder.path() / "folder");
  // Taken once all five entries are in place, so that a difference at the end can come only from
  // the calls in the loop.
  const std::string listing = folder.listing();
  for (const char* name : {"kept", "fifo", "link", "dangling", "folder"}) {
    SCOPED_TRACE(name);
    const fs::path path = folder.path() / name;
    try {
      file::create_new(path);
      ADD_FAILURE() << "made over what is there";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::file_exists);
      EXPECT_NE(std::string(e.what()).find("cannot make the new file " + path.string()),
                std::string::npos) << e.what();
    }
    EXPECT_THROW(file::write_new(path, "new bytes"), std::system_error);
    // For "kept" the source and the target are the same file; an open that truncated would empty
    // it before the first read.
    EXPECT_THROW(file::copy_to_new(kept, path), std::system_error);
  }
  EXPECT_EQ(zel::testing::read_file(kept), "a user's bytes\n");
  EXPECT_EQ(folder.listing(), listing);
  EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
  EXPECT_TRUE(fs::is_fifo(folder.path() / "fifo"));
}

TEST(NewFile, HoldsWhatWasWrittenOrCopied) {
  namespace fs = std::filesystem;
  zel::testing::ScratchFolder folder;
  // These 200003 bytes exceed the 65536-byte buffer of copy_to_new, so the copy needs at least
  // four reads; the zero byte near the front shows that lengths are used, not C texts.
  const std::string bytes = std::string("a\0b", 3) + std::string(200000, 'x');
  file::write_new(folder.path() / "written", bytes);
  EXPECT_EQ(zel::testing::read_file(folder.path() / "written"), bytes);
  file::copy_to_new(folder.path() / "written", folder.path() / "copy");
  EXPECT_EQ(zel::testing::read_file(folder.path() / "copy"), bytes);
  const int fd = file::create_new(folder.path() / "empty");
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(fs::file_size(folder.path() / "empty"), 0u);

  // A source that cannot be read makes no copy.
  EXPECT_THROW(file::copy_to_new(folder.path() / "missing", folder.path() / "copy2"),
               std::system_error);
  // The folder itself can be opened for reading, so copy3 is made before the read fails; the
  // listing below shows that it was removed again.
  EXPECT_THROW(file::copy_to_new(folder.path(), folder.path() / "copy3"), std::system_error);
  EXPECT_EQ(folder.listing(), "copy empty written");
}

TEST(Exception, KeepsTheStreamTextOfItsConstruction) {
  std::ostringstream message;
  message << "Unknown domain '" << "x" << "' (" << 3 << ")";
  zel::Exception const error(message);
  // The constructor took its own copy of the text, so this write must not show in what().
  message << " later";
  EXPECT_STREQ(error.what(), "Unknown domain 'x' (3)");
  std::runtime_error const& base = error;
  EXPECT_STREQ(base.what(), "Unknown domain 'x' (3)");
}

}  // namespace
}  // namespace zel
