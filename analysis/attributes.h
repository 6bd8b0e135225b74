// Concept attributes: keys with one or more values.
//
// Attributes is the attribute list: (key, value) pairs, one entry per value.
// A list built through add() is sorted by key in byte order, keeps equal keys
// in the order they were added and never holds two equal value texts under
// one key; lists filled by other means (the rule-attribute parser appends in
// source order) are unsorted, and only the linear lookups has() and
// get_value() work on them.
//
// ConceptAttributes is what one concept carries: its own list, plus a store
// that it may share with other concepts of the same entity (instances,
// conjecture). Keys beginning with "_" hold per-concept facts and never go
// into a store.
//
// Values are held in boost::any: a text, a format value (a rule's formatted
// text and, once resolved, its result) or the mark of a format that failed
// to resolve. A text that a rule gives every concept it makes is held once
// and shared by the lists that carry it (AttributeSharedText); it reads as
// a text wherever values are read.

#ifndef KAVERO_ANALYSIS_ATTRIBUTES_H_
#define KAVERO_ANALYSIS_ATTRIBUTES_H_

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/any.hpp>

#include "base/pattern_cache.h"

namespace zel {
namespace kavero {

// A formatted value of a rule: the format as written and its resolved text,
// empty until it is resolved for a match.
struct AttributeFormatValue {
  std::string format;
  std::string resolved;
};

// Replaces a format value whose resolution failed.
struct AttributeFormatInvalidValue {};

class PosTest;

// A text value that the lists holding it share instead of copying: a value
// of a rule's attribute text, read once for the rule, that every concept
// the rule makes carries (a "pos" class may be kilobytes long). Copies
// share one text, which never changes; a list that changes the value puts
// another in its place. It reads as its text (to_string). A "pos" value
// carries its test made ready (concept_conditions.h), so that the
// part-of-speech filter does not read the value again for every concept.
class AttributeSharedText {
 public:
  // `pos`, when not null, is the test of the text as a "pos" value.
  explicit AttributeSharedText(std::string text, std::shared_ptr<const PosTest> pos = nullptr);

  const std::string& text() const { return held_->text; }
  // Null for a value that is no "pos" value.
  const PosTest* pos_test() const { return held_->pos.get(); }

 private:
  struct Held {
    std::string text;
    std::shared_ptr<const PosTest> pos;
  };
  std::shared_ptr<const Held> held_;
};

// The one empty text handed out by reference wherever a value or key is
// absent. Never changed.
extern const std::string invalid_cast;

using Attribute = std::pair<std::string, boost::any>;

class Attributes {
 public:
  using container = std::vector<Attribute>;
  using iterator = container::iterator;
  using const_iterator = container::const_iterator;

  Attributes() = default;
  // A copy holds its own entries.
  Attributes(const Attributes& other);
  Attributes& operator=(const Attributes& other);
  Attributes(Attributes&& other) noexcept = default;
  Attributes& operator=(Attributes&& other) noexcept = default;

  // Binary searches: defined on sorted lists only.
  bool has_attribute(const std::string& key) const;
  // The text of the key's first value; invalid_cast when absent.
  const std::string& get_attribute(const std::string& key) const;

  // Adds a pair at its sorted place, after the key's other values; returns 0
  // and changes nothing when the key already has a value of the same text
  // (whatever the value types), else 1.
  unsigned add(const Attribute& pair);
  // The same, moving the pair in: a long value is not copied again.
  unsigned add(Attribute&& pair);
  unsigned add(const std::string& key, const std::string& text);
  // Adds every pair of `other` in its order; returns how many were new.
  unsigned add(const Attributes& other);

  // Removes every entry of the key; the others keep their order.
  void remove_attributes(const std::string& key);
  // The same effect, erasing the first matching entry again and again.
  void remove_key(const std::string& key);

  // Removes the entries of `key` whose text `value` selects: a value of more
  // than one character between two "/" is a pattern in the rule language's
  // notation that must match the whole text; any other value must equal it.
  // The pattern comes compiled from `patterns` when it is not null. An
  // invalid pattern throws before anything is removed.
  void remove_attribute(const std::string& key, const std::string& value,
                        zel::kav::PatternCache* patterns = nullptr);

  // Removes one entry; returns the position, which now holds its successor.
  iterator erase(iterator position);
  // Puts a pair back where an entry was removed: at the index (the end when
  // the list is shorter), without sorting or de-duplicating.
  void insert_at(size_t index, const Attribute& pair);

  // Appends without sorting or de-duplicating, as a parser that keeps source
  // order does.
  void push_back(const Attribute& pair) { mutable_items().push_back(pair); }
  void push_back(Attribute&& pair) { mutable_items().push_back(std::move(pair)); }

  bool empty() const { return !items_ || items_->empty(); }
  size_t size() const { return items_ ? items_->size() : 0; }
  void clear() { items_.reset(); }

