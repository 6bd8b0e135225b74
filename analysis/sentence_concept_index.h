// An index of the concepts of one sentence list, for the inserter.
//
// Inserting a concept looks for same-name concepts that overlap it or
// begin where it begins, for the run of concepts that stand before the
// word where it begins, and for same-name concepts inside it. Walking the
// list for these costs, per insertion, the concepts of the word (or of the
// sentence so far); where rules put many concepts over the same words the
// cost of a sentence grows with the square of its concepts. The index
// answers the same questions from tables: for each name, the spans of its
// concepts; for each concept, the end of its run; for each annotation that
// is no concept, the first concept of the run right before it.
//
// It describes the list at one version (RawPtrList::version): any change
// it was not told of makes it stale, and the caller builds it anew. Its
// answers about names are exact over the whole list ("some concept of the
// name ..."), so a caller that walks only where the index says a walk can
// find something gets what the walk alone gives.

#ifndef KAVERO_ANALYSIS_SENTENCE_CONCEPT_INDEX_H_
#define KAVERO_ANALYSIS_SENTENCE_CONCEPT_INDEX_H_

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/annotation.h"

namespace zel {
namespace kavero {

class SentenceConceptIndex {
 public:
  SentenceConceptIndex();
  ~SentenceConceptIndex();
  SentenceConceptIndex(const SentenceConceptIndex&) = delete;
  SentenceConceptIndex& operator=(const SentenceConceptIndex&) = delete;

  // Whether the index describes the list as it is now.
  bool describes(const AnnotationCollection& list) const;
  // Indexes the list as it is now (one walk).
  void build(const AnnotationCollection& list);
  // Describes no list any more.
  void forget();

  // The concept was just linked into the list the index describes, with no
  // other change since the index last saw it: the index takes it in and
  // describes the list again.
  void linked_concept(const AnnotationCollection& list, const Concept* added);
  // The same for an annotation that is no concept; an annotation linked
  // right after a concept splits its run, and the index forgets the list.
  void linked_other(const AnnotationCollection& list, const Annotation* added);

  // Whether some concept of the name begins before `offset` and ends after
  // it.
  bool spans(const std::string& name, uint32_t offset) const;
  // Whether some concept of the name begins at `offset`.
  bool begins_at(const std::string& name, uint32_t offset) const;
  // How many concepts of the name begin in [begin, end], counted up to
  // `limit`.
  size_t begin_within(const std::string& name, uint32_t begin, uint32_t end,
                      size_t limit) const;

  // The first annotation of the run of concepts that ends right before
  // `annotation`, an annotation of the list that is no concept, or null
  // for the end of the list; `annotation` itself when no concept stands
  // right before it, or when it is not in the list.
  Annotation* run_head(const Annotation* annotation) const;
  // The first annotation that is no concept after the concept (null at
  // the end of the list); the concept itself when it is not in the list.
  Annotation* run_end(const Concept* concept_annotation) const;

 private:
  struct Tables;
  const AnnotationCollection* list_ = nullptr;
  uint64_t version_ = 0;
  std::unique_ptr<Tables> tables_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_SENTENCE_CONCEPT_INDEX_H_
