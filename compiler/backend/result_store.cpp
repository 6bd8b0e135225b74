#include "compiler/backend/result_store.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <iomanip>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "base/options.h"
#include "base/path.h"
#include "base/stream_name.h"
#include "base/string_util.h"
#include "compiler/backend/bitset_transducer.h"
#include "compiler/backend/concept_definitions.h"
#include "compiler/backend/id_numbering.h"
#include "compiler/backend/lexicon_builder.h"
#include "compiler/backend/lexicon_statements.h"
#include "compiler/backend/multi_token_expansion.h"
#include "compiler/backend/rule_relabelling.h"
#include "compiler/backend/rule_specialization.h"
#include "compiler/backend/rule_translation.h"
#include "compiler/backend/rule_warnings.h"
#include "compiler/backend/top_level_labels.h"
#include "compiler/driver/domain_database.h"
#include "compiler/driver/uniq_name.h"
#include "compiler/parser/capture_group_checks.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/pattern_growth.h"
#include "compiler/parser/rule_printer.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace compiler {

namespace ser = afst::serialization;

namespace {

[[noreturn]] void raise(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw Exception(message);
}

// The stored table, or an empty one when there is no record. A record that
// is there but does not read raises: the JSON library's parse error for
// data that is not JSON, zel::Exception for JSON of another shape.
template <class T>
T read_table(sqlite3* db, const char* name) {
  T table;
  const ser::BinaryData record = ser::get_binary_data(db, name);
  if (record.second.empty()) return table;
  std::istringstream in(std::string(record.second.begin(), record.second.end()));
  nlohmann::json value;
  in >> value;
  try {
    from_json(value, table);
  } catch (const std::exception& e) {
    raise(std::string("The stored table \"") + name + "\" does not read: " + e.what());
  }
  return table;
}

std::string hex(uint32_t number) {
  std::ostringstream out;
  out << std::hex << number;
  return out.str();
}

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The number of a source key of the file map: the key is the number in
// lowercase hexadecimal, "_" and the file name of the path it maps to.
// Debug ids and other entries give none.
std::optional<uint32_t> source_key_number(const std::string& key, const std::string& path) {
  const size_t underscore = key.find('_');
  if (underscore == 0 || underscore == std::string::npos || underscore > 8) return std::nullopt;
  if (key.compare(underscore + 1, std::string::npos, file_name_of(path)) != 0) {
    return std::nullopt;
  }
  uint32_t number = 0;
  for (size_t i = 0; i < underscore; ++i) {
    const char c = key[i];
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
    number = number * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                      ? c - '0'
                                                      : c - 'a' + 10);
  }
  if (hex(number) != key.substr(0, underscore)) return std::nullopt;  // leading zeros
  return number;
}

// The numbers of the sources in the order their rules run: by the twin's
// names of the sources (their paths inside the domain's folder), byte by
// byte. A name does not depend on the order in which a build met its
// source, so a full and an incremental build give the same order.
std::string source_order_text(const StringStringMap& files) {
  std::vector<std::pair<std::string, uint32_t>> sources;
  for (const auto& [key, name] : files) {
    if (const std::optional<uint32_t> number = source_key_number(key, name)) {
      sources.emplace_back(name, *number);
    }
  }
  std::sort(sources.begin(), sources.end());
  nlohmann::json numbers = nlohmann::json::array();
  for (const auto& source : sources) numbers.push_back(source.second);
  return numbers.dump();
}

}  // namespace

const char* const kSourceTokensRecord = "uniq_source_tokens";

ResultStore::ResultStore(Blackboard& blackboard_)
    : blackboard(blackboard_),
      database(blackboard_.domain_database),
      source_tokens(database ? database->twin_db().get() : nullptr, kSourceTokensRecord),
      source_captures(database ? database->twin_db().get() : nullptr) {
  if (!database) raise("The result store needs the build's domain database.");

  const std::string update = blackboard.options
                                 ? blackboard.options->get("update_lexicons", "all")
                                 : std::string("all");
  if (update == "all") {
    for (const auto& entry : stream_types) update_lexicons.insert(entry.first);
  } else if (update != "none") {
    string::split_set(update_lexicons, update, ';');
  }
  lexicon_threads = 4;

  token_encoder = std::make_shared<afst::Builder>();
  sqlite3* db = database->domain_db().get();
  if (auto encoder = ser::get_fsm(database->domain_db(), kavero::kTokenEncoderRecord)) {
    token_encoder->push_network(encoder);
    stored_encoder_networks = 1;
    encoder_ids = token_encoder_entry_ids(*encoder, *token_encoder->lower_table());
  } else if (ser::has_binary_data(db, kavero::kTokenEncoderRecord)) {
    raise("The stored token encoder does not read.");
  }

  concept_definitions = read_table<AttributeCollectionMap>(db, kavero::kDefinitionsRecord);
  token_ids = read_table<Id2Info>(db, kavero::kTokenMapRecord);
  concept_ids = read_table<Id2Info>(db, kavero::kConceptMapRecord);
  capture_ids = read_table<Id2Info>(db, kavero::kCaptureMapRecord);
  // The twin names the sources as source_keys.h says; in memory they go
  // by their paths.
  id_to_filename = read_table<StringStringMap>(database->twin_db().get(), kavero::kFileMapRecord);
  for (const auto& [key, value] : id_to_filename) {
    const std::optional<uint32_t> number = source_key_number(key, value);
    if (!number) continue;
    used_source_numbers.insert(*number);
    auto stored =
        stored_source_numbers.emplace(database->source_keys().path(value), *number).first;
    stored->second = std::min(stored->second, *number);
  }
  read_source_definitions(*this);
}

