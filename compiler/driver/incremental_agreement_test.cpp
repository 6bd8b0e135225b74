// Whatever the output held before, a compilation answers as one into an
// output that does not exist: over sequences of edits of a domain folder
// (rule sources, lexicon sources and the domain's description added,
// changed and removed), each compilation goes into an output kept from step
// to step (incremental, forced or parse-only, with or without the rule
// tests, as the step says) and, with the same options, into an output made
// anew. The two reports give the same diagnostics (among them what the
// rule tests and the description checks say of the concepts the domain
// makes), the two domains the same concepts over a small text, and their
// token encoders are alike: as many states, arcs and labels (the tokens
// are numbered apart, so their ids differ).

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/driver/domain_run_testutil.h"
#include "core-afst/container_damage_testutil.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const fs::path kLanguageRoot = fs::path(KAVERO_BINARY_DIR) / "testdata" / "language";
const char kText[] = "She lives in London and works in Paris.";

// One edit of the folder: the file's new text, or its removal.
struct Edit {
  std::string file;
  std::optional<std::string> text;
};

struct Step {
  std::vector<Edit> edits;
  json options;  // of both compilations of the step
};

// With the test language (a condition of the build), and with the rule
// tests as well.
json with_language() {
  return json{{"language", "english"}, {"morvik", zel::testing::test_language_folder().string()}};
}
json tested() {
  json options = with_language();
  options["unit_test"] = true;
  return options;
}

const json kIncremental = json::object();
const json kForced = {{"force", true}};
const json kParseOnly = {{"parse_only", true}};

const char kCityLexicon[] = "lexicon:{ London } = City;\n";
const char kTwoCities[] = "lexicon:{ Paris, London } = City@(c=\"x\");\n";
const char kParisRule[] = "rule:{ <\"Paris\"> } = City;\n";
const char kTownRule[] = "rule:{ <\"Paris\"> } = Town;\n";
const char kPlaceRule[] = "rule:{ <\"in\"> City } = Place;\n";
const char kRenaming[] = "rule:{ City } = Capital;\n";
const char kWork[] = "rule:{ <\"works\"> } = Work;\nlexicon:{ lives } = Live;\n";
// The domain's description, in the folder: the compilation checks that the
// domain makes the concepts it names.
const char kDescription[] = "domain.dom_info";
const char kDescribesCity[] = R"({"concepts": ["City"]})";
const char kDescribesPlace[] = R"({"concepts": ["Place", "Work"]})";

// The twin's record of the capture names each source makes.
const char kCaptureNames[] = "uniq_source_captures";

// The size of a domain file's token encoder; all 0 without one.
struct EncoderShape {
  std::size_t states = 0;
  std::size_t arcs = 0;
  std::size_t labels = 0;
  bool operator==(const EncoderShape& other) const {
    return states == other.states && arcs == other.arcs && labels == other.labels;
  }
};

std::ostream& operator<<(std::ostream& os, const EncoderShape& shape) {
  return os << shape.states << " states, " << shape.arcs << " arcs, " << shape.labels
            << " labels";
}

EncoderShape encoder_shape(const fs::path& dom) {
  EncoderShape shape;
  const auto encoder = afst::serialization::get_fsm(afst::serialization::open_file_read(dom),
                                                    "token_encoder");
  if (!encoder) return shape;
  shape.states = static_cast<std::size_t>(encoder->NumStates());
  for (int state = 0; state < encoder->NumStates(); ++state) shape.arcs += encoder->NumArcs(state);
  if (encoder->InputSymbols() != nullptr) {
    shape.labels = static_cast<std::size_t>(encoder->InputSymbols()->NumSymbols());
  }
  return shape;
}

// The folder of sources and the two outputs.
class Outputs {
 public:
  Outputs() {
    folder_.folder("src");
    folder_.folder("kept");
    folder_.folder("new");
  }

