/*
 * Replaces format values in a concept's attributes with the text a plugin function returns for the
 * current match. The list versions visit the entries in order, resolve each pending format through
 * resolve_attribute, drop those that yield nothing, and then record the result as the call's
 * arguments if the context names a rule function.
 */
#include "analysis/formatted_attributes.h"

#include <algorithm>
#include <vector>

#include "analysis/blackboard.h"
#include "compiler/parser/fstring.h"
#include "domain/concept_records.h"
#include "matcher/plugin_api.h"
#include "matcher/plugin_calls.h"
#include "matcher/rule_functions.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {

std::string resolve_attribute(Blackboard& blackboard, const std::string& format,
                              runtime::Context& context) {
  if (zel::compiler::check_fstring_pattern(format) <= 0) return std::string();
  // The match context must be set before the trigger, since the plugin function reads the match
  // through it.
  plugins::set_match_context(context);
  // The context's blackboard receives the call when it has one, but the function name still comes
  // from the blackboard passed in.
  Blackboard& target =
      context.blackboard != nullptr ? *context.blackboard : blackboard;
  const std::string& function =
      blackboard.analyzer_guard->analyzer->resolve_formated_attribute_function();
  const std::vector<plugins::DataObject> arguments{
      plugins::DataObject{1, format.c_str()}};
  return plugins::trigger(target, function, arguments);
}

namespace {

// A format that resolve_attributes resolves.
bool unresolved(const Attribute& entry) {
  // The pointer form of any_cast gives null for a value of another type instead of throwing.
  const auto* value = boost::any_cast<AttributeFormatValue>(&entry.second);
  return value != nullptr && value->resolved.empty();
}

// Two calls of one function over the same words are one concept that holds
// the pairs of both: the call keeps its own.
void keep_call_arguments(const Attributes& list, runtime::Context& context) {
  if (is_function(context.name)) context.arguments = convert_attributes(list);
}

}  // namespace

void resolve_attributes(Blackboard& blackboard, Attributes& list,
                        runtime::Context& context) {
  bool failed = false;
  for (Attribute& entry : list) {
    auto* value = boost::any_cast<AttributeFormatValue>(&entry.second);
    if (value == nullptr || !value->resolved.empty()) continue;
    if (blackboard.allow_plugins()) {
      // If this call throws, entries resolved so far keep their text, and a later run skips them.
      value->resolved = resolve_attribute(blackboard, value->format, context);
      if (!value->resolved.empty()) continue;
    }
    // Failed entries are only marked here, because erasing inside the range loop would disturb its
    // iteration. The assignment also destroys what value points to.
    entry.second = AttributeFormatInvalidValue();
    failed = true;
  }
  if (failed) {
    for (auto entry = list.begin(); entry != list.end();) {
      if (entry->second.type() == typeid(AttributeFormatInvalidValue)) {
        entry = list.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  // This runs after the removal, so the kept arguments hold no failed format.
  keep_call_arguments(list, context);
}

const Attributes& resolve_attributes(Blackboard& blackboard, const Attributes& list,
                                     Attributes& scratch, runtime::Context& context) {
  if (std::none_of(list.begin(), list.end(), unresolved)) {
    keep_call_arguments(list, context);
    return list;
  }
  // Only the copy is changed, so the shared list keeps its formats unresolved for the next match.
  // The returned reference is then to scratch, which must outlive its use.
  scratch = list;
  resolve_attributes(blackboard, scratch, context);
  return scratch;
}

}  // namespace kavero
}  // namespace zel
