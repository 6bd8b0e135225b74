// Names kept once and shared by everything that carries them.
//
// Tokens, readings and concepts carry names from small vocabularies
// (property names, part-of-speech tags, concept names) hundreds of
// thousands of times in one document; each holds a pointer to the one copy
// of its name in a table shared by the process, instead of a string of its
// own. Equal names are the same copy, so comparing two held names compares
// no text.
//
// The table keeps a name in one of two ways:
//  - Kept: until the process ends. The names the engine brings itself: the
//    code's own, those of a language's resources (its tokenizer tables and
//    lexicons) and those of the loaded domains. They are few, and asked for
//    all the time: asking costs no lock and holding them costs no count.
//  - Held: while something holds it. Names that come with a document (its
//    analysed JSON, what a plugin or host adds, what a rule makes of the
//    document's text) could be any number: each holder counts, and the
//    table drops the name with its last holder, so that a host fed
//    documents from outside for months keeps only the names its live
//    documents use. A held name that the engine later keeps stays kept.
// Both are safe from any thread; a name's copy never moves or changes
// while it is in the table.

#ifndef KAVERO_ANALYSIS_INTERNED_NAME_H_
#define KAVERO_ANALYSIS_INTERNED_NAME_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace zel {
namespace kavero {

// One name of the table: the name and the number 0, in the shape of the tag
// table's entries (language/pos_table.h), so that a reading whose part of
// speech is no tag points at one and one pointer gives the name and the
// tag id alike.
using NameEntry = std::pair<const std::string, uint32_t>;

// How the table is to keep a name that a holder is given as text.
enum class NameLife {
  kKept,  // for the process: a name the engine brings
  kHeld,  // while something holds it: a name that came with a document
};

// The name's entry, kept for the process.
const NameEntry* keep_name(std::string_view name);

// The name's entry with one holder more, who gives it back with
// release_name(); a kept name is only looked up.
const NameEntry* hold_name(std::string_view name);

// keep_name or hold_name, as `life` says.
const NameEntry* intern_name(std::string_view name, NameLife life);

// One holder more of an entry that the caller holds already (a copy).
void hold_name_again(const NameEntry* entry) noexcept;
// One holder less; the last holder of a name that is not kept drops it
// from the table, and the entry must not be used again.
void release_name(const NameEntry* entry) noexcept;

// How many names the table has, kept and held.
size_t interned_name_count();

// A name held as one pointer to the table's copy, in place of a string of
// its own. Reads as the name's text; two names are equal exactly when they
// point at the same copy. Holds its name: copying counts one holder more,
// destroying one less.
class InternedName {
 public:
  // A name from outside the engine: held while this and its copies live
  // (kept when the engine keeps it).
  explicit InternedName(std::string_view name) : entry_(hold_name(name)) {}
  // A name the engine brings: kept for the process.
  static InternedName kept(std::string_view name) { return InternedName(keep_name(name)); }

  InternedName(const InternedName& other) : entry_(other.entry_) { hold_name_again(entry_); }
  InternedName& operator=(const InternedName& other) {
    hold_name_again(other.entry_);
    release_name(entry_);
    entry_ = other.entry_;
    return *this;
  }
  // Swaps: `other` lets go of this one's old name when it goes.
  InternedName& operator=(InternedName&& other) noexcept {
    std::swap(entry_, other.entry_);
    return *this;
  }
  InternedName& operator=(std::string_view name) { return *this = InternedName(name); }
  ~InternedName() { release_name(entry_); }

  const std::string& str() const { return entry_->first; }
  operator const std::string&() const { return entry_->first; }

  friend bool operator==(const InternedName& a, const InternedName& b) {
    return a.entry_ == b.entry_;
  }
  friend bool operator!=(const InternedName& a, const InternedName& b) {
    return a.entry_ != b.entry_;
  }
  // A text given as std::string, string view or C text.
  friend bool operator==(const InternedName& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(std::string_view a, const InternedName& b) { return a == b.str(); }
  friend bool operator!=(const InternedName& a, std::string_view b) { return a.str() != b; }
  friend bool operator!=(std::string_view a, const InternedName& b) { return a != b.str(); }

 private:
  // Takes over a holder the caller already has (or a kept name).
  explicit InternedName(const NameEntry* entry) : entry_(entry) {}

  const NameEntry* entry_;
};

std::ostream& operator<<(std::ostream& out, const InternedName& name);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_INTERNED_NAME_H_
