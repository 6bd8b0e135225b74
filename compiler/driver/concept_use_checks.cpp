#include "compiler/driver/concept_use_checks.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <memory>
#include <tuple>
#include <utility>

#include "analysis/output_filter.h"
#include "base/logging.h"
#include "base/option_checks.h"
#include "base/options.h"
#include "compiler/driver/description_checks.h"
#include "compiler/driver/domain_database.h"
#include "compiler/driver/file_time.h"
#include "compiler/driver/source_keys.h"
#include "compiler/driver/source_visitor.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "core-afst/serialization.h"
#include "matcher/rule_clusters.h"

#include <nlohmann/json.hpp>

namespace zel {
namespace compiler {

namespace fs = std::filesystem;

const char* const kConceptFindingsRecord = "concept_findings";

namespace {

// The version of the record's form: 1 holds the findings of the names
// outside the rule bodies, and whether the rule tests say each; 2 those of
// the names no concept can have that the built-in functions take.
constexpr int kConceptFindingsVersion = 2;


std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// One rule where it runs.
struct Placed {
  int pass = 0;
  // The rank, in byte order, of its namespaces as the rule's record name
  // joins them ("entities_x_").
  int space = 0;
  int source = 0;
  int index = 0;  // among the rules of its source
  const RuleConcepts* rule = nullptr;
  int group = 0;  // the group it runs in, counted from 0 in run order
};

// The pass of a rule whose namespaces the record name joins as `space`:
// the first fixed group whose name and "_" begin it, as the loader takes
// the records ("rule_" + group + "_").
// The rules outside the fixed groups come after all of them.
int pass_of(const std::string& space) {
  for (std::size_t k = 0; k < kavero::rule_cluster.size(); ++k) {
    if (space.rfind(kavero::rule_cluster[k] + "_", 0) == 0) return static_cast<int>(k);
  }
  return static_cast<int>(kavero::rule_cluster.size());
}

// Every rule of the sources that parse, in the order the rules run, with
// the group each runs in.
std::vector<Placed> in_run_order(const std::vector<CheckedSource>& sources) {
  std::vector<Placed> placed;
  std::vector<std::string> spaces;  // of each rule
  for (std::size_t s = 0; s < sources.size(); ++s) {
    if (!sources[s].concepts) continue;
    const std::vector<RuleConcepts>& rules = sources[s].concepts->rules;
    for (std::size_t r = 0; r < rules.size(); ++r) {
      std::string space;
      for (const std::string& name : rules[r].spaces) space += name + "_";
      Placed entry;
      entry.pass = pass_of(space);
      entry.source = static_cast<int>(s);
      entry.index = static_cast<int>(r);
      entry.rule = &rules[r];
      placed.push_back(entry);
      spaces.push_back(std::move(space));
    }
  }
  // The few namespaces sorted once: the rules are sorted by their ranks.
  std::vector<std::string> ranked = spaces;
  std::sort(ranked.begin(), ranked.end());
  ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    placed[k].space = static_cast<int>(
        std::lower_bound(ranked.begin(), ranked.end(), spaces[k]) - ranked.begin());
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.pass, a.space, a.source, a.rule->line, a.index) <
           std::tie(b.pass, b.space, b.source, b.rule->line, b.index);
  });
  // A group is a run of rules of one pass, one namespace and one chain (or
  // none).
  int group = -1;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const Placed& before = placed[k == 0 ? 0 : k - 1];
    const Placed& here = placed[k];
    const bool same = k > 0 && before.pass == here.pass && before.space == here.space &&
                      before.rule->chain == here.rule->chain &&
                      (here.rule->chain < 0 || before.source == here.source);
    if (!same) ++group;
    placed[k].group = group;
  }
  return placed;
}

// Where the concepts are made first, in run order: the group and the rule
// that makes each (through the on statement of `through`, when it is not
// empty). Lexicons and what comes from outside the domain stand before all
// groups (group -1, no rule).
struct Maker {
  int group = -1;
  const Placed* rule = nullptr;
  std::string through;
};

// The words of a text, as names are written.
std::set<std::string> words_of(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':') {
      word += c;
    } else if (!word.empty()) {
      words.insert(word);
      word.clear();
    }
  }
  return words;
}

bool plain_name(const std::string& name) {
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != ':') return false;
  }
  return true;
}

class GroupNames {
 public:
  GroupNames(const std::vector<CheckedSource>& sources, const std::vector<Placed>& placed)
      : sources_(sources) {
    for (const Placed& rule : placed) {
      if (static_cast<std::size_t>(rule.group) == firsts_.size()) firsts_.push_back(&rule);
    }
  }