ResultStore::~ResultStore() = default;

const std::string& ResultStore::filename() const { return database->filename(); }

const int64_t& ResultStore::timestamp() const { return database->timestamp(); }

uint32_t ResultStore::source_number(const std::string& path) {
  auto known = source_numbers.find(path);
  if (known != source_numbers.end()) return known->second;

  uint32_t number = 0;
  auto stored = stored_source_numbers.find(path);
  if (stored != stored_source_numbers.end()) {
    number = stored->second;
  } else {
    while (used_source_numbers.count(lowest_free_number_) != 0) ++lowest_free_number_;
    number = lowest_free_number_;
  }
  used_source_numbers.insert(number);
  source_numbers.emplace(path, number);
  return number;
}

void ResultStore::open(const std::string& path) {
  source_file = path;
  const std::string key = hex(source_number(path)) + "_" + file_name_of(path);
  const std::string name = database->source_keys().key(path);
  id_to_filename[key] = name;
  source_key = key + "_";
  rules_in_source = 0;
  rule_work = afst::source_work_account();
  debug_id = get_debug_id(path);
  id_to_filename.emplace(debug_id, name);
  source_captures.begin(name);
  source_tokens.begin(name);
  // The source's on statements replace its earlier settings; they are
  // merged over those of every other source. The merged view holds every
  // source's settings, so it is merged again only when this source's
  // settings must leave it: merging at every open, over every source,
  // made a build grow with the square of its sources.
  AttributeCollectionMap& own = source_definitions[path];
  const bool had_settings = !own.empty();
  if (rebuilt_definitions.insert(path).second) own.clear();
  if (!definitions_merged || had_settings) {
    concept_definitions = merged_source_definitions(*this, &path);
    definitions_merged = true;
  }
}

void ResultStore::collect(const ast::node::Root& root) {
  // A search of every record per source: in a full build, of thousands of
  // sources, it made the build grow with the square of their number.
  if (database->incremental()) drop_old_rules();
  ast::apply(root, *this);
}

void ResultStore::close(const std::string& /*path*/) {
  source_key.clear();
  source_captures.end();
  source_tokens.end();
}

namespace {

// The lexicon statements of a tree, at any depth of namespaces and chains.
class LexiconCollector : public ast::Visitor<LexiconCollector> {
 public:
  explicit LexiconCollector(ResultStore& store) : store_(store) {}
  using Visitor<LexiconCollector>::operator();
  void operator()(ast::node::Lexicon& lexicon) { store_.add_lexicon(lexicon); }
  void operator()(ast::node::Rule&) {}

 private:
  ResultStore& store_;
};

}  // namespace

void ResultStore::collect_lexicons(const std::string& path, const ast::node::Root& root) {
  // A lexicon file named relative to its source is looked up beside it.
  source_file = path;
  // As collect: the passes work on the driver's own mutable trees.
  LexiconCollector collector(*this);
  collector(const_cast<ast::node::Root&>(root));
  source_file.clear();
  // Whether its on statements redefine a name may have changed with
  // another source; its settings are those stored.
  warn_of_redefinitions(*this, path, root);
}

void ResultStore::drop_old_rules() {
  ser::delete_binary_data_like(database->domain_db().get(),
                               "%" + ser::like_escape("$DAZ:" + source_key + "_l") + "%");
}

void ResultStore::set_group_id() { group_id = generate_uniq_name(std::string(), std::string()); }

