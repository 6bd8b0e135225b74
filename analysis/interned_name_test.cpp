#include "analysis/interned_name.h"

#include <sstream>
#include <string>
#include <string_view>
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

// A held name reads as its text, compares by its kept copy with another
// held name and by text with std::string, string views and C texts, either
// side, and takes a new name by assignment.
TEST(InternedName, ReadsComparesAndAssigns) {
  const std::string city = "City";
  InternedName a(city);
  InternedName b(std::string("Ci") + "ty");
  EXPECT_EQ(&a.str(), intern_name(city));
  EXPECT_EQ(&a.str(), &b.str());
  const std::string& read = a;
  EXPECT_EQ(read, "City");

  struct Case {
    const char* other;
    bool equal;
  };
  const Case cases[] = {{"City", true}, {"Cite", false}, {"Cit", false},
                        {"City ", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    const std::string text = c.other;
    EXPECT_EQ(a == InternedName(text), c.equal);
    EXPECT_EQ(a != InternedName(text), !c.equal);
    EXPECT_EQ(a == text, c.equal);
    EXPECT_EQ(text == a, c.equal);
    EXPECT_EQ(a != text, !c.equal);
    EXPECT_EQ(text != a, !c.equal);
    EXPECT_EQ(a == c.other, c.equal);
    EXPECT_EQ(c.other == a, c.equal);
    EXPECT_EQ(a == std::string_view(text), c.equal);
  }

  b = std::string("Person");
  EXPECT_EQ(b, "Person");
  EXPECT_NE(a, b);
  EXPECT_EQ(&b.str(), intern_name("Person"));
  std::ostringstream out;
  out << a << "/" << b;
  EXPECT_EQ(out.str(), "City/Person");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
