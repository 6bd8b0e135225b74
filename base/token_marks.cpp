#include "base/token_marks.h"

#include <iterator>

#include <utf8.h>

namespace zel {
namespace string {

uint32_t token_mark(uint32_t c) {
  switch (c) {
    case 0x2018:
    case 0x2019:
      return 0x27;
    case 0x2013:
      return '-';
    default:
      return c;
  }
}

std::string with_token_marks(std::string_view text) {
  // Every mark lies in U+2013..U+2019, written E2 80 93..99: most texts
  // have none and are copied as they are.
  if (text.find("\xE2\x80") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const char* it = text.data();
  const char* const end = it + text.size();
  while (it != end) utf8::append(token_mark(utf8::next(it, end)), std::back_inserter(out));
  return out;
}

}  // namespace string
}  // namespace zel
