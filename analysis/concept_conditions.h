// The steps that follow the placement of an inserted concept, controlled
// by reserved attributes of the concept and by the current domain:
//
//   "pos"         a test of the parts of speech of the covered tokens; a
//                 concept that fails is marked deleted. Removed once
//                 applied.
//   "inherit"     "true" copies the attributes of the same-name concepts
//                 inside the concept; "City[2]" or "City[2].key" those of
//                 the second live "City" of its range. Removed once
//                 applied.
//   "_condition"  "key=text": the document's mementos must hold the text
//                 under the key at the concept's begin; a concept that
//                 fails (or any such concept, when the document has no
//                 memento store) is marked deleted. Stays.
//
// Keys that begin with "_" are never inherited.
//
// Concept definitions of the current domain add default attributes to
// every concept of a name and run its actions: "kav::push_att" as a rule
// function with the action's arguments; any other name but "kav::inherit"
// inserts that concept over the same range, with the action's arguments as
// its attributes. "kav::inherit" actions are skipped: the inherit function
// looks for its concepts within the span of its function concept, which a
// definition does not make.

#ifndef KAVERO_ANALYSIS_CONCEPT_CONDITIONS_H_
#define KAVERO_ANALYSIS_CONCEPT_CONDITIONS_H_

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "analysis/annotation.h"
#include "base/pattern_cache.h"
#include "base/regex.h"

namespace zel {
namespace kavero {

class AddConceptToCollection;
class Blackboard;
struct ConceptDefinition;

namespace runtime {
class Context;
}  // namespace runtime

// "([A-Za-z_0-9]+)\[([1-9])\](?:\.([A-Za-z_0-9]+))?": a concept name, the
// number of the concept of that name inside the range, and an optional key.
const Regex& inherit_regex_pattern();

// What one "pos" value tests of the parts of speech of a concept's tokens
// (get_pos_sequence, "DetAdjNn"): the value with its blanks removed is the
// sequence itself, or, written between slashes, a pattern (the rule
// language's notation) that must match the sequence as a whole. A test is
// made once for a value that a rule gives every concept it makes
// (AttributeSharedText); any other value is read in place, the same way,
// each time it is tested.
class PosTest {
 public:
  // Reads the value. Its pattern comes compiled from `patterns` (the
  // domain's, compiled there once) or, when it is null, is compiled here;
  // one that does not compile is kept as refused, with its reason.
  PosTest(std::string_view value, zel::kav::PatternCache* patterns);
  ~PosTest();
  PosTest(const PosTest&) = delete;
  PosTest& operator=(const PosTest&) = delete;

  // Whether the sequence passes. A refused pattern passes nothing, and is
  // logged as an error naming `concept_name` unless its refusal was told
  // where the domain loaded. Any number of threads may ask at once.
  bool passes(const std::string& sequence, const std::string& concept_name) const;

 private:
  // A sequence the pattern was matched against, and its answer.
  struct Answer {
    std::string sequence;
    bool passes;
  };
  // The pattern's answer for the sequence: remembered where it was met
  // before, else matched (and remembered while there is room).
  bool pattern_passes(const std::string& sequence) const;

  // The value without blanks: the sequence to equal, or the pattern.
  std::string text_;
  bool pattern_ = false;
  Regex regex_;
  // Why the pattern is refused; empty when it compiled.
  std::string error_;
  bool reported_ = false;
  // The answers of the pattern for the first sequences met: a rule's
  // concepts cover few sequences of parts of speech, and matching a long
  // class costs far more than finding the answer among a few. Slots are
  // filled once, in order, without a lock (the first answer stored for a
  // slot is kept); beyond them a sequence is matched every time. Answers
  // live as long as the test.
  static constexpr std::size_t kRememberedSequences = 16;
  mutable std::atomic<const Answer*> answers_[kRememberedSequences];
};

// Without a "pos" attribute, true. Otherwise the sequence of the concept's
// tokens must pass the test of one of its "pos" values (PosTest; a value
// that carries its test made is not read again). The "pos" attributes are
// removed; a concept that passes none is marked deleted. A pattern that
// does not compile passes nothing; the document goes on.
bool apply_pos_filter(AnnotationCollection& list, Concept* concept_annotation,
                      zel::kav::PatternCache* patterns);

// Applies and removes the concept's "inherit" attributes (nothing for
// "kav::anaphora"): the collected attributes are added to the concept.
void apply_inheritance(AnnotationCollection& list, Concept* concept_annotation);

// The attributes of the live concepts of the concept's name inside its
// range, own list then store, keys without "_"; of each key only the first
// value met, walking back from the concept's end (so the concept nearest
// its end wins).
Attributes collect_inheritance_attribute(AnnotationCollection& list,
                                         Concept* concept_annotation);

// The attributes (all keys, or only the key the value names; never keys
// that begin with "_") of the n-th live concept of the named name, not the
// concept itself, counted from the start of the concept's range. Empty,
// with a debug line, when the value does not parse.
Attributes collect_inheritance_attribute(AnnotationCollection& list,
                                         Concept* concept_annotation,
                                         const std::string& inherit);

// Tests the concept's "_condition" attributes against the blackboard's
// memento store at the concept's begin, stopping at the first that fails;
// a value is split at its first "=" into key and text, and one without "="
// fails. A failure marks the concept deleted, and so does any condition
// when the blackboard has no memento store. False when the conditions
// refuse the concept.
bool apply_conditions(Blackboard& blackboard, Concept* concept_annotation);

// Applies the definition of the concept's name, when there is one: its
// attributes (formats resolved with the context; those that fail are
// dropped) and its actions, in order. An action that inserts a concept goes
// through the inserter's whole insertion, definitions included.
void apply_concept_definitions(
    AddConceptToCollection& inserter,
    const std::map<std::string, ConceptDefinition>& definitions,
    Concept* concept_annotation, runtime::Context& context);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_CONCEPT_CONDITIONS_H_
