#include "core-afst/failed_walk_table.h"

#include <algorithm>
#include <cstring>

namespace zel {
namespace afst {

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

uint64_t mix(uint64_t h, uint64_t word) {
  h ^= word;
  h *= kMultiplier;
  return h ^ (h >> 29);
}

}  // namespace

uint64_t FailedWalkTable::hash(std::string_view key) {
  // Keys are short (a few dozen bytes), so one chain of 8-byte words is
  // quicker than lanes; the last mix spreads the high bits into the low
  // ones, which pick the slot.
  uint64_t h = key.size() * kMultiplier;
  const char* p = key.data();
  std::size_t left = key.size();
  for (; left >= 8; left -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMultiplier;
  }
  if (left > 0) {
    // The last bytes: as the key's last 8 bytes when it has that many (the
    // size is hashed, so the overlap loses nothing), else byte by byte;
    // both without a round trip through memory, which would stall.
    uint64_t word = 0;
    if (key.size() >= 8) {
      std::memcpy(&word, key.data() + key.size() - 8, 8);
    } else {
      for (std::size_t i = 0; i < left; ++i) {
        word |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
      }
    }
    h = (h ^ word) * kMultiplier;
  }
  return mix(h, h >> 32);
}

bool FailedWalkTable::same_key(const Record& record, std::string_view key) const {
  if (record.key_size != key.size()) return false;
  // Keys are a few dozen bytes: compared 8 bytes at a time in line, which
  // is quicker than a call for so few.
  const char* a = bytes_.data() + record.key_at;
  const char* b = key.data();
  std::size_t left = key.size();
  for (; left >= 8; left -= 8, a += 8, b += 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; left > 0; --left, ++a, ++b) {
    if (*a != *b) return false;
  }
  return true;
}

bool FailedWalkTable::find(std::string_view key, uint64_t* key_hash, std::string_view* tried,
                           bool* cleared) {
  if (last_found_ == 0 || !same_key(records_[last_found_ - 1], key)) {
    *key_hash = hash(key);
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = *key_hash & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) return false;
      const Record& record = records_[slot - 1];
      if (record.hash == *key_hash && same_key(record, key)) {
        last_found_ = slot;
        break;
      }
    }
  }
  const Record& record = records_[last_found_ - 1];
  *key_hash = record.hash;
  *tried = std::string_view(bytes_.data() + record.tried_at, record.tried_size);
  *cleared = record.cleared;
  return true;
}

void FailedWalkTable::insert(std::string_view key, uint64_t key_hash, std::string_view tried,
                             bool cleared) {
  if (!slots_.empty()) {
    // A walk stored again replaces what was stored.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key_hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
      Record& record = records_[slots_[i] - 1];
      if (record.hash != key_hash || !same_key(record, key)) continue;
      record.tried_at = append(tried);
      record.tried_size = static_cast<uint32_t>(tried.size());
      record.cleared = cleared;
      return;
    }
  }
  if ((records_.size() + 1) * 2 > slots_.size()) grow();
  Record record;
  record.hash = key_hash;
  record.key_at = append(key);
  record.key_size = static_cast<uint32_t>(key.size());
  record.tried_at = append(tried);
  record.tried_size = static_cast<uint32_t>(tried.size());
  record.cleared = cleared;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = key_hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  record.slot = static_cast<uint32_t>(i);
  records_.push_back(record);
  slots_[i] = static_cast<uint32_t>(records_.size());
}

uint32_t FailedWalkTable::append(std::string_view bytes) {
  if (bytes_.size() - used_ < bytes.size()) {
    bytes_.resize(std::max({bytes_.size() * 2, used_ + bytes.size(), std::size_t{4096}}));
  }
  const auto at = static_cast<uint32_t>(used_);
  if (!bytes.empty()) std::memcpy(bytes_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return at;
}

void FailedWalkTable::grow() {
  const std::size_t size = std::max<std::size_t>(64, slots_.size() * 2);
  slots_.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t r = 0; r < records_.size(); ++r) {
    std::size_t i = records_[r].hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(r + 1);
    records_[r].slot = static_cast<uint32_t>(i);
  }
}

void FailedWalkTable::clear() {
  last_found_ = 0;
  if (records_.empty()) return;
  for (const Record& record : records_) slots_[record.slot] = 0;
  records_.clear();
  used_ = 0;
}

}  // namespace afst
}  // namespace zel
