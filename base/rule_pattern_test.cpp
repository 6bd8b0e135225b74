#include "base/rule_pattern.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <boost/regex/icu.hpp>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <algorithm>
#include <functional>
#include <cstdint>
#include <map>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/drawn_pattern_testutil.h"
#include "base/regex.h"

namespace zel {
namespace kav {
namespace {

using testing::hex;

struct ConversionCase {
  const char* name;
  std::string input;
  std::string output;
};

// The last character of Unicode, U+10FFFF, as the rule writer types it.
const std::string kLast = "\xF4\x8F\xBF\xBF";

// A class becomes one group: its characters above U+007F as sequences of
// byte ranges, then its single bytes as one bracket class (every byte that
// is not a letter or a digit written \xHH), then the escapes that keep a
// meaning of their own.
TEST(ConvertRange, RewritesClassesIntoByteRangeAlternations) {
  const std::vector<ConversionCase> cases = {
      {"empty", "", ""},
      {"no class", "a,b*|c", "a,b*|c"},
      {"one member", "a[b]d", "a(?:b)d"},
      {"plain class", "a[bc]d", "a(?:[bc])d"},
      {"range and full stop", "[a-c.]", "(?:[\\x2Ea-c])"},
      {"escaped item means itself", "[\\.x]", "(?:[\\x2Ex])"},
      {"bracket bytes", "[()[]", "(?:[\\x28\\x29\\x5B])"},
      {"caret after the first member", "[a^]", "(?:[\\x5Ea])"},
      {"escaped bracket opens no class", "\\[a\\]", "\\[a\\]"},
      {"backslash ends the text", "a\\", "a\\"},
      {"two classes", "[ab]-[cd]", "(?:[ab])-(?:[cd])"},
      {"dash after a range", "[a-b-]", "(?:[\\x2Dab])"},
      // Runs are cut where the letters begin and end.
      {"dash before the bracket is itself", "[+-]", "(?:[\\x2B\\x2D])"},
      {"range across the letters", "[Z-a]", "(?:[Z\\x5B-\\x60a])"},
      {"set escapes are their ASCII sets", "[\\dx\\w]", "(?:[0-9A-Z\\x5Fa-z])"},
      {"control escapes", "[\\n\\t]", "(?:[\\x09\\x0A])"},
      {"escaped dash begins a range", "[\\--/]", "(?:[\\x2D-\\x2F])"},
      {"code point escapes", "[\\u00e9\\x5D\\x{20AC}]", "(?:\xC3\xA9|\xE2\x82\xAC|\\x5D)"},
      {"code point escape outside a class", "caf\\u00e9", "caf(?:\xC3\xA9)"},
      {"character of several bytes is a group", "\xC3\xA9+", "(?:\xC3\xA9)+"},
      {"two-byte characters", "[\xC3\xA4\xC3\xB6]", "(?:\xC3\xA4|\xC3\xB6)"},
      {"three-byte character", "x[\xE2\x82\xAC$]", "x(?:\xE2\x82\xAC|\\x24)"},
      {"range of two-byte characters", "[\xC3\xA0-\xC3\xA2]", "(?:\xC3[\xA0-\xA2])"},
      {"escaped two-byte character", "[\\\xC3\xA4x]", "(?:\xC3\xA4|x)"},
      {"stray byte", "[\xA4x]", "(?:[x\xA4])"},
      {"stray byte range", "[\x80-\xBF]", "(?:[\x80-\xBF])"},
      {"byte range from ASCII to a stray byte", "[y-\xA4]", "(?:[yz\\x7B-\\x7F\x80-\xA4])"},
      {"surrogates are left out", "[\xED\x9F\xBF-\xEE\x80\x80]", "(?:\xED\x9F\xBF|\xEE\x80\x80)"},
      {"overlapping and adjacent items merge", "[\xC3\xA0-\xC3\xA2\xC3\xA1-\xC3\xA4\xC3\xA5]",
       "(?:\xC3[\xA0-\xA5])"},
      {"every character above U+007F", "[\xC2\x80-" + kLast + "]",
       "(?:[\xC2-\xDF][\x80-\xBF]|\xE0[\xA0-\xBF][\x80-\xBF]|[\xE1-\xEC][\x80-\xBF][\x80-\xBF]|"
       "\xED[\x80-\x9F][\x80-\xBF]|[\xEE\xEF][\x80-\xBF][\x80-\xBF]|"
       "\xF0[\x90-\xBF][\x80-\xBF][\x80-\xBF]|[\xF1-\xF3][\x80-\xBF][\x80-\xBF][\x80-\xBF]|"
       "\xF4[\x80-\x8F][\x80-\xBF][\x80-\xBF])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert_range(c.input), c.output);
  }
  // "." is the class of every character.
  EXPECT_EQ(convert_range("a.b"), "a" + convert_range("[\\x00-\\U0010FFFF]") + "b");
}

TEST(ConvertRange, RejectsMalformedClasses) {
  const std::vector<ConversionCase> cases = {
      {"bracket outside a class", "x]", "invalid expression ] need to be escaped."},
      {"bracket after a class", "[a]]", "invalid expression ] need to be escaped."},
      {"reversed range", "[z-a]", "begin range is bigger then the end range."},
      {"reversed range of two-byte characters", "[\xC3\xA2-\xC3\xA0]",
       "begin range is bigger then the end range."},
      {"reversed range of bytes", "[\xA4-a]", "begin range is bigger then the end range."},
      {"unclosed class", "[abc", "The class [abc has no closing \"]\"."},
      {"empty class", "x[]", "The class [] holds no character."},
      {"negated empty class", "[^]", "The class [^] holds no character."},
      {"named class", "x[:upper:]+",
       "The named class [:upper:] is taken only in literals, stems and lexicon entries; here "
       "write a Unicode class such as \\p{Lu} or \\p{L}, or list the characters, such as "
       "[A-Z]."},
      {"short code point escape", "\\u00e", "The escape \\u needs 4 hexadecimal digits."},
      {"code point beyond Unicode", "[\\U00110000]", "The escape \\U does not give a character."},
      {"surrogate code point", "\\x{D800}", "The escape \\x does not give a character."},
      {"letter escape without a set", "[\\q]", "The escape \\q means nothing in a class."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      convert_range(c.input);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.output);
    }
  }
}

// A class costs what its text says, however many characters it holds: the
// whole of Unicode is a few hundred bytes of pattern (written one
// alternative per character it was 5.5 MB, which the expression library
// took seconds and half a gigabyte to compile).
TEST(ConvertRange, AnyRangeIsAShortPattern) {
  const char* const wide_classes[] = {
      "[ -\xF4\x8F\xBF\xBF]", "[\x01-\xF4\x8F\xBF\xBF]", "[\xC2\x80-\xF4\x8F\xBF\xBF]",
      "[\xC2\x81-\xF4\x8F\xBF\xBE]", "[\xE0\xA0\x81-\xF0\x90\x80\x81]", "[\x01-\xEF\xBF\xBD]",
      "[\xF0\x90\x80\x80-\xF4\x8F\xBF\xBF]"};
  for (const std::string wide : wide_classes) {
    SCOPED_TRACE(wide);
    const std::string pattern = convert_range(wide);
    EXPECT_LE(pattern.size(), 300u);
    EXPECT_NO_THROW(rule_regex(wide));
  }
}

TEST(ConvertRange, ConvertedClassesMatchWholeCharactersLiterally) {
  const Regex umlaut = rule_regex("[\xC3\xA4\xC3\xB6]x");
  EXPECT_TRUE(umlaut.regex_match(std::string("\xC3\xA4x")));
  EXPECT_TRUE(umlaut.regex_match(std::string("\xC3\xB6x")));
  // One byte of a character is no character of the class.
  EXPECT_FALSE(umlaut.regex_match(std::string("\xC3x")));
  EXPECT_FALSE(umlaut.regex_match(std::string("\xB6x")));

  // A range over bytes that the expression syntax reads specially matches
  // exactly those characters, each literally, and never the empty text.
  const Regex punctuation = rule_regex("[#-0]");
  for (const char* yes : {"#", "$", "(", "*", ".", "0"}) {
    EXPECT_TRUE(punctuation.regex_match(std::string(yes))) << yes;
  }
  for (const char* no : {"a", "", "1"}) {
    EXPECT_FALSE(punctuation.regex_match(std::string(no))) << no;
  }
  const Regex around_backslash = rule_regex("[Z-a]");
  for (const char* yes : {"\\", "^", "_", "a", "[", "]"}) {
    EXPECT_TRUE(around_backslash.regex_match(std::string(yes))) << yes;
  }
  for (const char* no : {"|", "", "b"}) {
    EXPECT_FALSE(around_backslash.regex_match(std::string(no))) << no;
  }

  // Everything from the space to the last character: every character, of
  // each UTF-8 length, and nothing that is not one well-formed character.
  const Regex everything = rule_regex("[ -" + kLast + "]");
  const char* const characters[] = {
      " ", "~", "\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
      "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
  for (const std::string yes : characters) {
    EXPECT_TRUE(everything.regex_match(yes)) << yes;
  }
  const char* const no_characters[] = {
      "", "\x1F", "ab", "\xC2", "\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80",
      "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",
      "\xF0\x9F\x98"};
  for (const std::string no : no_characters) {
    EXPECT_FALSE(everything.regex_match(no)) << no;
  }
}

// The converted class in the places a pattern puts it: among other
// alternatives, under quantifiers, between anchors, and under the flags
// that change how the expression reads its text.
TEST(ConvertRange, ClassesWorkWhereverThePatternPutsThem) {
  struct Case {
    const char* name;
    std::string pattern;
    bool case_insensitive;
    std::vector<std::string> matching;
    std::vector<std::string> not_matching;
  } const cases[] = {
      {"class after an alternative",
       "x|[\xC3\xA0-\xC3\xBF]",
       false,
       {"x", "\xC3\xA9"},
       {"xx", "\xC3\xA9x", "y"}},
      {"class before an alternative",
       "[\xC3\xA0-\xC3\xBF]|x",
       false,
       {"x", "\xC3\xBF"},
       {"\xC3\x9F", ""}},
      {"repeated class counts characters",
       "[\xC3\xA0-\xC3\xBF]{2}",
       false,
       {"\xC3\xA0\xC3\xBF"},
       {"\xC3\xA0", "\xC3\xA0\xC3\xBF\xC3\xA0", "\xC3\xA0\xC3"}},
      {"class under a plus",
       "a[\xE2\x82\xAC-\xE2\x82\xAF\\d]+z",
       false,
       {"a\xE2\x82\xAC"
        "5\xE2\x82\xAFz"},
       {"az", "a\xE2\x82z"}},
      {"anchored class", "^[ -" + kLast + "]$", false, {"q", kLast}, {"qq"}},
      // A leading caret negates: every other character, of any length.
      {"negated class", "[^a]", false, {"^", "b", "\xC3\xA9", kLast}, {"a", "", "bb", "\xC3"}},
      {"negated class of non-ASCII characters",
       "^Z[^a-z\xC3\xA0-\xC3\xBF]rich$",
       false,
       {"Z\xC3\x9Crich", "Z-rich", "Z\xE2\x82\xACrich"},
       {"Z\xC3\xBCrich", "Zurich", "Zrich", "Z\xC3rich"}},
      {"any character", "^Z.rich$", false, {"Z\xC3\xBCrich", "Zurich", "Z\xF0\x9F\x98\x80rich"},
       {"Zrich", "Zuurich", "Z\xC3\xBC\xC3\xBCrich"}},
      {"repeated character of several bytes", "Z\xC3\xBC?rich", false, {"Zrich", "Z\xC3\xBCrich"},
       {"Z\xC3rich"}},
      {"caret and backslash inside a range", "[X-_]", false, {"^", "\\", "Y", "_"}, {"a", "W"}},
      // Case-insensitive: each piece of a run folds onto its other case.
      {"case-insensitive range", "[a-c]x", true, {"BX", "ax", "cX"}, {"dx"}},
      {"case-insensitive run across the letters",
       "[Z-a]",
       true,
       {"z", "Z", "A", "a", "_", "^"},
       {"b", "B", "y"}},
      {"case-insensitive inline flag", "(?i)[A-C]", false, {"b", "B"}, {"d"}},
      // The flag folds by Unicode's simple case folding, in the
      // translation: accented capitals, the Kelvin sign, the long s.
      {"folded class of accented letters",
       "(?i)[\xC3\xA0-\xC3\xBE]",
       false,
       {"\xC3\xA9", "\xC3\x89", "\xC3\x80", "\xC3\x9E"},
       {"\xC3\x97", "\xC3\x9F", "a"}},
      {"Kelvin sign", "(?i)[k]", false, {"k", "K", "\xE2\x84\xAA"}, {"l"}},
      {"folded letters outside a class", "(?i)Z\xC3\x9CRICH", false,
       {"z\xC3\xBCrich", "Z\xC3\x9CRICH"}, {"zurich"}},
      {"folded negated class", "(?i)[^k]", false, {"l"}, {"k", "K", "\xE2\x84\xAA"}},
      {"flag ends with its group", "((?i)a)b", false, {"Ab", "ab"}, {"AB"}},
      {"flag group", "(?i:s)t", false, {"St", "\xC5\xBFt"}, {"sT"}},
      {"flag switched off", "(?i)a(?-i)b", false, {"Ab"}, {"AB"}},
      // Written beside a flag that the library reads (U: lazy repetitions,
      // m, s), "i" still folds in the translation, by Unicode: the library
      // never sees it, so it folds no byte of a character of several.
      {"with the lazy flag", "(?iU)Z\xC3\x9C(r)+ich", false,
       {"z\xC3\xBCrich", "Z\xC3\x9CRrICH"}, {"Z\xE3\x9CRICH", "zurich"}},
      {"after the lazy flag", "(?Ui)[k]\xC3\xA9", false,
       {"\xE2\x84\xAA\xC3\x89", "k\xC3\xA9"}, {"K\xE3\xA9", "K\xC3\x8A"}},
      {"flag group with others", "(?smUi:k)(?-sU)k", false, {"Kk", "\xE2\x84\xAAk"}, {"kK"}},
      {"lazy flag switched off", "(?iU)a(?-iU)b", false, {"Ab"}, {"AB"}},
      // Under free spacing a raw space would vanish from the pattern.
      {"free spacing", "(?x)[ -~]", false, {" ", "~"}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Regex compiled = rule_regex(c.case_insensitive ? "(?i)" + c.pattern : c.pattern);
    for (const std::string& text : c.matching) {
      EXPECT_TRUE(compiled.regex_match(text)) << text;
    }
    for (const std::string& text : c.not_matching) {
      EXPECT_FALSE(compiled.regex_match(text)) << text;
    }
  }
}

// Random classes against the expression library's own classes over code
// points (Boost.Regex on ICU, reading UTF-8 as code points): for every
// class, characters at and next to the ends of its ranges, at the edges of
// the UTF-8 lengths and anywhere must match the converted pattern exactly
// when the library's class takes them. No text that is not one well-formed
// character matches.

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool one_in(uint32_t n) { return below(n) == 0; }

 private:
  std::mt19937 engine_;
};

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Where characters are drawn from: control bytes and ASCII, the edges of
// each UTF-8 length, Latin, the surrogates' neighbours, the first and the
// last planes, and anywhere.
const std::pair<char32_t, char32_t> kBlocks[] = {
    {0x00, 0x1F},      {0x20, 0x7F},       {0x20, 0x7F},         {0x70, 0x90},
    {0x80, 0x24F},     {0x7C0, 0x840},     {0x800, 0xFFFF},      {0xD780, 0xE080},
    {0xFFC0, 0x10040}, {0x10000, 0x1FFFF}, {0x10FF00, 0x10FFFF}, {0x00, 0x10FFFF}};

char32_t random_character(Random& random) {
  for (;;) {
    const auto& block = kBlocks[random.below(sizeof kBlocks / sizeof kBlocks[0])];
    const char32_t c = block.first + random.below(block.second - block.first + 1);
    if (!is_surrogate(c)) return c;
  }
}

std::string utf8_of(char32_t c) {
  std::string text;
  utf8::append(static_cast<uint32_t>(c), std::back_inserter(text));
  return text;
}

bool ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// A member standing alone, as the rule writer may write it: escaped when
// it would otherwise mean something in a class (or, for any other
// character that is no letter or digit, now and then for no reason).
std::string written_member(char32_t c, Random& random) {
  const bool must_escape = c == '\\' || c == ']' || c == '-' || c == '^';
  if (must_escape || (!ascii_alnum(c) && random.one_in(4))) return "\\" + utf8_of(c);
  return utf8_of(c);
}

// A random class of one to six members, each a character or a range, with
// its text in the rule language.
std::string random_class(Random& random, Ranges& ranges) {
  std::string text = "[";
  const uint32_t count = 1 + random.below(6);
  for (uint32_t i = 0; i < count; ++i) {
    char32_t first = random_character(random);
    if (random.one_in(3)) {
      ranges.emplace_back(first, first);
      text += written_member(first, random);
      continue;
    }
    // These bytes are members of their own and start no range.
    while (first == '(' || first == ')' || first == '.' || first == '[' || first == ']' ||
           first == '\\' || first == '-' || first == '^') {
      first = random_character(random);
    }
    static const uint32_t kSpans[] = {4, 64, 0x1000, 0x40000, 0x110000};
    char32_t last = first + random.below(kSpans[random.below(5)]);
    if (last > 0x10FFFF) last = 0x10FFFF;
    if (is_surrogate(last)) last = 0xE000;
    ranges.emplace_back(first, last);
    const bool escape_last = last == '\\' || last == ']';
    text += utf8_of(first) + "-" + (escape_last ? "\\" : "") + utf8_of(last);
  }
  return text + "]";
}

// The same class in the library's own syntax, by code points.
boost::u32regex reference_class(const Ranges& ranges) {
  std::string text = "[";
  for (const auto& [first, last] : ranges) {
    text += "\\x{" + hex(first) + "}-\\x{" + hex(last) + "}";
  }
  return boost::make_u32regex(text + "]");
}

// The characters tried against a class.
std::vector<char32_t> samples(const Ranges& ranges, Random& random) {
  std::vector<char32_t> out = {0x7F,   0x80,    0x7FF,   0x800,   0xD7FF,  0xE000,
                               0xFFFF, 0x10000, 0x3FFFF, 0x40000, 0x10FFFF};
  for (const auto& [first, last] : ranges) {
    out.push_back(first);
    out.push_back(last);
    out.push_back(first - 1);
    out.push_back(last + 1);
    out.push_back(first + random.below(last - first + 1));
  }
  for (int i = 0; i < 6; ++i) out.push_back(random_character(random));
  std::vector<char32_t> valid;
  for (char32_t c : out) {
    if (c <= 0x10FFFF && !is_surrogate(c)) valid.push_back(c);
  }
  return valid;
}

// Texts that are no single well-formed character: none, two, a part of
// one, an overlong form of one.
std::vector<std::string> not_one_character(char32_t c) {
  const std::string whole = utf8_of(c);
  std::vector<std::string> out = {"", whole + whole};
  if (whole.size() > 1) {
    out.push_back(whole.substr(0, whole.size() - 1));
    out.push_back(whole.substr(1));
  }
  if (c < 0x80) {
    out.push_back({static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))});
  }
  if (c < 0x800) {
    out.push_back({static_cast<char>(0xE0), static_cast<char>(0x80 | (c >> 6)),
                   static_cast<char>(0x80 | (c & 0x3F))});
  }
  return out;
}

// Forms that no character has: surrogates, values above U+10FFFF, bytes
// that start no form, overlong forms at each length's lower edge.
const char* const kNoCharacter[] = {"\xED\xA0\x80", "\xED\xBF\xBF",     "\xF4\x90\x80\x80",
                                    "\xF5\x80\x80\x80", "\xFF",         "\xC0\x80",
                                    "\xC1\xBF",     "\xE0\x9F\xBF",     "\xF0\x8F\xBF\xBF"};

TEST(ConvertRange, RandomClassesMatchExactlyTheirCharacters) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    Random random(seed);
    for (int n = 0; n < 600; ++n) {
      Ranges ranges;
      const std::string text = random_class(random, ranges);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", class " + std::to_string(n));
      const std::string pattern = convert_range(text);
      const boost::u32regex reference = reference_class(ranges);
      const Regex exact = rule_regex(text);
      const auto in_class = [&](char32_t c) {
        return boost::u32regex_match(utf8_of(c), reference);
      };
      for (char32_t c : samples(ranges, random)) {
        const std::string character = utf8_of(c);
        const bool member = in_class(c);
        ASSERT_EQ(exact.regex_match(character), member) << "U+" << hex(c) << " in " << pattern;
        for (const std::string& bad : not_one_character(c)) {
          ASSERT_FALSE(exact.regex_match(bad)) << "after U+" << hex(c);
        }
      }
      for (const std::string bad : kNoCharacter) {
        ASSERT_FALSE(exact.regex_match(bad)) << bad;
      }
    }
  }
}


