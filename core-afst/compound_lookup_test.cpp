/*
 * Checks compound analysis at three levels: the ranking and filtering of splits, the text written
 * for a split, and the lookups from word to answer. The first two levels use hand-made splits in
 * parameter tables, so they need no network. The lookup tests build small lexicon networks and
 * compare complete answer texts in order, since the order of the answers is part of the result.
 * Byte offsets matter throughout: an umlaut takes two bytes, so "tür" in "Haustür" covers bytes 4
 * to 8. The last tests cover invalid input, logging and one lookup shared by several threads.
 */
#include "core-afst/compound_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utf8.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/string_util.h"
#include "core-afst/lexicon_text.h"
#include "core-afst/lookup_network_testutil.h"

namespace zel {
namespace afst {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Entries = std::vector<std::pair<std::string, std::string>>;
using json = nlohmann::json;

using testing::lexicon;

// A split from "output|output|...", the components laid end to end over
// their literals' lengths (offsets do not matter to the ranking).
CompoundSplit split_of(const std::string& outputs) {
  // The part is made with a provisional end of 0 because its own literal supplies the length; the
  // real end is filled in before the part is stored. Each part therefore starts where the one
  // before it ended.
  CompoundSplit split;
  int64_t at = 0;
  for (const auto& output : zel::string::split_vector(outputs, '|', true)) {
    EndOffsetResultPartV2 part(at, 0, output);
    at += static_cast<int64_t>(part.literal().size());
    part.end = at;
    split.push_back(part);
  }
  return split;
}

// Turns a split back into the notation split_of reads, so that expected and actual splits compare
// as plain text. The bar is added once the text is non-empty, so an empty output at the front
// leaves no trace: "" followed by "Haus" gives "Haus".
std::string outputs_of(const CompoundSplit& split) {
  std::string text;
  for (const auto& part : split) {
    if (!text.empty()) text += '|';
    text += part.output;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Ranking.

struct RankCase {
  // Also becomes part of the generated test's name, so it must be unique within the table and hold
  // only characters that GoogleTest accepts there.
  const char* name;
  std::string word;
  std::vector<std::string> splits;  // in the order found
  bool chosen;                      // a non-negative result
  // The whole list as the ranking leaves it, in order. It is empty in the rows that expect a
  // negative result, since the ranking then clears its list.
  std::vector<std::string> kept;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const RankCase& c, std::ostream* os) { *os << c.name; }

class RankTable : public ::testing::TestWithParam<RankCase> {};

TEST_P(RankTable, Ranks) {
  const RankCase& c = GetParam();
  std::vector<CompoundSplit> splits;
  for (const auto& split : c.splits) splits.push_back(split_of(split));
  // The ranking shortens the vector it is given, so the result and the remaining list are two
  // separate outcomes and both are checked.
  const int32_t result = get_most_likely_components(c.word, splits);
  // Only the sign is part of the contract tested here; the number itself is streamed into the
  // failure message.
  EXPECT_EQ(result >= 0, c.chosen) << result;
  std::vector<std::string> kept;
  for (const auto& split : splits) kept.push_back(outputs_of(split));
  EXPECT_EQ(kept, c.kept);
}

// The spelling rule joins the literals up to the first place where the lengths differ. In
// CaseCounts that gives "abCD" and "abc"; only "abc" begins "abcdef" byte for byte, so the second
// split wins although it was found later. In FirstSpellsTheWord both "abcd" and "abc" begin the
// word, and the split found first is kept. In the LastPlace rows the word is "abzzzz", so that
// neither "abcdef" nor "abcde" fits and the tags have to decide.
INSTANTIATE_TEST_SUITE_P(
    CompoundRanking, RankTable,
    ::testing::Values(
        RankCase{"NoSplit", "haus", {}, false, {}},
        RankCase{"OneSplitOfOne", "haus", {"Haus+Nn"}, false, {}},
        RankCase{"OneSplitOfTwo", "haustür", {"Haus+Nn|Tür+Nn"}, true, {"Haus+Nn|Tür+Nn"}},
        // The word is an entry as a whole: no answer, whatever else splits.
        RankCase{"WholeEntryWins", "haustür", {"Haus+Nn|Tür+Nn", "Haustür+Nn"}, false, {}},
        // Fewest components win, wherever they were found.
        RankCase{"FewerComponents", "abcd", {"A+X|B+X|Cd+X", "Ab+X|Cd+X"}, true, {"Ab+X|Cd+X"}},
        // Equal counts, first literals of different lengths: both, in the
        // order found.
        RankCase{"FirstLiteralsDiffer",
                 "abcd",
                 {"Abc+X|D+X", "A+X|Bcd+X", "Ab+X|Cd+X"},
                 true,
                 {"Abc+X|D+X", "A+X|Bcd+X"}},
        // All literal lengths equal: the first two.
        RankCase{"SameLengthsThroughout",
                 "abcd",
                 {"ab+X|cd+X", "ab+Y|cd+Y", "ab+Z|cd+Z"},
                 true,
                 {"ab+X|cd+X", "ab+Y|cd+Y"}},
        // The first difference after an equal start: the split whose
        // literals spell the word's beginning.
        RankCase{"FirstSpellsTheWord",
                 "abcdef",
                 {"ab+X|cd+X|ef+X", "ab+X|c+X|def+X"},
                 true,
                 {"ab+X|cd+X|ef+X"}},
        RankCase{"SecondSpellsTheWord",
                 "abcdef",
                 {"ab+X|zz+X|ef+X", "ab+X|c+X|def+X"},
                 true,
                 {"ab+X|c+X|def+X"}},
        // Byte-wise and case-sensitive.
        RankCase{
            "CaseCounts", "abcdef", {"ab+X|CD+X|ef+X", "ab+X|c+X|def+X"}, true, {"ab+X|c+X|def+X"}},
        RankCase{"NeitherBeforeTheLast",
                 "abcdef",
                 {"ab+X|zz+X|ef+X", "ab+X|y+X|yyy+X", "ab+X|c+X|d+X"},
                 true,
                 {"ab+X|zz+X|ef+X", "ab+X|y+X|yyy+X"}},
        // The difference at the last place, neither spelling the word: a
        // noun decides.
        RankCase{"LastPlaceNounFirst",
                 "abzzzz",
                 {"ab+X|cdef+Nn-Sg", "ab+X|cde+Adj"},
                 true,
                 {"ab+X|cdef+Nn-Sg"}},
        RankCase{"LastPlaceNounSecond",
                 "abzzzz",
                 {"ab+X|cdef", "ab+X|cde+Nn-Sg"},
                 true,
                 {"ab+X|cde+Nn-Sg"}},
        // A second split's noun counts only when the first has no tags at
        // all there.
        RankCase{"LastPlaceFirstTagged",
                 "abzzzz",
                 {"ab+X|cdef+Adj", "ab+X|cde+Nn-Sg", "ab+X|c+X"},
                 true,
                 {"ab+X|cdef+Adj", "ab+X|cde+Nn-Sg", "ab+X|c+X"}},
        // "+Nn" is too short for a noun: nothing decides, all stay.
        RankCase{"LastPlaceShortTag",
                 "abzzzz",
                 {"ab+X|cdef+Nn", "ab+X|cde+Adj", "a+X|b+X"},
                 true,
                 {"ab+X|cdef+Nn", "ab+X|cde+Adj", "a+X|b+X"}}),
    [](const ::testing::TestParamInfo<RankCase>& info) { return info.param.name; });

TEST(CompoundRankingTest, FilterGenetives) {
  // Five splits, of which the second and fifth survive. The first has "+gen" on its middle
  // component, the third has no components, and the fourth has "+def" on its first. The second
  // carries "+gen" on its last component, where the filter does not look.
  std::vector<CompoundSplit> splits = {
      split_of("Haus+Nn|Tür+Nn-Sg+gen|Griff+Nn"), split_of("Haus+Nn|Tür+Nn-Sg+gen"),
      CompoundSplit(), split_of("Haus+Nn-Sg+def|Tür+Nn"), split_of("Haus+Nn|Türgriff+Nn")};
  filter_genetives(splits);
  // An assertion that stops the test, because the lines below index into the list.
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_EQ(outputs_of(splits[0]), "Haus+Nn|Tür+Nn-Sg+gen");  // the last may carry them
  EXPECT_EQ(outputs_of(splits[1]), "Haus+Nn|Türgriff+Nn");
}

// ---------------------------------------------------------------------------
// Answer texts.

struct StemCase {
  const char* name;
  std::string word;
  // Parts are start, end and output, with offsets counted in bytes of the word. A gap between one
  // end and the next start stands for a linking character.
  CompoundSplit split;
  std::string v3;
};

void PrintTo(const StemCase& c, std::ostream* os) { *os << c.name; }

// Gives the nested braces of a table row a definite type to convert to, so that a split can be
// written inline as a list of start, end and output.
CompoundSplit parts(std::vector<EndOffsetResultPartV2> list) { return list; }

class StemTable : public ::testing::TestWithParam<StemCase> {};

TEST_P(StemTable, ConstructStemV3) {
  const StemCase& c = GetParam();
  EXPECT_EQ(construct_stem_v3(c.word, c.split), c.v3);
}

// The head is the word's bytes before the last component's start plus that component's lemma. For
// "HAUSTÜR" the last start is 4, so "HAUS" is copied and "tür" appended. For "Arbeitsamt" it is 7,
// so the copy "Arbeits" includes the "s" that belongs to neither component. In EmptiedLast the
// start is 8 and the lemma is empty, which leaves "Haustür" without its "er". In
// StartBeyondTheWord the start 10 exceeds the two bytes of "ab", so the word is copied whole and
// "b" follows.
INSTANTIATE_TEST_SUITE_P(
    CompoundStems, StemTable,
    ::testing::Values(
        StemCase{"TwoNouns", "Haustür", parts({{0, 4, "Haus+Nn-Sg"}, {4, 8, "Tür+Nn-Sg"}}),
                 "#$Haustür#Haus+Nn-Sg#Tür+Nn-Sg"},
        // The surface keeps the word's case; only the last lemma's initial
        // is lowered.
        StemCase{"SurfaceAsWritten", "HAUSTÜR", parts({{0, 4, "Haus+Nn-Sg"}, {4, 8, "Tür+Nn-Sg"}}),
                 "#$HAUStür#Haus+Nn-Sg#Tür+Nn-Sg"},
        StemCase{"LinkingCharacterInTheSurface", "Arbeitsamt",
                 parts({{0, 6, "Arbeit+Nn-Sg"}, {7, 10, "Amt+Nn-Sg"}}),
                 "#$Arbeitsamt#Arbeit+Nn-Sg#Amt+Nn-Sg"},
        StemCase{"ThreeComponents", "Haustürgriff",
                 parts({{0, 4, "Haus+Nn-Sg"}, {4, 8, "Tür+Nn-Sg"}, {8, 13, "Griff+Nn-Sg"}}),
                 "#$Haustürgriff#Haus+Nn-Sg#Tür+Nn-Sg#Griff+Nn-Sg"},
        StemCase{"MultiByteInitial", "Bauärger",
                 parts({{0, 3, "Bau+Nn-Sg"}, {3, 9, "Ärger+Nn-Sg"}}),
                 "#$Bauärger#Bau+Nn-Sg#Ärger+Nn-Sg"},
        StemCase{"LowerCaseLemmaKept", "Himmelblau",
                 parts({{0, 6, "Himmel+Nn-Sg"}, {6, 10, "blau+Adj"}}),
                 "#$Himmelblau#Himmel+Nn-Sg#blau+Adj"},
        // An emptied prefix adds its surface but no component.
        StemCase{"EmptiedFirst", "Unglück", parts({{0, 2, ""}, {2, 8, "Glück+Nn-Sg"}}),
                 "#$Unglück#Glück+Nn-Sg"},
        // An emptied last component adds no lemma.
        StemCase{"EmptiedLast", "Haustürer",
                 parts({{0, 4, "Haus+Nn-Sg"}, {4, 8, "Tür+Nn-Sg"}, {8, 10, ""}}),
                 "#$Haustür#Haus+Nn-Sg#Tür+Nn-Sg"},
        StemCase{"LastWithoutLemma", "Hausx", parts({{0, 4, "Haus+Nn-Sg"}, {4, 5, "+Sfx"}}),
                 "#$Haus#Haus+Nn-Sg#+Sfx"},
        StemCase{"OutputWithItsOwnHash", "Haustür",
                 parts({{0, 4, "#Haus+Nn-Sg"}, {4, 8, "Tür+Nn-Sg"}}),
                 "#$Haustür#Haus+Nn-Sg#Tür+Nn-Sg"},
        // A word holding "#" gets the plain component list.
        StemCase{"HashInTheWord", "#haustür", parts({{1, 5, "Haus+Nn-Sg"}, {5, 9, "#Tür+Nn-Sg"}}),
                 "#Haus+Nn-Sg##Tür+Nn-Sg"},
        // Offsets beyond the word copy the word, no more.
        StemCase{"StartBeyondTheWord", "ab", parts({{0, 1, "A+X"}, {10, 12, "B+X"}}),
                 "#$abb#A+X#B+X"},
        StemCase{"NoComponent", "haus", CompoundSplit(), "#$"}),
    [](const ::testing::TestParamInfo<StemCase>& info) { return info.param.name; });

TEST(CompoundStemTest, OtherWriters) {
  const CompoundSplit split = parts({{0, 4, "Haus+Nn-Sg"}, {4, 5, ""}, {5, 9, "#Tür+Nn-Sg"}});
  // This writer puts "#" before every non-empty output, even one that brings its own, hence the
  // double "##"; the empty middle output adds nothing.
  EXPECT_EQ(construct_stem_v2("ignored", split), "#Haus+Nn-Sg##Tür+Nn-Sg");
  // Here the whole word is copied whatever the offsets say, and the "#" that the last output
  // brings is not doubled.
  EXPECT_EQ(construct_literal("Haus-Tür", split), "#$Haus-Tür#Haus+Nn-Sg#Tür+Nn-Sg");

  EXPECT_EQ(fst_label_stem("Haus+Nn-Sg+Neut"), "Haus");
  EXPECT_EQ(fst_label_stem("Haus"), "Haus");
  EXPECT_EQ(fst_label_stem("+Nn"), "");
  // "Haus" fills positions 0 to 3, the first "+" is at 4, "Nn-Sg" fills 5 to 9, and the second "+"
  // is at 10.
  EXPECT_EQ(has_properties("Haus+Nn-Sg+Neut"), 10u);
  EXPECT_EQ(has_properties("Haus+Nn-Sg"), std::string::npos);
  EXPECT_EQ(has_properties("Haus"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The lookups.

const Entries kGerman = {
    {"haus", "Haus+Nn-Sg"},         {"tür", "Tür+Nn-Sg"},     {"griff", "Griff+Nn-Sg"},
    {"türgriff", "Türgriff+Nn-Sg"}, {"boot", "Boot+Nn-Sg"},   {"bootshaus", "Bootshaus+Nn-Sg"},
    {"arbeit", "Arbeit+Nn-Sg"},     {"amt", "Amt+Nn-Sg"},     {"gast", "Gast+Nn-Sg"},
    {"gasthaus", "Gasthaus+Nn-Sg"}, {"bahn", "Bahn+Nn-Sg"},   {"bahnhof", "Bahnhof+Nn-Sg"},
    {"hofladen", "Hofladen+Nn-Sg"}, {"laden", "Laden+Nn-Sg"},
};

TEST(CompoundLookupTest, TypeCodes) {
  auto network = lexicon(kGerman);
  EXPECT_EQ(CompoundLookupV2(network, nullptr).type(), 3);
  // A default json value is null, not an object, so this configuration is accepted and leaves the
  // component limit at its default.
  EXPECT_EQ(CompoundLookupV3(network, nullptr, json()).type(), 4);
  EXPECT_EQ(CompoundLookupNumbers(network, nullptr, json()).type(), 5);
}

TEST(CompoundLookupTest, Answers) {
  auto network = lexicon(kGerman);
  auto lower = std::make_shared<LookupConverterLowercase>();
  CompoundLookupV2 v2(network, lower);
  CompoundLookupV3 v3(network, lower, json::object());
  CompoundLookupNumbers numbers(network, lower, json::object());
  // The three lookups must agree on these words: no output in this lexicon ends with "+gen" or
  // "+def", so the filter of the V3 lookup has nothing to drop.
  for (LookupInterface* lookup : std::vector<LookupInterface*>{&v2, &v3, &numbers}) {
    SCOPED_TRACE(lookup->type());
    // An entry as a whole: nothing, also where it splits too.
    EXPECT_THAT(lookup->up("Haus"), IsEmpty());
    // "gast" and "haus" are both entries, so a split exists, but "gasthaus" is an entry too and
    // that suppresses the answer.
    EXPECT_THAT(lookup->up("Gasthaus"), IsEmpty());
    EXPECT_THAT(lookup->up("Hausboot"), ElementsAre("#$Hausboot#Haus+Nn-Sg#Boot+Nn-Sg"));
    // The lexicon has no entry "s". The search passes over it as a linking character, and it shows
    // up in the copied surface but not in the component list.
    EXPECT_THAT(lookup->up("Arbeitsamt"), ElementsAre("#$Arbeitsamt#Arbeit+Nn-Sg#Amt+Nn-Sg"));
    // Two components beat three: Haus + Türgriff, not Haus + Tür + Griff.
    EXPECT_THAT(lookup->up("Haustürgriff"),
                ElementsAre("#$Haustürgriff#Haus+Nn-Sg#Türgriff+Nn-Sg"));
    // "haus" matches but nothing covers "xyz"; a word that is covered only in part gives no
    // answer.
    EXPECT_THAT(lookup->up("Hausxyz"), IsEmpty());
    EXPECT_THAT(lookup->up(""), IsEmpty());
  }
  // Two two-component splits whose first literals differ in length: both,
  // the longer first component first (as found).
  for (LookupInterface* lookup : std::vector<LookupInterface*>{&v2, &v3, &numbers}) {
    // "Bahnhof" and "Bahn" differ in length at the very first component, where no spelling or noun
    // rule is applied, so both splits stay.
    EXPECT_THAT(lookup->up("Bahnhofladen"),
                ElementsAre("#$Bahnhofladen#Bahnhof+Nn-Sg#Laden+Nn-Sg",
                            "#$Bahnhofladen#Bahn+Nn-Sg#Hofladen+Nn-Sg"));
  }
}

TEST(CompoundLookupTest, GenitivesInsideASplit) {
  auto network =
      lexicon({{"haus", "Haus+Nn-Sg"}, {"tür", "Tür+Nn-Sg+gen"}, {"griff", "Griff+Nn-Sg"}});
  // "türgriff" is not an entry in this lexicon, so the three-component split with "+gen" in the
  // middle is the only one. That makes the filter's effect visible as an answer or none.
  EXPECT_THAT(CompoundLookupV2(network, nullptr).up("haustürgriff"),
              ElementsAre("#$haustürgriff#Haus+Nn-Sg#Tür+Nn-Sg+gen#Griff+Nn-Sg"));
  EXPECT_THAT(CompoundLookupNumbers(network, nullptr, json()).up("haustürgriff"),
              ElementsAre("#$haustürgriff#Haus+Nn-Sg#Tür+Nn-Sg+gen#Griff+Nn-Sg"));
  // The third lookup drops the split.
  EXPECT_THAT(CompoundLookupV3(network, nullptr, json()).up("haustürgriff"), IsEmpty());
  // As the last component the tag is no obstacle.
  EXPECT_THAT(CompoundLookupV3(network, nullptr, json()).up("haustür"),
              ElementsAre("#$haustür#Haus+Nn-Sg#Tür+Nn-Sg+gen"));
}

TEST(CompoundLookupTest, ConverterOnlyForTheSearch) {
  auto network = lexicon(kGerman);
  // Without a converter only the lexicon's own writing matches.
  EXPECT_THAT(CompoundLookupV3(network, nullptr, json()).up("Hausboot"), IsEmpty());
  // The surface is copied from the word, so a lower-case word gives a lower-case head, while the
  // component list keeps the capitals of the lexicon's outputs.
  EXPECT_THAT(CompoundLookupV3(network, nullptr, json()).up("hausboot"),
              ElementsAre("#$hausboot#Haus+Nn-Sg#Boot+Nn-Sg"));
}

// Lower-casing changes byte lengths: "İ" (2 bytes) becomes "i" (1 byte),
// "Ⱥ" (2 bytes) becomes "ⱥ" (3 bytes). The surface of the answer is still
// the word's own, cut at the right characters.
TEST(CompoundLookupTest, SurfaceWhenLowerCasingChangesLengths) {
  auto network = lexicon({{"istanbul", "Istanbul+Prop"},
                          {"haus", "Haus+Nn-Sg"},
                          {"ⱥⱥⱥ", "Ⱥⱥⱥ+Nn-Sg"},
                          {"b", "B+Nn-Sg"}});
  auto lower = std::make_shared<LookupConverterLowercase>();
  // A fresh lookup of another type on each pass, so that the carrying over of offsets is checked
  // in all three.
  for (int variant = 0; variant < 3; ++variant) {
    std::unique_ptr<LookupInterface> lookup;
    if (variant == 0) lookup = std::make_unique<CompoundLookupV2>(network, lower);
    if (variant == 1) lookup = std::make_unique<CompoundLookupV3>(network, lower, json());
    if (variant == 2) lookup = std::make_unique<CompoundLookupNumbers>(network, lower, json());
    SCOPED_TRACE(lookup->type());
    // The given word has 13 bytes and the lower-cased one 12. "haus" starts at byte 8 of the
    // converted word, which is character 8, which is byte 9 of the given word. Copying only 8
    // bytes would lose the "l".
    EXPECT_THAT(lookup->up("İstanbulhaus"), ElementsAre("#$İstanbulhaus#Istanbul+Prop#Haus+Nn-Sg"));
    // Here the converted word is longer: "b" starts at its byte 9, beyond the 7 bytes of the given
    // word. Carried over as character 3, the start becomes byte 6.
    EXPECT_THAT(lookup->up("ȺȺȺb"), ElementsAre("#$ȺȺȺb#Ⱥⱥⱥ+Nn-Sg#B+Nn-Sg"));
    // The converted start 9 also lies inside the 10 bytes of the given word, so an offset used
    // without carrying it over would not run off the end but would wrongly copy "ȺȺȺhau".
    EXPECT_THAT(lookup->up("ȺȺȺhaus"), ElementsAre("#$ȺȺȺhaus#Ⱥⱥⱥ+Nn-Sg#Haus+Nn-Sg"));
  }
}

// A converter that changes the number of characters: the answer copies the
// converted word, whose offsets the search found.
class SharpSConverter : public ILookupConverter {
 public:
  std::string operator()(const std::string& text) override {
    // Lower-casing comes first, and the replacement then works on the lowered text. Nothing is
    // stored in the object between calls.
    std::string lowered = LookupConverterLowercase()(text);
    zel::string::replace_all(lowered, "ß", "ss");
    return lowered;
  }
};

TEST(CompoundLookupTest, ConverterChangingTheCharacterCount) {
  auto network = lexicon({{"strassen", "Straße+Nn-Pl"}, {"bahn", "Bahn+Nn-Sg"}});
  CompoundLookupV3 lookup(network, std::make_shared<SharpSConverter>(), json());
  // "Straßenbahn" has 11 characters and "strassenbahn" 12, yet both take 12 bytes because "ß" is
  // two bytes long. Comparing byte lengths would miss the change; the number of characters reveals
  // it.
  EXPECT_THAT(lookup.up("Straßenbahn"), ElementsAre("#$strassenbahn#Straße+Nn-Pl#Bahn+Nn-Sg"));
  // A converter that keeps the count keeps the word's own surface.
  EXPECT_THAT(lookup.up("STRASSENBAHN"), ElementsAre("#$STRASSENbahn#Straße+Nn-Pl#Bahn+Nn-Sg"));
}

TEST(CompoundLookupTest, MaxComponentsConfiguration) {
  auto network = lexicon({{"a", "A+X"}, {"b", "B+X"}, {"c", "C+X"}});
  // Constructs a lookup just to read back the limit it took from the configuration, so an
  // exception from a bad value passes through to the caller.
  auto limit = [&](const json& config) {
    return CompoundLookupV3(network, nullptr, config).max_components();
  };
  EXPECT_EQ(limit(json()), 12);
  // An array is not an object, so it is ignored without an error, as is an object that lacks the
  // key.
  EXPECT_EQ(limit(json::array({1, 2})), 12);
  EXPECT_EQ(limit(json{{"other", 3}}), 12);
  EXPECT_EQ(limit(json{{"max_components", 3}}), 3);
  EXPECT_EQ(limit(json{{"max_components", -2}}), -2);
  // Cut toward zero, not rounded or floored: 2.9 gives 2 here, and -2.9 gives -2 below.
  EXPECT_EQ(limit(json{{"max_components", 2.9}}), 2);
  EXPECT_EQ(limit(json{{"max_components", -2.9}}), -2);
  EXPECT_EQ(limit(json{{"max_components", true}}), 1);
  EXPECT_EQ(limit(json{{"max_components", false}}), 0);
  // Values outside the 32-bit range stop at its nearest end instead of wrapping around, for
  // fractions as well as for whole numbers.
  EXPECT_EQ(limit(json{{"max_components", 1e20}}), 2147483647);
  EXPECT_EQ(limit(json{{"max_components", 99999999999ull}}), 2147483647);
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // literal.
  EXPECT_EQ(limit(json{{"max_components", -99999999999ll}}), -2147483647 - 1);
  for (const json& bad : {json("3"), json(nullptr), json::array(), json::object()}) {
    // Caught by hand because both the id and the text of the exception are checked; reaching the
    // line after the constructor means that nothing was thrown.
    try {
      CompoundLookupV3(network, nullptr, json{{"max_components", bad}});
      ADD_FAILURE() << bad;
    } catch (const json::type_error& e) {
      EXPECT_EQ(e.id, 302);
      EXPECT_THAT(e.what(), ::testing::HasSubstr("type must be number, but is "));
    }
  }
  // The configuration is handed to the inner CompoundLookupV3, so a bad value fails here in the
  // same way.
  EXPECT_THROW(CompoundLookupNumbers(network, nullptr, json{{"max_components", "3"}}),
               json::type_error);

  // The limit at work: three components need a limit of 2.
  EXPECT_THAT(CompoundLookupV3(network, nullptr, json{{"max_components", 2}}).up("abc"),
              ElementsAre("#$abc#A+X#B+X#C+X"));
  // The limit counts the components before the last: 1 allows two components, and "abc" needs
  // three.
  EXPECT_THAT(CompoundLookupV3(network, nullptr, json{{"max_components", 1}}).up("abc"), IsEmpty());
  EXPECT_THAT(CompoundLookupNumbers(network, nullptr, json{{"max_components", 1}}).up("abc"),
              IsEmpty());
  // The second lookup's limit is fixed: 13 components, not 14.
  CompoundLookupV2 v2(network, nullptr);
  // Each "a" is a component. The head is twelve copied letters plus the lemma "A" lowered to "a",
  // thirteen in all, and the lambda appends the thirteen component outputs.
  EXPECT_THAT(v2.up(std::string(13, 'a')), ElementsAre("#$aaaaaaaaaaaaa" + [] {
                std::string list;
                for (int i = 0; i < 13; ++i) list += "#A+X";
                return list;
              }()));
  EXPECT_THAT(v2.up(std::string(14, 'a')), IsEmpty());
}

// A lexicon as the build makes it from text: minimal, entries sharing their
// beginnings ("haus" ends inside "haustür"), one output label per character.
TEST(CompoundLookupTest, LexiconFromText) {
  std::istringstream text(
      "haus:Haus[+Nn-Sg]\n"
      "haustür:Haustür[+Nn-Sg]\n"
      "tür:Tür[+Nn-Sg]\n"
      "türgriff:Türgriff[+Nn-Sg]\n"
      "griff:Griff[+Nn-Sg]\n"
      "arbeit:Arbeit[+Nn-Sg]\n"
      "amt:Amt[+Nn-Sg]\n"
      "zwei:zwei[+Num-Std]\n"
      "und:und[+Conj-Coord]\n"
      "zwanzig:zwanzig[+Num-Std]\n"
      "un:un[+Prefix]\n"
      "glück:Glück[+Nn-Sg]\n");
  // The converter is needed because the left sides of the lexicon are lower case while the words
  // below begin with a capital.
  CompoundLookupV3 lookup(std::make_shared<AFst>(build_lexicon(text, "test")),
                          std::make_shared<LookupConverterLowercase>(), json());
  // "haustür" is an entry here, unlike in kGerman, so there are two splits of two components. They
  // differ in the length of the first one and both stay, the longer first; the split into three
  // loses.
  EXPECT_THAT(lookup.up("Haustürgriff"), ElementsAre("#$Haustürgriff#Haustür+Nn-Sg#Griff+Nn-Sg",
                                                     "#$Haustürgriff#Haus+Nn-Sg#Türgriff+Nn-Sg"));
  EXPECT_THAT(lookup.up("Arbeitsamt"), ElementsAre("#$Arbeitsamt#Arbeit+Nn-Sg#Amt+Nn-Sg"));
  EXPECT_THAT(lookup.up("Zweiundzwanzig"),
              ElementsAre("#$Zweiundzwanzig#zwei+Num-Std#und+Conj-Coord#zwanzig+Num-Std"));
  // All three pieces are entries, and "und" with "zwanzig" is accepted after "zwei" above. After
  // the noun "haus" the same continuation gives no answer, so being entries is not enough for
  // pieces to combine.
  EXPECT_THAT(lookup.up("Hausundzwanzig"), IsEmpty());
  // "un" is an entry tagged "+Prefix", but its output does not reach the component list; the
  // prefix survives only in the copied surface.
  EXPECT_THAT(lookup.up("Unglück"), ElementsAre("#$Unglück#Glück+Nn-Sg"));
  EXPECT_THAT(lookup.up("Haustür"), IsEmpty());
}

TEST(CompoundLookupTest, GetCandidates) {
  auto network = lexicon(kGerman);
  CompoundLookupV3 lookup(network, std::make_shared<LookupConverterLowercase>(), json());
  // Shows the state before ranking: the split into three is still present here, while up() answers
  // with the split into two alone.
  const ResultsMementoV2 state = lookup.get_candidates("Haustürgriff");
  EXPECT_THAT(state.path, IsEmpty());
  ASSERT_EQ(state.splits.size(), 2u);
  EXPECT_EQ(outputs_of(state.splits[0]), "Haus+Nn-Sg|Türgriff+Nn-Sg");
  EXPECT_EQ(outputs_of(state.splits[1]), "Haus+Nn-Sg|Tür+Nn-Sg|Griff+Nn-Sg");
}

TEST(CompoundLookupTest, NetworkOfItsOwn) {
  testing::TestNetwork net;
  net.word("haus", "Haus+Nn-Sg");
  net.word("boot", "Boot+Nn-Sg");
  net.network();  // attaches the symbol tables
  // The constructor taking a transducer builds the network itself, so the test passes no AFst.
  EXPECT_THAT(CompoundLookupV2(net.transducer(), nullptr).up("hausboot"),
              ElementsAre("#$hausboot#Haus+Nn-Sg#Boot+Nn-Sg"));
  EXPECT_THAT(CompoundLookupV3(net.transducer(), nullptr, json()).up("hausboot"),
              ElementsAre("#$hausboot#Haus+Nn-Sg#Boot+Nn-Sg"));
  EXPECT_THAT(CompoundLookupNumbers(net.transducer(), nullptr, json()).up("hausboot"),
              ElementsAre("#$hausboot#Haus+Nn-Sg#Boot+Nn-Sg"));
  // The null pointer is given its type because a bare nullptr would fit both constructors. The
  // error comes at construction, before any word is looked up.
  EXPECT_THROW(CompoundLookupV2(std::shared_ptr<AFst>(), nullptr), std::invalid_argument);
}

TEST(CompoundLookupTest, BadUtf8) {
  auto network = lexicon(kGerman);
  // The byte 0xFF cannot occur in UTF-8. The call throws instead of answering with an empty list,
  // so callers must be ready for an exception on malformed text.
  EXPECT_THROW(CompoundLookupV3(network, nullptr, json()).up("haus\xff"), utf8::exception);
}

TEST(CompoundLookupTest, PrintResults) {
  CompoundLookupV3 lookup(lexicon(kGerman), nullptr, json());
  // The output goes to the log rather than to the caller, so it is captured there: a line with the
  // word, then the answer behind a dash marker.
  EXPECT_EQ(zel::testing::logged_by(wlog::kRuntimeId, [&] { lookup.print_results("hausboot"); }),
            "up [hausboot]\n  -- #$hausboot#Haus+Nn-Sg#Boot+Nn-Sg\n");
}

TEST(CompoundLookupTest, ServesConcurrentCalls) {
  CompoundLookupV3 lookup(lexicon(kGerman), std::make_shared<LookupConverterLowercase>(), json());
  // Atomic because the four threads count into it at once. They only count matches, and the single
  // expectation is checked on the main thread.
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (lookup.up("Haustürgriff") ==
            std::vector<std::string>{"#$Haustürgriff#Haus+Nn-Sg#Türgriff+Nn-Sg"}) {
          ++right;
        }
      }
    });
  }
  // The threads hold references to the lookup and the counter, so they must end before the counter
  // is read and before either goes out of scope. Four threads of 100 calls give 400.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right, 400);
}

}  // namespace
}  // namespace afst
}  // namespace zel
