// A list of rule-input ids that costs one pointer.
//
// Every token carries such a list (its encodings), and a document holds
// hundreds of thousands of tokens. The list is empty until a domain's rules
// encode the token, and then usually holds a few ids. A std::vector spends
// 24 bytes on each token, empty or not; this list holds a single pointer,
// null while the list is empty, to one heap block holding its length, its
// room and the ids.
//
// The interface is std::vector<uint32_t>'s as far as the tokens' users need
// it; an IdList compares equal to a std::vector holding the same ids.

#ifndef KAVERO_ANALYSIS_ID_LIST_H_
#define KAVERO_ANALYSIS_ID_LIST_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zel {
namespace kavero {

class IdList {
 public:
  using value_type = uint32_t;
  using size_type = std::size_t;
  using reference = uint32_t&;
  using const_reference = const uint32_t&;
  using iterator = uint32_t*;
  using const_iterator = const uint32_t*;

  IdList() = default;
  IdList(std::initializer_list<uint32_t> ids) { assign(ids.begin(), ids.end()); }
  IdList(const std::vector<uint32_t>& ids) { assign(ids.data(), ids.data() + ids.size()); }  // NOLINT
  IdList(const IdList& other) { assign(other.begin(), other.end()); }
  IdList(IdList&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  IdList& operator=(const IdList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  IdList& operator=(IdList&& other) noexcept;
  IdList& operator=(const std::vector<uint32_t>& ids) {
    assign(ids.data(), ids.data() + ids.size());
    return *this;
  }
  IdList& operator=(std::initializer_list<uint32_t> ids) {
    assign(ids.begin(), ids.end());
    return *this;
  }
  ~IdList() { release(); }

  bool empty() const { return size() == 0; }
  size_type size() const { return block_ == nullptr ? 0 : block_[kSize]; }

  const uint32_t* begin() const { return block_ == nullptr ? nullptr : block_ + kIds; }
  const uint32_t* end() const { return begin() + size(); }
  uint32_t* begin() { return block_ == nullptr ? nullptr : block_ + kIds; }
  uint32_t* end() { return begin() + size(); }

  uint32_t& operator[](size_type i) { return block_[kIds + i]; }
  const uint32_t& operator[](size_type i) const { return block_[kIds + i]; }

  // Inserts the id before the position; the position must lie in the list.
  iterator insert(const_iterator position, uint32_t id);
  void push_back(uint32_t id) { insert(end(), id); }
  // Frees the block.
  void clear() { release(); }

  // Makes the list hold the ids of the range; an empty range frees the block.
  void assign(const uint32_t* first, const uint32_t* last);

  std::vector<uint32_t> to_vector() const { return std::vector<uint32_t>(begin(), end()); }

  friend bool operator==(const IdList& a, const IdList& b) { return equal(a, b.begin(), b.size()); }
  friend bool operator!=(const IdList& a, const IdList& b) { return !(a == b); }
  friend bool operator==(const IdList& a, const std::vector<uint32_t>& b) {
    return equal(a, b.data(), b.size());
  }
  friend bool operator==(const std::vector<uint32_t>& a, const IdList& b) { return b == a; }
  friend bool operator!=(const IdList& a, const std::vector<uint32_t>& b) { return !(a == b); }
  friend bool operator!=(const std::vector<uint32_t>& a, const IdList& b) { return !(b == a); }

 private:
  // The block: its length, its room (in ids), then the ids.
  static constexpr size_type kSize = 0;
  static constexpr size_type kCapacity = 1;
  static constexpr size_type kIds = 2;

  static bool equal(const IdList& a, const uint32_t* ids, size_type count);
  size_type capacity() const { return block_ == nullptr ? 0 : block_[kCapacity]; }
  // Makes room for at least `count` ids, keeping the ones held.
  void reserve(size_type count);
  void release() {
    if (block_ != nullptr) give_back();
  }
  // Frees the block, which is not null.
  void give_back();

  uint32_t* block_ = nullptr;
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ID_LIST_H_
