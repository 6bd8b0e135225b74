#include "compiler/driver/compile_driver.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "base/exception.h"
#include "base/fatal_exception.h"
#include "base/logging.h"
#include "base/option_checks.h"
#include "base/options.h"
#include "base/unicode.h"
#include "compiler/backend/concept_definitions.h"
#include "compiler/backend/lexicon_builder.h"
#include "compiler/backend/result_store.h"
#include "compiler/driver/compile_conditions.h"
#include "compiler/driver/compile_options.h"
#include "compiler/driver/concept_use_checks.h"
#include "compiler/driver/description_checks.h"
#include "compiler/driver/domain_database.h"
#include "compiler/driver/file_guard.h"
#include "compiler/driver/file_time.h"
#include "compiler/driver/incremental_base.h"
#include "compiler/driver/kav_cache_files.h"
#include "compiler/driver/lexicon_change_detector.h"
#include "compiler/driver/output_lock.h"
#include "compiler/driver/output_target.h"
#include "compiler/driver/work_files.h"
#include "compiler/driver/source_concepts.h"
#include "compiler/driver/source_snapshot.h"
#include "compiler/driver/source_visitor.h"
#include "compiler/driver/source_warnings.h"
#include "compiler/driver/statement_decorators.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/syntax_tree_visitor.h"
#include "core-afst/serialization.h"
#include "domain/domain_info.h"
#include "domain/record_digests.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;

