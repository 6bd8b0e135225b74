// Random rules matched by the engine and by the reference matcher
// (reference_matcher_testutil.h), which must agree on every match of every
// rule in every sentence before the matches that overlap are settled.
//
// Each round writes a domain of lexicons and many random rules, compiles it
// once, and runs it over a few documents of random sentences made of the
// test language's words and the lexicons' phrases: every rule meets every
// sentence. The rules are drawn from every element of the rule language
// (literals and stems, also of several words and with patterns and
// character classes, parts of speech, properties, lengths, empty tokens,
// concept references with attribute tests and brackets, captures, groups
// with each operator, negations of tokens and concepts), in every
// position, with every repetition and gap. Some concepts the rules read are
// made by other rules of the domain: in the same group, before or after
// the rules that read them or on one line with one of them, in a group
// that runs before and in one that runs after (the reference runs the
// groups in passes as the guide says, see reference_comparison_testutil.h).
// The generator is seeded, so a difference comes back on every run; its
// message names the seed, the rule and the sentence.
//
// Left out: the compound items c'...' and h'...' (the reference does not
// read compound parts); groups joined by %, %% or %%% have two or three
// members (some optional, negated or holding a gap) and no repetition but
// "?", which keeps the search of every order within bounds. Cases where the
// matcher kept as many results as its limit allows are not compared (a few
// in a hundred at most), nor cases whose reference search reached its
// budget (one in a hundred at most).

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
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

