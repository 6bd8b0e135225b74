// Randomized: a domain folder whose sources, domain file and twin are
// edited, touched (times in the past and the future), swapped, copied and
// deleted between compilations, and sometimes while one runs. After every
// compilation the domain that one engine loads (by the domain file's path
// and by the folder's name, so its cache is asked whether the domain
// changed) gives exactly the concepts that a fresh full build of the
// current sources gives, or, when such a build fails too, a clear error.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "api/test_language_host_testutil.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string kText = "Alice met Bob in London and Paris. The alice of Rome met bob.";

// The texts a source may hold. Two of the same size differ in one byte;
// one defines a variable that another uses (alone it does not compile,
// twice it is defined twice); one has a syntax error; one holds a chain
// (whose rules are named anew whenever they are translated); one has
// tokens that begin as tokens of others do (they share the token
// encoder's paths).
const char* const kVariants[] = {
    "lexicon:{ london } = City;\n",
    "lexicon:{ paris, london } = City@(c=\"x\");\n",
    "rule:{ <\"alice\"> } = Person;\n",
    "rule:{ <\"alicf\"> } = Person;\n",
    "rule:{ <\"bob\"> } = Person@(k=\"b\");\n",
    "lexicon:(input=\"normalized_literal\"){ bob, rome } = Name;\nrule:{ <\"met\"> } = Verb;\n",
    "define:who = \"alice\";\n",
    "rule:{ <${who}> } = Who;\n",
    "rule:{ <\"x\" } = Bad;\n",
    "chain [\nrule:{ <\"alice\"> <\"met\"> } = Meeting;\nrule:{ <\"met\"> } = Met;\n]\n",
    "rule:{ <\"ali\"> } = Short;\nrule:{ <\"bo\"> <\"in\"> } = Short;\nrule:{ <\"rome\"> } = City;\n",
};
constexpr int kVariantCount = sizeof kVariants / sizeof kVariants[0];

using zel::testing::ErrorRecord;

// The concepts of a domain over the text, sorted, or "error: " and the
// message of a domain that does not load.
class Runner {
 public:
  std::vector<std::string> concepts(const std::string& name) {
    ErrorRecord e;
    zel_object* domain = zel_api_load_domain(host_.engine(), name.c_str(), nullptr, 0, &e);
    if (domain == nullptr) return {"error: " + e.text()};
    zel_object* result =
        zel_api_analyze_document(host_.analyzer(), kText.data(), kText.size(), nullptr, 0, &e);
    std::vector<std::string> found;
    if (result != nullptr && zel_api_domain_process(domain, result, &e) != nullptr) {
      size_t length = 0;
      const char* printed = zel_api_get_result_json_buffer(result, &length, &e);
      const json document = json::parse(std::string(printed, length));
      for (const json& sentence : document.at("sentences")) {
        for (const json& annotation : sentence.at(3)) {
          if (annotation.at(0) != 2 || annotation.at(3) == "Sentence") continue;
          found.push_back(annotation.at(3).get<std::string>() + "@" +
                          std::to_string(annotation.at(1).get<int>()) + " " +
                          annotation.at(4).dump());
        }
      }
    } else {
      found.push_back("run error: " + e.text());
    }
    if (result != nullptr) zel_api_dec_ref(result, nullptr);
    zel_api_dec_ref(domain, nullptr);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  zel::testing::TestLanguageHost host_;
};

// The compile report, or {"error": message} when the call failed.
json compile(const json& options) {
  ErrorRecord e;
  const std::string text = options.dump();
  const char* report = zel_api_compile_domain(text.c_str(), text.size(), &e);
  if (report == nullptr) return json{{"error", e.text()}};
  return json::parse(report);
}

bool is_error(const std::vector<std::string>& concepts) {
  return concepts.size() == 1 && concepts[0].rfind("error: ", 0) == 0;
}

class World {
 public:
  explicit World(std::uint32_t seed) : random_(seed) {
    dom_ = folder_.folder("dom");
    for (int i = 0; i < 3; ++i) write_source(i, pick_variant(), fs::file_time_type::clock::now());
    // Another domain, whose pair is copied over this one's.
    const fs::path other = folder_.folder("other");
    write(other / "x.kav", "rule:{ <\"rome\"> } = City;\n");
    const json report = compile(json{{"domains", other.string()}});
    EXPECT_EQ(report["return"], true) << report.dump();
  }

