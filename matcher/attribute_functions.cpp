#include "matcher/attribute_functions.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/annotation.h"
#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "analysis/navigation.h"
#include "base/attribute_string.h"
#include "base/logging.h"
#include "domain/domain_facade.h"
#include "matcher/plugin_calls.h"
#include "matcher/rule_functions.h"
#include "matcher/runtime_context.h"
#include "matcher/token_encoder.h"

namespace zel {
namespace kavero {

namespace {

using nlohmann::json;

constexpr char kOpenDocumentUri[] = "::python::kavero.plugin::open_doc";
// The options handed to the plugins, in the order they are handed over.
constexpr const char* kDateOptions[] = {"document_date", "document_date_format",
                                        "date_order", "initial_date"};

void warn(const char* what, const json& value) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelWarning,
            [&](std::ostream& os) { os << "Domain:Warning: " << what << value.dump(); });
}

void log_error(const char* text, const ConceptAttributes* attributes) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
    os << text;
    if (attributes != nullptr) os << *attributes;
  });
}

// The analyzer the blackboard works for, else the one it was made for.
const Analyzer& analyzer_of(const Blackboard& blackboard) {
  return blackboard.analyzer ? *blackboard.analyzer
                             : *blackboard.analyzer_guard->analyzer;
}

// Gives rewritten tokens the ids of the blackboard's current domain again,
// and their sentence the ids with the token bit, as the document's encoding
// did before the rewrite.
class TokenReencoder {
 public:
  TokenReencoder(Blackboard& blackboard, SentenceInfo* sentence)
      : blackboard_(blackboard),
        sentence_(sentence != nullptr ? sentence->sentence : nullptr) {
    const std::shared_ptr<DomainFacade>& domain = blackboard.current_domain;
    if (domain && domain->token_encoder && domain->token_encoder->fst()) {
      encoder_.emplace(domain->token_encoder->search_arcs(),
                       *domain->token_encoder->symbols());
    }
  }

  void encode(Token& token) {
    if (!encoder_) return;
    Sentence* sentence = sentence_;
    if (sentence == nullptr) {
      SentenceInfo* info = get_sentence(blackboard_, token.begin);
      if (info != nullptr) sentence = info->sentence;
    }
    if (sentence != nullptr) encoder_->encode(token, *sentence);
  }

 private:
  Blackboard& blackboard_;
  Sentence* sentence_;
  std::optional<idstrm::TokenEncoder> encoder_;
};

// Writes one element of a kav::rewrite call's "_tokens" on the token (its
// literal, checked to be a text, its reading, its properties) and encodes
// it again.
void rewrite_token(Token& token, const json& element, TokenReencoder& reencoder) {
  if (auto literal = element.find("literal"); literal != element.end()) {
    token.literal = literal->get<std::string>();
  }
  if (auto morphology = element.find("morphology"); morphology != element.end()) {
    add_morphdata(token.readings, *morphology);
  }
  if (auto properties = element.find("properties"); properties != element.end()) {
    token.properties.clear();
    if (properties->is_array() || properties->is_object()) {
      for (const json& item : *properties) {
        token.properties.insert(item.get<std::string>(), NameLife::kHeld);
      }
    } else if (!properties->is_null()) {
      token.properties.insert(properties->get<std::string>(), NameLife::kHeld);
    }
  }
  token.encodings.clear();
  reencoder.encode(token);
}

// What the kav::rewrite calls of a document wrote on each token, in the
// order they ran, with the token as it stood before the first of them: a
// call whose match loses takes its writes back, and the token is what the
// calls that stand wrote on it, in their order.
class RewriteLog {
 public:
  uint64_t calls = 0;

  void record(const Token& token, uint64_t call, const json& element) {
    auto [found, fresh] = tokens_.try_emplace(&token);
    if (fresh) {
      found->second.literal = token.literal;
      found->second.readings = token.readings;
      found->second.properties = token.properties;
      found->second.encodings = token.encodings;
    }
    found->second.writes.push_back({call, element});
  }

