#include "compiler/parser/variables.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/regex.h"
#include "base/string_util.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/line_counter.h"
#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::ResolveLocationResult;
using ast::node::VariableDefinition;
using ast::node::VariableMap;

const Regex& reference_pattern() {
  static const Regex pattern = kav_regex(
      "\\$(?:\\{([A-Za-z0-9_]+?)\\}|\\(([A-Za-z0-9][A-Za-z0-9_]+?)\\))");
  return pattern;
}

constexpr int kMaxExpansions = 10;

// Whether ${name} may refer to a variable: a name has at least two
// characters, the first a letter or a digit. Other ${...} texts are text.
bool is_reference_name(const std::string& name) {
  return name.size() >= 2 && name[0] != '_';
}

// [begin, end) byte offsets into a text.
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// How far a substitution may make its text grow, and the error's words
// for going past it: "Variable ${name} " + past + ".". With
// `per_statement`, each statement of the text may grow by `max_size`
// bytes; otherwise the whole text may be `max_size` bytes long.
struct Bound {
  std::size_t max_size;
  std::string past;
  bool per_statement = false;
};

// Drops blanks and bytes up to 13 from the end.
void trim_right(std::string& text) {
  auto end = text.end();
  while (end != text.begin() &&
         (*(end - 1) == ' ' || static_cast<unsigned char>(*(end - 1)) <= 13))
    --end;
  text.erase(end, text.end());
}

// Where the comments and the statements of a rule source are.
struct Layout {
  // [begin, end) byte offsets in text order: "//" up to the line end, "/*"
  // up to the next "*/" or the end of the text.
  Spans comments;
  // The offsets of the ";" that end statements, in text order.
  std::vector<std::size_t> statement_ends;
};

// Slashes and semicolons inside a double-quoted text ("...", a backslash
// escapes the next byte; such a text ends at the line end at the latest,
// unless it is a triple-quoted one) open no comment and end no statement.
Layout layout_of(const std::string& text) {
  Layout layout;
  Spans& spans = layout.comments;
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const char c = text[i];
    if (c == '"') {
      if (text.compare(i, 3, "\"\"\"") == 0) {
        const std::size_t close = text.find("\"\"\"", i + 3);
        i = close == std::string::npos ? size : close + 3;
        continue;
      }
      ++i;
      while (i < size && text[i] != '"' && text[i] != '\n' && text[i] != '\r') {
        i += text[i] == '\\' && i + 1 < size && text[i + 1] != '\n' ? 2 : 1;
      }
      if (i < size && text[i] == '"') ++i;
    } else if (c == '/' && i + 1 < size && text[i + 1] == '/') {
      const std::size_t end = text.find_first_of("\r\n", i);
      spans.emplace_back(i, end == std::string::npos ? size : end);
      i = spans.back().second;
    } else if (c == '/' && i + 1 < size && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      spans.emplace_back(i, close == std::string::npos ? size : close + 2);
      i = spans.back().second;
    } else {
      if (c == ';') layout.statement_ends.push_back(i);
      ++i;
    }
  }
  return layout;
}

// What a substitution does with a reference that does not resolve (an
// undefined name or the form $(name)). Without `go_on` it ends the
// substitution (ok stays false); with it, the reference is replaced by
// nothing and listed in the result's `unresolved`, and the substitution
// goes on. A reference to a name of `failed` (definitions that failed and
// were reported where they stand) is not reported again; ${name} with such
// a name is taken for a reference even when the name could not be one.
struct Unresolved {
  bool go_on = false;
  const std::set<std::string>* failed = nullptr;
};

