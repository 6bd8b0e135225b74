#include "matcher/stream_encoding.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utf8.h>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/concept_insertion.h"
#include "analysis/document_testutil.h"
#include "base/error_message_testutil.h"
#include "core-afst/lookup_network_testutil.h"
#include "domain/domain_facade.h"
#include "domain/encoder_facade.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/serialization.h"
#include "language/test_language_testutil.h"
#include "matcher/analysed_document_testutil.h"
#include "matcher/compiled_domain_testutil.h"
#include "matcher/domain_run_testutil.h"
#include "matcher/match_driver.h"

namespace zel {
namespace kavero {
namespace {

using afst::testing::TestNetwork;
using zel::testing::build_document;
using zel::testing::find_token;

// A command symbol: the command's code point and its argument.
std::string command(uint32_t code, const std::string& argument = "") {
  std::string text;
  utf8::append(code, std::back_inserter(text));
  return text + argument;
}
std::string code_point(uint32_t code) { return command(code); }

const std::string kLiteral = command(0xEF01);
const std::string kStems = command(0xEF02);
const std::string kPos = command(0xEF03);
const std::string kStemsAndComponents = command(0xEF05);
const std::string kHead = command(0xEF06);
const std::string kEnd = command(0xEF07);
std::string emit(int id) { return command(0xEF00, std::to_string(id)); }
std::string property(const std::string& text) { return command(0xEF04, text); }
std::string pos_class(uint32_t root_bit) { return command(0xEF08, code_point(root_bit >> 16)); }
std::string length(uint32_t a) { return command(0xEF09, code_point(a)); }
std::string length(uint32_t a, uint32_t b) { return command(0xEF09, code_point(a) + code_point(b)); }

// The ids of a document: per sentence its tokens and concepts with their
// ids ("ab:7", "ab-c:7,7", "[City:4"; nothing after ":" for none) and, after
// "|", its candidate ids in hexadecimal.
std::string ids(const AnnotationCollection& document) {
  std::ostringstream out;
  for (const Annotation* s = document.head; s != nullptr; s = s->next) {
    const auto* sentence = annotation_cast<Sentence>(s);
    if (sentence == nullptr) continue;
    if (s != document.head) out << "\n";
    for (const Annotation* a = sentence->annotations.head; a != nullptr; a = a->next) {
      if (const auto* token = annotation_cast<Token>(a)) {
        out << token->literal << ":";
        for (size_t i = 0; i < token->encodings.size(); ++i) {
          out << (i ? "," : "") << token->encodings[i];
        }
        out << " ";
      } else if (const auto* c = annotation_cast<Concept>(a)) {
        if (c->uri == "Sentence") continue;
        out << "[" << c->uri << ":" << c->encoding << " ";
      }
    }
    out << "|";
    for (uint32_t id : sentence->ids()) out << " " << std::hex << id << std::dec;
  }
  return out.str();
}

class StreamEncodingTest : public ::testing::Test {
 protected:
  // Encodes the document (see build_document) with the network as the
  // token encoder.
  std::string encode(TestNetwork& network, const std::string& text) {
    network.network();  // gives the transducer its symbol tables
    domain->token_encoder = std::make_unique<EncoderFacade>(network.transducer());
    return encode(text);
  }
  std::string encode(const std::string& text) {
    blackboard = zel::testing::make_blackboard();
    document = build_document(text);
    zel::testing::load_document(*blackboard, document);
    EXPECT_TRUE(encode_stream(*blackboard, domain));
    return ids(*document.sentences);
  }

