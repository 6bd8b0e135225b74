// The memory of one depth-first search of a rule's transducer: which
// places the search has already searched in full, and what came of them.
//
// The rule matcher (afst_matcher.h) walks every path of the transducer
// through a sentence. Optional and repeated elements written inside each
// other make many paths that come to the same state at the same word with
// the same captures open: `((<>?)?(<>?)?)` alone reaches a state after two
// words in several ways. What the search finds from such a place depends
// only on the place (the state, the position, the captures the path holds
// and the few things of the path the steps read), so the search from it is
// the same each time; searched again, it gives only the results it gave
// already. Without this memory the work grows as the number of paths,
// exponentially in the sentence's length; with it, each place is searched
// once and the work stays polynomial.
//
// A place is a Visit: the state, the input position, the position its step
// restores, the captures of the path, the states the path holds at the
// same position and the gaps between the members of unordered groups the
// path is in (all three as ids interned here, equal ids for equal
// contents), the concept matched last, and the matcher's flags. What a search from a
// place left behind is its Outcome: whether it found a result (and one that
// spans a word, or a path that took no word from the place and is no
// match), and the flags it left, which the search that goes on after it
// reads.

#ifndef KAVERO_MATCHER_SEARCH_MEMO_H_
#define KAVERO_MATCHER_SEARCH_MEMO_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zel {
namespace kavero {
namespace matcher {

class SearchMemo {
 public:
  // The id of no captures and of no states.
  static constexpr uint32_t kNone = 0;

  struct Visit {
    int state = 0;
    const void* position = nullptr;
    const void* step_position = nullptr;
    uint32_t captures = kNone;
    uint32_t states_here = kNone;
    uint32_t gaps = kNone;
    const void* concept = nullptr;
    unsigned flags = 0;

    bool operator==(const Visit& o) const {
      return state == o.state && position == o.position && step_position == o.step_position &&
             captures == o.captures && states_here == o.states_here && gaps == o.gaps &&
             concept == o.concept && flags == o.flags;
    }
  };

  struct Outcome {
    bool found = false;
    bool found_spanning = false;
    // It completed the rule taking no word from the place, on a path that
    // is no match because a gap before the place took the last words.
    bool bare = false;
    unsigned flags = 0;
    const void* concept = nullptr;
  };

  // Forgets every place and id.
  void clear();
  bool empty() const { return places_.empty() && ids_.empty(); }

  // The id of the captures `captures` followed by one more, `label` at
  // `position`.
  uint32_t capture_after(uint32_t captures, unsigned label, const void* position);
  // The id of the states `below` with `state` on top.
  uint32_t state_after(uint32_t below, int state);
  // The id of the open gaps `below` with one more on top: the gap of the
  // unordered group `group` that began at `start` and holds `words`.
  uint32_t gap_after(uint32_t below, unsigned group, const void* start, unsigned words);

  // The place's index; `*known` tells whether it was noted before.
  size_t note(const Visit& visit, bool* known);
  // Whether the search from the place has ended, and what came of it.
  bool searched(size_t place) const { return places_[place].searched; }
  const Outcome& outcome(size_t place) const { return places_[place].outcome; }
  void set_outcome(size_t place, const Outcome& outcome);

 private:
  struct VisitHash {
    size_t operator()(const Visit& v) const;
  };
  struct Place {
    bool searched = false;
    Outcome outcome;
  };
  // Ids of lists grown by one item: the list's id, a kind and the item.
  struct Link {
    uint32_t list;
    unsigned item;
    const void* position;
    bool operator==(const Link& o) const {
      return list == o.list && item == o.item && position == o.position;
    }
  };
  struct LinkHash {
    size_t operator()(const Link& l) const;
  };
  uint32_t id_of(const Link& link);

  std::unordered_map<Visit, size_t, VisitHash> index_;
  std::vector<Place> places_;
  std::unordered_map<Link, uint32_t, LinkHash> ids_;
};

}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_SEARCH_MEMO_H_
