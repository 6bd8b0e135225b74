// Giving the memory of freed heap blocks back to the system.
//
// The C library's allocator keeps freed blocks for later requests and gives
// memory back only from the top of its heap. A large document's analysis
// frees tens of MB in the middle of the heap (a domain run's agendas,
// offset tables and ids) just before its result JSON is printed into one
// new block of its own, which those freed blocks cannot hold: the freed
// pages would stay resident through the printing, the moment the document
// costs most.

#ifndef KAVERO_BASE_FREE_MEMORY_H_
#define KAVERO_BASE_FREE_MEMORY_H_

#include <cstddef>

namespace zel {

// Below this many bytes of text a document frees too little to be worth
// the walk over the allocator's free blocks that giving them back takes.
constexpr size_t kReleaseFreedMemoryFromText = size_t{1} << 20;

// Gives back to the system the whole pages that freed heap blocks hold
// (glibc's malloc_trim); the blocks stay usable. Does nothing where the C
// library has no such call.
void release_freed_memory();

}  // namespace zel

#endif  // KAVERO_BASE_FREE_MEMORY_H_
