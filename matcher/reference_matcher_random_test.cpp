// Random rules matched by the engine and by the reference matcher
// (reference_matcher_testutil.h), which must agree on every match of every
// rule in every sentence before the matches that overlap are settled.
//
// Each round writes a domain of lexicons and many random rules, compiles it
// once, and runs it over a few documents of random sentences made of the
// test language's words and the lexicons' phrases: every rule meets every
// sentence. The rules are drawn from every element of the rule language
// (literals, also of several words and with patterns and character
// classes, stems, parts of speech, properties, lengths, empty tokens,
// concept references with attribute tests and brackets, captures, groups
// with each operator, negations of tokens and concepts), in every
// position, with every repetition and gap. The generator is seeded, so a
// difference comes back on every run; its message names the rule and the
// sentence.
//
// Left out: the compound items c'...' and h'...' (the reference does not
// read compound parts); groups joined by %, %% or %%% have two or three
// members (some optional, negated or holding a gap) and no repetition but
// "?", which keeps the search of every order within bounds. Cases where the matcher kept as many results as its limit allows
// are not compared (a few in a hundred at most).

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/test_language_testutil.h"
#include "matcher/reference_comparison_testutil.h"

namespace zel {
namespace kavero {
namespace testing {
namespace {

// The concepts that rules refer to; lexicons make them. Some stand on the
// same words (City and Place), some inside others of the same name (York
// in New York) or of another (dog in big dog), some cross (Paris in Bank
// of Paris).
const char kLexicons[] = R"(lexicon:{ London, York } = City@(country="GB");
lexicon:{ Paris } = City@(country="FR");
lexicon:{ New York } = City@(country="US");
lexicon:{ New York City, London, Paris } = Place@(kind="town");
lexicon:{ Alice, Alice Smith, Mary } = Person@(gender="female");
lexicon:{ Bob, Smith } = Person@(gender="male");
lexicon:{ dog, dogs, big dog, cat } = Animal;
lexicon:{ big, small, very big } = Size;
lexicon:{ Northwind Bank, Bank of Paris } = Org;
)";

const char* const kConcepts[] = {"City", "Place", "Person", "Animal", "Size", "Org"};

const char* const kWords[] = {
    "the", "a", "big", "small", "very", "old", "red", "dog", "dogs", "cat", "man", "car",
    "house", "walked", "walks", "to", "from", "in", "and", "of", "New", "York", "City",
    "London", "Paris", "Alice", "Smith", "Bob", "Mary", "Bank", "Northwind", ",", "45",
    "quokka", "NASA", "was", "is", "happy", "book"};

const char* const kPhrases[] = {"New York City", "Alice Smith", "big dog", "very big dog",
                                "Bank of Paris", "New York", "the old man", "walked to London"};

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(engine_); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937 engine_;
};

// Writes one random rule body.
class RuleWriter {
 public:
  explicit RuleWriter(Random& random) : random_(random) {}

  std::string rule(const std::string& name) {
    name_ = name;
    return "rule:{ " + sequence(1 + random_.below(4), 0) + " } = " + name + ";";
  }

 private:
  // Elements with sequence operators between them; `gaps` false: side by
  // side only (a group's members: its one kind of operator joins them).
  std::string sequence(unsigned count, int depth, bool gaps = true) {
    std::string out;
    for (unsigned k = 0; k < count; ++k) {
      if (k > 0) {
        const unsigned pick = gaps ? random_.below(100) : 0;
        out += pick < 70 ? " " : pick < 80 ? " .. " : pick < 90 ? " ... " : " .? ";
      }
      out += element(depth);
    }
    return out;
  }

  std::string element(int depth) {
    const unsigned pick = random_.below(100);
    if (depth >= 2 || pick < 40) return token(true);
    if (pick < 60) return concept_reference(depth);
    if (pick < 70) return capture(depth);
    if (pick < 88) return group(depth);
    return negation();
  }

  std::string closure() {
    static const char* const kClosures[] = {"?", "*", "+", "{2}", "{1,2}", "{0,2}"};
    return random_.chance(30) ? random_.pick(kClosures) : "";
  }

