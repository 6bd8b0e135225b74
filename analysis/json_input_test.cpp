/*
 * Feeds JSON texts to json_to_annotations_v2 on a fresh blackboard and checks what comes out: the
 * document list, the sentence index, the options and the language, or the message of the error
 * raised. Layouts are compared as dumped text, in which "[" opens a concept, "]" is an end
 * annotation with the concepts it closes, and "$" is the end of a sentence's stream. Most tests go
 * through two helpers: one returns the filled blackboard and lets errors escape, the other returns
 * only the error's message. The name table is shared by the process, so the test that counts names
 * measures against a baseline and not against zero.
 */
#include "analysis/json_input.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/annotation.h"
#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/interned_name.h"
#include "analysis/document_testutil.h"
#include "analysis/navigation.h"
#include "base/exception.h"
#include "base/options.h"
#include "engine/engine.h"

namespace zel {
namespace kavero {
namespace {

using zel::testing::dump;
using zel::testing::find_concept;
using zel::testing::find_token;
using zel::testing::kDumpAttributes;
using zel::testing::kDumpFlags;
using zel::testing::kDumpOffsets;
using zel::testing::kDumpReadings;
using zel::testing::list_faults;

// Everything a layout can show at once: offsets, readings, attributes and flags. Tests about one
// aspect pass fewer bits, so that their expected texts stay short.
constexpr unsigned kAll = kDumpOffsets | kDumpReadings | kDumpAttributes | kDumpFlags;

// Errors are not caught here: a text that the reader refuses ends the calling test with the
// exception. Tests that expect a refusal use error_of or catch it themselves.
std::unique_ptr<Blackboard> read(const std::string& json_text) {
  std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
  json_to_annotations_v2(*blackboard, json_text.data(), json_text.size());
  return blackboard;
}

// The message of the error reading the text raises; empty when none.
std::string error_of(const std::string& json_text) {
  // A blackboard of its own for each call, because the sentences read before a fault stay in the
  // document list and would otherwise leak into the next case.
  std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
  try {
    json_to_annotations_v2(*blackboard, json_text.data(), json_text.size());
  } catch (const std::runtime_error& e) {
    // Only std::runtime_error becomes a message. A std::invalid_argument or std::out_of_range that
    // the first stage failed to convert is a std::logic_error, so it would pass this handler and
    // fail the test.
    return e.what();
  }
  // Empty cannot be mistaken for a fault, since every format error carries at least its prefix.
  return "";
}

TEST(JsonInput, ReadsSentencesTokensReadingsAndConcepts) {
  // One text covers the main forms: an attribute given as an array and one as a bare value, a
  // property listed twice, a token without properties, a reading with a nested list of components,
  // and a sentence with attributes of its own.
  auto blackboard = read(
      R"({"sentences":[ [1,0,9,[[2,0,4,"Person",{"gender":["male"],"n":"1"}],)"
      R"([3,0,4,"John",["init-cap","word","init-cap"],[["John", "Prop-Std","proper"]]],)"
      R"([3,5,9,"left",[],[["leave", "V-Past"],["left","Adj","x",[["l","Nn"],["eft","Nn-Sg"]]]]]]],)"
      R"([1,10,14,[[3,10,14,"Next",[],[]]],{"kind":["title","head"]}]]})");
  const AnnotationCollection& document = *blackboard->annotations;
  // The repeated "init-cap" shows once, as the token's properties are inserted as a set. A stem
  // shows only where it differs from the literal: "leave" is printed for the token "left", while
  // the stems "John" and "left" are not.
  EXPECT_EQ(dump(document, kAll),
            "@0-9 [Sentence@0-9 [Person@0-4{gender=male;n=1}!import "
            "John@0-4{init-cap,word}/Prop-Std+proper ]Person@4-4 "
            "left@5-9/V-Past:leave|Adj+x(Nn:l,Nn-Sg:eft) ]Sentence@9-9 $@9-9\n"
            "@10-14 [Sentence@10-14{kind=title;kind=head} Next@10-14 ]Sentence@14-14 "
            "$@14-14");
  EXPECT_EQ(list_faults(document), "");

  // Readings weigh 1; the "Sentence" concepts are not imported.
  for (const MorphData& reading : find_token(document, "left")->readings) {
    // The JSON has no place for a weight, so add_reading gives every reading 1.0.
    EXPECT_EQ(reading.weight, 1.0);
  }
  // The second stage decides the flag by the URI alone: any concept named otherwise than
  // "Sentence" is marked.
  EXPECT_FALSE(find_concept(document, "Sentence")->flags.test(kImport));
  EXPECT_TRUE(find_concept(document, "Person")->flags.test(kImport));

  // The sentence index finds both sentences.
  ASSERT_EQ(blackboard->sentences.size(), 2u);
  // An index entry pairs a sentence's begin with its SentenceInfo, in document order.
  EXPECT_EQ(blackboard->sentences[1].first, 10u);
  // Offset 12 is no sentence's begin; it lies inside 10..14, so the lookup has to find the
  // sentence that covers it.
  EXPECT_EQ(get_sentence(*blackboard, 12)->sentence->begin, 10u);
}

// A concept is closed after the first token behind it that ends at or past the concept's end. With
// tokens 0..4 and 5..20, a concept 0..2 is closed at 4. With tokens ending at 4 and 9, a concept
// 0..18 finds none and goes to the end of the list, where the sentence's own concept, handled
// first, already made an end annotation at 20; both then share it.
TEST(JsonInput, EndAnnotations) {
  struct Case {
    const char* name;
    const char* items;  // the items of one sentence 0..20
    const char* layout;
  } cases[] = {
      {"an empty sentence closes its concept at its end", "[]",
       "@0-20 [Sentence@0-20 ]Sentence@20-20 $@20-20"},
      {"concepts ending at one token share its end annotation, the later "
       "beginning first",
       R"([[2,0,9,"A"],[3,0,4,"a",[],[]],[2,5,9,"B"],[3,5,9,"b",[],[]],[3,10,20,"c",[],[]]])",
       "@0-20 [Sentence@0-20 [A@0-9 a@0-4 [B@5-9 b@5-9 ]B,A@9-9 c@10-20 ]Sentence@20-20 "
       "$@20-20"},
      {"a concept ending inside a token is closed after it",
       R"([[2,0,2,"A"],[3,0,4,"a",[],[]],[3,5,20,"b",[],[]]])",
       "@0-20 [Sentence@0-20 [A@0-2 a@0-4 ]A@4-4 b@5-20 ]Sentence@20-20 $@20-20"},
      // Like the sentence's own concept, which is closed first.
      {"a concept ending after the last token is closed at the end of the list",
       R"([[2,0,18,"A"],[3,0,4,"a",[],[]],[3,5,9,"b",[],[]]])",
       "@0-20 [Sentence@0-20 [A@0-18 a@0-4 b@5-9 ]A,Sentence@20-20 $@20-20"},
      {"the sentence's own concept item is not read twice",
       R"([[2,0,20,"Sentence",{"k":"v"}],[3,0,20,"a",[],[]]])",
       "@0-20 [Sentence@0-20 a@0-20 ]Sentence@20-20 $@20-20"},
      {"a later concept named Sentence is an ordinary concept",
       R"([[2,0,4,"A"],[2,0,4,"Sentence"],[3,0,4,"a",[],[]],[3,5,20,"b",[],[]]])",
       "@0-20 [Sentence@0-20 [A@0-4 [Sentence@0-4 a@0-4 ]Sentence,A@4-4 b@5-20 "
       "]Sentence@20-20 $@20-20"},
      {"items of other kinds are skipped",
       R"([[4,3,3],[5,true,2.5],[1,0,1],[3,0,20,"a",[],[]]])",
       "@0-20 [Sentence@0-20 a@0-20 ]Sentence@20-20 $@20-20"},
      {"fractions of offsets are dropped",
       R"([[3,0.9,3.7,"a",[],[]],[3,4,20,"b",[],[]]])",
       "@0-20 [Sentence@0-20 a@0-3 b@4-20 ]Sentence@20-20 $@20-20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The closing text ends the sentence, the sentence list and the object, so a case must bring a
    // complete items array, brackets included.
    auto blackboard = read(std::string(R"({"sentences":[[1,0,20,)") + c.items + "]]}");
    EXPECT_EQ(dump(*blackboard->annotations, kDumpOffsets), c.layout);
  }
}

// A and the sentence's own concept both end with the token b at 9 and share an end annotation; B
// is closed at 4, after the token a.
TEST(JsonInput, ConceptsAreImportedAndClosed) {
  auto blackboard = read(
      R"({"sentences":[[1,0,9,[[2,0,9,"Sentence"],[2,0,9,"A"],[2,0,4,"B"],)"
      R"([3,0,4,"a",[],[]],[3,5,9,"b",[],[]]]]]})");
  const AnnotationCollection& document = *blackboard->annotations;
  EXPECT_EQ(list_faults(document), "");
  for (const char* uri : {"A", "B"}) {
    SCOPED_TRACE(uri);
    Concept* c = find_concept(document, uri);
    // Fatal, unlike the EXPECT checks, because the lines below dereference the pointer.
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->flags.test(kImport));
    ASSERT_NE(c->end_annotation, nullptr);
    // The ends agree only because A and B end exactly where a token does. A concept ending inside
    // a token would have an end annotation that lies further on.
    EXPECT_EQ(c->end_annotation->end, c->end);
  }
}

// Iterating a null JSON value visits nothing, so null sentences count as none. Iterating an object
// visits its values by sorted key: "a" (0..1) comes before "b" (5..6), whereas the order of the
// text would break the rule that sentences must not run backwards.
TEST(JsonInput, SentenceLists) {
  struct Case {
    const char* name;
    const char* json;
    size_t sentences;
  } cases[] = {
      {"an empty sentence list", R"({"sentences":[]})", 0},
      {"a document without sentences", R"({"document":{}})", 0},
      {"a document that is null", R"({"document":null})", 0},
      {"sentences that are null", R"({"sentences":null})", 0},
      {"a document hides the top-level sentences",
       R"({"document":{"sentences":[[1,0,1,[]]]},"sentences":[[1,0,1,[]],[1,1,2,[]]]})", 1},
      {"sentences from an object, in the order of their names",
       R"({"sentences":{"b":[1,5,6,[]],"a":[1,0,1,[]]}})", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto blackboard = read(c.json);
    // The list holds one annotation per sentence at its top level, since tokens and concepts live
    // in each sentence's own list. Its size must therefore equal that of the index.
    EXPECT_EQ(blackboard->annotations->size(), c.sentences);
    EXPECT_EQ(blackboard->sentences.size(), c.sentences);
  }
}

TEST(JsonInput, TheIdComesFromTheTopLevel) {
  auto with_id = read(R"({"id":"d7","document":{"id":"inner","sentences":[]}})");
  // The "id" inside "document" is ignored even when a top-level one is present.
  EXPECT_EQ(with_id->options->get("id"), "d7");
  EXPECT_EQ(with_id->id(), "d7");
  auto without = read(R"({"document":{"id":"inner"}})");
  // The second stage adds the option only for a non-empty id, so here it is absent, not empty.
  EXPECT_FALSE(without->options->has("id"));
}

TEST(JsonInput, TheLanguageIsSet) {
  const std::string morvik = std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik";
  // The engine needs a root path with language resources, because naming a language in the
  // document makes the blackboard load its module. The braces build a JSON object, as each inner
  // pair starts with a string.
  auto engine = std::make_shared<Engine>(convert_string_to_api_options(
      nlohmann::json{{"root_path", morvik}, {"morvik", morvik}}.dump()));
  auto blackboard = zel::testing::make_blackboard("{}", "{}", engine);
  const std::string text = R"({"language":"english","sentences":[]})";
  json_to_annotations_v2(*blackboard, text.data(), text.size());
  // The language is applied even though the document has no sentence: the second stage sets it
  // before it looks at the list.
  EXPECT_EQ(blackboard->language, "english");
  ASSERT_NE(blackboard->language_module, nullptr);
}

TEST(JsonInput, ReadsExactlyTheGivenLength) {
  // The text goes on past the length with no NUL: only the length counts.
  const std::string buffer = R"({"sentences":[[1,0,3,[]]]}trailing garbage)";
  // Measured from the valid part alone, so that the garbage begins exactly at this length.
  const size_t length = std::strlen(R"({"sentences":[[1,0,3,[]]]})");
  std::vector<char> bytes(buffer.begin(), buffer.end());
  auto blackboard = zel::testing::make_blackboard();
  json_to_annotations_v2(*blackboard, bytes.data(), length);
  EXPECT_EQ(blackboard->annotations->size(), 1u);

  // A length that cuts the document short is an error.
  auto cut = zel::testing::make_blackboard();
  // One byte less drops the closing brace of the object.
  EXPECT_THROW(json_to_annotations_v2(*cut, bytes.data(), length - 1), std::runtime_error);

  // No text at all.
  auto none = zel::testing::make_blackboard();
  // A null text of length 0 is parsed as an empty one, which is no JSON value. With a length of 5
  // the null pointer is refused before anything is read through it.
  EXPECT_THROW(json_to_annotations_v2(*none, nullptr, 0), std::runtime_error);
  EXPECT_THROW(json_to_annotations_v2(*none, nullptr, 5), std::runtime_error);
}

// The offset and order cases sit right at their limits: 4294967296 is one more than 32 bits hold,
// and a token 0..4 followed by a concept 0..4 fails because 0 lies before 4, the end of the last
// token. An item of an unknown kind is skipped only after its offsets were read, so a text there
// is still an error.
TEST(JsonInput, FormatErrors) {
  struct Case {
    const char* name;
    const char* json;
    const char* message;  // after the prefix
  } cases[] = {
      {"a syntax error", R"({"sentences":[)", "parse error at line 1, column 15"},
      {"text after the value", R"({"sentences":[]} {})", "parse error at line 1, column 18"},
      {"comments", R"({"sentences":[] /* no */})", "parse error at line 1, column 17"},
      {"a top-level array", R"([[1,0,1,[]]])",
       "Invalid document object, missing 'sentence' section."},
      {"no sentences", R"({"language":"english"})",
       "Invalid document object, missing 'sentence' section."},
      {"a language that is no text", R"({"language":1,"sentences":[]})",
       "type must be string, but is number"},
      {"a document that is no object", R"({"document":[],"sentences":[]})",
       "the document member must be a JSON object"},
      {"a sentence that is no array", R"({"sentences":[5]})", "cannot use at() with number"},
      {"an offset that is a text", R"({"sentences":[[1,"0",1,[]]]})",
       "type must be number, but is string"},
      {"a negative offset", R"({"sentences":[[1,-1,1,[]]]})", "is no byte offset"},
      {"an offset beyond 32 bits", R"({"sentences":[[1,0,4294967296,[]]]})",
       "is no byte offset"},
      {"items that are no array", R"({"sentences":[[1,0,1,{}]]})",
       "the items of a sentence must be a JSON array"},
      {"a literal that is no text", R"({"sentences":[[1,0,1,[[3,0,1,7,[],[]]]]]})",
       "type must be string, but is number"},
      {"a skipped item's offsets are still numbers",
       R"({"sentences":[[1,0,1,[[4,"x",1]]]]})", "type must be number, but is string"},
      {"attributes that are no object",
       R"({"sentences":[[1,0,1,[[2,0,1,"A",["x"]]]]]})", "attributes must be a JSON object"},
      {"an attribute value that is no text",
       R"({"sentences":[[1,0,1,[[2,0,1,"A",{"k":[1]}]]]]})", "type must be string, but is number"},
      {"a reading stem that is no text",
       R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[[1,"Nn"]]]]]]})", "type must be string, but is number"},
      {"readings that are no array",
       R"({"sentences":[[1,0,1,[[3,0,1,"a",[],{}]]]]})", "readings must be a JSON array"},
      // Short arrays.
      {"a sentence of three entries", R"({"sentences":[[1,0,1]]})",
       "a sentence has 3 entries, at least 4 are needed"},
      {"an empty sentence", R"({"sentences":[[]]})",
       "a sentence has 0 entries, at least 1 are needed"},
      {"an item of two entries", R"({"sentences":[[1,0,1,[[3,0]]]]})",
       "an item has 2 entries, at least 3 are needed"},
      {"a token item without readings", R"({"sentences":[[1,0,1,[[3,0,1,"a",[]]]]]})",
       "a token item has 5 entries, at least 6 are needed"},
      {"a token item without properties", R"({"sentences":[[1,0,1,[[3,0,1,"a"]]]]})",
       "a token item has 4 entries, at least 5 are needed"},
      {"a concept item without URI", R"({"sentences":[[1,0,1,[[2,0,1]]]]})",
       "a concept item has 3 entries, at least 4 are needed"},
      {"a reading of one entry", R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[["a"]]]]]]})",
       "a reading has 1 entries, at least 2 are needed"},
      {"a component reading of one entry",
       R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[["a","Nn",[["b"]]]]]]]]})",
       "a reading has 1 entries, at least 2 are needed"},
      // Offsets out of order.
      {"a sentence that ends before it begins", R"({"sentences":[[1,5,4,[]]]})",
       "the sentence 5..4 ends before it begins"},
      {"sentences out of order", R"({"sentences":[[1,5,9,[]],[1,0,4,[]]]})",
       "the sentence 0..4 begins before the sentence before it ends"},
      {"overlapping sentences", R"({"sentences":[[1,0,9,[]],[1,5,12,[]]]})",
       "the sentence 5..12 begins before the sentence before it ends"},
      {"an item that ends before it begins",
       R"({"sentences":[[1,0,9,[[3,4,2,"a",[],[]]]]]})", "an item 4..2 ends before it begins"},
      {"an item past its sentence", R"({"sentences":[[1,0,9,[[3,4,12,"a",[],[]]]]]})",
       "an item 4..12 lies outside its sentence"},
      {"an item before its sentence", R"({"sentences":[[1,5,9,[[2,0,6,"A"]]]]})",
       "an item 0..6 lies outside its sentence"},
      {"tokens out of order",
       R"({"sentences":[[1,0,9,[[3,5,9,"b",[],[]],[3,0,4,"a",[],[]]]]]})",
       "an item 0..4 begins before the token before it ends"},
      {"a concept listed after a token it begins at",
       R"({"sentences":[[1,0,9,[[3,0,4,"a",[],[]],[2,0,4,"A"]]]]})",
       "an item 0..4 begins before the token before it ends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = error_of(c.json);
    // Also catches a text that is wrongly accepted, as error_of then returns an empty string.
    EXPECT_THAT(message, ::testing::StartsWith("Invalid kav/json format,"));
    EXPECT_THAT(message, ::testing::HasSubstr(c.message));
    // The JSON library's own tags never reach the user.
    EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("[json.exception")));
  }
  // The prefix is followed directly by the text of the fault.
  EXPECT_EQ(error_of("[]"),
            "Invalid kav/json format,Invalid document object, missing 'sentence' section.");
}