  std::shared_ptr<DomainFacade> domain = std::make_shared<DomainFacade>("dom");
  std::unique_ptr<Blackboard> blackboard;
  zel::testing::TestDocument document;
};

TEST_F(StreamEncodingTest, LiteralPathsNeedTheWholeLiteralOrAHyphen) {
  TestNetwork network;
  network.path({kLiteral, "a", "b", emit(7)}, {});
  EXPECT_EQ(encode(network, "ab abc ab-c a"), "ab:7 abc: ab-c:7 a: | 10000007");
}

TEST_F(StreamEncodingTest, APathThatBeginsWithACharacterMatchesNothing) {
  TestNetwork network;
  network.path({"a", "b", emit(7)}, {});
  network.path({"??", emit(8)}, {});
  EXPECT_EQ(encode(network, "ab b"), "ab: b: |");
}

TEST_F(StreamEncodingTest, EveryPathThatEmitsAddsItsId) {
  TestNetwork network;
  network.path({kStems, "g", "o", emit(3)}, {});
  network.path({kLiteral, "??", "??", "??", "??", emit(12)}, {});
  network.path({kLiteral, ":upper:", "??", "??", "??", emit(2)}, {});
  EXPECT_EQ(encode(network, "Went/V:go|Vpast:go go/V"), "Went:2,3,3,12 go:3 | 10000002 10000003 1000000c");
}

// A class tests the whole code point: U+E0041 and U+E0061 (tags, no
// letters) are not taken for "A" and "a", their low 16 bits.
TEST_F(StreamEncodingTest, AClassTestsTheWholeCodePoint) {
  TestNetwork network;
  network.path({kLiteral, ":upper:", emit(2)}, {});
  network.path({kLiteral, ":#a-z#:", emit(3)}, {});
  network.path({kLiteral, ":alpha:", emit(4)}, {});
  EXPECT_EQ(encode(network, "A \U000E0041 a \U000E0061 \U0001D400"),
            "A:2,4 \U000E0041: a:3,4 \U000E0061: \U0001D400:2,4 | 10000002 10000003 10000004");
}

TEST_F(StreamEncodingTest, EveryPathCountsAlsoWhereTheirLabelsAgree) {
  // Two patterns with the same labels, side by side: merged for the search.
  TestNetwork side_by_side;
  side_by_side.path({kLiteral, "a", emit(7)}, {});
  side_by_side.path({kLiteral, "a", emit(7)}, {});
  side_by_side.path({kLiteral, "??", emit(8)}, {});
  EXPECT_EQ(encode(side_by_side, "a b"), "a:7,7,8 b:8 | 10000007 10000008");
  // Two paths with the same labels meeting in one state at the same
  // position: they go on from there as one (see the test below).
  TestNetwork meeting;
  for (int i = 0; i < 4; ++i) meeting.add_state();
  meeting.arc(0, kLiteral, "eps", 1);
  meeting.arc(0, kLiteral, "eps", 2);
  meeting.arc(1, "a", "eps", 3);
  meeting.arc(2, "a", "eps", 3);
  meeting.arc(3, emit(7), "eps", 4);
  EXPECT_EQ(encode(meeting, "a b"), "a:7 b: | 10000007");
}

// Character, class and any arcs that overlap give a word exponentially
// (or, for the chain of repeats, polynomially) many paths through the
// same states. The search tries each state at each position of a text
// once, so words of hundreds of letters finish at once and every pattern's
// id comes once however many paths reach it; over the literal and over a
// stem (a text searched below a command).
TEST_F(StreamEncodingTest, OverlappingArcsSearchEachStateAtEachPositionOnce) {
  struct Arc {
    int from;
    std::string label;
    int to;
  };
  // State 0 is the start and state 1 follows the text command; the id 1 is
  // emitted after the state `last`.
  struct Case {
    const char* pattern;
    std::vector<Arc> arcs;
    int last;
  };
  std::vector<Arc> chain;
  for (int s = 1; s <= 5; ++s) {
    chain.push_back({s, "??", s});
    chain.push_back({s, "a", s + 1});
  }
  chain.push_back({6, "??", 6});
  chain.push_back({6, "b", 7});
  const std::vector<Case> cases = {
      {"(.|a)*b", {{1, "??", 1}, {1, "a", 1}, {1, "b", 2}}, 2},
      {"([:alpha:]|a)*b", {{1, ":alpha:", 1}, {1, "a", 1}, {1, "b", 2}}, 2},
      {"(.)*a(.)*a(.)*a(.)*a(.)*a(.)*b", chain, 7},
  };
  for (const bool over_stems : {false, true}) {
    for (const Case& c : cases) {
      TestNetwork network;
      for (int s = 0; s <= c.last + 1; ++s) network.add_state();
      network.arc(0, over_stems ? kStems : kLiteral, "eps", 1);
      for (const Arc& arc : c.arcs) network.arc(arc.from, arc.label, "eps", arc.to);
      network.arc(c.last, emit(1), "eps", c.last + 1);
      for (const size_t n : {5, 12, 40, 200, 600}) {
        SCOPED_TRACE(std::string(c.pattern) + (over_stems ? " over stems, " : " over literals, ") +
                     std::to_string(n) + " letters");
        const std::string letters(n, 'a');
        // Matching: the letters and "b", also before a hyphen; not
        // matching: the letters alone, and "b" before them.
        const std::vector<std::pair<std::string, bool>> words = {
            {letters + "b", true}, {letters + "b-c", true}, {letters, false}, {"b" + letters, false}};
        std::string text;
        std::string expected;
        for (size_t i = 0; i < words.size(); ++i) {
          const std::string literal = over_stems ? "w" + std::to_string(i) : words[i].first;
          text += literal + (over_stems ? "/Nn:" + words[i].first : "") + " ";
          expected += literal + ":" + (words[i].second ? "1" : "") + " ";
        }
        EXPECT_EQ(encode(network, text), expected + "| 10000001");
      }
    }
  }
}

TEST_F(StreamEncodingTest, PartOfSpeechTextsEndAtTheirEndOrAHyphen) {
  TestNetwork network;
  network.path({kPos, "N", "n", kEnd, emit(5)}, {});
  EXPECT_EQ(encode(network, "a/Nn b/Nn-Pl c/Nnx d/V e/Nn|Nn-Sg"),
            "a:5 b:5 c: d: e:5,5 | 10000005");
}

TEST_F(StreamEncodingTest, LiteralLengthsCountBytes) {
  TestNetwork network;
  network.path({length(2, 4), emit(9)}, {});
  network.path({length(1), emit(1)}, {});
  EXPECT_EQ(encode(network, "a ab abc abcd abcde é"),
            "a:1 ab:9 abc:9 abcd:9 abcde: é:9 | 10000001 10000009");
}

TEST_F(StreamEncodingTest, PropertiesOfTheTokenCountOnceOfItsReadingsEach) {
  TestNetwork network;
  network.path({property("Pl"), emit(4)}, {});
  network.path({property("nf"), emit(6)}, {});
  EXPECT_EQ(encode(network, "a{Pl}/Nn+Pl|V+Pl b/Nn+Pl|V+Pl c/Nn+Sg d{nf}"),
            "a:4 b:4,4 c: d:6 | 10000004 10000006");
}

TEST_F(StreamEncodingTest, PartOfSpeechClassesTestTheReadingsRoot) {
  TestNetwork network;
  network.path({pos_class(0x200000), emit(11)}, {});  // Nn
  EXPECT_EQ(encode(network, "a/Nn-Pl b/V c/Nn|Nn-Sg"), "a:11 b: c:11,11 | 1000000b");
}

TEST_F(StreamEncodingTest, ComponentAndHeadStems) {
  TestNetwork network;
  network.path({kStemsAndComponents, "x", emit(1)}, {});
  network.path({kHead, "y", emit(2)}, {});
  network.path({kHead, "z", emit(3)}, {});
  EXPECT_EQ(encode(network, "xy/Nn:z(Nn:x,Nn:y) x/Nn:x z/Nn:z"),
            "xy:1,2 x:1 z:3 | 10000001 10000002 10000003");
}

TEST_F(StreamEncodingTest, ATestAfterAStemTestsTheSameReading) {
  // From the state after the stem two arcs: a head stem and then a part of
  // speech class. The class must test the reading whose stem matched, also
  // after the head's search went through every reading.
  TestNetwork network;
  for (int i = 0; i < 7; ++i) network.add_state();
  network.arc(0, kStems, "eps", 1);
  network.arc(1, "g", "eps", 2);
  network.arc(2, "o", "eps", 3);
  network.arc(3, kHead, "eps", 4);
  network.arc(4, "q", "eps", 5);
  network.arc(3, pos_class(0x200000), "eps", 6);  // Nn
  network.arc(6, emit(1), "eps", 7);
  EXPECT_EQ(encode(network, "went/V:go|Nn:walk goes/Nn:go"), "went: goes:1 | 10000001");
}

TEST_F(StreamEncodingTest, ConceptsGetTheIdOfTheirUri) {
  domain->concept_ids = {{"City", 4}, {"Country", 9}};
  EXPECT_EQ(encode("[City Paris] [Town Lyon] [Country [City Rome]]"),
            "[City:4 Paris: [Town:0 Lyon: [Country:9 [City:4 Rome: | 20000004 20000009");
}

TEST_F(StreamEncodingTest, NoEncoderAndNoConceptMapGiveNoIds) {
  EXPECT_EQ(encode("[City Paris] is"), "[City:0 Paris: is: |");
  TestNetwork network;
  network.transducer()->DeleteStates();
  EXPECT_EQ(encode(network, "is"), "is: |");
}

TEST_F(StreamEncodingTest, ClearingWipesEveryId) {
  TestNetwork network;
  network.path({kLiteral, "a", emit(7)}, {});
  domain->concept_ids = {{"City", 4}};
  EXPECT_EQ(encode(network, "[City a] b\n[Town a]"), "[City:4 a:7 b: | 10000007 20000004\n[Town:0 a:7 | 10000007");
  clear_encoded_stream(*blackboard);
  EXPECT_EQ(ids(*document.sentences), "[City:0 a: b: |\n[Town:0 a: |");
}

// A sentence's token copy as "literal@place:ids" items, or "stale".
std::string copy_of(const Sentence& sentence) {
  const EncodedTokens& copy = sentence.encoded_tokens();
  if (!copy.valid_at(idstrm::tokens_encoded())) return "stale";
  std::string out;
  for (size_t k = 0; k < copy.size(); ++k) {
    if (k > 0) out += copy.follows(k) ? " " : " .. ";
    out += copy.token(k)->literal + ":";
    for (uint32_t id : copy.ids(k)) out += std::to_string(id) + ",";
    out.pop_back();
  }
  return out;
}

TEST_F(StreamEncodingTest, EverySentenceKeepsACopyOfItsTokensWithIdsUntilATokenIsEncodedAgain) {
  TestNetwork network;
  network.path({kLiteral, "a", emit(7)}, {});
  network.path({kLiteral, "b", emit(8)}, {});
  network.path({kLiteral, "b", emit(9)}, {});
  domain->concept_ids = {{"City", 4}};
  encode(network, "a b [City c a] b\nc\nb a");
  std::vector<const Sentence*> sentences;
  for (const Annotation* a = document.sentences->head; a != nullptr; a = a->next) {
    if (const auto* sentence = annotation_cast<Sentence>(a)) sentences.push_back(sentence);
  }
  ASSERT_EQ(sentences.size(), 3u);
  // Tokens without ids are left out; the copy tells which tokens are next
  // to each other, concepts between them or not.
  EXPECT_EQ(copy_of(*sentences[0]), "a:7 b:8,9 .. a:7 b:8,9");
  EXPECT_EQ(copy_of(*sentences[1]), "");
  EXPECT_EQ(copy_of(*sentences[2]), "b:8,9 a:7");
  // Another thread's count never equals this one's.
  std::string elsewhere;
  std::thread([&] { elsewhere = copy_of(*sentences[2]); }).join();
  EXPECT_EQ(elsewhere, "stale");
  // Any token given its ids again makes every copy stale: the candidate
  // search then reads the sentence itself.
  idstrm::TokenEncoder again(domain->token_encoder->search_arcs(), *domain->token_encoder->symbols());
  Token* c = find_token(*document.sentences, "c");
  ASSERT_NE(c, nullptr);
  again.encode(*c, *const_cast<Sentence*>(sentences[1]));
  EXPECT_EQ(copy_of(*sentences[0]), "stale");
  // Encoding the document anew makes them fresh; clearing its ids empties
  // them.
  encode_stream(*blackboard, domain);
  EXPECT_EQ(copy_of(*sentences[2]), "b:8,9 a:7");
  clear_encoded_stream(*blackboard);
  EXPECT_EQ(copy_of(*sentences[2]), "stale");
}

TEST_F(StreamEncodingTest, ALabelWithoutTextStopsTheEncoding) {
  TestNetwork network;
  network.path({kLiteral, "a", emit(7)}, {});
  const int state = network.add_state();
  network.raw_arc(0, 99, 0, state);
  network.network();
  domain->token_encoder = std::make_unique<EncoderFacade>(network.transducer());
  blackboard = zel::testing::make_blackboard();
  document = build_document("a a");
  zel::testing::load_document(*blackboard, document);
  EXPECT_THROW(encode_stream(*blackboard, domain), std::out_of_range);
  EXPECT_EQ(ids(*document.sentences), "a:7 a: | 10000007");
}

// A begun sentence gathers its tokens' ids and takes them in when it ends;
// one encoder of a thread gathers at a time, others give theirs one by one.
// Whatever order the encoders of a thread run in, and however a sentence's
// encoding ends, every sentence gets its own ids once, with those it held
// (concept ids, ids of an earlier encoding, ids too large to gather).
TEST_F(StreamEncodingTest, InterleavedEncodersGiveEachSentenceItsOwnIds) {
  TestNetwork network;
  network.path({kLiteral, "a", emit(7)}, {});
  network.path({kLiteral, "b", emit(300)}, {});
  network.path({kLiteral, "b", emit(5)}, {});
  network.path({kLiteral, "c", emit(2000000)}, {});
  network.path({kLiteral, "d", emit(64)}, {});
  domain->concept_ids = {{"City", 4}};
  encode(network, "a [City b] c\nb d a\nd");
  std::vector<Sentence*> sentences;
  for (Annotation* a = document.sentences->head; a != nullptr; a = a->next) {
    if (auto* sentence = annotation_cast<Sentence>(a)) sentences.push_back(sentence);
  }
  ASSERT_EQ(sentences.size(), 3u);
  const auto ids_of = [](const Sentence& sentence) {
    std::ostringstream out;
    for (uint32_t id : sentence.ids()) out << std::hex << id << " ";
    return out.str();
  };
  const std::vector<std::string> encoded = {"10000005 10000007 1000012c 101e8480 20000004 ",
                                            "10000005 10000007 10000040 1000012c ",
                                            "10000040 "};
  for (size_t i = 0; i < sentences.size(); ++i) EXPECT_EQ(ids_of(*sentences[i]), encoded[i]);
  const auto token_of = [](Sentence* sentence, size_t n) {
    Annotation* a = sentence->annotations.head;
    for (;; a = a->next) {
      if (a->kind == kTokenKind && n-- == 0) return static_cast<Token*>(a);
    }
  };
  const EncoderFacade& facade = *domain->token_encoder;
  // Every sentence encoded again by three encoders taking turns; the first
  // two lose their token ids first, the third keeps them.
  for (Sentence* sentence : {sentences[0], sentences[1]}) {
    std::vector<uint32_t> kept;
    for (uint32_t id : sentence->ids()) {
      if (id >= Sentence::kConceptIdBit) kept.push_back(id);
    }
    sentence->mutable_ids() = IdSet(kept.begin(), kept.end());
  }
  {
    idstrm::TokenEncoder first(facade.search_arcs(), *facade.symbols());
    idstrm::TokenEncoder second(facade.search_arcs(), *facade.symbols());
    first.begin_sentence(sentences[0]);
    first.encode(*token_of(sentences[0], 2), *sentences[0]);
    second.begin_sentence(sentences[1]);
    second.encode(*token_of(sentences[1], 0), *sentences[1]);
    first.encode(*token_of(sentences[0], 1), *sentences[0]);
    second.encode(*token_of(sentences[1], 1), *sentences[1]);
    first.end_sentence();
    EXPECT_EQ(ids_of(*sentences[0]), "10000005 1000012c 101e8480 20000004 ");
    // The bits are free again: the next sentence is gathered.
    idstrm::TokenEncoder third(facade.search_arcs(), *facade.symbols());
    third.begin_sentence(sentences[2]);
    third.encode(*token_of(sentences[2], 0), *sentences[2]);
    second.encode(*token_of(sentences[1], 2), *sentences[1]);
    // After its end, the sentence's tokens give their ids one by one.
    first.encode(*token_of(sentences[0], 0), *sentences[0]);
    third.end_sentence();
    // `second` ends its sentence as it goes.
  }
  for (size_t i = 0; i < sentences.size(); ++i) EXPECT_EQ(ids_of(*sentences[i]), encoded[i]);
  // A sentence whose encoding fails ends with the ids given so far, and
  // leaves nothing behind for the thread's next sentence.
  sentences[1]->mutable_ids().clear();
  {
    idstrm::TokenEncoder failing(facade.search_arcs(), *facade.symbols());
    failing.begin_sentence(sentences[1]);
    failing.encode(*token_of(sentences[1], 0), *sentences[1]);
    Token* d = token_of(sentences[1], 1);
    d->literal = "\xff";
    EXPECT_ANY_THROW(failing.encode(*d, *sentences[1]));
    d->literal = "d";
  }
  EXPECT_EQ(ids_of(*sentences[1]), "10000005 1000012c ");
  sentences[2]->mutable_ids().clear();
  {
    idstrm::TokenEncoder next(facade.search_arcs(), *facade.symbols());
    next.begin_sentence(sentences[2]);
    next.encode(*token_of(sentences[2], 0), *sentences[2]);
  }
  EXPECT_EQ(ids_of(*sentences[2]), "10000040 ");
}

TEST_F(StreamEncodingTest, AConceptInsertedLaterGetsTheIdOfEncoding) {
  domain->concept_ids = {{"City", 4}};
  encode("Paris is");
  blackboard->set_current_domain(domain);
  Token* paris = find_token(*document.sentences, "Paris");
  Concept* city = (*blackboard->collector)(paris, paris->next, "City", "", nullptr, "rule_1");
  ASSERT_NE(city, nullptr);
  const std::string inserted = ids(*document.sentences);
  EXPECT_EQ(inserted, encode("[City Paris] is"));
}

// The ids of every token of the document as a new encoder gives them, one
// encoder per token: none of them has seen an input before, nor added an id
// to the sentence before.
void encode_each_token_alone(const AnnotationCollection& document, const EncoderFacade& encoder) {
  for (Annotation* s = document.head; s != nullptr; s = s->next) {
    auto* sentence = annotation_cast<Sentence>(s);
    if (sentence == nullptr) continue;
    for (Annotation* a = sentence->annotations.head; a != nullptr; a = a->next) {
      if (a->kind != kTokenKind) continue;
      // Arcs of its own: the inputs the thread's encoders over the domain's
      // arcs have searched are not known to it.
      idstrm::TokenEncoder alone(encoder.search_fst(), *encoder.symbols(), encoder.search_sorted());
      alone.encode(static_cast<Token&>(*a), *sentence);
    }
  }
}

// The encoder keeps the ids of every token input it searched and takes them
// for a token with the same input, and does not look up again the ids it
// added to the sentence: a document whose words come back with other
// readings, properties, components, case and lengths gets the ids that
// encoding each token alone gives, also when it is encoded again.
TEST_F(StreamEncodingTest, RepeatedInputsGetTheIdsOfTheirOwnSearch) {
  TestNetwork network;
  network.path({kLiteral, "g", "o", emit(1)}, {});
  network.path({kLiteral, ":upper:", "??", emit(2)}, {});
  network.path({kStems, "g", "o", emit(3)}, {});
  network.path({kStems, "g", "o", kPos, "V", kEnd, emit(4)}, {});
  network.path({kPos, "N", "n", kEnd, emit(5)}, {});
  network.path({property("Pl"), emit(6)}, {});
  network.path({property("nf"), emit(7)}, {});
  network.path({property("ab"), emit(8)}, {});
  network.path({length(2), emit(9)}, {});
  network.path({length(3, 4), property("Pl"), emit(10)}, {});
  network.path({pos_class(0x200000), emit(11)}, {});  // Nn
  network.path({kStemsAndComponents, "g", "o", emit(12)}, {});
  network.path({kHead, "g", "o", kPos, "N", "n", kEnd, emit(13)}, {});
  network.path({kStems, "w", "e", "n", "t", emit(14)}, {});
  const std::string text =
      "go/V:go go/Nn:go Go/V:go go{nf}/V:go go/V+Pl:go go/V:go|Nn:go go/Nn:go|V:go go\n"
      "go/V:go go/V:went go/V:go+Pl+Pl go{Pl}/V:go+Pl goo/V:go GO/V:go go{a,b}/V go{ab}/V\n"
      "gogo/Nn:gogo(V:go,Nn:go) gogo/Nn:gogo(Nn:go,V:go) gogo/Nn:gogo(V:go,Nn:go) go/V:go\n"
      "[City go/Nn-Pl:go] go/Nn-Pl:go go/Nn:go go/Nn-Pl:go+Pl go/V:go went/V:go went/V:go";
  const std::string encoded = encode(network, text);
  // The same literal with other inputs gets other ids ("a" and "b" are no
  // property "ab").
  EXPECT_THAT(encoded, ::testing::HasSubstr(
                           "go:1,3,4,9,12 go:1,9,14 go:1,3,4,6,6,9,12 go:1,3,4,6,9,12 "
                           "goo:3,4,12 GO:2,3,4,9,12 go:1,3,4,9,12 go:1,3,4,8,9,12 |"));

  const zel::testing::TestDocument alone = build_document(text);
  encode_each_token_alone(*alone.sentences, *domain->token_encoder);
  EXPECT_EQ(encoded, ids(*alone.sentences));

  ASSERT_TRUE(encode_stream(*blackboard, domain));
  EXPECT_EQ(ids(*document.sentences), encoded);
}

// Tokens of one literal and tag whose stems differ share a lookup hash; past
// the number of inputs kept under one hash they are searched each time, and
// still every token gets the ids of its own search.
TEST_F(StreamEncodingTest, ManyInputsOfOneLiteralGetTheIdsOfTheirOwnSearch) {
  TestNetwork network;
  network.path({kLiteral, "g", "o", emit(1)}, {});
  network.path({kStems, "s", "7", emit(2)}, {});
  network.path({kStems, "s", "3", "1", emit(3)}, {});
  std::string text;
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 40; ++n) text += "go/V:s" + std::to_string(n) + " ";
    text += "\n";
  }
  text.pop_back();
  const std::string encoded = encode(network, text);
  EXPECT_THAT(encoded, ::testing::HasSubstr("go:1 go:1 go:1 go:1 go:1 go:1 go:1 go:1,2 go:1 "));
  EXPECT_THAT(encoded, ::testing::HasSubstr("go:1 go:1,3 go:1"));
  const zel::testing::TestDocument alone = build_document(text);
  encode_each_token_alone(*alone.sentences, *domain->token_encoder);
  EXPECT_EQ(encoded, ids(*alone.sentences));
}

// A token found among the inputs searched before must be the same in every
// byte of every text: tokens of one literal and tag whose stem differs from
// a known one in a single byte, at each place of stems of 1 to 20 bytes,
// get the ids of their own search (none), not those of the known stem.
TEST_F(StreamEncodingTest, AStemDifferingInOneByteIsNotTakenForAKnownOne) {
  TestNetwork network;
  const std::string letters = "abcdefghijklmnopqrst";
  for (uint32_t length = 1; length <= letters.size(); ++length) {
    std::vector<std::string> path = {kStems};
    for (uint32_t i = 0; i < length; ++i) path.push_back(letters.substr(i, 1));
    path.push_back(emit(length));
    network.path(path, {});
  }
  std::string text;
  for (uint32_t length = 1; length <= letters.size(); ++length) {
    const std::string stem = letters.substr(0, length);
    text += "w" + std::to_string(length) + "/V:" + stem + " ";
    for (uint32_t i = 0; i < length; ++i) {
      std::string other = stem;
      other[i] = 'z';
      text += "w" + std::to_string(length) + "/V:" + other + " ";
    }
    text.back() = '\n';
  }
  text.pop_back();
  const std::string encoded = encode(network, text);
  EXPECT_THAT(encoded, ::testing::HasSubstr("w2:2 w2: w2: |"));
  EXPECT_THAT(encoded, ::testing::HasSubstr("w12:12 w12: w12: "));
  const zel::testing::TestDocument alone = build_document(text);
  encode_each_token_alone(*alone.sentences, *domain->token_encoder);
  EXPECT_EQ(encoded, ids(*alone.sentences));
}

// The inputs a thread has searched serve its later encoders over the same
// arcs, never those over other arcs: two domains taking turns over
// documents of other words, and a domain loaded after another was dropped
// (its arcs may take the freed memory), give each token the ids of its own
// domain.
TEST_F(StreamEncodingTest, LaterDocumentsGetTheIdsOfTheirOwnDomain) {
  const auto facade = [](int id) {
    TestNetwork network;
    network.path({kLiteral, "a", emit(id)}, {});
    network.path({kStems, "b", emit(id + 100)}, {});
    network.network();
    return std::make_unique<EncoderFacade>(network.transducer());
  };
  const auto hex = [](int id) {
    std::ostringstream out;
    out << std::hex << (0x10000000 + id);
    return out.str();
  };
  domain->token_encoder = facade(7);
  std::unique_ptr<EncoderFacade> other = facade(8);
  for (int turn = 0; turn < 4; ++turn) {
    const int id = turn % 2 == 0 ? 7 : 8;
    EXPECT_EQ(encode("a c/V:b"), "a:" + std::to_string(id) + " c:" + std::to_string(id + 100) +
                                     " | " + hex(id) + " " + hex(id + 100))
        << turn;
    EXPECT_EQ(encode("c/V:a a/V:b"), "c: a:" + std::to_string(id) + "," +
                                         std::to_string(id + 100) + " | " + hex(id) + " " +
                                         hex(id + 100))
        << turn;
    std::swap(domain->token_encoder, other);
  }
  other.reset();
  for (int id = 20; id < 30; ++id) {
    domain->token_encoder.reset();
    domain->token_encoder = facade(id);
    EXPECT_EQ(encode("a"), "a:" + std::to_string(id) + " | " + hex(id)) << id;
  }
}

// A token rewritten by a rule gets the ids of what it now is, in a document
// whose words earlier documents of the domain made known: "b x c a" becomes
// "b a c a", and the rewritten token matches as "a" does.
//   rewrite: kav::rewrite: ( 'b' ) @_tokens = b, a
//   hit: Hit: ( 'a' 'c' )
TEST(StreamEncodingRewriteTest, RewrittenTokensOfLaterDocumentsGetTheirNewIds) {
  testing::DomainRun run(
      "concept kav::rewrite Hit\ntoken 1 literal=a\ntoken 2 literal=b\ntoken 3 literal=c\n"
      "rule text=rule:rewrite ns=grammar line=1\n"
      "  path CAPBEG:kav::rewrite TK:2 CAPEND:kav::rewrite "
      "@_tokens=\"[{\\\"literal\\\":\\\"b\\\"},{\\\"literal\\\":\\\"a\\\"}]\"\n"
      "  bitset path TK:2\n"
      "rule text=rule:hit ns=grammar line=2\n"
      "  path CAPBEG:Hit TK:1 TK:3 CAPEND:Hit\n  bitset path TK:1 TK:3\n");
  for (const char* earlier : {"x c a", "a x c", "c x"}) {
    run.load(earlier);
    match_ids(*run.blackboard, run.domain, {});
    EXPECT_EQ(zel::testing::find_concept(*run.document.sentences, "Hit"), nullptr) << earlier;
  }
  run.load("b x c a");
  EXPECT_EQ(ids(*run.document.sentences), "b:2 x: c:3 a:1 | 10000001 10000002 10000003");
  match_ids(*run.blackboard, run.domain, {});
  EXPECT_EQ(zel::testing::find_token(*run.document.sentences, "x"), nullptr);
  EXPECT_NE(zel::testing::find_concept(*run.document.sentences, "Hit"), nullptr);
  const Sentence& sentence = *zel::testing::sentence_at(*run.document.sentences, 0);
  std::vector<std::string> tokens;
  for (const Annotation* a = sentence.annotations.head; a != nullptr; a = a->next) {
    if (const auto* token = annotation_cast<Token>(a)) {
      tokens.push_back(token->literal + ":" +
                       (token->encodings.empty() ? "" : std::to_string(token->encodings[0])));
    }
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"b:2", "a:1", "c:3", "a:1"}));
}

