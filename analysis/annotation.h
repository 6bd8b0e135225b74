// The annotation model: the two-level list through which every stage of the
// analysis reads and changes a document.
//
// The document list holds one Sentence per sentence, in text order. Every
// sentence owns its own list, in text order:
//   1. the sentence's "Sentence" concept;
//   2. its tokens; before a token stand the concepts that begin at it, after
//      the last token of a group of concepts the EndAnnotation closing them;
//   3. the EndAnnotation closing the "Sentence" concept;
//   4. the EndOfStream marker, always last.
//
// Lists own their annotations and delete them with the list; a sentence owns
// its list, so deleting the document list frees the whole document. Pointers
// between annotations (a concept's end annotation and parents, an end
// annotation's concepts) never own.
//
// Code that walks the lists dispatches on the kind code and casts (see
// annotation_cast); the classes have no behaviour beyond what is here.
// Offsets are byte offsets into the document's UTF-8 text, end exclusive.

#ifndef KAVERO_ANALYSIS_ANNOTATION_H_
#define KAVERO_ANALYSIS_ANNOTATION_H_

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "analysis/attributes.h"
#include "analysis/encoded_tokens.h"
#include "analysis/id_list.h"
#include "analysis/id_set.h"
#include "analysis/interned_name.h"
#include "analysis/property_set.h"
#include "analysis/raw_ptr_list.h"
#include "base/compact_string.h"
#include "language/reading_list.h"

namespace zel {

class Regex;

namespace kavero {

enum AnnotationKind : uint32_t {
  kSentenceKind = 1,
  kConceptKind = 2,
  kTokenKind = 3,
  kEndAnnotationKind = 4,
  kEndOfStreamKind = 5,
};

// What can carry rule-input encoding ids.
class IIsEncodable {
 public:
  virtual ~IIsEncodable();
  // Records an encoding id. The base does nothing.
  virtual void push(const unsigned& id);
  // Whether the annotation carries the id. The base answers false.
  virtual bool has(const unsigned& id) const;
  virtual bool requires_match() const;
  virtual void requires_match(const bool& value);
};

class Annotation : public omr::common::BaseHook<Annotation>,
                   public IIsEncodable {
 public:
  ~Annotation() override;

  // Links belong to one list; an annotation is never copied.
  Annotation(const Annotation&) = delete;
  Annotation& operator=(const Annotation&) = delete;

  // Set by each class's constructor; never changed.
  const uint32_t kind;
  uint32_t begin;
  uint32_t end;

 protected:
  Annotation(uint32_t kind, uint32_t begin, uint32_t end);
};

// Owns its annotations: destroying it deletes them from the head on.
class AnnotationCollection : public omr::common::RawPtrList<Annotation> {};

using RawPtrIterator = AnnotationCollection::RawPtrIterator;

class Sentence : public Annotation {
 public:
  static constexpr uint32_t kKind = kSentenceKind;

  Sentence(uint32_t begin, uint32_t end);
  ~Sentence() override;

  // Set whenever an id enters the sentence's ids; the rule runner matches
  // the sentence again while it is set.
  bool changed = true;
  // Marks of the tokenizer (language/token_flags.h, sentence_flags); every
  // mark fits in 16 bits. This and `changed` come first among the members,
  // so that they fill the room the base class leaves after its offsets.
  uint16_t flags = 0;
  // The sentence's own list; owned.
  AnnotationCollection annotations;

  static constexpr uint32_t kTokenIdBit = 0x10000000;
  static constexpr uint32_t kConceptIdBit = 0x20000000;

  // What a domain run keeps on the sentence: the rule-input ids, the token
  // copy of the stream encoding and the count of ids given. Only the rules
  // of a run read it, so it lives out of line and only while a run needs
  // it: a large document holds tens of thousands of sentences, and the
  // state would double the size of each for the life of the document.

  // The rule-input ids present in the sentence: token ids with bit
  // 0x10000000, concept ids with bit 0x20000000; empty outside a run.
  const IdSet& ids() const { return run_ ? run_->ids : kNoIds; }
  // The same, to be changed without counting the ids as given (the stream
  // encoding's token ids). Use add_id() so that `changed` follows.
  IdSet& mutable_ids() { return run_state().ids; }

  // The sentence's tokens with their ids as the stream encoding gave them
  // (encoded_tokens.h); empty outside a run.
  const EncodedTokens& encoded_tokens() const;
  EncodedTokens& mutable_encoded_tokens() { return run_state().encoded_tokens; }

