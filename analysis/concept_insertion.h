// Concept insertion: how a concept that a rule or a lexicon matched enters
// the document.
//
// A match is a range [begin, end) of one sentence list: begin designates its
// first annotation, end the annotation right after its last one (at worst
// the sentence's EndOfStream). The inserter decides whether the concept is
// new, an update of an existing one (same name, same range) or dropped;
// places a new concept right before the token where it begins, among the
// concepts that begin there (longer ones first), and closes it with the
// EndAnnotation after its last token (shared by every concept that ends
// there); resolves overlaps with concepts of the same name; gives it its
// rule-input id; and then applies, in order: the part-of-speech filter,
// inheritance, the marking of contained same-name concepts, formatted
// attribute values, the rule function its name names, the current domain's
// concept definitions and its conditions (concept_conditions.h).
//
// Only live concepts take part in these overlaps: one that lost, or that a
// rule removed, blocks nothing.
//
// Overlaps with a same-name concept X that begins earlier: when X reaches
// at least as far, the new concept is dropped (the longer, earlier match
// wins) unless the rule asks for "match" = "shortest", which marks X deleted
// instead, with the captures of its match (the concepts inside it that have
// it as their only live parent, and theirs), and the new concept
// "shorted_match"; when X ends inside the new
// range, the new concept is dropped unless the debug flag "overlap" is on
// (then it is reported and inserted). A same-name concept that begins at the
// same token: same end, an update (a "shortest" update makes the concept
// a "shortest" match); longer, the new one is ignored; shorter,
// it is marked deleted after the new one is placed (with what lies inside
// it), unless it is a "shortest" match that begins after the new concept,
// in which case the new concept is the one marked deleted. A new concept
// that a "shortest" match inside it marks deleted so lost: the insertion
// gives null for it, so that its match makes no captures.
//
// A match that loses (a longer same-name concept takes it in, or a shorter
// "shortest" one beats it) takes back what it made and nothing else: the
// captures it inserted that no live match holds any more, with theirs, and
// the attributes it gave concepts that stay, also those its kav::push_att
// and kav::inherit calls copied (IAddConcept::copied); what its kav::filter
// and kav::delete calls removed stands again (IAddConcept::removed, took),
// what its kav::set_memento calls recorded goes, and its held date calls
// are never made (IAddConcept::did). A
// function concept that loses at once calls nothing; one that its
// conditions refuse takes back what its call did. A match is a concept inserted
// without a parent and the captures inserted under it (or under its
// captures) in the calls that follow: a capture it inserted under a
// capture that a winning match shares goes with it all the same, wherever
// in the sentence the capture stands. A pair given to a store that
// several concepts share stays while some live match gave it to one of
// them. A concept that stood before a
// match captured it (a lexicon's, a rule's own concept) stays. A concept
// that the part-of-speech filter or its conditions refuse is a match that
// lost at once: the insertion gives null, so that the match makes no
// captures, and an update that is refused leaves the concept as it was.
//
// A concept a rule removed ("filtered") is never revived: its update marks
// it deleted again and inserts nothing. An update otherwise revives a
// concept that was only marked deleted.
//
// The debug flags "insertion" and "overlap" print their traces on standard
// output; with "rule_info" every inserted concept gets "_domain", the last
// three path components of the current domain's name.
//
// The rule matchers reach the inserter only through IAddConcept; the
// blackboard makes its inserter when it is made (create_collector).

#ifndef KAVERO_ANALYSIS_CONCEPT_INSERTION_H_
#define KAVERO_ANALYSIS_CONCEPT_INSERTION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "analysis/annotation.h"