// Encoders refused when the domain loads: a cycle through a command would
// never end.
TEST(EncoderFacadeTest, RefusesCyclesThroughCommands) {
  struct Case {
    const char* name;
    std::vector<std::string> cycle;  // labels from state 1 back to state 1
    bool refused;
  };
  const std::vector<Case> cases = {
      {"characters only", {"a", "??", ":digit:"}, false},
      {"a rewinding literal", {"a", kLiteral}, true},
      {"an end of part", {kEnd}, true},
      {"a property", {"x", property("Pl")}, true},
  };
  for (const Case& c : cases) {
    TestNetwork network;
    network.arc(0, kLiteral, "eps", network.add_state());
    int from = 1;
    for (size_t i = 0; i < c.cycle.size(); ++i) {
      const int to = i + 1 == c.cycle.size() ? 1 : network.add_state();
      network.arc(from, c.cycle[i], "eps", to);
      from = to;
    }
    network.arc(1, emit(1), "eps", network.add_state());
    network.network();
    if (c.refused) {
      EXPECT_THAT(zel::testing::message_of([&] { EncoderFacade facade(network.transducer()); }),
                  ::testing::HasSubstr("cycle"))
          << c.name;
    } else {
      EXPECT_NO_THROW(EncoderFacade facade(network.transducer())) << c.name;
    }
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel

namespace zel {
namespace kavero {
namespace {

// A domain holding only the token encoder compiled from `tokens` (lines of
// the fixture writer) into a ".dom" file in `folder`.
std::shared_ptr<DomainFacade> domain_with_encoder(const zel::testing::ScratchFolder& folder,
                                                  const std::string& tokens) {
  testing::write_compiled_domain(tokens, folder.str("d.dom"));
  auto domain = std::make_shared<DomainFacade>("d");
  domain->token_encoder = std::make_unique<EncoderFacade>(
      afst::serialization::open_file(folder.str("d.dom")), "token_encoder");
  return domain;
}

// The encoder as the compiler writes it (one optimised transducer of every
// token pattern), over a document analysed with the test language.
TEST(StreamEncodingCompiledTest, TokensOfAnAnalysedDocument) {
  zel::testing::ScratchFolder folder;
  // token old;  token <walk>;  token Nn;  token Nn-Sg;  token The/Det;
  // token length(3);  token <man>/Nn;  token {nf}
  auto domain = domain_with_encoder(folder,
      "token 1 literal=London\n"
      "token 2 stem=walk\n"
      "token 3 pos=Nn\n"
      "token 4 pos=Nn-Sg\n"
      "token 5 literal=The pos=Det\n"
      "token 6 length=3\n"
      "token 7 stem=man pos=Nn\n"
      "token 8 prop=nf\n");
  zel::testing::AnalysedDocument document(zel::testing::test_language_folder(),
                                          "The old man walks in London. Zorblax runs.");
  ASSERT_TRUE(encode_stream(document.blackboard(), domain));
  // The readings: The/Det-Def old/Adj man/Nn-Sg walks/V-Pres-3-Sg:walk in/Prep
  // London/Prop-Std; Zorblax/Prop-Std runs/V-Pres-3-Sg:run (no token "nf").
  EXPECT_EQ(ids(document.sentences()),
            "The:5,6 old:6 man:3,4,6,7 walks:2 in: London:1 .: | "
            "10000001 10000002 10000003 10000004 10000005 10000006 10000007\n"
            "Zorblax: runs: .: |");
}

// A longer analysed text, whose words come back in many sentences, gets the
// ids that encoding each token alone gives.
TEST(StreamEncodingCompiledTest, RepeatedWordsOfAnAnalysedText) {
  zel::testing::ScratchFolder folder;
  auto domain = domain_with_encoder(folder,
      "token 1 literal=the\n"
      "token 2 literal=The\n"
      "token 3 stem=walk\n"
      "token 4 pos=Nn\n"
      "token 5 pos=Nn-Sg\n"
      "token 6 stem=man pos=Nn\n"
      "token 7 prop=init-cap\n"
      "token 8 length=3 prop=word\n"
      "token 9 length=1\n"
      "token 10 pos=V\n");
  const std::string text = zel::testing::english_text(3000);
  zel::testing::AnalysedDocument document(zel::testing::test_language_folder(), text);
  ASSERT_TRUE(encode_stream(document.blackboard(), domain));
  const std::string encoded = ids(document.sentences());
  zel::testing::AnalysedDocument alone(zel::testing::test_language_folder(), text);
  encode_each_token_alone(alone.sentences(), *domain->token_encoder);
  EXPECT_EQ(encoded, ids(alone.sentences()));
}

}  // namespace
}  // namespace kavero
}  // namespace zel