  // How often add_id() was called on the sentence since its run state was
  // made, and the mask bits (id_mask_bit) of the ids it was given since
  // they were last cleared: a concept given an id the sentence held already
  // leaves the ids as they were, and still changes where the rules' concept
  // steps can begin. The match driver clears the bits whenever it reads the
  // sentence.
  uint32_t given() const { return run_ ? run_->given : 0; }
  uint64_t given_bits() const { return run_ ? run_->given_bits : 0; }
  void clear_given_bits() {
    if (run_) run_->given_bits = 0;
  }

  // Inserts an id into the ids, counts it in given() and given_bits(),
  // keeps it among the last ids given, and sets `changed`.
  void add_id(uint32_t id);

  // Frees the run state: the ids, the token copy and the counts of ids
  // given. A run ends so, and clears what an earlier run left so.
  void end_run() { run_.reset(); }

  // The last ids add_id() was given are kept, this many: a pass of a
  // collection's rules adds a concept or two to a sentence, and the next
  // pass can take a rule only if its pre-test reads one of their ids.
  static constexpr uint32_t kRecentGiven = 8;
  // Calls `visit(id)` for each id add_id() was given since given() was
  // `since` (repeats included), oldest first, and answers true, when those
  // are at most kRecentGiven; else calls nothing and answers false.
  template <typename Visit>
  bool for_each_given_since(uint32_t since, Visit visit) const {
    const uint32_t now = given();
    if (now - since > kRecentGiven) return false;
    for (uint32_t k = since; k != now; ++k) visit(run_->recent_given[k % kRecentGiven]);
    return true;
  }
  // How often add_id() was called on this thread so far, on any sentence:
  // the match driver tells by it whether the rules it ran gave ids to other
  // sentences than the one they ran on.
  static uint64_t ids_given_on_thread();

 private:
  struct RunState {
    // Taken in batches (base/batch_blocks.h): a run makes one for every
    // sentence and frees them all when it ends.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size) noexcept;

    IdSet ids;
    EncodedTokens encoded_tokens;
    uint32_t given = 0;
    uint64_t given_bits = 0;
    // The id given by the add_id() call that counted `given` up from k, at
    // k % kRecentGiven.
    uint32_t recent_given[kRecentGiven] = {};
  };
  static const IdSet kNoIds;

  RunState& run_state() {
    if (!run_) run_ = std::make_unique<RunState>();
    return *run_;
  }

  std::unique_ptr<RunState> run_;
};

class Token : public Annotation {
 public:
  static constexpr uint32_t kKind = kTokenKind;

  Token(uint32_t begin, uint32_t end, std::string_view literal);
  ~Token() override;

  // Inserts the id after every id not greater than it, so `encodings` stays
  // ascending; an id pushed twice is stored twice.
  void push(const unsigned& id) override;
  bool has(const unsigned& id) const override;

  // Marks of the tokenizer and the dictionary pass
  // (language/token_flags.h, token_flags); every mark fits in 32 bits.
  // First among the members, so that it fills the room the base class
  // leaves after its offsets.
  uint32_t flags = 0;
  // The token's text; nearly always a word short enough to stay in place.
  CompactString literal;
  // First reading first: the text streams use it.
  ReadingList readings;
  PropertySet properties;
  // Ascending. One pointer while empty: tokens outside a domain's rules
  // carry no ids.
  IdList encodings;
};

class EndAnnotation;

// The bits of Concept::flags; the names are the keys the result printers
// report them under (concept_flag_name).
enum ConceptFlag : size_t {
  kDeleted = 0,
  kShortedMatch = 1,
  kImport = 2,
  kFiltered = 3,
  kToResolve = 4,
  kToDelete = 5,
  kConceptFlagCount = 6,
};
const char* concept_flag_name(ConceptFlag bit);

class Concept : public Annotation {
 public:
  static constexpr uint32_t kKind = kConceptKind;

  // The name given as text is held while the concept lives, unless the
  // engine keeps it (interned_name.h): names from outside the engine (a
  // document's JSON, a plugin, a host, a rule's text-made name) leave the
  // name table with their last concept.
  Concept(uint32_t begin, uint32_t end, const std::string& uri);
  Concept(uint32_t begin, uint32_t end, const InternedName& uri);
  ~Concept() override;

  // A domain run makes a concept for every match it keeps and the document
  // drops them all at its end: they are taken in batches
  // (base/batch_blocks.h), next to each other, instead of a trip to the
  // heap each.
  // Sanitized builds take every concept from the heap, so that a concept
  // used after it was freed is caught also once its memory is used again.
  static void* operator new(size_t size);
  static void operator delete(void* memory, size_t size) noexcept;

  // Stores the id in `encoding`.
  void push(const unsigned& id) override;
  // False for a deleted concept, else whether `encoding` is the id.
  bool has(const unsigned& id) const override;

  bool deleted() const { return flags.test(kDeleted); }