namespace {

template <typename Compose>
void log(std::uint16_t level, Compose&& compose) {
  wlog::log(wlog::kCompilerId, level, std::forward<Compose>(compose));
}

// Records in the twin what the pass compiled: the state of every source,
// under the twin's name of it (source_keys.h), the digest of the variables,
// what each source says of concepts (`concepts`, by canonical path) and
// the concepts its rules cannot see (`findings`), and the warnings of every
// source, those the compilation ignores too (a later one may not). Each
// source's warnings stand in the report in the order of their places, which
// does not depend on the passes that gave them.
void record_what_was_compiled(Blackboard& blackboard, const DomainDatabase& database,
                              const InputPool& pool, const std::string& variables,
                              const std::map<std::string, SourceConcepts>& concepts,
                              const std::optional<ConceptFindings>& findings) {
  SourceStates named;
  for (const auto& [path, state] : states_of(pool)) {
    named[database.source_keys().key(path)] = state;
  }
  store_source_states(database.twin_db().get(), named);
  std::map<std::string, SourceConcepts> concepts_by_key;
  for (const auto& [path, summary] : concepts) {
    concepts_by_key[database.source_keys().key(path)] = summary;
  }
  store_source_concepts(database.twin_db().get(), concepts_by_key);
  store_concept_findings(database.twin_db().get(), database.source_keys(), findings);
  store_variables_digest(database.twin_db().get(), variables);
  // Those the compilation took when it began; a build the driver did not
  // begin takes them now.
  store_compile_conditions(database.twin_db().get(),
                           blackboard.conditions.empty()
                               ? compile_conditions(blackboard)
                               : nlohmann::json::parse(blackboard.conditions));
  DiagnosticsMap warnings;
  for (const InputPool::Input& input : pool) {
    const std::string name = canonical_name(*input);
    std::vector<DiagnosticsInfo> all;
    const auto found = blackboard.diagnostics->find(name);
    if (found != blackboard.diagnostics->end()) {
      order_by_place(found->second);
      all = found->second;
    }
    const auto masked = blackboard.diagnostics->masked.find(name);
    if (masked != blackboard.diagnostics->masked.end()) {
      all.insert(all.end(), masked->second.begin(), masked->second.end());
    }
    order_by_place(all);
    if (!all.empty()) warnings[database.source_keys().key(name)] = std::move(all);
  }
  store_source_warnings(database.twin_db().get(), warnings);
}

// The streams the pass rebuilds, as the lexicon build names them; nothing
// when it rebuilds them all.
std::optional<std::set<std::string>> rebuilt_streams(const IOptions& options) {
  const std::string update = options.get("update_lexicons", "all");
  if (update == "all") return std::nullopt;
  std::set<std::string> streams;
  if (update == "none") return streams;
  std::istringstream list(update);
  std::string name;
  while (std::getline(list, name, ';')) {
    if (!name.empty()) streams.insert(lexicon_stream_name(name));
  }
  return streams;
}

// The warnings of the sources that the pass took as they were, reported
// again as the build that compiled them recorded them: a source the pass
// did not parse gives all its recorded ones; one kept for its lexicons
// only gives anew all but the warnings of its rules and those of its
// entries in streams that are not rebuilt, which are given again.
void report_warnings_of_unchanged_sources(Blackboard& blackboard, const InputPool& pool,
                                          const SourceVisitor& sources) {
  const DiagnosticsMap recorded =
      load_source_warnings(blackboard.domain_database->twin_db().get()).value_or(DiagnosticsMap());
  const std::optional<std::set<std::string>> rebuilt = rebuilt_streams(*blackboard.options);
  std::map<std::string, bool> parsed;  // by name: kept for its lexicons only
  for (const ASTRootDescrption& root : sources.roots) {
    parsed[canonical_name(*root.provider)] = root.lexicons_only;
  }
  BlackboardBinding binding(&blackboard);
  for (const InputPool::Input& input : pool) {
    const std::string name = canonical_name(*input);
    const auto root = parsed.find(name);
    if (root != parsed.end() && !root->second) continue;
    const auto found = recorded.find(blackboard.domain_database->source_keys().key(name));
    if (found == recorded.end()) continue;
    blackboard.set_source_filename(name);
    report_again(root == parsed.end() ? found->second : not_given_anew(found->second, rebuilt));
  }
}

// The report of a domain that is what its sources say: the warnings its
// build gave of each source.
void report_recorded_warnings(Blackboard& blackboard, const fs::path& output) {
  BlackboardBinding binding(&blackboard);
  for (const auto& [path, list] : recorded_source_warnings(output)) {
    blackboard.set_source_filename(path);
    report_again(list);
  }
}

// Why the pair of `output` is not what the sources say under the
// compilation's conditions (compile_conditions.h) (logged), or empty when
// it is (logged: nothing to update).
std::string stale_pair(const fs::path& output, const InputPool& pool,
                       const nlohmann::json& conditions) {
  if (output.empty()) return "there is no output file";
  if (!fs::exists(output)) return "the domain file does not exist";
  std::string reason = stale_reason(output, states_of(pool), true);
  if (reason.empty()) reason = conditions_change(output.string() + kTwinSuffix, conditions);
  if (!reason.empty()) {
    log(wlog::kLevelDebug, [&](std::ostream& os) { os << "To update, " << reason << ": " << output; });
    return reason;
  }
  log(wlog::kLevelDebug,
      [&](std::ostream& os) { os << "Nothing to update, the domain is what its sources say: " << output; });
  return reason;
}

// Why the pair of `output` is not what the sources say now, as stale_pair,
// or empty when it is. The sources are read once; the verdict stands only
// while they hold the bytes it was given, so they are checked again after
// it (changed_since_read: a status call per source that has not changed
// lately): a source rewritten meanwhile makes the pair stale, and the
// compilation goes on to compile it. A source that cannot be read makes it
// stale too (the compilation that goes on tells why).
std::string up_to_date_now(const fs::path& output, const InputPool& pool,
                           const nlohmann::json& conditions) {
  InputPool read;
  try {
    read = snapshot_sources(pool);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  const std::string reason = stale_pair(output, read, conditions);
  if (!reason.empty()) return reason;
  const std::vector<std::string> changed = changed_since_read(read);
  if (changed.empty()) return reason;
  log(wlog::kLevelDebug, [&](std::ostream& os) {
    os << "To update, source " << changed.front() << " changed after it was read: " << output;
  });
  return "source " + changed.front() + " changed";
}

// A source that changed after the build read it: the domain holds what was
// read, and the twin records that, so the next build compiles the source
// again. The report says so; `changed`, when given, receives the path.
void report_sources_changed_while_compiling(const InputPool& pool,
                                            std::vector<std::string>* changed) {
  for (const std::string& path : changed_since_read(pool)) {
    log(wlog::kLevelWarning,
        [&](std::ostream& os) { os << "Source changed while it was compiled: " << path; });
    application_note("The source " + path +
                     " changed while it was compiled: the domain holds the text that was read; "
                     "the next compilation compiles it again.");
    if (changed != nullptr) changed->push_back(path);
  }
}

// The descriptions the domain is loaded with (beside the output, and that
// of the domain folder) are read when the domain loads: one that no load
// reads (another user's, where others outside one's groups may write) or a
// pattern one names
// that would fail the load fails the compile instead, also of a domain
// that is what its sources say. Their errors are the compilation's, told
// with those of the sources.
void check_description_beside(const Blackboard& blackboard, const fs::path& output) {
  if (!output.empty()) check_domain_description(*blackboard.options, output);
}

// The report of a compilation, with the warnings of the descriptions the
// domain is loaded with, which may change while the sources do not; their
// names are checked against the domain when it is what the sources say
// (`built`: it was built, or was up to date).
const char* report_with_descriptions(Blackboard& blackboard, const fs::path& output, bool built) {
  report_description_problems(blackboard, output, built);
  return results::to_string(blackboard);
}

// Releases the build pass's database when the pass ends, however it ends:
// its connections close and the busy marker goes before the pair is saved,
// tested or deleted.
class DatabaseRelease {
 public:
  explicit DatabaseRelease(Blackboard& blackboard) : blackboard_(blackboard) {}
  ~DatabaseRelease() { blackboard_.domain_database.reset(); }
  DatabaseRelease(const DatabaseRelease&) = delete;
  DatabaseRelease& operator=(const DatabaseRelease&) = delete;

 private:
  Blackboard& blackboard_;
};

// Runs one statement on a connection of the pair; a failure raises
// std::runtime_error with the database's message.
void execute(const std::shared_ptr<sqlite3>& db, const char* statement) {
  char* error = nullptr;
  if (sqlite3_exec(db.get(), statement, nullptr, nullptr, &error) == SQLITE_OK) return;
  const std::string message = std::string(statement) + ": " + (error != nullptr ? error : "");
  sqlite3_free(error);
  throw std::runtime_error(message);
}

// The records of a build pass are written in one transaction on each file
// of the pair (one commit instead of one per record). A pass that ends
// without commit() is rolled back when its connections close.
void begin(const DomainDatabase& database) {
  execute(database.domain_db(), "BEGIN");
  execute(database.twin_db(), "BEGIN");
}

// The digests of every record of both files of the pair.
void store_digests(const DomainDatabase& database) {
  kavero::store_record_digests(database.domain_db().get());
  kavero::store_record_digests(database.twin_db().get());
}

void commit(const DomainDatabase& database) {
  execute(database.domain_db(), "COMMIT");
  execute(database.twin_db(), "COMMIT");
}

std::string join(const std::vector<std::string>& names, const char* separator) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += separator;
    joined += name;
  }
  return joined;
}

class OnStatementFinder : public ast::Visitor<OnStatementFinder, true> {
 public:
  using ast::Visitor<OnStatementFinder, true>::operator();
  void operator()(const ast::node::AnnotationDefinition&) { found = true; }
  bool found = false;
};

// Whether the tree holds an on statement (in namespaces and chains too).
bool has_on_statements(const ast::node::Root& root) {
  OnStatementFinder finder;
  finder(root);
  return finder.found;
}