// resolve_variables with its bound; `start` is where the text's places
// begin to count (past a byte-order mark). References inside the spans of
// `left_alone` (byte offsets into the text, in text order) are left as
// written, as those in comments are.
ResolveLocationResult resolve(const std::string& text, const VariableMap& variables,
                              std::pair<int, int> origin, std::size_t start, const Bound& bound,
                              const Spans& left_alone = Spans(),
                              const Unresolved& unresolved = Unresolved()) {
  ResolveLocationResult result;
  if (text.empty()) {
    result.ok = true;
    return result;
  }
  // A reference inside a comment is comment text: it is neither replaced
  // nor checked.
  Layout layout = layout_of(text);
  Spans& comments = layout.comments;
  auto statement_end = layout.statement_ends.begin();
  // What the references of the current statement add.
  std::size_t statement_growth = 0;
  if (!left_alone.empty()) {
    comments.insert(comments.end(), left_alone.begin(), left_alone.end());
    std::sort(comments.begin(), comments.end());
  }
  auto comment = comments.begin();
  LineCounter lines(text, origin, start);
  auto copied_to = text.begin();
  for (RegexIterator it(text, reference_pattern()), end; it != end; ++it) {
    const SMatch& match = *it;
    const auto match_begin = match[0].first;
    const auto offset = static_cast<std::size_t>(match_begin - text.begin());
    while (comment != comments.end() && comment->second <= offset) ++comment;
    if (comment != comments.end() && comment->first <= offset) continue;
    while (statement_end != layout.statement_ends.end() && *statement_end < offset) {
      ++statement_end;
      statement_growth = 0;
    }
    const bool failed = match[1].matched && unresolved.failed != nullptr &&
                        unresolved.failed->count(match[1].text) != 0;
    if (match[1].matched && !failed && !is_reference_name(match[1].text)) continue;
    ++result.count;
    // A reference that does not resolve stands for nothing when the
    // substitution goes on past it.
    const auto stand_for_nothing = [&] {
      result.text.append(copied_to, match_begin);
      ast::node::Substitution substitution;
      substitution.source_begin = offset;
      substitution.source_end = static_cast<std::uint64_t>(match[0].second - text.begin());
      substitution.text_begin = result.text.size();
      substitution.text_end = result.text.size();
      result.unresolved.push_back(result.substitutions.size());
      result.substitutions.push_back(substitution);
      copied_to = match[0].second;
    };
    if (match[1].matched) {
      const auto found = variables.find(match[1].text);
      if (found == variables.end()) {
        if (!failed) {
          const auto location = lines.at(offset);
          compiler_error("Variable ${" + match[1].text + "} has not been defined.",
                         location.first, location.second, std::string(), 0);
        }
        if (!unresolved.go_on) return result;
        stand_for_nothing();
        continue;
      }
      const std::string& value = found->second.value;
      const auto copied = static_cast<std::size_t>(match_begin - copied_to);
      const std::size_t rest = static_cast<std::size_t>(text.end() - match[0].second);
      const auto reference = static_cast<std::size_t>(match[0].second - match_begin);
      if (value.size() > reference) statement_growth += value.size() - reference;
      if (bound.per_statement ? statement_growth > bound.max_size
                              : result.text.size() + copied + value.size() + rest >
                                    bound.max_size) {
        const auto location = lines.at(offset);
        compiler_error("Variable ${" + match[1].text + "} " + bound.past + ".", location.first,
                       location.second, std::string(), 0);
        return result;
      }
      result.text.append(copied_to, match_begin);
      ast::node::Substitution substitution;
      substitution.source_begin = offset;
      substitution.source_end = static_cast<std::uint64_t>(match[0].second - text.begin());
      substitution.text_begin = result.text.size();
      result.text += value;
      substitution.text_end = result.text.size();
      result.substitutions.push_back(substitution);
      result.locations.emplace_back(static_cast<std::uint64_t>(offset), match[1].text);
      copied_to = match[0].second;
    } else {
      const auto location = lines.at(offset);
      compiler_error("Variables are defined with curly brackets. $(" + match[2].text +
                         ") -> ${" + match[2].text + "}",
                     location.first, location.second, std::string(), 0);
      if (!unresolved.go_on) return result;
      stand_for_nothing();
    }
  }
  if (result.count > 0) result.text.append(copied_to, text.end());
  result.ok = true;
  return result;
}

}  // namespace

namespace {

const Bound& statement_bound() {
  static const Bound bound{kMaxStatementGrowth,
                           "makes its statement more than " +
                               std::to_string(kMaxStatementGrowth) +
                               " bytes longer than written, the most that variables may add "
                               "to one statement",
                           true};
  return bound;
}

}  // namespace

ResolveLocationResult resolve_variables(const std::string& text, const VariableMap& variables,
                                        std::pair<int, int> origin) {
  return resolve(text, variables, origin, byte_order_mark_size(text), statement_bound());
}

ResolveLocationResult resolve_source_variables(Blackboard& blackboard, const std::string& text,
                                               const std::string& source) {
  // The values of define statements were expanded when they were defined,
  // within their own bound; expanded again in the text, they would only
  // count twice.
  const auto found = blackboard.define_values.find(source);
  Unresolved unresolved;
  unresolved.go_on = true;
  unresolved.failed = &blackboard.failed_definitions;
  return resolve(text, blackboard.variables, {1, 1}, byte_order_mark_size(text),
                 statement_bound(),
                 found == blackboard.define_values.end() ? Spans() : found->second, unresolved);
}

std::vector<std::size_t> statement_ends(const std::string& text) {
  return layout_of(text).statement_ends;
}

CollectVariables::CollectVariables(ast::node::VariableMap& variables, std::string file,
                                   const std::string* text,
                                   std::vector<std::pair<std::size_t, std::size_t>>* value_spans,
                                   std::set<std::string>* failed)
    : variables_(variables),
      file_(std::move(file)),
      text_(text),
      value_spans_(value_spans),
      failed_(failed),
      lines_(text != nullptr ? std::make_unique<LineCounter>(
                                   *text, std::make_pair(1, 1), byte_order_mark_size(*text))
                             : nullptr) {}

CollectVariables::~CollectVariables() = default;

