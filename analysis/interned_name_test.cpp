#include "analysis/interned_name.h"

#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

// Whether the table has the name now; a name that it has not comes while
// the probe holds it and goes again.
bool in_table(const std::string& name) {
  const size_t before = interned_name_count();
  InternedName probe(name);
  return interned_name_count() == before;
}

// Names kept by several threads at once come back as one copy each.
TEST(InternedName, OneCopyAcrossThreads) {
  std::vector<const NameEntry*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      for (int n = 0; n < 100; ++n) keep_name("t" + std::to_string(n));
      seen[i] = keep_name("shared-name");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const NameEntry* name : seen) {
    EXPECT_EQ(name, seen[0]);
    EXPECT_EQ(name->first, "shared-name");
    EXPECT_EQ(name->second, 0u);
  }
}

// A held name reads as its text, compares by its copy with another held
// name and by text with std::string, string views and C texts, either
// side, and takes a new name by assignment.
TEST(InternedName, ReadsComparesAndAssigns) {
  const std::string city = "City";
  InternedName a(city);
  InternedName b(std::string("Ci") + "ty");
  EXPECT_EQ(&a.str(), &b.str());
  const NameEntry* entry = hold_name(city);
  EXPECT_EQ(&a.str(), &entry->first);
  release_name(entry);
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
  EXPECT_EQ(b, InternedName::kept("Person"));
  std::ostringstream out;
  out << a << "/" << b;
  EXPECT_EQ(out.str(), "City/Person");
}

// A held name stays while any holder has it, copies and assigned names
// included, and leaves the table with its last holder.
TEST(InternedName, HeldNamesLeaveWithTheirLastHolder) {
  const size_t before = interned_name_count();
  {
    std::optional<InternedName> first(std::in_place, "held-only-here");
    EXPECT_EQ(interned_name_count(), before + 1);
    InternedName copy = *first;
    InternedName assigned("held-too");
    EXPECT_EQ(interned_name_count(), before + 2);
    assigned = copy;  // lets go of "held-too", its only holder
    EXPECT_EQ(interned_name_count(), before + 1);
    first.reset();
    EXPECT_EQ(copy, "held-only-here");
    EXPECT_EQ(&copy.str(), &assigned.str());
    EXPECT_EQ(interned_name_count(), before + 1);

    const NameEntry* raw = hold_name("held-only-here");
    EXPECT_EQ(raw, hold_name("held-only-here"));
    release_name(raw);
    release_name(raw);
    EXPECT_TRUE(in_table("held-only-here"));
  }
  EXPECT_EQ(interned_name_count(), before);
  EXPECT_FALSE(in_table("held-only-here"));
  EXPECT_FALSE(in_table("held-too"));
}

// A kept name stays for good, also one that was held before it was kept
// and whose holders all went after; holding a kept name counts nothing.
TEST(InternedName, KeptNamesStay) {
  const size_t before = interned_name_count();
  {
    InternedName held("held-then-kept");
    InternedName copy = held;
    EXPECT_EQ(keep_name("held-then-kept"), hold_name("held-then-kept"));
    InternedName later("held-then-kept");
    EXPECT_EQ(later, held);
  }
  EXPECT_EQ(interned_name_count(), before + 1);
  EXPECT_TRUE(in_table("held-then-kept"));
  {
    InternedName kept = InternedName::kept("kept-first");
    InternedName held("kept-first");
    EXPECT_EQ(kept, held);
  }
  EXPECT_EQ(interned_name_count(), before + 2);
  EXPECT_EQ(keep_name("kept-first")->first, "kept-first");
  EXPECT_EQ(intern_name("kept-first", NameLife::kHeld), keep_name("kept-first"));
}

// Threads hold, copy and let go of the same names and of names of their
// own, while one of the shared names is kept halfway: every name reads as
// itself throughout, and in the end only the kept one is left.
TEST(InternedName, HoldersOnManyThreads) {
  const size_t before = interned_name_count();
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      std::vector<InternedName> held;
      for (int round = 0; round < kRounds; ++round) {
        const std::string shared = "shared-" + std::to_string(round % 5);
        const std::string own = "own-" + std::to_string(t) + "-" + std::to_string(round);
        if (t == 0 && round == kRounds / 2) keep_name("shared-3");
        InternedName a(shared);
        InternedName b(own);
        held.push_back(a);
        held.push_back(b);
        if (held.size() > 6) held.erase(held.begin(), held.begin() + 2);
        InternedName c = held[held.size() / 2];
        c = a;
        if (a != shared || b != own || c != shared) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(interned_name_count(), before + 1);
  EXPECT_TRUE(in_table("shared-3"));
  EXPECT_FALSE(in_table("shared-2"));
  EXPECT_FALSE(in_table("own-7-399"));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
