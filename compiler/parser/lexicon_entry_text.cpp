/*
 * Classifies and converts entry text with plain character scans that keep no state between calls.
 * One wildcard set decides the wildcard test, what spelled_text refuses bare and what escaped_text
 * protects, so changing it shifts all three together.
 */
#include "compiler/parser/lexicon_entry_text.h"

namespace zel {
namespace compiler {

namespace {

constexpr std::string_view kWildcards = "(*+.?[\\{|";
constexpr std::string_view kTripleQuote = "\"\"\"";

}  // namespace

bool has_wildcards(const char* text) {
  return text != nullptr && has_wildcards(std::string_view(text));
}

bool has_wildcards(std::string_view text) {
  return text.find_first_of(kWildcards) != std::string_view::npos;
}

bool spelled_text(std::string_view text, std::string& spelled) {
  spelled.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) return false;
      // The index already stands on the escaped character, so it is kept unexamined: two
      // backslashes yield one.
      spelled += text[i];
    } else if (kWildcards.find(c) != std::string_view::npos) {
      return false;
    } else {
      spelled += c;
    }
  }
  return true;
}

std::string escaped_text(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Closing brackets are outside the wildcard set, so spelled_text takes them bare or escaped.
    if (kWildcards.find(c) != std::string_view::npos || c == ')' || c == ']' || c == '}') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

bool is_raw_lexicon_entry(const std::string& entry) {
  return entry.size() >= kTripleQuote.size() &&
         entry.compare(0, kTripleQuote.size(), kTripleQuote) == 0 &&
         entry.compare(entry.size() - kTripleQuote.size(), kTripleQuote.size(), kTripleQuote) == 0;
}

void strip_raw_lexicon_entry(std::string& entry) {
  if (!is_raw_lexicon_entry(entry)) return;
  // The two triple quotes may overlap in a short text; nothing lies between
  // them then.
  if (entry.size() < 2 * kTripleQuote.size()) {
    // With four quotes, 4 - 6 would wrap as an unsigned length and substr would keep one quote.
    entry.clear();
    return;
  }
  entry = entry.substr(kTripleQuote.size(), entry.size() - 2 * kTripleQuote.size());
}

}  // namespace compiler
}  // namespace zel
