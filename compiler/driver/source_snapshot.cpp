#include "compiler/driver/source_snapshot.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "base/shared_folder.h"
#include "compiler/driver/file_time.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;
namespace ser = afst::serialization;

const char* const kSourceStatesRecord = "source_states";
const char* const kVariablesRecord = "variables_digest";

namespace {

[[noreturn]] void cannot_open(const std::string& path) {
  throw std::runtime_error("can not open file " + path);
}

[[noreturn]] void not_regular(const std::string& path) {
  throw std::runtime_error("not a regular file: " + path);
}

std::int64_t now_ns() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds_since_1970(now);
}

FileStamp stamp_of(const struct stat& status) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  stamp.size = static_cast<std::int64_t>(status.st_size);
  stamp.modified = nanoseconds_since_1970(status.st_mtim);
  stamp.changed = nanoseconds_since_1970(status.st_ctim);
  return stamp;
}

// Reads a regular file: its state (the size and SHA-256 digest of the
// bytes read, and its last-write time), and, when `data` is given, the
// bytes themselves. The type is tested before the file is opened (opening
// a device may have effects of its own) and again on the open file, which
// may have been swapped in between. `stamp`, when given, receives the open
// file's status, taken before its bytes are read: a write while they are
// read changes the status after it. `source`: the file is a rule source,
// refused when it belongs to another user in a folder that anyone may
// write (its rules would run as this user's).
SourceState read_regular(const std::string& path, bool source, std::string* data,
                         FileStamp* stamp = nullptr) {
  // Before the status: a change at this time or later is not settled.
  const std::int64_t begun = now_ns();
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) cannot_open(path);
  if (!S_ISREG(status.st_mode)) not_regular(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) cannot_open(path);
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* open) {
    ::close(*open);
    delete open;
  });
  if (::fstat(fd, &status) != 0) cannot_open(path);
  if (!S_ISREG(status.st_mode)) not_regular(path);
  // Checked on the file opened: what is read is what was checked.
  const std::string foreign =
      source ? foreign_file(path, &status, Writers::kOutsideYourGroups) : "";
  if (!foreign.empty()) {
    throw std::runtime_error("Refusing the kav file [" + path + "]: it " + foreign +
                             ", so its rules would run as yours; it is not compiled (share "
                             "sources in a folder that only your group may write)");
  }
  // An own source that others may write there may hold their rules.
  const std::string writable =
      source ? writable_by_others(path, status, Writers::kOutsideYourGroups) : "";
  if (!writable.empty()) {
    throw std::runtime_error("Refusing the kav file [" + path + "]: it " + writable +
                             ", so its rules may be theirs; it is not compiled (let only "
                             "yourself, or your group, write it)");
  }
  if (stamp != nullptr) {
    *stamp = stamp_of(status);
    // Every write sets the status-change time to the time of the write,
    // whatever the modification time is set to; one after the read (or in
    // a clock set back) is not settled.
    stamp->settled = stamp->changed <= begun - kSettledAfterNs;
  }
  Sha256 digest;
  std::int64_t size = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      cannot_open(path);
    }
    const std::string_view bytes(buffer, static_cast<std::size_t>(count));
    digest.add(bytes);
    if (data != nullptr) data->append(bytes);
    size += count;
  }
  SourceState state;
  state.size = size;
  state.digest = to_hex(digest.finish());
  state.time = nanoseconds_since_1970(status.st_mtim);
  return state;
}

}  // namespace

std::string source_name(const std::string& path) {
  const fs::path canonical = fs::canonical(path);
  auto part = canonical.begin();
  if (part != canonical.end() && ++part != canonical.end() && *part == "proc") {
    return fs::absolute(path).lexically_normal().string();
  }
  return canonical.string();
}

SourceSnapshot::SourceSnapshot(std::string path) : path_(std::move(path)) {
  state_ = read_regular(path_, true, &data_, &stamp_);
  try {
    canonical_ = source_name(path_);
  } catch (const fs::filesystem_error&) {
    cannot_open(path_);
  }
}

InputPool snapshot_sources(const InputPool& pool) {
  InputPool snapshots;
  for (const InputPool::Input& input : pool) {
    snapshots.add(std::make_shared<SourceSnapshot>(input->get_id()));
  }
  return snapshots;
}

