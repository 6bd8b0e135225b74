#include "matcher/rule_functions.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/annotation.h"
#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "analysis/filter.h"
#include "base/exception.h"
#include "base/logging.h"
#include "domain/domain_facade.h"
#include "matcher/anaphora.h"
#include "matcher/attribute_functions.h"
#include "matcher/conjecture.h"
#include "matcher/memento_store.h"
#include "matcher/plugin_calls.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {

namespace {

using Handler = boost::function<std::string(const runtime::Context&)>;

struct Row {
  execution_time when;
  Handler handler;
  // The call reaches a plugin that keeps what it is handed: it is held
  // where it would be made, until the match is known to stand (holding).
  bool held = false;
};

const std::map<std::string, Row>& function_table() {
  static const auto* table = [] {
    auto* rows = new std::map<std::string, Row>;
    (*rows)["kav::anaphora"] = {delayed, anaphora::Handler()};
    (*rows)["kav::filter"] = {immediate, FilterHandler()};
    (*rows)["kav::delete"] = {immediate, FilterHandler()};
    (*rows)["kav::rewrite"] = {immediate, RewriteHandler()};
    (*rows)["kav::push_att"] = {delayed, PushAttHandler()};
    (*rows)["kav::inherit"] = {delayed, InheritAttHandler()};
    (*rows)["kav::set_document_date"] = {immediate, SetDocumentDateAttHandler(), true};
    (*rows)["kav::resolve_date"] = {delayed, ResolveDateAttHandler(), true};
    (*rows)["kav::set_memento"] = {immediate, SetMementoHandler()};
    (*rows)["kav::has_memento"] = {immediate, HasMementoHandler()};
    (*rows)["kav::set_metadata"] = {delayed, SetMetaDataHandler()};
    return rows;
  }();
  return *table;
}

// Asked of every concept a rule inserts (is_function): a view's compare,
// with no length to count and no substring bounds to check.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A built-in function whose arguments do not read (the compiler checks
// them, but a domain may be older, or a value made at run time) fails this
// call only: the error names the function, its place and, with rule
// information on, its rule, and the document goes on.
Handler guarded(const std::string& name, const Handler& handler) {
  return [name, handler](const runtime::Context& context) -> std::string {
    try {
      return handler(context);
    } catch (const std::exception& e) {
      const Concept* function = context.concept_annotation;
      wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
        os << "The rule function " << name;
        if (function != nullptr) {
          os << " at bytes " << function->begin << "-" << function->end;
          const std::string& rule = function->get_attribute("_rule");
          if (!rule.empty()) os << " of rule " << rule;
        }
        os << " failed and was skipped: " << e.what();
      });
      return std::string();
    }
  };
}

// A held function: where its call would be made, it goes to the end of the
// document's held list instead, with a flag that the inserter sets when
// the call or its match loses (IAddConcept::did), as it undoes what a call
// of a losing match did; apply_held_functions makes the call unless the
// flag is set. So a plugin that keeps what it is handed never hears of a
// match that loses, and hears of those that stand in the order they would
// have called it.
Handler holding(const Handler& handler) {
  return [handler](const runtime::Context& context) -> std::string {
    if (context.blackboard == nullptr) return handler(context);
    Blackboard& blackboard = *context.blackboard;
    const auto lost = std::make_shared<bool>(false);
    if (blackboard.collector) {
      blackboard.collector->did(context.concept_annotation, context.scope,
                                [lost] { *lost = true; });
    }
    blackboard.held_functions.emplace_back(
        [handler, lost](const runtime::Context& call) {
          return *lost ? std::string() : handler(call);
        },
        context);
    return std::string();
  };
}

// Whether the call's concept or its match's concept was marked deleted
// while the call waited: its match lost, and leaves nothing.
bool call_lost(const runtime::Context& call) {
  return (call.concept_annotation != nullptr && call.concept_annotation->deleted()) ||
         (call.scope != nullptr && call.scope->deleted());
}