// The concepts that rules make for other rules: each by one rule that
// matches one word at a time (so that no two of its concepts overlap),
// drawn into the group of the rules that read it, before or after them or
// on one line with one of them, or into a group that runs before them
// ("grammar") or after them ("zones").
const char* const kMade[] = {"Town", "Word", "Mark"};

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
    // The attributes of the rule's concept, also given to its captures of
    // its own name (two concepts of one name over the same words are one).
    static const char* const kAttributes[] = {R"(@(kind="a"))", R"(@(kind="b", size="big"))"};
    attributes_ = random_.chance(30) ? random_.pick(kAttributes) : "";
    // One to three elements, most often one: a rule of many elements
    // rarely finds them all in a sentence.
    const unsigned pick = random_.below(100);
    const unsigned count = pick < 55 ? 1 : pick < 90 ? 2 : 3;
    std::string body = sequence(count, 0);
    if (body.find(".?") != std::string::npos) {
      // A ".?" makes the concept of the capture around it a shortest match:
      // captures of the rule's own name would make concepts of that name
      // with and without match="shortest".
      const std::string own = "} = " + name + attributes_;
      for (size_t at = body.find(own); at != std::string::npos; at = body.find(own, at)) {
        const size_t after = at + own.size();
        if (after < body.size() && std::isdigit(static_cast<unsigned char>(body[after]))) {
          at = after;
          continue;
        }
        body.replace(at, own.size(), "} = Cb");
      }
    }
    return "rule:{ " + body + " } = " + name + attributes_ + ";";
  }

  // A rule that makes `name` of one word.
  std::string one_word_rule(const std::string& name) {
    static const char* const kTests[] = {
        "<\"Paris\">", "<\"dog\">",   "<\"(big|small)\">", "<\"[:upper:]([:lower:])+\">",
        "<Nn>",        "<Adj>",       "<Prop>",            "<'walk'>",
        "<+init-cap>", "<Det, \"the\">", "<length(1,3)>",  "<V>"};
    std::string out = "rule:{ " + std::string(random_.pick(kTests)) + " } = " + name;
    if (random_.chance(50)) out += R"(@(made="rule"))";
    return out + ";";
  }

  // The rules of a round, R0 to R<count - 1> and one rule for each made
  // concept, one or two on a line.
  std::string rules(unsigned count) {
    std::vector<std::string> plain;
    for (unsigned k = 0; k < count; ++k) plain.push_back(rule("R" + std::to_string(k)));
    std::string before;
    std::string after;
    for (const char* made : kMade) {
      const std::string maker = one_word_rule(made);
      const unsigned place = random_.below(4);
      if (place == 0) {
        before += "namespace grammar {\n" + maker + "\n}\n";
      } else if (place == 1) {
        after += "namespace zones {\n" + maker + "\n}\n";
      } else {
        plain.insert(plain.begin() + random_.below(static_cast<unsigned>(plain.size()) + 1), maker);
      }
    }
    std::string out = before;
    for (size_t k = 0; k < plain.size(); ++k) {
      out += plain[k];
      // Now and then two rules on one line: they run in their order there.
      out += k + 1 < plain.size() && random_.chance(10) ? " " : "\n";
    }
    return out + after;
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
    if (depth >= 2 || pick < 45) return token(true);
    if (pick < 65) return concept_reference(depth);
    if (pick < 75) return capture(depth);
    if (pick < 90) return group(depth);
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
    static const char* const kStems[] = {"walk", "dog", "big",     "be",
                                         "man",  "book", "walk to", "big dog"};
    // The common families more often than the rare tags.
    static const char* const kPos[] = {"Adj", "Nn",     "Nn-Pl", "Nn-Sg", "Prop", "Det",
                                       "V",   "V-Past", "Prep",  "Punct", "Conj", "Adv",
                                       "Nn",  "Adj",    "Prop",  "Det",   "Prep"};
    static const char* const kProperties[] = {"init-cap", "all-cap", "guessed", "nf"};
    std::vector<std::string> items;
    const unsigned pick = random_.below(100);
    if (pick < 25) {
      items.push_back(std::string("\"") + random_.pick(kLiterals) + "\"");
    } else if (pick < 40) {
      items.push_back(std::string("'") + random_.pick(kStems) + "'");
    } else if (pick < 65) {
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
    std::string name = random_.chance(25) ? random_.pick(kMade) : random_.pick(kConcepts);
    std::string out = name;
    if (random_.chance(25) && name != "City" && name != "Person" && name != "Place") {
      bool made = false;
      for (const char* m : kMade) made = made || name == m;
      if (made) out += random_.chance(50) ? R"(@(made="rule"))" : R"(@(made=/r.*/))";
    }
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
    if (name == name_) {
      out += attributes_;
    } else if (random_.chance(20)) {
      out += R"(@(note="x"))";
    }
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
  std::string attributes_;
};

// A sentence of random words and phrases, its first letter a capital so
// that the text splits into sentences at the stops between them.
std::string sentence(Random& random) {
  std::string out;
  // Most words are those the drawn literals, stems and lexicons name, so
  // that most rules find a match in most sentences.
  static const char* const kCore[] = {"the", "big", "dog",   "London", "Paris", "walked",
                                      "to",  "New", "York",  "Smith",  ",",     "Alice"};
  const unsigned length = 5 + random.below(7);
  for (unsigned k = 0; k < length; ++k) {
    if (!out.empty()) out += " ";
    const unsigned pick = random.below(100);
    out += pick < 20 ? random.pick(kPhrases) : pick < 75 ? random.pick(kCore) : random.pick(kWords);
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

// The rounds CI runs: many small ones rather than few big ones, so that
// more seeds (more domains, more lexicon layouts) are tried in the same
// time.
const Round kRounds[] = {
    {20260101, 50, 4, 6}, {20260202, 50, 4, 6}, {20260303, 50, 4, 6},
    {20260404, 50, 4, 6}, {20260505, 50, 4, 6}, {7, 50, 4, 6},
};

// The steps one case's reference search may take. The backtracking over
// orders and gaps is exponential in the sentence's length for some drawn
// rules; such a case is counted and left out, and no more than one case
// in a hundred may be.
constexpr size_t kSearchBudget = 200000;

// The seeds of KAVERO_REFERENCE_SEEDS ("5", "1-40", "3,8-10"), each a
// round of the size of the first fixed one; the fixed rounds when it is
// not set. A way to try other seeds by hand:
//   KAVERO_REFERENCE_SEEDS=1-40 ./matcher_tests --gtest_filter=ReferenceMatcherRandom.*
std::vector<Round> rounds() {
  const char* seeds = std::getenv("KAVERO_REFERENCE_SEEDS");
  if (seeds == nullptr || *seeds == '\0') return {std::begin(kRounds), std::end(kRounds)};
  std::vector<Round> out;
  std::istringstream list(seeds);
  for (std::string part; std::getline(list, part, ',');) {
    const size_t dash = part.find('-');
    const uint32_t first = static_cast<uint32_t>(std::stoul(part.substr(0, dash)));
    const uint32_t last =
        dash == std::string::npos ? first : static_cast<uint32_t>(std::stoul(part.substr(dash + 1)));
    for (uint32_t seed = first; seed <= last; ++seed) {
      Round round = kRounds[0];
      round.seed = seed;
      out.push_back(round);
    }
  }
  return out;
}

TEST(ReferenceMatcherRandom, EngineAndReferenceAgreeOnEveryMatch) {
  size_t compared = 0;
  size_t matched = 0;
  size_t at_limit = 0;
  size_t bound_reached = 0;
  std::vector<std::string> differences;
  for (const Round& round : rounds()) {
    SCOPED_TRACE("seed " + std::to_string(round.seed));
    Random random(round.seed);
    RuleWriter writer(random);
    const std::string source = kLexicons + writer.rules(round.rules);
    ReferenceComparison comparison(source,
                                   std::set<std::string>(std::begin(kConcepts), std::end(kConcepts)),
                                   zel::testing::test_language_folder());
    comparison.set_search_budget(kSearchBudget);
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
      for (const ReferenceComparison::Case& c : cases) {
        if (c.at_limit) {
          ++at_limit;
        } else if (c.bound_reached) {
          ++bound_reached;
        } else {
          ++compared;
          if (!c.engine.empty() || !c.reference.empty()) ++matched;
        }
      }
      for (const std::string& difference : ReferenceComparison::differences(cases)) {
        differences.push_back("seed " + std::to_string(round.seed) + ": " + difference);
      }
    }
  }
  RecordProperty("compared", static_cast<int>(compared));
  RecordProperty("matched", static_cast<int>(matched));
  RecordProperty("at_limit", static_cast<int>(at_limit));
  RecordProperty("bound_reached", static_cast<int>(bound_reached));
  std::printf("%zu cases compared, %zu with a match, %zu at the result limit, %zu at the search "
              "budget\n",
              compared, matched, at_limit, bound_reached);
  const size_t all = compared + at_limit + bound_reached;
  EXPECT_GE(compared, 5000u);
  EXPECT_LT(at_limit, all / 20);
  EXPECT_LE(bound_reached * 100, all) << bound_reached << " of " << all
                                      << " cases reached the reference's search budget";
  // Most drawn rules must find something: a case without a match shows
  // little of the matching.
  EXPECT_GE(matched * 100, compared * 25) << matched << " of " << compared << " cases match";
  std::string report;
  for (const std::string& difference : differences) report += difference + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences:\n" << report;
}

}  // namespace
}  // namespace testing
}  // namespace kavero
}  // namespace zel
