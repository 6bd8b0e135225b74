// Test helpers: matcher results written compactly, for assertions and for
// the messages of failed comparisons.
//
// A result is its entries "LABEL@annotation" joined by blanks; results are
// joined by " | ". A label is its kind name and index ("CAPBEG1"), or for
// a marker its symbol text. An annotation is a token's literal, "[URI" for
// a concept, "]A,B" for an end annotation with the URIs of the concepts it
// closes, "$" for the end of stream and "-" for none.

#ifndef KAVERO_MATCHER_MATCH_DUMP_TESTUTIL_H_
#define KAVERO_MATCHER_MATCH_DUMP_TESTUTIL_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/annotation.h"
#include "matcher/matcher_interface.h"

namespace zel {
namespace kavero {
namespace testing {

std::string annotation_name(const Annotation* a);

// The label's name; a marker's text is read through the matcher.
std::string label_name(matcher::MatcherInterface& m, unsigned label);

// Every result of the matcher.
std::string dump_matches(matcher::MatcherInterface& m);

// For every two rules A and B of `fresh.size()` rules (the same one too):
// runs `match` over [begin, end) with a matcher of A (`make(A)`), drops
// it, and runs `match` with a matcher of B made next. One line for each
// time that matcher was not the one dropped (a spare of the thread) or its
// results (dump_matches) differ from `fresh[B]`; empty when none.
std::string spare_matcher_faults(
    const std::function<std::shared_ptr<matcher::MatcherInterface>(size_t)>& make,
    matcher::FilteredIterator begin, matcher::FilteredIterator end,
    const std::vector<std::string>& fresh);

}  // namespace testing
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_MATCH_DUMP_TESTUTIL_H_
