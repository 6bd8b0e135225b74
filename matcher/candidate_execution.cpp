#include "matcher/candidate_execution.h"

#include <algorithm>
#include <iostream>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>

#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "api/profiler.h"
#include "base/logging.h"
#include "base/quoted_value.h"
#include "domain/domain_facade.h"
#include "matcher/rule_functions.h"
#include "matcher/rule_interface.h"
#include "matcher/rule_labels.h"
#include "matcher/token_encoder.h"

namespace zel {
namespace kavero {

std::atomic<uint32_t> global_debug_rule_counter{0};

namespace {
thread_local RawMatchWatcher* raw_match_watcher = nullptr;
}  // namespace

RawMatchWatcher* watch_raw_matches(RawMatchWatcher* watcher) {
  RawMatchWatcher* before = raw_match_watcher;
  raw_match_watcher = watcher;
  return before;
}

namespace optimisation {

namespace {

// The start offset of a match: that of its first item's begin.
uint32_t start_of(const Match& match) { return match.front().begin->begin; }

enum class Outcome { kNone, kRemoveA, kRemoveB };

// A capture's begin or end as an offset that two of them at the same place
// between words share: that of the first token (or the stream's end) at or
// after the annotation. A capture may end at the end annotation of a
// concept over its last word or at the next word's token, and begin at a
// concept's annotation, which stands before its first word's token, or
// after an end annotation.
uint32_t word_at(const Annotation* a) {
  const Annotation* at = a;
  while (at != nullptr && at->kind != kTokenKind && at->kind != kEndOfStreamKind) at = at->next;
  return at != nullptr ? at->begin : a->begin;
}

// How two matches with the same start compete; A is the earlier one.
//
// The rule's own capture, the first item, decides first: a match's words
// are the same whichever of its parts are captured, so the captures inside
// never choose between two spans of the rule. Over the same words the two
// are one match with two sets of captures, of which it keeps one.
Outcome compete(const Match& a, const Match& b, const CaptureNames* names) {
  const Item& x = a.front();
  const Item& y = b.front();
  // Matches whose first items are of different captures are not two ways
  // of one match.
  if (x.index != y.index) return Outcome::kNone;
  const uint32_t bx = word_at(x.begin);
  const uint32_t ex = word_at(x.end);
  const uint32_t by = word_at(y.begin);
  const uint32_t ey = word_at(y.end);
  if (bx != by || ex != ey) {
    // The covering match wins, unless its capture asks for the shortest
    // match: then the covered one does. Spans that cross or lie apart:
    // the one that begins first.
    if (bx <= by && ex >= ey) return x.shortest ? Outcome::kRemoveA : Outcome::kRemoveB;
    if (by <= bx && ey >= ex) return y.shortest ? Outcome::kRemoveB : Outcome::kRemoveA;
    return bx < by ? Outcome::kRemoveB : Outcome::kRemoveA;
  }
  // One match: it keeps the captures that begin first in the text. In the
  // order the captures begin (outer ones first), the first pair that begins
  // at different words decides, whatever the captures around them hold; a
  // capture beats none, as a set that runs out has no capture to begin
  // there.
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 1; k < n; ++k) {
    const uint32_t begin_a = word_at(a[k].begin);
    const uint32_t begin_b = word_at(b[k].begin);
    if (begin_a != begin_b) return begin_a < begin_b ? Outcome::kRemoveB : Outcome::kRemoveA;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? Outcome::kRemoveA : Outcome::kRemoveB;
  // All begin at the same words: the set whose first capture to end at
  // another word is the longer (the shorter where that capture asks for
  // the shortest match).
  for (size_t k = 1; k < n; ++k) {
    const uint32_t end_a = word_at(a[k].end);
    const uint32_t end_b = word_at(b[k].end);
    if (end_a == end_b) continue;
    const bool a_longer = end_a > end_b;
    const bool shortest = a_longer ? a[k].shortest : b[k].shortest;
    return a_longer != shortest ? Outcome::kRemoveB : Outcome::kRemoveA;
  }
  // Over the same words, captures of other names: the set whose first
  // capture of another name has the name that sorts first. The names are
  // the captures' concepts when the caller knows them, their indexes else.
  for (size_t k = 1; k < n; ++k) {
    if (a[k].index == b[k].index) continue;
    bool a_first = a[k].index < b[k].index;
    if (names != nullptr) {
      const auto name_a = names->find(a[k].index);
      const auto name_b = names->find(b[k].index);
      if (name_a != names->end() && name_b != names->end()) a_first = name_a->second < name_b->second;
    }
    return a_first ? Outcome::kRemoveB : Outcome::kRemoveA;
  }
  // Of two matches over the same spans the later is kept, unless only the
  // earlier closes on an end annotation, as a concept's end does.
  const bool x_closes = a.back().end->kind == kEndAnnotationKind;
  const bool y_closes = b.back().end->kind == kEndAnnotationKind;
  return x_closes && !y_closes ? Outcome::kRemoveB : Outcome::kRemoveA;
}

// The order in which matches compete: by start offset, then item by item
// by capture index, begin and end offsets, the kinds of the begin and end
// annotations, the shortest flag and the attribute text, then fewer items
// first.
bool competes_before(const Match& a, const Match& b) {
  if (start_of(a) != start_of(b)) return start_of(a) < start_of(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    const Item& x = a[k];
    const Item& y = b[k];
    const auto key_x = std::tie(x.index, x.begin->begin, x.end->begin, x.begin->kind, x.end->kind,
                                x.shortest, x.attributes);
    const auto key_y = std::tie(y.index, y.begin->begin, y.end->begin, y.begin->kind, y.end->kind,
                                y.shortest, y.attributes);
    if (key_x != key_y) return key_x < key_y;
  }
  return a.size() < b.size();
}

}  // namespace

Match make_items(const matcher::MatchResult& result, const matcher::MatcherInterface& matcher,
                 const MarkerSource& source) {
  Match items;
  make_items(result, matcher, items, source);
  return items;
}

void make_items(const matcher::MatchResult& result, const matcher::MatcherInterface& matcher,
                Match& items, const MarkerSource& source) {
  items.clear();
  const size_t n = result.size();
  // A capture's begin and end are two entries of the result.
  items.reserve(n / 2);
  for (size_t i = 0; i < n; ++i) {
    const unsigned label = std::get<1>(result[i]);
    if (!matcher::is_capture_group_begin(label)) continue;
    // The end that closes this begin: captures of one name may nest (a
    // capture inside a capture of the same concept), so begins and ends of
    // the capture pair up by their nesting, not first to first.
    const unsigned end_label = matcher::CAPEND | matcher::label_index(label);
    size_t j = i + 1;
    for (size_t open = 0; j < n; ++j) {
      const unsigned at = std::get<1>(result[j]);
      if (at == label) {
        ++open;
      } else if (at == end_label) {
        if (open == 0) break;
        --open;
      }
    }
    if (j == n) continue;
    const unsigned capture = matcher::label_index(label);
    const Annotation* begin = std::get<0>(result[i]);
    const Annotation* end = std::get<0>(result[j]);
    // An empty or reversed capture makes no item; nor does one that covers
    // no word, as a capture of a negation does when it begins at the end of
    // a word or a concept and ends before the next word.
    if (!spans_a_token(begin, end)) continue;
    Item item{capture, begin, end, std::string_view(), false};
    if (j + 1 < n) {
      const unsigned marker = std::get<1>(result[j + 1]);
      if (marker < 0x1000000u) {
        const std::string& text = matcher.input_symbol(static_cast<int>(marker));
        item.attributes = text;
        if (source.markers != nullptr) {
          // Read once for the rule: no text is scanned again for a match.
          item.read = &source.markers->get(marker, text, source.patterns);
          item.shortest = item.read->shortest;
        } else {
          item.shortest = matcher::asks_shortest(text);
        }
      }
    }
    items.push_back(std::move(item));
  }
}

std::vector<Match> make_matches(const matcher::MatcherInterface& matcher,
                                const MarkerSource& source) {
  std::vector<Match> matches;
  make_matches(matcher, matches, source);
  return matches;
}

void make_matches(const matcher::MatcherInterface& matcher, std::vector<Match>& matches,
                  const MarkerSource& source) {
  size_t used = 0;
  // matches() is not const in the interface; reading it changes nothing.
  for (const matcher::MatchResult& result :
       const_cast<matcher::MatcherInterface&>(matcher).matches()) {
    if (used == matches.size()) matches.emplace_back();
    make_items(result, matcher, matches[used], source);
    if (!matches[used].empty()) ++used;
  }
  matches.resize(used);
}

void prune(std::vector<Match>& matches, const CaptureNames* names) {
  if (matches.size() < 2) return;
  // The matches compete in an order of their own, so that which of them
  // survive does not depend on the order the matcher found them in.
  std::vector<size_t> order(matches.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&matches](size_t x, size_t y) {
    return competes_before(matches[x], matches[y]);
  });
  size_t i = 0;
  while (i + 1 < order.size()) {
    bool a_removed = false;
    size_t j = i + 1;
    // Matches of one start are next to each other in that order.
    while (j < order.size() && start_of(matches[order[i]]) == start_of(matches[order[j]])) {
      const Outcome outcome = compete(matches[order[i]], matches[order[j]], names);
      if (outcome == Outcome::kRemoveA) {
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
        a_removed = true;
        break;
      }
      if (outcome == Outcome::kRemoveB) {
        // The next B has moved into this place.
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(j));
        continue;
      }
      ++j;
    }
    // When A was removed, the match now at i is compared afresh.
    if (!a_removed) ++i;
  }
  // The survivors keep the matcher's order.
  std::vector<bool> kept(matches.size(), false);
  for (size_t index : order) kept[index] = true;
  size_t out = 0;
  for (size_t index = 0; index < matches.size(); ++index) {
    if (!kept[index]) continue;
    if (out != index) matches[out] = std::move(matches[index]);
    ++out;
  }
  matches.resize(out);
}

}  // namespace optimisation

