#include "compiler/parser/sequence_builder.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zel {
namespace compiler {

PageSpan huge_page_span(std::uintptr_t start, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last <= first) return {first, first};
  return {first, last};
}

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (data == nullptr || bytes < kHugeBufferBytes) return;
  const PageSpan span = huge_page_span(reinterpret_cast<std::uintptr_t>(data), bytes);
  if (span.first == span.last) return;
  // Only advice: where the system refuses it, the buffer is written as it
  // would have been.
  madvise(reinterpret_cast<void*>(span.first), span.last - span.first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace compiler
}  // namespace zel
