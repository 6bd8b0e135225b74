#include "base/regex.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include <boost/regex.hpp>
#include <re2/re2.h>

namespace zel {

// One of the two is set: the backtracking expression, or the linear one.
struct Regex::Compiled {
  boost::regex expression;
  std::unique_ptr<re2::RE2> linear;
};

namespace {

// Appends the groups of a Boost match to ours.
template <class BoostMatch>
void append(const BoostMatch& what, std::vector<SubMatch>& out) {
  for (std::size_t i = 0; i < what.size(); ++i) {
    SubMatch sub;
    sub.matched = what[i].matched;
    if (sub.matched) sub.text = what[i].str();
    sub.first = what[i].first;
    sub.second = what[i].second;
    out.push_back(std::move(sub));
  }
}

// The end of the UTF-8 character that starts at `p`, at most `end`. A byte
// that does not start a character (a stray continuation byte) counts alone.
std::string::const_iterator next_character(std::string::const_iterator p,
                                           std::string::const_iterator end) {
  if (p == end) return p;
  ++p;
  while (p != end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  return p;
}

// The memory the linear engine may take for one expression's program and
// its automata. The program is bounded far below it by its steps (see
// Regex::kLinearMostSteps); the automata, built as texts are read, fall
// back on the slower step-by-step run when their share is used up.
constexpr int64_t kLinearMemoryBudget = int64_t{8} << 20;

// Whether a repetition operator ("*", "+", "?", "{n}", "{n,}", "{n,m}")
// is the first thing the engine reads in the pattern, after the groups
// that only set flags ("(?m)", "(?-s)").
bool begins_with_repetition(const std::string& pattern) {
  std::size_t i = 0;
  while (pattern.compare(i, 2, "(?") == 0) {
    std::size_t k = i + 2;
    while (k < pattern.size() && (std::isalpha(static_cast<unsigned char>(pattern[k])) != 0 ||
                                  pattern[k] == '-')) {
      ++k;
    }
    if (k >= pattern.size() || pattern[k] != ')') break;
    i = k + 1;
  }
  if (i >= pattern.size()) return false;
  const char c = pattern[i];
  if (c == '*' || c == '+' || c == '?') return true;
  if (c != '{') return false;
  std::size_t k = i + 1;
  const std::size_t digits = k;
  while (k < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[k])) != 0) ++k;
  if (k == digits) return false;
  if (k < pattern.size() && pattern[k] == ',') {
    ++k;
    while (k < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[k])) != 0) ++k;
  }
  return k < pattern.size() && pattern[k] == '}';
}

// Whether the engine may read a byte above 0x7F in the pattern: one
// written as itself, or an escape that may give one (\xHH, \x{...}, an
// octal escape).
bool may_hold_bytes_above_ascii(const std::string& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(pattern[i]);
    if (c >= 0x80) return true;
    if (c != '\\' || i + 1 >= pattern.size()) continue;
    const char next = pattern[++i];
    if (next == 'x' || std::isdigit(static_cast<unsigned char>(next)) != 0) return true;
  }
  return false;
}

// The pattern as the linear engine is given it.
//
// The engine finds where a match may begin by the literal text that every
// match begins with, and where a pattern begins with \A it compares that
// text before it runs. When it draws that text out of alternatives that
// share their first bytes ("München|Münster", the two bytes of "ü|Ü", the
// forms of "[\x{1F600}-\x{1F64F}]"), it forgets that the pattern is read
// byte by byte and looks for the UTF-8 form of each byte above 0x7F
// instead: it never finds it, so a search, and a whole match that begins
// with \A, never holds. Such a pattern gets an empty group in front, which
// matches the same texts and leaves the engine no leading literal text,
// so that it reads every text from its start. Other patterns keep what
// the leading text saves (a search for "London" reads an eighth of the
// instructions with it). A pattern that begins with a repetition is left
// as it is: it is refused, and must not become a repetition of the empty
// group.
std::string without_leading_literal(const std::string& pattern) {
  if (pattern.find('|') == std::string::npos || !may_hold_bytes_above_ascii(pattern) ||
      begins_with_repetition(pattern)) {
    return pattern;
  }
  return "(?:)" + pattern;
}

// Fills `match` from the linear engine's groups over `text`.
void append_linear(const std::vector<re2::StringPiece>& groups,
                   std::string::const_iterator text_begin, const char* text_data,
                   std::vector<SubMatch>& out) {
  for (const re2::StringPiece& group : groups) {
    SubMatch sub;
    sub.matched = group.data() != nullptr;
    if (sub.matched) {
      sub.text.assign(group.data(), group.size());
      sub.first = text_begin + (group.data() - text_data);
      sub.second = sub.first + static_cast<std::ptrdiff_t>(group.size());
    }
    out.push_back(std::move(sub));
  }
}

