// The ways a domain description may name a dependency, for the tests that
// compile and load such domains through the C interface and the tool.

#ifndef KAVERO_API_NAMED_DEPENDENCY_TESTUTIL_H_
#define KAVERO_API_NAMED_DEPENDENCY_TESTUTIL_H_

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"

namespace zel {
namespace testing {

// A dependency named one way, placed where the name leads: the compilation
// must find it (the concepts it makes are seen by the check of the names
// the rules use, which offers one for a mistyped name) exactly when the
// load finds it (and runs it first).
struct NamedDependency {
  const char* name;             // as the description writes it; "@" is the case's folder
  std::vector<const char*> at;  // where the dependency's domain file is compiled
  const char* folder;           // or the domain folder it is compiled in
  // A domain file whose own description names "z", which stands beside it.
  const char* through;
};

inline const NamedDependency kNamedDependencies[] = {
    {"z", {"app/z.dom"}, nullptr, nullptr},
    {"z.dom", {"app/z.dom"}, nullptr, nullptr},
    {"sub/z", {"app/sub/z.dom"}, nullptr, nullptr},
    {"../lib/z.dom", {"lib/z.dom"}, nullptr, nullptr},
    {"@/lib/z.dom", {"lib/z.dom"}, nullptr, nullptr},
    {"../zf", {}, "zf", nullptr},
    {"@/zf", {}, "zf", nullptr},
    // A dependency's own dependencies are found beside it, not beside the
    // domain that loads it.
    {"../lib/y.dom", {"lib/z.dom"}, nullptr, "lib/y.dom"},
};

inline constexpr char kTownSource[] = "rule:{ <\"London\"> } = Town;\n";
// ToTown needs the dependency's Town; "Twon" is mistyped.
inline constexpr char kAppSource[] =
    "rule:{ <\"to\"> Town } = ToTown;\nrule:{ <\"to\"> Twon } = Typo;\n";
inline constexpr char kDidYouMeanTown[] = "did you mean 'Town'?";

// Places the case's dependency, compiled with `compile` (sources, output),
// and the domain folder `root`/app (not compiled) whose description names
// it, under `root`.
inline void place_named_dependency(
    const ScratchFolder& scratch, const std::string& root, const NamedDependency& c,
    const std::function<void(const std::string&, const std::string&)>& compile) {
  scratch.write(root + "/src/a.kav", kTownSource);
  const auto compile_into = [&](const std::string& sources, const std::string& output) {
    scratch.folder(std::filesystem::path(root + "/" + output).parent_path().string());
    compile(sources, scratch.str(root + "/" + output));
  };
  for (const char* at : c.at) compile_into(scratch.str(root + "/src"), at);
  if (c.folder != nullptr) {
    scratch.write(root + "/" + c.folder + "/a.kav", kTownSource);
    compile_into(scratch.str(root + "/" + c.folder), std::string(c.folder) + "/domain.dom");
  }
  if (c.through != nullptr) {
    scratch.write(root + "/via/a.kav", "rule:{ <\"via\"> } = Via;\n");
    compile_into(scratch.str(root + "/via"), c.through);
    scratch.write(root + "/" + std::filesystem::path(c.through).replace_extension(".dom_info").string(),
                  R"({"dependencies": ["z"]})");
  }
  std::string name = c.name;
  if (name.rfind("@", 0) == 0) name = scratch.str(root) + name.substr(1);
  scratch.write(root + "/app/a.kav", kAppSource);
  scratch.write(root + "/app/domain.dom_info", nlohmann::json{{"dependencies", {name}}}.dump());
}

}  // namespace testing
}  // namespace zel

#endif  // KAVERO_API_NAMED_DEPENDENCY_TESTUTIL_H_
