/*
 * Builds the texts of rule sources from seeded random words and running numbers, and writes such
 * texts to a folder. Each generator draws its words from one pool shared by the sources it makes,
 * and cuts the numbered rules or entries into consecutive ranges, one per source. Rule forms and
 * words follow the number, not the place within a source, so the same seed and rule count give the
 * same rules for any number of sources.
 */
#include "compiler/driver/generated_sources_testutil.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace zel {
namespace compiler {
namespace testing {

namespace {

// Lower-case words of 4 to 9 letters, all different.
class Words {
 public:
  // The seed alone fixes the sequence within one standard library; another library's distributions
  // may draw other words from it.
  explicit Words(uint32_t seed) : random_(seed) {}

  std::string next() {
    std::uniform_int_distribution<int> length(4, 9);
    std::uniform_int_distribution<int> letter('a', 'z');
    for (;;) {
      std::string word;
      for (int n = length(random_); n > 0; --n) word += static_cast<char>(letter(random_));
      // A word drawn before is refused by the set and the loop draws again, so one object never
      // returns a word twice.
      if (used_.insert(word).second) return word;
    }
  }

 private:
  std::mt19937 random_;
  std::set<std::string> used_;
};

// One rule of the generated domain; `n` picks the form and the words.
std::string rule_text(int n, const std::vector<std::string>& vocabulary) {
  // Picks by rule number without a random draw: of 3000 words, rule 2 takes word 14 for k = 0 and
  // word 145 for k = 1. The vocabulary must not be empty.
  const auto word = [&](int k) {
    return vocabulary[static_cast<size_t>(n * 7 + k * 131) % vocabulary.size()];
  };
  const std::string concept_name = std::to_string(n % 40);
  std::ostringstream out;
  switch (n % 6) {
    case 0:
      out << "rule:{ <\"" << word(0) << "\"> <\"" << word(1) << "\"> } = Literal" << concept_name;
      break;
    case 1:
      out << "rule:{ <'" << word(0) << "'> <Nn> } = Stem" << concept_name;
      break;
    case 2:
      out << "rule:{ <Adj> <'" << word(0) << "'> <'" << word(1) << "'>? } = Pos" << concept_name;
      break;
    case 3:
      // Refers to the Term0 to Term9 concepts that the lexicon statements of generate_rule_sources
      // define.
      out << "rule:{ Term" << n % 10 << " .. <\"" << word(0) << "\"> } = Refers" << concept_name;
      break;
    case 4:
      out << "rule:{ {<'" << word(0) << "'>}=Piece@(role=\"head\") <\"" << word(1)
          << "\"> } = Captured" << concept_name << "@(kind=\"k" << n % 7 << "\")";
      break;
    default:
      out << "rule:{ (<\"" << word(0) << "\"> | <'" << word(1) << "'>) <Nn>+ } = Group"
          << concept_name;
      break;
  }
  // Each rule ends its own line and starts at the line's beginning; the tests find rules that way.
  out << ";\n";
  return out.str();
}

}  // namespace

std::vector<std::string> generate_rule_sources(const GeneratedSourcesLayout& layout) {
  Words words(layout.seed);
  std::vector<std::string> vocabulary;
  // The vocabulary and the entries come from the same pool before anything is split, so the number
  // of sources cannot change a draw, and no entry shares a word with the vocabulary.
  for (int i = 0; i < 3000; ++i) vocabulary.push_back(words.next());
  std::vector<std::string> entries;
  entries.reserve(static_cast<size_t>(layout.lexicon_entries));
  for (int i = 0; i < layout.lexicon_entries; ++i) {
    std::string entry = words.next();
    // Entries 1, 6, 11 and so on have two words.
    if (i % 5 == 1) entry += " " + words.next();
    entries.push_back(entry);
  }

  std::vector<std::string> sources;
  for (int s = 0; s < layout.sources; ++s) {
    std::ostringstream out;
    out << "// Generated source " << s << ".\n";
    // A source's end is the next one's start, so nothing is lost or doubled: 400 entries over 7
    // sources give 0 to 56, then 57 to 113. The product is widened to long before the division.
    const int first_entry =
        static_cast<int>(static_cast<long>(layout.lexicon_entries) * s / layout.sources);
    const int last_entry =
        static_cast<int>(static_cast<long>(layout.lexicon_entries) * (s + 1) / layout.sources);
    // Lexicon statements of up to 100 entries; every fourth reads the stem
    // stream, every third gives its concept an attribute.
    for (int begin = first_entry; begin < last_entry; begin += 100) {
      const int end = std::min(last_entry, begin + 100);
      // Counted from the entry number, not within the source: a source that begins at entry 114
      // starts with statement 1. An entry's concept may thus differ when the sources are split
      // otherwise.
      const int statement = begin / 100;
      out << "lexicon:" << (statement % 4 == 3 ? "(input=\"stem\")" : "") << "{";
      for (int i = begin; i < end; ++i) {
        // The tests count entries by this exact separator, plus one for each "lexicon:".
        out << (i == begin ? " " : ",\n  ") << entries[static_cast<size_t>(i)];
      }
      out << " } = Term" << statement % 10 << (statement % 3 == 2 ? "@(source=\"generated\")" : "")
          << ";\n";
    }
    // Rules in blocks of ten: a namespace, a chain, then plain rules.
    const int first_rule = static_cast<int>(static_cast<long>(layout.rules) * s / layout.sources);
    const int last_rule = static_cast<int>(static_cast<long>(layout.rules) * (s + 1) / layout.sources);
    // Blocks are counted anew in each source, so the namespace name carries the source number as
    // well to stay distinct. The closing conditions below must match the opening ones.
    for (int begin = first_rule, block = 0; begin < last_rule; begin += 10, ++block) {
      const int end = std::min(last_rule, begin + 10);
      if (block % 3 == 0) out << "namespace ns" << s << "_" << block << " {\n";
      if (block % 3 == 1) out << "chain [\n";
      for (int n = begin; n < end; ++n) out << rule_text(n, vocabulary);
      if (block % 3 == 0) out << "}\n";
      if (block % 3 == 1) out << "]\n";
    }
    sources.push_back(out.str());
  }
  return sources;
}

std::vector<std::string> generate_token_pair_sources(int rules, int sources, uint32_t seed) {
  // One pool serves all the sources; a pool for each, with the same seed, would repeat the words.
  Words words(seed);
  std::vector<std::string> texts;
  for (int s = 0; s < sources; ++s) {
    std::ostringstream out;
    out << "// Generated token pairs " << s << ".\n";
    const int first = static_cast<int>(static_cast<long>(rules) * s / sources);
    const int last = static_cast<int>(static_cast<long>(rules) * (s + 1) / sources);
    for (int n = first; n < last; ++n) {
      const std::string first_word = words.next();
      out << "rule:{ <\"" << first_word << "\"> <\"" << words.next() << "\"> } = Pair" << n % 50
          << ";\n";
    }
    texts.push_back(out.str());
  }
  return texts;
}

std::vector<std::string> generate_three_word_lexicon_sources(int entries, int sources,
                                                             uint32_t seed) {
  Words words(seed);
  std::vector<std::string> texts;
  for (int s = 0; s < sources; ++s) {
    std::ostringstream out;
    out << "// Generated three-word lexicon " << s << ".\n";
    const int first = static_cast<int>(static_cast<long>(entries) * s / sources);
    const int last = static_cast<int>(static_cast<long>(entries) * (s + 1) / sources);
    for (int begin = first; begin < last; begin += 100) {
      const int end = std::min(last, begin + 100);
      out << "lexicon:{";
      for (int i = begin; i < end; ++i) {
        const std::string one = words.next();
        const std::string two = words.next();
        out << (i == begin ? " " : ",\n  ") << one << " " << two << " " << words.next();
      }
      // Statements starting at entries 0, 100 and 200 give Phrase0, Phrase1 and Phrase2; the names
      // recur after ten.
      out << " } = Phrase" << (begin / 100) % 10 << ";\n";
    }
    texts.push_back(out.str());
  }
  return texts;
}

std::vector<std::filesystem::path> write_rule_sources(const GeneratedSourcesLayout& layout,
                                                      const std::filesystem::path& folder) {
  return write_sources(generate_rule_sources(layout), folder);
}

std::vector<std::filesystem::path> write_sources(const std::vector<std::string>& sources,
                                                 const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (size_t i = 0; i < sources.size(); ++i) {
    char name[32];
    // Three digits are a minimum: index 7 gives gen_007.kav and index 1000 gives gen_1000.kav. The
    // buffer holds even a 20-digit index.
    std::snprintf(name, sizeof name, "gen_%03zu.kav", i);
    paths.push_back(folder / name);
    // Binary mode keeps the line ends as generated, and the temporary stream closes the file at
    // the end of the statement.
    std::ofstream(paths.back(), std::ios::binary) << sources[i];
  }
  return paths;
}

std::string edited_rule(int edit) {
  // Generated words hold letters only, so "number7" with its digit can never be one of them.
  return "rule:{ <\"edited\"> <\"number" + std::to_string(edit) + "\"> } = Edited;\n";
}

}  // namespace testing
}  // namespace compiler
}  // namespace zel
