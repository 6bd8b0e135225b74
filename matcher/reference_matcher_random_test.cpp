// Random rules matched by the engine and by the reference matcher
// (reference_matcher_testutil.h), which must agree on every match of every
// rule in every sentence before the matches that overlap are settled, and
// on the captures each match keeps once those of one start are.
//
// Each round writes a domain of lexicons and many random rules, compiles it
// once, and runs it over a few documents of random sentences made of the
// test language's words, the lexicons' phrases and words that the drawn
// rules match (so that four cases in ten or more find a match): every rule
// meets every sentence. The rules are drawn from every element of the rule
// language (literals and stems, also of several words and with patterns and
// character classes, parts of speech, properties, lengths, empty tokens,
// concept references with attribute tests and brackets, captures, groups
// with each operator, gaps inside groups, unordered groups of two and
// three members, optional and negated, negations of tokens and concepts),
// in every position, with every repetition and gap, in and outside
// namespaces, nested ones too. Some shapes are drawn on purpose: captures
// that hold a gap and a capture after it, with a gap after them (the match
// keeps the captures that begin first), captures after a gap inside a
// concept's brackets, and captures before a ".?" gap, whose matches lose
// to shorter ones. Some concepts the rules read are made by
// other rules of the domain, some two rules away: in the same group,
// before or after the rules that read them or on one line with one of
// them, in a group that runs before and in one that runs after (the
// reference runs the groups in passes as the guide says, see
// reference_comparison_testutil.h).
// The generator is seeded, so a difference comes back on every run; its
// message names the seed, the rule and the sentence.
//
// A second test draws rules of one shape only, by a generator of its own:
// a nearest gap before a negation, whose rest may match first where it
// takes no word.
//
// Left out: the compound items c'...' and h'...' (the reference does not
// read compound parts); groups joined by %, %% or %%% take no repetition
// but "?", nor do the members of three inside them, and "*" and "+" stand
// nowhere inside them; chain statements. Cases where the matcher kept as
// many results as its limit allows are not compared (a few in a hundred at
// most), nor cases whose reference search reached its budget (one in a
// hundred at most).

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// The concepts that rules make for other rules. Each matches one word at a
// time, so that no two of its concepts overlap: the made ones by a rule of
// one token, the chained ones by a rule that reads the concept before them
// in the chain (Town, Word or Mark, then Region, then Spot), so that a rule
// may read a concept made two rules away. Each maker is drawn into a group
// of its own choice: the group of the rules that read it, before or after
// them or on one line with one of them, or a group that runs before or
// after them.
const char* const kMade[] = {"Town", "Word", "Mark"};
const char* const kChained[] = {"Region", "Spot"};

// The namespaces rules are drawn into besides the rules outside any: the
// clusters that run before those, other namespaces that run after them,
// and namespaces inside namespaces.
const char* const kGroups[] = {"grammar", "entities", "entities_inner", "zones", "zones_inner"};

const char* const kWords[] = {
    "the", "a", "big", "small", "very", "old", "red", "dog", "dogs", "cat", "man", "car",
    "house", "walked", "walks", "to", "from", "in", "and", "of", "New", "York", "City",
    "London", "Paris", "Alice", "Smith", "Bob", "Mary", "Bank", "Northwind", ",", "45",
    "quokka", "NASA", "was", "is", "happy", "book"};

// Words the drawn literals, stems and lexicons name most often.
const char* const kCore[] = {"the", "big", "dog",   "London", "Paris", "walked",
                             "to",  "New", "York",  "Smith",  ",",     "Alice"};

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
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(static_cast<unsigned>(items.size()))];
  }

 private:
  std::mt19937 engine_;
};

// A drawn piece of a rule and words it matches, as far as the writer can
// tell: the sentences are partly made of such words, so that drawn rules
// of several elements find a match as often as rules of one.
struct Drawn {
  std::string text;
  std::string example;
};

std::string joined(const std::string& a, const std::string& b) {
  return a.empty() ? b : b.empty() ? a : a + " " + b;
}

// A pattern and a word (or words) it matches.
struct Sample {
  const char* pattern;
  const char* example;
};

