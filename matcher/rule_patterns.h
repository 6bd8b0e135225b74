// The patterns a rule's concept carries for the runtime to read.
//
// Besides its conditions, a compiled rule writes patterns of the rule
// language into the attributes of the concepts it makes, read while
// documents run: a "pos" value of any concept, the concept that
// kav::filter and kav::delete select and the values of their further
// arguments, the "from", "to" and "attributes" of kav::push_att, the
// "attributes" of kav::inherit, and the pattern of a conjecture's
// substitution "_replace". runtime_pattern() says which values those are,
// once, for the compiler (which refuses them in a source) and for the
// loader (which checks them in a compiled domain).
//
// A domain compiled by an earlier version may hold such a pattern that
// this version refuses. check_rule_patterns() finds them when the rule
// loads, as the rule's conditions are checked: each is logged once, naming
// the compiled rule record, the concept, the pattern and the reason, and
// what then happens until the domain is compiled again; its refusal is
// marked in the domain's pattern cache as reported, so that the places
// that read the pattern while documents run say nothing more of it. The
// domain loads; no document fails. check_definition_patterns() does the
// same for the calls an on statement maps a concept to (kept in the
// domain's concept definitions), naming the on statement's concept and
// call.

#ifndef KAVERO_MATCHER_RULE_PATTERNS_H_
#define KAVERO_MATCHER_RULE_PATTERNS_H_

#include <cstdint>
#include <map>
#include <string>

#include "analysis/attributes.h"
#include "base/pattern_cache.h"
#include "core-afst/afst.h"

namespace zel {
namespace kavero {
namespace matcher {

// A value that the runtime reads as a pattern.
struct RuntimePattern {
  // The pattern as the runtime compiles it.
  std::string pattern;
  // The pattern as written (a "pos" pattern keeps its blanks here).
  std::string written;
  // The place, as a refusal names it: "the value of pos", "the concept of
  // kav::filter", ...
  std::string place;
  // What the runtime does with the value when the pattern does not
  // compile: "this pos value passes no concept", "the call does nothing",
  // ...
  std::string effect;
};

// Whether the value `text` (as the runtime reads it: quotes removed) of
// the attribute `key` of a concept named `function` is read as a pattern,
// and which; false when it is no pattern there.
bool runtime_pattern(const std::string& function, const std::string& key, std::string text,
                     RuntimePattern& found);

// Checks every pattern that the concepts made by the rule network carry
// (the attribute texts of its markers, each read with the name of the
// capture that ends before it, through `concept_names`). A pattern that
// does not compile is logged once per rule and concept at error level and
// marked reported in `patterns`; the others are compiled into `patterns`.
void check_rule_patterns(const ::zel::afst::AFst& network, const std::string& record,
                         const std::map<uint32_t, std::string>& concept_names,
                         zel::kav::PatternCache& patterns);

// Checks the patterns of one call that the on statements of `concept_name`
// map it to: `call` is a rule function or a further concept, `arguments`
// its arguments as the runtime reads them. A pattern that does not compile
// is logged once at error level and marked reported in `patterns`, as
// above; a definition's kav::inherit, which is never run, is not read.
void check_definition_patterns(const std::string& concept_name, const std::string& call,
                               const Attributes& arguments, zel::kav::PatternCache& patterns);

}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_RULE_PATTERNS_H_
