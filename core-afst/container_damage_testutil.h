// Damage done to the index of a container file (serialization.h), byte by
// byte as a disk, a copy or another user could do it, for tests of what
// readers make of it.

#ifndef KAVERO_CORE_AFST_CONTAINER_DAMAGE_TESTUTIL_H_
#define KAVERO_CORE_AFST_CONTAINER_DAMAGE_TESTUTIL_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel {
namespace testing {

// The byte ranges (offset, size) in the file of the pages of the index
// `index` (its root and every page below it), read from the file's bytes.
// Empty when the file has no such index or its pages cannot be followed.
std::vector<std::pair<std::uint64_t, std::uint64_t>> index_page_ranges(
    const std::filesystem::path& file, const std::string& index);

// Changes the row id of the entry of `name` in the index `index` to the
// row id of the record `other`: a one-byte change after which the index
// leads `name` to the row of `other`. The records' row ids must be
// 2..127 (one byte in the entry); the page is found as index_page_ranges
// finds it. False when the entry cannot be found so.
bool redirect_index_entry(const std::filesystem::path& file, const std::string& index,
                          const std::string& name, const std::string& other);

// Changes one byte of the name of the entry of `name` in the index
// `index`, so that the entry bears `changed` (of the same length, differing
// in one byte) and leads to the row of `name`. False when the entry cannot
// be found as index_page_ranges finds the pages.
bool rename_index_entry(const std::filesystem::path& file, const std::string& index,
                        const std::string& name, const std::string& changed);

// Stores the name of the record `name` as a blob of the same bytes: one
// bit of the name's type, in the table and in every index (as the file's
// own engine writes it). The bytes of the record and of its name stay as
// they were, but a read by the name, which asks for the text, no longer
// finds it. False when the file has no such record or cannot be written.
bool store_name_as_blob(const std::filesystem::path& file, const std::string& name);

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_CORE_AFST_CONTAINER_DAMAGE_TESTUTIL_H_
