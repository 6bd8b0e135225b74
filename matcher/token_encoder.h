// The encoders that give a document's annotations the rule-input ids of one
// domain (see stream_encoding.h for the walk over the document).
//
// TokenEncoder runs the domain's token-encoder transducer over one token at
// a time (the symbols are described in encoder_symbols.h). The search starts
// with the token's literal as its input, positioned at its end, so every
// path must begin with a command; commands either test the token (its
// properties, part-of-speech class, length), move on to one of its texts
// (literal, stems, parts of speech, component and head stems) or emit an
// id. Every id a path emits goes onto the token (duplicates stay) and, with
// the token bit, into the sentence's candidate ids; paths that meet in a
// state at the same position of the same text go on as one (see Place).
//
// A document repeats its words: the encoder keeps the ids of every distinct
// token input it has searched (everything of a token the search reads; see
// TokenEncoder::input_key) and gives a token whose input it has seen those
// ids without searching again. The ids depend only on the input, the arcs
// and the symbols, so what one encoder learnt serves the next one over the
// same arcs and symbols on the same thread: each thread keeps the known
// inputs of the few arcs it used last, and a domain's documents after the
// first find their common words known (a host sends a document per
// paragraph, and their words repeat). Nothing is shared between threads:
// an encoder is used on the thread that made it.
//
// ConceptEncoder gives a concept the id of its URI in the domain's concept
// map.

#ifndef KAVERO_MATCHER_TOKEN_ENCODER_H_
#define KAVERO_MATCHER_TOKEN_ENCODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

#include "analysis/annotation.h"
#include "language/reading.h"
#include "matcher/encoder_arcs.h"
#include "matcher/encoder_known_inputs.h"
#include "matcher/encoder_symbols.h"

namespace zel {
namespace kavero {
namespace idstrm {

class SentenceBits;

class TokenEncoder {
 public:
  // Over a domain's encoder arcs and the symbols they were decoded with,
  // which must outlive the encoder.
  TokenEncoder(std::shared_ptr<const EncoderArcs> arcs, const EncoderSymbols& symbols);
  // Over a transducer and its decoded symbols: lays out its arcs first.
  // When `sorted`, every state's arcs are in the order of search_key(),
  // and the search passes over property and character arcs that cannot
  // match.
  TokenEncoder(const std::shared_ptr<fst::StdVectorFst>& transducer, const EncoderSymbols& symbols,
               bool sorted = false);
  ~TokenEncoder();
  TokenEncoder(const TokenEncoder&) = delete;
  TokenEncoder& operator=(const TokenEncoder&) = delete;

  // Empties the token's ids and gives it those of every path. Returns the
  // same ids where the encoder found them, readable until its next call:
  // the token's own list was just written, usually to memory not touched
  // for long, and a read of it right away waits for that memory.
  IdRange encode(Token& token, Sentence& sentence);

  // Starts loading what encode() will read first for the tokens to be
  // encoded next (either may be null): `next` is encoded after the present
  // token, `after` after `next`. Changes nothing: a token that is not
  // encoded after all only cost a load.
  void prefetch(const Token* next, const Token* after);

  // Ends the sentence begun last (end_sentence) and makes `sentence` (may
  // be null) the current sentence. Until it ends, the token ids encode()
  // gives it are gathered, and enter its candidate ids when it ends;
  // nothing may read or remove its token ids meanwhile. The sentence must
  // stay until it ends (at the latest when the encoder goes).
  void begin_sentence(Sentence* sentence);
  // Gives the sentence begun last the token ids gathered for it; its
  // tokens encoded after this give theirs one by one.
  void end_sentence();

  Token* current_token = nullptr;
  const MorphData* current_reading = nullptr;
  Sentence* current_sentence = nullptr;
  // True while a part-of-speech text is being matched.
  bool part_of_speech_mode = false;

 private:
  // The text being read and the position in it.
  struct Input {
    const char* begin;
    const char* end;
    const char* current;
    bool at_end() const { return current == end; }
  };
  // A state of the search: the arcs of it left to try, and the input as it
  // was when the state was entered.
  struct Entry {
    const EncoderArc* next;
    const EncoderArc* end;
    Input input;
  };

  // A key being written: its bytes, at the front of room kept from key to
  // key (so that writing a key only copies its fields' bytes).
  struct KeyBuffer {
    std::vector<char> room;
    size_t size = 0;
    std::string_view view() const { return std::string_view(room.data(), size); }
  };
  class KeyWriter;
  class KeyComparer;
  // Sets `key` to everything of `token` that the search reads, in one
  // text: tokens with the same key get the same ids.
  static void input_key(const Token& token, KeyBuffer& key);
  // Whether `key` is the input key of `token`, without writing the token's.
  static bool has_input_key(const Token& token, std::string_view key);
  // The hash a token's key is kept under: of its literal and the number and
  // first tag of its readings, which most tokens of one literal share, so
  // that a token is looked up without writing its key first.
  static uint64_t lookup_hash(const Token& token);
  // Gives the sentence the token ids found for a token (ascending).
  void give_ids(Sentence& sentence, const uint32_t* ids, size_t count);
  // The same for ids that are not all gathered as bits.
  void give_ids_in_turn(Sentence& sentence, const uint32_t* ids, size_t count);
  // Runs the search below the top entry until that entry is popped; no
  // step limit (the domain loader refuses encoders that could loop).
  void sub_matcher(Input& input);
  // One arc of the search; the top entry has moved past it already.
  void check(const EncoderArc& arc, Input& input);
  // Pushes the target and searches `text` from its beginning below it.
  void continue_over(const EncoderArc& arc, std::string_view text);
  // Pushes the target and searches below it with the input at its end.
  void continue_at_end(const EncoderArc& arc, const Input& input);
  void push(const EncoderArc& arc, const Input& input) {
    stack_.push_back(Entry{arcs_->begin(arc), arcs_->end(arc), input});
  }
  // How many times the token has the property of `index`: once when its
  // own set holds it, else as many times as its readings list it.
  uint32_t property_count(uint32_t index);
  // Moves the top entry's cursor to its first remaining arc whose search
  // key is at least `key`.
  void skip_to(uint64_t key);
  // The code point at the input's position, decoded once per position;
  // sets `after` to the position after it. Invalid UTF-8 raises utfcpp's
  // errors.
  uint32_t code_point(const Input& input, const char** after);