// Adds to the list the sources of the pool it does not hold, parsed, as
// kept for their lexicons only (their rules and on statements are those
// the domain holds); the list stays in pool order.
void keep_unchanged_sources_for_lexicons(Blackboard& blackboard, const InputPool& pool,
                                         SourceVisitor& sources,
                                         const std::shared_ptr<DomainBuilderInterface>& syntax) {
  std::map<const IInputProvider*, ASTRootDescrption*> kept;
  for (ASTRootDescrption& root : sources.roots) kept.emplace(root.provider.get(), &root);
  InputPool unchanged;
  for (const InputPool::Input& input : pool) {
    if (kept.count(input.get()) == 0) unchanged.add(input);
  }
  if (unchanged.empty()) return;
  SourceVisitor parsed(blackboard, kNoFileTime);
  parse_sources(parsed, unchanged, syntax, "Parse", wlog::kLevelDebug);
  for (ASTRootDescrption& root : parsed.roots) {
    root.lexicons_only = true;
    kept.emplace(root.provider.get(), &root);
  }
  std::vector<ASTRootDescrption> all;
  all.reserve(kept.size());
  for (const InputPool::Input& input : pool) {
    const auto found = kept.find(input.get());
    if (found != kept.end()) all.push_back(std::move(*found->second));
  }
  sources.roots = std::move(all);
}

// The lexicon change detection of an incremental build (and of a full
// build that is not forced). Sources that an earlier build compiled and
// that are gone are forgotten first; their streams are rebuilt like
// changed ones. When anything changed, the changed streams are rebuilt
// from every source: the sources the list does not hold (those that did
// not change) are parsed too and kept for their lexicons only. Returns the
// detector, whose records are stored after the build pass.
std::shared_ptr<LexiconChangeDetector> detect_lexicon_changes(
    Blackboard& blackboard, const InputPool& pool, std::shared_ptr<SourceVisitor>& sources,
    const std::shared_ptr<DomainBuilderInterface>& syntax) {
  const GoneSources gone = forget_gone_sources(blackboard, pool);
  for (const std::string& path : gone.paths) {
    log(wlog::kLevelDebug, [&](std::ostream& os) { os << "Source is gone: " << path; });
  }

  std::shared_ptr<LexiconChangeDetector> detector = get_visitor_detect_incremental_changes(blackboard);
  sources->visit_ast(detector, "Detect lexicon changes", false, false);

  std::vector<std::string> changed;
  std::set<std::string> seen;
  for (const std::string& name : detector->changed_lexicons()) {
    if (seen.insert(name).second) changed.push_back(name);
  }
  for (const std::string& name : gone.streams) {
    if (seen.insert(name).second) changed.push_back(name);
  }
  // What the build said of a changed source's entries among the other
  // entries of their stream (an entry past the lookup's cap) is said anew:
  // its entries may have moved. The on statements of a changed source
  // decide which on statements of the others are redefinitions: those
  // are warned of anew as well.
  const DomainDatabase& database = *blackboard.domain_database;
  const DiagnosticsMap recorded =
      load_source_warnings(database.twin_db().get()).value_or(DiagnosticsMap());
  bool definitions = false;
  for (const ASTRootDescrption& root : sources->roots) {
    const std::string key = database.source_keys().key(canonical_name(*root.provider));
    const auto found = recorded.find(key);
    if (found != recorded.end()) {
      for (const std::string& name : streams_spoken_of(found->second)) {
        if (seen.insert(name).second) changed.push_back(name);
      }
    }
    definitions = definitions || has_on_statements(root.root) ||
                  afst::serialization::has_binary_data(database.twin_db().get(),
                                                       kSourceDefinitionsRecord + key);
  }

  if (changed.empty() && gone.paths.empty() && !definitions) {
    blackboard.options->add("update_lexicons", "none");
    log(wlog::kLevelDebug,
        [](std::ostream& os) { os << "No need to rebuild lexicon no changes detected !"; });
    return detector;
  }
  if (!changed.empty()) {
    log(wlog::kLevelDebug, [](std::ostream& os) { os << "Full rebuild lexicon changes detected !"; });
    for (const std::string& name : changed) {
      log(wlog::kLevelTrace, [&](std::ostream& os) { os << "detected changes in !" << name; });
    }
  }
  blackboard.options->add("update_lexicons", changed.empty() ? "none" : join(changed, ";"));
  keep_unchanged_sources_for_lexicons(blackboard, pool, *sources, syntax);
  return detector;
}

// A full build into a new pair beside the output, renamed over it when
// complete: an existing output stays until then, and stays as it was when
// the build fails before it is complete.
bool full_build(Blackboard& blackboard, const InputPool& pool, const fs::path& output) {
  NewFileGuard guard(output);
  bool built = false;
  if (build_domain_file(blackboard, guard, pool, kNoFileTime, true, &built)) {
    log(wlog::kLevelInfo, [&](std::ostream& os) { os << "Output file:" << output; });
  }
  return built;
}

// The full rebuild after a failed incremental build. It starts from a clean
// state, a Blackboard of its own over the same options and sources: the
// failed attempt has filled the variable map (every define would be
// defined twice) and may have left other state behind.
const char* rebuild_fully(const std::shared_ptr<IOptions>& options, const InputPool& pool,
                          const fs::path& output, std::vector<std::string>* changed) {
  Blackboard fresh(options);
  BlackboardBinding binding(&fresh);
  set_options(fresh);
  check_compile_options(fresh);
  fresh.disable_plugin_calls = options->get_bool("disable_plugin_calls", false);
  fresh.input_pool = pool;
  fresh.output_file = output.string();
  try {
    compile_conditions(fresh);
    const bool built = full_build(fresh, fresh.input_pool, output);
    report_sources_changed_while_compiling(fresh.input_pool, changed);
    return report_with_descriptions(fresh, output, built);
  } catch (const PlacementRefused& e) {
    application_error(e.what());
    return report_with_descriptions(fresh, output, false);
  } catch (const std::runtime_error& e) {
    log(wlog::kLevelError, [&](std::ostream& os) { os << "(level 2)" << e.what(); });
    throw Exception(std::ostringstream(e.what()));
  }
}