// A document's bytes appear in a message as a short, escaped excerpt.
TEST(JsonInput, MessagesQuoteShortExcerpts) {
  // The literal is never closed: the raw control byte after the 100000 letters is not allowed in a
  // JSON text, so the parser stops with the whole literal as its last token.
  const std::string message =
      error_of("{\"sentences\":[[1,0,1,[[3,0,1,\"" + std::string(100000, 'w') + "\x01");
  EXPECT_THAT(message, ::testing::StartsWith("Invalid kav/json format,parse error at line 1"));
  // On failure only the first 300 bytes are printed, so that a message that did quote everything
  // would not flood the log.
  EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
  EXPECT_THAT(error_of("{\"sentences\":[\"\xFF\"]}"),
              ::testing::HasSubstr("ill-formed UTF-8 byte; last read: '\\\"\\xFF'"));
}

// Nesting is refused at 257 levels wherever it is; 256 levels are read.
TEST(JsonInput, NestingIsBounded) {
  // The run of brackets is an entry of the concept item that is never read.
  auto nested = [](std::size_t levels) {
    // Five levels are open before the run: the object, the sentence list, the sentence, its items
    // and the concept item. The attributes close again before it. `levels` must be at least 5, or
    // the unsigned subtraction wraps.
    return "{\"sentences\":[[1,0,1,[[2,0,1,\"A\",{\"k\":[\"v\"]}," +
           std::string(levels - 5, '[') + std::string(levels - 5, ']') + "]]]]}";
  };
  EXPECT_EQ(error_of(nested(256)), "");
  // At 257 levels the run has 252 brackets. The first 251 reach level 256, so the one at fault
  // lies 251 bytes after the run's start.
  EXPECT_EQ(error_of(nested(257)),
            "Invalid kav/json format,the JSON nests deeper than 256 levels (at byte " +
                std::to_string(nested(257).find(std::string(252, '[')) + 251) + ")");
  // Brackets in texts do not count.
  EXPECT_EQ(error_of("{\"id\":\"" + std::string(1000, '[') + "\\\"[\",\"sentences\":[]}"),
            "");
}