std::pair<int, int> CollectVariables::place(std::uint64_t offset) {
  // The offsets count from where the parse began, past a byte-order mark.
  const std::size_t start = text_ == nullptr ? 0 : byte_order_mark_size(*text_);
  if (lines_ == nullptr || offset > text_->size() - start) return {-1, 0};
  return lines_->at(start + static_cast<std::size_t>(offset));
}

void CollectVariables::operator()(const ast::node::Variable& variable) {
  // A name defined twice keeps its first definition.
  if (!define(variable) && failed_ != nullptr && variables_.count(variable.name) == 0) {
    failed_->insert(variable.name);
  }
}

bool CollectVariables::define(const ast::node::Variable& variable) {
  if (value_spans_ != nullptr && text_ != nullptr) {
    const std::size_t begin = byte_order_mark_size(*text_) + variable.value_offset;
    value_spans_->emplace_back(begin, begin + variable.value.size());
  }
  const auto name_place = place(variable.name_offset);
  // A reference ${name} names at least two characters, the first a letter
  // or a digit: a variable named otherwise could never be used.
  if (!is_reference_name(variable.name)) {
    compiler_error("Invalid variable name: [" + variable.name +
                       "] a variable name has at least two characters, the first a letter or "
                       "a digit; ${" + variable.name + "} could not refer to it.",
                   name_place.first, name_place.second, std::string(), 0);
    return false;
  }
  std::string written = variable.value;
  trim_right(written);
  if (written.empty()) {
    const auto value_place = place(variable.value_offset);
    compiler_error("The variable " + variable.name + " has no value: write it between '=' and "
                   "';'",
                   value_place.first, value_place.second, std::string(), 0);
    return false;
  }
  const auto earlier = variables_.find(variable.name);
  if (earlier != variables_.end()) {
    compiler_error("Variable " + variable.name + " in " + file_ + " is already defined in " +
                       earlier->second.file + " as [" + earlier->second.value + "]",
                   name_place.first, name_place.second, std::string(), 0);
    return false;
  }
  // The first round reads the value as written, so that a bad reference in
  // it is reported at its own line and column in the source.
  const auto value_place = place(variable.value_offset);
  const Bound bound{kMaxVariableValue, "makes the value of " + variable.name + " longer than " +
                                            std::to_string(kMaxVariableValue) +
                                            " bytes, the most a variable may hold"};
  // Every reference of the value that does not resolve is reported, each
  // where it stands; one to a definition that failed is not.
  Unresolved unresolved;
  unresolved.go_on = true;
  unresolved.failed = failed_;
  ResolveLocationResult first =
      resolve(variable.value, variables_, value_place, 0, bound, Spans(), unresolved);
  if (!first.ok || !first.unresolved.empty()) return false;
  std::string value = first.count > 0 ? std::move(first.text) : variable.value;
  string::cleanup_crlf(value);
  bool expanded = false;
  for (int pass = 0; pass < kMaxExpansions && !expanded; ++pass) {
    ResolveLocationResult resolved = resolve(value, variables_, value_place, 0, bound);
    if (!resolved.ok) return false;
    if (resolved.count == 0) {
      expanded = true;
    } else {
      value = std::move(resolved.text);
      trim_right(value);
    }
  }
  if (!expanded) {
    // Dropping it silently would only show later as an undefined variable.
    compiler_error("Variable " + variable.name + " in " + file_ +
                       " still holds variable references after " +
                       std::to_string(kMaxExpansions) + " expansions.",
                   name_place.first, name_place.second, std::string(), 0);
    return false;
  }
  trim_right(value);
  VariableDefinition definition;
  definition.value_begin = 0;
  definition.value_end = value.size();
  definition.name = variable.name;
  definition.value = std::move(value);
  definition.file = file_;
  variables_.emplace(variable.name, std::move(definition));
  return true;
}

ParseResult get_define_variables(Blackboard& blackboard, const std::string& text,
                                 VariableMap& variables, const std::string& file) {
  if (text.empty()) return ParseResult();
  ParseResult result = parse_variable_data(blackboard, text, file);
  if (result.ok) {
    auto& spans = blackboard.define_values[file];
    spans.clear();
    CollectVariables collect(variables, file, &text, &spans, &blackboard.failed_definitions);
    collect(result.root);
  }
  return result;
}

ParseResult parse_define_data(Blackboard& blackboard, const std::string& text,
                              VariableMap& variables, const std::string& file) {
  return get_define_variables(blackboard, text, variables, file);
}

std::ostream& operator<<(std::ostream& out, std::map<std::string, VariableDefinition>& variables) {
  for (const auto& entry : variables) out << entry.first << ": (" << entry.second.value << ");";
  return out;
}

std::ostream& operator<<(std::ostream& out, const boost::variant<int, std::string>& value) {
  if (const int* number = boost::get<int>(&value)) {
    out << *number;
  } else {
    out << boost::get<std::string>(value);
  }
  return out;
}

}  // namespace compiler
}  // namespace zel