ExecuteCandidatesBase::ExecuteCandidatesBase(Blackboard& blackboard,
                                             std::shared_ptr<DomainFacade> domain,
                                             IAddConcept& inserter)
    : blackboard_(blackboard),
      domain_(std::move(domain)),
      inserter_(inserter),
      rule_trigger_(blackboard.dbg["rule_trigger"]),
      rule_info_(blackboard.flags.rule_info),
      profiler_(blackboard.profiler.get()) {}

ExecuteCandidatesBase::~ExecuteCandidatesBase() = default;

const Annotation* ExecuteCandidatesBase::insert_results(matcher::MatcherInterface& matcher,
                                                        RuleInterface* rule) {
  std::vector<optimisation::Match> own;
  std::vector<optimisation::Match>& matches = matches_in_use_ ? own : matches_;
  struct InUse {
    bool& flag;
    bool was;
    ~InUse() { flag = was; }
  } in_use{matches_in_use_, matches_in_use_};
  matches_in_use_ = true;
  if (raw_match_watcher != nullptr) raw_match_watcher->saw(*rule, matcher);
  optimisation::make_matches(
      matcher, matches,
      {rule->marker_attributes(), domain_ != nullptr ? &domain_->patterns : nullptr});
  optimisation::prune(matches, domain_ != nullptr ? &domain_->concept_names : nullptr);
  insert_optimized_results(matches, rule);
  const Annotation* end = matches.empty() ? nullptr : matches.front().front().end;
  apply_delayed_functions(blackboard_);
  return end;
}

