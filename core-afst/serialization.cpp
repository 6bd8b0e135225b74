#include "core-afst/serialization.h"

#include <cstdio>
#include <limits>
#include <string_view>

#include "base/file_url.h"
#include "base/logging.h"
#include "core-afst/transducer_file.h"

namespace zel {
namespace afst {
namespace serialization {

FileFormatException::~FileFormatException() = default;

namespace {

// The statement texts are part of the file format's description; keep them
// byte for byte.
constexpr const char* kTableStatement =
    "CREATE TABLE IF NOT EXISTS FILES(URI            TEXT PRIMARY KEY,"
    "ATTRIBUTES     TEXT,"
    "DATA           BLOB);";
constexpr const char* kIndexStatement = "CREATE UNIQUE INDEX IF NOT EXISTS files_idx ON FILES(URI);";

constexpr int kSharedFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                             SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_WAL;
constexpr int kSharedReadFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_WAL;

// Serialised mode, whatever the engine's default: one connection may serve
// several threads.
constexpr int kFileFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
// Reading opens the file by a URI that says it does not change while it is
// open ("immutable"): the engine then reads the file and nothing else. It
// neither looks for nor opens a journal or write-ahead log beside it, nor
// makes a shared-memory file there, so files that anyone may place at those
// names in a shared folder cannot change what is read, nor make a reader
// wait. Compiled files are replaced by a rename, never written in place, so
// a reader's open file stays what it was.
constexpr int kFileReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

// Pattern matches: LIKE with "\" as escape, and GLOB over the same pattern
// so that letters match case and all (LIKE folds ASCII case).
constexpr const char* kPatternCondition = "URI LIKE ?1 ESCAPE '\\' AND URI GLOB ?2";

// A record by its name ?1: the index finds the row, and the row itself
// (read from the table by its row id, not from the index) must bear the
// name. An index entry that leads to another row, by a changed byte, gives
// a row whose URI is not the name asked for; readers compare the two and
// take such a row for no record. The index is not trusted for the name
// because the engine reads an indexed column from the index when it can.
constexpr const char* kRowByName = "WHERE rowid = (SELECT rowid FROM FILES WHERE URI = ?1)";

// The URI of a file read as immutable: its file URL (file_url.h), so that
// no "?", "#" or "%" of the name is taken for a part of the URI.
std::string immutable_uri(const char* path) { return file_url(path) + "?immutable=1"; }

enum class Reading { kShared, kImmutable };

std::shared_ptr<sqlite3> open_with(const char* path, int flags,
                                   Reading reading = Reading::kShared) {
  if (!zel_sqlite3_initialize()) throw FileFormatException("Cannot initialize fileformat engine.");
  sqlite3* db = nullptr;
  const int rc = reading == Reading::kImmutable
                     ? sqlite3_open_v2(immutable_uri(path).c_str(), &db, flags | SQLITE_OPEN_URI,
                                       nullptr)
                     : sqlite3_open_v2(path, &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = "Can't open database ";
    text += path;
    text += ":";
    text += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    text += "\n";
    close_file(db);
    throw FileFormatException(text);
  }
  return std::shared_ptr<sqlite3>(db, close_file);
}

// A prepared statement, finalised when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* text) {
    if (sqlite3_prepare_v2(db, text, -1, &statement_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

  // Binds a text that outlives the statement's use.
  bool bind(int index, const std::string& text) {
    return sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC,
                               SQLITE_UTF8) == SQLITE_OK;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Holds the connection's own mutex across prepare, step and error message, so
// that a message read after a failure is this statement's, also when other
// threads use the connection. The mutex is recursive, and null for a
// connection opened without one.
class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

// The GLOB pattern that matches what the LIKE pattern (escape "\") matches,
// letters compared exactly.
std::string like_to_glob(const std::string& pattern) {
  std::string glob;
  glob.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      c = pattern[++i];
    } else if (c == '%') {
      glob += '*';
      continue;
    } else if (c == '_') {
      glob += '?';
      continue;
    }
    switch (c) {
      case '*':
        glob += "[*]";
        break;
      case '?':
        glob += "[?]";
        break;
      case '[':
        glob += "[[]";
        break;
      default:
        glob += c;
    }
  }
  return glob;
}

// Runs a statement that returns no rows; true when it completed.
bool run(Statement& statement) { return statement.ok() && sqlite3_step(statement.get()) == SQLITE_DONE; }

std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return std::string();
  return std::string(text, sqlite3_column_bytes(statement, column));
}

// Whether the row the statement stands on bears the name in its first
// column (a URI that is NULL bears none).
bool bears_name(sqlite3_stmt* statement, const std::string& name) {
  return sqlite3_column_type(statement, 0) != SQLITE_NULL && column_text(statement, 0) == name;
}

}  // namespace

bool zel_sqlite3_initialize() { return sqlite3_initialize() == SQLITE_OK && sqlite3_threadsafe() != 0; }

std::shared_ptr<sqlite3> open_file(const char* path) { return open_with(path, kFileFlags); }
std::shared_ptr<sqlite3> open_file(const std::string& path) { return open_file(path.c_str()); }
std::shared_ptr<sqlite3> open_file(const std::filesystem::path& path) {
  return open_file(path.string());
}

std::shared_ptr<sqlite3> open_file_read(const char* path) {
  return open_with(path, kFileReadFlags, Reading::kImmutable);
}
std::shared_ptr<sqlite3> open_file_read(const std::string& path) {
  return open_file_read(path.c_str());
}
std::shared_ptr<sqlite3> open_file_read(const std::filesystem::path& path) {
  return open_file_read(path.string());
}

std::shared_ptr<sqlite3> open_shared_db(const char* path, int flags) { return open_with(path, flags); }
std::shared_ptr<sqlite3> open_shared_db(const char* path) { return open_with(path, kSharedFlags); }
std::shared_ptr<sqlite3> open_shared_db(const std::string& path) {
  return open_shared_db(path.c_str());
}
std::shared_ptr<sqlite3> open_shared_db_read(const char* path) {
  return open_with(path, kSharedReadFlags);
}
std::shared_ptr<sqlite3> open_shared_db_read(const std::string& path) {
  return open_shared_db_read(path.c_str());
}

void close_file(sqlite3* db) {
  if (db != nullptr) sqlite3_close(db);
}

int callback(void*, int columns, char** values, char** names) {
  wlog::log(wlog::kCompilerId, wlog::kLevelDebug, [&](std::ostream& os) {
    for (int i = 0; i < columns; ++i) {
      os << names[i] << " = " << (values[i] != nullptr ? values[i] : "NULL") << "\n";
    }
  });
  return 0;
}

namespace {

// Runs statement text (with callback); true when every statement ran. The
// engine's message of a failure goes to `error` unless it holds one
// already.
bool exec_keeping_error(sqlite3* db, const std::string& statement, std::string* error) {
  if (db == nullptr) {
    if (error != nullptr && error->empty()) *error = "no database";
    return false;
  }
  char* text = nullptr;
  const int rc = sqlite3_exec(db, statement.c_str(), callback, nullptr, &text);
  if (rc != SQLITE_OK && error != nullptr && error->empty()) {
    *error = text != nullptr ? text : sqlite3_errstr(rc);
  }
  sqlite3_free(text);
  return rc == SQLITE_OK;
}

}  // namespace

bool sql_exec(sqlite3* db, std::string statement) {
  return exec_keeping_error(db, statement, nullptr);
}

bool create_table(sqlite3* db, std::string, std::string table_statement,
                  std::string index_statement, std::string* error) {
  const bool table = exec_keeping_error(db, table_statement, error);
  if (index_statement.empty()) return table;
  const bool index = exec_keeping_error(db, index_statement, error);
  return table && index;
}

bool create_cbf_table(sqlite3* db, std::string* error) {
  return create_table(db, "FILES", kTableStatement, kIndexStatement, error);
}

bool has_table(sqlite3* db, const std::string& name) {
  if (db == nullptr) return false;
  Statement statement(db, "SELECT name FROM sqlite_master WHERE name = ?1");
  return statement.ok() && statement.bind(1, name) && sqlite3_step(statement.get()) == SQLITE_ROW;
}

std::string like_escape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool has_binary_data(sqlite3* db, const std::string& name) {
  if (db == nullptr) return false;
  Statement statement(db, (std::string("SELECT URI FROM FILES ") + kRowByName).c_str());
  return statement.ok() && statement.bind(1, name) &&
         sqlite3_step(statement.get()) == SQLITE_ROW && bears_name(statement.get(), name);
}

void store_binary_data(sqlite3* db, const std::string& uri, const std::string& attributes,
                       const char* data, uint64_t size) {
  if (db == nullptr) throw std::runtime_error("database not loaded");
  ConnectionLock lock(db);
  Statement statement(db, "INSERT OR REPLACE INTO FILES ( URI,ATTRIBUTES,DATA) VALUES( ?1, ?2 , ?3 )");
  if (!statement.ok()) throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db));
  // A null pointer would store NULL; an empty record holds zero bytes.
  static const char kNoBytes = 0;
  if (!statement.bind(1, uri) || !statement.bind(2, attributes) ||
      sqlite3_bind_blob64(statement.get(), 3, data != nullptr ? data : &kNoBytes, size,
                          SQLITE_STATIC) != SQLITE_OK) {
    throw std::runtime_error(std::string("bind failed: ") + sqlite3_errmsg(db));
  }
  if (sqlite3_step(statement.get()) != SQLITE_DONE) {
    throw std::runtime_error(std::string("execution failed: ") + sqlite3_errmsg(db));
  }
}