  std::string token(bool repeated) {
    static const char* const kLiterals[] = {
        "the",   "big",   "dog",       "New",     "York",          "London",
        "Paris", ",",     "45",        "Smith",   "(big|small)",   "[Tt]he",
        "d.g",   "walk(ed|s)?", "[:upper:]([:lower:])+", "([:digit:])+", "Lo[mn]don",
        "[a-c]([a-z])*", "New York",  "very big", "big dog",      "(b)?ig"};
    static const char* const kStems[] = {"walk", "dog", "big", "be", "man", "book"};
    static const char* const kPos[] = {"Adj", "Nn",   "Nn-Pl", "Nn-Sg", "Prop", "Det",
                                       "V",   "V-Past", "Prep", "Punct", "Conj", "Adv"};
    static const char* const kProperties[] = {"init-cap", "all-cap", "guessed", "nf"};
    std::vector<std::string> items;
    const unsigned pick = random_.below(100);
    if (pick < 30) {
      items.push_back(std::string("\"") + random_.pick(kLiterals) + "\"");
    } else if (pick < 40) {
      items.push_back(std::string("'") + random_.pick(kStems) + "'");
    } else if (pick < 60) {
      items.push_back(random_.pick(kPos));
    } else if (pick < 70) {
      items.push_back(std::string("+") + random_.pick(kProperties));
    } else if (pick < 78) {
      const unsigned min = 1 + random_.below(5);
      items.push_back(random_.chance(50) ? "length(" + std::to_string(min) + ")"
                      : random_.chance(50)
                          ? "length(" + std::to_string(min) + "," + std::to_string(min + 2) + ")"
                          : "length(" + std::to_string(min) + ",)");
    } else if (pick < 88) {
      // Two tests of one word.
      const unsigned pair = random_.below(4);
      if (pair == 0) {
        items = {std::string("\"") + random_.pick(kLiterals) + "\"", random_.pick(kPos)};
      } else if (pair == 1) {
        items = {std::string("'") + random_.pick(kStems) + "'", random_.pick(kPos)};
      } else if (pair == 2) {
        items = {random_.pick(kPos), std::string("+") + random_.pick(kProperties)};
      } else {
        items = {"length(" + std::to_string(2 + random_.below(4)) + ",)", random_.pick(kPos)};
      }
    }
    std::string out;
    if (!items.empty() && random_.chance(15)) {
      // Without angle brackets: the items joined by commas, no blanks.
      for (size_t k = 0; k < items.size(); ++k) out += (k > 0 ? "," : "") + items[k];
    } else {
      out = "<";
      for (size_t k = 0; k < items.size(); ++k) out += (k > 0 ? ", " : "") + items[k];
      out += ">";
    }
    return repeated ? out + closure() : out;
  }

  std::string concept_reference(int depth) {
    std::string name = random_.pick(kConcepts);
    std::string out = name;
    if (random_.chance(25)) {
      if (name == "City") {
        out += random_.chance(50) ? R"(@(country="GB"))" : R"(@(country=/F./))";
      } else if (name == "Person") {
        out += random_.chance(50) ? R"(@(gender="female"))" : R"(@(gender=/m.*/))";
      } else if (name == "Place") {
        out += R"(@(kind="town"))";
      }
    }
    if (random_.chance(30)) {
      out += "[";
      if (random_.chance(30)) out += "^ ";
      out += sequence(1 + random_.below(2), depth + 1);
      if (random_.chance(30)) out += " ^";
      out += "]";
    }
    return out;
  }

  std::string capture(int depth) {
    static const char* const kNames[] = {"Ca", "Cb"};
    std::string name = random_.chance(20) ? name_ : random_.pick(kNames);
    std::string inside = sequence(1 + random_.below(3), depth + 1);
    std::string out = "{ " + inside + " } = " + name;
    if (random_.chance(20)) out += R"(@(note="x"))";
    return out;
  }

  std::string group(int depth) {
    static const char* const kJoins[] = {" | ", " | ", " % ", " %% ", " %%% "};
    unsigned members = 1 + random_.below(3);
    const bool alternation = members > 1 && random_.chance(80);
    const std::string join = alternation ? random_.pick(kJoins) : " ";
    // Members in any order, each in every place: two of them, repeated at
    // most once, keep the search within bounds.
    const bool unordered = join.find('%') != std::string::npos;
    if (unordered && random_.chance(50)) return unordered_group(depth, join);
    if (unordered) members = 2;
    std::vector<std::string> written;
    for (unsigned k = 0; k < members; ++k) {
      written.push_back(alternation ? member(depth) : element(depth + 1));
    }
    std::string out = "(";
    for (unsigned k = 0; k < members; ++k) out += (k > 0 ? join : "") + written[k];
    out += ")";
    if (unordered) return random_.chance(20) ? out + "?" : out;
    return out + closure();
  }

