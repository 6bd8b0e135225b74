/*
 * Sets up and tears down the state of one document and binds it to an analyzer and a language. The
 * constructor pins its analyzer in a guard, through which settings and the engine stay reachable
 * after release_analyzer or a change of analyzer. set_analyzer and set_language both end in
 * set_languge_module, which makes the lookup chains, the tokenizer and the word-list expressions.
 * Destruction first cuts the plugins' links to the document and then lets them drop their state.
 */
#include "analysis/blackboard.h"

#include <exception>
#include <sstream>

#include "analysis/concept_insertion.h"
#include "api/analyzer_handle.h"
#include "api/profiler.h"
#include "base/exception.h"
#include "base/file_url.h"
#include "base/logging.h"
#include "base/text_excerpt.h"
#include "compiler/driver/source_keys.h"
#include "domain/domain_facade.h"
#include "language/language_module.h"
#include "language/language_names.h"
#include "language/offset_table.h"
#include "language/tokenizer_facade.h"
#include "matcher/instance_store.h"
#include "matcher/plugin_calls.h"
#include "matcher/plugin_collection.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {

namespace {

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw Exception(message);
}

}  // namespace

std::shared_ptr<Analyzer> get_analyzer(api::Analyzer* analyzer_handle) {
  if (analyzer_handle == nullptr || !analyzer_handle->analyzer) {
    fail("Analyzer has not been initialized.");
  }
  // Joins the existing owners' reference count; a second shared_ptr made from the plain pointer
  // would delete the analyzer twice.
  return analyzer_handle->analyzer->shared_from_this();
}

// Members are initialized in the order the class declares them, whatever the order here. The
// analyzer, its guard and the options have to be declared before option_view and flags, which
// receive *this while the later members are still unbuilt.
Blackboard::Blackboard(api::Analyzer* analyzer_handle,
                       std::shared_ptr<IOptions> document_options,
                       const char* /*text*/, uint64_t /*length*/)
    : analyzer(get_analyzer(analyzer_handle)),
      analyzer_guard(std::make_shared<AnalyzerGuard>(analyzer)),
      options(document_options ? std::move(document_options)
                               : std::make_shared<Options>()),
      option_view(std::make_shared<OptionAnywhere>(*this)),
      dbg(analyzer.get()),
      flags(*this),
      annotations(std::make_shared<AnnotationCollection>()),
      lookup_cache(std::make_shared<LookupCache>()) {
  short_term_store = instances::short_term::create_store(*this);
  if (analyzer->engine()) plugins = analyzer->engine()->get_plugins_ptr();
  wlog::log(wlog::kRuntimeId, wlog::kLevelTrace, [&](std::ostream& os) {
    os << "[Blackboard] Options" << options->str();
  });
  // Has to precede create_collector, which picks the profiling inserter when the document has a
  // profiler.
  if (option_view->get_bool("profiler", false)) {
    profiler = std::make_shared<profiler::Profiler>();
  }
  collector = create_collector(*this);
  // Neither option set decides: the language configuration does.
  if (!option_view->has("detect_headers")) {
    const std::shared_ptr<LanguageModule>& module = analyzer->language_module();
    if (module && module->module_data) {
      flags.detect_headers = module->module_data->detect_headers;
    }
  }
}

Blackboard::~Blackboard() {
  // No plugin may be handed pointers into this document any more.
  lifetime_.reset();
  plugins::forget_match_context(*this);
  // Plugins drop their state while every member is still alive. A failure
  // cannot leave a destructor; it is logged.
  try {
    plugins::release_document(*this);
  } catch (const std::exception& e) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "[PLUGIN]:" << "release_document failed: " << e.what();
    });
  } catch (...) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "[PLUGIN]:" << "release_document failed";
    });
  }
}

bool Blackboard::allow_plugins() const {
  return analyzer_guard->analyzer->allow_plugins();
}

std::string Blackboard::id() const {
  const std::string id_option = option_view->get("id");
  if (!id_option.empty()) return id_option;
  uint64_t hash = 5381;
  for (const char c : text) {
    if (c == '\0') break;
    // The text "a" gives 5381 * 33 + 97 = 177670. Without the cast, a byte such as 0xc3 would add
    // -61 instead of 195 where char is signed, and the id would depend on the platform.
    hash = hash * 33 + static_cast<unsigned char>(c);
  }
  return std::to_string(hash);
}

uint32_t Blackboard::get_byte_offset(const uint32_t& offset) const {
  if (!offset_table) fail("unkown unicode offset mapping");
  return from_unicode_2_utf8_offset(offset_table.get(), offset);
}

