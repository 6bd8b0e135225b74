/*
 * Turns the condition texts of a rule network into compiled tests when the rule loads, and answers
 * them for concepts during matching. RuleConditions walks the arcs and makes one
 * AttributeCondition for each distinct condition symbol; a matcher fetches it with at() and calls
 * holds(). The constructor settles the kind of test once, and test() only branches on it. Patterns
 * that do not compile raise an exception while loading, which RuleConditions turns into a
 * condition that never holds.
 */
#include "matcher/attribute_conditions.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "analysis/attributes.h"
#include "analysis/text_stream.h"
#include "base/exception.h"
#include "base/logging.h"
#include "base/rule_pattern.h"
#include "base/text_excerpt.h"
#include "language/reading.h"
#include "matcher/attribute_parser.h"
#include "matcher/rule_labels.h"

namespace zel {
namespace kavero {
namespace matcher {

namespace {

// The pattern part of a condition value, whose first character tells its
// kind: a quoted value is literal text, anything else keeps its pattern
// meaning after the marker.
std::string pattern_of(const std::string& value) {
  if (value.empty()) return std::string();
  // Only the opening quote is cut off, so a value arrives here without a closing one: "C++ behind
  // its quote becomes C\+\+.
  if (value[0] == '"') return escape_pattern(value.substr(1));
  return value.substr(1);
}

// The refusal of a pattern at its place, with the library's reason.
std::string refusal(const std::string& pattern, const std::string& place,
                    const std::string& reason) {
  std::ostringstream message;
  message << "The regular expression \"" << pattern_excerpt(pattern) << "\" of " << place
          << " does not compile: " << reason;
  return message.str();
}

// The expression of a condition, read as every pattern of the rule
// language is (characters, not bytes).
zel::Regex compile(const std::string& pattern) {
  // Whatever the expression library throws is raised again as zel::Exception, the one type
  // RuleConditions catches while loading.
  try {
    return zel::kav::rule_regex(pattern);
  } catch (const std::exception& e) {
    std::ostringstream message;
    message << refusal(pattern, "a rule condition", e.what());
    throw zel::Exception(message);
  }
}

}  // namespace

std::string pattern_fault(const std::string& pattern, const std::string& place,
                          const std::string& written) {
  // The expression is built only to see whether it throws, and the result is dropped.
  try {
    (void)zel::kav::rule_regex(pattern);
  } catch (const std::exception& e) {
    return refusal(written.empty() ? pattern : written, place, e.what());
  }
  return std::string();
}

std::string escape_pattern(const std::string& text) {
  std::string out;
  // At worst each character gains a backslash, which doubles the length.
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte characters, and a backslash between them would break
    // the character apart.
    const bool plain = byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                       (c >= 'A' && c <= 'Z') || c == '_';
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

// The result lets a "_match" turn down most texts without running the expression, so it may be too
// short but never too long. For example, "colou?r" gives "colo", since the "u" may be missing, and
// "Inc\. X" gives "Inc".
std::string required_prefix(const std::string& pattern) {
  // With alternatives a match may begin in several ways, so nothing is required. An escaped bar
  // ends here too, which costs only the shortcut.
  if (pattern.find('|') != std::string::npos) return std::string();
  const auto plain = [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || c == '_' || c == ' ';
  };
  size_t end = 0;
  while (end < pattern.size() && plain(pattern[end])) ++end;
  // A quantifier makes the character before it optional or repeated: all
  // of its bytes.
  if (end > 0 && end < pattern.size() &&
      (pattern[end] == '*' || pattern[end] == '+' || pattern[end] == '?' || pattern[end] == '{')) {
    // One step back drops the last byte, and the loop goes on while it stands on a continuation
    // byte, so a multi-byte character before the quantifier is dropped whole.
    --end;
    while (end > 0 && (static_cast<unsigned char>(pattern[end]) & 0xC0) == 0x80) --end;
  }
  return pattern.substr(0, end);
}

AttributeCondition::AttributeCondition(const std::string& symbol_text, const std::string& rule)
    : rule_(rule), symbol_text_(symbol_text) {
  const size_t at = symbol_text.find('@');
  Attributes list;
  // Without an at sign the list stays empty and the kind stays kNever, yet the text counts as
  // fully parsed and is not reported.
  if (at != std::string::npos) parsed_whole_ = parse_conditions(symbol_text.substr(at), list);
  // "_contains" is looked for first, and "_match" before plain keys. Once one of them is found,
  // the other keys of the condition are not tested.
  if (has(list, "_contains")) {
    kind_ = Kind::kContains;
    const std::string& value = get_value(list, "_contains");
    if (!value.empty() && value[0] == '"') {
      contains_literal_ = true;
      literal_ = value.substr(1);
      return;
    }
    pattern_ = compile(pattern_of(value));
    return;
  }
  if (has(list, "_match")) {
    kind_ = Kind::kMatch;
    const std::string pattern = pattern_of(get_value(list, "_match"));
    pattern_ = compile(pattern);
    match_prefix_ = required_prefix(pattern);
    return;
  }
  if (list.empty()) return;
  kind_ = Kind::kCompare;
  for (const Attribute& pair : list) {
    Comparison comparison;
    comparison.key = pair.first;
    const std::string& text = to_string(pair.second);
    // An empty value has no marker to cut off. As all comparisons must hold, this one makes the
    // whole condition fail.
    if (text.empty()) {
      comparison.never = true;
    } else if (text[0] == '"') {
      comparison.literal = true;
      comparison.text = text.substr(1);
    } else {
      comparison.pattern = compile(text.substr(1));
    }
    comparisons_.push_back(std::move(comparison));
  }
}

AttributeCondition::~AttributeCondition() = default;

bool AttributeCondition::holds(const Concept* c) const {
  try {
    return test(c);
  } catch (const std::exception& e) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "[Rule] The condition \"" << excerpt(symbol_text_) << "\" of the rule record \""
         << rule_ << "\" failed and does not hold: " << e.what();
    });
    return false;
  }
}

bool AttributeCondition::test(const Concept* c) const {
  switch (kind_) {
    case Kind::kNever:
      return false;
    case Kind::kContains: {
      const auto found_in = [this](const std::string& text) {
        if (contains_literal_) return text.find(literal_) != std::string::npos;
        return pattern_.regex_search(text);
      };
      const std::string canonical = get_canonical(c);
      // The canonical text is tried first, so the spaced text is built only when that search
      // fails.
      if (found_in(canonical)) return true;
      // Every token as it is written: a "_contains" reads no text in which
      // a token ("-") is left out or stands for its stem, so that a token
      // gives it the text it gives "_match".
      const std::string spaced = get_annotation_spaced_string(
          RawPtrIterator(const_cast<Concept*>(c)), RawPtrIterator(c->end_annotation));
      // When both texts are equal the search has already failed, so it is not repeated.
      return spaced != canonical && found_in(spaced);
    }
    case Kind::kMatch: {
      const std::string canonical = get_canonical(c);
      // A canonical text shorter than the prefix compares as different and fails here, while an
      // empty prefix lets every text through to the expression.
      return canonical.compare(0, match_prefix_.size(), match_prefix_) == 0 &&
             pattern_.regex_match(canonical);
    }
    case Kind::kCompare:
      // An empty list would count as holding, but the constructor sets this kind only when there
      // is at least one pair.
      return std::all_of(comparisons_.begin(), comparisons_.end(),
                         [c](const Comparison& comparison) {
                           if (comparison.never) return false;
                           return comparison.literal
                                      ? c->has_value(comparison.key, comparison.text)
                                      : c->has_value_matching(comparison.key, comparison.pattern);
                         });
  }
  return false;
}

RuleConditions::RuleConditions() = default;
RuleConditions::~RuleConditions() = default;
RuleConditions::RuleConditions(RuleConditions&&) noexcept = default;
RuleConditions& RuleConditions::operator=(RuleConditions&&) noexcept = default;

RuleConditions::RuleConditions(const ::zel::afst::AFst& network, const std::string& record) {
  const std::vector<std::string>& symbols = network.input_symbols();
  const auto& fst = network.fst();
  for (fst::StateIterator<::zel::afst::AFst::Transducer> states(fst); !states.Done();
       states.Next()) {
    for (fst::ArcIterator<::zel::afst::AFst::Transducer> arcs(fst, states.Value());
         !arcs.Done(); arcs.Next()) {
      const unsigned label = static_cast<unsigned>(arcs.Value().ilabel);
      if (label_kind(label) != ATT) continue;
      const unsigned symbol = label_index(label);
      // A label without its symbol stays a fault of the match, as any
      // symbol lookup out of the table is.
      if (symbol >= symbols.size()) continue;
      // The table reaches up to the highest condition symbol and leaves gaps null: symbols 3 and 7
      // give eight slots, two of them filled.
      if (symbol >= by_symbol_.size()) by_symbol_.resize(symbol + 1);
      // Several arcs may carry the same symbol; it is compiled, and any fault logged, only once.
      if (by_symbol_[symbol] != nullptr) continue;
      try {
        by_symbol_[symbol] = std::make_unique<const AttributeCondition>(symbols[symbol], record);
      } catch (const zel::Exception& e) {
        // A domain compiled by an earlier version may hold a pattern that
        // this one refuses: that condition never holds, the rest of the
        // domain loads.
        wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
          os << "[Rule] The compiled rule record \"" << record << "\" holds the condition \""
             << excerpt(symbols[symbol]) << "\": " << e.what()
             << " The condition never holds until the domain is compiled again.";
        });
        // A text without an at sign makes a condition that never holds. Filling the slot keeps
        // at() from throwing for this symbol during a match.
        by_symbol_[symbol] = std::make_unique<const AttributeCondition>(std::string());
        continue;
      }
      if (!by_symbol_[symbol]->parsed_whole()) {
        wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
          os << "[Rule] the condition of the compiled rule record \"" << record
             << "\" parses only in part, the rest is left out: ERROR:[" << excerpt(symbols[symbol])
             << "]";
        });
      }
    }
  }
}

const AttributeCondition& RuleConditions::at(unsigned symbol) const {
  // A symbol past the table and a gap inside it are treated alike.
  if (symbol >= by_symbol_.size() || by_symbol_[symbol] == nullptr) {
    throw std::out_of_range("no compiled condition for the rule symbol " + std::to_string(symbol));
  }
  return *by_symbol_[symbol];
}

// Gaps are left out, so this can be less than the length of the table.
size_t RuleConditions::size() const {
  return static_cast<size_t>(std::count_if(by_symbol_.begin(), by_symbol_.end(),
                                           [](const auto& c) { return c != nullptr; }));
}

bool holds_property(const Token& token, const std::string& symbol_text) {
  const size_t plus = symbol_text.find('+');
  // Only the first plus sign separates, so "a+b+c" asks for the property "b+c".
  return plus != std::string::npos && has_property(token, symbol_text.substr(plus + 1));
}

}  // namespace matcher
}  // namespace kavero
}  // namespace zel
