#include "matcher/reference_matcher_testutil.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>

#include <boost/variant/get.hpp>
#include <unicode/uchar.h>

namespace zel {
namespace kavero {
namespace testing {

namespace ast = compiler::ast::node;

namespace {

// ---------------------------------------------------------------------------
// Text patterns: the literal and stem items of a token.

std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

// A character class as the parser stores it, between the brackets:
// ":name:" or ":#items#:", where the items are characters and ranges and
// \xHH is a character.
class CharacterClass {
 public:
  explicit CharacterClass(const std::string& text) {
    if (text.size() < 2 || text.front() != ':' || text.back() != ':') {
      throw std::runtime_error("reference matcher: unknown class [" + text + "]");
    }
    name_ = text.substr(1, text.size() - 2);
    if (name_ == "alnum" || name_ == "alpha" || name_ == "digit" || name_ == "lower" ||
        name_ == "upper" || name_ == "title" || name_ == "xdigit") {
      return;
    }
    if (name_.size() < 2 || name_.front() != '#' || name_.back() != '#') {
      throw std::runtime_error("reference matcher: unknown class [" + text + "]");
    }
    const std::vector<char32_t> raw = code_points(name_.substr(1, name_.size() - 2));
    name_.clear();
    std::vector<std::pair<char32_t, bool>> items;  // (character, a range's dash)
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
        const std::string hex{static_cast<char>(raw[i + 2]), static_cast<char>(raw[i + 3])};
        items.push_back({static_cast<char32_t>(std::stoul(hex, nullptr, 16)), false});
        i += 3;
      } else {
        items.push_back({raw[i], raw[i] == '-'});
      }
    }
    for (size_t i = 0; i < items.size(); ++i) {
      if (i + 2 < items.size() && items[i + 1].second) {
        ranges_.push_back({items[i].first, items[i + 2].first});
        i += 2;
      } else {
        ranges_.push_back({items[i].first, items[i].first});
      }
    }
  }

  bool holds(char32_t cp) const {
    const UChar32 c = static_cast<UChar32>(cp);
    if (name_ == "alnum") return u_isalnum(c);
    if (name_ == "alpha") return u_isalpha(c);
    if (name_ == "digit") return u_isdigit(c);
    if (name_ == "lower") return u_islower(c);
    if (name_ == "upper") return u_isupper(c);
    if (name_ == "title") return u_istitle(c);
    if (name_ == "xdigit") return u_isxdigit(c);
    for (const auto& [low, high] : ranges_) {
      if (low <= cp && cp <= high) return true;
    }
    return false;
  }

