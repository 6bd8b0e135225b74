#include "compiler/driver/domain_description_check.h"

#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/output_filter.h"
#include "compiler/parser/diagnostics.h"
#include "domain/domain_concepts.h"
#include "domain/domain_info.h"
#include "domain/domain_keys.h"
#include "matcher/attribute_conditions.h"

namespace zel {
namespace compiler {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What a description's "concepts" says when it asks for no filtering.
constexpr char kNoFiltering[] = ".*";

const std::string kPlace = "the \"concepts\" of the domain description";

}  // namespace

void check_domain_description(const fs::path& output) {
  const fs::path description = kavero::change_extension(output, ".dom_info");
  std::error_code error;
  if (!fs::is_regular_file(description, error)) return;
  std::vector<std::string> names;
  try {
    json info = json::object();
    kavero::core::add_dom_info_from_file(description.string(), info);
    const json& read = info[kavero::kDomInfoKey];
    if (!read.is_object() || !read.contains(kavero::kConceptsKey)) return;
    const json& concepts = read[kavero::kConceptsKey];
    if (concepts.is_string() && concepts.get_ref<const std::string&>() == kNoFiltering) return;
    names = kavero::core::described_concept_names(concepts);
  } catch (const std::exception&) {
    // What cannot be read is the load's to report, with its own words.
    return;
  }
  if (names.empty()) return;
  const auto report = [&description](const std::string& fault) {
    compiler_error_of(description.string(), fault, -1, -1, std::string(), 0);
  };
  // Each name on its own first, so that the error names the pattern at
  // fault; a name between slashes is the pattern between them.
  bool refused = false;
  for (const std::string& name : names) {
    const bool slashed = name.size() > 1 && name.front() == '/' && name.back() == '/';
    const std::string fault =
        kavero::matcher::pattern_fault(slashed ? name.substr(1, name.size() - 2) : name, kPlace);
    if (fault.empty()) continue;
    report(fault);
    refused = true;
  }
  if (refused) return;
  // The filter the load builds: the names joined, with "Sentence".
  kavero::OutputFilter filter;
  filter.add("Sentence");
  for (const std::string& name : names) filter.add(name);
  try {
    filter.build();
  } catch (const std::exception& e) {
    report("The concepts of the domain description make a filter that does not compile: " +
           std::string(e.what()));
  }
}

}  // namespace compiler
}  // namespace zel