namespace {

// Reports a union of the encoder's entries the network budget refused at
// the token whose entry took it past the budget.
void report_refused_encoder(const ResultStore& store, const afst::NetworkTooLarge& refusal) {
  const auto* entry = dynamic_cast<const EncoderTooLarge*>(&refusal);
  if (entry == nullptr || entry->entry() >= store.encoder_entry_places.size()) {
    application_error(network_too_large_message("the token encoder", refusal));
    return;
  }
  const ResultStore::TokenPlace& place = store.encoder_entry_places[entry->entry()];
  compiler_error_of(place.source,
                    network_too_large_message("this token together with the " +
                                                  std::to_string(entry->before()) +
                                                  " tokens added before it into the token encoder",
                                              refusal),
                    place.line, place.column, std::string(), 0);
}

}  // namespace

void ResultStore::finalize() {
  if (!update_lexicons.empty()) build_lexicons();

  std::set<std::string> sources;
  for (const auto& entry : id_to_filename) sources.insert(entry.second);
  // The tokens of the domain's sources as they are; nothing when a source
  // is not known (the encoder then keeps every entry, and the next build
  // is a full one).
  const std::optional<std::set<uint64_t>> used =
      source_tokens.finish(database->twin_db().get(), sources);
  const bool unused_entries =
      used && std::any_of(encoder_ids.begin(), encoder_ids.end(),
                          [&](uint64_t id) { return used->count(id) == 0; });
  // The earlier build's encoder is stored optimised already: without a new
  // entry beside it and without an entry to drop there is nothing to
  // unite, optimise or store again.
  const auto& roots = token_encoder->roots();
  if (!roots.empty() &&
      (roots.front()->children.size() > stored_encoder_networks || unused_entries)) {
    std::ostringstream encoder;
    try {
      sqlite3* db = database->domain_db().get();
      if (write_token_encoder(token_encoder, stored_encoder_networks, encoder,
                              used ? &*used : nullptr)) {
        const std::string bytes = encoder.str();
        ser::store_binary_data(db, kavero::kTokenEncoderRecord, std::string(), bytes.data(),
                               bytes.size());
      } else {
        // No source uses a token any more.
        ser::delete_binary_data(db, kavero::kTokenEncoderRecord);
      }
    } catch (const afst::NetworkTooLarge& refusal) {
      // With the earlier build's encoder: see StoredEncoderTooLarge.
      if (stored_encoder_networks != 0) {
        throw StoredEncoderTooLarge(
            "The tokens added do not fit into the stored token encoder within the network "
            "budget; the domain is built fully.");
      }
      report_refused_encoder(*this, refusal);
    }
  }

  store_source_definitions(*this);
  const std::string order = source_order_text(id_to_filename);
  ser::store_binary_data(database->domain_db().get(), kavero::kSourceOrderRecord, std::string(),
                         order.data(), order.size());
  concept_definitions = merged_source_definitions(*this, nullptr);

  sqlite3* db = database->domain_db().get();
  ser::store_object(db, kavero::kTokenMapRecord, token_ids, std::string());
  ser::store_object(db, kavero::kDefinitionsRecord, concept_definitions, std::string());
  add_concept_definition_to_capture_groups(this, concept_definitions);
  source_captures.finish(database->twin_db().get(), sources, capture_ids);
  ser::store_object(db, kavero::kConceptMapRecord, concept_ids, std::string());
  ser::store_object(db, kavero::kCaptureMapRecord, capture_ids, std::string());
  ser::store_object(database->twin_db().get(), kavero::kFileMapRecord, id_to_filename,
                    std::string());
}

namespace {

// Numbers the rules of chains. Process-wide: the rules of concurrent
// compilations draw from it too, and their group ids keep them apart.
std::atomic<std::int32_t> group_counter{0};

// Namespaces (outermost first), the source and its zero-filled line, the
// chain's group id with the counter, then the rule's own text.
std::string rule_id_text(const ResultStore& store, const ast::node::Rule& rule) {
  std::ostringstream id;
  for (const std::string& name : store.namespaces) id << name << '_';
  id << "$DAZ:" << store.source_key << "_l" << std::setw(3) << std::setfill('0') << rule.line
     << std::setfill(' ') << '_';
  if (!store.group_id.empty()) {
    id << "$GRUUID:" << store.group_id << '-' << group_counter.fetch_add(1) << '_';
  }
  id << make_id(rule);
  return id.str();
}

void build_and_store_rule(std::shared_ptr<afst::Builder>& builder, ResultStore& store,
                          const std::string& id, const ast::node::Rule& source_rule,
                          uint32_t place) {
  // The translation adds the shortest-match request of ".?" to the tree.
  ast::node::Rule rule = source_rule;
  // A rule not parsed from a source has no text, and its own part no more
  // than the base.
  const char* const from = source_rule.position.base();
  const char* const to = source_rule.end.base();
  store.rule_work.begin_build(from != nullptr && to > from ? static_cast<std::uint64_t>(to - from)
                                                           : 0);
  builder->share_work(&store.rule_work);
  fst::StdVectorFst* network = detail::push_ast_rule(builder, store, rule);
  const unsigned long type = rule::specialization::rule_specialization_type(rule);
  {
    // Kept from build to build while the rule's source does not change.
    const DiagnosticOrigin origin(kRuleWarningOrigin);
    warnings::check_for_warning(rule, store.namespaces);
  }
  replace_rule_ids(*network);

  collect_concept_and_captures::Collector collector;
  collector.captures.insert(rule.capture.id);
  collector(rule);
  std::ostringstream attributes;
  collect_concept_and_captures::stream_it(attributes, collector);
  attributes << ";debug_info=" << store.debug_id << ':' << rule.line << ";rt=" << type
             << ";order=" << place;
  const std::shared_ptr<sqlite3>& db = store.database->domain_db();
  ser::store_fsm(builder, db, detail::get_rule_uuid("rule_", id, rule), attributes.str());

  auto bitset_builder = std::make_shared<afst::Builder>();
  bitset_builder->share_work(&store.rule_work);
  make_bitset_fst(bitset_builder, store, rule);
  fst::StdVectorFst* bitset = bitset_builder->build(true);
  replace_rule_ids(*bitset);
  nlohmann::json top_level = {{"tlb", toplevel_arcs_fst(store, rule)}};
  ser::store_fsm(*bitset, db, detail::get_rule_uuid("bitset_", id, rule), top_level.dump());
}

}  // namespace