// Writes random rules.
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
    Drawn drawn = sequence(count, 0);
    std::string& body = drawn.text;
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
    examples_.push_back(drawn.example);
    return "rule:{ " + body + " } = " + name + attributes_ + ";";
  }

  // A rule whose nearest gap stands before a negation, so that the rest
  // after the gap may match first where it then takes no word (an optional
  // or repeated element after the negation, or none), or only with a gap
  // of its own at its end. Its words put the negated word right after the
  // word before the gap now and then, so that the negation forbids the
  // gap of no word.
  std::string gap_before_negation_rule(const std::string& name) {
    const Drawn first = token(false);
    const Drawn negated = token(false);
    const Drawn last = token(false);
    const std::string gap = random_.chance(75) ? " .. " : " .? ";
    static const char* const kClosures[] = {"?", "*", "{0,2}", "+", ""};
    const std::string closure = random_.pick(kClosures);
    const std::string negation = "!(" + negated.text + ")";
    std::string body;
    switch (random_.below(6)) {
      case 0:
        body = first.text + gap + negation + " " + last.text + closure;
        break;
      case 1:
        body = first.text + gap + negation;
        break;
      case 2:
        // The rest ends with a gap of its own before a last negation.
        body = first.text + gap + last.text + " ... " + negation;
        break;
      case 3:
        // Unordered groups take no repetition but "?" here either.
        body = "(" + first.text + "? %% " + negation + ")" + (random_.chance(30) ? "?" : "");
        break;
      case 4:
        body = first.text + gap + "{ " + negation + " " + last.text + closure + " } = Ca";
        break;
      default:
        body = first.text + gap + "(" + negation + " " + last.text + ")" +
               (closure.empty() ? "?" : closure);
        break;
    }
    std::string example = first.example;
    if (random_.chance(60)) example = joined(example, negated.example);
    example = joined(example, gap_example(60));
    if (random_.chance(50)) example = joined(example, negated.example);
    if (random_.chance(60)) example = joined(example, last.example);
    examples_.push_back(example);
    return "rule:{ " + body + " } = " + name + ";";
  }

  // A rule that makes `name` of one word.
  std::string one_word_rule(const std::string& name) {
    static const Sample kTests[] = {
        {"<\"Paris\">", "Paris"}, {"<\"dog\">", "dog"},    {"<\"(big|small)\">", "small"},
        {"<\"[:upper:]([:lower:])+\">", "London"},         {"<Nn>", "cat"},
        {"<Adj>", "big"},         {"<Prop>", "Alice"},     {"<'walk'>", "walked"},
        {"<+init-cap>", "Smith"}, {"<Det, \"the\">", "the"}, {"<length(1,3)>", "to"},
        {"<V>", "walked"}};
    const Sample& test = random_.pick(kTests);
    made_examples_[name] = test.example;
    std::string out = "rule:{ " + std::string(test.pattern) + " } = " + name;
    if (random_.chance(50)) out += R"(@(made="rule"))";
    return out + ";";
  }

  // A rule that makes `name` of the one word of a concept of `source`.
  std::string chained_rule(const std::string& name, const std::string& source) {
    static const char* const kForms[] = {"#", "#@(made=/r.*/)", "#[<>]", "(# | <\"quokka\">)",
                                         "# !(<\"of\">)", "{ # } = Ca"};
    std::string form = random_.pick(kForms);
    form.replace(form.find('#'), 1, source);
    made_examples_[name] = made_examples_[source];
    std::string out = "rule:{ " + form + " } = " + name;
    if (random_.chance(50)) out += R"(@(made="chain"))";
    return out + ";";
  }

  // The rules of a round, R0 to R<count - 1> and one rule for each made
  // and chained concept, each in a group, one or two on a line.
  std::string rules(unsigned count) {
    // The makers first, so that the rules that read their concepts know
    // the words they match.
    std::vector<std::pair<std::string, std::string>> makers;  // (group, rule)
    for (const char* made : kMade) makers.push_back({group_of_maker(), one_word_rule(made)});
    const std::string region_source = random_.pick(kMade);
    makers.push_back({group_of_maker(), chained_rule("Region", region_source)});
    const std::string spot_group = group_of_maker();
    const std::string spot_source = random_.chance(70) ? "Region" : random_.pick(kMade);
    makers.push_back({spot_group, chained_rule("Spot", spot_source)});
    std::map<std::string, std::vector<std::string>> groups;
    for (unsigned k = 0; k < count; ++k) {
      // Most rules outside any namespace, the others in every kind of
      // group.
      const std::string rule_text = rule("R" + std::to_string(k));
      groups[random_.chance(75) ? std::string() : random_.pick(kGroups)].push_back(rule_text);
    }
    for (const auto& [group, maker] : makers) {
      std::vector<std::string>& lines = groups[group];
      lines.insert(lines.begin() + random_.below(static_cast<unsigned>(lines.size()) + 1), maker);
    }
    // Each namespace once, its nested namespace inside it; the blocks
    // among the rules outside any namespace, where the order of groups in
    // the source plays no part.
    std::vector<std::string> top = groups[""];
    for (const char* outer : {"grammar", "entities", "zones"}) {
      const std::string name(outer);
      const std::vector<std::string>& own = groups[name];
      const std::vector<std::string>& inner = groups[name + "_inner"];
      if (own.empty() && inner.empty()) continue;
      std::string block = "namespace " + name + " {\n" + lines_of(own);
      if (!inner.empty()) block += "namespace inner {\n" + lines_of(inner) + "}\n";
      block += "}";
      top.insert(top.begin() + random_.below(static_cast<unsigned>(top.size()) + 1), block);
    }
    return lines_of(top);
  }

  // Words that the drawn rules match, one text for each rule.
  const std::vector<std::string>& examples() const { return examples_; }

 private:
  std::string group_of_maker() {
    return random_.chance(50) ? std::string() : random_.pick(kGroups);
  }

  // The lines, now and then two rules on one line: they run in their order
  // there.
  std::string lines_of(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) {
      out += lines[k];
      const bool block = lines[k].back() == '}' || (k + 1 < lines.size() && lines[k + 1][0] == 'n');
      out += !block && k + 1 < lines.size() && random_.chance(10) ? " " : "\n";
    }
    return out;
  }

  // A few words of the sentences, for a gap to take.
  std::string gap_example(unsigned percent) {
    return random_.chance(percent) ? random_.pick(kCore) : "";
  }

  // Elements with sequence operators between them; `gaps` false: side by
  // side only.
  Drawn sequence(unsigned count, int depth, bool gaps = true) {
    Drawn out;
    for (unsigned k = 0; k < count; ++k) {
      if (k > 0) {
        const unsigned pick = gaps ? random_.below(100) : 0;
        out.text += pick < 70 ? " " : pick < 80 ? " .. " : pick < 90 ? " ... " : " .? ";
        if (pick >= 70) out.example = joined(out.example, gap_example(30));
      }
      const Drawn e = element(depth);
      out.text += e.text;
      out.example = joined(out.example, e.example);
    }
    return out;
  }

  Drawn element(int depth) {
    const unsigned pick = random_.below(100);
    // Now and then, at the rule's level, a capture under a gap: one that
    // holds a gap and a capture after it, with a gap after the whole, or a
    // capture before a ".?" gap, whose match may lose to a shorter one.
    if (depth == 0 && random_.chance(8)) return capture_under_gap();
    if (depth >= 2 || pick < 45) return token(true);
    if (pick < 65) return concept_reference(depth);
    if (pick < 75) return capture(depth);
    if (pick < 90) return group(depth);
    return negation();
  }

  // `drawn` with a random repetition (none most often), its example
  // repeated as often as the repetition lets, twice at most.
  Drawn repeated(Drawn drawn) {
    static const char* const kClosures[] = {"?", "{2}", "{1,2}", "{0,2}", "*", "+"};
    if (!random_.chance(30)) return drawn;
    // Within unordered groups, bounded repetitions only: with "*" and "+"
    // there, the engine's search over orders and gaps takes minutes for
    // some sentences.
    const std::string closure = kClosures[random_.below(unordered_ > 0 ? 4 : 6)];
    const unsigned min = closure == "+" || closure == "{1,2}" ? 1 : closure == "{2}" ? 2 : 0;
    const unsigned max = closure == "?" ? 1 : 2;
    const unsigned times = min + random_.below(max - min + 1);
    std::string example;
    for (unsigned k = 0; k < times; ++k) example = joined(example, drawn.example);
    return {drawn.text + closure, example};
  }

  Drawn token(bool repeat) {
    static const Sample kLiterals[] = {
        {"the", "the"},
        {"big", "big"},
        {"dog", "dog"},
        {"New", "New"},
        {"York", "York"},
        {"London", "London"},
        {"Paris", "Paris"},
        {",", ","},
        {"45", "45"},
        {"Smith", "Smith"},
        {"(big|small)", "small"},
        {"[Tt]he", "the"},
        {"d.g", "dog"},
        {"walk(ed|s)?", "walks"},
        {"[:upper:]([:lower:])+", "Paris"},
        {"([:digit:])+", "45"},
        {"Lo[mn]don", "London"},
        {"[a-c]([a-z])*", "cat"},
        {"New York", "New York"},
        {"very big", "very big"},
        {"big dog", "big dog"},
        {"(b)?ig", "big"},
        {"walked (to|from)", "walked from"}};
    static const Sample kStems[] = {{"walk", "walked"},  {"dog", "dogs"},
                                    {"big", "big"},      {"be", "was"},
                                    {"man", "man"},      {"book", "book"},
                                    {"walk to", "walks to"}, {"big dog", "big dogs"}};
    // The common families more often than the rare tags.
    static const Sample kPos[] = {
        {"Adj", "old"},   {"Nn", "car"},     {"Nn-Pl", "dogs"}, {"Nn-Sg", "cat"},  {"Prop", "Bob"},
        {"Det", "a"},     {"V", "walked"},   {"V-Past", "walked"}, {"Prep", "from"}, {"Punct", ","},
        {"Conj", "and"},  {"Adv", "very"},   {"Nn", "house"},   {"Adj", "red"},    {"Prop", "Mary"},
        {"Det", "the"},   {"Prep", "in"}};
    static const Sample kProperties[] = {
        {"init-cap", "London"}, {"all-cap", "NASA"}, {"guessed", "quokka"}, {"nf", "quokka"}};
    // A word of each length from one to seven letters.
    static const char* const kLengths[] = {",", "to", "dog", "Mary", "Paris", "London", "walked"};
    std::vector<std::string> items;
    std::string example = random_.pick(kCore);
    const auto literal = [&] {
      const Sample& s = random_.pick(kLiterals);
      example = s.example;
      return std::string("\"") + s.pattern + "\"";
    };
    const auto stem = [&] {
      const Sample& s = random_.pick(kStems);
      example = s.example;
      return std::string("'") + s.pattern + "'";
    };
    const auto pos = [&](bool first) {
      const Sample& s = random_.pick(kPos);
      if (first) example = s.example;
      return std::string(s.pattern);
    };
    const auto property = [&](bool first) {
      const Sample& s = random_.pick(kProperties);
      if (first) example = s.example;
      return std::string("+") + s.pattern;
    };
    const unsigned pick = random_.below(100);
    if (pick < 25) {
      items.push_back(literal());
    } else if (pick < 40) {
      items.push_back(stem());
    } else if (pick < 65) {
      items.push_back(pos(true));
    } else if (pick < 70) {
      items.push_back(property(true));
    } else if (pick < 78) {
      const unsigned min = 1 + random_.below(5);
      example = kLengths[min - 1 + random_.below(2)];
      items.push_back(random_.chance(50) ? "length(" + std::to_string(min) + ")"
                      : random_.chance(50)
                          ? "length(" + std::to_string(min) + "," + std::to_string(min + 2) + ")"
                          : "length(" + std::to_string(min) + ",)");
    } else if (pick < 88) {
      // Two tests of one word.
      const unsigned pair = random_.below(4);
      if (pair == 0) {
        items.push_back(literal());
        items.push_back(pos(false));
      } else if (pair == 1) {
        items.push_back(stem());
        items.push_back(pos(false));
      } else if (pair == 2) {
        items.push_back(pos(true));
        items.push_back(property(false));
      } else {
        const unsigned min = 2 + random_.below(4);
        example = kLengths[min - 1 + random_.below(7 - min + 1)];
        items.push_back("length(" + std::to_string(min) + ",)");
        items.push_back(pos(false));
      }
    }
    Drawn out;
    out.example = example;
    if (!items.empty() && random_.chance(15)) {
      // Without angle brackets: the items joined by commas, no blanks.
      for (size_t k = 0; k < items.size(); ++k) out.text += (k > 0 ? "," : "") + items[k];
    } else {
      out.text = "<";
      for (size_t k = 0; k < items.size(); ++k) out.text += (k > 0 ? ", " : "") + items[k];
      out.text += ">";
    }
    return repeat ? repeated(out) : out;
  }

  Drawn concept_reference(int depth) {
    std::string name = random_.chance(25)   ? random_.pick(kMade)
                       : random_.chance(15) ? random_.pick(kChained)
                                            : random_.pick(kConcepts);
    bool made = false;
    for (const char* m : kMade) made = made || name == m;
    for (const char* m : kChained) made = made || name == m;
    Drawn out{name, ""};
    if (made) {
      out.example = made_examples_[name];
      if (random_.chance(25)) {
        static const char* const kTests[] = {R"(@(made="rule"))", R"(@(made=/r.*/))",
                                             R"(@(made="chain"))", R"(@(made=/c.*/))"};
        out.text += random_.pick(kTests);
      }
    } else {
      // A phrase of the concept's lexicon that passes the test, if any.
      static const Sample kOfConcept[] = {
          {"City", "York"},         {"City", "New York"},   {"Place", "New York City"},
          {"Place", "Paris"},       {"Person", "Alice Smith"}, {"Person", "Smith"},
          {"Animal", "dogs"},       {"Animal", "big dog"},  {"Size", "very big"},
          {"Size", "small"},        {"Org", "Northwind Bank"}, {"Org", "Bank of Paris"}};
      std::vector<std::string> phrases;
      for (const Sample& s : kOfConcept) {
        if (name == s.pattern) phrases.push_back(s.example);
      }
      out.example = random_.pick(phrases);
    }
    if (random_.chance(25)) {
      if (name == "City") {
        const bool gb = random_.chance(50);
        out.text += gb ? R"(@(country="GB"))" : R"(@(country=/F./))";
        out.example = gb ? "London" : "Paris";
      } else if (name == "Person") {
        const bool female = random_.chance(50);
        out.text += female ? R"(@(gender="female"))" : R"(@(gender=/m.*/))";
        out.example = female ? "Mary" : "Bob";
      } else if (name == "Place") {
        out.text += R"(@(kind="town"))";
      }
    }
    if (random_.chance(30)) {
      // The inside is not in the example: the concept's words are.
      out.text += "[";
      if (random_.chance(30)) out.text += "^ ";
      if (random_.chance(35)) {
        // A capture after a gap inside: the gap takes its words as outside.
        out.text += token(false).text + (random_.chance(50) ? " ... " : " .. ") + "{ " +
                    token(false).text + " } = " + (random_.chance(50) ? "Ca" : "Cb");
      } else {
        out.text += sequence(1 + random_.below(2), depth + 1).text;
      }
      if (random_.chance(30)) out.text += " ^";
      out.text += "]";
    }
    return out;
  }

  // A gap between two drawn tokens, as the sequences draw it.
  std::string gap() {
    static const char* const kGaps[] = {" .. ", " ... ", " .? "};
    return random_.pick(kGaps);
  }

  Drawn capture_under_gap() {
    const Drawn first = token(false);
    const Drawn inner = token(false);
    const Drawn last = token(false);
    if (random_.chance(30)) {
      // { A } = Ca .? B
      return {"{ " + first.text + " } = Ca .? " + last.text,
              joined(joined(first.example, gap_example(50)), last.example)};
    }
    // { A gap { B } = Cb } = Ca gap C, the gaps of words or nearest.
    const std::string text = "{ " + first.text + (random_.chance(50) ? " ... " : " .. ") + "{ " +
                             inner.text + " } = Cb } = Ca" + gap() + last.text;
    // The inner token twice, so that the capture may take either.
    std::string example = joined(first.example, inner.example);
    example = joined(example, gap_example(50));
    example = joined(example, inner.example);
    return {text, joined(joined(example, gap_example(50)), last.example)};
  }

  Drawn capture(int depth) {
    static const char* const kNames[] = {"Ca", "Cb"};
    std::string name = random_.chance(20) ? name_ : random_.pick(kNames);
    const Drawn inside = sequence(1 + random_.below(3), depth + 1);
    Drawn out{"{ " + inside.text + " } = " + name, inside.example};
    if (name == name_) {
      out.text += attributes_;
    } else if (random_.chance(20)) {
      out.text += R"(@(note="x"))";
    }
    return out;
  }

  Drawn group(int depth) {
    static const char* const kJoins[] = {" | ", " | ", " % ", " %% ", " %%% "};
    unsigned members = 1 + random_.below(3);
    const bool alternation = members > 1 && random_.chance(80);
    const std::string join = alternation ? random_.pick(kJoins) : " ";
    const bool unordered = join.find('%') != std::string::npos;
    // Gaps between the elements of a member (or of a group of one kind of
    // member) now and then.
    const bool gaps = random_.chance(unordered ? 15 : 30);
    std::vector<Drawn> written;
    unordered_ += unordered ? 1 : 0;
    if (!alternation) {
      written.push_back(sequence(members, depth + 1, gaps));
    } else {
      // Members in any order, each in every place: two or three of them,
      // repeated at most once, keep the search within bounds. A member of
      // them may be optional or a negation.
      if (unordered) members = random_.chance(30) ? 3 : 2;
      for (unsigned k = 0; k < members; ++k) {
        const unsigned pick = random_.below(100);
        if (unordered && pick < 10) {
          written.push_back(negation());
          continue;
        }
        // Three members are single tokens or concepts, unrepeated: the
        // engine's search over three orders with repetitions and gaps
        // inside them takes minutes for some sentences.
        Drawn member = members < 3           ? sequence(1 + random_.below(2), depth + 1, gaps)
                       : random_.chance(70) ? token(false)
                                            : concept_reference(depth + 1);
        if (unordered && pick < 25) {
          written.push_back({"(" + member.text + ")?", random_.chance(50) ? member.example : ""});
        } else if (member.text.find(" .") != std::string::npos) {
          // One kind of operator joins the members of a group: a member
          // with a gap is a group of its own.
          written.push_back({"(" + member.text + ")", member.example});
        } else {
          written.push_back(member);
        }
      }
    }
    unordered_ -= unordered ? 1 : 0;
    Drawn out{"(", ""};
    for (size_t k = 0; k < written.size(); ++k) out.text += (k > 0 ? join : "") + written[k].text;
    out.text += ")";
    if (join == " | ") {
      out.example = random_.pick(written).example;
    } else if (unordered) {
      // The members in a random order, a word between them now and then.
      std::vector<size_t> order(written.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      for (size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[random_.below(k)]);
      for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && join != " % ") out.example = joined(out.example, gap_example(30));
        out.example = joined(out.example, written[order[k]].example);
      }
    } else {
      out.example = written.front().example;
    }
    if (unordered) {
      if (random_.chance(20)) {
        out.text += "?";
        if (random_.chance(30)) out.example.clear();
      }
      return out;
    }
    return repeated(out);
  }

  Drawn negation() {
    std::string out = "!(";
    const unsigned count = 1 + random_.below(2);
    for (unsigned k = 0; k < count; ++k) {
      if (k > 0) out += " ";
      out += random_.chance(50) ? token(false).text : concept_reference(2).text;
    }
    return {out + ")", ""};
  }

  Random& random_;
  std::string name_;
  std::string attributes_;
  // Unordered groups being drawn, around what is drawn now.
  int unordered_ = 0;
  std::vector<std::string> examples_;
  std::map<std::string, std::string> made_examples_;
};

