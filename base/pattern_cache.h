// The compiled patterns of one domain.
//
// Rules write patterns that are matched again and again while documents run:
// a concept's "pos" value, the filters of kav::filter, kav::delete and the
// functions that copy attributes. A PatternCache compiles each pattern text
// once, on first use, with the one translation of rule-language patterns
// (zel::kav::rule_regex); the domain holds one, so that a pattern is compiled
// once per domain, not once per concept it is tested on. A pattern that does
// not compile is kept as well, with its reason, so that its refusal costs one
// compile too.
//
// Two kinds of pattern text reach it. The patterns the rules write are asked
// for once where the domain loads (report(), matcher/rule_patterns.h), and a
// refusal is told there; these are kept for as long as the cache lives, and
// a refused one stays marked reported, so that the places that read it while
// documents run say nothing more of it. Their number is that of the rules'
// own patterns. A pattern can also be made while documents run (a formatted
// "pos" value filled from the text), one for every distinct text: those are
// kept as recent patterns, in two generations of at most kRecentPatterns
// each (when the newer one is full it becomes the older one and the older
// one's patterns are forgotten; a pattern found in the older one moves to
// the newer one), so at most 2 * kRecentPatterns of them are held and those
// asked often stay.
//
// Any number of threads may ask at once; the compiled expressions are shared
// and only read.

#ifndef KAVERO_BASE_PATTERN_CACHE_H_
#define KAVERO_BASE_PATTERN_CACHE_H_

#include <cstddef>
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
  // The most recent patterns a generation holds.
  static constexpr std::size_t kRecentPatterns = 1024;

  // A pattern as the cache answers it: compiled, or the reason it is
  // refused. A copy: it stays valid after the cache forgets the pattern
  // (its expression is shared with the cache's).
  struct Entry {
    Regex regex;
    std::string error;
    // The refusal was reported where the domain loaded.
    bool reported = false;
    bool compiled() const { return !regex.empty(); }
  };

  // `recent` patterns per generation of recent patterns (a test's smaller
  // budget); 0 keeps none of them.
  explicit PatternCache(std::size_t recent = kRecentPatterns);
  ~PatternCache();
  PatternCache(const PatternCache&) = delete;
  PatternCache& operator=(const PatternCache&) = delete;

  // The pattern (rule-language syntax), compiled on the first request and
  // kept as a recent pattern unless it is one of the rules' own. A pattern
  // is looked up where it stands (often inside a longer attribute value),
  // without a copy.
  Entry get(std::string_view pattern);

  // get() for one of the rules' own patterns, which is then kept for as long
  // as the cache lives, its refusal marked reported (the caller tells it):
  // true when the pattern is refused.
  bool report(std::string_view pattern);

  // Whether the pattern was asked for and its refusal reported.
  bool reported(std::string_view pattern) const;

  // The number of distinct patterns held.
  std::size_t size() const;

 private:
  // An entry with the text it was compiled from, which its key views.
  struct Stored {
    std::string pattern;
    Entry entry;
  };
  // Keys view the text of their entry, which never moves while it is held.
  using Map = std::unordered_map<std::string_view, std::unique_ptr<Stored>>;

  // The held entry of the pattern, or null; one found among the older
  // recent patterns moves to the newer ones. Under the mutex.
  Stored* find(std::string_view pattern);
  // Takes the held entry of the pattern out of the recent patterns; null
  // when they have none. Under the mutex.
  std::unique_ptr<Stored> take_recent(std::string_view pattern);
  // The held entry of the pattern, moved to the rules' own patterns when it
  // is a recent one; null when none is held. Under the mutex.
  Stored* keep(std::string_view pattern);
  // Marks a refused entry reported: true when it is refused.
  static bool mark(Entry& entry);
  // Makes room for one more recent pattern. Under the mutex.
  void make_room();
  // A new entry: the pattern compiled, or the reason it is refused.
  static std::unique_ptr<Stored> compile(std::string_view pattern);

  const std::size_t recent_;
  mutable std::mutex mutex_;
  // The rules' own patterns, for as long as the cache lives.
  Map own_;
  // The recent patterns, newer and older generation.
  Map newer_;
  Map older_;
};

}  // namespace kav
}  // namespace zel

#endif  // KAVERO_BASE_PATTERN_CACHE_H_
