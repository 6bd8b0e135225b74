// Whatever the output held before, a compilation answers as one into an
// output that does not exist: over sequences of edits of a domain folder
// (rule sources and lexicon sources added, changed and removed), each compilation goes into an output kept from step to
// step (incremental, forced or parse-only, as the step says) and, with the
// same options, into an output made anew. The two reports give the same
// diagnostics, and the two domains the same concepts over a small text.

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/domain_run_testutil.h"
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

// With the rule tests.
json tested() {
  return json{{"unit_test", true},
              {"language", "english"},
              {"morvik", zel::testing::test_language_folder().string()}};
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
    return found == concepts(new_output());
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.steps);
  }
}

// Drawn sequences: each step edits or removes some of three sources and
// compiles as it draws.
TEST(IncrementalAgreement, DrawnSequencesOfEdits) {
  const std::vector<std::optional<std::string>> texts = {
      kCityLexicon, kTwoCities, kParisRule, kTownRule, kPlaceRule, kRenaming, kWork, std::nullopt};
  const std::vector<json> modes = {kIncremental, kIncremental, kForced, kParseOnly,
                                   with(tested(), kParseOnly)};
  for (const std::uint32_t seed : {3u, 17u, 29u}) {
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
        step.edits.push_back({std::string(1, static_cast<char>('a' + pick(3))) + ".kav",
                              texts[pick(texts.size())]});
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
