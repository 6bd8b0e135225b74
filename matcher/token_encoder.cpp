#include "matcher/token_encoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <utf8.h>

#include "base/normalize.h"
#include "base/same_bytes.h"
#include "base/thread_address.h"

namespace zel {
namespace kavero {
namespace idstrm {

namespace {

// The known inputs of the arcs (over the symbols) this thread encoded with
// last. A slot whose arcs are gone is free: the weak pointer tells that its
// address, if used again, is another object's.
std::shared_ptr<KnownInputs> known_inputs(
    const std::shared_ptr<const EncoderArcs>& arcs, const EncoderSymbols* symbols) {
  struct Slot {
    std::weak_ptr<const EncoderArcs> arcs;
    const EncoderArcs* address = nullptr;
    const EncoderSymbols* symbols = nullptr;
    std::shared_ptr<KnownInputs> known;
  };
  // Few domains run on one thread at a time; the slot used longest ago
  // makes room.
  constexpr size_t kSlots = 4;
  thread_local std::vector<Slot> slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].address != arcs.get() || slots[i].symbols != symbols ||
        slots[i].arcs.expired()) {
      continue;
    }
    std::rotate(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(i),
                slots.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return slots.front().known;
  }
  slots.erase(std::remove_if(slots.begin(), slots.end(),
                             [](const Slot& slot) { return slot.arcs.expired(); }),
              slots.end());
  if (slots.size() >= kSlots) slots.pop_back();
  auto known = std::make_shared<KnownInputs>();
  slots.insert(slots.begin(), Slot{arcs, arcs.get(), symbols, known});
  return known;
}

// Each thread counts from a base of its own, so that a count read on one
// thread is never one another thread reaches: stamps taken of it (the token
// copies of sentences) cannot pass for another thread's. 2^40 encodings per
// thread, 2^24 threads.
std::atomic<uint64_t> next_count_base{1};

thread_local uint64_t encoded_count = 0;

}  // namespace

// The token ids gathered for the sentence an encoder has begun, a bit per
// id below kMaxGatheredId, kept per thread so that no document pays for
// making it anew. One encoder of the thread holds it at a time (between
// its begin_sentence() calls, `held` set); every bit is clear while none
// does.
//
// A token gives the sentence's set its ids here instead of one by one: an
// id entering an ascending array is searched for and moves the ids after
// it, and a domain with many rules gives most tokens of a text several ids.
// Bits are set in any order, a repeat costs nothing, and they are read back
// ascending in one pass when the encoder ends the sentence (the summary
// marks the words that hold any).
class SentenceBits {
 public:
  // Sets the bits of ascending ids, every one below the gathering limit
  // (one or more). The room for the greatest id is made first, so that
  // each id costs two bits set.
  void add_below(const uint32_t* ids, size_t count) {
    added_ += count;
    const size_t last = ids[count - 1] / 64;
    if (last >= words_.size()) grow(last);
    uint64_t* words = words_.data();
    uint64_t* summary = summary_.data();
    for (size_t i = 0; i < count; ++i) {
      const size_t word = ids[i] / 64;
      words[word] |= uint64_t{1} << (ids[i] % 64);
      summary[word / 64] |= uint64_t{1} << (word % 64);
    }
  }
  // Sets the bits of the ids below `limit` of the ascending ids, and calls
  // `other(id)` for each other id, once per distinct id.
  template <typename Other>
  void add_ascending(const uint32_t* ids, size_t count, uint32_t limit, Other other) {
    size_t below = count;
    while (below > 0 && ids[below - 1] >= limit) --below;
    if (below > 0) add_below(ids, below);
    for (size_t i = below; i < count; ++i) {
      if (i == below || ids[i] != ids[i - 1]) other(ids[i]);
    }
  }
  // The ids of the bits set, ascending, each with `flag`, as `count` ids
  // from the returned address, readable until the next take(); clears the
  // bits. The ids are written into room made once for as many as were
  // added since the last take(), a bound on the bits set, and not
  // appended one by one.
  const uint32_t* take(uint32_t flag, size_t* count) {
    if (room_.size() < added_) room_.resize(std::max(added_, 2 * room_.size()));
    added_ = 0;
    uint32_t* out = room_.data();
    size_t n = 0;
    for (size_t s = 0; s < summary_.size(); ++s) {
      for (uint64_t words = summary_[s]; words != 0; words &= words - 1) {
        const size_t word = s * 64 + static_cast<size_t>(__builtin_ctzll(words));
        const auto base = static_cast<uint32_t>(word * 64);
        for (uint64_t bits = words_[word]; bits != 0; bits &= bits - 1) {
          out[n++] = (base + static_cast<uint32_t>(__builtin_ctzll(bits))) | flag;
        }
        words_[word] = 0;
      }
      summary_[s] = 0;
    }
    *count = n;
    return out;
  }

