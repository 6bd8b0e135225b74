// Which pair of files a build writes: the domain file and its twin (the
// domain file's name with "_inc" appended), or work files in place of them.
//
// A full build writes a new pair (NewFileGuard) and puts it over the old
// one when complete, so a valid domain is never removed before its
// replacement is there and readers only ever find a complete domain file.
// An incremental build writes copies of the pair (TempFileGuard); save()
// puts them in place only after the build has succeeded, so a failed
// incremental build leaves the earlier domain as it was. A guard lives for
// one build and is saved at most once.
//
// The work files of both live in a work folder of the build's own
// (work_files.h: mode 0700, in the system's temporary folder), where the
// database engine may open them, and make its journals beside them, by
// name: nobody else may place a link there. They are made new and their
// owner's only; save() gives each the permissions of the file it replaces
// when that is the owner's own regular file (read without following a
// link), else those of a file made now (0666 less the umask), and renames
// it over that file (work_files.h: WorkFilePlacement, which refuses what
// another user put at the name where others may write). The folder goes
// with the guard.

#ifndef KAVERO_COMPILER_DRIVER_FILE_GUARD_H_
#define KAVERO_COMPILER_DRIVER_FILE_GUARD_H_

#include <filesystem>
#include <memory>

namespace zel {
namespace compiler {

class WorkFolder;

class FileGuard {
 public:
  // A guard over the domain file `dom` whose build writes `work` (and the
  // work file's twin).
  FileGuard(std::filesystem::path dom, std::filesystem::path work);
  virtual ~FileGuard();

  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

  // Makes the work files the real ones.
  virtual void save() = 0;
  // The domain file.
  virtual const std::filesystem::path& dom() const;
  // The file the build writes, and its twin.
  virtual const std::filesystem::path& copy_to_work_on() const;
  virtual const std::filesystem::path& copy_inc_to_work_on() const;

 protected:
  // A guard whose work files are named as `dom` is in `folder` (a missing
  // file name raises the file-system error).
  FileGuard(std::filesystem::path dom, std::unique_ptr<WorkFolder> folder);

  std::filesystem::path dom_;
  std::filesystem::path dom_inc_;
  std::filesystem::path work_;
  std::filesystem::path work_inc_;
  std::unique_ptr<WorkFolder> folder_;
};

// The build writes the pair itself; save() has nothing to do.
class OriginalFileGuard : public FileGuard {
 public:
  explicit OriginalFileGuard(std::filesystem::path dom);
  ~OriginalFileGuard() override;

  void save() override;
};

// The build writes a new pair in the work folder, both made new and empty
// by the constructor (raising std::system_error when they cannot be made).
// save() puts the new twin, then the new domain file, over the pair (each
// in one step); the destructor deletes whatever of the new pair was not
// saved. A path without a file name raises the file-system error.
class NewFileGuard : public FileGuard {
 public:
  explicit NewFileGuard(std::filesystem::path dom);
  ~NewFileGuard() override;

  void save() override;
};

// The build writes copies of the pair in the work folder. The constructor
// copies the domain file (raising std::system_error when it is missing or
// cannot be read) and the twin when there is one (else the work twin is
// made empty), each through the descriptor it checked: a file of another
// user where others may write raises PlacementRefused (work_files.h). The destructor deletes the copies; the pair itself it never
// touches.
class TempFileGuard : public FileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path dom);
  ~TempFileGuard() override;

  // Puts the copies in place of the pair, each with the permissions of the
  // file it replaces and renamed over it in one step, so a failure leaves
  // no half-written file behind. Both copies are readied before either is
  // renamed: a missing work twin raises the file-system error and leaves
  // the pair untouched.
  void save() override;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_FILE_GUARD_H_