bool delete_binary_data(sqlite3* db, const std::string& name) {
  if (db == nullptr) return false;
  Statement statement(db, "DELETE FROM FILES WHERE URI = ?1");
  return statement.ok() && statement.bind(1, name) && run(statement);
}

bool delete_binary_data_like(sqlite3* db, const std::string& pattern) {
  if (db == nullptr) return false;
  Statement statement(db, (std::string("DELETE FROM FILES WHERE ") + kPatternCondition).c_str());
  const std::string glob = like_to_glob(pattern);
  return statement.ok() && statement.bind(1, pattern) && statement.bind(2, glob) && run(statement);
}

namespace {

constexpr const char* kRecordByName = "SELECT URI,ATTRIBUTES,DATA FROM FILES ";

// The record `name` through a prepared lookup (kRecordByName + kRowByName),
// which is reset afterwards; empty when there is none.
BinaryData read_record(sqlite3_stmt* statement, const std::string& name) {
  BinaryData record;
  if (statement == nullptr) return record;
  if (sqlite3_bind_text64(statement, 1, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8) ==
          SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW && bears_name(statement, name)) {
    record.first = column_text(statement, 1);
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 2));
    if (data != nullptr) record.second.assign(data, data + sqlite3_column_bytes(statement, 2));
  }
  sqlite3_reset(statement);
  // The name is bound without a copy: it must not stay bound past this call.
  sqlite3_clear_bindings(statement);
  return record;
}

