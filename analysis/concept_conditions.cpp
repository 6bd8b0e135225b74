/*
 * Decides what becomes of a concept once it is placed: whether it survives, which attributes it
 * gains and which further concepts follow from it. The steps share no state of their own; each
 * reads the concept's own attribute list and answers by adding or removing attributes there or by
 * setting kDeleted, and a refused concept stays in the annotation list. Part-of-speech values are
 * read by one helper, whether they are tested in place or through a PosTest made beforehand.
 * Definitions lead back into the inserter, so one insertion can set off others.
 */
#include "analysis/concept_conditions.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "analysis/filter.h"
#include "analysis/formatted_attributes.h"
#include "analysis/text_stream.h"
#include "base/logging.h"
#include "base/pattern_cache.h"
#include "base/quoted_value.h"
#include "base/rule_pattern.h"
#include "base/text_excerpt.h"
#include "domain/concept_records.h"
#include "matcher/memento_store.h"
#include "matcher/rule_functions.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {

namespace {

// Views, so that a comparison with a name tests its length first, inline.
constexpr std::string_view kPushAtt = "kav::push_att";
constexpr std::string_view kInherit = "kav::inherit";
constexpr std::string_view kAnaphora = "kav::anaphora";
constexpr std::string_view kPos = "pos";

bool is_private_key(const std::string& key) {
  return !key.empty() && key[0] == '_';
}

// The texts of every own value of the key, in list order.
std::vector<std::string> own_values(const Concept* c, const std::string& key) {
  // Copies of the texts, so a caller can remove the attributes and still use the values.
  std::vector<std::string> values;
  for (const Attribute& pair : c->attributes.own) {
    if (pair.first == key) values.push_back(to_string(pair.second));
  }
  return values;
}

// Calls f(pair) for the own pairs, then the store's.
template <typename F>
void for_each_pair(const ConceptAttributes& attributes, F&& f) {
  // Own pairs come first, which lets a caller that keeps the first value of a key prefer them to
  // the store's.
  for (const Attribute& pair : attributes.own) f(pair);
  if (attributes.store) {
    for (const Attribute& pair : *attributes.store) f(pair);
  }
}

}  // namespace

const Regex& inherit_regex_pattern() {
  // Allocated once and never freed, so it stays usable while other statics are destroyed at exit.
  // The number is a single digit from 1 to 9: "City[0]" and "City[10]" do not match.
  static const Regex* pattern = new Regex(
      "([A-Za-z_0-9]+)\\[([1-9])\\](?:\\.([A-Za-z_0-9]+))?", false);
  return *pattern;
}

namespace {

// A "pos" value as its test reads it: the text without blanks (copied to
// drop them only where it has some: a class may be long), and whether it
// is a pattern, written between slashes; `text` then holds the pattern
// alone.
struct PosValue {
  std::string_view text;
  bool pattern;
};

// The returned view points into `value` or, when blanks were dropped, into `scratch`, so both must
// outlive it. For example "/Det (Prop)+/" is copied to "/Det(Prop)+/" and returned as the pattern
// "Det(Prop)+", while "Det Prop" becomes the plain text "DetProp". Only the space character is
// dropped.
PosValue read_pos_value(std::string_view value, std::string& scratch) {
  std::string_view text = value;
  if (text.find(' ') != std::string_view::npos) {
    scratch.assign(value);
    scratch.erase(std::remove(scratch.begin(), scratch.end(), ' '), scratch.end());
    text = scratch;
  }
  // One slash alone would count as both front and back; the length test keeps it a plain text.
  // "//" is an empty pattern.
  if (text.size() < 2 || text.front() != '/' || text.back() != '/') return {text, false};
  return {text.substr(1, text.size() - 2), true};
}

// A pattern that does not compile passes nothing, and the concept's
// document goes on.
void log_refused(std::string_view pattern, const std::string& concept_name,
                 const std::string& error) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
    os << "[Rule] the pos value /" << excerpt(std::string(pattern)) << "/ of the concept "
       << concept_name << " does not compile and passes nothing: " << error;
  });
}

