/*
 * Measures nesting with a stack of its own for a parsed value and with a single counter for raw
 * text, so neither function recurses.
 */
#include "base/json_nesting.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel {

bool json_value_nests_past(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [at, depth] = pending.back();
    pending.pop_back();
    // Scalars open no level, so even a limit of 0 lets them pass.
    if (!at->is_structured()) continue;
    if (depth > limit) return true;
    for (const nlohmann::json& member : *at) pending.emplace_back(&member, depth + 1);
  }
  return false;
}

std::size_t json_nesting_past(const char* first, const char* last, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (const char* p = first; p < last; ++p) {
    const char c = *p;
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped byte, so that \" does not end the string.
        ++p;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With limit 1, "[[" returns offset 1.
      if (++depth > limit) return static_cast<std::size_t>(p - first);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket must not wrap the unsigned depth.
      --depth;
    }
  }
  return std::string::npos;
}

}  // namespace zel
