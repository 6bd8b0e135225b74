#include "compiler/parser/text_length_checks.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "compiler/parser/character_class.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_range.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {
namespace {

// The bytes of the longest path through the text as written: the
// alternatives of a group ("|" inside "( )") are paths apart, a class and
// an escape are read whole, a repetition is taken once (pattern_growth.h
// bounds what repetitions write out).
std::size_t longest_path(const std::string& text) {
  // Per open group: the longest alternative ended so far, and the one
  // being read.
  std::vector<std::pair<std::size_t, std::size_t>> open(1, {0, 0});
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    std::size_t step = 1;
    if (c == '(') {
      open.emplace_back(0, 0);
      ++i;
      continue;
    }
    if (c == '|' && open.size() > 1) {
      open.back().first = std::max(open.back().first, open.back().second);
      open.back().second = 0;
      ++i;
      continue;
    }
    if (c == ')' && open.size() > 1) {
      const std::size_t group = std::max(open.back().first, open.back().second);
      open.pop_back();
      open.back().second += group;
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t close = parser::class_close(text, i);
      if (close != std::string::npos) step = close + 1 - i;
    } else if (c == '\\') {
      step = std::min<std::size_t>(2, text.size() - i);
    }
    open.back().second += step;
    i += step;
  }
  // Groups left open end with the text.
  while (open.size() > 1) {
    const std::size_t group = std::max(open.back().first, open.back().second);
    open.pop_back();
    open.back().second += group;
  }
  return open.back().second;
}

class CheckTextLengths : public ast::Visitor<CheckTextLengths, true> {
 public:
  using ast::Visitor<CheckTextLengths, true>::operator();

  void operator()(const ast::node::RuleToken& token) {
    const ast::node::Position& at = token.position;
    if (token.literal) check_pattern(*token.literal, "literal of a token", at);
    if (token.stem) check_pattern(*token.stem, "stem of a token", at);
    if (token.head) check_pattern(*token.head, "head of a token", at);
    for (const std::string& component : token.components) {
      check_pattern(component, "component of a token", at);
    }
  }

  void operator()(const ast::node::Lexicon& lexicon) {
    for (const ast::node::LexiconEntry& entry : lexicon.entries) {
      check_pattern(entry.text, "lexicon entry", entry.position);
      check(entry.secondary, kMaxCanonicalText, "canonical form (after ':') of a lexicon entry",
            entry.position);
    }
  }

 private:
  // A pattern's alternatives are paths of their own: the text as a whole
  // (a list of names, from a variable) makes a tree whose work the
  // network budget bounds; the bound is on its longest path.
  static void check_pattern(const std::string& text, const char* what,
                            const ast::node::Position& at) {
    if (text.size() <= kMaxItemText) return;
    const std::size_t path = longest_path(text);
    if (path <= kMaxItemText) return;
    if (path == text.size()) {
      check(text, kMaxItemText, what, at);
      return;
    }
    report("Text too long: one alternative of this " + std::string(what) + " holds " +
               std::to_string(path) + " bytes, the most it may hold is " +
               std::to_string(kMaxItemText),
           at);
  }

  static void check(const std::string& text, std::size_t bound, const char* what,
                    const ast::node::Position& at) {
    if (text.size() <= bound) return;
    report("Text too long: this " + std::string(what) + " holds " +
               std::to_string(text.size()) + " bytes, the most it may hold is " +
               std::to_string(bound),
           at);
  }

  static void report(const std::string& message, const ast::node::Position& at) {
    const auto [line, column] = get_location(SourceRange(at, at));
    compiler_error(message, line, column, std::string(), 0);
  }
};

}  // namespace

void check_text_lengths(const ast::node::Root& root) {
  CheckTextLengths check;
  check(root);
}

}  // namespace compiler
}  // namespace zel