void ExecuteCandidatesBase::warn_search_cut(const matcher::MatcherInterface& matcher,
                                            const RuleInterface& rule) {
  const auto name_of = [&] {
    const std::string& debug_info = rule.attribute("debug_info");
    return debug_info.empty() ? rule.id() : blackboard_.full_rule_name(debug_info);
  };
  if (matcher.results_cut() && limited_rules_.insert(&rule).second) {
    const std::string name = name_of();
    wlog::log(wlog::kRuntimeId, wlog::kLevelWarning, [&](std::ostream& os) {
      os << "[Rule] " << name << ": its different matches in a sentence reached the result limit"
         << " (KAVERO_MAX_RESULTS), and those past it are dropped";
    });
  }
  const Annotation* cut = matcher.search_cut();
  if (cut == nullptr || !cut_rules_.insert(&rule).second) return;
  const std::string name = name_of();
  wlog::log(wlog::kRuntimeId, wlog::kLevelWarning, [&](std::ostream& os) {
    os << "[Rule] " << name << ": the search for a match begun at offset " << cut->begin
       << " ran out of its work bound: the matches it had found are kept, others from there may "
          "be missing";
  });
}

void ExecuteCandidatesBase::dispatch_match_type(const RuleCandidateCollection& candidates,
                                                const AnnotationCollection& sentence) {
  const matcher::FilteredIterator end = matcher::filtered(sentence.end(), sentence.end());
  const RuleCandidateCollectionBase::Starts& starts = candidates.starts;
  // The sentence's tokens, where a rule that begins with a token step is
  // tried: walking every concept a word carries for every such rule costs
  // the square of the concepts over a word. Read once, when first asked:
  // insertions add concepts and end annotations, never tokens. Local: a
  // rule function may run rules on another sentence meanwhile.
  bool tokens_read = false;
  std::vector<matcher::FilteredIterator> tokens;
  for (RuleInterface* rule : candidates) {
    if (profiler_ != nullptr) profiler_->start(rule->id());
    // A rule whose matches begin with a token or concept pair is tried only
    // where one of its pairs begins, and not at all without one.
    const PairRange pairs =
        starts.index != nullptr ? starts.index->leading_pairs(rule) : PairRange();
    if (!pairs.empty()) {
      starts.pairs->starts_of(*starts.sentence, pairs, start_annotations_);
      start_positions_.clear();
      for (const Annotation* start : start_annotations_) {
        start_positions_.push_back(matcher::filtered(
            matcher::AnnotationIterator(const_cast<Annotation*>(start)), sentence.end()));
      }
    }
    if (pairs.empty() || !start_positions_.empty()) {
      std::shared_ptr<matcher::MatcherInterface> m = rule->get_matcher();
      if (!pairs.empty()) {
        m->match_from(matcher::filtered(sentence.begin(), sentence.end()), end, start_positions_);
      } else if (rule->starts_at_tokens()) {
        if (!tokens_read) {
          tokens_read = true;
          for (Annotation* a = sentence.head; a != nullptr; a = a->next) {
            if (a->kind != kTokenKind) continue;
            tokens.push_back(
                matcher::filtered(matcher::AnnotationIterator(a), sentence.end()));
          }
        }
        m->match_from(matcher::filtered(sentence.begin(), sentence.end()), end, tokens);
      } else {
        m->match(matcher::filtered(sentence.begin(), sentence.end()), end);
      }
      warn_search_cut(*m, *rule);
      if (!m->matches().empty()) insert_results(*m, rule);
    }
    if (profiler_ != nullptr) profiler_->stop(rule->id());
  }
}

