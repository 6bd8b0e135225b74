#include "compiler/backend/source_captures.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace zel {
namespace compiler {

const char* const kSourceCapturesRecord = "uniq_source_captures";

std::optional<std::map<std::string, std::set<std::string>>> load_source_captures(sqlite3* twin) {
  return SourceSets<std::string>::load(twin, kSourceCapturesRecord);
}

SourceCaptures::SourceCaptures(sqlite3* twin) : names_(twin, kSourceCapturesRecord) {}

void SourceCaptures::finish(sqlite3* twin, const std::set<std::string>& sources,
                            Id2Info& captures) {
  // What a source makes is not known: the names stay, and the next build
  // is a full one.
  const std::optional<std::set<std::string>> made = names_.finish(twin, sources);
  if (!made) return;

  std::vector<std::pair<std::uint64_t, std::string>> kept;
  for (const auto& [name, info] : captures) {
    if (made->count(name) != 0) kept.emplace_back(info.id, name);
  }
  if (kept.size() == captures.size()) return;
  std::sort(kept.begin(), kept.end());
  captures.clear();
  std::uint64_t id = 0;
  for (const auto& entry : kept) captures.emplace(entry.second, IdInfo{++id});
}

}  // namespace compiler
}  // namespace zel
