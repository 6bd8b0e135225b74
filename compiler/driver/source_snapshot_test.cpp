// A compilation takes a source for unchanged only when it holds the bytes
// the domain was compiled from: an edit made to keep the size and a 64-bit
// hash of the bytes (printable characters in a comment, or in a variable
// nothing uses) is compiled, by a compilation of the folder and by a load
// that compiles it.

#include "compiler/driver/source_snapshot.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/domain_run_testutil.h"
#include "compiler/driver/hash_collision_testutil.h"
#include "domain/record_digests.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;

const fs::path kLanguageRoot = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";
const char kText[] = "She lives in London and works in Paris.";

std::uint64_t hash64(const std::string& text) {
  return kavero::record_digest(text.data(), text.size());
}

// `text` with its 16 bytes from `at` replaced so that its 64-bit hash is
// that of `target`.
std::string colliding(const std::string& text, std::size_t at, const std::string& target,
                      const char* alphabet) {
  return testing::with_murmur64a(text, at, 0, hash64(target), alphabet);
}

// A source whose rule makes `name` of Paris, and a comment whose 16 bytes
// from a multiple of 8 on may be replaced.
std::string with_comment(const std::string& name) {
  std::string text = "rule:{ <\"Paris\"> } = " + name + ";\n// ";
  text.append((8 - text.size() % 8) % 8 + 16, '-');
  return text + "\n";
}

// The text the compiler once hashed of the values of its variables.
std::string variables_text(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    text += std::to_string(name.size()) + ":" + name + std::to_string(value.size()) + ":" + value;
  }
  return text;
}

struct Way {
  const char* what;
  // The concepts the domain of the folder finds after its sources were
  // written (again).
  std::vector<std::string> (*concepts)(const fs::path& folder);
};

std::vector<std::string> compiled(const fs::path& folder) {
  const std::string report = testing::compile_domain(folder, folder / "domain.dom");
  EXPECT_EQ(nlohmann::json::parse(report).value("return", false), true) << report;
  return testing::concepts_of(
      testing::run_domain((folder / "domain.dom").string(), kText, kLanguageRoot), kText);
}

std::vector<std::string> loaded(const fs::path& folder) {
  return testing::concepts_of(testing::run_domain(folder.string(), kText, kLanguageRoot), kText);
}

const Way kWays[] = {{"compiled", compiled}, {"loaded", loaded}};

TEST(SourceState, AnEditThatKeepsTheSizeAndA64BitHashIsAChange) {
  const std::string before = with_comment("City");
  const std::string renamed = with_comment("Town");
  const std::string forged = colliding(renamed, before.size() - 17, before, testing::kPrintable);
  ASSERT_EQ(forged.size(), before.size());
  ASSERT_EQ(hash64(forged), hash64(before));

  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    zel::testing::ScratchFolder folder;
    folder.write("a.kav", before);
    EXPECT_EQ(way.concepts(folder.path()), std::vector<std::string>({"City Paris"}));
    const std::optional<SourceState> compiled_from = current_state(folder.str("a.kav"));

    folder.write("a.kav", forged);
    const std::optional<SourceState> now = current_state(folder.str("a.kav"));
    ASSERT_TRUE(compiled_from && now);
    EXPECT_FALSE(now->same_bytes(*compiled_from));
    EXPECT_EQ(way.concepts(folder.path()), std::vector<std::string>({"Town Paris"}));
  }
}

// The values of the variables decide the text of every source that uses
// them: a change of one is a change of all, also when the digest of the
// values would not tell it from the values before.
TEST(SourceState, AChangeOfAVariableThatKeepsA64BitHashIsAChange) {
  // The second variable's text holds 16 bytes from a multiple of 8 on in
  // the hashed text of the values.
  const std::string head = variables_text({{"xx", "Paris"}}) + "2:yy24:";
  const std::string pad((8 - head.size() % 8) % 8, 'p');
  const std::string filler(24 - pad.size() - 16, 'q');
  const std::string window(16, 'w');
  const std::string before = variables_text({{"xx", "Paris"}, {"yy", pad + window + filler}});
  const std::string edited = variables_text({{"xx", "works"}, {"yy", pad + window + filler}});
  const std::string forged =
      colliding(edited, head.size() + pad.size(), before, testing::kLettersAndDigits);
  ASSERT_EQ(hash64(forged), hash64(before));
  const std::string forged_window = forged.substr(head.size() + pad.size(), 16);

  const std::string rule = "rule:{ <\"${xx}\"> } = City;\n";
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    zel::testing::ScratchFolder folder;
    folder.write("a.kav", "define:xx = Paris;\ndefine:yy = " + pad + window + filler + ";\n");
    folder.write("b.kav", rule);
    EXPECT_EQ(way.concepts(folder.path()), std::vector<std::string>({"City Paris"}));
    folder.write("a.kav",
                 "define:xx = works;\ndefine:yy = " + pad + forged_window + filler + ";\n");
    EXPECT_EQ(way.concepts(folder.path()), std::vector<std::string>({"City works"}));
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
