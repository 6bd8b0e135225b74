#include "compiler/backend/rule_warnings.h"

#include "compiler/parser/diagnostics.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {
namespace warnings {

namespace {

constexpr char kLiteralQuote = '"';
constexpr char kStemQuote = '\'';

// Anything on a token beyond its literal and stem.
bool has_more_than_text(const ast::node::RuleToken& token) {
  return token.pos || !token.properties.empty() || !token.components.empty() || token.head ||
         token.length || !token.closure.empty();
}

bool is_internal_name(const std::string& name) { return !name.empty() && name[0] == '$'; }

// A rule function ("kav::...") or a plugin call ("::...").
bool is_function_name(const std::string& name) {
  return name.rfind("kav::", 0) == 0 || name.rfind("::", 0) == 0;
}

// Where an element of the rule stands; an element that was not parsed from
// a source has only its rule's line.
ast::node::Place place_or_line(const ast::node::Place& place, std::int32_t line) {
  return place.line != 0 ? place : ast::node::Place{line, 0};
}

}  // namespace

// Whether a group is a plain list of single words, one "|" between
// neighbours, that one literal or stem with the alternatives inside it
// would match the same: every direct child is a bare literal or a bare
// stem of one word (all literals or all stems), or a "|" between two of
// them. Unordered groups (%, %%, %%%), gaps, nested groups, captures and
// concept references are left alone: folding them into one token would
// change what the rule matches. A group whose words all stand at one place
// of the source is one literal or stem spelled out ("(big| large)"), the
// form the advice asks for. `quote` receives the quote character.
bool is_foldable_list(const ast::node::RuleGroup& group, char& quote) {
  if (group.negated) return false;
  std::size_t words = 0;
  bool expect_word = true;
  quote = 0;
  const char* written_at = nullptr;
  bool one_place = true;
  for (const ast::node::RuleNode& child : group.nodes) {
    if (expect_word) {
      const ast::node::RuleToken* token = boost::get<ast::node::RuleToken>(&child);
      if (token == nullptr || has_more_than_text(*token) || !token->closure.empty()) return false;
      if (token->literal.has_value() == token->stem.has_value()) return false;
      const std::string& text = token->literal ? *token->literal : *token->stem;
      if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) return false;
      const char this_quote = token->literal ? kLiteralQuote : kStemQuote;
      if (quote != 0 && quote != this_quote) return false;
      quote = this_quote;
      const char* at = token->position.base();
      one_place = one_place && at != nullptr && (written_at == nullptr || at == written_at);
      written_at = at;
      ++words;
    } else {
      const ast::node::RuleOperator* op = boost::get<ast::node::RuleOperator>(&child);
      if (op == nullptr || op->type != ast::node::RuleOperator::pipe) return false;
    }
    expect_word = !expect_word;
  }
  // A list ends on a word.
  return !expect_word && words > 2 && !one_place;
}

// The walk over a rule's body. Concept references are not entered.
class Collector : public ast::Visitor<Collector, true> {
 public:
  Collector(std::int32_t line, const std::vector<std::string>& namespaces)
      : line(line), namespaces(namespaces) {}

  using ast::Visitor<Collector, true>::operator();

  void operator()(const ast::node::RuleToken&) { ++others; }
  void operator()(const ast::node::RuleOperator&) { ++others; }

  void operator()(const ast::node::RuleConcept& rule_concept) {
    concepts.push_back(&rule_concept);
    weight += rule_concept.nodes.empty() ? 1 : 2;
  }

  void operator()(const ast::node::RuleGroup& group) {
    if (enter(group)) visit_all(group.nodes);
  }

  void operator()(const ast::node::RuleCapture& capture) {
    visit_all(capture.nodes);
    if (!is_internal_name(capture.assignment.uri())) captures.push_back(&capture);
  }

  // Counts the group and reports a code-8 warning when it lists three or
  // more bare literals or bare stems; true: the walk goes on into it.
  bool enter(const ast::node::RuleGroup& group) const {
    ++others;
    char quote = 0;
    if (is_foldable_list(group, quote)) {
      const std::string q(1, quote);
      const ast::node::Place place = place_or_line(group.place, line);
      compiler_warning(" Try reducing the or statement in the literal or stem. ex: " + q +
                           "(w1|w2|w3)" + q + " instead of (" + q + "w1" + q + "|" + q + "w2" +
                           q + "|" + q + "w3" + q + ")",
                       place.line, place.column, kGroupAlternativesCode);
    }
    return true;
  }

  // 1 per concept reference, 2 for one with an inner pattern.
  std::int32_t weight = 0;
  std::vector<const ast::node::RuleConcept*> concepts;
  // Named captures (not those named "$..."), in the order their walk ends.
  std::vector<const ast::node::RuleCapture*> captures;
  // Tokens, operators and groups.
  mutable std::int32_t others = 0;
  const std::int32_t line;
  const std::vector<std::string>& namespaces;
};

namespace {

// A rule that only names one concept reference anew, outside every
// namespace, is better written as an "on" statement with a map.
void warn_on_statement(const Collector& collector) {
  if (!collector.namespaces.empty() || collector.weight != 1 || collector.others != 0 ||
      collector.concepts.size() != 1 || collector.captures.size() != 1) {
    return;
  }
  const ast::node::RuleConcept& renamed = *collector.concepts.front();
  const ast::node::AssignCaptureGroup& assignment = collector.captures.front()->assignment;
  // A map only renames: a condition on the concept, the arguments of a
  // rule function or the attributes the rule gives would be lost.
  if (!renamed.attributes.empty() || renamed.begin_marker || renamed.end_marker ||
      !assignment.attributes().empty() || is_function_name(assignment.uri())) {
    return;
  }
  const ast::node::Place place = place_or_line(renamed.place, collector.line);
  compiler_warning(" Use a 'on' statement:  'on " + renamed.name + ":{ map = [ " +
                       assignment.uri() + " ]};'",
                   place.line, place.column, kOnStatementCode);
}

}  // namespace

void check_for_warning(const ast::node::Rule& rule, const std::vector<std::string>& namespaces) {
  Collector collector(rule.line, namespaces);
  collector(rule);
  if (!is_internal_name(rule.capture.assignment.uri())) {
    collector.captures.push_back(&rule.capture);
  }
  warn_on_statement(collector);
}

}  // namespace warnings
}  // namespace compiler
}  // namespace zel
