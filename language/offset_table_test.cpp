#include "language/offset_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8.h>

namespace zel {
namespace kavero {
namespace {

using Table = std::vector<uint32_t>;

// a, é and U+1F600: one, two and four bytes; one, one and two UTF-16 units.
const std::string kThreeWidths = "a\xC3\xA9\xF0\x9F\x98\x80";

// Every position up to the text's byte length through one of the maps.
template <typename Map>
Table all_positions(const OffsetTable& table, uint32_t length, Map map) {
  Table result;
  for (uint32_t position = 0; position <= length; ++position) {
    result.push_back((table.*map)(position));
  }
  return result;
}

TEST(OffsetTable, DocumentMapsAnswerOnlyCharacterBoundaries) {
  auto table = generate_offset_mappings(kThreeWidths.data(),
                                        static_cast<int>(kThreeWidths.size()));
  EXPECT_EQ(all_positions(*table, 7, &OffsetTable::code_point_to_byte),
            (Table{0, 1, 3, 7, 0, 0, 0, 0}));
  EXPECT_EQ(all_positions(*table, 7, &OffsetTable::byte_to_code_point),
            (Table{0, 1, 0, 2, 0, 0, 0, 3}));
  // Entry 3 lies between the two units of the surrogate pair.
  EXPECT_EQ(all_positions(*table, 7, &OffsetTable::utf16_to_byte),
            (Table{0, 1, 3, 0, 7, 0, 0, 0}));
  // Beyond the byte length a position comes back as it was.
  EXPECT_EQ(table->code_point_to_byte(8), 8u);
  EXPECT_EQ(table->byte_to_code_point(8), 8u);
  EXPECT_EQ(table->utf16_to_byte(8), 8u);

  EXPECT_EQ(from_unicode_2_utf8_offset(table.get(), 2), 3u);
  EXPECT_EQ(from_unicode_2_utf8_offset(table.get(), 3), 7u);
  // Past the table, and without one, the offset comes back as it was.
  EXPECT_EQ(from_unicode_2_utf8_offset(table.get(), 9), 9u);
  EXPECT_EQ(from_unicode_2_utf8_offset(nullptr, 2), 2u);
}

// The maps against a table per byte built the plain way, over texts that
// mix runs of every width, start and end with each, and repeat widths.
TEST(OffsetTable, DocumentMapsAgreeWithTablesPerByte) {
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int n = round % 23; n > 0; --n) {
      seed = seed * 1103515245u + 12345u;
      const std::string& piece = pieces[(seed >> 16) % 4];
      for (uint32_t repeat = (seed >> 20) % 3 + 1; repeat > 0; --repeat) text += piece;
    }
    const auto length = static_cast<uint32_t>(text.size());
    Table code_point_to_byte(length + 1, 0);
    Table byte_to_code_point(length + 1, 0);
    Table utf16_to_byte(length + 1, 0);
    uint32_t code_points = 0;
    uint32_t units = 0;
    for (auto it = text.begin(); it != text.end();) {
      const uint32_t code_point = utf8::next(it, text.end());
      const auto byte = static_cast<uint32_t>(it - text.begin());
      ++code_points;
      units += code_point < 0x10000 ? 1 : 2;
      code_point_to_byte[code_points] = byte;
      byte_to_code_point[byte] = code_points;
      utf16_to_byte[units] = byte;
    }
    auto table = generate_offset_mappings(text.data(), static_cast<int>(length));
    EXPECT_EQ(all_positions(*table, length, &OffsetTable::code_point_to_byte),
              code_point_to_byte)
        << text;
    EXPECT_EQ(all_positions(*table, length, &OffsetTable::byte_to_code_point),
              byte_to_code_point)
        << text;
    EXPECT_EQ(all_positions(*table, length, &OffsetTable::utf16_to_byte), utf16_to_byte)
        << text;
  }
}

TEST(OffsetTable, EmptyTextMapsOnlyItsStart) {
  auto table = generate_offset_mappings("", 0);
  EXPECT_EQ(table->code_point_to_byte(0), 0u);
  EXPECT_EQ(table->byte_to_code_point(0), 0u);
  EXPECT_EQ(table->utf16_to_byte(0), 0u);
  EXPECT_EQ(table->code_point_to_byte(1), 1u);
}

TEST(OffsetTable, SentenceTableConvertsToUtf16) {
  icu::UnicodeString text;
  auto table = get_offset_mapping_table(
      kThreeWidths.data(), kThreeWidths.data() + kThreeWidths.size(), text);
  EXPECT_EQ(text, icu::UnicodeString::fromUTF8(kThreeWidths));
  EXPECT_EQ(text.length(), 4);
  EXPECT_EQ(*table, (Table{0, 1, 3, 0, 7, 0, 0, 0}));
}

TEST(OffsetTable, BadUtf8MakesNoTable) {
  const std::vector<std::string> bad = {
      "ab\xC3",              // cut short
      "\xC0\xAF",            // overlong slash
      "\xED\xA0\x80",        // a surrogate
      "x\xF4\x90\x80\x80",   // above U+10FFFF
      "\x80",                // a lone continuation byte
  };
  for (const std::string& text : bad) {
    icu::UnicodeString out;
    EXPECT_THROW(get_offset_mapping_table(text.data(), text.data() + text.size(), out),
                 utf8::exception)
        << text;
    EXPECT_THROW(generate_offset_mappings(text.data(), static_cast<int>(text.size())),
                 utf8::exception)
        << text;
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
