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
// (the writer stamps it with idstrm::tokens_encoded()). The copy is one
// block of exactly its size, taken when its sentence was walked.

#ifndef KAVERO_ANALYSIS_ENCODED_TOKENS_H_
#define KAVERO_ANALYSIS_ENCODED_TOKENS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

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
 private:
  struct Kept {
    const Token* token;
    // The token's place among the sentence's tokens.
    uint32_t place;
    // Where its ids end among the copy's ids.
    uint32_t ids_end;
    uint64_t mask;
  };

 public:
  // Gathers a sentence's copy while its tokens are encoded; the copy is
  // then taken (EncodedTokens::assign) at its exact size. A builder is
  // kept from sentence to sentence, so that its arrays grow only for the
  // longest sentence.
  class Builder {
   public:
    // Starts a new sentence.
    void clear() {
      count_ = 0;
      kept_.clear();
      ids_.clear();
    }
    // Takes the sentence's next token with its ids (ascending). Only
    // tokens with ids are kept, each with its place among the sentence's
    // tokens: no rule reads a token without ids, and in a domain of few
    // rules most tokens have none.
    void add(const Token* token, const uint32_t* begin, const uint32_t* end) {
      if (begin != end) {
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

   private:
    friend class EncodedTokens;
    uint32_t count_ = 0;
    std::vector<Kept> kept_;
    std::vector<uint32_t> ids_;
  };

  EncodedTokens() = default;
  EncodedTokens(const EncodedTokens&) = delete;
  EncodedTokens& operator=(const EncodedTokens&) = delete;
  ~EncodedTokens() { clear(); }

  // Empties the copy and frees its memory; it is stamped with no encoding.
  void clear() {
    stamp_ = 0;
    kept_count_ = 0;
    ::operator delete(block_);
    block_ = nullptr;
  }
  // Makes the copy hold what the builder gathered, in one block of its
  // size (none for a sentence without a token with ids); it is stamped
  // with no encoding. A large document holds a copy for each of its
  // sentences while its domains run: room for more than the sentence's
  // own tokens and ids would be held that long.
  void assign(const Builder& built) {
    clear();
    if (built.kept_.empty()) return;
    const size_t kept_bytes = built.kept_.size() * sizeof(Kept);
    const size_t ids_bytes = built.ids_.size() * sizeof(uint32_t);
    block_ = ::operator new(kept_bytes + ids_bytes);
    std::memcpy(block_, built.kept_.data(), kept_bytes);
    std::memcpy(static_cast<char*>(block_) + kept_bytes, built.ids_.data(), ids_bytes);
    kept_count_ = static_cast<uint32_t>(built.kept_.size());
  }
  // Marks the copy complete as of `encoded` (idstrm::tokens_encoded()),
  // which is never 0.
  void stamp(uint64_t encoded) { stamp_ = encoded; }
  // Whether the copy was completed when tokens_encoded() was `encoded`.
  bool valid_at(uint64_t encoded) const { return stamp_ != 0 && stamp_ == encoded; }

  // The tokens kept, in sentence order.
  size_t size() const { return kept_count_; }
  const Token* token(size_t k) const { return kept()[k].token; }
  // The ids of kept token k, ascending, never none.
  IdRange ids(size_t k) const {
    return IdRange(ids() + (k == 0 ? 0 : kept()[k - 1].ids_end), ids() + kept()[k].ids_end);
  }
  // The id_mask_bit of every id of kept token k: an id whose bit it lacks
  // is not one of the token's, which a search for a pair's ids at every
  // token tells this way without searching the token's ids.
  uint64_t mask(size_t k) const { return kept()[k].mask; }
  // Whether kept token k (k > 0) is the sentence's next token after kept
  // token k - 1.
  bool follows(size_t k) const { return kept()[k].place == kept()[k - 1].place + 1; }

 private:
  const Kept* kept() const { return static_cast<const Kept*>(block_); }
  const uint32_t* ids() const {
    return reinterpret_cast<const uint32_t*>(static_cast<const char*>(block_) +
                                             kept_count_ * sizeof(Kept));
  }

  uint64_t stamp_ = 0;
  // The kept tokens, then their ids.
  void* block_ = nullptr;
  uint32_t kept_count_ = 0;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ENCODED_TOKENS_H_
