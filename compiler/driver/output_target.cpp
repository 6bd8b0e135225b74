#include "compiler/driver/output_target.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/shared_folder.h"
#include "compiler/driver/domain_database.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;
namespace ser = afst::serialization;

namespace {

std::string quoted(const fs::path& path) { return "[" + path.string() + "]"; }

// Whether the database has the record table; false for a file that is no
// database or cannot be read.
bool has_record_table(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='FILES'",
                         -1, &statement, nullptr) == SQLITE_OK) {
    found = sqlite3_step(statement) == SQLITE_ROW;
  }
  sqlite3_finalize(statement);
  return found;
}

// Whether the schema page (the file's first page) holds the statement
// that made the record table, read as bytes: a schema whose record of the
// table was damaged no longer names the table to the engine, but its text
// still tells whose file it was.
bool schema_page_declares_record_table(const fs::path& path) {
  static const char kStatement[] = "CREATE TABLE FILES(URI ";
  std::ifstream in(path, std::ios::binary);
  std::string page(65536, '\0');
  in.read(&page[0], static_cast<std::streamsize>(page.size()));
  page.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  if (page.size() > 17) {
    // The page size is the big-endian number at offset 16 (1 for 65536).
    const unsigned size = (static_cast<unsigned char>(page[16]) << 8) |
                          static_cast<unsigned char>(page[17]);
    const std::size_t page_size = size == 1 ? 65536 : size;
    if (page_size >= 512 && page_size < page.size()) page.resize(page_size);
  }
  return page.find(kStatement) != std::string::npos;
}

// How the file begins: with the whole header of a database file, with a
// part of it only (a database file cut within its first bytes), with a
// database header whose first bytes (the format's name) were changed, or
// with anything else.
enum class Start { kDatabase, kCutHeader, kChangedName, kOther };

// Whether the 100 bytes hold, after the format's 16-byte name, what a
// database header holds there: a page size (a power of two from 512 to
// 32768, or 1 for 65536) that divides the file's size, write and read
// versions 1 or 2, and the three payload fractions 64, 32 and 32, which
// every database file holds. Somebody's own file does not, by chance; a
// database file with a changed byte in its name still does.
bool rest_of_header(const unsigned char* header, std::uintmax_t file_size) {
  const unsigned page = (unsigned{header[16]} << 8) | header[17];
  const std::uintmax_t page_size = page == 1 ? 65536 : page;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) return false;
  if (file_size < page_size || file_size % page_size != 0) return false;
  const auto version = [](unsigned char v) { return v == 1 || v == 2; };
  return version(header[18]) && version(header[19]) && header[21] == 64 && header[22] == 32 &&
         header[23] == 32;
}

Start start_of(const fs::path& path) {
  static const char kHeader[] = "SQLite format 3";  // and its terminating zero
  constexpr std::size_t kNameSize = sizeof kHeader;
  unsigned char start[100] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(start), sizeof start);
  const std::streamsize got = in.gcount();
  const std::size_t compared = std::min(static_cast<std::size_t>(std::max<std::streamsize>(got, 0)),
                                        kNameSize);
  if (got > 0 && std::memcmp(start, kHeader, compared) == 0) {
    return compared == kNameSize ? Start::kDatabase : Start::kCutHeader;
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (got == static_cast<std::streamsize>(sizeof start) && !error && rest_of_header(start, size)) {
    return Start::kChangedName;
  }
  return Start::kOther;
}

// What a file of the pair is.
struct Examined {
  enum Kind {
    kMissing,  // not there, or empty: nothing to lose
    kRecords,  // a record table with the records of a build of this library
    kDamaged,  // a database file that cannot be read through
    kOther,    // anything else
  } kind = kMissing;
  bool version = false;  // "sdk_version" holds a version
  std::string build_id;  // "build_id", when it has one
};

// Examines a file of the pair that is there and is a regular file; `domain`
// for the domain file (else the twin). A file of the records of a build
// holds, besides the record table: the domain file its build id or its
// concept map (written by every build, also by those before build ids),
// the twin its build id or its file map.
Examined examine(const fs::path& path, bool domain) {
  Examined examined;
  std::error_code error;
  if (fs::file_size(path, error) == 0 && !error) return examined;
  examined.kind = Examined::kOther;
  const Start start = start_of(path);
  // A file that holds no more than the first bytes of a database header is
  // a database file cut short: damaged, like one cut later. So is a
  // database file whose format's name was changed.
  if (start == Start::kCutHeader || start == Start::kChangedName) {
    examined.kind = Examined::kDamaged;
  }
  if (start != Start::kDatabase) return examined;
  std::shared_ptr<sqlite3> db;
  try {
    db = ser::open_file_read(path);
  } catch (const std::exception&) {
    examined.kind = Examined::kDamaged;
    return examined;
  }
  if (db && has_record_table(db.get())) {
    examined.build_id = read_build_id(db.get());
    examined.version = !ser::get_binary_data(db.get(), kSdkVersionRecord).second.empty();
    const bool built =
        !examined.build_id.empty() ||
        ser::has_binary_data(db.get(), domain ? kavero::kConceptMapRecord : kavero::kFileMapRecord);
    if (built) {
      examined.kind = Examined::kRecords;
      return examined;
    }
  }
  // A database the engine cannot read through is damaged (cut short, say),
  // and so is one whose schema no longer names the record table its first
  // page declares; one it can read is somebody's own.
  if (!db || !passes_quick_check(db.get()) ||
      (!has_record_table(db.get()) && schema_page_declares_record_table(path))) {
    examined.kind = Examined::kDamaged;
  }
  return examined;
}

