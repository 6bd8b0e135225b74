#include "compiler/driver/literal_samples.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string_view>

#include <unicode/uchar.h>

#include "base/normalize.h"
#include "base/string_util.h"
#include "base/unicode.h"

namespace zel {
namespace compiler {

namespace {

constexpr std::size_t npos = std::string::npos;

// One element of a pattern.
struct Node;
using Sequence = std::vector<Node>;

struct Node {
  // A character (one way) or a class (a way for each kind it holds); or a
  // group.
  bool group = false;
  std::vector<std::string> characters;
  // Where the element begins in the pattern.
  std::size_t begin = 0;
  // A group: its alternatives and the option of each (npos: none, for a
  // group of one), its repetition (`max` -1 for none), and the option of
  // its being there (npos unless it may be absent).
  std::vector<Sequence> alternatives;
  std::vector<std::size_t> alternative_options;
  int min = 1;
  int max = 1;
  bool repeated = false;
  std::size_t present_option = npos;
};

std::string utf8(std::uint32_t code_point) {
  return zel::string::from_uint(static_cast<unsigned int>(code_point));
}

// The characters a class is tried with after its own: a few of each kind.
const std::vector<std::uint32_t>& common_characters() {
  static const std::vector<std::uint32_t> characters = {
      'a', 'A', 0xE9, 'z', 'Z', '0', '5', '9', '-', '.', ',', ':', '\'', '/', '_',
      '&', '#', '@', '$', 0x20AC, 0xA3, '+', '%', '!', '?', '(', ')', '"', ';', '*'};
  return characters;
}

// The characters a stored set lists, its escapes read ("\x2D" is "-").
std::vector<std::uint32_t> listed_characters(std::string_view items) {
  std::vector<std::uint32_t> listed;
  const char* it = items.data();
  const char* end = it + items.size();
  while (it < end) {
    if (*it == '\\' && end - it >= 4 && (it[1] == 'x' || it[1] == 'u' || it[1] == 'U')) {
      const std::size_t digits = it[1] == 'x' ? 2 : it[1] == 'u' ? 4 : 8;
      const bool hex = static_cast<std::size_t>(end - it) >= digits + 2 &&
                       std::all_of(it + 2, it + 2 + digits, [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                       });
      if (hex) {
        listed.push_back(static_cast<std::uint32_t>(
            std::stoul(std::string(it + 2, digits), nullptr, 16)));
        it += digits + 2;
        continue;
      }
    }
    listed.push_back(zel::string::unicode::next(it, end));
  }
  return listed;
}

// A character of each kind that the stored class (with its brackets)
// holds; none when it holds none that the sampler tries.
std::vector<std::string> class_characters(const std::string& stored) {
  const std::string body = stored.substr(1, stored.size() - 2);
  std::vector<std::uint32_t> candidates;
  if (body.rfind(":#", 0) == 0 && body.size() > 4) {
    const std::size_t first = body.compare(0, 3, ":#^") == 0 ? 3 : 2;
    candidates = listed_characters(std::string_view(body).substr(first, body.size() - first - 2));
  }
  candidates.insert(candidates.end(), common_characters().begin(), common_characters().end());
  std::optional<std::string> by_kind[3];
  for (const std::uint32_t c : candidates) {
    if (c <= ' ' || c == 0x7F || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    const auto kind = static_cast<std::size_t>(kind_of(c));
    if (by_kind[kind] || !zel::string::check_character_class(c, body)) continue;
    by_kind[kind] = utf8(c);
  }
  std::vector<std::string> characters;
  for (const auto& character : by_kind) {
    if (character) characters.push_back(*character);
  }
  return characters;
}

// Reads a stored pattern into its elements.
class PatternReader {
 public:
  PatternReader(const std::string& pattern, std::vector<std::string>& options)
      : pattern_(pattern), options_(options) {}

  // The elements up to the end, or to the ")" or "|" that ends a group's
  // alternative. False for what the sampler does not read.
  bool sequence(std::size_t& at, Sequence& out) {
    while (at < pattern_.size() && pattern_[at] != ')' && pattern_[at] != '|') {
      Node node;
      node.begin = at;
      const char c = pattern_[at];
      if (c == '\\') {
        // An escape keeps a sign; any other (a letter, a digit) would be
        // one the parser reads otherwise.
        if (at + 1 >= pattern_.size() ||
            std::isalnum(static_cast<unsigned char>(pattern_[at + 1])) != 0) {
          return false;
        }
        node.characters.emplace_back(1, pattern_[at + 1]);
        at += 2;
      } else if (c == '[') {
        const std::size_t close = pattern_.find(":]", at);
        if (pattern_.compare(at, 2, "[:") != 0 || close == npos) return false;
        node.characters = class_characters(pattern_.substr(at, close + 2 - at));
        if (node.characters.empty()) return false;
        at = close + 2;
      } else if (c == '.') {
        node.characters = {"a", "0", "-"};
        ++at;
      } else if (c == '(') {
        if (!group(at, node)) return false;
      } else if (std::string_view("*+?{}]^$").find(c) != std::string_view::npos) {
        return false;
      } else {
        const char* it = pattern_.data() + at;
        const char* end = pattern_.data() + pattern_.size();
        const char* start = it;
        zel::string::unicode::next(it, end);
        node.characters.emplace_back(start, it);
        at += static_cast<std::size_t>(it - start);
      }
      out.push_back(std::move(node));
    }
    return true;
  }

 private:
  // The group whose "(" stands at `at`, with its repetition.
  bool group(std::size_t& at, Node& node) {
    node.group = true;
    const std::size_t open = at;
    if (at + 1 < pattern_.size() && pattern_[at + 1] == '?') return false;
    std::vector<std::size_t> starts;
    do {
      ++at;
      starts.push_back(at);
      node.alternatives.emplace_back();
      if (!sequence(at, node.alternatives.back())) return false;
    } while (at < pattern_.size() && pattern_[at] == '|');
    if (at >= pattern_.size()) return false;
    const std::size_t close = at++;
    if (!repetition(at, node)) return false;
    // An alternative of a group that is repeated stands beside the others
    // in the text, which the samples do not all show: it is no option of
    // its own.
    if (node.alternatives.size() > 1 && node.max >= 0 && node.max <= 1) {
      for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t stop = k + 1 < starts.size() ? starts[k + 1] - 1 : close;
        node.alternative_options.push_back(options_.size());
        options_.push_back(pattern_.substr(starts[k], stop - starts[k]));
      }
    } else {
      node.alternative_options.assign(node.alternatives.size(), npos);
    }
    if (node.min == 0 && node.max != 0) {
      node.present_option = options_.size();
      options_.push_back(pattern_.substr(open, at - open));
    }
    return true;
  }

  // The repetition after a group's ")", if any.
  bool repetition(std::size_t& at, Node& node) {
    if (at >= pattern_.size()) return true;
    const char c = pattern_[at];
    node.repeated = c == '*' || c == '+' || c == '?' || c == '{';
    if (c == '*' || c == '+' || c == '?') {
      node.min = c == '+' ? 1 : 0;
      node.max = c == '?' ? 1 : -1;
      ++at;
    } else if (c == '{') {
      const std::size_t close = pattern_.find('}', at);
      if (close == npos) return false;
      const std::string counts = pattern_.substr(at + 1, close - at - 1);
      const std::size_t comma = counts.find(',');
      try {
        node.min = std::stoi(counts.substr(0, comma));
        node.max = comma == npos ? node.min
                   : comma + 1 == counts.size() ? -1
                                                : std::stoi(counts.substr(comma + 1));
      } catch (const std::exception&) {
        return false;
      }
      if (node.min < 0) return false;
      at = close + 1;
    }
    return true;
  }

  const std::string& pattern_;
  std::vector<std::string>& options_;
};

// Draws the samples, giving up past the limit.
class Drawer {
 public:
  explicit Drawer(std::size_t limit) : limit_(limit) {}