  bool held = false;

 private:
  // Room for the word `word` at least: twice the words, or more.
  void grow(size_t word) {
    words_.resize(std::max(word + 1, 2 * words_.size()), 0);
    summary_.resize((words_.size() + 63) / 64, 0);
  }

  std::vector<uint64_t> words_;
  std::vector<uint64_t> summary_;
  // The ids added since the last take(), and room for take() to write them.
  size_t added_ = 0;
  std::vector<uint32_t> room_;
};

namespace {

SentenceBits& sentence_bits() {
  thread_local SentenceBits bits;
  return bits;
}

// The thread's count, which takes its base when first read.
uint64_t& count() {
  if (encoded_count == 0) encoded_count = next_count_base.fetch_add(1) << 40;
  return encoded_count;
}

}  // namespace

uint64_t tokens_encoded() { return count(); }

TokenEncoder::TokenEncoder(std::shared_ptr<const EncoderArcs> arcs, const EncoderSymbols& symbols)
    : arcs_(std::move(arcs)),
      symbols_(&symbols),
      sorted_(arcs_->sorted()),
      known_(known_inputs(arcs_, symbols_)),
      count_(thread_address(&count())) {}

TokenEncoder::~TokenEncoder() { end_sentence(); }

TokenEncoder::TokenEncoder(const std::shared_ptr<fst::StdVectorFst>& transducer,
                           const EncoderSymbols& symbols, bool sorted)
    : TokenEncoder(std::make_shared<const EncoderArcs>(*transducer, symbols, sorted), symbols) {}

// Writes a key into a buffer whose room is kept from key to key, so that
// writing a field only copies its bytes (the room is never filled first).
// Every token searched has its key written, and most of its texts are a few
// bytes: they are copied byte by byte rather than through a call.
class TokenEncoder::KeyWriter {
 public:
  explicit KeyWriter(KeyBuffer& key)
      : key_(key), at_(key.room.data()), limit_(key.room.data() + key.room.size()) {}
  ~KeyWriter() { key_.size = static_cast<size_t>(at_ - key_.room.data()); }

  void number(uint32_t n) {
    if (limit_ - at_ < static_cast<std::ptrdiff_t>(sizeof n)) grow(sizeof n);
    std::memcpy(at_, &n, sizeof n);
    at_ += sizeof n;
  }
  // With its length first, so that no two sequences of texts give one key.
  void text(std::string_view text) {
    const size_t n = text.size();
    if (static_cast<size_t>(limit_ - at_) < sizeof(uint32_t) + n) grow(sizeof(uint32_t) + n);
    const auto length = static_cast<uint32_t>(n);
    std::memcpy(at_, &length, sizeof length);
    at_ += sizeof length;
    if (n > 16) {
      std::memcpy(at_, text.data(), n);
    } else {
      const char* from = text.data();
      for (size_t i = 0; i < n; ++i) at_[i] = from[i];
    }
    at_ += n;
  }

 private:
  // Makes room for `n` more bytes after those written.
  void grow(size_t n) {
    const size_t written = static_cast<size_t>(at_ - key_.room.data());
    key_.room.resize(std::max({2 * key_.room.size(), written + n, kFirstRoom}));
    at_ = key_.room.data() + written;
    limit_ = key_.room.data() + key_.room.size();
  }