// Random classes negated and under "(?i)", against the library's class
// over code points and the folding table: a folded class takes a character
// when it or a character folding makes one with it is a member, and a
// negated class takes every character, of any length, that the class does
// not.
TEST(ConvertRange, RandomClassesFoldAndNegateAsUnicodeSays) {
  const auto& partners = testing::case_partners();
  for (uint32_t seed : {5u, 6u}) {
    Random random(seed);
    for (int n = 0; n < 300; ++n) {
      Ranges ranges;
      const std::string text = random_class(random, ranges);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", class " + std::to_string(n));
      const boost::u32regex reference = reference_class(ranges);
      const auto in_class = [&](char32_t c) {
        return boost::u32regex_match(utf8_of(c), reference);
      };
      const auto folded_in_class = [&](char32_t c) {
        const auto found = partners.find(c);
        if (found == partners.end()) return in_class(c);
        return std::any_of(found->second.begin(), found->second.end(), in_class);
      };
      const std::string negated_text = "[^" + text.substr(1);
      const Regex folded = rule_regex("(?i)" + text);
      const Regex negated = rule_regex(negated_text);
      const Regex folded_negated = rule_regex("(?i)" + negated_text);
      std::vector<char32_t> tried = samples(ranges, random);
      for (char32_t c : std::vector<char32_t>(tried)) {
        const auto found = partners.find(c);
        if (found != partners.end()) tried.insert(tried.end(), found->second.begin(), found->second.end());
      }
      for (char32_t c : {U'k', U'K', U'\u212A', U's', U'\u017F', U'\u00E0', U'\u00C0'}) {
        tried.push_back(c);
      }
      for (char32_t c : tried) {
        const std::string character = utf8_of(c);
        ASSERT_EQ(folded.regex_match(character), folded_in_class(c)) << "U+" << hex(c);
        ASSERT_EQ(negated.regex_match(character), !in_class(c)) << "U+" << hex(c);
        ASSERT_EQ(folded_negated.regex_match(character), !folded_in_class(c)) << "U+" << hex(c);
        for (const std::string& bad : not_one_character(c)) {
          ASSERT_FALSE(negated.regex_match(bad)) << "after U+" << hex(c);
        }
      }
      for (const std::string bad : kNoCharacter) ASSERT_FALSE(negated.regex_match(bad)) << bad;
    }
  }
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A set written as an escape (\d, \W, \p{L}, \P{Greek}, ...) is one whole
// character wherever it stands: outside a class, inside one, negated by
// its capital letter or by "[^", with "(?i)" or without. Every form of a
// set, in several places of a pattern, takes exactly the characters that
// the set (or, folded, a character folding makes one with a member) holds,
// over ASCII, two-, three- and four-byte characters and drawn ones, and no
// piece of a character.
TEST(ConvertRange, SetEscapesAreOneCharacterWhereverTheyStand) {
  struct Set {
    std::vector<std::string> forms;          // the set itself
    std::vector<std::string> negated_forms;  // every character outside it
    std::function<bool(char32_t)> member;
  };
  const auto category = [](std::uint32_t mask) {
    return [mask](char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0; };
  };
  const Set sets[] = {
      {{"\\d", "[\\d]"}, {"\\D", "[\\D]", "[^\\d]"}, [](char32_t c) { return c >= '0' && c <= '9'; }},
      {{"\\w", "[\\w]", "[_\\d\\w]"},
       {"\\W", "[\\W]", "[^\\w]"},
       [](char32_t c) { return ascii_alnum(c) || c == '_'; }},
      {{"\\s", "[\\s]"}, {"\\S", "[\\S]", "[^\\s]"},
       [](char32_t c) { return (c >= '\t' && c <= '\r') || c == ' '; }},
      {{"\\p{L}", "[\\p{L}]", "[\\p{Letter}]"}, {"\\P{L}", "[\\P{L}]", "[^\\p{L}]"},
       category(U_GC_L_MASK)},
      {{"\\p{Lu}", "[\\p{Lu}]"}, {"\\P{Lu}", "[^\\p{Lu}]"}, category(U_GC_LU_MASK)},
      {{"\\p{Nd}", "[\\p{Nd}]"}, {"\\P{Nd}", "[^\\p{Nd}]"}, category(U_GC_ND_MASK)},
      {{"\\p{N}", "[\\p{N}]"}, {"\\P{N}", "[\\P{N}]", "[^\\p{N}]"}, category(U_GC_N_MASK)},
      {{"\\p{Greek}", "[\\p{Greek}]"},
       {"\\P{Greek}", "[^\\p{Greek}]"},
       [](char32_t c) {
         UErrorCode status = U_ZERO_ERROR;
         return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_GREEK;
       }},
  };
  // Where a set stands: between letters, repeated at the ends of the text,
  // after an alternative.
  const struct {
    const char* before;
    const char* after;
    std::function<std::string(const std::string&)> text;
  } places[] = {
      {"Z", "rich", [](const std::string& c) { return "Z" + c + "rich"; }},
      {"^(?:", ")+$", [](const std::string& c) { return c + c; }},
      {"q|", "", [](const std::string& c) { return c; }},
  };
  std::vector<char32_t> characters = {
      'a', 'Z', '5', '_', ' ', '\v', '-', 'k', 'K', 's', 'S',
      U'\u00FC', U'\u00DC', U'\u00DF', U'\u017F', U'\u212A', U'\u03B1', U'\u03A3', U'\u03C2',
      U'\u0416', U'\u4E2D', U'\u0663', U'\u2167', U'\U0001F600', U'\U0001D7D8', U'\U00010400',
      U'\U00010428', U'\U0001D6A8'};
  Random random(7);
  for (int n = 0; n < 40; ++n) characters.push_back(random_character(random));
  const auto& partners = testing::case_partners();
  for (const Set& set : sets) {
    const auto folded_member = [&](char32_t c) {
      const auto found = partners.find(c);
      if (found == partners.end()) return set.member(c);
      return std::any_of(found->second.begin(), found->second.end(), set.member);
    };
    for (bool fold : {false, true}) {
      for (const auto& place : places) {
        for (bool negated : {false, true}) {
          for (const std::string& form : negated ? set.negated_forms : set.forms) {
            const std::string pattern =
                (fold ? "(?i)" : "") + std::string(place.before) + form + place.after;
            SCOPED_TRACE(pattern);
            const Regex regex = rule_regex(pattern);
            for (char32_t c : characters) {
              const bool in_set = fold ? folded_member(c) : set.member(c);
              ASSERT_EQ(regex.regex_match(place.text(utf8_of(c))), in_set != negated)
                  << "U+" << hex(c);
              // Between letters: nothing that is not one character.
              if (&place != &places[0]) continue;
              for (const std::string& bad : not_one_character(c)) {
                ASSERT_FALSE(regex.regex_match(place.text(bad))) << "not U+" << hex(c);
              }
            }
          }
        }
      }
    }
  }
}

