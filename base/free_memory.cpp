/*
 * Wraps glibc's malloc_trim; with other C libraries the function is empty.
 */
#include "base/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zel {

void release_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace zel
