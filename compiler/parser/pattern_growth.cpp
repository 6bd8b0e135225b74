#include "compiler/parser/pattern_growth.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compiler/parser/character_class.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_range.h"
#include "compiler/parser/syntax_tree_visitor.h"
#include "core-afst/builder.h"
#include "core-afst/formatted_string.h"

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
  sum.unordered = a.unordered || b.unordered;
  return sum;
}

// One pattern or the other: both are written out.
PatternSize either(const PatternSize& a, const PatternSize& b) { return a + b; }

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

}  // namespace

PatternSize PatternSize::fixed(std::uint64_t n) {
  PatternSize size;
  size.expanded = size.once = n;
  return size;
}

namespace {

// The unit repeated as the closure text says.
PatternSize repeat(const PatternSize& unit, std::string_view closure) {
  PatternSize size = unit;
  size.expanded = multiply(unit.expanded, repetition_copies(closure));
  // A unit repeated no time is built as nothing and adds nothing.
  size.once = std::min(unit.once, size.expanded);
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
        const std::size_t close = parser::class_close(text, i - 1);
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

// The characters that make a text more than one path of characters, and
// so its network something that determinisation may make grow.
bool has_pattern_syntax(const std::string& text) {
  return text.find_first_of("()*+?{|") != std::string::npos;
}

// The checks of one source.
class PatternGrowthCheck : public ast::Visitor<PatternGrowthCheck, true> {
 public:
  using ast::Visitor<PatternGrowthCheck, true>::operator();

  void operator()(const ast::node::Rule& rule) {
    pattern_refused_ = false;
    sequence(rule.capture.nodes);
  }

  void operator()(const ast::node::Lexicon& lexicon) {
    for (const ast::node::LexiconEntry& entry : lexicon.entries) {
      const auto where = [&] { return location_of(entry.position); };
      if (text(entry.text, "lexicon entry", where) && has_pattern_syntax(entry.text)) {
        build_entry(entry.text, where);
      }
    }
  }

 private:
  // The size of one element of a rule; on the way, the first element where
  // the rule passes the bound is reported.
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
      all = all + element(node);
      within_bound(all, kind_of(node), [&] { return place_of(node); });
    }
    PatternSize members = all;
    if (unordered) {
      // Every order of the members, with a separator between neighbours;
      // one order is what is written.
      members = all + PatternSize::fixed(count - 1);
      std::uint64_t orders = 1;
      for (std::uint64_t k = 2; k <= count; ++k) orders = multiply(orders, k);
      members.expanded = multiply(members.expanded, orders);
      members.unordered = true;
      within_bound(members, "group", where);
    }
    return repeated(members, group.closure, "group", where);
  }

  // What repeating an element of `size` makes of it, checked.
  template <typename Where>
  PatternSize repeated(const PatternSize& size, const std::string& closure, const char* what,
                       const Where& where) {
    if (closure.empty()) return size;
    const PatternSize result = repeat(size, closure);
    within_bound(result, what, where);
    return result;
  }

  // A text of a token or a lexicon entry: a pattern of its own. False
  // when it passes the bound (and is reported).
  template <typename Where>
  bool text(const std::string& pattern, const char* what, const Where& where) {
    const PatternSize size = text_pattern_size(pattern);
    if (size.growth() <= kMaxRepetitionGrowth) return true;
    const Location at = where();
    compiler_error("Pattern too large: this " + std::string(what) + " holds " +
                       number(size.expanded) + " characters with its repetitions written out, " +
                       past_the_bound(size),
                   at.first, at.second, std::string(), 0);
    return false;
  }

  // Builds a lexicon entry's network on its own as the lexicon build does
  // with all of them (optimised in its bucket, then determinised again in
  // the union of the buckets, where determinisation no longer takes an
  // empty arc for a label), so that one the network budget refuses is
  // reported at its place rather than with the whole lexicon. Other
  // faults of the text are the lexicon build's to report.
  template <typename Where>
  void build_entry(const std::string& pattern, const Where& where) {
    try {
      afst::Builder builder;
      builder.open_rule();
      afst::add_formatted_string(&builder, pattern);
      builder.close_rule();
      builder.build(true);
      builder.determinize();
    } catch (const afst::NetworkTooLarge& refusal) {
      const Location at = where();
      compiler_error(network_too_large_message("this lexicon entry", refusal), at.first,
                     at.second, std::string(), 0);
    } catch (const std::exception&) {
    }
  }

  // Reports the first element of a rule whose size passes the bound.
  template <typename Where>
  void within_bound(const PatternSize& size, const char* what, const Where& where) {
    if (pattern_refused_ || size.growth() <= kMaxRepetitionGrowth) return;
    pattern_refused_ = true;
    const Location at = where();
    compiler_error("Pattern too large: with this " + std::string(what) + " the rule holds " +
                       number(size.expanded) + " elements with its repetitions" +
                       (size.unordered ? " and the orders of its unordered groups" : "") +
                       " written out, " + past_the_bound(size),
                   at.first, at.second, std::string(), 0);
  }

  // The end of the message about a pattern that passes the bound.
  static std::string past_the_bound(const PatternSize& size) {
    return number(size.growth()) + " more than written; they may add at most " +
           number(kMaxRepetitionGrowth) + " to one pattern";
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

  // The rule being checked was refused.
  bool pattern_refused_ = false;
};

}  // namespace

void check_pattern_growth(const ast::node::Root& root) {
  PatternGrowthCheck check;
  check(root);
}

std::string network_too_large_message(const std::string& what,
                                      const afst::NetworkTooLarge& refusal) {
  if (refusal.shared()) {
    return "Network too large: building " + what + " passes the work the rules of one source " +
           "may do together, " + number(refusal.limit()) + " steps beyond what each rule may " +
           "do on its own (in " + refusal.operation() + "); move some of these rules into " +
           "another source, or give their unordered groups and repetitions fewer members";
  }
  return "Network too large: building " + what + " makes its network grow by more than " +
         number(refusal.limit()) + " states and arcs (in " + refusal.operation() +
         "), the most one rule or lexicon entry may add to what is written";
}

}  // namespace compiler
}  // namespace zel