namespace detail {

std::string get_rule_uuid(const std::string& prefix, const std::string& id,
                          const ast::node::Rule& /*rule*/) {
  return prefix + id;
}

}  // namespace detail

void ResultStore::add_rule(const ast::node::Rule& rule) {
  auto builder = std::make_shared<afst::Builder>();
  const std::string id = rule_id_text(*this, rule);
  // The rules of a source come in their order in the text: by line, and
  // on one line by place.
  const uint32_t place = rules_in_source++;
  if (rule_ids.count(id) != 0) return;
  rule_ids.emplace(id, IdInfo{rule_ids.size() + 1});
  build_and_store_rule(builder, *this, id, rule, place);
}

void ResultStore::add_lexicon(const ast::node::Lexicon& lexicon) {
  // The open source makes the name also when the build does not rebuild
  // the lexicon's stream, which then stays as the build that made the name
  // left it (source_captures.h).
  source_captures.add(lexicon.assignment.uri());
  // The statement visitor hands over the driver's own mutable tree (see
  // ast::apply); the check unquotes attribute values in place.
  compiler::add_lexicon(*this, const_cast<ast::node::Lexicon&>(lexicon));
}

void ResultStore::build_lexicons() { compiler::build_lexicons(*this); }

std::shared_ptr<DomainBuilderInterface> get_visitor_builder(Blackboard& blackboard) {
  return std::make_shared<ResultStore>(blackboard);
}

std::string get_debug_id(const std::string& path) { return filesystem::chop_filename(path, 3); }

namespace ast {

void ASTVisitor::operator()(node::Lexicon& lexicon) { store_.add_lexicon(lexicon); }

void ASTVisitor::operator()(node::Rule& rule) {
  rename_capture_groups(rule);
  detail::expand_multi_tokens(rule);
  // The networks of the rule and of its tokens' texts grow within the
  // network budget, each rule on its own: one that passes it is refused
  // at its opening brace, and the rules after it are built.
  try {
    collect_ids(store_, rule);
    assign_ids(store_, rule);
    store_.add_rule(rule);
  } catch (const afst::NetworkTooLarge& refusal) {
    compiler_error(network_too_large_message("this rule of " + rule.capture.assignment.uri(),
                                             refusal),
                   rule.capture.brace.line, rule.capture.brace.column, std::string(), 0);
  }
}

void ASTVisitor::operator()(node::Namespace& name_space) {
  store_.push_namespace(name_space.name);
  visit_all(name_space.statements);
  store_.pop_namespace();
}

void ASTVisitor::operator()(node::PriorityGroup& group) {
  store_.set_group_id();
  visit_all(group.statements);
  store_.clear_group_id();
}

void ASTVisitor::operator()(node::AnnotationDefinition& definition) {
  store_.add_concept_definition(definition);
}

void apply(const node::Root& root, ResultStore& store) {
  // The builder contract hands the tree over as const, but the passes
  // rewrite its rules in place; the trees are the driver's own mutable
  // list (see DomainBuilderInterface::collect).
  node::Root& tree = const_cast<node::Root&>(root);
  ASTVisitor visitor(store);
  for (node::Statement& statement : tree.statements) visitor.visit(statement);
}

}  // namespace ast
}  // namespace compiler
}  // namespace zel
