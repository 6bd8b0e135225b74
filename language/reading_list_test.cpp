#include "language/reading_list.h"

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace {

static_assert(sizeof(ReadingList) == sizeof(MorphData) + sizeof(void*),
              "the first reading and one word");
static_assert(std::is_same_v<std::iterator_traits<ReadingList::iterator>::iterator_category,
                             std::random_access_iterator_tag>);

std::string show(const MorphData& reading) {
  std::string text = reading.stem + "+" + reading.pos() + "/" + std::to_string(reading.weight);
  for (const std::string& property : reading.properties) text += "|" + property;
  for (const MorphData& component : reading.components) text += "[" + show(component) + "]";
  return text;
}

template <typename List>
std::vector<std::string> show_all(const List& list) {
  std::vector<std::string> shown;
  for (const MorphData& reading : list) shown.push_back(show(reading));
  return shown;
}

MorphData make_reading(std::mt19937& random, int serial) {
  static const char* const kTags[] = {"Nn-Sg", "V-Pres", "NotATag", "Adj"};
  MorphData reading(kTags[random() % 4], "stem" + std::to_string(serial), serial * 0.5);
  if (random() % 3 == 0) reading.properties.push_back("p" + std::to_string(serial));
  if (random() % 4 == 0) reading.components.emplace_back("Nn-Sg", "part", 1.0);
  return reading;
}

// Every operation the code uses, in random order, run on a ReadingList
// and on a std::vector alongside; the two must hold the same readings in the
// same order after each step. Lists of one, two and many readings pass
// through the first reading's room, the array and its growth, and ASan
// sees every reading that is used after it moved or was destroyed.
TEST(ReadingList, BehavesAsASequenceOfReadings) {
  std::mt19937 random(7);
  int serial = 0;
  for (int round = 0; round < 40; ++round) {
    ReadingList list;
    std::vector<MorphData> expected;
    for (int step = 0; step < 200; ++step) {
      const size_t size = expected.size();
      const unsigned op = random() % 13;
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step) +
                   " op " + std::to_string(op));
      switch (op) {
        case 0:
        case 1: {
          MorphData reading = make_reading(random, ++serial);
          expected.push_back(reading);
          EXPECT_EQ(show(list.emplace_back(reading)), show(reading));
          break;
        }
        case 2:
          if (size > 0) {
            // An argument that is a reading of the list itself, also while
            // the array grows.
            const size_t at = random() % size;
            expected.push_back(MorphData(expected[at]));
            list.push_back(list[at]);
          }
          break;
        case 3:
          if (size > 0) {
            const size_t at = random() % size;
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
            auto next = list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_EQ(next.index(), at);
          }
          break;
        case 4:
          if (size > 0) {
            const size_t from = random() % size;
            const size_t to = from + random() % (size - from + 1);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(from),
                           expected.begin() + static_cast<std::ptrdiff_t>(to));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(from),
                       list.begin() + static_cast<std::ptrdiff_t>(to));
          }
          break;
        case 5: {
          const std::string parity = std::to_string(random() % 2);
          auto odd = [&](const MorphData& r) {
            return r.stem.back() % 2 == parity[0] % 2;
          };
          std::vector<std::string> seen;
          expected.erase(std::remove_if(expected.begin(), expected.end(), odd), expected.end());
          list.remove_if([&](const MorphData& r) {
            seen.push_back(r.stem);
            return odd(r);
          });
          EXPECT_EQ(seen.size(), size) << "the predicate sees each reading once";
          break;
        }
        case 6: {
          // Made in place from the reading's own arguments.
          const std::string stem = "made" + std::to_string(++serial);
          expected.emplace_back("V-Pres", stem, 0.25);
          EXPECT_EQ(list.emplace_back("V-Pres", stem, 0.25).stem, stem);
          break;
        }
        case 7:
          if (random() % 4 == 0) {
            expected.clear();
            list.clear();
          }
          break;
        case 8: {
          ReadingList copy(list);
          EXPECT_EQ(show_all(copy), show_all(expected));
          ReadingList other;
          other.push_back(make_reading(random, ++serial));
          other = copy;
          list = other;
          other = std::move(copy);
          EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from list is empty
          list = std::move(other);
          break;
        }
        case 9: {
          ReadingList other;
          std::vector<MorphData> other_expected;
          for (unsigned n = random() % 4; n > 0; --n) {
            other_expected.push_back(make_reading(random, ++serial));
            other.push_back(other_expected.back());
          }
          list.swap(other);
          std::swap(expected, other_expected);
          EXPECT_EQ(show_all(other), show_all(other_expected));
          break;
        }
        case 10: {
          std::vector<MorphData> source;
          for (unsigned n = random() % 4; n > 0; --n) source.push_back(make_reading(random, ++serial));
          list.assign(source.begin(), source.end());
          expected = source;
          break;
        }
        case 11:
          if (size > 0) {
            expected.pop_back();
            list.pop_back();
          }
          break;
        case 12:
          if (size > 0) {
            list.front().stem = list.front().stem + "x";
            list.back().weight += 1;
            expected.front().stem = expected.front().stem + "x";
            expected.back().weight += 1;
          }
          break;
      }
      ASSERT_EQ(show_all(list), show_all(expected));
      ASSERT_EQ(list.size(), expected.size());
      ASSERT_EQ(list.empty(), expected.empty());
      ASSERT_EQ(static_cast<size_t>(std::distance(list.begin(), list.end())), expected.size());
    }
  }
}

// The loops of the tagger and the disambiguation erase while they walk: the
// position erase() returns names the reading that followed, and a position
// before the erased ones keeps naming its reading.
TEST(ReadingList, ErasingWhileWalking) {
  ReadingList list;
  for (const char* stem : {"a", "b", "c", "d", "e"}) list.emplace_back("Nn-Sg", stem, 1.0);
  auto keep = list.begin() + 1;
  for (auto it = std::next(keep); it != list.end();) {
    it = it->stem == "c" || it->stem == "e" ? list.erase(it) : std::next(it);
  }
  EXPECT_EQ(keep->stem, "b");
  std::vector<std::string> stems;
  for (const MorphData& reading : list) stems.push_back(reading.stem);
  EXPECT_EQ(stems, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(std::prev(list.end())->stem, "d");
}

// The first reading never moves while readings are added behind it, so a
// reference to it survives the array's growth.
TEST(ReadingList, FirstReadingStaysInPlace) {
  ReadingList list;
  MorphData& first = list.emplace_back("Nn-Sg", "first", 1.0);
  for (int i = 0; i < 20; ++i) list.emplace_back("V-Pres", "more" + std::to_string(i), 0.1);
  EXPECT_EQ(&first, &list.front());
  EXPECT_EQ(first.stem, "first");
  EXPECT_EQ(list.back().stem, "more19");
  EXPECT_EQ(list.size(), 21u);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
