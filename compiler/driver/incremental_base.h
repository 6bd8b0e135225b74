// Whether an existing compiled domain can be the base of an incremental
// build, and which sources it was compiled from.
//
// An incremental build keeps every record of the domain file and its twin
// (domain_database.h) that the changed sources do not replace. It is sound
// only over a pair that an earlier build completed:
//   - the domain file is a database that passes the engine's quick check,
//     holds the version record ("sdk_version", not empty) and no busy
//     marker ("_BUSY_", left by a build that never ended);
//   - a read by name finds each record that every build of this format
//     writes into the domain file (the token, concept and capture maps,
//     the concept definitions, the source order): one that is lost, or
//     whose name no longer reads as its name, would make the build start
//     its numbering again beside records that use the old one;
//   - the twin exists, passes the quick check and holds the file map
//     ("uniq_id_2_filename_map") as a JSON object of texts with at least
//     one entry (every build records each source it compiled there);
//   - the twin names its sources as source_keys.h says (its record
//     "source_keys"): the twin of an earlier version, which named them by
//     absolute paths, gets one full build;
//   - both hold the record format this compiler writes ("format_version",
//     domain_database.h): the records of a pair of another (or an
//     earlier) version mean other things, and an incremental build would
//     keep them beside new ones, so such a pair gets one full build;
//   - both hold the same build id ("build_id"): a domain file copied from
//     another build, or a twin left from one, is not the other's pair. A
//     pair of a compiler that wrote no build ids gets one full build;
//   - the domain file's records match their digests (record_digests.h):
//     an incremental build keeps the records it does not replace, so a
//     record changed after the build would stay, and no build of the
//     sources would ever mend it. So must the twin's (it must carry
//     them): its file map says which records belong to which source, and
//     a changed map would keep an edited source's old rules beside its
//     new ones.
//   - the twin records the capture names of every source of its file map
//     ("uniq_source_captures", compiler/backend/source_captures.h), and
//     the tokens of every source's rules ("uniq_source_tokens",
//     compiler/backend/source_sets.h): a twin of an earlier version, which
//     recorded none, gets one full build (it is still what its sources
//     say, and is not rebuilt while it is).
// Any other pair (a missing, emptied or damaged twin, an empty or cut
// domain file) gets a full build: numbering over an unknown base would give
// old and new names the same ids, and the records of sources the map does
// not name could never be found again.

#ifndef KAVERO_COMPILER_DRIVER_INCREMENTAL_BASE_H_
#define KAVERO_COMPILER_DRIVER_INCREMENTAL_BASE_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "compiler/driver/source_keys.h"
#include "compiler/driver/source_snapshot.h"

namespace zel {
namespace compiler {

// What makes the pair of the domain file `dom` unfit as the base of an
// incremental build ("the twin has no file map", ...); empty when it is
// fit. Never raises: a file that cannot be opened or read is unfit.
std::string incremental_base_fault(const std::filesystem::path& dom);

// The source names (the values) of the twin's file map: the sources the
// pair was compiled from, named as source_keys.h says. Empty when the twin
// or its map cannot be read.
std::set<std::string> compiled_sources(const std::filesystem::path& twin);

// The twin's record of what its build compiled of each source, by the
// sources' absolute paths (`keys`: how the twin names them, see
// source_keys.h); empty when the twin or its record cannot be read (every
// source is then new).
SourceStates recorded_sources(const std::filesystem::path& twin, const SourceKeys& keys);
// The twin's digest of the variables its build compiled with; nothing when
// it cannot be read.
std::optional<std::string> recorded_variables(const std::filesystem::path& twin);

// Why the pair of `dom` is not what the sources say (empty when it is): a
// fault of the pair as above (without the quick check and the record
// digests, which read every page, unless `check_pages`; never the missing
// records of capture names and tokens, which only an incremental build
// needs), no record of source states in the twin (or one of an earlier
// version's digests), or a source that is new, gone, or holds other
// bytes than the build that wrote the pair compiled. `sources`: the
// current sources by canonical path (the twin's names are taken relative
// to the folder of `dom`, so a pair moved or copied with its sources is
// still what they say). Opens the files read-only and writes nothing.
std::string stale_reason(const std::filesystem::path& dom, const SourceStates& sources,
                         bool check_pages);

// Whether the compiled domain `dom` of a domain folder is what the folder's
// sources (its regular ".kav" files, as a compilation of the folder takes
// them) say; false when a source cannot be read. Writes nothing.
bool domain_folder_is_current(const std::filesystem::path& folder,
                              const std::filesystem::path& dom);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_INCREMENTAL_BASE_H_
