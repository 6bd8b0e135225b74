// Tables between the code-point, byte and UTF-16 positions of UTF-8 text.
//
// ICU works in UTF-16 while annotations keep byte offsets into the
// document's UTF-8 text, and hosts that index texts by code point hand in
// code-point offsets. Two kinds of table translate between them:
//
//   OffsetTable16  one sentence: UTF-16 offset into the sentence -> byte
//                  offset into the sentence. The tokenizer builds one per
//                  sentence while it converts the sentence to UTF-16.
//   OffsetTable    the whole document, three maps (below). The analysis of
//                  a text builds it once; the C interface turns a host's
//                  code-point offsets into byte offsets through it.
//
// The sentence table has one entry more than the sentence's byte length,
// all 0 at first; only entries at character boundaries are filled, so an
// entry inside a character (or between the two units of a surrogate pair)
// stays 0. The document maps answer every position up to the text's byte
// length in the same way: 0 inside a character and past the last
// character. Building a table decodes the text strictly: bad UTF-8 raises
// utfcpp's exceptions (see base/unicode.h) and no table results.

#ifndef KAVERO_LANGUAGE_OFFSET_TABLE_H_
#define KAVERO_LANGUAGE_OFFSET_TABLE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/unistr.h>

namespace zel {
namespace kavero {

// UTF-16 offset into a sentence -> byte offset into the sentence.
using OffsetTable16 = std::vector<uint32_t>;

// The document maps. A text is held as runs of characters of one width
// (all ASCII, all two-byte, ...), so that a position is found by a binary
// search over the runs and a division inside one: a document of one script
// needs a handful of runs, where a table per byte would take twelve bytes
// for every byte of text.
struct OffsetTable {
  // The byte offset after `count` code points; 0 past the last character
  // (`count` up to the byte length); `count` itself beyond the byte length.
  uint32_t code_point_to_byte(uint32_t count) const;
  // The number of code points before a byte offset at a character boundary;
  // 0 inside a character; `byte` itself beyond the byte length.
  uint32_t byte_to_code_point(uint32_t byte) const;
  // The byte offset of a UTF-16 offset at a character boundary; 0 between
  // the two units of a surrogate pair and past the last character; `units`
  // itself beyond the byte length.
  uint32_t utf16_to_byte(uint32_t units) const;

  // Characters of one width in bytes, from the given offsets on up to the
  // next run. The last run has width 0 and holds the text's end.
  struct Run {
    uint32_t byte;
    uint32_t code_point;
    uint32_t utf16;
    uint32_t width;
  };
  std::vector<Run> runs;
  // The text's length in bytes.
  uint32_t length = 0;
};

// Converts the UTF-8 bytes [begin, end) to UTF-16, appending to `out`
// (normally empty), and returns the table from UTF-16 offsets into the
// converted text to byte offsets from `begin`.
std::shared_ptr<OffsetTable16> get_offset_mapping_table(
    const char* begin, const char* end, icu::UnicodeString& out);

// The three document tables of `length` bytes of UTF-8 text.
std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text,
                                                      int length);

// The byte offset after `offset` code points; an offset past the table (or
// a null table) comes back unchanged.
uint32_t from_unicode_2_utf8_offset(const OffsetTable* table,
                                    const unsigned& offset);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_LANGUAGE_OFFSET_TABLE_H_
