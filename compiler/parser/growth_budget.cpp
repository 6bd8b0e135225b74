/*
 * Keeps a running total equal to the sum of the per-source charges.
 */
#include "compiler/parser/growth_budget.h"

namespace zel {
namespace compiler {

void GrowthBudget::refund(const std::string& source) {
  const auto found = charged_.find(source);
  if (found == charged_.end()) return;
  used_ -= found->second;
  // Without this, a second refund would subtract the same charge again.
  charged_.erase(found);
}

bool GrowthBudget::charge(const std::string& source, std::uint64_t amount) {
  // Adding first could wrap past 64 bits.
  if (amount > left()) return false;
  used_ += amount;
  charged_[source] += amount;
  return true;
}

}  // namespace compiler
}  // namespace zel
