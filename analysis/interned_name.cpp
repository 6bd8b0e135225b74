#include "analysis/interned_name.h"

#include <mutex>
#include <ostream>
#include <string_view>
#include <unordered_map>

namespace zel {
namespace kavero {

namespace {

// Every name kept so far, each with the number 0. The map's nodes never
// move, so the pointers handed out stay valid while names are added.
struct NameTable {
  std::mutex mutex;
  std::unordered_map<std::string, uint32_t> names;
};

NameTable& name_table() {
  // Never destroyed: the names outlive every token and reading.
  static NameTable* table = new NameTable();
  return *table;
}

}  // namespace

const std::pair<const std::string, uint32_t>* intern_name_entry(const std::string& name) {
  using Entry = std::pair<const std::string, uint32_t>;
  // Each thread remembers the names it has met, so that the shared table
  // and its lock are asked once per name and thread.
  thread_local std::unordered_map<std::string_view, const Entry*> seen;
  if (auto found = seen.find(name); found != seen.end()) return found->second;
  NameTable& table = name_table();
  const Entry* kept;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    kept = &*table.names.emplace(name, 0).first;
  }
  seen.emplace(kept->first, kept);
  return kept;
}

const std::string* intern_name(const std::string& name) {
  return &intern_name_entry(name)->first;
}

std::ostream& operator<<(std::ostream& out, const InternedName& name) {
  return out << name.str();
}

}  // namespace kavero
}  // namespace zel
