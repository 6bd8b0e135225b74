/*
 * Turns a pattern into two plain strings, a prefix and a required run, and uses them to pick the
 * keys worth matching. Both extractors scan the pattern once by byte and give up with an empty
 * string on an alternative outside groups. The candidates query then walks either a trigram's list
 * of keys or a range of the sorted keys, and checks both strings on each key. The trigram table is
 * filled by the first query that needs it and is kept for later ones.
 */
#include "compiler/backend/lexicon_key_index.h"

#include <algorithm>

namespace zel {
namespace compiler {

namespace {

const std::string kSyntax = "\\^$.|?*+()[]{}";

// Whether the pattern has an alternative outside every group and class.
bool has_top_level_alternative(const std::string& pattern) {
  int depth = 0;
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // An escaped character is stepped over in or out of a class, so "a\|b" has no alternative
      // and "\(" opens no group.
      ++i;
    } else if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == '|' && depth == 0) {
      return true;
    }
  }
  return false;
}

// Drops the last character of the text (a UTF-8 sequence is one).
void drop_last_character(std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    --end;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop stops at its lead byte
    // and the whole character goes. An empty text stays empty.
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
  }
  text.resize(end);
}

uint32_t trigram_at(const std::string& text, size_t i) {
  // The casts keep bytes from 80 up from being sign-extended into the others; "abc" gives
  // 0x616263. The caller must ensure that i + 3 is within the text.
  return uint32_t{static_cast<unsigned char>(text[i])} << 16 |
         uint32_t{static_cast<unsigned char>(text[i + 1])} << 8 |
         uint32_t{static_cast<unsigned char>(text[i + 2])};
}

}  // namespace

std::string literal_prefix(const std::string& pattern) {
  if (has_top_level_alternative(pattern)) return std::string();
  std::string prefix = pattern.substr(0, std::min(pattern.find_first_of(kSyntax), pattern.size()));
  if (prefix.size() < pattern.size()) {
    const char next = pattern[prefix.size()];
    // "+" is not among these because it needs its character at least once: "New+ark" keeps "New",
    // while "Ne?w York" keeps only "N".
    if (next == '?' || next == '*' || next == '{') drop_last_character(prefix);
  }
  return prefix;
}

std::string required_literal(const std::string& pattern) {
  if (has_top_level_alternative(pattern)) return std::string();
  std::string longest;
  std::string run;
  const auto close_run = [&] {
    // Only a longer run replaces the one held, so the first wins a tie: "New+ark" gives "New", not
    // "ark".
    if (run.size() > longest.size()) longest = run;
    run.clear();
  };
  int depth = 0;
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (in_class) {
      if (c == '\\') {
        ++i;
      } else if (c == ']') {
        in_class = false;
      }
      continue;
    }
    if (kSyntax.find(c) == std::string::npos) {
      if (depth == 0) run += c;
      continue;
    }
    // The repetitions that may leave the character before them out take
    // it from the run; "+" keeps it, but what follows is no longer next
    // to it.
    if (c == '?' || c == '*' || c == '{') drop_last_character(run);
    close_run();
    if (c == '\\') {
      ++i;  // an escape is a class or a character; neither joins a run
    } else if (c == '{') {
      i = std::min(pattern.find('}', i), pattern.size());  // the repetition's counts
    } else if (c == '[') {
      in_class = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    }
  }
  close_run();
  return longest;
}

const std::vector<uint32_t>& LexiconKeyIndex::keys_with(uint32_t trigram) {
  if (!trigrams_built_) {
    for (uint32_t k = 0; k < keys_.size(); ++k) {
      const std::string& key = *keys_[k];
      for (size_t i = 0; i + 3 <= key.size(); ++i) {
        std::vector<uint32_t>& holders = trigrams_[trigram_at(key, i)];
        // Keys are visited in ascending position, so a sequence repeated within a key, as in
        // "aaaa", can only meet its own position at the back.
        if (holders.empty() || holders.back() != k) holders.push_back(k);
      }
    }
    trigrams_built_ = true;
  }
  static const std::vector<uint32_t> kNone;
  auto found = trigrams_.find(trigram);
  return found == trigrams_.end() ? kNone : found->second;
}

std::vector<const std::string*> LexiconKeyIndex::candidates(const std::string& pattern) {
  const std::string prefix = literal_prefix(pattern);
  const std::string required = required_literal(pattern);
  const auto fits = [&](const std::string& key) {
    return key.compare(0, prefix.size(), prefix) == 0 &&
           (required.empty() || key.find(required) != std::string::npos);
  };
  std::vector<const std::string*> found;
  // The trigram path needs three bytes and a run longer than the prefix. "ab*cdef" has prefix "a"
  // and run "cdef", so it looks up "cde" and "def"; "New York.*" has equal strings and takes the
  // sorted range.
  if (required.size() >= 3 && required.size() > prefix.size()) {
    const std::vector<uint32_t>* rarest = nullptr;
    for (size_t i = 0; i + 3 <= required.size(); ++i) {
      const std::vector<uint32_t>& holders = keys_with(trigram_at(required, i));
      // The pointer stays valid across calls, since the table is filled once and a missing
      // sequence yields a static empty list.
      if (rarest == nullptr || holders.size() < rarest->size()) rarest = &holders;
    }
    for (uint32_t k : *rarest) {
      if (fits(*keys_[k])) found.push_back(keys_[k]);
    }
    return found;
  }
  auto first = std::lower_bound(keys_.begin(), keys_.end(), prefix,
                                [](const std::string* key, const std::string& p) { return *key < p; });
  for (auto it = first; it != keys_.end() && (*it)->compare(0, prefix.size(), prefix) == 0; ++it) {
    if (fits(**it)) found.push_back(*it);
  }
  return found;
}

}  // namespace compiler
}  // namespace zel
