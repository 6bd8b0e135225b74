// How deep the arrays and objects of a JSON text from outside may nest.
//
// Texts from outside (analysed documents, option texts, purge
// configurations) are measured before the JSON library builds a tree of
// them: the library parses without recursion, but printing or copying a
// tree recurses once per level, so a text nested a hundred thousand levels
// deep would take the stack with it, and building it costs time and memory
// for nothing. Every reader refuses the same depth.

#ifndef KAVERO_BASE_JSON_NESTING_H_
#define KAVERO_BASE_JSON_NESTING_H_

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zel {

// The deepest nesting of arrays and objects that a JSON text from outside
// may have.
constexpr std::size_t kMaxJsonNesting = 256;

// The byte offset of the first "[" or "{" that opens a level past `limit`,
// or std::string::npos when the text never nests that deep. Brackets inside
// strings do not count. For a text that is no JSON at all the count may be
// off; a parser refuses such a text anyway.
std::size_t json_nesting_past(const char* first, const char* last,
                              std::size_t limit = kMaxJsonNesting);

// Whether the arrays and objects of a JSON value nest deeper than `limit`
// (the value itself, when it is one, is the first level). Walks the value
// without recursion, so that it can measure a value that printing would
// not survive.
bool json_value_nests_past(const nlohmann::json& value, std::size_t limit = kMaxJsonNesting);

}  // namespace zel

#endif  // KAVERO_BASE_JSON_NESTING_H_
