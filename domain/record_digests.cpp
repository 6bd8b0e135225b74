#include "domain/record_digests.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/text_excerpt.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace kavero {

namespace ser = afst::serialization;

const char* const kRecordDigestsRecord = "record_digests";

namespace {

constexpr char kMagic[] = "KDG1";
constexpr std::size_t kMagicSize = 4;
constexpr char kBusyRecord[] = "_BUSY_";
constexpr char kVersionRecord[] = "sdk_version";

uint64_t load64(const char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}

uint32_t load32(const char* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}

void put64(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool covered(const std::string& name) {
  return name != kBusyRecord && name != kRecordDigestsRecord;
}

std::string quoted_name(const std::string& name) {
  return "\"" + excerpt(name, 120) + "\"";
}

// The name and the digest of every record the digests cover, in
// ascending byte order of name; false when the walk stopped on an error of
// the database. A record's digest covers its attribute text, then its
// data. One statement reads every record: a statement for each record
// cost more than the digests, and made a check of 20,000 records take
// half a second. `unreadable` receives what makes a record unreadable by
// its name, empty when none is: a name stored as something other than
// text (a read by name, which asks for the text, never finds it, though
// its bytes are the name's; the table's key keeps two texts of one name
// apart, not a text and a blob of the same bytes).
bool covered_digests(sqlite3* db, std::vector<std::pair<std::string, uint64_t>>& digests,
                     std::string& unreadable) {
  unreadable.clear();
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT URI,ATTRIBUTES,DATA FROM FILES NOT INDEXED", -1, &statement,
                         nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(statement);
    return false;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(statement, sqlite3_finalize);
  const auto text = [&](int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return std::string_view(bytes == nullptr ? "" : bytes,
                            bytes == nullptr ? 0 : sqlite3_column_bytes(statement, column));
  };
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return false;
    const int type = sqlite3_column_type(statement, 0);
    if (type == SQLITE_NULL) continue;
    std::string name(text(0));
    if (type != SQLITE_TEXT && unreadable.empty()) {
      unreadable = "record " + quoted_name(name) +
                   " is stored under a name that is not text, so no read by its name finds it";
    }
    if (!covered(name)) continue;
    const std::string_view attributes = text(1);
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 2));
    const std::size_t size = data == nullptr ? 0 : sqlite3_column_bytes(statement, 2);
    const uint64_t digest =
        record_digest(data, size, record_digest(attributes.data(), attributes.size()));
    digests.emplace_back(std::move(name), digest);
  }
  std::sort(digests.begin(), digests.end());
  return true;
}

// Where the index leads a record's name: every row of the table (the scan
// the digests cover) must be found through the index by its name as that
// very row. Records are read by name through the index; an index entry
// with a changed name or row id would read another record, or none, under
// a name the digests vouch for. Answers the name of the first row the index
// does not lead to; nothing when it leads to each; `failed` when the check
// could not run.
std::string first_row_the_index_misses(sqlite3* db, bool& failed) {
  failed = false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT t.URI FROM FILES AS t NOT INDEXED WHERE t.URI IS NOT NULL AND "
                         "t.rowid IS NOT (SELECT i.rowid FROM FILES AS i WHERE i.URI = t.URI) "
                         "LIMIT 1",
                         -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    failed = true;
    return std::string();
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(statement, sqlite3_finalize);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return std::string();
  if (rc != SQLITE_ROW) {
    failed = true;
    return std::string();
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  return std::string(bytes == nullptr ? "" : bytes,
                     bytes == nullptr ? 0 : sqlite3_column_bytes(statement, 0));
}

}  // namespace

