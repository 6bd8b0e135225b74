#include "language/offset_table.h"

#include <algorithm>
#include <string>

#include "base/unicode.h"

namespace zel {
namespace kavero {

namespace {

// UTF-16 units of a code point.
uint32_t utf16_length(uint32_t code_point) {
  return code_point < 0x10000 ? 1 : 2;
}

}  // namespace

std::shared_ptr<OffsetTable16> get_offset_mapping_table(
    const char* begin, const char* end, icu::UnicodeString& out) {
  auto table = std::make_shared<OffsetTable16>(
      static_cast<size_t>(end - begin) + 1, 0);
  // The units are gathered here and handed to `out` at once: appending to
  // an ICU string character by character costs more than the decoding.
  std::u16string units;
  units.reserve(static_cast<size_t>(end - begin));
  const auto base = static_cast<size_t>(out.length());
  const char* it = begin;
  while (it < end) {
    const uint32_t code_point = string::unicode::next(it, end);
    if (code_point < 0x10000) {
      units.push_back(static_cast<char16_t>(code_point));
    } else {
      const uint32_t above = code_point - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (above >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (above & 0x3FF)));
    }
    const size_t length = base + units.size();
    // A UTF-16 text converted from a shorter UTF-8 text can only be longer
    // when `out` came in with text of its own; those entries are not ours.
    if (length < table->size()) {
      (*table)[length] = static_cast<uint32_t>(it - begin);
    }
  }
  out.append(units.data(), 0, static_cast<int32_t>(units.size()));
  return table;
}

std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text,
                                                      int length) {
  auto table = std::make_shared<OffsetTable>();
  const char* it = text;
  const char* end = text + (length > 0 ? length : 0);
  uint32_t code_points = 0;
  uint32_t units = 0;
  while (it < end) {
    const char* before = it;
    const uint32_t code_point = string::unicode::next(it, end);
    const auto width = static_cast<uint32_t>(it - before);
    if (table->runs.empty() || table->runs.back().width != width) {
      table->runs.push_back({static_cast<uint32_t>(before - text), code_points,
                             units, width});
    }
    ++code_points;
    units += utf16_length(code_point);
  }
  table->length = static_cast<uint32_t>(end - text);
  table->runs.push_back({table->length, code_points, units, 0});
  table->runs.shrink_to_fit();
  return table;
}

namespace {

// The run that holds a position: the last whose start (by `field`) is not
// past it. The first run starts at 0 on every field, so there is one.
template <uint32_t OffsetTable::Run::*field>
const OffsetTable::Run& run_at(const std::vector<OffsetTable::Run>& runs,
                               uint32_t position) {
  auto after = std::upper_bound(
      runs.begin(), runs.end(), position,
      [](uint32_t p, const OffsetTable::Run& run) { return p < run.*field; });
  return *(after - 1);
}

}  // namespace

uint32_t OffsetTable::code_point_to_byte(uint32_t count) const {
  if (count > length) return count;
  if (count > runs.back().code_point) return 0;
  const Run& run = run_at<&Run::code_point>(runs, count);
  if (run.width == 0) return length;
  return run.byte + (count - run.code_point) * run.width;
}

uint32_t OffsetTable::byte_to_code_point(uint32_t byte) const {
  if (byte > length) return byte;
  const Run& run = run_at<&Run::byte>(runs, byte);
  if (run.width == 0) return run.code_point;
  const uint32_t into = byte - run.byte;
  return into % run.width != 0 ? 0 : run.code_point + into / run.width;
}

uint32_t OffsetTable::utf16_to_byte(uint32_t units) const {
  if (units > length) return units;
  if (units > runs.back().utf16) return 0;
  const Run& run = run_at<&Run::utf16>(runs, units);
  if (run.width == 0) return length;
  // Only four-byte characters take two units.
  const uint32_t per_character = run.width == 4 ? 2 : 1;
  const uint32_t into = units - run.utf16;
  return into % per_character != 0
             ? 0
             : run.byte + into / per_character * run.width;
}

uint32_t from_unicode_2_utf8_offset(const OffsetTable* table,
                                    const unsigned& offset) {
  return table == nullptr ? offset : table->code_point_to_byte(offset);
}

}  // namespace kavero
}  // namespace zel
