// The attribute texts of one domain's rules, each read once.
//
// A rule gives every concept it makes the same attribute text
// ("@pos=\"/Det|Adj/\";kind=\"x\""), and reading it (parse_attributes)
// costs as much as the text is long: a rule with a long class in its
// "pos" value would read it again for every match. The domain holds one
// AttributeTextCache; the first match of a rule reads its text, and the
// matches after it copy the pairs read. The texts are those the domain's
// rules write, so the cache holds no more than the rules do; entries are
// never removed and live as long as the cache.
//
// Any number of threads may ask at once; the pairs read are shared and
// only read.

#ifndef KAVERO_MATCHER_ATTRIBUTE_TEXT_CACHE_H_
#define KAVERO_MATCHER_ATTRIBUTE_TEXT_CACHE_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "analysis/attributes.h"

namespace zel {
namespace kavero {
namespace matcher {

class AttributeTextCache {
 public:
  AttributeTextCache();
  ~AttributeTextCache();
  AttributeTextCache(const AttributeTextCache&) = delete;
  AttributeTextCache& operator=(const AttributeTextCache&) = delete;

  // The pairs of the text as parse_attributes reads them, read on the
  // first request (a text that does not parse is reported when it is
  // read).
  const Attributes& get(const std::string& text);

  // The number of distinct texts read.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<const Attributes>> entries_;
};

}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_ATTRIBUTE_TEXT_CACHE_H_
