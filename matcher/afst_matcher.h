// The matcher that walks a rule transducer over a range of a sentence.
//
// It searches depth first with an explicit path of steps (state, arc
// cursor, the input position the step restores when it is popped, and the
// label it records), tries every arc of every state it reaches in the
// transducer's arc order, and records every path that enters a final state
// through a marker or a capture end. Results therefore come in the
// depth-first order of their paths, whatever their lengths.
//
// A match begins and ends with words that its elements took: a gap takes no
// word before the first of them (a gap of words is refused, the nearest gap
// tries the word it stands at only: at each concept that begins there and
// at its token, since from a concept an anchored start takes no token),
// and a path whose last words a gap took records nothing (the same path
// with the gap stopped earlier does). The steps that take words record
// which kind they are as their output.
//
// A step, when it is popped, gives the search back the position its arc
// began to look from: a token step that passed over concepts to reach its
// token leaves them to the other arcs of its state, and a concept step,
// whether it took the concept whole or matched its inner pattern, gives
// back the concept: a repetition or an option around it may end before it.
//
// Between the members of "%%", after the member that follows the nearest
// gap, NEARER_MEMBER holds the member before the gap: where that member
// begins again, with a word, in the gap or fewer words after than the gap
// holds, the two are not each other's nearest and the path ends (the gap
// grows on).
//
// Patterns inside a concept (CNCPT_BEG ... CNCPT_END) and negated patterns
// (NEGATION) are searched by short-lived sub-matchers of the same class. A
// negated pattern is searched from the position and from every concept
// that begins at the same word, wherever the match started among them.
// A successful concept pattern leaves its chosen path in the sub-match
// store that a matcher shares with its sub-matchers, and the outer path
// refers to it by a SUBMATCH_REF step; collecting a result expands such
// references at any depth, so results never point into the store.
//
// Attribute conditions were compiled when the rule loaded
// (attribute_conditions.h): a matcher only looks them up. A label of a kind
// without a step is reported through the logger ("invalid id_type: ") and
// skipped.
//
// Work is bounded: the search from one start gives up once it has spent its
// own iterations and those the rule's sentence has left (keeping the results
// recorded so far; search_budget() below), and a call stops once the number
// of different results has reached the limit read from KAVERO_MAX_RESULTS
// when the library loads (result_limits.h): a result found again from
// another start is dropped, and takes no place. A search that the budget
// cut is reported by search_cut(), and a call the limit stopped by
// results_cut(), so that the caller can say which rule may have lost
// matches where. The searches of concept insides and negations that a
// start runs spend the start's iterations. A rule's search from one start
// that runs long remembers the places (state, position and captures) it
// has searched in full (search_memo.h) and does not search them again, so
// that optional parts inside each other, whose paths meet at the same
// place in exponentially many ways, cost polynomial work and are not cut;
// inside the gaps between the members of "%%" too, whose places hold the
// gaps whose member tests the search from them may reach (a start that
// meets few of those places again stops noting them). A negated pattern is
// searched at most once from each position in a call, by the matcher and
// its sub-matchers together, and its search ends at the first path that
// finds it; the tests after the members of "%%", which look for the member
// before the gap at every word of each gap they check, count the words to
// where it is found once from each word, so that a test costs no more than
// a look-up. Such a
// gap grows no further once every test that the rest must pass before it can
// record anything finds the member before the gap in it: the gap only grows,
// so every longer one fails those tests too (gap_tests_ahead()).
//
// A matcher belongs to one thread; its rule must outlive it.

#ifndef KAVERO_MATCHER_AFST_MATCHER_H_
#define KAVERO_MATCHER_AFST_MATCHER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fst/arc.h>

#include "analysis/annotation.h"
#include "base/inline_logger.h"
#include "core-afst/afst.h"
#include "core-afst/state_stack.h"
#include "matcher/matcher_interface.h"
#include "matcher/rule_interface.h"
#include "matcher/search_memo.h"

