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
#include <stdexcept>
#include <string>

#include <sys/stat.h>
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

// Why a compilation of `output` may not read or write the domain there, or
// empty when it may: another user may rename or replace what this user
// keeps in the output's folder (it is writable by group or others and not
// sticky, or it belongs to another user and others may write it, as a
// sticky folder of another user, or this user may, as the superuser may
// write a folder that only its owner may), or in a folder above it, and so could
// exchange the domain for one of their own between the compilation's
// checks and what it reads or renames by name. The text is a whole error
// ("Cannot compile the domain [...]: refusing its folder [...]: ...;
// nothing was written."). A folder that is not there is left to the
// errors of what needs it. Reads only.
std::string output_folder_refusal(const std::filesystem::path& output);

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

// A file at the name of the output or its twin that a compilation may not
// put its result over: the message names it and its owner.
class PlacementRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The permissions a placed file gets: the permission bits `mode` and, when
// `group` is not -1, that group. A group this user may not give a file
// (one it is not in) is not given, and then nor is the mode's group
// permission: the file's group is not one the mode was meant for.
struct FilePermissions {
  FilePermissions(mode_t mode, gid_t group = static_cast<gid_t>(-1)) : mode(mode), group(group) {}
  mode_t mode;
  gid_t group;
};

// One work file of `folder` (`work`: its path there) on its way over
// `target`, which gets the permissions `permissions` (and no access list:
// its mode alone says who may use it). The constructor opens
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
//
// In a folder that others may write (base/shared_folder.h), only the
// owner's own regular file at the target's name is replaced: the
// constructor raises PlacementRefused for anything else there (another
// user's file, any link), and a name that was free then is taken only
// while it still is (a rename that replaces nothing), so that a file
// another user puts there meanwhile is refused the same way rather than
// replaced. A rename the system refuses (another user's file in a sticky
// folder) is refused the same way.
class WorkFilePlacement {
 public:
  WorkFilePlacement(const WorkFolder& folder, const std::filesystem::path& work,
                    const std::filesystem::path& target, FilePermissions permissions,
                    const std::filesystem::path& output);
  ~WorkFilePlacement();

  WorkFilePlacement(const WorkFilePlacement&) = delete;
  WorkFilePlacement& operator=(const WorkFilePlacement&) = delete;

  void place();

 private:
  // Copies the work file beside the target, ready to be renamed.
  void copy_beside();
  // Whether nothing is at the target's name; false for the owner's own
  // regular file, PlacementRefused for anything else.
  bool target_is_free() const;
  // The refusal of what has this status at the target's name.
  std::string refusal(const struct stat& status) const;

  const WorkFolder& folder_;
  std::filesystem::path work_;
  std::filesystem::path target_;
  std::filesystem::path output_;
  FilePermissions permissions_;
  int target_folder_ = -1;
  // What place() renames: a name in the work folder or, once copied, in
  // the target's folder.
  std::string ready_;
  bool copied_ = false;
  // The target's folder may be written by others; the name was free then.
  bool guarded_ = false;
  bool free_ = false;
};

// For tests only: when set, called with the target's path right before a
// work file is renamed over it, after the target was examined (a test puts
// another user's file there).
extern void (*before_placing_for_testing)(const std::filesystem::path& target);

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