// The value of "kav_base64", which must be a JSON string.
std::string base64_source(const IOptions& options) {
  if (const auto* set = dynamic_cast<const Options*>(&options)) {
    const nlohmann::json* value = set->get_json("kav_base64");
    return value == nullptr ? std::string() : value->get<std::string>();
  }
  return options.get("kav_base64");
}

// Why the pair at the names of `output` may not be read as this user's
// domain, as a whole error; empty when it may: a name too long for the
// files made after it (output_target.h name_length_refusal); unless
// `parse_only` (which
// reads nothing of it): a folder in which another user may exchange it
// (work_files.h output_folder_refusal); then what is at the names: another
// user's where others may write (foreign_pair, which names its owner), or
// not somebody's own file (output_target.h output_refusal).
std::string reading_refusal(const fs::path& output, const InputPool& pool, bool parse_only) {
  const std::string length = name_length_refusal(output);
  if (!length.empty()) return length;
  if (!parse_only) {
    const std::string folder = output_folder_refusal(output);
    if (!folder.empty()) return folder;
  }
  // A pair that another user may have put where others may write is not
  // this user's domain, however well its twin matches the sources.
  const std::string foreign = foreign_pair(output);
  if (!foreign.empty()) {
    return "Cannot compile the domain [" + output.string() + "]: " + foreign +
           ". Remove it, or compile where only you may write; nothing was written.";
  }
  // Before anything is written: a build replaces the output and its twin.
  return output_refusal(output, pool);
}

// Why a build may not write the pair at the names of `output` (nor its
// lock file), as a whole error; empty when it may. `stale`: why the domain
// is not what its sources say, when that is known.
std::string writing_refusal(const fs::path& output, const InputPool& pool,
                            const std::string& stale) {
  const std::string refusal = write_refusal(output, pool);
  if (!refusal.empty()) return refusal;
  // A sticky folder lets only the owner of a file replace it: the build
  // could not put its result there.
  const std::string owner = foreign_owner(output, ::geteuid());
  if (owner.empty()) return owner;
  return "Cannot compile the domain [" + output.string() + "]: " + owner +
         (stale.empty() ? std::string()
                        : ", and the domain is not what its sources say: " + stale) +
         ". Compile it where it may be written; nothing was written.";
}

// Why a pair just found up to date is not this user's domain after all
// (it is gone, or another user's where others may write: put there after
// the names were examined); empty when it is.
std::string pair_no_longer_own(const fs::path& output) {
  std::error_code error;
  if (!fs::is_regular_file(output, error)) return "the domain file is gone";
  return foreign_pair(output);
}

// A domain that is what its sources say is written nowhere, but what
// compilations of it that were killed left goes when there is any and its
// folder may be written. The lock is taken without waiting: one that is
// held is another compilation's, which clears them itself; a file at the
// lock's name that is no lock is left for a compilation that writes to
// refuse.
void clear_leftovers(const fs::path& output) {
  if (output.empty() || !has_leftovers(output)) return;
  if (::access(output.parent_path().c_str(), W_OK) != 0) return;
  try {
    OutputLock lock(output, false);
    if (lock.held()) remove_abandoned_work_files(output);
  } catch (const std::exception& e) {
    log(wlog::kLevelDebug, [&](std::ostream& os) { os << "Leftovers not cleared: " << e.what(); });
  }
}

// Called when the define statements did not all read: the sources are
// parsed for their syntax as well, so that a mistake beside a bad
// definition is not hidden by it. A reference to a definition that failed
// stands for something neutral in that parse and is not reported again
// (resolve_source_variables, stand_ins.h); a reference to a name that no
// define statement names is reported at its place. Each source's
// diagnostics stand in the order of their places. The trees go to
// `builder`.
void report_syntax_beside_variable_errors(Blackboard& blackboard, const InputPool& pool,
                                          std::int64_t timestamp,
                                          const std::shared_ptr<DomainBuilderInterface>& builder) {
  const results::ApiErrorInfo definitions = *blackboard.diagnostics;
  blackboard.diagnostics->reset();
  {
    SourceVisitor sources(blackboard, timestamp);
    parse_sources(sources, pool, builder, "Checking", wlog::kLevelDebug);
  }
  results::ApiErrorInfo syntax = *blackboard.diagnostics;
  blackboard.diagnostics->reset();
  for (const auto& [file, list] : definitions) (*blackboard.diagnostics)[file] = list;
  for (auto& [file, list] : syntax) {
    std::vector<DiagnosticsInfo>& merged = (*blackboard.diagnostics)[file];
    std::set<std::pair<int, int>> definition_errors;
    for (const DiagnosticsInfo& info : merged) {
      if (info.type == DiagnosticsInfo::error) definition_errors.emplace(info.line, info.column);
    }
    // A define statement that does not read fails the parse as well, at the
    // same place: its error, and the markers under it, are already there.
    bool dropped = false;
    for (DiagnosticsInfo& info : list) {
      if (info.type != DiagnosticsInfo::error_marker) {
        dropped = info.type == DiagnosticsInfo::error && info.line >= 0 &&
                  definition_errors.count({info.line, info.column}) != 0;
      }
      if (!dropped) merged.push_back(std::move(info));
    }
    order_by_place(merged);
  }
}

// A source that does not parse stops the build after the parse, as it
// stops a full one: the sources an incremental build skipped as unchanged
// are parsed too, so that the report holds what a full build's does.
void report_syntax_of_unchanged_sources(Blackboard& blackboard, const InputPool& pool,
                                        const SourceVisitor& sources,
                                        const std::shared_ptr<DomainBuilderInterface>& syntax) {
  std::set<const IInputProvider*> parsed;
  for (const ASTRootDescrption& root : sources.roots) parsed.insert(root.provider.get());
  InputPool skipped;
  for (const InputPool::Input& input : pool) {
    if (parsed.count(input.get()) != 0) continue;
    // A source that failed has its diagnostics already.
    if (blackboard.diagnostics->count(canonical_name(*input)) != 0) continue;
    skipped.add(input);
  }
  SourceVisitor again(blackboard, kNoFileTime);
  parse_sources(again, skipped, syntax, "Checking", wlog::kLevelDebug);
}

