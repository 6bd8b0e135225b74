#include "compiler/driver/work_files.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Removes the regular files of this user in `folder` that `kind` + `tag`
// name as made by a process that is gone.
void remove_abandoned_in(const fs::path& folder, const std::string& kind, const std::string& tag) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const pid_t pid = maker_of(name, kind, tag);
    if (pid <= 0 || pid == ::getpid() || !process_is_gone(pid)) continue;
    struct stat status;
    if (::lstat(entry.path().c_str(), &status) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
    if (::unlink(entry.path().c_str()) == 0) {
      wlog::log(wlog::kCompilerId, wlog::kLevelInfo, [&](std::ostream& os) {
        os << "Removed the work file of a compilation that ended before it could: "
           << entry.path().string();
      });
    }
  }
}

}  // namespace

std::string work_file_name(const std::string& prefix, const fs::path& output,
                           const std::string& suffix) {
  return generate_uniq_name(prefix + tag_of(output) + "-" + std::to_string(::getpid()) + "-",
                            suffix);
}

void remove_abandoned_work_files(const fs::path& output) {
  const std::string tag = tag_of(output);
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (!error) {
    for (const char* kind : kTemporaryKinds) remove_abandoned_in(temporary, kind, tag);
  }
  const fs::path beside = fs::absolute(output, error).parent_path();
  if (!error) remove_abandoned_in(beside, kBesideKind, tag);
}

}  // namespace compiler
}  // namespace zel