  void take_back(Blackboard& blackboard, uint64_t call, const std::vector<Token*>& rewritten) {
    TokenReencoder reencoder(blackboard, nullptr);
    for (Token* token : rewritten) {
      auto found = tokens_.find(token);
      if (found == tokens_.end()) continue;  // Taken back already.
      Entry& entry = found->second;
      entry.writes.erase(std::remove_if(entry.writes.begin(), entry.writes.end(),
                                        [call](const Write& write) { return write.call == call; }),
                         entry.writes.end());
      token->literal = entry.literal;
      token->readings = entry.readings;
      token->properties = entry.properties;
      token->encodings = entry.encodings;
      // What the calls that stand wrote, written as they wrote it: it
      // did not fail then.
      try {
        for (const Write& write : entry.writes) rewrite_token(*token, write.element, reencoder);
      } catch (const std::exception&) {
      }
      if (entry.writes.empty()) tokens_.erase(found);
    }
  }

 private:
  struct Write {
    uint64_t call;
    json element;
  };
  struct Entry {
    CompactString literal;
    ReadingList readings;
    PropertySet properties;
    IdList encodings;
    std::vector<Write> writes;
  };
  std::map<const Token*, Entry> tokens_;
};

// The document's log of rewrites, made with its first call.
std::shared_ptr<RewriteLog> rewrite_log(Blackboard& blackboard) {
  std::shared_ptr<void>& held = blackboard.named_objects["kav::rewrite"];
  if (!held) held = std::make_shared<RewriteLog>();
  return std::static_pointer_cast<RewriteLog>(held);
}

// Passes what its filter passes, but never a function concept: the
// attributes of a function concept are its call's arguments, not data that
// a copying function may spread to other concepts.
class DataConceptFilter : public BaseFilter {
 public:
  explicit DataConceptFilter(std::shared_ptr<BaseFilter> filter) : filter_(std::move(filter)) {}

  bool check(const Annotation* annotation) const override {
    return !is_function_concept(annotation) && filter_->check(annotation);
  }
  bool operator()(const Annotation* annotation) const override {
    return !is_function_concept(annotation) && (*filter_)(annotation);
  }
  bool operator()(const std::string& text) const override { return (*filter_)(text); }

 private:
  static bool is_function_concept(const Annotation* annotation) {
    const Concept* c = annotation_cast<Concept>(annotation);
    return c != nullptr && is_function(c->uri);
  }

  std::shared_ptr<BaseFilter> filter_;
};

// A call's argument: from the arguments its context carries (a concept
// of two calls over the same words holds the pairs of both; a concept
// definition's action has no concept of its own), else from its concept.
const std::string& argument(const runtime::Context& context, const std::string& key) {
  if (context.arguments) return zel::get_attribute(*context.arguments, key);
  return context.concept_annotation->get_attribute(key);
}

}  // namespace

void inherit_attributes(const Concept* source, Concept* destination,
                        const std::string& keys, zel::kav::PatternCache* patterns,
                        const runtime::Context* call) {
  std::shared_ptr<BaseFilter> filter;
  if (!keys.empty()) {
    filter = get_filter(keys, patterns);
    if (!filter) return;
  }
  // Copied first: the destination may be the source, or share its store.
  std::vector<Attribute> pairs(source->attributes.own.begin(),
                              source->attributes.own.end());
  if (source->attributes.store) {
    pairs.insert(pairs.end(), source->attributes.store->begin(),
                 source->attributes.store->end());
  }
  IAddConcept* inserter =
      call != nullptr && call->blackboard != nullptr ? call->blackboard->collector.get() : nullptr;
  for (const Attribute& pair : pairs) {
    if (filter && !(*filter)(pair.first)) continue;
    const bool fresh = destination->add(pair, kStoreWhenShared) != 0;
    if (inserter != nullptr) {
      inserter->copied(call->concept_annotation, call->scope, destination, pair, fresh);
    }
  }
}

