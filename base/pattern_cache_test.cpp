#include "base/pattern_cache.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kav {
namespace {

// A pattern of its own for every number, as a formatted "pos" value filled
// from a document's text makes one.
std::string made(int i) { return "Nn" + std::to_string(i) + "(Adj)?"; }

// Patterns made while documents run, one for every distinct text, are held
// within the budget however many there are.
TEST(PatternCache, PatternsMadeWhileDocumentsRunAreBounded) {
  PatternCache patterns;
  const int asked = 3 * static_cast<int>(PatternCache::kRecentPatterns) + 17;
  for (int i = 0; i < asked; ++i) {
    const PatternCache::Entry entry = patterns.get(made(i));
    ASSERT_TRUE(entry.compiled()) << made(i);
    ASSERT_LE(patterns.size(), 2 * PatternCache::kRecentPatterns) << i;
  }
  EXPECT_GE(patterns.size(), PatternCache::kRecentPatterns);
}

// With a budget of two recent patterns per generation: which patterns stay,
// and what an answer is worth once its pattern is forgotten.
TEST(PatternCache, TheRulesOwnPatternsStayAndRecentOnesGo) {
  PatternCache patterns(2);
  // The rules' own patterns, asked for where the domain loads.
  EXPECT_FALSE(patterns.report("Det(Adj)*Nn"));
  EXPECT_TRUE(patterns.report("(a)\\1"));
  const PatternCache::Entry kept = patterns.get("Det(Adj)*Nn");
  const PatternCache::Entry early = patterns.get(made(0));

  for (int i = 1; i < 50; ++i) patterns.get(made(i));
  EXPECT_EQ(patterns.size(), 2u + 4u);
  // Own patterns are held, a refused one still marked reported.
  EXPECT_TRUE(patterns.reported("(a)\\1"));
  const PatternCache::Entry refused = patterns.get("(a)\\1");
  EXPECT_FALSE(refused.compiled());
  EXPECT_TRUE(refused.reported);
  EXPECT_FALSE(refused.error.empty());
  EXPECT_TRUE(patterns.get("Det(Adj)*Nn").regex.regex_match("DetAdjAdjNn"));
  EXPECT_TRUE(kept.regex.regex_match("DetNn"));
  EXPECT_EQ(patterns.size(), 2u + 4u);

  // An answer outlives its forgotten pattern.
  ASSERT_TRUE(early.compiled());
  EXPECT_TRUE(early.regex.regex_match("Nn0Adj"));
  EXPECT_FALSE(early.regex.regex_match("Nn1Adj"));

  // A recent refused pattern that turns out to be one of the rules' own is
  // kept for good and marked.
  EXPECT_FALSE(patterns.get("x{2000}").compiled());
  EXPECT_FALSE(patterns.reported("x{2000}"));
  EXPECT_TRUE(patterns.report("x{2000}"));
  for (int i = 200; i < 220; ++i) patterns.get(made(i));
  EXPECT_TRUE(patterns.reported("x{2000}"));
  EXPECT_TRUE(patterns.get("x{2000}").reported);
}

TEST(PatternCache, ABudgetOfNothingStillAnswers) {
  PatternCache patterns(0);
  EXPECT_TRUE(patterns.get("Nn").regex.regex_match("Nn"));
  EXPECT_FALSE(patterns.get("(?=x)").compiled());
  EXPECT_EQ(patterns.size(), 0u);
  EXPECT_TRUE(patterns.report("(?=x)"));
  EXPECT_EQ(patterns.size(), 1u);
}

// Threads that ask for more patterns than the budget holds, some shared,
// some their own, all get the right answers (and, under the sanitizers,
// never read a forgotten entry).
TEST(PatternCache, ThreadsAskAtOnce) {
  PatternCache patterns(8);
  patterns.report("Det(Adj)*Nn");
  std::vector<std::thread> threads;
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const int n = i % 3 == 0 ? i % 16 : 1000 * t + i;
        const PatternCache::Entry entry = patterns.get(made(n));
        if (!entry.compiled() || !entry.regex.regex_match("Nn" + std::to_string(n))) ++wrong[t];
        if (!patterns.get("Det(Adj)*Nn").regex.regex_match("DetAdjNn")) ++wrong[t];
        if (i % 50 == 0 && patterns.report(made(n))) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_LE(patterns.size(), 1u + 16u + 6u * 8u + 2u * 8u);
}

}  // namespace
}  // namespace kav
}  // namespace zel
