#include "domain/domain_loader.h"

#include <cstdint>
#include <iomanip>
#include <map>
#include <sstream>
#include <system_error>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/interned_name.h"
#include "base/exception.h"
#include "base/logging.h"
#include "base/options.h"
#include "base/regex.h"
#include "base/shared_folder.h"
#include "core-afst/serialization.h"
#include "domain/concept_records.h"
#include "domain/domain_check.h"
#include "domain/domain_concepts.h"
#include "domain/domain_info.h"
#include "domain/domain_keys.h"
#include "domain/encoder_facade.h"
#include "domain/lexicon_facade.h"
#include "domain/record_checks.h"
#include "domain/record_digests.h"
#include "domain/record_names.h"
#include "domain/rule_order.h"
#include "matcher/make_rule.h"
#include "matcher/rule_patterns.h"
#include "matcher/rule_clusters.h"

namespace zel {
namespace kavero {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using json = nlohmann::json;

namespace {

// A domain's concept names are the engine's own: kept for the process, so
// that the many concepts its rules and lexicons insert take their names
// without a lock or a count. A name with "+" is inserted under its part
// after the last "+" (the parts before it become attributes).
void keep_concept_names(const DomainFacade& domain) {
  for (const auto& entry : domain.concept_names) {
    const std::string& name = entry.second;
    keep_name(name);
    const size_t plus = name.rfind('+');
    if (plus != std::string::npos) keep_name(std::string_view(name).substr(plus + 1));
  }
}

[[noreturn]] void raise(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw Exception(message);
}

template <class Compose>
void trace(Compose&& compose) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelTrace, std::forward<Compose>(compose));
}

// Whether the description in the domain information has the key.
bool described(const DomainFacade& domain, const char* key) {
  if (!domain.domain_info || !domain.domain_info->is_object()) return false;
  const auto description = domain.domain_info->find(kDomInfoKey);
  return description != domain.domain_info->end() && description->is_object() &&
         description->contains(key);
}

bool file_exists(const std::string& path) {
  std::error_code error;
  const fs::file_type type = fs::status(path, error).type();
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

// The pattern of the rule records of a cluster: the cluster's name is
// matched as it is written (a namespace "grammars" is no "grammar" rule).
std::string cluster_pattern(const std::string& prefix) {
  return ser::like_escape(prefix) + "%rule:%";
}

// Runs one pass of rules (a cluster, or the rest) into the collections.
// Returns whether the pass found rules.
bool load_rules(DomainFacade& domain, const ser::RecordReader& records,
                const std::string& cluster, const std::string& pattern,
                const std::map<uint32_t, size_t>& source_order, std::set<std::string>& loaded) {
  RuleCollectionBase found(cluster, cluster, kRuleCollectionId);
  bool walked = false;
  try {
    // The walk gives the records in the order of their names; they run in
    // the order of their sources (rule_order.h).
    std::vector<RuleRecord> rules;
    walked = ser::foreach_rule(
        records.db(),
        [&rules](const std::tuple<std::string, std::string>& record) {
          rules.push_back(record);
          return true;
        },
        pattern);
    sort_rule_records(rules, source_order);
    const push_rule_fst push{&records, &found, &loaded};
    for (const RuleRecord& record : rules) push(record);
  } catch (const std::exception& e) {
    // The rule readers name the record; the message adds the file.
    std::ostringstream message;
    message << "Cannot load the rules of domain file "
            << std::quoted(domain.get_sqlite_filename()) << ": " << e.what();
    throw Exception(message);
  }
  if (!walked) {
    // The walk stopped on an error of the database: the rules it did not
    // reach would be missing without a word.
    std::ostringstream message;
    message << "Corrupt domain file " << std::quoted(domain.get_sqlite_filename())
            << ": its rule records cannot be read";
    throw Exception(message);
  }
  if (found.rules.empty()) return false;
  RuleDispatcher dispatch(cluster, &domain.rule_collections);
  for (const auto& rule : found.rules) dispatch(rule);
  return true;
}

// A read transaction on the connection for as long as the object lives:
// every read sees one state of the file.
class ReadTransaction {
 public:
  ReadTransaction(const std::shared_ptr<sqlite3>& db, const std::string& path) : db_(db) {
    if (sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::ostringstream message;
      message << "Cannot read domain file " << std::quoted(path) << ": "
              << sqlite3_errmsg(db_.get());
      throw Exception(message);
    }
  }
  ~ReadTransaction() { sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr); }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  std::shared_ptr<sqlite3> db_;
};

}  // namespace

