// What a compiled domain depends on beyond its sources: the compile
// options that change what is built or what the checks refuse, and the
// language the checks analyse with.
//
// A build records them in the twin (record "compile_conditions"):
//   {"strict":false,"disable_plugin_calls":false,"raw_lexicon_entries":false,
//    "language":{"name":"english","config":"/data/morvik/english.language",
//                "files":{"/data/morvik/english.abbrev":
//                           {"size":197,"digest":"<64 hexadecimal digits>"},...}}}
// ("language" is null when the compilation named none). "files" holds the
// configuration and every file it names, found as the language loader finds
// them (as written, else in the configuration's folder, else in the
// engine's resource folders), with a list's ".user" file, each by the size
// and SHA-256 digest (base/sha256.h, read as a source is,
// source_snapshot.h) of its bytes, null for one that cannot be read: the
// tokenizer, abbreviation and lexicon files decide which lexicon entries
// can match (warning 0x4000) and what their stems are. No file time
// decides: a file edited with its size and time kept (cp -p, tar -x,
// touch -r) is a change, a file touched but not edited is none. The
// compilation loads its language anyway, which reads every byte of these
// files; digesting them again costs under a millisecond a megabyte with
// the processor's SHA instructions (about as much as the load of the test
// language's 99 KB without them), so no file status stands in for a
// digest.
//
// The digests must be of the bytes the language was loaded from. A file
// whose status changed since shortly before the language began to be
// opened (kSettledAfterNs, source_snapshot.h: the status-change time,
// which no program can set back, moves with every write) may have been
// read before its change or after it: then the language is opened again,
// after the digests, so that a change after them is seen by the next
// compilation.
//
// A compilation under other conditions than the recorded ones (or over a
// twin that records none, or records its language files in another form,
// as those of earlier versions) is a full build: the domain that is up to
// date, and the sources an incremental build keeps, were checked and built
// under the recorded ones. Options that only filter the report
// ("ignore_codes") are not conditions.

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

// The conditions of the Blackboard's compilation, as described above, also
// kept as the Blackboard's `conditions` (the text a build records). Opens
// the language again when a language file changed lately (a failure to
// open it leaves the function).
nlohmann::json compile_conditions(Blackboard& blackboard);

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
