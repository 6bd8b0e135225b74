#include "analysis/interned_name.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

// Names interned by several threads at once come back as one copy each.
TEST(InternedName, OneCopyAcrossThreads) {
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      for (int n = 0; n < 100; ++n) intern_name("t" + std::to_string(n));
      seen[i] = intern_name("shared-name");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string* name : seen) {
    EXPECT_EQ(name, seen[0]);
    EXPECT_EQ(*name, "shared-name");
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
