/*
 * Tests that SequenceBuilder hands its elements over in order and without copies, that it can be
 * used again afterwards, and that dropped elements are destroyed. Two helper types count what a
 * plain comparison of values cannot show: one its copies, the other its living objects. Both
 * counters are static, so the tests reset them or check that they return to zero. The last test
 * checks the arithmetic of huge_page_span on plain numbers, without touching memory at those
 * addresses.
 */
#include "compiler/parser/sequence_builder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel {
namespace compiler {
namespace {

// Counts its copies; its move may throw, as a rule node's does, so a
// standard vector would copy it when it grows.
struct Counted {
  explicit Counted(int value) : value(value) {}
  Counted(const Counted& other) : value(other.value) { ++copies; }
  // Leaves copies alone, so the counter shows when an element was copied instead of moved.
  Counted(Counted&& other) noexcept(false) : value(other.value) {}
  Counted& operator=(const Counted& other) {
    value = other.value;
    ++copies;
    return *this;
  }
  Counted& operator=(Counted&& other) noexcept(false) {
    value = other.value;
    return *this;
  }

  int value;
  static int copies;
};
int Counted::copies = 0;

TEST(SequenceBuilder, KeepsTheOrderAcrossBlocksAndAppendsAfterWhatIsThere) {
  constexpr std::size_t kBlock = SequenceBuilder<Counted>::kBlockSize;
  struct Case {
    std::size_t already;  // elements in the vector before
    std::size_t pushed;
  };
  // The sizes lie around the block limit of 128: 127 stays within one block, 128 fills it, 129
  // opens a second, and 391 needs four.
  const Case cases[] = {
      {0, 0}, {0, 1}, {0, kBlock - 1}, {0, kBlock}, {0, kBlock + 1}, {0, 3 * kBlock + 7},
      {2, 0}, {5, kBlock + 1},
      // Room enough in the vector already: nothing moves.
      {1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.already) + " + " + std::to_string(c.pushed));
    Counted::copies = 0;
    std::vector<Counted> sequence;
    // In the case with one element the capacity of 8 leaves room for the two pushed ones, so
    // move_into appends in place; the reserve for 5 elements leaves too little room for 129 more,
    // and a larger buffer is made.
    sequence.reserve(c.already == 1 ? 8 : c.already);
    // The earlier elements get -1, -2 and so on, which cannot be mistaken for the pushed values
    // counting up from 0.
    for (std::size_t i = 0; i < c.already; ++i) sequence.emplace_back(-static_cast<int>(i) - 1);
    SequenceBuilder<Counted> builder;
    for (std::size_t i = 0; i < c.pushed; ++i) {
      builder.push_back(Counted(static_cast<int>(i)));
      ASSERT_EQ(builder.size(), i + 1);
      ASSERT_EQ(builder[i].value, static_cast<int>(i));
      // Looks back at the first element after each push, to show that opening further blocks
      // leaves it in place.
      ASSERT_EQ(builder[0].value, 0);
    }
    builder.move_into(sequence);
    EXPECT_TRUE(builder.empty());
    ASSERT_EQ(sequence.size(), c.already + c.pushed);
    for (std::size_t i = 0; i < c.already; ++i) {
      EXPECT_EQ(sequence[i].value, -static_cast<int>(i) - 1);
    }
    for (std::size_t i = 0; i < c.pushed; ++i) {
      EXPECT_EQ(sequence[c.already + i].value, static_cast<int>(i));
    }
    EXPECT_EQ(Counted::copies, 0);
  }
}

TEST(SequenceBuilder, IsReusableAfterHandingOver) {
  // A unique_ptr cannot be copied, so this test compiles only while push_back and move_into move
  // their elements.
  SequenceBuilder<std::unique_ptr<int>> builder;
  std::vector<std::unique_ptr<int>> first;
  builder.push_back(std::make_unique<int>(1));
  builder.move_into(first);
  builder.push_back(std::make_unique<int>(2));
  builder.push_back(std::make_unique<int>(3));
  EXPECT_EQ(*builder[1], 3);
  std::vector<std::unique_ptr<int>> second;
  builder.move_into(second);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(*first[0], 1);
  EXPECT_EQ(*second[0], 2);
  EXPECT_EQ(*second[1], 3);
}

// Counts the objects alive.
struct Live {
  // Each constructor counts up and the destructor counts down, so a moved-from object still counts
  // until it is destroyed.
  explicit Live(int value) : value(value) { ++alive; }
  Live(const Live& other) : value(other.value) { ++alive; }
  Live(Live&& other) noexcept : value(other.value) { ++alive; }
  Live& operator=(const Live&) = default;
  Live& operator=(Live&&) = default;
  ~Live() { --alive; }

