// What each source of a domain says of concepts: the concepts its rules
// make and use, rule by rule with the group each rule runs in, the
// concepts its lexicons make, and the concepts its on statements make over
// the words of others. The check of concept uses (concept_use_checks.h)
// reads these summaries of every source of the domain, also of those that
// a compilation does not parse again.
//
// The twin keeps the summary of every source it was compiled from, by the
// twin's name of the source (source_keys.h), in the record
// "source_concepts":
//   {"a.kav":{"version":2,
//             "rules":[[3,["City"],[["Town",3,20]],["entities"]],[5,["Town"]]],
//             "lexicons":["Town"],"maps":[["City","Place"]],"plugin":false,
//             "named":[["Stattion",7,4]]}}
// a rule as [line, makes, uses, namespaces, chain, plugin, named], the
// entries at its end that hold their defaults ([], -1, false) left out.
// A record that is missing or does not read (a twin of an earlier
// version, whose sources lack "named", or hold another "version") names no
// source: the sources are then parsed for their summaries.

#ifndef KAVERO_COMPILER_DRIVER_SOURCE_CONCEPTS_H_
#define KAVERO_COMPILER_DRIVER_SOURCE_CONCEPTS_H_

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "compiler/driver/domain_builder.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

extern const char* const kSourceConceptsRecord;

// A concept named in a rule body, where its name stands.
struct ConceptUse {
  std::string name;
  int line = 0;
  int column = 0;
};

// One rule, as its group and the concepts it makes and uses.
struct RuleConcepts {
  // The namespaces around the rule, outermost first.
  std::vector<std::string> spaces;
  // The chain of its source that holds it, counted from 0 in the order
  // written; -1 outside a chain.
  int chain = -1;
  int line = 0;
  // The names of the rule's concept and of its captures (not the calls of
  // rule functions and plugins), and the concept that a call of
  // kav::has_memento makes.
  std::vector<std::string> makes;
  // Every concept named in its body, in the order written.
  std::vector<ConceptUse> uses;
  // The concepts its settings and the arguments of its rule functions name
  // outside the body, which the match must hold: the concept of
  // inherit="City[1]", the "from" and "to" of kav::inherit and
  // kav::push_att, the "concept" of kav::filter, kav::delete and
  // kav::anaphora (names, not patterns between slashes), at their values.
  std::vector<ConceptUse> named;
  // A capture calls a plugin, which may make concepts of any name.
  bool plugin = false;
};

struct SourceConcepts {
  // In the order written.
  std::vector<RuleConcepts> rules;
  std::vector<std::string> lexicons;
  // (name, made): an on statement of `name` makes `made` over the same
  // words wherever a concept `name` is made.
  std::vector<std::pair<std::string, std::string>> maps;
  // An on statement calls a plugin wherever its concepts are made.
  bool plugin = false;
  // The concepts named outside the rules that must be made for what names
  // them to apply: those of the on statements (at their names), and those
  // that the settings of a lexicon's or an on statement's concepts name
  // (as RuleConcepts::named).
  std::vector<ConceptUse> named;
};

bool operator==(const ConceptUse& a, const ConceptUse& b);
bool operator==(const RuleConcepts& a, const RuleConcepts& b);
bool operator==(const SourceConcepts& a, const SourceConcepts& b);

// The summary of one source's tree.
SourceConcepts source_concepts(const ast::node::Root& root);

// Writes (replaces) the record, the summaries under the names they have in
// `by_key`.
void store_source_concepts(sqlite3* twin, const std::map<std::string, SourceConcepts>& by_key);
// The summaries the record holds, by the twin's names of the sources;
// nothing when there is no record or it does not read.
std::optional<std::map<std::string, SourceConcepts>> load_source_concepts(sqlite3* twin);

// A builder that takes the summary of every source handed to it, by the
// name it was opened with (the source's canonical path).
class SourceConceptsCollector : public DomainBuilderInterface {
 public:
  void open(const std::string& path) override { current_ = path; }
  void collect(const ast::node::Root& root) override { summaries[current_] = source_concepts(root); }
  void close(const std::string&) override { current_.clear(); }
  void finalize() override {}

  std::map<std::string, SourceConcepts> summaries;

 private:
  std::string current_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_SOURCE_CONCEPTS_H_