  static constexpr size_t kFirstRoom = 256;
  KeyBuffer& key_;
  char* at_;
  char* limit_;
};

namespace {

// Gives `out` (a KeyWriter or a KeyComparer) everything of the token that
// check() reads: the literal (its text and length), the token's
// properties, and of every reading its stem, part of speech and tag id,
// properties and components; of a component its stem, part of speech and
// tag id (its properties and own components are never read).
// same_plain_key() below reads this layout for the commonest token shape:
// a change here changes it there.
template <typename Out>
void walk_input(const Token& token, Out& out) {
  const auto stem_and_tag = [&out](const MorphData& reading) {
    out.text(reading.stem);
    out.text(reading.pos());
    out.number(reading.pos_id());
  };
  out.text(token.literal);
  out.number(static_cast<uint32_t>(token.properties.size()));
  for (const std::string& text : token.properties) out.text(text);
  out.number(static_cast<uint32_t>(token.readings.size()));
  for (const MorphData& reading : token.readings) {
    stem_and_tag(reading);
    out.number(static_cast<uint32_t>(reading.properties.size()));
    for (const std::string& text : reading.properties) out.text(text);
    out.number(static_cast<uint32_t>(reading.components.size()));
    for (const MorphData& component : reading.components) stem_and_tag(component);
  }
}

}  // namespace

// Compares a key with the one KeyWriter would write, field by field; once
// a field differs the rest is passed over.
class TokenEncoder::KeyComparer {
 public:
  explicit KeyComparer(std::string_view key) : at_(key.data()), end_(key.data() + key.size()) {}

  void number(uint32_t n) {
    if (!same_) return;
    uint32_t held;
    if (end_ - at_ < static_cast<std::ptrdiff_t>(sizeof held)) {
      same_ = false;
      return;
    }
    std::memcpy(&held, at_, sizeof held);
    same_ = held == n;
    at_ += sizeof held;
  }
  // Short texts, most of them, are compared inline rather than through a
  // call.
  void text(std::string_view text) {
    const size_t n = text.size();
    number(static_cast<uint32_t>(n));
    if (!same_) return;
    if (static_cast<size_t>(end_ - at_) < n) {
      same_ = false;
      return;
    }
    const char* held = at_;
    same_ = bytes::same_bytes(held, text.data(), n);
    at_ = held + n;
  }
  // Every field was the same, and the key has no more.
  bool same() const { return same_ && at_ == end_; }