std::vector<Concept*> find_concepts(Concept* c, const std::string& uri) {
  std::vector<Concept*> found;
  // The run of annotations sharing c's offsets that ends at c.
  Annotation* start = c;
  for (Annotation* a = c->prev; a != nullptr; a = a->prev) {
    if (a->begin != c->begin || a->end != c->end) {
      start = a->next;
      break;
    }
  }
  for (Annotation* a = start; a != nullptr && a != c->end_annotation;
       a = a->next) {
    Concept* candidate = annotation_cast<Concept>(a);
    if (candidate != nullptr && !candidate->deleted() && candidate->uri == uri) {
      found.push_back(candidate);
    }
  }
  return found;
}

void add_morphdata(ReadingList& readings, const json& morphology) {
  if (!morphology.is_object()) warn("morphology is not an object:", morphology);
  const auto text_member = [](const json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string();
  };
  if (!text_member(morphology, "pos") || !text_member(morphology, "stem")) {
    warn("morphology does not have a pos and stem or are not string objects",
         morphology);
    return;
  }
  readings.clear();
  // The names come with the function's attribute, which a rule may make of
  // the document's text: the name table holds them while the document does.
  MorphData& reading = readings.emplace_back(
      morphology["pos"].get<std::string>(), morphology["stem"].get<std::string>(),
      1.0, NameLife::kHeld);
  if (!morphology.contains("components")) return;
  reading.components.clear();
  const json& components = morphology["components"];
  if (!components.is_array()) {
    warn("components is not an array:", components);
    return;
  }
  for (const json& component : components) {
    if (!component.is_object()) {
      warn("component is not an array:", component);
    } else if (text_member(component, "pos") && text_member(component, "stem")) {
      reading.components.emplace_back(component["pos"].get<std::string>(),
                                      component["stem"].get<std::string>(), 1.0,
                                      NameLife::kHeld);
    } else {
      warn("component does not have a pos and stem:", component);
    }
  }
}

void set_arguments(const runtime::Context& context) {
  Blackboard& blackboard = *context.blackboard;
  for (const char* key : kDateOptions) {
    if (blackboard.properties_sent.count(key) != 0 ||
        blackboard.document_properties.count(key) != 0 ||
        !blackboard.option_view->has(key)) {
      continue;
    }
    const std::string value = blackboard.option_view->get(key);
    blackboard.document_properties[key] = value;
    plugins::set_match_context(context);
    if (!blackboard.python_document_open) {
      plugins::trigger(blackboard, kOpenDocumentUri, {});
      blackboard.python_document_open = true;
    }
    plugins::set_document_property(blackboard, key, value);
    blackboard.properties_sent.insert(key);
  }
}

std::string PushAttHandler::operator()(const runtime::Context& context) const {
  Concept* function = context.concept_annotation;
  const std::string& to = argument(context, "to");
  const std::string& from_text = argument(context, "from");
  if (to.empty() || from_text.empty()) {
    log_error("kav::push_att function requires a 'from' and 'to' attribute !",
              &function->attributes);
    return std::string();
  }
  zel::kav::PatternCache* patterns = domain_patterns(*context.blackboard);
  const std::shared_ptr<BaseFilter> from = get_filter(from_text, patterns);
  if (!from) return std::string();
  const auto from_filter = std::make_shared<DataConceptFilter>(from);
  Concept* source = algin_to_top_sibling(from_filter, function);
  // The walk gives F back when no concept of its span passes: a "from" that
  // names nothing copies nothing.
  if (!(*from_filter)(source)) return std::string();
  const std::shared_ptr<BaseFilter> to_filter = get_filter(to, patterns);
  const std::string& keys = argument(context, "attributes");
  if (!to_filter) return std::string();
  if (context.scope == nullptr) {
    inherit_attributes(source, algin_to_top_sibling(to_filter, source), keys, patterns, &context);
    return std::string();
  }
  for (Annotation* a = context.scope;
       a != nullptr && a != context.scope->end_annotation; a = a->next) {
    if ((*to_filter)(a)) {
      inherit_attributes(source, static_cast<Concept*>(a), keys, patterns, &context);
    }
  }
  return std::string();
}

