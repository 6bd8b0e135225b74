#include "domain/record_digests.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <tuple>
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

// The digest of one record: its attribute text, then its data.
uint64_t digest_of(const ser::BinaryData& record) {
  const uint64_t attributes = record_digest(record.first.data(), record.first.size());
  return record_digest(record.second.data(), record.second.size(), attributes);
}

bool covered(const std::string& name) {
  return name != kBusyRecord && name != kRecordDigestsRecord;
}

// The names of every record the digests cover, sorted; false when the
// walk stopped on an error of the database.
bool covered_names(const std::shared_ptr<sqlite3>& db, std::vector<std::string>& names) {
  const bool walked = ser::foreach_rule(
      db,
      [&](const std::tuple<std::string, std::string>& record) {
        if (covered(std::get<0>(record))) names.push_back(std::get<0>(record));
        return true;
      },
      "%");
  std::sort(names.begin(), names.end());
  return walked;
}

std::string quoted_name(const std::string& name) {
  return "\"" + excerpt(name, 120) + "\"";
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
  std::shared_ptr<sqlite3> handle(db, [](sqlite3*) {});
  std::vector<std::string> names;
  if (!covered_names(handle, names)) {
    std::ostringstream message;
    message << "Cannot list the records to digest";
    throw Exception(message);
  }
  std::string data(kMagic, kMagicSize);
  put32(data, static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) {
    put32(data, static_cast<uint32_t>(name.size()));
    data += name;
    put64(data, digest_of(ser::get_binary_data(db, name)));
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

  std::vector<std::string> present;
  if (!covered_names(db, present)) fail("its records cannot be listed");
  // Both lists are sorted: the first difference names the record.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < listed.size() || j < present.size()) {
    if (j == present.size() || (i < listed.size() && listed[i].first < present[j])) {
      fail("record " + quoted_name(listed[i].first) + " is missing");
    }
    if (i == listed.size() || present[j] < listed[i].first) {
      fail("record " + quoted_name(present[j]) + " was not written by its compilation");
    }
    if (digest_of(ser::get_binary_data(db.get(), present[j])) != listed[i].second) {
      fail("record " + quoted_name(present[j]) + " is damaged (its digest differs)");
    }
    ++i;
    ++j;
  }
}

}  // namespace kavero
}  // namespace zel
