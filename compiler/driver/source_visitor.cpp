#include "compiler/driver/source_visitor.h"

#include <algorithm>

#include <filesystem>
#include <memory>
#include <utility>

#include <utf8.h>

#include "base/logging.h"
#include "base/text_excerpt.h"
#include "base/unicode.h"
#include "compiler/backend/input_stream.h"
#include "compiler/driver/lexicon_stem_checks.h"
#include "compiler/driver/lexicon_token_checks.h"
#include "compiler/driver/source_snapshot.h"
#include "compiler/driver/stand_ins.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/source_parser.h"
#include "compiler/parser/substituted_text.h"
#include "compiler/parser/variables.h"

namespace zel {
namespace compiler {

namespace fs = std::filesystem;

namespace {

template <typename Compose>
void log(std::uint16_t level, Compose&& compose) {
  wlog::log(wlog::kCompilerId, level, std::forward<Compose>(compose));
}

// The line and the column of the first byte of `text` that is no part of
// well-formed UTF-8, counted as the parser counts source places.
std::pair<int, int> first_invalid_utf8(Blackboard& blackboard, const std::string& text) {
  const std::size_t offset =
      static_cast<std::size_t>(utf8::find_invalid(text.begin(), text.end()) - text.begin());
  // A byte-order mark is no part of the source, nor of its first line.
  const char* const start = text.data() + byte_order_mark_size(text);
  get_ctx().reset(SourceIterator(start), &blackboard, blackboard.options);
  SourceIterator where(start);
  const SourceIterator place(text.data() + offset);
  while (where != place) ++where;
  return get_location(SourceRange(where, where));
}

// While it lives, the calling thread's parser context counts places in a
// parsed source: it reads the text that was parsed and, when variables
// were substituted in it, maps its bytes to the source as written, as the
// parse did. A null text leaves the context as it is.
class SourcePlaces {
 public:
  SourcePlaces(Blackboard& blackboard, const std::string* text, const SubstitutedText* places) {
    if (text == nullptr) return;
    ThreadLocalGrammarContext& context = get_ctx();
    context.reset(SourceIterator(text->data() + byte_order_mark_size(*text)), &blackboard,
                  blackboard.options);
    context.substituted = places;
  }
  // The map goes with the tree it belongs to.
  ~SourcePlaces() {
    ThreadLocalGrammarContext& context = get_ctx();
    context.substituted = nullptr;
    context.column_cache = ThreadLocalGrammarContext::ColumnCache();
  }
  SourcePlaces(const SourcePlaces&) = delete;
  SourcePlaces& operator=(const SourcePlaces&) = delete;
};

}  // namespace

std::size_t SourceVisitor::visit_ast(const std::shared_ptr<DomainBuilderInterface>& builder,
                                     const std::string& label, bool verbose, bool stem_checks) {
  for (ASTRootDescrption& entry : roots) {
    const std::string name = canonical_name(*entry.provider);
    blackboard->set_source_filename(name);
    log(verbose ? wlog::kLevelInfo : wlog::kLevelTrace,
        [&](std::ostream& os) { os << label << " [" << name << "]"; });
    const SourcePlaces places(*blackboard, entry.text.get(), entry.places.get());
    if (!entry.lexicons_only) builder->open(name);
    input_stream::visit(*blackboard, entry.root);
    if (stem_checks) {
      analytics::visit(*blackboard, entry.root);
      analytics::check_entry_tokens(*blackboard, entry.root);
    }
    input_stream::apply(*blackboard, entry.root);
    if (entry.lexicons_only) {
      builder->collect_lexicons(name, entry.root);
      continue;
    }
    builder->collect(entry.root);
    builder->close(name);
  }
  return roots.size();
}

void parse_sources(SourceVisitor& sources, const InputPool& pool,
                   const std::shared_ptr<DomainBuilderInterface>& builder, const std::string& label) {
  parse_sources(sources, pool, builder, label, wlog::kLevelInfo);
}

void parse_sources(SourceVisitor& sources, const InputPool& pool,
                   const std::shared_ptr<DomainBuilderInterface>& builder, const std::string& label,
                   std::uint16_t name_level) {
  Blackboard& blackboard = *sources.blackboard;
  for (const InputPool::Input& provider : pool) {
    const std::string name = canonical_name(*provider);
    blackboard.set_source_filename(name);
    BlackboardBinding binding(&blackboard);
    log(name_level, [&](std::ostream& os) { os << label << ": " << name; });
    auto text = std::make_shared<std::string>(provider->get_data());
    // The bytes decide, never the file's time (which may be anything).
    if (sources.recorded) {
      const auto found = sources.recorded->find(name);
      if (found != sources.recorded->end() && found->second.same_bytes(state_of(*provider))) {
        log(wlog::kLevelTrace,
            [&](std::ostream& os) { os << "  -- Skipping unchanged source [" << name << "]"; });
        continue;
      }
    }
    // Under the name the define statements were collected by.
    ast::node::ResolveLocationResult resolved =
        resolve_source_variables(blackboard, *text, name);
    // A source that does not read is not kept; the others are still read,
    // so that each source's mistakes are reported in one compile.
    if (!resolved.ok) continue;
    // Nor is one whose references do not all resolve, but its other
    // mistakes are reported with theirs.
    if (!resolved.unresolved.empty()) {
      check_with_stand_ins(blackboard, *text, resolved, name);
      continue;
    }
    // The parse reads the substituted text; its diagnostics count columns
    // in the source as written.
    std::shared_ptr<std::string> written;
    std::shared_ptr<SubstitutedText> places;
    if (resolved.count > 0) {
      written = std::make_shared<std::string>(std::move(*text));
      *text = std::move(resolved.text);
      places =
          std::make_shared<SubstitutedText>(*written, *text, std::move(resolved.substitutions));
      log(wlog::kLevelTrace, [&](std::ostream& os) { os << "Resolved Data [" << *text << "]"; });
    }
    ParseResult parsed;
    try {
      parsed = parse_kavero_source(blackboard, *text, name, blackboard.options, places.get());
    } catch (const utf8::not_enough_room& e) {
      compiler_error(std::string("Invalid utf8 kav file, (parser) ") + e.what(), -1, 0,
                     std::string(), 0);
      continue;
    }
    if (!parsed.ok) continue;
    log(wlog::kLevelTrace, [&](std::ostream& os) { os << label << " ok: [" << name << "]"; });
    {
      const SourcePlaces source_places(blackboard, text.get(), places.get());
      builder->open(name);
      builder->collect(parsed.root);
      builder->close(name);
    }
    sources.roots.push_back(ASTRootDescrption{provider, std::move(text), std::move(parsed.root),
                                              false, std::move(written), std::move(places)});
  }
}

namespace {

// The inputs of the pool by the names `name_of` gives their canonical
// paths, in byte order; inputs of one name keep their order.
template <typename NameOf>
InputPool in_name_order(const InputPool& pool, NameOf&& name_of) {
  std::vector<std::pair<std::string, InputPool::Input>> named;
  for (const InputPool::Input& provider : pool) {
    named.emplace_back(name_of(canonical_name(*provider)), provider);
  }
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  InputPool ordered;
  for (const auto& entry : named) ordered.add(entry.second);
  return ordered;
}

}  // namespace

InputPool in_rule_order(const InputPool& pool, const SourceKeys& keys) {
  return in_name_order(pool, [&](const std::string& path) { return keys.key(path); });
}

InputPool in_path_order(const InputPool& pool) {
  return in_name_order(pool, [](const std::string& path) { return path; });
}

void check_sources(Blackboard& blackboard, const InputPool& pool) {
  BlackboardBinding binding(&blackboard);
  for (const InputPool::Input& provider : pool) {
    const std::string text = provider->get_data();
    blackboard.set_source_filename(canonical_name(*provider));
    if (!string::unicode::is_utf8(text)) {
      const auto [line, column] = first_invalid_utf8(blackboard, text);
      compiler_error("Invalid utf8 character in kav file, ", line, column, std::string(), 0);
      return;
    }
  }
}

std::string canonical_name(const IInputProvider& provider) {
  if (const auto* snapshot = dynamic_cast<const SourceSnapshot*>(&provider)) {
    return snapshot->canonical();
  }
  return source_name(provider.get_id());
}

void collect_variables(Blackboard& blackboard, const InputPool& pool,
                       ast::node::VariableMap& variables) {
  BlackboardBinding binding(&blackboard);
  // Each source's collection starts with an empty store: what the earlier
  // ones recorded is kept aside and put back, so that every source's
  // definitions are read and each mistake among them reported.
  results::ApiErrorInfo recorded = *blackboard.diagnostics;
  for (const InputPool::Input& provider : pool) {
    const std::string text = provider->get_data();
    // Filed under the name the parse files the source's other mistakes by.
    blackboard.set_source_filename(canonical_name(*provider));
    parse_define_data(blackboard, text, variables, canonical_name(*provider));
    for (auto& [file, list] : *blackboard.diagnostics) {
      std::vector<DiagnosticsInfo>& kept = recorded[file];
      kept.insert(kept.end(), list.begin(), list.end());
    }
  }
  *blackboard.diagnostics = std::move(recorded);
}

namespace {

// What an entry that is no regular file is, for the diagnostic.
std::string kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a folder, not a regular file";
    case fs::file_type::fifo: return "a FIFO, not a regular file";
    case fs::file_type::block:
    case fs::file_type::character: return "a device, not a regular file";
    case fs::file_type::socket: return "a socket, not a regular file";
    default: return "not a regular file";
  }
}

void list_into(const std::string& folder, const std::string& extension, bool recursive,
               std::vector<std::string>& found, std::vector<UnusableSource>* unusable) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const fs::path path = fs::path(folder) / entry.path().filename();
    const std::string text = path.string();
    const bool named_like_source =
        (extension.empty() || path.extension().string() == extension) && text.rfind("._", 0) != 0;
    std::error_code error;
    const fs::file_status status = entry.status(error);  // links followed
    if (!error && fs::is_regular_file(status)) {
      if (!named_like_source) continue;
      const std::string fault = source_name_fault(text);
      if (!fault.empty()) {
        if (unusable != nullptr) unusable->push_back({text, fault});
        continue;
      }
      found.push_back(text);
      continue;
    }
    if (!error && fs::is_directory(status) && recursive) {
      list_into(text, extension, recursive, found, unusable);
      continue;
    }
    if (!named_like_source || unusable == nullptr) continue;
    if (!error && fs::is_directory(status) && extension.empty()) continue;
    unusable->push_back({text, error ? error.message() : kind_of(status.type())});
  }
}

}  // namespace

