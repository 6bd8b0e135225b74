/*
 * Shortens source paths under the domain file's folder to relative keys and resolves such keys
 * against that folder again, so a key still fits after the folder moves with its sources. The file
 * names recorded in a domain's twin are resolved the same way.
 */
#include "compiler/driver/source_keys.h"

#include <exception>
#include <memory>
#include <system_error>

#include "compiler/backend/string_string_map.h"
#include "compiler/driver/domain_database.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;

const char* const kSourceKeysRecord = "source_keys";
const char* const kSourceKeysInFolder = "in-folder";

SourceKeys::SourceKeys(const fs::path& dom) {
  std::error_code error;
  const fs::path absolute = fs::absolute(dom, error);
  if (error) return;
  fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
  // Symbolic links stay unresolved here, so a canonical source path may not match this folder.
  if (error) folder = absolute.parent_path().lexically_normal();
  folder_ = folder.string();
  if (folder_.empty()) return;
  // The closing slash keeps "/data/dom" from matching "/data/domains/a.kav".
  if (folder_.back() != '/') folder_ += '/';
}

std::string SourceKeys::key(const std::string& path) const {
  // Compares text only, so `path` must be absolute and normalized like the folder; "/d/sub/a.kav"
  // under "/d/" gives "sub/a.kav".
  if (!folder_.empty() && path.size() > folder_.size() &&
      path.compare(0, folder_.size(), folder_) == 0) {
    return path.substr(folder_.size());
  }
  return path;
}

std::string SourceKeys::path(const std::string& key) const {
  if (folder_.empty() || key.empty() || key.front() == '/') return key;
  return folder_ + key;
}

std::optional<std::map<std::string, std::string>> source_file_names(const std::string& dom) {
  namespace ser = afst::serialization;
  const fs::path file = dom;
  const fs::path twin = file.string() + kTwinSuffix;
  std::error_code error;
  // Nothing means no twin file; an unreadable twin gives an empty map instead.
  if (!fs::is_regular_file(twin, error)) return std::nullopt;
  std::map<std::string, std::string> names;
  try {
    const std::shared_ptr<sqlite3> db = ser::open_file_read(twin);
    const SourceKeys keys(file);
    const StringStringMap map = ser::get_object<StringStringMap>(db.get(), kavero::kFileMapRecord);
    for (const auto& [id, name] : map) names.emplace(id, keys.path(name));
  } catch (const std::exception&) {
    // A twin that cannot be read names no sources.
  }
  return names;
}

}  // namespace compiler
}  // namespace zel
