#include "matcher/afst_matcher.h"

#include <algorithm>
#include <atomic>
#include <sstream>

#include <fst/connect.h>
#include <fst/dfs-visit.h>

#include "analysis/navigation.h"
#include "base/exception.h"
#include "matcher/attribute_conditions.h"
#include "matcher/afst_rule_facade.h"
#include "matcher/result_limits.h"
#include "matcher/rule_labels.h"
#include "matcher/spare_matchers.h"

namespace zel {
namespace kavero {
namespace matcher {
namespace afst {

namespace {

// Read once, at load: changing the variable later changes nothing.
const int32_t kResultLimit = get_kavero_max_results();
[[maybe_unused]] const bool kDebugResultLimit = debug_kavero_max_results();

// The search budget; a start reads its fixed part when it begins, and the
// pool's part is read when the pool is sized.
std::atomic<uint64_t> budget_fixed{SearchBudget().fixed};
std::atomic<uint64_t> budget_per_annotation{SearchBudget().per_annotation};
std::atomic<uint64_t> budget_own_parts{SearchBudget().own_parts};

// The any-token index of a word that a gap takes ("...", the gap between
// the members of "%%%", the gap inside a concept's brackets).
constexpr unsigned kGapWordIndex = 1;
// What a step that took words records as its output: an element's word or
// concept (a concept whose inside matched records its sub-match instead),
// or a gap's word.
constexpr unsigned kElementStep = TK;
constexpr unsigned kGapStep = ANYTK | kGapWordIndex;

bool is_element_step(unsigned output) { return output == kElementStep || is_submatcher(output); }
bool takes_words(unsigned output) { return is_element_step(output) || output == kGapStep; }

// The nearest gap between the members of "%%" carries its group's number
// (".." has index 0); the test after the next member carries it in the
// bits above its own number.
constexpr unsigned kNearerMemberGroupShift = 12;
// A plain nearest gap carries its number within its rule with this bit (so
// that the gaps of two alternatives stay apart); below it, the number of a
// "%%" group.
constexpr unsigned kNumberedGap = 0x00800000u;

// The group of the nearest gap of "%%" whose index is `index`, 0 for any
// other gap: above the group's number the index holds the members matched
// before the gap, which keep the gaps of different orders apart.
unsigned unordered_gap_group(unsigned index) {
  if ((index & kNumberedGap) != 0) return 0;
  return index & ((1u << kNearerMemberGroupShift) - 1);
}
constexpr size_t kReservedSteps = 50;

// Whether `count` results reach the limit; a negative limit, compared as an
// unsigned 64-bit number after sign extension, never does.
bool limit_reached(size_t count) {
  return static_cast<uint64_t>(count) >= static_cast<uint64_t>(static_cast<int64_t>(kResultLimit));
}

template <class FI>
Annotation* at(const FI& position) {
  return position.base().get();
}

template <class FI>
uint32_t kind_at(const FI& position) {
  const Annotation* a = at(position);
  return a == nullptr ? 0 : a->kind;
}

// Moves `position` to the first Token before `end`; false when there is
// none.
template <class FI>
bool skip_to_token(FI& position, const FI& end) {
  while (position != end && kind_at(position) != kTokenKind) ++position;
  return position != end;
}

template <class FI>
void skip_end_annotations(FI& position, const FI& end) {
  while (position != end && kind_at(position) == kEndAnnotationKind) ++position;
}

bool is_token_or_concept(const Annotation* a) {
  return a != nullptr && (a->kind == kTokenKind || a->kind == kConceptKind);
}

// The first concept of the end annotation that carries the id, or null.
const Concept* closed_concept_with(const Annotation* a, unsigned id) {
  const EndAnnotation* end = annotation_cast<EndAnnotation>(a);
  if (end == nullptr) return nullptr;
  for (const Annotation* c : end->concepts) {
    if (c->has(id)) return static_cast<const Concept*>(c);
  }
  return nullptr;
}

// Moves `position` to the first end annotation before `end` that closes a
// concept with the id; false when there is none.
template <class FI>
bool find_closing(FI& position, const FI& end, unsigned id) {
  while (position != end && closed_concept_with(at(position), id) == nullptr) ++position;
  return position != end;
}

// The first arc of the state whose label is of the kind.
const fst::StdArc* first_arc_of_kind(const fst::StdVectorFst& fst, int state, unsigned kind) {
  for (fst::ArcIterator<fst::StdVectorFst> arcs(fst, state); !arcs.Done(); arcs.Next()) {
    if (label_kind(static_cast<unsigned>(arcs.Value().ilabel)) == kind) return &arcs.Value();
  }
  return nullptr;
}

}  // namespace

int32_t result_limit() { return kResultLimit; }

SearchBudget search_budget() {
  return SearchBudget{budget_fixed.load(std::memory_order_relaxed),
                      budget_per_annotation.load(std::memory_order_relaxed),
                      budget_own_parts.load(std::memory_order_relaxed)};
}

void set_search_budget(SearchBudget budget) {
  budget_fixed.store(budget.fixed, std::memory_order_relaxed);
  budget_per_annotation.store(budget.per_annotation, std::memory_order_relaxed);
  budget_own_parts.store(budget.own_parts, std::memory_order_relaxed);
}

namespace {

// The network's plain() as the rule holds a copy of it, for the rule's own
// network: the matcher then reads the rule it runs, not the network object.
const ::zel::afst::PlainNetwork& plain_of(const RuleFacade* rule,
                                          const ::zel::afst::AFst& network) {
  return rule != nullptr && rule->network().get() == &network ? rule->plain() : network.plain();
}

}  // namespace

template <class Stack, class FI, class Logger>
Matcher<Stack, FI, Logger>::Matcher(const RuleFacade* rule, const ::zel::afst::AFst& network)
    : Base(this, network, plain_of(rule, network)),
      rule_(rule),
      network_(&network),
      sub_matches_(std::make_shared<std::vector<SavedPath>>()) {
  this->stack().reserve(kReservedSteps);
}

template <class Stack, class FI, class Logger>
Matcher<Stack, FI, Logger>::Matcher(SubMatcherOf, const Matcher& parent)
    : MatcherInterface(),
      Base(this, *parent.network_, parent.plain()),
      rule_(parent.rule_),
      network_(parent.network_),
      anchored_(false),
      start_anchored_(false),
      edges_are_elements_(false),
      scan_stacked_concepts_(true),
      sub_matches_(parent.sub_matches_),
      allowance_(parent.allowance_),
      answers_(parent.answers_) {
  this->stack().reserve(kReservedSteps);
}

template <class Stack, class FI, class Logger>
Matcher<Stack, FI, Logger>::~Matcher() = default;

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::point_at(const RuleFacade* rule,
                                          const ::zel::afst::AFst& network) {
  clear();
  rule_ = rule;
  network_ = &network;
  Base::point_at(network, plain_of(rule, network));
  range_end_ = FI{};
  negation_end_reached_ = false;
  own_allowance_ = Allowance();
  groups_ahead_made_ = false;
  repetitions_.clear();
  groups_ahead_.clear();
  gap_tests_ahead_.clear();
}

template <class Stack, class FI, class Logger>
const std::string& Matcher<Stack, FI, Logger>::input_symbol(int id) const {
  return this->input_symbols().at(static_cast<size_t>(id));
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::clear() {
  // The results' vectors are kept, emptied, for the next results: a
  // matcher is cleared and used again for every rule a sentence runs.
  for (MatchResult& result : matches_) {
    if (spare_results_.size() >= kSpareResults) break;
    result.clear();
    spare_results_.push_back(std::move(result));
  }
  matches_.clear();
  known_results_.clear();
  tracking_results_ = false;
  repeated_results_ = 0;
  results_cut_ = false;
  this->stack().clear();
  cut_start_ = nullptr;
  anchor(true);
  scan_stacked_concepts_ = true;
  // Sub-matchers share the store only while they run.
  if (sub_matches_.use_count() == 1) {
    sub_matches_->clear();
  } else {
    sub_matches_ = std::make_shared<std::vector<SavedPath>>();
  }
  concept_end_paths_.clear();
  current_concept_ = nullptr;
  concept_end_state_ = 0;
  forget_answers();
  start_memo();
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::reset_call(FI end) {
  forget_answers();
  cut_start_ = nullptr;
  results_cut_ = false;
  sub_matches_->clear();
  concept_end_paths_.clear();
  range_end_ = end;
  concept_end_state_ = 0;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::match(FI begin, FI end) {
  reset_call(end);
  new_pool(begin, end);
  anchor(true);
  const int start = this->start_state();
  if (start == fst::kNoStateId || begin == end) return;
  // A rule whose first steps are all concept steps starts at no token:
  // tokens, most of a sentence, are passed over here, as attempt() would
  // while no concept pattern is stored.
  const bool concepts_only = rule_->has_top_level_id() && !rule_->top_level_token_ids();
  for (FI x = begin; x != end; ++x) {
    if (concepts_only && kind_at(x) == kTokenKind && sub_matches_->empty()) continue;
    if (!attempt(x, end)) return;
  }
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::match_from(FI begin, FI end, const std::vector<FI>& starts) {
  reset_call(end);
  new_pool(begin, end);
  anchor(true);
  const int start = this->start_state();
  if (start == fst::kNoStateId || begin == end) return;
  // The positions skipped could start no match, and an attempt that fails
  // at its first step changes nothing the next attempt reads.
  for (const FI& x : starts) {
    if (!attempt(x, end)) return;
  }
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::attempt(FI x, FI end) {
  const int start = this->start_state();
  const Annotation* a = at(x);
  if (a->kind != kTokenKind && a->kind != kConceptKind) return true;
  // The first arc of every match carries one of the top-level ids; a
  // position that holds none of them cannot start one. Once a concept
  // pattern has been matched the store is no longer empty, and every
  // token and concept is tried.
  if (sub_matches_->empty() && rule_->has_top_level_id()) {
    if (const Concept* c = annotation_cast<Concept>(a)) {
      if (!rule_->top_level_concept_ids()) return true;
      if (!rule_->contains_top_level_id(c->encoding | CNCPT) &&
          !rule_->contains_top_level_id(c->encoding | CNCPT_BEG)) {
        return true;
      }
    } else {
      if (!rule_->top_level_token_ids()) return true;
      const Token* t = static_cast<const Token*>(a);
      bool listed = false;
      for (uint32_t id : t->encodings) {
        if (rule_->contains_top_level_id(id | TK)) {
          listed = true;
          break;
        }
      }
      if (!listed) return true;
    }
  }
  this->stack().push(start, x, invalid_id);
  anchor(true);
  scan_stacked_concepts_ = false;
  begin_start();
  start_memo();
  Input input(x, end, x);
  sub_matcher(input);
  if (repeated_results_ > 0) drop_repeated_results();
  return !limit_reached(matches_.size());
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::match_location(FI begin, FI end, bool anchored) {
  reset_call(end);
  scan_stacked_concepts_ = true;
  anchor(anchored);
  const int start = this->start_state();
  if (start == fst::kNoStateId || begin == end || !is_token_or_concept(at(begin))) return;
  // A rule whose every match begins with a concept step fails at a token
  // at once (that step takes a concept or nothing): a priority group tries
  // its rules at every position, most of them tokens.
  if (kind_at(begin) == kTokenKind && network_ == rule_->network().get() &&
      rule_->starts_with_concept()) {
    return;
  }
  // The calls over one sentence share its pool; the first to need it
  // counts it from where it began.
  if (!own_allowance_.range_set) new_pool(begin, end);
  this->stack().push(start, begin, invalid_id);
  begin_start();
  start_memo();
  Input input(begin, end, begin);
  sub_matcher(input);
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::sub_matcher(Input& input) {
  Stack& path = this->stack();
  if (path.empty()) return;
  const size_t pushed = path.size() - 1;
  Allowance& allowance = *allowance_;
  for (;;) {
    bool skipped = false;
    if (memo_on_) {
      leave_levels();
      skipped = path.size() > levels_.size() && skip_known_place(input);
    } else if (edges_are_elements_ && !rest_of_round_ && ++start_steps_ > kMemoAfter) {
      // The search from this start is long enough to repay the memory of
      // its places: the steps on the path are known from now on.
      memo_on_ = true;
      for (size_t k = 0; k < path.size(); ++k) {
        levels_.push_back(level_of(k, k == 0 ? nullptr : &levels_.back()));
      }
    }
    if (!skipped && !path.empty()) {
      Step& top = path.top();
      if (top.state != -1 && !top.arcs.Done()) {
        const int state = top.state;
        check(state, top.arcs.Value(), input);
      } else if (top.position == input.end) {
        while (!path.empty() && path.top().position == input.end) path.pop();
        if (!path.empty()) {
          input.current = path.top().position;
          path.pop();
        }
        popped();
        if (memo_on_) leave_levels();
      } else {
        input.current = top.position;
        path.pop();
        popped();
        if (memo_on_) leave_levels();
      }
    }
    if (path.size() <= pushed) return;
    // The iteration that spends the last of the allowance ends the search
    // unless the pool gives more.
    if (allowance.left > 1) {
      --allowance.left;
    } else if (!refill()) {
      note_cut();
      path.clear();
      return;
    }
  }
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::new_pool(FI begin, FI end) {
  own_allowance_ = Allowance();
  own_allowance_.range_set = true;
  own_allowance_.range_begin = begin;
  own_allowance_.range_end = end;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::begin_start() {
  Allowance& allowance = *allowance_;
  // What the last start spent of its own part, or left of the pool.
  if (allowance.drawing) {
    allowance.pool = allowance.left;
  } else {
    allowance.own_spent += allowance.given - std::min(allowance.given, allowance.left);
  }
  allowance.drawing = false;
  const uint64_t fixed = budget_fixed.load(std::memory_order_relaxed);
  const uint64_t own = fixed * budget_own_parts.load(std::memory_order_relaxed);
  allowance.given = own > allowance.own_spent ? std::min(fixed, own - allowance.own_spent) : 0;
  allowance.left = allowance.given;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::refill() {
  Allowance& allowance = *allowance_;
  allowance.left = 0;
  if (allowance.drawing) return false;
  allowance.drawing = true;
  allowance.own_spent += allowance.given;
  if (!allowance.pool_sized) {
    allowance.pool_sized = true;
    const uint64_t per_annotation = budget_per_annotation.load(std::memory_order_relaxed);
    if (per_annotation != 0) {
      uint64_t annotations = 0;
      for (FI a = allowance.range_begin; a != allowance.range_end; ++a) ++annotations;
      const fst::StdVectorFst& rule = this->fst();
      uint64_t arcs = 0;
      for (int state = 0; state < rule.NumStates(); ++state) arcs += rule.NumArcs(state);
      allowance.pool = per_annotation * annotations * std::max<uint64_t>(arcs, 1);
    }
  }
  allowance.left = allowance.pool;
  allowance.pool = 0;
  return allowance.left > 0;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::forget_answers() {
  answers_->negations.clear();
  answers_->words_to_members.clear();
  answers_->member_walks.clear();
  answers_->cut = false;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::note_cut() {
  answers_->cut = true;
  const auto& steps = this->stack().items();
  if (cut_start_ == nullptr && !steps.empty()) cut_start_ = at(steps.front().position);
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::anchor(bool anchored) {
  start_anchored_ = anchored;
  anchored_ = anchored;
  unanchored_at_ = kNoDepth;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::took_words() {
  if (!anchored_) return;
  anchored_ = false;
  unanchored_at_ = this->stack().size() - 1;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::popped() {
  if (unanchored_at_ == kNoDepth || this->stack().size() > unanchored_at_) return;
  unanchored_at_ = kNoDepth;
  anchored_ = start_anchored_;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::check(const int& /*state*/, const Arc& arc, Input& input) {
  Stack& path = this->stack();
  const unsigned label = static_cast<unsigned>(arc.ilabel);
  const unsigned index = label_index(label);
  const int next = arc.nextstate;
  auto advance = [&path] { path.top().arcs.Next(); };
  auto final_state = [this](int state) { return this->is_final(state); };
  // The rest after a round of no word is searched on paths that leave the
  // state it is searched from (came_round_in_gap).
  if (rest_of_round_ && next == rest_of_round_state_) {
    advance();
    return;
  }

  switch (label_kind(label)) {
    case LABLE: {
      // Only markers match: "@" and the attributes of the capture before.
      const std::string& text = this->input_symbols().at(label);
      advance();
      if (text.size() < 4 || text[0] != '@') return;
      if (final_state(next)) {
        collect_results(label, input.current);
      } else {
        path.push(next, input.current, label);
      }
      return;
    }
    case CAPEND:
      advance();
      if (final_state(next)) {
        collect_results(label, input.current);
      } else if (!on_path_here(next, input.current)) {
        path.push(next, input.current, label);
      } else {
        came_round_in_gap(next, &input.current, input.current, input, false);
      }
      return;
    case CAPBEG:
      advance();
      // A repeated capture that matched no word comes round to where it
      // began; that state is searched from there already.
      if (!on_path_here(next, input.current)) {
        path.push(next, input.current, label);
      } else {
        came_round_in_gap(next, &input.current, input.current, input, false);
      }
      return;
    case TK: {
      advance();
      // The step gives back the position the token was looked for from,
      // not the token: the concepts a token step passes over stay there
      // for the state's other arcs (a repetition's last round may leave
      // its words to a concept that begins there).
      const FI from = input.current;
      FI position = from;
      if (!anchored_) {
        if (!skip_to_token(position, input.end)) return;
      } else if (position == input.end || kind_at(position) != kTokenKind) {
        scan_stacked_concepts_ = true;
        return;
      }
      scan_stacked_concepts_ = true;
      if (!at(position)->has(index)) return;
      path.push(next, from, kElementStep);
      took_words();
      input.current = ++position;
      return;
    }
    case ANYTK: {
      advance();
      // A match begins with a word an element took: no gap takes words
      // before the first of them.
      const bool gap = index == kGapWordIndex;
      if (gap && edges_are_elements_ && !element_taken()) return;
      const FI start = input.current;
      FI position = start;
      if (!anchored_) {
        if (!skip_to_token(position, input.end)) return;
        input.current = position;
      } else if (position == input.end || kind_at(position) != kTokenKind) {
        scan_stacked_concepts_ = true;
        return;
      }
      scan_stacked_concepts_ = true;
      path.push(next, start, gap ? kGapStep : kElementStep);
      took_words();
      if (input.current != input.end) ++input.current;
      return;
    }
    case CNCPT: {
      advance();
      current_concept_ = nullptr;
      FI position = input.current;
      skip_end_annotations(position, input.end);
      if (position == input.end || kind_at(position) != kConceptKind) return;
      const FI first = position;
      input.current = first;
      for (;;) {
        if (at(position)->has(index)) {
          // The concept is taken whole: the match goes on after the end
          // annotation that closes it.
          if (find_closing(position, input.end, index)) {
            path.push(next, first, kElementStep);
            took_words();
            scan_stacked_concepts_ = true;
            current_concept_ = closed_concept_with(at(position), index);
            note_taken_concept(current_concept_);
            input.current = position;
          } else {
            path.push(next, first, kElementStep);
            took_words();
            input.current = input.end;
          }
          return;
        }
        // Concepts that share a start are tried in turn while stacked
        // concepts are scanned.
        if (!scan_stacked_concepts_) return;
        ++position;
        if (position == input.end) return;
        if (kind_at(position) != kConceptKind) {
          scan_stacked_concepts_ = true;
          return;
        }
      }
    }
    case CNCPT_BEG: {
      advance();
      FI position = input.current;
      skip_end_annotations(position, input.end);
      if (position == input.end || kind_at(position) != kConceptKind) return;
      const FI first = position;
      input.current = first;
      for (;;) {
        const Concept* c = static_cast<const Concept*>(at(position));
        if (c->has(index) && concept_sub_match(arc, c, first, input)) return;
        if (!scan_stacked_concepts_) return;
        ++position;
        if (position == input.end || kind_at(position) != kConceptKind) {
          input.current = first;
          return;
        }
      }
    }
    case CNCPT_END: {
      advance();
      if (input.current == input.end || closed_concept_with(at(input.current), index) == nullptr) {
        return;
      }
      // The inner pattern ends here; the concept sub-match chooses among
      // the paths that got here.
      concept_end_state_ = static_cast<unsigned>(next);
      concept_end_paths_.push_back(path.items());
      return;
    }
    case ATT: {
      // Compiled when the rule loaded; a symbol out of the table raises.
      const AttributeCondition& condition = rule_->conditions().at(index);
      advance();
      const Concept* c = taken_concept();
      if (c == nullptr) c = annotation_cast<Concept>(at(path.top().position));
      if (c == nullptr) return;
      if (!condition.holds(c)) return;
      path.push(next, input.current, label);
      current_concept_ = nullptr;
      return;
    }
    case PROP: {
      const std::string& text = this->input_symbols().at(index);
      advance();
      // The token matched last: the nearest step down the path that does
      // not stand at the range end, then the first token from there.
      const auto& steps = path.items();
      FI from = steps.front().position;
      for (size_t i = steps.size() - 1; i >= 1; --i) {
        if (steps[i].position != input.end) {
          from = steps[i].position;
          break;
        }
      }
      const Annotation* a = at(from);
      while (a != nullptr && a->kind != kTokenKind) a = a->next;
      if (a == nullptr) return;
      if (holds_property(*static_cast<const Token*>(a), text)) path.push(next, input.end, label);
      return;
    }
    case SHRTMATCH: {
      // Counted, not read from matches_: a place searched before
      // (search_memo.h) is not searched again, and counts what it found.
      const uint64_t found_before = found_;
      const uint64_t found_spanning_before = found_spanning_;
      // Inside a concept's brackets a fit is a path that reached the
      // concept's end: the nearest gap stops there too.
      const size_t paths_before = concept_end_paths_.size();
      // The rest completed the rule taking no word after the gap, on a path
      // that is no match as the gap took the last words: the nearest fit
      // all the same.
      bool bare_fit = false;
      const auto fit_found = [&] {
        return found_ > found_before || concept_end_paths_.size() > paths_before || bare_fit;
      };
      advance();
      // A repetition whose parts may all take no word (optional members and
      // negations around the gap) comes round without a word: to this gap's
      // state, at whichever place of the word (a gap of no word goes from
      // one place of its word to the next), or, through a gap of no word, to
      // the place the round began at. Such a round adds no match, and
      // another from here would take none either: as the gap searches its
      // rest inside its own step, each round would search one level deeper,
      // until the budget or the stack ran out. A round that took no word
      // starts no other: the gap is not tried where the path came round to
      // its state, nor with no word to a place the path holds.
      if (came_round_without_word(path.top().state, nullptr)) {
        came_round_in_gap(path.top().state, nullptr, input.current, input, false);
        return;
      }
      const size_t depth = path.size();
      // The shortest gap that yields a new match wins; longer ones are not
      // tried. The gap may take the whole word it begins at: a match begun
      // at a word's token, or at a concept stacked after others of the word
      // (a rule that begins with a negation starts at each of them), begins
      // the gap at the word's first concept, so that the nearest fit is not
      // one the start passed over.
      // A gap that took words records it, so that no match ends right after
      // them (collect_results).
      const auto try_after_gap = [&](FI position, bool took_words) {
        if (!took_words && came_round_without_word(next, &position)) {
          if (!fit_found()) {
            nearest_gaps_.push_back({path.size() - 1, found_, false, false});
            came_round_in_gap(next, &position, position, input, true);
            bare_fit = bare_fit || nearest_gaps_.back().bare_fit;
            nearest_gaps_.pop_back();
          }
          return;
        }
        path.push(next, position, took_words ? kGapStep : invalid_id);
        nearest_gaps_.push_back({path.size() - 1, found_, took_words, false});
        Input gap(position, input.end, position);
        sub_matcher(gap);
        bare_fit = bare_fit || nearest_gaps_.back().bare_fit;
        nearest_gaps_.pop_back();
      };
      // The limit or the iteration budget emptied the path.
      const auto stopped = [&] { return path.size() < depth; };
      const FI first = word_start(input.current, input.end);
      // The concepts that begin at a word and its token are one length of
      // gap. When the rest matched no word from a concept (it may take the
      // word's token only from the token), it is tried from the word's
      // later positions before the gap grows.
      // The rule's own capture opens the match and closes it.
      const auto spans_words = [&] { return found_spanning_ > found_spanning_before; };
      // Before the first word an element took, the gap takes no word: the
      // rest is tried at the word it stands at only.
      const bool no_word = edges_are_elements_ && !element_taken();
      // Nor does it in the repetition whose rest after a round of no word
      // came_round_in_gap() searches: a gap there is one of a later round,
      // and a round after one of no word may not take the words that the
      // gap of no word left (that gap would have grown to take them).
      const bool words_barred = rest_of_round_ && in_round_repetition(path.top().state);
      // Between the members of "%%", where the gap begins and its words are
      // kept for the test after the next member (NEARER_MEMBER). The rest
      // is searched inside this step, so the gap is known while it is.
      const unsigned group = unordered_gap_group(index);
      const bool unordered = group != 0;
      struct KeepGap {
        std::vector<GapOfGroup>& gaps;
        const bool kept;
        ~KeepGap() {
          if (kept) gaps.pop_back();
        }
      } keep{unordered_gaps_, unordered};
      if (unordered) unordered_gaps_.push_back({group, first, 0});
      // A gap right after another before the first element: the one before
      // tries every place of the word, and this one goes on where it was
      // put (from the word's start, each place would be tried again).
      if (no_word && in_first_word_gap_) {
        try_after_gap(input.current, false);
        return;
      }
      // Begun before the current position, the gap's first concept steps
      // look at every concept of the word, as from a word's first concept.
      if (first != input.current) scan_stacked_concepts_ = true;
      struct KeepFlag {
        bool& flag;
        const bool was;
        ~KeepFlag() { flag = was; }
      } keep_flag{in_first_word_gap_, in_first_word_gap_};
      if (no_word) in_first_word_gap_ = true;
      // Tried from the word's concepts by an anchored start, the rest took
      // none of the paths that begin with the word's token: it is tried at
      // the token whatever was found before it.
      const bool token_untried = no_word && anchored_;
      // Once every test of the group that the rest must pass finds its
      // member in the gap, the rest records nothing from here on.
      const std::vector<const Arc*>* tests = unordered ? &gap_tests_ahead(next, group) : nullptr;
      const auto dead = [&](unsigned gap_words) {
        if (tests == nullptr || tests->empty()) return false;
        for (const Arc* body : *tests) {
          if (!member_found_within(*body, first, gap_words, input)) return false;
        }
        return true;
      };
      unsigned words = 0;
      uint32_t word = 0;
      bool tried = false;
      for (FI position = first; position != input.end; ++position) {
        const Annotation* a = at(position);
        if (!is_token_or_concept(a)) continue;
        if ((no_word || words_barred) && tried && a->begin != word) return;
        if (tried && a->begin != word) ++words;
        tried = true;
        if (fit_found() && (a->begin != word || concept_end_paths_.size() > paths_before ||
                            spans_words())) {
          if (!token_untried || a->begin != word) return;
          if (a->kind != kTokenKind) continue;
        }
        word = a->begin;
        if (unordered) unordered_gaps_.back().words = words;
        if (dead(words)) return;
        try_after_gap(position, words > 0);
        if (stopped()) return;
      }
      if (fit_found() || no_word || words_barred) return;
      // The rest of the rule may also match where no word is left (a
      // negation, optional elements, the end of a concept's inside).
      const FI tail = after_last_token(input.current, input.end);
      if (tail != input.end && !is_token_or_concept(at(tail))) {
        if (unordered) {
          unordered_gaps_.back().words = tried ? words + 1 : 0;
          if (dead(unordered_gaps_.back().words)) return;
        }
        try_after_gap(tail, tried);
      }
      return;
    }
    case NEARER_MEMBER: {
      advance();
      // The member before the gap, found again with a word in the gap, or
      // closer after the member just matched than the gap was long, would
      // be its nearer partner: this pairing is none.
      const fst::StdArc* after = first_arc_of_kind(this->fst(), next, NEGATION_NEXT);
      const fst::StdArc* body = first_arc_of_kind(this->fst(), next, NEGATION_BODY);
      const unsigned group = index >> kNearerMemberGroupShift;
      const GapOfGroup* gap = nullptr;
      for (auto g = unordered_gaps_.rbegin(); g != unordered_gaps_.rend() && gap == nullptr; ++g) {
        if (g->group == group) gap = &*g;
      }
      if (gap != nullptr && body != nullptr && body->nextstate != fst::kNoStateId &&
          (member_begins_within(*body, gap->start, gap->words, input) ||
           member_begins_within(*body, input.current, gap->words, input))) {
        return;
      }
      if (after != nullptr && rest_of_round_ && after->nextstate == rest_of_round_state_) return;
      if (after != nullptr && !on_path_here(after->nextstate, input.current)) {
        path.push(after->nextstate, input.current, static_cast<unsigned>(after->ilabel));
      } else if (after != nullptr) {
        came_round_in_gap(after->nextstate, &input.current, input.current, input, false);
      }
      return;
    }
    case NEGATION: {
      advance();
      FI position = input.current;
      skip_end_annotations(position, input.end);
      const fst::StdArc* after = first_arc_of_kind(this->fst(), next, NEGATION_NEXT);
      // No word follows: the sentence ends, or the concept whose inside is
      // searched. Nothing there is what the negation holds, and the rule
      // goes on where it stands (a concept's end annotation stays current
      // for the end of its inner pattern).
      const bool word_follows = position != input.end && is_token_or_concept(at(position));
      if (word_follows) {
        input.current = position;
        const fst::StdArc* body = first_arc_of_kind(this->fst(), next, NEGATION_BODY);
        if (body != nullptr && body->nextstate != fst::kNoStateId &&
            negation_found_at_word(*body, position, input)) {
          return;
        }
      }
      // A repeated negation matches no word: coming round to a state the
      // path already holds at this position adds nothing, and following
      // the loop again would only spend the search's budget until it runs
      // out and takes the whole path with it.
      if (after != nullptr && rest_of_round_ && after->nextstate == rest_of_round_state_) return;
      if (after != nullptr && !on_path_here(after->nextstate, input.current)) {
        path.push(after->nextstate, input.current, static_cast<unsigned>(after->ilabel));
      } else if (after != nullptr) {
        came_round_in_gap(after->nextstate, &input.current, input.current, input, false);
      }
      return;
    }
    case KAV_NEGATION_END:
      advance();
      // A member looked for again counts only where it took a word.
      if (needs_word_) {
        bool took_word = false;
        for (FI p = pattern_start_; p != input.current && p != input.end && !took_word; ++p) {
          took_word = kind_at(p) == kTokenKind;
        }
        if (!took_word) return;
      }
      range_end_ = input.current;
      negation_end_reached_ = true;
      // Whether the pattern is found is all the search is asked: the first
      // path that finds it ends it.
      path.clear();
      return;
    default:
      report_invalid_kind(label_kind(label));
      advance();
      return;
  }
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::note_taken_concept(const Concept* taken) {
  const size_t depth = this->stack().size() - 1;
  while (!taken_concepts_.empty() && taken_concepts_.back().depth >= depth) {
    taken_concepts_.pop_back();
  }
  const Step& step = this->stack().top();
  taken_concepts_.push_back({depth, step.state, at(step.position), taken});
}

template <class Stack, class FI, class Logger>
const Concept* Matcher<Stack, FI, Logger>::taken_concept() {
  // The concept a whole-concept step took, when it is the top step: the
  // concept matched last may be one a step since popped took (the other
  // arc of the same state tried first), which the test is not about.
  const auto& steps = this->stack().items();
  if (steps.empty()) return current_concept_;
  const size_t depth = steps.size() - 1;
  while (!taken_concepts_.empty() && taken_concepts_.back().depth > depth) {
    taken_concepts_.pop_back();
  }
  if (!taken_concepts_.empty()) {
    const TakenConcept& taken = taken_concepts_.back();
    if (taken.depth == depth && taken.state == steps.back().state &&
        taken.position == at(steps.back().position)) {
      return taken.concept;
    }
  }
  return current_concept_;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::start_memo() {
  taken_concepts_.clear();
  round_rests_.clear();
  // The answers stand for the call; a start the budget cut may have left
  // some that it cut short.
  if (answers_->cut) forget_answers();
  gap_places_ = 0;
  gap_places_met_ = 0;
  if (memo_on_ || !memo_.empty()) memo_.clear();
  memo_on_ = false;
  start_steps_ = 0;
  levels_.clear();
}

template <class Stack, class FI, class Logger>
typename Matcher<Stack, FI, Logger>::Level Matcher<Stack, FI, Logger>::level_of(
    size_t k, const Level* below) {
  const auto& steps = this->stack().items();
  const Step& step = steps[k];
  Level level;
  level.place = kNoPlace;
  level.found_before = found_;
  level.found_spanning_before = found_spanning_;
  if (below != nullptr) {
    level.captures = below->captures;
    level.words_taken = below->words_taken;
    level.element_first = below->element_first;
    level.gap_last = below->gap_last;
  }
  // The results give the captures and the sub-matches of the path, each
  // at its step's position.
  if (is_capture_group(step.output) || is_submatcher(step.output)) {
    level.captures = memo_.capture_after(level.captures, step.output, at(step.position));
  }
  const bool element = is_element_step(step.output);
  if (takes_words(step.output)) {
    if (!level.words_taken) level.element_first = element;
    level.words_taken = true;
    level.gap_last = !element;
  }
  // on_path_here() reads the states of the steps at the same position,
  // came_round_without_word() those of the steps since the last word.
  const bool same_run = below != nullptr && (steps[k - 1].position == step.position ||
                                             !takes_words(step.output));
  level.states_here =
      memo_.state_after(same_run ? below->states_here : SearchMemo::kNone, step.state);
  return level;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::skip_known_place(Input& input) {
  Stack& path = this->stack();
  const size_t k = path.size() - 1;
  levels_.push_back(level_of(k, k == 0 ? nullptr : &levels_[k - 1]));
  Level& level = levels_.back();
  const Step& step = path.top();
  // A step at the range end takes its parent with it when popped: it is
  // no place of its own.
  if (step.position == input.end) return false;
  const bool in_gap = !unordered_gaps_.empty();
  if (in_gap) {
    // Places inside the gaps hold the gaps too, so that few of them may be
    // met again: once the start has noted many and found few again, it
    // notes no more of them (a place not noted is searched as before).
    if (gap_places_ >= kGapPlacesTried && gap_places_met_ * kGapPlacesPerMeeting < gap_places_) {
      return false;
    }
    ++gap_places_;
  }
  SearchMemo::Visit visit;
  // The test after a member of "%%" (NEARER_MEMBER) reads the gap of its
  // group the search is in: a gap whose test the search from here cannot
  // reach is passed over, so that the places after the test are one
  // whatever the gap held. The test reads the nearest gap of its group
  // only: the gaps of the earlier rounds of a repeated group, which hold
  // it, are no part of the place.
  for (auto gap = unordered_gaps_.begin(); gap != unordered_gaps_.end(); ++gap) {
    if (!group_ahead(step.state, gap->group)) continue;
    const auto nearer = std::find_if(gap + 1, unordered_gaps_.end(),
                                     [&](const GapOfGroup& g) { return g.group == gap->group; });
    if (nearer != unordered_gaps_.end()) continue;
    visit.gaps = memo_.gap_after(visit.gaps, gap->group, at(gap->start), gap->words);
  }
  visit.state = step.state;
  visit.position = at(input.current);
  // Attribute tests and properties read the concept or token the top step
  // stands at.
  visit.step_position = at(step.position);
  visit.captures = level.captures;
  visit.states_here = level.states_here;
  visit.concept = current_concept_;
  visit.flags = (anchored_ ? 1u : 0u) | (scan_stacked_concepts_ ? 2u : 0u) |
                (level.element_first ? 4u : 0u) | (level.gap_last ? 8u : 0u) |
                (in_first_word_gap_ && !level.words_taken ? 16u : 0u);
  bool known = false;
  const size_t place = memo_.note(visit, &known);
  if (!known) {
    level.place = place;
    return false;
  }
  // A place the path holds (a cycle of steps that take nothing) is searched
  // on as before: only a place searched in full is passed over.
  if (!memo_.searched(place)) return false;
  if (in_gap) ++gap_places_met_;
  const SearchMemo::Outcome& outcome = memo_.outcome(place);
  found_ += outcome.found ? 1 : 0;
  found_spanning_ += outcome.found_spanning ? 1 : 0;
  if (outcome.bare) completed_bare(last_words_step());
  scan_stacked_concepts_ = (outcome.flags & 2u) != 0;
  current_concept_ = static_cast<const Concept*>(outcome.concept);
  input.current = step.position;
  path.pop();
  popped();
  levels_.pop_back();
  return true;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::group_ahead(int state, unsigned group) {
  if (!groups_ahead_made_) {
    groups_ahead_made_ = true;
    const fst::StdVectorFst& rule = this->fst();
    const auto states = static_cast<size_t>(rule.NumStates());
    groups_ahead_.assign(states, {});
    std::vector<std::vector<int>> into(states);
    std::vector<std::pair<int, unsigned>> tests;
    for (int s = 0; s < rule.NumStates(); ++s) {
      for (fst::ArcIterator<fst::StdVectorFst> arcs(rule, s); !arcs.Done(); arcs.Next()) {
        const fst::StdArc& arc = arcs.Value();
        if (arc.nextstate != fst::kNoStateId) into[static_cast<size_t>(arc.nextstate)].push_back(s);
        const auto label = static_cast<unsigned>(arc.ilabel);
        if (label_kind(label) == NEARER_MEMBER) {
          tests.push_back({s, label_index(label) >> kNearerMemberGroupShift});
        }
      }
    }
    // Each test's group on every state that reaches it.
    for (const auto& [from, test_group] : tests) {
      std::vector<int> todo{from};
      while (!todo.empty()) {
        const int s = todo.back();
        todo.pop_back();
        std::vector<unsigned>& groups = groups_ahead_[static_cast<size_t>(s)];
        if (std::find(groups.begin(), groups.end(), test_group) != groups.end()) continue;
        groups.push_back(test_group);
        for (int before : into[static_cast<size_t>(s)]) todo.push_back(before);
      }
    }
  }
  if (state < 0 || static_cast<size_t>(state) >= groups_ahead_.size()) return true;
  const std::vector<unsigned>& groups = groups_ahead_[static_cast<size_t>(state)];
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::leave_levels() {
  const size_t depth = this->stack().size();
  while (levels_.size() > depth) {
    const Level& level = levels_.back();
    if (level.place != kNoPlace) {
      SearchMemo::Outcome outcome;
      outcome.found = found_ > level.found_before;
      outcome.found_spanning = found_spanning_ > level.found_spanning_before;
      outcome.bare = level.bare;
      outcome.flags = (anchored_ ? 1u : 0u) | (scan_stacked_concepts_ ? 2u : 0u);
      outcome.concept = current_concept_;
      memo_.set_outcome(level.place, outcome);
    }
    levels_.pop_back();
  }
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::element_taken() {
  // An element's step is taken before any gap's: the first step that took
  // words is near the bottom of the path.
  for (const Step& step : this->stack().items()) {
    if (is_element_step(step.output)) return true;
    if (step.output == kGapStep) return false;
  }
  return false;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::last_words_of_a_gap() {
  const auto& steps = this->stack().items();
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (step->output == kGapStep) return true;
    if (is_element_step(step->output)) return false;
  }
  return false;
}

template <class Stack, class FI, class Logger>
size_t Matcher<Stack, FI, Logger>::last_words_step() {
  const auto& steps = this->stack().items();
  for (size_t k = steps.size(); k-- > 0;) {
    if (takes_words(steps[k].output)) return k;
  }
  return steps.size();
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::completed_bare(size_t depth) {
  for (NearestGap& gap : nearest_gaps_) {
    if (gap.depth >= depth) gap.bare_fit = true;
  }
  for (size_t k = depth; k < levels_.size(); ++k) levels_[k].bare = true;
  if (rest_of_round_ && depth < rest_of_round_base_) round_rest_bare_ = true;
}

template <class Stack, class FI, class Logger>
const typename Matcher<Stack, FI, Logger>::NearestGap*
Matcher<Stack, FI, Logger>::innermost_gap_of_no_word() const {
  for (auto gap = nearest_gaps_.rbegin(); gap != nearest_gaps_.rend(); ++gap) {
    if (!gap->took_words) return &*gap;
  }
  return nullptr;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::on_path_here(int state, FI position) {
  // Steps that consume a word record where the word was looked for from,
  // so the steps at `position` are the top ones, taken since the last word.
  const auto& steps = this->stack().items();
  // The rest after a round of no word is searched as if from its first
  // step: the steps below it are the round's own.
  const auto end = rest_of_round_ ? steps.rend() - static_cast<std::ptrdiff_t>(rest_of_round_base_)
                                  : steps.rend();
  for (auto step = steps.rbegin(); step < end && step->position == position; ++step) {
    if (step->state == state) return true;
  }
  return false;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::came_round_without_word(int state, const FI* position) {
  // A step that took words stands at the state after them: the steps
  // since the last word are the top ones down to that step.
  const auto& steps = this->stack().items();
  if (steps.empty()) return false;
  if (takes_words(steps.back().output)) return false;
  const auto end = rest_of_round_ ? steps.rend() - static_cast<std::ptrdiff_t>(rest_of_round_base_)
                                  : steps.rend();
  for (auto step = steps.rbegin() + 1; step < end; ++step) {
    if (step->state == state && (position == nullptr || step->position == *position)) return true;
    if (takes_words(step->output)) return false;
  }
  return false;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::came_round_in_gap(int state, const FI* position, FI at,
                                                   const Input& input, bool from_gap) {
  // A round of a repetition is read as an optional group is: where what
  // follows a nearest gap in it may take no word, the gap of no word is the
  // nearest fit when the rest after the round completes a match there, and
  // the gap does not grow to find a round that takes words. The round that
  // came round took no word and adds nothing, but the search from the step
  // it came round to has not yet tried the rest after it (the arcs into
  // another round come before those that leave the repetition), so the gap
  // would see no fit and grow. That rest is searched here, from the step
  // come round to, and what it completes is counted for the gap: on paths
  // that do not come round to that step's state again, whose own rounds of
  // no word are cut as before, and whose gaps in the same repetition take
  // no word (check, SHRTMATCH). Its matches are not kept: the search from
  // the earlier step finds them.
  if (rest_of_round_) return;
  Stack& path = this->stack();
  const auto& steps = path.items();
  // The step come round to: the nearest with no word taken since it (the
  // step that took the last word counts). Where no place is given, a gap's
  // state came round, and the top step is the one at it now.
  size_t round_begin = steps.size();
  for (size_t k = position == nullptr ? steps.size() - 1 : steps.size(); k-- > 0;) {
    if (steps[k].state == state && (position == nullptr || steps[k].position == *position)) {
      round_begin = k;
      break;
    }
    if (takes_words(steps[k].output)) break;
  }
  if (round_begin == steps.size()) return;
  // A nearest gap tried no word in the round, and has found no fit yet:
  // the one that comes round now, or one whose step the path holds since
  // that step.
  const NearestGap* gap = innermost_gap_of_no_word();
  if (!from_gap && (gap == nullptr || gap->depth < round_begin ||
                    found_ > gap->found_before || gap->bare_fit)) {
    return;
  }
  // The rest after a round is searched once for each place and what the
  // path before it holds that decides whether a path ends a match: whether
  // an element took a word, and whether a gap took the last words.
  const RoundRest key{state, ::zel::kavero::matcher::afst::at(at), element_taken(),
                      last_words_of_a_gap()};
  const auto known = round_rests_.find(key);
  if (known != round_rests_.end()) {
    found_ += known->second.found ? 1 : 0;
    found_spanning_ += known->second.found_spanning ? 1 : 0;
    if (known->second.bare) completed_bare(last_words_step());
    return;
  }
  const uint64_t found_before = found_;
  const uint64_t found_spanning_before = found_spanning_;
  struct Restore {
    Matcher& m;
    const bool memo;
    ~Restore() {
      m.memo_on_ = memo;
      m.rest_of_round_ = false;
      m.rest_of_round_state_ = -1;
      m.rest_of_round_base_ = 0;
      m.round_rest_bare_ = false;
    }
  } restore{*this, memo_on_};
  // The memory of places is left out: what this search finds is counted,
  // not kept, and a place it noted would be passed over later as searched.
  memo_on_ = false;
  rest_of_round_ = true;
  rest_of_round_state_ = state;
  rest_of_round_base_ = steps.size();
  path.push(state, at, invalid_id);
  Input rest(at, input.end, at);
  sub_matcher(rest);
  // A search the budget cut short is not known.
  if (answers_->cut) return;
  round_rests_.emplace(key, RoundRestFound{found_ > found_before,
                                           found_spanning_ > found_spanning_before,
                                           round_rest_bare_});
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::in_round_repetition(int state) {
  // The repetitions are the rule's strongly connected sets of states (a
  // loop and all it holds), numbered once per rule.
  if (repetitions_.empty()) {
    uint64_t properties = 0;
    fst::SccVisitor<fst::StdArc> components(&repetitions_, nullptr, nullptr, &properties);
    fst::DfsVisit(this->fst(), &components);
  }
  const auto in = [&](int s) {
    return s >= 0 && static_cast<size_t>(s) < repetitions_.size() ? repetitions_[static_cast<size_t>(s)]
                                                                   : -1;
  };
  return in(state) != -1 && in(state) == in(rest_of_round_state_);
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::member_begins_within(const Arc& body, FI position,
                                                      unsigned words, const Input& input) {
  return words > 0 && words_to_member(body, position, input) < words;
}

template <class Stack, class FI, class Logger>
unsigned Matcher<Stack, FI, Logger>::words_to_member(const Arc& body, FI position,
                                                     const Input& input) {
  // The words walked to the first word where the member begins, or to one
  // whose count is known; each of them is then known as well, so that the
  // tests after the members of "%%", which ask for every gap they check,
  // walk each word once in a start.
  constexpr unsigned kNever = static_cast<unsigned>(-1);
  std::vector<const Annotation*> walked;
  // The count of the word the walk stopped at: 0 where the member begins
  // there, the count known for it, or kNever where the words ended.
  unsigned count = kNever;
  for (;;) {
    skip_end_annotations(position, input.end);
    if (position == input.end || !is_token_or_concept(at(position))) break;
    const NegationSearch key{body.nextstate, at(position), at(input.end), true};
    const auto known = answers_->words_to_members.find(key);
    if (known != answers_->words_to_members.end()) {
      count = known->second;
      break;
    }
    if (negation_found_at_word(body, position, input, true)) {
      count = 0;
      answers_->words_to_members.emplace(key, count);
      break;
    }
    walked.push_back(at(position));
    if (!skip_to_token(position, input.end)) break;
    ++position;
  }
  // A count the budget cut short is noted too: the start ends with the
  // cut, and the counts are forgotten before the next begins.
  // Each word walked stands as many words before the one the walk stopped
  // at as were walked from it on.
  const size_t last = walked.size();
  for (size_t k = 0; k < last; ++k) {
    const unsigned words = count == kNever ? kNever : count + static_cast<unsigned>(last - k);
    answers_->words_to_members.emplace(NegationSearch{body.nextstate, walked[k], at(input.end), true},
                              words);
  }
  if (walked.empty()) return count;
  const auto first = answers_->words_to_members.find({body.nextstate, walked.front(), at(input.end), true});
  return first->second;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::member_found_within(const Arc& body, FI position, unsigned words,
                                                     const Input& input) {
  if (words == 0) return false;
  const NegationSearch key{body.nextstate, at(position), at(input.end), true};
  const auto counted = answers_->words_to_members.find(key);
  if (counted != answers_->words_to_members.end()) return counted->second < words;
  MemberWalk& walk = answers_->member_walks.try_emplace(key, MemberWalk{position, 0}).first->second;
  while (walk.walked < words) {
    FI word = walk.next;
    skip_end_annotations(word, input.end);
    if (word == input.end || !is_token_or_concept(at(word))) return false;
    const auto known = answers_->words_to_members.find({body.nextstate, at(word), at(input.end), true});
    if (known != answers_->words_to_members.end()) {
      return known->second != static_cast<unsigned>(-1) && walk.walked + known->second < words;
    }
    if (negation_found_at_word(body, word, input, true)) return true;
    if (!skip_to_token(word, input.end)) return false;
    walk.next = ++word;
    ++walk.walked;
  }
  return false;
}

template <class Stack, class FI, class Logger>
const std::vector<const fst::StdArc*>&
Matcher<Stack, FI, Logger>::gap_tests_ahead(int state, unsigned group) {
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(state)) << 32) | group;
  const auto made = gap_tests_ahead_.find(key);
  if (made != gap_tests_ahead_.end()) return made->second;
  std::vector<const Arc*>& tests = gap_tests_ahead_[key];
  const fst::StdVectorFst& rule = this->fst();
  // The state after a negation or another group's test: where the path
  // goes on (the negated pattern is searched by a sub-matcher of its own).
  const auto after_test = [&rule](int test) {
    const Arc* after = first_arc_of_kind(rule, test, NEGATION_NEXT);
    return after == nullptr ? fst::kNoStateId : after->nextstate;
  };
  std::vector<int> todo{state};
  std::vector<int> seen;
  bool escapes = false;
  while (!todo.empty() && !escapes) {
    const int s = todo.back();
    todo.pop_back();
    if (s == fst::kNoStateId || std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
    seen.push_back(s);
    if (this->is_final(s)) {
      escapes = true;
      break;
    }
    for (fst::ArcIterator<fst::StdVectorFst> arcs(rule, s); !arcs.Done() && !escapes; arcs.Next()) {
      const Arc& arc = arcs.Value();
      const auto label = static_cast<unsigned>(arc.ilabel);
      switch (label_kind(label)) {
        case NEARER_MEMBER: {
          if (arc.nextstate == fst::kNoStateId) break;
          if ((label_index(label) >> kNearerMemberGroupShift) != group) {
            todo.push_back(after_test(arc.nextstate));
            break;
          }
          const Arc* body = first_arc_of_kind(rule, arc.nextstate, NEGATION_BODY);
          if (body == nullptr || body->nextstate == fst::kNoStateId) {
            escapes = true;
          } else if (std::find(tests.begin(), tests.end(), body) == tests.end()) {
            tests.push_back(body);
          }
          break;
        }
        case NEGATION:
          if (arc.nextstate != fst::kNoStateId) todo.push_back(after_test(arc.nextstate));
          break;
        case SHRTMATCH:
          if (unordered_gap_group(label_index(label)) == group) {
            escapes = true;
          } else {
            todo.push_back(arc.nextstate);
          }
          break;
        case LABLE:
        case CAPBEG:
        case CAPEND:
        case TK:
        case ANYTK:
        case PROP:
          todo.push_back(arc.nextstate);
          break;
        default:
          escapes = true;
          break;
      }
    }
  }
  if (escapes) tests.clear();
  return tests;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::negation_found(const Arc& body, FI position,
                                                const Input& input, bool needs_word) {
  // The search starts afresh from the pattern's state at the position, so
  // its answer depends on them, the range end and `needs_word` only: the
  // tests after the members of "%%" ask it again for every word of every
  // gap they check.
  const NegationSearch key{body.nextstate, at(position), at(input.end), needs_word};
  const auto known = answers_->negations.find(key);
  if (known != answers_->negations.end()) return known->second;
  const bool found = search_negation(body, position, input, needs_word);
  // A search the budget cut tells nothing; the start ends with it.
  if (cut_start_ == nullptr) answers_->negations.emplace(key, found);
  return found;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::search_negation(const Arc& body, FI position,
                                                 const Input& input, bool needs_word) {
  Matcher negation(SubMatcherOf(), *this);
  negation.needs_word_ = needs_word;
  negation.pattern_start_ = position;
  negation.range_end_ = input.end;
  negation.stack().push(body.nextstate, position, invalid_id);
  Input inner(position, input.end, position);
  negation.sub_matcher(inner);
  if (negation.cut_start_ != nullptr) note_cut();
  return negation.negation_end_reached_;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::negation_found_at_word(const Arc& body, FI position,
                                                        const Input& input, bool needs_word) {
  if (negation_found(body, position, input, needs_word)) return true;
  // The concepts that begin at the word of the position stand right before
  // its token, some of them before the position (a match may start at the
  // token itself, or at a later one of them). The negated pattern is
  // searched from each of them as well: a negated concept excludes the
  // position whichever of the concepts there it is, and a search from one
  // concept takes the first of those stacked after it that has the id, so
  // a later one with other attributes is reached only from itself.
  FI word = position;
  const uint32_t offset = skip_to_token(word, input.end) ? at(word)->begin : at(position)->begin;
  const auto begins_here = [offset](const Annotation* a) {
    return a->kind == kConceptKind && a->begin == offset;
  };
  for (Annotation* a = at(position)->prev; a != nullptr && begins_here(a); a = a->prev) {
    if (static_cast<const Concept*>(a)->deleted()) continue;
    const FI from(FilterDeletedConcepts(), AnnotationIterator(a), input.end.end());
    if (negation_found(body, from, input, needs_word)) return true;
  }
  FI after = position;
  for (++after; after != input.end && begins_here(at(after)); ++after) {
    if (negation_found(body, after, input, needs_word)) return true;
  }
  return false;
}

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::concept_sub_match(const Arc& arc, const Concept* c, FI first_concept,
                                                   Input& input) {
  const unsigned index = label_index(static_cast<unsigned>(arc.ilabel));
  // The inner pattern starts at the first of the concepts stacked with the
  // first one at the position over the same span.
  Annotation* first = at(first_concept);
  while (first->prev != nullptr && first->prev->kind == kConceptKind &&
         first->prev->begin == first->begin && first->prev->end == first->end) {
    first = first->prev;
  }
  const FI from(FilterDeletedConcepts(), AnnotationIterator(first), input.end.end());
  FI closing = from;
  if (!find_closing(closing, input.end, index)) return false;
  FI after = closing;
  ++after;

  Matcher inner(SubMatcherOf(), *this);
  inner.current_concept_ = c;
  inner.range_end_ = after;
  if (from != after && arc.nextstate != fst::kNoStateId && is_token_or_concept(at(from))) {
    inner.stack().push(arc.nextstate, from, invalid_id);
    Input inside(from, after, from);
    inner.sub_matcher(inside);
    if (inner.cut_start_ != nullptr) note_cut();
  }
  if (inner.concept_end_state_ == 0 || inner.concept_end_paths_.empty()) return false;

  // Where the pattern took its words on each path: from the first word an
  // element took to the last (the gaps at its ends reach the ends of the
  // concept), as the first word's offset and the words.
  struct Place {
    // None for a path on which no element took a word.
    uint32_t offset = UINT32_MAX;
    unsigned words = 0;
  };
  std::vector<Place> places(inner.concept_end_paths_.size());
  for (size_t i = 0; i < places.size(); ++i) {
    const SavedPath& steps = inner.concept_end_paths_[i];
    size_t first_element = steps.size();
    size_t last_element = steps.size();
    for (size_t k = 0; k < steps.size(); ++k) {
      if (!is_element_step(steps[k].output)) continue;
      if (first_element == steps.size()) first_element = k;
      last_element = k;
    }
    if (first_element == steps.size()) continue;
    FI word = steps[first_element].position;
    if (!skip_to_token(word, after)) continue;
    places[i].offset = at(word)->begin;
    // What follows the last element was looked for from right after it (a
    // property's test stands at the range's end instead, and is passed over).
    FI element_end = closing;
    for (size_t k = last_element + 1; k < steps.size(); ++k) {
      if (steps[k].position == after) continue;
      element_end = steps[k].position;
      break;
    }
    AnnotationIterator counted = steps[first_element].position.base();
    places[i].words = count_tokens(counted, element_end.base());
  }
  // Of the places that begin at the same word, the one that reaches
  // farthest, as outside brackets: "..." takes its farthest word there too
  // (".." tries its nearest only), and an optional element its word.
  const auto reaches_farthest = [&](size_t i) {
    for (const Place& other : places) {
      if (other.offset == places[i].offset && other.words > places[i].words) return false;
    }
    return true;
  };
  // Of those, the one whose captures enclose the most tokens; the earliest
  // in the text of equals.
  size_t best = 0;
  unsigned best_count = 0;
  uint32_t best_offset = 0;
  bool chosen = false;
  for (size_t i = 0; i < inner.concept_end_paths_.size(); ++i) {
    if (!reaches_farthest(i)) continue;
    if (!chosen) best = i;
    chosen = true;
    const SavedPath& steps = inner.concept_end_paths_[i];
    const Step* begin = nullptr;
    const Step* end = nullptr;
    for (const Step& step : steps) {
      if (begin == nullptr && is_capture_group_begin(step.output)) begin = &step;
      if (is_capture_group_end(step.output)) end = &step;
    }
    if (begin == nullptr || end == nullptr) continue;
    AnnotationIterator counted = begin->position.base();
    const unsigned count = count_tokens(counted, end->position.base());
    const uint32_t offset = at(begin->position)->begin;
    // Of equals, the one that begins first in the text: which of them the
    // search reaches first depends only on the order of the network's arcs.
    if (count > best_count || (count == best_count && count > 0 && offset < best_offset)) {
      best = i;
      best_count = count;
      best_offset = offset;
    }
  }
  sub_matches_->push_back(std::move(inner.concept_end_paths_[best]));

  // The step gives back the concept's position when it is popped, as a
  // whole-concept step does: the state's other arcs are tried from there
  // (a repetition or option around the concept may also be left out).
  input.current = closing;
  scan_stacked_concepts_ = true;
  const unsigned reference = SUBMATCH_REF | static_cast<unsigned>(sub_matches_->size() - 1);
  this->stack().push(static_cast<int>(inner.concept_end_state_), first_concept, reference);
  took_words();
  concept_end_state_ = inner.concept_end_state_;
  return true;
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::append_steps(const SavedPath& steps, size_t refs_below,
                                              MatchResult& result) const {
  for (const Step& step : steps) {
    if (is_capture_group(step.output)) {
      result.emplace_back(at(step.position), step.output);
    } else if (is_submatcher(step.output)) {
      // A stored path refers only to paths stored before it.
      const size_t stored = label_index(step.output);
      if (stored < refs_below) append_steps((*sub_matches_)[stored], stored, result);
    }
  }
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::collect_results(const unsigned int& label, FI position) {
  // A match ends with a word an element took: the path whose last words a
  // gap took is the same match as the one whose gap stopped before them,
  // which the search finds as well, where the rest matches there. The rest
  // after the gap that took them matched all the same, taking no word: the
  // nearest gaps up to that one have found their fit.
  if (edges_are_elements_ && last_words_of_a_gap()) {
    completed_bare(last_words_step());
    return;
  }
  MatchResult result;
  if (!spare_results_.empty()) {
    result = std::move(spare_results_.back());
    spare_results_.pop_back();
  }
  append_steps(this->stack().items(), sub_matches_->size(), result);
  if (is_capture_group(label)) result.emplace_back(at(position), label);
  ++found_;
  if (!result.empty() && spans_a_token(std::get<0>(result.front()), std::get<0>(result.back()))) {
    ++found_spanning_;
  }
  // The rest after a round of no word is searched for the gap's fit only:
  // its matches are those of the step the round came round to, and the
  // first one ends the search (its steps are taken off the path, as the
  // budget's end takes off all of them).
  if (rest_of_round_) {
    result.clear();
    if (spare_results_.size() < kSpareResults) spare_results_.push_back(std::move(result));
    Stack& path = this->stack();
    while (path.size() > rest_of_round_base_) path.pop();
    popped();
    return;
  }
  matches_.push_back(std::move(result));
  // The limit counts different results: the same path found again from
  // another start (a rule whose first element may be left out is tried at
  // every concept of a word, and each gives the same match) takes no place.
  // They are looked up once the limit is first reached, and stay in the
  // list until the attempt ends (a nearest gap counts what its rest found).
  if (tracking_results_ && !add_known(matches_.back(), matches_.size() - 1)) ++repeated_results_;
  if (!limit_reached(matches_.size() - repeated_results_)) return;
  if (!tracking_results_) {
    tracking_results_ = true;
    for (size_t k = 0; k < matches_.size(); ++k) {
      if (!add_known(matches_[k], k)) ++repeated_results_;
    }
    if (!limit_reached(matches_.size() - repeated_results_)) return;
  }
  results_cut_ = true;
  this->stack().clear();
}

template <class Stack, class FI, class Logger>
void Matcher<Stack, FI, Logger>::drop_repeated_results() {
  known_results_.clear();
  size_t kept = 0;
  for (size_t k = 0; k < matches_.size(); ++k) {
    if (!add_known(matches_[k], kept)) continue;
    if (kept != k) std::swap(matches_[kept], matches_[k]);
    ++kept;
  }
  while (matches_.size() > kept) {
    matches_.back().clear();
    if (spare_results_.size() < kSpareResults) spare_results_.push_back(std::move(matches_.back()));
    matches_.pop_back();
  }
  repeated_results_ = 0;
}

namespace {

// Whether two results give the same captures: the same labels at the same
// places. The concepts that begin at a word stand before its token, and a
// label at any of them or at the token marks the same place, before the
// word (a match tried from each concept of a word begins at that concept);
// an end annotation, after a word, is a place of its own.
bool same_captures(const MatchResult& a, const MatchResult& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    const Annotation* x = std::get<0>(a[k]);
    const Annotation* y = std::get<0>(b[k]);
    if (std::get<1>(a[k]) != std::get<1>(b[k])) return false;
    if (x == y) continue;
    if (x == nullptr || y == nullptr || x->begin != y->begin) return false;
    if (x->kind != y->kind && !(is_token_or_concept(x) && is_token_or_concept(y))) return false;
  }
  return true;
}

size_t hash_of_captures(const MatchResult& result) {
  size_t hash = result.size();
  for (const MatchEntry& entry : result) {
    const Annotation* a = std::get<0>(entry);
    hash = hash * 1000003u ^ std::get<1>(entry);
    hash = hash * 1000003u ^ (a == nullptr ? 0u : a->begin);
  }
  return hash;
}

}  // namespace

template <class Stack, class FI, class Logger>
bool Matcher<Stack, FI, Logger>::add_known(const MatchResult& result, size_t index) {
  const size_t hash = hash_of_captures(result);
  const auto range = known_results_.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it) {
    if (same_captures(matches_[it->second], result)) return false;
  }
  known_results_.emplace(hash, index);
  return true;
}

template class Matcher<Path, FilteredIterator, ::zel::log::inline_logger::CodeNotThere>;

std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule) {
  const RuleFacade* afst_rule = dynamic_cast<const RuleFacade*>(rule);
  if (afst_rule == nullptr) {
    std::ostringstream message;
    message << "The rule \"" << (rule == nullptr ? std::string() : rule->id())
            << "\" is not run by the afst matcher.";
    throw zel::Exception(message);
  }
  return make_matcher(*afst_rule);
}

std::shared_ptr<MatcherInterface> make_matcher(const RuleFacade& rule) {
  const RuleFacade* afst_rule = &rule;
  const ::zel::afst::AFst& network = *afst_rule->network();
  return SpareMatchers<AfstMatcher>::take(
      [&] { return new AfstMatcher(afst_rule, network); },
      [&](AfstMatcher& spare) { spare.point_at(afst_rule, network); });
}

}  // namespace afst
}  // namespace matcher
}  // namespace kavero
}  // namespace zel
