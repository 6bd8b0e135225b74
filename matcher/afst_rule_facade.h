// A rule run by the transducer-walking matcher: any rule transducer.
//
// Besides the rule network it keeps the rule's top-level ids, the labels one
// of which the first step of every match carries, read from the bitset
// record's attribute text {"tlb":[...]}. With them the matcher skips start
// positions without walking the network; a rule without them may start
// anywhere.

#ifndef KAVERO_MATCHER_AFST_RULE_FACADE_H_
#define KAVERO_MATCHER_AFST_RULE_FACADE_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core-afst/afst.h"
#include "matcher/attribute_conditions.h"
#include "matcher/marker_attributes.h"
#include "matcher/rule_interface.h"
#include "matcher/rule_labels.h"

namespace zel {
namespace kavero {
namespace matcher {
namespace afst {

class RuleFacade : public RuleBaseFacade {
 public:
  // Reads both records of the rule and compiles its attribute conditions;
  // a missing or unreadable record, or a condition whose pattern does not
  // compile, raises zel::Exception naming it.
  RuleFacade(const ::zel::afst::serialization::RecordReader& records, const std::string& name,
             const AttributeList& attributes);
  ~RuleFacade() override;

  // A new afst matcher (afst_matcher.h) over the rule network.
  std::shared_ptr<MatcherInterface> get_matcher() override;

  bool has_top_level_id() const { return top_level_ids_.has_value(); }
  // Linear search (the lists are short; the matcher asks at every
  // position it tries); false without a list.
  bool contains_top_level_id(const unsigned& id) const {
    return top_level_ids_ &&
           std::find(top_level_ids_->begin(), top_level_ids_->end(), id) != top_level_ids_->end();
  }

  // Whether some top-level id may be a token's (id | TK) or a concept's
  // (id | CNCPT, id | CNCPT_BEG): false only with a list none of whose ids
  // has that kind's bit, so a position of that kind cannot begin a match.
  bool top_level_token_ids() const { return (top_level_bits_ & TK) != 0; }
  bool top_level_concept_ids() const { return (top_level_bits_ & CNCPT) != 0; }

  // Whether every match begins with a concept step (whole or inner
  // pattern), after capture-begin markers alone: tried at a token, the
  // rule fails at its first step.
  bool starts_with_concept() const { return starts_with_concept_; }

  // Whether every match begins with a token step (a word or any word),
  // after capture-begin markers alone: tried at a concept, the rule fails
  // at its first step.
  bool starts_at_tokens() const override { return starts_with_token_; }

  const std::shared_ptr<::zel::afst::AFst>& network() const { return network_; }
  const ::zel::afst::AFst* rule_network() const override { return network_.get(); }
  // A copy of network()->plain(): a matcher of the rule reads it here,
  // beside the rest of the rule it reads, instead of in the network.
  const ::zel::afst::PlainNetwork& plain() const { return plain_; }
  const std::optional<std::vector<uint32_t>>& top_level_ids() const { return top_level_ids_; }
  // The network's attribute conditions, compiled when the rule loads.
  const RuleConditions& conditions() const { return conditions_; }
  const MarkerAttributes* marker_attributes() const override { return &markers_; }

 private:
  std::shared_ptr<::zel::afst::AFst> network_;
  ::zel::afst::PlainNetwork plain_;
  std::optional<std::vector<uint32_t>> top_level_ids_;
  // The bits of all top-level ids together; every bit without a list.
  uint32_t top_level_bits_ = ~0u;
  RuleConditions conditions_;
  MarkerAttributes markers_;
  bool starts_with_concept_ = false;
  bool starts_with_token_ = false;
};

// The top-level ids of a bitset attribute text: none when the text is no
// JSON object with a member "tlb" holding an array of unsigned 32-bit
// numbers, when that array is empty, or when it holds the any-token label
// alone.
std::optional<std::vector<uint32_t>> parse_top_level_ids(const std::string& text);

}  // namespace afst
}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_AFST_RULE_FACADE_H_