// The test of a value that carries none, read in place for this test
// alone.
bool value_passes(const std::string& value, const std::string& sequence,
                  zel::kav::PatternCache* patterns, const std::string& concept_name) {
  std::string scratch;
  const PosValue read = read_pos_value(value, scratch);
  if (!read.pattern) return read.text == sequence;
  if (patterns != nullptr) {
    const zel::kav::PatternCache::Entry& entry = patterns->get(read.text);
    if (entry.compiled()) return entry.regex.regex_match(sequence);
    // A refusal told where the domain loaded passes nothing quietly.
    if (!entry.reported) log_refused(read.text, concept_name, entry.error);
    return false;
  }
  try {
    // Without a cache the pattern is compiled again at each call, and a refusal arrives as an
    // exception instead of an entry.
    return zel::kav::rule_regex(std::string(read.text)).regex_match(sequence);
  } catch (const std::exception& e) {
    log_refused(read.text, concept_name, e.what());
    return false;
  }
}

}  // namespace

PosTest::PosTest(std::string_view value, zel::kav::PatternCache* patterns) {
  // Before C++20 a default-constructed atomic has no defined value, and both pattern_passes and
  // the destructor rely on null meaning a free slot.
  for (std::atomic<const Answer*>& slot : answers_) slot.store(nullptr, std::memory_order_relaxed);
  std::string scratch;
  const PosValue read = read_pos_value(value, scratch);
  // Copied, because the view may point into the local `scratch` or the caller's text.
  text_.assign(read.text);
  pattern_ = read.pattern;
  if (!pattern_) return;
  try {
    if (patterns == nullptr) {
      regex_ = zel::kav::rule_regex(text_);
    } else {
      // What the test needs is copied out of the entry, so passes() does not go back to the cache.
      const zel::kav::PatternCache::Entry& entry = patterns->get(text_);
      regex_ = entry.regex;
      error_ = entry.error;
      reported_ = entry.reported;
    }
  } catch (const std::exception& e) {
    // The assignment to regex_ did not happen, so it is still empty, which passes() takes as the
    // sign of a refusal.
    error_ = e.what();
  }
}

PosTest::~PosTest() {
  // Relaxed loads are enough, since no thread may still be using a test that is being destroyed.
  // Deleting a null slot does nothing.
  for (std::atomic<const Answer*>& slot : answers_) delete slot.load(std::memory_order_relaxed);
}

// Walks the slots until it finds the sequence or a free slot. A slot never changes once filled,
// and a writer has seen other sequences in all the slots before its own, so a sequence takes at
// most one slot.
bool PosTest::pattern_passes(const std::string& sequence) const {
  for (std::atomic<const Answer*>& slot : answers_) {
    // Acquire pairs with the release in the exchange below: a thread that sees the pointer also
    // sees the finished sequence and answer behind it.
    const Answer* known = slot.load(std::memory_order_acquire);
    if (known == nullptr) {
      auto answer = std::make_unique<const Answer>(Answer{sequence, regex_.regex_match(sequence)});
      // Taken before the exchange, because release() leaves `answer` null.
      const bool result = answer->passes;
      // Another thread may have filled the slot meanwhile: its answer stays.
      if (slot.compare_exchange_strong(known, answer.get(), std::memory_order_acq_rel)) {
        // The slot owns the answer from here on and the destructor deletes it. When the exchange
        // fails, the unique_ptr frees the unused answer instead.
        answer.release();
      }
      return result;
    }
    if (known->sequence == sequence) return known->passes;
  }
  return regex_.regex_match(sequence);
}

bool PosTest::passes(const std::string& sequence, const std::string& concept_name) const {
  if (!pattern_) return sequence == text_;
  if (!regex_.empty()) return pattern_passes(sequence);
  // A refusal told where the domain loaded passes nothing quietly.
  if (!reported_) log_refused(text_, concept_name, error_);
  return false;
}

