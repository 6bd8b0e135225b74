// A list of rule-input ids that holds a few ids in place.
//
// Every token carries such a list (its encodings), and a document holds
// hundreds of thousands of tokens. The list is empty until a domain's rules
// encode the token, and then usually holds a few ids. The list is 16 bytes:
// up to three ids stand in the list itself; a longer list holds a pointer
// to one heap block holding its length, its room and the ids. Lists kept
// in blocks of their own took a block for every token a large domain
// encodes (nearly every one), from the thread's spare blocks or the heap,
// and gave it back with the document.
//
// The interface is std::vector<uint32_t>'s as far as the tokens' users need
// it; an IdList compares equal to a std::vector holding the same ids.

#ifndef KAVERO_ANALYSIS_ID_LIST_H_
#define KAVERO_ANALYSIS_ID_LIST_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace zel {
namespace kavero {

class alignas(8) IdList {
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
  IdList(IdList&& other) noexcept { take(other); }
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
  size_type size() const { return in_block() ? block()[kSize] : words_[0]; }

  const uint32_t* begin() const { return in_block() ? block() + kIds : words_ + 1; }
  const uint32_t* end() const { return begin() + size(); }
  uint32_t* begin() { return in_block() ? block() + kIds : words_ + 1; }
  uint32_t* end() { return begin() + size(); }

  uint32_t& operator[](size_type i) { return begin()[i]; }
  const uint32_t& operator[](size_type i) const { return begin()[i]; }

  // Inserts the id before the position; the position must lie in the list.
  iterator insert(const_iterator position, uint32_t id);
  void push_back(uint32_t id) { insert(end(), id); }
  // Empties the list; a block is freed.
  void clear() { release(); }

  // Makes the list hold the ids of the range; an empty range frees a block.
  void assign(const uint32_t* first, const uint32_t* last) {
    const auto count = static_cast<size_type>(last - first);
    if (in_block() || count > kInPlaceRoom) {
      assign_to_block(first, count);
      return;
    }
    // Every token a domain encodes: its few ids in place, as two words
    // that may overlap. Both are read before either is written, so the
    // source may be the list itself.
    if (count >= 2) {
      uint64_t head;
      uint64_t tail;
      std::memcpy(&head, first, sizeof head);
      std::memcpy(&tail, last - 2, sizeof tail);
      std::memcpy(words_ + 1, &head, sizeof head);
      std::memcpy(words_ + count - 1, &tail, sizeof tail);
    } else if (count == 1) {
      words_[1] = *first;
    }
    words_[0] = static_cast<uint32_t>(count);
  }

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
  // A block: its length, its room (in ids), then the ids.
  static constexpr size_type kSize = 0;
  static constexpr size_type kCapacity = 1;
  static constexpr size_type kIds = 2;
  // The ids the list holds in place.
  static constexpr size_type kInPlaceRoom = 3;
  // words_[0] when the ids are in a block.
  static constexpr uint32_t kInBlock = ~uint32_t{0};

  static bool equal(const IdList& a, const uint32_t* ids, size_type count);
  // assign() of more ids than the list holds in place, or to a list in a
  // block.
  void assign_to_block(const uint32_t* first, size_type count);
  bool in_block() const { return words_[0] == kInBlock; }
  uint32_t* block() const {
    uint32_t* block;
    std::memcpy(&block, words_ + 2, sizeof block);
    return block;
  }
  void set_block(uint32_t* block) {
    words_[0] = kInBlock;
    std::memcpy(words_ + 2, &block, sizeof block);
  }
  size_type capacity() const { return in_block() ? block()[kCapacity] : kInPlaceRoom; }
  // Makes room for at least `count` ids, keeping the ones held.
  void reserve(size_type count);
  void release() {
    if (in_block()) give_back();
    words_[0] = 0;
  }
  // Takes what `other` holds and empties it.
  void take(IdList& other) {
    std::memcpy(words_, other.words_, sizeof words_);
    other.words_[0] = 0;
  }
  // Frees the block; the list is in one.
  void give_back();

  // words_[0]: the number of ids held in place (words_[1] on), or
  // kInBlock; then words_[2] and words_[3] hold the block's address.
  uint32_t words_[4] = {0, 0, 0, 0};
};

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ID_LIST_H_
