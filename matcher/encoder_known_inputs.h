// The token inputs a token encoder has searched, with the ids each gave.
//
// A text repeats its words, and a host sends one document per paragraph:
// the encoder looks every token's input up here (by its input key, see
// TokenEncoder) before it searches. The table is open addressing over one
// array of eight-byte slots (the low half of the hash, and where the
// input's entry lies); an entry holds the input's ids and then its key,
// one after the other in one arena, so that a lookup reads a slot and one
// entry, and an input found takes no memory. Every token of a document is
// looked up, and a lookup costs mostly the memory it reads: the slots of a
// few thousand inputs stay small, and the key compared and the ids taken
// lie side by side.
// It is emptied when it holds kMaxInputs inputs, or kMaxBytes bytes of keys
// or of ids, so its memory stays bounded whatever the text; a key longer
// than that is never stored.

#ifndef KAVERO_MATCHER_ENCODER_KNOWN_INPUTS_H_
#define KAVERO_MATCHER_ENCODER_KNOWN_INPUTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {
namespace kavero {
namespace idstrm {

class KnownInputs {
 public:
  static constexpr size_t kMaxInputs = size_t{1} << 16;
  static constexpr size_t kMaxBytes = size_t{4} << 20;
  // At most this many keys are kept under one hash: a caller that hashes a
  // part of its input (find_if) compares every key under the hash, and a
  // text that repeats one literal with ever other readings must not make
  // each lookup cost more than the last.
  static constexpr size_t kMaxPerHash = 16;

  // The ids of one input: `count` ids from `ids`.
  struct Ids {
    const uint32_t* ids;
    size_t count;
  };

  KnownInputs();

  // The hash find() and add() take for a key.
  static uint64_t hash(std::string_view key);

  // Whether the key is held; if so, sets `ids` to its ids, valid until the
  // next add() or clear().
  bool find(std::string_view key, uint64_t hash, Ids* ids) const;
  // The same for the first key held under `hash` for which `same(key)`
  // answers true: a caller whose input is not written as a key yet hashes
  // a part of it, and compares the keys held under that hash with the
  // input itself. Keys added under such a hash are found by find() as well.
  template <typename Same>
  bool find_if(uint64_t hash, Same same, Ids* ids) const {
    const size_t mask = slots_.size() - 1;
    const auto wanted = static_cast<uint32_t>(hash);
    for (size_t i = home(hash);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.at == kEmpty) break;
      if (slot.hash == wanted && same(key_of(slot.at))) {
        *ids = ids_of(slot.at);
        return true;
      }
    }
    *ids = Ids{nullptr, 0};
    return false;
  }
  // Stores the ids of a key not held yet (emptying the table first when it
  // is full), unless kMaxPerHash keys are held under the hash.
  void add(std::string_view key, uint64_t hash, const uint32_t* ids, size_t count);

  // Starts loading the slot a lookup under `hash` reads first. The
  // encoder asks this two tokens ahead and prefetch_entry() one token
  // ahead, so that a lookup finds its slot and its entry loaded: the
  // lookups of a document's tokens go to places no pattern predicts, and
  // each would otherwise wait for two loads in turn.
  void prefetch_slot(uint64_t hash) const {
    __builtin_prefetch(slots_.data() + home(hash));
  }
  // Starts loading the entry of the first slot under `hash`, if it holds
  // one; reads that slot.
  void prefetch_entry(uint64_t hash) const {
    const Slot& slot = slots_[home(hash)];
    if (slot.at != kEmpty) __builtin_prefetch(entries_.data() + slot.at);
  }

  size_t size() const { return size_; }
  void clear();

 private:
  // The slot a search under `hash` looks at first.
  size_t home(uint64_t hash) const { return hash & (slots_.size() - 1); }
  // A slot: the low half of the hash (keys whose hashes differ only in
  // the high half are compared as well, and told apart by their bytes;
  // the table's size never needs more bits to place a key), and where the
  // entry begins in `entries_`.
  struct Slot {
    uint32_t hash;
    uint32_t at;  // kEmpty for a free slot
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // An entry, in words of `entries_`: the key's size in bytes, the number
  // of ids, the ids, then the key's bytes, the last word filled up.
  static constexpr size_t kEntryHead = 2;

  std::string_view key_of(uint32_t at) const {
    const uint32_t* entry = entries_.data() + at;
    return std::string_view(reinterpret_cast<const char*>(entry + kEntryHead + entry[1]),
                            entry[0]);
  }
  Ids ids_of(uint32_t at) const {
    const uint32_t* entry = entries_.data() + at;
    return Ids{entry + kEntryHead, entry[1]};
  }

  // The slot of the key, or the free slot where it would go; counts in
  // `same_hash` (when given) the other keys under the hash passed on the
  // way.
  size_t probe(std::string_view key, uint64_t hash, size_t* same_hash = nullptr) const;
  void grow();

  std::vector<Slot> slots_;
  std::vector<uint32_t> entries_;
  // The bytes of the keys and the number of the ids held, for the bounds.
  size_t key_bytes_ = 0;
  size_t id_count_ = 0;
  size_t size_ = 0;
};

}  // namespace idstrm
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_ENCODER_KNOWN_INPUTS_H_
