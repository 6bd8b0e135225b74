/*
 * Resolves cached domains through a chain of stores, places a domain among its dependencies in a
 * collection, and decides whether a cached domain is stale. The staleness test compares the loaded
 * domain with its database file first and looks at a folder's sources only when those agree; the
 * first mismatch ends it. Nothing here takes a lock or reloads a domain itself.
 */
#include "engine/domain_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/logging.h"
#include "compiler/driver/incremental_base.h"
#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "domain/record_names.h"

namespace zel {
namespace kavero {

namespace fs = std::filesystem;

// The result may point into an ancestor's map, so it must not be used to erase from this store's
// own map.
DomainStore::Map::iterator DomainStore::find(const std::string& key) {
  auto position = domains.find(key);
  if (position != domains.end()) return position;
  if (parent) {
    auto in_parent = parent->find(key);
    if (parent->found(in_parent)) return in_parent;
  }
  // A miss in the parent becomes this store's own end; the parent's end would pass for a hit in
  // found().
  return domains.end();
}

void add_domain(DomainCollection& collection, const std::string& name,
                const std::shared_ptr<DomainFacade>& domain, const std::set<std::string>& files) {
  std::size_t position = 0;
  for (const std::string& file : files) {
    if (position >= collection.size()) continue;
    // Entries before position already precede the insertion point, so the search for a further
    // file can start there.
    for (std::size_t i = position; i < collection.size(); ++i) {
      if (collection[i].second->get_sqlite_filename() == file) {
        if (i + 1 < collection.size()) position = std::max(position, i + 1);
        break;
      }
    }
  }
  collection.insert(collection.begin() + static_cast<std::ptrdiff_t>(position), {name, domain});
}

bool is_already_loaded(const std::string& name, const DomainCollection& collection) {
  return std::any_of(collection.begin(), collection.end(),
                     [&](const auto& entry) { return entry.first == name; });
}

namespace {

// The build id the database file holds now; empty when it holds none or
// cannot be read.
std::string build_id_on_file(const std::string& path) {
  try {
    const std::shared_ptr<sqlite3> db = afst::serialization::open_file_read(path);
    if (!db) return std::string();
    const afst::serialization::BinaryData id =
        afst::serialization::get_binary_data(db.get(), kBuildIdRecord);
    return std::string(id.second.begin(), id.second.end());
  } catch (const std::exception&) {
    // An unreadable file thus counts as holding no id, which differs from any non-empty loaded id
    // and leads to a reload.
    return std::string();
  }
}

}  // namespace

bool domains_need_to_be_recompiled(const DomainFacade& domain, const std::string& name) {
  const int64_t built = domain.build_time.load();
  if (built == -1) return true;
  const int64_t on_file = file_build_time(domain.get_sqlite_filename());
  if (on_file == -1) return true;
  wlog::log(wlog::kRuntimeId, wlog::kLevelTrace, [&](std::ostream& os) {
    os << "timestamp: name=" << name << " on_file_ts=" << on_file << " > in_cache_ts=" << built;
  });
  if (!domain.build_id.empty()) {
    // Another build wrote the file (or another build's file was copied over
    // it), whatever its time says.
    if (build_id_on_file(domain.get_sqlite_filename()) != domain.build_id) return true;
  } else if (on_file != built) {
    // Any difference counts, not only a newer file: with a build time of 100, file times of 90 and
    // 200 both reload.
    return true;
  }
  std::error_code error;
  // With the error argument a failed lookup does not throw but answers false, so the cached domain
  // is kept.
  if (!fs::is_directory(name, error)) return false;
  // A domain folder: the same question its compilation asks, by the bytes
  // of its sources.
  return !compiler::domain_folder_is_current(name, domain.get_sqlite_filename());
}

}  // namespace kavero
}  // namespace zel
