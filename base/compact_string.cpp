#include "base/compact_string.h"

#include <ostream>
#include <stdexcept>

namespace zel {

void CompactString::init(std::string_view text) {
  if (text.size() <= kInPlace) {
    // An empty view may have no bytes at all (a null data pointer), and
    // memcpy must not be given one, whatever the count.
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    set_local_size(text.size());
    return;
  }
  if (text.size() > UINT32_MAX) throw std::length_error("a text of 4 GiB or more");
  char* block = new char[text.size() + 1];
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  const auto size = static_cast<uint32_t>(text.size());
  std::memcpy(bytes_, &block, sizeof block);
  std::memcpy(bytes_ + sizeof block, &size, sizeof size);
  bytes_[kInPlace] = static_cast<char>(kOnHeap);
}

CompactString& CompactString::assign(std::string_view text) {
  // Made aside first: the text may be this string's own.
  CompactString made(text);
  return *this = std::move(made);
}

CompactString& CompactString::operator=(CompactString&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_local_size(0);
  }
  return *this;
}

std::ostream& operator<<(std::ostream& out, const CompactString& text) {
  return out << text.view();
}

}  // namespace zel
