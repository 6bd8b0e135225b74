#include "compiler/driver/output_lock.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/scratch_folder_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using zel::testing::ScratchFolder;

// Holders of the lock of one output never overlap, the lock file is there
// only while one holds it, and the locks of other outputs are independent.
TEST(OutputLock, OneHolderAtATime) {
  ScratchFolder folder;
  const fs::path output = folder.path() / "d.dom";
  std::atomic<int> holders{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        OutputLock lock(output);
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(lock.path(), folder.path() / "d.dom.lock");
        EXPECT_TRUE(fs::exists(lock.path()));
        const int now = ++holders;
        if (now > most) most = now;
        OutputLock other(folder.path() / "e.dom");
        std::this_thread::yield();
        --holders;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(folder.listing(), "");
}

TEST(OutputLock, AFolderThatIsNotThereIsAnError) {
  ScratchFolder folder;
  EXPECT_THROW(OutputLock(folder.path() / "none" / "d.dom"), std::system_error);
}

// A folder that may not be written (as a shipped, compiled domain's): no
// lock, and nothing written.
TEST(OutputLock, AFolderThatMayNotBeWrittenTakesNoLock) {
  ScratchFolder folder;
  const fs::path locked = folder.folder("read-only");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "running with every permission";
  {
    OutputLock lock(locked / "d.dom");
    EXPECT_FALSE(lock.held());
  }
  EXPECT_EQ(folder.listing("read-only"), "");
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
}  // namespace compiler
}  // namespace zel
