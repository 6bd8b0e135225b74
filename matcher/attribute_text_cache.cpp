#include "matcher/attribute_text_cache.h"

#include <utility>

#include "matcher/attribute_parser.h"

namespace zel {
namespace kavero {
namespace matcher {

AttributeTextCache::AttributeTextCache() = default;
AttributeTextCache::~AttributeTextCache() = default;

const Attributes& AttributeTextCache::get(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(text);
    if (found != entries_.end()) return *found->second;
  }
  // Read outside the lock: another thread may read the same text meanwhile,
  // and the first entry stored is kept.
  auto read = std::make_unique<const Attributes>(parse_attributes(text));
  std::lock_guard<std::mutex> lock(mutex_);
  return *entries_.emplace(text, std::move(read)).first->second;
}

std::size_t AttributeTextCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace matcher
}  // namespace kavero
}  // namespace zel