std::string source_name_fault(const std::string& path) {
  // Source names go into the report and the twin's records, which are
  // JSON text: a name that is not UTF-8 cannot be written there. The twin
  // records a source under the name its links lead to.
  if (!string::unicode::is_utf8(path)) return "its name is not UTF-8";
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  if (!error && !string::unicode::is_utf8(target.string())) {
    return "it leads to a file whose name is not UTF-8 [" + shown_path(target.string()) + "]";
  }
  return std::string();
}

std::string shown_path(const std::string& path) {
  return string::unicode::is_utf8(path) ? path : excerpt(path, path.size());
}

std::vector<std::string> list_sources(const std::string& folder, const std::string& extension,
                                      bool recursive, std::vector<UnusableSource>* unusable) {
  std::vector<std::string> found;
  list_into(folder, extension, recursive, found, unusable);
  // The file system's order differs from one file system to another.
  std::sort(found.begin(), found.end());
  if (unusable != nullptr) {
    std::sort(unusable->begin(), unusable->end(),
              [](const UnusableSource& a, const UnusableSource& b) { return a.path < b.path; });
  }
  return found;
}

void add_sources_from_directory(const std::string& folder, const std::string& extension,
                                Blackboard& blackboard, bool recursive) {
  std::vector<UnusableSource> unusable;
  for (const std::string& path : list_sources(folder, extension, recursive, &unusable)) {
    blackboard.input_pool.add_file(path);
  }
  BlackboardBinding binding(&blackboard);
  for (const UnusableSource& entry : unusable) {
    // Named from the root, as every other source is, whatever folder the
    // domain was given relative to.
    std::error_code error;
    const fs::path absolute = fs::absolute(entry.path, error);
    const std::string path = error ? entry.path : absolute.lexically_normal().string();
    application_error("Cannot read kav file:[" + shown_path(path) + "]: " + entry.reason);
  }
}

void DomainParserChecker::open(const std::string&) {}
void DomainParserChecker::collect(const ast::node::Root&) {}
void DomainParserChecker::close(const std::string&) {}
void DomainParserChecker::finalize() {}

std::shared_ptr<DomainBuilderInterface> get_visitor_syntax(const Blackboard&) {
  return std::make_shared<DomainParserChecker>();
}

}  // namespace compiler
}  // namespace zel