// Runs the calls in their order, but not one that lost (call_lost). When a
// handler raises, the error propagates; the calls that ran before it are
// done, while the failing one and those after it go back to the front of
// `queue`, in their order, ahead of what was queued meanwhile.
void run_calls(std::vector<DelayedFunction>& pending, std::vector<DelayedFunction>& queue) {
  size_t next = 0;
  try {
    for (; next < pending.size(); ++next) {
      if (!call_lost(pending[next].second)) pending[next].first(pending[next].second);
    }
  } catch (...) {
    queue.insert(queue.begin(),
                 std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(next)),
                 std::make_move_iterator(pending.end()));
    throw;
  }
}

// The inserter that keeps the account of what the call removes, with the
// call's concept and its match; no inserter without a document's one.
struct Caller {
  IAddConcept* inserter;
  const Concept* call;
  const Concept* match;
};

Caller caller_of(const runtime::Context* context) {
  if (context == nullptr || context->blackboard == nullptr) return {nullptr, nullptr, nullptr};
  return {context->blackboard->collector.get(), context->concept_annotation, context->scope};
}

// Marks the concept deleted and filtered, with its children, and tells the
// inserter of each concept it changed, with how it stood before: when the
// call or its match loses, they stand again. The call's own concept is
// spent: it is only marked deleted, and stays so; not filtered, so that
// another call over the same words, which is the same concept, still runs
// (and so removes what this one removed also where this one loses).
void remove_with_children(const Caller& caller, Concept* c) {
  struct Before {
    Concept* changed;
    bool deleted;
    bool filtered;
  };
  std::vector<Before> before;
  const std::function<void(Concept*)> note = [&before](Concept* changed) {
    for (const Before& seen : before) {
      if (seen.changed == changed) return;
    }
    before.push_back({changed, changed->flags.test(kDeleted), changed->flags.test(kFiltered)});
  };
  note(c);
  c->flags.set(kDeleted);
  if (c != caller.call) c->flags.set(kFiltered);
  mark_childeren_as_deleted(c, kDeleted, &note);
  mark_childeren_as_deleted(c, kFiltered, &note);
  if (caller.inserter == nullptr) return;
  for (const Before& seen : before) {
    if (seen.changed == caller.call) continue;
    caller.inserter->removed(caller.call, caller.match, seen.changed, seen.deleted, seen.filtered);
  }
}

// A concept the call would remove that stands removed already: the call
// removes it too, and what was removed with it, so that it stays removed
// while the call stands, whoever removed it first.
void remove_too(const Caller& caller, Concept* c) {
  if (caller.inserter == nullptr || c == caller.call) return;
  caller.inserter->removed(caller.call, caller.match, c, true, true);
  const Annotation* const closing = c->end_annotation;
  if (closing == nullptr || closing == c) return;
  for (Annotation* a = c->next; a != nullptr && a != closing; a = a->next) {
    Concept* inner = annotation_cast<Concept>(a);
    if (inner == nullptr || !inner->deleted() || !inner->flags.test(kFiltered)) continue;
    if (inner->uri == c->uri || has_parent(inner, c)) remove_too(caller, inner);
  }
}

}  // namespace

bool is_function(const std::string& name) {
  return starts_with(name, "kav::") || starts_with(name, "::");
}

void apply_function(Blackboard& blackboard, const runtime::Context& context) {
  const auto& table = function_table();
  auto row = table.find(context.name);
  if (row != table.end()) {
    Handler handler = guarded(row->first, row->second.handler);
    if (row->second.held) handler = holding(handler);
    if (row->second.when == delayed) {
      blackboard.delayed_functions.emplace_back(std::move(handler), context);
    } else {
      handler(context);
    }
  } else if (starts_with(context.name, "kav::filter")) {
    guarded(context.name, table.at("kav::filter").handler)(context);
  } else if (starts_with(context.name, "::")) {
    blackboard.delayed_functions.emplace_back(plugins::PluginHandler(),
                                              context);
  }
}

