// Names kept once for the whole process.
//
// Tokens, readings and concepts carry names from small vocabularies
// (property names, part-of-speech tags, concept names) hundreds of thousands
// of times in one document; each holds a pointer to the one copy kept here
// instead of a string of its own. A name is kept from its first use to the
// end of the process, so the vocabulary must stay small: names of the
// language resources, the rules and the properties and concepts of the
// hosts' documents, never the words of a text.

#ifndef KAVERO_ANALYSIS_INTERNED_NAME_H_
#define KAVERO_ANALYSIS_INTERNED_NAME_H_

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace zel {
namespace kavero {

// The process's one copy of the name, made on its first use. Safe from any
// thread; the copy never moves or changes.
const std::string* intern_name(const std::string& name);

// The same name as an entry of the shape of the tag table's entries
// (language/pos_table.h): the kept name and the number 0. A reading whose
// part of speech is no tag points at it, so that one pointer gives the
// name and the tag id alike. `&entry->first` is intern_name(name).
const std::pair<const std::string, uint32_t>* intern_name_entry(const std::string& name);

// A name held as one pointer to its kept copy, in place of a string of its
// own. Reads as the name's text; two names are equal exactly when they
// point at the same copy, so comparing two of them compares no text.
class InternedName {
 public:
  explicit InternedName(const std::string& name) : name_(intern_name(name)) {}

  InternedName& operator=(const std::string& name) {
    name_ = intern_name(name);
    return *this;
  }

  const std::string& str() const { return *name_; }
  operator const std::string&() const { return *name_; }

  friend bool operator==(const InternedName& a, const InternedName& b) {
    return a.name_ == b.name_;
  }
  friend bool operator!=(const InternedName& a, const InternedName& b) {
    return a.name_ != b.name_;
  }
  // A text given as std::string, string view or C text.
  friend bool operator==(const InternedName& a, std::string_view b) { return *a.name_ == b; }
  friend bool operator==(std::string_view a, const InternedName& b) { return a == *b.name_; }
  friend bool operator!=(const InternedName& a, std::string_view b) { return *a.name_ != b; }
  friend bool operator!=(std::string_view a, const InternedName& b) { return a != *b.name_; }

 private:
  const std::string* name_;
};

std::ostream& operator<<(std::ostream& out, const InternedName& name);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_INTERNED_NAME_H_