namespace zel {
namespace kavero {
namespace matcher {
namespace afst {

class RuleFacade;

template <class Stack, class FI, class Logger>
class Matcher
    : public MatcherInterface,
      public ::zel::afst::IntrusiveMatcherPointers<Matcher<Stack, FI, Logger>, Stack,
                                                   ::zel::afst::InputState<FI>> {
 public:
  using Base = ::zel::afst::IntrusiveMatcherPointers<Matcher, Stack, ::zel::afst::InputState<FI>>;
  using Input = ::zel::afst::InputState<FI>;
  using Arc = fst::StdArc;
  using Step = typename Stack::Item;
  // A path as saved at a concept pattern's end: its steps, bottom first.
  using SavedPath = std::vector<Step>;

  // A matcher of the rule over its network; the rule must outlive it.
  Matcher(const RuleFacade* rule, const ::zel::afst::AFst& network);
  ~Matcher() override;
  // A copy would share the sub-match store and draw on the original's
  // allowance (allowance_ points into it): a matcher is not copied.
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  void match_location(FI begin, FI end, bool anchored) override;
  void match(FI begin, FI end) override;
  void match_from(FI begin, FI end, const std::vector<FI>& starts) override;
  const std::string& input_symbol(int id) const override;
  MatchResults& matches() override { return matches_; }
  void clear() override;

  // Makes this matcher one of another rule, as a new matcher of it would
  // be, keeping only the memory of its path and stores.
  void point_at(const RuleFacade* rule, const ::zel::afst::AFst& network);

  const Annotation* search_cut() const override { return cut_start_; }
  bool results_cut() const override { return results_cut_; }

  // The search loop, run on the path after one step has been pushed: it
  // returns once that step has been popped, the path has been emptied (the
  // result limit) or the search budget is spent (then the whole path is
  // emptied and the cut noted). A step whose input position is the range end takes its
  // parent with it when popped: nothing can follow it in the range.
  void sub_matcher(Input& input) override;

  // One step: tries `arc` of the top step's `state` at the current position.
  void check(const int& state, const Arc& arc, Input& input);

  // Records one match ending with `label` at `position`.
  void collect_results(const unsigned int& label, FI position);

 private:
  // A sub-matcher of `parent`: same rule and tables, shared sub-match
  // store, its own path and results; `anchored` clear.
  struct SubMatcherOf {};
  Matcher(SubMatcherOf, const Matcher& parent);

  bool concept_sub_match(const Arc& arc, const Concept* c, FI first_concept, Input& input);
  // With `needs_word`, a pattern found counts only where it took a word.
  // Each answer is searched once in a start (StartAnswers).
  bool negation_found(const Arc& body, FI position, const Input& input, bool needs_word = false);
  bool search_negation(const Arc& body, FI position, const Input& input, bool needs_word);
  // Whether a step of the path took a word or concept for an element.
  bool element_taken();
  // Whether the last words the path took were a gap's.
  bool last_words_of_a_gap();
  // The depth of the path's last step that took words (the path's size
  // when none did).
  size_t last_words_step();
  // The rule completed on a path that is no match because a gap took its
  // last words, the last of them at the step of depth `depth`: the rest
  // after that step took no word there. Each nearest gap at or above it
  // (nearest_gaps_) has found its fit, and so has the search from each
  // place at or above it (Level::bare) and the search of the rest after a
  // round that began above it (round_rest_bare_).
  void completed_bare(size_t depth);
  // Whether a step of the path taken since the last word stands at `state`
  // and `position`.
  bool on_path_here(int state, FI position);
  // Whether a step of the path below the top one, with no word taken since
  // (the step that took the last word counts), stands at `state`, and at
  // `*position` unless it is null: the path came round to it, or a step of
  // no word would, without taking a word.
  bool came_round_without_word(int state, const FI* position);
  // Called where the path comes round, with no word taken, to `state`, which
  // a step since the last word holds (at `*position` unless it is null),
  // and is not followed there. When a nearest gap tried no word in that
  // round (`from_gap`: the step of no word that comes round is the gap's),
  // the rest after the round is searched once from the step come round to,
  // and what it completes counts as the gap's fit.
  void came_round_in_gap(int state, const FI* position, FI at, const Input& input,
                         bool from_gap);
  // Whether the negated pattern is found from the position or from any
  // concept that begins at the same word.
  bool negation_found_at_word(const Arc& body, FI position, const Input& input,
                              bool needs_word = false);
  // Whether the pattern is found, with a word, from one of `words` words
  // from `position` on.
  bool member_begins_within(const Arc& body, FI position, unsigned words, const Input& input);
  // The words from `position` on before the first where the pattern is
  // found with a word; unsigned -1 where it is found at none (each count
  // is walked once in a start: StartAnswers).
  unsigned words_to_member(const Arc& body, FI position, const Input& input);
  void append_steps(const SavedPath& steps, size_t refs_below, MatchResult& result) const;
  // Notes the result at matches_[index] among the known ones; false when
  // one that gives the same captures is known already.
  bool add_known(const MatchResult& result, size_t index);
  // Removes the results found again from matches_, keeping the first of
  // each, and notes the others anew.
  void drop_repeated_results();
  // Notes a search cut by the budget at the start of the current attempt,
  // unless one is noted already.
  void note_cut();
  void reset_call(FI end);
  // One attempt of match() at `x`; false once the result limit is reached.
  bool attempt(FI x, FI end);

  const RuleFacade* rule_;
  const ::zel::afst::AFst* network_;
  const Concept* current_concept_ = nullptr;
  MatchResults matches_;
  // Emptied results of earlier matches whose memory collect_results uses
  // again; at most kSpareResults.
  static constexpr size_t kSpareResults = 64;
  MatchResults spare_results_;
  // Whether the step that takes the next word must take it where the
  // search stands (a token step does not pass over the concepts before
  // its token). Set for a start that asks it until a step takes a word;
  // set again when that step is popped, so that the arcs tried after it
  // are anchored as the start is, whatever was tried before them.
  bool anchored_ = true;
  bool start_anchored_ = true;
  static constexpr size_t kNoDepth = static_cast<size_t>(-1);
  // The depth of the step that took the first word, or kNoDepth.
  size_t unanchored_at_ = kNoDepth;
  // A new start, anchored or not.
  void anchor(bool anchored);
  // Called right after the push of a step that took words, and after
  // every pop.
  void took_words();
  void popped();
  // A rule's matcher: its matches begin and end with words its elements
  // took. Clear for the sub-matchers of concept insides and negations,
  // whose gaps reach the ends of what they search.
  bool edges_are_elements_ = true;
  bool scan_stacked_concepts_ = true;
  // Set while a nearest gap before the first element tries the places of
  // its word: a nearest gap right after it takes no word either.
  bool in_first_word_gap_ = false;
  // The nearest gaps whose rest is being searched, innermost last: the
  // depth of the gap's step (the steps of the rest stand above it), found_
  // when the search began, whether the gap took words, and whether the
  // rest completed the rule taking no word, on a path that is no match as
  // the gap or one before it took the last words: the gap's fit all the
  // same, which it grows no further past.
  struct NearestGap {
    size_t depth;
    uint64_t found_before;
    bool took_words;
    bool bare_fit;
  };
  std::vector<NearestGap> nearest_gaps_;
  // The innermost nearest gap that took no word, or null.
  const NearestGap* innermost_gap_of_no_word() const;
  // What came_round_in_gap() found after a round of no word, in the start:
  // by the state and place it searched from, and whether an element took a
  // word and a gap the last words on the path before it.
  struct RoundRest {
    int state;
    const Annotation* place;
    bool element_taken;
    bool gap_last;
    bool operator<(const RoundRest& o) const {
      if (state != o.state) return state < o.state;
      if (place != o.place) return place < o.place;
      if (element_taken != o.element_taken) return element_taken < o.element_taken;
      return gap_last < o.gap_last;
    }
  };
  struct RoundRestFound {
    bool found;
    bool found_spanning;
    // The rule completed taking no word after the round (completed_bare).
    bool bare;
  };
  std::map<RoundRest, RoundRestFound> round_rests_;
  // Set while came_round_in_gap() searches the rest after a round of no
  // word: the state it searches from, which no path of it comes round to,
  // and the steps of the path that it reads as its own (those from its
  // first step on: the round's steps below it are no cycle of its own).
  bool rest_of_round_ = false;
  int rest_of_round_state_ = -1;
  // The depth of that search's first step.
  size_t rest_of_round_base_ = 0;
  // Set when that search completed the rule taking no word from its first
  // step on (completed_bare).
  bool round_rest_bare_ = false;
  // Whether `state` lies in the same repetition as the state the rest after
  // a round of no word is searched from: each state's strongly connected
  // set of states, made when first asked for a rule.
  bool in_round_repetition(int state);
  std::vector<int> repetitions_;
  std::shared_ptr<std::vector<SavedPath>> sub_matches_;
  std::vector<SavedPath> concept_end_paths_;
  unsigned concept_end_state_ = 0;
  FI range_end_{};
  // Set when a KAV_NEGATION_END step is reached: the negated pattern was
  // found, also when it ends exactly at the range end.
  bool negation_end_reached_ = false;
  // The "%%" gaps the search is in, innermost last: the group's number,
  // where the gap begins and its words, for NEARER_MEMBER.
  struct GapOfGroup {
    unsigned group;
    FI start;
    unsigned words;
  };
  std::vector<GapOfGroup> unordered_gaps_;
  // A sub-matcher of a member looked for again: where it began, and that
  // only a pattern that took a word counts.
  FI pattern_start_{};
  bool needs_word_ = false;
  // Where the first attempt that the budget cut since the call began began
  // (for a sub-matcher: that a search of it was cut), or null.
  const Annotation* cut_start_ = nullptr;

  // The iterations a search may still take (SearchBudget). A start has
  // `fixed` of its own (fewer once the starts of its range have spent
  // `own_parts` times that); when they are spent it draws on the pool its
  // rule's sentence shares, sized when first drawn on from the annotations
  // of the range it was set for and the arcs of the rule. What a start
  // leaves of the pool goes back to it for the next start.
  struct Allowance {
    uint64_t left = 0;
    uint64_t pool = 0;
    bool pool_sized = false;
    // Set by new_pool(); clear until a range was set.
    bool range_set = false;
    // The own iterations the current start was given, and those the
    // earlier starts of the pool's range spent.
    uint64_t given = 0;
    uint64_t own_spent = 0;
    // The current start draws on the pool: once `left` is spent, it is cut.
    bool drawing = false;
    FI range_begin{};
    FI range_end{};
  };
  // Sets the pool's range and leaves it unsized.
  void new_pool(FI begin, FI end);
  // Gives a new start its own iterations.
  void begin_start();
  // Called when `left` is spent: draws on the pool; false when the start
  // has drawn on it already or it is empty.
  bool refill();
  Allowance own_allowance_;
  // The allowance a search spends: this matcher's own, or, for a
  // sub-matcher, its parent's.
  Allowance* allowance_ = &own_allowance_;

  // Once the results reached the limit (tracking_results_): the hash of
  // each different result and the index of its first in matches_, and how
  // many of matches_ repeat an earlier one.
  std::unordered_multimap<size_t, size_t> known_results_;
  bool tracking_results_ = false;
  size_t repeated_results_ = 0;
  // The last call stopped at the limit with as many different results.
  bool results_cut_ = false;

  // The results recorded since the matcher was made, and those of them
  // that span a word: a nearest gap reads what the rest found by them, so
  // that a place searched before (search_memo.h) counts what it found.
  uint64_t found_ = 0;
  uint64_t found_spanning_ = 0;
  // The memory of the places the search from one start searched in full.
  // A rule's matcher keeps it once the start has taken kMemoAfter
  // iterations (a plain search never does), from its path then on: a
  // place searched already is not searched again, so that optional
  // elements inside each other cost work polynomial in the sentence's
  // length, not exponential.
  static constexpr uint64_t kMemoAfter = 256;
  struct Level {
    // The ids of the captures on the path up to the step, and of the
    // states of the steps at its position down from it.
    uint32_t captures = SearchMemo::kNone;
    uint32_t states_here = SearchMemo::kNone;
    // A step that took words is on the path up to it; the first was an
    // element's (element_taken()); the last was a gap's
    // (last_words_of_a_gap()).
    bool words_taken = false;
    bool element_first = false;
    bool gap_last = false;
    // The search from the place completed the rule taking no word above
    // the step, on a path that is no match (completed_bare).
    bool bare = false;
    // The place the step stands for, or kNoPlace; the results found before.
    size_t place = static_cast<size_t>(-1);
    uint64_t found_before = 0;
    uint64_t found_spanning_before = 0;
  };
  static constexpr size_t kNoPlace = static_cast<size_t>(-1);
  // Forgets the places: a new start.
  void start_memo();
  // The level of the path's k-th step, over the level below it.
  Level level_of(size_t k, const Level* below);
  // Notes the place of the step just pushed; a place searched in full
  // before is popped instead, leaving what its search left. True when it
  // was popped.
  bool skip_known_place(Input& input);
  // Closes the levels of the steps popped since, noting what their
  // searches found.
  void leave_levels();
  // Whether a member test of the "%%" group (NEARER_MEMBER) can be reached
  // from the state; the groups of each state are found when first asked.
  bool group_ahead(int state, unsigned group);
  std::vector<std::vector<unsigned>> groups_ahead_;
  bool groups_ahead_made_ = false;
  // The places inside gaps noted since the start began, and those of them
  // met again after their search. Once kGapPlacesTried are noted and fewer
  // than one in kGapPlacesPerMeeting was met again, the start notes no
  // more of them: noting costs more than the searches it spares.
  static constexpr uint64_t kGapPlacesTried = 4096;
  static constexpr uint64_t kGapPlacesPerMeeting = 16;
  uint64_t gap_places_ = 0;
  uint64_t gap_places_met_ = 0;
  // The concepts whole-concept steps on the path took, by their steps'
  // depth, state and position: an attribute test reads the concept of the
  // step it follows (taken_concept()), else the concept matched last.
  struct TakenConcept {
    size_t depth;
    int state;
    const Annotation* position;
    const Concept* concept;
  };
  void note_taken_concept(const Concept* taken);
  const Concept* taken_concept();
  std::vector<TakenConcept> taken_concepts_;
  SearchMemo memo_;
  // The answers of the negated patterns searched since the start began:
  // the pattern's state, the position and the range end it was searched
  // from and over, and whether it had to take a word.
  struct NegationSearch {
    int state;
    const Annotation* position;
    const Annotation* end;
    bool needs_word;
    bool operator==(const NegationSearch& o) const {
      return state == o.state && position == o.position && end == o.end &&
             needs_word == o.needs_word;
    }
  };
  struct NegationSearchHash {
    size_t operator()(const NegationSearch& n) const {
      return std::hash<const void*>()(n.position) * 31u ^ std::hash<const void*>()(n.end) * 7u ^
             static_cast<size_t>(n.state) * 2u ^ (n.needs_word ? 1u : 0u);
    }
  };
  // The answers the searches of negated patterns and members give, kept
  // by the rule's matcher for a call (match(), match_from() or
  // match_location()) and read and written by its sub-matchers too: an
  // answer depends on its key only (the search begins afresh from the
  // pattern's state at the position, over the range up to the end). The
  // starts at the concepts of one word and at its token ask the same
  // questions, and so do the tests of "%%" groups inside a member searched
  // again: asked anew by every start and sub-matcher, they spent the
  // sentence's budget before its later starts were searched (a rule of
  // optional "%%" groups inside each other over words that carry several
  // concepts lost the matches of its last starts). The answers of a start
  // that the budget cut are forgotten: some may be cut short.
  struct MemberWalk {
    FI next;
    unsigned walked;
  };
  struct StartAnswers {
    // The negated patterns searched: found or not.
    std::unordered_map<NegationSearch, bool, NegationSearchHash> negations;
    // words_to_member()'s counts, by the same key.
    std::unordered_map<NegationSearch, unsigned, NegationSearchHash> words_to_members;
    // member_found_within()'s walks (see there).
    std::unordered_map<NegationSearch, MemberWalk, NegationSearchHash> member_walks;
    // Set when a search was cut since they were last forgotten.
    bool cut = false;
  };
  void forget_answers();
  StartAnswers own_answers_;
  StartAnswers* answers_ = &own_answers_;
  // Whether member_begins_within() holds, walking from `position` only as
  // far as `words` words: where the walk stopped without finding the
  // member is kept (member_walks), so that a gap that grows by a word
  // walks one word more. The same walk as words_to_member(), whose counts
  // it reads where they are known; walked to where the member is found,
  // it may pass far beyond the gap and spend the start's work bound on
  // words that no test reads.
  bool member_found_within(const Arc& body, FI position, unsigned words, const Input& input);
  // The tests of the "%%" group `group` (NEARER_MEMBER, by the arcs that
  // begin the members they look for) that every path from `state` meets
  // before it can record a result, end a concept's inside or a negated
  // pattern, meet the group's gap again, or take or test a concept (which
  // leaves the concept matched last to what is searched after it); empty
  // when a path may do one of those before them. Where every one of them
  // finds its member in the gap, no path from the state records anything,
  // and the gap, which only grows, is searched no further. Found for each
  // state and group when first asked.
  const std::vector<const Arc*>& gap_tests_ahead(int state, unsigned group);
  std::unordered_map<uint64_t, std::vector<const Arc*>> gap_tests_ahead_;
  bool memo_on_ = false;
  uint64_t start_steps_ = 0;
  std::vector<Level> levels_;
};

using Path = ::zel::afst::StateStack<fst::StdArc, FilteredIterator, unsigned int>;
using AfstMatcher = Matcher<Path, FilteredIterator, ::zel::log::inline_logger::CodeNotThere>;

// A matcher over the rule's network, with both flags set and empty stores:
// a spare of the thread pointed at the rule (spare_matchers.h), else a new
// one. A rule that is not run by this matcher raises zel::Exception.
std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule);
// The same for a rule known to be run by this matcher: what the rule's own
// get_matcher() asks for every candidate run, without the type test.
std::shared_ptr<MatcherInterface> make_matcher(const RuleFacade& rule);

// The result limit of this matcher, read once when the library loads.
int32_t result_limit();

// The budget of the searches of one rule over one sentence. Each start (an
// attempt of match() or match_from(), a call of match_location()) has
// `fixed` iterations of its own, which a short sentence rarely outgrows,
// until the starts of the sentence have spent `own_parts` times `fixed` on
// their own parts (then a start has what is left of that). Beyond them,
// the starts share a pool of `per_annotation` iterations for each
// annotation of the range and each arc of the rule, drawn on in turn. A
// search that walks the sentence once tries at most every arc of the rule
// at each annotation, so it is not cut, while the work of a rule over a
// sentence stays linear in the sentence's length: at most `own_parts`
// times `fixed` and the pool. The pool is counted only when a start first
// outgrows its own part. The starts of match() and match_from() share the
// budget of their call; the calls of match_location() share one until the
// matcher is pointed at a rule again or match() or match_from() is called.
struct SearchBudget {
  uint64_t fixed = 10000;
  uint64_t per_annotation = 8;
  uint64_t own_parts = 64;
};
// The budget every matcher of the process uses.
SearchBudget search_budget();
// Sets it for every matcher of the process (tests set small ones).
void set_search_budget(SearchBudget budget);

}  // namespace afst
}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_AFST_MATCHER_H_