void apply_delayed_functions(Blackboard& blackboard) {
  std::vector<DelayedFunction> pending;
  pending.swap(blackboard.delayed_functions);
  std::stable_sort(pending.begin(), pending.end(),
            [](const DelayedFunction& a, const DelayedFunction& b) {
              return *a.second.concept_annotation < *b.second.concept_annotation;
            });
  run_calls(pending, blackboard.delayed_functions);
}

void apply_held_functions(Blackboard& blackboard) {
  std::vector<DelayedFunction> pending;
  pending.swap(blackboard.held_functions);
  run_calls(pending, blackboard.held_functions);
}

void keep_held_functions_past_removal(Blackboard& blackboard) {
  const auto leaves = [](const Concept* c) { return c != nullptr && c->flags.test(kToDelete); };
  const auto dropped = [&](DelayedFunction& entry) {
    runtime::Context& call = entry.second;
    // A call that lost is dropped as it would be when made; so is one whose
    // own concept goes.
    if (call_lost(call) || leaves(call.concept_annotation)) return true;
    // The match stood: its call is made without the concept that bounded
    // it, which the document no longer holds.
    if (leaves(call.scope)) call.scope = nullptr;
    return false;
  };
  std::vector<DelayedFunction>& held = blackboard.held_functions;
  held.erase(std::remove_if(held.begin(), held.end(), dropped), held.end());
}

bool operator<(const Concept& a, const Concept& b) {
  return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
}

std::string FilterHandler::operator()(const runtime::Context& context) const {
  Concept* function = context.concept_annotation;
  const std::string& target = function->get_attribute("concept");
  if (target.empty()) return std::string();
  zel::kav::PatternCache* patterns = domain_patterns(*context.blackboard);
  std::shared_ptr<BaseFilter> filter = get_filter(target, patterns);
  if (!filter) return std::string();
  Concept* top = algin_to_top_sibling(filter, function);
  RawPtrIterator last(top->end_annotation);
  if (count_valid_attributes(function->attributes) == 1) {
    delete_concept(filter, RawPtrIterator(top), last, &context);
    delete_conjecture(*context.blackboard, top, top->uri, function, context.scope);
    function->flags.set(kDeleted);
    remove_with_children(caller_of(&context), top);
  } else {
    function->flags.set(kDeleted);
    delete_concept_attributes(filter, RawPtrIterator(top), last,
                              function->attributes, patterns, &context);
  }
  return std::string();
}

bool EqualFilter::check(const Annotation* annotation) const {
  const Concept* c = annotation_cast<Concept>(annotation);
  return c != nullptr && c->uri == text_;
}

bool EqualFilter::operator()(const Annotation* annotation) const {
  const Concept* c = annotation_cast<Concept>(annotation);
  return c != nullptr && !c->deleted() && c->uri == text_;
}

bool EqualFilter::operator()(const std::string& text) const {
  return text == text_;
}

zel::kav::PatternCache* domain_patterns(const Blackboard& blackboard) {
  return blackboard.current_domain ? &blackboard.current_domain->patterns : nullptr;
}

std::shared_ptr<BaseFilter> get_filter(const std::string& text,
                                       zel::kav::PatternCache* patterns) {
  if (text.size() >= 2 && text.front() == '/' && text.back() == '/') {
    const std::string pattern = text.substr(1, text.size() - 2);
    try {
      return std::make_shared<RegexFilter>(pattern, patterns);
    } catch (const std::exception& e) {
      // A refusal told where the domain loaded is not told again.
      if (patterns != nullptr && patterns->reported(pattern)) return nullptr;
      wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
        os << "Could not parse regular expression. " << e.what() << ":" << text;
      });
      return nullptr;
    }
  }
  return std::make_shared<EqualFilter>(text);
}