// A sentence of random words and phrases and of the words that drawn rules
// match, its first letter a capital so that the text splits into sentences
// at the stops between them.
std::string sentence(Random& random, const std::vector<std::string>& examples) {
  std::string out;
  const unsigned length = 5 + random.below(7);
  for (unsigned k = 0; k < length; ++k) {
    const unsigned pick = random.below(100);
    std::string chunk = pick < 50   ? random.pick(examples)
                        : pick < 60 ? random.pick(kPhrases)
                        : pick < 90 ? random.pick(kCore)
                                    : random.pick(kWords);
    // A rule that may match nothing gives no words.
    if (chunk.empty()) chunk = random.pick(kCore);
    out = joined(out, chunk);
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
    {20260103, 30, 4, 5}, {20260104, 30, 4, 5}, {2, 30, 4, 5}, {4, 30, 4, 5}, {5, 30, 4, 5},
    {8, 30, 4, 5},        {9, 30, 4, 5},        {10, 30, 4, 5}, {11, 30, 4, 5},
    // Rules whose paths meet again at the same state and word in many ways
    // ("%%%" and ".?" around optional parts): a search that walked each
    // path ran out of its budget and lost matches.
    {89, 30, 4, 5},       {123, 30, 4, 5},
    // Optional members of "%%" with a nearest gap or a negation in them,
    // over long sentences with concepts on their words: the test after a
    // member searched the other member again at every word of every gap
    // it checked, each search going on past its first find, until the
    // budget ran out.
    {23, 30, 4, 5},       {74, 30, 4, 5},
    // A group of three optional members joined by "%%": its paths meet
    // again inside the gaps between them.
    {226, 30, 4, 5},
    // An unordered group of a concept and the same concept with an
    // attribute test: the test read the concept another order's step had
    // taken and given back.
    {212, 30, 4, 5},
    // A nearest gap before the first element, then alternatives of a token
    // and a concept that begin at the same word ("!(Org) .. (<> | Person)
    // <>"): a fit found from the concept ended the gap before the paths
    // that begin with the token were tried.
    {244, 30, 4, 5},
    // A rule of alternatives that share their first steps, one ending
    // there ("(<"big"> | (<"big"> ... ...))"): the candidate test asked for
    // the longer one's words too, and the rule did not run where only the
    // shorter one matched.
    {49, 30, 4, 5},
    // A repeated group whose members may all be absent or negations,
    // joined by "%%": a round that took no word started the next one, each
    // gap searching the rest inside its own step, until the stack ran out.
    {367, 30, 4, 5},
    // Orders of a "%%" group whose first members take the same words (a
    // member and an optional copy of it): the gaps after them were one, and
    // the nearest fit of one order ended the gap of the other.
    {433, 30, 4, 5},
    // The test after a member of "%%" whose walk to the member before the
    // gap stopped at a word whose count an earlier walk knew: it counted
    // the word before that one as the member's, and refused the pair.
    {333, 30, 4, 5},      {582, 30, 4, 5},
    // A nearest gap in a round of a repetition (or of an optional group)
    // whose parts may all take no word: the gap of no word was no fit
    // where the round then came round without a word, and the gap grew
    // past the words after it.
    {399, 30, 4, 5},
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

// The cases of one round or of all, by what became of them.
struct Counts {
  size_t compared = 0;
  size_t matched = 0;  // of those compared
  size_t at_limit = 0;
  size_t bound_reached = 0;

  void add(const ReferenceComparison::Case& c) {
    if (c.at_limit) {
      ++at_limit;
    } else if (c.bound_reached) {
      ++bound_reached;
    } else {
      ++compared;
      if (!c.engine.empty() || !c.reference.empty()) ++matched;
    }
  }
  void add(const Counts& other) {
    compared += other.compared;
    matched += other.matched;
    at_limit += other.at_limit;
    bound_reached += other.bound_reached;
  }
  std::string text() const {
    return std::to_string(compared) + " cases compared, " + std::to_string(matched) +
           " with a match, " + std::to_string(at_limit) + " at the result limit, " +
           std::to_string(bound_reached) + " at the search budget";
  }
};

TEST(ReferenceMatcherRandom, EngineAndReferenceAgreeOnEveryMatch) {
  Counts counts;
  std::vector<std::string> differences;
  for (const Round& round : rounds()) {
    SCOPED_TRACE("seed " + std::to_string(round.seed));
    const auto began = std::chrono::steady_clock::now();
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
    Counts round_counts;
    size_t round_differences = 0;
    for (unsigned d = 0; d < round.documents; ++d) {
      std::string text;
      for (unsigned s = 0; s < round.sentences_per_document; ++s) {
        text += sentence(random, writer.examples());
        // The last sentence of a document may end without a stop.
        if (s + 1 < round.sentences_per_document || random.chance(50)) text += ".";
        text += " ";
      }
      const std::vector<ReferenceComparison::Case> cases = comparison.run(text);
      for (const ReferenceComparison::Case& c : cases) round_counts.add(c);
      for (const std::string& difference : ReferenceComparison::differences(cases)) {
        differences.push_back("seed " + std::to_string(round.seed) + ": " + difference);
        ++round_differences;
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    std::printf("seed %u: %s, %zu differences (%.1f s)\n", round.seed, round_counts.text().c_str(),
                round_differences, took.count());
    counts.add(round_counts);
  }
  const size_t compared = counts.compared;
  const size_t matched = counts.matched;
  const size_t at_limit = counts.at_limit;
  const size_t bound_reached = counts.bound_reached;
  RecordProperty("compared", static_cast<int>(compared));
  RecordProperty("matched", static_cast<int>(matched));
  RecordProperty("at_limit", static_cast<int>(at_limit));
  RecordProperty("bound_reached", static_cast<int>(bound_reached));
  std::printf("all seeds: %s\n", counts.text().c_str());
  const size_t all = compared + at_limit + bound_reached;
  EXPECT_GE(compared, 5000u);
  EXPECT_LT(at_limit, all / 20);
  EXPECT_LE(bound_reached * 100, all) << bound_reached << " of " << all
                                      << " cases reached the reference's search budget";
  // Most drawn rules must find something: a case without a match shows
  // little of the matching.
  EXPECT_GE(matched * 100, compared * 40) << matched << " of " << compared << " cases match";
  std::string report;
  for (const std::string& difference : differences) report += difference + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences:\n" << report;
}

// Rules whose nearest gap stands before a negation (gap_before_negation_rule),
// drawn by a generator of their own, so that the rounds above draw what
// they always drew: the gap ends at the fewest words after which the rest
// matches, also where the rest there takes no word (and the path is no
// match), never where the rest matches only with a gap of its own at its
// end.
TEST(ReferenceMatcherRandom, NearestGapsBeforeNegationsAgree) {
  Counts counts;
  std::vector<std::string> differences;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    RuleWriter writer(random);
    std::string source = kLexicons;
    for (unsigned k = 0; k < 20; ++k) {
      source += writer.gap_before_negation_rule("G" + std::to_string(k)) + "\n";
    }
    ReferenceComparison comparison(source,
                                   std::set<std::string>(std::begin(kConcepts), std::end(kConcepts)),
                                   zel::testing::test_language_folder());
    comparison.set_search_budget(kSearchBudget);
    ASSERT_EQ(comparison.error(), "") << source;
    for (unsigned d = 0; d < 2; ++d) {
      std::string text;
      for (unsigned s = 0; s < 5; ++s) text += sentence(random, writer.examples()) + ". ";
      const std::vector<ReferenceComparison::Case> cases = comparison.run(text);
      for (const ReferenceComparison::Case& c : cases) counts.add(c);
      for (const std::string& difference : ReferenceComparison::differences(cases)) {
        differences.push_back("seed " + std::to_string(seed) + ": " + difference);
      }
    }
  }
  std::printf("nearest gaps before negations: %s\n", counts.text().c_str());
  EXPECT_GE(counts.compared, 5000u);
  EXPECT_GE(counts.matched * 100, counts.compared * 30)
      << counts.matched << " of " << counts.compared << " cases match";
  std::string report;
  for (const std::string& difference : differences) report += difference + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences:\n" << report;
}

}  // namespace
}  // namespace testing
}  // namespace kavero
}  // namespace zel
