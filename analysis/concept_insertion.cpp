#include "analysis/concept_insertion.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "analysis/blackboard.h"
#include "analysis/concept_conditions.h"
#include "analysis/formatted_attributes.h"
#include "analysis/navigation.h"
#include "analysis/sentence_concept_index.h"
#include "analysis/text_stream.h"
#include "api/profiler.h"
#include "base/logging.h"
#include "base/path.h"
#include "base/same_bytes.h"
#include "domain/domain_facade.h"
#include "matcher/attribute_parser.h"
#include "matcher/rule_functions.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {

namespace {

// A view, so that a comparison with a name tests its length first, inline.
constexpr std::string_view kFilter = "kav::filter";

bool is_concept(const Annotation* a) {
  return a != nullptr && a->kind == kConceptKind;
}

Concept* as_concept(Annotation* a) { return annotation_cast<Concept>(a); }

void check_bit(size_t bit, const char* what) {
  if (bit >= kConceptFlagCount) throw std::out_of_range(what);
}

// Places a new concept at the decided position (see the header of the
// insertion for the order of concepts that begin at one token).
void link(AnnotationCollection& list, Concept* added, Annotation* position,
          const Concept* parent) {
  if (parent == nullptr || position == nullptr) {
    list.insert_before(position, added);
  } else if (position == parent && position->begin == added->begin &&
             position->end == added->end) {
    // Right after the parent that shares its range.
    list.insert_before(position->next != nullptr ? position->next : position,
                       added);
  } else {
    list.insert_before(position, added);
  }
}

// find_range() answered by the index, which describes the list: the run
// that ends where the begin's run ends. A run that reaches the list's head
// follows the walk's own rule there.
std::pair<Annotation*, Annotation*> indexed_range(const Annotation* begin,
                                                  const AnnotationCollection& list,
                                                  const SentenceConceptIndex& index) {
  if (list.empty()) return {nullptr, nullptr};
  Annotation* stop = is_concept(begin) ? index.run_end(static_cast<const Concept*>(begin))
                                       : const_cast<Annotation*>(begin);
  Annotation* first = index.run_head(stop);
  // An annotation the index does not know (of another list) is walked from.
  if (stop == begin && is_concept(begin)) return find_range(begin, list);
  if (first == stop && stop != nullptr && is_concept(stop->prev)) return find_range(begin, list);
  if (first != list.head) return {first, stop};
  if (first == stop || first->next == nullptr) return find_range(begin, list);
  return {first->next, stop};
}

// find_insertion_point(); `same_name_here` false says that no concept of
// the name begins at `begin`, so none is looked for.
InsertionDecision find_insertion_point_in(const std::pair<Annotation*, Annotation*>& range,
                                          uint32_t begin, uint32_t end, const std::string& uri,
                                          bool same_name_here);

// add_end_annotation(); with an index that describes the list, the run
// before the annotation after the match is found through it, and the
// index is told of the end annotation it links.
EndAnnotation* attach_end(AnnotationCollection& list, RawPtrIterator end,
                          Concept* concept_annotation, SentenceConceptIndex* index);

void print_decision(const InsertionDecision& decision, const std::string& uri) {
  std::ostringstream out;
  switch (decision.kind) {
    case InsertionDecision::kAddNew:
      out << " - add new:" << uri << std::endl;
      break;
    case InsertionDecision::kIgnore:
      out << " - ignore:" << uri << std::endl;
      break;
    case InsertionDecision::kUpdate: {
      const Concept* existing = static_cast<Concept*>(decision.annotation);
      if (existing->flags.test(kFiltered)) {
        out << " ! has been filtered (sorry):" << uri << "@"
                  << existing->attributes << std::endl;
      } else {
        out << (existing->flags.test(kDeleted) ? "x" : " ")
                  << " - update:" << uri << "@"
                  << print_verbose(existing->attributes) << std::endl;
      }
      break;
    }
  }
  wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) { os << out.str(); });
}

// What matches made and gave, so that a match that loses takes back that
// and nothing else. A match is a rule's own concept (inserted without a
// parent) with the captures inserted under it, in the calls that follow
// it. A capture is held by the pairs (parent, match) it was inserted
// under; a hold stands while both stand, so that a capture that a match
// that lost inserted under a concept a winning match shares goes all the
// same. A concept inserted without a parent, and one that stood before a
// match captured it, stood by itself, and stays when no match holds it.
struct CaptureLedger {
  // Who gave a pair or holds a capture: both null for the concept itself
  // (an update without a parent gave it the pair as well).
  struct Giver {
    const Concept* parent;
    const Concept* match;
    // How often it gave it.
    uint32_t count;
  };
  // A pair that matches gave a list which did not hold it before, kept
  // once with every giver.
  struct Granted {
    Attribute pair;
    std::vector<Giver> givers;
  };
  // What matches gave one list: a concept's own list, or a store several
  // concepts share, which the record keeps alive so that its address names
  // it.
  struct ListGrants {
    std::shared_ptr<Attributes> store;
    std::vector<Granted> pairs;
  };
  struct Capture {
    bool by_itself = false;
    std::vector<Giver> holds;
  };
  std::unordered_map<const Concept*, Capture> captures;
  std::unordered_map<const Attributes*, ListGrants> grants;
  // For a parent or a match: the captures it holds.
  std::unordered_map<const Concept*, std::vector<Concept*>> held;
  // For a rule function's call or its match: the concepts it copied pairs
  // into.
  std::unordered_map<const Concept*, std::vector<Concept*>> copied_into;
  // A concept that calls removed (kav::filter, kav::delete): how it stood
  // before the first of them, and the calls with their matches. It stands
  // again when all of them have lost.
  struct Removal {
    bool was_deleted;
    bool was_filtered;
    std::vector<Giver> removers;
  };
  std::unordered_map<Concept*, Removal> removals;
  // A pair that calls took out of a concept's list (kav::filter with
  // attributes): the list (the store, or null for the concept's own list),
  // where the pair stood, and the calls with their matches. It is put back
  // when all of them have lost.
  struct Taken {
    std::shared_ptr<Attributes> store;
    Attribute pair;
    size_t index;
    std::vector<Giver> takers;
  };
  std::unordered_map<Concept*, std::vector<Taken>> taken;
  // What a call did beyond the concepts (a memento): undone once, when the
  // call or its match loses.
  struct Effect {
    bool undone = false;
    std::function<void()> undo;
  };
  // For a call or its match: the concepts it removed or took pairs from,
  // and what else it did.
  std::unordered_map<const Concept*, std::vector<Concept*>> removed_by;
  std::unordered_map<const Concept*, std::vector<std::shared_ptr<Effect>>> effects_by;
  // The match being inserted and its captures so far; how deep the
  // insertions run (a rule function or a concept definition inserts while
  // a concept is inserted).
  const Concept* match = nullptr;
  std::vector<const Concept*> parts;
  unsigned depth = 0;
};

bool same_pair(const Attribute& a, const Attribute& b) {
  return a.first == b.first && raw_string(a.second) == raw_string(b.second);
}