uint64_t record_digest(const char* bytes, std::size_t size, uint64_t seed) {
  // MurmurHash64A: eight bytes a step, every bit of the input mixed into
  // every bit of the digest.
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  constexpr int r = 47;
  uint64_t h = seed ^ (static_cast<uint64_t>(size) * m);
  const std::size_t words = size / 8;
  for (std::size_t i = 0; i < words; ++i) {
    uint64_t k = load64(bytes + 8 * i);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  const char* tail = bytes + 8 * words;
  switch (size & 7) {
    case 7: h ^= uint64_t{static_cast<unsigned char>(tail[6])} << 48; [[fallthrough]];
    case 6: h ^= uint64_t{static_cast<unsigned char>(tail[5])} << 40; [[fallthrough]];
    case 5: h ^= uint64_t{static_cast<unsigned char>(tail[4])} << 32; [[fallthrough]];
    case 4: h ^= uint64_t{static_cast<unsigned char>(tail[3])} << 24; [[fallthrough]];
    case 3: h ^= uint64_t{static_cast<unsigned char>(tail[2])} << 16; [[fallthrough]];
    case 2: h ^= uint64_t{static_cast<unsigned char>(tail[1])} << 8; [[fallthrough]];
    case 1:
      h ^= uint64_t{static_cast<unsigned char>(tail[0])};
      h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

void store_record_digests(sqlite3* db) {
  // The version record says from now on that the file carries digests.
  const ser::BinaryData version = ser::get_binary_data(db, kVersionRecord);
  std::istringstream words(std::string(version.second.begin(), version.second.end()));
  std::string number;
  words >> number;
  if (!number.empty()) {
    const std::string marked = number + " " + kDigestsVersionMark;
    ser::store_binary_data(db, kVersionRecord, std::string(), marked.data(), marked.size());
  }
  std::vector<std::pair<std::string, uint64_t>> digests;
  std::string unreadable;
  if (!covered_digests(db, digests, unreadable)) {
    std::ostringstream message;
    message << "Cannot list the records to digest";
    throw Exception(message);
  }
  // Digests would vouch for a record that no read finds.
  if (!unreadable.empty()) {
    std::ostringstream message;
    message << "Cannot digest the records: " << unreadable;
    throw Exception(message);
  }
  std::string data(kMagic, kMagicSize);
  put32(data, static_cast<uint32_t>(digests.size()));
  for (const auto& [name, digest] : digests) {
    put32(data, static_cast<uint32_t>(name.size()));
    data += name;
    put64(data, digest);
  }
  put64(data, record_digest(data.data(), data.size()));
  ser::store_binary_data(db, kRecordDigestsRecord, std::string(), data.data(), data.size());
}

bool promises_digests(sqlite3* db) {
  const ser::BinaryData version = ser::get_binary_data(db, kVersionRecord);
  std::istringstream words(std::string(version.second.begin(), version.second.end()));
  std::string word;
  words >> word;  // the version number
  while (words >> word) {
    if (word == kDigestsVersionMark) return true;
  }
  return false;
}

void verify_record_digests(const std::shared_ptr<sqlite3>& db, const std::string& path) {
  std::ostringstream message;
  message << "Corrupt domain file " << std::quoted(path) << ": ";
  const auto fail = [&](const std::string& what) {
    message << what;
    throw Exception(message);
  };
  // First, since every record below is read by its name: also a file
  // without digests reads no record the index would mistake.
  bool failed = false;
  const std::string missed = first_row_the_index_misses(db.get(), failed);
  if (failed) fail("the index of its records cannot be read");
  if (!missed.empty()) {
    fail("its index does not lead to record " + quoted_name(missed) +
         " (the index is damaged; a record read by name would be another one)");
  }
  if (!ser::has_binary_data(db.get(), kRecordDigestsRecord)) {
    // Deleting the record must not switch the check off.
    if (promises_digests(db.get())) {
      fail(std::string("record \"") + kRecordDigestsRecord + "\" is missing");
    }
    return;
  }
  const std::string damaged =
      std::string("record \"") + kRecordDigestsRecord + "\" is damaged";

  const ser::BinaryData record = ser::get_binary_data(db.get(), kRecordDigestsRecord);
  const std::vector<char>& bytes = record.second;
  const std::size_t size = bytes.size();
  if (size < kMagicSize + 4 + 8 || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0 ||
      !record.first.empty()) {
    fail(damaged);
  }
  if (load64(bytes.data() + size - 8) != record_digest(bytes.data(), size - 8)) fail(damaged);
  const std::size_t end = size - 8;
  std::size_t at = kMagicSize;
  const uint32_t count = load32(bytes.data() + at);
  at += 4;
  std::vector<std::pair<std::string, uint64_t>> listed;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - at < 4) fail(damaged);
    const uint32_t length = load32(bytes.data() + at);
    at += 4;
    if (end - at < length || end - at - length < 8) fail(damaged);
    std::string name(bytes.data() + at, length);
    at += length;
    const uint64_t digest = load64(bytes.data() + at);
    at += 8;
    if (!listed.empty() && !(listed.back().first < name)) fail(damaged);
    listed.emplace_back(std::move(name), digest);
  }
  if (at != end) fail(damaged);

  std::vector<std::pair<std::string, uint64_t>> present;
  std::string unreadable;
  if (!covered_digests(db.get(), present, unreadable)) fail("its records cannot be listed");
  if (!unreadable.empty()) fail(unreadable);
  // Both lists are sorted: the first difference names the record.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < listed.size() || j < present.size()) {
    if (j == present.size() || (i < listed.size() && listed[i].first < present[j].first)) {
      fail("record " + quoted_name(listed[i].first) + " is missing");
    }
    if (i == listed.size() || present[j].first < listed[i].first) {
      fail("record " + quoted_name(present[j].first) + " was not written by its compilation");
    }
    if (present[j].second != listed[i].second) {
      fail("record " + quoted_name(present[j].first) + " is damaged (its digest differs)");
    }
    ++i;
    ++j;
  }
}

}  // namespace kavero
}  // namespace zel
