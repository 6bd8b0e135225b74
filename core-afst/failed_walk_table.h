// The memory of a guesser search for walks that collected nothing (see
// GuesserLookupSession::descend): byte-string keys, each with the tried
// marks its walk left and whether it cleared the match counts below it.
//
// Keys and marks live in one byte arena and the slots are one flat array
// probed linearly, so a search that looks up many situations allocates
// nothing once the table has grown to its size; clear() keeps the memory
// for the next search and, as one long word can grow the table far beyond
// what a short one fills, empties only the slots in use.

#ifndef KAVERO_CORE_AFST_FAILED_WALK_TABLE_H_
#define KAVERO_CORE_AFST_FAILED_WALK_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {
namespace afst {

class FailedWalkTable {
 public:
  // The hash under which `key` is stored.
  static uint64_t hash(std::string_view key);

  // Whether a walk is stored under `key`; if so, sets its tried marks
  // (valid until the next insert() or clear()) and whether it cleared the
  // match counts below it. Sets `key_hash` to hash(key) either way.
  bool find(std::string_view key, uint64_t* key_hash, std::string_view* tried, bool* cleared);
  // Stores a walk under `key`, whose hash is `key_hash`, replacing what is
  // stored there. Neither `key` nor `tried` may lie in the table.
  void insert(std::string_view key, uint64_t key_hash, std::string_view tried, bool cleared);
  // Forgets every walk, keeping the memory.
  void clear();
  std::size_t size() const { return records_.size(); }

 private:
  struct Record {
    uint64_t hash;
    uint32_t key_at;
    uint32_t key_size;
    uint32_t tried_at;
    uint32_t tried_size;
    // Where the record's index lies in slots_.
    uint32_t slot;
    bool cleared;
  };
  void grow();
  // Appends the bytes to the arena; returns where they begin.
  uint32_t append(std::string_view bytes);
  bool same_key(const Record& record, std::string_view key) const;

  // Index + 1 into records_ by slot; 0 is free. The size is a power of two.
  std::vector<uint32_t> slots_;
  std::vector<Record> records_;
  // Keys and marks, back to back: the first `used_` bytes of `bytes_`,
  // which only grows (appending to a string costs a call per append).
  std::vector<char> bytes_;
  std::size_t used_ = 0;
  // Index + 1 of the record find() found last, 0 for none. A search often
  // asks for the same key several times in a row (the walks of a state's
  // arcs that lead to one state), and answering it again needs no hash.
  uint32_t last_found_ = 0;
};

}  // namespace afst
}  // namespace zel

#endif  // KAVERO_CORE_AFST_FAILED_WALK_TABLE_H_
