/*
 * Walks parsed rule trees for two purposes: checking the attributes of built-in function calls and
 * concept conditions, and naming captures that have no name. Both walkers carry state from a rule
 * down to its nodes, so the rule must be entered before its captures: the checker keeps the rule's
 * line as a fallback position, the renamer keeps the name it will hand out. Findings go to the
 * compiler diagnostics, and the checker descends into a capture only when its enter step returns
 * true.
 */
#include "compiler/parser/capture_group_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/input_pool.h"
#include "base/exception.h"
#include "base/string_util.h"
#include "base/text_excerpt.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "matcher/attribute_conditions.h"

namespace zel {
namespace compiler {

namespace {

using ast::node::AssignCaptureGroup;

const std::string kAnaphora = "kav::anaphora";
const std::string kFilter = "kav::filter";
const std::string kPushAtt = "kav::push_att";

// A value without its quotes (its first and last byte).
std::string inner(const std::string& value) {
  // A text shorter than two bytes cannot hold both quotes and gives an empty string, which also
  // keeps the length from wrapping below zero.
  return value.size() < 2 ? std::string() : value.substr(1, value.size() - 2);
}

// Splits at every colon, keeping empty pieces.
std::vector<std::string> colon_pieces(const std::string& text) {
  return string::split_vector(text, ":", false);
}

// Reads a piece as the standard string-to-int conversion does: leading
// white space, a sign, digits up to the first other byte; at least one
// digit, and the value must fit in 32 bits.
bool read_int(const std::string& piece, int& value) {
  std::size_t i = 0;
  while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  const std::size_t digits = i;
  std::int64_t magnitude = 0;
  while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') {
    magnitude = magnitude * 10 + (piece[i] - '0');
    // The magnitude may reach 2147483648 because that is valid after a minus sign. Leaving here on
    // the first digit beyond it also keeps a long run of digits from overflowing the 64-bit sum.
    if (magnitude > std::int64_t{std::numeric_limits<int>::max()} + 1) return false;
    ++i;
  }
  // An empty piece or a lone sign has no digit and is refused.
  if (i == digits) return false;
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  // Refuses 2147483648 without a minus sign, which the bound inside the loop let through. The
  // output is written only after this test, so a failed read leaves it unchanged.
  if (signed_value > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(signed_value);
  return true;
}

// Whether the element may match no word: a token whose repetition lets
// it be left out ("?", "*", "{0}", "{0,n}").
bool may_match_no_word(const ast::node::RuleNode& node) {
  // The pointer form of boost::get gives null for another kind of node instead of throwing. Such a
  // node, a nested group for instance, is taken as one that needs a word.
  const auto* token = boost::get<ast::node::RuleToken>(&node);
  if (token == nullptr) return false;
  const std::string& closure = token->closure;
  if (closure == "?" || closure == "*") return true;
  // The lower bound of {n} and {n,m}: zero lets the token be left out.
  std::string lower = closure.substr(0, closure.find(','));
  lower.erase(std::remove(lower.begin(), lower.end(), ' '), lower.end());
  // A closure of "0, 3" leaves "0" and is true; "1,3" leaves "1" and "+" leaves itself, both
  // false. An empty closure means no repetition, so it is excluded first.
  return !lower.empty() && lower.find_first_not_of('0') == std::string::npos;
}

}  // namespace

namespace detail {

// Checks conditions by handing them to the matcher's own reader, so that what it rejects becomes a
// compile error at the concept's place.
void check_condition(const ast::node::Place& place, const std::string& name,
                     const AttributeList& conditions) {
  if (conditions.empty()) return;
  // The text the rule translation writes for the condition.
  std::string text = "@";
  for (const auto& [key, value] : conditions) {
    // The text starts as "@", so a length above one means that a pair is already there and a
    // separator is due: two pairs give "@a=1;b=2" in form.
    if (text.size() > 1) text += ';';
    text += key + "=" + value;
  }
  try {
    // Built only for the exception its constructor may throw; the object itself is not used.
    const kavero::matcher::AttributeCondition condition(text);
  } catch (const zel::Exception& error) {
    compiler_error("Invalid condition on the concept '" + excerpt(name) + "': " + error.what(),
                   place.line, place.column, std::string(), 0);
  }
}

void CheckCaptureGroups::operator()(const ast::node::Rule& rule) {
  // Must be set before the capture is visited, as the nodes below fall back on this line when they
  // have none.
  line_ = rule.line;
  (*this)(rule.capture);
}

void CheckCaptureGroups::operator()(const ast::node::RuleCapture& capture) {
  if (enter(capture)) visit_all(capture.nodes);
}

void CheckCaptureGroups::operator()(const ast::node::RuleConcept& rule_concept) {
  // A concept made elsewhere than by the parser has only its rule's line.
  ast::node::Place place = rule_concept.place;
  if (place.line == 0) place.line = line_;
  check_condition(place, rule_concept.name, rule_concept.attributes);
  visit_all(rule_concept.nodes);
}

void CheckCaptureGroups::operator()(const ast::node::RuleGroup& group) {
  // The test for emptiness is needed because std::all_of is true of an empty range. One direct
  // child that must match a word is enough to keep the group from being reported.
  if (group.negated && !group.nodes.empty() &&
      std::all_of(group.nodes.begin(), group.nodes.end(), may_match_no_word)) {
    ast::node::Place place = group.place;
    if (place.line == 0) place.line = line_;
    compiler_error(
        "This negation never matches: what it negates may match no word (a repetition ?, * or "
        "{0,...}); negate what matches a word, as !(<\"big\">), and repeat or leave out the "
        "negation outside it",
        place.line, place.column, std::string(), 0);
  }
  // The children are visited whether or not the negation was reported, so their own faults are
  // found too.
  visit_all(group.nodes);
}

// Reports at place_, which enter sets for the capture at hand; calling this before enter would use
// an outdated position.
void CheckCaptureGroups::error(const std::string& message) const {
  compiler_error(message, place_.line, place_.column, std::string(), 0);
}

// The result tells whether to descend into the capture's nodes. A malformed scope, relevancy or
// required value gives false at once, which also skips the attributes after it and the test for a
// concept. A missing concept is reported but still gives true.
bool CheckCaptureGroups::check_anaphora(const AssignCaptureGroup& assignment) {
  bool has_concept = false;
  for (const auto& [key, value] : assignment.attributes()) {
    if (key == "concept") {
      has_concept = true;
    } else if (key == "scope") {
      // The length includes the quotes: the shortest scope, such as "0:0", takes five bytes with
      // them.
      if (value.size() <= 4) {
        error("Anaphora attribute scope is not valid. scope=\"-2:0\"");
        return false;
      }
      const std::vector<std::string> pieces = colon_pieces(inner(value));
      int begin = 0;
      int end = 0;
      if (pieces.size() != 2 || !read_int(pieces[0], begin) || !read_int(pieces[1], end)) {
        error("Anaphora attribute scope is not valid. ex: scope=\"-2:0\"");
        return false;
      }
      // Equal bounds are accepted. A reversed pair such as "2:-1" is reported, but the remaining
      // attributes are still checked.
      if (begin > end) {
        error("Anaphora beginning scope is bigger then the end scope. ( begin=" +
              std::to_string(begin) + " > end=" + std::to_string(end) + " )");
      }
    } else if (key == "inherit") {
      // Taken as it is.
    } else if (key == "relevancy") {
      // Only the number of pieces is tested: "gender:male:0.7" splits into three, and the last one
      // is not read as a number here.
      if (colon_pieces(inner(value)).size() != 3) {
        error(
            "Anaphora attribute relevancy is not valid. Format: "
            "'key:value:relevancy', Ex: "
            "relevancy=\"gender:male:0.7\"");
        return false;
      }
    } else if (key == "required") {
      if (colon_pieces(inner(value)).size() != 2) {
        error(
            "Anaphora attribute required is not valid. Format: 'key:value', "
            "Ex: "
            "relevancy=\"country:USA\"");
        return false;
      }
    } else {
      // An unknown key is a warning only, and the loop goes on to the next attribute.
      compiler_warning("Unknown anaphora attribute '" + key + "'", place_.line, place_.column, 0);
    }
  }
  if (!has_concept) error("Anaphora requires a concept attribute. ( concept=\"uri2look4\" )");
  return true;
}

bool CheckCaptureGroups::enter(const ast::node::RuleCapture& capture) {
  const AssignCaptureGroup& assignment = capture.assignment;
  const std::string& name = assignment.uri();
  // A capture made elsewhere than by the parser has only its rule's line.
  place_ = capture.place.line != 0 ? capture.place : ast::node::Place{line_, 0};
  const auto missing = [this, &name](const char* key) {
    error(std::string("Missing '") + key + "' attribute on the '" + name + "' function.");
  };
  // The one branch whose result can be false and so stop the descent; the others report and let
  // the walk continue.
  if (name == kAnaphora) return check_anaphora(assignment);
  if (name == kFilter) {
    bool has_concept = false;
    for (const auto& [key, value] : assignment.attributes()) {
      if (key == "concept") has_concept = true;
    }
    if (!has_concept) missing("concept");
    return true;
  }
  if (name == kPushAtt) {
    bool has_from = false;
    bool has_to = false;
    for (const auto& [key, value] : assignment.attributes()) {
      if (key == "from") has_from = true;
      if (key == "to") has_to = true;
    }
    // The two tests are separate, so a call that lacks both attributes gets two errors.
    if (!has_from) missing("from");
    if (!has_to) missing("to");
    return true;
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // does not scan the whole name.
  if (name.rfind("zel::", 0) == 0) {
    error("zel:: is deprecated use kav:: instead " + name + "' function.");
  }
  return true;
}

}  // namespace detail

void check_function_attributes(const ast::node::Root& root) {
  // A new checker for each tree keeps the line and place of one walk from reaching another.
  detail::CheckCaptureGroups checker;
  checker(root);
}

void RenameCaptureGroups::operator()(ast::node::Rule& rule) {
  // Computes name_ first, since the capture visited next reads it.
  enter(rule);
  (*this)(rule.capture);
}

void RenameCaptureGroups::operator()(ast::node::RuleCapture& capture) {
  // Only an empty name is filled, so a name given in the source stays. Unnamed captures nested in
  // the same rule all receive the same name.
  if (capture.assignment.uri_.empty()) capture.assignment.uri_ = name_;
  visit_all(capture.nodes);
}

bool RenameCaptureGroups::enter(const ast::node::Rule& rule) {
  // The name depends on the parser's current file as well as the rule's line, so renaming has to
  // run while that file is still the current one.
  const std::string source = get_current_parser_filename() + ":" + std::to_string(rule.line);
  name_ = "$" + std::to_string(string_hash(source));
  return true;
}

// Changes the rule in place; the caller's tree carries the new names afterwards.
void rename_capture_groups(ast::node::Rule& rule) {
  RenameCaptureGroups renamer;
  renamer(rule);
}

}  // namespace compiler
}  // namespace zel
