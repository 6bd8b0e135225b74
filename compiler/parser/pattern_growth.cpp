#include "compiler/parser/pattern_growth.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_range.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::Place;
using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleNode;
using ast::node::RuleNodes;
using ast::node::RuleOperator;
using ast::node::RuleToken;

// Where sizes stop growing: far above every bound, and far below the point
// where a sum or a product of two such values wraps around.
constexpr std::uint64_t kCeiling = std::uint64_t{1} << 40;

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a + b > kCeiling ? kCeiling : a + b; }

std::uint64_t multiply(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kCeiling / b ? kCeiling : a * b;
}

PatternSize operator+(const PatternSize& a, const PatternSize& b) {
  return {add(a.expanded, b.expanded), add(a.once, b.once)};
}

// A decimal number of the text, blanks around it allowed; the ceiling when
// it has more digits than that; -1 for anything else (an empty text too).
std::int64_t count_in(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_source_blank(text[first])) ++first;
  while (last > first && is_source_blank(text[last - 1])) --last;
  if (first == last) return -1;
  std::uint64_t value = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = add(multiply(value, 10), static_cast<std::uint64_t>(text[i] - '0'));
  }
  return static_cast<std::int64_t>(value);
}

// What the alternatives of one open group of a text pattern add up to.
struct OpenGroup {
  PatternSize alternatives;  // those that a "|" ended
  PatternSize current;       // the one being read
  PatternSize total() const { return alternatives + current; }
};

