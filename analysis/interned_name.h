// Names kept once for the whole process.
//
// Tokens and readings carry names from small vocabularies (property names,
// part-of-speech tags) hundreds of thousands of times in one document; each
// holds a pointer to the one copy kept here instead of a string of its own.
// A name is kept from its first use to the end of the process, so the
// vocabulary must stay small: names of the language resources, the rules
// and the properties of the hosts' documents, never the words of a text.

#ifndef KAVERO_ANALYSIS_INTERNED_NAME_H_
#define KAVERO_ANALYSIS_INTERNED_NAME_H_

#include <cstdint>
#include <string>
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

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_INTERNED_NAME_H_
