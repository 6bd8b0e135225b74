// The guesser's answers over a few thousand generated words of every shape,
// compared with answers recorded in core-afst/testdata/guesser_answers.txt.
// The search takes shortcuts (runs of arcs counted at once, walks known to
// find nothing, repairs outranked by the best answer); each new one must
// leave every answer as it was, including those of searches that run out
// of their budget of arcs.
//
// Each line of the file holds the case's network, a tab, the word, and a
// tab before each answer. The words come from a fixed sequence of our own
// (not the standard library's distributions, whose results differ between
// libraries), so the file holds on every build. When the answers are meant
// to change, run the test with KAVERO_RECORD_GUESSER_ANSWERS set to a file
// name: it writes the answers there instead of comparing, for review.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core-afst/afst.h"
#include "core-afst/guesser_lookup.h"
#include "core-afst/lexicon_text.h"
#include "core-afst/lookup_network_testutil.h"
#include "core-afst/word_trie_testutil.h"

namespace zel {
namespace afst {
namespace {

const std::string kRecorded =
    std::string(KAVERO_SOURCE_DIR) + "/core-afst/testdata/guesser_answers.txt";

// A fixed linear congruential sequence.
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(static_cast<uint32_t>(items.size()))];
  }

 private:
  uint64_t state_;
};

std::shared_ptr<AFst> test_language_network(const std::string& name) {
  const std::string path = std::string(KAVERO_SOURCE_DIR) + "/language/testdata/morvik/" + name;
  std::ifstream lines(path);
  if (!lines) throw std::runtime_error("cannot read " + path);
  return std::make_shared<AFst>(build_lexicon(lines, path));
}

// The lower-case words of the test lexicon, each once.
std::vector<std::string> test_lexicon_words() {
  std::ifstream lines(std::string(KAVERO_SOURCE_DIR) + "/language/testdata/morvik/english.lexicon");
  std::vector<std::string> words;
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    const std::string word = line.substr(0, colon);
    bool plain = true;
    for (char c : word) plain = plain && c >= 'a' && c <= 'z';
    if (plain && (words.empty() || words.back() != word)) words.push_back(word);
  }
  return words;
}