namespace zel {
namespace kavero {

class Blackboard;
class SentenceConceptIndex;

class IAddConcept {
 public:
  // Inserts the concept `uri` over [begin, end) with the rule's attribute
  // text; the new or updated concept, or null when nothing was inserted.
  virtual Concept* operator()(RawPtrIterator begin, RawPtrIterator end,
                              const std::string& uri,
                              const std::string& attributes, Concept* parent,
                              const std::string& rule) = 0;
  // The same over annotation pointers.
  virtual Concept* operator()(const Annotation* begin, const Annotation* end,
                              const std::string& uri,
                              const std::string& attributes, Concept* parent,
                              const std::string& rule) = 0;
  // The same with the attribute text already read: `read` is what
  // parse_attributes gives for `attributes`, so that a rule's text is read
  // once for the rule (matcher/marker_attributes.h), not at every match.
  // An inserter that reads no attributes itself inserts by the text.
  virtual Concept* insert_read(const Annotation* begin, const Annotation* end,
                               const std::string& uri, const std::string& attributes,
                               const Attributes& read, Concept* parent, const std::string& rule);
  // Records that a rule function's call, carried by the concept `call` in
  // the match `match` (null for a call that is a rule's own concept),
  // copied `pair` into the concept `destination`: `fresh` when the
  // destination did not hold it before. A copy is a grant of the call and
  // its match: when either loses, the pair goes, unless a live match gave
  // it as well. An inserter that keeps no account of matches keeps none of
  // copies either.
  virtual void copied(const Concept* call, const Concept* match, Concept* destination,
                      const Attribute& pair, bool fresh);
  // Runs `move`, which moves pairs of the concept's attributes into the
  // store `target` (null: a store made by the move, which holds nothing)
  // that the concept shares from then on (instances, conjecture), and
  // keeps the account of what matches granted the concept with the pairs:
  // a granted pair that moved into the store goes from the store when its
  // givers lose, unless the store held it before. An inserter that keeps
  // no account of matches only runs `move`.
  virtual void share(Concept* c, const Attributes* target, const std::function<void()>& move);
  // Records that a rule function's call (kav::filter, kav::delete), carried
  // by `call` in the match `match` (null for a call that is a rule's own
  // concept), removed the concept `c`: it is marked deleted and filtered
  // now, and was deleted or filtered before as the flags say. When the
  // call or its match loses, `c` stands again as it stood, unless another
  // call that has not lost removed it too; then it takes part in the
  // overlaps of its name again, as a concept inserted then would. A concept
  // that stood removed before without such a record is no call's removal:
  // reported with both flags set, it adds `call` to the removers of a
  // record and makes none.
  virtual void removed(const Concept* call, const Concept* match, Concept* c, bool was_deleted,
                       bool was_filtered);
  // Records that the call took `pair` out of the list `list` of `c` (its
  // own list or its store), where it stood at `index`: it is put back there
  // when the call or its match loses, unless another call that has not
  // lost took it too.
  virtual void took(const Concept* call, const Concept* match, Concept* c, const Attributes* list,
                    const Attribute& pair, size_t index);
  // Adds the call to the takers of every pair that calls took out of the
  // lists of `c` and that `selects` selects: the call would have taken it.
  virtual void took_too(const Concept* call, const Concept* match, Concept* c,
                        const std::function<bool(const Attribute&)>& selects);
  // Records what the call did beyond the concepts (a memento), or that it
  // waits to be made (a date function's call, held until the matches are
  // settled): `undo` runs once, when the call or its match loses.
  virtual void did(const Concept* call, const Concept* match, std::function<void()> undo);
  // Ends the account of the matches made so far: the domain that made them
  // is done, and its clean-up is about to delete concepts the account
  // names. A concept of that domain that loses to a later domain's takes
  // nothing back.
  virtual void forget_matches();
  virtual ~IAddConcept();
};

class AddConceptToCollection : public IAddConcept {
 public:
  // Reads the debug flags "insertion" and "overlap" and the blackboard's
  // rule_info flag once.
  explicit AddConceptToCollection(Blackboard& blackboard);
  ~AddConceptToCollection() override;

