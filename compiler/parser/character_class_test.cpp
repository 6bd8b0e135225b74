#include "compiler/parser/character_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/normalize.h"

namespace zel {
namespace compiler {
namespace parser {
namespace {

const char kFormat[] = "Invalid character class format.";

TEST(CharacterClass, StoredForms) {
  struct Case {
    std::string written;
    std::string stored;
  };
  const Case cases[] = {
      {"[mn]", "[:#mn#:]"},
      {"[A-Za-z#]", "[:#A-Za-z\\x23#:]"},
      {"[:range(m-o):]", "[:#m-o#:]"},
      {"[:range(a-z):]", "[:#a-z#:]"},
      {"[:lower:]", "[:lower:]"},
      {"[:xdigit:]", "[:xdigit:]"},
      // A "-" that opens or closes the set is a character; "^" is one
      // but first, where it negates the set; so is an escaped character
      // that is no letter or digit.
      {"[-a]", "[:#\\x2Da#:]"},
      {"[a-]", "[:#a\\x2D#:]"},
      {"[a\\-z]", "[:#a\\x2Dz#:]"},
      {"[a^]", "[:#a\\x5E#:]"},
      {"[^a]", "[:#^a#:]"},
      {"[^^]", "[:#^\\x5E#:]"},
      {"[\\^a]", "[:#\\x5Ea#:]"},
      {"[:range(^a-z):]", "[:#^a-z#:]"},
      {"[\\\\\\.\\ ]", "[:#\\x5C\\x2E\\x20#:]"},
      {"[--/]", "[:#\\x2D-\\x2F#:]"},
      // Code points by escape, and characters beyond ASCII as they are.
      {"[\\u00e9\\x41\\U0001F600]", "[:#\xC3\xA9" "A\xF0\x9F\x98\x80#:]"},
      {"[:range(\\u00e9\\.x):]", "[:#\xC3\xA9\\x2Ex#:]"},
      {"[\xC3\xA0-\xC3\xBF]", "[:#\xC3\xA0-\xC3\xBF#:]"},
      {"[a]", "[:#a#:]"},
      {"[.]", "[:#\\x2E#:]"},
      {"[[]", "[:#\\x5B#:]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const CharacterClass read = read_character_class(c.written);
    EXPECT_EQ(read.stored, c.stored);
    EXPECT_EQ(read.error, "");
  }
}

TEST(CharacterClass, ClassesThatCannotBeRead) {
  struct Case {
    std::string written;
    std::string error;
  };
  const std::string properties =
      "\nalnum,alpha,digit,lower,title,upper,xdigit, or range ex: 'range(a-zA-Z0123)'";
  const Case cases[] = {
      {"[:range():]", std::string(kFormat) + " The class [:range():] holds no character."},
      {"[z-a]", std::string(kFormat) + " The range z-a of [z-a] runs backwards."},
      {"[^]", std::string(kFormat) + " The class [^] holds no character."},
      {"[\\q]", std::string(kFormat) + "Invalid escaped character [0x71(q)]"},
      {"[:range(a\\qz):]", std::string(kFormat) + "Invalid escaped character [0x71(q)]"},
      {"[:range(\\u12):]",
       std::string(kFormat) + " The escape \\u needs 4 hexadecimal digits."},
      {"[\\uD800]", std::string(kFormat) + " The escape \\u does not give a character."},
      {"[\\U00110000]", std::string(kFormat) + " The escape \\U does not give a character."},
      {"[\\UFFFFFFFF]", std::string(kFormat) + " The escape \\U does not give a character."},
      {"[a\\]", std::string(kFormat) + "A backslash ends the class."},
      {"[a\xC3]", std::string(kFormat) + "Invalid UTF-8"},
      {"[:foo:]", "Invalid character property[:foo:]" + properties},
      {"[:Alpha:]", "Invalid character property[:Alpha:]" + properties},
      {"[:punct:]", "Invalid character property[:punct:]" + properties},
      {"[:a:]", "Invalid character property[:a:]" + properties},
      {"[:range(:range(a-z)):]",
       "Deprecated character class format, use square bracket, ex [A-Za-z#]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const CharacterClass read = read_character_class(c.written);
    EXPECT_EQ(read.stored, "[:none:]");
    EXPECT_EQ(read.error, c.error);
  }
}

// What the stored form holds is exactly the set written: the matchers'
// test of a code point against it agrees with the set for every code point
// around its ends and for the characters the stored form escapes.
TEST(CharacterClass, TheStoredSetHoldsExactlyTheCharactersWritten) {
  struct Case {
    std::string written;
    std::vector<std::pair<uint32_t, uint32_t>> set;
  };
  const Case cases[] = {
      {"[mn]", {{'m', 'm'}, {'n', 'n'}}},
      {"[-a-c\\\\-]", {{'-', '-'}, {'a', 'c'}, {'\\', '\\'}, {'-', '-'}}},
      {"[\\x20#:\\x5D]", {{' ', ' '}, {'#', '#'}, {':', ':'}, {']', ']'}}},
      {"[\\U0001D400-\\U0001D419\\u0041]", {{0x1D400, 0x1D419}, {'A', 'A'}}},
      {"[:range(0-9\\u00e0-\\u00ff):]", {{'0', '9'}, {0xE0, 0xFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const CharacterClass read = read_character_class(c.written);
    ASSERT_EQ(read.error, "");
    // The label the pattern builders make of it: the text between the
    // brackets.
    const std::string label = read.stored.substr(1, read.stored.size() - 2);
    for (uint32_t code = 0; code < 0x200; ++code) {
      bool member = false;
      for (const auto& [first, last] : c.set) member = member || (first <= code && code <= last);
      EXPECT_EQ(string::check_character_class(code, label), member) << code;
    }
    for (const auto& [first, last] : c.set) {
      for (uint32_t code : {first - 1, first, last, last + 1, first + 0x10000, first & 0xFFFF}) {
        bool member = false;
        for (const auto& [a, b] : c.set) member = member || (a <= code && code <= b);
        EXPECT_EQ(string::check_character_class(code, label), member) << code;
      }
    }
  }
}

TEST(CharacterClass, PiecesOfAPattern) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;  // "class " or "text " and the piece
  };
  const Case cases[] = {
      {"Lo[mn]don", {"text Lo", "class [mn]", "text don"}},
      {"[a][:lower:]x", {"class [a]", "class [:lower:]", "text x"}},
      {"a\\[b]c", {"text a\\[b]c"}},
      // Inside a class a backslash takes the next byte along, but not "]".
      {"[\\\\]x", {"class [\\\\]", "text x"}},
      // An escaped "]" is a member, as in a condition.
      {"[a\\]b]", {"class [a\\]b]"}},
      {"[\\]]x", {"class [\\]]", "text x"}},
      {"[a\\]", {"text [a\\]"}},
      {"[a\\-b]", {"class [a\\-b]"}},
      {"(x[0-9])+", {"text (x", "class [0-9]", "text )+"}},
      {"ab[cd", {"text ab[cd"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> pieces;
    for (const PatternPiece& piece : split_character_classes(c.text)) {
      pieces.push_back((piece.is_class ? "class " : "text ") + piece.text);
    }
    EXPECT_EQ(pieces, c.pieces);
  }
}

}  // namespace
}  // namespace parser
}  // namespace compiler
}  // namespace zel