bool live(const CaptureLedger::Giver& giver) {
  return giver.parent == nullptr || (!giver.parent->deleted() && !giver.match->deleted());
}

bool given_by(const CaptureLedger::Giver& giver, const Concept* gone) {
  return giver.parent == gone || giver.match == gone;
}

// Removes the pair (its key with its text) from the list.
void take_back(Attributes& list, const Attribute& pair) {
  for (auto it = list.begin(); it != list.end();) {
    it = same_pair(*it, pair) ? list.erase(it) : std::next(it);
  }
}

// The match a capture inserted under `parent` belongs to: the one being
// inserted when the parent is part of it; else the first match that holds
// the parent; else the parent, a match by itself.
const Concept* match_of(const CaptureLedger& ledger, const Concept* parent) {
  if (ledger.match != nullptr &&
      (parent == ledger.match ||
       std::find(ledger.parts.begin(), ledger.parts.end(), parent) != ledger.parts.end())) {
    return ledger.match;
  }
  auto found = ledger.captures.find(parent);
  if (found != ledger.captures.end() && !found->second.holds.empty()) {
    return found->second.holds.front().match;
  }
  return parent;
}

// Records that (parent, match) holds the capture.
void hold(CaptureLedger& ledger, Concept* capture, const Concept* parent, const Concept* match) {
  // A capture nested in one of its name over the same words is that
  // concept again: its match holds it already.
  if (parent == capture) return;
  std::vector<CaptureLedger::Giver>& holds = ledger.captures[capture].holds;
  for (CaptureLedger::Giver& giver : holds) {
    if (giver.parent == parent && giver.match == match) {
      ++giver.count;
      return;
    }
  }
  holds.push_back({parent, match, 1});
  ledger.held[parent].push_back(capture);
  if (match != parent) ledger.held[match].push_back(capture);
}

// Records that `giver` gave the pair to the concept's list `list`: when the
// list did not hold it (fresh), or when others gave it already; a pair the
// list held by itself is nobody's grant.
void grant(CaptureLedger& ledger, const Concept* c, Attributes& list, const Attribute& pair,
           bool fresh, const CaptureLedger::Giver& giver) {
  auto found = ledger.grants.find(&list);
  if (found == ledger.grants.end()) {
    if (!fresh) return;
    found = ledger.grants.emplace(&list, CaptureLedger::ListGrants()).first;
    if (&list == c->attributes.store.get()) found->second.store = c->attributes.store;
  }
  std::vector<CaptureLedger::Granted>& pairs = found->second.pairs;
  auto granted = std::find_if(pairs.begin(), pairs.end(), [&](const CaptureLedger::Granted& g) {
    return same_pair(g.pair, pair);
  });
  if (granted == pairs.end()) {
    if (!fresh) return;
    granted = pairs.insert(pairs.end(), CaptureLedger::Granted{pair, {}});
  } else if (fresh) {
    // The list lost the pair since: who gave it then gives it no more.
    granted->givers.clear();
  }
  for (CaptureLedger::Giver& given : granted->givers) {
    if (given.parent == giver.parent && given.match == giver.match) {
      given.count += giver.count;
      return;
    }
  }
  granted->givers.push_back(giver);
}

void lose(CaptureLedger& ledger, const Concept* gone);

// Takes back from the list the pairs `gone` gave it that no live giver
// gave as well.
void take_back_grants(CaptureLedger& ledger, Attributes* list, const Concept* gone) {
  if (list == nullptr) return;
  auto found = ledger.grants.find(list);
  if (found == ledger.grants.end()) return;
  std::vector<CaptureLedger::Granted>& pairs = found->second.pairs;
  for (auto it = pairs.begin(); it != pairs.end();) {
    std::vector<CaptureLedger::Giver>& givers = it->givers;
    const size_t before = givers.size();
    givers.erase(std::remove_if(givers.begin(), givers.end(),
                                [gone](const CaptureLedger::Giver& g) { return given_by(g, gone); }),
                 givers.end());
    if (givers.size() != before && std::none_of(givers.begin(), givers.end(), live)) {
      take_back(*list, it->pair);
      it = pairs.erase(it);
    } else {
      ++it;
    }
  }
  if (pairs.empty()) ledger.grants.erase(found);
}

// Takes back from a capture what `gone`, which lost, gave it: the pairs no
// live giver gave as well and, when it did not stand by itself and no
// live hold is left, the capture itself with what it holds.
void release(CaptureLedger& ledger, Concept* capture, const Concept* gone) {
  take_back_grants(ledger, &capture->attributes.own, gone);
  take_back_grants(ledger, capture->attributes.store.get(), gone);
  auto found = ledger.captures.find(capture);
  if (found == ledger.captures.end()) return;
  std::vector<CaptureLedger::Giver>& holds = found->second.holds;
  holds.erase(std::remove_if(holds.begin(), holds.end(),
                             [gone](const CaptureLedger::Giver& g) { return given_by(g, gone); }),
              holds.end());
  if (found->second.by_itself || capture->deleted() ||
      std::any_of(holds.begin(), holds.end(), live)) {
    return;
  }
  capture->flags.set(kDeleted);
  lose(ledger, capture);
}

void undo_removals(CaptureLedger& ledger, const Concept* gone);

// A concept that lost takes back what it made as a parent or as a match,
// wherever in the sentence its captures stand, and what its rule
// functions' calls removed or did.
void lose(CaptureLedger& ledger, const Concept* gone) {
  if (!ledger.removed_by.empty() || !ledger.effects_by.empty()) undo_removals(ledger, gone);
  if (auto copies = ledger.copied_into.find(gone); copies != ledger.copied_into.end()) {
    const std::vector<Concept*> destinations = std::move(copies->second);
    ledger.copied_into.erase(copies);
    for (Concept* destination : destinations) {
      take_back_grants(ledger, &destination->attributes.own, gone);
      take_back_grants(ledger, destination->attributes.store.get(), gone);
    }
  }
  auto found = ledger.held.find(gone);
  if (found == ledger.held.end()) return;
  std::vector<Concept*> captures = std::move(found->second);
  ledger.held.erase(found);
  for (Concept* capture : captures) release(ledger, capture, gone);
}

// Drops the givers that are `gone`; whether one was and none is left.
bool drop_giver(std::vector<CaptureLedger::Giver>& givers, const Concept* gone) {
  const size_t before = givers.size();
  givers.erase(std::remove_if(givers.begin(), givers.end(),
                              [gone](const CaptureLedger::Giver& g) { return given_by(g, gone); }),
               givers.end());
  return givers.size() != before && givers.empty();
}

// Adds the giver once; indexes the record's owner under the call and the
// match.
void add_giver(std::vector<CaptureLedger::Giver>& givers, const CaptureLedger::Giver& giver) {
  for (const CaptureLedger::Giver& given : givers) {
    if (given.parent == giver.parent && given.match == giver.match) return;
  }
  givers.push_back(giver);
}

