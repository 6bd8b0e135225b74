/*
 * Maps places in the substituted text back to the source by binary search over the substitutions,
 * which must therefore be sorted by text_begin. Callers check holds first, since source_place does
 * no range check.
 */
#include "compiler/parser/substituted_text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zel {
namespace compiler {

SubstitutedText::SubstitutedText(std::string_view source, std::string_view text,
                                 std::vector<ast::node::Substitution> substitutions)
    : source_(source), text_(text), substitutions_(std::move(substitutions)) {}

bool SubstitutedText::holds(const char* place) const {
  return place >= text_.data() && place <= text_.data() + text_.size();
}

const char* SubstitutedText::source_place(const char* place) const {
  const auto offset = static_cast<std::uint64_t>(place - text_.data());
  // The last substitution whose value starts at or before the place.
  const auto after = std::upper_bound(
      substitutions_.begin(), substitutions_.end(), offset,
      [](std::uint64_t at, const ast::node::Substitution& s) { return at < s.text_begin; });
  // Before the first substitution both texts agree byte for byte.
  if (after == substitutions_.begin()) return source_.data() + offset;
  const ast::node::Substitution& last = *(after - 1);
  if (offset < last.text_end) return source_.data() + last.source_begin;
  // With "abc ${ab} d" read as "abc word d", the "d" at 9 maps to 9 + (9 - 8) = 10.
  return source_.data() + last.source_end + (offset - last.text_end);
}

}  // namespace compiler
}  // namespace zel
