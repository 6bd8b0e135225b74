/*
 * Holds the table of option keys an analyzer or document takes, and turns what check_options finds
 * against it into warnings or an exception. The check walks the problems in order: an unknown key
 * is logged or passed over and the walk goes on, while the first problem of another kind is thrown
 * and ends it. Warnings for earlier unknown keys are then already out.
 */
#include "analysis/analyzer_options.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "base/logging.h"

namespace zel {
namespace kavero {

const std::vector<OptionRule>& analyzer_option_rules() {
  // Built on the first call and kept for the whole run, so callers may hold the returned
  // reference. A kChoice row carries its accepted values in a third field, separated by bars.
  static const std::vector<OptionRule> rules = {
      // The language and where its resources are.
      {"language", OptionKind::kText},
      {"project_path", OptionKind::kText},
      {"morvik", OptionKind::kText},
      {"root_path", OptionKind::kText},
      // The analysis.
      {"input_type", OptionKind::kChoice, "text|document|json"},
      {"disambiguate", OptionKind::kFlag},
      {"hmm", OptionKind::kFlag},
      {"guesser", OptionKind::kFlag},
      {"detect_headers", OptionKind::kFlag},
      {"initial_lower_casing", OptionKind::kFlag},
      {"resolve_hyphen", OptionKind::kFlag},
      {"multiline", OptionKind::kText},
      {"sentyziser", OptionKind::kText},
      {"tokenizer_locale", OptionKind::kText},
      // Domains and rule functions.
      {"anaphora", OptionKind::kFlag},
      {"instances", OptionKind::kText},
      {"instance_module", OptionKind::kText},
      {"allow_plugins", OptionKind::kFlag},
      {"open_document", OptionKind::kText},
      {"close_document", OptionKind::kText},
      {"resolve_formated_attribute_function", OptionKind::kText},
      {"set_document_date_function", OptionKind::kText},
      {"resolve_date_function", OptionKind::kText},
      {"document_date", OptionKind::kText},
      {"document_date_format", OptionKind::kText},
      {"date_order", OptionKind::kText},
      {"initial_date", OptionKind::kText},
      // The result.
      {"id", OptionKind::kText},
      {"annotation_filter", OptionKind::kText},
      {"unicode_offset", OptionKind::kFlag},
      {"dbg", OptionKind::kText},
      {"profiler", OptionKind::kFlag},
  };
  return rules;
}

void check_analyzer_options(const IOptions& options, const char* reader,
                            const IOptions* checked) {
  // The pointer form of the cast gives null instead of throwing, which lets other IOptions
  // implementations through unchecked.
  const auto* set = dynamic_cast<const Options*>(&options);
  if (set == nullptr) return;
  for (const OptionProblem& problem : check_options(set->json(), analyzer_option_rules(), reader)) {
    if (problem.unknown) {
      // The null test must come first, because `checked` is null unless the caller passes a second
      // set.
      if (checked != nullptr && checked->has(problem.key.c_str())) continue;
      wlog::log(wlog::kRuntimeId, wlog::kLevelWarning,
                [&](std::ostream& os) { os << problem.message; });
      continue;
    }
    std::ostringstream message;
    message << problem.message;
    throw Exception(message);
  }
}

}  // namespace kavero
}  // namespace zel
