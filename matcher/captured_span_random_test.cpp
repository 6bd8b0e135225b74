// Captures never change what a rule matches: random rules run once with
// their captures and once with each capture written as a plain group
// around the same elements, over the same random sentences, and the
// concepts of the rules' own names must be the same both ways. The rules
// are sequences of a few elements (literals, any word, alternatives and
// groups, optional and repeated) joined by gaps of every kind ("..",
// "...", "<>*", "<>{0,2}") or by nothing, with one to three captures, nested
// or side by side, over runs of those elements: captures that may match
// nothing, beside gaps and repetitions that could take the same words,
// are the shapes where a match's captures could choose its span. The
// captured rules are also held against the reference matcher
// (reference_comparison_testutil.h), on every match and on the captures
// each match keeps.
//
// The generator is seeded; a difference names the seed, the rule and the
// sentence.

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/test_language_testutil.h"
#include "matcher/reference_comparison_testutil.h"

namespace zel {
namespace kavero {
namespace testing {
namespace {

const char* const kWords[] = {"a", "b", "c", "d"};

class Draw {
 public:
  explicit Draw(uint32_t seed) : engine_(seed) {}
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(engine_); }
  unsigned between(unsigned low, unsigned high) { return low + below(high - low + 1); }
  bool chance(unsigned percent) { return below(100) < percent; }

  std::string literal() { return std::string("<\"") + kWords[below(4)] + "\">"; }

  // An element, a group of elements at most two deep, with a repetition now
  // and then.
  std::string element(int depth) {
    const unsigned pick = below(100);
    std::string out;
    if (pick < 45 || depth >= 2) {
      out = literal();
    } else if (pick < 55) {
      out = "<>";
    } else if (pick < 75) {
      out = "(" + sequence(depth + 1, between(1, 2)) + " | " + sequence(depth + 1, between(1, 2)) +
            ")";
    } else {
      out = "(" + sequence(depth + 1, 2) + ")";
    }
    const unsigned repetition = below(100);
    if (repetition < 12) {
      out += "?";
    } else if (repetition < 20) {
      out += "+";
    } else if (repetition < 26) {
      out += "*";
    } else if (repetition < 30) {
      out += "{0,2}";
    }
    return out;
  }

  std::string sequence(int depth, unsigned count) {
    std::string out;
    for (unsigned k = 0; k < count; ++k) out += (k > 0 ? " " : "") + element(depth);
    return out;
  }

  std::string gap() {
    const unsigned pick = below(100);
    return pick < 45 ? " " : pick < 65 ? " .. " : pick < 85 ? " ... " : pick < 92 ? " <>* " : " <>{0,2} ";
  }

 private:
  std::mt19937 engine_;
};

// A rule of 2 to 4 elements and its captures: runs [first, last] of the
// elements, each pair nested or apart.
struct DrawnRule {
  std::vector<std::string> elements;
  std::vector<std::string> gaps;  // gaps[k] stands before elements[k + 1]
  std::vector<std::pair<size_t, size_t>> captures;