  int value;
  static int alive;
};
int Live::alive = 0;

TEST(SequenceBuilder, ABuilderDroppedWithElementsEndsThemAndTheNextStartsEmpty) {
  // As when a rule fails after collecting part of its sequence; the blocks
  // the thread keeps for later builders come back empty.
  for (std::size_t count : {std::size_t{1}, 2 * SequenceBuilder<Live>::kBlockSize + 3}) {
    SCOPED_TRACE(count);
    {
      SequenceBuilder<Live> dropped;
      for (std::size_t i = 0; i < count; ++i) dropped.push_back(Live(1));
      // The temporary passed to push_back is gone by the end of its statement, so only the stored
      // elements count: 1, or 259 spread over three blocks.
      EXPECT_EQ(Live::alive, static_cast<int>(count));
    }
    // The destructor must clear the blocks before it keeps them as spares; otherwise these
    // elements would live on and turn up in the next builder.
    EXPECT_EQ(Live::alive, 0);
    SequenceBuilder<Live> next;
    EXPECT_TRUE(next.empty());
    for (std::size_t i = 0; i < count; ++i) next.push_back(Live(static_cast<int>(i)));
    std::vector<Live> sequence;
    next.move_into(sequence);
    ASSERT_EQ(sequence.size(), count);
    EXPECT_EQ(sequence.back().value, static_cast<int>(count) - 1);
    // The moved-from elements left in the blocks have been destroyed by move_into, so only those
    // in the vector count.
    EXPECT_EQ(Live::alive, static_cast<int>(count));
  }
  EXPECT_EQ(Live::alive, 0);
}

TEST(SequenceBuilder, HugePageSpanIsTheWholeHugePagesInside) {
  constexpr std::uintptr_t kMiB = std::uintptr_t{1} << 20;
  struct Case {
    std::uintptr_t start;
    std::size_t bytes;
    std::uintptr_t first;
    std::uintptr_t last;  // first == last: none
  };
  // The start is rounded up and the end down to multiples of 2 MiB. From 2 MiB + 16, a length of 6
  // MiB - 16 ends exactly at 8 MiB and keeps the page before it, while one byte less moves the end
  // down to 6 MiB. From 16, even 3 MiB hold no whole page, since the range ends before 4 MiB.
  const Case cases[] = {
      {0, 4 * kMiB, 0, 4 * kMiB},
      {2 * kMiB, 2 * kMiB, 2 * kMiB, 4 * kMiB},
      {2 * kMiB + 16, 6 * kMiB, 4 * kMiB, 8 * kMiB},
      {2 * kMiB + 16, 6 * kMiB - 16, 4 * kMiB, 8 * kMiB},
      {2 * kMiB + 16, 6 * kMiB - 17, 4 * kMiB, 6 * kMiB},
      {16, 2 * kMiB, 2 * kMiB, 2 * kMiB},
      {16, 3 * kMiB, 2 * kMiB, 2 * kMiB},
      {2 * kMiB - 1, 2 * kMiB + 1, 2 * kMiB, 4 * kMiB},
      {4 * kMiB, 0, 4 * kMiB, 4 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.bytes));
    const PageSpan span = huge_page_span(c.start, c.bytes);
    EXPECT_EQ(span.first, c.first);
    EXPECT_EQ(span.last, c.last);
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