  // The text form: parses the attribute text (parse_attributes); every part
  // of `uri` before a "+" becomes a "canonical" attribute, in order, and
  // the part after the last "+" is the concept's name; the name
  // "kav::filter" alone becomes filter_concept_name of the attributes. Then
  // the insertion proper. Errors of the parser, of attribute resolution and
  // of rule functions propagate.
  Concept* operator()(RawPtrIterator begin, RawPtrIterator end,
                      const std::string& uri, const std::string& attributes,
                      Concept* parent, const std::string& rule) override;
  // Calls the text form through the virtual table.
  Concept* operator()(const Annotation* begin, const Annotation* end,
                      const std::string& uri, const std::string& attributes,
                      Concept* parent, const std::string& rule) override;
  // The text form with the pairs read instead of its reading.
  Concept* insert_read(const Annotation* begin, const Annotation* end, const std::string& uri,
                       const std::string& attributes, const Attributes& read, Concept* parent,
                       const std::string& rule) override;

  void copied(const Concept* call, const Concept* match, Concept* destination,
              const Attribute& pair, bool fresh) override;
  void share(Concept* c, const Attributes* target, const std::function<void()>& move) override;
  void removed(const Concept* call, const Concept* match, Concept* c, bool was_deleted,
               bool was_filtered) override;
  void took(const Concept* call, const Concept* match, Concept* c, const Attributes* list,
            const Attribute& pair, size_t index) override;
  void took_too(const Concept* call, const Concept* match, Concept* c,
                const std::function<bool(const Attribute&)>& selects) override;
  void did(const Concept* call, const Concept* match, std::function<void()> undo) override;
  void forget_matches() override;

  // The insertion proper, with the attributes as a list.
  Concept* insert(RawPtrIterator begin, RawPtrIterator end,
                  const std::string& uri, const Attributes& attributes,
                  Concept* parent, const std::string& rule);

  Blackboard* blackboard;
  bool insertion;
  bool rule_info;
  bool overlap;
  // After this many insertions in a row into one sentence list that
  // nothing else changed meanwhile, the inserter indexes the list
  // (sentence_concept_index.h) and keeps the index up to date instead of
  // walking the list for each insertion: 0 indexes at once, and the
  // largest value never. Both give the same document.
  unsigned index_after = 16;

 protected:
  // What both text forms do once the text is read: the canonical forms and
  // the name that `uri` gives, then the insertion. Where an inserter that
  // builds on this one sees every concept the text forms insert. The pairs
  // may be a rule's, which its matches share: they are copied only where
  // the insertion adds to them.
  virtual Concept* insert_named(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                                const Attributes& list, Concept* parent, const std::string& rule);

 private:
  // The insertion proper, without keeping track of the match that is
  // being inserted.
  Concept* insert_concept(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                          const Attributes& attributes, Concept* parent);

  // The index, when the inserter for the sentence list it describes, or
  // null; counts the insertions in a row.
  SentenceConceptIndex* index_for(const AnnotationCollection& list);

  std::unique_ptr<SentenceConceptIndex> index_;
  // What matches gave the captures they inserted (concept_insertion.cpp).
  struct Ledger;
  std::unique_ptr<Ledger> ledger_;
  const AnnotationCollection* series_list_ = nullptr;
  uint64_t series_version_ = 0;
  unsigned series_length_ = 0;
};

// The inserter of a blackboard with a rule profiler: also reports every
// inserted or updated concept as a hit of its rule.
class AddConceptToCollectionProfiler : public AddConceptToCollection {
 public:
  using AddConceptToCollection::AddConceptToCollection;

