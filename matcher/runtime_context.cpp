/*
 * Builds the carrier of a call through delegating constructors, which end in one of two: the name
 * is either read from the concept or given by the caller. The object keeps plain pointers to the
 * document and its parts, so these must outlive it and its copies.
 */
#include "matcher/runtime_context.h"

#include "analysis/annotation.h"
#include "analysis/navigation.h"

namespace zel {
namespace kavero {
namespace runtime {

Context::Context() : Context(nullptr) {}

Context::Context(Blackboard* blackboard)
    : Context(blackboard, nullptr, nullptr, nullptr) {}

// Both pointers are dereferenced before any member is set, so neither may be null here.
Context::Context(Blackboard* blackboard, Concept* concept_annotation)
    : Context(blackboard, concept_annotation->uri,
              get_sentence(*blackboard, concept_annotation->begin),
              concept_annotation, concept_annotation) {}

// The name is copied once, straight from the concept: one is made for
// every concept inserted.
Context::Context(Blackboard* blackboard, SentenceInfo* sentence,
                 Concept* concept_annotation, Concept* scope)
    : blackboard(blackboard),
      sentence(sentence),
      concept_annotation(concept_annotation),
      scope(scope) {
  // Tested in the body because a null concept has no uri to read; the name then stays empty.
  if (concept_annotation != nullptr) name = concept_annotation->uri;
}

Context::Context(Blackboard* blackboard, const std::string& name,
                 SentenceInfo* sentence, Concept* concept_annotation,
                 Concept* scope)
    : blackboard(blackboard),
      name(name),
      sentence(sentence),
      concept_annotation(concept_annotation),
      scope(scope) {}

}  // namespace runtime
}  // namespace kavero
}  // namespace zel