// What keeps the existing file from being replaced or removed by a build;
// empty when nothing does: it is missing or a regular file (links
// followed) and no source of the build.
std::string placement_refusal(const fs::path& path, const std::string& role,
                              const InputPool& sources) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::string();
  if (error) return "the " + role + " " + quoted(path) + " cannot be examined: " + error.message();
  for (const InputPool::Input& source : sources) {
    std::error_code ignored;
    if (fs::equivalent(path, source->get_id(), ignored)) {
      return "the " + role + " " + quoted(path) + " is a source of the build";
    }
  }
  if (!fs::is_regular_file(status)) return "the " + role + " " + quoted(path) + " is not a regular file";
  return std::string();
}

}  // namespace

std::string output_refusal(const fs::path& output, const InputPool& sources) {
  const fs::path twin = output.string() + kTwinSuffix;
  std::string reason = placement_refusal(output, "output", sources);
  if (reason.empty()) reason = placement_refusal(twin, "output's twin", sources);
  if (reason.empty()) {
    const bool has_output = fs::exists(output);
    const bool has_twin = fs::exists(twin);
    const Examined dom = has_output ? examine(output, true) : Examined();
    const Examined inc = has_twin ? examine(twin, false) : Examined();
    // Each half is the library's by its own records, or (damaged, or the
    // domain file without its version) by the other half, of one build.
    const bool dom_ours =
        dom.kind == Examined::kMissing ||
        (dom.kind == Examined::kRecords && (dom.version || (!dom.build_id.empty() &&
                                                             dom.build_id == inc.build_id))) ||
        (dom.kind == Examined::kDamaged && inc.kind == Examined::kRecords);
    const bool inc_ours = inc.kind == Examined::kMissing || inc.kind == Examined::kRecords ||
                          (inc.kind == Examined::kDamaged && dom.kind == Examined::kRecords);
    if (!dom_ours) {
      reason = "the output " + quoted(output) +
               " exists and is not a compiled domain (a database with the records of a build)";
    } else if (!inc_ours) {
      reason = "the output's twin " + quoted(twin) +
               " exists and is not the twin of a compiled domain (a database with the records "
               "of a build)";
    }
  }
  if (reason.empty()) return reason;
  return "Refusing to write the compiled domain: " + reason + "; nothing was written.";
}

namespace {

// What a build appends to the output's file name, at most: the twin's
// suffix, then the database engine's journal of the twin ("-journal").
constexpr std::size_t kLongestSideSuffix = 4 + 8;

// Why the output's file name leaves no room for the names a build makes
// from it (the twin and its journal, the lock file), or empty.
std::string name_length_fault(const fs::path& output) {
  const std::string name = output.filename().string();
  long limit = ::pathconf(fs::absolute(output).parent_path().c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  if (name.size() + kLongestSideSuffix <= static_cast<std::size_t>(limit)) return std::string();
  return "the output's file name is too long: it has " + std::to_string(name.size()) +
         " bytes, and a build names files after it with up to " +
         std::to_string(kLongestSideSuffix) + " bytes more (its twin's journal, \"" + name +
         "_inc-journal\"), while the file system allows " + std::to_string(limit) +
         " bytes in a name, so it may have at most " +
         std::to_string(static_cast<std::size_t>(limit) - kLongestSideSuffix);
}

}  // namespace

std::string name_length_refusal(const fs::path& output) {
  const std::string reason = name_length_fault(output);
  if (reason.empty()) return reason;
  return "Refusing to write the compiled domain [" + output.string() + "]: " + reason +
         "; nothing was written.";
}

std::string write_refusal(const fs::path& output, const InputPool& sources) {
  const fs::path lock = output.string() + ".lock";
  std::string reason;
  const std::pair<fs::path, const char*> written[] = {
      {output, "output"},
      {fs::path(output.string() + kTwinSuffix), "output's twin"},
      {lock, "output's lock file"}};
  for (const auto& [path, role] : written) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) continue;
    reason = std::string("the ") + role + " " + quoted(path) + " is a symbolic link (to " +
             quoted(fs::read_symlink(path, error)) +
             "): a build writes no file through a link, nor replaces one";
    break;
  }
  if (reason.empty()) reason = placement_refusal(lock, "output's lock file", sources);
  if (reason.empty()) return reason;
  return "Refusing to write the compiled domain: " + reason + "; nothing was written.";
}

std::string foreign_pair(const fs::path& output) {
  for (const fs::path& path : {output, fs::path(output.string() + kTwinSuffix)}) {
    // Judged where the name leads too: an up-to-date domain behind a link
    // of the owner's is read.
    const std::string foreign = others_content(path.string(), Writers::kGroupOrAnyone, "rules");
    if (foreign.empty()) continue;
    return "the file " + quoted(path) + " " + foreign +
           ", so it is neither taken as up to date nor built on nor run";
  }
  return std::string();
}

std::string foreign_owner(const fs::path& output, uid_t uid) {
  if (uid == 0) return std::string();
  const fs::path folder = fs::absolute(output).parent_path();
  struct stat folder_status;
  if (::stat(folder.c_str(), &folder_status) != 0) return std::string();
  if ((folder_status.st_mode & S_ISVTX) == 0 || folder_status.st_uid == uid) return std::string();
  for (const fs::path& path : {output, fs::path(output.string() + kTwinSuffix)}) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || status.st_uid == uid) continue;
    return "the file " + quoted(path) + " belongs to another user (uid " +
           std::to_string(status.st_uid) + ") in a sticky folder " + quoted(folder) +
           ", where only a file's owner may replace it, so the domain cannot be written there";
  }
  return std::string();
}

}  // namespace compiler
}  // namespace zel
