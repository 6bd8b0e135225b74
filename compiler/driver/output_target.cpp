#include "compiler/driver/output_target.h"

#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <system_error>

#include <sqlite3.h>

#include "compiler/driver/domain_database.h"
#include "core-afst/serialization.h"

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

// Whether the file begins with the header of a database file.
bool is_database_file(const fs::path& path) {
  static const char kHeader[] = "SQLite format 3";  // and its terminating zero
  char start[sizeof kHeader] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(start, sizeof start);
  return in.gcount() == static_cast<std::streamsize>(sizeof start) &&
         std::memcmp(start, kHeader, sizeof kHeader) == 0;
}

// What keeps the existing file from being replaced by a build; empty when
// nothing does. `domain`: the output itself (else its twin).
std::string file_refusal(const fs::path& path, const char* role, bool domain,
                         const InputPool& sources) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::string();
  if (error) return std::string("the ") + role + " " + quoted(path) + " cannot be examined: " + error.message();
  for (const InputPool::Input& source : sources) {
    std::error_code ignored;
    if (fs::equivalent(path, source->get_id(), ignored)) {
      return std::string("the ") + role + " " + quoted(path) + " is a source of the build";
    }
  }
  if (!fs::is_regular_file(status)) {
    return std::string("the ") + role + " " + quoted(path) + " is not a regular file";
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size == 0) return std::string();

  bool ours = false;
  if (domain) {
    std::shared_ptr<sqlite3> db;
    try {
      db = ser::open_file_read(path);
      ours = db && has_record_table(db.get()) &&
             !ser::get_binary_data(db.get(), kSdkVersionRecord).second.empty();
    } catch (const std::exception&) {
      ours = false;
    }
    // A domain file damaged (cut short, its version lost) beside its twin
    // is still one of ours, and a build repairs it.
    if (!ours) ours = is_database_file(path) && is_database_file(path.string() + kTwinSuffix);
  } else {
    // A twin is only read by builds, which rebuild a damaged one fully:
    // any database file (it may be cut short) is taken for one.
    ours = is_database_file(path);
  }
  if (ours) return std::string();
  return std::string("the ") + role + " " + quoted(path) + " exists and is not " +
         (domain ? "a compiled domain (a database with its version record)"
                 : "the twin of a compiled domain");
}

}  // namespace

std::string output_refusal(const fs::path& output, const InputPool& sources) {
  std::string reason = file_refusal(output, "output", true, sources);
  if (reason.empty()) {
    reason = file_refusal(fs::path(output.string() + kTwinSuffix), "output's twin", false, sources);
  }
  if (reason.empty()) return reason;
  return "Refusing to write the compiled domain: " + reason + "; nothing was written.";
}

}  // namespace compiler
}  // namespace zel
