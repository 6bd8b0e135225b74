// The parsed sources of one compile pass and the steps that feed builders
// (domain_builder.h) with them:
//   check_sources       every source must be well-formed UTF-8;
//   collect_variables   the define statements of all sources;
//   parse_sources       parses every source newer than the list's time
//                       stamp, hands each tree to a builder at once and
//                       keeps it in the list;
//   SourceVisitor::visit_ast
//                       runs a builder over the kept trees (with the
//                       input-stream rewrite of lexicon entries);
//   add_sources_from_directory
//                       the rule sources of a folder.
// Diagnostics go to the Blackboard bound to the calling thread, filed under
// the Blackboard's source name, which each step sets to the source at hand.
// Log lines go to the compiler's loggers (id 4096).

#ifndef KAVERO_COMPILER_DRIVER_SOURCE_VISITOR_H_
#define KAVERO_COMPILER_DRIVER_SOURCE_VISITOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/input_pool.h"
#include "compiler/driver/domain_builder.h"
#include "compiler/driver/source_keys.h"
#include "compiler/driver/source_snapshot.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

class Blackboard;
class SubstitutedText;

// One parsed source: the pool's input it came from, the text that was
// parsed (after variable substitution; the tree's positions point into
// it) and the tree.
struct ASTRootDescrption {
  std::shared_ptr<IInputProvider> provider;
  std::shared_ptr<const std::string> text;
  ast::node::Root root;
  // A source that did not change, kept for the lexicons of the streams an
  // incremental build rebuilds: builders take it through collect_lexicons.
  bool lexicons_only = false;
  // When `text` had variables substituted: the source as written and where
  // the bytes of `text` stand in it, so that what the later steps report
  // names columns of the source as written, as the parse does. Null when
  // `text` is the source as written.
  std::shared_ptr<const std::string> written;
  std::shared_ptr<const SubstitutedText> places;
};

class SourceVisitor {
 public:
  // `timestamp`: the last-write time in nanoseconds (file_time.h) of the
  // domain the pass builds on, kNoFileTime for none. It is kept for the
  // pass; no time decides which sources are parsed (`recorded` does).
  SourceVisitor(Blackboard& blackboard, std::int64_t timestamp)
      : blackboard(&blackboard), timestamp(timestamp) {}

  // For each kept tree in order: the Blackboard's source name becomes the
  // canonical path of its source, the label and the name are logged (info
  // when `verbose`, else trace), then open, the input-stream check, the
  // stem checks (when `stem_checks`), the input-stream rewrite (which
  // changes the kept tree, so later visits see the rewritten entries),
  // collect and close; a tree kept for its lexicons only goes to the
  // builder's collect_lexicons instead of open, collect and close. The
  // steps count the places they report in the tree's source as written
  // (through its `places`). Returns
  // the number of kept trees, errors or not.
  std::size_t visit_ast(const std::shared_ptr<DomainBuilderInterface>& builder,
                        const std::string& label, bool verbose, bool stem_checks);

  Blackboard* blackboard;  // not owned
  std::int64_t timestamp;
  // When set (an incremental build), what the build that wrote the domain
  // compiled of each source: a source is skipped when it holds the same
  // bytes, and parsed otherwise (also when it is not recorded). When not
  // set, every source is parsed.
  std::optional<SourceStates> recorded;
  std::vector<ASTRootDescrption> roots;
};

// For each input of the pool in order: its canonical path (a missing file
// raises the file-system error) becomes the Blackboard's source name;
// "<label>: <name>" is logged at `name_level`; a source that the list's
// record holds with the same bytes is skipped (trace "  -- Skipping
// unchanged source [..."); otherwise its text gets its variables
// substituted and is parsed, and the tree goes to the builder (open,
// collect, close) and into the list. A source whose substitution or parse
// fails is not kept, and the later sources are still parsed; one whose
// references do not all resolve is checked for its other mistakes with
// stand-ins for them (stand_ins.h).
void parse_sources(SourceVisitor& sources, const InputPool& pool,
                   const std::shared_ptr<DomainBuilderInterface>& builder, const std::string& label,
                   std::uint16_t name_level);
void parse_sources(SourceVisitor& sources, const InputPool& pool,
                   const std::shared_ptr<DomainBuilderInterface>& builder, const std::string& label);

// The inputs of the pool in the order the rules of a domain run in: by
// the names that `keys` gives their canonical paths, in byte order (so the
// sources in the domain's folder by their paths inside it); inputs of one
// name keep their order.
InputPool in_rule_order(const InputPool& pool, const SourceKeys& keys);

// The inputs of the pool in the order a compilation takes them: by their
// canonical paths, in byte order, whatever order they were listed or given
// in (inputs of one path keep their order). Which entry of a word is past
// the lookup's cap, how on statements merge and which definition of a
// variable comes first follow this order.
InputPool in_path_order(const InputPool& pool);

// Reads every source in pool order (under its canonical path, by which a
// diagnostic is filed, as parse_sources files it) and records the error "Invalid utf8 character in kav
// file, " for the first one that is not well-formed UTF-8, at the line and
// column of its first bad byte; later sources are not checked. A file that cannot be read raises "can not open file "
// + name.
void check_sources(Blackboard& blackboard, const InputPool& pool);

// The canonical path of a source, under which its diagnostics are filed:
// the one its snapshot took when it was read (the file may be gone by
// now), else the file's.
std::string canonical_name(const IInputProvider& provider);

// Collects the define statements of every source, in pool order, into the
// map. Every source is read, whatever the earlier ones recorded, and the
// diagnostics of all of them are kept. A variable defined twice raises
// zel::Exception.
void collect_variables(Blackboard& blackboard, const InputPool& pool,
                       ast::node::VariableMap& variables);

// The regular files directly in the folder (and in its subfolders when
// `recursive`) whose extension is `extension` exactly, or every one when
// `extension` is empty, in byte order of their paths. An entry
// whose path text begins with "._" is left out. An entry named like a
// source that is no regular file (a folder when not `recursive`, a FIFO, a
// device, a socket, a link that leads nowhere or into a loop), and a
// source whose path is not UTF-8, are not listed: the path and what is
// wrong with it go to `unusable` when given. A folder
// that cannot be read raises the file-system error.
struct UnusableSource {
  std::string path;
  std::string reason;
};
std::vector<std::string> list_sources(const std::string& folder, const std::string& extension,
                                      bool recursive, std::vector<UnusableSource>* unusable);

// What keeps the regular file `path` from being a source, or empty: a name
// that is not UTF-8, or links that lead to such a name (the report and the
// twin's records are JSON text, which cannot hold it).
std::string source_name_fault(const std::string& path);

// The path as a report shows it: a path that is not UTF-8 with its bad
// bytes written as \xHH.
std::string shown_path(const std::string& path);

// Adds the files list_sources finds to the Blackboard's input pool, in that
// order, and records for each unusable entry the application error
// "Cannot read kav file:[" + path + "]: " + what it is (a path that is not
// UTF-8 with its bad bytes written as \xHH).
void add_sources_from_directory(const std::string& folder, const std::string& extension,
                                Blackboard& blackboard, bool recursive);

// The builder of syntax-only runs: every check happens while parsing, so
// its operations do nothing.
class DomainParserChecker : public DomainBuilderInterface {
 public:
  void open(const std::string& path) override;
  void collect(const ast::node::Root& root) override;
  void close(const std::string& path) override;
  void finalize() override;
};

std::shared_ptr<DomainBuilderInterface> get_visitor_syntax(const Blackboard& blackboard);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_SOURCE_VISITOR_H_
