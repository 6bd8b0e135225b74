/*
 * Gives plugins a C view of the analysis: each function takes an opaque pointer, casts it back to
 * an annotation, a sentence or a match context, and reads or changes the object in place. Many
 * returned pointers lead into those objects, while the range functions join their text in a buffer
 * of the calling thread. Bodies run through guarded log what they raise and return an empty
 * answer, so a plugin cannot tell a failure from "nothing there" by the result alone.
 */
#include "api/plugin_interface.h"

#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "analysis/annotation.h"
#include "analysis/attributes.h"
#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "analysis/sentence_info.h"
#include "base/logging.h"

// Holds the text last joined by range on this thread. A pointer returned from there is good only
// until the next range call on the same thread, so a plugin must copy what it wants to keep.
thread_local std::string local_string_buffer;

namespace zel {
namespace kavero {
namespace {

const char kEmpty[] = "";

// Runs `body`; whatever it raises is logged and turned into `empty`.
template <class Result, class Body>
Result guarded(const char* function, Result empty, Body&& body) noexcept {
  // The function is noexcept, so an exception that got past these handlers would end the process
  // instead of reaching the plugin's C frames.
  try {
    return body();
  } catch (const std::exception& e) {
    // Logging can raise too, for instance when memory runs out; the inner try drops that second
    // failure so that `empty` is still returned.
    try {
      wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
        os << "[PLUGIN]:" << function << ": " << e.what();
      });
    } catch (...) {
    }
  } catch (...) {
    try {
      wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
        os << "[PLUGIN]:" << function << ": unknown exception";
      });
    } catch (...) {
    }
  }
  return empty;
}

// A cast from void* adjusts no address and tests no kind. The caller must pass an object of the
// right type, and the Annotation base must start where its Concept or Token starts.
Annotation* annotation(void* a) { return static_cast<Annotation*>(a); }
Concept* concept_of(void* a) { return static_cast<Concept*>(a); }
Token* token_of(void* a) { return static_cast<Token*>(a); }

// The document of a match context: its first member.
Blackboard* blackboard_of(void* context) {
  // Reads the pointer stored at the very start of the context, so a member placed before it there
  // would break every caller.
  return context == nullptr ? nullptr : *static_cast<Blackboard* const*>(context);
}

const MorphData* reading(Token* token, int32_t n) {
  if (n < 0 || static_cast<size_t>(n) >= token->readings.size()) return nullptr;
  return &*std::next(token->readings.begin(), n);
}

// The n-th attribute of a concept, own entries first, then the shared
// ones; null when there is none.
Attribute* attribute(Concept* c, int32_t n) {
  if (n < 0) return nullptr;
  Attributes& own = c->attributes.own;
  size_t index = static_cast<size_t>(n);
  if (index < own.size()) return &*std::next(own.begin(), index);
  // With two own and three shared entries, n = 3 becomes 1, the second shared entry, and n = 5
  // becomes 3, which is past the end and gives null. Adding an own entry therefore shifts the
  // number of each shared one.
  index -= own.size();
  const std::shared_ptr<Attributes>& store = c->attributes.store;
  if (store && index < store->size()) return &*std::next(store->begin(), index);
  return nullptr;
}

// A plugin's range is not trusted: `end`, unless null, must follow `first`
// in its list, else the walk from `first` would pass it by and read to the
// end of the list.
std::invalid_argument range_not_in_order() {
  return std::invalid_argument("the range's end does not follow its first annotation in its list");
}

template <class Text>
const char* range(void* first, void* end, const char* separator, Text&& text) {
  if (first == nullptr) return kEmpty;
  std::string joined;
  // Kept apart from joined.empty() because a token's text may itself be empty: the texts "" and
  // "b" with separator "-" must give "-b".
  bool counted = false;
  Annotation* a = annotation(first);
  for (; a != nullptr && a != end; a = a->next) {
    Token* token = annotation_cast<Token>(a);
    if (token == nullptr) continue;
    if (counted) joined += separator;
    counted = true;
    joined += text(*token);
  }
  // A null `end` means "to the end of the list" and passes here, since `a` is null by then as
  // well.
  if (a != end) throw range_not_in_order();
  // Swapped in only once the text is complete: a raise before this leaves the previous answer
  // intact, and `separator` may itself point into the buffer.
  local_string_buffer.swap(joined);
  return local_string_buffer.c_str();
}