  fs::path dom_folder() const { return dom_; }
  fs::path dom_file() const { return dom_ / "domain.dom"; }
  fs::path twin() const { return dom_ / "domain.dom_inc"; }
  std::mt19937& random() { return random_; }
  // Whether a file of the pair was cut short since the last good build.
  bool cut() const { return cut_; }
  void forget_cut() { cut_ = false; }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  int pick_variant() {
    // The broken and the lonely texts are rarer.
    const int v = pick(kVariantCount + 6);
    return v < kVariantCount ? v : pick(6);
  }

  std::vector<fs::path> sources() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dom_)) {
      if (entry.path().extension() == ".kav") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // A time around now: in the past, the future, or that of the domain file.
  fs::file_time_type some_time() {
    const auto now = fs::file_time_type::clock::now();
    switch (pick(5)) {
      case 0: return now - std::chrono::hours(1 + pick(10000));
      case 1: return now + std::chrono::hours(1 + pick(100));
      case 2: {
        std::error_code error;
        const auto time = fs::last_write_time(dom_file(), error);
        return error ? now : time;
      }
      case 3: return now - std::chrono::seconds(1);
      default: return now;
    }
  }

  void write_source(int index, int variant, fs::file_time_type time) {
    const fs::path path = dom_ / ("s" + std::to_string(index) + ".kav");
    write(path, kVariants[variant]);
    fs::last_write_time(path, time);
  }

  // One change of the folder; returns what it was.
  std::string change() {
    const std::vector<fs::path> present = sources();
    std::error_code ignored;
    switch (pick(14)) {
      case 0:
      case 1:
      case 2: {
        const int index = pick(5);
        const int variant = pick_variant();
        write_source(index, variant, some_time());
        return "edit s" + std::to_string(index) + " to variant " + std::to_string(variant);
      }
      case 3:
        if (present.empty()) return "nothing to touch";
        fs::last_write_time(present[pick(static_cast<int>(present.size()))], some_time());
        return "touch a source";
      case 4: {
        if (present.size() < 2) return "nothing to swap";
        const fs::path a = present[pick(static_cast<int>(present.size()))];
        const fs::path b = present[pick(static_cast<int>(present.size()))];
        if (a == b) return "swap a source with itself";
        const fs::path between = dom_ / "swap.tmp";
        fs::rename(a, between);
        fs::rename(b, a);
        fs::rename(between, b);
        return "swap " + a.filename().string() + " and " + b.filename().string();
      }
      case 5: {
        if (present.empty()) return "nothing to copy";
        const fs::path from = present[pick(static_cast<int>(present.size()))];
        const fs::path to = dom_ / ("s" + std::to_string(pick(5)) + ".kav");
        if (from == to) return "copy onto itself";
        const auto time = fs::last_write_time(from);
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::last_write_time(to, time);  // as cp -p
        return "copy " + from.filename().string() + " to " + to.filename().string();
      }
      case 6:
        if (present.size() < 2) return "nothing to delete";
        fs::remove(present[pick(static_cast<int>(present.size()))]);
        return "delete a source";
      case 7:
      case 8: {
        const char* name = pick(2) == 0 ? "domain.dom" : "domain.dom_inc";
        const fs::path target = dom_ / name;
        const auto time = some_time();
        fs::copy_file(folder_.path() / "other" / name, target, fs::copy_options::overwrite_existing,
                      ignored);
        fs::last_write_time(target, time, ignored);
        return std::string("another domain's ") + name;
      }
      case 9: {
        // A pair saved earlier comes back, or part of it.
        if (!fs::exists(folder_.path() / "saved.dom")) {
          fs::copy_file(dom_file(), folder_.path() / "saved.dom", ignored);
          fs::copy_file(twin(), folder_.path() / "saved.dom_inc", ignored);
          return "save the pair";
        }
        const int part = pick(3);
        if (part != 1) fs::copy_file(folder_.path() / "saved.dom", dom_file(), fs::copy_options::overwrite_existing, ignored);
        if (part != 0) fs::copy_file(folder_.path() / "saved.dom_inc", twin(), fs::copy_options::overwrite_existing, ignored);
        fs::last_write_time(dom_file(), some_time(), ignored);
        return "restore a saved pair, part " + std::to_string(part);
      }
      case 10:
        fs::remove(pick(2) == 0 ? dom_file() : twin(), ignored);
        return "delete a file of the pair";
      case 11:
        fs::last_write_time(pick(2) == 0 ? dom_file() : twin(), some_time(), ignored);
        return "touch a file of the pair";
      case 12: {
        const fs::path file = pick(2) == 0 ? dom_file() : twin();
        const auto size = fs::file_size(file, ignored);
        if (!ignored) fs::resize_file(file, size / 2, ignored);
        cut_ = true;
        return "cut a file of the pair short";
      }
      default:
        return "no change";
    }
  }

  // The concepts of a fresh full build of the current sources.
  std::vector<std::string> reference(Runner& runner) {
    std::vector<std::string> texts;
    for (const fs::path& source : sources()) texts.push_back(zel::testing::read_file(source));
    std::sort(texts.begin(), texts.end());
    std::string key;
    for (const std::string& text : texts) key += text + '\x01';
    auto known = references_.find(key);
    if (known != references_.end()) return known->second;
    const fs::path folder = folder_.folder("ref" + std::to_string(references_.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      write(folder / ("r" + std::to_string(i) + ".kav"), texts[i]);
    }
    std::vector<std::string> concepts;
    if (texts.empty()) {
      concepts = {"error: no sources"};
    } else {
      const json report = compile(json{{"domains", folder.string()}, {"force", true}});
      concepts = report["return"] == true ? runner.concepts((folder / "domain.dom").string())
                                          : std::vector<std::string>{"error: " + report.dump()};
    }
    references_[key] = concepts;
    return concepts;
  }

 private:
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  zel::testing::ScratchFolder folder_;
  fs::path dom_;
  std::mt19937 random_;
  std::map<std::string, std::vector<std::string>> references_;
  bool cut_ = false;
};

// Each seed is a test of its own, so that they run side by side.
constexpr std::uint32_t kSeeds[] = {11u, 23u, 47u, 95u};
constexpr int kSteps = 260;
static_assert(sizeof kSeeds / sizeof kSeeds[0] * kSteps >= 1000,
              "the seeds together try at least 1,000 cases");

class SourceChanges : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SourceChanges, TheLoadedDomainIsAlwaysWhatTheSourcesSay) {
  const std::uint32_t seed = GetParam();
  World world(seed);
  Runner runner;
  for (int step = 0; step < kSteps; ++step) {
    std::string what = world.change();
    if (world.pick(3) == 0) what += "; " + world.change();
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what);

