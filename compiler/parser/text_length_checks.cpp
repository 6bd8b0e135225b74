#include "compiler/parser/text_length_checks.h"

#include <string>

#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_range.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {
namespace {

class CheckTextLengths : public ast::Visitor<CheckTextLengths, true> {
 public:
  using ast::Visitor<CheckTextLengths, true>::operator();

  void operator()(const ast::node::RuleToken& token) {
    const ast::node::Position& at = token.position;
    if (token.literal) check(*token.literal, kMaxItemText, "literal of a token", at);
    if (token.stem) check(*token.stem, kMaxItemText, "stem of a token", at);
    if (token.head) check(*token.head, kMaxItemText, "head of a token", at);
    for (const std::string& component : token.components) {
      check(component, kMaxItemText, "component of a token", at);
    }
  }

  void operator()(const ast::node::Lexicon& lexicon) {
    for (const ast::node::LexiconEntry& entry : lexicon.entries) {
      check(entry.text, kMaxItemText, "lexicon entry", entry.position);
      check(entry.secondary, kMaxCanonicalText, "canonical form (after ':') of a lexicon entry",
            entry.position);
    }
  }

 private:
  static void check(const std::string& text, std::size_t bound, const char* what,
                    const ast::node::Position& at) {
    if (text.size() <= bound) return;
    const auto [line, column] = get_location(SourceRange(at, at));
    compiler_error("Text too long: this " + std::string(what) + " holds " +
                       std::to_string(text.size()) + " bytes, the most it may hold is " +
                       std::to_string(bound),
                   line, column, std::string(), 0);
  }
};

}  // namespace

void check_text_lengths(const ast::node::Root& root) {
  CheckTextLengths check;
  check(root);
}

}  // namespace compiler
}  // namespace zel
