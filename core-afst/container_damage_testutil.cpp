/*
 * Makes an index of a SQLite file disagree with its table, and finds the pages where that index
 * lies. Row ids and the index's root page number come from SQL queries, while the b-tree itself is
 * followed in the raw bytes of the file. The two edits that go through replace_in_index overwrite
 * bytes of equal length behind the engine's back, so the table keeps its old content. The blob
 * change goes through the engine instead.
 */
#include "core-afst/container_damage_testutil.h"

#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include <sqlite3.h>

namespace zel {
namespace testing {

namespace {

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Past the end a byte reads as 0, so a truncated file yields page number 0 or page size 0, which
// the callers turn away.
unsigned byte_at(const std::string& bytes, std::uint64_t at) {
  return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

// The bytes 0x10 0x00 give 4096.
std::uint64_t big_endian(const std::string& bytes, std::uint64_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | byte_at(bytes, at + i);
  return value;
}

// An integer the engine answers for one statement over the file (read
// only); -1 when there is none.
std::int64_t query_number(const std::filesystem::path& file, const char* statement,
                          const std::string& parameter) {
  sqlite3* db = nullptr;
  std::int64_t answer = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &prepared, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(prepared, 1, parameter.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(prepared) == SQLITE_ROW) {
      answer = sqlite3_column_int64(prepared, 0);
    }
    sqlite3_finalize(prepared);
  }
  // Closed outside the branch because sqlite3_open_v2 can hand back a handle even when it fails;
  // closing null does nothing.
  sqlite3_close(db);
  return answer;
}

// Adds the pages of the index b-tree below `page` (1-based).
void collect(const std::string& bytes, std::uint64_t page_size, std::uint64_t page,
             std::set<std::uint64_t>& pages) {
  // The insert doubles as the visited check, so child pointers that form a cycle still end the
  // recursion.
  if (page == 0 || (page - 1) * page_size >= bytes.size() || !pages.insert(page).second) return;
  const std::uint64_t start = (page - 1) * page_size;
  // Page 1 starts with the 100-byte database header, yet cell offsets count from the page start,
  // hence two separate bases.
  const std::uint64_t header = start + (page == 1 ? 100 : 0);
  if (byte_at(bytes, header) != 0x02) return;  // a leaf (0x0a), or no index page
  const std::uint64_t cells = big_endian(bytes, header + 3, 2);
  for (std::uint64_t i = 0; i < cells; ++i) {
    // An interior page's header takes 12 bytes, then come 2-byte cell offsets; each cell opens
    // with its left child's page number.
    const std::uint64_t cell = start + big_endian(bytes, header + 12 + 2 * i, 2);
    collect(bytes, page_size, big_endian(bytes, cell, 4), pages);
  }
  // The rightmost child has no cell; its number stands in the page header.
  collect(bytes, page_size, big_endian(bytes, header + 8, 4), pages);
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> index_page_ranges(
    const std::filesystem::path& file, const std::string& index) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  const std::int64_t root = query_number(
      file, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND name = ?1", index);
  if (root <= 0) return ranges;
  const std::string bytes = read_all(file);
  std::uint64_t page_size = big_endian(bytes, 16, 2);
  // 65536 does not fit in the two-byte field, so the format stores it as 1.
  if (page_size == 1) page_size = 65536;
  if (page_size < 512) return ranges;
  std::set<std::uint64_t> pages;
  collect(bytes, page_size, static_cast<std::uint64_t>(root), pages);
  // The set yields pages in ascending order; page 3 of 4096 bytes becomes (8192, 4096).
  for (const std::uint64_t page : pages) ranges.emplace_back((page - 1) * page_size, page_size);
  return ranges;
}

namespace {

// Replaces the first `entry` found in the pages of the index by
// `replacement` (of the same size) and writes the file.
bool replace_in_index(const std::filesystem::path& file, const std::string& index,
                      const std::string& entry, const std::string& replacement) {
  // Another length would shift the bytes behind it and break the page's cell offsets.
  if (entry.size() != replacement.size()) return false;
  std::string bytes = read_all(file);
  for (const auto& [offset, size] : index_page_ranges(file, index)) {
    // Searched page by page, so an entry running across two pages is not matched.
    const std::size_t found = bytes.substr(offset, size).find(entry);
    if (found == std::string::npos) continue;
    bytes.replace(offset + found, replacement.size(), replacement);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }
  return false;
}

}  // namespace

bool rename_index_entry(const std::filesystem::path& file, const std::string& index,
                        const std::string& name, const std::string& changed) {
  return replace_in_index(file, index, name, changed);
}

bool redirect_index_entry(const std::filesystem::path& file, const std::string& index,
                          const std::string& name, const std::string& other) {
  // NOT INDEXED makes the engine read the table itself, so an index already damaged cannot falsify
  // the row ids.
  const char* kRowId = "SELECT rowid FROM FILES NOT INDEXED WHERE URI = ?1";
  const std::int64_t from = query_number(file, kRowId, name);
  const std::int64_t to = query_number(file, kRowId, other);
  // SQLite stores 0 and 1 without a value byte, and above 127 one signed byte is too small. Within
  // the range, ids 5 and 9 turn name + 0x05 into name + 0x09.
  if (from < 2 || from > 127 || to < 2 || to > 127) return false;
  return replace_in_index(file, index, name + static_cast<char>(from),
                          name + static_cast<char>(to));
}

bool store_name_as_blob(const std::filesystem::path& file, const std::string& name) {
  sqlite3* db = nullptr;
  bool changed = false;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE FILES SET URI = CAST(URI AS BLOB) WHERE URI = ?1", -1,
                           &prepared, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(prepared, 1, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(prepared) == SQLITE_DONE) {
      // A blob never equals a text in SQLite, so a second call for the same name matches no row
      // and returns false.
      changed = sqlite3_changes(db) == 1;
    }
    sqlite3_finalize(prepared);
  }
  sqlite3_close(db);
  return changed;
}

}  // namespace testing
}  // namespace zel