bool apply_pos_filter(AnnotationCollection& /*list*/, Concept* concept_annotation,
                      zel::kav::PatternCache* patterns) {
  // The sequence is made once, at the first "pos" value met.
  std::string sequence;
  // `held` tells whether an own "pos" value was met, `passed` whether one of them accepted the
  // sequence. The loop does not stop at the first success, so a later pattern that does not
  // compile can still be logged.
  bool held = false;
  bool passed = false;
  for (const Attribute& pair : concept_annotation->attributes.own) {
    if (std::string_view(pair.first) != kPos) continue;
    if (!held) {
      sequence = get_pos_sequence(concept_annotation);
      held = true;
    }
    // A rule's value carries its test; any other is read for this test.
    const auto* shared = boost::any_cast<AttributeSharedText>(&pair.second);
    // The pointer form of any_cast gives null for a value of another type instead of throwing, and
    // such a value takes the textual branch.
    if (shared != nullptr && shared->pos_test() != nullptr) {
      if (shared->pos_test()->passes(sequence, concept_annotation->uri)) passed = true;
    } else if (value_passes(to_string(pair.second), sequence, patterns,
                            concept_annotation->uri)) {
      passed = true;
    }
  }
  if (held) {
    // Done after the loop, since removing pairs inside it would change the list being walked.
    concept_annotation->remove_attributes(std::string(kPos));
  } else if (!concept_annotation->has_attribute(std::string(kPos))) {
    return true;
  }
  // A "pos" value held only where the concept shares its attributes tests
  // nothing the concept holds: it passes nothing.
  if (!passed) concept_annotation->flags.set(kDeleted);
  return passed;
}

void apply_inheritance(AnnotationCollection& list,
                       Concept* concept_annotation) {
  // A "kav::anaphora" concept returns here with its "inherit" attribute still in place.
  if (concept_annotation->uri == kAnaphora || !has(concept_annotation->attributes.own, "inherit")) {
    return;
  }
  std::vector<Attributes> collected;
  for (const std::string& value : own_values(concept_annotation, "inherit")) {
    if (value == "true") {
      collected.push_back(
          collect_inheritance_attribute(list, concept_annotation));
    } else {
      collected.push_back(
          collect_inheritance_attribute(list, concept_annotation, value));
    }
  }
  // The values were copied and the sources are other concepts, so the attributes can go before the
  // collected ones are added.
  concept_annotation->remove_attributes("inherit");
  for (const Attributes& attributes : collected) {
    concept_annotation->add(attributes, kStoreWhenShared);
  }
}

Attributes collect_inheritance_attribute(AnnotationCollection& /*list*/,
                                         Concept* concept_annotation) {
  Attributes result;
  const Annotation* closing = concept_annotation->end_annotation;
  // Without an end, or with nothing between the concept and its end, there is no inner concept to
  // read.
  if (closing == nullptr || closing == concept_annotation ||
      concept_annotation->next == closing) {
    return result;
  }
  for (const Annotation* a = closing->prev;
       a != nullptr && a != concept_annotation; a = a->prev) {
    const Concept* inner = annotation_cast<Concept>(a);
    if (inner == nullptr || inner->uri != concept_annotation->uri ||
        inner->deleted()) {
      continue;
    }
    for_each_pair(inner->attributes, [&](const Attribute& pair) {
      // The first value of a key stays, which settles both orders at once: a concept nearer the
      // end beats one further away, and within one concept the own list beats the store. With
      // gender=m on the last inner concept and gender=f;name=Ann on the one before it, the result
      // is gender=m;name=Ann.
      if (is_private_key(pair.first) || result.has_attribute(pair.first)) {
        return;
      }
      result.add(pair);
    });
  }
  return result;
}

