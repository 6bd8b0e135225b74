// The set of concept names that a domain or a result shows.
//
// Names are collected with add() and compiled once with build() into one
// expression: each name a group, the groups joined by "|", in the rule
// language's pattern notation (base/rule_pattern.h), so a name may itself
// be a pattern. has() then asks whether
// a concept name matches the whole expression. Until the first build()
// every name passes.
//
// Once built, the filter is only read, so documents that share a domain may
// ask it at the same time.

#ifndef KAVERO_ANALYSIS_OUTPUT_FILTER_H_
#define KAVERO_ANALYSIS_OUTPUT_FILTER_H_

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/filter.h"

namespace zel {
namespace kavero {

class OutputFilter {
 public:
  using const_iterator = std::set<std::string>::const_iterator;

  void add(const std::string& name) { names.insert(name); }

  const_iterator begin() const { return names.begin(); }
  const_iterator end() const { return names.end(); }

  // Compiles the names. A pair of "/" around the whole joined text (the
  // first name starting with one, the last ending with one) is dropped.
  // Each name is compiled alone first (zel::kav::rule_regex); a name that
  // does not compile throws its reason, quoting the name as written, and
  // leaves the previous filter in place.
  void build();

  // A name that does not compile, with the reason.
  struct Refused {
    std::string name;
    std::string reason;
  };

  // As build(), but a name that does not compile is left out (it matches
  // no concept) instead of failing the whole filter; returns the names left
  // out. For names that an earlier version of the library took, such as
  // those of a compiled domain's description.
  std::vector<Refused> build_without_refused();

  // Whether the name passes: every name before build(), else whether the
  // compiled expression matches the whole name.
  bool has(const std::string& name) const;

  // Names or name patterns, in byte order. Names added after build() do
  // not change has() until build() runs again.
  std::set<std::string> names;
  // Empty until build().
  std::shared_ptr<RegexFilter> filter;

 private:
  void build(const std::vector<std::string>& patterns);
};

// The answers of a filter for the concepts of one document: each name is
// matched once, however many concepts carry it (a document holds many
// concepts of few names, and a name pattern may cost its full size for
// each byte of a name). The answers are kept for as long as the object
// lives, one pass over one document; it belongs to one thread.
class OutputFilterAnswers {
 public:
  explicit OutputFilterAnswers(const OutputFilter& filter) : filter_(filter) {}

  // What the filter's has() answers for the name.
  bool has(const std::string& name);

  // The names matched so far.
  std::size_t matched() const { return answers_.size(); }

 private:
  const OutputFilter& filter_;
  std::unordered_map<std::string, bool> answers_;
};

// The names of a filter written as one text: divided at every "|" that
// stands outside the classes, groups and counts of its patterns and is not
// escaped, or, when no such "|" stands in it, at every such ","
// (base/rule_pattern.h split_pattern_list). So "A,B|C" is "A,B" and "C",
// and "X{2,3},[a,|]" is "X{2,3}" and "[a,|]". Empty pieces are left out;
// the others are kept as written.
std::vector<std::string> output_filter_names(const std::string& text);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_OUTPUT_FILTER_H_