void Blackboard::set_language(const std::string& name) {
  // A document that names no language keeps the current one.
  if (name.empty() || name == language) return;
  EngineInterface* engine = engine_.get();
  // engine_ is null until set_analyzer has run, and again after it was given no analyzer; the
  // analyzer in the guard is the fallback.
  if (engine == nullptr) engine = analyzer_guard->analyzer->engine().get();
  if (engine == nullptr) {
    fail("Cannot load the language '" + excerpt(name) +
         "' of the document: its analyzer has no engine.");
  }
  // The name comes with the document: resolved as a language name among
  // the engine's folders and the analyzer's own project folder, never as a
  // path. Nothing changes until the engine has the language.
  const Analyzer* owner = analyzer ? analyzer.get() : analyzer_guard->analyzer.get();
  const std::string project_path =
      owner != nullptr && owner->options() ? owner->options()->get("project_path") : "";
  std::shared_ptr<LanguageModule> module =
      engine->get_document_language_module(name, project_path);
  // Taken before binding, because set_languge_module replaces language_module in its first step.
  // It may be null, and the rollback then unbinds.
  std::shared_ptr<LanguageModule> previous = language_module;
  try {
    set_languge_module(module);
  } catch (...) {
    // The language's tokenizer or lookups cannot be made: the blackboard
    // keeps the language it had.
    set_languge_module(previous);
    throw;
  }
  options->add("language", name);
  language = name;
  genitive = language::get_genitive_form(language);
}

void Blackboard::set_languge_module(std::shared_ptr<LanguageModule> module) {
  language_module = std::move(module);
  if (!language_module) {
    tokenizer.reset();
    abbreviations = Regex();
    apostrophes = Regex();
    measures = Regex();
    return;
  }
  // When set_language calls, an earlier name is still in place and stays until the binding has
  // succeeded; the caller then replaces it.
  if (language.empty()) {
    language = language_module->language_name;
    genitive = language::get_genitive_form(language);
  }
  morph_data = std::make_shared<core::MorphData>();
  const std::shared_ptr<LanguageModuleData>& data = language_module->module_data;
  if (data) {
    morph_data->lookups =
        create_lookup_chain_from_descriptors(data->lookup_descriptors, this);
    named_lookups =
        create_named_lookup_from_descriptors(data->named_descriptors, this);
    // The analyzer's own option; a document cannot turn the guesser on or
    // off.
    const Analyzer* guesser_analyzer =
        analyzer ? analyzer.get() : analyzer_guard->analyzer.get();
    if (guesser_analyzer->options()->get_bool("guesser", true)) {
      morph_data->guessers =
          create_lookup_chain_from_descriptors(data->guesser_descriptors, this);
    }
    morph_data->postagger = data->postagger;
    morph_data->postagger_rules = data->postagger_rules;
  } else {
    named_lookups.clear();
  }
  // An error further up leaves the earlier tokenizer and expressions beside the new
  // language_module, so a caller that catches it must bind again, as set_language does.
  tokenizer = language_module->get_tokenizer();
  abbreviations = language_module->get_abbreviations();
  apostrophes = language_module->get_apostrophes();
  measures = language_module->get_measures();
}

void Blackboard::set_analyzer(std::shared_ptr<Analyzer> new_analyzer) {
  analyzer = std::move(new_analyzer);
  engine_ = analyzer ? analyzer->engine() : nullptr;
  set_languge_module(analyzer ? analyzer->language_module() : nullptr);
}

// The analyzer of construction lives on in the guard, and engine_ is kept. An analyzer set later
// may be destroyed here if nothing else owns it.
void Blackboard::release_analyzer() { analyzer.reset(); }

void Blackboard::set_current_domain(std::shared_ptr<DomainFacade> domain) {
  current_domain = std::move(domain);
  if (!flags.rule_info || !current_domain) return;
  const auto names = compiler::source_file_names(current_domain->get_sqlite_filename());
  if (names) file_names.insert(names->begin(), names->end());
}

std::string Blackboard::full_rule_name(const std::string& rule_id) const {
  if (flags.rule_info_short) return rule_id;
  const std::string::size_type colon = rule_id.find(':');
  auto file = file_names.find(rule_id.substr(0, colon));
  if (file == file_names.end()) return rule_id;
  // A file URL: an absolute path follows "file://" whole, so that its own
  // first slash makes the third ("file:///src/a.kav:3"); a relative name
  // follows "file:"; what a URL reads as syntax is percent-encoded.
  return file_url(file->second) +
         (colon == std::string::npos ? std::string() : rule_id.substr(colon));
}

bool Blackboard::can_run_lexicon(const std::string& name) const {
  // Asking also records the name, so a caller that gets true and then does not run the lexicon is
  // refused the next time.
  return lexicons_run.insert(name).second;
}

void Blackboard::set_metadata(const std::string& key,
                              const nlohmann::json& value) {
  if (!metadata) metadata = std::make_shared<nlohmann::json>(nullptr);
  if (metadata->is_object() && metadata->contains(key)) {
    (*metadata)[key].push_back(value);
    return;
  }
  // The value is wrapped as one element even when it is an array itself: 1 and then [2,3] under
  // one key give [1,[2,3]]. Assigning under a key turns the initial null into an object.
  nlohmann::json values = nlohmann::json::array();
  values.push_back(value);
  (*metadata)[key] = std::move(values);
}

SetAnalyzerGuard::SetAnalyzerGuard(std::shared_ptr<Analyzer> analyzer,
                                   Blackboard* blackboard)
    : analyzer(std::move(analyzer)), blackboard(blackboard) {
  // The parameter of the same name has been moved from, so the member must be read. The blackboard
  // is not owned and must not be null.
  blackboard->set_analyzer(this->analyzer);
}

}  // namespace kavero
}  // namespace zel
