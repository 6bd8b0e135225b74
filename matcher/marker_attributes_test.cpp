#include "matcher/marker_attributes.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/concept_conditions.h"
#include "base/pattern_cache.h"
#include "base/rule_pattern.h"
#include "matcher/attribute_parser.h"

namespace zel {
namespace kavero {
namespace matcher {
namespace {

std::string printed(const Attributes& list) {
  std::ostringstream out;
  out << list;
  return out.str();
}

// A marker's reading gives the pairs the text reads to, in its order, each
// value reading as its text; it is read once, and every later request (of
// any thread) gets the same reading.
TEST(MarkerAttributes, AMarkerIsReadOnceToThePairsOfItsText) {
  struct Case {
    std::string text;
    bool shortest;
  };
  const std::vector<Case> cases = {
      {"@k=\"v\"", false},
      {"@pos=\"/Det|Adj/\";kind=\"x\";kind=\"y\"", false},
      {"@match=\"shortest\";b=\"1\"", true},
      {"@name=\"\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC\";a=\"\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MarkerAttributes markers(3);
    const MarkerReading* first = nullptr;
    std::vector<const MarkerReading*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] { seen[t] = &markers.get(2, c.text, nullptr); });
    }
    for (std::thread& thread : threads) thread.join();
    first = seen[0];
    for (const MarkerReading* reading : seen) EXPECT_EQ(reading, first);
    EXPECT_EQ(&markers.get(2, c.text, nullptr), first);
    EXPECT_EQ(markers.size(), 1u);
    EXPECT_EQ(first->text, c.text);
    EXPECT_EQ(first->shortest, c.shortest);
    const Attributes expected = parse_attributes(c.text);
    EXPECT_EQ(printed(first->pairs), printed(expected));
    ASSERT_EQ(first->pairs.size(), expected.size());
    auto want = expected.begin();
    for (const Attribute& pair : first->pairs) {
      EXPECT_EQ(pair.first, want->first);
      EXPECT_EQ(to_string(pair.second), to_string(want->second));
      ++want;
    }
  }
  MarkerAttributes markers(3);
  EXPECT_THROW(markers.get(3, "@k=\"v\"", nullptr), std::out_of_range);
  EXPECT_EQ(markers.size(), 0u);
}

// The concepts that carry a rule's value share it: a list that changes the
// value of one of them puts another in its place, and the others, and the
// reading, keep theirs.
TEST(MarkerAttributes, AListThatChangesASharedValueChangesItAlone) {
  MarkerAttributes markers(1);
  const MarkerReading& reading = markers.get(0, "@k=\"v\";pos=\"Nn\"", nullptr);
  Attributes one;
  Attributes other;
  one.add(reading.pairs);
  other.add(reading.pairs);
  // Adding the same text again changes nothing, whatever its form.
  EXPECT_EQ(one.add("k", "v"), 0u);
  one.remove_attribute("k", "v");
  EXPECT_EQ(one.add("k", "w"), 1u);
  EXPECT_EQ(printed(one), printed(parse_attributes("@k=\"w\";pos=\"Nn\"")));
  EXPECT_EQ(printed(other), printed(parse_attributes("@k=\"v\";pos=\"Nn\"")));
  EXPECT_EQ(printed(reading.pairs), printed(other));
}

// A pos value of a rule carries its test, which answers as its pattern
// does for every sequence, however many sequences it meets and however many
// threads ask; and a plain value names the sequence itself.
TEST(MarkerAttributes, APosValueCarriesATestThatAnswersAsItsPattern) {
  const std::string pattern = "(Det|Adj)*Nn(Prep Det Nn)?";
  const Regex reference = zel::kav::rule_regex("(Det|Adj)*Nn(PrepDetNn)?");
  // More sequences than a test remembers, with the matching ones spread.
  const std::vector<std::string> tags = {"Det", "Adj", "Nn", "Prep", "Vb"};
  std::vector<std::string> sequences = {""};
  for (size_t from = 0, length = 0; length < 3; ++length) {
    const size_t to = sequences.size();
    for (size_t i = from; i < to; ++i) {
      for (const std::string& tag : tags) sequences.push_back(sequences[i] + tag);
    }
    from = to;
  }
  sequences.push_back("NnPrepDetNn");
  ASSERT_GT(sequences.size(), 100u);
  zel::kav::PatternCache domain_patterns;
  // The pattern compiled for the test, or taken from a domain's patterns.
  for (zel::kav::PatternCache* patterns : {static_cast<zel::kav::PatternCache*>(nullptr),
                                           &domain_patterns}) {
    MarkerAttributes markers(1);
    const MarkerReading& reading = markers.get(0, "@pos=\"/" + pattern + "/\"", patterns);
    ASSERT_EQ(reading.pairs.size(), 1u);
    const auto* shared = boost::any_cast<AttributeSharedText>(&reading.pairs.begin()->second);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->pos_test(), nullptr);
    const PosTest& test = *shared->pos_test();
    std::vector<std::string> wrong(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
      threads.emplace_back([&, t] {
        // Each thread meets the sequences in its own order, twice.
        for (int round = 0; round < 2; ++round) {
          for (size_t i = 0; i < sequences.size(); ++i) {
            const std::string& sequence = sequences[(i * (t + 1) + t) % sequences.size()];
            if (test.passes(sequence, "C") != reference.regex_match(sequence)) {
              wrong[t] += sequence + " ";
            }
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& w : wrong) EXPECT_EQ(w, "");
  }
  MarkerAttributes markers(1);
  const PosTest* plain = boost::any_cast<AttributeSharedText>(
                             &markers.get(0, "@pos=\"Det Nn\"", nullptr).pairs.begin()->second)
                             ->pos_test();
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->passes("DetNn", "C"));
  EXPECT_FALSE(plain->passes("Nn", "C"));
}

}  // namespace
}  // namespace matcher
}  // namespace kavero
}  // namespace zel
