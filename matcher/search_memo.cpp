#include "matcher/search_memo.h"

#include <functional>

namespace zel {
namespace kavero {
namespace matcher {

namespace {

// The position a state's link carries: no annotation has this address, so
// a list of states never shares an id with a list of captures.
const char kStateLink = 0;
// The same for the two links of an open gap: its group and start, then
// its words.
const char kGapWordsLink = 0;

size_t mix(size_t hash, size_t value) {
  return (hash ^ value) * 0x9E3779B97F4A7C15ull + (hash >> 29);
}

}  // namespace

void SearchMemo::clear() {
  index_.clear();
  places_.clear();
  ids_.clear();
}

uint32_t SearchMemo::id_of(const Link& link) {
  const auto found = ids_.find(link);
  if (found != ids_.end()) return found->second;
  const uint32_t id = static_cast<uint32_t>(ids_.size()) + 1;
  ids_.emplace(link, id);
  return id;
}

uint32_t SearchMemo::capture_after(uint32_t captures, unsigned label, const void* position) {
  return id_of(Link{captures, label, position});
}

uint32_t SearchMemo::state_after(uint32_t below, int state) {
  return id_of(Link{below, static_cast<unsigned>(state), &kStateLink});
}

uint32_t SearchMemo::gap_after(uint32_t below, unsigned group, const void* start,
                               unsigned words) {
  return id_of(Link{id_of(Link{below, group, start}), words, &kGapWordsLink});
}

size_t SearchMemo::note(const Visit& visit, bool* known) {
  const auto inserted = index_.emplace(visit, places_.size());
  *known = !inserted.second;
  if (inserted.second) places_.emplace_back();
  return inserted.first->second;
}

void SearchMemo::set_outcome(size_t place, const Outcome& outcome) {
  places_[place].searched = true;
  places_[place].outcome = outcome;
}

size_t SearchMemo::VisitHash::operator()(const Visit& v) const {
  size_t hash = static_cast<size_t>(v.state);
  hash = mix(hash, std::hash<const void*>()(v.position));
  hash = mix(hash, std::hash<const void*>()(v.step_position));
  hash = mix(hash, v.captures);
  hash = mix(hash, v.states_here);
  hash = mix(hash, v.gaps);
  hash = mix(hash, std::hash<const void*>()(v.concept));
  return mix(hash, v.flags);
}

size_t SearchMemo::LinkHash::operator()(const Link& l) const {
  return mix(mix(l.list, l.item), std::hash<const void*>()(l.position));
}

}  // namespace matcher
}  // namespace kavero
}  // namespace zel
