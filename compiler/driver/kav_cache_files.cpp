/*
 * Writes inline source text to new temporary files and keeps their paths, from which the
 * destructor deletes them.
 */
#include "compiler/driver/kav_cache_files.h"

#include <filesystem>

#include "base/base64.h"
#include "base/file.h"
#include "compiler/driver/work_files.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;

KavCachFiles::~KavCachFiles() {
  for (const std::string& file : files_) {
    // Taking an error code keeps a failed deletion from throwing out of the destructor.
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

std::string KavCachFiles::add_kav(const std::string& text, const fs::path& output) {
  const fs::path path = private_temporary_folder() / work_file_name("tmp-kav-", output, ".kav");
  file::write_new(path, text + '\n', kWorkFileMode);
  // Noted only after the write succeeded, so a file that was already at the name is not deleted
  // later.
  files_.insert(path.string());
  return path.string();
}

std::string KavCachFiles::add_base64(const std::string& text, const fs::path& output) {
  return add_kav(string::base64::decode(text), output);
}

}  // namespace compiler
}  // namespace zel
