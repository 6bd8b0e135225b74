// How a compiled domain's twin names the sources it was compiled from.
//
// Domains are shipped by copying or moving their folder (into an image, a
// package, a shared mount), so the twin names a source that lies in the
// folder of the domain file by its path inside that folder ("a.kav",
// "rules/b.kav"): a copied, moved or bind-mounted folder whose sources are
// unchanged is still what its sources say. A source elsewhere is named by
// its canonical absolute path. The two kinds never meet: an absolute name
// begins with "/", a name inside the folder never does.
//
// Every record of the twin that names sources uses these names: the
// source states (source_snapshot.h), the lexicon hashes
// (lexicon_change_detector.h), the file map and the on-statement settings
// of each source (result_store.h). The twin says so with its record
// "source_keys"; a twin without it (written by an earlier version, which
// named every source by its absolute path) is no base for an incremental
// build.

#ifndef KAVERO_COMPILER_DRIVER_SOURCE_KEYS_H_
#define KAVERO_COMPILER_DRIVER_SOURCE_KEYS_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zel {
namespace compiler {

// The twin's record that says how it names sources, and its data.
extern const char* const kSourceKeysRecord;
extern const char* const kSourceKeysInFolder;

class SourceKeys {
 public:
  // Every source named by its absolute path.
  SourceKeys() = default;
  // Sources in the folder of the domain file `dom` named by their path
  // inside it. The folder is taken in its canonical form (links followed);
  // a relative `dom` is taken from the working folder.
  explicit SourceKeys(const std::filesystem::path& dom);

  // The name of the source whose canonical path is `path`.
  std::string key(const std::string& path) const;
  // The absolute path of the source the twin names `key`.
  std::string path(const std::string& key) const;
  // The folder whose sources are named by their paths inside it: canonical,
  // ending in "/"; empty when there is none.
  const std::string& folder() const { return folder_; }

 private:
  // Canonical, ending in "/"; empty when there is no folder.
  std::string folder_;
};

// The file map of the twin of the domain file `dom` (its name with "_inc"
// appended): source key and debug id to the absolute path of the source. Nothing when there is no such twin; an empty map when it
// holds no readable map. Opens the twin read-only.
std::optional<std::map<std::string, std::string>> source_file_names(const std::string& dom);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_SOURCE_KEYS_H_
