// Collects the elements of a sequence that a grammar rule builds one by one
// (the nodes of a group, the entries of a lexicon) and hands them over once,
// in order, to a vector of the exact size.
//
// Why not append to the vector directly: a rule node is a few hundred bytes
// and cannot be moved without a possible exception, so a growing vector
// moves every element each time it grows, and the buffers it leaves behind
// total as much as the final one. Large buffers are memory the allocator
// takes fresh from the system (and returns) on every parse, and writing
// fresh pages is what a long sequence costs most. Here the elements wait in
// blocks of a fixed size that never move, and that the thread keeps (up to
// a bound) for its next sequences; the one vector made at the end is the
// only large buffer, and it is filled exactly once.

#ifndef KAVERO_COMPILER_PARSER_SEQUENCE_BUILDER_H_
#define KAVERO_COMPILER_PARSER_SEQUENCE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zel {
namespace compiler {

// Asks the system to back the whole huge pages inside a buffer of at least
// kHugeBufferBytes, which is about to be written in full, with huge pages
// where it can. A buffer that large is memory the allocator maps fresh from
// the system for every parse, and faulting it in page by page is most of
// what a sequence that long costs; a huge page takes one fault for two
// megabytes. Smaller buffers, and systems without the means, are left as
// they are.
constexpr std::size_t kHugeBufferBytes = std::size_t{32} << 20;
void advise_huge_pages(void* data, std::size_t bytes);

// The whole huge pages (of two megabytes) inside the bytes [start, start +
// bytes), as the range [first, last); first == last when there is none.
struct PageSpan {
  std::uintptr_t first;
  std::uintptr_t last;
};
PageSpan huge_page_span(std::uintptr_t start, std::size_t bytes);

template <typename T>
class SequenceBuilder {
 public:
  using value_type = T;

  // Elements per block: a block of rule nodes stays well below the size
  // from which the allocator maps memory of its own.
  static constexpr std::size_t kBlockSize = 128;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The element at `index` (< size()), in the order of push_back.
  const T& operator[](std::size_t index) const {
    return blocks_[index / kBlockSize][index % kBlockSize];
  }

  SequenceBuilder() = default;
  SequenceBuilder(const SequenceBuilder&) = default;
  SequenceBuilder& operator=(const SequenceBuilder&) = default;
  ~SequenceBuilder() { release_blocks(); }

  void push_back(T&& element) {
    if (size_ % kBlockSize == 0) {
      std::vector<std::vector<T>>& spare = spare_blocks();
      if (spare.empty()) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlockSize);
      } else {
        blocks_.push_back(std::move(spare.back()));
        spare.pop_back();
      }
    }
    blocks_.back().push_back(std::move(element));
    ++size_;
  }

  // Appends the elements to `sequence` in order, each moved once, and
  // leaves the builder empty. The sequence's own elements are moved (not
  // copied) when it needs a larger buffer.
  void move_into(std::vector<T>& sequence) {
    if (size_ == 0) return;
    if (sequence.capacity() - sequence.size() < size_) {
      std::vector<T> grown;
      grown.reserve(sequence.size() + size_);
      advise_huge_pages(grown.data(), grown.capacity() * sizeof(T));
      for (T& kept : sequence) grown.push_back(std::move(kept));
      sequence.swap(grown);
    }
    for (std::vector<T>& block : blocks_) {
      for (T& element : block) sequence.push_back(std::move(element));
    }
    release_blocks();
  }

 private:
  // Emptied blocks the calling thread keeps for its next sequences, up to
  // kSpareBytes of them: so the blocks of a parse are not handed back to
  // the allocator and taken fresh again with every sequence and every
  // parse.
  static constexpr std::size_t kSpareBytes = std::size_t{8} << 20;
  static constexpr std::size_t kMaxSpareBlocks = kSpareBytes / (kBlockSize * sizeof(T)) + 1;
  // Reserved in full when first used, so that keeping a block never
  // allocates (a builder gives its blocks back when it is destroyed).
  static std::vector<std::vector<T>>& spare_blocks() {
    static thread_local std::vector<std::vector<T>> spare = [] {
      std::vector<std::vector<T>> blocks;
      blocks.reserve(kMaxSpareBlocks);
      return blocks;
    }();
    return spare;
  }

  void release_blocks() {
    std::vector<std::vector<T>>& spare = spare_blocks();
    for (std::vector<T>& block : blocks_) {
      block.clear();
      if (block.capacity() == kBlockSize && spare.size() < kMaxSpareBlocks) {
        spare.push_back(std::move(block));
      }
    }
    blocks_.clear();
    size_ = 0;
  }

  std::vector<std::vector<T>> blocks_;  // each of capacity kBlockSize
  std::size_t size_ = 0;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_SEQUENCE_BUILDER_H_