  // "line 7 of places.kav".
  std::string place(const Placed& rule) const {
    return "line " + std::to_string(rule.rule->line) + " of " + sources_[rule.source].shown;
  }

  // Where the group of the rule runs, said of it ("outside any namespace",
  // "in namespace entities", "in the chain at line 4 of a.kav (outside
  // any namespace)").
  std::string where(const Placed& rule) const {
    const std::string space = rule.rule->spaces.empty()
                                  ? "outside any namespace"
                                  : "in namespace " + joined(rule.rule->spaces, "::");
    if (rule.rule->chain < 0) return space;
    return "in the chain at " + place(first_of(rule.group)) + " (" + space + ")";
  }

  // The two groups said apart: when they read alike (one namespace split by
  // a chain between them), each with the line where it begins.
  std::pair<std::string, std::string> apart(const Placed& a, const Placed& b) const {
    std::string first = where(a);
    std::string second = where(b);
    if (first == second) {
      first += ", the part from " + place(first_of(a.group));
      second += ", the part from " + place(first_of(b.group));
    }
    return {first, second};
  }

 private:
  // The first rule of a group, in run order.
  const Placed& first_of(int group) const { return *firsts_[static_cast<std::size_t>(group)]; }

  const std::vector<CheckedSource>& sources_;
  std::vector<const Placed*> firsts_;
};

const char kGroupOrder[] =
    "Groups of rules run one after the other, and a rule sees the concepts of the lexicons, of "
    "its own group and of the groups before it: first the namespaces conjecture, grammar, "
    "entities, instances, unknown_things and anaphora, then the rules outside any namespace, "
    "then the other namespaces by name; a chain is a group of its own";

// A name of a rule body matches nothing; one outside a body (an on
// statement's, a setting's, a function's argument) has nothing to apply to,
// and no literal stands for it.
std::string missing_message(const std::string& name, const std::vector<std::string>& known,
                            bool body) {
  const std::string near = nearest_name(name, known);
  const std::string advice =
      !near.empty() ? "; did you mean '" + near + "'?"
      : body        ? "; to match the word itself, write it as a literal, <\"" + name + "\">"
                    : std::string();
  return "Concept '" + name +
         "' is made by no rule or lexicon of the domain or of its dependencies, so nothing here " +
         (body ? "matches it" : "applies to it") + advice;
}

std::string later_message(const std::string& name, const Placed& user, const Maker& maker,
                          const GroupNames& names) {
  const auto [user_group, maker_group] = names.apart(user, *maker.rule);
  const std::string how =
      maker.through.empty() ? std::string()
                            : " (through the on statement of '" + maker.through + "')";
  return "Concept '" + name + "' is made only by rules that run after this one: first by the rule at " +
         names.place(*maker.rule) + how + ", " + maker_group + ", a group that runs after this rule's, " +
         user_group + ". " + kGroupOrder +
         ". Move this rule to a later group, or the rule that makes '" + name + "' to an earlier one";
}

}  // namespace

