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

#include <string>

namespace zel {
namespace kavero {

// The process's one copy of the name, made on its first use. Safe from any
// thread; the copy never moves or changes.
const std::string* intern_name(const std::string& name);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_INTERNED_NAME_H_