void ExecuteCandidatesBase::dispatch_match_type(
    const PriorityGroupRuleCandidateCollection& candidates, const AnnotationCollection& sentence) {
  // A rule whose matches begin with a token or concept pair (starts)
  // matches only where one of its pairs begins: at other positions it is
  // not tried.
  struct GroupRule {
    RuleInterface* rule;
    std::shared_ptr<matcher::MatcherInterface> m;
    PairRange pairs;
    std::vector<const Annotation*> starts;
  };
  const RuleCandidateCollectionBase::Starts& starts = candidates.starts;
  std::vector<GroupRule> rules;
  for (RuleInterface* rule : candidates) {
    if (rule_trigger_) {
      const auto count = ++global_debug_rule_counter;
      wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) {
        os << std::string(54, '=') << "\n"
           << "MATCH RULE:(" << count << "):" << rule->id();
      });
    }
    const PairRange pairs =
        starts.index != nullptr ? starts.index->leading_pairs(rule) : PairRange();
    rules.push_back({rule, rule->get_matcher(), pairs, {}});
  }
  // Read again whenever a token was given its ids anew since, and those of
  // concept pairs after every insertion, which may add or remove concepts.
  // Only a rule whose results were inserted can have given a token its ids
  // (matching reads the document alone): the count is asked after an
  // insertion.
  uint64_t starts_read = 0;
  bool starts_known = false;
  bool inserted = true;
  const auto read_starts = [&] {
    if (!inserted) return;
    inserted = false;
    const uint64_t encoded = idstrm::tokens_encoded();
    const bool tokens_kept = starts_known && starts_read == encoded;
    for (GroupRule& entry : rules) {
      if (!entry.pairs.empty() && (!tokens_kept || entry.pairs.concepts)) {
        starts.pairs->starts_of(*starts.sentence, entry.pairs, entry.starts);
      }
    }
    starts_read = encoded;
    starts_known = true;
  };
  const matcher::FilteredIterator end = matcher::filtered(sentence.end(), sentence.end());
  matcher::FilteredIterator position = matcher::filtered(sentence.begin(), sentence.end());
  while (position != end) {
    bool matched = false;
    read_starts();
    for (GroupRule& entry : rules) {
      RuleInterface* rule = entry.rule;
      matcher::MatcherInterface* m = entry.m.get();
      if (!entry.pairs.empty() &&
          std::find(entry.starts.begin(), entry.starts.end(), position.base().get()) ==
              entry.starts.end()) {
        if (profiler_ != nullptr) {
          profiler_->start(rule->id());
          profiler_->stop(rule->id());
        }
        continue;
      }
      m->clear();
      if (profiler_ != nullptr) profiler_->start(rule->id());
      m->match_location(position, end, true);
      warn_search_cut(*m, *rule);
      if (m->matches().empty()) {
        if (profiler_ != nullptr) profiler_->stop(rule->id());
        continue;
      }
      const Annotation* kept_end = insert_results(*m, rule);
      inserted = true;
      m->clear();
      if (profiler_ != nullptr) profiler_->stop(rule->id());
      matched = true;
      if (kept_end == nullptr) {
        // Results without a capture have no end to resume at.
        ++position;
      } else {
        position = matcher::filtered(
            matcher::AnnotationIterator(const_cast<Annotation*>(kept_end)), sentence.end());
      }
      break;
    }
    if (!matched) ++position;
  }
}