  // The rule's text; with `captured` false each capture is a plain group.
  std::string text(const std::string& name, bool captured) const {
    std::string out = "rule:{ ";
    for (size_t k = 0; k < elements.size(); ++k) {
      if (k > 0) out += gaps[k - 1];
      // The wider of two captures that begin here opens first.
      for (size_t last = elements.size(); last-- > k;) {
        for (const auto& capture : captures) {
          if (capture.first == k && capture.second == last) out += captured ? "{ " : "( ";
        }
      }
      out += elements[k];
      for (size_t first = k + 1; first-- > 0;) {
        for (size_t c = 0; c < captures.size(); ++c) {
          if (captures[c].first != first || captures[c].second != k) continue;
          out += captured ? " } = " + name + "c" + std::to_string(c) : std::string(" )");
        }
      }
    }
    return out + " } = " + name + ";";
  }
};

DrawnRule draw_rule(Draw& draw) {
  DrawnRule rule;
  const unsigned count = draw.between(2, 4);
  for (unsigned k = 0; k < count; ++k) {
    rule.elements.push_back(draw.element(1));
    if (k > 0) rule.gaps.push_back(draw.gap());
  }
  const unsigned captures = draw.between(1, 3);
  for (unsigned c = 0; c < captures; ++c) {
    const size_t first = draw.below(count);
    const size_t last = first + draw.below(static_cast<unsigned>(count - first));
    bool fits = true;
    for (const auto& [a, b] : rule.captures) {
      const bool apart = b < first || last < a;
      const bool nested = (a <= first && last <= b) || (first <= a && b <= last);
      if (!(apart || nested) || (a == first && b == last)) fits = false;
    }
    if (fits) rule.captures.push_back({first, last});
  }
  return rule;
}

constexpr unsigned kRules = 20;
constexpr unsigned kSentences = 15;
// The seeds CI runs.
const uint32_t kSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(CapturedSpanRandom, CapturesNeverChangeTheConceptsOfTheirRules) {
  std::vector<std::string> differences;
  size_t compared = 0;
  size_t made = 0;
  for (uint32_t seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Draw draw(seed);
    std::string captured;
    std::string plain;
    for (unsigned r = 0; r < kRules; ++r) {
      const DrawnRule rule = draw_rule(draw);
      const std::string name = "Rr" + std::to_string(r);
      captured += rule.text(name, true) + "\n";
      plain += rule.text(name, false) + "\n";
    }
    std::string text;
    for (unsigned s = 0; s < kSentences; ++s) {
      const unsigned length = draw.between(3, 12);
      for (unsigned k = 0; k < length; ++k) text += std::string(kWords[draw.below(4)]) + " ";
      text += ".\n";
    }
    ReferenceComparison with(captured, {}, zel::testing::test_language_folder());
    ReferenceComparison without(plain, {}, zel::testing::test_language_folder());
    ASSERT_EQ(with.error(), "") << captured;
    ASSERT_EQ(without.error(), "") << plain;
    const std::vector<ReferenceComparison::Case> cases = with.run(text);
    const std::vector<ReferenceComparison::Case> plain_cases = without.run(text);
    ASSERT_EQ(cases.size(), plain_cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
      const ReferenceComparison::Case& c = cases[k];
      const ReferenceComparison::Case& p = plain_cases[k];
      ASSERT_EQ(c.sentence, p.sentence);
      if (c.at_limit || p.at_limit) continue;
      ++compared;
      if (!p.engine_concepts.empty()) ++made;
      if (c.engine_concepts == p.engine_concepts) continue;
      std::string with_text;
      std::string without_text;
      for (const std::string& concept_text : c.engine_concepts) with_text += " " + concept_text;
      for (const std::string& concept_text : p.engine_concepts) without_text += " " + concept_text;
      differences.push_back("seed " + std::to_string(seed) + ": " + c.rule + " over \"" +
                            c.sentence + "\"\n  with captures:" + with_text +
                            "\n  without:" + without_text);
    }
    for (const std::string& difference : ReferenceComparison::differences(cases)) {
      differences.push_back("seed " + std::to_string(seed) + " (reference): " + difference);
    }
  }
  std::printf("%zu cases compared, %zu with a concept\n", compared, made);
  EXPECT_GE(compared, 2000u);
  EXPECT_GE(made * 100, compared * 30) << made << " of " << compared << " cases make a concept";
  std::string report;
  for (const std::string& difference : differences) report += difference + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences:\n" << report;
}

// A first capture around an optional part that matched nothing, then a
// gap, then a second capture: the match begins with the second capture's
// word (or with the word before the first capture), the first capture is
// left out of it, and the match keeps the captures the guide says. Every
// optional part (a literal, any word, a sequence, a repetition), every gap
// (nearest, of words, shortest, any words, the gaps of "%%" and "%%%"),
// with and without a word before the first capture, over drawn sentences
// of the words they name.
TEST(CapturedSpanRandom, AnAbsentFirstOptionalCaptureBeforeAGap) {
  const char* const kOptional[] = {R"(<"x">?)", "<>?", R"((<"x"> <"red">)?)", R"(<"x">*)",
                                   R"(<"red">{0,2})"};
  const char* const kLead[] = {"", R"(<"blue"> )"};
  const std::string kSecond = R"({ <"car"> } = Cb)";
  std::string source;
  unsigned count = 0;
  for (const char* optional : kOptional) {
    const std::string first = std::string("{ ") + optional + " } = Ca";
    for (const char* lead : kLead) {
      for (const char* gap : {" .. ", " ... ", " .? ", " <>* ", " "}) {
        source += "rule:{ " + std::string(lead) + first + gap + kSecond + " } = Rr" +
                  std::to_string(count++) + ";\n";
      }
      for (const char* join : {" %% ", " %%% ", " % "}) {
        source += "rule:{ " + std::string(lead) + "(" + first + join + kSecond + ") } = Rr" +
                  std::to_string(count++) + ";\n";
      }
    }
  }
  const char* const kText[] = {"x", "red", "car", "blue"};
  std::mt19937 random(116);
  std::string text;
  for (unsigned s = 0; s < 30; ++s) {
    const unsigned length = 3 + random() % 12;
    for (unsigned k = 0; k < length; ++k) text += std::string(kText[random() % 4]) + " ";
    text += ".\n";
  }
  ReferenceComparison comparison(source, {}, zel::testing::test_language_folder());
  ASSERT_EQ(comparison.error(), "") << source;
  const std::vector<ReferenceComparison::Case> cases = comparison.run(text);
  size_t absent = 0;
  for (const ReferenceComparison::Case& c : cases) {
    for (const std::string& kept : c.reference_kept) {
      absent += kept.find("Ca[") == std::string::npos && kept.find("Cb[") != std::string::npos;
    }
  }
  // The shape is met: many kept matches hold the second capture only.
  EXPECT_GE(absent, 100u);
  std::string report;
  for (const std::string& difference : ReferenceComparison::differences(cases)) {
    report += difference + "\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
}  // namespace testing
}  // namespace kavero
}  // namespace zel