  // Attribute access; see ConceptAttributes.
  bool has_attribute(const std::string& key) const;
  const std::string& get_attribute(const std::string& key) const;
  void remove_attribute(const std::string& key, const std::string& value,
                        zel::kav::PatternCache* patterns = nullptr);
  // Every value of the key, own list only.
  void remove_attributes(const std::string& key);
  // Empties the own list; the store stays.
  void clear_attributes();
  unsigned add(const Attribute& pair, ConceptAttributeStoreType type);
  unsigned add(const Attributes& list, ConceptAttributeStoreType type);
  unsigned add(const std::string& key, const std::string& text,
               ConceptAttributeStoreType type);

  // Tests one attribute condition of a rule: the condition's key names the
  // attribute, its value text starts with a marker. A double quote: some
  // value of the key equals the rest of the text. Any other marker: the rest
  // is a rule-language pattern (zel::kav::rule_regex) that must match some
  // value as a whole. An
  // expression that does not compile is reported through the runtime's
  // logger and matches nothing. (The rule matchers test conditions compiled
  // once, when their rule loads, through the two tests below.)
  bool match(const Attribute& condition) const;

  // Whether some value of the key, own list first, then the store, read as
  // a C text (up to its first NUL), equals the text.
  bool has_value(const std::string& key, const std::string& text) const;
  // Whether some value of the key, read the same way, matches the
  // expression as a whole.
  bool has_value_matching(const std::string& key, const zel::Regex& expression) const;

  // The key of the long-term instance and the index of the short-term
  // instance that the instance stores matched the concept to; absent until
  // set.
  const std::optional<std::string>& instance_key() const;
  const std::optional<int64_t>& instance_index() const;
  void set_instance_key(const std::string& key);
  void set_instance_index(int64_t index);

  // Rule-input id in the current domain; 0 when none. First among the
  // members, so that it fills the room the base class leaves after its
  // offsets.
  uint32_t encoding = 0;
  // The concept's name: one pointer to the name table's copy.
  InternedName uri;
  // Closes the concept; not owned. Set when the concept is attached.
  EndAnnotation* end_annotation = nullptr;
  // The parents the matchers passed, in order, each once; not owned.
  // Absent until the first parent is added.
  std::unique_ptr<std::vector<Concept*>> parents;
  std::bitset<kConceptFlagCount> flags;
  ConceptAttributes attributes;

 private:
  // Few concepts are matched to an instance: the instance key and index
  // are held apart, and only once one of them is set.
  struct InstanceRefs {
    std::optional<std::string> key;
    std::optional<int64_t> index;
  };
  std::unique_ptr<InstanceRefs> instance_refs_;
};

// "Sentence", the name of every sentence's first concept, kept for the
// process.
const InternedName& sentence_concept_name();

class EndAnnotation : public Annotation {
 public:
  static constexpr uint32_t kKind = kEndAnnotationKind;

  // Both offsets are the end of the concepts it closes.
  explicit EndAnnotation(uint32_t end);
  EndAnnotation(uint32_t begin, uint32_t end);
  ~EndAnnotation() override;

  // Taken in batches as a concept's memory is (Concept::operator new).
  static void* operator new(size_t size);
  static void operator delete(void* memory, size_t size) noexcept;

  // Inserts the concept before the first entry whose begin is not greater
  // than its own, so entries run by descending begin and, among equal
  // begins, the latest added comes first. Does not set the concept's
  // end_annotation; callers do.
  void add(Concept* concept_annotation);

  // The concepts that end here, latest first among equal begins; not
  // owned. Every sentence's end annotation closes its "Sentence" concept
  // alone, and most others close one concept: room for one in place keeps
  // an end annotation at 72 bytes; those that close more take their list
  // from the heap.
  boost::container::small_vector<Annotation*, 1> concepts;
};

class EndOfStream : public Annotation {
 public:
  static constexpr uint32_t kKind = kEndOfStreamKind;
  // Both offsets are the sentence's end.
  explicit EndOfStream(uint32_t end);
  ~EndOfStream() override;
};

// The annotation as T when its kind is T's, else null.
template <typename T>
T* annotation_cast(Annotation* a) {
  return a != nullptr && a->kind == T::kKind ? static_cast<T*>(a) : nullptr;
}
template <typename T>
const T* annotation_cast(const Annotation* a) {
  return a != nullptr && a->kind == T::kKind ? static_cast<const T*>(a)
                                             : nullptr;
}

// Whether a token lies from `begin` up to, not including, `end`, both of one
// sentence's list: whether what a match or capture spans between them holds
// a word. A span whose end does not lie after its begin holds none.
bool spans_a_token(const Annotation* begin, const Annotation* end);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ANNOTATION_H_