std::string InheritAttHandler::operator()(
    const runtime::Context& context) const {
  Concept* function = context.concept_annotation;
  const std::string& to = argument(context, "to");
  const std::string& from = argument(context, "from");
  if (to.empty() || from.empty()) {
    log_error("kav::inherit function requires a from and to attributes !",
              nullptr);
    return std::string();
  }
  // A function concept holds its call's arguments: never a source.
  if (is_function(from)) return std::string();
  const std::vector<Concept*> targets = find_concepts(function, to);
  if (targets.empty()) return std::string();
  const std::vector<Concept*> sources = find_concepts(function, from);
  if (sources.empty()) return std::string();
  inherit_attributes(sources.front(), targets.front(), argument(context, "attributes"),
                     domain_patterns(*context.blackboard), &context);
  return std::string();
}

std::string RewriteHandler::operator()(const runtime::Context& context) const {
  Concept* function = context.concept_annotation;
  const std::string text = function->get_attribute("_tokens");
  if (text.empty()) {
    function->flags.set(kDeleted);
    return std::string();
  }
  const json tokens = json::parse(text);
  Token* token = find_next_token(RawPtrIterator(function), 1);
  if (token == nullptr) return std::string();
  if (!tokens.is_array()) {
    warn("tokens is not an array:", tokens);
    return std::string();
  }
  Blackboard& blackboard = *context.blackboard;
  const std::shared_ptr<RewriteLog> log = rewrite_log(blackboard);
  const uint64_t call = ++log->calls;
  std::vector<Token*> rewritten;
  // Told to the inserter however the call ends, so that what it wrote goes
  // when the call or its match loses.
  const auto tell = [&] {
    if (rewritten.empty() || !blackboard.collector) return;
    Blackboard* board = &blackboard;
    blackboard.collector->did(function, context.scope, [board, log, call, rewritten] {
      log->take_back(*board, call, rewritten);
    });
  };
  TokenReencoder reencoder(blackboard, context.sentence);
  try {
    for (const json& element : tokens) {
      if (token == nullptr) break;
      if (!element.is_object()) {
        warn("token is not an object:", element);
        tell();
        return std::string();
      }
      if (auto literal = element.find("literal");
          literal != element.end() && !literal->is_string()) {
        warn("literal is not a string:", *literal);
        tell();
        return std::string();
      }
      log->record(*token, call, element);
      rewritten.push_back(token);
      rewrite_token(*token, element, reencoder);
      token = find_next_token(RawPtrIterator(token), 1);
    }
  } catch (...) {
    tell();
    throw;
  }
  tell();
  function->flags.set(kDeleted);
  return std::string();
}

std::string SetMetaDataHandler::operator()(
    const runtime::Context& context) const {
  Concept* function = context.concept_annotation;
  for (const Attribute& pair : function->attributes.own) {
    context.blackboard->set_metadata(pair.first, json(to_string(pair.second)));
  }
  function->flags.set(kDeleted);
  return std::string();
}

std::string SetDocumentDateAttHandler::operator()(
    const runtime::Context& context) const {
  Blackboard& blackboard = *context.blackboard;
  plugins::set_match_context(context);
  if (!blackboard.python_document_open) set_arguments(context);
  const std::string result = plugins::trigger(
      blackboard, analyzer_of(blackboard).set_document_date_function(), {});
  blackboard.set_metadata("document_date", json(result));
  return result;
}

std::string ResolveDateAttHandler::operator()(
    const runtime::Context& context) const {
  Blackboard& blackboard = *context.blackboard;
  if (!blackboard.python_document_open) set_arguments(context);
  plugins::set_match_context(context);
  return plugins::trigger(blackboard,
                          analyzer_of(blackboard).resolve_date_function(), {});
}

}  // namespace kavero
}  // namespace zel