 private:
  const char* at_;
  const char* end_;
  bool same_ = true;
};

void TokenEncoder::input_key(const Token& token, KeyBuffer& key) {
  KeyWriter out(key);
  walk_input(token, out);
}

namespace {

// Whether `key` is the one walk_input() writes for a token without
// properties of its own whose one reading has neither properties nor
// components, the shape of nearly every token: its literal, stem and part
// of speech; its fields are compared where they must lie once the key's
// size is right, without the general comparer's checks field by field.
bool same_plain_key(std::string_view literal, const MorphData& reading, std::string_view key) {
  const std::string_view stem = reading.stem.view();
  const std::string& pos = reading.pos();
  // The numbers: the literal's length, 0 properties, 1 reading, the stem's
  // and the tag's lengths, the tag id, 0 properties, 0 components. With
  // the size right, every field read lies inside the key.
  constexpr size_t kNumbers = 8 * sizeof(uint32_t);
  if (key.size() != kNumbers + literal.size() + stem.size() + pos.size()) return false;
  const char* at = key.data();
  const auto number = [](const char* p) { return bytes::read_word<uint32_t>(p); };
  if (number(at) != literal.size() || !bytes::same_bytes(at + 4, literal.data(), literal.size())) {
    return false;
  }
  at += 4 + literal.size();
  // 0 properties, then 1 reading, compared as one word.
  constexpr uint32_t kPlainCounts[2] = {0, 1};
  if (std::memcmp(at, kPlainCounts, sizeof kPlainCounts) != 0) return false;
  at += 8;
  if (number(at) != stem.size() || !bytes::same_bytes(at + 4, stem.data(), stem.size())) {
    return false;
  }
  at += 4 + stem.size();
  if (number(at) != pos.size() || !bytes::same_bytes(at + 4, pos.data(), pos.size())) return false;
  at += 4 + pos.size();
  return number(at) == reading.pos_id() && number(at + 4) == 0 && number(at + 8) == 0;
}

}  // namespace

bool TokenEncoder::has_input_key(const Token& token, std::string_view key) {
  if (token.properties.empty() && token.readings.size() == 1) {
    const MorphData& reading = token.readings.front();
    if (reading.properties.empty() && reading.components.empty()) {
      return same_plain_key(token.literal, reading, key);
    }
  }
  KeyComparer in(key);
  walk_input(token, in);
  return in.same();
}

uint64_t TokenEncoder::lookup_hash(const Token& token) {
  uint64_t h = KnownInputs::hash(token.literal);
  uint64_t more = token.readings.size();
  if (!token.readings.empty()) more |= static_cast<uint64_t>(token.readings.front().pos_id()) << 32;
  h = (h ^ more) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

void TokenEncoder::prefetch(const Token* next, const Token* after) {
  // Without a start state encode() reads nothing.
  if (!arcs_->has_start()) return;
  current_ = next_;
  current_hash_ = next_hash_;
  next_ = next;
  if (next != nullptr) {
    next_hash_ = next == ahead_ ? ahead_hash_ : lookup_hash(*next);
    known_->prefetch_entry(next_hash_);
  }
  ahead_ = after;
  if (after == nullptr) return;
  ahead_hash_ = lookup_hash(*after);
  known_->prefetch_slot(ahead_hash_);
}

void TokenEncoder::sub_matcher(Input& input) {
  const size_t depth = stack_.size();
  if (depth == 0) return;
  while (stack_.size() >= depth) {
    Entry& top = stack_.back();
    if (top.next == top.end) {
      input = top.input;
      stack_.pop_back();
      continue;
    }
    // Moved past first: check() may push, which moves the entries.
    const EncoderArc& arc = *top.next++;
    check(arc, input);
  }
}

inline void TokenEncoder::give_ids(Sentence& sentence, const uint32_t* ids, size_t count) {
  if (count == 0) return;
  sentence.changed = true;
  // The ids are ascending: each distinct one enters the sentence once, also
  // those emitted before a faulty label stopped the search. In the
  // sentence begun last, ids below kMaxGatheredId are gathered as bits and
  // enter its set when the sentence ends (end_sentence); nearly every token
  // has only such ids, and takes this path, kept free of the other's
  // register saves.
  if (bits_ != nullptr && &sentence == begun_ && ids[count - 1] < kMaxGatheredId) {
    bits_->add_below(ids, count);
    return;
  }
  give_ids_in_turn(sentence, ids, count);
}

__attribute__((noinline)) void TokenEncoder::give_ids_in_turn(Sentence& sentence,
                                                              const uint32_t* ids, size_t count) {
  const bool gathering = bits_ != nullptr && &sentence == begun_;
  const auto insert = [&sentence](uint32_t id) {
    sentence.mutable_ids().insert(id | Sentence::kTokenIdBit);
  };
  SentenceBits& bits = gathering ? *bits_ : sentence_bits();
  bits.add_ascending(ids, count, gathering ? kMaxGatheredId : 0, insert);
}

IdRange TokenEncoder::encode(Token& token, Sentence& sentence) {
  current_token = &token;
  current_sentence = &sentence;
  current_reading = nullptr;
  part_of_speech_mode = false;
  property_counts_ready_ = false;
  decoded_at_ = nullptr;
  token.encodings.clear();
  ++*count_;
  if (!arcs_->has_start()) return IdRange(nullptr, nullptr);
  // Most tokens repeat an input searched before: it is found by comparing
  // the keys held under the token's hash with the token itself, and the
  // token's own key is written only for a search.
  // The hash prefetch() took of the token, unless it was not named there
  // (a caller that encodes tokens without the walk).
  const uint64_t hash = &token == current_ ? current_hash_ : lookup_hash(token);
  KnownInputs::Ids known;
  if (known_->find_if(
          hash, [&token](std::string_view key) { return has_input_key(token, key); }, &known)) {
    // The list was emptied above.
    if (known.count != 0) token.encodings.assign(known.ids, known.ids + known.count);
    // The ids are read from where they were found (see the header).
    give_ids(sentence, known.ids, known.count);
    return IdRange(known.ids, known.ids + known.count);
  }
  input_key(token, key_);
  const std::string_view key = key_.view();
  // At the literal's end: every path must begin with a command.
  const char* begin = token.literal.data();
  const char* end = begin + token.literal.size();
  Input input{begin, end, end};
  // Room for the search's states is made at the first search: an encoder
  // is made per document, and a document whose words are all known
  // searches none.
  if (stack_.capacity() == 0) stack_.reserve(kFirstStackRoom);
  stack_.clear();
  // A new stamp frees every slot of the places; when the stamps come round
  // again, the stamps of the slots are set back first.
  visited_count_ = 0;
  if (++visit_stamp_ == 0) {
    for (VisitedSlot& slot : visited_) slot.stamp = 0;
    visit_stamp_ = 1;
  }
  stack_.push_back(Entry{arcs_->start_begin(), arcs_->start_end(), input});
  try {
    sub_matcher(input);
  } catch (...) {
    // A search that failed is not kept: the next such token fails again.
    give_ids(sentence, token.encodings.begin(), token.encodings.size());
    throw;
  }
  give_ids(sentence, token.encodings.begin(), token.encodings.size());
  known_->add(key, hash, token.encodings.begin(), token.encodings.size());
  return IdRange(token.encodings.begin(), token.encodings.end());
}

void TokenEncoder::begin_sentence(Sentence* sentence) {
  end_sentence();
  current_sentence = sentence;
  begun_ = sentence;
  if (sentence == nullptr) return;
  SentenceBits& bits = sentence_bits();
  // Another encoder of the thread gathers for its sentence: this one gives
  // its ids to the set one by one.
  if (bits.held) return;
  bits.held = true;
  bits_ = thread_address(&bits);
}

void TokenEncoder::end_sentence() {
  if (bits_ == nullptr) return;
  SentenceBits& bits = *bits_;
  bits_ = nullptr;
  bits.held = false;
  size_t count = 0;
  const uint32_t* gathered = bits.take(Sentence::kTokenIdBit, &count);
  // Some may be there already (a document encoded again). The bits are
  // held only for a sentence begun.
  begun_->mutable_ids().insert_ascending(gathered, gathered + count);
}

void TokenEncoder::continue_over(const EncoderArc& arc, std::string_view text) {
  // The entry keeps the input this path had; the nested search ends with
  // its removal.
  const char* begin = text.data();
  Input local{begin, begin + text.size(), begin};
  push(arc, local);
  sub_matcher(local);
}

void TokenEncoder::continue_at_end(const EncoderArc& arc, const Input& input) {
  push(arc, input);
  // The property command goes on at the end of an empty text.
  static const char kNoText[] = "";
  Input local{kNoText, kNoText, kNoText};
  sub_matcher(local);
}

uint32_t TokenEncoder::property_count(uint32_t index) {
  if (!property_counts_ready_) {
    property_counts_ready_ = true;
    property_counts_.clear();
    // The token's own properties count once each, marked by a count of 0
    // while the readings are added.
    for (const std::string& text : current_token->properties) {
      const int i = symbols_->property_index(text);
      if (i >= 0) property_counts_.emplace_back(static_cast<uint32_t>(i), 0);
    }
    const size_t own = property_counts_.size();
    for (const MorphData& reading : current_token->readings) {
      for (const std::string& text : reading.properties) {
        const int i = symbols_->property_index(text);
        if (i < 0) continue;
        bool found = false;
        for (size_t k = 0; k < property_counts_.size(); ++k) {
          if (property_counts_[k].first != static_cast<uint32_t>(i)) continue;
          if (k >= own) ++property_counts_[k].second;
          found = true;
          break;
        }
        if (!found) property_counts_.emplace_back(static_cast<uint32_t>(i), 1);
      }
    }
    for (size_t k = 0; k < own; ++k) property_counts_[k].second = 1;
    std::sort(property_counts_.begin(), property_counts_.end());
  }
  for (const auto& [i, count] : property_counts_) {
    if (i == index) return count;
  }
  return 0;
}

void TokenEncoder::skip_to(uint64_t key) {
  Entry& top = stack_.back();
  top.next = std::lower_bound(top.next, top.end, key,
                              [](const EncoderArc& arc, uint64_t k) { return arc.key < k; });
}

uint32_t TokenEncoder::code_point(const Input& input, const char** after) {
  if (input.current != decoded_at_) {
    const char* at = input.current;
    decoded_ = utf8::next(at, input.end);
    decoded_after_ = at;
    decoded_at_ = input.current;
  }
  *after = decoded_after_;
  return decoded_;
}

uint64_t TokenEncoder::place_hash(const Place& p) {
  uint64_t h = (uint64_t{p.state} << 1) | static_cast<uint64_t>(p.part_of_speech_mode);
  for (const uint64_t word : {reinterpret_cast<uint64_t>(p.text), reinterpret_cast<uint64_t>(p.at),
                              reinterpret_cast<uint64_t>(p.reading)}) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  return h;
}

bool TokenEncoder::first_visit(const EncoderArc& arc, const Input& input, const char* after) {
  // At most half full, so that a probe ends soon at a free slot.
  if (2 * (visited_count_ + 1) > visited_.size()) grow_visited();
  const Place place{arc.target, part_of_speech_mode, input.begin, input.end, after, current_reading};
  const size_t mask = visited_.size() - 1;
  for (size_t i = place_hash(place) & mask;; i = (i + 1) & mask) {
    VisitedSlot& slot = visited_[i];
    if (slot.stamp != visit_stamp_) {
      slot.place = place;
      slot.stamp = visit_stamp_;
      ++visited_count_;
      return true;
    }
    if (slot.place == place) return false;
  }
}

void TokenEncoder::grow_visited() {
  std::vector<VisitedSlot> old(std::max(kFirstVisitedRoom, 2 * visited_.size()));
  old.swap(visited_);
  const size_t mask = visited_.size() - 1;
  for (const VisitedSlot& slot : old) {
    if (slot.stamp != visit_stamp_) continue;
    size_t i = place_hash(slot.place) & mask;
    while (visited_[i].stamp == visit_stamp_) i = (i + 1) & mask;
    visited_[i] = slot;
  }
}

void TokenEncoder::check(const EncoderArc& arc, Input& input) {
  if (arc.faulty) throw std::out_of_range("token encoder: an arc label without a symbol text");
  const bool at_end = input.at_end();
  const char* after = nullptr;
  switch (arc.kind) {
    case EncoderSymbolKind::kNothing:
      return;
    case EncoderSymbolKind::kAny:
      if (at_end) return;
      code_point(input, &after);
      break;
    case EncoderSymbolKind::kClass:
      // The whole code point: cut to 16 bits, a character beyond the first
      // plane would be tested as another one (U+10041 as "A").
      if (at_end || !zel::string::check_character_class(code_point(input, &after),
                                                         symbols_->class_texts()[arc.label])) {
        return;
      }
      break;
    case EncoderSymbolKind::kCharacter: {
      if (at_end) {
        // Every arc left in the state is a character.
        if (sorted_) stack_.back().next = stack_.back().end;
        return;
      }
      const uint32_t c = code_point(input, &after);
      if (c == arc.value) break;
      if (sorted_) {
        // The arcs of `c`, if any, come next; after them none can match.
        if (arc.value < c) {
          skip_to(character_key(c));
        } else {
          stack_.back().next = stack_.back().end;
        }
      }
      return;
    }
    case EncoderSymbolKind::kEmit:
      // The sentence gets the token's ids once its search is done.
      if (at_end || *input.current == '-') current_token->push(arc.value);
      return;
    case EncoderSymbolKind::kLiteral: {
      if (!at_end) return;
      push(arc, input);
      const char* begin = current_token->literal.data();
      input = Input{begin, begin + current_token->literal.size(), begin};
      return;
    }
    case EncoderSymbolKind::kStems:
    case EncoderSymbolKind::kStemsAndComponents:
    case EncoderSymbolKind::kHead: {
      if (!at_end) return;
      // The reading of the text goes back to what it was after each
      // reading, so that arcs tried later on the same path still test the
      // reading this path matched.
      const MorphData* outer = current_reading;
      for (const MorphData& reading : current_token->readings) {
        current_reading = &reading;
        if (arc.kind == EncoderSymbolKind::kHead) {
          const MorphData& head = reading.components.empty() ? reading : reading.components.back();
          continue_over(arc, head.stem);
        } else {
          continue_over(arc, reading.stem);
          if (arc.kind == EncoderSymbolKind::kStemsAndComponents) {
            for (const MorphData& component : reading.components) {
              current_reading = &component;
              continue_over(arc, component.stem);
            }
          }
        }
        current_reading = outer;
      }
      return;
    }
    case EncoderSymbolKind::kPartOfSpeech: {
      if (!at_end) return;
      const bool outer = part_of_speech_mode;
      part_of_speech_mode = true;
      if (current_reading != nullptr) {
        continue_over(arc, current_reading->pos());
      } else {
        for (const MorphData& reading : current_token->readings) {
          continue_over(arc, reading.pos());
        }
      }
      part_of_speech_mode = outer;
      return;
    }
    case EncoderSymbolKind::kProperty: {
      if (!at_end) {
        if (sorted_) skip_to(kFirstCharacterKey);
        return;
      }
      const uint32_t count = property_count(arc.value);
      if (count == 0 && sorted_) {
        // On to the arc of the token's next property, if any.
        auto next = std::upper_bound(property_counts_.begin(), property_counts_.end(),
                                     std::make_pair(arc.value, UINT32_MAX));
        while (next != property_counts_.end() && next->second == 0) ++next;
        skip_to(next == property_counts_.end() ? kFirstCharacterKey : property_key(next->first));
        return;
      }
      for (uint32_t n = count; n > 0; --n) continue_at_end(arc, input);
      return;
    }
    case EncoderSymbolKind::kEndOfPart:
      if (!(at_end || (part_of_speech_mode && *input.current == '-'))) return;
      push(arc, input);
      input.current = input.end;
      return;
    case EncoderSymbolKind::kPartOfSpeechClass:
      if (!at_end) return;
      if (current_reading != nullptr) {
        if ((current_reading->pos_id() >> 16) == arc.value) push(arc, input);
      } else {
        for (const MorphData& reading : current_token->readings) {
          if ((reading.pos_id() >> 16) == arc.value) push(arc, input);
        }
      }
      return;
    case EncoderSymbolKind::kLength: {
      const size_t length = current_token->literal.size();
      if (length >= arc.value && length <= arc.last) push(arc, input);
      return;
    }
  }
  // A character that matched: the target goes on after it, unless a path
  // searched from there already.
  if (!first_visit(arc, input, after)) return;
  push(arc, input);
  input.current = after;
}

void ConceptEncoder::encode(Concept& concept_annotation, Sentence& sentence) const {
  auto found = concept_ids.find(concept_annotation.uri);
  if (found == concept_ids.end()) return;
  concept_annotation.push(found->second);
  sentence.add_id(found->second | Sentence::kConceptIdBit);
}

}  // namespace idstrm
}  // namespace kavero
}  // namespace zel
