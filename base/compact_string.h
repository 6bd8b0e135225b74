// A string of 16 bytes that keeps a text of up to 15 bytes in place.
//
// A document holds a token and its first reading for every word of its
// text, each with a text of its own (the token's literal, the reading's
// stem), and nearly all of these texts are words of a few bytes. A
// std::string spends 32 bytes on each; this keeps the same texts in 16,
// with no heap block for a text of up to 15 bytes, and one block of exactly
// its size for a longer one. The text is always followed by a NUL, so
// c_str() needs no copy.
//
// It reads as a std::string_view (implicitly), and converts to a
// std::string (implicitly, a copy) where an interface takes one. It
// compares with anything a std::string_view can be made from.

#ifndef KAVERO_BASE_COMPACT_STRING_H_
#define KAVERO_BASE_COMPACT_STRING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace zel {

class CompactString {
 private:
  template <typename T>
  using IfText = std::enable_if_t<std::is_convertible<const T&, std::string_view>::value &&
                                  !std::is_same<T, CompactString>::value>;

 public:
  // The longest text kept in place.
  static constexpr size_t kInPlace = 15;

  CompactString() { set_local_size(0); }
  CompactString(std::string_view text) { init(text); }  // NOLINT
  CompactString(const std::string& text) { init(text); }  // NOLINT
  CompactString(const char* text) { init(text); }  // NOLINT
  CompactString(const CompactString& other) { init(other.view()); }
  CompactString(CompactString&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_local_size(0);
  }
  ~CompactString() { release(); }

  CompactString& operator=(const CompactString& other) { return assign(other.view()); }
  CompactString& operator=(CompactString&& other) noexcept;
  CompactString& operator=(std::string_view text) { return assign(text); }
  CompactString& operator=(const std::string& text) { return assign(text); }
  CompactString& operator=(const char* text) { return assign(text); }

  // Replaces the text; `text` may be (a part of) this string's own.
  CompactString& assign(std::string_view text);
  void clear() {
    release();
    set_local_size(0);
  }

  size_t size() const { return local() ? kInPlace - tag() : heap_size(); }
  size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  const char* data() const { return local() ? bytes_ : heap_data(); }
  const char* c_str() const { return data(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](size_t i) const { return data()[i]; }
  char front() const { return data()[0]; }
  char back() const { return data()[size() - 1]; }

  std::string_view view() const { return std::string_view(data(), size()); }
  std::string str() const { return std::string(data(), size()); }
  operator std::string_view() const { return view(); }  // NOLINT
  operator std::string() const { return str(); }  // NOLINT

  // The std::string_view functions most used on texts.
  size_t find(std::string_view part, size_t from = 0) const { return view().find(part, from); }
  size_t find(char c, size_t from = 0) const { return view().find(c, from); }
  size_t rfind(char c, size_t from = std::string_view::npos) const {
    return view().rfind(c, from);
  }
  std::string substr(size_t from, size_t count = std::string_view::npos) const {
    return std::string(view().substr(from, count));
  }
  int compare(std::string_view other) const { return view().compare(other); }

  // Comparisons with another compact string, or with anything a
  // std::string_view is made from (templates, so that no conversion
  // competes with another).
  friend bool operator==(const CompactString& a, const CompactString& b) {
    return a.view() == b.view();
  }
  friend bool operator!=(const CompactString& a, const CompactString& b) { return !(a == b); }
  friend bool operator<(const CompactString& a, const CompactString& b) {
    return a.view() < b.view();
  }
  template <typename T, typename = IfText<T>>
  friend bool operator==(const CompactString& a, const T& b) { return a.view() == std::string_view(b); }
  template <typename T, typename = IfText<T>>
  friend bool operator==(const T& a, const CompactString& b) { return std::string_view(a) == b.view(); }
  template <typename T, typename = IfText<T>>
  friend bool operator!=(const CompactString& a, const T& b) { return !(a == b); }
  template <typename T, typename = IfText<T>>
  friend bool operator!=(const T& a, const CompactString& b) { return !(a == b); }
  template <typename T, typename = IfText<T>>
  friend bool operator<(const CompactString& a, const T& b) { return a.view() < std::string_view(b); }
  template <typename T, typename = IfText<T>>
  friend bool operator<(const T& a, const CompactString& b) { return std::string_view(a) < b.view(); }

  template <typename T, typename = IfText<T>>
  friend std::string operator+(const CompactString& a, const T& b) {
    return std::string(a.view()).append(std::string_view(b));
  }
  template <typename T, typename = IfText<T>>
  friend std::string operator+(const T& a, const CompactString& b) {
    return std::string(std::string_view(a)).append(b.view());
  }
  friend std::string operator+(const CompactString& a, const CompactString& b) {
    return std::string(a.view()).append(b.view());
  }
  friend std::string operator+(const CompactString& a, char b) {
    return std::string(a.view()) + b;
  }
  friend std::string operator+(char a, const CompactString& b) {
    return a + std::string(b.view());
  }

 private:
  // In place, the last byte holds kInPlace - size, which is 0, the text's
  // NUL, when the text fills the room; a longer text's last byte is
  // kOnHeap, and the first bytes hold its block and size.
  static constexpr unsigned char kOnHeap = 0xFF;

  unsigned char tag() const { return static_cast<unsigned char>(bytes_[kInPlace]); }
  bool local() const { return tag() != kOnHeap; }
  void set_local_size(size_t size) {
    bytes_[size] = '\0';
    bytes_[kInPlace] = static_cast<char>(kInPlace - size);
  }
  const char* heap_data() const {
    const char* block;
    std::memcpy(&block, bytes_, sizeof block);
    return block;
  }
  size_t heap_size() const {
    uint32_t size;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  void init(std::string_view text);
  void release() {
    if (!local()) delete[] heap_data();
  }

  alignas(8) char bytes_[kInPlace + 1];
};

std::ostream& operator<<(std::ostream& out, const CompactString& text);

}  // namespace zel

#endif  // KAVERO_BASE_COMPACT_STRING_H_
