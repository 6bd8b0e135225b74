// The warnings each source's compilation gave, kept in the twin so that a
// compilation that takes the source as it is gives them again.
//
// A compilation that finds the domain what its sources say builds nothing,
// and an incremental build compiles only the sources that changed: the
// checks of the others (the parser's, the lexicon entry checks, the rule
// warnings) do not run. Their warnings must not go away for that, or a
// user who compiles twice would think them mended. Each build records in
// the twin (record "source_warnings") the warnings and notes filed under
// each source, by the twin's name of the source (source_keys.h):
//   {"a.kav":[{"type":"warning","line":3,"column":11,"code":16384,"msg":"..."}]}
// and a compilation that takes a source as it is reports them again.

#ifndef KAVERO_COMPILER_DRIVER_SOURCE_WARNINGS_H_
#define KAVERO_COMPILER_DRIVER_SOURCE_WARNINGS_H_

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "compiler/parser/diagnostics.h"

namespace zel {
namespace compiler {

extern const char* const kSourceWarningsRecord;

// The diagnostics of a list that are kept for a source: its warnings and
// notes (a build that stores them had no error).
std::vector<DiagnosticsInfo> kept_diagnostics(const std::vector<DiagnosticsInfo>& list);

// Writes (replaces) the record in the twin; the lists go under the names
// they have in `by_key`, each entry with its origin:
//   {"a.kav":[{"type":"warning","line":3,"column":11,"code":16384,"msg":"...",
//              "origin":""}]}
void store_source_warnings(sqlite3* twin, const DiagnosticsMap& by_key);
// Reads the record, by the twin's names of the sources (empty when there
// is none); nothing when it does not read as such a record (a twin written
// before entries had their origin does not).
std::optional<DiagnosticsMap> load_source_warnings(sqlite3* twin);
// The record of the twin of the domain file `dom` (its name with "_inc"
// appended), by the sources' absolute paths; empty when there is none.
DiagnosticsMap recorded_source_warnings(const std::filesystem::path& dom);

// Of the recorded warnings of a source that a build parsed again for its
// lexicons only (its rules are those the domain holds), those the build does
// not give anew: the warnings of its rules, and those of its lexicon entries
// among the other entries of a stream that is not rebuilt (`rebuilt`: the
// streams rebuilt, as the lexicon build names them; nothing for all).
std::vector<DiagnosticsInfo> not_given_anew(const std::vector<DiagnosticsInfo>& recorded,
                                            const std::optional<std::set<std::string>>& rebuilt);

// The streams whose entries the recorded warnings speak of among the other
// entries of their stream (origin lexicon_stream_origin).
std::set<std::string> streams_spoken_of(const std::vector<DiagnosticsInfo>& recorded);

// Reports each diagnostic of the list again under the Blackboard's current
// source, as a warning or note, with its origin (codes the compilation
// ignores are kept aside, as diagnostics.h says).
void report_again(const std::vector<DiagnosticsInfo>& list);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_SOURCE_WARNINGS_H_
