// Which texts of a lexicon group a pattern entry matches: the check that
// numbers a group's pattern entries apart from the entries they overlap
// (lexicon_builder.h).
//
// An entry's pattern is written in the transducer builder's formatted-string
// syntax (core-afst/formatted_string.h), with its classes in their stored
// forms (compiler/parser/character_class.h). It is translated into a
// rule-language pattern and compiled as every pattern of the system is, on
// the linear-time engine (base/rule_pattern.h), so that no entry makes the
// check run without bound or fail: "(<>|a)" six times over is checked as
// fast as a word.
//
// The texts are made of few characters. Where the lexicon takes any
// character (".") or tests one against a class, the translation takes those
// of the texts' characters that the lexicon would: a text holds no other,
// so the answer is the same, and a class of any size costs what the texts'
// characters cost. A pattern whose program is still past what one pattern
// may take (a class repeated a thousand times over texts of thousands of
// characters) is not matched: every text it may match, as the group's index
// offers them, is answered instead, so that the numbers it gets still keep
// it apart from all of them.

#ifndef KAVERO_COMPILER_BACKEND_ENTRY_OVERLAPS_H_
#define KAVERO_COMPILER_BACKEND_ENTRY_OVERLAPS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "compiler/backend/lexicon_key_index.h"

namespace zel {
namespace compiler {

// The rule-language pattern that matches, of the texts made of the
// characters of `alphabet` (code points in ascending order), those that the
// entry's pattern matches. Raises std::runtime_error for a pattern the
// builder cannot read either: a group or a bracket left open, a ")" that
// closes no group, a count "{" left open.
std::string overlap_pattern(const std::string& entry, const std::vector<uint32_t>& alphabet);

class EntryOverlaps {
 public:
  // Over the distinct texts of the entries, which must outlive it and keep
  // its texts.
  template <class Value>
  explicit EntryOverlaps(const std::multimap<std::string, Value>& entries) : index_(entries) {
    for (auto it = entries.begin(); it != entries.end(); it = entries.upper_bound(it->first)) {
      texts_.push_back(&it->first);
    }
  }

  struct Matches {
    // The texts the pattern matches, in ascending order; when it was not
    // checked, every text it may match.
    std::vector<const std::string*> texts;
    // Whether the texts were matched; if not, why.
    bool checked = true;
    std::string reason;
  };

  // The texts that the entry's pattern matches as a whole. Raises what
  // overlap_pattern() raises.
  Matches matches(const std::string& entry);

 private:
  // The characters of the texts, made on the first call.
  const std::vector<uint32_t>& alphabet();

  std::vector<const std::string*> texts_;
  std::vector<uint32_t> alphabet_;
  bool alphabet_made_ = false;
  LexiconKeyIndex index_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_ENTRY_OVERLAPS_H_
