// Whether an existing compiled domain can be the base of an incremental
// build, and which sources it was compiled from.
//
// An incremental build keeps every record of the domain file and its twin
// (domain_database.h) that the changed sources do not replace. It is sound
// only over a pair that an earlier build completed:
//   - the domain file is a database that passes the engine's quick check,
//     holds the version record ("sdk_version", not empty) and no busy
//     marker ("_BUSY_", left by a build that never ended);
//   - the twin exists, passes the quick check and holds the file map
//     ("uniq_id_2_filename_map") as a JSON object of texts with at least
//     one entry (every build records each source it compiled there).
// Any other pair (a missing, emptied or damaged twin, an empty or cut
// domain file) gets a full build: numbering over an unknown base would give
// old and new names the same ids, and the records of sources the map does
// not name could never be found again.

#ifndef KAVERO_COMPILER_DRIVER_INCREMENTAL_BASE_H_
#define KAVERO_COMPILER_DRIVER_INCREMENTAL_BASE_H_

#include <filesystem>
#include <set>
#include <string>

namespace zel {
namespace compiler {

// What makes the pair of the domain file `dom` unfit as the base of an
// incremental build ("the twin has no file map", ...); empty when it is
// fit. Never raises: a file that cannot be opened or read is unfit.
std::string incremental_base_fault(const std::filesystem::path& dom);

// The source paths (the values) of the twin's file map: the canonical
// paths of the sources the pair was compiled from. Empty when the twin or
// its map cannot be read.
std::set<std::string> compiled_sources(const std::filesystem::path& twin);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_INCREMENTAL_BASE_H_
