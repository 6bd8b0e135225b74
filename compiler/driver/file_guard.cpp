#include "compiler/driver/file_guard.h"

#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/access_list.h"
#include "base/file.h"
#include "base/shared_folder.h"
#include "compiler/driver/domain_database.h"
#include "compiler/driver/work_files.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;

namespace {

fs::path twin_of(const fs::path& path) { return fs::path(path.string() + kTwinSuffix); }

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The permissions of `path` when it is the owner's own regular file (read
// without following a link): its group, and the permission bits its mode
// and access list give its owner, that group and anyone (what a list
// gives others besides is not kept); else `otherwise`. The new pair keeps
// the permissions the owner gave the earlier one, never those of a file or
// a link another user put at its name.
FilePermissions permissions_of(const fs::path& path, const FilePermissions& otherwise) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return otherwise;
  }
  std::vector<AccessEntry> list;
  // A list that cannot be read gives the group nothing.
  const unsigned mode = read_access_list(path.c_str(), list) == 0
                            ? owner_group_anyone_mode(status.st_mode, list)
                            : status.st_mode & 0707;
  return FilePermissions(static_cast<mode_t>(mode), status.st_gid);
}

// Copies a file of the pair to the work file `to`, through the descriptor
// it checked: a file that another user may have put where others may
// write is not built on.
void copy_own_file(const fs::path& from, const fs::path& to, const fs::path& dom) {
  file::copy_to_new(from, to, kWorkFileMode, [&](const struct stat& opened) {
    const std::string foreign = foreign_file(from.string(), &opened, Writers::kGroupOrAnyone);
    if (foreign.empty()) return;
    throw PlacementRefused("Cannot compile the domain [" + dom.string() + "]: the file [" +
                           from.string() + "] " + foreign +
                           ": it may hold that user's rules, so it is not built on; nothing "
                           "was written.");
  });
}

void make_empty(const fs::path& path) { ::close(file::create_new(path, kWorkFileMode)); }

std::unique_ptr<WorkFolder> work_folder_for(const fs::path& dom) {
  if (dom.filename().empty()) {
    throw fs::filesystem_error("no domain file to build", dom,
                               std::make_error_code(std::errc::invalid_argument));
  }
  return std::make_unique<WorkFolder>(dom);
}

}  // namespace

FileGuard::FileGuard(fs::path dom, fs::path work)
    : dom_(std::move(dom)), dom_inc_(twin_of(dom_)), work_(std::move(work)), work_inc_(twin_of(work_)) {}

FileGuard::FileGuard(fs::path dom, std::unique_ptr<WorkFolder> folder)
    : dom_(std::move(dom)),
      dom_inc_(twin_of(dom_)),
      work_(folder->path() / dom_.filename()),
      work_inc_(twin_of(work_)),
      folder_(std::move(folder)) {}

FileGuard::~FileGuard() = default;

const fs::path& FileGuard::dom() const { return dom_; }

const fs::path& FileGuard::copy_to_work_on() const { return work_; }

const fs::path& FileGuard::copy_inc_to_work_on() const { return work_inc_; }

OriginalFileGuard::OriginalFileGuard(fs::path dom) : FileGuard(dom, dom) {}

OriginalFileGuard::~OriginalFileGuard() = default;

void OriginalFileGuard::save() {}

NewFileGuard::NewFileGuard(fs::path dom) : FileGuard(dom, work_folder_for(dom)) {
  make_empty(work_);
  make_empty(work_inc_);
}

NewFileGuard::~NewFileGuard() {
  remove_quietly(work_);
  remove_quietly(work_inc_);
}

void NewFileGuard::save() {
  // The twin first: a domain file newer than its twin is what a reader may
  // meet between the two steps, and a twin is only read by builds, which
  // the output lock keeps apart.
  const FilePermissions dom_permissions = permissions_of(dom_, default_file_mode());
  WorkFilePlacement twin(*folder_, work_inc_, dom_inc_, permissions_of(dom_inc_, dom_permissions),
                         dom_);
  WorkFilePlacement domain(*folder_, work_, dom_, dom_permissions, dom_);
  twin.place();
  domain.place();
}

TempFileGuard::TempFileGuard(fs::path dom) : FileGuard(dom, work_folder_for(dom)) {
  copy_own_file(dom_, work_, dom_);
  if (fs::exists(dom_inc_)) {
    copy_own_file(dom_inc_, work_inc_, dom_);
  } else {
    make_empty(work_inc_);
  }
}

TempFileGuard::~TempFileGuard() {
  remove_quietly(work_);
  remove_quietly(work_inc_);
}

void TempFileGuard::save() {
  const FilePermissions dom_permissions = permissions_of(dom_, default_file_mode());
  WorkFilePlacement domain(*folder_, work_, dom_, dom_permissions, dom_);
  WorkFilePlacement twin(*folder_, work_inc_, dom_inc_, permissions_of(dom_inc_, dom_permissions),
                         dom_);
  domain.place();
  twin.place();
}

}  // namespace compiler
}  // namespace zel
