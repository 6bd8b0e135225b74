// Both text syntaxes of the builder (formatted strings and the regex form of
// arc lines) over random patterns: groups nested three deep, alternatives
// that are often empty, and every repetition modifier. The strings a built
// network accepts, up to a length, must be the strings that a regular
// expression accepts for the same pattern read with the builder's rules:
//   - in a formatted string (the literals and lexicon entries of rules) an
//     empty alternative is the empty sequence, as in a regular expression;
//   - in an arc line an empty alternative is dropped from a group that has
//     others, and a group of nothing but empty alternatives is the empty
//     sequence;
//   - "{0}" and "{0,0}" repeat zero times or once.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/regex.h"
#include "core-afst/arc_line.h"
#include "core-afst/builder.h"
#include "core-afst/formatted_string.h"
#include "core-afst/network_paths_testutil.h"

namespace zel {
namespace afst {
namespace {

using Strings = std::set<std::string>;

// The longest string compared; every string over the alphabet up to it is
// tried against the expectation.
constexpr size_t kLongest = 4;
const char kAlphabet[] = "abc";

// A pattern as a regular expression, read as an arc line reads it and as
// a formatted string does.
struct Texts {
  std::string dropped;
  std::string kept;
};

// A random pattern, written for the builder and as regular expressions.
class PatternMaker {
 public:
  explicit PatternMaker(unsigned seed) : random_(seed) {}

  void make() {
    builder_text.clear();
    regex_text = Texts();
    sequence(0, 1, builder_text, regex_text);
  }

  std::string builder_text;
  // The pattern as a regular expression, empty alternatives dropped (arc
  // lines) and kept (formatted strings).
  Texts regex_text;

 private:
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

  // From `fewest` to 3 items: letters, and groups while `depth` allows.
  void sequence(int depth, unsigned fewest, std::string& text, Texts& regex) {
    const unsigned items = fewest + below(4 - fewest);
    for (unsigned i = 0; i < items; ++i) {
      if (depth < 3 && below(3) == 0) {
        group(depth + 1, text, regex);
      } else {
        const char letter = kAlphabet[below(3)];
        text += letter;
        regex.dropped += letter;
        regex.kept += letter;
      }
    }
  }

  void group(int depth, std::string& text, Texts& regex) {
    const unsigned alternatives = 1 + below(3);
    std::vector<std::string> not_empty;
    text += "(";
    regex.kept += "(";
    for (unsigned i = 0; i < alternatives; ++i) {
      if (i > 0) {
        text += "|";
        regex.kept += "|";
      }
      std::string alternative_text;
      Texts alternative_regex;
      // One alternative in three is empty.
      if (below(3) != 0) sequence(depth, 1, alternative_text, alternative_regex);
      text += alternative_text;
      regex.kept += alternative_regex.kept;
      if (!alternative_text.empty()) not_empty.push_back(alternative_regex.dropped);
    }
    text += ")";
    regex.kept += ")";
    regex.dropped += "(";
    for (size_t i = 0; i < not_empty.size(); ++i) {
      regex.dropped += (i > 0 ? "|" : "") + not_empty[i];
    }
    regex.dropped += ")";

    static const char* const kModifiers[][2] = {
        {"", ""},           {"?", "?"},           {"*", "*"},         {"+", "+"},
        {"{0}", "{0,1}"},   {"{0,0}", "{0,1}"},   {"{1}", "{1}"},     {"{2}", "{2}"},
        {"{0,2}", "{0,2}"}, {"{1,3}", "{1,3}"},   {"{2,3}", "{2,3}"},
    };
    const auto& modifier = kModifiers[below(sizeof kModifiers / sizeof kModifiers[0])];
    text += modifier[0];
    regex.dropped += modifier[1];
    regex.kept += modifier[1];
  }

