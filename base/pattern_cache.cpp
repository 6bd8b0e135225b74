#include "base/pattern_cache.h"

#include <exception>

#include "base/rule_pattern.h"

namespace zel {
namespace kav {

PatternCache::PatternCache() = default;
PatternCache::~PatternCache() = default;

const PatternCache::Entry& PatternCache::get(const std::string& pattern) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(pattern);
    if (found != entries_.end()) return *found->second;
  }
  // Compiled outside the lock: another thread may compile the same text
  // meanwhile, and the first entry stored is kept.
  auto entry = std::make_unique<Entry>();
  try {
    entry->regex = rule_regex(pattern);
  } catch (const std::exception& e) {
    entry->error = e.what();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return *entries_.emplace(pattern, std::move(entry)).first->second;
}

std::size_t PatternCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace kav
}  // namespace zel
