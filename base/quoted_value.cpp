/*
 * Writes a text as a quoted value and reads one back. The reader tries the triple-quoted form
 * first, then walks the escaped form, and changes the caller's text only on success.
 */
#include "base/quoted_value.h"

#include <utility>

namespace zel {

namespace {

constexpr std::string_view kTripleQuote = "\"\"\"";

}  // namespace

std::string quote_attribute_value(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

bool read_quoted_attribute_value(std::string_view written, std::string& text) {
  // Seven is six quotes and one character. The first closing run must end the value: in """a""""
  // it stands at 4, not 5, so this form is refused.
  if (written.size() >= 7 && written.substr(0, 3) == kTripleQuote &&
      written.find(kTripleQuote, 3) == written.size() - 3) {
    text.assign(written.substr(3, written.size() - 6));
    return true;
  }
  if (written.size() < 3 || written.front() != '"') return false;
  std::string read;
  std::size_t i = 1;
  while (i < written.size() && written[i] != '"') {
    // Skipping the backslash here lets an escaped quote pass the loop's end test.
    if (written[i] == '\\' && i + 1 < written.size() &&
        (written[i + 1] == '\\' || written[i + 1] == '"')) {
      ++i;
    }
    read += written[i++];
  }
  // The closing quote must end the value, and something must stand before
  // it.
  if (i != written.size() - 1 || i == 1) return false;
  text = std::move(read);
  return true;
}

}  // namespace zel