std::vector<ConceptUseFinding> check_concept_uses(const std::vector<CheckedSource>& sources,
                                                  const std::set<std::string>& outside,
                                                  bool missing_names) {
  const std::vector<Placed> placed = in_run_order(sources);
  std::map<std::string, Maker> made;
  std::set<std::string> unknown;  // words of the sources that do not parse
  int plugin_group = INT_MAX;     // the first group that may make any name
  for (const CheckedSource& source : sources) {
    if (!source.concepts) {
      const std::set<std::string> words = words_of(source.text);
      unknown.insert(words.begin(), words.end());
      continue;
    }
    for (const std::string& name : source.concepts->lexicons) made[name] = Maker{};
    if (source.concepts->plugin) plugin_group = -1;
  }
  kavero::OutputFilter patterns;
  bool any_pattern = false;
  for (const std::string& name : outside) {
    if (plain_name(name)) {
      made[name] = Maker{};
    } else {
      patterns.add(name);
      any_pattern = true;
    }
  }
  if (any_pattern) patterns.build_without_refused();
  for (const Placed& rule : placed) {
    if (rule.rule->plugin) plugin_group = std::min(plugin_group, rule.group);
    for (const std::string& name : rule.rule->makes) {
      // The first in run order wins.
      made.emplace(name, Maker{rule.group, &rule, std::string()});
    }
  }
  // What on statements make comes where the concept they are of is made
  // first; a map of a map likewise.
  for (bool changed = true; changed;) {
    changed = false;
    for (const CheckedSource& source : sources) {
      if (!source.concepts) continue;
      for (const auto& [name, target] : source.concepts->maps) {
        const auto from = made.find(name);
        if (from == made.end()) continue;
        const auto to = made.find(target);
        if (to != made.end() && to->second.group <= from->second.group) continue;
        Maker maker = from->second;
        if (maker.through.empty() && maker.rule != nullptr) maker.through = name;
        made[target] = maker;
        changed = true;
      }
    }
  }

  std::vector<std::string> known;
  for (const auto& [name, maker] : made) known.push_back(name);
  const GroupNames names(sources, placed);
  std::vector<ConceptUseFinding> findings;
  const auto missing = [&](const ConceptUse& use) {
    return missing_names && unknown.count(use.name) == 0 &&
           !(any_pattern && patterns.has(use.name)) && made.count(use.name) == 0 &&
           plugin_group == INT_MAX;
  };
  for (const Placed& rule : placed) {
    const CheckedSource& source = sources[rule.source];
    // The rule tests say a missing concept of a rule body themselves; not
    // one its settings or function arguments name.
    for (const bool body : {true, false}) {
      for (const ConceptUse& use : body ? rule.rule->uses : rule.rule->named) {
        if (unknown.count(use.name) != 0 || (any_pattern && patterns.has(use.name))) continue;
        const auto found = made.find(use.name);
        if (found == made.end()) {
          if (!missing(use)) continue;
          findings.push_back({source.path, use.line != 0 ? use.line : rule.rule->line, use.column,
                              missing_message(use.name, known, body), kMissingConceptCode, body});
        } else if (found->second.group > rule.group && plugin_group > rule.group) {
          findings.push_back({source.path, use.line != 0 ? use.line : rule.rule->line, use.column,
                              later_message(use.name, rule, found->second, names),
                              kLaterGroupCode});
        }
      }
    }
  }
  // The names of on statements and of the settings of lexicons and on
  // statements apply wherever their concepts are made; none is made in
  // order after another, so only the missing ones are said.
  for (const CheckedSource& source : sources) {
    if (!source.concepts) continue;
    for (const ConceptUse& use : source.concepts->named) {
      if (!missing(use)) continue;
      findings.push_back({source.path, use.line, use.column,
                          missing_message(use.name, known, false), kMissingConceptCode});
    }
  }
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ConceptUseFinding& a, const ConceptUseFinding& b) {
                     return std::tie(a.path, a.line, a.column) < std::tie(b.path, b.line, b.column);
                   });
  return findings;
}

std::map<std::string, SourceConcepts> summaries_of_all(
    Blackboard& blackboard, const InputPool& pool, std::map<std::string, SourceConcepts> parsed,
    sqlite3* twin, const fs::path& output, bool variables_read) {
  const std::optional<std::map<std::string, SourceConcepts>> recorded = load_source_concepts(twin);
  const SourceKeys keys = output.empty() ? SourceKeys() : SourceKeys(output);
  InputPool missing;
  for (const InputPool::Input& input : pool) {
    const std::string name = canonical_name(*input);
    if (parsed.count(name) != 0) continue;
    if (recorded) {
      const auto found = recorded->find(keys.key(name));
      if (found != recorded->end()) {
        parsed[name] = found->second;
        continue;
      }
    }
    missing.add(input);
  }
  if (missing.empty()) return parsed;
  // The compilation reports on these sources otherwise: the parse's
  // diagnostics are set aside.
  const results::ApiErrorInfo kept = *blackboard.diagnostics;
  try {
    if (!variables_read) {
      BlackboardBinding binding(&blackboard);
      collect_variables(blackboard, pool, blackboard.variables);
    }
    auto collector = std::make_shared<SourceConceptsCollector>();
    SourceVisitor sources(blackboard, kNoFileTime);
    parse_sources(sources, missing, collector, "Concepts", wlog::kLevelDebug);
    for (auto& [name, summary] : collector->summaries) parsed[name] = std::move(summary);
  } catch (const std::exception& e) {
    wlog::log(wlog::kCompilerId, wlog::kLevelDebug,
              [&](std::ostream& os) { os << "Sources not summarised: " << e.what(); });
  }
  *blackboard.diagnostics = kept;
  return parsed;
}

ConceptFindings find_concept_uses(const InputPool& pool, const fs::path& output,
                                  const std::map<std::string, SourceConcepts>& summaries,
                                  std::set<std::string> outside) {
  const SourceKeys keys = output.empty() ? SourceKeys() : SourceKeys(output);
  std::vector<CheckedSource> sources;
  for (const InputPool::Input& input : in_rule_order(pool, keys)) {
    CheckedSource source;
    source.path = canonical_name(*input);
    source.shown = fs::path(source.path).filename().string();
    const auto found = summaries.find(source.path);
    if (found != summaries.end()) {
      source.concepts = found->second;
    } else {
      source.text = input->get_data();
    }
    sources.push_back(std::move(source));
  }
  ConceptFindings found;
  found.findings = check_concept_uses(sources, outside, true);
  found.outside = std::move(outside);
  return found;
}