  // An empty list's iterators are value-initialized ones, equal to each
  // other.
  iterator begin() { return items_ ? items_->begin() : iterator(); }
  iterator end() { return items_ ? items_->end() : iterator(); }
  const_iterator begin() const { return items_ ? items_->cbegin() : const_iterator(); }
  const_iterator end() const { return items_ ? items_->cend() : const_iterator(); }

 private:
  const_iterator lower_bound(const std::string& key) const;
  // Inserts the pair at its sorted place unless the key has its text.
  template <typename Pair>
  unsigned insert_new(Pair&& pair);
  container& mutable_items() {
    if (!items_) items_ = std::make_unique<container>();
    return *items_;
  }

  // Null while nothing was added: most concepts carry no attribute of
  // their own, and a list costs them one pointer instead of a vector.
  std::unique_ptr<container> items_;
};

// What Attributes::remove_attribute removes of a key: the texts `value`
// selects (a pattern between two "/", compiled from `patterns` when it is
// not null, else the text itself). Throws for a pattern that does not
// compile.
std::function<bool(const std::string&)> value_filter(const std::string& value,
                                                     zel::kav::PatternCache* patterns);

// Linear lookups that work on any list. They take a view, so that a key
// written in the code is not made into a string for every lookup.
bool has(const Attributes& list, std::string_view key);
const std::string& get_value(const Attributes& list, std::string_view key);

// The text of a value: a text, shared or not, as it is; a format value's
// resolved text, or its format while unresolved; invalid_cast for anything
// else.
const std::string& to_string(const boost::any& value);
// The text that add() compares values by; the same as to_string().
const std::string& raw_string(const boost::any& value);

// Writes every entry as key "=" text ";", in list order.
std::ostream& operator<<(std::ostream& out, const Attributes& list);

// The target of the adders.
enum ConceptAttributeStoreType : unsigned {
  // The store, when the concept has one and the key does not begin with
  // "_"; the own list otherwise. What every caller passes.
  kStoreWhenShared = 0,
  // Always the own list.
  kOwnList = 1,
};

class ConceptAttributes {
 public:
  using KeyPredicate = std::function<bool(const std::string&)>;

  // Accepts every key.
  static bool CAFT_None(const std::string& key);

  ConceptAttributes() = default;
  // A copy has its own copy of the own list and shares the store.
  ConceptAttributes(const ConceptAttributes&) = default;
  ConceptAttributes& operator=(const ConceptAttributes&) = default;

  // The own list first, then the store.
  bool has_attribute(const std::string& key) const;
  const std::string& get_attribute(const std::string& key) const;

  unsigned add(const Attribute& pair, ConceptAttributeStoreType type);
  unsigned add(Attribute&& pair, ConceptAttributeStoreType type);
  unsigned add(const std::string& key, const std::string& text,
               ConceptAttributeStoreType type);
  unsigned add(const Attributes& list, ConceptAttributeStoreType type);
  // The list the adders put a pair of the key in.
  Attributes& list_for(const std::string& key, ConceptAttributeStoreType type);

  // Attributes::remove_attribute on the own list, then on the store.
  void remove_attribute(const std::string& key, const std::string& value,
                        zel::kav::PatternCache* patterns = nullptr);

  // Moves every pair of `other` whose key does not begin with "_" into this
  // store (made when missing); afterwards `other` holds only its "_" keys.
  void share_from_this(Attributes& other);
  // Moves the pairs of `other`'s store and own list whose keys `accept`
  // accepts ("_" keys of the own list never) into this store, removes the
  // moved keys from `other`'s own list and makes `other` share this store.
  void share_from_this(ConceptAttributes& other, const KeyPredicate& accept);
  // As above with every key accepted, but a key is copied only when this
  // store does not hold it yet, and then only with its first value.
  void share_from_this_uniq(ConceptAttributes& other);

  // Per-concept list.
  Attributes own;
  // Shared with other concepts; null until this concept first shares. The
  // store lives as long as its last sharer.
  std::shared_ptr<Attributes> store;
};

// ConceptAttributes whose store exists from the start.
class SharedAttributes : public ConceptAttributes {
 public:
  SharedAttributes();
};

// Writes every own entry, then every store entry, as key "=" text ";".
std::ostream& operator<<(std::ostream& out, const ConceptAttributes& a);

// Selects the verbose print: own entries as "l:" key ":" text ";", store
// entries as "s:" key ":" text ";".
struct print_verbose {
  explicit print_verbose(const ConceptAttributes& a) : attributes(a) {}
  const ConceptAttributes& attributes;
};
std::ostream& operator<<(std::ostream& out, const print_verbose& p);

// Writes the attributes as a JSON object with one array of value texts per
// accepted key: keys in the order they first occur (own list, then store),
// each key once, with the values of the own list before those of the store.
// With no accepted entry the object is "{}".
void to_json(std::ostream& out, const ConceptAttributes& a,
             const std::function<bool(const std::string&)>& accept);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ATTRIBUTES_H_
