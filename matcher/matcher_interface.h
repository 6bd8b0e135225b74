// The matcher of one rule, as the match driver runs it over a sentence.
//
// A matcher walks a rule's transducer over a range of one sentence's
// annotation list and collects one result per match: the labels it reports
// (capture begins and ends, markers, and the label of the arc that completed
// the match, last), each with the annotation that was the input position
// when its arc was taken. Results accumulate, in the order found, until
// clear().
//
// The range is given by iterators that skip deleted concepts, so matching
// never sees them. A matcher is made by its rule for each run and is used by
// one thread at a time.

#ifndef KAVERO_MATCHER_MATCHER_INTERFACE_H_
#define KAVERO_MATCHER_MATCHER_INTERFACE_H_

#include <string>
#include <tuple>
#include <vector>

#include <boost/iterator/filter_iterator.hpp>

#include "analysis/annotation.h"
#include "analysis/raw_ptr_list.h"

namespace zel {
namespace kavero {
namespace matcher {

// Passes every annotation but a concept marked deleted.
struct FilterDeletedConcepts {
  bool operator()(const Annotation* annotation) const {
    const Concept* c = annotation_cast<Concept>(annotation);
    return c == nullptr || !c->deleted();
  }
};

using AnnotationIterator = omr::common::RawPtrList<Annotation>::RawPtrIterator;
using FilteredIterator = boost::iterators::filter_iterator<FilterDeletedConcepts, AnnotationIterator>;

// The live annotations of [begin, end) as filtered iterators.
inline FilteredIterator filtered(AnnotationIterator position, AnnotationIterator end) {
  return FilteredIterator(FilterDeletedConcepts(), position, end);
}

// Where the gap operators begin and end around a position.
//
// The first live annotation of the word `position` stands at: the first of
// the live concepts right before it that begin where it begins, else the
// position itself (also when it is an end annotation or `end`). A match
// may begin at any concept of a word or at its token; a gap begun there
// still takes the whole word.
FilteredIterator word_start(const FilteredIterator& position, const FilteredIterator& end);
// Where a gap from `position` that takes every word left ends: right after
// the last token before `end`, or `position` when there is none.
FilteredIterator after_last_token(FilteredIterator position, const FilteredIterator& end);

// One reported label: the input position when its arc was taken, the label.
using MatchEntry = std::tuple<const Annotation*, unsigned int>;
// One match: its reported labels in path order.
using MatchResult = std::vector<MatchEntry>;
using MatchResults = std::vector<MatchResult>;

class MatcherInterface {
 public:
  using FI = FilteredIterator;

  // One attempt starting exactly at `begin`. With `anchored`, a token step
  // taken before any other consuming step must match the annotation at
  // `begin` itself. Results are appended.
  virtual void match_location(FI begin, FI end, bool anchored) = 0;
  // Attempts at every start position from `begin` up to `end`.
  virtual void match(FI begin, FI end) = 0;
  // The same as match(begin, end) for a rule whose every match begins at a
  // token of `starts` (ascending positions of tokens in the range): only
  // those are tried. Matchers that cannot skip positions try every one.
  virtual void match_from(FI begin, FI end, const std::vector<FI>& starts);
  // The rule transducer's symbol text of a plain label; an id outside the
  // table raises std::out_of_range.
  virtual const std::string& input_symbol(int id) const = 0;
  // The results collected since the last clear().
  virtual MatchResults& matches() = 0;
  // Forgets all results and all working state.
  virtual void clear() = 0;
  // Where the first attempt of the last match call that a bound of the
  // matcher's work cut short began (its matches there may be lost), or
  // null; matchers without such a bound give null.
  virtual const Annotation* search_cut() const;
  // Whether the last match call stopped at the result limit (with as many
  // different results), so that later matches of it may be lost; matchers
  // without such a limit give false.
  virtual bool results_cut() const;
  virtual ~MatcherInterface();
};

}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_MATCHER_INTERFACE_H_
