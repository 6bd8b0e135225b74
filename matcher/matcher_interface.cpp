/*
 * Finds the bounds of gaps in a sentence's annotation list and supplies the matcher behaviour used
 * where a matcher overrides nothing.
 */
#include "matcher/matcher_interface.h"

namespace zel {
namespace kavero {
namespace matcher {

FilteredIterator word_start(const FilteredIterator& position, const FilteredIterator& end) {
  if (position == end) return position;
  Annotation* first = position.base().get();
  if (first->kind != kTokenKind && first->kind != kConceptKind) return position;
  const uint32_t offset = first->begin;
  // This walks the raw list, so deleted concepts are stepped over without ending the search: with
  // A, a deleted B and C before a token, all beginning at 4, the token's position gives A.
  for (Annotation* a = first->prev; a != nullptr && a->kind == kConceptKind && a->begin == offset;
       a = a->prev) {
    if (!static_cast<const Concept*>(a)->deleted()) first = a;
  }
  return FilteredIterator(FilterDeletedConcepts(), AnnotationIterator(first), end.end());
}

FilteredIterator after_last_token(FilteredIterator position, const FilteredIterator& end) {
  FilteredIterator tail = position;
  for (; position != end; ++position) {
    if (position.base().get()->kind == kTokenKind) {
      tail = position;
      ++tail;
    }
  }
  return tail;
}

MatcherInterface::~MatcherInterface() = default;

const Annotation* MatcherInterface::search_cut() const { return nullptr; }

bool MatcherInterface::results_cut() const { return false; }

void MatcherInterface::match_from(FI begin, FI end, const std::vector<FI>& /*starts*/) {
  // Ignoring the starts loses nothing, because by the caller's promise no match begins elsewhere.
  match(begin, end);
}

}  // namespace matcher
}  // namespace kavero
}  // namespace zel
