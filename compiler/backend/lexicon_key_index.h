// An index over the entry texts of a lexicon group that narrows down which
// of them a pattern entry can match, so that numbering the group's pattern
// entries (lexicon_builder.h) does not match every pattern against every
// entry.
//
// A full match of a pattern begins with its literal prefix (the leading
// characters before any pattern syntax) and contains each literal run that
// every match must hold (characters outside groups and classes, none of
// them made optional by a repetition). The index answers with the texts
// that start with the prefix and contain the longest such run: by a range
// of the sorted texts for the prefix, and by the texts that hold the run's
// rarest three-byte sequence for a run of three bytes or more. Either way
// the answer holds every text the pattern matches; the caller still
// matches each.

#ifndef KAVERO_COMPILER_BACKEND_LEXICON_KEY_INDEX_H_
#define KAVERO_COMPILER_BACKEND_LEXICON_KEY_INDEX_H_

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel {
namespace compiler {

// The bytes a full match of the pattern must begin with: its leading
// characters up to the first pattern syntax, less a character that a
// repetition follows; nothing when the pattern has an alternative outside
// every group.
std::string literal_prefix(const std::string& pattern);

// The longest run of literal characters that every full match of the
// pattern contains; nothing when there is none or the pattern has an
// alternative outside every group.
std::string required_literal(const std::string& pattern);

class LexiconKeyIndex {
 public:
  // Indexes the distinct keys of the map, which must outlive the index and
  // keep its keys.
  template <class Value>
  explicit LexiconKeyIndex(const std::multimap<std::string, Value>& entries) {
    for (auto it = entries.begin(); it != entries.end(); it = entries.upper_bound(it->first)) {
      keys_.push_back(&it->first);
    }
  }

  // The keys, in ascending order, that begin with the pattern's literal
  // prefix and contain its required literal: every key the pattern can
  // fully match is among them.
  std::vector<const std::string*> candidates(const std::string& pattern);

 private:
  const std::vector<uint32_t>& keys_with(uint32_t trigram);

  // The distinct keys in ascending order.
  std::vector<const std::string*> keys_;
  // Three-byte sequence to the positions in keys_ of the keys holding it,
  // ascending; built on the first query that needs it.
  std::unordered_map<uint32_t, std::vector<uint32_t>> trigrams_;
  bool trigrams_built_ = false;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_LEXICON_KEY_INDEX_H_
