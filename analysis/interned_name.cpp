#include "analysis/interned_name.h"

#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zel {
namespace kavero {

namespace {

// Every name kept so far. The set's nodes never move, so the pointers
// handed out stay valid while names are added.
struct NameTable {
  std::mutex mutex;
  std::unordered_set<std::string> names;
};

NameTable& name_table() {
  // Never destroyed: the names outlive every token and reading.
  static NameTable* table = new NameTable();
  return *table;
}

}  // namespace

const std::string* intern_name(const std::string& name) {
  // Each thread remembers the names it has met, so that the shared table
  // and its lock are asked once per name and thread.
  thread_local std::unordered_map<std::string_view, const std::string*> seen;
  if (auto found = seen.find(name); found != seen.end()) return found->second;
  NameTable& table = name_table();
  const std::string* kept;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    kept = &*table.names.insert(name).first;
  }
  seen.emplace(*kept, kept);
  return kept;
}

}  // namespace kavero
}  // namespace zel
