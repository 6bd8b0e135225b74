#include "matcher/encoder_known_inputs.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace kavero {
namespace idstrm {
namespace {

// The ids held for a key, "-" when it is not held.
std::string held(const KnownInputs& known, const std::string& key, uint64_t hash) {
  KnownInputs::Ids ids;
  if (!known.find(key, hash, &ids)) return "-";
  std::string out;
  for (size_t i = 0; i < ids.count; ++i) out += (i ? "," : "") + std::to_string(ids.ids[i]);
  return out;
}
std::string held(const KnownInputs& known, const std::string& key) {
  return held(known, key, KnownInputs::hash(key));
}

TEST(KnownInputs, KeysAreComparedWholeWhateverTheirHash) {
  // Every key with one hash: only the bytes tell them apart, also keys of
  // which one begins the other, and the empty key.
  KnownInputs known;
  const std::vector<std::string> keys = {"ab", "abc", "a", "", std::string("a\0b", 3), "ba"};
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::vector<uint32_t> ids(i, static_cast<uint32_t>(i));
    known.add(keys[i], 7, ids.data(), ids.size());
  }
  EXPECT_EQ(held(known, "ab", 7), "");
  EXPECT_EQ(held(known, "abc", 7), "1");
  EXPECT_EQ(held(known, "a", 7), "2,2");
  EXPECT_EQ(held(known, "", 7), "3,3,3");
  EXPECT_EQ(held(known, std::string("a\0b", 3), 7), "4,4,4,4");
  EXPECT_EQ(held(known, "ba", 7), "5,5,5,5,5");
  EXPECT_EQ(held(known, "b", 7), "-");
  EXPECT_EQ(held(known, "ab", 8), "-");
  // A key held keeps its first ids.
  const uint32_t other = 9;
  known.add("abc", 7, &other, 1);
  EXPECT_EQ(held(known, "abc", 7), "1");
  EXPECT_EQ(known.size(), keys.size());
}

// A caller that compares the keys held with its input itself: of the keys
// under the hash, the one it accepts, also after the table grew; none under
// another hash.
TEST(KnownInputs, FindIfAsksAboutEveryKeyUnderTheHashOnly) {
  KnownInputs known;
  const std::vector<std::string> keys = {"go/V", "go/Nn", "go/Adj"};
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t id = static_cast<uint32_t>(i + 1);
    known.add(keys[i], 42, &id, 1);
  }
  const uint32_t other = 9;
  known.add("went/V", 43, &other, 1);
  const auto found = [&known](uint64_t hash, const std::string& wanted) {
    std::vector<std::string> asked;
    KnownInputs::Ids ids;
    const bool held = known.find_if(
        hash,
        [&](std::string_view key) {
          asked.emplace_back(key);
          return key == wanted;
        },
        &ids);
    std::string out = held ? std::to_string(ids.ids[0]) : "-";
    for (const std::string& key : asked) out += " " + key;
    return out;
  };
  EXPECT_EQ(found(42, "go/Adj"), "3 go/V go/Nn go/Adj");
  EXPECT_EQ(found(42, "go/Pron"), "- go/V go/Nn go/Adj");
  EXPECT_EQ(found(43, "go/V"), "- went/V");
  EXPECT_EQ(found(44, "went/V"), "-");
  for (uint32_t n = 0; n < 3000; ++n) known.add("filler " + std::to_string(n), 1000 + n, &n, 1);
  EXPECT_EQ(found(42, "go/Nn"), "2 go/V go/Nn");
}

// Hashes that differ only in their high half share a slot's tag: their
// keys are told apart by their bytes, before and after the table grows
// (which places every key again by the part of the hash its slot keeps),
// and each input's ids stay its own, also beside an input without ids.
TEST(KnownInputs, HashesAlikeInTheirLowHalfAreToldApartByTheKey) {
  KnownInputs known;
  const uint64_t low = 0x12345;
  const std::vector<std::pair<std::string, std::vector<uint32_t>>> inputs = {
      {"first", {1, 2, 3}}, {"second", {}}, {"third input, longer", {4}}, {"4th", {5, 6}}};
  for (size_t i = 0; i < inputs.size(); ++i) {
    const uint64_t hash = low | (static_cast<uint64_t>(i + 1) << 32);
    known.add(inputs[i].first, hash, inputs[i].second.data(), inputs[i].second.size());
  }
  const auto check = [&](const char* when) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      const uint64_t hash = low | (static_cast<uint64_t>(i + 1) << 32);
      std::string want;
      for (size_t k = 0; k < inputs[i].second.size(); ++k) {
        want += (k ? "," : "") + std::to_string(inputs[i].second[k]);
      }
      EXPECT_EQ(held(known, inputs[i].first, hash), want) << when << " " << inputs[i].first;
    }
    EXPECT_EQ(held(known, "fifth", low), "-") << when;
  };
  check("before growing");
  for (uint32_t n = 0; n < 5000; ++n) known.add("filler " + std::to_string(n), n * 7919, &n, 1);
  check("after growing");
  EXPECT_EQ(held(known, "filler 4999", 4999 * 7919), "4999");
}

// Keys past kMaxPerHash under one hash are not kept, so that a lookup by
// that hash compares a bounded number of keys; other hashes are not held
// back.
TEST(KnownInputs, OneHashKeepsABoundedNumberOfKeys) {
  KnownInputs known;
  for (uint32_t n = 0; n < 3 * KnownInputs::kMaxPerHash; ++n) {
    known.add("x/" + std::to_string(n), 5, &n, 1);
  }
  EXPECT_EQ(known.size(), KnownInputs::kMaxPerHash);
  EXPECT_EQ(held(known, "x/0", 5), "0");
  EXPECT_EQ(held(known, "x/" + std::to_string(KnownInputs::kMaxPerHash), 5), "-");
  const uint32_t id = 7;
  known.add("y", 6, &id, 1);
  EXPECT_EQ(held(known, "y", 6), "7");
}

TEST(KnownInputs, GrowsKeepingEveryKeyAndEmptiesWhenFull) {
  KnownInputs known;
  const auto key = [](size_t n) { return "input " + std::to_string(n); };
  for (size_t n = 0; n < KnownInputs::kMaxInputs; ++n) {
    const uint32_t id = static_cast<uint32_t>(n);
    known.add(key(n), KnownInputs::hash(key(n)), &id, 1);
  }
  ASSERT_EQ(known.size(), KnownInputs::kMaxInputs);
  for (size_t n = 0; n < KnownInputs::kMaxInputs; n += 997) {
    EXPECT_EQ(held(known, key(n)), std::to_string(n)) << n;
  }
  // One more: the table starts again with it alone.
  const uint32_t id = 1;
  known.add("last", KnownInputs::hash("last"), &id, 1);
  EXPECT_EQ(known.size(), 1u);
  EXPECT_EQ(held(known, "last"), "1");
  EXPECT_EQ(held(known, key(0)), "-");
}

TEST(KnownInputs, KeysTooLongAreNeverStored) {
  KnownInputs known;
  const uint32_t id = 3;
  known.add("short", KnownInputs::hash("short"), &id, 1);
  const std::string huge(KnownInputs::kMaxBytes + 1, 'x');
  known.add(huge, KnownInputs::hash(huge), &id, 1);
  EXPECT_EQ(held(known, huge), "-");
  EXPECT_EQ(held(known, "short"), "3");
  known.clear();
  EXPECT_EQ(held(known, "short"), "-");
  EXPECT_EQ(known.size(), 0u);
}

}  // namespace
}  // namespace idstrm
}  // namespace kavero
}  // namespace zel
