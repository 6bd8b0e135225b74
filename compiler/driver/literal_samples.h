// Texts that a literal or a stem written as a pattern spells, drawn so that
// what the tokenizer makes of them stands for what it makes of every text
// the pattern matches.
//
// The pattern is read in the form the parser stores it (a token's literal
// or stem): fixed characters (a backslash before a sign keeps the sign),
// "." for any character, classes in their stored forms
// (compiler/parser/character_class.h: "[:name:]", "[:#items#:]",
// "[:#^items#:]"), groups of alternatives "(a|b)" with an optional
// repetition ("?", "*", "+", "{n}", "{n,}", "{n,m}"), and blanks between
// words. A sample takes one way at every choice of the pattern:
//   - each alternative of a group;
//   - a repetition: absent when it may be, its least count above 0, and
//     up to two more as far as it takes them, each time choosing on its
//     own (so that alternatives stand side by side: a number's "0,0");
//   - a class or ".": one character of each kind it holds (a letter, a
//     digit, another sign), each the first of its kind among the class's
//     own characters, then among a few common ones.
// So a character that is written in the pattern (its fixed text) stands in
// every sample of its place with the neighbours the pattern gives it.
//
// Every sample says where a blank may be written in the pattern to split
// it between two of its characters: between two elements of a word, or of
// an alternative of a group that takes no repetition (a group of several
// words takes none), never inside a repeated group or a character.

#ifndef KAVERO_COMPILER_DRIVER_LITERAL_SAMPLES_H_
#define KAVERO_COMPILER_DRIVER_LITERAL_SAMPLES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel {
namespace compiler {

enum class CharacterKind { kLetter, kDigit, kOther };

// A letter (combining marks with it), a digit, or anything else.
CharacterKind kind_of(std::uint32_t code_point);

struct LiteralSample {
  std::string text;
  // For every place k of the text (0 to its size, a place between two
  // bytes): the offset in the pattern where a blank splits it there; npos
  // where none may stand.
  std::vector<std::size_t> blank_at;
  // The options it takes, as indices into LiteralSamples::options.
  std::vector<std::size_t> options;
};

struct LiteralSamples {
  // False when the pattern holds what the sampler does not read (an
  // anchor, a flag, a class it cannot test) or spells more than the limit
  // of samples: then there are none.
  bool complete = false;
  std::vector<LiteralSample> samples;
  // The parts of the pattern that a sample may take or leave, as written
  // in the pattern: each alternative of a group of several that is not
  // repeated ("?" aside), and each group that may be absent (with its
  // repetition).
  std::vector<std::string> options;
};

// The samples of the pattern, at most `limit` of them.
LiteralSamples literal_samples(const std::string& pattern, std::size_t limit);

// The pattern in the form a writer writes it: its stored classes written
// with brackets again ("[:#0-9#:]" as "[0-9]").
std::string written_pattern(const std::string& pattern);

// The pattern with a blank inserted at each of the offsets.
std::string with_blanks(const std::string& pattern, const std::vector<std::size_t>& offsets);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_LITERAL_SAMPLES_H_