void index_removal(CaptureLedger& ledger, const CaptureLedger::Giver& giver, Concept* c) {
  for (const Concept* by : {giver.parent, giver.match}) {
    std::vector<Concept*>& concepts = ledger.removed_by[by];
    if (concepts.empty() || concepts.back() != c) concepts.push_back(c);
    if (giver.match == giver.parent) break;
  }
}

bool withdraw_match(CaptureLedger& ledger, Concept* lost);
bool is_child_of(const Concept* inner, const Concept* outer);

// A concept that stands again after its removers lost takes part in the
// overlaps of its name as a concept inserted now would: it stays removed
// where a live concept of the name beats it, and otherwise the live ones
// it beats lose (one that begins inside it and reaches further among
// them: of two that cross, the one that begins first stays).
void settle_again(CaptureLedger& ledger, Concept* back) {
  Annotation* head = back;
  while (head->prev != nullptr) head = head->prev;
  std::vector<Concept*> beaten;
  for (Annotation* a = head; a != nullptr; a = a->next) {
    Concept* other = as_concept(a);
    if (other == nullptr || other == back || other->deleted() || other->uri != back->uri) continue;
    if (other->end <= back->begin || other->begin >= back->end) continue;
    if (other->begin == back->begin && other->end == back->end) continue;
    const bool reaches = other->end >= back->end;
    bool back_loses;
    if (other->begin < back->begin) {
      back_loses = !(reaches && back->flags.test(kShortedMatch));
    } else if (other->begin == back->begin) {
      back_loses = other->end > back->end;
    } else {
      back_loses = !reaches && other->flags.test(kShortedMatch);
    }
    if (back_loses) {
      back->flags.set(kDeleted);
      lose(ledger, back);
      return;
    }
    beaten.push_back(other);
  }
  for (Concept* other : beaten) {
    if (other->deleted()) continue;
    other->flags.set(kDeleted);
    withdraw_match(ledger, other);
  }
}

// Undoes what the rule functions' calls that `gone` made or held removed,
// took or did, where no other call that has not lost did it as well.
void undo_removals(CaptureLedger& ledger, const Concept* gone) {
  if (auto effects = ledger.effects_by.find(gone); effects != ledger.effects_by.end()) {
    const std::vector<std::shared_ptr<CaptureLedger::Effect>> done = std::move(effects->second);
    ledger.effects_by.erase(effects);
    for (const std::shared_ptr<CaptureLedger::Effect>& effect : done) {
      if (effect->undone) continue;
      effect->undone = true;
      effect->undo();
    }
  }
  auto found = ledger.removed_by.find(gone);
  if (found == ledger.removed_by.end()) return;
  const std::vector<Concept*> concepts = std::move(found->second);
  ledger.removed_by.erase(found);
  std::vector<Concept*> back;
  for (Concept* c : concepts) {
    if (auto removal = ledger.removals.find(c);
        removal != ledger.removals.end() && drop_giver(removal->second.removers, gone)) {
      c->flags.set(kDeleted, removal->second.was_deleted);
      c->flags.set(kFiltered, removal->second.was_filtered);
      ledger.removals.erase(removal);
      if (!c->deleted()) back.push_back(c);
    }
    auto taken = ledger.taken.find(c);
    if (taken == ledger.taken.end()) continue;
    std::vector<CaptureLedger::Taken>& records = taken->second;
    // The last taken first, so that each goes back to its index.
    for (size_t k = records.size(); k-- > 0;) {
      if (!drop_giver(records[k].takers, gone)) continue;
      Attributes& list = records[k].store ? *records[k].store : c->attributes.own;
      list.insert_at(records[k].index, records[k].pair);
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (records.empty()) ledger.taken.erase(taken);
  }
  for (Concept* c : back) {
    if (!c->deleted()) settle_again(ledger, c);
  }
}

// Forgets what the ledger knows of a concept at this address: a new one
// was made there.
void forget(CaptureLedger& ledger, Concept* made) {
  if (!ledger.captures.empty()) ledger.captures.erase(made);
  if (!ledger.held.empty()) ledger.held.erase(made);
  if (!ledger.copied_into.empty()) ledger.copied_into.erase(made);
  if (!ledger.grants.empty()) ledger.grants.erase(&made->attributes.own);
  if (!ledger.removals.empty()) ledger.removals.erase(made);
  if (!ledger.taken.empty()) ledger.taken.erase(made);
  if (!ledger.removed_by.empty()) ledger.removed_by.erase(made);
  if (!ledger.effects_by.empty()) ledger.effects_by.erase(made);
}

bool mark_deleted_in_one_walk(Concept* outer, const Annotation* closing, CaptureLedger* ledger);
bool stops_marking(const Concept* outer, const Concept* inner);

}  // namespace

IAddConcept::~IAddConcept() = default;

Concept* IAddConcept::insert_read(const Annotation* begin, const Annotation* end,
                                  const std::string& uri, const std::string& attributes,
                                  const Attributes& /*read*/, Concept* parent,
                                  const std::string& rule) {
  return (*this)(begin, end, uri, attributes, parent, rule);
}

void IAddConcept::copied(const Concept* /*call*/, const Concept* /*match*/,
                         Concept* /*destination*/, const Attribute& /*pair*/, bool /*fresh*/) {}

void IAddConcept::share(Concept* /*c*/, const Attributes* /*target*/,
                        const std::function<void()>& move) {
  move();
}

void IAddConcept::removed(const Concept* /*call*/, const Concept* /*match*/, Concept* /*c*/,
                          bool /*was_deleted*/, bool /*was_filtered*/) {}

void IAddConcept::took(const Concept* /*call*/, const Concept* /*match*/, Concept* /*c*/,
                       const Attributes* /*list*/, const Attribute& /*pair*/, size_t /*index*/) {}

void IAddConcept::took_too(const Concept* /*call*/, const Concept* /*match*/, Concept* /*c*/,
                           const std::function<bool(const Attribute&)>& /*selects*/) {}

void IAddConcept::did(const Concept* /*call*/, const Concept* /*match*/,
                      std::function<void()> /*undo*/) {}

void IAddConcept::forget_matches() {}

struct AddConceptToCollection::Ledger : CaptureLedger {};

AddConceptToCollection::AddConceptToCollection(Blackboard& blackboard)
    : blackboard(&blackboard),
      insertion(blackboard.dbg["insertion"]),
      rule_info(blackboard.flags.rule_info),
      overlap(blackboard.dbg["overlap"]),
      index_(std::make_unique<SentenceConceptIndex>()),
      ledger_(std::make_unique<Ledger>()) {}

AddConceptToCollection::~AddConceptToCollection() = default;

void AddConceptToCollection::forget_matches() { ledger_ = std::make_unique<Ledger>(); }

