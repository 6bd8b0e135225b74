#include "compiler/driver/description_checks.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/output_filter.h"
#include "base/options.h"
#include "base/shared_folder.h"
#include "base/string_util.h"
#include "base/text_excerpt.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "core-afst/serialization.h"
#include "domain/concept_records.h"
#include "domain/domain_concepts.h"
#include "domain/domain_description_checks.h"
#include "domain/domain_info.h"
#include "domain/domain_keys.h"
#include "matcher/attribute_conditions.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What a description's "concepts" says when it asks for no filtering.
constexpr char kNoFiltering[] = ".*";

const std::string kPlace = "the \"concepts\" of the domain description";

// The description of a domain folder.
constexpr char kFolderDescription[] = "domain.dom_info";

// The description the file holds, read as the load reads it; raises what
// the reader raises for a file that does not read.
json read_description(const fs::path& file) {
  json info = json::object();
  kavero::core::add_dom_info_from_file(file.string(), info);
  return info[kavero::kDomInfoKey];
}

// The descriptions the domain may be loaded with, those that exist (a
// FIFO or a link at the name too: a load reads what is there, or fails).
std::vector<fs::path> descriptions_of(const IOptions& options, const fs::path& output) {
  std::vector<fs::path> files;
  const auto add = [&files](const fs::path& file) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error)) || fs::is_directory(file, error)) return;
    // Under the name a load reads it by (a link is another file than the
    // one it leads to, and may be another user's).
    const fs::path absolute = fs::absolute(file, error).lexically_normal();
    const fs::path named = error ? file : absolute;
    for (const fs::path& known : files) {
      std::error_code ignored;
      if (known == named || fs::equivalent(known, named, ignored)) return;
    }
    files.push_back(named);
  };
  add(kavero::change_extension(output, ".dom_info"));
  if (options.has("domains")) add(fs::path(options.get("domains")) / "domain.dom_info");
  return files;
}

// The description beside `output` that a load of it does not read although
// it looks meant for it, with what the load reads instead, or nothing: a
// load of a domain file reads the description of its own name (its
// extension replaced by ".dom_info"), never a "domain.dom_info" beside a
// domain file of another name (one copied there for it, say). Beside a
// "domain.dom" it is that domain's, and is read with it.
std::optional<std::pair<fs::path, std::string>> unread_description(const fs::path& output) {
  const fs::path own = kavero::change_extension(output, ".dom_info");
  const fs::path copied = output.parent_path() / kFolderDescription;
  std::error_code error;
  if (output.filename() == "domain.dom" || fs::exists(fs::symlink_status(own, error)) ||
      fs::exists(fs::symlink_status(output.parent_path() / "domain.dom", error)) ||
      !fs::is_regular_file(copied, error) ||
      !kavero::foreign_description(copied.string()).empty()) {
    return std::nullopt;
  }
  return std::make_pair(
      copied, "A load of the domain file [" + output.string() +
                  "] does not read this description: it reads [" + own.string() +
                  "], which does not exist; this one is read only with [" +
                  (output.parent_path() / "domain.dom").string() + "]. Copy it to [" +
                  own.string() + "] to load the domain with it.");
}

// Adds the names that the domains of the list `dependencies`, which the
// description `naming` lists, give the
// rules of a domain that depends on them: every concept each makes (its
// helpers too, which stand in the document while the rules of the domain
// that depends on it run), the names its description outputs and imports,
// and, since a domain loads its own dependencies, theirs; each domain once
// (`walked`), so that a cycle ends. Each is found and read as a load finds
// and reads it (core::dependency_filename, then its domain information),
// saying nothing a load says of it. False when a dependency is named by no
// text, or is a domain file that another user may have put where others
// may write (which is not read, as a load does not run it), or raises what
// finding it raises.
bool add_dependency_names(const json& dependencies, const fs::path& naming,
                          const std::vector<fs::path>& resource_folders,
                          std::set<std::string>& walked, std::set<std::string>& made) {
  for (const json& name : dependencies.is_array() ? dependencies : json::array({dependencies})) {
    if (!name.is_string()) return false;
    const std::string found =
        kavero::core::dependency_filename(name.get<std::string>(), naming, resource_folders);
    const json info = kavero::core::look_up_domain_info(
        found, kavero::core::dependency_folders(naming, resource_folders));
    const json& dom = info.at(kavero::kDomKey);
    const std::string file = dom.at(kavero::kDomFilenameKey).get<std::string>();
    if (!others_content(file, Writers::kGroupOrAnyone, "rules").empty()) return false;
    if (!walked.insert(file).second) continue;
    // One that is not compiled yet (a domain folder, which its load
    // compiles) gives names not known here.
    std::shared_ptr<sqlite3> db = afst::serialization::open_file_read(file);
    if (!db) return false;
    for (const auto& [id, each] : kavero::core::load_capture_groups_pairs(db, true)) {
      made.insert(each);
    }
    const json& description = info.at(kavero::kDomInfoKey);
    if (!description.is_object()) continue;
    if (description.contains(kavero::kConceptsKey)) {
      for (const std::string& each :
           kavero::core::described_concept_names(description.at(kavero::kConceptsKey))) {
        made.insert(each);
      }
    }
    const auto imports = description.find(kavero::kImportsKey);
    if (imports != description.end()) {
      for (const json& each : imports->is_array() ? *imports : json::array({*imports})) {
        if (each.is_string()) made.insert(each.get<std::string>());
      }
    }
    const auto deeper = description.find("dependencies");
    if (deeper != description.end() && !deeper->is_null() &&
        !add_dependency_names(*deeper, dom.at(kavero::kDomInfoFilenameKey).get<std::string>(),
                              resource_folders, walked, made)) {
      return false;
    }
  }
  return true;
}

