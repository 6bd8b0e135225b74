/*
 * Caches compiled patterns, including those that failed to compile, behind one mutex. Reported
 * patterns stay in own_; others live in two generations, newer_ and older_, and are dropped unless
 * asked for again. A pattern sits in at most one of the three maps. Compiling happens outside the
 * lock, so get and report both look again before they store.
 */
#include "base/pattern_cache.h"

#include <exception>
#include <utility>

#include "base/rule_pattern.h"

namespace zel {
namespace kav {

PatternCache::PatternCache(std::size_t recent) : recent_(recent) {}
PatternCache::~PatternCache() = default;

std::unique_ptr<PatternCache::Stored> PatternCache::compile(std::string_view pattern) {
  auto stored = std::make_unique<Stored>();
  stored->pattern.assign(pattern.data(), pattern.size());
  try {
    stored->entry.regex = rule_regex(stored->pattern);
  } catch (const std::exception& e) {
    // The failure is stored as an entry, so a bad pattern is not compiled again while it is held.
    stored->entry.error = e.what();
  }
  return stored;
}

PatternCache::Stored* PatternCache::find(std::string_view pattern) {
  const auto own = own_.find(pattern);
  if (own != own_.end()) return own->second.get();
  const auto newer = newer_.find(pattern);
  if (newer != newer_.end()) return newer->second.get();
  const auto older = older_.find(pattern);
  if (older == older_.end()) return nullptr;
  // Taken out before make_room, which may discard the rest of older_.
  std::unique_ptr<Stored> moved = std::move(older->second);
  older_.erase(older);
  make_room();
  Stored* found = moved.get();
  newer_.emplace(found->pattern, std::move(moved));
  return found;
}

std::unique_ptr<PatternCache::Stored> PatternCache::take_recent(std::string_view pattern) {
  for (Map* generation : {&newer_, &older_}) {
    const auto found = generation->find(pattern);
    if (found == generation->end()) continue;
    std::unique_ptr<Stored> taken = std::move(found->second);
    generation->erase(found);
    return taken;
  }
  return nullptr;
}

PatternCache::Stored* PatternCache::keep(std::string_view pattern) {
  const auto own = own_.find(pattern);
  if (own != own_.end()) return own->second.get();
  std::unique_ptr<Stored> taken = take_recent(pattern);
  if (!taken) return nullptr;
  Stored* kept = taken.get();
  own_.emplace(kept->pattern, std::move(taken));
  return kept;
}

bool PatternCache::mark(Entry& entry) {
  if (entry.compiled()) return false;
  entry.reported = true;
  return true;
}

// With recent_ = 2, asking for a, b, c leaves a and b in older_ and c in newer_. Asking for a
// again moves it to newer_; then d pushes c and a into older_, and b is dropped.
void PatternCache::make_room() {
  if (newer_.size() < recent_) return;
  older_ = std::move(newer_);
  newer_ = Map();
}

PatternCache::Entry PatternCache::get(std::string_view pattern) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry is copied while the lock is held, since another thread may drop the stored one
    // afterwards.
    if (const Stored* found = find(pattern)) return found->entry;
  }
  // Compiled outside the lock: another thread may compile the same text
  // meanwhile, and the first entry stored is kept.
  std::unique_ptr<Stored> stored = compile(pattern);
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Stored* found = find(pattern)) return found->entry;
  const Entry entry = stored->entry;
  if (recent_ == 0) return entry;
  make_room();
  const std::string_view key = stored->pattern;
  newer_.emplace(key, std::move(stored));
  return entry;
}

bool PatternCache::report(std::string_view pattern) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Stored* kept = keep(pattern)) return mark(kept->entry);
  }
  std::unique_ptr<Stored> stored = compile(pattern);
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have asked for the pattern meanwhile: its entry stays.
  if (Stored* kept = keep(pattern)) return mark(kept->entry);
  // Moving the pointer leaves the object where it is, so this reference stays valid.
  Stored& kept = *stored;
  own_.emplace(kept.pattern, std::move(stored));
  return mark(kept.entry);
}

bool PatternCache::reported(std::string_view pattern) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Unlike find, this lookup does not move an older entry up.
  for (const Map* held : {&own_, &newer_, &older_}) {
    const auto found = held->find(pattern);
    if (found != held->end()) return found->second->entry.reported;
  }
  return false;
}

std::size_t PatternCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return own_.size() + newer_.size() + older_.size();
}

}  // namespace kav
}  // namespace zel
