/*
 * Splits, joins, compares and cleans strings, and classifies single code points. The split_vector
 * forms reduce their input to a byte range and a separator kind for _split_vector, which cuts with
 * split_range and then filters; split_set uses split_range directly. Both join forms share
 * join_tpl. The cleaners edit their argument in place, and clean_and_trim chains decoding,
 * trimming and space collapsing. Splitting and joining work on bytes, while the predicates at the
 * end take whole code points, some of them asking ICU.
 */
#include "base/string_util.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include <unicode/uchar.h>

namespace zel {
namespace string {
namespace {

// Separator kinds of the splitting template.
struct OneSeparator {
  char byte;
  bool is_separator(char c) const { return c == byte; }
  // A run of one separator byte is always a single cut.
  bool compress(bool) const { return true; }
};

struct SeparatorList {
  char const* bytes;
  // strchr also matches the terminating zero of the list, so without the first test a zero byte in
  // the text would count as a separator.
  bool is_separator(char c) const { return c != '\0' && std::strchr(bytes, c) != nullptr; }
  // With a list, runs collapse only when empty parts are to be dropped.
  bool compress(bool skip_empty) const { return skip_empty; }
};

// Cuts [begin, end) into parts: n cuts always give n + 1 parts.
template <typename Separator>
void split_range(std::vector<std::string>& parts, char const* begin, char const* end,
                 Separator const& separator, bool compress) {
  char const* part = begin;
  for (char const* p = begin; p != end;) {
    if (!separator.is_separator(*p)) {
      ++p;
      continue;
    }
    parts.emplace_back(part, p);
    ++p;
    if (compress) {
      while (p != end && separator.is_separator(*p)) ++p;
    }
    part = p;
  }
  // The tail is added even when empty, so an empty range gives one empty part and a trailing
  // separator gives an empty last part.
  parts.emplace_back(part, end);
}

// The one splitting routine behind every split_vector form: splits into a
// temporary list, then appends the parts, dropping empty ones when asked.
template <typename Separator>
void _split_vector(std::vector<std::string>& out, char const* begin, char const* end,
                   Separator const& separator, bool skip_empty) {
  // All parts are copied before out changes, so the range may lie inside one of out's own strings
  // even if out reallocates.
  std::vector<std::string> parts;
  // OneSeparator ignores skip_empty here, so for it the flag decides only about empty parts at the
  // two ends: ",a,,b," cut at commas gives "", a, b, "" without it and a, b with it. A list of ","
  // and space cuts "a, b" into a, "", b without the flag, and into a, b with it.
  split_range(parts, begin, end, separator, separator.compress(skip_empty));
  for (std::string& part : parts) {
    if (skip_empty && part.empty()) continue;
    out.push_back(std::move(part));
  }
}

template <typename Container>
std::string join_tpl(Container const& parts, std::string const& separator, int32_t first,
                     int32_t last) {
  // The range is half-open, and a negative index counts back from one past the end, so -1 means n.
  // With three parts, 0 to -1 joins all of them and 0 to -2 joins the first two. What is still out
  // of range is clamped, and an empty or reversed range gives an empty string.
  int32_t const n = static_cast<int32_t>(parts.size());
  if (first < 0) first += n + 1;
  if (last < 0) last += n + 1;
  if (first < 0) first = 0;
  if (last > n) last = n;
  std::string result;
  if (first >= last) return result;
  auto it = std::next(parts.begin(), first);
  for (int32_t i = first; i < last; ++i, ++it) {
    result += *it;
    if (i + 1 < last) result += separator;
  }
  return result;
}

// Control bytes (tab, line feed, carriage return among them) and the space.
bool is_trimmed(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the <= test, so trimming
  // would eat into UTF-8 letters.
  unsigned char const byte = static_cast<unsigned char>(c);
  return byte == ' ' || byte <= 0x0D;
}

}  // namespace

bool starts_with(std::string const& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(std::string const& text, std::string_view suffix) {
  // The size test comes first because the subtraction below would wrap for a suffix longer than
  // the text.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool iequals(std::string const& a, std::string const& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is defined only for unsigned char values and EOF, hence the casts. Folding goes byte
    // by byte under the current C locale, so it does not pair the cases of multi-byte UTF-8
    // letters.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

void replace_all(std::string& text, std::string const& find, std::string const& replacement) {
  // An empty pattern matches at every position, so the loop would never end.
  if (find.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(find, pos)) != std::string::npos) {
    text.replace(pos, find.size(), replacement);
    // Steps over the inserted text, so replacing "a" with "aa" does not match its own output
    // again.
    pos += replacement.size();
  }
}

std::size_t findn(std::string const& text, char c, int n) {
  std::size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    pos = text.find(c, pos + 1);
    if (pos == std::string::npos) return text.size();
  }
  return pos;
}

std::string strip_quotes(std::string const& text) {
  if (text.size() >= 2 && text[0] == '"') return text.substr(1, text.size() - 2);
  return text;
}

void clean_multi_spaces(std::string& text) {
  // The write position never passes the read position, so compacting within the same buffer
  // overwrites no unread byte.
  std::string::iterator out = text.begin();
  bool after_space = false;
  for (char c : text) {
    if (c == ' ' && after_space) continue;
    after_space = c == ' ';
    *out++ = c;
  }
  text.erase(out, text.end());
}

void clean_dashes(std::string& text) {
  // The position stays put after a replacement so that the space just written can open the next
  // match: "a - - b" becomes "a - b", then "a b". Each replacement shortens the text by two bytes,
  // so the loop ends.
  std::size_t pos = 0;
  while ((pos = text.find(" - ", pos)) != std::string::npos) text.replace(pos, 3, " ");
}

// Line breaks are removed without a space in their place, so words separated only by a break are
// joined.
void cleanup_crlf(std::string& text) {
  std::string::iterator out = text.begin();
  for (char c : text) {
    if (c != '\r' && c != '\n') *out++ = c;
  }
  text.erase(out, text.end());
}

void clean_and_trim(std::string& text, std::set<char> const& special, unicode::ErrorCode* error,
                    bool rule_pattern) {
  // The decoded result is complete before it is assigned, so the pointers into text stay valid
  // during the call.
  text = unicode::detail::decode(text.data(), text.data() + text.size(), special, error,
                                 rule_pattern);
  std::size_t begin = 0;
  while (begin < text.size() && is_trimmed(text[begin])) ++begin;
  // Stopping at begin keeps the length below from wrapping when the whole text is trimmed away.
  std::size_t end = text.size();
  while (end > begin && is_trimmed(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  clean_multi_spaces(text);
  // Runs last, so spaces this second decoding may produce are neither trimmed nor collapsed.
  text = unicode::detail::decode(text.data(), text.data() + text.size(), special, error,
                                 rule_pattern);
}

std::string join(std::vector<std::string> const& parts, std::string const& separator,
                 int32_t first, int32_t last) {
  return join_tpl(parts, separator, first, last);
}

std::string join(std::set<std::string> const& parts, std::string const& separator,
                 int32_t first, int32_t last) {
  return join_tpl(parts, separator, first, last);
}

void split_vector(std::vector<std::string>& out, std::string_view text, char separator,
                  bool skip_empty) {
  _split_vector(out, text.data(), text.data() + text.size(), OneSeparator{separator},
                skip_empty);
}

std::vector<std::string> split_vector(std::string const& text, char separator, bool skip_empty) {
  std::vector<std::string> out;
  // Without this an empty text would return one empty part when skip_empty is false, as the forms
  // that append to out and the pointer-range form do.
  if (text.empty()) return out;
  _split_vector(out, text.data(), text.data() + text.size(), OneSeparator{separator},
                skip_empty);
  return out;
}

void split_vector(std::vector<std::string>& out, char const* begin, char const* end,
                  char separator, bool skip_empty) {
  _split_vector(out, begin, end, OneSeparator{separator}, skip_empty);
}

std::vector<std::string> split_vector(char const* begin, char const* end, char separator,
                                      bool skip_empty) {
  std::vector<std::string> out;
  _split_vector(out, begin, end, OneSeparator{separator}, skip_empty);
  return out;
}

void split_vector(std::vector<std::string>& out, char const* begin, char const* end,
                  char const* separators, bool skip_empty) {
  _split_vector(out, begin, end, SeparatorList{separators}, skip_empty);
}

void split_vector(std::vector<std::string>& out, std::string const& text,
                  char const* separators, bool skip_empty) {
  _split_vector(out, text.data(), text.data() + text.size(), SeparatorList{separators},
                skip_empty);
}

std::vector<std::string> split_vector(std::string const& text, char const* separators,
                                      bool skip_empty) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  _split_vector(out, text.data(), text.data() + text.size(), SeparatorList{separators},
                skip_empty);
  return out;
}

std::set<std::string>& split_set(std::set<std::string>& set, std::string const& text,
                                 char separator) {
  // Empty text leaves the set as it was; other text replaces its contents rather than adding to
  // them.
  if (text.empty()) return set;
  std::vector<std::string> parts;
  // Runs of separators collapse, but a separator at either end still puts an empty string in the
  // set.
  split_range(parts, text.data(), text.data() + text.size(), OneSeparator{separator}, true);
  set = std::set<std::string>(parts.begin(), parts.end());
  return set;
}

bool closing_quoteations(uint32_t c) { return c == 0x00BB || c == 0x201D; }

bool is_quote(uint32_t c) {
  return c == 0x201C || c == 0x201D || c == 0x2019 || c == 0x2018 || c == 0x00BB;
}

bool inverted_sentence_begin(uint32_t c) { return c == 0x00A1 || c == 0x00BF; }

bool sentence_begin(uint32_t c) {
  // Covers both inverted marks of inverted_sentence_begin, and adds upper-case letters, the
  // hyphen, the en dash and '#'.
  return c == 0x00A1 || c == 0x00BF || u_isupper(static_cast<UChar32>(c)) || c == '-' ||
         c == 0x2013 || c == '#';
}

bool is_whitespace(uint32_t c) {
  // ICU's u_isWhitespace leaves out the no-break spaces, so U+00A0 is added by hand; U+2007 and
  // U+202F still do not count.
  return u_isWhitespace(static_cast<UChar32>(c)) || c == 0x00A0;
}

// Unlike u_isWhitespace, u_isspace accepts the no-break spaces, so this test and is_whitespace
// differ on U+202F.
bool withespace(uint32_t c) { return u_isspace(static_cast<UChar32>(c)); }

bool no_withespace(uint32_t c) { return !u_isspace(static_cast<UChar32>(c)); }

bool visual_withespace(uint32_t c) { return c == 0x0020 || c == 0x0009; }

// True for decimal digits of every script, not only 0 to 9, so a match cannot be turned into a
// value by subtracting '0'.
bool is_nummber(uint32_t c) { return u_isdigit(static_cast<UChar32>(c)); }

}  // namespace string
}  // namespace zel