 private:
  std::string name_;  // empty for a set of ranges
  std::vector<std::pair<char32_t, char32_t>> ranges_;
};

struct PatternNode;
using PatternSequence = std::vector<PatternNode>;

struct PatternNode {
  enum Kind { kChar, kAny, kClass, kGroup } kind = kChar;
  char32_t cp = 0;
  std::shared_ptr<CharacterClass> character_class;
  std::vector<PatternSequence> alternatives;
  size_t min = 1;
  size_t max = 1;
};

constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

// Reads a repetition "*", "+", "?", "{n}" or "{n,m}" at `i`, if any.
void read_repetition(const std::vector<char32_t>& text, size_t& i, size_t& min, size_t& max) {
  if (i >= text.size()) return;
  if (text[i] == '*') {
    min = 0, max = kUnbounded, ++i;
  } else if (text[i] == '+') {
    min = 1, max = kUnbounded, ++i;
  } else if (text[i] == '?') {
    min = 0, max = 1, ++i;
  } else if (text[i] == '{') {
    std::string inside;
    size_t k = i + 1;
    while (k < text.size() && text[k] != '}') inside += static_cast<char>(text[k++]);
    if (k == text.size()) return;
    const size_t comma = inside.find(',');
    min = std::stoul(inside.substr(0, comma));
    max = comma == std::string::npos ? min : std::stoul(inside.substr(comma + 1));
    i = k + 1;
  }
}

// Alternatives up to a ")" (inside a group) or the end.
std::vector<PatternSequence> read_alternatives(const std::vector<char32_t>& text, size_t& i,
                                               bool in_group) {
  std::vector<PatternSequence> alternatives(1);
  while (i < text.size()) {
    const char32_t c = text[i];
    if (c == ')' && in_group) {
      ++i;
      return alternatives;
    }
    PatternNode node;
    if (c == '|') {
      alternatives.emplace_back();
      ++i;
      continue;
    } else if (c == '(') {
      ++i;
      node.kind = PatternNode::kGroup;
      node.alternatives = read_alternatives(text, i, true);
      read_repetition(text, i, node.min, node.max);
    } else if (c == '.') {
      node.kind = PatternNode::kAny;
      ++i;
    } else if (c == '[') {
      std::string inside;
      size_t k = i + 1;
      while (k < text.size() && text[k] != ']') {
        // Back to UTF-8 for the class reader.
        const char32_t x = text[k++];
        if (x < 0x80) {
          inside += static_cast<char>(x);
        } else if (x < 0x800) {
          inside += static_cast<char>(0xC0 | (x >> 6));
          inside += static_cast<char>(0x80 | (x & 0x3F));
        } else if (x < 0x10000) {
          inside += static_cast<char>(0xE0 | (x >> 12));
          inside += static_cast<char>(0x80 | ((x >> 6) & 0x3F));
          inside += static_cast<char>(0x80 | (x & 0x3F));
        } else {
          inside += static_cast<char>(0xF0 | (x >> 18));
          inside += static_cast<char>(0x80 | ((x >> 12) & 0x3F));
          inside += static_cast<char>(0x80 | ((x >> 6) & 0x3F));
          inside += static_cast<char>(0x80 | (x & 0x3F));
        }
      }
      node.kind = PatternNode::kClass;
      node.character_class = std::make_shared<CharacterClass>(inside);
      i = std::min(k + 1, text.size());
    } else if (c == '\\' && i + 1 < text.size()) {
      node.cp = text[i + 1];
      i += 2;
    } else {
      node.cp = c;
      ++i;
    }
    alternatives.back().push_back(std::move(node));
  }
  return alternatives;
}

using TextNext = std::function<bool(size_t)>;

bool match_sequence(const PatternSequence& sequence, size_t k, const std::vector<char32_t>& text,
                    size_t at, const TextNext& next);

bool match_group(const PatternNode& group, size_t count, const std::vector<char32_t>& text,
                 size_t at, const TextNext& next) {
  if (count >= group.min && next(at)) return true;
  if (count >= group.max) return false;
  for (const PatternSequence& alternative : group.alternatives) {
    const bool found = match_sequence(alternative, 0, text, at, [&](size_t after) {
      // A repetition that took nothing cannot take more.
      if (after == at && count >= group.min) return false;
      return match_group(group, count + 1, text, after, next);
    });
    if (found) return true;
  }
  return false;
}

bool match_sequence(const PatternSequence& sequence, size_t k, const std::vector<char32_t>& text,
                    size_t at, const TextNext& next) {
  if (k == sequence.size()) return next(at);
  const PatternNode& node = sequence[k];
  switch (node.kind) {
    case PatternNode::kChar:
      return at < text.size() && text[at] == node.cp &&
             match_sequence(sequence, k + 1, text, at + 1, next);
    case PatternNode::kAny:
      return at < text.size() && match_sequence(sequence, k + 1, text, at + 1, next);
    case PatternNode::kClass:
      return at < text.size() && node.character_class->holds(text[at]) &&
             match_sequence(sequence, k + 1, text, at + 1, next);
    case PatternNode::kGroup:
      return match_group(node, 0, text, at,
                         [&](size_t after) { return match_sequence(sequence, k + 1, text, after, next); });
  }
  return false;
}

// A compiled text pattern, matched against whole texts.
class TextPattern {
 public:
  explicit TextPattern(const std::string& pattern) {
    const std::vector<char32_t> text = code_points(pattern);
    size_t i = 0;
    alternatives_ = read_alternatives(text, i, false);
  }
  bool matches(const std::string& text) const {
    const std::vector<char32_t> points = code_points(text);
    for (const PatternSequence& alternative : alternatives_) {
      if (match_sequence(alternative, 0, points, 0,
                         [&](size_t at) { return at == points.size(); })) {
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<PatternSequence> alternatives_;
};

// ---------------------------------------------------------------------------
// Tokens.

// A family names its tags; any other name its tag and the tags below it.
bool pos_matches(const std::string& wanted, const std::string& pos) {
  return pos == wanted || (pos.size() > wanted.size() && pos.compare(0, wanted.size(), wanted) == 0 &&
                           pos[wanted.size()] == '-');
}

bool has_property(const ReferenceToken& token, const std::string& property) {
  if (std::find(token.properties.begin(), token.properties.end(), property) !=
      token.properties.end()) {
    return true;
  }
  for (const ReferenceReading& reading : token.readings) {
    if (std::find(reading.properties.begin(), reading.properties.end(), property) !=
        reading.properties.end()) {
      return true;
    }
  }
  return false;
}

// The tests of one word of a token.
class TokenTest {
 public:
  TokenTest(const ast::RuleToken& token, const boost::optional<std::string>& literal,
            const boost::optional<std::string>& stem)
      : token_(token) {
    // The reference reads no compound parts.
    if (!token.components.empty() || token.head) {
      throw std::runtime_error("reference matcher: component and head items are not read");
    }
    if (literal) literal_.emplace_back(*literal);
    if (stem) stem_.emplace_back(*stem);
  }

  // Whether any word passes (an empty token).
  bool tests_nothing() const {
    return literal_.empty() && stem_.empty() && !token_.pos && token_.properties.empty() &&
           !token_.length && token_.components.empty() && !token_.head;
  }

  bool passes(const ReferenceToken& word) const {
    if (token_.length) {
      const size_t min = static_cast<size_t>(std::max<int>(0, token_.length->first));
      const size_t max = token_.length->second
                             ? static_cast<size_t>(std::max<int>(0, *token_.length->second))
                             : min;
      if (word.literal.size() < min || word.literal.size() > max) return false;
    }
    if (!literal_.empty() && !literal_.front().matches(word.literal)) return false;
    for (const std::string& property : token_.properties) {
      if (!has_property(word, property)) return false;
    }
    if (!stem_.empty() || token_.pos) {
      // The stem and the part of speech of one reading.
      bool found = false;
      for (const ReferenceReading& reading : word.readings) {
        if (!stem_.empty() && !stem_.front().matches(reading.stem)) continue;
        if (token_.pos && !pos_matches(*token_.pos, reading.pos)) continue;
        found = true;
        break;
      }
      if (!found) return false;
    }
    return true;
  }

 private:
  const ast::RuleToken& token_;
  std::vector<TextPattern> literal_;
  std::vector<TextPattern> stem_;
};

// "n", "n,m", "*", "+", "?" or empty.
void repetition_bounds(const std::string& closure, size_t& min, size_t& max) {
  min = max = 1;
  if (closure.empty()) return;
  if (closure == "*") {
    min = 0, max = kUnbounded;
  } else if (closure == "+") {
    min = 1, max = kUnbounded;
  } else if (closure == "?") {
    min = 0, max = 1;
  } else {
    const size_t comma = closure.find(',');
    min = std::stoul(closure.substr(0, comma));
    max = comma == std::string::npos ? min : std::stoul(closure.substr(comma + 1));
  }
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A literal (else a stem) of several words is that many tokens.
std::vector<TokenTest> token_words(const ast::RuleToken& t,
                                   const boost::optional<std::string>& literal,
                                   const boost::optional<std::string>& stem) {
  std::vector<TokenTest> words;
  if (literal && words_of(*literal).size() > 1) {
    for (const std::string& word : words_of(*literal)) words.emplace_back(t, word, stem);
  } else if (stem && words_of(*stem).size() > 1) {
    for (const std::string& word : words_of(*stem)) words.emplace_back(t, literal, word);
  } else {
    words.emplace_back(t, literal, stem);
  }
  return words;
}

// A literal or stem whose round brackets hold alternatives of several
// words stands for each alternative written out: "(left|sailed from)" is
// "left" or "sailed from". Brackets without a blank inside stay.
std::vector<std::string> written_out(const std::string& text) {
  // The first outermost bracket pair with a blank inside.
  int depth = 0;
  size_t open = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '[') {
      i = std::min(text.find(']', i), text.size() - 1);
    } else if (text[i] == '(') {
      if (depth++ == 0) open = i;
    } else if (text[i] == ')' && depth > 0 && --depth == 0) {
      const std::string inside = text.substr(open + 1, i - open - 1);
      if (inside.find(' ') == std::string::npos) continue;
      std::vector<std::string> out;
      size_t from = 0;
      int level = 0;
      for (size_t k = 0; k <= inside.size(); ++k) {
        if (k < inside.size() && inside[k] == '\\') {
          ++k;
          continue;
        }
        if (k < inside.size() && inside[k] == '(') ++level;
        if (k < inside.size() && inside[k] == ')') --level;
        if (k == inside.size() || (inside[k] == '|' && level == 0)) {
          const std::string one =
              text.substr(0, open) + inside.substr(from, k - from) + text.substr(i + 1);
          for (std::string& each : written_out(one)) out.push_back(std::move(each));
          from = k + 1;
        }
      }
      return out;
    }
  }
  return {text};
}

// The alternatives of a token, each its words.
std::vector<std::vector<TokenTest>> token_alternatives(const ast::RuleToken& t) {
  std::vector<std::vector<TokenTest>> alternatives;
  if (t.literal) {
    for (const std::string& literal : written_out(*t.literal)) {
      if (t.stem) {
        for (const std::string& stem : written_out(*t.stem)) {
          alternatives.push_back(token_words(t, literal, stem));
        }
      } else {
        alternatives.push_back(token_words(t, literal, t.stem));
      }
    }
  } else if (t.stem) {
    for (const std::string& stem : written_out(*t.stem)) {
      alternatives.push_back(token_words(t, t.literal, stem));
    }
  } else {
    alternatives.push_back(token_words(t, t.literal, t.stem));
  }
  return alternatives;
}

// ---------------------------------------------------------------------------
// Concepts.

bool attribute_holds(const ReferenceConcept& c, const std::string& key, const std::string& test) {
  for (const auto& [k, value] : c.attributes) {
    if (k != key) continue;
    if (test.size() >= 2 && test.front() == '"' && test.back() == '"') {
      if (value == test.substr(1, test.size() - 2)) return true;
    } else if (test.size() >= 2 && test.front() == '/' && test.back() == '/') {
      if (std::regex_match(value, std::regex(test.substr(1, test.size() - 2)))) return true;
    } else {
      throw std::runtime_error("reference matcher: attribute test " + key + "=" + test);
    }
  }
  return false;
}

bool attributes_hold(const ReferenceConcept& c, const AttributeList& tests) {
  for (const auto& [key, test] : tests) {
    if (!attribute_holds(c, key, test)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The interpreter.

using Next = std::function<void(size_t)>;

// Thrown when a search has taken as many steps as it may.
struct SearchBoundReached {};

class Interpreter {
 public:
  Interpreter(const ReferenceSentence& sentence, size_t budget)
      : sentence_(sentence), limit_(sentence.tokens.size()), budget_(budget) {}

  std::vector<ReferenceMatch> run(const ast::Rule& rule) {
    std::map<std::string, ReferenceMatch> found;
    for (size_t start = 0; start < sentence_.tokens.size(); ++start) {
      capture(rule.capture, start, [&](size_t) {
        // A match ends with a word an element took; the same path with the
        // gap stopped before its last words is the match, where the rest
        // matches there. The rest after that gap matched all the same,
        // taking no word: the gap's nearest fit is here (nearest_gap).
        if (gap_last_) {
          bare_taken_ = std::min(bare_taken_, taken_);
          return;
        }
        ++completions_;
        ReferenceMatch match = closed_captures();
        if (match.empty()) return;
        found.emplace(match_text(match, sentence_), match);
      });
    }
    std::vector<ReferenceMatch> matches;
    for (auto& entry : found) matches.push_back(std::move(entry.second));
    return matches;
  }

 private:
  // A match begins at the first word that one of its elements matched and
  // ends at the last: a gap never stands at its edges. So a match is
  // searched from every word; before an element took a word, a gap takes
  // none; and a path whose last words a gap took is no match. Inside a
  // concept's brackets and in a negation, gaps reach the ends of what is
  // searched.
  bool gap_refused(size_t at, size_t after) const {
    return after > at && inner_ == 0 && !element_taken_;
  }

  // Goes on after an element took the words [from, after).
  void element_took(size_t from, size_t after, const Next& next) {
    const bool taken = element_taken_;
    const bool gap_last = gap_last_;
    const size_t place_first = place_first_;
    const size_t place_end = place_end_;
    element_taken_ = true;
    gap_last_ = false;
    if (place_first_ == kUnbounded) place_first_ = from;
    place_end_ = std::max(place_end_, after);
    ++taken_;
    next(after);
    --taken_;
    element_taken_ = taken;
    gap_last_ = gap_last;
    place_first_ = place_first;
    place_end_ = place_end;
  }

  // Goes on after a gap from `at` to `after`.
  void gap_took(size_t at, size_t after, const Next& next) {
    const bool gap_last = gap_last_;
    if (after > at && inner_ == 0) gap_last_ = true;
    const size_t taken = taken_;
    if (after > at) ++taken_;
    next(after);
    taken_ = taken;
    gap_last_ = gap_last;
  }

  // Runs `search` from a point of the path where `taken` steps took words;
  // true when it completed a path that is no match because a gap took its
  // last words, and that took no word from that point on.
  bool completes_bare(size_t taken, const std::function<void()>& search) {
    const size_t outer = bare_taken_;
    bare_taken_ = kUnbounded;
    search();
    const bool bare = bare_taken_ == taken;
    bare_taken_ = std::min(outer, bare_taken_);
    return bare;
  }

  // The captures of the path so far that cover a word or more.
  ReferenceMatch closed_captures() const {
    ReferenceMatch match;
    for (const ReferenceCapture& c : captures_) {
      if (c.end > c.begin && c.end != kUnbounded) match.push_back(c);
    }
    return match;
  }

  void node(const ast::RuleNode& n, size_t at, const Next& next) {
    switch (n.which()) {
      case 0:
        capture(boost::get<ast::RuleCapture>(n), at, next);
        return;
      case 1:
        token(boost::get<ast::RuleToken>(n), at, next);
        return;
      case 2:
        concept_reference(boost::get<ast::RuleConcept>(n), at, next);
        return;
      case 3:
        group(boost::get<ast::RuleGroup>(n), at, next);
        return;
      default:
        throw std::runtime_error("reference matcher: an operator where an element stands");
    }
  }

  static bool is_operator(const ast::RuleNode& n) { return n.which() == 4; }
  static ast::RuleOperator::Type operator_type(const ast::RuleNode& n) {
    return boost::get<ast::RuleOperator>(n).type;
  }

  // The elements of `nodes` from `k` on, with the sequence operators between
  // them.
  void sequence(const std::vector<const ast::RuleNode*>& nodes, size_t k, size_t at,
                const Next& next) {
    // Backtracking over every order and gap may take time exponential in
    // the sentence's length: each element tried is a step of the budget.
    if (++steps_ > budget_) throw SearchBoundReached();
    if (k == nodes.size()) {
      next(at);
      return;
    }
    if (is_operator(*nodes[k])) {
      switch (operator_type(*nodes[k])) {
        case ast::RuleOperator::adjacent:
          sequence(nodes, k + 1, at, next);
          return;
        case ast::RuleOperator::dot_dot:
        case ast::RuleOperator::dot_question:
          nearest_gap(at, [&](size_t after) { sequence(nodes, k + 1, after, next); });
          return;
        case ast::RuleOperator::ellipsis:
          any_gap(at, [&](size_t after) { sequence(nodes, k + 1, after, next); });
          return;
        default:
          throw std::runtime_error("reference matcher: an alternation operator in a sequence");
      }
    }
    node(*nodes[k], at, [&](size_t after) { sequence(nodes, k + 1, after, next); });
  }

  void sequence(const ast::RuleNodes& nodes, size_t at, const Next& next) {
    std::vector<const ast::RuleNode*> list;
    for (const ast::RuleNode& n : nodes) list.push_back(&n);
    sequence(list, 0, at, next);
  }

  // The nearest gap after which the rest matches: the first gap length at
  // which the rest completes a match, or completes taking no word (no
  // match, as the gap took the last words): the gap does not grow past such
  // a place to find one where the rest takes a word. A path that is no
  // match because a gap of the rest took its last words is no fit: the
  // rest does not match there.
  void nearest_gap(size_t at, const Next& next) {
    for (size_t after = at; after <= limit_; ++after) {
      if (gap_refused(at, after)) return;
      const size_t before = completions_;
      const bool bare = completes_bare(taken_ + (after > at ? 1 : 0),
                                       [&] { gap_took(at, after, next); });
      if (completions_ > before || bare) return;
    }
  }

  void any_gap(size_t at, const Next& next) {
    for (size_t after = at; after <= limit_; ++after) {
      if (gap_refused(at, after)) return;
      gap_took(at, after, next);
    }
  }

  // `body` repeated from `count` times on, between min and max times in all.
  void repeat(const std::function<void(size_t, const Next&)>& body, size_t min, size_t max,
              size_t count, size_t at, const Next& next) {
    const size_t before = completions_;
    bool rest_bare = false;
    if (count >= min) rest_bare = completes_bare(taken_, [&] { next(at); });
    // Whether the rest after the repetition completes a match from here, or
    // a path that takes no word from here (no match, as a gap before took
    // the last words).
    const bool rest_completes = completions_ > before;
    if (count >= max) return;
    body(at, [&](size_t after) {
      // Another round that took nothing adds nothing: it ends where the
      // repetition could have ended without it, and the rest from there was
      // searched above. A nearest gap inside the round still counts that
      // rest as its fit, as it would after an optional group that took no
      // word, and does not grow to find a round that takes words.
      if (after == at && count >= min) {
        if (rest_completes) {
          ++completions_;
        } else if (rest_bare) {
          bare_taken_ = std::min(bare_taken_, taken_);
        }
        return;
      }
      repeat(body, min, max, count + 1, after, next);
    });
  }

  void capture(const ast::RuleCapture& c, size_t at, const Next& next) {
    const size_t index = captures_.size();
    captures_.push_back({c.assignment.uri(), at, kUnbounded});
    sequence(c.nodes, at, [&](size_t after) {
      captures_[index].end = after;
      next(after);
      captures_[index].end = kUnbounded;
    });
    captures_.pop_back();
  }

  // The alternatives of a token, each its words, made once per token.
  const std::vector<std::vector<TokenTest>>& words_of_token(const ast::RuleToken& t) {
    auto found = words_.find(&t);
    if (found == words_.end()) found = words_.emplace(&t, token_alternatives(t)).first;
    return found->second;
  }

  // Whether the word at `at` passes the test, tried once per word.
  bool passes(const TokenTest& test, size_t at) {
    const auto key = std::make_pair(&test, at);
    auto found = passes_.find(key);
    if (found == passes_.end()) {
      found = passes_.emplace(key, test.passes(sentence_.tokens[at])).first;
    }
    return found->second;
  }

  void token(const ast::RuleToken& t, size_t at, const Next& next) {
    size_t min = 1;
    size_t max = 1;
    repetition_bounds(t.closure, min, max);
    for (const std::vector<TokenTest>& words : words_of_token(t)) {
      one_word_each(words, 0, min, max, at, next);
    }
  }

  void one_word_each(const std::vector<TokenTest>& words, size_t k, size_t min, size_t max,
                     size_t at, const Next& next) {
    if (k == words.size()) {
      next(at);
      return;
    }
    const TokenTest& test = words[k];
    repeat(
        [&](size_t from, const Next& then) {
          if (from < limit_ && passes(test, from)) element_took(from, from + 1, then);
        },
        min, max, 0, at, [&](size_t after) { one_word_each(words, k + 1, min, max, after, next); });
  }

  void concept_reference(const ast::RuleConcept& c, size_t at, const Next& next) {
    for (const ReferenceConcept& candidate : sentence_.concepts) {
      if (candidate.name != c.name || candidate.first != at || candidate.end > limit_) continue;
      if (!attributes_hold(candidate, c.attributes)) continue;
      if (c.nodes.empty()) {
        element_took(candidate.first, candidate.end, next);
        continue;
      }
      // Look inside. Of the inner matches whose elements took words from the
      // same word on, those that reach farthest (the gaps take their words
      // as outside brackets); of those, the one whose captures enclose the
      // most words, the leftmost of equals.
      struct Inner {
        ReferenceMatch captures;
        size_t span = 0;
        size_t first = 0;
        // The words its elements took: [place_first, place_end).
        size_t place_first = kUnbounded;
        size_t place_end = 0;
      };
      std::vector<Inner> inner;
      {
        const size_t outer_limit = limit_;
        ++inner_;
        const size_t outer_completions = completions_;
        const size_t outer_captures = captures_.size();
        const size_t outer_place_first = place_first_;
        const size_t outer_place_end = place_end_;
        place_first_ = kUnbounded;
        place_end_ = 0;
        limit_ = candidate.end;
        const auto inside = [&](size_t from) {
          sequence(c.nodes, from, [&](size_t after) {
            if (c.end_marker && after != candidate.end) return;
            ++completions_;
            Inner found;
            size_t last_end = 0;
            bool any = false;
            for (size_t k = outer_captures; k < captures_.size(); ++k) {
              const ReferenceCapture& capture = captures_[k];
              if (!any) found.first = capture.begin;
              any = true;
              last_end = std::max(last_end, capture.end);
              if (capture.end > capture.begin) found.captures.push_back(capture);
            }
            found.span = any && last_end > found.first ? last_end - found.first : 0;
            if (!any) found.first = from;
            found.place_first = place_first_;
            found.place_end = place_end_;
            inner.push_back(std::move(found));
          });
        };
        if (c.begin_marker) {
          inside(candidate.first);
        } else {
          for (size_t from = candidate.first; from <= candidate.end; ++from) inside(from);
        }
        limit_ = outer_limit;
        --inner_;
        completions_ = outer_completions;
        place_first_ = outer_place_first;
        place_end_ = outer_place_end;
      }
      if (inner.empty()) continue;
      const auto reaches_farthest = [&](const Inner& option) {
        for (const Inner& other : inner) {
          if (other.place_first == option.place_first && other.place_end > option.place_end) {
            return false;
          }
        }
        return true;
      };
      const Inner* best = nullptr;
      for (const Inner& option : inner) {
        if (!reaches_farthest(option)) continue;
        if (best == nullptr || option.span > best->span ||
            (option.span == best->span && option.first < best->first)) {
          best = &option;
        }
      }
      const size_t size = captures_.size();
      captures_.insert(captures_.end(), best->captures.begin(), best->captures.end());
      element_took(candidate.first, candidate.end, next);
      captures_.resize(size);
    }
  }

  void group(const ast::RuleGroup& g, size_t at, const Next& next) {
    if (g.negated) {
      bool found = false;
      const size_t outer_completions = completions_;
      const size_t outer_captures = captures_.size();
      ++inner_;
      sequence(g.nodes, at, [&](size_t) { found = true; });
      --inner_;
      completions_ = outer_completions;
      captures_.resize(outer_captures);
      if (!found) next(at);
      return;
    }
    const auto [members, joined] = members_of(g);
    size_t min = 1;
    size_t max = 1;
    repetition_bounds(g.closure, min, max);
    repeat([&](size_t from, const Next& then) { members_once(members, joined, from, then); }, min,
           max, 0, at, next);
  }

  using Members = std::vector<std::vector<const ast::RuleNode*>>;

  // The members between the group's alternation operators, and the
  // operator that joins them (adjacent when there is none).
  static std::pair<Members, ast::RuleOperator::Type> members_of(const ast::RuleGroup& g) {
    Members members(1);
    ast::RuleOperator::Type joined = ast::RuleOperator::adjacent;
    for (const ast::RuleNode& n : g.nodes) {
      if (is_operator(n)) {
        const ast::RuleOperator::Type type = operator_type(n);
        if (type == ast::RuleOperator::pipe || type == ast::RuleOperator::percent ||
            type == ast::RuleOperator::double_percent ||
            type == ast::RuleOperator::triple_percent) {
          joined = type;
          members.emplace_back();
          continue;
        }
      }
      members.back().push_back(&n);
    }
    return {members, joined};
  }

  void members_once(const std::vector<std::vector<const ast::RuleNode*>>& members,
                    ast::RuleOperator::Type joined, size_t at, const Next& next) {
    if (joined == ast::RuleOperator::adjacent || joined == ast::RuleOperator::pipe) {
      for (const auto& member : members) sequence(member, 0, at, next);
      return;
    }
    std::vector<bool> used(members.size(), false);
    unordered(members, used, 0, members.size(), joined, at, next);
  }

  // The members not used yet, in any order: after the first, the next
  // member follows the one before it (`before`) right after it ("%"), after
  // the nearest gap after which one of those left and the rest match
  // ("%%"), or after any gap ("%%%"). Members joined by "%%" pair with their
  // nearest: a member after a gap of some words is not taken where the
  // member before the gap begins again, with a word, in the gap or fewer
  // words after it.
  void unordered(const std::vector<std::vector<const ast::RuleNode*>>& members,
                 std::vector<bool>& used, size_t count, size_t before,
                 ast::RuleOperator::Type joined, size_t at, const Next& next) {
    if (count == members.size()) {
      next(at);
      return;
    }
    const auto any_member = [&](size_t from) {
      for (size_t m = 0; m < members.size(); ++m) {
        if (used[m]) continue;
        used[m] = true;
        sequence(members[m], 0, from, [&](size_t after) {
          if (joined == ast::RuleOperator::double_percent && count > 0 &&
              (begins_within(members[before], at, from - at) ||
               begins_within(members[before], after, from - at))) {
            return;
          }
          unordered(members, used, count + 1, m, joined, after, next);
        });
        used[m] = false;
      }
    };
    if (count == 0 || joined == ast::RuleOperator::percent) {
      any_member(at);
    } else if (joined == ast::RuleOperator::double_percent) {
      nearest_gap(at, any_member);
    } else {
      any_gap(at, any_member);
    }
  }

  // Whether the member matches a word or more from one of the `words` words
  // from `at` on.
  bool begins_within(const std::vector<const ast::RuleNode*>& member, size_t at, size_t words) {
    bool found = false;
    const size_t outer_completions = completions_;
    const size_t outer_captures = captures_.size();
    ++inner_;
    for (size_t from = at; from < at + words && from < limit_ && !found; ++from) {
      sequence(member, 0, from, [&](size_t after) { found = found || after > from; });
    }
    --inner_;
    completions_ = outer_completions;
    captures_.resize(outer_captures);
    return found;
  }

  const ReferenceSentence& sentence_;
  // Elements tried so far, and how many may be.
  size_t steps_ = 0;
  // The words a match may reach: the sentence's, or a concept's inside its
  // brackets.
  size_t limit_;
  size_t budget_;
  // Matches completed so far in the current search (of the rule, or of an
  // inner pattern).
  size_t completions_ = 0;
  // Whether an element took a word on the path so far; whether a gap took
  // its last words.
  bool element_taken_ = false;
  bool gap_last_ = false;
  // The steps of the path so far that took words (elements, and gaps that
  // took some); of the paths completed in the search under way that were no
  // match because a gap took their last words, the fewest such steps.
  size_t taken_ = 0;
  size_t bare_taken_ = kUnbounded;
  // The words the elements took on the path inside the brackets searched
  // now: from the first word, up to the end of the farthest.
  size_t place_first_ = kUnbounded;
  size_t place_end_ = 0;
  // Searches inside brackets or negations under way.
  int inner_ = 0;
  std::vector<ReferenceCapture> captures_;
  std::map<const ast::RuleToken*, std::vector<std::vector<TokenTest>>> words_;
  std::map<std::pair<const TokenTest*, size_t>, bool> passes_;
};

}  // namespace

ReferenceSentence read_reference_sentence(const Sentence& sentence,
                                          const std::set<std::string>& names) {
  ReferenceSentence out;
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (const Annotation* a = sentence.annotations.head; a != nullptr; a = a->next) {
    if (a->kind != kTokenKind) continue;
    const Token& t = *static_cast<const Token*>(a);
    ReferenceToken token;
    token.literal = std::string(t.literal);
    for (const std::string& p : t.properties) token.properties.push_back(p);
    for (const MorphData& r : t.readings) {
      ReferenceReading reading;
      reading.stem = std::string(r.stem);
      reading.pos = r.pos();
      for (const std::string& p : r.properties) reading.properties.push_back(p);
      token.readings.push_back(std::move(reading));
    }
    out.tokens.push_back(std::move(token));
    spans.push_back({t.begin, t.end});
  }
  for (const Annotation* a = sentence.annotations.head; a != nullptr; a = a->next) {
    if (a->kind != kConceptKind) continue;
    const Concept& c = *static_cast<const Concept*>(a);
    if (c.deleted() || names.count(c.uri.str()) == 0) continue;
    ReferenceConcept concept_record;
    concept_record.name = c.uri.str();
    concept_record.first = spans.size();
    concept_record.end = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
      if (spans[k].first >= c.begin && concept_record.first == spans.size()) concept_record.first = k;
      if (spans[k].second <= c.end) concept_record.end = k + 1;
    }
    const Attributes* lists[] = {&c.attributes.own, c.attributes.store.get()};
    for (const Attributes* list : lists) {
      if (list == nullptr) continue;
      for (const Attribute& pair : *list) {
        concept_record.attributes.push_back({pair.first, to_string(pair.second)});
      }
    }
    out.concepts.push_back(std::move(concept_record));
  }
  return out;
}

std::vector<ReferenceMatch> reference_matches(const ast::Rule& rule,
                                              const ReferenceSentence& sentence) {
  return Interpreter(sentence, std::numeric_limits<size_t>::max()).run(rule);
}

std::vector<ReferenceMatch> reference_matches(const ast::Rule& rule,
                                              const ReferenceSentence& sentence, size_t budget,
                                              bool* bound_reached) {
  *bound_reached = false;
  try {
    return Interpreter(sentence, budget).run(rule);
  } catch (const SearchBoundReached&) {
    *bound_reached = true;
    return {};
  }
}

std::vector<ReferenceMatch> kept_captures(const std::vector<ReferenceMatch>& matches,
                                          bool shortest_captures) {
  const auto same_own = [](const ReferenceMatch& a, const ReferenceMatch& b) {
    return a.front().name == b.front().name && a.front().begin == b.front().begin &&
           a.front().end == b.front().end;
  };
  std::vector<ReferenceMatch> kept;
  std::vector<bool> done(matches.size(), false);
  for (size_t i = 0; i < matches.size(); ++i) {
    if (done[i] || matches[i].empty()) continue;
    const ReferenceMatch* best = &matches[i];
    bool comparable = true;
    for (size_t j = i; j < matches.size(); ++j) {
      if (matches[j].empty() || !same_own(matches[i], matches[j])) continue;
      done[j] = true;
      const ReferenceMatch& other = matches[j];
      const ReferenceMatch& now = *best;
      const size_t n = std::min(other.size(), now.size());
      // The first pair of captures that begin at different words; a
      // capture begins before none.
      bool decided = false;
      for (size_t k = 1; k < n && !decided; ++k) {
        if (other[k].begin == now[k].begin) continue;
        decided = true;
        if (other[k].begin < now[k].begin) best = &other;
      }
      if (!decided && other.size() != now.size()) {
        decided = true;
        if (other.size() > now.size()) best = &other;
      }
      // The first pair that ends at different words: the longer.
      for (size_t k = 1; k < n && !decided; ++k) {
        if (other[k].end == now[k].end) continue;
        decided = true;
        if (shortest_captures) comparable = false;
        if (other[k].end > now[k].end) best = &other;
      }
      // The first pair of captures of different names: the name that sorts
      // first.
      for (size_t k = 1; k < n && !decided; ++k) {
        if (other[k].name == now[k].name) continue;
        decided = true;
        if (other[k].name < now[k].name) best = &other;
      }
    }
    if (comparable) kept.push_back(*best);
  }
  return kept;
}

namespace {

// The needs of the elements between operators; `any` for the members of
// "|" (one of them will do), else all of them.
class Needs {
 public:
  explicit Needs(const ReferenceSentence& sentence) : sentence_(sentence) {}

  bool nodes(const ast::RuleNodes& list) {
    bool alternatives = false;
    for (const ast::RuleNode& n : list) {
      if (n.which() == 4 && boost::get<ast::RuleOperator>(n).type == ast::RuleOperator::pipe) {
        alternatives = true;
      }
    }
    if (!alternatives) {
      for (const ast::RuleNode& n : list) {
        if (!node(n)) return false;
      }
      return true;
    }
    // Members between the "|": one member's needs will do.
    bool member_met = true;
    for (const ast::RuleNode& n : list) {
      if (n.which() == 4 && boost::get<ast::RuleOperator>(n).type == ast::RuleOperator::pipe) {
        if (member_met) return true;
        member_met = true;
        continue;
      }
      member_met = member_met && node(n);
    }
    return member_met;
  }

  bool node(const ast::RuleNode& n) {
    switch (n.which()) {
      case 0:
        return nodes(boost::get<ast::RuleCapture>(n).nodes);
      case 1: {
        const auto& t = boost::get<ast::RuleToken>(n);
        size_t min = 1;
        size_t max = 1;
        repetition_bounds(t.closure, min, max);
        if (min == 0) return true;
        // One alternative's words will do.
        for (const std::vector<TokenTest>& words : token_alternatives(t)) {
          if (all_found(words)) return true;
        }
        return false;
      }
      case 2: {
        const auto& c = boost::get<ast::RuleConcept>(n);
        bool found = false;
        for (const ReferenceConcept& candidate : sentence_.concepts) {
          found = found || candidate.name == c.name;
        }
        return found && nodes(c.nodes);
      }
      case 3: {
        const auto& g = boost::get<ast::RuleGroup>(n);
        size_t min = 1;
        size_t max = 1;
        repetition_bounds(g.closure, min, max);
        if (g.negated || min == 0) return true;
        return nodes(g.nodes);
      }
      default:
        return true;
    }
  }

 private:
  bool all_found(const std::vector<TokenTest>& words) const {
    for (const TokenTest& word : words) {
      if (word.tests_nothing()) continue;
      bool found = false;
      for (const ReferenceToken& token : sentence_.tokens) found = found || word.passes(token);
      if (!found) return false;
    }
    return true;
  }

  const ReferenceSentence& sentence_;
};

}  // namespace

bool reference_needs_met(const ast::Rule& rule, const ReferenceSentence& sentence) {
  return Needs(sentence).nodes(rule.capture.nodes);
}

std::string match_text(const ReferenceMatch& match, const ReferenceSentence& sentence) {
  std::string out;
  for (const ReferenceCapture& c : match) {
    if (!out.empty()) out += " ";
    out += c.name + "[" + std::to_string(c.begin) + "," + std::to_string(c.end) + ")\"";
    for (size_t k = c.begin; k < c.end && k < sentence.tokens.size(); ++k) {
      if (k > c.begin) out += " ";
      out += sentence.tokens[k].literal;
    }
    out += "\"";
  }
  return out;
}

}  // namespace testing
}  // namespace kavero
}  // namespace zel