// Tests a plugin's range for a concept: [first, last) of one list, holding
// a token. An empty or reversed range, or a null end, would make a concept
// that ends before it begins.
void check_concept_range(const Annotation* first, const Annotation* last) {
  if (first == nullptr || last == nullptr) {
    throw std::invalid_argument("the range's first or last annotation is null");
  }
  bool token = false;
  const Annotation* a = first;
  for (; a != nullptr && a != last; a = a->next) token = token || a->kind == kTokenKind;
  if (a != last) throw range_not_in_order();
  // An empty range, where first equals last, stops the walk at once and is refused here, as is one
  // that holds only concepts.
  if (!token) throw std::invalid_argument("the range holds no token");
}

}  // namespace
}  // namespace kavero
}  // namespace zel

using namespace zel::kavero;

extern "C" {

uint32_t kavero_plugin_get_begin_offset(void* a) { return annotation(a)->begin; }

uint32_t kavero_plugin_get_end_offset(void* a) { return annotation(a)->end; }

int32_t kavero_plugin_get_type(void* a) { return static_cast<int32_t>(annotation(a)->kind); }

void* kavero_plugin_get_next(void* a) { return annotation(a)->next; }

void* kavero_plugin_get_prev(void* a) { return annotation(a)->prev; }

void* kavero_plugin_align_begin(void* a, void* stop) {
  if (a == stop) return a;
  Annotation* first = annotation(a);
  // Steps back only over direct neighbours with the same offsets. In a list of 0-9, 0-4, 0-4,
  // starting from the third gives the second, because 0-9 ends elsewhere.
  while (first->prev != nullptr && first->prev->begin == first->begin &&
         first->prev->end == first->end) {
    first = first->prev;
  }
  return first;
}

void* kavero_plugin_sentence_begin(void* sentence) {
  return static_cast<SentenceInfo*>(sentence)->annotations->head;
}

void* kavero_plugin_sentence_end(void* sentence) {
  // This is the last node itself, not a position after it. Passed as the `end` of a range
  // function, it is left out of the text.
  return static_cast<SentenceInfo*>(sentence)->annotations->tail;
}

const char* kavero_plugin_property(void* context, const char* name) {
  return guarded("kavero_plugin_property", kEmpty, [&]() -> const char* {
    Blackboard* blackboard = blackboard_of(context);
    if (blackboard == nullptr || std::string(name) != "language") return kEmpty;
    return blackboard->language.c_str();
  });
}

const char* kavero_plugin_concept_uri(void* c) { return concept_of(c)->uri.str().c_str(); }

void* kavero_plugin_concept_get_end(void* c) { return concept_of(c)->end_annotation; }

int32_t kavero_plugin_concept_has_attribute(void* c, const char* name) {
  return guarded("kavero_plugin_concept_has_attribute", 0, [&] {
    return concept_of(c)->has_attribute(name) ? 1 : 0;
  });
}

const char* kavero_plugin_concept_get_attribute(void* a, const char* name) {
  return guarded("kavero_plugin_concept_get_attribute", kEmpty, [&]() -> const char* {
    Concept* c = annotation_cast<Concept>(annotation(a));
    if (c == nullptr) return kEmpty;
    return c->get_attribute(name).c_str();
  });
}

int32_t kavero_plugin_concept_add_attribute(void* a, const char* name, const char* value) {
  return guarded("kavero_plugin_concept_add_attribute", 0, [&]() -> int32_t {
    Concept* c = annotation_cast<Concept>(annotation(a));
    if (c == nullptr) return 0;
    // 0 thus stands for three cases: not a concept, an add that reported zero, and an add that
    // raised.
    return c->add(name, value, kStoreWhenShared) != 0 ? 1 : 0;
  });
}

void kavero_plugin_concept_remove(void* a) {
  // Only the flag is set; the concept stays linked in its list, so pointers to it and walks over
  // the list go on working.
  if (Concept* c = annotation_cast<Concept>(annotation(a))) c->flags.set(kDeleted);
}

int32_t kavero_plugin_concept_is_deleted(void* c) { return concept_of(c)->deleted() ? 1 : 0; }

void* kavero_plugin_concept_attribute_key(void* c, int32_t n) {
  // Counting n up from 0 until null comes back visits every attribute, the concept's own ones
  // first.
  Attribute* pair = attribute(concept_of(c), n);
  return pair == nullptr ? nullptr : &pair->first;
}

void* kavero_plugin_concept_attribute_value(void* c, int32_t n) {
  Attribute* pair = attribute(concept_of(c), n);
  return pair == nullptr ? nullptr : &pair->second;
}

void* kavero_plugin_update_concept_in_collection(void* context, void* first, void* last,
                                                 const char* uri) {
  // The cast makes Result void*; a bare nullptr would make it std::nullptr_t, which cannot carry
  // the concept.
  return guarded("kavero_plugin_update_concept_in_collection", static_cast<void*>(nullptr),
                 [&]() -> void* {
                   Blackboard* blackboard = blackboard_of(context);
                   if (blackboard == nullptr || !blackboard->collector) return nullptr;
                   // Must come before the collector runs: a bad range raises here, is logged by
                   // guarded, and the plugin gets null with nothing inserted.
                   check_concept_range(static_cast<const Annotation*>(first),
                                       static_cast<const Annotation*>(last));
                   Concept* inserted = (*blackboard->collector)(
                       static_cast<const Annotation*>(first),
                       static_cast<const Annotation*>(last), uri, std::string(), nullptr,
                       "api");
                   // Without this mark the new concept would not show in the result.
                   if (inserted != nullptr) inserted->flags.set(kImport);
                   return inserted;
                 });
}

const char* kavero_plugin_token_literal(void* t) { return token_of(t)->literal.c_str(); }

int32_t kavero_plugin_token_has_attribute(void* t, const char* name) {
  return guarded("kavero_plugin_token_has_attribute", 0, [&] {
    return token_of(t)->properties.count(name) != 0 ? 1 : 0;
  });
}

const char* kavero_plugin_token_pos(void* t, int32_t n) {
  const MorphData* r = reading(token_of(t), n);
  return r == nullptr ? kEmpty : r->pos().c_str();
}

const char* kavero_plugin_token_stem(void* t, int32_t n) {
  const MorphData* r = reading(token_of(t), n);
  return r == nullptr ? kEmpty : r->stem.c_str();
}

const char* kavero_plugin_token_head(void* t) {
  const Token* token = token_of(t);
  // Both lists are tested first because back() on an empty one is undefined. The answer comes from
  // the last reading, whereas kavero_plugin_range_stem uses the first.
  if (token->readings.empty() || token->readings.back().components.empty()) return kEmpty;
  return token->readings.back().components.back().stem.c_str();
}

const char* kavero_plugin_range_stem(void* first, void* end, const char* separator) {
  return guarded("kavero_plugin_range_stem", kEmpty, [&] {
    return range(first, end, separator, [](const Token& token) -> std::string_view {
      // A token without readings adds the invalid_cast text rather than nothing, so each token
      // keeps its place between separators.
      return token.readings.empty() ? std::string_view(invalid_cast)
                                    : token.readings.front().stem.view();
    });
  });
}

const char* kavero_plugin_range_literal(void* first, void* end, const char* separator) {
  return guarded("kavero_plugin_range_literal", kEmpty, [&] {
    // The separator replaces whatever stood between the tokens in the document: "New" and "York"
    // with "_" give "New_York".
    return range(first, end, separator,
                 [](const Token& token) { return token.literal.view(); });
  });
}

void* find_morph_data(void* t, int32_t n) {
  // Points into the token's own readings, so it must not be used after they change; null when n is
  // out of range.
  return const_cast<MorphData*>(reading(token_of(t), n));
}

const char* kavero_plugin_string_to_string(void* name) {
  return static_cast<const std::string*>(name)->c_str();
}

const char* kavero_plugin_any_to_string(void* value) {
  return guarded("kavero_plugin_any_to_string", kEmpty, [&] {
    // The pointer must lead to a boost::any, such as an attribute's value; void* carries no type,
    // so a pointer to a plain string would not be noticed here.
    return to_string(*static_cast<const boost::any*>(value)).c_str();
  });
}

}  // extern "C"
