#include "matcher/matcher_interface.h"

namespace zel {
namespace kavero {
namespace matcher {

MatcherInterface::~MatcherInterface() = default;

void MatcherInterface::match_from(FI begin, FI end, const std::vector<FI>& /*starts*/) {
  match(begin, end);
}

}  // namespace matcher
}  // namespace kavero
}  // namespace zel