// While it lives, the description beside the output (its ".dom_info", when
// there is one) is beside the work file as well, as a link to it: a domain
// tested at its work name loads with the description it will load with in
// place (the concepts it outputs, the domains it depends on). Nothing is
// linked when the build works on the output itself.
class DescriptionBesideWork {
 public:
  DescriptionBesideWork(const FileGuard& guard, const std::string& output) {
    if (output.empty()) return;
    const fs::path work = fs::absolute(guard.copy_to_work_on());
    const fs::path described = fs::absolute(kavero::change_extension(output, ".dom_info"));
    const fs::path link = kavero::change_extension(work, ".dom_info");
    std::error_code error;
    if (work == fs::absolute(output) || link == described ||
        !fs::exists(fs::symlink_status(described, error))) {
      return;
    }
    fs::create_symlink(described, link);
    link_ = link;
  }
  ~DescriptionBesideWork() {
    std::error_code error;
    if (!link_.empty()) fs::remove(link_, error);
  }
  DescriptionBesideWork(const DescriptionBesideWork&) = delete;
  DescriptionBesideWork& operator=(const DescriptionBesideWork&) = delete;

 private:
  fs::path link_;
};

// A domain whose rule tests did not pass is not put in place: the earlier
// domain stays as it was (or none is written), and the report says so.
// Returns false, the build's result.
bool earlier_domain_kept(Blackboard& blackboard) {
  BlackboardBinding binding(&blackboard);
  const std::string& output = blackboard.output_file;
  application_note(fs::exists(output)
                       ? "The rule tests did not pass: the domain just compiled was not put in "
                         "place, and [" + output + "] is the earlier domain, as it was."
                       : "The rule tests did not pass: the domain just compiled was not put in "
                         "place, and no domain was written to [" + output + "].");
  return false;
}

// A compilation whose domain does not compile runs no rule test (they run
// against the domain just built): when they were asked for, the report
// says so. Returns false, the build's result.
bool tests_not_run(Blackboard& blackboard) {
  if (can_execute_unit_test(blackboard)) {
    BlackboardBinding binding(&blackboard);
    application_note("The rule tests were not run: the domain did not compile.");
  }
  return false;
}

// The Blackboard of a compilation. When the language the options name
// cannot be loaded, a Blackboard without it, over the same options, and
// `unloadable` says why: the failure is an error of the report.
std::unique_ptr<Blackboard> compilation_blackboard(const std::shared_ptr<IOptions>& options,
                                                   std::string& unloadable) {
  try {
    return std::make_unique<Blackboard>(options);
  } catch (const std::exception& e) {
    const auto* set = dynamic_cast<const Options*>(options.get());
    if (set == nullptr) throw;
    unloadable = e.what();
    nlohmann::json without = set->json();
    without.erase("language");
    auto blackboard =
        std::make_unique<Blackboard>(std::make_shared<Options>(without.dump().c_str()));
    blackboard->options = options;
    return blackboard;
  }
}

}  // namespace

const char* build_domain(const std::string& options, std::vector<std::string>* changed) {
  try {
    return build_domain_(convert_string_to_api_options(options.c_str()), changed);
  } catch (const std::runtime_error& e) {
    std::ostringstream message;
    message << e.what();
    throw FatalException(message);
  }
}