// Constructs the places do not take are refused with what to write, and
// refusals quote the pattern as it is written, never its translation.
TEST(RulePattern, RefusalsSayWhatIsWrongInThePatternAsWritten) {
  const auto kDigitEscape = [](const std::string& escape) {
    return "The escape " + escape +
           " is not taken: a pattern has no back-references and no octal escapes; write a "
           "character by its code point, such as \\x{4F} or \\u00fc.";
  };
  const struct {
    std::string pattern;
    std::string message;
  } cases[] = {
      {"L[[:lower:]]ndon",
       "The named class [:lower:] is taken only in literals, stems and lexicon entries; here "
       "write a Unicode class such as \\p{Lu} or \\p{L}, or list the characters, such as [A-Z]."},
      {"L[x[:digit:]]ndon",
       "The named class [:digit:] is taken only in literals, stems and lexicon entries; here "
       "write a Unicode class such as \\p{Lu} or \\p{L}, or list the characters, such as [A-Z]."},
      {"(?i)\\Qlondon\\E",
       "The quoting \\Q...\\E is not taken; escape each character that means something with "
       "a backslash instead, such as \\. or \\(."},
      {"a\\Cb", "The escape \\C (one byte) is not taken: a pattern reads characters; write . "
                "for any one character."},
      {"\\pL", "The escape \\p needs a Unicode category or script between braces, such as "
               "\\p{L} or \\p{Greek}."},
      {"[\\P{}]", "The escape \\P needs a Unicode category or script between braces, such as "
                  "\\P{L} or \\P{Greek}."},
      {"\\p{Elvish}", "The escape \\p{Elvish} names no Unicode category (such as L, Lu, Nd) "
                      "or script (such as Greek)."},
      // A backslash before a digit: one refusal inside a class and out,
      // under (?i) or not, whether a back-reference or an octal byte.
      {"L\\117NDON", kDigitEscape("\\117")},
      {"L[\\117]NDON", kDigitEscape("\\117")},
      {"(?i)l\\157ndon", kDigitEscape("\\157")},
      {"(?i)l[\\157]ndon", kDigitEscape("\\157")},
      {"Z\\303\\274rich", kDigitEscape("\\303")},
      {"(a)\\1", kDigitEscape("\\1")},
      {"[a\\0]", kDigitEscape("\\0")},
      {"x\\1234", kDigitEscape("\\123")},
      {"(?m)L(on", "The pattern cannot be matched: missing ): (?m)L(on"},
      {"L(on", "The pattern cannot be matched: missing ): L(on"},
      {"\xC3\xBC(x", "The pattern cannot be matched: missing ): \xC3\xBC(x"},
      {"(?i)L(on", "The pattern cannot be matched: missing ): (?i)L(on"},
      {"Lon)", "The pattern cannot be matched: unexpected ): Lon)"},
      {"a**", "The pattern cannot be matched: bad repetition operator: **"},
      {"(.){3000}", "The pattern cannot be matched: invalid repetition size: {3000}"},
      {"(a{1,1000}){1,1000}c",
       "The pattern cannot be matched: nested repetitions multiply past 1000, the most that a "
       "pattern may repeat: {1,1000} with the counts around it in (a{1,1000}){1,1000}c"},
      {"((a{2}){3}){200}",
       "The pattern cannot be matched: nested repetitions multiply past 1000, the most that a "
       "pattern may repeat: {200} with the counts around it in ((a{2}){3}){200}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    try {
      rule_regex(c.pattern);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Within the limit together, nested counts are taken.
  EXPECT_TRUE(rule_regex("((a{2}){3}){100}").regex_match(repeated("a", 600)));
}

// \p{...} has its Unicode meaning, under "(?i)" too (the fold reaches the
// set, not the letters of its name).
TEST(RulePattern, UnicodeClassesReadTheirCharacters) {
  const struct {
    std::string pattern;
    std::vector<std::string> matching;
    std::vector<std::string> not_matching;
  } cases[] = {
      {"Z\\p{L}rich", {"Z\xC3\xBCrich", "Zurich"}, {"Z1rich", "Z\xC3rich"}},
      {"(?i)Z\\p{L}rich", {"Z\xC3\xBCrich", "zurich"}, {"Z1rich"}},
      {"(?i)\\p{Lu}+", {"abc", "\xC3\xBC"}, {"1", "\xE4\xB8\xAD"}},
      {"\\p{Lu}+", {"ABC", "\xC3\x9C"}, {"abc", "\xC3\xBC"}},
      {"\\p{Greek}+ \\P{Greek}", {"\xCE\xB1\xCE\xB2 x", "\xCE\xA3 \xF0\x9F\x98\x80"},
       {"\xCE\xB1 \xCE\xB2", "a x"}},
      {"\\Sx", {"\xF0\x9F\x98\x80x"}, {" x", "\xF0\x9F\x98x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Regex regex = rule_regex(c.pattern);
    for (const std::string& text : c.matching) EXPECT_TRUE(regex.regex_match(text)) << text;
    for (const std::string& text : c.not_matching) EXPECT_FALSE(regex.regex_match(text)) << text;
  }
}


// The engine's reason for a refused pattern, or "" when it compiles.
std::string refusal(const std::string& pattern) {
  try {
    rule_regex(pattern);
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// Patterns that a backtracking engine tries in every combination: each has
// one repetition or a few, each runs over texts that end just short of a
// match and over the same texts with the last piece that makes one. The
// answers are known by construction; a backtracking engine gave up (threw)
// on every one of these long before 100,000 characters.
TEST(RulePattern, RunsInTimeLinearInTheText) {
  struct Case {
    const char* pattern;
    std::string unit;     // repeated to make the text
    std::string ending;   // appended to make a whole match
  } const cases[] = {
      {"(\\w|\\w\\w)*Z", "ab", "Z"},
      {"(a|aa)*b", "a", "b"},
      {"(A|AA)*B", "A", "B"},
      {"([a-z ])*Q", "the cat ", "Q"},
      {"(x+x+)+y", "x", "y"},
      {"(.*)*=", "k", "="},
      {"(?i)(ab|a)*c", "aBA", "C"},
      {"(\\d+|\\d\\d)+!", "12", "!"},
      {"([\xC3\xA0-\xC3\xBF]|\xC3\xA9\xC3\xA9)*\xE2\x82\xAC", "\xC3\xA9", "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    const Regex regex = rule_regex(c.pattern);
    for (std::size_t length : {10u, 1000u, 100000u}) {
      SCOPED_TRACE(std::string(c.pattern) + " over " + std::to_string(length) + " bytes");
      const std::string miss = repeated(c.unit, length / c.unit.size());
      const std::string hit = miss + c.ending;
      EXPECT_FALSE(regex.regex_match(miss));
      EXPECT_TRUE(regex.regex_match(hit));
      SMatch found;
      EXPECT_FALSE(regex.regex_search(miss, found));
      const std::string around = "  " + hit + "  ";
      EXPECT_TRUE(regex.regex_search(around, found));
    }
  }
}

// With no backtracking there is no bound on repetitions to keep: what the
// count of 16 refused is taken and means what it says; what the engine
// cannot run is refused when the pattern compiles, with the engine's reason,
// and so is a pattern whose program takes more steps than one pattern may
// (each of which a character of text may cost), however it is written:
// many optional parts, counts side by side, a count of a large class.
TEST(RulePattern, RefusesOnlyWhatTheEngineCannotRun) {
  const struct {
    std::string pattern;
    std::string matching;
    std::string not_matching;
  } taken[] = {
      {repeated("(.)?", 17) + "\\.", "abc.", "abc"},
      {"((.)?){17}x", "aax", "aa"},
      {"(a|" + repeated("b?", 17) + ")", "bbb", "c"},
      {"(?:" + repeated("(?:a)", 17) + ")", repeated("a", 17), repeated("a", 16)},
      {repeated("(.)?", 300) + "\\.", "x.", "x"},
      {"(.){0,1000}", repeated("\xC3\xA9", 1000), repeated("\xC3\xA9", 1001)},
      {"\\p{L}{1,12}", repeated("\xC3\xA9", 12), repeated("\xC3\xA9", 13)},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.pattern.substr(0, 40));
    const Regex regex = rule_regex(c.pattern);
    EXPECT_TRUE(regex.regex_match(c.matching));
    EXPECT_FALSE(regex.regex_match(c.not_matching));
  }
  const struct {
    std::string pattern;
    const char* reason;
  } refused[] = {
      {"a(?=b)", "invalid perl operator"},
      {"a(?<!b)", "invalid perl operator"},
      {"(?>a+)b", "invalid perl operator"},
      {"a*+", "bad repetition operator"},
      {"(.){3000}", "invalid repetition size"},
      {"(?:" + repeated(".{1000}|", 40) + "x)", "too large"},
      {repeated("(.)?", 3000) + "\\.", "too large"},
      {repeated("(a{0,1000})", 100) + "b", "too large"},
      {".{0,700}.{0,700}", "too large"},
      {"\\p{L}{1,100}", "too large"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.pattern.substr(0, 40));
    const std::string reason = refusal(c.pattern);
    EXPECT_EQ(reason.rfind("The pattern cannot be matched: ", 0), 0u) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// Where the engines read the same syntax differently, the translation
// writes what the pattern meant: "^" and "$" at every line, "\s" with the
// vertical tab, free spacing, named groups.
TEST(RulePattern, KeepsTheMeaningOfEveryForm) {
  const struct {
    const char* name;
    std::string pattern;
    std::vector<std::string> matching;
    std::vector<std::string> not_matching;
  } cases[] = {
      {"anchors at every line", "^b$", {"a\nb\nc"}, {"a b"}},
      {"anchors of the text alone", "(?-m)^b$", {"b"}, {"a\nb\nc"}},
      {"blank escapes", "a\\sb\\Sc", {"a\vbxc", "a\tb-c"}, {"axbxc", "a b c"}},
      {"escape character", "\\e", {"\x1B"}, {"e"}},
      {"free spacing", "(?x) a b # comment\n c", {"abc"}, {"a b c"}},
      {"free spacing ends with its group", "((?x) a b ) c", {"ab c"}, {"abc"}},
      {"named group", "(?<year>\\d{4})-x", {"1999-x"}, {"99-x"}},
      {"named group of the other form", "(?P<nm>L)ondon", {"London"}, {"london"}},
      {"named groups under case folding", "(?i)(?P<nm>L)ondon(?<x>n)", {"LONDONN", "londonn"},
       {"Londo", "Lndonn"}},
      {"word boundary", "\\bcat\\b", {"a cat."}, {"cats"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Regex regex = rule_regex(c.pattern);
    for (const std::string& text : c.matching) {
      SMatch found;
      EXPECT_TRUE(regex.regex_search(text, found)) << text;
    }
    for (const std::string& text : c.not_matching) {
      SMatch found;
      EXPECT_FALSE(regex.regex_search(text, found)) << text;
    }
  }
}

// Every pattern finds, anywhere in a text, exactly what it stands for,
// whatever its first bytes have in common with another alternative's; it
// finds it where ".*" around it matches the whole text, and a replacement
// finds it too. Drawn alternatives of words that share their first bytes
// (in several scripts, written as characters or code points, in a class,
// a range or under "(?i)"), placed in texts of the same scripts. Each
// word also matches whole from the start of the text (\A, "^" of the
// text), where the engine compares a leading text before it runs.
TEST(RulePattern, FindsInsideATextWhatItStandsFor) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    std::mt19937 random(seed);
    for (int n = 0; n < 150; ++n) {
      const testing::DrawnPattern pattern = testing::draw_pattern(random);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", pattern " + pattern.text);
      const Regex search = rule_regex(pattern.text);
      const Regex around = rule_regex(".*(?:" + pattern.text + ").*");
      const Regex from_start = rule_regex("\\A(?:" + pattern.text + ")");
      const Regex from_text_start = rule_regex("(?-m)^(?:" + pattern.text + ")$");
      for (const std::string& word : pattern.words) {
        ASSERT_TRUE(from_start.regex_match(word)) << word;
        ASSERT_TRUE(from_text_start.regex_match(word)) << word;
      }
      for (int t = 0; t < 12; ++t) {
        const std::string text = testing::draw_text(random, pattern, true);
        const bool holds = pattern.found_in(text);
        SCOPED_TRACE("text \"" + text + "\"");
        ASSERT_EQ(search.regex_search(text), holds);
        ASSERT_EQ(around.regex_match(text), holds);
        SMatch found;
        ASSERT_EQ(search.regex_search(text, found), holds);
        if (holds) {
          EXPECT_NE(std::find(pattern.words.begin(), pattern.words.end(), found[0].text),
                    pattern.words.end())
              << found[0].text;
        }
        EXPECT_EQ(RegexReplace(text, search, "") != text, holds);
      }
    }
  }
}

}  // namespace
}  // namespace kav
}  // namespace zel
