/*
 * Turns a filter text into one compiled filter and applies it in two ways: filter_output_concepts
 * changes the document by clearing marks, while SetFilter only answers, concept by concept,
 * whether to leave it out. Filter is the handle that holds a SetFilter and filters a document with
 * the names in it. Both ways take a filter without names as accepting every name.
 */
#include "api/output_concept_filter.h"

#include <set>

#include "analysis/annotation.h"
#include "analysis/blackboard.h"
#include "base/string_util.h"

namespace zel {
namespace kavero {

OutputFilter make_output_filter(const std::string& text) {
  OutputFilter filter;
  for (const std::string& name : output_filter_names(text)) filter.add(name);
  filter.build();
  return filter;
}

bool do_not_return(const Concept& concept_annotation) {
  if (concept_annotation.deleted()) return true;
  const std::string& uri = concept_annotation.uri;
  return !uri.empty() && (uri[0] == ':' || uri[0] == '$');
}

namespace {

// Null is what annotation_cast hands over for an item that is not a concept, so the callers need
// no test of their own.
void unmark_if_refused(Concept* concept_annotation, OutputFilterAnswers& filter) {
  if (concept_annotation == nullptr || concept_annotation->deleted()) return;
  if (!filter.has(concept_annotation->uri)) concept_annotation->flags.reset(kImport);
}

}  // namespace

void filter_output_concepts(Blackboard& blackboard, const OutputFilter& filter) {
  if (filter.names.empty() || blackboard.annotations == nullptr) return;
  OutputFilterAnswers answers(filter);
  for (Annotation* item : *blackboard.annotations) {
    if (Sentence* sentence = annotation_cast<Sentence>(item)) {
      for (Annotation* inner : sentence->annotations) {
        unmark_if_refused(annotation_cast<Concept>(inner), answers);
      }
    } else {
      unmark_if_refused(annotation_cast<Concept>(item), answers);
    }
  }
}

SetFilter::SetFilter(const OutputFilter& output_filter) : filter(output_filter) {}

SetFilter::~SetFilter() = default;

bool SetFilter::operator()(const Concept& concept_annotation) const {
  // True means "leave out". This comes before the test for names, so that even a filter without
  // names leaves out deleted concepts and names like "$tmp".
  if (do_not_return(concept_annotation)) return true;
  if (filter.names.empty()) return false;
  return !filter.has(concept_annotation.uri);
}

Filter::Filter(const std::string& text)
    : api::Object(kKind), filter(std::make_shared<SetFilter>(make_output_filter(text))) {}

Filter::~Filter() = default;

void Filter::process(Blackboard& blackboard) const {
  // The result JSON the host may hold is left as it is; the next request
  // prints the filtered document.
  filter_output_concepts(blackboard, filter->filter);
}

std::string Filter::info() const {
  return zel::string::join(filter->filter.names, "|", 0, -1);
}

}  // namespace kavero
}  // namespace zel