TEST(JsonInput, FaultsAreStandardRuntimeErrors) {
  auto blackboard = zel::testing::make_blackboard();
  const std::string text = "{";
  // The handler for zel::Exception stands first so that it would still be the one chosen if that
  // type were derived from std::runtime_error.
  try {
    json_to_annotations_v2(*blackboard, text.data(), text.size());
    FAIL() << "accepted";
  } catch (const zel::Exception&) {
    FAIL() << "not a plain runtime error";
  } catch (const std::runtime_error&) {
  }
}

// Every name a document brings leaves the name table with the document:
// its concept names, its tokens' properties and its parts of speech that
// are no tags, also those of component readings. A host fed documents of
// ever new names keeps only those of the documents it has.
TEST(JsonInput, NamesLeaveWithTheDocument) {
  // Each n brings four names of its own: the concept, the property, the part of speech and the
  // component's part of speech. The concept and the property occur twice but count once, and
  // "Nn-Std" is the same in every document.
  const auto document = [](int n) {
    const std::string k = std::to_string(n);
    return R"({"sentences":[[1,0,9,[[2,0,4,"Concept-)" + k + R"(",{"key":["v"]}],)" +
           R"([3,0,4,"word",["property-)" + k + R"("],[["stem","pos-)" + k +
           R"(",["part","part-pos-)" + k + R"("]],["stem","Nn-Std"]]],)" +
           R"([2,5,9,"Concept-)" + k + R"(",{}],[3,5,9,"more",["property-)" + k + R"("],[]]]]]})";
  };
  // The names the reader makes itself ("Sentence") are there before.
  read(document(0));
  // Taken after the blackboard of document 0 is gone, so the baseline has none of that document's
  // own names.
  const size_t before = interned_name_count();
  {
    std::vector<std::unique_ptr<Blackboard>> live;
    for (int n = 1; n <= 3; ++n) live.push_back(read(document(n)));
    // Three live documents with four names each: 12 more than before.
    EXPECT_EQ(interned_name_count(), before + 3 * 4);
    live.erase(live.begin());
    EXPECT_EQ(interned_name_count(), before + 2 * 4);
    // The document's two concepts of one name share its one copy.
    Concept* first = find_concept(*live[0]->annotations, "Concept-2", 1);
    Concept* second = find_concept(*live[0]->annotations, "Concept-2", 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Addresses are compared, not texts: two separate copies of the same name would fail here.
    EXPECT_EQ(&first->uri.str(), &second->uri.str());
  }
  EXPECT_EQ(interned_name_count(), before);
}

// An array whose first entry is a text is one component; any other array is a list of them. In the
// last case the empty array adds no component, 7 and null are neither text nor array and are
// passed over, and "p" after them is still read as a property.
TEST(JsonInput, ComponentReadingsBothWays) {
  struct Case {
    const char* reading;
    const char* dumped;
  } cases[] = {
      // One component reading given as a reading.
      {R"(["s","Nn","p",["cs","Cp"]])", "a/Nn:s+p(Cp:cs)"},
      // A list of component readings, as the printer writes them, nested.
      {R"(["s","Nn",[["c1","A",[["d","B"]]],["c2","C","q"]]])",
       "a/Nn:s(A:c1(B:d),C:c2+q)"},
      {R"(["s","Nn",[],7,null,"p"])", "a/Nn:s+p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reading);
    // The reading becomes the only one of a single token "a" at 0..1.
    auto blackboard = read(std::string(R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[)") +
                           c.reading + "]]]]]}");
    Token* token = find_token(*blackboard->annotations, "a");
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(zel::testing::dump(*blackboard->annotations, kDumpReadings),
              std::string("[Sentence ") + c.dumped + " ]Sentence $");
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
