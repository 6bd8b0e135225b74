#include "compiler/driver/domain_database.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "base/fatal_exception.h"
#include "base/file.h"
#include "base/logging.h"
#include "compiler/driver/uniq_name.h"
#include "compiler/parser/compiler_blackboard.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace compiler {

namespace ser = afst::serialization;

const char* const kTwinSuffix = "_inc";
const char* const kSdkVersionRecord = "sdk_version";
const char* const kSdkVersion = "3.1.1";
// 2: rules carry their place ("order="), the domain file the order of its
// sources ("source_order"), and every nearest gap of a rule its own number.
// 3: the twin keeps the warnings of every source ("source_warnings").
const char* const kFormatVersionRecord = "format_version";
const char* const kFormatVersion = "3";
const char* const kBusyRecord = "_BUSY_";
const char* const kBusyData = "{}";

namespace {

void trace(const char* label, const std::string& value) {
  wlog::log(wlog::kCompilerId, wlog::kLevelTrace,
            [&](std::ostream& os) { os << label << value; });
}

// Any file type but "none" and "not found"; errors of the file system
// (other than a missing file) pass out.
bool file_exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

// Whether a full build has to delete the file: anything but an empty
// regular file (which the file guards make new for the build).
bool holds_anything(const std::filesystem::path& path) {
  if (!file_exists(path)) return false;
  return !std::filesystem::is_regular_file(path) || std::filesystem::file_size(path) != 0;
}

// A file of the pair that is not there is made new (base/file.h) before
// the database engine opens it, which would create it through a link that
// leads nowhere.
void make_when_missing(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
    return;
  }
  ::close(file::create_new(path));
}

// Creates the record table and its index; raises zel::FatalException
// saying what failed, with the database's message, when it cannot (a
// journal whose name is too long for the file system, a full disk, a
// file that is no database): every record stored later would fail
// without saying why.
void make_record_table(const std::shared_ptr<sqlite3>& db, const std::string& path) {
  std::string error;
  if (ser::create_cbf_table(db.get(), &error)) return;
  std::ostringstream message;
  message << "Can not create the record table of database " << path << ": " << error;
  throw FatalException(message);
}

[[noreturn]] void cannot_create(const std::string& path) {
  std::ostringstream message;
  message << "Can not create database: " << path;
  throw FatalException(message);
}

}  // namespace

DomainDatabase::DomainDatabase(Blackboard& blackboard, const std::string& path,
                               const int64_t& timestamp, bool full_build)
    : path_(path),
      timestamp_(timestamp),
      full_build_(full_build),
      source_keys_(blackboard.output_file.empty() ? path : blackboard.output_file) {
  trace("domain_timestamp :", std::to_string(timestamp_));
  if (!ser::zel_sqlite3_initialize()) {
    std::ostringstream message;
    message << "Can not create database: " << path_ << ": the database engine cannot be initialized";
    throw FatalException(message);
  }
  trace("DB :", path_);
  const std::string twin = path_ + kTwinSuffix;
  trace("DBINC :", twin);

  // A twin without its domain file belongs to a domain that is gone: its
  // lexicon hashes and file map must not be read.
  if (!file_exists(path_) && file_exists(twin)) std::filesystem::remove(twin);
  if (full_build) {
    if (holds_anything(path_)) std::filesystem::remove(path_);
    if (holds_anything(twin)) std::filesystem::remove(twin);
  }

  db_ = open_result_db(path_);
  create_lexicon_tables(db_);
  db_inc_ = open_result_db(twin);
  create_lexicon_tables(db_inc_);
  ser::store_binary_data(db_.get(), kBusyRecord, std::string(), kBusyData,
                         std::char_traits<char>::length(kBusyData));
  build_id_ = generate_uniq_name("", "");
  for (sqlite3* db : {db_.get(), db_inc_.get()}) {
    ser::store_binary_data(db, kavero::kBuildIdRecord, std::string(), build_id_.data(),
                           build_id_.size());
    ser::store_binary_data(db, kFormatVersionRecord, std::string(), kFormatVersion,
                           std::char_traits<char>::length(kFormatVersion));
  }
  ser::store_binary_data(db_inc_.get(), kSourceKeysRecord, std::string(), kSourceKeysInFolder,
                         std::char_traits<char>::length(kSourceKeysInFolder));
}

DomainDatabase::~DomainDatabase() {
  // A marker left makes the next compilation build the pair anew; said,
  // since nothing can be raised here.
  if (db_ && !ser::delete_binary_data(db_.get(), kBusyRecord)) {
    const std::string error = sqlite3_errmsg(db_.get());
    wlog::log(wlog::kCompilerId, wlog::kLevelError, [&](std::ostream& os) {
      os << "Cannot remove the busy marker from " << path_ << ": " << error;
    });
  }
  db_inc_.reset();
  db_.reset();
}

void DomainDatabase::create_lexicon_tables(const std::shared_ptr<sqlite3>& db) {
  const char* file = sqlite3_db_filename(db.get(), "main");
  make_record_table(db, file != nullptr ? file : "");
  const std::string data = kSdkVersion;
  ser::store_binary_data(db_.get(), kSdkVersionRecord, std::string(), data.data(), data.size());
}

std::shared_ptr<sqlite3> open_result_db(std::string path) {
  std::shared_ptr<sqlite3> db;
  try {
    make_when_missing(path);
    db = ser::open_file(path);
  } catch (const std::system_error&) {
    cannot_create(path);
  } catch (const ser::FileFormatException&) {
    cannot_create(path);
  }
  make_record_table(db, path);
  return db;
}

bool create_cbf_tables(const std::shared_ptr<sqlite3>& db) {
  return ser::create_cbf_table(db.get());
}

std::string read_build_id(sqlite3* db) {
  try {
    const ser::BinaryData record = ser::get_binary_data(db, kavero::kBuildIdRecord);
    return std::string(record.second.begin(), record.second.end());
  } catch (const std::exception&) {
    return std::string();
  }
}

bool passes_quick_check(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return false;
  }
  bool ok = false;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    ok = text != nullptr && std::string(reinterpret_cast<const char*>(text)) == "ok";
  }
  sqlite3_finalize(statement);
  return ok;
}

std::string make_lexicon_table_name(const std::string& name) { return "entities_" + name; }

}  // namespace compiler
}  // namespace zel