  bool over() const { return over_; }

  // The samples of a sequence; `splits` whether a blank may stand between
  // its elements. The places at its two ends are left to the caller.
  std::vector<LiteralSample> sequence(const Sequence& elements, bool splits) {
    std::vector<LiteralSample> drawn(1);
    drawn[0].blank_at.assign(1, npos);
    for (const Node& node : elements) {
      const std::vector<LiteralSample> ways = element(node, splits);
      drawn = joined(drawn, ways, splits ? node.begin : npos);
      if (over_) return {};
    }
    return drawn;
  }

 private:
  std::vector<LiteralSample> element(const Node& node, bool splits) {
    std::vector<LiteralSample> ways;
    if (!node.group) {
      for (const std::string& character : node.characters) {
        LiteralSample way;
        way.text = character;
        way.blank_at.assign(character.size() + 1, npos);
        ways.push_back(std::move(way));
      }
      return ways;
    }
    // The ways of one pass through the group: an alternative each.
    std::vector<LiteralSample> once;
    for (std::size_t k = 0; k < node.alternatives.size(); ++k) {
      for (LiteralSample& way : sequence(node.alternatives[k], splits && !node.repeated)) {
        if (node.alternative_options[k] != npos) way.options.push_back(node.alternative_options[k]);
        once.push_back(std::move(way));
      }
      if (over_) return {};
    }
    // Absent when it may be; the least count it takes there, and up to two
    // more when it takes more, so that alternatives stand side by side
    // (a number's "0,0" needs three).
    std::vector<int> counts;
    const int least = std::max(node.min, 1);
    if (node.min == 0) counts.push_back(0);
    for (int count = least; count <= least + 2; ++count) {
      if (node.max < 0 || count <= node.max) counts.push_back(count);
    }
    for (const int count : counts) {
      std::vector<LiteralSample> repeated(1);
      repeated[0].blank_at.assign(1, npos);
      for (int k = 0; k < count; ++k) {
        repeated = joined(repeated, once, npos);
        if (over_) return {};
      }
      if (count > 0 && node.present_option != npos) {
        for (LiteralSample& way : repeated) way.options.push_back(node.present_option);
      }
      ways.insert(ways.end(), repeated.begin(), repeated.end());
    }
    return ways;
  }