Attributes collect_inheritance_attribute(AnnotationCollection& /*list*/,
                                         Concept* concept_annotation,
                                         const std::string& inherit) {
  Attributes result;
  SMatch match;
  if (!inherit_regex_pattern().regex_match(inherit, match)) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [](std::ostream& os) {
      os << "Could not parse inherit attribute, check your rules";
    });
    return result;
  }
  const std::string& name = match[1].text;
  // The pattern admits one digit from 1 to 9, so the subtraction gives exactly that number.
  const int wanted = match[2].text[0] - '0';
  const bool one_key = match[3].matched;
  const std::string& key = match[3].text;

  // The walk starts at the aligned concept, which need not be this one; hence the test against
  // `concept_annotation` in the loop.
  const Concept* first = align_begin_concept(concept_annotation);
  const Annotation* closing = first->end_annotation;
  if (closing == first) return result;
  int seen = 0;
  for (const Annotation* a = first; a != nullptr && a != closing;
       a = a->next) {
    const Concept* inner = annotation_cast<Concept>(a);
    if (inner == nullptr || inner == concept_annotation ||
        inner->uri != name || inner->deleted()) {
      continue;
    }
    // Only live concepts of the name reach this count. For "City[2]" the first makes `seen` 1 and
    // is passed over, the second makes it 2 and is read.
    if (++seen < wanted) continue;
    for_each_pair(inner->attributes, [&](const Attribute& pair) {
      if (is_private_key(pair.first)) return;
      if (one_key && pair.first != key) return;
      result.add(pair);
    });
    // The n-th concept settles the answer: if it lacks the wanted key the result is empty, and no
    // later concept is tried.
    return result;
  }
  return Attributes();
}

bool apply_conditions(Blackboard& blackboard, Concept* concept_annotation) {
  // Asked for every concept inserted, most of which have no conditions.
  if (!has(concept_annotation->attributes.own, "_condition")) return true;
  bool holds = true;
  for (const std::string& value :
       own_values(concept_annotation, "_condition")) {
    if (!blackboard.memento_store) {
      holds = false;
      break;
    }
    // Each value overwrites `holds`, so without this stop a later condition that holds would hide
    // an earlier failure.
    if (!holds) break;
    const size_t equals = value.find('=');
    // The test for npos must come first, because npos + 1 wraps to 0. "code=a=b" splits into the
    // key "code" and the text "a=b".
    holds = equals != std::string::npos &&
            blackboard.memento_store->has(value.substr(0, equals),
                                          value.substr(equals + 1),
                                          concept_annotation->begin);
  }
  if (!holds) concept_annotation->flags.set(kDeleted);
  return holds;
}

void apply_concept_definitions(
    AddConceptToCollection& inserter,
    const std::map<std::string, ConceptDefinition>& definitions,
    Concept* concept_annotation, runtime::Context& context) {
  auto found = definitions.find(concept_annotation->uri);
  if (found == definitions.end()) return;
  const ConceptDefinition& definition = found->second;
  Blackboard& blackboard = *inserter.blackboard;

  // A copy, because formats are resolved for this concept's context while the definition serves
  // every concept of the name.
  Attributes defaults;
  for (const Attribute& pair : definition.attributes) {
    const std::string& text = to_string(pair.second);
    // A formatted value as a rule writes it: f and a quoted or
    // triple-quoted text, read as the rules' values are.
    std::string format;
    // The "f" is cut off so that the reader starts at the quote. A text that begins like a format
    // but cannot be read as one is kept as a plain value below.
    if (text.size() >= 2 && text[0] == 'f' && text[1] == '"' &&
        read_quoted_attribute_value(std::string_view(text).substr(1), format)) {
      defaults.push_back(
          Attribute(pair.first, AttributeFormatValue{format, std::string()}));
    } else {
      defaults.push_back(pair);
    }
  }
  resolve_attributes(blackboard, defaults, context);
  for (const Attribute& pair : defaults) {
    concept_annotation->add(pair.first, to_string(pair.second),
                            kStoreWhenShared);
  }

  for (const KavFunctionPlaceHolder& action : definition.functions) {
    if (action.name == kPushAtt) {
      // The caller's context is reused, so its name and arguments stay changed after this function
      // returns.
      context.name = action.name;
      context.arguments = convert_attributes(action.attributes);
      apply_function(blackboard, context);
    } else if (action.name == kInherit) {
      // Skipped: see the header.
      continue;
    } else {
      inserter.insert(RawPtrIterator(concept_annotation),
                      RawPtrIterator(concept_annotation->end_annotation),
                      action.name, action.attributes, nullptr,
                      "concept_definitions");
    }
  }
}

}  // namespace kavero
}  // namespace zel
