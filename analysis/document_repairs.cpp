#include "analysis/document_repairs.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "analysis/blackboard.h"
#include "base/same_bytes.h"
#include "domain/domain_facade.h"

namespace zel {
namespace kavero {

const std::set<std::string> entities_to_fix = {"Person", "City", "Company",
                                               "Organization"};

namespace {

// Calls the function with every live concept of every sentence.
template <typename Function>
void for_each_live_concept(const AnnotationCollection& document, Function&& function) {
  for (Annotation* a = document.head; a != nullptr; a = a->next) {
    Sentence* sentence = annotation_cast<Sentence>(a);
    if (sentence == nullptr) continue;
    for (Annotation* b = sentence->annotations.head; b != nullptr; b = b->next) {
      Concept* concept_annotation = annotation_cast<Concept>(b);
      if (concept_annotation != nullptr && !concept_annotation->deleted()) {
        function(*concept_annotation);
      }
    }
  }
}

void make_proper_noun(Token& token) {
  bool guessed = false;
  for (MorphData& reading : token.readings) {
    const bool guess = std::find(reading.properties.begin(), reading.properties.end(),
                                 "guess") != reading.properties.end();
    if (guess) {
      reading.stem = token.literal;
      reading.set_pos("Prop-Std");
      guessed = true;
    }
    if (guessed) reading.properties.clear();
  }
}

thread_local uint64_t entity_concepts_made = 0;
// Whether such a concept was made on any thread: a document handed to
// another thread is handed with what happened before, this store among it.
std::atomic<bool> any_entity_concept_made{false};

// Walks the document as fix_entities does; answers whether it holds a
// concept named in entities_to_fix, live or not.
bool repair_entities(const AnnotationCollection& document) {
  bool seen = false;
  for (Annotation* a = document.head; a != nullptr; a = a->next) {
    Sentence* sentence = annotation_cast<Sentence>(a);
    if (sentence == nullptr) continue;
    for (Annotation* b = sentence->annotations.head; b != nullptr; b = b->next) {
      Concept* entity = annotation_cast<Concept>(b);
      if (entity == nullptr || !is_entity_to_fix(entity->uri)) continue;
      seen = true;
      if (entity->deleted() || entity->end_annotation == nullptr) continue;
      for (Annotation* c = entity->next; c != nullptr && c != entity->end_annotation;
           c = c->next) {
        if (Token* token = annotation_cast<Token>(c)) make_proper_noun(*token);
      }
    }
  }
  return seen;
}

}  // namespace

// Every concept made asks this, and every concept of a document each walk
// passes: the names' lengths answer for most,
// the rest are compared inline (same_text), and the names are read from an
// array rather than by walking the set's tree.
bool is_entity_to_fix(const std::string& uri) {
  static const std::vector<std::string> names(entities_to_fix.begin(), entities_to_fix.end());
  for (const std::string& name : names) {
    if (bytes::same_text(name, uri)) return true;
  }
  return false;
}

void count_concept_made(const std::string& uri) {
  if (!is_entity_to_fix(uri)) return;
  ++entity_concepts_made;
  if (!any_entity_concept_made.load(std::memory_order_relaxed)) {
    any_entity_concept_made.store(true, std::memory_order_relaxed);
  }
}

void fix_entities(const AnnotationCollection& document) { repair_entities(document); }

void EntityRepairs::run(const AnnotationCollection& document) {
  if (!any_entity_concept_made.load(std::memory_order_relaxed)) return;
  if (none_seen_ && made_at_walk_ == entity_concepts_made) return;
  made_at_walk_ = entity_concepts_made;
  none_seen_ = !repair_entities(document);
}

void apply_namespace_actions(const std::string& namespace_name,
                             Blackboard& blackboard,
                             const std::shared_ptr<DomainFacade>& domain) {
  if (!domain) return;
  auto action = domain->namespace_actions.find(namespace_name);
  if (action == domain->namespace_actions.end() || action->second.names.empty()) {
    return;
  }
  const std::set<std::string>& names = action->second.names;
  for_each_live_concept(*blackboard.annotations, [&](Concept& concept_annotation) {
    if (names.count(concept_annotation.uri) > 0) {
      concept_annotation.flags.set(kDeleted);
    }
  });
}

}  // namespace kavero
}  // namespace zel
