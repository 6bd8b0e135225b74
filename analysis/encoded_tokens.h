// A sentence's tokens that have rule-input ids, in order, each with its
// ids, in flat arrays.
//
// The stream encoding walks every token of a document and gives it its
// ids; the candidate search then reads the ids of every two next tokens of
// every sentence, and a rule that begins with a pair of tokens is tried at
// the tokens where its pair begins. Walking the sentence's annotation list
// again for each of these reads a heap object per annotation and another
// per token's ids, which for a large document costs more than the search
// itself. The encoding writes this copy while it has the tokens at hand, and
// the search reads it instead, as long as no token has been given ids since
// (the writer stamps it with idstrm::tokens_encoded()).

#ifndef KAVERO_ANALYSIS_ENCODED_TOKENS_H_
#define KAVERO_ANALYSIS_ENCODED_TOKENS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/spare_blocks.h"

namespace zel {
namespace kavero {

class Token;

// A range of ascending ids in someone else's array.
class IdRange {
 public:
  IdRange(const uint32_t* begin, const uint32_t* end) : begin_(begin), end_(end) {}
  const uint32_t* begin() const { return begin_; }
  const uint32_t* end() const { return end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }

 private:
  const uint32_t* begin_;
  const uint32_t* end_;
};

// The bit of an id in a token's id mask (EncodedTokens::mask).
inline uint64_t id_mask_bit(uint32_t id) {
  return uint64_t{1} << ((id * 0x9E3779B1u) >> 26);
}

class EncodedTokens {
 public:
  // Empties the copy; it is stamped with no encoding.
  void clear() {
    stamp_ = 0;
    count_ = 0;
    kept_.clear();
    ids_.clear();
  }
  // Takes the sentence's next token with its ids (ascending). Only tokens
  // with ids are kept, each with its place among the sentence's tokens:
  // no rule reads a token without ids, and in a domain of few rules most
  // tokens have none.
  void add(const Token* token, const uint32_t* begin, const uint32_t* end) {
    if (begin != end) {
      if (kept_.empty()) {
        kept_.reserve(kFirstTokens);
        ids_.reserve(kFirstIds);
      }
      // A token has a few ids: appended one by one, not through a call
      // that copies a range.
      uint64_t mask = 0;
      for (const uint32_t* id = begin; id != end; ++id) {
        ids_.push_back(*id);
        mask |= id_mask_bit(*id);
      }
      kept_.push_back({token, count_, static_cast<uint32_t>(ids_.size()), mask});
    }
    ++count_;
  }
  // Marks the copy complete as of `encoded` (idstrm::tokens_encoded()),
  // which is never 0.
  void stamp(uint64_t encoded) { stamp_ = encoded; }
  // Whether the copy was completed when tokens_encoded() was `encoded`.
  bool valid_at(uint64_t encoded) const { return stamp_ != 0 && stamp_ == encoded; }

  // The tokens kept, in sentence order.
  size_t size() const { return kept_.size(); }
  const Token* token(size_t k) const { return kept_[k].token; }
  // The ids of kept token k, ascending, never none.
  IdRange ids(size_t k) const {
    return IdRange(ids_.data() + (k == 0 ? 0 : kept_[k - 1].ids_end),
                   ids_.data() + kept_[k].ids_end);
  }
  // The id_mask_bit of every id of kept token k: an id whose bit it lacks
  // is not one of the token's, which a search for a pair's ids at every
  // token tells this way without searching the token's ids.
  uint64_t mask(size_t k) const { return kept_[k].mask; }
  // Whether kept token k (k > 0) is the sentence's next token after kept
  // token k - 1.
  bool follows(size_t k) const { return kept_[k].place == kept_[k - 1].place + 1; }

 private:
  struct Kept {
    const Token* token;
    // The token's place among the sentence's tokens.
    uint32_t place;
    // Where its ids end in ids_.
    uint32_t ids_end;
    uint64_t mask;
  };
  // Room made at the first token kept: in a domain of many rules nearly
  // every token of a sentence (some 20 in most texts) is kept, with two or
  // three ids. The room comes from the thread's spare blocks
  // (base/spare_blocks.h), at most kSpareCopies of each kind kept per
  // thread, as long as it is not outgrown: every sentence of every
  // document makes a copy and drops it with its document.
  static constexpr size_t kFirstTokens = 32;
  static constexpr size_t kFirstIds = 3 * kFirstTokens;
  static constexpr size_t kSpareCopies = 256;

  uint64_t stamp_ = 0;
  uint32_t count_ = 0;
  std::vector<Kept, SpareAllocator<Kept, kSpareCopies, kFirstTokens>> kept_;
  std::vector<uint32_t, SpareAllocator<uint32_t, kSpareCopies, kFirstIds>> ids_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ENCODED_TOKENS_H_