void report_concept_findings(Blackboard& blackboard, const std::vector<ConceptUseFinding>& findings,
                             bool missing_names) {
  if (findings.empty()) return;
  BlackboardBinding binding(&blackboard);
  const std::string current = blackboard.source_filename();
  std::set<std::string> told;
  for (const ConceptUseFinding& finding : findings) {
    if (!missing_names && finding.code == kMissingConceptCode && finding.tests_say) continue;
    blackboard.set_source_filename(finding.path);
    if (compiler_warning(finding.message, finding.line, finding.column, finding.code)) {
      told.insert(finding.path);
    }
  }
  for (const std::string& path : told) order_by_place((*blackboard.diagnostics)[path]);
  blackboard.set_source_filename(current);
}

void store_concept_findings(sqlite3* twin, const SourceKeys& keys,
                            const std::optional<ConceptFindings>& found) {
  if (!found) {
    afst::serialization::delete_binary_data(twin, kConceptFindingsRecord);
    return;
  }
  nlohmann::json by_key = nlohmann::json::object();
  for (const ConceptUseFinding& finding : found->findings) {
    by_key[keys.key(finding.path)].push_back(
        {finding.line, finding.column, finding.code, finding.message, finding.tests_say});
  }
  const std::string data = nlohmann::json{{"version", kConceptFindingsVersion},
                                          {"outside", found->outside},
                                          {"findings", std::move(by_key)}}
                               .dump();
  afst::serialization::store_binary_data(twin, kConceptFindingsRecord, std::string(), data.data(),
                                         data.size());
}

std::optional<ConceptFindings> load_concept_findings(sqlite3* twin, const SourceKeys& keys) {
  namespace ser = afst::serialization;
  if (twin == nullptr || !ser::has_binary_data(twin, kConceptFindingsRecord)) return std::nullopt;
  const ser::BinaryData record = ser::get_binary_data(twin, kConceptFindingsRecord);
  const nlohmann::json value =
      nlohmann::json::parse(record.second.begin(), record.second.end(), nullptr, false);
  // A record of an earlier version holds no findings of the names outside
  // the rule bodies: they are found again.
  if (!value.is_object() || !value.contains("version") || value["version"] != kConceptFindingsVersion ||
      !value.contains("outside") || !value["outside"].is_array() || !value.contains("findings") ||
      !value["findings"].is_object()) {
    return std::nullopt;
  }
  ConceptFindings found;
  for (const nlohmann::json& name : value["outside"]) {
    if (!name.is_string()) return std::nullopt;
    found.outside.insert(name.get<std::string>());
  }
  for (const auto& [key, list] : value["findings"].items()) {
    if (!list.is_array()) return std::nullopt;
    for (const nlohmann::json& entry : list) {
      if (!entry.is_array() || entry.size() != 5 || !entry[0].is_number_integer() ||
          !entry[1].is_number_integer() || !entry[2].is_number_integer() ||
          !entry[3].is_string() || !entry[4].is_boolean()) {
        return std::nullopt;
      }
      found.findings.push_back({keys.path(key), entry[0].get<int>(), entry[1].get<int>(),
                                entry[3].get<std::string>(), entry[2].get<std::int64_t>(),
                                entry[4].get<bool>()});
    }
  }
  return found;
}

void report_concept_uses_of_domain(Blackboard& blackboard, const InputPool& pool,
                                   const fs::path& output) {
  std::optional<std::set<std::string>> outside = outside_concepts(*blackboard.options, output);
  if (!outside) return;
  std::shared_ptr<sqlite3> twin;
  try {
    twin = afst::serialization::open_file_read(output.string() + kTwinSuffix);
  } catch (const std::exception&) {
    // No record to read: every source is parsed.
  }
  const SourceKeys keys(output);
  // What the build found stands while the dependencies give what they gave
  // it; otherwise, or from a twin that has no such record, it is found
  // again from what the sources say.
  std::optional<ConceptFindings> found = load_concept_findings(twin.get(), keys);
  if (!found || found->outside != *outside) {
    const std::map<std::string, SourceConcepts> summaries =
        summaries_of_all(blackboard, pool, {}, twin.get(), output, false);
    found = find_concept_uses(pool, output, summaries, std::move(*outside));
  }
  twin.reset();
  report_concept_findings(blackboard, found->findings, true);
}

}  // namespace compiler
}  // namespace zel
