// Rule functions: what happens when a rule produces a concept whose URI is
// a function name rather than a concept name.
//
// Names that begin with "kav::" are built-in functions; names that begin
// with "::" are plugin calls. The built-in table binds each name to a
// handler that either runs at once, inside apply_function, or is queued on
// the document (Blackboard::delayed_functions) and runs at the next
// apply_delayed_functions, in concept order.
//
// The date functions hand what they get to a plugin that keeps it, which
// no loss of their match could take back: where such a call would run
// (at once or from the queue), it is held instead (Blackboard::
// held_functions) and made at apply_held_functions, after the rules of the
// domain and of the domains it depends on run, when the matches are
// settled: only when neither its concept
// nor its match has lost (the inserter tells of a loss through
// IAddConcept::did), in the order the calls would have run.
//
//   name                     runs
//   "kav::anaphora"          queued
//   "kav::filter"            at once
//   "kav::delete"            at once
//   "kav::rewrite"           at once
//   "kav::push_att"          queued
//   "kav::inherit"           queued
//   "kav::set_document_date" at once, held
//   "kav::resolve_date"      queued, held
//   "kav::set_memento"       at once
//   "kav::has_memento"       at once
//   "kav::set_metadata"      queued
//
// The handlers of "kav::filter" and "kav::delete" are here, those of the
// attribute, token, metadata and date functions in attribute_functions.h,
// of "kav::set_memento" and "kav::has_memento" in memento_store.h, of
// "kav::anaphora" in anaphora.h and of plugin calls in plugin_calls.h.

#ifndef KAVERO_MATCHER_RULE_FUNCTIONS_H_
#define KAVERO_MATCHER_RULE_FUNCTIONS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "analysis/annotation.h"
#include "analysis/filter.h"

namespace zel {
namespace kavero {

class Blackboard;

namespace runtime {
class Context;
}  // namespace runtime

enum execution_time { immediate = 0, delayed = 1 };

// True when the name begins with "kav::" or "::".
bool is_function(const std::string& name);

// Runs or queues the function the context names:
//   a name of the table: at once or queued, as the table says;
//   any other name that begins with "kav::filter": the filter function at
//   once;
//   any other name that begins with "::": a plugin call, queued;
//   anything else: nothing (an unknown "kav::" name is no error).
// The context must carry its concept. Errors of a handler propagate.
void apply_function(Blackboard& blackboard, const runtime::Context& context);

// Runs the document's queue: the entries present when it starts, sorted
// stably by their concepts (begin, then end; equal ranges in queue order),
// then removes them. An entry whose concept or scope was marked deleted
// while it waited (its match lost) is removed without running. Entries queued meanwhile stay for the next
// run. When a handler raises, the error propagates; the entries that ran
// before it are done, while the failing one and those after it go back to
// the front of the queue, in their sorted order.
void apply_delayed_functions(Blackboard& blackboard);

// Makes the held calls of the document, in the order they were held, and
// removes them: not a call whose concept or match lost meanwhile (told by
// the inserter, or marked deleted), and errors as apply_delayed_functions.
// The domain run calls it once, when the rules and queued functions of the
// domain and of every domain it depends on are done (the lexicons of all of
// them run first, so a match of any may lose to a rule of the last), before
// the inserter forgets its account of the last domain's matches.
void apply_held_functions(Blackboard& blackboard);

// Called between two domains of one run, before the concepts marked
// to_delete (the intermediate concepts of the domain that ran) are taken
// out of the document: the held calls wait for the end of the run and keep
// none of them. A call that lost already (its concept or its match's
// concept marked deleted) is dropped, as apply_held_functions would drop
// it; a call whose match stood keeps no scope where the match's concept
// goes.
void keep_held_functions_past_removal(Blackboard& blackboard);

// By begin offset, then end offset.
bool operator<(const Concept& a, const Concept& b);

// "kav::filter" and "kav::delete": what they remove is a removal of the call
// and its match (see delete_concept), undone when either loses. The function
// concept F names in its
// attribute "concept" the concepts to act on, as a text or as a pattern
// between slashes, inside the range of the concept of that name that
// shares F's span (F itself when there is none). With no other argument
// they are deleted (flags deleted and filtered, with their children);
// with further key and value arguments only those pairs are removed from
// them. Either way F is marked deleted. An empty name or a bad pattern
// changes nothing.
struct FilterHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Passes concepts whose URI, and texts that, equal its text byte for byte.
class EqualFilter : public BaseFilter {
 public:
  explicit EqualFilter(std::string text) : text_(std::move(text)) {}
  bool check(const Annotation* annotation) const override;
  bool operator()(const Annotation* annotation) const override;
  bool operator()(const std::string& text) const override;

 private:
  std::string text_;
};

// The filter a rule function's argument names: a pattern between slashes
// ("/City|Town/", at least the two slashes) gives a RegexFilter over what
// lies between them, anything else an EqualFilter. A pattern that does not
// compile gives null, after logging the runtime error "Could not parse
// regular expression. " + the error + ":" + the text (unless its refusal was
// told when the domain loaded: matcher/rule_patterns.h). The pattern comes
// compiled from `patterns` (the domain's, see domain_patterns()) when it is
// not null.
std::shared_ptr<BaseFilter> get_filter(const std::string& text,
                                       zel::kav::PatternCache* patterns);

// The compiled patterns of the blackboard's current domain; null when it
// has none.
zel::kav::PatternCache* domain_patterns(const Blackboard& blackboard);

// Concepts of one span lie next to each other in their list: the first of
// them after `c` (from `c` itself, forward) that passes the filter, else the
// first before it (backward); `c` when none passes or `c` is null.
Concept* algin_to_top_sibling(const std::shared_ptr<BaseFilter>& filter,
                              Concept* c);

// Deletes (flags deleted and filtered, with the children) every live
// concept from `first` up to `last` (excluded) that passes the filter.
// With the call that does it, each concept it changes is a removal of the
// call and its match in the document's inserter (IAddConcept::removed),
// which stands again when they lose; one of the name that stands removed
// already is the call's removal too. Returns `last`.
RawPtrIterator delete_concept(const std::shared_ptr<BaseFilter>& filter,
                              RawPtrIterator first, RawPtrIterator last,
                              const runtime::Context* call = nullptr);

// Removes from the same concepts each (key, value) pair of the own list of
// `pairs` whose key they carry (see Attributes::remove_attribute; patterns
// from `patterns` when it is not null). A value pattern that does not
// compile removes nothing and is logged as an error (unless its refusal was
// told when the domain loaded); the others go on.
// With the call that does it, each pair taken is told to the document's
// inserter (IAddConcept::took), and put back when the call or its match
// loses.
void delete_concept_attributes(const std::shared_ptr<BaseFilter>& filter,
                               RawPtrIterator first, RawPtrIterator last,
                               const ConceptAttributes& pairs,
                               zel::kav::PatternCache* patterns,
                               const runtime::Context* call = nullptr);

// Whether a key of a kav::filter or kav::delete call is no attribute that
// it removes: its target ("concept"), or a setting of the call's own
// concept ("match", "_condition", "_rule", "_domain").
bool is_call_setting(const std::string& key);

// The number of pairs, the settings of the call's own concept ("match",
// "_condition", "_rule", "_domain") not counted as long as something else
// is there: a call with only its target argument counts 1.
size_t count_valid_attributes(const ConceptAttributes& attributes);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_RULE_FUNCTIONS_H_