  // A member of an alternation or unordered group: a short sequence, at
  // times a group of its own with a gap inside (one kind of operator joins
  // the members of a group).
  std::string member(int depth) {
    if (random_.chance(20)) return "(" + sequence(2, depth + 1, true) + ")";
    return sequence(1 + random_.below(2), depth + 1, false);
  }

  // Members in any order: two or three, some of them optional, negated or
  // holding a gap.
  std::string unordered_group(int depth, const std::string& join) {
    const unsigned members = random_.chance(40) ? 3 : 2;
    std::string out = "(";
    for (unsigned k = 0; k < members; ++k) {
      const unsigned pick = random_.below(100);
      std::string written = pick < 15   ? negation()
                            : pick < 35 ? "(" + member(depth) + ")?"
                                        : member(depth);
      out += (k > 0 ? join : "") + written;
    }
    out += ")";
    return random_.chance(20) ? out + "?" : out;
  }

  std::string negation() {
    std::string out = "!(";
    const unsigned count = 1 + random_.below(2);
    for (unsigned k = 0; k < count; ++k) {
      if (k > 0) out += " ";
      out += random_.chance(50) ? token(false) : concept_reference(2);
    }
    return out + ")";
  }

  Random& random_;
  std::string name_;
};

// A sentence of random words and phrases, its first letter a capital so
// that the text splits into sentences at the stops between them.
std::string sentence(Random& random) {
  std::string out;
  const unsigned length = 4 + random.below(8);
  for (unsigned k = 0; k < length; ++k) {
    if (!out.empty()) out += " ";
    out += random.chance(20) ? random.pick(kPhrases) : random.pick(kWords);
  }
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

struct Round {
  uint32_t seed;
  unsigned rules;
  unsigned documents;
  unsigned sentences_per_document;
};

// At least 5,000 rule-and-sentence cases in all.
const Round kRounds[] = {
    {20260101, 150, 4, 6},
    {20260202, 150, 4, 6},
};

TEST(ReferenceMatcherRandom, EngineAndReferenceAgreeOnEveryMatch) {
  size_t compared = 0;
  size_t at_limit = 0;
  std::vector<std::string> differences;
  for (const Round& round : kRounds) {
    Random random(round.seed);
    RuleWriter writer(random);
    std::string source = kLexicons;
    for (unsigned k = 0; k < round.rules; ++k) source += writer.rule("R" + std::to_string(k)) + "\n";
    ReferenceComparison comparison(source,
                                   std::set<std::string>(std::begin(kConcepts), std::end(kConcepts)),
                                   zel::testing::test_language_folder());
    if (!comparison.error().empty()) {
      // Name the rules that do not compile on their own.
      std::string failing;
      std::istringstream lines(source);
      for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, "rule:") != 0) continue;
        ReferenceComparison alone(kLexicons + line + "\n", {}, zel::testing::test_language_folder());
        if (!alone.error().empty()) failing += line + "\n  " + alone.error() + "\n";
      }
      FAIL() << comparison.error() << "\n" << failing;
    }
    for (unsigned d = 0; d < round.documents; ++d) {
      std::string text;
      for (unsigned s = 0; s < round.sentences_per_document; ++s) {
        text += sentence(random);
        // The last sentence of a document may end without a stop.
        if (s + 1 < round.sentences_per_document || random.chance(50)) text += ".";
        text += " ";
      }
      const std::vector<ReferenceComparison::Case> cases = comparison.run(text);
      for (const ReferenceComparison::Case& c : cases) (c.at_limit ? at_limit : compared) += 1;
      for (const std::string& difference : ReferenceComparison::differences(cases)) {
        differences.push_back(difference);
      }
    }
  }
  RecordProperty("compared", static_cast<int>(compared));
  RecordProperty("at_limit", static_cast<int>(at_limit));
  EXPECT_GE(compared, 5000u);
  EXPECT_LT(at_limit, compared / 20);
  std::string report;
  for (const std::string& difference : differences) report += difference + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences:\n" << report;
}

}  // namespace
}  // namespace testing
}  // namespace kavero
}  // namespace zel
