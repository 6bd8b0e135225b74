#include "base/json_nesting.h"

namespace zel {

std::size_t json_nesting_past(const char* first, const char* last, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (const char* p = first; p < last; ++p) {
    const char c = *p;
    if (in_string) {
      if (c == '\\') {
        ++p;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return static_cast<std::size_t>(p - first);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string::npos;
}

}  // namespace zel
