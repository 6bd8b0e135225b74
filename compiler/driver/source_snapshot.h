// What a build read of its rule sources, and what the twin records of it.
//
// A build reads every source once, at its start (snapshot_sources): the
// UTF-8 check, the variable definitions and the parser all see those same
// bytes, however the file changes meanwhile. Of each source it records in
// the twin (record "source_states"), under the twin's name of the source
// (source_keys.h), its size, the SHA-256 digest (base/sha256.h) of the
// bytes it read and the file's last-write time:
//   {"a.kav":{"size":120,"digest":"<64 hexadecimal digits>","time":1700000000123456789}}
// The next build compares the bytes a source holds then with that record,
// not file times: a source restored with an old time (cp -p, tar, rsync
// -a), or written in the instant its domain was, is still seen as changed,
// and a source that changed while it was being compiled no longer matches
// what was recorded, so it is compiled again. An edit that keeps the size
// and the digest would have to find a collision of SHA-256. A record whose
// digests are of another kind (the 16 digits of the 64-bit hash an earlier
// version wrote) does not read: every source counts as changed.

#ifndef KAVERO_COMPILER_DRIVER_SOURCE_SNAPSHOT_H_
#define KAVERO_COMPILER_DRIVER_SOURCE_SNAPSHOT_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "base/input_pool.h"

namespace zel {
namespace compiler {

// The twin's record of the sources a build compiled.
extern const char* const kSourceStatesRecord;

// What a build read of one source.
struct SourceState {
  std::int64_t size = 0;
  // The SHA-256 digest of the bytes, in hexadecimal (base/sha256.h).
  std::string digest;
  // The last-write time in nanoseconds (file_time.h); recorded for people
  // and tools, never compared.
  std::int64_t time = 0;

  // Same bytes: size and digest agree.
  bool same_bytes(const SourceState& other) const {
    return size == other.size && digest == other.digest;
  }
  bool operator==(const SourceState& other) const {
    return same_bytes(other) && time == other.time;
  }
};

// Source to its state: by canonical path in memory, by the twin's name
// (source_keys.h) in the twin's record.
using SourceStates = std::map<std::string, SourceState>;

// The name a build knows the source `path` by: its canonical path (links
// followed), unless that leads into /proc, whose names (/proc/self/...
// becomes /proc/<number>/...) hold the number of the process reading them
// and mean nothing to any other: then the source's own absolute path.
// Raises std::filesystem::filesystem_error when the path does not resolve.
std::string source_name(const std::string& path);

// What the file system said of a file as it was read: a write, or another
// file put at its name, changes the status-change time (which no program
// can set), and mostly more. A file time is stored in whole units of the
// file system's granularity (up to 2 seconds), so a write in the same unit
// as the one before may leave the status as it was: only a file whose last
// change lies further back than kSettledAfterNs when its read began is
// `settled`, its status then changing with any later write.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970 (file_time.h)
  std::int64_t changed = 0;   // the status-change time, the same way
  bool settled = false;

  bool same_status(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified && changed == other.changed;
  }
};

// How long before its read the last change of a file must lie for it to be
// settled: the coarsest time granularity of a file system (2 seconds), and
// a margin for the coarse clock the kernel stamps files with.
constexpr std::int64_t kSettledAfterNs = 3'000'000'000;

// One source as a build read it: its path (the input's id, as given), its
// name (source_name), the bytes and their state. get_data() hands out the
// bytes read, never the file's current ones.
class SourceSnapshot : public IInputProvider {
 public:
  // Reads the file. Raises std::runtime_error "can not open file " + path
  // when it cannot be opened or read, and "not a regular file: " + path
  // for a folder, FIFO, device or socket (which is never opened for
  // reading, so a FIFO cannot block the build), and "Refusing the kav file
  // [" + path + "]: it belongs to another user, ..." for a file of another
  // user in a folder that anyone, or a group this user is not in, may
  // write (base/shared_folder.h: its rules would run as this user's),
  // checked on the file opened.
  explicit SourceSnapshot(std::string path);

  const std::string& type() const override { return FileProvider::object_type; }
  const std::string& get_id() const override { return path_; }
  std::string get_data() const override { return data_; }
  std::int64_t size() const override { return static_cast<std::int64_t>(data_.size()); }

  const std::string& canonical() const { return canonical_; }
  const SourceState& state() const { return state_; }
  const FileStamp& stamp() const { return stamp_; }

 private:
  std::string path_;
  std::string canonical_;
  std::string data_;
  SourceState state_;
  FileStamp stamp_;
};

// A pool of snapshots of every input of `pool`, in its order. Raises what
// SourceSnapshot raises for the first source that cannot be read.
InputPool snapshot_sources(const InputPool& pool);

// The states of the sources of a pool, by canonical path: of a snapshot
// what it read, of a file what it holds now (a file that cannot be read is
// left out, as are inputs of other kinds).
SourceStates states_of(const InputPool& snapshots);

// The state of the bytes `path` holds now; nothing when it cannot be read
// as a regular file (or is refused as another user's, as SourceSnapshot
// refuses it).
std::optional<SourceState> current_state(const std::string& path);

// The state of the bytes the regular file `path` holds, read as a source
// is read (the same digest), and in `stamp` its status as it was opened.
// Unlike a source, a file of another user is read: the language files a
// compilation analyses with are read so (the language loader makes no such
// check). Raises std::runtime_error "can not open file " + path or "not a
// regular file: " + path.
SourceState file_state(const std::string& path, FileStamp& stamp);

// The size and digest of the bytes (the time is left 0).
SourceState state_of_bytes(const std::string& bytes);
// The state of what the input hands out: of a snapshot the state it read,
// of any other input that of its data.
SourceState state_of(const IInputProvider& input);

// The canonical paths of the snapshots whose files hold other bytes now
// than the build read (or cannot be read any more), in pool order. A
// settled file (FileStamp) whose status is what it was when it was read is
// taken as unchanged without being read again; any other is read again and
// its bytes compared, so that a check after an up-to-date verdict costs a
// status call per source in the common case.
std::vector<std::string> changed_since_read(const InputPool& snapshots);

// The twin's record of the variables (define statements) a build
// compiled with: the SHA-256 digest of every name and its expanded value,
// in hexadecimal. A source's text after variable substitution depends on
// other sources, so a change of any value makes the next build parse every
// source again.
extern const char* const kVariablesRecord;
std::string variables_digest(const std::map<std::string, std::string>& values);
void store_variables_digest(sqlite3* twin, const std::string& digest);
// Nothing when the record is missing, damaged or of another kind of digest.
std::optional<std::string> load_variables_digest(sqlite3* twin);

// Writes (replaces) the record in the twin; the states go under the names
// they have in `states`.
void store_source_states(sqlite3* twin, const SourceStates& states);
// Reads the record; nothing when it is missing or does not read as such a
// record (a twin of a compiler that did not write it, or a damaged one).
std::optional<SourceStates> load_source_states(sqlite3* twin);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_SOURCE_SNAPSHOT_H_