void AddConceptToCollection::copied(const Concept* call, const Concept* match,
                                    Concept* destination, const Attribute& pair, bool fresh) {
  if (call == nullptr || destination == nullptr) return;
  CaptureLedger& ledger = *ledger_;
  const Concept* by = match != nullptr ? match : call;
  Attributes& list = destination->attributes.list_for(pair.first, kStoreWhenShared);
  grant(ledger, destination, list, pair, fresh, {call, by, 1});
  // A pair the destination held by itself is nobody's grant: nothing to
  // take back.
  const auto granted = ledger.grants.find(&list);
  if (granted == ledger.grants.end() ||
      std::none_of(granted->second.pairs.begin(), granted->second.pairs.end(),
                   [&](const CaptureLedger::Granted& g) { return same_pair(g.pair, pair); })) {
    return;
  }
  // A call copies its pairs into one destination after another: a
  // destination named twice is only looked at twice when the giver loses.
  for (const Concept* giver : {call, by}) {
    std::vector<Concept*>& into = ledger.copied_into[giver];
    if (into.empty() || into.back() != destination) into.push_back(destination);
    if (by == call) break;
  }
}

void AddConceptToCollection::removed(const Concept* call, const Concept* match, Concept* c,
                                     bool was_deleted, bool was_filtered) {
  if (call == nullptr || c == nullptr) return;
  CaptureLedger& ledger = *ledger_;
  auto found = ledger.removals.find(c);
  if (found == ledger.removals.end()) {
    if (was_deleted && was_filtered) return;
    found = ledger.removals.emplace(c, CaptureLedger::Removal{was_deleted, was_filtered, {}}).first;
  }
  const CaptureLedger::Giver giver{call, match != nullptr ? match : call, 1};
  add_giver(found->second.removers, giver);
  index_removal(ledger, giver, c);
}

void AddConceptToCollection::took(const Concept* call, const Concept* match, Concept* c,
                                  const Attributes* list, const Attribute& pair, size_t index) {
  if (call == nullptr || c == nullptr || list == nullptr) return;
  CaptureLedger& ledger = *ledger_;
  std::shared_ptr<Attributes> store;
  if (list == c->attributes.store.get()) {
    store = c->attributes.store;
  } else if (list != &c->attributes.own) {
    return;
  }
  const CaptureLedger::Giver giver{call, match != nullptr ? match : call, 1};
  ledger.taken[c].push_back(CaptureLedger::Taken{std::move(store), pair, index, {giver}});
  index_removal(ledger, giver, c);
}

void AddConceptToCollection::took_too(const Concept* call, const Concept* match, Concept* c,
                                      const std::function<bool(const Attribute&)>& selects) {
  if (call == nullptr || c == nullptr) return;
  CaptureLedger& ledger = *ledger_;
  auto found = ledger.taken.find(c);
  if (found == ledger.taken.end()) return;
  const CaptureLedger::Giver giver{call, match != nullptr ? match : call, 1};
  bool any = false;
  for (CaptureLedger::Taken& record : found->second) {
    if (!selects(record.pair)) continue;
    add_giver(record.takers, giver);
    any = true;
  }
  if (any) index_removal(ledger, giver, c);
}

void AddConceptToCollection::did(const Concept* call, const Concept* match,
                                 std::function<void()> undo) {
  if (call == nullptr || !undo) return;
  CaptureLedger& ledger = *ledger_;
  auto effect = std::make_shared<CaptureLedger::Effect>();
  effect->undo = std::move(undo);
  const Concept* by = match != nullptr ? match : call;
  ledger.effects_by[call].push_back(effect);
  if (by != call) ledger.effects_by[by].push_back(effect);
}

void AddConceptToCollection::share(Concept* c, const Attributes* target,
                                   const std::function<void()>& move) {
  CaptureLedger& ledger = *ledger_;
  Attributes* const own = &c->attributes.own;
  Attributes* const old_store = c->attributes.store.get();
  const auto records = [&](Attributes* list) {
    auto found = list != nullptr ? ledger.grants.find(list) : ledger.grants.end();
    return found != ledger.grants.end() ? found->second.pairs
                                        : std::vector<CaptureLedger::Granted>();
  };
  std::vector<CaptureLedger::Granted> from_own = records(own);
  std::vector<CaptureLedger::Granted> from_store = records(old_store);
  if (from_own.empty() && from_store.empty()) {
    move();
    return;
  }
  const auto holds = [](const Attributes* list, const Attribute& pair) {
    return list != nullptr && std::any_of(list->begin(), list->end(), [&](const Attribute& p) {
             return same_pair(p, pair);
           });
  };
  // What the store held before: no grant of a match, whoever gave it too.
  std::vector<bool> own_held(from_own.size());
  std::vector<bool> store_held(from_store.size());
  for (size_t k = 0; k < from_own.size(); ++k) own_held[k] = holds(target, from_own[k].pair);
  for (size_t k = 0; k < from_store.size(); ++k) {
    store_held[k] = holds(target, from_store[k].pair);
  }
  move();
  Attributes* const new_store = c->attributes.store.get();
  if (new_store == nullptr || new_store == old_store) return;
  // The records of the store the pairs moved into.
  const auto record_in_store = [&](const CaptureLedger::Granted& granted) {
    CaptureLedger::ListGrants& list = ledger.grants[new_store];
    list.store = c->attributes.store;
    auto same = std::find_if(list.pairs.begin(), list.pairs.end(),
                             [&](const CaptureLedger::Granted& g) {
                               return same_pair(g.pair, granted.pair);
                             });
    if (same == list.pairs.end()) {
      list.pairs.push_back(granted);
    } else {
      same->givers.insert(same->givers.end(), granted.givers.begin(), granted.givers.end());
    }
  };
  // A pair of the own list moved when the list holds it no more.
  std::vector<CaptureLedger::Granted> staying;
  for (size_t k = 0; k < from_own.size(); ++k) {
    if (holds(own, from_own[k].pair)) {
      staying.push_back(std::move(from_own[k]));
    } else if (!own_held[k] && holds(new_store, from_own[k].pair)) {
      record_in_store(from_own[k]);
    }
  }
  if (staying.empty()) {
    ledger.grants.erase(own);
  } else {
    ledger.grants[own].pairs = std::move(staying);
  }
  // The old store keeps its pairs for the concepts that still share it;
  // the concept's copies in the new one are granted alike.
  for (size_t k = 0; k < from_store.size(); ++k) {
    if (!store_held[k] && holds(new_store, from_store[k].pair)) record_in_store(from_store[k]);
  }
}

SentenceConceptIndex* AddConceptToCollection::index_for(const AnnotationCollection& list) {
  if (index_->describes(list)) return index_.get();
  if (series_list_ == &list && series_version_ == list.version()) {
    ++series_length_;
  } else {
    series_list_ = &list;
    series_length_ = 1;
  }
  if (series_length_ <= index_after) return nullptr;
  index_->build(list);
  return index_.get();
}

Concept* AddConceptToCollection::operator()(RawPtrIterator begin,
                                            RawPtrIterator end,
                                            const std::string& uri,
                                            const std::string& attributes,
                                            Concept* parent,
                                            const std::string& rule) {
  return insert_named(begin, end, uri, parse_attributes(attributes), parent, rule);
}

