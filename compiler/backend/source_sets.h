// What each source of a domain registers, recorded in the twin so that a
// build that compiles only some sources knows what the others register.
//
// An incremental build visits only the sources that changed. What a
// domain holds because of its sources (the capture names it makes, the
// token-encoder entries of the tokens its rules use) must still be what
// its sources register now, no more: a source changed or removed leaves
// nothing behind. So the twin keeps, for every source, the items it
// registered, under the twin's name of the source (source_keys.h), as a
// JSON object of arrays:
//   "uniq_source_captures": {"a.kav":["City","Place"],"b.kav":[]}
//   "uniq_source_tokens":   {"a.kav":[1,4,7],"b.kav":[2]}
// A build replaces the items of each source it compiles and takes those of
// the others from the record.
//
// A twin without a record is of a version before it: the compile driver
// does not build on it incrementally (incremental_base.h). Should a build
// still meet a source that it did not compile and that the record does not
// name, what that source registers is not known: finish() deletes the
// record, so that the next build of the domain is a full one, and answers
// nothing.

#ifndef KAVERO_COMPILER_BACKEND_SOURCE_SETS_H_
#define KAVERO_COMPILER_BACKEND_SOURCE_SETS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <sqlite3.h>

namespace zel {
namespace compiler {

// Item is std::string or std::uint64_t.
template <class Item>
class SourceSets {
 public:
  using Sets = std::map<std::string, std::set<Item>>;

  // Reads the record `name` of the twin (none when `twin` is null); a
  // record that is missing or does not read names no source.
  SourceSets(sqlite3* twin, const char* name);
  SourceSets(const SourceSets&) = delete;
  SourceSets& operator=(const SourceSets&) = delete;

  // Each source's items as the twin's record `name` holds them; nothing
  // when it is missing or is no JSON object whose members are lists of
  // items.
  static std::optional<Sets> load(sqlite3* twin, const char* name);

  // The items registered from now on are those of the source (by the
  // twin's name of it), whose earlier items are forgotten; end() stops
  // that.
  void begin(const std::string& source);
  void end() { current_ = &unsourced_; }

  // An item registered: one of the source begun, or one the build
  // registered with no source open.
  void add(const Item& item) { current_->insert(item); }

  // Writes the record of `sources` (the twin's names of the domain's
  // sources now) and returns every item they register, with those
  // registered with no source open; nothing, and the record deleted, when
  // a source was neither begun nor recorded.
  std::optional<std::set<Item>> finish(sqlite3* twin, const std::set<std::string>& sources);

 private:
  const char* name_;
  Sets recorded_;
  Sets made_;
  std::set<Item> unsourced_;
  std::set<Item>* current_ = &unsourced_;
};

extern template class SourceSets<std::string>;
extern template class SourceSets<std::uint64_t>;

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_SOURCE_SETS_H_