// Runs the linear expression over [begin, end): anchored at both ends for
// a match, unanchored for a search. Appends the whole match and at most
// `limit` groups to `entries` when it is not null.
bool run_linear(const re2::RE2& expression, std::string::const_iterator begin,
                std::string::const_iterator end, bool whole, std::vector<SubMatch>* entries,
                std::size_t limit = SIZE_MAX) {
  const char* data = begin == end ? "" : &*begin;
  const re2::StringPiece text(data, static_cast<std::size_t>(end - begin));
  const re2::RE2::Anchor anchor = whole ? re2::RE2::ANCHOR_BOTH : re2::RE2::UNANCHORED;
  if (entries == nullptr) return expression.Match(text, 0, text.size(), anchor, nullptr, 0);
  std::vector<re2::StringPiece> groups(
      std::min(static_cast<std::size_t>(expression.NumberOfCapturingGroups()), limit) + 1);
  if (!expression.Match(text, 0, text.size(), anchor, groups.data(),
                        static_cast<int>(groups.size()))) {
    return false;
  }
  append_linear(groups, begin, data, *entries);
  return true;
}

// Walks the format as the backtracking engine's default format reads it:
// $& and $0 the whole match, $n and ${n} the n-th group, $` the text before
// the match, $' the text after it, $$ a dollar; \n, \t, \r, \f, \v, \a and
// \e those control characters, a backslash before anything else that
// character. Gives each character of the output to `literal`, each group
// reference to `group(n)`, and $` and $' to `around(before)`.
template <class Literal, class Group, class Around>
void walk_format(const std::string& format, Literal literal, Group group, Around around) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\\' && i + 1 < format.size()) {
      const char e = format[++i];
      static const std::string kFrom = "ntrfvae";
      static const std::string kTo = "\n\t\r\f\v\a\x1B";
      const std::size_t at = kFrom.find(e);
      literal(at == std::string::npos ? e : kTo[at]);
      continue;
    }
    if (c != '$' || i + 1 >= format.size()) {
      literal(c);
      continue;
    }
    const char next = format[i + 1];
    if (next == '&') {
      group(0);
      ++i;
    } else if (next == '$') {
      literal('$');
      ++i;
    } else if (next == '`' || next == '\'') {
      around(next == '`');
      ++i;
    } else if (next >= '0' && next <= '9') {
      std::size_t n = 0;
      std::size_t k = i + 1;
      while (k < format.size() && k < i + 3 && format[k] >= '0' && format[k] <= '9') {
        n = n * 10 + static_cast<std::size_t>(format[k] - '0');
        ++k;
      }
      group(n);
      i = k - 1;
    } else if (next == '{') {
      const std::size_t close = format.find('}', i + 2);
      std::size_t n = 0;
      bool digits = close != std::string::npos && close > i + 2;
      for (std::size_t k = i + 2; digits && k < close; ++k) {
        if (format[k] < '0' || format[k] > '9') digits = false;
        else n = n * 10 + static_cast<std::size_t>(format[k] - '0');
      }
      if (!digits) {
        literal(c);
        continue;
      }
      group(n);
      i = close;
    } else {
      literal(c);
    }
  }
}

// Appends the format with its references expanded (see walk_format).
void append_format(const std::string& format, const re2::StringPiece& text,
                   const std::vector<re2::StringPiece>& groups, std::string& out) {
  walk_format(
      format, [&out](char c) { out += c; },
      [&](std::size_t n) {
        if (n < groups.size() && groups[n].data() != nullptr) {
          out.append(groups[n].data(), groups[n].size());
        }
      },
      [&](bool before) {
        if (before) {
          out.append(text.data(), static_cast<std::size_t>(groups[0].data() - text.data()));
          return;
        }
        const char* after = groups[0].data() + groups[0].size();
        out.append(after, static_cast<std::size_t>(text.data() + text.size() - after));
      });
}

// The number of groups of an expression with `groups` groups (the whole
// match counted) that the format refers to: one more than the greatest
// group number it names below `groups`, at least 1. A reference past the
// last group expands to nothing and needs none.
std::size_t format_groups(const std::string& format, std::size_t groups) {
  std::size_t count = 1;
  walk_format(
      format, [](char) {},
      [&](std::size_t n) {
        if (n < groups) count = std::max(count, n + 1);
      },
      [](bool) {});
  return count;
}

