#include "core-afst/word_lookup.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <utf8.h>

#include "base/normalize.h"
#include "base/thread_address.h"

namespace zel {
namespace afst {

namespace {

const AFst& checked(const std::shared_ptr<AFst>& network) {
  if (!network) throw std::invalid_argument("word lookup without a lexicon network");
  return *network;
}

// States with at least this many arcs are indexed for the range walk.
constexpr uint32_t kMinIndexedArcs = 8;

// A plain arc of an indexed state.
struct PlainArc {
  uint32_t first;  // the label's first character
  uint32_t arc;    // the arc's place in the network's arc array
};

// An indexed state's arcs.
struct IndexedState {
  uint32_t plain_begin, plain_end;  // its plain arcs, by (first, place)
  uint32_t other_begin, other_end;  // its other arcs, in stored order
};

}  // namespace

// The range walk tries a state's arcs in their stored order, and most arcs of
// a state with many arcs are plain: a short label that consumes exactly the
// character it begins with. At a given position only the plain arcs for the
// character there can do anything, so for such states the walk visits those
// (found by binary search) and the state's other arcs, merged back into the
// stored order; the arcs it passes over are still charged to the walk's
// budget, one step each, so that the walk finds and stops exactly as a walk
// over every arc would.
struct WordLookup::ArcIndex {
  explicit ArcIndex(const AFst& network) {
    const std::vector<LookupArc>& arcs = network.arcs();
    state_at.assign(arcs.size(), -1);
    auto add = [&](ArcSpan span) {
      if (span.end - span.begin < kMinIndexedArcs || state_at[span.begin] >= 0) return;
      IndexedState state;
      state.plain_begin = static_cast<uint32_t>(plain.size());
      state.other_begin = static_cast<uint32_t>(other.size());
      for (uint32_t i = span.begin; i < span.end; ++i) {
        const LookupArc& arc = arcs[i];
        const bool is_plain = arc.input_flags == InputLabel::kShort &&
                              !(arc.flags & LookupArc::kInputBeyondList);
        if (is_plain) {
          plain.push_back({arc.first, i});
        } else {
          other.push_back(i);
        }
      }
      state.plain_end = static_cast<uint32_t>(plain.size());
      state.other_end = static_cast<uint32_t>(other.size());
      std::sort(plain.begin() + state.plain_begin, plain.end(),
                [](const PlainArc& a, const PlainArc& b) {
                  return a.first != b.first ? a.first < b.first : a.arc < b.arc;
                });
      state_at[span.begin] = static_cast<int32_t>(states.size());
      states.push_back(state);
    };
    if (network.start() != fst::kNoStateId) add(network.start_arcs());
    for (const LookupArc& arc : arcs) add(arc.target_arcs);
  }

  // The index entry of the state whose arcs are `span`, or -1.
  int32_t find(ArcSpan span) const {
    return span.end - span.begin < kMinIndexedArcs ? -1 : state_at[span.begin];
  }

