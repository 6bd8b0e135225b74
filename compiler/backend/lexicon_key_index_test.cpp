/*
 * Checks the two literal extractors against a fixed table, then the index against the regex engine
 * on generated keys and patterns. The second test treats a regex match as the truth: a matching
 * key that is not a candidate fails it, while a surplus candidate is allowed.
 */
#include "compiler/backend/lexicon_key_index.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/regex.h"

namespace zel {
namespace compiler {
namespace {

TEST(LexiconKeyIndex, PrefixAndRequiredLiteralOfPatterns) {
  struct Case {
    const char* pattern;
    const char* prefix;
    const char* required;
  };
  // "ab*cdef" loses its "b" to the repetition, leaving prefix "a" and the longer run "cdef". In
  // the optional two-byte character case both bytes must go, not just the last.
  const Case cases[] = {
      {"New York.*", "New York", "New York"},
      {"Newa?rk", "New", "New"},
      {"New+ark", "New", "New"},
      {"ab*cdef", "a", "cdef"},
      {"Ne?w York", "N", "w York"},
      {".*city hall", "", "city hall"},
      {"[Cc]ity (hall|square)", "", "ity "},
      {"x{2,3}yz", "", "yz"},
      {"ab\\.cd", "ab", "ab"},
      {"(a|b)cdef(g|h)", "", "cdef"},
      {"abc|defg", "", ""},
      {"Caf\xC3\xA9? bar", "Caf", " bar"},
      {"Caf\xC3\xA9 bar", "Caf\xC3\xA9 bar", "Caf\xC3\xA9 bar"},
      {"^start$", "", "start"},
      {"[a-z]+", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(literal_prefix(c.pattern), c.prefix);
    EXPECT_EQ(required_literal(c.pattern), c.required);
  }
}

// Random keys and patterns over a small alphabet: the candidates are the
// keys in ascending order and include every key the pattern matches.
TEST(LexiconKeyIndex, CandidatesHoldEveryMatchingKey) {
  std::mt19937 random(58);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::multimap<std::string, int> entries;
  for (int i = 0; i < 3000; ++i) {
    std::string key;
    // Keys have two to nine characters from an alphabet of five, so short pattern pieces match
    // often.
    for (int n = 2 + pick(8); n > 0; --n) key += "abcd "[pick(5)];
    entries.emplace(key, i);
    if (i % 10 == 0) entries.emplace(key, -i);  // keys met twice
  }
  const char* const pieces[] = {"a", "b", "c", "d", " ", "ab", "cd", ".", ".*", "a?", "b*",
                                "c+", "[ab]", "(a|c)", "(bc)?", "d{1,2}", "\\w", "\\s"};
  LexiconKeyIndex index(entries);
  int matched = 0;
  for (int p = 0; p < 400; ++p) {
    std::string pattern;
    for (int n = 1 + pick(6); n > 0; --n) pattern += pieces[pick(sizeof pieces / sizeof *pieces)];
    // One pattern in seventeen gets a top-level alternative, for which both literals are empty and
    // the index must offer every key.
    if (p % 17 == 0) pattern += "|" + std::string(pieces[pick(5)]);
    SCOPED_TRACE(pattern);
    const Regex expression = kav_regex(pattern);
    const std::vector<const std::string*> candidates = index.candidates(pattern);
    // The strict comparison rejects duplicates as well as wrong order.
    for (size_t i = 1; i < candidates.size(); ++i) ASSERT_LT(*candidates[i - 1], *candidates[i]);
    // Both sequences ascend, so one forward pass with this position pairs them.
    size_t next = 0;
    for (auto it = entries.begin(); it != entries.end(); it = entries.upper_bound(it->first)) {
      while (next < candidates.size() && *candidates[next] < it->first) ++next;
      const bool candidate = next < candidates.size() && *candidates[next] == it->first;
      if (!expression.regex_match(it->first)) continue;
      ++matched;
      ASSERT_TRUE(candidate) << it->first;
    }
  }
  // Without this bound the test could pass with hardly a match tried.
  EXPECT_GT(matched, 1000);  // the patterns do match keys
}

}  // namespace
}  // namespace compiler
}  // namespace zel