Concept* AddConceptToCollection::insert_read(const Annotation* begin, const Annotation* end,
                                             const std::string& uri,
                                             const std::string& /*attributes*/,
                                             const Attributes& read, Concept* parent,
                                             const std::string& rule) {
  return insert_named(RawPtrIterator(const_cast<Annotation*>(begin)),
                      RawPtrIterator(const_cast<Annotation*>(end)), uri, read, parent, rule);
}

Concept* AddConceptToCollection::insert_named(RawPtrIterator begin, RawPtrIterator end,
                                              const std::string& uri, const Attributes& list,
                                              Concept* parent, const std::string& rule) {
  const size_t last_plus = uri.rfind('+');
  if (last_plus != std::string::npos) {
    Attributes with_canonical = list;
    size_t from = 0;
    for (;;) {
      const size_t plus = uri.find('+', from);
      if (plus == std::string::npos) break;
      with_canonical.push_back(Attribute("canonical", uri.substr(from, plus - from)));
      from = plus + 1;
    }
    return insert(begin, end, uri.substr(last_plus + 1), with_canonical, parent, rule);
  }
  if (uri == kFilter) return insert(begin, end, filter_concept_name(list), list, parent, rule);
  return insert(begin, end, uri, list, parent, rule);
}

Concept* AddConceptToCollection::operator()(const Annotation* begin,
                                            const Annotation* end,
                                            const std::string& uri,
                                            const std::string& attributes,
                                            Concept* parent,
                                            const std::string& rule) {
  // Through the virtual table, so that a profiling inserter reports.
  IAddConcept& self = *this;
  return self(RawPtrIterator(const_cast<Annotation*>(begin)),
              RawPtrIterator(const_cast<Annotation*>(end)), uri, attributes,
              parent, rule);
}

Concept* AddConceptToCollection::insert(RawPtrIterator begin,
                                        RawPtrIterator end,
                                        const std::string& uri,
                                        const Attributes& attributes,
                                        Concept* parent,
                                        const std::string& /*rule*/) {
  // A match inserts its own concept without a parent, then its captures
  // under it or under its captures: the ledger follows the match so that
  // each capture is held by it. An insertion that a rule function or a
  // concept definition makes meanwhile is no part of the match, and leaves
  // it as it was.
  CaptureLedger& ledger = *ledger_;
  struct Follow {
    CaptureLedger& ledger;
    const Concept* match;
    std::vector<const Concept*> parts;
    bool nested;
    ~Follow() {
      --ledger.depth;
      if (nested) {
        ledger.match = match;
        ledger.parts = std::move(parts);
      }
    }
  } follow{ledger, ledger.match, {}, ledger.depth > 0};
  if (follow.nested) follow.parts = ledger.parts;
  ++ledger.depth;
  if (parent == nullptr && !follow.nested) {
    ledger.match = nullptr;
    ledger.parts.clear();
  }
  Concept* inserted = insert_concept(begin, end, uri, attributes, parent);
  if (!follow.nested && inserted != nullptr) {
    if (parent == nullptr) {
      ledger.match = inserted;
    } else {
      ledger.parts.push_back(inserted);
    }
  }
  return inserted;
}

