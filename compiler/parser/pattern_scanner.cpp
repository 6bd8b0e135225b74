/*
 * Walks a pattern text byte by byte to find where its groups, closures and classes end, building
 * no tree and checking no syntax. The two walks that track groups, process_group and
 * is_multicharacter_token, count parenthesis depth, jump classes through class_end and leave the
 * closing ")" with its closure to process_capture. alternative_outside_groups reads escapes and
 * classes by itself. Nothing is kept between calls: progress lives in the caller's `pos`.
 */
#include "compiler/parser/pattern_scanner.h"

#include <algorithm>

#include "compiler/parser/character_class.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {

namespace {

bool is_repetition(char c) { return c == '*' || c == '?' || c == '+'; }

// One past the "]" that closes the class opening at `pos` (class_close),
// or npos when the "[" opens none: there is no such "]" before `end`, or
// it lies at offset 0 or 1.
std::size_t class_end(const std::string& text, std::size_t pos, std::size_t end) {
  const std::size_t closing = class_close(text, pos);
  // class_close is not told `end`, so a "]" beyond it is rejected here; otherwise a jump could
  // carry `pos` over the caller's limit.
  if (closing == std::string::npos || closing >= end || closing < 2) return std::string::npos;
  return closing + 1;
}

}  // namespace

// An empty range means no closure. For "(ab){2,3}" and pos 3 the result is (4, 9); what stands
// between the braces is not checked.
std::pair<std::size_t, std::size_t> get_closure(const std::string& text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != ')') return {pos, pos};
  const std::size_t start = pos + 1;
  if (start >= text.size()) return {start, start};
  if (is_repetition(text[start])) return {start, start + 1};
  if (text[start] == '{') {
    const std::size_t closing = text.find('}', pos + 2);
    if (closing != std::string::npos) return {start, closing + 1};
  }
  return {start, start};
}

void process_capture(const std::string& text, std::size_t& pos, std::size_t end) {
  end = std::min(end, text.size());
  if (pos >= end) return;
  ++pos;
  if (pos >= end) return;
  if (is_repetition(text[pos])) {
    ++pos;
  } else if (text[pos] == '{') {
    const std::size_t closing = text.find('}', pos);
    // With no "}" before `end`, `pos` stays on the "{", just past the ")".
    if (closing != std::string::npos && closing < end) pos = closing + 1;
  }
}

void process_group(const std::string& text, std::size_t& pos, std::size_t end) {
  end = std::min(end, text.size());
  int depth = 0;
  while (pos < end) {
    const char c = text[pos];
    if (c == '(') {
      ++depth;
    } else if (c == '[') {
      const std::size_t after = class_end(text, pos, end);
      if (after != std::string::npos) {
        pos = after;
        continue;
      }
    } else if (c == ')') {
      // Tested before the decrement, so depth 1 is the group that `pos` started on. An inner ")"
      // only lowers the depth, and its closure is stepped over as ordinary bytes.
      if (depth == 1) {
        process_capture(text, pos, end);
        return;
      }
      --depth;
    }
    ++pos;
  }
}

MulticharacterToken is_multicharacter_token(const std::string& text) {
  MulticharacterToken found;
  unsigned run = 0;
  unsigned longest = 0;
  unsigned groups = 0;
  int depth = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '(') {
      ++depth;
      ++groups;
      ++pos;
    } else if (c == '|') {
      found.has_alternatives = true;
      longest = std::max(longest, run);
      run = 0;
      ++pos;
    } else if (c == ')') {
      // Skipping the closure whole keeps its characters out of `run`: "(a(bc)*)+" gives 3.
      process_capture(text, pos, text.size());
      --depth;
      if (depth == 0) {
        if (pos == text.size()) {
          found.max_length = std::max(longest, run);
          found.groups = groups;
          return found;
        }
        // The walk goes on without resetting `run`, so "(a)(b)+" ends with length 2.
        found.spans_whole = false;
      }
    } else if (c == '[') {
      const std::size_t after = class_end(text, pos, text.size());
      if (after != std::string::npos) {
        ++run;
        pos = after;
      } else {
        ++pos;
      }
    } else {
      ++run;
      ++pos;
    }
  }
  // The walk ran off the end without closing the outermost group there.
  return found;
}

std::size_t alternative_outside_groups(const std::string& text) {
  int depth = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '\\') {
      ++pos;
    } else if (c == '[') {
      // A class runs to its first "]" that no backslash escapes.
      for (++pos; pos < text.size() && text[pos] != ']'; ++pos) {
        // A trailing backslash may push `pos` past the size; both loops test with "<" and stop.
        if (text[pos] == '\\') ++pos;
      }
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Kept from going negative, so that in "a)|b" the "|" still counts as outside.
      if (depth > 0) --depth;
    } else if (c == '|' && depth == 0) {
      return pos;
    }
  }
  return std::string::npos;
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
