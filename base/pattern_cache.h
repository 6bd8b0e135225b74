// The compiled patterns of one domain.
//
// Rules write patterns that are matched again and again while documents run:
// a concept's "pos" value, the filters of kav::filter, kav::delete and the
// functions that copy attributes. A PatternCache compiles each pattern text
// once, on first use, with the one translation of rule-language patterns
// (zel::kav::rule_regex), and keeps it for as long as the cache lives; the
// domain holds one, so that a pattern is compiled once per domain, not once
// per concept it is tested on. A pattern that does not compile is kept as
// well, with its reason, so that its refusal costs one compile too. Where
// the domain loads, the patterns its rules write are asked for once and a
// refusal is told there (matcher/rule_patterns.h); the entry then says it
// was reported, and the places that read the pattern while documents run
// say nothing more of it.
//
// Any number of threads may ask at once; the compiled expressions are shared
// and only read.

#ifndef KAVERO_BASE_PATTERN_CACHE_H_
#define KAVERO_BASE_PATTERN_CACHE_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/regex.h"

namespace zel {
namespace kav {

class PatternCache {
 public:
  // A pattern as the cache keeps it: compiled, or the reason it is refused.
  struct Entry {
    Regex regex;
    std::string error;
    // The refusal was reported where the domain loaded.
    mutable std::atomic<bool> reported{false};
    bool compiled() const { return !regex.empty(); }
  };

  PatternCache();
  ~PatternCache();
  PatternCache(const PatternCache&) = delete;
  PatternCache& operator=(const PatternCache&) = delete;

  // The pattern (rule-language syntax), compiled on the first request.
  // The entry lives as long as the cache. A pattern is looked up where it
  // stands (often inside a longer attribute value), without a copy.
  const Entry& get(std::string_view pattern);

  // get(), and a refusal marked reported (the caller tells it): true when
  // the pattern is refused.
  bool report(std::string_view pattern);

  // Whether the pattern was asked for and its refusal reported.
  bool reported(std::string_view pattern) const;

  // The number of distinct patterns asked for.
  std::size_t size() const;

 private:
  // An entry with the text it was compiled from, which its key views.
  struct Stored {
    std::string pattern;
    Entry entry;
  };

  mutable std::mutex mutex_;
  // Entries are never removed, so a reference into the map, and the text a
  // key views, stay valid.
  std::unordered_map<std::string_view, std::unique_ptr<const Stored>> entries_;
};

}  // namespace kav
}  // namespace zel

#endif  // KAVERO_BASE_PATTERN_CACHE_H_