Concept* AddConceptToCollection::insert_concept(RawPtrIterator begin, RawPtrIterator end,
                                                const std::string& uri,
                                                const Attributes& attributes, Concept* parent) {
  // The pairs may be a rule's, which its matches share: they are copied
  // only where this insertion adds to them or resolves them.
  Attributes with_domain;
  const Attributes* list = &attributes;
  RawPtrIterator first = align_begin(begin);
  if (first == RawPtrIterator()) return nullptr;
  const uint32_t a = first->begin;
  SentenceInfo* sentence = get_sentence(*blackboard, a);
  if (sentence == nullptr || sentence->annotations == nullptr) return nullptr;
  AnnotationCollection& L = *sentence->annotations;
  SentenceConceptIndex* index = index_for(L);
  // Whatever the insertion does, the next one continues the series from
  // the list as it leaves it; an index that something other than the
  // insertion's own steps made stale is built again only after a new
  // series.
  struct Series {
    AddConceptToCollection& inserter;
    const AnnotationCollection& list;
    const SentenceConceptIndex* index;
    ~Series() {
      inserter.series_list_ = &list;
      inserter.series_version_ = list.version();
      if (index != nullptr && !index->describes(list)) inserter.series_length_ = 0;
    }
  } series{*this, L, index};
  // The index while it describes the list.
  const auto indexed = [&]() -> SentenceConceptIndex* {
    return index != nullptr && index->describes(L) ? index : nullptr;
  };

  uint32_t g = sentence->sentence->end;
  if (Token* last = find_previous_token(end, 1)) {
    g = last->end;
  } else if (Token* token = find_next_token(RawPtrIterator(L.head), 1)) {
    g = token->end;
  }

  if (insertion) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) {
      os << "add concept:" << uri << ":" << a << ":" << g;
      if (!list->empty()) os << "@" << *list;
      os << " [" << get_annotation_string(begin, end) << "]";
    });
  }

  const std::shared_ptr<DomainFacade>& domain = blackboard->current_domain;
  if (rule_info && domain) {
    with_domain = attributes;
    with_domain.push_back(
        Attribute("_domain", zel::filesystem::chop_filename(domain->name(), 3)));
    list = &with_domain;
  }

  const bool shortest = get_value(*list, "match") == std::string_view("shortest");
  // Only where some concept of the name spans the begin can the walk find
  // one.
  Annotation* overlapped = nullptr;
  if (indexed() == nullptr || indexed()->spans(uri, a)) {
    overlapped = has_bigger_concepts(first, a, g, uri);
  }
  if (auto* bigger = as_concept(overlapped)) {
    if (bigger->end >= g) {
      if (!shortest) return nullptr;
      bigger->flags.set(kDeleted);
      lose(*ledger_, bigger);
    } else {
      if (!overlap) return nullptr;
      wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) {
        os << "! we have a overlapping issue. for " << a << " " << g << " " << uri;
      });
    }
  }

  const InsertionDecision decision =
      indexed() != nullptr
          ? find_insertion_point_in(indexed_range(first.get(), L, *indexed()), a, g, uri,
                                    indexed()->begins_at(uri, a))
          : find_insertion_point(find_range(first.get(), L), a, g, uri);
  if (insertion) print_decision(decision, uri);

  if (decision.kind == InsertionDecision::kIgnore) return nullptr;

  if (decision.kind == InsertionDecision::kUpdate) {
    Concept* existing = static_cast<Concept*>(decision.annotation);
    if (existing->flags.test(kFiltered)) {
      existing->flags.set(kDeleted);
      return nullptr;
    }
    const bool was_deleted = existing->deleted();
    const bool was_shortest = existing->flags.test(kShortedMatch);
    const bool had_parent = has_parent(existing, parent);
    add_parent(existing, parent);
    existing->flags.reset(kDeleted);
    // One concept of a shortest match and another over the same words is
    // a shortest match, whichever came first.
    if (shortest) existing->flags.set(kShortedMatch);
    runtime::Context context(blackboard, sentence, existing,
                             get_top_level_capture_group(parent));
    Attributes resolving;
    const Attributes& resolved = resolve_attributes(*blackboard, *list, resolving, context);
    // The pairs the concept did not hold: what a refused update takes
    // back, and what the match grants a capture. A match gives a few pairs:
    // they are kept in place.
    boost::container::small_vector<const Attribute*, 8> fresh;
    for (const Attribute& pair : resolved) {
      if (existing->add(pair, kStoreWhenShared) != 0) fresh.push_back(&pair);
    }
    if (!apply_pos_filter(L, existing, domain ? &domain->patterns : nullptr)) {
      // Refused: the concept stays as it stood before this match.
      for (const Attribute* pair : fresh) {
        take_back(existing->attributes.list_for(pair->first, kStoreWhenShared), *pair);
      }
      if (!had_parent) remove_parent(existing, parent);
      existing->flags.set(kDeleted, was_deleted);
      existing->flags.set(kShortedMatch, was_shortest);
      return nullptr;
    }
    CaptureLedger& ledger = *ledger_;
    const bool capture = parent != nullptr;
    if (capture) {
      // Not a capture before: it stood by itself.
      auto [found, made] = ledger.captures.try_emplace(existing);
      if (made) found->second.by_itself = true;
    } else if (auto found = ledger.captures.find(existing); found != ledger.captures.end()) {
      found->second.by_itself = true;
    }
    if (capture || !ledger.grants.empty()) {
      const Concept* match = capture ? match_of(ledger, parent) : nullptr;
      if (capture) hold(ledger, existing, parent, match);
      for (const Attribute& pair : resolved) {
        const bool is_fresh = std::find(fresh.begin(), fresh.end(), &pair) != fresh.end();
        grant(ledger, existing, existing->attributes.list_for(pair.first, kStoreWhenShared), pair,
              capture && is_fresh, {parent, match, 1});
      }
    }
    apply_inheritance(L, existing);
    if (is_function(existing->uri)) {
      move_to_new_location(L, existing);
      apply_function(*blackboard, context);
    }
    sentence->sentence->add_id(existing->encoding | Sentence::kConceptIdBit);
    return existing;
  }

  if (domain && domain->no_crlf_names.count(uri) != 0 &&
      has_crlf(*blackboard, a, g)) {
    return nullptr;
  }

  auto* added = new Concept(a, g, uri);
  added->add(*list, kStoreWhenShared);
  if (shortest) added->flags.set(kShortedMatch);
  add_parent(added, parent);
  reset_encoding(*blackboard, added, sentence->sentence);
  link(L, added, decision.annotation, parent);
  if (index != nullptr) index->linked_concept(L, added);
  attach_end(L, end, added, indexed());

  forget(*ledger_, added);
  // Refused by its parts of speech: the match lost, and makes no captures.
  if (!apply_pos_filter(L, added, domain ? &domain->patterns : nullptr)) return nullptr;
  apply_inheritance(L, added);
  // A shortest match of the name inside wins: the new concept lost, and
  // the caller is told so (null), so that its match makes no captures. A
  // new concept is nobody's parent yet: inside it, the walk marks only
  // concepts of its name, and they begin within its range.
  const bool same_name_inside = added->end_annotation == nullptr || indexed() == nullptr ||
                                indexed()->begin_within(uri, a, g, 2) > 1;
  bool lost = false;
  if (same_name_inside) {
    const Annotation* closing = added->end_annotation;
    lost = closing != nullptr && closing != added
               ? !mark_deleted_in_one_walk(added, closing, ledger_.get())
               : !mark_childeren_as_deleted(RawPtrIterator(added),
                                            RawPtrIterator(added->end_annotation), uri, kDeleted);
  }
  if (lost) added->flags.set(kDeleted);
  runtime::Context context(blackboard, sentence, added,
                           get_top_level_capture_group(parent));
  resolve_attributes(*blackboard, added->attributes.own, context);
  if (parent != nullptr) {
    // A capture: it holds what its match gave it.
    const Concept* match = match_of(*ledger_, parent);
    hold(*ledger_, added, parent, match);
    for (const Attribute& pair : added->attributes.own) {
      grant(*ledger_, added, added->attributes.own, pair, true, {parent, match, 1});
    }
  }
  // A concept that lost at once calls nothing.
  const bool called = is_function(uri) && !lost;
  if (called) apply_function(*blackboard, context);
  if (domain) {
    apply_concept_definitions(*this, domain->concept_definitions, added,
                              context);
  }
  // Refused by its conditions: the match lost, as above. A call marks its
  // own concept deleted when it is spent (kav::filter, kav::rewrite): that
  // concept stood all the same, and its conditions refuse it too.
  const bool stood = called || !added->deleted();
  if (!apply_conditions(*blackboard, added) && stood) {
    // What its own call removed or did goes with it.
    lost = true;
    lose(*ledger_, added);
  }
  return lost ? nullptr : added;
}

Concept* AddConceptToCollectionProfiler::insert_named(
    RawPtrIterator begin, RawPtrIterator end, const std::string& uri, const Attributes& list,
    Concept* parent, const std::string& rule) {
  Concept* inserted = AddConceptToCollection::insert_named(begin, end, uri, list, parent, rule);
  if (inserted != nullptr && blackboard->profiler) blackboard->profiler->hit(rule, inserted);
  return inserted;
}

std::shared_ptr<IAddConcept> create_collector(Blackboard& blackboard) {
  if (blackboard.profiler) {
    return std::make_shared<AddConceptToCollectionProfiler>(blackboard);
  }
  return std::make_shared<AddConceptToCollection>(blackboard);
}