const char* build_domain_(const std::shared_ptr<IOptions>& options,
                          std::vector<std::string>* changed) {
  std::string unloadable;
  const std::unique_ptr<Blackboard> made = compilation_blackboard(options, unloadable);
  Blackboard& blackboard = *made;
  BlackboardBinding binding(&blackboard);
  KavCachFiles temporary_sources;

  set_options(blackboard);
  // A value read as the default or in part would compile something else
  // than was asked for.
  if (!check_compile_options(blackboard)) return results::to_string(blackboard);
  blackboard.disable_plugin_calls = options->get_bool("disable_plugin_calls", false);
  nlohmann::json conditions;
  if (unloadable.empty()) {
    try {
      conditions = compile_conditions(blackboard);
    } catch (const std::exception& e) {
      // The language opened again (a file of it changed meanwhile).
      unloadable = e.what();
    }
  }
  if (!unloadable.empty()) {
    while (!unloadable.empty() && unloadable.back() == '.') unloadable.pop_back();
    application_error("Cannot load the language \"" + options->get("language") +
                      "\" to compile with: " + unloadable + "; nothing was compiled.");
    return results::to_string(blackboard);
  }
  // A check parses every source, whatever domain the output holds: an
  // incremental one would report what the domain's build recorded of the
  // sources it skipped, which a check without that domain does not.
  bool full = options->get_bool("force", false) || options->get_bool("parse_only", false);

  if (!options->has("domains") && !options->has("input_files") && !options->has("kav_base64")) {
    application_error("No domain/input directory or input-files given.");
    return results::to_string(blackboard);
  }

  fs::path output;
  if (options->has("domains")) {
    const std::string folder = options->get("domains");
    if (!fs::exists(folder)) {
      application_error("Domain directory or config file [" + shown_path(folder) +
                        "] does not exists");
      return results::to_string(blackboard);
    }
    if (fs::is_directory(folder)) {
      output = fs::absolute(fs::path(folder) / "domain.dom");
      add_sources_from_directory(folder, ".kav", blackboard, false);
    }
  }

  if (options->has("input_files")) {
    std::istringstream list(options->get("input_files"));
    std::string part;
    while (std::getline(list, part, ',')) {
      if (part.empty()) continue;
      if (!fs::is_regular_file(part)) {
        application_error("Could not find input kav file:[" + shown_path(part) + "]");
        return results::to_string(blackboard);
      }
      const std::string fault = source_name_fault(part);
      if (!fault.empty()) {
        application_error("Cannot read kav file:[" + shown_path(part) + "]: " + fault);
        return results::to_string(blackboard);
      }
      blackboard.input_pool.add_file(part);
    }
  }

  if (options->has("output_file")) output = fs::absolute(options->get("output_file"));
  // The output's name goes into the report and the option set, which are
  // JSON text.
  if (!string::unicode::is_utf8(output.string())) {
    application_error("Cannot compile the domain [" + shown_path(output.string()) +
                      "]: its name is not UTF-8");
    return results::to_string(blackboard);
  }
  if (!options->has("output_file")) options->add("output_file", output.string());

  const bool inline_source = options->has("kav_base64");
  const std::string inline_text = inline_source ? base64_source(*options) : std::string();
  if (inline_source) {
    try {
      blackboard.input_pool.add_file(temporary_sources.add_base64(inline_text, output));
    } catch (const std::runtime_error& e) {
      application_error(e.what());
      return results::to_string(blackboard);
    }
    full = true;
  }

  // Before anything is read of the pair or written.
  if (!output.empty()) {
    const std::string refusal =
        reading_refusal(output, blackboard.input_pool, options->get_bool("parse_only", false));
    if (!refusal.empty()) {
      application_error(refusal);
      return results::to_string(blackboard);
    }
  }

  if (blackboard.input_pool.empty()) application_error("No kav files to compile or data to compile.");

  const bool checks_only =
      options->get_bool("unit_test", false) || options->get_bool("parse_only", false);
  // A domain that is what its sources say is left as it is, and nothing is
  // written (not even the lock file): it loads from a folder that may not
  // be written, wherever the folder was copied or moved to.
  std::string stale;
  if (!full && !checks_only && !results::has_errors()) {
    stale = up_to_date_now(output, blackboard.input_pool, conditions);
    // The pair that was found up to date must still be this user's.
    if (stale.empty()) stale = pair_no_longer_own(output);
    if (stale.empty()) {
      clear_leftovers(output);
      check_description_beside(blackboard, output);
      report_recorded_warnings(blackboard, output);
      report_concept_uses_of_domain(blackboard, blackboard.input_pool, output);
      return report_with_descriptions(blackboard, output, true);
    }
  }

  // Compilations of one output wait for each other: what is built below
  // depends on the output as the previous compilation left it.
  std::optional<OutputLock> lock;
  if (!output.empty()) {
    // Before the lock file is made: what a build writes beside the output.
    const std::string refusal = writing_refusal(output, blackboard.input_pool, stale);
    if (!refusal.empty()) {
      application_error(refusal);
      return results::to_string(blackboard);
    }
    try {
      lock.emplace(output);
    } catch (const std::runtime_error& e) {
      application_error(e.what());
      return results::to_string(blackboard);
    }
    // Where the lock file may not be made, the domain may not be written.
    if (!lock->held() && !results::has_errors()) {
      application_error("Cannot compile the domain [" + output.string() + "]: its folder (or "
                        "its lock file [" + lock->path().string() + "]) may not be written" +
                        (stale.empty() ? std::string() : ", and the domain is not what its "
                                                         "sources say: " + stale) +
                        ". Compile it where it may be written; nothing was written.");
      return results::to_string(blackboard);
    }
    // Another user may have put files at the output's names since they were
    // examined (while this compilation waited for the lock, say): what is
    // read and replaced from here on is examined again, under the lock.
    std::string again = reading_refusal(output, blackboard.input_pool,
                                        options->get_bool("parse_only", false));
    if (again.empty()) again = writing_refusal(output, blackboard.input_pool, stale);
    if (!again.empty()) {
      application_error(again);
      return results::to_string(blackboard);
    }
    // No other compilation of this output runs now: work files of one that
    // was killed are left over and go.
    if (lock->held()) remove_abandoned_work_files(output);
  }

  // The build's work files go to the temporary folder: one where others
  // may rename or replace them is refused before anything is built (a
  // folder that may not be written is told of first).
  try {
    private_temporary_folder();
  } catch (const std::runtime_error& e) {
    application_error(std::string(e.what()) + "; nothing was written.");
    return results::to_string(blackboard);
  }

  // Every source is read once, now: all passes see the same bytes, and
  // what they compiled is recorded of each source.
  try {
    blackboard.input_pool = in_path_order(snapshot_sources(blackboard.input_pool));
  } catch (const std::runtime_error& e) {
    application_error(e.what());
    return results::to_string(blackboard);
  }
  // The compilation before ours may have brought the domain up to date.
  if (!full && !checks_only && !results::has_errors() &&
      stale_pair(output, blackboard.input_pool, conditions).empty() &&
      pair_no_longer_own(output).empty()) {
    check_description_beside(blackboard, output);
    // Up to date with the bytes read, which a source may no longer hold
    // (read in the middle of a rewrite in place).
    report_sources_changed_while_compiling(blackboard.input_pool, changed);
    report_recorded_warnings(blackboard, output);
    report_concept_uses_of_domain(blackboard, blackboard.input_pool, output);
    return report_with_descriptions(blackboard, output, true);
  }

  if (!fs::exists(output)) {
    log(wlog::kLevelDebug, [&](std::ostream& os) { os << "output file does not exists :" << output; });
    full = true;
  }
  if (!full) {
    std::string fault = incremental_base_fault(output);
    // The sources an incremental build keeps were checked and built under
    // the recorded conditions.
    if (fault.empty()) fault = conditions_change(output.string() + kTwinSuffix, conditions);
    if (!fault.empty()) {
      log(wlog::kLevelWarning, [&](std::ostream& os) {
        os << "Full build instead of an incremental one, " << fault << ": " << output;
      });
      full = true;
    }
  }
  blackboard.output_file = output.string();
  const InputPool& pool = blackboard.input_pool;

  if (!full) {
    try {
      log(wlog::kLevelDebug, [&](std::ostream& os) { os << "Incremental build:" << output; });
      TempFileGuard guard(output);
      const std::int64_t timestamp = last_write_time_ns(output);
      log(wlog::kLevelTrace, [&](std::ostream& os) {
        os << "timestamp:" << output.string() << " " << to_seconds(timestamp);
      });
      bool built = false;
      if (build_domain_file(blackboard, guard, pool, timestamp, false, &built)) {
        log(wlog::kLevelInfo, [&](std::ostream& os) { os << "Output file:" << output; });
      }
      report_sources_changed_while_compiling(pool, changed);
      return report_with_descriptions(blackboard, output, built);
    } catch (const FatalException& e) {
      log(wlog::kLevelError, [&](std::ostream& os) { os << e.what(); });
      throw FatalException(std::ostringstream(e.what()));
    } catch (const PlacementRefused& e) {
      // Another user's file at the names: no build of this one goes there.
      application_error(e.what());
      return report_with_descriptions(blackboard, output, false);
    } catch (const StoredEncoderTooLarge& e) {
      log(wlog::kLevelWarning, [&](std::ostream& os) {
        os << "Full build instead of an incremental one: " << e.what();
      });
    } catch (const std::exception& e) {
      // Also the JSON errors of a stored table that does not read.
      if (!options->get_bool("retry", false)) throw;
      log(wlog::kLevelWarning, [&](std::ostream& os) { os << e.what(); });
      log(wlog::kLevelWarning, [](std::ostream& os) { os << "Switching off incremental build :"; });
    }
    return rebuild_fully(options, pool, output, changed);
  }

  try {
    log(wlog::kLevelDebug, [&](std::ostream& os) { os << "Full build:" << output; });
    const bool built = full_build(blackboard, pool, output);
    report_sources_changed_while_compiling(pool, changed);
    return report_with_descriptions(blackboard, output, built);
  } catch (const std::runtime_error& e) {
    application_error(e.what());
  }
  return report_with_descriptions(blackboard, output, false);
}