  std::mt19937 random_;
};

// Every string over the alphabet up to kLongest letters that the expression
// matches whole. The expression runs on the linear-time engine: nested
// repetitions of groups that may match nothing would make a backtracking
// one try every way through them.
Strings expected_strings(const std::string& expression) {
  const Regex regex = Regex::Linear(expression);
  Strings out;
  std::vector<std::string> layer = {""};
  for (size_t length = 0; length <= kLongest; ++length) {
    std::vector<std::string> longer;
    for (const std::string& s : layer) {
      if (regex.regex_match(s)) out.insert(s);
      for (const char* c = kAlphabet; *c != '\0'; ++c) longer.push_back(s + *c);
    }
    layer = std::move(longer);
  }
  return out;
}

// The input strings of a built network up to kLongest letters; every output
// must be empty.
Strings accepted_strings(const fst::StdVectorFst& network) {
  Strings out;
  for (const std::string& relation : zel::testing::accepted_relations(network, kLongest)) {
    const size_t arrow = relation.find(" -> ");
    EXPECT_EQ(relation.substr(arrow), " -> ") << relation;
    std::string input;
    for (char c : relation.substr(0, arrow)) {
      if (c != ' ') input += c;
    }
    if (input.size() <= kLongest) out.insert(input);
  }
  return out;
}

// The network of a formatted string inside a group of its own within one
// rule, as the rule compiler uses it.
Strings formatted_string_strings(const std::string& text) {
  Builder b;
  b.open_rule();
  b.open_group();
  add_formatted_string(&b, text);
  b.close_group("");
  b.close_rule();
  return accepted_strings(*b.build(true));
}

// The network of one regex arc line making one rule.
Strings arc_line_strings(const std::string& text) {
  Builder b;
  b.open_rule();
  EXPECT_EQ(push_arcs_line(b, "regex:" + text), kArcLineDone) << text;
  b.close_rule();
  return accepted_strings(*b.build(true));
}

// A pattern of the builder and the regular expressions it reads as.
struct Pattern {
  std::string text;
  Texts regex;
};

// Fixed patterns first, then random ones from fixed seeds.
std::vector<Pattern> patterns() {
  std::vector<Pattern> out = {
      {"(|)", {"()", "(|)"}},
      {"(|)?", {"()?", "(|)?"}},
      {"(|)*", {"()*", "(|)*"}},
      {"(|)+", {"()+", "(|)+"}},
      {"(|){1,3}", {"(){1,3}", "(|){1,3}"}},
      {"a(|)?b", {"a()?b", "a(|)?b"}},
      {"(a|)*", {"(a)*", "(a|)*"}},
      {"(|a)b", {"(a)b", "(|a)b"}},
      {"((|)|b){2}", {"((())|b){2}", "((|)|b){2}"}},
      {"(||)c(|)+", {"()c()+", "(||)c(|)+"}},
      // Repetitions of units that may match nothing.
      {"((a)?){3}", {"((a)?){3}", "((a)?){3}"}},
      {"((a|b)?){2,3}c", {"((a|b)?){2,3}c", "((a|b)?){2,3}c"}},
      {"((a){0,2}(b)?){2}", {"((a){0,2}(b)?){2}", "((a){0,2}(b)?){2}"}},
      {"((a)*(b)?){1,2}", {"((a)*(b)?){1,2}", "((a)*(b)?){1,2}"}},
      {"(((a)?){2}){2}", {"(((a)?){2}){2}", "(((a)?){2}){2}"}},
  };
  PatternMaker maker(29);
  for (int i = 0; i < 300; ++i) {
    maker.make();
    out.push_back({maker.builder_text, maker.regex_text});
  }
  return out;
}

TEST(BuilderSyntaxFuzzTest, FormattedStringsAcceptWhatTheirPatternsDescribe) {
  for (const Pattern& pattern : patterns()) {
    SCOPED_TRACE(pattern.text + "  as  " + pattern.regex.kept);
    EXPECT_EQ(formatted_string_strings(pattern.text), expected_strings(pattern.regex.kept));
  }
}

TEST(BuilderSyntaxFuzzTest, RegexArcLinesAcceptWhatTheirPatternsDescribe) {
  for (const Pattern& pattern : patterns()) {
    SCOPED_TRACE(pattern.text + "  as  " + pattern.regex.dropped);
    EXPECT_EQ(arc_line_strings(pattern.text), expected_strings(pattern.regex.dropped));
  }
}

}  // namespace
}  // namespace afst
}  // namespace zel
