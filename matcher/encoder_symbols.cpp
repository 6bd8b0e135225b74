/*
 * Decodes the input symbol texts of a token encoder into kinds and numbers, and refuses a
 * transducer with a cycle that could go round without consuming input. The constructor runs
 * decode() for each id of the input table, which fills the symbols, class texts and property
 * indexes. The cycle check comes after that because it reads the decoded kinds; it finds cycles
 * through strongly connected components and throws at the first offending arc.
 */
#include "matcher/encoder_symbols.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <fst/connect.h>
#include <fst/dfs-visit.h>
#include <utf8.h>

#include "base/exception.h"

namespace zel {
namespace kavero {
namespace idstrm {

namespace {

constexpr uint32_t kFirstCommand = 0xEF00;
constexpr uint32_t kLastCommand = 0xEF09;

// The code points of a text; decoding stops at the first invalid byte.
std::vector<uint32_t> code_points(const std::string& text) {
  std::vector<uint32_t> points;
  const char* it = text.data();
  const char* end = it + text.size();
  // utf8::next throws on a malformed sequence; the points read before it are kept, so a text with
  // a bad first byte gives an empty list.
  try {
    while (it != end) points.push_back(utf8::next(it, end));
  } catch (const utf8::exception&) {
  }
  return points;
}

// The strongly connected component of each state, by number.
std::vector<int> components(const EncoderSymbols::Transducer& transducer) {
  std::vector<int> component;
  uint64_t properties = 0;
  fst::SccVisitor<fst::StdArc> visitor(&component, nullptr, nullptr, &properties);
  fst::DfsVisit(transducer, &visitor);
  // A network without a start state has no visit: each state stands alone.
  for (int s = static_cast<int>(component.size()); s < transducer.NumStates(); ++s) {
    // Negative numbers cannot collide with the visitor's, which start at 0: state 0 gets -1, state
    // 1 gets -2.
    component.push_back(-1 - s);
  }
  return component;
}

}  // namespace

EncoderSymbols::EncoderSymbols(const Transducer& transducer) {
  if (const fst::SymbolTable* table = transducer.InputSymbols()) {
    // AvailableKey() is one past the highest id, so gaps in the numbering get entries too; Find()
    // gives those an empty text and they stay kNothing.
    const int64_t size = table->AvailableKey();
    symbols_.resize(static_cast<size_t>(size));
    class_texts_.resize(static_cast<size_t>(size));
    for (int64_t id = 0; id < size; ++id) decode(static_cast<uint32_t>(id), table->Find(id));
  }
  if (const fst::SymbolTable* table = transducer.OutputSymbols()) {
    output_size_ = static_cast<size_t>(table->AvailableKey());
  }

  // An arc inside a strongly connected component lies on a cycle.
  const std::vector<int> component = components(transducer);
  for (int s = 0; s < transducer.NumStates(); ++s) {
    for (fst::ArcIterator<Transducer> arcs(transducer, s); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      if (component[s] != component[arc.nextstate]) continue;
      // A label outside the table counts as no character, so on a cycle it is refused. kNothing
      // passes, since such an arc can never be followed.
      const bool character = arc.ilabel >= 0 && static_cast<size_t>(arc.ilabel) < symbols_.size() &&
                             is_character(symbols_[arc.ilabel].kind);
      if (character) continue;
      std::ostringstream message;
      message << "Token encoder refused: state " << s << " lies on a cycle through the arc "
              << "with input label " << arc.ilabel
              << ", which consumes no character, so encoding a token would never end.";
      throw Exception(message);
    }
  }
}

int EncoderSymbols::property_index(const std::string& text) const {
  auto found = property_index_.find(text);
  return found == property_index_.end() ? -1 : found->second;
}

void EncoderSymbols::decode(uint32_t id, const std::string& text) {
  EncoderSymbol& symbol = symbols_[id];
  if (text.empty()) return;
  if (text == "??") {
    symbol.kind = EncoderSymbolKind::kAny;
    return;
  }
  // A lone ":" names no class and falls through to become the character itself.
  if (text[0] == ':' && text.size() > 1) {
    symbol.kind = EncoderSymbolKind::kClass;
    class_texts_[id] = text;
    return;
  }
  const std::vector<uint32_t> points = code_points(text);
  if (points.empty()) return;
  const uint32_t first = points[0];
  // Only the first code point counts here: "abc" becomes the character 97.
  if (first < kFirstCommand || first > kLastCommand) {
    symbol.kind = EncoderSymbolKind::kCharacter;
    symbol.value = first;
    return;
  }
  // The text after the command's own code point (3 bytes in UTF-8).
  const std::string rest = text.substr(3);
  switch (first) {
    case 0xEF00:
      symbol.kind = EncoderSymbolKind::kEmit;
      // As strtol reads it: digits that form no number give 0.
      symbol.value = static_cast<uint32_t>(std::strtol(rest.c_str(), nullptr, 10));
      break;
    case 0xEF01:
      symbol.kind = EncoderSymbolKind::kLiteral;
      break;
    case 0xEF02:
      symbol.kind = EncoderSymbolKind::kStems;
      break;
    case 0xEF03:
      symbol.kind = EncoderSymbolKind::kPartOfSpeech;
      break;
    case 0xEF04: {
      symbol.kind = EncoderSymbolKind::kProperty;
      // emplace() leaves an existing entry alone, so symbols with the same text share one index
      // and properties_ lists it once.
      auto inserted = property_index_.emplace(rest, static_cast<int>(properties_.size()));
      if (inserted.second) properties_.push_back(rest);
      symbol.value = static_cast<uint32_t>(inserted.first->second);
      break;
    }
    case 0xEF05:
      symbol.kind = EncoderSymbolKind::kStemsAndComponents;
      break;
    case 0xEF06:
      symbol.kind = EncoderSymbolKind::kHead;
      break;
    case 0xEF07:
      symbol.kind = EncoderSymbolKind::kEndOfPart;
      break;
    case 0xEF08:
      if (points.size() < 2) break;
      symbol.kind = EncoderSymbolKind::kPartOfSpeechClass;
      symbol.value = points[1];
      break;
    case 0xEF09:
      if (points.size() < 2) break;
      symbol.kind = EncoderSymbolKind::kLength;
      symbol.value = points[1];
      // The bounds are the code points' own numbers, not digits: U+0003 and U+0007 mean 3 to 7
      // bytes, and U+0003 alone sets both ends to 3.
      symbol.last = points.size() > 2 ? points[2] : points[1];
      break;
  }
}

}  // namespace idstrm
}  // namespace kavero
}  // namespace zel
