/*
 * Takes a rule source through compiling, running and reading the result, so that a test can
 * compare plain lines of text. concepts_found chains the other three: compile_domain writes a
 * database, run_domain runs it over the text, and concepts_of flattens the result JSON. Failed
 * calls are recorded as test failures.
 */
#include "compiler/driver/domain_run_testutil.h"

#include <gtest/gtest.h>

#include "api/domain_run_testutil.h"
#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace compiler {
namespace testing {

using nlohmann::json;
using zel::testing::ErrorRecord;

std::string compile_domain(const std::filesystem::path& domain, const std::filesystem::path& output,
                           const json& options) {
  json all = options;
  // Set after the copy, so these two win over entries of the same name in options.
  all["domains"] = domain.string();
  all["output_file"] = output.string();
  const std::string text = all.dump();
  ErrorRecord e;
  const char* report = zel_api_compile_domain(text.c_str(), text.size(), &e);
  // Not fatal to the test: control goes on, so a null report has to be handled below.
  EXPECT_EQ(e.code, 0) << e.text();
  return report == nullptr ? std::string() : std::string(report);
}

std::string run_domain(const std::string& domain, const std::string& text,
                       const std::filesystem::path& language_root) {
  // Qualified, since the plain name would find this function itself.
  return zel::testing::run_domain(json{{"root_path", language_root.string()},
                                       {"morvik", (language_root / "morvik").string()}}
                                      .dump(),
                                  R"({"language":"english"})", domain, text);
}

std::vector<std::string> concepts_of(const std::string& result, const std::string& text) {
  std::vector<std::string> found;
  const json document = json::parse(result);
  for (const json& sentence : document.at("sentences")) {
    for (const json& annotation : sentence.at(3)) {
      // An annotation is read by position: kind, begin, end, name, attributes. Only kind 2 is
      // kept, without the sentences.
      if (annotation.at(0) != 2 || annotation.at(3) == "Sentence") continue;
      const size_t begin = annotation.at(1).get<size_t>();
      const size_t end = annotation.at(2).get<size_t>();
      // The offsets index text directly, so it must be the same text the result was made from; a
      // begin past its end throws.
      std::string line =
          annotation.at(3).get<std::string>() + " " + text.substr(begin, end - begin);
      // Each value gets its own entry: {"country":["GB","FR"]} adds " country=GB country=FR". Keys
      // come in sorted order, as the JSON object keeps them.
      for (const auto& [key, values] : annotation.at(4).items()) {
        for (const json& value : values) line += " " + key + "=" + value.get<std::string>();
      }
      found.push_back(line);
    }
  }
  return found;
}

std::vector<std::string> concepts_found(const std::string& source, const std::string& text,
                                        const std::filesystem::path& language_root) {
  zel::testing::ScratchFolder folder;
  folder.write("rules/rules.kav", source);
  const std::string report = compile_domain(folder.path() / "rules", folder.path() / "rules.dom");
  // The report becomes the only element, so a failed comparison shows why the source did not
  // compile.
  if (report.empty() || !json::parse(report).value("return", false)) return {report};
  return concepts_of(run_domain(folder.str("rules.dom"), text, language_root), text);
}

}  // namespace testing
}  // namespace compiler
}  // namespace zel
