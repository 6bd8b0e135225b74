/*
 * Draws random patterns together with the plain strings they can match, and random texts to
 * search. draw_pattern() takes words of one family and writes them in one of eight forms;
 * found_in() then gives the expected answer by substring search, with no regular expression
 * involved. draw_text() mixes pieces of the families with the pattern's own words, so that hits
 * and near misses both turn up. The draws come from the caller's generator, so adding, dropping or
 * reordering one changes what follows.
 */
#include "base/drawn_pattern_testutil.h"

#include <unicode/uchar.h>
#include <utf8.h>

#include <algorithm>
#include <iterator>
#include <map>

namespace zel {
namespace testing {

namespace {

// The result lies in 0 to n - 1; n must not be 0, as it is the divisor.
std::uint32_t below(std::mt19937& random, std::size_t n) {
  return static_cast<std::uint32_t>(random() % n);
}

std::string utf8_of(char32_t c) {
  std::string text;
  utf8::append(static_cast<std::uint32_t>(c), std::back_inserter(text));
  return text;
}


std::vector<char32_t> characters_of(const std::string& word) {
  std::vector<char32_t> out;
  for (auto it = word.begin(); it != word.end();) out.push_back(utf8::next(it, word.end()));
  return out;
}

// The characters that case folding makes one with the character, itself
// among them.
std::vector<char32_t> partners_of(char32_t c) {
  // The map holds only characters that have a partner, so one that is missing stands for itself.
  const auto found = case_partners().find(c);
  return found == case_partners().end() ? std::vector<char32_t>{c} : found->second;
}

// Every spelling of the word that case folding makes one with it.
std::vector<std::string> folded_spellings(const std::string& word) {
  std::vector<std::string> spellings = {""};
  for (char32_t c : characters_of(word)) {
    std::vector<std::string> longer;
    for (const std::string& start : spellings) {
      for (char32_t partner : partners_of(c)) longer.push_back(start + utf8_of(partner));
    }
    spellings = std::move(longer);
  }
  return spellings;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : "|") + word;
  return out;
}

// Two or three different words of one family.
std::vector<std::string> draw_words(std::mt19937& random) {
  // Works on a copy, so the shuffle leaves the shared table alone.
  std::vector<std::string> words = word_families()[below(random, word_families().size())];
  std::shuffle(words.begin(), words.end(), random);
  // Capped at the family's size, because resize() would otherwise fill up with empty words, which
  // are found in any text.
  words.resize(std::min<std::size_t>(words.size(), 2 + below(random, 2)));
  return words;
}

}  // namespace

std::string hex(char32_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The digits come out lowest first and go in at the front: 0xFC gives "C", then "FC". Testing at
  // the end lets 0 give "0".
  do {
    out.insert(out.begin(), kHex[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  return out;
}

const std::map<char32_t, std::vector<char32_t>>& case_partners() {
  // The walk over all code points runs once, on the first call; later calls share the map.
  static const std::map<char32_t, std::vector<char32_t>> partners = [] {
    std::map<char32_t, std::vector<char32_t>> by_folding;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      const auto folded =
          static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
      if (folded != c) by_folding[folded].push_back(c);
    }
    std::map<char32_t, std::vector<char32_t>> out;
    for (auto& [folded, members] : by_folding) {
      members.push_back(folded);
      // Every member gets the whole group, so a lookup works from any of them. U+03A3 and U+03C2
      // both fold to U+03C3, and all three map to the same three characters.
      for (char32_t member : members) out[member] = members;
    }
    return out;
  }();
  return partners;
}

bool DrawnPattern::found_in(const std::string& text) const {
  // Compares bytes, so case counts and a pattern's words must spell out each variant.
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

// Many words of a family begin alike, some only in the first byte of a character, as U+00E9 and
// U+00E8 do; U+6771 alone is a prefix of its two neighbours.
const std::vector<std::vector<std::string>>& word_families() {
  static const std::vector<std::vector<std::string>> families = {
      {"M\u00FCnchen", "M\u00FCnster", "M\u00FChle"},
      {"\u00FCber", "\u00DCber", "\u00FCbel"},
      {"\u00E9", "\u00E8", "\u00EA", "\u00EB"},
      {"\u03B1", "\u03B2", "\u03A3", "\u03C3"},
      {"\u043C\u043E\u0441\u043A\u0432\u0430", "\u043C\u043E\u0441\u0442"},
      {"\u6771\u4EAC", "\u6771\u5317", "\u6771"},
      {"\U0001F600", "\U0001F601", "\U0001F60E"},
      {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05E9\u05D4"},
      {"\u0928\u092E\u0938\u094D\u0924\u0947", "\u0928\u0926\u0940"},
      {"e\u0301", "e\u0300"},
  };
  return families;
}

DrawnPattern draw_pattern(std::mt19937& random) {
  std::vector<std::string> words = draw_words(random);
  const auto with = [&](const std::string& before, const std::string& after) {
    std::vector<std::string> out;
    for (const std::string& word : words) out.push_back(before + word + after);
    return out;
  };
  const std::string group = "(" + joined(words) + ")";
  switch (below(random, 8)) {
    case 0:
      return {group, group, words};
    case 1:
      // At the top a literal has no alternatives: it writes the group.
      return {joined(words), group, words};
    case 2:
      // The "x" stands outside the group, so it has to be added to each expected word as well.
      return {"(?:" + joined(words) + ")x", group + "x", with("", "x")};
    case 3:
      return {"a" + group, "a" + group, with("a", "")};
    case 4: {
      std::string text;
      for (const std::string& word : words) {
        for (char32_t c : characters_of(word)) text += "\\x{" + hex(c) + "}";
        text += "|";
      }
      // Drops the last "|", which would otherwise leave an empty alternative that matches
      // everywhere.
      text.pop_back();
      return {"(" + text + ")", "(" + text + ")", words};
    }
    case 5: {
      // The first characters of the words, as a class.
      std::string text = "[";
      std::vector<std::string> firsts;
      for (const std::string& word : words) {
        const std::string first = utf8_of(characters_of(word).front());
        text += first;
        if (std::find(firsts.begin(), firsts.end(), first) == firsts.end()) {
          firsts.push_back(first);
        }
      }
      return {text + "]", text + "]", firsts};
    }
    case 6: {
      const char32_t first = characters_of(words.front()).front();
      // The range ends 1 to 40 code points above its start, so it holds 2 to 41 characters, each
      // listed as an expected string. From U+00E9, a draw of 0 gives [\x{E9}-\x{EA}].
      const char32_t last = first + 1 + below(random, 40);
      std::vector<std::string> range;
      for (char32_t c = first; c <= last; ++c) range.push_back(utf8_of(c));
      const std::string text = "[\\x{" + hex(first) + "}-\\x{" + hex(last) + "}]";
      return {text, text, range};
    }
    default: {
      std::vector<std::string> spellings;
      for (const std::string& word : words) {
        for (const std::string& spelling : folded_spellings(word)) spellings.push_back(spelling);
      }
      // The expected strings list every case variant, since found_in() doesn't fold case.
      return {"(?i)" + group, "", spellings};
    }
  }
}

std::string draw_text(std::mt19937& random, const DrawnPattern& pattern, bool blanks) {
  const auto piece = [&]() -> std::string {
    // The family is drawn independently of the pattern's, so a piece can be a word of the pattern
    // by chance.
    const auto& family = word_families()[below(random, word_families().size())];
    const std::string& word = family[below(random, family.size())];
    switch (below(random, 4)) {
      case 0:
        return blanks ? " " : "-";
      case 1:
        return "ab";
      case 2:
        // A beginning that the words of the family share.
        return utf8_of(characters_of(word).front());
      default:
        return word;
    }
  };
  std::string text;
  for (std::uint32_t n = below(random, 4); n > 0; --n) text += piece();
  // About half the texts get a word of the pattern for certain. The others may still contain one
  // through a piece, so only found_in() tells whether a match is due. The pattern must have at
  // least one word.
  if (below(random, 2) == 0) text += pattern.words[below(random, pattern.words.size())];
  for (std::uint32_t n = below(random, 4); n > 0; --n) text += piece();
  return text;
}

}  // namespace testing
}  // namespace zel