void (*load_domain_pause_for_testing)(const std::string& path) = nullptr;

bool load_domain(DomainFacade& domain, const std::vector<std::string>& folders,
                 const std::string& name, const json& compile) {
  return load_domain_with_paths(domain, std::vector<fs::path>(folders.begin(), folders.end()),
                                name, compile);
}

bool load_domain_with_paths(DomainFacade& domain, const std::vector<fs::path>& folders,
                            const std::string& name, const json& compile) {
  trace([&](std::ostream& os) { os << "[domain]: load domain " << domain.get_sqlite_filename(); });
  if (name.empty()) return true;

  domain.domain_info = std::make_shared<json>(core::get_domain_info(name, folders));
  {
    const json& dom = (*domain.domain_info)[kDomKey];
    if (!dom.is_object() || !dom.contains(kDomFilenameKey)) {
      raise("Cannot load domain (or dependency) " + name);
    }
    domain.sqlite_filename = dom[kDomFilenameKey].get<std::string>();
  }
  const std::string path = domain.sqlite_filename;
  set_domain_flags_configfile(domain);

  std::error_code error;
  if (fs::is_directory(name, error)) {
    if (folders.empty()) {
      raise("Cannot build domain:" + name + ": no resource folder to compile it with.");
    }
    std::string report;
    if (check_domain_file(folder_compile_options(name, compile, folders), report) != 0) {
      raise("Cannot build domain:" + name + ":\n" + report);
    }
    domain.update_build_time();
  }

  // Without concepts in the description, the database names them (read
  // below, once it is open).
  domain.output_filter = core::get_dom_info_concepts(domain.domain_info);
  if (domain.output_filter && domain.output_filter->names.empty()) domain.output_filter = nullptr;

  std::shared_ptr<sqlite3> db;
  try {
    if (!file_exists(path)) {
      trace([&](std::ostream& os) { os << "Domain file does not exists " << std::quoted(path); });
      return false;
    }
    // A domain file that another user may have put (or written) where
    // others may write holds that user's rules (base/shared_folder.h); a
    // link of the owner's may lead into such a folder.
    const std::string foreign = others_content(path, Writers::kGroupOrAnyone, "rules");
    if (!foreign.empty()) {
      raise("Cannot load domain " + name + ": the domain file [" + path + "] " + foreign +
            ", so it is not run");
    }
    domain.build_time.store(file_build_time(path));
    db = ser::open_file_read(path);
    if (!db) return false;
  } catch (const ser::FileFormatException&) {
    return false;
  }
  // Everything below is read through this one connection, in one read
  // transaction: a compilation that puts a new domain file in place
  // meanwhile (or writes into this one) changes nothing of what this load
  // reads.
  const ReadTransaction snapshot(db, path);
  if (load_domain_pause_for_testing != nullptr) load_domain_pause_for_testing(path);

  // A file without the compiler's version is no compiled domain (or not
  // one any more); nothing else of it is read.
  const std::string version = core::load_sdk_version(db);
  if (version.empty()) {
    std::ostringstream message;
    message << "Corrupt Domain file, Could not find version nr. " << std::quoted(path);
    throw Exception(message);
  }
  // Before anything else is read: a record changed after the compilation
  // would otherwise load as a different, well-formed record.
  verify_record_digests(db, path);
  // The output filter reads the concept records, so only checked records.
  if (!domain.output_filter) {
    try {
      domain.output_filter = core::get_output_filter(db);
    } catch (const std::exception& e) {
      std::ostringstream message;
      message << "Cannot read the concept tables (records \"uniq_concept_map\", "
                 "\"uniq_capture_map\") of domain file "
              << std::quoted(path) << ": " << e.what();
      throw Exception(message);
    }
  }
  {
    const ser::BinaryData id = ser::get_binary_data(db.get(), kBuildIdRecord);
    domain.build_id.assign(id.second.begin(), id.second.end());
  }
  load_lexicons(domain, db);
  load_lexicon_info(domain, db);
  try {
    domain.token_encoder = std::make_unique<EncoderFacade>(db, kTokenEncoderRecord);
  } catch (const std::exception& e) {
    // Only a domain without the record has no encoder: one that cannot be
    // read would load and match no token at all.
    std::ostringstream message;
    message << "Cannot read the token encoder \"token_encoder\" of domain file "
            << std::quoted(path) << ": " << e.what();
    throw Exception(message);
  }

  std::map<uint32_t, size_t> source_order;
  try {
    source_order = read_source_order(db.get());
  } catch (const std::exception& e) {
    std::ostringstream message;
    message << "Corrupt domain file " << std::quoted(path) << ": " << e.what();
    throw Exception(message);
  }
  std::set<std::string> loaded;
  // Two records of every rule, all through one lookup prepared once.
  const ser::RecordReader records(db);
  for (const std::string& cluster : rule_cluster) {
    const bool found = load_rules(domain, records, cluster,
                                  cluster_pattern("rule_" + cluster + "_"), source_order, loaded);
    if (!found && (cluster == "instances" || cluster == "unknown_things")) {
      domain.rule_collections.emplace_back(cluster,
                                           RuleCollectionBase(cluster, cluster, kRuleCollectionId));
    }
    if (!domain.rule_collections.empty()) {
      RuleCollectionBase& last = domain.rule_collections.back().second;
      last.last_in_cluster = true;
      // Anaphora rules turn anaphora on, unless the description says
      // otherwise: its "anaphora" wins.
      if (!last.rules.empty() && cluster == "anaphora" && !described(domain, "anaphora")) {
        domain.flags |= DomainFacade::kAnaphora;
      }
    }
  }
  load_rules(domain, records, "unnamed", cluster_pattern("rule_"), source_order, loaded);
  if (!domain.rule_collections.empty()) domain.rule_collections.back().second.last_in_cluster = true;

  std::vector<std::string> capture_names;
  try {
    domain.concept_names = core::load_concept_groups_pairs(db, true);
    const std::map<std::string, unsigned> ids = core::reverse_map(domain.concept_names);
    domain.concept_ids = {ids.begin(), ids.end()};
    domain.concept_definitions = core::load_concept_definitions(db);
    capture_names = core::get_dom_db_annotations(db);
  } catch (const std::exception& e) {
    std::ostringstream message;
    message << "Cannot read the concept tables (records \"uniq_concept_map\", "
               "\"uniq_concept_definitions\", \"uniq_capture_map\") of domain file "
            << std::quoted(path) << ": " << e.what();
    throw Exception(message);
  }
  check_domain_records(domain, db, loaded, path);
  keep_concept_names(domain);
  // The patterns the rules' concepts carry, checked once here, as the
  // rules' conditions are when each rule loads.
  for (const auto& [cluster, collection] : domain.rule_collections) {
    for (const std::shared_ptr<RuleInterface>& rule : collection.rules) {
      if (const ::zel::afst::AFst* network = rule->rule_network()) {
        matcher::check_rule_patterns(*network, rule->id(), domain.concept_names, domain.patterns);
      }
    }
  }
  // And those of the calls the on statements map concepts to.
  for (const auto& [name, definition] : domain.concept_definitions) {
    for (const KavFunctionPlaceHolder& call : definition.functions) {
      matcher::check_definition_patterns(name, call.name, call.attributes, domain.patterns);
    }
  }
  domain.namespace_actions = core::dispatch_concept_definitions(domain.concept_definitions);
  // A rule that inserts the rewrite function gives tokens new ids in the
  // middle of a pass; the rules after it must see the pairs of tokens this
  // makes, so no collection chooses its candidates by token pairs then.
  bool rewrites = false;
  for (const auto& entry : domain.concept_names) rewrites = rewrites || entry.second == "kav::rewrite";
  if (rewrites) {
    for (auto& entry : domain.rule_collections) entry.second.index_token_pairs = false;
  }


  json& dom = (*domain.domain_info)[kDomKey];
  dom["sdk_version"] = version;
  dom[kRulesKey] = count_rule(domain);
  dom[kConceptsKey] = std::move(capture_names);
  return true;
}

