#include "base/pattern_cache.h"

#include <exception>

#include "base/rule_pattern.h"

namespace zel {
namespace kav {

PatternCache::PatternCache() = default;
PatternCache::~PatternCache() = default;

const PatternCache::Entry& PatternCache::get(std::string_view pattern) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(pattern);
    if (found != entries_.end()) return found->second->entry;
  }
  // Compiled outside the lock: another thread may compile the same text
  // meanwhile, and the first entry stored is kept.
  auto stored = std::make_unique<Stored>();
  stored->pattern.assign(pattern.data(), pattern.size());
  try {
    stored->entry.regex = rule_regex(stored->pattern);
  } catch (const std::exception& e) {
    stored->entry.error = e.what();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string_view key = stored->pattern;
  return entries_.emplace(key, std::move(stored)).first->second->entry;
}

bool PatternCache::report(std::string_view pattern) {
  const Entry& entry = get(pattern);
  if (entry.compiled()) return false;
  entry.reported.store(true);
  return true;
}

bool PatternCache::reported(std::string_view pattern) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(pattern);
  return found != entries_.end() && found->second->entry.reported.load();
}

std::size_t PatternCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace kav
}  // namespace zel
