#include "matcher/encoder_known_inputs.h"

#include <cstring>

namespace zel {
namespace kavero {
namespace idstrm {

namespace {

constexpr size_t kFirstSlots = 1024;

}  // namespace

KnownInputs::KnownInputs() : slots_(kFirstSlots, Slot{0, kEmpty}) {}

uint64_t KnownInputs::hash(std::string_view key) {
  // Eight bytes at a time, each word mixed in by a multiplication: every
  // token of a document is hashed, and a general-purpose string hash costs
  // several times as much. The last mix brings high bits down, as probe()
  // reads the low ones.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  const char* p = key.data();
  size_t n = key.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  // The last 0 to 7 bytes in two loads that may overlap (or three single
  // bytes), not a copy of a length known only here: the length is mixed
  // in already, so no two texts of one length read alike.
  uint64_t tail = 0;
  if (n >= 4) {
    uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    tail = static_cast<uint64_t>(high) << 32 | low;
  } else if (n > 0) {
    tail = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
           static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
           static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

size_t KnownInputs::probe(std::string_view key, uint64_t hash, size_t* same_hash) const {
  const size_t mask = slots_.size() - 1;
  const auto wanted = static_cast<uint32_t>(hash);
  for (size_t i = home(hash);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.at == kEmpty) return i;
    if (slot.hash != wanted) continue;
    if (key_of(slot.at) == key) return i;
    if (same_hash != nullptr) ++*same_hash;
  }
}

bool KnownInputs::find(std::string_view key, uint64_t hash, Ids* ids) const {
  const Slot& slot = slots_[probe(key, hash)];
  if (slot.at == kEmpty) {
    *ids = Ids{nullptr, 0};
    return false;
  }
  *ids = ids_of(slot.at);
  return true;
}

void KnownInputs::add(std::string_view key, uint64_t hash, const uint32_t* ids, size_t count) {
  if (key.size() > kMaxBytes || count * sizeof(uint32_t) > kMaxBytes) return;
  if (size_ >= kMaxInputs || key_bytes_ + key.size() > kMaxBytes ||
      (id_count_ + count) * sizeof(uint32_t) > kMaxBytes) {
    clear();
  }
  // At most half the slots used: probes stay short.
  if (2 * (size_ + 1) > slots_.size()) grow();
  size_t same_hash = 0;
  Slot& slot = slots_[probe(key, hash, &same_hash)];
  if (slot.at != kEmpty || same_hash >= kMaxPerHash) return;
  const size_t at = entries_.size();
  const size_t key_words = (key.size() + sizeof(uint32_t) - 1) / sizeof(uint32_t);
  entries_.resize(at + kEntryHead + count + key_words, 0);
  uint32_t* entry = entries_.data() + at;
  entry[0] = static_cast<uint32_t>(key.size());
  entry[1] = static_cast<uint32_t>(count);
  if (count > 0) std::memcpy(entry + kEntryHead, ids, count * sizeof(uint32_t));
  if (!key.empty()) std::memcpy(entry + kEntryHead + count, key.data(), key.size());
  slot = Slot{static_cast<uint32_t>(hash), static_cast<uint32_t>(at)};
  key_bytes_ += key.size();
  id_count_ += count;
  ++size_;
}

void KnownInputs::grow() {
  // The low half of the hash a slot keeps places it in any table this
  // size can reach (twice kMaxInputs slots at most).
  static_assert(2 * kMaxInputs <= (size_t{1} << 32), "slots placed by 32 bits of the hash");
  std::vector<Slot> old(2 * slots_.size(), Slot{0, kEmpty});
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.at == kEmpty) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].at != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void KnownInputs::clear() {
  slots_.assign(kFirstSlots, Slot{0, kEmpty});
  entries_.clear();
  key_bytes_ = 0;
  id_count_ = 0;
  size_ = 0;
}

}  // namespace idstrm
}  // namespace kavero
}  // namespace zel