  void apply(const Edit& edit) {
    const fs::path path = folder_.path() / "src" / edit.file;
    if (edit.text) {
      folder_.write("src/" + edit.file, *edit.text);
    } else {
      fs::remove(path);
    }
  }

  // Makes the kept output's twin what the version before the record of
  // each source's capture names wrote: without it, with the digests of
  // what is left.
  void forget_capture_names() {
    const std::string twin = kept_output().string() + "_inc";
    ASSERT_NE(testing::record_data(twin, kCaptureNames), "(none)");
    const auto db = afst::serialization::open_file(twin);
    afst::serialization::delete_binary_data(db.get(), kCaptureNames);
    kavero::store_record_digests(db.get());
  }

  // The names of the kept output's records: of the domain file, or of its
  // twin.
  std::vector<std::string> kept_records(bool twin) const {
    return testing::record_names(kept_output().string() + (twin ? "_inc" : ""));
  }

  // Stores the name of the kept output's record as a blob of the same bytes
  // (one bit of its type, in the table and in every index): its bytes, and
  // so the digests, are as they were, but a read by its name no longer
  // finds it.
  void blob_name_in_kept(bool twin, const std::string& name) {
    const std::string file = kept_output().string() + (twin ? "_inc" : "");
    ASSERT_TRUE(zel::testing::store_name_as_blob(file, name));
    EXPECT_FALSE(afst::serialization::has_binary_data(afst::serialization::open_file_read(file).get(),
                                                      name));
  }

  bool kept_records_capture_names() const {
    return testing::record_data(kept_output().string() + "_inc", kCaptureNames) != "(none)";
  }

  // Makes the kept output's twin what the version before the records of
  // each source's tokens and of SHA-256 digests wrote: without the
  // former, and the digests of the sources and variables 64-bit hashes in
  // 16 digits; with the digests of the records left.
  void as_an_earlier_version_wrote() {
    const std::string twin = kept_output().string() + "_inc";
    const auto db = afst::serialization::open_file(twin);
    ASSERT_TRUE(afst::serialization::has_binary_data(db.get(), "uniq_source_tokens"));
    afst::serialization::delete_binary_data(db.get(), "uniq_source_tokens");
    json states = json::parse(testing::record_data(twin, "source_states"));
    for (auto& [source, state] : states.items()) state["digest"] = "9f0c2a5d1e7b3344";
    const std::string data = states.dump();
    afst::serialization::store_binary_data(db.get(), "source_states", std::string(), data.data(),
                                           data.size());
    afst::serialization::store_binary_data(db.get(), "variables_digest", std::string(),
                                           "0123456789abcdef", 16);
    kavero::store_record_digests(db.get());
  }

  // Compiles into both outputs and compares what they give; false when
  // they differ.
  bool compare(const json& options) {
    for (const char* file : {"out.dom", "out.dom_inc"}) fs::remove(folder_.path() / "new" / file);
    const json kept = report(kept_output(), options);
    const json anew = report(new_output(), options);
    EXPECT_EQ(kept, anew);
    if (kept != anew) return false;
    if (!fs::exists(new_output()) || !fs::exists(kept_output())) return true;
    const std::vector<std::string> found = concepts(kept_output());
    EXPECT_EQ(found, concepts(new_output()));
    const EncoderShape encoder = encoder_shape(kept_output());
    EXPECT_EQ(encoder, encoder_shape(new_output()));
    return found == concepts(new_output()) && encoder == encoder_shape(new_output());
  }

 private:
  fs::path kept_output() const { return folder_.path() / "kept" / "out.dom"; }
  fs::path new_output() const { return folder_.path() / "new" / "out.dom"; }

  // The verdict and the diagnostics of the sources and the description
  // (the output's own name is not part of them).
  json report(const fs::path& output, const json& options) const {
    const std::string text = testing::compile_domain(folder_.path() / "src", output, options);
    if (text.empty()) return json("the compilation raised");
    const json all = json::parse(text);
    json sink = all.value("sink", json::object());
    json diagnostics = json::object();
    for (const auto& [name, list] : sink.items()) {
      if (name.rfind(folder_.str("src"), 0) == 0) diagnostics[name] = list;
    }
    return json{{"return", all.value("return", false)}, {"sink", diagnostics}};
  }