  std::vector<int32_t> state_at;  // by the place of a state's first arc
  std::vector<IndexedState> states;
  std::vector<PlainArc> plain;
  std::vector<uint32_t> other;
};

namespace {

// One entry of the range walk's stack.
struct RangeEntry {
  const LookupArc* next;  // the first arc not yet tried or passed over
  const LookupArc* end;
  const char* position;
  int64_t output;
  int32_t indexed;   // the state's index entry, or -1: every arc is tried
  bool prepared;     // for an indexed state: the ranges below are set
  const PlainArc* plain;
  const PlainArc* plain_end;
  const uint32_t* other;
  const uint32_t* other_end;
};

using RangeStack = std::vector<RangeEntry>;

// The largest walk stack a thread keeps between range walks.
constexpr std::size_t kKeptStackEntries = 1024;

}  // namespace

WordLookup::WordLookup(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> converter)
    : network_(std::move(network)),
      converter_(std::move(converter)),
      matcher_(checked(network_)) {}

WordLookup::WordLookup(std::shared_ptr<fst::VectorFst<fst::StdArc>> transducer,
                       std::shared_ptr<ILookupConverter> converter)
    : WordLookup(std::make_shared<AFst>(std::move(transducer)), std::move(converter)) {}

WordLookup::~WordLookup() = default;

int32_t WordLookup::type() const { return 1; }

std::vector<std::string> WordLookup::up(const std::string& word) {
  if (converter_) {
    matcher_.match((*converter_)(word));
  } else {
    matcher_.match(word);
  }
  return std::move(matcher_.results());
}

std::vector<std::pair<int32_t, std::string>> WordLookup::up(const char* begin, const char* end,
                                                            end_on_space) {
  EndOffsetResultCollector::Results results;
  const Utf8Input input(begin, end);
  // A domain's lexicon pass calls this at every token of every document, and
  // the lookup is shared by every thread that runs the domain: the walk
  // stack is kept per thread, so that its storage is allocated once and not
  // on every call. It is cleared before the walk, also after a walk that an
  // exception abandoned.
  //
  // The stack is reached through a reference taken once: in the shared
  // library, each use of a thread-local variable by name may cost a call
  // that finds the thread's copy, and the walk uses it at every step.
  thread_local RangeStack thread_stack;
  RangeStack& stack = *thread_address(&thread_stack);
  stack.clear();
  EndOffsetResultCollector collector(&results);
  const DefauldSymbolTraits labels(*network_);
  const ArcIndex* made = index_made_.load(std::memory_order_acquire);
  if (made == nullptr) {
    std::call_once(index_once_, [this] {
      index_ = std::make_unique<ArcIndex>(*network_);
      index_made_.store(index_.get(), std::memory_order_release);
    });
    made = index_.get();
  }
  const ArcIndex& index = *made;

  // The walk of lookup_matcher.h with the transducer rules and ends before a
  // space, stepping over the arcs of indexed states that cannot match.
  if (network_->start() != fst::kNoStateId) {
    const LookupArc* arcs = network_->arcs().data();
    auto push = [&](ArcSpan span, const char* at, int64_t output) {
      stack.push_back({arcs + span.begin, arcs + span.end, at, output, index.find(span), false,
                       nullptr, nullptr, nullptr, nullptr});
    };
    push(network_->start_arcs(), input.begin(), kNoOutput);

    // The character at the top entry's position, decoded once per position.
    bool decoded = false;
    const char* decoded_at = nullptr;
    const char* after = nullptr;
    uint32_t c = 0;

    uint64_t iterations = 0;
    while (!stack.empty()) {
      RangeEntry& top = stack.back();
      const LookupArc* chosen;
      if (top.indexed >= 0) {
        if (!top.prepared) {
          const IndexedState& state = index.states[top.indexed];
          const PlainArc* plain = index.plain.data() + state.plain_begin;
          const PlainArc* plain_end = index.plain.data() + state.plain_end;
          top.other = index.other.data() + state.other_begin;
          top.other_end = index.other.data() + state.other_end;
          top.prepared = true;
          if (input.at_end(top.position)) {
            plain = plain_end;
          } else {
            const char* next = top.position;
            bool good = true;
            uint32_t here = 0;
            try {
              here = input.read(top.position, &next);
            } catch (const std::exception&) {
              // Bad UTF-8: every arc is tried, and the first one that reads
              // the character raises the error where a full walk would.
              good = false;
            }
            if (good) {
              auto by_first = [](const PlainArc& a, uint32_t first) {
                return a.first < first;
              };
              plain = std::lower_bound(plain, plain_end, here, by_first);
              const PlainArc* last = plain;
              while (last != plain_end && last->first == here) ++last;
              plain_end = last;
            } else {
              top.indexed = -1;
            }
          }
          top.plain = plain;
          top.plain_end = plain_end;
        }
      }
      if (top.indexed >= 0) {
        // The next arc that may match, in stored order.
        const LookupArc* candidate = top.end;
        bool from_plain = false;
        if (top.other != top.other_end) candidate = arcs + *top.other;
        if (top.plain != top.plain_end && arcs + top.plain->arc < candidate) {
          candidate = arcs + top.plain->arc;
          from_plain = true;
        }
        // The arcs passed over, one step each.
        iterations += static_cast<uint64_t>(candidate - top.next);
        top.next = candidate;
        if (++iterations > kTransducerWalkBudget) break;
        if (candidate == top.end) {
          stack.pop_back();
          continue;
        }
        if (from_plain) {
          ++top.plain;
        } else {
          ++top.other;
        }
        ++top.next;
        chosen = candidate;
      } else {
        if (++iterations > kTransducerWalkBudget) break;
        if (top.next == top.end) {
          stack.pop_back();
          continue;
        }
        chosen = top.next++;
      }
      const LookupArc& arc = *chosen;
      const char* const at = top.position;
      // `top` is not used below: a push may move the stack.
      const InputLabel label = labels.input(arc);
      if (label.flags & InputLabel::kEmpty) continue;
      const bool final = arc.flags & LookupArc::kTargetFinal;

      if (label.flags & InputLabel::kEpsilon) {
        if (final && SpaceEndPolicy::allows(input, at)) {
          collector.add(input, at, labels, stack, arc.output);
          if (collector.full()) break;
        }
        push(arc.target_arcs, at, arc.output);
        continue;
      }

      if (!input.at_end(at)) {
        if (!decoded || decoded_at != at) {
          c = input.read(at, &after);
          decoded_at = at;
          decoded = true;
        }
        if (label.flags & InputLabel::kBadFirst) {
          // Raises the label's UTF-8 error.
          const std::string& text = labels.input_text(arc.input);
          auto it = text.begin();
          utf8::next(it, text.end());
        }
        const bool consumes = (label.first == c && (label.flags & InputLabel::kShort)) ||
                              ((label.flags & InputLabel::kAny) && c != 0x20) ||
                              ((label.flags & InputLabel::kClass) &&
                               zel::string::check_character_class(c, labels.input_text(arc.input)));
        if (consumes) {
          const char* const next = after;
          if (final && SpaceEndPolicy::allows(input, next)) {
            collector.add(input, next, labels, stack, arc.output);
            if (collector.full()) break;
          }
          push(arc.target_arcs, next, arc.output);
          continue;
        }
      }

      if (label.flags & InputLabel::kControl) {
        if (!final) {
          push(arc.target_arcs, at, arc.output);
        } else if ((label.flags & InputLabel::kEndControl) && SpaceEndPolicy::allows(input, at)) {
          collector.add(input, at, labels, stack, arc.output);
          if (collector.full()) break;
        }
      }
    }
  }
  stack.clear();
  // A walk through an unusually deep path does not keep its stack for the
  // rest of the thread's life.
  if (stack.capacity() > kKeptStackEntries) RangeStack().swap(stack);
  return results;
}

}  // namespace afst
}  // namespace zel
