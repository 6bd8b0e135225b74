/*
 * Sets up the state of a compilation from its options and, when they name a language, opens an
 * engine and an analyzer for it. The constructor stores the options and the language before it
 * calls reopen_language, which reads both and can be called again later to replace the pair.
 */
#include "compiler/parser/compiler_blackboard.h"

#include <chrono>
#include <memory>
#include <utility>

#include "api/client_analyzer.h"
#include "api/client_engine.h"
#include "base/options.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/variables.h"

namespace zel {
namespace compiler {

std::map<std::string, std::string> language_engine_options(const IOptions& options) {
  std::map<std::string, std::string> engine_options;
  // The folders in which the compilation's engines find languages, as any
  // engine finds them from these two options.
  for (const char* key : {"morvik", "root_path"}) {
    std::string folder = options.get(key);
    // An empty folder counts as not given, so the engine sees no such key at all.
    if (!folder.empty()) engine_options[key] = std::move(folder);
  }
  return engine_options;
}

std::map<std::string, std::string> language_analyzer_options(const std::string& language) {
  return {{"language", language},
          {"disambiguate", "false"},
          {"hmm", "false"},
          {"guesser", "false"},
          {"initial_lower_casing", "false"}};
}

Blackboard::Blackboard()
    : diagnostics(std::make_shared<results::ApiErrorInfo>()) {}

// The default constructor has finished before this body runs, so the object already counts as
// constructed: if opening the language throws, the destructor still runs.
Blackboard::Blackboard(std::shared_ptr<IOptions> options_in) : Blackboard() {
  options = std::move(options_in);
  if (options->has("language")) {
    language = options->get("language");
    reopen_language();
  }
  strict = options->get_bool("strict", false);
  raw_lexicon_entries = options->get_bool("raw_lexicon_entries", false);
  const std::string type = options->get("result_type", "json");
  if (type == "console") result_type = console;
}

Blackboard::~Blackboard() { unbind_blackboard(this); }

void Blackboard::reopen_language() {
  // The time is taken before anything is opened, so a language file changed during the opening has
  // a later time than this one.
  const std::int64_t begun = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  // Both are opened into locals first. If either throws, the old engine, analyzer and time stay as
  // they were.
  auto opened_engine = std::make_shared<omr::engine::Engine>(language_engine_options(*options));
  auto opened_analyzer = std::make_shared<omr::analyzer::Analyzer>(
      *opened_engine, language_analyzer_options(language));
  engine = std::move(opened_engine);
  analyzer = std::move(opened_analyzer);
  language_opened_at = begun;
}

}  // namespace compiler
}  // namespace zel