void ExecuteCandidatesBase::insert_optimized_results(
    const std::vector<optimisation::Match>& matches, RuleInterface* rule) {
  std::string rule_name;
  if (rule_info_) {
    const std::string& debug_info = rule->attribute("debug_info");
    if (!debug_info.empty()) rule_name = blackboard_.full_rule_name(debug_info);
  }
  static const std::string kNoUri;
  std::string text;
  Attributes read_with_rule_name;
  for (const optimisation::Match& match : matches) {
    parents_.clear();
    Concept* parent = nullptr;
    const Annotation* begin = match.empty() ? nullptr : match.front().begin;
    for (size_t k = 0; k < match.size(); ++k) {
      const optimisation::Item& item = match[k];
      const std::string* uri = &kNoUri;
      if (domain_ != nullptr) {
        auto found = domain_->concept_names.find(item.index);
        if (found != domain_->concept_names.end()) uri = &found->second;
      }
      // The text as the rule's reading holds it; else a copy, which takes
      // the rule's name as one more pair when it is given (the reading
      // takes it too).
      const std::string* attributes = item.read != nullptr ? &item.read->text : nullptr;
      if (attributes == nullptr || !rule_name.empty()) {
        text.assign(item.attributes.data(), item.attributes.size());
        if (!rule_name.empty()) {
          text += text.empty() ? "@" : ";";
          text += "_rule=" + quote_attribute_value(rule_name);
        }
        attributes = &text;
      }
      Concept* inserted = nullptr;
      if (item.read == nullptr) {
        inserted = inserter_(begin, item.end, *uri, *attributes, parent, rule->id());
      } else {
        // Read once for the rule: the pairs are handed over as they are,
        // their texts shared by the concepts they go to.
        const Attributes* read = &item.read->pairs;
        if (!rule_name.empty()) {
          read_with_rule_name = *read;
          read_with_rule_name.push_back(Attribute("_rule", rule_name));
          read = &read_with_rule_name;
        }
        inserted =
            inserter_.insert_read(begin, item.end, *uri, *attributes, *read, parent, rule->id());
      }
      if (inserted != nullptr) {
        parents_.push_back(inserted);
      } else if (parent == nullptr) {
        break;
      }
      if (k + 1 == match.size()) break;
      begin = match[k + 1].begin;
      if (!parents_.empty()) {
        // A capture that begins after a concept's end begins at what
        // follows the end.
        if (begin->kind == kEndAnnotationKind && begin->next != nullptr) begin = begin->next;
        while (!parents_.empty() && parents_.back()->end < begin->begin) parents_.pop_back();
      }
      parent = parents_.empty() ? nullptr : parents_.back();
    }
  }
}

}  // namespace kavero
}  // namespace zel
