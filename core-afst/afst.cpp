/*
 * Turns a transducer into flat, read-only lookup data in one pass at construction. Symbol texts
 * are copied into lists by id and classified once, and final weights shrink to one bit per state.
 * The states reachable from the start are then ordered, given consecutive arc ranges, and their
 * arcs are written out in that order with label and target facts folded in. Networks within the
 * plain limit also get a single block holding spans, final bits and arcs. The steps build on each
 * other: spans need the order, and arcs need spans, labels and final bits.
 */
#include "core-afst/afst.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <utf8.h>

namespace zel {
namespace afst {

// Flags accumulate, so "#end1" gets kControl, kEndControl and kShort and still keeps '#' as its
// first character. Empty text returns early because there is nothing to decode.
InputLabel InputLabel::classify(const std::string& text) {
  InputLabel label;
  if (text.empty()) {
    label.flags = kEmpty;
    return label;
  }
  if (text == "eps" || text == "EPS") label.flags |= kEpsilon;
  if (text == "??") label.flags |= kAny;
  // At 4 bytes ":ab:" is still an ordinary label; ":abc:" with 5 is a class.
  if (text.size() > 4 && text.front() == ':' && text.back() == ':') label.flags |= kClass;
  if (text.size() > 4 && text.front() == '#') {
    label.flags |= kControl;
    if (text.compare(0, 4, "#end") == 0) label.flags |= kEndControl;
  }
  if (text.size() <= 5) label.flags |= kShort;
  // A bad first character is not an error of the network: it becomes one
  // only when a walk compares the label with an input character, and the
  // matcher then decodes the text again to raise the UTF-8 error there.
  try {
    auto it = text.begin();
    label.first = utf8::next(it, text.end());
  } catch (const utf8::exception&) {
    label.flags |= kBadFirst;
  }
  // Must follow the decoding, which has just stored the colon; otherwise a walk could match a
  // class label against a literal ':'.
  if (label.flags & kClass) label.first = kNoCharacter;
  return label;
}

// Matching is exact and case-sensitive: unlike on the input side, "EPS" is ordinary text here.
OutputLabel classify_output(const std::string& text) {
  if (text.empty() || text == "eps") return OutputLabel::kNothing;
  if (text == "input") return OutputLabel::kInput;
  if (text == "in") return OutputLabel::kIn;
  return OutputLabel::kText;
}

namespace {

// Covers ids 0 to count - 1 only. In a table with ids 0, 1 and 5, the list has three entries and
// id 5 falls beyond it, which the arc flags later record.
std::vector<std::string> symbol_texts(const fst::SymbolTable& table) {
  const int64_t count = static_cast<int64_t>(table.NumSymbols());
  std::vector<std::string> texts;
  texts.reserve(count);
  for (int64_t id = 0; id < count; ++id) texts.push_back(table.Find(id));
  return texts;
}

}  // namespace

AFst::AFst(std::shared_ptr<Transducer> transducer) : transducer_(std::move(transducer)) {
  if (!transducer_) throw std::invalid_argument("lexicon network without a transducer");
  const fst::SymbolTable* in = transducer_->InputSymbols();
  const fst::SymbolTable* out = transducer_->OutputSymbols();
  if (in == nullptr) throw std::invalid_argument("lexicon network without input symbols");
  if (out == nullptr) throw std::invalid_argument("lexicon network without output symbols");
  input_symbols_ = symbol_texts(*in);
  output_symbols_ = symbol_texts(*out);

  input_labels_.reserve(input_symbols_.size());
  for (const auto& text : input_symbols_) input_labels_.push_back(InputLabel::classify(text));
  output_labels_.reserve(output_symbols_.size());
  for (const auto& text : output_symbols_) output_labels_.push_back(classify_output(text));

  const int states = transducer_->NumStates();
  final_states_.reserve(states);
  for (fst::StateIterator<Transducer> it(*transducer_); !it.Done(); it.Next()) {
    final_states_.push_back(transducer_->Final(it.Value()) != fst::TropicalWeight::Zero());
  }

  start_ = transducer_->Start();
  // Without a start state the label lists and final bits are filled, but the arc array, start span
  // and plain network stay empty.
  if (start_ == fst::kNoStateId) return;
  if (start_ < 0 || start_ >= states) {
    throw std::invalid_argument("lexicon network whose start state " + std::to_string(start_) +
                                " is not one of its " + std::to_string(states) + " states");
  }

  // Depth-first order from the start state; a state's first target comes
  // right after it.
  std::vector<int> order;
  // States are marked when pushed, not when popped, so each enters the order at most once even
  // with cycles or several arcs to the same target.
  std::vector<bool> seen(states, false);
  std::vector<int> pending{start_};
  seen[start_] = true;
  while (!pending.empty()) {
    const int state = pending.back();
    pending.pop_back();
    order.push_back(state);
    const std::size_t mark = pending.size();
    for (fst::ArcIterator<Transducer> it(*transducer_, state); !it.Done(); it.Next()) {
      const int target = it.Value().nextstate;
      // Transducers read from files are checked when they are read
      // (transducer_file.h); this guards the arrays against any other.
      if (target < 0 || target >= states) {
        throw std::invalid_argument("lexicon network with an arc of state " +
                                    std::to_string(state) + " to state " + std::to_string(target) +
                                    " of " + std::to_string(states) + " states");
      }
      if (!seen[target]) {
        seen[target] = true;
        pending.push_back(target);
      }
    }
    // The stack pops from the back, so targets pushed as 3, 5, 7 are turned into 7, 5, 3 and state
    // 3 is visited next.
    std::reverse(pending.begin() + mark, pending.end());
  }

  // All spans are fixed before any arc is copied, because an arc may lead to a state laid out
  // later. Unreachable states keep the empty span.
  std::vector<ArcSpan> spans(states);
  uint32_t offset = 0;
  for (int state : order) {
    const auto count = static_cast<uint32_t>(transducer_->NumArcs(state));
    spans[state] = ArcSpan{offset, offset + count};
    offset += count;
  }
  start_arcs_ = spans[start_];
  arcs_.reserve(offset);
  const bool plain = offset <= kPlainArcsLimit;
  // The plain block: the spans (a word each), the final bits, the arcs
  // (two words each); the words keep every part aligned.
  static_assert(sizeof(ArcSpan) == sizeof(uint64_t) && sizeof(fst::StdArc) == 2 * sizeof(uint64_t),
                "the plain block's layout");
  // Rounds up to whole words: 70 states need 2 words of bits, so their arcs begin at word 72.
  const size_t final_words = (static_cast<size_t>(states) + 63) / 64;
  const size_t arcs_at = static_cast<size_t>(states) + final_words;
  fst::StdArc* plain_arcs = nullptr;
  if (plain) {
    // Sized once and zeroed: the final bits are only ever set, and plain_ keeps pointers into this
    // storage, so it must not be resized afterwards.
    plain_block_.assign(arcs_at + 2 * static_cast<size_t>(offset), 0);
    plain_arcs = reinterpret_cast<fst::StdArc*>(plain_block_.data() + arcs_at);
  }
  size_t plain_count = 0;
  for (int state : order) {
    for (fst::ArcIterator<Transducer> it(*transducer_, state); !it.Done(); it.Next()) {
      const fst::StdArc& arc = it.Value();
      if (plain) new (plain_arcs + plain_count++) fst::StdArc(arc);
      LookupArc entry{};
      entry.input = arc.ilabel;
      entry.output = arc.olabel;
      entry.target = arc.nextstate;
      // Indexing by target is in range because the traversal has already checked every arc of each
      // state in the order.
      entry.target_arcs = spans[arc.nextstate];
      if (arc.ilabel >= 0 && static_cast<std::size_t>(arc.ilabel) < input_labels_.size()) {
        entry.first = input_labels_[arc.ilabel].first;
        entry.input_flags = input_labels_[arc.ilabel].flags;
      } else {
        entry.flags |= LookupArc::kInputBeyondList;
      }
      if (arc.olabel < 0 || static_cast<std::size_t>(arc.olabel) >= output_labels_.size()) {
        entry.flags |= LookupArc::kOutputBeyondList;
      }
      if (final_states_[arc.nextstate]) entry.flags |= LookupArc::kTargetFinal;
      arcs_.push_back(entry);
    }
  }
  if (!plain) return;
  auto* plain_spans = reinterpret_cast<ArcSpan*>(plain_block_.data());
  for (int state = 0; state < states; ++state) new (plain_spans + state) ArcSpan(spans[state]);
  // Each span fills one word, so the bits start at word number states. State 70 is bit 6 of the
  // second word.
  uint64_t* finals = plain_block_.data() + states;
  for (int state = 0; state < states; ++state) {
    if (final_states_[state]) finals[state / 64] |= uint64_t{1} << (state % 64);
  }
  plain_ = PlainNetwork{start_, static_cast<uint32_t>(states), plain_spans, finals, plain_arcs};
}

}  // namespace afst
}  // namespace zel
