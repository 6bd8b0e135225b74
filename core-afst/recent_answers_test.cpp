#include "core-afst/recent_answers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zel {
namespace afst {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Whether `word` is held, and with which answer.
std::vector<std::string> held(RecentAnswers& answers, const std::string& word) {
  std::vector<std::string> found;
  return answers.find(word, &found) ? found : std::vector<std::string>{"<none>"};
}

TEST(RecentAnswersTest, KeepsAnswersIncludingEmptyOnes) {
  RecentAnswers answers(4);
  EXPECT_THAT(held(answers, "walkign"), ElementsAre("<none>"));
  answers.add("walkign", {"walk+Vb-Prog", "walking+Nn-Sg"});
  answers.add("zuqua", {});
  EXPECT_THAT(held(answers, "walkign"), ElementsAre("walk+Vb-Prog", "walking+Nn-Sg"));
  EXPECT_THAT(held(answers, "zuqua"), IsEmpty());
  // A word stored already keeps its first answer.
  answers.add("zuqua", {"other"});
  EXPECT_THAT(held(answers, "zuqua"), IsEmpty());
  EXPECT_EQ(answers.size(), 2u);
}

TEST(RecentAnswersTest, HoldsAtMostTwoGenerationsAndKeepsWordsAskedAgain) {
  RecentAnswers answers(2);
  // Generations of two: {a, b} fills the newer one; c moves it to the
  // older one.
  answers.add("a", {"A"});
  answers.add("b", {"B"});
  answers.add("c", {"C"});
  EXPECT_EQ(answers.size(), 3u);
  // Asking for a moves it to the newer generation {c, a}.
  EXPECT_THAT(held(answers, "a"), ElementsAre("A"));
  // d makes {c, a} the older generation and forgets b.
  answers.add("d", {"D"});
  EXPECT_THAT(held(answers, "b"), ElementsAre("<none>"));
  EXPECT_THAT(held(answers, "a"), ElementsAre("A"));
  EXPECT_THAT(held(answers, "c"), ElementsAre("C"));
  EXPECT_THAT(held(answers, "d"), ElementsAre("D"));
  for (const char* word : {"e", "f", "g", "h", "i"}) {
    answers.add(word, {word});
    EXPECT_LE(answers.size(), 4u) << word;
  }
}

TEST(RecentAnswersTest, CapacityZeroKeepsNothing) {
  RecentAnswers answers(0);
  answers.add("a", {"A"});
  EXPECT_THAT(held(answers, "a"), ElementsAre("<none>"));
  EXPECT_EQ(answers.size(), 0u);
}

// The lookups of several documents share one: under the thread sanitizer
// their turns show no race, and every answer found is the one stored.
TEST(RecentAnswersTest, SharedByThreads) {
  RecentAnswers answers(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&answers, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string word = "w" + std::to_string((i * 7 + t) % 300);
        std::vector<std::string> found;
        if (answers.find(word, &found)) {
          EXPECT_THAT(found, ElementsAre(word + "+guess")) << word;
        } else {
          answers.add(word, {word + "+guess"});
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(answers.size(), 128u);
}

}  // namespace
}  // namespace afst
}  // namespace zel
