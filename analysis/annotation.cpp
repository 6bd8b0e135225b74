#include "analysis/annotation.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "analysis/document_repairs.h"
#include "base/batch_blocks.h"
#include "base/logging.h"
#include "base/regex.h"
#include "base/rule_pattern.h"
#include "base/sanitizers.h"
#include "base/text_excerpt.h"

namespace zel {
namespace kavero {

IIsEncodable::~IIsEncodable() = default;
void IIsEncodable::push(const unsigned&) {}
bool IIsEncodable::has(const unsigned&) const { return false; }
bool IIsEncodable::requires_match() const { return false; }
void IIsEncodable::requires_match(const bool&) {}

Annotation::Annotation(uint32_t k, uint32_t b, uint32_t e)
    : kind(k), begin(b), end(e) {}
Annotation::~Annotation() = default;

namespace {

// Blocks taken apart from the heap would hide an object used after it was freed from
// AddressSanitizer: sanitized builds take every block from the heap.
constexpr bool kKeepAnnotationMemory = !kAddressSanitizer;

// Blocks of the size of T from `Blocks`; an object of a class made from T,
// of another size, comes from the heap.
template <class T, class Blocks>
struct KeptBlocks {
  static void* take(size_t size) {
    if (!kKeepAnnotationMemory || size != sizeof(T)) return ::operator new(size);
    return Blocks::take();
  }
  static void give_back(void* memory, size_t size) noexcept {
    if (memory == nullptr) return;
    if (!kKeepAnnotationMemory || size != sizeof(T)) {
      ::operator delete(memory);
      return;
    }
    Blocks::give_back(memory);
  }
};

// A document's concepts and end annotations, hundreds of thousands where
// many rules match the same words, are made during its analysis and freed
// together with it: they are taken in batches of about 64 kB
// (base/batch_blocks.h) rather than from the heap one by one. A batch goes
// back to the heap with its last object.
template <class T>
using DocumentBlocks = BatchBlocks<sizeof(T), (size_t{64} * 1024 - 64) / (sizeof(T) + alignof(T)),
                                   alignof(T)>;

thread_local uint64_t ids_given = 0;

}  // namespace

Sentence::Sentence(uint32_t b, uint32_t e) : Annotation(kKind, b, e) {}
Sentence::~Sentence() = default;

const IdSet Sentence::kNoIds;

// A run's sentence states, 256 to a batch of about 28 kB.
void* Sentence::RunState::operator new(size_t size) {
  return KeptBlocks<RunState, BatchBlocks<sizeof(RunState), 256>>::take(size);
}
void Sentence::RunState::operator delete(void* memory, size_t size) noexcept {
  KeptBlocks<RunState, BatchBlocks<sizeof(RunState), 256>>::give_back(memory, size);
}

const EncodedTokens& Sentence::encoded_tokens() const {
  static const EncodedTokens none;
  return run_ ? run_->encoded_tokens : none;
}

void Sentence::add_id(uint32_t id) {
  RunState& run = run_state();
  run.ids.insert(id);
  run.recent_given[run.given % kRecentGiven] = id;
  ++run.given;
  run.given_bits |= id_mask_bit(id);
  ++ids_given;
  changed = true;
}

uint64_t Sentence::ids_given_on_thread() { return ids_given; }

// A document holds a sentence per few dozen bytes of text: what a sentence
// keeps only for a domain run lives apart (Sentence::RunState).
static_assert(sizeof(Sentence) <= 72, "a sentence grew");

// A document holds one token per word: its size is what a large document
// costs per word, before readings that do not fit in place.
static_assert(sizeof(Token) <= 136, "a token grew");

Token::Token(uint32_t b, uint32_t e, std::string_view text)
    : Annotation(kKind, b, e), literal(text) {}
Token::~Token() = default;

void Token::push(const unsigned& id) {
  encodings.insert(std::upper_bound(encodings.begin(), encodings.end(), id),
                   id);
}

bool Token::has(const unsigned& id) const {
  auto it = std::lower_bound(encodings.begin(), encodings.end(), id);
  return it != encodings.end() && *it == id;
}

const char* concept_flag_name(ConceptFlag bit) {
  static const char* const names[kConceptFlagCount] = {
      "deleted", "shorted_match", "import", "filtered", "to_resolve",
      "to_delete"};
  return bit < kConceptFlagCount ? names[bit] : "";
}


void* Concept::operator new(size_t size) {
  return KeptBlocks<Concept, DocumentBlocks<Concept>>::take(size);
}
void Concept::operator delete(void* memory, size_t size) noexcept {
  KeptBlocks<Concept, DocumentBlocks<Concept>>::give_back(memory, size);
}

void* EndAnnotation::operator new(size_t size) {
  return KeptBlocks<EndAnnotation, DocumentBlocks<EndAnnotation>>::take(size);
}
void EndAnnotation::operator delete(void* memory, size_t size) noexcept {
  KeptBlocks<EndAnnotation, DocumentBlocks<EndAnnotation>>::give_back(memory, size);
}

// A document holds some tens of thousands of concepts per MB of text, one
// per sentence and those of its domain's rules: every pointer's width in a
// concept costs hundreds of kB per MB. This bound keeps the size from
// growing unnoticed.
static_assert(sizeof(Concept) <= 104, "a concept grew");
// One per sentence and per place where concepts end.
static_assert(sizeof(EndAnnotation) <= 72, "an end annotation grew");

Concept::Concept(uint32_t b, uint32_t e, const std::string& name)
    : Annotation(kKind, b, e), uri(name) {
  count_concept_made(uri);
}
Concept::Concept(uint32_t b, uint32_t e, const InternedName& name)
    : Annotation(kKind, b, e), uri(name) {
  count_concept_made(uri);
}
Concept::~Concept() = default;

const InternedName& sentence_concept_name() {
  static const InternedName* const name = new InternedName(InternedName::kept("Sentence"));
  return *name;
}

namespace {
const std::optional<std::string> kNoInstanceKey;
const std::optional<int64_t> kNoInstanceIndex;
}  // namespace

const std::optional<std::string>& Concept::instance_key() const {
  return instance_refs_ ? instance_refs_->key : kNoInstanceKey;
}

const std::optional<int64_t>& Concept::instance_index() const {
  return instance_refs_ ? instance_refs_->index : kNoInstanceIndex;
}

void Concept::set_instance_key(const std::string& key) {
  if (!instance_refs_) instance_refs_ = std::make_unique<InstanceRefs>();
  instance_refs_->key = key;
}

void Concept::set_instance_index(int64_t index) {
  if (!instance_refs_) instance_refs_ = std::make_unique<InstanceRefs>();
  instance_refs_->index = index;
}

void Concept::push(const unsigned& id) { encoding = id; }

bool Concept::has(const unsigned& id) const {
  return !flags.test(kDeleted) && encoding == id;
}

bool Concept::has_attribute(const std::string& key) const {
  return attributes.has_attribute(key);
}

const std::string& Concept::get_attribute(const std::string& key) const {
  return attributes.get_attribute(key);
}

void Concept::remove_attribute(const std::string& key, const std::string& value,
                               zel::kav::PatternCache* patterns) {
  attributes.remove_attribute(key, value, patterns);
}

void Concept::remove_attributes(const std::string& key) {
  attributes.own.remove_attributes(key);
}

void Concept::clear_attributes() { attributes.own.clear(); }

unsigned Concept::add(const Attribute& pair, ConceptAttributeStoreType type) {
  return attributes.add(pair, type);
}

unsigned Concept::add(const Attributes& list, ConceptAttributeStoreType type) {
  return attributes.add(list, type);
}

unsigned Concept::add(const std::string& key, const std::string& text,
                      ConceptAttributeStoreType type) {
  return attributes.add(key, text, type);
}

namespace {

// A value's text as far as its first NUL: values are compared as C texts.
std::string c_text(const boost::any& value) {
  return std::string(to_string(value).c_str());
}

// Calls `test` with the text of every value of `key`, own list first, then
// the store, until it answers true.
template <typename Test>
bool any_value(const ConceptAttributes& a, const std::string& key,
               const Test& test) {
  for (const Attribute& entry : a.own) {
    if (entry.first == key && test(c_text(entry.second))) return true;
  }
  if (a.store) {
    for (const Attribute& entry : *a.store) {
      if (entry.first == key && test(c_text(entry.second))) return true;
    }
  }
  return false;
}

}  // namespace

bool Concept::has_value(const std::string& key, const std::string& text) const {
  return any_value(attributes, key, [&](const std::string& v) { return v == text; });
}

bool Concept::has_value_matching(const std::string& key, const zel::Regex& expression) const {
  return any_value(attributes, key,
                   [&](const std::string& v) { return expression.regex_match(v); });
}

bool Concept::match(const Attribute& condition) const {
  const std::string& text = to_string(condition.second);
  if (!text.empty() && text[0] == '"') return has_value(condition.first, text.substr(1));
  // Any other marker introduces an expression; an empty text has none, and
  // the failure to take it is reported like a bad expression.
  try {
    if (text.empty()) throw std::invalid_argument("the condition has no value");
    return has_value_matching(condition.first, zel::kav::rule_regex(text.substr(1)));
  } catch (const std::exception& e) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "[Rule] " << excerpt(text) << "/ is not a valid regular expression: \""
         << e.what() << "\"";
    });
    return false;
  }
}

EndAnnotation::EndAnnotation(uint32_t e) : Annotation(kKind, e, e) {}
EndAnnotation::EndAnnotation(uint32_t b, uint32_t e)
    : Annotation(kKind, b, e) {}
EndAnnotation::~EndAnnotation() = default;

void EndAnnotation::add(Concept* concept_annotation) {
  auto at = std::find_if(concepts.begin(), concepts.end(),
                         [&](const Annotation* entry) {
                           return entry->begin <= concept_annotation->begin;
                         });
  concepts.insert(at, concept_annotation);
}

EndOfStream::EndOfStream(uint32_t e) : Annotation(kKind, e, e) {}
EndOfStream::~EndOfStream() = default;

bool spans_a_token(const Annotation* begin, const Annotation* end) {
  if (begin == nullptr || end == nullptr || begin->begin >= end->begin) return false;
  // The walk stops at the first token, which a span of words meets at once.
  for (const Annotation* at = begin; at != nullptr && at != end; at = at->next) {
    if (at->kind == kTokenKind) return true;
  }
  return false;
}

}  // namespace kavero
}  // namespace zel
