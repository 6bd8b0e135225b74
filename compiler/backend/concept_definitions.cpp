/*
 * Merges the settings that on statements give to names into two views kept side by side: one map
 * per source, saved in the twin, and one map over the sources together. read_source_definitions
 * loads the per-source maps, which must be in place before merged_source_definitions folds them in
 * path order. add_concept_definition then puts each statement into both views, and
 * store_source_definitions writes back the sources that were rebuilt. Redefinition checks use the
 * per-source maps and their path order, not the merged view.
 */
#include "compiler/backend/concept_definitions.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/logging.h"
#include "compiler/backend/result_store.h"
#include "compiler/driver/domain_database.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/syntax_tree_visitor.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace ser = afst::serialization;

// Reading and storing both build record names on this text, so changing it would leave the records
// of earlier builds unread.
const char* const kSourceDefinitionsRecord = "uniq_source_definitions";

namespace {

constexpr char kScope[] = "scope";

// Appends the settings the name does not have yet.
void merge(const std::string& name, AnnotationAttributes& entry, const AnnotationAttributes& added) {
  // Settings that stand before a clashing scope are already in the entry when the exception
  // leaves, so the entry is then partly merged.
  for (const auto& pair : added) {
    bool duplicate = false;
    for (const auto& existing : entry) {
      if (existing.first != pair.first) continue;
      // Key and value are compared together, so a second trigger with another call is no duplicate
      // and both stay in the list.
      if (existing.second == pair.second) {
        duplicate = true;
        break;
      }
      // Reached for an equal key with an unequal value; scope is the one key for which that
      // raises.
      if (pair.first == kScope) {
        std::ostringstream message;
        message << "The  'on " << name << " {" << pair.first
                << "= ...} statement has multiple different scope definitions.";
        throw Exception(message);
      }
    }
    // Appended after the inner loop has ended, since growing the list inside it would invalidate
    // its iterators.
    if (!duplicate) entry.push_back(pair);
  }
}

// Has an overload for attribute lists too, although they register nothing, because
// boost::apply_visitor does not compile when the visitor cannot take one of the variant's types.
class CaptureRegistrar : public boost::static_visitor<void> {
 public:
  explicit CaptureRegistrar(ResultStore& store) : store_(store) {}
  void operator()(const std::string& text) const { store_.add_capture(text); }
  void operator()(const ast::node::AssignCaptureGroup& group) const {
    store_.add_capture(group.uri());
  }
  void operator()(const std::vector<ast::node::AssignCaptureGroup>& groups) const {
    for (const auto& group : groups) store_.add_capture(group.uri());
  }
  void operator()(const AttributeList&) const {}

 private:
  ResultStore& store_;
};

// Whether a source before `path` in source order (by path; statements
// given with no source open come first) names the name in its settings.
bool defined_before(const ResultStore& store, const std::string& path, const std::string& name) {
  for (const auto& [source, settings] : store.source_definitions) {
    // Stopping at the path itself leaves the source's own statements to the callers: for /d/b.kav,
    // /d/a.kav is searched but neither /d/b.kav nor /d/c.kav.
    if (source >= path) break;
    if (settings.count(name) != 0) return true;
  }
  return false;
}

const char* const kRedefinition = "Redefinition off on statement, Merging 'on ";

// At the name the statement redefines, as a variable defined again is
// reported at its name.
void warn_of_redefinition(const ast::node::DefinedName& defined) {
  const std::string text = kRedefinition + defined.name + " { ... }";
  compiler_warning(text, defined.place.line, defined.place.column, 0);
  wlog::log(wlog::kCompilerId, wlog::kLevelWarning, [&](std::ostream& os) { os << text; });
}

// Checks a tree without merging it, so seen_ does the work that the source's own settings map does
// in add_concept_definition. The store and the path are held by reference and must outlive the
// visitor.
class RedefinitionWarnings : public ast::Visitor<RedefinitionWarnings, true> {
 public:
  RedefinitionWarnings(const ResultStore& store, const std::string& path)
      : store_(store), path_(path) {}
  using ast::Visitor<RedefinitionWarnings, true>::operator();

  void operator()(const ast::node::AnnotationDefinition& statement) {
    for (const ast::node::DefinedName& defined : ast::node::defined_names(statement)) {
      // The insert stands first so that the name is recorded whether or not an earlier source has
      // it. A name listed twice in one statement is warned of at its second place.
      if (!seen_.insert(defined.name).second || defined_before(store_, path_, defined.name)) {
        warn_of_redefinition(defined);
      }
    }
  }

