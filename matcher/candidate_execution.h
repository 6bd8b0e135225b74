// Candidate execution: running a sentence's candidate rules, choosing among
// a rule's matches, and inserting the chosen captures as concepts.
//
// For one sentence and one pass the match driver (match_driver.h) hands
// over the candidate rules of a collection. Each rule's matcher runs over
// the sentence; every match becomes a list of capture items (the captures
// whose end lies after their begin, outer ones first, each with the
// attribute text of the marker after its end); matches of the rule that
// start at the same offset compete and the losers are pruned; the rest are
// inserted through an IAddConcept, and after each rule the queued rule
// functions run.
//
// A plain collection runs every candidate over the whole sentence, each
// seeing what the ones before it inserted. A priority group walks the
// sentence position by position: at each position the first rule, in
// collection order, that matches there wins, and the walk goes on where
// its first kept match ends.
//
// Pruning two matches A (earlier in the rule's results) and B with the
// same start: the rule's own captures (the first items) decide first, so
// that captures inside never change which words a rule matches: the
// covering match wins, unless its capture asks for "match=\"shortest\"",
// which makes the covered one win. Over the same words the two are one
// match with two sets of captures, and it keeps one: in the order the
// captures begin, the first pair that begins at different words decides
// (the one that begins first; a capture beats none); where all begin at
// the same words, the first pair that ends at different words (the longer,
// or the shorter for a shortest capture); then the first pair of captures
// of different names (the name that sorts first); of sets alike in all of
// that, the one ending on an end annotation, else the later. The matches of
// one start compete in an order of their own (by their captures' indexes,
// offsets, annotation kinds, shortest flags and attribute texts), never in
// the order the matcher found them, so which of them survive depends on
// the matches alone. Matches alike in all of that are interchangeable; of
// them the one found last is kept. The survivors keep the matcher's order.
//
// An executor belongs to one collection run on one thread.

#ifndef KAVERO_MATCHER_CANDIDATE_EXECUTION_H_
#define KAVERO_MATCHER_CANDIDATE_EXECUTION_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/annotation.h"
#include "base/pattern_cache.h"
#include "matcher/marker_attributes.h"
#include "matcher/matcher_interface.h"
#include "matcher/rule_candidates.h"

namespace zel {
namespace kavero {

class Blackboard;
class DomainFacade;
class IAddConcept;
class RuleInterface;

namespace profiler {
class ProfilerInterface;
}  // namespace profiler

namespace optimisation {

// One capture of one match.
struct Item {
  // The capture index: the capture label's low 24 bits.
  unsigned index;
  // Where the capture begins, and the annotation after its end.
  const Annotation* begin;
  const Annotation* end;
  // The attribute text of the marker after the capture's end, where the
  // rule holds it; may be empty.
  std::string_view attributes;
  // The attributes contain "match=\"shortest\"".
  bool shortest;
  // The marker's text as its rule read it once, where the rule keeps its
  // readings; else null, and the text is read when the item is inserted.
  const matcher::MarkerReading* read = nullptr;
};

using Match = std::vector<Item>;

// Where the items of a rule's matches take their markers' readings from:
// the rule's table (null: the items carry their texts alone), and the
// patterns a "pos" value is compiled from (null: compiled there).
struct MarkerSource {
  const matcher::MarkerAttributes* markers = nullptr;
  zel::kav::PatternCache* patterns = nullptr;
};

// The items of one result of the matcher, in path order: for every capture
// begin, the end of the same capture that closes it (begins and ends of one
// capture pair up by their nesting: a capture may hold a capture of the
// same name), when the end's annotation starts at a greater offset than the
// begin's. The marker label right after the end gives the attributes (its
// symbol text), read from `source` when it has a table.
Match make_items(const matcher::MatchResult& result, const matcher::MatcherInterface& matcher,
                 const MarkerSource& source = MarkerSource());
// The same into `items`, which is emptied first and keeps its memory.
void make_items(const matcher::MatchResult& result, const matcher::MatcherInterface& matcher,
                Match& items, const MarkerSource& source = MarkerSource());

// The items of every result of the matcher that has some, in result order.
std::vector<Match> make_matches(const matcher::MatcherInterface& matcher,
                                const MarkerSource& source = MarkerSource());
// The same into `matches`, whose matches are reused for the new ones: a run
// that keeps a match or two allocates nothing once `matches` has held as
// many.
void make_matches(const matcher::MatcherInterface& matcher, std::vector<Match>& matches,
                  const MarkerSource& source = MarkerSource());

// The concept names of capture indexes, as a domain holds them.
using CaptureNames = std::map<uint32_t, std::string>;

// Removes the matches that lose against another match with the same start
// offset (see the header comment), whatever their order; the others keep
// their order. `names` gives the captures' names where two sets of
// captures differ only in them; without it (or a name) their indexes
// decide.
void prune(std::vector<Match>& matches, const CaptureNames* names = nullptr);

}  // namespace optimisation

// The rules announced by the debug flag "rule_trigger", process-wide.
extern std::atomic<uint32_t> global_debug_rule_counter;

// A test's view of what the rules match before the matches are settled:
// the executor shows it every rule's matcher that found something, right
// after the matcher ran on a sentence and before its results are made into
// items, pruned and inserted. Meant for tests that hold the engine's raw
// matches against another account of them; the annotations the results
// name stay valid only during the call.
class RawMatchWatcher {
 public:
  virtual void saw(const RuleInterface& rule, const matcher::MatcherInterface& matcher) = 0;

