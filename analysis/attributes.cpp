/*
 * Keeps attribute pairs in key order and moves them between a concept's own list and a store that
 * it may share. Adds end in insert_new, which finds the place by binary search and drops a
 * repeated text; has_attribute and get_attribute use the same search and so depend on that order,
 * while the free functions scan. ConceptAttributes picks a list for each key, and its sharing
 * functions bring concepts onto one store by handing over the shared pointer. Texts are returned
 * by reference, so a result must not be kept across a change to the list it came from.
 */
#include "analysis/attributes.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <utility>

#include "analysis/filter.h"
#include "api/quoted_string.h"

namespace zel {
namespace kavero {

// The extern declaration in the header gives this constant external linkage; without it the object
// would be private to this file. A caller that must tell an absent key from an empty value has to
// ask has_attribute().
const std::string invalid_cast;

namespace {

// An empty key counts as shareable.
bool is_private_key(const std::string& key) {
  return !key.empty() && key[0] == '_';
}

}  // namespace

// Text and test sit in one constant block behind a shared pointer, so copying the value, as
// copying a boost::any does, copies a pointer and not the text.
AttributeSharedText::AttributeSharedText(std::string text, std::shared_ptr<const PosTest> pos)
    : held_(std::make_shared<const Held>(Held{std::move(text), std::move(pos)})) {}

// any_cast on a pointer gives null for another type instead of throwing, so the types can be tried
// in turn. The match is exact: a value stored as a character pointer would fall through to
// invalid_cast, so texts must be stored as std::string.
const std::string& to_string(const boost::any& value) {
  if (const std::string* text = boost::any_cast<std::string>(&value)) {
    return *text;
  }
  if (const auto* shared = boost::any_cast<AttributeSharedText>(&value)) {
    return shared->text();
  }
  if (const AttributeFormatValue* f =
          boost::any_cast<AttributeFormatValue>(&value)) {
    // A format that resolves to an empty text also reads as its format, since emptiness is the
    // mark of an unresolved value.
    return f->resolved.empty() ? f->format : f->resolved;
  }
  return invalid_cast;
}

const std::string& raw_string(const boost::any& value) {
  return to_string(value);
}

Attributes::Attributes(const Attributes& other)
    : items_(other.empty() ? nullptr : std::make_unique<container>(*other.items_)) {}

Attributes& Attributes::operator=(const Attributes& other) {
  if (this != &other) {
    // The new vector is built before the old one is released, so a copy that throws leaves this
    // list as it was.
    items_ = other.empty() ? nullptr : std::make_unique<container>(*other.items_);
  }
  return *this;
}

// Finds the first entry whose key is not less than the one asked for. With the keys a, b, b, d,
// asking for b gives index 1 and asking for c gives index 3, so callers must still compare the
// key.
Attributes::const_iterator Attributes::lower_bound(
    const std::string& key) const {
  return std::lower_bound(
      begin(), end(), key,
      [](const Attribute& entry, const std::string& k) {
        return entry.first < k;
      });
}

bool Attributes::has_attribute(const std::string& key) const {
  auto it = lower_bound(key);
  return it != end() && it->first == key;
}

const std::string& Attributes::get_attribute(const std::string& key) const {
  auto it = lower_bound(key);
  if (it == end() || it->first != key) return invalid_cast;
  return to_string(it->second);
}

template <typename Pair>
unsigned Attributes::insert_new(Pair&& pair) {
  // This must come before the search: it creates the vector if there is none, and insert() needs
  // an iterator into that vector, not the value-initialized one of an empty list.
  container& items = mutable_items();
  auto it = lower_bound(pair.first);
  // A reference into the pair, so the comparisons have to be finished before the pair is moved in.
  const std::string& text = raw_string(pair.second);
  // Walks past the key's present values, which puts a new one behind them. With name=Ann and
  // name=Bob held, another name=Ann returns 0 and name=Al goes after Bob.
  for (; it != items.cend() && it->first == pair.first; ++it) {
    if (raw_string(it->second) == text) return 0;
  }
  items.insert(it, std::forward<Pair>(pair));
  return 1;
}

unsigned Attributes::add(const Attribute& pair) { return insert_new(pair); }

unsigned Attributes::add(Attribute&& pair) { return insert_new(std::move(pair)); }

unsigned Attributes::add(const std::string& key, const std::string& text) {
  return add(Attribute(key, boost::any(text)));
}

unsigned Attributes::add(const Attributes& other) {
  // Adding a list to itself must not walk entries it is inserting.
  if (&other == this) {
    // For a list built by add() this returns 0, as its texts are already there.
    const Attributes copy = other;
    return add(copy);
  }
  unsigned added = 0;
  for (const Attribute& pair : other) added += add(pair);
  return added;
}

// A single pass that needs no sorted list. The vector may be left allocated but empty, which
// empty() treats like a null one.
void Attributes::remove_attributes(const std::string& key) {
  if (!items_) return;
  items_->erase(std::remove_if(items_->begin(), items_->end(),
                               [&](const Attribute& entry) {
                                 return entry.first == key;
                               }),
                items_->end());
}

// The search starts again from the front after each erase, so k matching entries cost k + 1
// searches.
void Attributes::remove_key(const std::string& key) {
  if (!items_) return;
  for (;;) {
    auto it = std::find_if(
        items_->begin(), items_->end(),
        [&](const Attribute& entry) { return entry.first == key; });
    if (it == items_->end()) return;
    items_->erase(it);
  }
}

// The position must refer to an entry of this list; the vector is used without a null check.
Attributes::iterator Attributes::erase(iterator position) {
  return items_->erase(position);
}

void Attributes::insert_at(size_t index, const Attribute& pair) {
  container& items = mutable_items();
  // The index is clamped: with 3 entries, 7 becomes 3 and the pair is appended. The caller answers
  // for the order, since a wrong index in a sorted list breaks the binary searches.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), pair);
}

void Attributes::remove_attribute(const std::string& key, const std::string& value,
                                  zel::kav::PatternCache* patterns) {
  // Built before the null check, so an invalid pattern throws even when the list holds nothing.
  const std::function<bool(const std::string&)> accept = value_filter(value, patterns);
  if (!items_) return;
  for (auto it = items_->begin(); it != items_->end();) {
    if (it->first == key && accept(to_string(it->second))) {
      it = items_->erase(it);
    } else {
      ++it;
    }
  }
}

std::function<bool(const std::string&)> value_filter(const std::string& value,
                                                     zel::kav::PatternCache* patterns) {
  if (value.size() > 1 && value.front() == '/' && value.back() == '/') {
    return RegexFilter(value.substr(1, value.size() - 2), patterns);
  }
  return LiteralFilter(value);
}

bool has(const Attributes& list, std::string_view key) {
  return std::any_of(list.begin(), list.end(), [&](const Attribute& entry) {
    return entry.first == key;
  });
}

const std::string& get_value(const Attributes& list, std::string_view key) {
  for (const Attribute& entry : list) {
    if (entry.first == key) return to_string(entry.second);
  }
  return invalid_cast;
}

std::ostream& operator<<(std::ostream& out, const Attributes& list) {
  for (const Attribute& entry : list) {
    out << entry.first << "=" << to_string(entry.second) << ";";
  }
  return out;
}

bool ConceptAttributes::CAFT_None(const std::string&) { return true; }

bool ConceptAttributes::has_attribute(const std::string& key) const {
  if (own.has_attribute(key)) return true;
  return store != nullptr && store->has_attribute(key);
}

// An own value hides the store's values of the same key; the two lists are not merged here.
const std::string& ConceptAttributes::get_attribute(
    const std::string& key) const {
  if (own.has_attribute(key)) return own.get_attribute(key);
  if (store != nullptr) return store->get_attribute(key);
  return invalid_cast;
}

Attributes& ConceptAttributes::list_for(const std::string& key, ConceptAttributeStoreType type) {
  if (type == kStoreWhenShared && store != nullptr && !is_private_key(key)) return *store;
  return own;
}

unsigned ConceptAttributes::add(const Attribute& pair,
                                ConceptAttributeStoreType type) {
  return list_for(pair.first, type).add(pair);
}

unsigned ConceptAttributes::add(Attribute&& pair, ConceptAttributeStoreType type) {
  // The list is chosen first, while the pair still holds the key that decides it.
  Attributes& list = list_for(pair.first, type);
  return list.add(std::move(pair));
}

unsigned ConceptAttributes::add(const std::string& key,
                                const std::string& text,
                                ConceptAttributeStoreType type) {
  return add(Attribute(key, boost::any(text)), type);
}

unsigned ConceptAttributes::add(const Attributes& list,
                                ConceptAttributeStoreType type) {
  unsigned added = 0;
  // The target is chosen pair by pair, so one call can split a list between the store and the own
  // list.
  for (const Attribute& pair : list) added += add(pair, type);
  return added;
}

void ConceptAttributes::remove_attribute(const std::string& key, const std::string& value,
                                         zel::kav::PatternCache* patterns) {
  own.remove_attribute(key, value, patterns);
  // The store is common property: the value disappears for the other concepts that share it too.
  if (store != nullptr) store->remove_attribute(key, value, patterns);
}

void ConceptAttributes::share_from_this(Attributes& other) {
  if (store == nullptr) store = std::make_shared<Attributes>();
  // Keys are collected and removed after the loop, because erasing inside it would invalidate the
  // iteration. A pair that the store turned down as a repeat leaves the other list as well.
  std::set<std::string> taken;
  for (const Attribute& pair : other) {
    if (is_private_key(pair.first)) continue;
    store->add(pair);
    taken.insert(pair.first);
  }
  for (const std::string& key : taken) other.remove_attributes(key);
}

namespace {

// The common walk of both sharing forms: `take` decides per pair whether it
// is copied into `target`; every visited key is recorded.
template <typename Take>
void share_into(Attributes& target, ConceptAttributes& other,
                const ConceptAttributes::KeyPredicate& accept,
                const Take& take) {
  // Visited keys leave the other's own list at the end even if `take` turned their pairs down.
  std::set<std::string> visited;
  // When both already share one store, its pairs are in place.
  if (other.store != nullptr && other.store.get() != &target) {
    // The other's old store is read but not changed, so further concepts that share it keep their
    // values.
    for (const Attribute& pair : *other.store) {
      if (!accept(pair.first)) continue;
      take(pair);
      visited.insert(pair.first);
    }
  }
  // Own pairs come second, so in the uniq form a value from the other's store wins over one in its
  // own list.
  for (const Attribute& pair : other.own) {
    if (is_private_key(pair.first) || !accept(pair.first)) continue;
    take(pair);
    visited.insert(pair.first);
  }
  for (const std::string& key : visited) other.own.remove_attributes(key);
}

}  // namespace

void ConceptAttributes::share_from_this(ConceptAttributes& other,
                                        const KeyPredicate& accept) {
  if (store == nullptr) store = std::make_shared<Attributes>();
  // Sharing with itself just makes sure that a store exists; own pairs stay where they are.
  if (&other == this) return;
  Attributes& target = *store;
  share_into(target, other, accept,
             [&](const Attribute& pair) { target.add(pair); });
  // Done last, because the walk above still reads the old store and this assignment may free it.
  // Pairs of the old store whose keys were rejected can no longer be reached through `other`.
  other.store = store;
}

void ConceptAttributes::share_from_this_uniq(ConceptAttributes& other) {
  if (store == nullptr) store = std::make_shared<Attributes>();
  if (&other == this) return;
  Attributes& target = *store;
  share_into(target, other, CAFT_None, [&](const Attribute& pair) {
    // Asked anew for each pair: if the target lacks name and `other` brings name=Ann and name=Bob,
    // Ann is taken and then blocks Bob.
    if (!target.has_attribute(pair.first)) target.add(pair);
  });
  other.store = store;
}

SharedAttributes::SharedAttributes() {
  store = std::make_shared<Attributes>();
}

std::ostream& operator<<(std::ostream& out, const ConceptAttributes& a) {
  out << a.own;
  if (a.store != nullptr) out << *a.store;
  return out;
}

std::ostream& operator<<(std::ostream& out, const print_verbose& p) {
  for (const Attribute& entry : p.attributes.own) {
    out << "l:" << entry.first << ":" << to_string(entry.second) << ";";
  }
  if (p.attributes.store != nullptr) {
    for (const Attribute& entry : *p.attributes.store) {
      out << "s:" << entry.first << ":" << to_string(entry.second) << ";";
    }
  }
  return out;
}

void to_json(std::ostream& out, const ConceptAttributes& a,
             const std::function<bool(const std::string&)>& accept) {
  // Gather the values per key first: a key in both lists must come out as
  // one member, or a JSON reader keeps only one of its arrays.
  std::vector<std::pair<const std::string*, std::vector<const std::string*>>>
      groups;
  // Maps a key to its position in groups, so the output follows first occurrence and not the map's
  // order. Own name=Ann with a store of age=3 and name=Anna gives name with Ann and Anna, then age
  // with 3.
  std::map<std::string, size_t> index;
  auto collect = [&](const Attributes& list) {
    for (const Attribute& entry : list) {
      if (!accept(entry.first)) continue;
      auto found = index.find(entry.first);
      if (found == index.end()) {
        found = index.emplace(entry.first, groups.size()).first;
        groups.emplace_back(&entry.first, std::vector<const std::string*>());
      }
      // Positions stay valid when groups grows and moves its elements. The stored text pointers
      // lead into the two lists, which must not change before the writing below is done.
      groups[found->second].second.push_back(&to_string(entry.second));
    }
  };
  collect(a.own);
  if (a.store != nullptr) collect(*a.store);

  out << "{";
  bool first_key = true;
  for (const auto& group : groups) {
    if (!first_key) out << ",";
    first_key = false;
    out << encoded_quoted_string(*group.first) << ":[";
    bool first_value = true;
    for (const std::string* value : group.second) {
      if (!first_value) out << ",";
      first_value = false;
      out << encoded_quoted_string(*value);
    }
    out << "]";
  }
  out << "}";
}

}  // namespace kavero
}  // namespace zel
