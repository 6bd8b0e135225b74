/*
 * Holds the table of compile options and checks a Blackboard's option set against it. The table
 * goes to check_options with the options' JSON, and each problem that comes back is reported as a
 * warning or an error.
 */
#include "compiler/driver/compile_options.h"

#include <nlohmann/json.hpp>

#include "base/options.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/application_warning.h"
#include "compiler/parser/diagnostics.h"

namespace zel {
namespace compiler {

const std::vector<OptionRule>& compile_option_rules() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // returned reference.
  static const std::vector<OptionRule> rules = {
      {"domains", OptionKind::kText},
      {"input_files", OptionKind::kText},
      {"kav_base64", OptionKind::kString},
      {"output_file", OptionKind::kText},
      {"force", OptionKind::kFlag},
      {"unit_test", OptionKind::kFlag},
      {"parse_only", OptionKind::kFlag},
      {"retry", OptionKind::kFlag},
      {"disable_plugin_calls", OptionKind::kFlag},
      {"strict", OptionKind::kFlag},
      {"raw_lexicon_entries", OptionKind::kFlag},
      {"ignore_codes", OptionKind::kNumber},
      {"threads", OptionKind::kThreads},
      {"result_type", OptionKind::kChoice, "json|console"},
      {"language", OptionKind::kText},
      {"morvik", OptionKind::kText},
      {"root_path", OptionKind::kText},
      {"tag_output", OptionKind::kFlag},
      // Written by the driver itself: the lexicons a build renews.
      {"update_lexicons", OptionKind::kText},
  };
  return rules;
}

bool check_compile_options(Blackboard& blackboard) {
  // The cast gives null both when no options are set and when they are of another type; either way
  // nothing is checked and the compilation may go on.
  const auto* options = dynamic_cast<const Options*>(blackboard.options.get());
  if (options == nullptr) return true;
  bool readable = true;
  // The loop runs on after an error, so one compilation reports all the problems: an unknown key
  // and two unreadable values give one warning, two errors and false.
  for (const OptionProblem& problem :
       check_options(options->json(), compile_option_rules(), "compile option")) {
    if (problem.unknown) {
      application_warning(problem.message, kUnknownOptionCode);
    } else {
      application_error(problem.message);
      readable = false;
    }
  }
  return readable;
}

}  // namespace compiler
}  // namespace zel
