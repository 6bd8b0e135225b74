// Two repairs over a whole document that the rule runner applies after rule
// collections have run.
//
// Entity repair: a token that only the guesser knew, inside a recognised
// person, city, company or organisation, is a proper noun: its guessed
// readings become "Prop-Std" readings of its literal.
//
// Namespace actions: a domain names, per namespace, concepts to remove once
// the rules of that namespace have run ("last" after all of them); they are
// marked deleted.

#ifndef KAVERO_ANALYSIS_DOCUMENT_REPAIRS_H_
#define KAVERO_ANALYSIS_DOCUMENT_REPAIRS_H_

#include <memory>
#include <set>
#include <string>

#include "analysis/annotation.h"

namespace zel {
namespace kavero {

class Blackboard;
class DomainFacade;

// The concept names whose tokens fix_entities repairs: "Person", "City",
// "Company", "Organization".
extern const std::set<std::string> entities_to_fix;

// For every live concept of entities_to_fix in the document list, and every
// token between it and its end annotation: the first reading with the
// property "guess" gets the token's literal as its stem and "Prop-Std" as
// its part of speech, as does every later reading with "guess"; from that
// reading on, the token's readings lose all their properties. Readings
// before it keep theirs. A concept without end annotation is passed over.
void fix_entities(const AnnotationCollection& document);

// Whether the name is one of entities_to_fix.
bool is_entity_to_fix(const std::string& uri);

// Counts a concept of the name made on this thread, for EntityRepairs;
// every Concept calls it when it is made.
void count_concept_made(const std::string& uri);

// fix_entities at every call, over one document through one domain run:
// a domain of many clusters of entities closes many of them on every
// document, and each walk reads the whole document. The walk is left out
// while the document can hold no concept named in entities_to_fix: no
// concept of such a name was ever made, or the last walk saw none (live or
// deleted, with an end annotation or without) and none was made on this
// thread since. A concept enters a document only when it is made, with its
// name, and a document is run by one thread at a time; whatever else
// changes in between (concepts deleted or revived, readings) changes
// nothing where no such concept is.
class EntityRepairs {
 public:
  void run(const AnnotationCollection& document);

 private:
  bool none_seen_ = false;
  // The count of such concepts made on the thread at the last walk.
  uint64_t made_at_walk_ = 0;
};

// Marks deleted every live concept of the blackboard's document whose name
// the domain's action of that namespace lists; nothing when the domain has
// no action for the namespace (or no domain is given).
void apply_namespace_actions(const std::string& namespace_name,
                             Blackboard& blackboard,
                             const std::shared_ptr<DomainFacade>& domain);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_DOCUMENT_REPAIRS_H_