bool build_domain_file(Blackboard& blackboard, FileGuard& guard, const InputPool& pool,
                       std::int64_t timestamp, bool full, bool* completely_built) {
  if (completely_built != nullptr) *completely_built = false;
  const fs::path work = guard.copy_to_work_on();
  // The description's error is told with the errors of the sources, those
  // of every pass that runs: it is checked when the build stops, or before
  // anything is written, and stops the build there.
  bool described = false;
  const auto describe = [&blackboard, &described] {
    if (!described) check_description_beside(blackboard, blackboard.output_file);
    described = true;
  };
  // What each source says of concepts: taken from the trees the passes
  // parse, then (once the sources all parse) completed for the sources the
  // build takes as they are. The concepts the rules cannot see are found
  // once, from what is known of the sources then, and said once, when the
  // build stops or before the rule tests run (which say a missing concept
  // themselves).
  const auto parsed_concepts = std::make_shared<SourceConceptsCollector>();
  std::optional<std::map<std::string, SourceConcepts>> all_concepts;
  std::optional<ConceptFindings> concept_findings;
  bool concepts_found = false;
  const auto find_concepts = [&]() -> const std::optional<ConceptFindings>& {
    if (concepts_found) return concept_findings;
    concepts_found = true;
    std::optional<std::set<std::string>> outside =
        outside_concepts(*blackboard.options, blackboard.output_file);
    if (outside) {
      concept_findings =
          find_concept_uses(pool, blackboard.output_file,
                            all_concepts ? *all_concepts : parsed_concepts->summaries,
                            std::move(*outside));
    }
    return concept_findings;
  };
  bool concepts_said = false;
  const auto say_concepts = [&](bool missing_names) {
    if (concepts_said) return;
    concepts_said = true;
    if (find_concepts()) report_concept_findings(blackboard, concept_findings->findings, missing_names);
  };
  const auto stop = [&blackboard, &describe, &say_concepts] {
    describe();
    say_concepts(true);
    return tests_not_run(blackboard);
  };

  check_sources(blackboard, pool);
  if (results::has_errors()) return stop();
  collect_variables(blackboard, pool, blackboard.variables);
  if (results::has_errors()) {
    report_syntax_beside_variable_errors(blackboard, pool, timestamp, parsed_concepts);
    return stop();
  }

  blackboard.domain_file = fs::absolute(work).string();
  blackboard.diagnostics->reset();
  // The passes below report again what the sources hold; the warnings
  // about the options (whose values all read, or the run had stopped) are
  // given again as well.
  check_compile_options(blackboard);

  const IOptions& options = *blackboard.options;
  const bool parse_only = options.get_bool("parse_only", false);
  const bool force = options.get_bool("force", false);

  auto sources = std::make_shared<SourceVisitor>(blackboard, timestamp);
  // A source is compiled again when its bytes differ from those the build
  // of the domain compiled, whatever its time; one not recorded is new.
  std::map<std::string, std::string> values;
  for (const auto& [name, definition] : blackboard.variables) values[name] = definition.value;
  const std::string variables = variables_digest(values);
  if (!full) {
    sources->recorded =
        recorded_sources(guard.copy_inc_to_work_on(), SourceKeys(blackboard.output_file));
    // Other values of variables change the text of sources that use them.
    if (recorded_variables(guard.copy_inc_to_work_on()) != variables) sources->recorded->clear();
  }
  const std::shared_ptr<DomainBuilderInterface> syntax = get_visitor_syntax(blackboard);
  log(wlog::kLevelDebug, [](std::ostream& os) { os << "Checking syntax ..."; });
  parse_sources(*sources, pool, parsed_concepts, "Compiling");
  if (results::has_errors()) {
    log(wlog::kLevelDebug, [](std::ostream& os) { os << "Error's in syntax ..."; });
    if (!full) report_syntax_of_unchanged_sources(blackboard, pool, *sources, parsed_concepts);
    return stop();
  }
  {
    // The sources this build takes as they are: their summaries as the
    // build of the domain recorded them.
    std::shared_ptr<sqlite3> twin;
    if (!full) twin = afst::serialization::open_file_read(guard.copy_inc_to_work_on());
    all_concepts = summaries_of_all(blackboard, pool, parsed_concepts->summaries, twin.get(),
                                    blackboard.output_file, true);
  }

  bool place = false;
  {
    DatabaseRelease release(blackboard);
    blackboard.domain_database = std::make_shared<DomainDatabase>(
        blackboard, blackboard.domain_file, to_seconds(timestamp), full);
    begin(*blackboard.domain_database);

    std::shared_ptr<LexiconChangeDetector> detector;
    if (force) {
      // A forced build rebuilds every stream; the detector only records
      // each source's lexicons, so that the next incremental build compares
      // with what this one compiled (a twin without them would take the
      // lexicons of a source removed or changed later for unchanged).
      detector = get_visitor_detect_incremental_changes(blackboard);
      sources->visit_ast(detector, "Record lexicons", false, false);
    } else {
      detector = detect_lexicon_changes(blackboard, pool, sources, syntax);
    }
    if (results::has_errors()) return stop();

    if (!parse_only) {
      BlackboardBinding binding(&blackboard);
      std::shared_ptr<DomainBuilderInterface> builder = get_visitor_builder(blackboard);
      const std::size_t count = sources->visit_ast(builder, "Build", false, true);
      if (results::has_errors()) return stop();
      if (count == 0) {
        log(wlog::kLevelDebug, [](std::ostream& os) { os << "Nothing to update"; });
      } else {
        builder->finalize();
        if (detector) detector->finalize();
        describe();
        if (results::has_errors()) return stop();
        report_warnings_of_unchanged_sources(blackboard, pool, *sources);
        record_what_was_compiled(blackboard, *blackboard.domain_database, pool, variables,
                                 *all_concepts, find_concepts());
        // Last of the pass, over every record it leaves: the loader refuses
        // a record changed after this, and the next build a twin so changed.
        store_digests(*blackboard.domain_database);
        commit(*blackboard.domain_database);
        builder.reset();
        detector.reset();
        blackboard.domain_database.reset();
        // Put in place once the rule tests, when asked for, have passed.
        place = fs::exists(work);
      }
    }
    describe();
    if (results::has_errors()) return stop();
    if (blackboard.domain_database) {
      // The pass rewrote the compiler version even when nothing changed.
      report_warnings_of_unchanged_sources(blackboard, pool, *sources);
      record_what_was_compiled(blackboard, *blackboard.domain_database, pool, variables,
                               *all_concepts, find_concepts());
      store_digests(*blackboard.domain_database);
      commit(*blackboard.domain_database);
    }
  }
  say_concepts(parse_only || !can_execute_unit_test(blackboard) ||
               !fs::exists(place ? work : guard.dom()));

  // The rule tests run against the domain just built: a check builds none,
  // and a domain already at the output is not what it checked.
  if (parse_only) {
    if (completely_built != nullptr) *completely_built = true;
    if (can_execute_unit_test(blackboard)) {
      BlackboardBinding binding(&blackboard);
      application_note("The rule tests were not run: a parse-only check builds no domain.");
    }
    return false;
  }
  if (!fs::exists(place ? work : guard.dom())) return false;
  if (!run_unit_test_if_requested(blackboard, guard, pool)) return earlier_domain_kept(blackboard);
  if (place) guard.save();
  if (completely_built != nullptr) *completely_built = true;
  return fs::exists(guard.dom());
}

