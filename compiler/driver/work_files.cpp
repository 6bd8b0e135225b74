#include "compiler/driver/work_files.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "base/logging.h"
#include "compiler/driver/uniq_name.h"
#include "domain/record_digests.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;

namespace {

// The kinds of work files, as their names begin.
const char* const kTemporaryKinds[] = {"mdc-", "tmp-kav-"};
const char* const kBesideKind = ".mdc-";
// The work folder: kWorkFolderKind ... kWorkFolderSuffix.
const char* const kWorkFolderKind = "mdc-";
const char* const kWorkFolderSuffix = ".work";

[[noreturn]] void fail(int error, const std::string& what, const fs::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string tag_of(const fs::path& output) {
  const std::string text =
      output.empty() ? std::string() : fs::absolute(output).lexically_normal().string();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(kavero::record_digest(text.data(), text.size())));
  return hex;
}

// The number of the process that made a work file of `tag`, or 0 when the
// name is not one of ours: kind + tag + "-" + digits + "-" + 36 characters.
pid_t maker_of(const std::string& name, const std::string& kind, const std::string& tag) {
  const std::string head = kind + tag + "-";
  if (name.compare(0, head.size(), head) != 0) return 0;
  std::size_t position = head.size();
  pid_t pid = 0;
  std::size_t digits = 0;
  while (position < name.size() && name[position] >= '0' && name[position] <= '9' && digits < 10) {
    pid = pid * 10 + (name[position] - '0');
    ++position;
    ++digits;
  }
  if (digits == 0 || position >= name.size() || name[position] != '-') return 0;
  if (name.size() < position + 1 + 36) return 0;
  return pid;
}

bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Calls `found` with each entry of this user in `folder` (not a link) that
// `kind` + `tag` name as made by a process that is gone: regular files,
// and folders when their name ends with `folder_suffix` (when given);
// stops when `found` returns false.
template <typename Found>
void each_abandoned_in(const fs::path& folder, const std::string& kind, const std::string& tag,
                       const char* folder_suffix, Found&& found) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const pid_t pid = maker_of(name, kind, tag);
    if (pid <= 0 || pid == ::getpid() || !process_is_gone(pid)) continue;
    struct stat status;
    if (::lstat(entry.path().c_str(), &status) != 0 || status.st_uid != ::geteuid()) continue;
    const bool is_folder = S_ISDIR(status.st_mode);
    if (is_folder && (folder_suffix == nullptr || !ends_with(name, folder_suffix))) continue;
    if (!is_folder && !S_ISREG(status.st_mode)) continue;
    if (!found(entry.path(), is_folder)) return;
  }
}

// Calls `found` with every abandoned work file and folder of the output.
template <typename Found>
void each_abandoned(const fs::path& output, Found&& found) {
  const std::string tag = tag_of(output);
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (!error) {
    for (const char* kind : kTemporaryKinds) {
      const char* suffix = std::string(kind) == kWorkFolderKind ? kWorkFolderSuffix : nullptr;
      each_abandoned_in(temporary, kind, tag, suffix, found);
    }
  }
  const fs::path beside = fs::absolute(output, error).parent_path();
  if (!error) each_abandoned_in(beside, kBesideKind, tag, nullptr, found);
}

// The process's umask, read without changing it (other threads may be
// making files); 022 when the system does not tell.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") != 0) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (const std::exception&) {
      break;
    }
  }
  return 022;
}

// Copies the bytes of `from` into the new file `to` (made for its owner
// only), gives it `mode` through its descriptor and closes it; a file made
// here that could not be completed is removed again.
void copy_with_mode(const fs::path& from, const fs::path& to, mode_t mode) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) fail(errno, "cannot read", from);
  int out;
  try {
    out = file::create_new(to, kWorkFileMode);
  } catch (...) {
    ::close(in);
    throw;
  }
  const auto undo = [&](int error, const char* what, const fs::path& path) {
    ::close(in);
    ::close(out);
    ::unlink(to.c_str());
    fail(error, what, path);
  };
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) undo(errno, "cannot read", from);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) undo(errno, "cannot write", to);
      done += written;
    }
  }
  if (::fchmod(out, mode) != 0) undo(errno, "cannot set the permissions of", to);
  ::close(in);
  if (::close(out) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    fail(error, "cannot write", to);
  }
}

dev_t device_of(const fs::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) fail(errno, "cannot examine", path);
  return status.st_dev;
}

}  // namespace

std::string work_file_name(const std::string& prefix, const fs::path& output,
                           const std::string& suffix) {
  return generate_uniq_name(prefix + tag_of(output) + "-" + std::to_string(::getpid()) + "-",
                            suffix);
}

WorkFolder::WorkFolder(const fs::path& output)
    : path_(fs::temp_directory_path() / work_file_name(kWorkFolderKind, output, kWorkFolderSuffix)) {
  if (::mkdir(path_.c_str(), 0700) != 0) fail(errno, "cannot make the work folder", path_);
}

WorkFolder::~WorkFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

WorkFilePlacement::WorkFilePlacement(const fs::path& work, const fs::path& target, mode_t mode,
                                     const fs::path& output)
    : ready_(work), target_(target), output_(output), mode_(mode) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (device_of(work.parent_path()) == device_of(folder)) {
    // In the work folder, which nobody else may change: by name.
    if (::chmod(work.c_str(), mode) != 0) fail(errno, "cannot set the permissions of", work);
    return;
  }
  copy_beside();
}

void WorkFilePlacement::copy_beside() {
  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  const fs::path copy = folder / work_file_name(kBesideKind, output_, ".tmp");
  copy_with_mode(ready_, copy, mode_);
  ready_ = copy;
  copied_ = true;
}

WorkFilePlacement::~WorkFilePlacement() {
  if (copied_) ::unlink(ready_.c_str());
}

void WorkFilePlacement::place() {
  std::error_code error;
  fs::rename(ready_, target_, error);
  if (error == std::errc::cross_device_link && !copied_) {
    copy_beside();
    fs::rename(ready_, target_, error);
  }
  if (error) throw fs::filesystem_error("cannot rename", ready_, target_, error);
  copied_ = false;
}

mode_t default_file_mode() { return 0666 & ~process_umask(); }

bool has_leftovers(const fs::path& output) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(output.string() + ".lock", error))) return true;
  bool found = false;
  each_abandoned(output, [&](const fs::path&, bool) {
    found = true;
    return false;
  });
  return found;
}

void remove_abandoned_work_files(const fs::path& output) {
  each_abandoned(output, [](const fs::path& path, bool is_folder) {
    std::error_code error;
    // A work folder is ours and nobody else's to change: what it holds goes
    // with it (remove_all removes links, it does not follow them).
    const bool removed = is_folder ? fs::remove_all(path, error) > 0 : ::unlink(path.c_str()) == 0;
    if (removed && !error) {
      wlog::log(wlog::kCompilerId, wlog::kLevelInfo, [&](std::ostream& os) {
        os << "Removed the work file of a compilation that ended before it could: "
           << path.string();
      });
    }
    return true;
  });
}

}  // namespace compiler
}  // namespace zel