// RegexReplace over a linear expression: every match left to right without
// overlap; after an empty match the next character is copied and the walk
// goes on after it.
std::string replace_linear(const std::string& subject, const re2::RE2& expression,
                           const std::string& format) {
  const re2::StringPiece text(subject.data(), subject.size());
  // Only the groups the format refers to: each group asked for costs time
  // at every step of the match.
  std::vector<re2::StringPiece> groups(format_groups(
      format, static_cast<std::size_t>(expression.NumberOfCapturingGroups()) + 1));
  std::string out;
  std::size_t position = 0;
  while (position <= subject.size() &&
         expression.Match(text, position, subject.size(), re2::RE2::UNANCHORED, groups.data(),
                          static_cast<int>(groups.size()))) {
    const auto begin = static_cast<std::size_t>(groups[0].data() - subject.data());
    const std::size_t end = begin + groups[0].size();
    out.append(subject, position, begin - position);
    append_format(format, text, groups, out);
    position = end;
    if (begin == end) {
      if (end >= subject.size()) return out;
      const auto next = static_cast<std::size_t>(
          next_character(subject.begin() + static_cast<std::ptrdiff_t>(end), subject.end()) -
          subject.begin());
      out.append(subject, end, next - end);
      position = next;
    }
  }
  if (position < subject.size()) out.append(subject, position, std::string::npos);
  return out;
}

}  // namespace

const std::size_t Regex::kLinearMostSteps = 32000;

Regex::Regex() = default;

Regex Regex::Linear(const std::string& pattern, std::size_t most_steps) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_max_mem(kLinearMemoryBudget);
  auto compiled = std::make_shared<Compiled>();
  compiled->linear = std::make_unique<re2::RE2>(without_leading_literal(pattern), options);
  if (!compiled->linear->ok()) {
    // The reason is told of the pattern as it was given, which the engine
    // refuses as well (the empty group in front changes nothing else).
    const re2::RE2 given(pattern, options);
    const re2::RE2& refused = given.ok() ? *compiled->linear : given;
    throw std::runtime_error(refused.error_code() == re2::RE2::ErrorPatternTooLarge
                                 ? "The pattern is too large to be matched: its program "
                                   "exceeds the memory of one expression."
                                 : refused.error());
  }
  const auto steps = static_cast<std::size_t>(compiled->linear->ProgramSize());
  if (steps > most_steps) {
    throw std::runtime_error("its compiled program takes " + std::to_string(steps) +
                             " steps, too large for the " + std::to_string(most_steps) +
                             " that one pattern may take, since each character of a text may "
                             "cost every step");
  }
  Regex regex;
  regex.compiled_ = std::move(compiled);
  return regex;
}

Regex::Regex(const std::string& pattern, bool case_insensitive) {
  auto compiled = std::make_shared<Compiled>();
  boost::regex::flag_type flags = boost::regex::perl;
  if (case_insensitive) flags |= boost::regex::icase;
  compiled->expression.assign(pattern, flags);
  compiled_ = std::move(compiled);
}

std::size_t Regex::program_steps() const {
  const Compiled& expression = compiled();
  if (!expression.linear) throw std::logic_error("a backtracking expression has no program");
  return static_cast<std::size_t>(expression.linear->ProgramSize());
}

std::size_t Regex::group_count() const {
  const Compiled& expression = compiled();
  if (expression.linear) {
    return static_cast<std::size_t>(expression.linear->NumberOfCapturingGroups());
  }
  return expression.expression.mark_count();
}

const Regex::Compiled& Regex::compiled() const {
  if (compiled_ == nullptr) {
    throw std::logic_error("an empty regular expression cannot be matched");
  }
  return *compiled_;
}

bool Regex::regex_match(const std::string& text, SMatch& match) const {
  return regex_match(text, match, SIZE_MAX);
}

bool Regex::regex_match(const std::string& text, SMatch& match, std::size_t groups) const {
  if (const auto& linear = compiled().linear) {
    if (!run_linear(*linear, text.begin(), text.end(), true, &match.entries_, groups)) {
      return false;
    }
    match.text_begin_ = text.begin();
    match.text_end_ = text.end();
    return true;
  }
  boost::smatch what;
  if (!boost::regex_match(text, what, compiled().expression)) return false;
  const std::size_t before = match.entries_.size();
  append(what, match.entries_);
  if (match.entries_.size() - before > groups) match.entries_.resize(before + groups + 1);
  match.text_begin_ = text.begin();
  match.text_end_ = text.end();
  return true;
}

bool Regex::regex_match(const std::string& text) const {
  if (const auto& linear = compiled().linear) {
    return run_linear(*linear, text.begin(), text.end(), true, nullptr);
  }
  return boost::regex_match(text, compiled().expression);
}

bool Regex::regex_match(const char* begin, const char* end) const {
  if (const auto& linear = compiled().linear) {
    const re2::StringPiece text(begin == end ? "" : begin, static_cast<std::size_t>(end - begin));
    return linear->Match(text, 0, text.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0);
  }
  return boost::regex_match(begin, end, compiled().expression);
}

bool Regex::regex_search(const std::string& text, SMatch& match) const {
  return regex_search(text.begin(), text.end(), match);
}