// The transducer of a record's data; null for none or for bytes that are
// no sound transducer.
std::shared_ptr<Transducer> transducer_of(const std::vector<char>& data) {
  if (data.empty()) return nullptr;
  // Checked as it is read (transducer_file.h): damaged bytes give no
  // transducer rather than one whose counts and indexes are not its own.
  // Records may hold transducers over plain ids, without symbol tables.
  TransducerRules rules;
  rules.symbol_tables = false;
  rules.utf8_symbols = false;
  rules.labels_in_tables = false;
  std::string fault;
  return read_transducer(std::string_view(data.data(), data.size()), &fault, rules);
}

}  // namespace

BinaryData get_binary_data(sqlite3* db, const std::string& name) {
  if (db == nullptr) return BinaryData();
  Statement statement(db, (std::string(kRecordByName) + kRowByName).c_str());
  return read_record(statement.get(), name);
}

bool foreach_rule(std::shared_ptr<sqlite3> db, RecordFunction function, std::string pattern) {
  if (!db) return false;
  // The walk reads the table itself, as the record digests do, not the
  // index: an index entry with a changed name would hand on a name whose
  // row holds another record.
  Statement statement(db.get(), (std::string("SELECT URI,ATTRIBUTES FROM FILES NOT INDEXED WHERE ") +
                                 kPatternCondition + " ORDER BY URI")
                                    .c_str());
  const std::string glob = like_to_glob(pattern);
  if (!statement.ok() || !statement.bind(1, pattern) || !statement.bind(2, glob)) return false;
  for (;;) {
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) return false;
    if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL) continue;
    function(std::make_tuple(column_text(statement.get(), 0), column_text(statement.get(), 1)));
  }
}

void store_fsm(std::shared_ptr<Builder> builder, std::shared_ptr<sqlite3> db,
               const std::string& uri, const std::string& attributes) {
  if (!builder) throw std::invalid_argument("no builder to store");
  std::ostringstream out;
  builder->write(out);
  const std::string bytes = out.str();
  store_binary_data(db.get(), uri, attributes, bytes.data(), bytes.size());
}

void store_fsm(std::shared_ptr<Builder> builder, std::shared_ptr<sqlite3> db,
               const std::string& uri, const AttributeList& attributes) {
  std::ostringstream text;
  text << attributes;
  store_fsm(std::move(builder), std::move(db), uri, text.str());
}

void store_fsm(const Transducer& transducer, std::shared_ptr<sqlite3> db, const std::string& uri,
               const std::string& attributes) {
  std::ostringstream out;
  if (!transducer.Write(out, fst::FstWriteOptions("<unspecifed>"))) {
    throw std::runtime_error("Could not save to stream.");
  }
  const std::string bytes = out.str();
  store_binary_data(db.get(), uri, attributes, bytes.data(), bytes.size());
}

std::shared_ptr<Transducer> get_fsm(std::shared_ptr<sqlite3> db, const std::string& name) {
  return get_fsm_attr(std::move(db), name).second;
}

std::pair<std::string, std::shared_ptr<Transducer>> get_fsm_attr(std::shared_ptr<sqlite3> db,
                                                                 const std::string& name) {
  BinaryData record = get_binary_data(db.get(), name);
  return {std::move(record.first), transducer_of(record.second)};
}

RecordReader::RecordReader(std::shared_ptr<sqlite3> db) : db_(std::move(db)) {
  if (!db_) return;
  const std::string text = std::string(kRecordByName) + kRowByName;
  if (sqlite3_prepare_v2(db_.get(), text.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

// Before the connection may close.
RecordReader::~RecordReader() { sqlite3_finalize(statement_); }

bool RecordReader::has(const std::string& name) const { return has_binary_data(db_.get(), name); }

BinaryData RecordReader::get(const std::string& name) const { return read_record(statement_, name); }

std::shared_ptr<Transducer> RecordReader::get_fsm(const std::string& name) const {
  return transducer_of(get(name).second);
}

std::pair<std::string, std::shared_ptr<Transducer>> RecordReader::get_fsm_attr(
    const std::string& name) const {
  BinaryData record = get(name);
  return {std::move(record.first), transducer_of(record.second)};
}

}  // namespace serialization
}  // namespace afst
}  // namespace zel