// The word's characters (code points as their bytes).
std::vector<std::string> characters(const std::string& word) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t n = 1;
    while (i + n < word.size() && (static_cast<unsigned char>(word[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(word.substr(i, n));
    i += n;
  }
  return out;
}

// Misspells the word `times` times: a letter doubled, dropped, added or
// swapped with the next.
std::string misspell(Sequence& sequence, const std::string& word, int times) {
  static const std::vector<std::string> kLetters = {"a", "e", "i", "n", "s", "t", "x", "ä", "é"};
  std::vector<std::string> letters = characters(word);
  for (int t = 0; t < times && !letters.empty(); ++t) {
    const std::size_t at = sequence.below(static_cast<uint32_t>(letters.size()));
    switch (sequence.below(4)) {
      case 0:
        letters.insert(letters.begin() + static_cast<std::ptrdiff_t>(at), letters[at]);
        break;
      case 1:
        letters.erase(letters.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 2:
        letters.insert(letters.begin() + static_cast<std::ptrdiff_t>(at), sequence.pick(kLetters));
        break;
      default:
        if (at + 1 < letters.size()) std::swap(letters[at], letters[at + 1]);
        break;
    }
  }
  std::string out;
  for (const std::string& letter : letters) out += letter;
  return out;
}

// `count` words of every shape the guesser meets: known stems with endings
// (some misspelt), words made of syllables no stem uses, random letters,
// capitalised words, words with digits or hyphens, letters beyond ASCII,
// long runs of one letter, and long words up to and past the longest
// guessed.
std::vector<std::string> words_of_every_shape(std::size_t count, uint64_t seed,
                                              const std::vector<std::string>& stems) {
  static const std::vector<std::string> kEndings = {"", "ing", "ed", "ly", "ness", "s", "er"};
  static const std::vector<std::string> kSyllables = {"zu", "qua", "xe", "vyr", "jo",
                                                      "kwi", "fey", "zha", "ux", "yol"};
  static const std::vector<std::string> kOthers = {"ä", "ö", "ß", "é", "ж", "ḁ", "Ä", "É"};
  Sequence sequence(seed);
  std::vector<std::string> words;
  while (words.size() < count) {
    std::string word;
    const uint32_t shape = sequence.below(10);
    switch (shape) {
      case 0:
      case 1:
      case 2:
        word = sequence.pick(stems) + sequence.pick(kEndings);
        if (sequence.below(2) == 0) word = misspell(sequence, word, 1 + sequence.below(2));
        break;
      case 3:
      case 4:
        for (uint32_t n = 2 + sequence.below(3); n > 0; --n) word += sequence.pick(kSyllables);
        if (sequence.below(3) == 0) word += sequence.pick(kEndings);
        break;
      case 5:
        for (uint32_t n = 1 + sequence.below(12); n > 0; --n) {
          word += static_cast<char>('a' + sequence.below(26));
        }
        break;
      case 6:
        word = sequence.pick(stems) + sequence.pick(kEndings);
        word[0] = static_cast<char>(word[0] - 32);
        break;
      case 7:
        word = sequence.pick(stems);
        word.insert(sequence.below(static_cast<uint32_t>(word.size()) + 1), 1,
                    sequence.below(2) == 0 ? '-' : static_cast<char>('0' + sequence.below(10)));
        if (sequence.below(2) == 0) word += sequence.pick(stems);
        break;
      case 8:
        word = sequence.pick(stems) + sequence.pick(kEndings);
        for (uint32_t n = 1 + sequence.below(3); n > 0; --n) {
          word.insert(sequence.below(static_cast<uint32_t>(word.size()) + 1),
                      sequence.pick(kOthers));
        }
        break;
      default:
        if (sequence.below(2) == 0) {
          word = sequence.pick(stems);
          word.insert(sequence.below(static_cast<uint32_t>(word.size())), 3 + sequence.below(5),
                      word[0]);
          word += sequence.pick(kEndings);
        } else {
          while (word.size() < 40 + sequence.below(16)) word += sequence.pick(stems);
          word += sequence.pick(kEndings);
          if (sequence.below(2) == 0) word = misspell(sequence, word, 1);
        }
        break;
    }
    words.push_back(word);
  }
  return words;
}

// Words that break a character apart are dropped: the lookup raises an
// error for them, which is not what this test compares.
bool valid_utf8(const std::string& word) {
  std::size_t i = 0;
  while (i < word.size()) {
    const auto c = static_cast<unsigned char>(word[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > word.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(word[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

struct Network {
  std::string name;
  GuesserLookup* lookup;
  std::vector<std::string> words;
};

std::string answer_line(const std::string& name, const std::string& word,
                        const std::vector<std::string>& answers) {
  std::string line = name + "\t" + word;
  for (const std::string& answer : answers) line += "\t" + answer;
  return line;
}

TEST(GuesserRecordedAnswersTest, EveryShapeOfWordAnswersAsRecorded) {
  const std::vector<std::string> stems = test_lexicon_words();
  ASSERT_GT(stems.size(), 100u);
  auto guesser = test_language_network("english-guesser.lexicon");
  // The lookups keep the answers, as a language's do, so that the words
  // asked again below are answered from what they kept.
  const auto recent = [] { return std::make_shared<RecentAnswers>(GuesserLookup::kRecentWords); };
  GuesserLookup with_lexicon(guesser, test_language_network("english-guessed.lexicon"), nullptr,
                             recent());
  GuesserLookup without_lexicon(guesser, nullptr, nullptr, recent());
  // A guesser that spells the stems themselves, so that repairs reach them.
  testing::WordTrie trie(stems);
  testing::TestNetwork readings;
  for (const std::string& stem : stems) readings.word(stem, stem + "+Nn-Sg");
  GuesserLookup over_stems(trie.network(), readings.network(), nullptr, recent());

  std::vector<Network> networks = {
      {"suffixes", &with_lexicon, words_of_every_shape(2500, 61, stems)},
      {"forms", &without_lexicon, words_of_every_shape(800, 62, stems)},
      {"stems", &over_stems, words_of_every_shape(1500, 63, stems)},
  };
  std::vector<std::string> lines;
  for (Network& network : networks) {
    for (const std::string& word : network.words) {
      if (!valid_utf8(word)) continue;
      lines.push_back(answer_line(network.name, word, network.lookup->up(word)));
    }
  }

  // Asked again, the words are answered from what the lookups kept, the
  // same.
  std::size_t line_index = 0;
  for (Network& network : networks) {
    for (const std::string& word : network.words) {
      if (!valid_utf8(word)) continue;
      ASSERT_EQ(answer_line(network.name, word, network.lookup->up(word)), lines[line_index++]);
    }
  }

  if (const char* record = std::getenv("KAVERO_RECORD_GUESSER_ANSWERS")) {
    std::ofstream out(record);
    for (const std::string& line : lines) out << line << "\n";
    ASSERT_TRUE(out.good()) << record;
    GTEST_SKIP() << "answers written to " << record;
  }
  std::ifstream in(kRecorded);
  ASSERT_TRUE(in.good()) << kRecorded;
  std::vector<std::string> recorded;
  std::string line;
  while (std::getline(in, line)) recorded.push_back(line);
  ASSERT_EQ(recorded.size(), lines.size());
  int differences = 0;
  for (std::size_t i = 0; i < lines.size() && differences < 20; ++i) {
    if (lines[i] != recorded[i]) {
      ++differences;
      ADD_FAILURE() << "line " << i + 1 << "\n  now:      " << lines[i]
                    << "\n  recorded: " << recorded[i];
    }
  }
}

}  // namespace
}  // namespace afst
}  // namespace zel
