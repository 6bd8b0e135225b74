/*
 * Checks how a reading stores its part of speech and how tokens are queried and edited through
 * their readings. The MorphData tests work on bare readings: the id that goes with a name,
 * copying, and the life of names in the process-wide name table. The ReadingTests build small
 * tokens with the two helpers and query them by root id, tag text or property.
 */
#include "language/reading.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/annotation.h"
#include "analysis/interned_name.h"

namespace zel {
namespace kavero {
namespace {

// Stem and weight are fixed because the tests using this helper look only at part of speech,
// properties and components.
MorphData reading(const std::string& pos,
                  const std::vector<std::string>& properties = {},
                  const std::vector<MorphData>& components = {}) {
  MorphData r(pos, "stem", 1.0);
  r.properties = properties;
  r.components = components;
  return r;
}

// The caller owns the token. In has_pos(token({}).get(), "") the temporary lives to the end of the
// full expression, so the raw pointer is valid throughout the call.
std::unique_ptr<Token> token(const std::vector<MorphData>& readings,
                             const std::set<std::string>& properties = {}) {
  auto t = std::make_unique<Token>(0, 1, "x");
  t->readings.assign(readings.begin(), readings.end());
  t->properties = properties;
  return t;
}

TEST(MorphData, TagIdFollowsThePartOfSpeech) {
  MorphData det("Det", "the", 1.0);
  EXPECT_EQ(det.pos_id(), 0x10000Cu);
  EXPECT_EQ(det.stem, "the");
  EXPECT_EQ(det.weight, 1.0);
  EXPECT_TRUE(det.properties.empty());
  EXPECT_TRUE(det.components.empty());
  // The lookup is case-sensitive: "det" is no tag and gets id 0, as does the empty name.
  EXPECT_EQ(MorphData("det", "the", 1.0).pos_id(), 0u);
  EXPECT_EQ(MorphData("", "", 0.5).pos_id(), 0u);

  MorphData noun("Nn-Std", "x", 1.0);
  // Name and id must change together; an id left from the earlier tag would outlive the change to
  // "unknown".
  noun.set_pos("Prop-Std");
  EXPECT_EQ(noun.pos(), "Prop-Std");
  EXPECT_EQ(noun.pos_id(), 0x4000005u);
  noun.set_pos("unknown");
  EXPECT_EQ(noun.pos(), "unknown");
  EXPECT_EQ(noun.pos_id(), 0u);
  // Names that are no tag are kept as given, each reading with its own.
  MorphData other("also unknown", "y", 1.0);
  EXPECT_EQ(other.pos(), "also unknown");
  EXPECT_EQ(MorphData("", "", 0.5).pos(), "");
  other = noun;
  EXPECT_EQ(other.pos(), "unknown");
  noun.set_pos("Det");
  EXPECT_EQ(other.pos(), "unknown");
  EXPECT_EQ(noun.pos(), "Det");
  EXPECT_EQ(noun.pos_id(), 0x10000Cu);
}

TEST(MorphData, CopiesAreDeep) {
  MorphData compound("Nn-Sg", "doorbell", 1.0);
  compound.properties = {"Sg", "Sg"};
  compound.components.emplace_back("Nn", "door", 1.0);
  compound.components.emplace_back("Nn", "bell", 1.0);
  // The third level catches a copy that goes only one level deep: the stem changed below sits in a
  // component of a component.
  compound.components[1].components.emplace_back("V", "ring", 0.5);
  MorphData copy = compound;
  compound.components[1].components[0].stem = "changed";
  compound.components[0].set_pos("V");
  EXPECT_EQ(copy.pos_id(), 0x20000Au);
  EXPECT_EQ(copy.properties, (std::vector<std::string>{"Sg", "Sg"}));
  ASSERT_EQ(copy.components.size(), 2u);
  EXPECT_EQ(copy.components[0].pos(), "Nn");
  EXPECT_EQ(copy.components[1].components[0].stem, "ring");
  EXPECT_EQ(copy.components[1].components[0].weight, 0.5);
}

// A part of speech that is no tag and came with a document stays in the
// name table while some reading, copy or component has it, and leaves with
// the last; tags never enter the table.
TEST(MorphData, HeldPartsOfSpeechLeaveWithTheLastReading) {
  // Added before the count is taken, so "kept-pos" is part of the starting value and its later use
  // adds nothing.
  keep_name("kept-pos");
  const size_t before = interned_name_count();
  {
    MorphData a("held-pos", "x", 1.0, NameLife::kHeld);
    MorphData tag("Det", "the", 1.0, NameLife::kHeld);
    MorphData kept("kept-pos", "y", 1.0, NameLife::kHeld);
    // Only "held-pos" is new: "Det" is a tag and "kept-pos" was counted already.
    EXPECT_EQ(interned_name_count(), before + 1);
    EXPECT_EQ(a.pos_id(), 0u);

    // After these steps moved, tag and copy have "held-pos" and a has let go of it. Three holders
    // still make one entry, hence before + 1.
    MorphData copy = a;
    MorphData moved = std::move(copy);
    a.set_pos("Nn-Std");
    tag = moved;
    copy = tag;
    EXPECT_EQ(interned_name_count(), before + 1);
    moved.set_pos("held-pos-2", NameLife::kHeld);
    EXPECT_EQ(interned_name_count(), before + 2);

    tag.components.push_back(moved);
    moved = std::move(kept);  // swaps: `kept` lets go of "held-pos-2" when it goes
    EXPECT_EQ(moved.pos(), "kept-pos");
    tag.set_pos("Det");
    copy.set_pos("kept-pos");  // the last holder of "held-pos"
    EXPECT_EQ(interned_name_count(), before + 1);
    // "held-pos-2" survives the loss of this component because kept has held it since the swap;
    // the end of the block destroys kept and brings the count back to before.
    tag.components.clear();
    EXPECT_EQ(interned_name_count(), before + 1);
  }
  EXPECT_EQ(interned_name_count(), before);
}

TEST(ReadingTests, RootTests) {
  // A root query must equal the root bits of a reading's id. Nn-Sg has id 0x20000A, so its root is
  // 0x200000, and 0x200001 does not match although it shares that bit.
  auto t = token({reading("Nn-Sg"), reading("V-Pres-3-Sg")});
  EXPECT_TRUE(has_pos(t.get(), 0x200000u));
  EXPECT_TRUE(has_pos(t.get(), 0x10000000u));
  EXPECT_FALSE(has_pos(t.get(), 0x200001u));    // a full tag id
  EXPECT_FALSE(has_pos(t.get(), 0x10200000u));  // two root bits
  EXPECT_FALSE(has_pos(t.get(), 0x10000u));
  EXPECT_FALSE(has_pos(token({}).get(), 0x200000u));
  // An unknown tag has root 0.
  EXPECT_TRUE(has_pos(token({reading("Xy")}).get(), 0u));
}

TEST(ReadingTests, PrefixTests) {
  auto t = token({reading("Nn-Sg"), reading("Punct-Close")});
  // The match is on plain text, so "Nn-S" may stop inside a tag part. The empty prefix fits any
  // reading, but a token without readings still gives false.
  EXPECT_TRUE(has_pos(t.get(), "Nn-S"));
  EXPECT_TRUE(has_pos(t.get(), "Nn"));
  EXPECT_TRUE(has_pos(t.get(), ""));
  EXPECT_TRUE(has_pos(t.get(), "Punct"));
  EXPECT_FALSE(has_pos(t.get(), "nn"));
  EXPECT_FALSE(has_pos(t.get(), "Nn-Sg-"));
  EXPECT_TRUE(is_punctuation(t.get()));
  EXPECT_FALSE(is_punctuation(token({reading("Nn-Sg")}).get()));
  EXPECT_FALSE(has_pos(token({}).get(), ""));
}

TEST(ReadingTests, ComponentTests) {
  auto t = token({reading("Nn-Sg", {}, {reading("Nn"), reading("V-Inf")}),
                  reading("Adj")});
  // The component query looks at the readings themselves too: "Adj" is found although that reading
  // has no components. "V" occurs only as a component, so plain has_pos misses it.
  EXPECT_TRUE(has_pos_components(t.get(), "V"));
  EXPECT_TRUE(has_pos_components(t.get(), 0x10000000u));
  EXPECT_FALSE(has_pos(t.get(), "V"));
  EXPECT_FALSE(has_pos(t.get(), 0x10000000u));
  EXPECT_TRUE(has_pos_components(t.get(), "Adj"));
  EXPECT_FALSE(has_pos_components(t.get(), "Det"));
  EXPECT_FALSE(has_pos_components(t.get(), 0x100000u));
  // One level of components only.
  auto deep = token({reading("Nn", {}, {reading("Nn", {}, {reading("V")})})});
  EXPECT_FALSE(has_pos_components(deep.get(), "V"));
  EXPECT_FALSE(has_pos_components(deep.get(), 0x10000000u));
}

TEST(ReadingTests, OpenQuotes) {
  EXPECT_TRUE(is_open_quote(token({reading("Punct-Quote")}).get()));
  EXPECT_TRUE(is_open_quote(
      token({reading("Punct-Close"), reading("Punct-Open")}).get()));
  auto close = token({reading("Punct-Close")});
  EXPECT_FALSE(is_open_quote(close.get()));
  EXPECT_TRUE(is_punctuation(close.get()));
  // Unlike the prefix queries, this one needs the whole tag: "Punct-Quotes" starts with
  // "Punct-Quote" and is still refused.
  EXPECT_FALSE(is_open_quote(token({reading("Punct-Quotes")}).get()));
  Sentence sentence(0, 1);
  // Carries the text of a quote tag to show that the kind of annotation decides, not its text.
  Concept concept_annotation(0, 1, "Punct-Quote");
  EXPECT_FALSE(is_open_quote(&sentence));
  EXPECT_FALSE(is_open_quote(&concept_annotation));
  EXPECT_FALSE(is_open_quote(nullptr));
}

TEST(ReadingTests, SentenceBeginCandidates) {
  struct Case {
    std::vector<const char*> tags;
    bool candidate;
  };
  // Nn-Std beside Det gives false in either order, so the first reading alone does not decide. An
  // adjective neither qualifies by itself nor spoils a token that also has V or Adv.
  const Case cases[] = {
      {{"Det", "Nn-Std"}, false}, {{"Nn-Std", "Det"}, false},
      {{"Pron"}, true},           {{"Adj-Std"}, false},
      {{"V", "Adj"}, true},       {{"Adj", "Adv"}, true},
      {{"Prop", "Num", "Punct"}, false},
      {{"Emoji"}, false},         {{"Unknown", "Conj"}, true},
      {{}, false},                {{"Aux"}, true},
      {{"Part"}, true},           {{"Prep"}, true},
  };
  for (const Case& c : cases) {
    std::vector<MorphData> readings;
    std::string shown;
    for (const char* tag : c.tags) {
      readings.push_back(reading(tag));
      shown += std::string(tag) + " ";
    }
    EXPECT_EQ(is_sentence_begin_candidate(token(readings).get()), c.candidate)
        << shown;
  }
}

TEST(ReadingTests, Properties) {
  auto t = token({reading("Nn-Sg", {"Sg", "fam"})});
  EXPECT_TRUE(has_property(*t, "fam"));
  EXPECT_TRUE(has_token_property(t.get(), "Sg"));
  EXPECT_FALSE(has_property(*t, "Pl"));
  // The token's own properties count even without readings, and must match in full: "n" does not
  // find "nf".
  auto own = token({}, {"nf"});
  EXPECT_TRUE(has_property(*own, "nf"));
  EXPECT_FALSE(has_property(*own, "n"));
  // Components are not searched.
  auto deep = token({reading("Nn", {}, {reading("Nn", {"deep"})})});
  EXPECT_FALSE(has_property(*deep, "deep"));
}

TEST(ReadingTests, RemoveReadingsByProperty) {
  // Both "unit" readings go, wherever the property stands in their list. Adj stays because only
  // its component has it, which leaves Num and Adj in their old order.
  auto t = token({reading("Nn-Sym", {"unit"}), reading("Num", {"value"}),
                  reading("Nn-Sym", {"x", "unit"}),
                  reading("Adj", {}, {reading("Nn", {"unit"})})});
  remove_pos_with_morpho_syntax(t.get(), "unit");
  ASSERT_EQ(t->readings.size(), 2u);
  EXPECT_EQ(t->readings.front().pos(), "Num");
  EXPECT_EQ(t->readings.back().pos(), "Adj");
  remove_pos_with_morpho_syntax(t.get(), "none");
  EXPECT_EQ(t->readings.size(), 2u);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
