// A sentence's tokens in order, each with its rule-input ids, in flat
// arrays.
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

class EncodedTokens {
 public:
  // Empties the copy; it is stamped with no encoding.
  void clear() {
    stamp_ = 0;
    tokens_.clear();
    ends_.clear();
    ids_.clear();
  }
  // Appends a token and its ids (ascending).
  void add(const Token* token, const uint32_t* begin, const uint32_t* end) {
    tokens_.push_back(token);
    ids_.insert(ids_.end(), begin, end);
    ends_.push_back(static_cast<uint32_t>(ids_.size()));
  }
  // Marks the copy complete as of `encoded` (idstrm::tokens_encoded()),
  // which is never 0.
  void stamp(uint64_t encoded) { stamp_ = encoded; }
  // Whether the copy was completed when tokens_encoded() was `encoded`.
  bool valid_at(uint64_t encoded) const { return stamp_ != 0 && stamp_ == encoded; }

  size_t size() const { return tokens_.size(); }
  const Token* token(size_t k) const { return tokens_[k]; }
  const std::vector<const Token*>& tokens() const { return tokens_; }
  // The ids of token k, ascending.
  IdRange ids(size_t k) const {
    return IdRange(ids_.data() + (k == 0 ? 0 : ends_[k - 1]), ids_.data() + ends_[k]);
  }

 private:
  uint64_t stamp_ = 0;
  std::vector<const Token*> tokens_;
  // ends_[k]: where the ids of token k end in ids_.
  std::vector<uint32_t> ends_;
  std::vector<uint32_t> ids_;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ENCODED_TOKENS_H_