  std::vector<std::string> concepts(const fs::path& output) const {
    return testing::concepts_of(testing::run_domain(output.string(), kText, kLanguageRoot), kText);
  }

  zel::testing::ScratchFolder folder_;
};

void run(const std::vector<Step>& steps) {
  Outputs outputs;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + ", options " + steps[i].options.dump());
    for (const Edit& edit : steps[i].edits) outputs.apply(edit);
    // What a step leaves differs from then on.
    if (!outputs.compare(steps[i].options)) return;
  }
}

json with(json options, const json& more) {
  for (const auto& [key, value] : more.items()) options[key] = value;
  return options;
}

struct Case {
  const char* what;
  std::vector<Step> steps;
};

TEST(IncrementalAgreement, EveryCompilationAnswersAsIntoANewOutput) {
  const std::vector<Case> cases = {
      {"a lexicon source removed after a forced build",
       {{{{"a.kav", kCityLexicon}, {"b.kav", kParisRule}}, kForced}, {{{"a.kav", {}}}, kIncremental}}},
      {"a source's lexicon taken out after a forced build",
       {{{{"a.kav", kCityLexicon}, {"b.kav", kWork}}, kForced},
        {{{"a.kav", kParisRule}}, kIncremental}}},
      {"a lexicon changed after a forced build, then removed",
       {{{{"a.kav", kCityLexicon}, {"b.kav", kPlaceRule}}, kForced},
        {{{"a.kav", kTwoCities}}, kForced},
        {{{"a.kav", {}}}, kIncremental}}},
      {"a parse-only check beside a built domain",
       {{{{"a.kav", kRenaming}, {"b.kav", kCityLexicon}}, kIncremental},
        {{}, kParseOnly},
        {{{"b.kav", kTwoCities}}, kParseOnly}}},
      {"a parse-only check with the rule tests",
       {{{{"a.kav", kPlaceRule}, {"b.kav", kCityLexicon}}, tested()},
        {{{"b.kav", kTownRule}}, with(tested(), kParseOnly)}}},
      {"the concept a rule uses is no longer made",
       {{{{"a.kav", kPlaceRule}, {"b.kav", kParisRule}}, tested()},
        {{{"b.kav", kTownRule}}, tested()}}},
      {"the concept a rule uses is no longer made by a lexicon",
       {{{{"a.kav", kPlaceRule}, {"b.kav", kCityLexicon}}, tested()},
        {{{"b.kav", kWork}}, tested()}}},
      {"a source's rules change beside the lexicon that makes a used concept",
       {{{{"a.kav", kPlaceRule}, {"b.kav", std::string(kCityLexicon) + kTownRule}}, tested()},
        {{{"b.kav", std::string(kCityLexicon) + kRenaming}}, tested()}}},
      {"the source that made a used concept is removed",
       {{{{"a.kav", kPlaceRule}, {"b.kav", kParisRule}, {"c.kav", kWork}}, tested()},
        {{{"b.kav", {}}}, tested()}}},
      {"a concept the description names is no longer made",
       {{{{"a.kav", kParisRule}, {"b.kav", kWork}, {kDescription, kDescribesCity}}, kIncremental},
        {{{"a.kav", kTownRule}}, kIncremental}}},
      {"a concept made again after it was no longer made",
       {{{{"a.kav", kPlaceRule}, {"b.kav", kParisRule}}, tested()},
        {{{"b.kav", kTownRule}}, tested()},
        {{{"c.kav", kCityLexicon}}, tested()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.steps);
  }
}

// A domain compiled by the version that recorded no capture names of its
// sources is what its sources say while they stay as they were: it loads
// as it is. The first compilation after an edit is a full one, whose
// answer, and those of the incremental ones after it, are a new output's.
TEST(IncrementalAgreement, ADomainOfTheVersionWithoutTheRecordOfCaptureNames) {
  Outputs outputs;
  outputs.apply({"a.kav", kPlaceRule});
  outputs.apply({"b.kav", kParisRule});
  outputs.apply({kDescription, kDescribesCity});
  ASSERT_TRUE(outputs.compare(with_language()));
  outputs.forget_capture_names();
  ASSERT_TRUE(outputs.compare(with_language()));
  EXPECT_FALSE(outputs.kept_records_capture_names());

  // City, which a.kav uses, comes from another source now: the rule tests
  // pass, and the new pair takes the place of the old one.
  outputs.apply({"b.kav", kTownRule});
  outputs.apply({"c.kav", kCityLexicon});
  ASSERT_TRUE(outputs.compare(tested()));
  EXPECT_TRUE(outputs.kept_records_capture_names());
  // No source makes City: the tests fail, and the earlier domain stays, to
  // build on.
  outputs.apply({"c.kav", kWork});
  ASSERT_TRUE(outputs.compare(tested()));
  ASSERT_TRUE(outputs.compare(kIncremental));
}

// Incremental builds that each replace the tokens of one source: the
// domain's token encoder holds the tokens of the sources as they are, as a
// full build's does, not those of every build before; a token that comes
// back after no source held it gets its entry again.
TEST(IncrementalAgreement, TheTokenEncoderHoldsTheTokensOfTheSourcesAsTheyAre) {
  Outputs outputs;
  outputs.apply({"a.kav", std::string(kPlaceRule) + kCityLexicon});
  outputs.apply({"b.kav", kParisRule});
  ASSERT_TRUE(outputs.compare(kIncremental));
  for (int edit = 0; edit < 40; ++edit) {
    SCOPED_TRACE("edit " + std::to_string(edit));
    const std::string word = "w" + std::to_string(edit) + "x";
    outputs.apply({"b.kav", "rule:{ <\"" + word + "\"> <c'" + word + "'> } = Thing;\n" +
                                "rule:{ <\"" + word + "y\"> } = Town;\n"});
    ASSERT_TRUE(outputs.compare(kIncremental));
  }
  // Paris and works again, each after no source held it.
  outputs.apply({"b.kav", kParisRule});
  ASSERT_TRUE(outputs.compare(kIncremental));
  outputs.apply({"a.kav", kWork});
  ASSERT_TRUE(outputs.compare(kIncremental));
  outputs.apply({"b.kav", kWork});
  ASSERT_TRUE(outputs.compare(kIncremental));
  outputs.apply({"a.kav", kParisRule});
  ASSERT_TRUE(outputs.compare(kIncremental));
  // No token left at all, then one again.
  outputs.apply({"a.kav", kCityLexicon});
  outputs.apply({"b.kav", kRenaming});
  ASSERT_TRUE(outputs.compare(kIncremental));
  outputs.apply({"c.kav", kPlaceRule});
  ASSERT_TRUE(outputs.compare(kIncremental));
}

// A domain compiled by the version that recorded the sources by a 64-bit
// hash and not the tokens of each source is compiled again (its record of
// the sources does not say that they are unchanged), fully; the builds
// after it are incremental ones, and every answer is a new output's.
TEST(IncrementalAgreement, ADomainOfTheVersionWithout64BitDigestsAndTokenRecords) {
  Outputs outputs;
  outputs.apply({"a.kav", std::string(kPlaceRule) + kCityLexicon});
  outputs.apply({"b.kav", kParisRule});
  ASSERT_TRUE(outputs.compare(kIncremental));
  outputs.as_an_earlier_version_wrote();
  ASSERT_TRUE(outputs.compare(kIncremental));
  outputs.apply({"b.kav", kWork});
  ASSERT_TRUE(outputs.compare(kIncremental));

  outputs.as_an_earlier_version_wrote();
  outputs.apply({"b.kav", kTownRule});
  ASSERT_TRUE(outputs.compare(kIncremental));
  outputs.apply({"c.kav", kRenaming});
  ASSERT_TRUE(outputs.compare(tested()));
}

// A record of the kept pair whose name no longer reads as its name (stored
// as a blob of its bytes, which the digests and the index check cover as
// they were) is one the pair does not have: the next compilation after an
// edit answers as one into a new output, and its domain finds what a new
// one finds. One record of each kind, of both files of the pair.
TEST(IncrementalAgreement, ARecordWhoseNameNoLongerReads) {
  const std::vector<Edit> sources = {
      {"a.kav", kCityLexicon}, {"b.kav", kPlaceRule}, {"c.kav", kParisRule}};
  // Numbered records of one kind (rules, their bit sets, what the twin
  // keeps of each source, whose names hold the folder's path) stand for
  // each other: the kind is the name up to its first number or path.
  const auto kind_of = [](const std::string& name) {
    return name.substr(0, name.find_first_of("$:/0123456789"));
  };
  // The first record of each kind, of the kept output's domain file or twin.
  const auto first_of_each_kind = [&](const Outputs& outputs, bool twin) {
    std::map<std::string, std::string> first;
    for (const std::string& name : outputs.kept_records(twin)) first.emplace(kind_of(name), name);
    return first;
  };
  std::vector<std::pair<bool, std::string>> kinds;
  {
    Outputs outputs;
    for (const Edit& edit : sources) outputs.apply(edit);
    ASSERT_TRUE(outputs.compare(kIncremental));
    for (const bool twin : {false, true}) {
      for (const auto& entry : first_of_each_kind(outputs, twin)) kinds.emplace_back(twin, entry.first);
    }
  }
  ASSERT_GT(kinds.size(), 15u);
  for (const auto& [twin, kind] : kinds) {
    SCOPED_TRACE((twin ? "twin record " : "domain record ") + kind);
    Outputs outputs;
    for (const Edit& edit : sources) outputs.apply(edit);
    ASSERT_TRUE(outputs.compare(kIncremental));
    const std::map<std::string, std::string> names = first_of_each_kind(outputs, twin);
    ASSERT_EQ(names.count(kind), 1u);
    ASSERT_NO_FATAL_FAILURE(outputs.blob_name_in_kept(twin, names.at(kind)));
    outputs.apply({"c.kav", kTownRule});
    EXPECT_TRUE(outputs.compare(kIncremental));
  }
}

// Drawn sequences: each step edits or removes some of three sources and
// the description, and compiles as it draws.
TEST(IncrementalAgreement, DrawnSequencesOfEdits) {
  const std::vector<std::optional<std::string>> texts = {
      kCityLexicon, kTwoCities, kParisRule, kTownRule, kPlaceRule, kRenaming, kWork, std::nullopt};
  const std::vector<std::optional<std::string>> descriptions = {kDescribesCity, kDescribesPlace,
                                                                std::nullopt};
  const std::vector<json> modes = {kIncremental, kIncremental, kForced, kParseOnly, tested(),
                                   with(tested(), kParseOnly)};
  for (const std::uint32_t seed : {1u, 2u, 3u, 5u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    std::vector<Step> steps;
    steps.push_back({{{"a.kav", kCityLexicon}, {"b.kav", kPlaceRule}}, kIncremental});
    for (int i = 0; i < 14; ++i) {
      Step step;
      const std::size_t edits = pick(3);
      for (std::size_t e = 0; e < edits; ++e) {
        const std::size_t file = pick(4);
        if (file == 3) {
          step.edits.push_back({kDescription, descriptions[pick(descriptions.size())]});
        } else {
          step.edits.push_back({std::string(1, static_cast<char>('a' + file)) + ".kav",
                                texts[pick(texts.size())]});
        }
      }
      step.options = modes[pick(modes.size())];
      steps.push_back(step);
    }
    run(steps);
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