// The number of bytes of the UTF-8 character that starts with `lead`.
std::size_t character_bytes(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::uint64_t repetition_copies(std::string_view closure) {
  if (closure == "*" || closure == "+" || closure == "?") return 1;
  const std::size_t comma = closure.find(',');
  const std::int64_t lower = count_in(closure.substr(0, comma));
  if (comma == std::string_view::npos) return lower < 0 ? 1 : static_cast<std::uint64_t>(lower);
  const std::int64_t upper = count_in(closure.substr(comma + 1));
  if (upper >= 0) return static_cast<std::uint64_t>(upper);
  return lower < 0 ? 1 : static_cast<std::uint64_t>(lower);
}

// Reads the text as add_formatted_string does: "(" opens a group, ")"
// closes it with the repetition that follows ("*", "+", "?" or "{...}"),
// "|" starts the next alternative, "[...]" and "\c" are one character each;
// a ")" that closes no group repeats what was read on the outermost level.
PatternSize text_pattern_size(std::string_view text) {
  std::vector<OpenGroup> open(1);
  const PatternSize one{1, 1};
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    ++i;
    if (c == '(') {
      open.emplace_back();
    } else if (c == ')') {
      std::uint64_t copies = 1;
      if (i < text.size() && (text[i] == '*' || text[i] == '+' || text[i] == '?')) {
        ++i;
      } else if (i < text.size() && text[i] == '{') {
        const std::size_t close = text.find('}', i);
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        copies = repetition_copies(text.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? text.size() : close + 1;
      }
      if (open.size() == 1) {
        open.back().current.expanded = multiply(open.back().current.expanded, copies);
        continue;
      }
      const PatternSize group = open.back().total();
      open.pop_back();
      open.back().current = open.back().current + PatternSize{multiply(group.expanded, copies),
                                                              group.once};
    } else if (c == '|') {
      open.back().alternatives = open.back().alternatives + open.back().current;
      open.back().current = PatternSize();
    } else {
      if (c == '[') {
        const std::size_t close = text.find(']', i);
        i = close == std::string_view::npos ? text.size() : close + 1;
      } else if (c == '\\' && i < text.size()) {
        i += character_bytes(static_cast<unsigned char>(text[i]));
      } else {
        i += character_bytes(static_cast<unsigned char>(c)) - 1;
      }
      open.back().current = open.back().current + one;
    }
  }
  // Groups left open end with the text.
  while (open.size() > 1) {
    const PatternSize group = open.back().total();
    open.pop_back();
    open.back().current = open.back().current + group;
  }
  return open.back().total();
}

namespace {

std::string number(std::uint64_t value) { return std::to_string(value); }

// The place of an element: line and column.
using Location = std::pair<int, int>;

Location location_of(const ast::node::Position& position) {
  return get_location(SourceRange(position, position));
}

Location location_of(const Place& place) { return {place.line, place.column}; }

// The words a token stands for once the back end has split its literal or
// stem at the blanks (multi-token expansion): each is a token of its own.
std::uint64_t words_of(const boost::optional<std::string>& text) {
  if (!text) return 1;
  std::uint64_t words = 0;
  bool in_word = false;
  for (const char c : *text) {
    if (c == ' ') {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words == 0 ? 1 : words;
}

// The operators that join the members of a group into its k! orders.
bool is_unordered(RuleOperator::Type type) {
  return type == RuleOperator::percent || type == RuleOperator::double_percent ||
         type == RuleOperator::triple_percent;
}

bool is_alternation(RuleOperator::Type type) {
  return type == RuleOperator::pipe || is_unordered(type);
}

// The checks of one source.
class PatternGrowthCheck : public ast::Visitor<PatternGrowthCheck, true> {
 public:
  PatternGrowthCheck(const std::string& source, GrowthBudget& budget)
      : source_(source), budget_(budget) {}

  using ast::Visitor<PatternGrowthCheck, true>::operator();

  void operator()(const ast::node::Rule& rule) {
    pattern_refused_ = false;
    sequence(rule.capture.nodes);
  }

  void operator()(const ast::node::Lexicon& lexicon) {
    pattern_refused_ = false;
    for (const ast::node::LexiconEntry& entry : lexicon.entries) {
      text(entry.text, "lexicon entry", [&] { return location_of(entry.position); });
    }
  }

 private:
  // The size of one element of a rule; on the way, the first element where
  // the rule passes the size bound is reported, and what each repetition
  // adds is charged.
  PatternSize element(const RuleNode& node) {
    if (const auto* token = boost::get<RuleToken>(&node)) return this->token(*token);
    if (const auto* group = boost::get<RuleGroup>(&node)) return this->group(*group);
    if (const auto* rule_concept = boost::get<RuleConcept>(&node)) {
      const bool inner = !rule_concept->nodes.empty();
      PatternSize size{1, 1};
      if (!rule_concept->attributes.empty()) size = size + PatternSize{1, 1};
      if (inner) {
        size = size + sequence(rule_concept->nodes);
        const std::uint64_t marks = 1 + (rule_concept->begin_marker ? 0 : 1) +
                                    (rule_concept->end_marker ? 0 : 1);
        size = size + PatternSize{marks, marks};
      }
      within_bound(size, "concept", [&] { return location_of(rule_concept->place); });
      return size;
    }
    if (const auto* capture = boost::get<RuleCapture>(&node)) {
      const std::uint64_t marks = capture->assignment.attributes().empty() ? 2 : 3;
      return sequence(capture->nodes) + PatternSize{marks, marks};
    }
    const auto& op = boost::get<RuleOperator>(node);
    const bool mark = op.type == RuleOperator::dot_dot || op.type == RuleOperator::dot_question ||
                      op.type == RuleOperator::ellipsis;
    return mark ? PatternSize{1, 1} : PatternSize();
  }

  // The elements one after the other; the sum is checked after each.
  // A gap mark that passes the bound is reported at the element before it.
  PatternSize sequence(const RuleNodes& nodes) {
    PatternSize size;
    const RuleNode* located = nullptr;
    for (const RuleNode& node : nodes) {
      size = size + element(node);
      if (located == nullptr || boost::get<RuleOperator>(&node) == nullptr) located = &node;
      within_bound(size, kind_of(*located), [&] { return place_of(*located); });
    }
    return size;
  }

  PatternSize token(const RuleToken& token) {
    const auto where = [&] { return location_of(token.position); };
    for (const auto& item : {std::make_pair(&token.literal, "literal of a token"),
                             std::make_pair(&token.stem, "stem of a token"),
                             std::make_pair(&token.head, "head of a token")}) {
      if (*item.first) text(**item.first, item.second, where);
    }
    for (const std::string& component : token.components) {
      text(component, "component of a token", where);
    }
    const std::uint64_t once = multiply(std::max(words_of(token.literal), words_of(token.stem)),
                                        1 + token.properties.size());
    return repeated(PatternSize{once, once}, token.closure, "token", where);
  }

  PatternSize group(const RuleGroup& group) {
    const auto where = [&] { return location_of(group.place); };
    if (group.negated) {
      // The negation's four marks around the members.
      return sequence(group.nodes) + PatternSize{4, 4};
    }
    // The members, between the alternation operators.
    PatternSize members;
    std::uint64_t count = 1;
    bool unordered = false;
    for (const RuleNode& node : group.nodes) {
      if (const auto* op = boost::get<RuleOperator>(&node)) {
        if (is_alternation(op->type)) {
          ++count;
          unordered = unordered || is_unordered(op->type);
          continue;
        }
      }
      members = members + element(node);
      within_bound(members, kind_of(node), [&] { return place_of(node); });
    }
    if (unordered) {
      // Every order of the members, with a separator between neighbours.
      PatternSize one_order = members + PatternSize{count - 1, count - 1};
      std::uint64_t orders = 1;
      for (std::uint64_t k = 2; k <= count; ++k) orders = multiply(orders, k);
      const std::uint64_t all_orders = multiply(one_order.expanded, orders);
      members = {all_orders, one_order.once};
      within_bound(members, "group", where);
      charge({all_orders, one_order.expanded}, "group", where);
    }
    return repeated(members, group.closure, "group", where);
  }

  // What repeating an element of `size` makes of it, checked and charged.
  template <typename Where>
  PatternSize repeated(const PatternSize& size, const std::string& closure, const char* what,
                       const Where& where) {
    if (closure.empty()) return size;
    const PatternSize result{multiply(size.expanded, repetition_copies(closure)), size.once};
    within_bound(result, what, where);
    charge({result.expanded, size.expanded}, what, where);
    return result;
  }

  // A text of a token or a lexicon entry: a pattern of its own.
  template <typename Where>
  void text(const std::string& pattern, const char* what, const Where& where) {
    const PatternSize size = text_pattern_size(pattern);
    if (size.expanded > kMaxPatternSize) {
      const Location at = where();
      compiler_error("Pattern too large: this " + std::string(what) + " holds " +
                         number(size.expanded) +
                         " characters with its repetitions written out, the most a pattern may "
                         "hold is " +
                         number(kMaxPatternSize),
                     at.first, at.second, std::string(), 0);
      return;
    }
    charge(size, what, where);
  }

  // Reports the first element of a rule whose size passes the bound.
  template <typename Where>
  void within_bound(const PatternSize& size, const char* what, const Where& where) {
    if (pattern_refused_ || size.expanded <= kMaxPatternSize) return;
    pattern_refused_ = true;
    const Location at = where();
    compiler_error("Pattern too large: with this " + std::string(what) + " the rule holds " +
                       number(size.expanded) +
                       " elements with its repetitions written out, the most a pattern may hold "
                       "is " +
                       number(kMaxPatternSize),
                   at.first, at.second, std::string(), 0);
  }

  // Charges the growth of `size` to the compilation; the first charge of
  // the source that does not fit is reported. A rule refused for its size
  // is charged no more.
  template <typename Where>
  void charge(const PatternSize& size, const char* what, const Where& where) {
    if (budget_passed_ || pattern_refused_ || size.growth() == 0 ||
        budget_.charge(source_, size.growth())) {
      return;
    }
    budget_passed_ = true;
    const Location at = where();
    compiler_error("Too much repetition: with this " + std::string(what) +
                       " the repetitions of the compilation's patterns add more than " +
                       number(budget_.limit()) +
                       " characters and elements to what is written, the most they may add",
                   at.first, at.second, std::string(), 0);
  }

  static const char* kind_of(const RuleNode& node) {
    static const char* const kKinds[] = {"capture", "token", "concept", "group", "gap"};
    return kKinds[node.which()];
  }

  // The place of an element; a gap has the place of none.
  static Location place_of(const RuleNode& node) {
    if (const auto* token = boost::get<RuleToken>(&node)) return location_of(token->position);
    if (const auto* group = boost::get<RuleGroup>(&node)) return location_of(group->place);
    if (const auto* rule_concept = boost::get<RuleConcept>(&node)) {
      return location_of(rule_concept->place);
    }
    if (const auto* capture = boost::get<RuleCapture>(&node)) return location_of(capture->brace);
    return {0, 0};
  }

  const std::string& source_;
  GrowthBudget& budget_;
  // The rule or lexicon being checked was refused for its size.
  bool pattern_refused_ = false;
  bool budget_passed_ = false;
};

}  // namespace

void check_pattern_growth(const ast::node::Root& root, const std::string& source,
                          GrowthBudget& budget) {
  budget.refund(source);
  PatternGrowthCheck check(source, budget);
  check(root);
}

}  // namespace compiler
}  // namespace zel
