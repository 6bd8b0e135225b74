#include "compiler/backend/multi_token_expansion.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "compiler/parser/character_class.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {
namespace detail {

namespace {

bool has_blank(const boost::optional<std::string>& text) {
  return text && text->find(' ') != std::string::npos;
}

// At the token, where the parse placed it.
void token_error(const ast::node::RuleToken& token, const std::string& message) {
  compiler_error(message, token.place.line, token.place.column, std::string(), 0);
}

// The most alternatives one literal or stem may spell out.
constexpr size_t kMaxWordAlternatives = 64;

// The end of the pattern item at `i`: past an escape's character, past a
// character class's closing bracket, else past the character.
size_t item_end(const std::string& text, size_t i) {
  if (text[i] == '\\') return std::min(i + 2, text.size());
  if (text[i] == '[') {
    const size_t close = parser::class_close(text, i);
    return close == std::string::npos ? text.size() : close + 1;
  }
  return i + 1;
}

// The round-bracket group of the pattern that holds a blank, outermost and
// first: [open, close] are its brackets; false when there is none.
bool group_with_blank(const std::string& text, size_t& open, size_t& close) {
  std::vector<size_t> opened;
  for (size_t i = 0; i < text.size(); i = item_end(text, i)) {
    if (text[i] == '(') {
      opened.push_back(i);
    } else if (text[i] == ')' && !opened.empty()) {
      const size_t from = opened.back();
      opened.pop_back();
      if (opened.empty() && text.find(' ', from) < i) {
        open = from;
        close = i;
        return true;
      }
    }
  }
  return false;
}

// The alternatives of a group's inside, split at its own "|".
std::vector<std::string> group_alternatives(const std::string& inside) {
  std::vector<std::string> alternatives(1);
  int depth = 0;
  for (size_t i = 0; i < inside.size();) {
    const size_t end = item_end(inside, i);
    if (inside[i] == '(') ++depth;
    if (inside[i] == ')') --depth;
    if (inside[i] == '|' && depth == 0) {
      alternatives.emplace_back();
    } else {
      alternatives.back() += inside.substr(i, end - i);
    }
    i = end;
  }
  return alternatives;
}

// A pattern whose round brackets hold alternatives of several words, as
// "(left|sailed from)", spelled out as the patterns of each alternative
// ("left", "sailed from"), in order, so that each is split into its words.
// A pattern without such a group is its own only alternative. Empty, with
// `error` set, when a group of several words is repeated or the
// alternatives are too many.
std::vector<std::string> word_alternatives(const std::string& text, std::string& error) {
  size_t open = 0;
  size_t close = 0;
  if (!group_with_blank(text, open, close)) return {text};
  if (close + 1 < text.size() && std::string("*+?{").find(text[close + 1]) != std::string::npos) {
    error = "A group of several words in a literal or stem takes no repetition.";
    return {};
  }
  std::vector<std::string> out;
  for (const std::string& alternative : group_alternatives(text.substr(open + 1, close - open - 1))) {
    const std::string spelled = text.substr(0, open) + alternative + text.substr(close + 1);
    std::vector<std::string> spelled_out = word_alternatives(spelled, error);
    // A refusal further in ends the whole expansion: the alternatives
    // after it would each spell out the groups that follow again.
    if (!error.empty()) return {};
    for (std::string& each : spelled_out) {
      if (out.size() == kMaxWordAlternatives) {
        error = "A literal or stem spells out more than " + std::to_string(kMaxWordAlternatives) +
                " alternatives of words.";
        return {};
      }
      out.push_back(std::move(each));
    }
  }
  return out;
}

enum class Alternatives { kNone, kGroup, kError };

// A token whose literal or stem holds alternatives of several words becomes
// a group of the alternatives, each a copy of the token with one of them
// (kGroup); kNone when the token has none; kError, with a compiler error,
// when they cannot be spelled out: the token then stays as it is.
Alternatives expand_word_alternatives(ast::node::RuleNodes& nodes, size_t index) {
  const ast::node::RuleToken token = boost::get<ast::node::RuleToken>(nodes[index]);
  std::string error;
  const std::vector<std::string> literals =
      token.literal ? word_alternatives(*token.literal, error) : std::vector<std::string>();
  const std::vector<std::string> stems =
      token.stem && error.empty() ? word_alternatives(*token.stem, error) : std::vector<std::string>();
  if (error.empty() && literals.size() > 1 && stems.size() > 1) {
    error = "A token's literal and stem both hold alternatives of several words.";
  }
  if (!error.empty()) {
    token_error(token, error);
    return Alternatives::kError;
  }
  const bool in_literal = literals.size() > 1;
  if (!in_literal && stems.size() <= 1) return Alternatives::kNone;
  ast::node::RuleGroup group;
  for (const std::string& alternative : in_literal ? literals : stems) {
    if (!group.nodes.empty()) group.nodes.emplace_back(ast::node::RuleOperator{ast::node::RuleOperator::pipe});
    ast::node::RuleToken word = token;
    (in_literal ? word.literal : word.stem) = alternative;
    group.nodes.emplace_back(std::move(word));
  }
  nodes[index] = std::move(group);
  return Alternatives::kGroup;
}

// Expands the token at `index`; returns the index of the last node that
// now stands for it.
size_t expand_multi_token(ast::node::RuleNodes& nodes, size_t index) {
  const ast::node::RuleToken token = boost::get<ast::node::RuleToken>(nodes[index]);
  const bool split_literal = has_blank(token.literal);
  const bool split_stem = has_blank(token.stem);
  if (!split_literal && !split_stem) return index;
  const std::vector<std::string> literals =
      split_literal ? string::split_vector(*token.literal, ' ', true) : std::vector<std::string>();
  const std::vector<std::string> stems =
      split_stem ? string::split_vector(*token.stem, ' ', true) : std::vector<std::string>();
  if ((split_literal && literals.empty()) || (split_stem && stems.empty())) {
    token_error(token, "A token's literal or stem holds blanks only.");
    return index;
  }
  // Both split in step, word by word; a stem of other words than the
  // literal would go with the wrong word and never match.
  if (split_literal && split_stem && literals.size() != stems.size()) {
    token_error(token, "A token's literal and stem hold different numbers of words.");
    return index;
  }
  const size_t words = split_literal ? literals.size() : stems.size();
  // Every word is a copy of the token, closure included: <"big dog">+ is
  // <"big">+ <"dog">+.
  ast::node::RuleNodes expanded;
  for (size_t k = 0; k < words; ++k) {
    ast::node::RuleToken word = token;
    if (split_literal) word.literal = literals[k];
    if (split_stem) word.stem = stems[k];
    expanded.emplace_back(std::move(word));
  }
  nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(index));
  nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(index), expanded.begin(),
               expanded.end());
  return index + words - 1;
}

void visit(ast::node::RuleNodes& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    ast::node::RuleNode& node = nodes[i];
    if (boost::get<ast::node::RuleToken>(&node) != nullptr) {
      const Alternatives alternatives = expand_word_alternatives(nodes, i);
      if (alternatives == Alternatives::kGroup) {
        visit(boost::get<ast::node::RuleGroup>(nodes[i]).nodes);
      } else if (alternatives == Alternatives::kNone) {
        i = expand_multi_token(nodes, i);
      }
    } else if (auto* group = boost::get<ast::node::RuleGroup>(&node)) {
      visit(group->nodes);
    } else if (auto* rule_concept = boost::get<ast::node::RuleConcept>(&node)) {
      visit(rule_concept->nodes);
    } else if (auto* capture = boost::get<ast::node::RuleCapture>(&node)) {
      visit(capture->nodes);
    }
  }
}

}  // namespace

void expand_multi_tokens(const ast::node::Rule& rule) {
  // The tree belongs to the caller's mutable list of statements.
  visit(const_cast<ast::node::Rule&>(rule).capture.nodes);
}

}  // namespace detail
}  // namespace compiler
}  // namespace zel
