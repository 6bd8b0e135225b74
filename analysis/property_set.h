// The property names of a token: a set of texts in byte order, as small as
// a token can afford.
//
// A document holds hundreds of thousands of tokens with one or two
// properties each ("word", "init-cap", "nf"), drawn from a small
// vocabulary. A node-based set spends some eighty bytes on each name; here
// every name is kept once in the name table (interned_name.h) and a set
// holds pointers to the table's entries. The set is one word: empty, its
// one name, or a heap block of names. A second name held in place cost a
// word in every token; the blocks of the few tokens with two names cost
// less.
//
// The names are the language's own (its tokenizer's, its lexicons'), kept
// for the process, unless they are added as held (NameLife::kHeld): a name
// that came with a document (its analysed JSON, a rule's rewrite of a
// token) is held while some set has it, and the table drops it with its
// last holder.
//
// The interface is that of std::set<std::string> as far as the analysis
// uses it: iteration in byte order, count, find, insert, erase, clear,
// comparison with another set and with std::set<std::string>.

#ifndef KAVERO_ANALYSIS_PROPERTY_SET_H_
#define KAVERO_ANALYSIS_PROPERTY_SET_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/interned_name.h"

namespace zel {
namespace kavero {

class PropertySet {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    explicit const_iterator(const NameEntry* const* at) : at_(at) {}

    const std::string& operator*() const { return (*at_)->first; }
    const std::string* operator->() const { return &(*at_)->first; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    const_iterator operator+(difference_type n) const { return const_iterator(at_ + n); }
    difference_type operator-(const_iterator other) const { return at_ - other.at_; }
    friend bool operator==(const_iterator a, const_iterator b) { return a.at_ == b.at_; }
    friend bool operator!=(const_iterator a, const_iterator b) { return a.at_ != b.at_; }

   private:
    friend class PropertySet;
    const NameEntry* const* at_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = std::string;
  using key_type = std::string;
  using size_type = std::size_t;
  using reference = const std::string&;
  using const_reference = const std::string&;

  PropertySet() = default;
  PropertySet(std::initializer_list<std::string> names);
  // Implicit, so that a std::set can be assigned as before.
  PropertySet(const std::set<std::string>& names);  // NOLINT
  template <typename InputIterator>
  PropertySet(InputIterator first, InputIterator last) {
    insert(first, last);
  }
  PropertySet(const PropertySet& other);
  PropertySet(PropertySet&& other) noexcept;
  PropertySet& operator=(const PropertySet& other);
  PropertySet& operator=(PropertySet&& other) noexcept;
  PropertySet& operator=(std::initializer_list<std::string> names);
  ~PropertySet();

  // A copy as a std::set.
  operator std::set<std::string>() const;  // NOLINT

  const_iterator begin() const { return const_iterator(data()); }
  const_iterator end() const { return const_iterator(data() + size()); }
  bool empty() const { return size() == 0; }
  size_type size() const {
    if (on_heap()) return static_cast<size_type>(*block());
    return single_ == nullptr ? 0 : 1;
  }

  size_type count(const std::string& name) const;
  const_iterator find(const std::string& name) const;

  // Adds the name unless it is there; the position of the name and whether
  // it was added.
  std::pair<const_iterator, bool> insert(const std::string& name,
                                         NameLife life = NameLife::kKept);
  template <typename InputIterator>
  void insert(InputIterator first, InputIterator last) {
    for (; first != last; ++first) insert(std::string(*first));
  }
  // Another set's names, each held as that set holds it.
  void insert(const_iterator first, const_iterator last);

  // Removes the name; how many were removed (0 or 1).
  size_type erase(const std::string& name);
  // Removes the name at the position; the position of its successor.
  const_iterator erase(const_iterator position);
  void clear();

  friend bool operator==(const PropertySet& a, const PropertySet& b);
  friend bool operator!=(const PropertySet& a, const PropertySet& b) { return !(a == b); }
  friend bool operator==(const PropertySet& a, const std::set<std::string>& b);
  friend bool operator==(const std::set<std::string>& a, const PropertySet& b) { return b == a; }
  friend bool operator!=(const PropertySet& a, const std::set<std::string>& b) { return !(a == b); }
  friend bool operator!=(const std::set<std::string>& a, const PropertySet& b) { return !(b == a); }

 private:
  // The word holds null (empty), the one name, or the address of a heap
  // block with its lowest bit set (a name's address never has it: names
  // are pointer-aligned). A block is the count of names it holds, as a
  // word, then the names; its room is room_for() of that count or more.
  bool on_heap() const { return (reinterpret_cast<uintptr_t>(single_) & 1) != 0; }
  uintptr_t* block() const {
    return reinterpret_cast<uintptr_t*>(reinterpret_cast<uintptr_t>(single_) & ~uintptr_t{1});
  }
  static const NameEntry** names_of(uintptr_t* block) {
    return reinterpret_cast<const NameEntry**>(block + 1);
  }
  // Puts the set on the block, holding its first `count` names.
  void set_heap(uintptr_t* block, size_type count);
  const NameEntry* const* data() const { return on_heap() ? names_of(block()) : &single_; }
  const NameEntry** data() { return on_heap() ? names_of(block()) : &single_; }
  // The first position whose name is not less than `name`.
  const NameEntry* const* lower_bound(std::string_view name) const;
  // Puts the entry, which the set holds already, at the position; the
  // names from there on move up one.
  const_iterator place(size_type index, const NameEntry* entry);
  // Lets go of every name and frees the heap block, if any, leaving the
  // set empty.
  void release();

  const NameEntry* single_ = nullptr;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_PROPERTY_SET_H_