std::string filter_concept_name(const Attributes& attributes) {
  // The pairs as a set: sorted, so that their order does not matter; each
  // pair hashed with its key, and the hashes combined so that every pair
  // moves the result (a bitwise OR of value hashes soon has every bit set,
  // and then every attribute set gets the same name).
  std::vector<std::string> pairs;
  pairs.reserve(attributes.size());
  for (const Attribute& pair : attributes) {
    pairs.push_back(pair.first + '\0' + to_string(pair.second));
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  uint64_t combined = 0;
  const std::hash<std::string> hash;
  for (const std::string& pair : pairs) {
    combined ^= static_cast<uint64_t>(hash(pair)) + 0x9e3779b97f4a7c15ULL +
                (combined << 6) + (combined >> 2);
  }
  return std::string(kFilter) + std::to_string(combined);
}

RawPtrIterator align_begin(RawPtrIterator position) {
  while (position != RawPtrIterator() &&
         position->kind == kEndAnnotationKind) {
    ++position;
  }
  return position;
}

Concept* align_begin_concept(const Concept* concept_annotation) {
  if (concept_annotation == nullptr) return nullptr;
  auto* earliest = const_cast<Concept*>(concept_annotation);
  for (Concept* before = as_concept(earliest->prev);
       before != nullptr && before->begin == concept_annotation->begin &&
       before->end == concept_annotation->end;
       before = as_concept(before->prev)) {
    earliest = before;
  }
  return earliest;
}

bool has_crlf(const Blackboard& blackboard, uint32_t begin, uint32_t end) {
  const std::string& text = blackboard.text;
  if (text.empty() || begin >= text.size()) return false;
  const size_t stop = std::min<size_t>(end, text.size());
  return begin < stop &&
         std::find(text.begin() + begin, text.begin() + stop, '\n') !=
             text.begin() + stop;
}

std::pair<Annotation*, Annotation*> find_range(
    const Annotation* begin, const AnnotationCollection& list) {
  if (list.empty()) return {nullptr, nullptr};
  Annotation* walk = begin->prev;
  while (is_concept(walk)) walk = walk->prev;
  Annotation* first = nullptr;
  if (walk != nullptr) {
    first = walk->next;
  } else {
    first = list.head->next != nullptr ? list.head->next : list.head;
  }
  Annotation* second = first;
  while (is_concept(second)) second = second->next;
  return {first, second};
}

Annotation* has_bigger_concepts(RawPtrIterator position, uint32_t begin,
                                uint32_t /*end*/, const std::string& uri) {
  // Every annotation back to the sentence's start is looked at, for every
  // insertion: the offsets rule out nearly all concepts before their names
  // are compared. A concept that lost or that a rule removed blocks
  // nothing: it is passed over.
  for (Annotation* a = position.get(); a != nullptr; a = a->prev) {
    const Concept* c = annotation_cast<Concept>(a);
    if (c != nullptr && c->begin < begin && c->end > begin && !c->deleted() &&
        bytes::same_text(c->uri.str(), uri)) {
      return a;
    }
  }
  return nullptr;
}

InsertionDecision find_insertion_point(
    const std::pair<Annotation*, Annotation*>& range, uint32_t begin,
    uint32_t end, const std::string& uri) {
  return find_insertion_point_in(range, begin, end, uri, true);
}

namespace {

InsertionDecision find_insertion_point_in(const std::pair<Annotation*, Annotation*>& range,
                                          uint32_t begin, uint32_t end, const std::string& uri,
                                          bool same_name_here) {
  Annotation* const first = range.first;
  Annotation* const stop = range.second;
  if (first == nullptr) return {InsertionDecision::kAddNew, nullptr};
  if (first == stop) return {InsertionDecision::kAddNew, stop};
  for (Annotation* r = first; same_name_here && r != nullptr && r != stop; r = r->next) {
    const Concept* c = annotation_cast<Concept>(r);
    if (c == nullptr || c->begin != begin || !bytes::same_text(c->uri.str(), uri)) continue;
    if (c->end == end) return {InsertionDecision::kUpdate, r};
    // A longer one that lost or that a rule removed takes nothing in.
    if (c->end > end && c->deleted()) continue;
    if (c->end > end) return {InsertionDecision::kIgnore, nullptr};
    Annotation* earliest = r;
    while (is_concept(earliest->prev) && earliest->prev->end == c->end) {
      earliest = earliest->prev;
    }
    return {InsertionDecision::kAddNew, earliest};
  }
  for (Annotation* p = first; p != nullptr && p != stop; p = p->next) {
    if (p->begin >= begin && p->end <= end) {
      return {InsertionDecision::kAddNew, p};
    }
  }
  return {InsertionDecision::kAddNew, stop};
}

}  // namespace

void move_to_new_location(AnnotationCollection& list, Annotation* annotation) {
  Annotation* front = annotation;
  for (Annotation* before = annotation->prev;
       is_concept(before) && before->begin == annotation->begin &&
       before->end <= annotation->end;
       before = before->prev) {
    front = before;
  }
  if (front == annotation) return;
  list.unlink(annotation);
  list.insert_before(front, annotation);
}

EndAnnotation* add_end_annotation(AnnotationCollection& list,
                                  RawPtrIterator /*begin*/, RawPtrIterator end,
                                  Concept* concept_annotation) {
  return attach_end(list, end, concept_annotation, nullptr);
}

namespace {

EndAnnotation* attach_end(AnnotationCollection& list, RawPtrIterator end,
                          Concept* concept_annotation, SentenceConceptIndex* index) {
  Annotation* after = end.get();
  if (after == nullptr) return nullptr;
  // A match may end at the word after it, at its token or at any of the
  // concepts that begin there: the concept closes before the first of
  // them, which stand side by side before their word. Deleted ones count:
  // a matcher that skips them ends its match at a later one, or at the
  // token, and the end would otherwise stand after them, apart from the
  // end annotation that closes the other concepts ending where it ends.
  if (after->kind == kConceptKind || after->kind == kTokenKind) {
    Annotation* head = nullptr;
    if (index != nullptr) {
      Annotation* stop = after->kind == kConceptKind
                             ? index->run_end(static_cast<Concept*>(after))
                             : after;
      // Unless the annotation is not in the list the index describes.
      if (stop != after || after->kind == kTokenKind) head = index->run_head(stop);
    }
    if (head != nullptr && !is_concept(head->prev)) {
      after = head;
    } else {
      while (is_concept(after->prev)) after = after->prev;
    }
  }
  if (auto* closing = annotation_cast<EndAnnotation>(after)) {
    if (auto* before = annotation_cast<EndAnnotation>(after->prev)) {
      closing = before;
    }
    closing->add(concept_annotation);
    concept_annotation->end_annotation = closing;
    return closing;
  }
  if (after->kind != kTokenKind && after->kind != kConceptKind &&
      after->kind != kEndOfStreamKind) {
    return nullptr;
  }
  if (auto* before = annotation_cast<EndAnnotation>(after->prev)) {
    before->add(concept_annotation);
    concept_annotation->end_annotation = before;
    return nullptr;
  }
  auto* closing =
      new EndAnnotation(concept_annotation->end, concept_annotation->end);
  closing->concepts.push_back(concept_annotation);
  list.insert_before(after, closing);
  if (index != nullptr) index->linked_other(list, closing);
  concept_annotation->end_annotation = closing;
  return closing;
}

}  // namespace

void add_parent(Concept* child, Concept* parent) {
  if (parent == nullptr || parent == child) return;
  if (!child->parents) {
    child->parents = std::make_unique<std::vector<Concept*>>();
  }
  std::vector<Concept*>& parents = *child->parents;
  if (std::find(parents.begin(), parents.end(), parent) == parents.end()) {
    parents.push_back(parent);
  }
}

bool has_parent(const Concept* child, const Concept* parent) {
  if (parent == nullptr || !child->parents) return false;
  const std::vector<Concept*>& parents = *child->parents;
  return std::find(parents.begin(), parents.end(), parent) != parents.end();
}

void remove_parent(Concept* child, Concept* parent) {
  if (!child->parents) return;
  std::vector<Concept*>& parents = *child->parents;
  auto found = std::find(parents.begin(), parents.end(), parent);
  if (found != parents.end()) parents.erase(found);
}

namespace {

// Whether `inner` has `outer` among its parents. Most concepts have no
// parents: the call is spared for them.
bool is_child_of(const Concept* inner, const Concept* outer) {
  return inner->parents && has_parent(inner, outer);
}

// Whether marking the concepts inside `outer` stops at `inner`: a
// "shorted_match" concept that begins after it.
bool stops_marking(const Concept* outer, const Concept* inner) {
  return static_cast<int32_t>(outer->begin) < static_cast<int32_t>(inner->begin) &&
         inner->flags.test(kShortedMatch);
}

}  // namespace

bool mark_childeren_as_deleted(const Concept* concept_annotation, size_t bit) {
  return mark_childeren_as_deleted(concept_annotation, bit, nullptr);
}

bool mark_childeren_as_deleted(const Concept* concept_annotation, size_t bit,
                               const std::function<void(Concept*)>* marking) {
  check_bit(bit, "bitset::test");
  const Annotation* const closing = concept_annotation->end_annotation;
  // A concept that is not closed holds nothing it could mark.
  if (closing == nullptr || closing == concept_annotation ||
      concept_annotation->next == closing) {
    return true;
  }
  for (Annotation* a = concept_annotation->next; a != nullptr && a != closing;
       a = a->next) {
    Concept* inner = as_concept(a);
    if (inner == nullptr || inner->flags.test(bit)) continue;
    if (!is_child_of(inner, concept_annotation) &&
        inner->uri != concept_annotation->uri) {
      continue;
    }
    if (stops_marking(concept_annotation, inner)) return false;
    if (marking != nullptr) (*marking)(inner);
    inner->flags.set(bit);
    if (!mark_childeren_as_deleted(inner, bit, marking)) return false;
  }
  return true;
}

namespace {

// A concept of a name inside a longer new one of the name lost: the
// concepts of its name inside it are marked as the longer one marks them,
// and it takes back what it made (lose), leaving what other matches hold
// and what stood before it. Stops with false at a "shorted_match" concept
// that begins after it, as the marking does.
bool withdraw_match(CaptureLedger& ledger, Concept* lost) {
  lose(ledger, lost);
  const Annotation* const closing = lost->end_annotation;
  if (closing == nullptr || closing == lost) return true;
  // A capture over the concept's own words may stand before it.
  for (Annotation* a = align_begin_concept(lost); a != nullptr && a != closing; a = a->next) {
    Concept* inner = as_concept(a);
    if (inner == nullptr || inner->deleted()) continue;
    const bool same_name = inner->uri == lost->uri;
    if (!same_name && !is_child_of(inner, lost)) continue;
    if (stops_marking(lost, inner)) return false;
    if (!same_name) continue;
    inner->flags.set(kDeleted);
    if (!withdraw_match(ledger, inner)) return false;
  }
  return true;
}

// mark_childeren_as_deleted(begin, end, uri, kDeleted) for a concept closed
// at `end`, named `uri`, in one walk instead of two: every insertion asks
// it, and in a text where rules find several concepts per token the walks
// are a large share of an insertion's cost.
//
// The first walk (the form on the concept alone) marks every related
// concept until it stops at a "shorted_match" one or inside one it
// marked; the second then walks the same range and marks the live
// concepts of the name. Up to where the first stopped, every concept of
// the name is marked already (by the first, or before), so the second
// does nothing there: the one walk takes the first's steps up to that
// point and the second's from it on, the annotation it stopped at
// included.
//
// With a ledger, what lies inside a concept that the walk marks is
// withdrawn (withdraw_match) rather than marked.
bool mark_deleted_in_one_walk(Concept* outer, const Annotation* closing, CaptureLedger* ledger) {
  const auto mark_inside = [ledger](Concept* inner) {
    return ledger != nullptr ? withdraw_match(*ledger, inner)
                             : mark_childeren_as_deleted(inner, kDeleted);
  };
  bool stopped = false;
  for (Annotation* a = outer->next; a != nullptr && a != closing; a = a->next) {
    Concept* inner = as_concept(a);
    if (inner == nullptr || inner->flags.test(kDeleted)) continue;
    const bool same_name = inner->uri == outer->uri;
    if (!stopped) {
      if (!same_name && !is_child_of(inner, outer)) continue;
      if (!stops_marking(outer, inner)) {
        inner->flags.set(kDeleted);
        // Marked: the second walk passes it over.
        if (!mark_inside(inner)) stopped = true;
        continue;
      }
      stopped = true;
    }
    if (!same_name) continue;
    if (inner->flags.test(kShortedMatch)) return false;
    inner->flags.set(kDeleted);
    if (!mark_inside(inner)) return false;
  }
  return true;
}

}  // namespace

bool mark_childeren_as_deleted(RawPtrIterator begin, RawPtrIterator end,
                               const std::string& uri, size_t bit) {
  Concept* outer = as_concept(begin.get());
  if (outer == nullptr) return false;
  const Annotation* closing = outer->end_annotation;
  if (bit == kDeleted && closing != nullptr && closing != outer && closing == end.get() &&
      bytes::same_text(uri, outer->uri.str())) {
    return mark_deleted_in_one_walk(outer, closing, nullptr);
  }
  mark_childeren_as_deleted(outer, bit);
  for (Annotation* a = outer->next; a != nullptr && a != end.get();
       a = a->next) {
    Concept* inner = as_concept(a);
    if (inner == nullptr || !bytes::same_text(inner->uri.str(), uri)) continue;
    if (inner->flags.test(kDeleted)) continue;
    if (inner->flags.test(kShortedMatch)) return false;
    check_bit(bit, "bitset::set");
    inner->flags.set(bit);
    if (!mark_childeren_as_deleted(inner, bit)) return false;
  }
  return true;
}

bool mark_childeren_as_deleted(AnnotationCollection& /*list*/,
                               Concept* concept_annotation, size_t bit) {
  return mark_childeren_as_deleted(
      RawPtrIterator(concept_annotation),
      RawPtrIterator(concept_annotation->end_annotation),
      concept_annotation->uri, bit);
}

namespace {

Concept* get_top_level_capture_group_recursive(Concept* c, int depth) {
  if (c == nullptr || depth > 4 || !c->parents || c->parents->empty()) return c;
  return get_top_level_capture_group_recursive(c->parents->front(), depth + 1);
}

}  // namespace

Concept* get_top_level_capture_group(Concept* concept_annotation) {
  return get_top_level_capture_group_recursive(concept_annotation, 0);
}

void reset_encoding(Blackboard& blackboard, Concept* concept_annotation,
                    Sentence* sentence) {
  if (!blackboard.current_domain) return;
  const auto& ids = blackboard.current_domain->concept_ids;
  auto found = ids.find(concept_annotation->uri);
  if (found == ids.end()) return;
  concept_annotation->push(found->second);
  if (sentence != nullptr) {
    sentence->add_id(found->second | Sentence::kConceptIdBit);
  }
}

}  // namespace kavero
}  // namespace zel
