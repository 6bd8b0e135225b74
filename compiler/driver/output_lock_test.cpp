#include "compiler/driver/output_lock.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log_capture_testutil.h"
#include "base/logging.h"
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

// Only a lock file of a compilation is taken and removed: one that a
// killed compilation left (the lock text, and no lock held) is taken over;
// anything else at the lock file's name is refused and kept as it was.
TEST(OutputLock, TakesOnlyALockFileOfACompilation) {
  ScratchFolder folder;
  folder.write("left.dom.lock", kLockText);
  {
    OutputLock lock(folder.path() / "left.dom");
    EXPECT_TRUE(lock.held());
  }
  EXPECT_EQ(folder.listing(), "");

  folder.write("text.dom.lock", "a user's notes\n");
  folder.write("empty.dom.lock", "");
  folder.write("longer.dom.lock", std::string(kLockText) + "x");
  ASSERT_EQ(mkfifo(folder.str("fifo.dom.lock").c_str(), 0600), 0);
  fs::create_symlink(folder.path() / "text.dom.lock", folder.path() / "link.dom.lock");
  fs::create_directory(folder.path() / "folder.dom.lock");
  const std::string listing = folder.listing();
  for (const char* name : {"text", "empty", "longer", "fifo", "link", "folder"}) {
    SCOPED_TRACE(name);
    const fs::path lock = folder.path() / (std::string(name) + ".dom.lock");
    try {
      OutputLock taken(folder.path() / (std::string(name) + ".dom"));
      ADD_FAILURE() << "taken";
    } catch (const LockRefused& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Refusing to write the compiled domain: the lock file [" +
                                                lock.string() + "] ",
                                            0),
                0u)
          << e.what();
    }
  }
  EXPECT_EQ(folder.listing(), listing);
  EXPECT_EQ(zel::testing::read_file(folder.path() / "text.dom.lock"), "a user's notes\n");
  EXPECT_TRUE(fs::is_fifo(folder.path() / "fifo.dom.lock"));
  EXPECT_TRUE(fs::is_symlink(folder.path() / "link.dom.lock"));
}

// A compilation whose lock another process holds (here one that took it
// and was stopped) says once, as a warning (what hosts show), that it
// waits and for which lock file; it goes on when the holder is gone.
TEST(OutputLock, AWaitingCompilationSaysSoOnce) {
  ScratchFolder folder;
  const fs::path output = folder.path() / "d.dom";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    OutputLock lock(output);
    const char byte = 'x';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(holder, SIGSTOP);

  zel::testing::LogCapture log;
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    OutputLock lock(output);
    taken = lock.held();
  });
  const std::string said = "WARNING Waiting for the lock " + (folder.path() / "d.dom.lock").string() +
                           ", held by another compilation of " + output.string();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!log.contains(wlog::kCompilerId, "Waiting for the lock") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken);
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  waiter.join();
  EXPECT_TRUE(taken);
  int times = 0;
  for (const std::string& line : log.lines(wlog::kCompilerId)) times += line == said ? 1 : 0;
  EXPECT_EQ(times, 1) << log.text(wlog::kCompilerId, 16);

  // A free lock is taken without a word.
  zel::testing::LogCapture free_lock;
  EXPECT_TRUE(OutputLock(output).held());
  EXPECT_FALSE(free_lock.contains(wlog::kCompilerId, "Waiting for the lock"))
      << free_lock.text(wlog::kCompilerId, 16);
}


// A file at the lock's name that is no lock file of a compilation is
// refused at once, naming it, also while another process holds a lock on
// it: nothing waits for a user's file. Without waiting, a real lock that
// another compilation holds is left to it.
TEST(OutputLock, AForeignFileThatIsHeldIsRefusedAtOnce) {
  ScratchFolder folder;
  const fs::path output = folder.path() / "d.dom";
  const fs::path lock = folder.write("d.dom.lock", "a user's file\n");
  const int held = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto taking = std::async(std::launch::async, [&]() -> std::string {
    try {
      OutputLock taken(output);
      return "taken";
    } catch (const LockRefused& e) {
      return e.what();
    }
  });
  const bool answered = taking.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  close(held);  // lets a compilation that waits go on, so the test ends
  EXPECT_TRUE(answered) << "it waited for a file that is no lock";
  EXPECT_EQ(taking.get(), "Refusing to write the compiled domain: the lock file [" + lock.string() +
                              "] exists and is not the lock file of a compilation; it is kept, "
                              "and nothing was written.");
  EXPECT_EQ(zel::testing::read_file(lock), "a user's file\n");

  fs::remove(lock);
  OutputLock holder(output);
  ASSERT_TRUE(holder.held());
  // Within one process a second flock on the file conflicts like another
  // process's.
  OutputLock without_waiting(output, false);
  EXPECT_FALSE(without_waiting.held());
  EXPECT_TRUE(fs::exists(lock));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