 private:
  const ResultStore& store_;
  const std::string& path_;
  std::set<std::string> seen_;
};

// A source's settings are rebuilt from its first statement in this build
// on; what it had before is dropped.
AttributeCollectionMap& own_definitions(ResultStore& store) {
  AttributeCollectionMap& own = store.source_definitions[store.source_file];
  // The insert succeeds once per source, so the clearing happens at the first statement and later
  // ones add to what that one left.
  if (store.rebuilt_definitions.insert(store.source_file).second) own.clear();
  return own;
}

// Merges the statement into the settings of its own source.
void merge_own(AttributeCollectionMap& own, const std::string& name,
               const AnnotationAttributes& added) {
  auto found = own.find(name);
  if (found == own.end()) {
    own.emplace(name, added);
  } else {
    merge(name, found->second, added);
  }
}

}  // namespace

void read_source_definitions(ResultStore& store) {
  const std::shared_ptr<sqlite3>& twin = store.database->twin_db();
  if (!twin) return;
  const std::string prefix = kSourceDefinitionsRecord;
  std::vector<std::string> records;
  // The prefix holds underscores, which LIKE takes as any one character, hence the escape before
  // the % is added.
  ser::foreach_rule(
      twin,
      [&](const std::tuple<std::string, std::string>& record) {
        // Only the names are gathered during the walk; the settings are fetched from the same
        // database once it is over.
        records.push_back(std::get<0>(record));
        return true;
      },
      ser::like_escape(prefix) + "%");
  // Named in the twin as source_keys.h says, by path in memory.
  for (const std::string& record : records) {
    // Cutting the prefix off "uniq_source_definitions/s/a.kav" leaves "/s/a.kav", the key that
    // source_keys turns into a path.
    store.source_definitions[store.database->source_keys().path(record.substr(prefix.size()))] =
        ser::get_object<AttributeCollectionMap>(twin.get(), record);
  }
}

void store_source_definitions(ResultStore& store) {
  sqlite3* twin = store.database->twin_db().get();
  if (twin == nullptr) return;
  for (const std::string& path : store.rebuilt_definitions) {
    // A rebuilt source that has no map yet gets an empty one here, which leads to the deletion
    // below.
    const AttributeCollectionMap& own = store.source_definitions[path];
    const std::string record = kSourceDefinitionsRecord + store.database->source_keys().key(path);
    if (own.empty()) {
      ser::delete_binary_data(twin, record);
    } else {
      ser::store_object(twin, record, own, std::string());
    }
  }
}

AttributeCollectionMap merged_source_definitions(const ResultStore& store,
                                                 const std::string* except) {
  // The map holds the sources by path: in source order.
  AttributeCollectionMap merged;
  for (const auto& [path, definitions] : store.source_definitions) {
    if (except != nullptr && path == *except) continue;
    for (const auto& [name, settings] : definitions) {
      auto found = merged.find(name);
      if (found == merged.end()) {
        merged.emplace(name, settings);
      } else {
        // A name's settings stand in the order of the sources that give them, and a scope that
        // differs between two sources raises here.
        merge(name, found->second, settings);
      }
    }
  }
  return merged;
}

void warn_of_redefinitions(const ResultStore& store, const std::string& path,
                           const ast::node::Root& root) {
  RedefinitionWarnings visitor(store, path);
  visitor(root);
}

void ResultStore::add_concept_definition(const ast::node::AnnotationDefinition& statement) {
  // Fetched before any name is checked, so that settings left from an earlier build are gone and
  // cannot count as a redefinition.
  AttributeCollectionMap& own = own_definitions(*this);
  for (const ast::node::DefinedName& defined : ast::node::defined_names(statement)) {
    const std::string& name = defined.name;
    if (name.find_first_of(" \t\r\n") != std::string::npos || name.size() == 1) {
      compiler_error(
          "Invalid annotation name, spaces are not allowed in the uri name or should be bigger "
          "then 1 in the on statement. Did you forgot a ',' ? ",
          defined.place.line, defined.place.column, std::string(), 0);
    }
    // The merged view of an incremental build holds the settings of the
    // sources after this one too: what is a redefinition is decided by
    // source order alone.
    if (own.count(name) != 0 || defined_before(*this, source_file, name)) {
      // Warned before merging, so the warning is out even when the merge raises over a second
      // scope.
      warn_of_redefinition(defined);
    }
    auto found = concept_definitions.find(name);
    if (found == concept_definitions.end()) {
      concept_definitions.emplace(name, statement.attributes);
      merge_own(own, name, statement.attributes);
      continue;
    }
    // The merged view goes first: when it raises, the source's own settings have not taken this
    // statement for the name.
    merge(name, found->second, statement.attributes);
    merge_own(own, name, statement.attributes);
  }
}

void add_concept_definition_to_capture_groups(ResultStore* store,
                                              const AttributeCollectionMap& definitions) {
  const CaptureRegistrar registrar(*store);
  for (const auto& entry : definitions) {
    // Only the values are visited; the annotation name in entry.first is not registered.
    for (const auto& pair : entry.second) boost::apply_visitor(registrar, pair.second);
  }
}

}  // namespace compiler
}  // namespace zel
