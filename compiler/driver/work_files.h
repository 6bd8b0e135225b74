// The files a compilation works in besides its output: copies of the
// domain pair in the system's temporary folder, a new pair beside the
// output, and temporary sources made from inline source text.
//
// A compilation that is killed cannot delete them. Their names say whose
// they are: the kind, a tag of the output's absolute path and the number
// of the process that made them, then a random UUID,
//   "mdc-" + tag + "-" + pid + "-" + uuid + ".dom".
// A later compilation of the same output, holding the output's lock, takes
// away those of processes that no longer exist; files of a live process,
// of another output or that it cannot tell as such it leaves alone.
//
// Files in the temporary folder are made readable by their owner only:
// they are copies of rule sources and domains, and the folder is shared.

#ifndef KAVERO_COMPILER_DRIVER_WORK_FILES_H_
#define KAVERO_COMPILER_DRIVER_WORK_FILES_H_

#include <filesystem>
#include <string>

namespace zel {
namespace compiler {

// prefix + the tag of `output` + "-" + this process's number + "-" + a
// random UUID + suffix. An empty `output` has a tag of its own.
std::string work_file_name(const std::string& prefix, const std::filesystem::path& output,
                           const std::string& suffix);

// The mode of the work files in the temporary folder (base/file.h makes
// them new): readable and writable by their owner only.
constexpr unsigned kWorkFileMode = 0600;

// Removes the work files of `output` that compilations killed before they
// could remove them left: in the system's temporary folder ("mdc-" and
// "tmp-kav-" files) and beside the output (".mdc-" files), each a regular
// file of this user whose name carries the output's tag and the number of
// a process that no longer exists. Call it only while holding the output's
// lock. Errors are logged and otherwise ignored: a file left is harmless.
void remove_abandoned_work_files(const std::filesystem::path& output);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_WORK_FILES_H_