SourceStates states_of(const InputPool& snapshots) {
  SourceStates states;
  for (const InputPool::Input& input : snapshots) {
    if (const auto* snapshot = dynamic_cast<const SourceSnapshot*>(input.get())) {
      states[snapshot->canonical()] = snapshot->state();
      continue;
    }
    if (input->type() != FileProvider::object_type) continue;
    const std::optional<SourceState> state = current_state(input->get_id());
    if (!state) continue;
    try {
      states[source_name(input->get_id())] = *state;
    } catch (const fs::filesystem_error&) {
    }
  }
  return states;
}

std::optional<SourceState> current_state(const std::string& path) {
  try {
    return read_regular(path, true, nullptr);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

SourceState file_state(const std::string& path, FileStamp& stamp) {
  return read_regular(path, false, nullptr, &stamp);
}

SourceState state_of_bytes(const std::string& bytes) {
  SourceState state;
  state.size = static_cast<std::int64_t>(bytes.size());
  state.digest = sha256_hex(bytes);
  return state;
}

SourceState state_of(const IInputProvider& input) {
  if (const auto* snapshot = dynamic_cast<const SourceSnapshot*>(&input)) return snapshot->state();
  return state_of_bytes(input.get_data());
}

std::vector<std::string> changed_since_read(const InputPool& snapshots) {
  std::vector<std::string> changed;
  for (const InputPool::Input& input : snapshots) {
    const auto* snapshot = dynamic_cast<const SourceSnapshot*>(input.get());
    if (snapshot == nullptr) continue;
    struct stat status;
    if (snapshot->stamp().settled && ::stat(snapshot->get_id().c_str(), &status) == 0 &&
        S_ISREG(status.st_mode) && stamp_of(status).same_status(snapshot->stamp())) {
      continue;
    }
    const std::optional<SourceState> now = current_state(snapshot->get_id());
    if (!now || !now->same_bytes(snapshot->state())) changed.push_back(snapshot->canonical());
  }
  return changed;
}

std::string variables_digest(const std::map<std::string, std::string>& values) {
  Sha256 digest;
  for (const auto& [name, value] : values) {
    // Lengths first, so no two lists give the same bytes.
    digest.add(std::to_string(name.size()) + ":" + name + std::to_string(value.size()) + ":");
    digest.add(value);
  }
  return to_hex(digest.finish());
}

void store_variables_digest(sqlite3* twin, const std::string& digest) {
  ser::store_binary_data(twin, kVariablesRecord, std::string(), digest.data(), digest.size());
}

std::optional<std::string> load_variables_digest(sqlite3* twin) {
  const ser::BinaryData record = ser::get_binary_data(twin, kVariablesRecord);
  std::string text(record.second.begin(), record.second.end());
  if (!is_sha256_hex(text)) return std::nullopt;
  return text;
}

void store_source_states(sqlite3* twin, const SourceStates& states) {
  nlohmann::json record = nlohmann::json::object();
  for (const auto& [path, state] : states) {
    record[path] = {{"size", state.size}, {"digest", state.digest}, {"time", state.time}};
  }
  const std::string data = record.dump();
  ser::store_binary_data(twin, kSourceStatesRecord, std::string(), data.data(), data.size());
}

std::optional<SourceStates> load_source_states(sqlite3* twin) {
  const ser::BinaryData record = ser::get_binary_data(twin, kSourceStatesRecord);
  if (record.second.empty()) return std::nullopt;
  const nlohmann::json value =
      nlohmann::json::parse(record.second.begin(), record.second.end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  SourceStates states;
  for (const auto& [path, entry] : value.items()) {
    if (!entry.is_object()) return std::nullopt;
    const auto size = entry.find("size");
    const auto digest = entry.find("digest");
    const auto time = entry.find("time");
    if (size == entry.end() || !size->is_number_integer() || digest == entry.end() ||
        !digest->is_string() || !is_sha256_hex(digest->get<std::string>()) ||
        time == entry.end() || !time->is_number_integer()) {
      return std::nullopt;
    }
    SourceState state;
    state.size = size->get<std::int64_t>();
    state.time = time->get<std::int64_t>();
    state.digest = digest->get<std::string>();
    states[path] = state;
  }
  return states;
}

}  // namespace compiler
}  // namespace zel
