// Built-in rule functions that copy attributes between concepts, rewrite
// tokens, write document metadata and call the plugins' date functions.
//
// Each handler gets the Context of its call (rule_functions.h binds them by
// name and says which run at once and which are queued). F below is the
// Context's concept, the function concept the rule produced; the
// function's arguments are F's attributes. "kav::push_att" and
// "kav::inherit" read theirs from the Context's arguments when it carries
// them (those the call gave F, as the insertion resolved them, or those of
// a concept definition's action), so that each of two calls over the same
// words, which make one F with the pairs of both, acts with its own.
//
//   "kav::push_att"   copies F's "from" concept's attributes (the live one
//                     sharing F's span; nothing when there is none) into the
//                     "to" concepts: into every live one inside the scope
//                     concept's range, or, without a scope, into the one
//                     sharing the source's span. "to" and "from" may be
//                     patterns between slashes; "attributes" filters the
//                     keys copied.
//   "kav::inherit"    copies from the first "from" concept to the first "to"
//                     concept of F's span (names compared exactly).
//   Neither takes a function concept (F or another call at its span) as the
//   source: its attributes are its call's arguments.
//   "kav::rewrite"    rewrites the tokens after F from the JSON array of
//                     "_tokens" (literal, one reading, properties), one token
//                     per element, and gives each rewritten token the ids of
//                     the current domain's token encoder again, so that later
//                     rules match it by what it now is.
//   "kav::set_metadata"        appends each of F's own pairs to the
//                              document's metadata.
//   "kav::set_document_date"   hands the document-date options to the
//   "kav::resolve_date"        plugins once per document and triggers the
//                              analyzer's date functions.
//
// Problems with the "_tokens" text are logged as runtime warnings, each as
// "Domain:Warning: " + what + the compact JSON text at fault; a text that is
// no JSON raises the JSON library's parse error.

#ifndef KAVERO_MATCHER_ATTRIBUTE_FUNCTIONS_H_
#define KAVERO_MATCHER_ATTRIBUTE_FUNCTIONS_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/pattern_cache.h"
#include "language/reading_list.h"

namespace zel {
namespace kavero {

class Concept;

namespace runtime {
class Context;
}  // namespace runtime

struct PushAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

struct InheritAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

struct RewriteHandler {
  std::string operator()(const runtime::Context& context) const;
};

struct SetMetaDataHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Returns the plugin's document date.
struct SetDocumentDateAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Returns the plugin's answer.
struct ResolveDateAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Adds the source's pairs (own list, then shared store) to the destination
// (a pair it has already is not added twice): all of them when `keys` is
// empty, else those whose key passes get_filter(keys, patterns); none when
// that pattern does not compile. With a call's context, each copied pair
// is reported to the document's inserter as the call's copy
// (IAddConcept::copied), so that a match that loses takes it back.
void inherit_attributes(const Concept* source, Concept* destination,
                        const std::string& keys, zel::kav::PatternCache* patterns,
                        const runtime::Context* call = nullptr);

// The live concepts named `uri` in c's span, in list order: from the first
// annotation of the run of annotations sharing c's offsets that ends at c,
// up to c's end annotation. Empty when c closes itself.
std::vector<Concept*> find_concepts(Concept* c, const std::string& uri);

// Replaces the readings by the one the "morphology" object describes
// ("pos", "stem", optional "components" of {"pos", "stem"}); a logged warning
// for each part that does not fit, and the readings stay
// as they are when "pos" or "stem" is missing.
void add_morphdata(ReadingList& readings,
                   const nlohmann::json& morphology);

// Hands the options "document_date", "document_date_format", "date_order"
// and "initial_date" that the document has to the plugins, each once per
// document, sending the open-document call before the first.
void set_arguments(const runtime::Context& context);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_ATTRIBUTE_FUNCTIONS_H_
