// A text written by appending, held in one block of the C heap that grows
// in place.
//
// The result JSON of a large document is some fifteen times its text: a
// std::string grown to that size copies itself at every doubling, so its
// old and new arrays are both held for a moment, and cutting its unused
// room copies it once more. This text grows its block with realloc, which
// for a block of this size moves the pages to a larger place instead of
// copying the bytes (and whose room beyond the text is never touched, so
// it takes no memory), and gives its unused room back the same way.
//
//   PrintedText text;
//   text.append("{", 1);
//   text.shrink_to_fit();
//   const char* c = text.c_str();  // NUL-terminated, valid until changed

#ifndef KAVERO_BASE_PRINTED_TEXT_H_
#define KAVERO_BASE_PRINTED_TEXT_H_

#include <cstddef>
#include <string_view>

namespace zel {

class PrintedText {
 public:
  PrintedText() = default;
  PrintedText(const PrintedText&) = delete;
  PrintedText& operator=(const PrintedText&) = delete;
  PrintedText(PrintedText&& other) noexcept;
  PrintedText& operator=(PrintedText&& other) noexcept;
  ~PrintedText();

  // Replaces the text by a copy of `text`.
  PrintedText& operator=(std::string_view text);

  // Appends `n` bytes. Raises std::bad_alloc when the block cannot grow;
  // the text is then as it was.
  void append(const char* bytes, size_t n);
  // Makes room for `capacity` bytes in all (no less than what it holds).
  void reserve(size_t capacity);
  // Gives back the room past the text.
  void shrink_to_fit();
  // Empties the text and frees its block.
  void clear();

  // The text, NUL-terminated: "" while it has no block.
  const char* c_str() const { return data_ != nullptr ? data_ : ""; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return std::string_view(c_str(), size_); }

  friend bool operator==(const PrintedText& text, std::string_view other) {
    return text.view() == other;
  }
  friend bool operator!=(const PrintedText& text, std::string_view other) {
    return text.view() != other;
  }

 private:
  // Makes the block hold `capacity` bytes and the NUL after them.
  void resize_block(size_t capacity);

  static constexpr size_t kFirstRoom = 256;

  char* data_ = nullptr;
  size_t size_ = 0;
  // Bytes the block holds before its last one, which is kept for the NUL.
  size_t capacity_ = 0;
};

}  // namespace zel

#endif  // KAVERO_BASE_PRINTED_TEXT_H_