  // Every sample of `first` followed by every one of `then`; the place
  // between them takes `split` when both hold text.
  std::vector<LiteralSample> joined(const std::vector<LiteralSample>& first,
                                    const std::vector<LiteralSample>& then, std::size_t split) {
    if (first.size() * then.size() > limit_) {
      over_ = true;
      return {};
    }
    std::vector<LiteralSample> out;
    for (const LiteralSample& a : first) {
      for (const LiteralSample& b : then) {
        LiteralSample both = a;
        if (a.text.empty()) {
          both = b;
          both.options.insert(both.options.begin(), a.options.begin(), a.options.end());
        } else if (!b.text.empty()) {
          both.text += b.text;
          both.blank_at.back() = split;
          both.blank_at.insert(both.blank_at.end(), b.blank_at.begin() + 1, b.blank_at.end());
          both.options.insert(both.options.end(), b.options.begin(), b.options.end());
        } else {
          both.options.insert(both.options.end(), b.options.begin(), b.options.end());
        }
        out.push_back(std::move(both));
      }
    }
    return out;
  }

  std::size_t limit_;
  bool over_ = false;
};

}  // namespace

CharacterKind kind_of(std::uint32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  if (u_isdigit(c)) return CharacterKind::kDigit;
  // Combining marks belong to the letter they follow.
  if (u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) return CharacterKind::kLetter;
  return CharacterKind::kOther;
}

LiteralSamples literal_samples(const std::string& pattern, std::size_t limit) {
  LiteralSamples result;
  Sequence elements;
  PatternReader reader(pattern, result.options);
  std::size_t at = 0;
  if (!reader.sequence(at, elements) || at != pattern.size()) {
    result.options.clear();
    return result;
  }
  Drawer drawer(limit);
  result.samples = drawer.sequence(elements, true);
  if (drawer.over()) {
    result.samples.clear();
    result.options.clear();
    return result;
  }
  for (LiteralSample& sample : result.samples) {
    std::sort(sample.options.begin(), sample.options.end());
    sample.options.erase(std::unique(sample.options.begin(), sample.options.end()),
                         sample.options.end());
  }
  result.complete = true;
  return result;
}

std::string written_pattern(const std::string& pattern) {
  std::string written;
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern[at] == '\\' && at + 1 < pattern.size()) {
      written.append(pattern, at, 2);
      at += 2;
      continue;
    }
    const std::size_t close = pattern.find("#:]", at);
    if (pattern.compare(at, 3, "[:#") != 0 || close == npos) {
      written += pattern[at++];
      continue;
    }
    std::size_t items = at + 3;
    written += '[';
    if (pattern.compare(items, 1, "^") == 0) {
      written += '^';
      ++items;
    }
    for (std::size_t k = items; k < close;) {
      if (pattern.compare(k, 2, "\\x") == 0 && k + 4 <= close &&
          std::isxdigit(static_cast<unsigned char>(pattern[k + 2])) != 0 &&
          std::isxdigit(static_cast<unsigned char>(pattern[k + 3])) != 0) {
        const char c = static_cast<char>(std::stoul(pattern.substr(k + 2, 2), nullptr, 16));
        if (c == ']' || c == '\\' || c == '^' || c == '-') written += '\\';
        written += c;
        k += 4;
      } else {
        written += pattern[k++];
      }
    }
    written += ']';
    at = close + 3;
  }
  return written;
}

std::string with_blanks(const std::string& pattern, const std::vector<std::size_t>& offsets) {
  std::vector<std::size_t> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string text = pattern;
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    if (*it <= text.size()) text.insert(*it, 1, ' ');
  }
  return text;
}

}  // namespace compiler
}  // namespace zel