// The names the dependencies that the description `file` lists give the
// rules (add_dependency_names), found as a load of the domain it describes
// finds them, in the compilation's resource folders; false when a dependency cannot be found (or raises what finding
// it raises).
bool dependency_names(const IOptions& options, const fs::path& file, const json& description,
                      std::set<std::string>& made) {
  const auto dependencies =
      description.is_object() ? description.find("dependencies") : description.end();
  if (!description.is_object() || dependencies == description.end() || dependencies->is_null()) {
    return true;
  }
  std::set<std::string> walked;
  return add_dependency_names(*dependencies, file, resource_folders_of(options), walked, made);
}

// The names the domain `output` makes, with those of the dependencies the
// description `file` lists; false when a dependency cannot be found.
bool made_names(const IOptions& options, const fs::path& output, const fs::path& file,
                const json& description, std::set<std::string>& made) {
  std::shared_ptr<sqlite3> db = afst::serialization::open_file_read(output);
  if (!db) return false;
  for (const auto& [id, name] : kavero::core::load_capture_groups_pairs(db, true)) {
    // A rule function or a plugin call may make concepts of names given
    // only when it runs.
    // Their capture names are "kav::has_memento" or "::plugin::module::call".
    if (name.find("::") != std::string::npos) return false;
    made.insert(name);
  }
  return dependency_names(options, file, description, made);
}

// Reports through `report` every name of the description's "concepts"
// that the output filter would refuse, and the joined filter when it is
// refused as a whole. A description that cannot be read is left to the
// warnings (report_description_problems) and to the load.
void check_described_concepts(const fs::path& description,
                              const std::function<void(const std::string&)>& report) {
  json read;
  try {
    read = read_description(description);
  } catch (const std::exception&) {
    return;
  }
  if (!read.is_object() || !read.contains(kavero::kConceptsKey)) return;
  const json& concepts = read[kavero::kConceptsKey];
  if (concepts.is_string() && concepts.get_ref<const std::string&>() == kNoFiltering) return;
  std::vector<std::string> names;
  try {
    names = kavero::core::described_concept_names(concepts);
  } catch (const std::exception& e) {
    // A value that is no text nor a list of texts fails every load of the
    // domain, with words that name no file: told here, at its file and key.
    report("The \"concepts\" of the domain description is no text and no list of texts, "
           "so no load of the domain can read it: " + json_error_text(e));
    return;
  }
  if (names.empty()) return;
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

}  // namespace

std::vector<fs::path> resource_folders_of(const IOptions& options) {
  std::vector<fs::path> folders;
  for (const std::string& folder : string::split_vector(options.get("morvik"), ':', true)) {
    folders.emplace_back(folder);
  }
  return folders;
}

void check_domain_description(const IOptions& options, const fs::path& output) {
  for (const fs::path& description : descriptions_of(options, output)) {
    const auto report = [&description](const std::string& fault) {
      compiler_error_of(description.string(), fault, -1, -1, std::string(), 0);
    };
    // Another user's description would tell the loads of this user's
    // domain which concepts to output and which domains to run first.
    const std::string foreign = kavero::foreign_description(description.string());
    if (!foreign.empty()) {
      report(kavero::foreign_description_refusal(description.string(), foreign) +
             ". Remove it, or keep the domain where only you may write.");
      continue;
    }
    check_described_concepts(description, report);
  }
}

std::optional<std::set<std::string>> outside_concepts(const IOptions& options,
                                                     const fs::path& output) {
  std::set<std::string> names = {"Sentence"};
  for (const fs::path& file : descriptions_of(options, output)) {
    // Another user's is an error of the compilation, and is not read.
    if (!kavero::foreign_description(file.string()).empty()) continue;
    try {
      const json description = read_description(file);
      if (!dependency_names(options, file, description, names)) return std::nullopt;
      const auto imports = description.is_object() ? description.find(kavero::kImportsKey)
                                                   : description.end();
      if (description.is_object() && imports != description.end()) {
        for (const json& name : imports->is_array() ? *imports : json::array({*imports})) {
          if (name.is_string()) names.insert(name.get<std::string>());
        }
      }
    } catch (const std::exception&) {
      // A description that does not read, or a dependency that is not
      // there: what the rules may see from outside is not known.
      return std::nullopt;
    }
  }
  return names;
}

void report_description_problems(Blackboard& blackboard, const fs::path& output,
                                 bool domain_current) {
  const IOptions& options = *blackboard.options;
  std::error_code error;
  if (output.empty()) return;
  const bool check_names = domain_current && !options.get_bool("parse_only", false) &&
                           fs::is_regular_file(output, error);
  const std::string current = blackboard.source_filename();
  if (const auto unread = unread_description(output)) {
    blackboard.set_source_filename(unread->first.string());
    compiler_warning(unread->second, -1, 0, kDescriptionCode);
  }
  for (const fs::path& file : descriptions_of(options, output)) {
    // Another user's is an error of the compilation, and is not read.
    if (!kavero::foreign_description(file.string()).empty()) continue;
    blackboard.set_source_filename(file.string());
    json description;
    try {
      description = read_description(file);
    } catch (const std::exception& e) {
      compiler_warning(e.what(), -1, 0, kDescriptionCode);
      continue;
    }
    std::set<std::string> made;
    bool known = false;
    try {
      known = check_names && made_names(options, output, file, description, made);
    } catch (const std::exception&) {
      // A dependency that is not there: its names are unknown.
    }
    for (const std::string& problem :
         kavero::core::description_problems(description, known ? &made : nullptr)) {
      compiler_warning(problem, -1, 0, kDescriptionCode);
    }
  }
  blackboard.set_source_filename(current);
}

}  // namespace compiler
}  // namespace zel