 protected:
  Concept* insert_named(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                        const Attributes& list, Concept* parent, const std::string& rule) override;
};

// The blackboard's inserter: the profiling one when it has a profiler.
std::shared_ptr<IAddConcept> create_collector(Blackboard& blackboard);

// The name of a "kav::filter" concept: "kav::filter" and the decimal text
// of a 64-bit hash of its attributes, taken as a set of (key, text) pairs,
// so that different attribute sets give different names and the order in
// which a rule writes them does not matter. "kav::filter0" for no
// attributes.
std::string filter_concept_name(const Attributes& attributes);

// The first annotation at or after the position that is not an
// EndAnnotation; the end of the list when there is none.
RawPtrIterator align_begin(RawPtrIterator position);

// The earliest of the run of concepts right before the concept that have
// its begin and end; the concept itself when none; null for null.
Concept* align_begin_concept(const Concept* concept_annotation);

// Whether the blackboard's text holds a line feed in [begin, end); false
// when the blackboard holds no text.
bool has_crlf(const Blackboard& blackboard, uint32_t begin, uint32_t end);

// The run of concepts right before `begin` (the annotation where a match
// begins), as [first, second): first is the annotation after the first
// non-concept met walking back from begin's predecessor, or the list's
// second annotation when the walk reaches the head (the "Sentence" concept
// never takes part); second is the first non-concept at or after first.
// Both null for an empty list.
std::pair<Annotation*, Annotation*> find_range(
    const Annotation* begin, const AnnotationCollection& list);

// Walking back from the position (included): the first live concept named
// `uri` that begins before `begin` and ends after it.
Annotation* has_bigger_concepts(RawPtrIterator position, uint32_t begin,
                                uint32_t end, const std::string& uri);

// What the insertion-point search decides.
struct InsertionDecision {
  enum Kind { kAddNew, kUpdate, kIgnore };
  Kind kind;
  // kAddNew: the annotation the new concept goes before (null: the end of
  // the list); kUpdate: the existing concept.
  Annotation* annotation;
};

// Searches the run of concepts `range` (find_range) for the place of a
// concept `uri` over [begin, end): a concept of the name over the same
// range is updated; one that begins there and reaches further makes the
// new one ignored unless it is marked deleted; one that begins there and
// ends earlier gets the new one
// before it (and before the concepts right before it that end where it
// ends). Otherwise the new concept goes before the first concept of the
// run that lies inside its range, else after the run.
InsertionDecision find_insertion_point(
    const std::pair<Annotation*, Annotation*>& range, uint32_t begin,
    uint32_t end, const std::string& uri);

// Moves the concept in front of the run of concepts right before it that
// begin where it begins and end no later than it ends.
void move_to_new_location(AnnotationCollection& list, Annotation* annotation);

// Attaches the concept to the end annotation in front of `end` (the
// annotation after the match; a concept stands for the first of the
// concepts right before it, which begin at the same word): the one `end`
// is, or the one right before it, else a new one linked right before
// `end`. Returns the end annotation when `end` was one or a new one was
// made; null otherwise.
EndAnnotation* add_end_annotation(AnnotationCollection& list,
                                  RawPtrIterator begin, RawPtrIterator end,
                                  Concept* concept_annotation);

// Appends the parent to the child's parents once; nothing for a null
// parent or the child itself.
void add_parent(Concept* child, Concept* parent);
bool has_parent(const Concept* child, const Concept* parent);
// Removes the first occurrence of the parent; the others keep their order.
void remove_parent(Concept* child, Concept* parent);

// Sets flag `bit` (0 to 5; std::out_of_range otherwise) on every concept
// inside the concept's range that does not have it yet and that has the
// concept as a parent or has its name, and on what lies inside those in
// turn. Stops with false at a "shorted_match" concept that begins after the
// concept; true otherwise.
bool mark_childeren_as_deleted(const Concept* concept_annotation, size_t bit);
// The same; `marking`, when not null, is called with each concept right
// before it gets the bit.
bool mark_childeren_as_deleted(const Concept* concept_annotation, size_t bit,
                               const std::function<void(Concept*)>* marking);
// The concept at `begin`, closed at `end`: the form above on it, then every
// live concept named `uri` inside it gets the bit and the form above; false
// at once at a "shorted_match" one (or when `begin` is not a concept).
bool mark_childeren_as_deleted(RawPtrIterator begin, RawPtrIterator end,
                               const std::string& uri, size_t bit);
bool mark_childeren_as_deleted(AnnotationCollection& list,
                               Concept* concept_annotation, size_t bit);

// Follows the first parent up to five times.
Concept* get_top_level_capture_group(Concept* concept_annotation);

// Gives the concept its rule-input id in the current domain, enters the id
// (with the concept bit) into the sentence's ids and marks the sentence
// changed; nothing when the domain has no id for the name.
void reset_encoding(Blackboard& blackboard, Concept* concept_annotation,
                    Sentence* sentence);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_CONCEPT_INSERTION_H_
