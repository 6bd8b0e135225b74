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
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "compiler/parser/diagnostics.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

extern const char* const kSourceWarningsRecord;

// The diagnostics of a list that are kept for a source: its warnings and
// notes (a build that stores them had no error).
std::vector<DiagnosticsInfo> kept_diagnostics(const std::vector<DiagnosticsInfo>& list);

// Writes (replaces) the record in the twin; the lists go under the names
// they have in `by_key`.
void store_source_warnings(sqlite3* twin, const DiagnosticsMap& by_key);
// Reads the record, by the twin's names of the sources; empty when it is
// missing or does not read as such a record.
DiagnosticsMap load_source_warnings(sqlite3* twin);
// The record of the twin of the domain file `dom` (its name with "_inc"
// appended), by the sources' absolute paths; empty when there is none.
DiagnosticsMap recorded_source_warnings(const std::filesystem::path& dom);

// The lines that the lexicon statements of a source span, from the
// keyword to the last entry: what a build that rebuilds the lexicons of an
// unchanged source reports there, it reports afresh.
std::set<int> lexicon_lines(const ast::node::Root& root);

// Reports each diagnostic of the list again under the Blackboard's current
// source, as a warning or note (codes the compilation ignores are left
// out).
void report_again(const std::vector<DiagnosticsInfo>& list);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_SOURCE_WARNINGS_H_