bool Regex::regex_search(const std::string& text) const {
  if (const auto& linear = compiled().linear) {
    return run_linear(*linear, text.begin(), text.end(), false, nullptr);
  }
  return boost::regex_search(text, compiled().expression);
}

bool Regex::regex_search(std::string::const_iterator begin,
                         std::string::const_iterator end, SMatch& match) const {
  if (const auto& linear = compiled().linear) {
    if (!run_linear(*linear, begin, end, false, &match.entries_)) return false;
    match.text_begin_ = begin;
    match.text_end_ = end;
    return true;
  }
  boost::smatch what;
  if (!boost::regex_search(begin, end, what, compiled().expression)) return false;
  append(what, match.entries_);
  match.text_begin_ = begin;
  match.text_end_ = end;
  return true;
}

RegexIterator::RegexIterator() = default;

RegexIterator::RegexIterator(const std::string& text, const Regex& regex)
    : RegexIterator(text.begin(), text.end(), regex) {}

RegexIterator::RegexIterator(std::string::const_iterator begin,
                             std::string::const_iterator end, const Regex& regex)
    : regex_(regex), begin_(begin), end_(end), position_(begin), done_(false) {
  // An empty expression fails here, not in the walk.
  if (regex_.compiled().linear != nullptr) {
    throw std::logic_error("a linear-time expression cannot be walked match by match");
  }
  search(false);
}

void RegexIterator::search(bool not_empty_here) {
  const boost::regex& expression = regex_.compiled_->expression;
  // The whole text is the subject: a search that starts inside it may look
  // back at the byte before its start (for "^", "\b" and the like).
  boost::match_flag_type base = boost::match_default;
  if (position_ != begin_) base |= boost::match_prev_avail;

  boost::smatch what;
  bool found = false;
  if (not_empty_here) {
    // After an empty match: a non-empty match starting at the same place is
    // the next one; otherwise go on one character further.
    found = boost::regex_search(position_, end_, what, expression,
                                base | boost::match_not_null | boost::match_continuous);
    if (!found) {
      position_ = next_character(position_, end_);
      base = boost::match_default | boost::match_prev_avail;
      found = boost::regex_search(position_, end_, what, expression, base);
    }
  } else {
    found = boost::regex_search(position_, end_, what, expression, base);
  }
  match_.clear();
  if (!found) {
    done_ = true;
    return;
  }
  append(what, match_.entries_);
  match_.text_begin_ = begin_;
  match_.text_end_ = end_;
  position_ = what[0].second;
}

RegexIterator& RegexIterator::operator++() {
  if (done_) return *this;
  if (position_ == end_) {
    done_ = true;
    match_.clear();
    return *this;
  }
  const bool was_empty = match_[0].first == match_[0].second;
  search(was_empty);
  return *this;
}

bool RegexIterator::operator==(const RegexIterator& other) const {
  if (done_ || other.done_) return done_ == other.done_;
  return regex_.shares_expression_with(other.regex_) && begin_ == other.begin_ &&
         end_ == other.end_ && match_[0].first == other.match_[0].first &&
         match_[0].second == other.match_[0].second;
}

std::string RegexReplace(const std::string& text, const Regex& regex,
                         const std::string& format) {
  if (const auto& linear = regex.compiled().linear) return replace_linear(text, *linear, format);
  return boost::regex_replace(text, regex.compiled().expression, format);
}

RegexFactory::RegexFactory() = default;

Regex RegexFactory::make_regex(const std::string& pattern, bool case_insensitive) {
  auto& cache = cache_[case_insensitive ? 1 : 0];
  auto found = cache.find(pattern);
  if (found != cache.end()) return found->second;
  Regex compiled(pattern, case_insensitive);  // raises before anything is added
  return cache.emplace(pattern, std::move(compiled)).first->second;
}

namespace {

// The process-wide factory and its mutex. Function-local so that static
// initialisers of other files (the version pattern) may compile through it.
struct ProcessWideFactory {
  std::mutex mutex;
  RegexFactory factory;
};

ProcessWideFactory& process_wide_factory() {
  static ProcessWideFactory held;
  return held;
}

}  // namespace

Regex RegexFactory::get_regex(const std::string& pattern, bool case_insensitive) {
  ProcessWideFactory& held = process_wide_factory();
  std::lock_guard<std::mutex> lock(held.mutex);
  return held.factory.make_regex(pattern, case_insensitive);
}

std::size_t RegexFactory::process_wide_size() {
  ProcessWideFactory& held = process_wide_factory();
  std::lock_guard<std::mutex> lock(held.mutex);
  return held.factory.cache_[0].size() + held.factory.cache_[1].size();
}

Regex kav_regex(const std::string& pattern) {
  return RegexFactory::get_regex(pattern, false);
}

Regex kav_regex_case_insenitive(const std::string& pattern) {
  return RegexFactory::get_regex(pattern, false);
}

}  // namespace zel
