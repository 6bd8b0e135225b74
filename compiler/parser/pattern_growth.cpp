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

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a + b > kUnbounded ? kUnbounded : a + b;
}

std::uint64_t multiply(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kUnbounded / b ? kUnbounded : a * b;
}

// One pattern after the other.
PatternSize operator+(const PatternSize& a, const PatternSize& b) {
  PatternSize sum;
  sum.expanded = add(a.expanded, b.expanded);
  sum.once = add(a.once, b.once);
  sum.shortest = add(a.shortest, b.shortest);
  sum.longest = add(a.longest, b.longest);
  // A non-empty match has a non-empty part.
  sum.shortest_nonempty = std::min(add(a.shortest_nonempty, b.shortest),
                                   add(a.shortest, b.shortest_nonempty));
  sum.repeats_varying = a.repeats_varying || b.repeats_varying;
  return sum;
}

// One pattern or the other: both are written out.
PatternSize either(const PatternSize& a, const PatternSize& b) {
  PatternSize sum = a + b;
  sum.shortest = std::min(a.shortest, b.shortest);
  sum.longest = std::max(a.longest, b.longest);
  sum.shortest_nonempty = std::min(a.shortest_nonempty, b.shortest_nonempty);
  return sum;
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
  bool ended = false;        // a "|" ended one
  PatternSize current;       // the one being read
  PatternSize total() const { return ended ? either(alternatives, current) : current; }
};

