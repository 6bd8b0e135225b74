// Test helpers for end-to-end runs of rule sources: a domain folder
// compiled through the C interface, run over a text analysed with the test
// language, and the concepts it found.

#ifndef KAVERO_COMPILER_DRIVER_DOMAIN_RUN_TESTUTIL_H_
#define KAVERO_COMPILER_DRIVER_DOMAIN_RUN_TESTUTIL_H_

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel {
namespace compiler {
namespace testing {

// The compile report of the domain folder `domain` compiled through the C
// interface into `output`, with the further compile options given; the
// empty text (and a test failure) when the call raised.
std::string compile_domain(const std::filesystem::path& domain, const std::filesystem::path& output,
                           const nlohmann::json& options = nlohmann::json::object());

// The result JSON of the domain `domain` (a ".dom" file, or a folder of
// sources compiled on load) run through the C interface over `text`,
// analysed as "english" with the language of `language_root` (the root
// folder; its resources are in its "morvik" folder). Empty, with a test
// failure, when a call raised.
std::string run_domain(const std::string& domain, const std::string& text,
                       const std::filesystem::path& language_root);

// The concepts of a result JSON other than sentences, in result order, each
// as its name, the text it covers and its attributes ("City London
// country=GB").
std::vector<std::string> concepts_of(const std::string& result, const std::string& text);

// The concepts (concepts_of) that a domain of the one rule source finds in
// `text`: the source compiled in a scratch folder of its own and run over
// the text with the language of `language_root` (see run_domain). The
// compile report alone when the source does not compile.
std::vector<std::string> concepts_found(const std::string& source, const std::string& text,
                                        const std::filesystem::path& language_root);

}  // namespace testing
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_DOMAIN_RUN_TESTUTIL_H_