Concept* algin_to_top_sibling(const std::shared_ptr<BaseFilter>& filter,
                              Concept* c) {
  if (c == nullptr) return c;
  const auto same_span = [c](Annotation* a) {
    return a != nullptr && a->kind == kConceptKind && a->begin == c->begin &&
           a->end == c->end;
  };
  for (Annotation* a = c; same_span(a); a = a->next) {
    if ((*filter)(a)) return static_cast<Concept*>(a);
  }
  for (Annotation* a = c; same_span(a); a = a->prev) {
    if ((*filter)(a)) return static_cast<Concept*>(a);
  }
  return c;
}

RawPtrIterator delete_concept(const std::shared_ptr<BaseFilter>& filter,
                              RawPtrIterator first, RawPtrIterator last,
                              const runtime::Context* call) {
  const Caller caller = caller_of(call);
  for (RawPtrIterator it = first; it != last; ++it) {
    Annotation* a = *it;
    if ((*filter)(a)) {
      remove_with_children(caller, static_cast<Concept*>(a));
    } else if (filter->check(a) && a->kind == kConceptKind) {
      Concept* c = static_cast<Concept*>(a);
      if (c->deleted() && c->flags.test(kFiltered)) remove_too(caller, c);
    }
  }
  return last;
}

void delete_concept_attributes(const std::shared_ptr<BaseFilter>& filter,
                               RawPtrIterator first, RawPtrIterator last,
                               const ConceptAttributes& pairs,
                               zel::kav::PatternCache* patterns,
                               const runtime::Context* call) {
  const Caller caller = caller_of(call);
  for (RawPtrIterator it = first; it != last; ++it) {
    Annotation* a = *it;
    if (!(*filter)(a)) continue;
    Concept* c = static_cast<Concept*>(a);
    for (const Attribute& pair : pairs.own) {
      if (is_call_setting(pair.first)) continue;
      const std::string& value = to_string(pair.second);
      const std::string& key = pair.first;
      try {
        if (caller.inserter != nullptr) {
          // Pairs other calls took that this one would take: it takes
          // them too.
          const std::function<bool(const std::string&)> selects = value_filter(value, patterns);
          caller.inserter->took_too(caller.call, caller.match, c, [&](const Attribute& taken) {
            return taken.first == key && selects(to_string(taken.second));
          });
        }
        if (!c->has_attribute(key)) continue;
        if (caller.inserter == nullptr) {
          c->remove_attribute(key, value, patterns);
          continue;
        }
        // Each list as it stood, so that what the call took is told to
        // the inserter with its place.
        for (Attributes* list : {&c->attributes.own, c->attributes.store.get()}) {
          if (list == nullptr) continue;
          const Attributes kept = *list;
          list->remove_attribute(key, value, patterns);
          if (list->size() == kept.size()) continue;
          auto now = list->begin();
          size_t index = 0;
          for (const Attribute& was : kept) {
            if (now != list->end() && now->first == was.first &&
                raw_string(now->second) == raw_string(was.second)) {
              ++now;
              ++index;
            } else {
              caller.inserter->took(caller.call, caller.match, c, list, was, index);
            }
          }
        }
      } catch (const std::exception& e) {
        if (patterns != nullptr && value.size() > 1 &&
            patterns->reported(std::string_view(value).substr(1, value.size() - 2))) {
          continue;
        }
        wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
          os << "Could not parse regular expression. " << e.what() << ":" << value;
        });
      }
    }
  }
}

bool is_call_setting(const std::string& key) {
  return key == "concept" || key == "match" || key == "_condition" || key == "_rule" ||
         key == "_domain";
}

size_t count_valid_attributes(const ConceptAttributes& attributes) {
  size_t all = 0;
  size_t counted = 0;
  const Attributes* const lists[] = {&attributes.own, attributes.store.get()};
  for (const Attributes* list : lists) {
    if (list == nullptr) continue;
    for (const Attribute& pair : *list) {
      ++all;
      if (pair.first == "concept" || !is_call_setting(pair.first)) ++counted;
    }
  }
  return counted == 0 && all != 0 ? 1 : counted;
}

}  // namespace kavero
}  // namespace zel
