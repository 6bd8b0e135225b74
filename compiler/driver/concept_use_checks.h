// The concepts that rules use and can never see where they run, said where
// the rule names them.
//
// A rule sees the concepts of the lexicons (which run first, over the whole
// document), those the domains named as "dependencies" by the domain's
// description output, those of its "imports", and those that the rules of
// its own group and of the groups before it make. The groups run as the
// loader sorts the compiled rules: first the namespaces "conjecture",
// "grammar", "entities", "instances", "unknown_things" and "anaphora" (a
// namespace whose path begins with one of these names and "_" runs with it),
// then the rules outside any namespace, then the other namespaces by name
// in byte order; rules of one namespace in the order of their sources and
// lines, a chain a group of its own. What an on statement makes over the
// words of a concept ("map") comes with that concept.
//
// The names are those of the rule bodies, and those that must be made for
// what names them to apply: the concept of an inherit setting and the
// concepts the built-in functions take (of a rule, a lexicon or an on
// statement's map), and the names of the on statements.
//
// Two findings, each a warning at the name where the rule uses it:
//   - a concept that nothing of the domain or of its dependencies makes
//     (kMissingConceptCode, the code the rule tests give it as an error),
//     with the nearest name that is made when one is near;
//   - a concept that only groups after the rule's own make
//     (kLaterGroupCode), naming the first rule that makes it, its group and
//     the order of the groups (of the names of rules only: an on statement
//     and a lexicon apply wherever their concepts are made).
// Nothing is said of a name that a plugin may make before the rule runs (a
// plugin makes concepts of any name), nor of one that a source that does
// not parse names (its words may be what it makes), nor at all when a
// dependency cannot be found.
//
// Every compilation that parses the sources or takes them as they are says
// them: a build, a "parse_only" check (also beside a source that does not
// parse) and a compilation that finds the domain what its sources say. The
// summaries of the sources a compilation does not parse come from the
// twin (source_concepts.h). Under "unit_test" the rule tests say a missing
// concept of a rule body as an error when they run, and this check leaves
// those to them.
//
// A build keeps what it found in the twin, with the names it was found
// against from outside the domain, in the record "concept_findings":
//   {"version":1,"outside":["Sentence",...],
//    "findings":{"a.kav":[[2,17,131072,"Concept 'City' is made only ...",false]]}}
// (the last entry: whether the rule tests say it). A record of another
// version does not read, and the findings are found again.
// A compilation that finds the domain what its sources say gives them
// again while the outside names are the same; with other ones (a
// dependency that changed) it finds them again from the summaries.

#ifndef KAVERO_COMPILER_DRIVER_CONCEPT_USE_CHECKS_H_
#define KAVERO_COMPILER_DRIVER_CONCEPT_USE_CHECKS_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "base/input_pool.h"
#include "compiler/driver/source_concepts.h"
#include "compiler/driver/source_keys.h"

namespace zel {
namespace compiler {

class Blackboard;

constexpr std::int64_t kMissingConceptCode = 0x800;
constexpr std::int64_t kLaterGroupCode = 0x20000;

extern const char* const kConceptFindingsRecord;

// One source as the check takes it.
struct CheckedSource {
  // Where its findings are filed (its canonical path).
  std::string path;
  // How the messages name it (its file name).
  std::string shown;
  // Nothing for a source that does not parse: any word of its `text` may
  // name a concept that it makes.
  std::optional<SourceConcepts> concepts;
  std::string text;
};

struct ConceptUseFinding {
  std::string path;
  int line = 0;
  int column = 0;
  std::string message;
  std::int64_t code = 0;
  // A missing concept of a rule body, which the rule tests say themselves
  // when they run.
  bool tests_say = false;
};

// The findings over the sources, given in the order their rules run (the
// twin's names of them in byte order), by path and place. `outside`: the names (or patterns of names) that the
// dependencies and "imports" give. Missing concepts are found only when
// `missing_names`.
std::vector<ConceptUseFinding> check_concept_uses(const std::vector<CheckedSource>& sources,
                                                  const std::set<std::string>& outside,
                                                  bool missing_names);

// The summaries of every source of the pool, by canonical path: those of
// `parsed`, then those that the record of `twin` (of the domain file
// `output`, which names the sources) holds of the others, then, for a
// source neither gives, the summary of its tree: it is parsed (with the
// define statements of the pool read first unless `variables_read`) and
// what the parse reports is set aside, as the compilation reports on the
// source otherwise. Nothing for a source that does not parse then.
std::map<std::string, SourceConcepts> summaries_of_all(
    Blackboard& blackboard, const InputPool& pool, std::map<std::string, SourceConcepts> parsed,
    sqlite3* twin, const std::filesystem::path& output, bool variables_read);

// What the check finds, and the names from outside the domain
// (outside_concepts of description_checks.h) it was found against.
struct ConceptFindings {
  std::set<std::string> outside;
  std::vector<ConceptUseFinding> findings;
};

// The findings over the sources of the pool, compiled into the domain file
// `output` (missing concepts included). `summaries`: by canonical path; a
// source without one does not parse.
ConceptFindings find_concept_uses(const InputPool& pool, const std::filesystem::path& output,
                                  const std::map<std::string, SourceConcepts>& summaries,
                                  std::set<std::string> outside);

// Reports the findings as warnings filed under their sources, each such
// source's diagnostics then in the order of their places; the missing
// concepts only when `missing_names`.
void report_concept_findings(Blackboard& blackboard, const std::vector<ConceptUseFinding>& findings,
                             bool missing_names);

// Writes (replaces) the record in the twin, the sources by the names `keys`
// gives them; deletes it for nothing (the dependencies were not found).
void store_concept_findings(sqlite3* twin, const SourceKeys& keys,
                            const std::optional<ConceptFindings>& found);
// The record of the twin, the sources by their paths; nothing when there
// is none or it does not read.
std::optional<ConceptFindings> load_concept_findings(sqlite3* twin, const SourceKeys& keys);

// Reports the findings of a domain that is what its sources say, as the
// build of the twin of `output` recorded them, or found again (see above).
// Says nothing when the domain's dependencies cannot be found.
void report_concept_uses_of_domain(Blackboard& blackboard, const InputPool& pool,
                                   const std::filesystem::path& output);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_CONCEPT_USE_CHECKS_H_
