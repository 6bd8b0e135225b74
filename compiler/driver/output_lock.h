// An advisory lock that serialises the compilations of one output, across
// processes and within one: a flock on a lock file beside the output (the
// output's name with ".lock" appended).
//
// Several workers of a service may load the same uncompiled domain folder
// at once, and each compiles it on load. Holding this lock for the whole
// compilation, the second one finds the domain that the first completed
// (an incremental build with nothing to update) instead of writing into
// the same files.
//
// The lock file exists only while the lock is held: its holder deletes it
// before releasing it. A waiter that then gets the lock on the deleted file
// sees that the path no longer names its file and tries again, so two
// holders never meet.
//
// A compilation removes only a lock file of a compilation: one that holds
// the lock text (kLockText); a file without it is refused at once, whether
// or not another process holds a lock on it; so is a lock file of another
// user in a folder that others may write (base/shared_folder.h), which is
// neither waited for nor taken over. Its own it makes under a name of its own,
// writes and locks before it links it to the lock file's name, so the name
// never shows a lock file without its text. A lock file a killed
// compilation left is taken over (its flock went with the process). Any
// other file at that name (a source, a user's file, a FIFO, a link) is
// refused and kept.

#ifndef KAVERO_COMPILER_DRIVER_OUTPUT_LOCK_H_
#define KAVERO_COMPILER_DRIVER_OUTPUT_LOCK_H_

#include <filesystem>
#include <stdexcept>

namespace zel {
namespace compiler {

// The bytes of a lock file of a compilation.
extern const char kLockText[];

// A file at the lock file's name that is no lock file of a compilation.
class LockRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputLock {
 public:
  // Waits until the lock of `output` is free and takes it; when it has to
  // wait, it logs once (compiler logger, warning) that it waits and for which
  // lock file. In a folder
  // where the lock file may not be made (no permission, a read-only file
  // system) it takes nothing: nobody with our permissions can write the
  // output there either, and an up-to-date domain is still read. Raises
  // LockRefused ("Refusing to write the compiled domain: the lock file
  // [...] ...; nothing was written.") when something other than a lock
  // file of a compilation is at the lock file's name, and std::system_error
  // when the lock file cannot be made for another reason (a missing
  // folder) or cannot be locked. Without `wait`, a lock that another
  // compilation holds is not waited for: nothing is held then.
  explicit OutputLock(const std::filesystem::path& output, bool wait = true);
  // Deletes the lock file (when its name still names it) and releases the
  // lock.
  ~OutputLock();

  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether the lock is held (false in a folder that may not be written).
  bool held() const { return fd_ >= 0; }

 private:
  // Makes a lock file of our own and links it to the lock file's name;
  // true when it is ours and locked (fd_ set), false when a file is there.
  // Sets `unwritable` when the folder may not be written.
  bool publish(bool& unwritable);
  // Waits for and takes the lock of the file at the name; true when held
  // (fd_ set) or, without `wait_`, held by another; false when the name
  // changed meanwhile (try again).
  bool take_existing(bool& said_waiting);

  std::filesystem::path path_;
  std::filesystem::path output_;
  bool wait_;
  int fd_ = -1;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_OUTPUT_LOCK_H_