    // The compilation: through the C interface, or when the engine
    // loads the folder; sometimes with a source edited meanwhile.
    const bool during = world.pick(6) == 0;
    const int delay = world.pick(30);
    const int index = world.pick(5);
    const int variant = world.pick_variant();
    const auto time = world.some_time();
    std::thread meanwhile;
    if (during) {
      meanwhile = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        world.write_source(index, variant, time);
      });
    }
    const bool by_interface = world.pick(2) == 0;
    std::vector<std::string> first;
    if (by_interface) {
      const json report = compile(json{{"domains", world.dom_folder().string()}});
      if (report.contains("error")) first = {"error: " + report["error"].get<std::string>()};
    } else {
      first = runner.concepts(world.dom_folder().string());
    }
    if (meanwhile.joinable()) meanwhile.join();

    const std::vector<std::string> expected = world.reference(runner);
    const std::vector<std::string> by_folder = runner.concepts(world.dom_folder().string());
    if (world.cut() && is_error(by_folder) &&
        by_folder[0].find("Refusing to write the compiled domain") != std::string::npos) {
      // A file cut so short that it is no compiled domain any more: the
      // build refuses to replace it. Its owner removes it.
      fs::remove(world.dom_file());
      fs::remove(world.twin());
      world.forget_cut();
      continue;
    }
    if (!is_error(by_folder)) world.forget_cut();
    if (is_error(expected)) {
      EXPECT_TRUE(is_error(by_folder)) << ::testing::PrintToString(by_folder);
    } else {
      EXPECT_EQ(by_folder, expected);
      // Loaded by its path, the domain file is what the last compilation
      // left: the one just made by the folder's load.
      EXPECT_EQ(runner.concepts(world.dom_file().string()), expected);
      if (!during && !by_interface) {
        EXPECT_EQ(first, expected);
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SourceChanges, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           return "seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace compiler
}  // namespace zel
