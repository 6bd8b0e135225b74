/*
 * Answers questions about the concepts of one annotation list from hash tables instead of list
 * walks. build fills the tables in one pass and records the list's address and version;
 * linked_concept and linked_other then carry them along one link at a time, or forget the list
 * when a small update is not enough. The lookups do not check the version themselves, so a caller
 * asks describes first and builds again when it says no.
 */
#include "analysis/sentence_concept_index.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zel {
namespace kavero {

namespace {

// Null counts as no concept, so the end of the list closes a run just as an ordinary annotation
// does.
bool is_concept(const Annotation* a) { return a != nullptr && a->kind == kConceptKind; }

// The spans of the concepts of one name, by begin; and the longest.
struct NameSpans {
  // Kept sorted by begin, which both binary searches rely on; spans with equal begins stay in the
  // order they were added.
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  uint32_t longest = 0;

  void add(uint32_t begin, uint32_t end) {
    const auto at = std::upper_bound(
        spans.begin(), spans.end(), begin,
        [](uint32_t offset, const std::pair<uint32_t, uint32_t>& span) { return offset < span.first; });
    spans.insert(at, {begin, end});
    // The test keeps the unsigned subtraction from wrapping around for a span whose end lies
    // before its begin.
    if (end > begin) longest = std::max(longest, end - begin);
  }
  // The first span that begins at or after the offset.
  std::vector<std::pair<uint32_t, uint32_t>>::const_iterator from(uint32_t offset) const {
    return std::lower_bound(
        spans.begin(), spans.end(), offset,
        [](const std::pair<uint32_t, uint32_t>& span, uint32_t at) { return span.first < at; });
  }
};

}  // namespace

struct SentenceConceptIndex::Tables {
  std::unordered_map<std::string, NameSpans> names;
  // Every annotation that is no concept (and null, the end of the list):
  // the first concept of the run right before it, or itself.
  std::unordered_map<const Annotation*, Annotation*> heads;
  // Every concept: the annotation that ends its run.
  std::unordered_map<const Annotation*, Annotation*> ends;
  // The concepts of the run being walked while building.
  std::vector<const Annotation*> run;

  void add_span(const Concept* c) { names[c->uri.str()].add(c->begin, c->end); }
};

SentenceConceptIndex::SentenceConceptIndex() : tables_(std::make_unique<Tables>()) {}
SentenceConceptIndex::~SentenceConceptIndex() = default;

bool SentenceConceptIndex::describes(const AnnotationCollection& list) const {
  return list_ == &list && version_ == list.version();
}

// The tables keep their old contents; only describes changes its answer, and build clears them.
void SentenceConceptIndex::forget() {
  list_ = nullptr;
  version_ = 0;
}

// For a list W1 C1 C2 W2, where the C's are concepts, heads maps W1 to itself, W2 to C1 and null
// to null, while ends maps both C1 and C2 to W2.
void SentenceConceptIndex::build(const AnnotationCollection& list) {
  Tables& t = *tables_;
  t.names.clear();
  t.heads.clear();
  t.ends.clear();
  t.run.clear();
  const auto close_run = [&t](Annotation* end) {
    t.heads[end] = t.run.empty() ? end : const_cast<Annotation*>(t.run.front());
    for (const Annotation* c : t.run) t.ends[c] = end;
    t.run.clear();
  };
  for (Annotation* a = list.head; a != nullptr; a = a->next) {
    if (is_concept(a)) {
      t.run.push_back(a);
      t.add_span(static_cast<const Concept*>(a));
    } else {
      close_run(a);
    }
  }
  // Closes a run that reaches the end of the list, and gives null its entry in heads in every
  // case.
  close_run(nullptr);
  list_ = &list;
  version_ = list.version();
}

void SentenceConceptIndex::linked_concept(const AnnotationCollection& list, const Concept* added) {
  // The version must have grown by exactly one, the link being reported. A larger step means some
  // other change went unreported, and the tables can no longer be trusted.
  if (list_ != &list || version_ + 1 != list.version()) {
    forget();
    return;
  }
  Tables& t = *tables_;
  Annotation* next = added->next;
  Annotation* end = next;
  // A concept that follows belongs to the same run, so its recorded end holds for the new one too.
  if (is_concept(next)) {
    const auto found = t.ends.find(next);
    if (found == t.ends.end()) {
      forget();
      return;
    }
    end = found->second;
  }
  t.ends[added] = end;
  // Only a concept at the front of its run changes the head; behind another concept the recorded
  // head stays right, and the earlier concepts already have this same end.
  if (!is_concept(added->prev)) t.heads[end] = const_cast<Concept*>(added);
  t.add_span(added);
  version_ = list.version();
}

void SentenceConceptIndex::linked_other(const AnnotationCollection& list, const Annotation* added) {
  // After a concept, the new annotation would become the end of every concept before it in the
  // run, which means rewriting many entries; forgetting leaves that to the next build.
  if (list_ != &list || version_ + 1 != list.version() || is_concept(added->prev)) {
    forget();
    return;
  }
  tables_->heads[added] = const_cast<Annotation*>(added);
  version_ = list.version();
}

bool SentenceConceptIndex::spans(const std::string& name, uint32_t offset) const {
  const auto found = tables_->names.find(name);
  if (found == tables_->names.end()) return false;
  const NameSpans& spans = found->second;
  // A span that reaches past the offset begins less than the longest span
  // before it.
  const uint32_t earliest = offset > spans.longest ? offset - spans.longest : 0;
  for (auto span = spans.from(earliest); span != spans.spans.end() && span->first < offset;
       ++span) {
    if (span->second > offset) return true;
  }
  return false;
}

bool SentenceConceptIndex::begins_at(const std::string& name, uint32_t offset) const {
  return begin_within(name, offset, offset, 1) != 0;
}

// Stops as soon as the limit is reached, so a caller that needs only "at least one" pays for one
// step. With begins 3, 3 and 7, the range 3 to 7 and limit 2 give 2; a limit of 0 gives 0.
size_t SentenceConceptIndex::begin_within(const std::string& name, uint32_t begin, uint32_t end,
                                          size_t limit) const {
  const auto found = tables_->names.find(name);
  if (found == tables_->names.end()) return 0;
  const NameSpans& spans = found->second;
  const auto first = spans.from(begin);
  auto last = first;
  while (last != spans.spans.end() && last->first <= end && size_t(last - first) < limit) ++last;
  return static_cast<size_t>(last - first);
}

Annotation* SentenceConceptIndex::run_head(const Annotation* annotation) const {
  const auto found = tables_->heads.find(annotation);
  return found == tables_->heads.end() ? const_cast<Annotation*>(annotation) : found->second;
}

Annotation* SentenceConceptIndex::run_end(const Concept* concept_annotation) const {
  const auto found = tables_->ends.find(concept_annotation);
  return found == tables_->ends.end() ? const_cast<Concept*>(concept_annotation) : found->second;
}

}  // namespace kavero
}  // namespace zel
