// What a compiled domain depends on beyond its sources: the compile
// options that change what is built or what the checks refuse, and the
// language the checks analyse with.
//
// A build records them in the twin (record "compile_conditions"):
//   {"strict":false,"disable_plugin_calls":false,"raw_lexicon_entries":false,
//    "language":{"name":"english","config":"/data/morvik/english.language",
//                "files":{"/data/morvik/english.abbrev":"197:1765881240000000000",...}}}
// ("language" is null when the compilation named none). "files" holds the
// configuration and every file it names, found as the language loader finds
// them (as written, else in the configuration's folder, else in the
// "morvik" folders), with a list's ".user" file, each by its size and
// modification time in nanoseconds: the tokenizer, abbreviation and lexicon
// files decide which lexicon entries can match (warning 0x4000) and what
// their stems are. Reading every byte of a language at every compilation
// would cost more than the compilation of a domain that is up to date.
//
// A compilation under other conditions than the recorded ones (or over a
// twin that records none, as those of earlier versions) is a full build:
// the domain that is up to date, and the sources an incremental build
// keeps, were checked and built under the recorded ones. Options that only
// filter the report ("ignore_codes") are not conditions.

#ifndef KAVERO_COMPILER_DRIVER_COMPILE_CONDITIONS_H_
#define KAVERO_COMPILER_DRIVER_COMPILE_CONDITIONS_H_

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace zel {
namespace compiler {

class Blackboard;

extern const char* const kCompileConditionsRecord;

// The conditions of the Blackboard's compilation, as described above.
nlohmann::json compile_conditions(const Blackboard& blackboard);

// Writes (replaces) the record in the twin.
void store_compile_conditions(sqlite3* twin, const nlohmann::json& conditions);

// Why the domain whose twin is `twin` was built under other conditions
// than `conditions` ("the domain was built with \"strict\" false, ..."), or
// whose twin records none; empty when they are the same. Opens the twin
// read-only.
std::string conditions_change(const std::filesystem::path& twin, const nlohmann::json& conditions);

// The language the build of the twin `twin` analysed with: the name (or
// ".language" file) its compilation was given, and the configuration file
// that named. Empty texts when the twin records no language or cannot be
// read. Opens the twin read-only.
struct RecordedLanguage {
  std::string name;
  std::string config;
};
RecordedLanguage recorded_language(const std::filesystem::path& twin);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_COMPILE_CONDITIONS_H_
