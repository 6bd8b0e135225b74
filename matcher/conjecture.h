// Conjecture: what the rules found once, spread to every place in the
// document where the same words stand.
//
// The rules of a domain's "conjecture" cluster insert through a collector,
// the Conjector, which inserts each concept through the blackboard's own
// inserter and also remembers the concept's text (its key), its URI and its
// attributes. apply_conjecture then compiles every remembered text into a
// small lexicon of its own, looks it up over the document's literal stream,
// and offers every occurrence (whole tokens, same characters, same case)
// to the blackboard's inserter as a concept of the remembered URI that
// shares the remembered attributes.
//
// Keys: the token literals of the range joined by single blanks, without
// the characters "(){}:.[]*+" ("St. Louis" is keyed "St Louis" and found
// where the tokens "St" and "Louis" stand). A concept with the attribute
// "_ending" also records its key followed by the ending; one with
// "_replace" of the form "s/pattern/replacement/" also records its key with
// every match of the pattern (a rule-language pattern, compiled once in the
// domain) replaced; a pattern that does not compile records nothing more
// and is logged as an error (unless its refusal was told when the domain
// loaded). The first recording of a key holds: the same key
// recorded with another URI, or by another concept, is refused. A key
// withdrawn by a deleting rule function (delete_conjecture) is never
// recorded again nor spread.
//
// Every message goes to the runtime's loggers at trace level, tagged
// "[CONJECTURE]: ".

#ifndef KAVERO_MATCHER_CONJECTURE_H_
#define KAVERO_MATCHER_CONJECTURE_H_

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "analysis/attributes.h"
#include "analysis/concept_insertion.h"

namespace zel {
namespace kavero {

class Blackboard;

namespace conjecture {

// One remembered text.
struct ConceptData {
  // The URI of the concept that first recorded the text.
  std::string uri;
  // That concept; only compared, never read after the recording.
  const Concept* recorded_concept = nullptr;
  // From the first recording on, a store that the recorded concept and
  // every copy spread from it share.
  ConceptAttributes attributes;
  // Withdrawn: never merged into and never spread.
  bool deleted = false;
  // The rule calls (kav::filter, kav::delete) that withdrew it and have not
  // lost: it stands again when the last of them loses.
  unsigned withdrawals = 0;
};

// The concept inserter of the conjecture rules; one per blackboard, kept
// across the domains that run on the document.
class Conjector : public IAddConcept {
 public:
  explicit Conjector(Blackboard& blackboard);
  ~Conjector() override;

  // The annotation form on the annotations the iterators designate.
  Concept* operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                      const std::string& attributes, Concept* parent,
                      const std::string& rule) override;
  // Inserts through the blackboard's own inserter and returns what it
  // returned; records the inserted concept's text unless nothing was
  // inserted or the URI is an intermediate ("$") or function name. Errors
  // of the inserter propagate.
  Concept* operator()(const Annotation* begin, const Annotation* end, const std::string& uri,
                      const std::string& attributes, Concept* parent,
                      const std::string& rule) override;
  // The same through the inserter's form that takes the attributes read.
  Concept* insert_read(const Annotation* begin, const Annotation* end, const std::string& uri,
                       const std::string& attributes, const Attributes& read, Concept* parent,
                       const std::string& rule) override;

  // Records the key for the concept: a new key takes over the concept's
  // attributes into a shared store; a key recorded before by the same
  // concept with the same URI takes its attributes in addition. False when
  // the key is withdrawn or was recorded with another URI or concept.
  bool add_entry(Concept* concept_annotation, const std::string& uri, const std::string& key);

  // Withdraws the key of the concept's text when it was recorded with `uri`;
  // the entry withdrawn, or null when there is none.
  // `stood` (when given) tells whether it was not withdrawn before.
  std::shared_ptr<ConceptData> mark_as_deleted(const Concept* concept_annotation,
                                               const std::string& uri, bool* stood = nullptr);

  Blackboard* blackboard;
  // Key -> what it was recorded with; never shrinks.
  std::map<std::string, std::shared_ptr<ConceptData>> entries;

 private:
  // The text of the range, as it stands before a concept is inserted over
  // it.
  static std::string range_text(const Annotation* begin, const Annotation* end);
  // Records the text of the concept the inserter gave (nothing for null,
  // for an intermediate or a function name); returns the concept.
  Concept* record(const std::string& text, Concept* inserted, const std::string& uri);
};

// The key of a text: the text without the characters "(){}:.[]*+".
std::string make_key(const std::string& text);

}  // namespace conjecture

// A new collector for the blackboard.
std::shared_ptr<conjecture::Conjector> create_conjecture_collector(Blackboard& blackboard);

// Withdraws the concept's text from the blackboard's collector when the
// text was recorded with `uri`; nothing without a collector or entries.
// With the rule call that withdraws it (`call`, of the match `match`, as
// IAddConcept takes them), the text is recorded again when that call or its
// match loses, unless another call that has not lost withdrew it too; a text
// withdrawn before by no call stays withdrawn.
void delete_conjecture(Blackboard& blackboard, const Concept* concept_annotation,
                       const std::string& uri, const Concept* call = nullptr,
                       const Concept* match = nullptr);

// Spreads every recorded, not withdrawn text over the document; nothing
// without a collector or entries. Errors of the inserter propagate.
void apply_conjecture(Blackboard& blackboard);

// Writes "@" and the pairs as key "=" quoted value (base/quoted_value.h),
// separated by ";".
std::ostream& add_to_stream(std::ostream& out, const Attributes& attributes);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_CONJECTURE_H_