void set_domain_flags_configfile(DomainFacade& domain) {
  if (!domain.domain_info || !domain.domain_info->is_object() ||
      !domain.domain_info->contains(kDomInfoKey)) {
    return;
  }
  const json info = (*domain.domain_info)[kDomInfoKey];
  if (!info.is_object()) return;
  const auto flag = [&](const char* key, uint64_t bit) {
    if (!info.contains(key)) return;
    if (info[key].get<bool>()) {
      domain.flags |= bit;
    } else {
      domain.flags &= ~bit;
    }
  };
  flag("anaphora", DomainFacade::kAnaphora);
  flag("instances", DomainFacade::kInstances);
  if (info.contains("no_crlf")) {
    const json& names = info["no_crlf"];
    if (names.is_array() || names.is_object()) {
      for (const json& name : names) domain.no_crlf_names.insert(name.get<std::string>());
    } else if (!names.is_null()) {
      domain.no_crlf_names.insert(names.get<std::string>());
    }
  }
}

int count_rule(const DomainFacade& domain) {
  size_t count = 0;
  for (const auto& [cluster, collection] : domain.rule_collections) count += collection.rules.size();
  return static_cast<int>(count);
}

std::string get_namespace(const std::string& rule_name) {
  static const Regex pattern = kav_regex("rule_(.*)_\\$DAZ:.*");
  SMatch match;
  return pattern.regex_match(rule_name, match) ? match[1].text : std::string();
}

