/*
 * Holds a word in a zero-filled fixed buffer and lets it be edited in place and rolled back.
 * Construction copies the word with long runs shortened, replace saves the old tail under the
 * offset where the change starts, and restore copies that tail back. Both move the end pointer and
 * clear what follows it, so the text stays zero-terminated.
 */
#include "core-afst/guesser_text.h"

#include <utf8.h>

#include <cstring>
#include <stdexcept>

namespace zel {
namespace afst {

GuesserFactory::GuesserFactory(const char* begin, const char* end)
    : end_(nullptr), buffer_(new char[kBufferSize]()), length_(0), log_(new Logged[kBufferSize]) {
  char* out = buffer_.get();
  char* const limit = buffer_.get() + kBufferSize - 1;
  uint32_t previous = 0;
  int run = 0;
  for (const char* it = begin; it != end;) {
    const char* start = it;
    const uint32_t c = utf8::next(it, end);
    run = (run > 0 && c == previous) ? run + 1 : 1;
    previous = c;
    // Skipped before the size check, so the dropped repeats of a long run take no room: 200 times
    // "a" fits as "aa".
    if (run > 2) continue;
    const std::size_t bytes = static_cast<std::size_t>(it - start);
    if (bytes > static_cast<std::size_t>(limit - out)) {
      throw std::length_error("guesser text longer than its buffer");
    }
    std::memcpy(out, start, bytes);
    out += bytes;
  }
  end_ = out;
  length_ = static_cast<int32_t>(out - buffer_.get());
}

void GuesserFactory::replace(const char* from, const char* to, const char* begin, const char* end) {
  char* const base = buffer_.get();
  // Both checks come before any write, so a throw leaves text and log untouched.
  if (from < base || from > to || to > end_ || begin > end) {
    throw std::out_of_range("guesser text change outside the text");
  }
  const std::size_t removed = static_cast<std::size_t>(to - from);
  const std::size_t added = static_cast<std::size_t>(end - begin);
  const std::size_t length = size() - removed + added;
  if (length > kBufferSize - 1) throw std::length_error("guesser text longer than its buffer");

  // The replacement may come from the text itself: copy it before moving.
  char replacement[kBufferSize];
  std::memcpy(replacement, begin, added);
  Logged& logged = log_[from - base];
  if (!logged.present) {
    logged.present = true;
    logged.length = size();
    std::memcpy(logged.text, from, static_cast<std::size_t>(end_ - from));
  }

  // Removing "c" from "abcdef" gives removed 1 and added 0: the tail "def" moves from offset 3 to
  // 2 and the length becomes 5. The ranges overlap, hence memmove.
  char* at = base + (from - base);
  const std::size_t tail = static_cast<std::size_t>(end_ - to);
  std::memmove(at + added, at + removed, tail);
  std::memcpy(at, replacement, added);
  end_ = base + length;
  std::memset(end_, 0, kBufferSize - length);
}

// Nested changes must be undone latest first. If "abcdef" loses "b" and then "d", offset 2 holds
// "def" with length 5; restoring offset 1 before it would end in "abdef".
void GuesserFactory::restore(const char* position) {
  Logged* const logged = entry(position);
  if (logged == nullptr || !logged->present) return;
  char* const base = buffer_.get();
  const std::size_t offset = static_cast<std::size_t>(position - base);
  std::memcpy(base + offset, logged->text, logged->length - offset);
  end_ = base + logged->length;
  std::memset(end_, 0, kBufferSize - size());
  logged->present = false;
}

bool GuesserFactory::logged(const char* position) const {
  const Logged* const logged = entry(position);
  return logged != nullptr && logged->present;
}

GuesserFactory::Logged* GuesserFactory::entry(const char* position) const {
  const char* const base = buffer_.get();
  if (position < base || position >= base + kBufferSize) return nullptr;
  return &log_[static_cast<std::size_t>(position - base)];
}

}  // namespace afst
}  // namespace zel
