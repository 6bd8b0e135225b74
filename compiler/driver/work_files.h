// The files a compilation works in besides its output: a folder of its
// own in the system's temporary folder that holds the domain pair it
// builds (and the database engine's journals of it, and the lexicon
// builder's bucket files), copies put beside the output to be renamed over
// it, and temporary sources made from inline source text.
//
// The work folder is made new with mode 0700 in a temporary folder where
// nobody else may rename or replace it (private_temporary_folder): nobody
// but its owner may place, replace or remove anything in it, so its files
// may be opened by name again (the database engine does, and so do the
// journals it makes) without a link ever leading them elsewhere. The
// folder is held open from the moment it is made: modes are changed and
// names renamed through its descriptor and that of the output's folder,
// never by a path. What a build puts beside the output it makes new
// (never through, or over, what is at the name), writes through the
// descriptor that made it and renames over the output.
//
// A compilation that is killed cannot delete them. Their names say whose
// they are: the kind, a tag of the output's absolute path and the number
// of the process that made them, then a random UUID,
//   "mdc-" + tag + "-" + pid + "-" + uuid + ".work"   (the work folder).
// A later compilation of the same output, holding the output's lock, takes
// away those of processes that no longer exist; files of a live process,
// of another output or that it cannot tell as such it leaves alone.
//
// Every work file is its owner's only until it becomes the output: the
// folder and its files are made so, and a copy beside the output gets the
// output's permissions only through its descriptor, once it is complete.

#ifndef KAVERO_COMPILER_DRIVER_WORK_FILES_H_
#define KAVERO_COMPILER_DRIVER_WORK_FILES_H_

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace zel {
namespace compiler {

// prefix + the tag of `output` + "-" + this process's number + "-" + a
// random UUID + suffix. An empty `output` has a tag of its own.
std::string work_file_name(const std::string& prefix, const std::filesystem::path& output,
                           const std::string& suffix);

// The mode of the work files in the temporary folder (base/file.h makes
// them new): readable and writable by their owner only.
constexpr unsigned kWorkFileMode = 0600;

// The system's temporary folder (the first of TMPDIR, TMP, TEMP and
// TEMPDIR that is set, else /tmp) once it is one where nobody but this
// user and the superuser may rename or replace what this user makes in
// it: it belongs to one of them (and so does a link that leads to it), and
// when others may write in it (group or others have write permission), it
// is sticky. Otherwise raises std::runtime_error naming the folder, the
// variable it came from and why it is refused (it does not exist, is no
// folder, is not sticky, belongs to another user).
std::filesystem::path private_temporary_folder();

// The work folder of one compilation of `output`: made new in the private
// temporary folder with mode 0700 and held open (std::runtime_error naming
// it when it cannot be made or is not the folder made), removed with
// everything in it when the object goes.
class WorkFolder {
 public:
  explicit WorkFolder(const std::filesystem::path& output);
  ~WorkFolder();

  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The descriptor of the folder that was made, whatever is at its path
  // later.
  int descriptor() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// One work file of `folder` (`work`: its path there) on its way over
// `target`, which gets the permission bits `mode`. The constructor opens
// the target's folder and readies the file: a work file on the target's
// file system gets `mode` where it is, through a descriptor of the file
// the work folder holds under its name (never a link); otherwise its bytes
// are copied into a new file beside the target (".mdc-" ... ".tmp" of
// `output`), made for its owner only, written through its descriptor and
// given `mode` through it once complete. place() renames what was readied
// over the target in one step, from one folder descriptor to the other (a
// rename that meets another file system after all copies first). A copy
// that was not placed is removed when the object goes. Errors raise
// std::system_error naming the file.
class WorkFilePlacement {
 public:
  WorkFilePlacement(const WorkFolder& folder, const std::filesystem::path& work,
                    const std::filesystem::path& target, mode_t mode,
                    const std::filesystem::path& output);
  ~WorkFilePlacement();

  WorkFilePlacement(const WorkFilePlacement&) = delete;
  WorkFilePlacement& operator=(const WorkFilePlacement&) = delete;

  void place();

 private:
  // Copies the work file beside the target, ready to be renamed.
  void copy_beside();

  const WorkFolder& folder_;
  std::filesystem::path work_;
  std::filesystem::path target_;
  std::filesystem::path output_;
  mode_t mode_;
  int target_folder_ = -1;
  // What place() renames: a name in the work folder or, once copied, in
  // the target's folder.
  std::string ready_;
  bool copied_ = false;
};

// The permission bits a file made now without a mode of its own gets:
// 0666 less the process's umask.
mode_t default_file_mode();

// Whether `output` has work files that compilations killed before they
// could remove them left (as remove_abandoned_work_files takes), or a lock
// file that no compilation holds might be (any file at its name). Reads
// only.
bool has_leftovers(const std::filesystem::path& output);

// Removes the work files of `output` that compilations killed before they
// could remove them left: in the system's temporary folder (work folders
// "mdc-" ... ".work" with all they hold, and "mdc-" and "tmp-kav-" files)
// and beside the output (".mdc-" files: copies, lock files being made,
// the database engine's journals of them), each of this user and not
// reached through a link, whose name carries the output's tag and the
// number of a process that no longer exists. Call it only while holding
// the output's lock. Errors are logged and otherwise ignored: a file left
// is harmless.
void remove_abandoned_work_files(const std::filesystem::path& output);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_WORK_FILES_H_
