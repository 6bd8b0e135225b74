/*
 * Tests concept URIs and plain texts against one compiled regular expression, which is obtained at
 * construction either by direct compilation or from a pattern cache. Annotations that are not
 * concepts fail.
 */
#include "analysis/filter.h"

#include "analysis/annotation.h"
#include "base/rule_pattern.h"

#include <stdexcept>

namespace zel {
namespace kavero {

BaseFilter::~BaseFilter() = default;

RegexFilter::RegexFilter(const std::string& pattern)
    : pattern_(pattern), regex_(zel::kav::rule_regex(pattern)) {}

RegexFilter::RegexFilter(const std::string& pattern, zel::kav::PatternCache* patterns)
    : pattern_(pattern) {
  if (patterns == nullptr) {
    regex_ = zel::kav::rule_regex(pattern);
    return;
  }
  const zel::kav::PatternCache::Entry& entry = patterns->get(pattern);
  // The cache also returns an entry for a pattern that did not compile, so the error must be
  // raised before the expression is taken from it.
  if (!entry.compiled()) throw std::runtime_error(entry.error);
  regex_ = entry.regex;
}

bool RegexFilter::check(const Annotation* annotation) const {
  const Concept* c = annotation_cast<Concept>(annotation);
  return c != nullptr && regex_.regex_match(c->uri);
}

bool RegexFilter::operator()(const Annotation* annotation) const {
  const Concept* c = annotation_cast<Concept>(annotation);
  return c != nullptr && !c->deleted() && regex_.regex_match(c->uri);
}

bool RegexFilter::operator()(const std::string& text) const {
  return regex_.regex_match(text);
}

}  // namespace kavero
}  // namespace zel