 protected:
  ~RawMatchWatcher() = default;
};

// Sets the watcher of the calling thread's executors (null: none) and
// returns the one set before.
RawMatchWatcher* watch_raw_matches(RawMatchWatcher* watcher);

class ExecuteCandidatesBase {
 public:
  // Reads the blackboard's debug flags "rule_trigger" and "rule_info" (or
  // "rule_info_short") and takes its profiler.
  ExecuteCandidatesBase(Blackboard& blackboard, std::shared_ptr<DomainFacade> domain,
                        IAddConcept& inserter);
  virtual ~ExecuteCandidatesBase();

  // Runs each candidate over the whole sentence list, in order.
  void dispatch_match_type(const RuleCandidateCollection& candidates,
                           const AnnotationCollection& sentence);
  // Walks the sentence list; at each position the first candidate that
  // matches there inserts its kept matches.
  void dispatch_match_type(const PriorityGroupRuleCandidateCollection& candidates,
                           const AnnotationCollection& sentence);

  // Inserts the items of each match in order, each under the innermost
  // concept inserted before it for the same match that reaches its begin.
  // An item the inserter refuses ends its match unless it has a parent.
  // With rule information on and a rule attribute "debug_info", every item
  // gets the attribute "_rule" with the rule's printable name.
  void insert_optimized_results(const std::vector<optimisation::Match>& matches,
                                RuleInterface* rule);

 protected:
  Blackboard& blackboard_;
  std::shared_ptr<DomainFacade> domain_;
  IAddConcept& inserter_;
  bool rule_trigger_;
  bool rule_info_;
  profiler::ProfilerInterface* profiler_;
  // The concepts inserted so far for the match being inserted.
  std::vector<Concept*> parents_;
  // Scratch for where a rule may start; kept to reuse its memory.
  std::vector<const Annotation*> start_annotations_;
  std::vector<matcher::FilteredIterator> start_positions_;

 private:
  // Builds, prunes and inserts the matcher's results for the rule, then
  // runs the queued functions. Returns the end of the first item of the
  // first match kept; null when no match was kept.
  const Annotation* insert_results(matcher::MatcherInterface& matcher, RuleInterface* rule);
  // Logs a warning, once per rule of this executor (one document's run),
  // when the matcher's last call was cut by its work bound, and once when
  // it stopped at the result limit: the rule lost the matches of that
  // search or those past the limit, which must not go unsaid.
  void warn_search_cut(const matcher::MatcherInterface& matcher, const RuleInterface& rule);

  // The matches of the last insert_results(), kept to reuse their memory;
  // in use while one runs (a rule function that ran rules again would
  // take a list of its own).
  std::vector<optimisation::Match> matches_;
  bool matches_in_use_ = false;
  // The rules whose cut search was reported, and those whose results
  // reached the limit.
  std::set<const RuleInterface*> cut_rules_;
  std::set<const RuleInterface*> limited_rules_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_CANDIDATE_EXECUTION_H_
