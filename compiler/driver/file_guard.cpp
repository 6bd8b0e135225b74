#include "compiler/driver/file_guard.h"

#include <system_error>
#include <utility>

#include <unistd.h>

#include "base/file.h"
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

// The permission bits of `path`, or those of `otherwise` when it has none.
fs::perms permissions_of(const fs::path& path, const fs::path& otherwise) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!error && fs::exists(status)) return status.permissions();
  return fs::status(otherwise).permissions();
}

// A copy of `from` beside `target`, under a name no other build uses, so
// that it can be renamed over the target in one step. Made new: a copy
// that fails leaves nothing, and nothing at the name is touched. It gets
// the target's permissions (or those of the domain file `dom` when there
// is no target yet): the work copy it is made of is its owner's only.
fs::path copy_beside(const fs::path& from, const fs::path& target, const fs::path& dom) {
  const fs::path copy = target.parent_path() / work_file_name(".mdc-", dom, ".tmp");
  file::copy_to_new(from, copy);
  try {
    fs::permissions(copy, permissions_of(target, dom));
  } catch (...) {
    remove_quietly(copy);
    throw;
  }
  return copy;
}

void make_empty(const fs::path& path) { ::close(file::create_new(path)); }

}  // namespace

FileGuard::FileGuard(fs::path dom, fs::path work)
    : dom_(std::move(dom)), dom_inc_(twin_of(dom_)), work_(std::move(work)), work_inc_(twin_of(work_)) {}

FileGuard::~FileGuard() = default;

const fs::path& FileGuard::dom() const { return dom_; }

const fs::path& FileGuard::copy_to_work_on() const { return work_; }

const fs::path& FileGuard::copy_inc_to_work_on() const { return work_inc_; }

OriginalFileGuard::OriginalFileGuard(fs::path dom) : FileGuard(dom, dom) {}

OriginalFileGuard::~OriginalFileGuard() = default;

void OriginalFileGuard::save() {}

NewFileGuard::NewFileGuard(fs::path dom)
    : FileGuard(dom, dom.parent_path() / work_file_name(".mdc-", dom, ".dom")) {
  if (dom_.filename().empty()) {
    throw fs::filesystem_error("no domain file to build", dom_,
                               std::make_error_code(std::errc::invalid_argument));
  }
  make_empty(work_);
  try {
    make_empty(work_inc_);
  } catch (...) {
    remove_quietly(work_);
    throw;
  }
}

NewFileGuard::~NewFileGuard() {
  remove_quietly(work_);
  remove_quietly(work_inc_);
}

void NewFileGuard::save() {
  // The twin first: a domain file newer than its twin is what a reader may
  // meet between the two steps, and a twin is only read by builds, which
  // the output lock keeps apart.
  fs::rename(work_inc_, dom_inc_);
  fs::rename(work_, dom_);
}

TempFileGuard::TempFileGuard(fs::path dom)
    : FileGuard(dom, fs::temp_directory_path() / work_file_name("mdc-", dom, ".dom")) {
  file::copy_to_new(dom_, work_, kWorkFileMode);
  try {
    if (fs::exists(dom_inc_)) {
      file::copy_to_new(dom_inc_, work_inc_, kWorkFileMode);
    } else {
      ::close(file::create_new(work_inc_, kWorkFileMode));
    }
  } catch (...) {
    remove_quietly(work_);
    throw;
  }
}

TempFileGuard::~TempFileGuard() {
  remove_quietly(work_);
  remove_quietly(work_inc_);
}

void TempFileGuard::save() {
  const fs::path dom_copy = copy_beside(work_, dom_, dom_);
  fs::path inc_copy;
  try {
    inc_copy = copy_beside(work_inc_, dom_inc_, dom_);
    fs::rename(dom_copy, dom_);
    fs::rename(inc_copy, dom_inc_);
  } catch (...) {
    remove_quietly(dom_copy);
    if (!inc_copy.empty()) remove_quietly(inc_copy);
    throw;
  }
}

}  // namespace compiler
}  // namespace zel
