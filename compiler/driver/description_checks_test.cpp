#include "compiler/driver/description_checks.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using zel::testing::ScratchFolder;

const char kRule[] = "rule:{ <\"big\"> } = Big;\n";

// The diagnostics of the report, each "FILE: TYPE: MESSAGE".
std::vector<std::string> diagnostics_of(const json& report) {
  std::vector<std::string> out;
  for (const auto& [name, list] : report["sink"].items()) {
    for (const json& info : list) {
      out.push_back(name + ": " + info["type"].get<std::string>() + ": " +
                    info["msg"].get<std::string>());
    }
  }
  return out;
}

// The description of the domain folder is read by every load of the folder,
// wherever a compilation of its sources puts its output: a pattern of its
// "concepts" that would fail that load fails every compilation of the
// folder, in place, into an output elsewhere, and as a check.
TEST(DescriptionChecks, TheDomainFoldersDescriptionIsCheckedWhereverTheOutputGoes) {
  ScratchFolder folder;
  folder.write("dom/a.kav", kRule);
  const fs::path description =
      folder.write("dom/domain.dom_info", R"({"concepts": ["Big", "Small(Thing"]})");
  const std::string refused = description.string() +
                              ": error: The regular expression \"Small(Thing\" of the "
                              "\"concepts\" of the domain description does not compile";
  const struct {
    const char* name;
    json options;
  } cases[] = {
      {"in place", json::object()},
      {"into an output elsewhere", {{"output_file", folder.str("out/x.dom")}}},
      {"into a domain.dom elsewhere", {{"output_file", folder.str("out/domain.dom")}}},
      {"a check of an output elsewhere",
       {{"output_file", folder.str("out/x.dom")}, {"parse_only", true}}},
  };
  folder.folder("out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json options = c.options;
    options["domains"] = folder.str("dom");
    const json report = json::parse(build_domain(options.dump()));
    EXPECT_EQ(report["return"], false) << report.dump();
    EXPECT_THAT(diagnostics_of(report), Contains(HasSubstr(refused))) << report.dump();
  }
}

// A load of a domain file reads the description of the file's own name (its
// extension replaced by ".dom_info"): a "domain.dom_info" copied beside an
// output of another name is not read by its load, and the compilation says
// so under that file's path, naming the description the load reads. Once
// the output has a description of its own name, or none is beside it, or
// the output is "domain.dom", or a "domain.dom" stands beside it (whose
// description it is), nothing is said.
TEST(DescriptionChecks, ADomainDescriptionBesideAnOutputOfAnotherNameIsSaidToBeUnread) {
  ScratchFolder folder;
  folder.write("dom/a.kav", kRule);
  const std::string text = R"({"concepts": ["Big"]})";
  folder.write("dom/domain.dom_info", text);
  const fs::path dosage = folder.path() / "out" / "dosage.dom";
  const fs::path copied = folder.write("out/domain.dom_info", text);
  const std::string unread =
      copied.string() + ": warning: A load of the domain file [" + dosage.string() +
      "] does not read this description: it reads [" + folder.str("out/dosage.dom_info") +
      "], which does not exist; this one is read only with [" + folder.str("out/domain.dom") +
      "]. Copy it to [" + folder.str("out/dosage.dom_info") + "] to load the domain with it.";
  const auto compiled = [&](const fs::path& output) {
    const json report = json::parse(
        build_domain(json{{"domains", folder.str("dom")}, {"output_file", output.string()}}.dump()));
    EXPECT_EQ(report["return"], true) << report.dump();
    return diagnostics_of(report);
  };
  EXPECT_THAT(compiled(dosage), Contains(unread));
  // The domain folder's own description is read by a load of the folder.
  EXPECT_THAT(compiled(dosage), Not(Contains(HasSubstr(folder.str("dom/domain.dom_info")))));

  EXPECT_THAT(compiled(folder.path() / "out" / "domain.dom"),
              Not(Contains(HasSubstr("does not read this description"))));
  // With "domain.dom" beside it, the "domain.dom_info" is that domain's
  // (a domain folder with another domain, a dependency, beside its own).
  EXPECT_THAT(compiled(dosage), Not(Contains(HasSubstr("does not read this description"))));
  folder.write("out/dosage.dom_info", text);
  EXPECT_THAT(compiled(dosage), Not(Contains(HasSubstr("does not read this description"))));
  fs::remove(folder.path() / "out" / "dosage.dom_info");
  fs::remove(copied);
  EXPECT_THAT(compiled(dosage), Not(Contains(HasSubstr("does not read this description"))));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
