// Whether a path may be the output of a compilation.
//
// A build replaces its output and the output's twin (the name with "_inc"
// appended) by new files. So that compiling never destroys a file that is
// not a compiled domain, an output is refused, before anything is written,
// when it or its twin
//   - is one of the build's sources (the same file, links followed);
//   - exists and is not a regular file (a folder, FIFO, device, socket;
//     links followed);
//   - exists, is not empty and is not this library's: a database with the
//     record table FILES and the records of a build (the domain file its
//     version record "sdk_version" and its build id or concept map, the
//     twin its build id or file map). Any other database, however like a
//     domain it looks, is somebody's own. The two halves vouch for each
//     other only as one pair: a half that is damaged (a database file the
//     database engine cannot read through, cut short, say) or a domain
//     file that lost its version record but holds the twin's build id
//     counts when the other half is the library's. A half cut within the
//     database header (its first 1-15 bytes, as they are) is damaged too;
//     with both halves damaged nothing says the pair is the library's,
//     and it is refused.
// A missing or empty file holds nothing that could be lost.

#ifndef KAVERO_COMPILER_DRIVER_OUTPUT_TARGET_H_
#define KAVERO_COMPILER_DRIVER_OUTPUT_TARGET_H_

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "base/input_pool.h"

namespace zel {
namespace compiler {

// Why `output` may not be written by a build of `sources`; empty when it
// may. Reads the files (read-only) and writes nothing.
std::string output_refusal(const std::filesystem::path& output, const InputPool& sources);

// Why no compilation may make the files it names after `output`, as a
// whole error; empty when it may: the output's file name must leave room
// for the names made from it (the twin's journal has 12 bytes more),
// within the file system's limit on a name in the output's folder.
std::string name_length_refusal(const std::filesystem::path& output);

// Why a build of `sources` may not write the files it writes beside
// `output`; empty when it may. A build replaces the output and its twin by
// renaming new files over them, and makes and removes the lock file
// (output_lock.h). So it is refused when the output, its twin or the lock
// file is a symbolic link (the link would be replaced by a plain file, and
// the domain it leads to stay as it was), and when the lock file is one of
// the sources or exists and is not a regular file. Writes nothing. An
// up-to-date domain behind a link is read and written nowhere, so only a
// compilation that writes asks this.
std::string write_refusal(const std::filesystem::path& output, const InputPool& sources);

// Why the user `uid` may not replace the output or its twin (the files a
// build renames its result over), or empty when it may: in a sticky folder
// (mode +t, such as 1777) only the owner of a file, the folder's owner and
// the superuser (uid 0) may rename over it or remove it. Reads only.
std::string foreign_owner(const std::filesystem::path& output, uid_t uid);

// Why this user may not take the pair of `output` as its own, or empty
// when it may: in a folder that others may write (group or others have
// write permission, sticky or not), a file of the pair that belongs to
// neither this user nor the superuser may have been put there by its
// owner, with rules of the owner's and a twin made to match, so it is
// neither taken as up to date, nor built on, nor run (base/shared_folder.h).
// Names the owner (uid and, when the system knows it, name). Reads only.
std::string foreign_pair(const std::filesystem::path& output);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_OUTPUT_TARGET_H_