// The number of bytes of the UTF-8 character that starts with `lead`.
std::size_t character_bytes(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The fewest and the most repetitions of a closure text (kUnbounded for
// none); a text the builder would not read is taken once.
std::pair<std::uint64_t, std::uint64_t> repetition_range(std::string_view closure) {
  if (closure == "*") return {0, kUnbounded};
  if (closure == "+") return {1, kUnbounded};
  if (closure == "?") return {0, 1};
  const std::size_t comma = closure.find(',');
  const std::int64_t lower = count_in(closure.substr(0, comma));
  if (comma == std::string_view::npos) {
    return lower < 0 ? std::make_pair(std::uint64_t{1}, std::uint64_t{1})
                     : std::make_pair(static_cast<std::uint64_t>(lower),
                                      static_cast<std::uint64_t>(lower));
  }
  const std::int64_t upper = count_in(closure.substr(comma + 1));
  const std::uint64_t from = lower < 0 ? 0 : static_cast<std::uint64_t>(lower);
  if (upper >= 0) return {from, static_cast<std::uint64_t>(upper)};
  return {from, kUnbounded};
}

}  // namespace

PatternSize PatternSize::fixed(std::uint64_t n) {
  PatternSize size;
  size.expanded = size.once = size.shortest = size.longest = n;
  size.shortest_nonempty = n == 0 ? kUnbounded : n;
  return size;
}

std::uint64_t PatternSize::growth() const {
  const std::uint64_t written_out = expanded - once;
  if (!repeats_varying) return written_out;
  return std::max(written_out, multiply(expanded, expanded) / kVaryingRepetitionWeight);
}

namespace {

// The unit repeated as the closure text says.
PatternSize repeat(const PatternSize& unit, std::string_view closure) {
  const auto range = repetition_range(closure);
  const std::uint64_t copies = repetition_copies(closure);
  PatternSize size = unit;
  size.expanded = multiply(unit.expanded, copies);
  size.shortest = multiply(unit.shortest, range.first);
  size.longest = range.second == kUnbounded && unit.longest > 0
                     ? kUnbounded
                     : multiply(unit.longest, range.second);
  if (range.second == 0) {
    size.shortest_nonempty = kUnbounded;
  } else if (unit.shortest > 0 && range.first > 0) {
    size.shortest_nonempty = multiply(unit.shortest, range.first);
  }
  // The builder takes the empty match out of a part that has one before
  // it writes the copies out: only the lengths of the others matter.
  const bool varies = unit.shortest_nonempty != kUnbounded &&
                      unit.shortest_nonempty != unit.longest;
  if (copies >= 2 && varies) size.repeats_varying = true;
  return size;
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
  const PatternSize one = PatternSize::fixed(1);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    ++i;
    if (c == '(') {
      open.emplace_back();
    } else if (c == ')') {
      std::string_view closure;
      if (i < text.size() && (text[i] == '*' || text[i] == '+' || text[i] == '?')) {
        closure = text.substr(i, 1);
        ++i;
      } else if (i < text.size() && text[i] == '{') {
        const std::size_t close = text.find('}', i);
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        closure = text.substr(i + 1, end - i - 1);
        i = close == std::string_view::npos ? text.size() : close + 1;
      }
      if (open.size() == 1) {
        if (!closure.empty()) open.back().current = repeat(open.back().current, closure);
        continue;
      }
      const PatternSize group = open.back().total();
      open.pop_back();
      open.back().current =
          open.back().current + (closure.empty() ? group : repeat(group, closure));
    } else if (c == '|') {
      OpenGroup& group = open.back();
      group.alternatives = group.ended ? either(group.alternatives, group.current) : group.current;
      group.ended = true;
      group.current = PatternSize();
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
      PatternSize size = PatternSize::fixed(1);
      if (!rule_concept->attributes.empty()) size = size + PatternSize::fixed(1);
      if (inner) {
        size = size + sequence(rule_concept->nodes);
        const std::uint64_t marks = 1 + (rule_concept->begin_marker ? 0 : 1) +
                                    (rule_concept->end_marker ? 0 : 1);
        size = size + PatternSize::fixed(marks);
      }
      within_bound(size, "concept", [&] { return location_of(rule_concept->place); });
      return size;
    }
    if (const auto* capture = boost::get<RuleCapture>(&node)) {
      const std::uint64_t marks = capture->assignment.attributes().empty() ? 2 : 3;
      return sequence(capture->nodes) + PatternSize::fixed(marks);
    }
    const auto& op = boost::get<RuleOperator>(node);
    const bool mark = op.type == RuleOperator::dot_dot || op.type == RuleOperator::dot_question ||
                      op.type == RuleOperator::ellipsis;
    return mark ? PatternSize::fixed(1) : PatternSize();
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
    return repeated(PatternSize::fixed(once), token.closure, "token", where);
  }

  PatternSize group(const RuleGroup& group) {
    const auto where = [&] { return location_of(group.place); };
    if (group.negated) {
      // The negation's four marks around the members.
      return sequence(group.nodes) + PatternSize::fixed(4);
    }
    // The members one after the other (an unordered group matches them
    // all), and as the alternatives between the operators.
    PatternSize all;
    PatternSize alternatives;
    PatternSize current;
    std::uint64_t count = 1;
    bool unordered = false;
    for (const RuleNode& node : group.nodes) {
      if (const auto* op = boost::get<RuleOperator>(&node)) {
        if (is_alternation(op->type)) {
          alternatives = count == 1 ? current : either(alternatives, current);
          current = PatternSize();
          ++count;
          unordered = unordered || is_unordered(op->type);
          continue;
        }
      }
      const PatternSize size = element(node);
      all = all + size;
      current = current + size;
      within_bound(all, kind_of(node), [&] { return place_of(node); });
    }
    PatternSize members = count == 1 ? current : either(alternatives, current);
    if (unordered) {
      // Every order of the members, with a separator between neighbours.
      members = all + PatternSize::fixed(count - 1);
      std::uint64_t orders = 1;
      for (std::uint64_t k = 2; k <= count; ++k) orders = multiply(orders, k);
      PatternSize charged = members;
      members.expanded = multiply(members.expanded, orders);
      within_bound(members, "group", where);
      charged.once = charged.expanded;
      charged.expanded = members.expanded;
      charge(charged, "group", where);
    }
    return repeated(members, group.closure, "group", where);
  }

  // What repeating an element of `size` makes of it, checked and charged.
  template <typename Where>
  PatternSize repeated(const PatternSize& size, const std::string& closure, const char* what,
                       const Where& where) {
    if (closure.empty()) return size;
    const PatternSize result = repeat(size, closure);
    within_bound(result, what, where);
    PatternSize charged = result;
    charged.once = size.expanded;
    charge(charged, what, where);
    return result;
  }

  // A text of a token or a lexicon entry: a pattern of its own.
  template <typename Where>
  void text(const std::string& pattern, const char* what, const Where& where) {
    const PatternSize size = text_pattern_size(pattern);
    if (size.expanded > bound_of(size)) {
      const Location at = where();
      compiler_error("Pattern too large: this " + std::string(what) + " holds " +
                         number(size.expanded) +
                         " characters with its repetitions written out, " + the_most(size),
                     at.first, at.second, std::string(), 0);
      return;
    }
    charge(size, what, where);
  }

  // Reports the first element of a rule whose size passes the bound.
  template <typename Where>
  void within_bound(const PatternSize& size, const char* what, const Where& where) {
    if (pattern_refused_ || size.expanded <= bound_of(size)) return;
    pattern_refused_ = true;
    const Location at = where();
    compiler_error("Pattern too large: with this " + std::string(what) + " the rule holds " +
                       number(size.expanded) + " elements with its repetitions written out, " +
                       the_most(size),
                   at.first, at.second, std::string(), 0);
  }

  static std::uint64_t bound_of(const PatternSize& size) {
    return size.repeats_varying ? kMaxVaryingPatternSize : kMaxPatternSize;
  }

  // The end of the message about a pattern that passes its bound.
  static std::string the_most(const PatternSize& size) {
    return size.repeats_varying
               ? "the most a pattern may hold that repeats a part of varying length is " +
                     number(kMaxVaryingPatternSize)
               : "the most a pattern may hold is " + number(kMaxPatternSize);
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