std::string get_priority_group(const std::string& rule_name) {
  // The group is an id without "_"; the rule's own text after it may hold
  // any character.
  static const Regex pattern = kav_regex("rule_.*?\\$GRUUID:([^_]*)_.*");
  SMatch match;
  return pattern.regex_match(rule_name, match) ? match[1].text : std::string();
}

bool push_rule_fst::operator()(const std::tuple<std::string, std::string>& record) const {
  const std::string& name = std::get<0>(record);
  if (loaded->count(name) != 0) return true;
  collection->rules.push_back(make_rule(*records, name, std::get<1>(record)));
  loaded->insert(name);
  return true;
}

RuleDispatcher::RuleDispatcher(std::string cluster, Collections* collections)
    : cluster_(std::move(cluster)), collections_(collections) {}

void RuleDispatcher::operator()(const std::shared_ptr<RuleInterface>& rule) {
  const std::string space = get_namespace(rule->id());
  const std::string group = get_priority_group(rule->id());
  std::string key = cluster_ + "_" + space;
  if (!group.empty()) {
    const size_t dash = group.rfind('-');
    key += "_" + (dash == std::string::npos ? group : group.substr(0, dash));
  }
  if (key != current_key_ || collections_->empty()) {
    if (group.empty()) {
      collections_->emplace_back(cluster_, RuleCollectionBase(cluster_, space, kRuleCollectionId));
    } else {
      collections_->emplace_back(
          cluster_, RuleCollectionBase(cluster_, key, kPriorityGroupRuleCollectionId));
    }
    current_key_ = key;
  }
  collections_->back().second.rules.push_back(rule);
}

}  // namespace kavero
}  // namespace zel