  // A place of the search reached by a character step: the state the step
  // entered, the text and the position after the character, and what else
  // the search below reads (the reading, the part-of-speech mode). What
  // the search finds below a place depends on nothing else, so a place is
  // searched once per token: arcs that overlap (a character, a class and
  // "any" for one letter) give a word exponentially many paths through the
  // same places, but the places are only states times positions.
  struct Place {
    uint32_t state;
    bool part_of_speech_mode;
    const char* text;
    const char* text_end;
    const char* at;
    const MorphData* reading;
    bool operator==(const Place& o) const {
      return state == o.state && part_of_speech_mode == o.part_of_speech_mode &&
             text == o.text && text_end == o.text_end && at == o.at && reading == o.reading;
    }
  };
  static uint64_t place_hash(const Place& p);
  // Whether the search has not been at the place yet; notes it.
  bool first_visit(const EncoderArc& arc, const Input& input, const char* after);
  // Doubles the room of visited_, keeping the places of this search.
  void grow_visited();

  std::shared_ptr<const EncoderArcs> arcs_;
  const EncoderSymbols* symbols_;
  // The places of the current token's search (see Place), open addressed
  // in a power of two slots: a slot whose stamp is not visit_stamp_ is free,
  // so that a search begins with a new stamp instead of clearing the room
  // (every character a search reads notes a place, and most words are
  // short).
  struct VisitedSlot {
    Place place;
    uint32_t stamp = 0;
  };
  std::vector<VisitedSlot> visited_;
  size_t visited_count_ = 0;
  uint32_t visit_stamp_ = 0;
  static constexpr size_t kFirstVisitedRoom = 64;
  // The token prefetch() was last given as `after`, and its lookup hash.
  const Token* ahead_ = nullptr;
  uint64_t ahead_hash_ = 0;
  // The tokens prefetch() was last given as `next` (next_) and the time
  // before (current_), with their lookup hashes: the walk encodes a token
  // right after the prefetch() that named the token after it, and finds
  // its hash here instead of hashing its literal again.
  const Token* next_ = nullptr;
  uint64_t next_hash_ = 0;
  const Token* current_ = nullptr;
  uint64_t current_hash_ = 0;
  bool sorted_;
  std::vector<Entry> stack_;
  static constexpr size_t kFirstStackRoom = 50;
  const char* decoded_at_ = nullptr;
  const char* decoded_after_ = nullptr;
  uint32_t decoded_ = 0;
  // The current token's property counts, ascending by property index;
  // filled when the token meets its first property arc.
  std::vector<std::pair<uint32_t, uint32_t>> property_counts_;
  bool property_counts_ready_ = false;
  // The ids found for each token input searched so far, by input_key().
  // Shared with the thread's other encoders over the same arcs and symbols
  // (see known_inputs() in the source).
  std::shared_ptr<KnownInputs> known_;
  KeyBuffer key_;
  // The sentence begun last, and the thread's bits this encoder gathers
  // its ids in, if it does (see SentenceBits in the source); ids from
  // kMaxGatheredId on are given one by one, so that a huge id takes no
  // memory.
  Sentence* begun_ = nullptr;
  SentenceBits* bits_ = nullptr;
  // The thread's count of tokens encoded (tokens_encoded()), found once:
  // in the shared library each use of a thread-local variable by name is a
  // call, and encode() counts every token.
  uint64_t* count_;
  static constexpr uint32_t kMaxGatheredId = 1 << 20;
};

// The number of tokens this thread has given their ids (TokenEncoder::
// encode) so far; what was read from tokens' ids stays valid while it holds.
uint64_t tokens_encoded();

class ConceptEncoder {
 public:
  explicit ConceptEncoder(const std::unordered_map<std::string, uint32_t>& concept_ids)
      : concept_ids(concept_ids) {}

  // Gives the concept the id of its URI, and the sentence that id with the
  // concept bit; nothing for a URI without an id.
  void encode(Concept& concept_annotation, Sentence& sentence) const;

  const std::unordered_map<std::string, uint32_t>& concept_ids;
  Concept* current_concept = nullptr;
  Sentence* current_sentence = nullptr;
};

}  // namespace idstrm
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_TOKEN_ENCODER_H_
