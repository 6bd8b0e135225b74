/*
 * Turns a transducer's labels into ready-made rules and walks its arcs to score a token's
 * readings. The Postagger constructor classifies the labels once, so the walk can look up rules
 * and scores by id without checks. For each reading, Scorer puts the start state on stack_ and
 * calls search, which has check try one arc at a time; a context step goes through match into a
 * neighbour's text, where search runs again on the same stack. The first entry in results_ stops
 * all levels. reset must name the sentence before context steps can find neighbours.
 */
#include "language/postagger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <utf8.h>

#include "analysis/navigation.h"
#include "base/exception.h"
#include "base/logging.h"
#include "core-afst/afst.h"
#include "language/token_flags.h"

namespace zel {
namespace kavero {
namespace disambiguation {

namespace {

// Classifies one input label; returns what is wrong with it, or an empty
// text.
std::string classify_input(const std::string& label, Postagger::InputRule& rule) {
  if (label.empty()) return "an input label must not be empty";
  try {
    auto it = label.begin();
    // Filled in before the label is sorted into a kind, because labels of every kind can also
    // serve as a character step.
    rule.first = utf8::next(it, label.end());
  } catch (const utf8::exception&) {
    return "the first character of an input label must be valid UTF-8";
  }
  if (label == "eps" || label == "EPS") {
    rule.kind = Postagger::InputRule::kEpsilon;
    return "";
  }
  if (label.size() < 3 || (label[0] != '+' && label[0] != '-')) return "";
  // Set before the test byte is looked at: a label such as "+x1" loads as a context step, but
  // match finds nothing to test for it.
  rule.kind = Postagger::InputRule::kContext;
  rule.test = label[1];
  if (rule.test != 'p' && rule.test != 's' && rule.test != 'm') return "";
  if (label[2] < '0' || label[2] > '9') {
    return "the distance of a context label must be a digit";
  }
  // "-p2" gives -2 and "+s1" gives 1; with a single digit the reach is at most nine.
  rule.distance = (label[0] == '-' ? -1 : 1) * (label[2] - '0');
  if (rule.test == 'm') {
    // "+m1 name": the fourth byte separates the name.
    if (label.size() < 4) return "a property label must name a property";
    rule.property = label.substr(4);
  }
  return "";
}

// The score of an output label; returns what is wrong with it, or an empty
// text.
std::string classify_output(const std::string& label, double& score) {
  score = 0;
  if (label.empty() || label[0] != '#') return "";
  // "#" alone, or "#" followed by no number, scores 0.
  score = std::strtod(label.c_str() + 1, nullptr);
  // strtod reads "inf" and "nan" as numbers and turns "1e999" into infinity. Such a score could
  // make a path's sum NaN, and weights could then no longer be ranked.
  if (!std::isfinite(score)) return "a score must be a finite number";
  return "";
}

[[noreturn]] void refuse(const char* side, int32_t id, const std::string& label,
                         const std::string& fault) {
  std::ostringstream message;
  message << "malformed postagger " << side << " label " << id;
  if (!label.empty()) message << " \"" << label << "\"";
  message << ": " << fault;
  throw std::invalid_argument(message.str());
}

const std::string kEmptyText;

}  // namespace

Postagger::Postagger(std::shared_ptr<afst::AFst> afst) : afst_(std::move(afst)) {
  if (afst_ == nullptr) {
    throw std::invalid_argument("a postagger needs a transducer");
  }
  const std::vector<std::string>& in = afst_->input_symbols();
  const std::vector<std::string>& out = afst_->output_symbols();
  inputs_.resize(in.size());
  scores_.resize(out.size());
  // Faults are only noted at first, since a symbol table may hold malformed labels that no arc
  // uses; the loop over the arcs decides which of them matter.
  std::vector<std::string> input_faults(in.size());
  std::vector<std::string> output_faults(out.size());
  for (size_t id = 0; id < in.size(); ++id) {
    input_faults[id] = classify_input(in[id], inputs_[id]);
  }
  for (size_t id = 0; id < out.size(); ++id) {
    output_faults[id] = classify_output(out[id], scores_[id]);
  }
  // Only labels that arcs use must be well formed.
  for (const afst::LookupArc& arc : afst_->arcs()) {
    // The two flag tests guard the indexing below: an id beyond its table has no fault entry and
    // no label to quote.
    if ((arc.flags & afst::LookupArc::kInputBeyondList) != 0) {
      refuse("input", arc.input, "", "the id is outside the input symbol table");
    }
    if ((arc.flags & afst::LookupArc::kOutputBeyondList) != 0) {
      refuse("output", arc.output, "", "the id is outside the output symbol table");
    }
    if (!input_faults[arc.input].empty()) {
      refuse("input", arc.input, in[arc.input], input_faults[arc.input]);
    }
    if (!output_faults[arc.output].empty()) {
      refuse("output", arc.output, out[arc.output], output_faults[arc.output]);
    }
  }
}

Scorer::Scorer(const Postagger& rules) : rules_(rules), afst_(rules.afst()) {
  // Only a starting capacity. The stack may grow up to kMaxDepth and move its items, so no
  // reference to one may be held across a push.
  stack_.reserve(50);
}

void Scorer::reset(const AnnotationCollection* sentence) {
  sentence_ = sentence;
  stack_.clear();
  results_.clear();
}

void Scorer::operator()(RawPtrIterator position) {
  Token* token = annotation_cast<Token>(position.get());
  if (token == nullptr) return;
  token_ = token;
  for (MorphData& reading : token->readings) {
    // Cleared per reading, not just at the end, because an exception thrown in mid-walk leaves old
    // items and results behind.
    stack_.clear();
    results_.clear();
    steps_ = 0;
    if (afst_.start() < 0) return;
    const afst::ArcSpan arcs = afst_.start_arcs();
    // The start item belongs to no step, so it scores 0 and has no text position to restore.
    stack_.push_back({afst_.start(), arcs.begin, arcs.end, 0, 0.0});
    Input input{reading.pos(), 0};
    search(0, input);
    // Without an accepted path the old weight stays, so weights must hold sensible values before
    // the walk.
    if (!results_.empty()) reading.weight = results_.front();
  }
  stack_.clear();
  results_.clear();
}

// Explores everything above `level` on the stack, depth first, until the
// stack is back at `level` or a path was accepted: only the first accepted
// path counts.
void Scorer::search(size_t level, Input& input) {
  // On acceptance the loop stops without unwinding, leaving stack and text position as they are;
  // callers must look at results_ before they go on.
  while (stack_.size() > level && results_.empty()) {
    const Item& top = stack_.back();
    if (top.state < 0 || top.next >= top.end) {
      // Back to where the text stood before the step into this item.
      input.current = top.saved;
      stack_.pop_back();
    } else {
      check(input);
    }
  }
}

void Scorer::check(Input& input) {
  if (++steps_ > kMaxSteps) {
    std::ostringstream message;
    message << "[Language] The postagger walk over \"" << input.text
            << "\" tried more than " << kMaxSteps
            << " arcs; the postagger has cycles of steps that consume nothing";
    throw Exception(message);
  }
  const afst::LookupArc& arc = afst_.arcs()[stack_.back().next];
  // Tried, whatever comes of it; pushing below may move the stack.
  ++stack_.back().next;
  const Postagger::InputRule& rule = rules_.input(arc.input);
  const double score = rules_.score(arc.output);
  const bool final = (arc.flags & afst::LookupArc::kTargetFinal) != 0;
  const std::string_view text = input.text;
  // Counted in bytes, like current and width, not in characters.
  const size_t rest = text.size() - input.current;

  uint32_t next = 0;
  size_t width = 0;
  if (rest > 0) {
    auto it = text.begin() + input.current;
    next = utf8::next(it, text.end());
    width = static_cast<size_t>(it - (text.begin() + input.current));
  }

  // A character step.
  if (rest > 0 && rule.first == next) {
    // With "Nn-Sg", a final state reached on the "-" accepts at once, though "Sg" is still unread.
    if (final && (width == rest || next == '-')) collect(score);
    // The position before the step is saved, so popping the item undoes the move. When push
    // refuses, the text must stay put, as no item would ever restore it.
    if (push(arc, input.current, score)) input.current += width;
    return;
  }

  switch (rule.kind) {
    case Postagger::InputRule::kEpsilon:
      if (final && rest == 0) {
        wlog::log(wlog::kRuntimeId, wlog::kLevelWarning, [](std::ostream& os) {
          os << "Warning, Check the Postagger file for strange constructions.";
        });
        return;
      }
      if (final && rest > 0 && width == rest) {
        collect(score);
      } else if (!final && rest == 1 && next == '-') {
        collect(score);
      }
      // At the end of the text the walk goes on too: a context step may
      // follow.
      push(arc, input.current, score);
      return;
    case Postagger::InputRule::kContext:
      // No context step right before a "-": the part before it is spelled
      // whole first.
      if (rest > 0 && next == '-') return;
      match(rule, arc, score);
      return;
    case Postagger::InputRule::kNothing:
      return;
  }
}

void Scorer::match(const Postagger::InputRule& rule, const afst::LookupArc& arc,
                   double score) {
  if (sentence_ == nullptr) return;
  // Distances count from the token being scored, even inside a neighbour's text: two "+p1" steps
  // in a row look at the same neighbour.
  RawPtrIterator position(token_);
  Token* context = annotation_cast<Token>(move_to_token(*sentence_, position, rule.distance));
  if (context == nullptr || (context->flags & token_flags::markup) != 0) return;
  // Taken before any push, so that each reading's walk unwinds to the same stack and starts from
  // the same path.
  const size_t level = stack_.size();
  switch (rule.test) {
    case 'p':
      for (const MorphData& reading : context->readings) {
        // An earlier reading has already led to an accepted path, and a further walk could only
        // add to a stack that was not unwound.
        if (!results_.empty()) return;
        walk_context(level, reading.pos(), arc, score);
      }
      return;
    case 's':
      for (const MorphData& reading : context->readings) {
        if (!results_.empty()) return;
        walk_context(level, reading.stem, arc, score);
      }
      return;
    case 'm':
      // A property of the token itself is followed once; otherwise once per
      // reading that holds it.
      if (context->properties.count(rule.property) > 0) {
        walk_property(level, arc, score);
        return;
      }
      for (const MorphData& reading : context->readings) {
        if (!results_.empty()) return;
        const auto& held = reading.properties;
        if (std::find(held.begin(), held.end(), rule.property) != held.end()) {
          walk_property(level, arc, score);
        }
      }
      return;
    default:
      return;
  }
}

void Scorer::walk_context(size_t level, std::string_view text,
                          const afst::LookupArc& arc, double score) {
  // The 0 is a position in the neighbour's text, which gets an Input of its own; the caller's
  // position is untouched and still right if this walk fails.
  if (!push(arc, 0, score)) return;
  Input input{text, 0};
  search(level, input);
}

void Scorer::walk_property(size_t level, const afst::LookupArc& arc, double score) {
  // Having the property is the whole test, so a final target accepts here, whereas a
  // part-of-speech or stem step must still spell the neighbour's text.
  if ((arc.flags & afst::LookupArc::kTargetFinal) != 0) collect(score);
  if (!results_.empty()) return;
  if (!push(arc, 0, score)) return;
  // With nothing to spell, character steps are ruled out and only empty or context steps can lead
  // on.
  Input input{kEmptyText, 0};
  search(level, input);
}

bool Scorer::push(const afst::LookupArc& arc, size_t saved, double score) {
  if (stack_.size() >= kMaxDepth) return false;
  stack_.push_back({arc.target, arc.target_arcs.begin, arc.target_arcs.end, saved, score});
  return true;
}

void Scorer::collect(double score) {
  double sum = 0;
  // Each item holds the score of the step that led to it, and the last step is not on the stack
  // yet. Steps scoring 0.5 and 0 followed by a final one scoring 2 give 0 + 0.5 + 0 + 2 = 2.5.
  for (const Item& item : stack_) sum += item.score;
  results_.push_back(sum + score);
}

void keep_best_readings(Token& token) {
  if (token.readings.empty()) return;
  // Starts from a real weight rather than 0, since all weights may be negative: of -3, -1 and -1
  // the best is -1, and the last two readings stay.
  double best = token.readings.front().weight;
  for (const MorphData& reading : token.readings) best = std::max(best, reading.weight);
  token.readings.remove_if([best](const MorphData& reading) { return reading.weight < best; });
}

}  // namespace disambiguation
}  // namespace kavero
}  // namespace zel
