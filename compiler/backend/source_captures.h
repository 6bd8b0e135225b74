// Which capture names each source makes, so that the capture map of a
// domain holds the names its sources make now and no others.
//
// The capture map ("uniq_capture_map") tells what concepts a domain makes:
// the rule tests check against it that every concept a rule uses is made
// (code 0x800), and the description checks that every concept the
// description names is (0x8000). An incremental build visits only the
// sources that changed, so it cannot tell from them alone which names of
// the map the others still make. The twin keeps, for every source, the
// capture names its rules and lexicons register, under the twin's name of
// the source (source_keys.h):
//   "uniq_source_captures": {"a.kav":["City","Place"],"b.kav":[]}
// A lexicon's name counts as made by its source also when the build does
// not rebuild the lexicon's stream: the stream is then as the build that
// made the name left it.
//
// After a build the map keeps the names that the domain's sources make
// (those the build compiled, as they are now; the others as the record
// says) and the names the build registered with no source open (those of
// the on statements, which the build registers from the settings of every
// source, and the lexicons of sources kept for them alone); the rest
// goes, and the names that stay are numbered again 1, 2, ... in the order
// of their ids.
// The rules carry the ids of the concept map, never those of the capture
// map, so no other record changes with them.
//
// The record is kept as source_sets.h says: a twin without it is not built
// on incrementally, and a build that meets a source it neither compiled
// nor finds in the record leaves the map as it is and deletes the record.

#ifndef KAVERO_COMPILER_BACKEND_SOURCE_CAPTURES_H_
#define KAVERO_COMPILER_BACKEND_SOURCE_CAPTURES_H_

#include <map>
#include <optional>
#include <set>
#include <string>

#include <sqlite3.h>

#include "compiler/backend/id_info.h"
#include "compiler/backend/source_sets.h"

namespace zel {
namespace compiler {

// The name of the record in the twin.
extern const char* const kSourceCapturesRecord;

// Each source's names as the twin records them; nothing when the record
// is missing or is no JSON object whose members are lists of texts.
std::optional<std::map<std::string, std::set<std::string>>> load_source_captures(sqlite3* twin);

class SourceCaptures {
 public:
  // Reads the record of the twin (none when `twin` is null); a record that
  // is missing or does not read names no source.
  explicit SourceCaptures(sqlite3* twin);

  // The names registered from now on are those of the source (by the
  // twin's name of it), whose earlier names are forgotten; end() stops
  // that.
  void begin(const std::string& source) { names_.begin(source); }
  void end() { names_.end(); }

  // A capture name registered: one of the source begun, or one the build
  // registered with no source open.
  void add(const std::string& name) { names_.add(name); }

  // Writes the record of `sources` (the twin's names of the domain's
  // sources now) and drops from `captures` the names none of them and no
  // on statement makes, numbering the rest again (see above).
  void finish(sqlite3* twin, const std::set<std::string>& sources, Id2Info& captures);

 private:
  SourceSets<std::string> names_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_SOURCE_CAPTURES_H_