bool run_unit_test_if_requested(Blackboard& blackboard, FileGuard& guard,
                                const InputPool& pool) {
  if (!can_execute_unit_test(blackboard)) return true;
  // The pair just built, where the build wrote it: it takes the output's
  // place only once its tests have passed.
  const DescriptionBesideWork description(guard, blackboard.output_file);
  blackboard.domain_file = fs::absolute(guard.copy_to_work_on()).string();
  auto sources = std::make_shared<SourceVisitor>(blackboard, kNoFileTime);
  parse_sources(*sources, pool, get_visitor_syntax(blackboard), "Syntax");
  if (results::has_errors()) {
    log(wlog::kLevelDebug, [](std::ostream& os) { os << "Error's in syntax ..."; });
    return false;
  }
  unitest_module(blackboard, pool, sources);
  return !results::has_errors();
}

void unitest_module(Blackboard& blackboard, const InputPool& pool) {
  if (!can_execute_unit_test(blackboard)) return;
  blackboard.domain_file = blackboard.options->get("output_file");
  std::shared_ptr<SourceVisitor> sources;
  unitest_module(blackboard, pool, sources);
}

void unitest_module(Blackboard& blackboard, const InputPool& pool,
                    std::shared_ptr<SourceVisitor>& /*sources*/) {
  if (!can_execute_unit_test(blackboard)) return;
  SourceVisitor all(blackboard, kNoFileTime);
  const std::shared_ptr<DomainBuilderInterface> tests = get_visitor_statement_decorator(blackboard);
  // The tests run in the order of the rules, whatever order the folder
  // listed the sources in.
  // The sources are named as the domain at the output names them, wherever
  // the domain under test is.
  const std::string& output =
      blackboard.output_file.empty() ? blackboard.domain_file : blackboard.output_file;
  parse_sources(all, in_rule_order(pool, SourceKeys(output)), tests, "test");
  tests->finalize();
  // The tests' diagnostics follow those of the build: each source's stand
  // in the order of their places, as the build's do.
  for (auto& [name, list] : *blackboard.diagnostics) order_by_place(list);
}

bool can_execute_unit_test(const Blackboard& blackboard) {
  return blackboard.options->get_bool("unit_test", false);
}

void set_options(Blackboard& blackboard) { set_error_code(blackboard); }

void set_error_code(Blackboard& blackboard) {
  const IOptions& options = *blackboard.options;
  blackboard.error_code_mask = ~std::uint64_t{0};
  if (!options.has("ignore_codes")) return;
  // A text that is not one number is reported by check_compile_options.
  std::uint64_t value = 0;
  if (parse_option_number(options.get("ignore_codes", "0"), value)) {
    blackboard.error_code_mask = ~value;
  }
}

}  // namespace compiler
}  // namespace zel
