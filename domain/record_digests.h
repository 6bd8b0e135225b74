// The digests of a compiled domain's records.
//
// The container of a domain (core-afst/serialization.h) keeps no check of
// the bytes it holds: a changed byte in a lexicon's symbol text, a rule's
// attribute text or a concept table reads back as a different, equally
// well-formed record, and a domain so damaged loads and finds other
// concepts without a word. So the compiler ends every build pass by
// writing the record "record_digests", a digest of every other record, and
// the loader compares them before it reads anything: a record that is
// changed, missing, or was not written by the compilation fails the load
// naming it.
//
// The record's data, all numbers little-endian:
//   "KDG1"                       4 bytes
//   record count                 32 bits
//   per record, in ascending byte order of name, names distinct:
//     name length (32 bits), the name, the record's digest (64 bits)
//   the digest of every byte before it (64 bits)
// A record's digest covers its attribute text and its data. The record
// "_BUSY_" (a compilation's mark, written and removed outside the build's
// transaction) is not covered.
//
// A domain file whose compiler writes digests says so: writing them marks
// its version record, "record_digests" after the version number (readers
// of the version take the first word). Such a file without
// "record_digests" is refused, so deleting the record does not switch the
// check off. A domain without the mark (compiled before digests were
// written) loads unchecked; what its
// records say about each other is still checked (record_checks.h).

#ifndef KAVERO_DOMAIN_RECORD_DIGESTS_H_
#define KAVERO_DOMAIN_RECORD_DIGESTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sqlite3.h>

namespace zel {
namespace kavero {

// The name of the digest record.
extern const char* const kRecordDigestsRecord;

// The 64-bit digest of the bytes, continuing from `seed`.
uint64_t record_digest(const char* bytes, std::size_t size, uint64_t seed = 0);

// Marks the version record (when there is one) and writes (replaces)
// "record_digests" over every other record of `db`.
// Raises what storing raises, and zel::Exception when the records cannot
// be walked or one of them could not be read by its name (its name is not
// stored as text): digests never vouch for a record no read finds.
void store_record_digests(sqlite3* db);

// Whether the domain file's version record holds the mark of digests.
bool promises_digests(sqlite3* db);

// Checks that the file's index leads the name of each record of its table
// to that record (also in a file without digests), then compares the
// records of `db` with its "record_digests"; without such a record does
// nothing more, unless the file promises digests (then the record is
// missing). Raises zel::Exception "Corrupt domain file " +
// quoted path + ": " + what is wrong, naming the record: a digest record
// that is damaged, a record whose digest differs, a record it lists that
// is missing, a record it does not list, a record the file's index does not
// lead to by its name (records are read by name through the index, so the
// index must lead each name to its own row), a record whose name is stored
// as something other than text (a read by its name does not find it).
void verify_record_digests(const std::shared_ptr<sqlite3>& db, const std::string& path);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_DOMAIN_RECORD_DIGESTS_H_
