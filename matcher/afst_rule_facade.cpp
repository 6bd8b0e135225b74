#include "matcher/afst_rule_facade.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "core-afst/serialization.h"
#include "matcher/afst_matcher.h"
#include "matcher/rule_labels.h"

namespace zel {
namespace kavero {
namespace matcher {
namespace afst {

std::optional<std::vector<uint32_t>> parse_top_level_ids(const std::string& text) {
  // A fault anywhere leaves the rule without a list; the list only lets the
  // matcher skip positions, so nothing is lost but speed.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto tlb = json.find("tlb");
  if (tlb == json.end() || !tlb->is_array() || tlb->empty()) return std::nullopt;
  if (tlb->size() == 1 && (*tlb)[0].is_number_unsigned() && (*tlb)[0].get<uint64_t>() == ANYTK) {
    return std::nullopt;
  }
  std::vector<uint32_t> ids;
  for (const nlohmann::json& element : *tlb) {
    if (!element.is_number_unsigned()) return std::nullopt;
    const uint64_t value = element.get<uint64_t>();
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    ids.push_back(static_cast<uint32_t>(value));
  }
  return ids;
}

namespace {

// Whether every match of the network begins with a step of one of the
// kinds `first`: each arc the start state reaches over capture-begin markers
// alone (they consume nothing) is of one of them, and no state so reached
// is final.
bool first_steps_are(const ::zel::afst::AFst& network, std::initializer_list<unsigned> first) {
  const auto& fst = network.fst();
  const int start = fst.Start();
  if (start == fst::kNoStateId) return false;
  const std::vector<bool>& finals = network.final_states();
  std::vector<int> stack = {start};
  std::vector<bool> seen(static_cast<size_t>(fst.NumStates()), false);
  seen[static_cast<size_t>(start)] = true;
  while (!stack.empty()) {
    const int state = stack.back();
    stack.pop_back();
    if (finals[static_cast<size_t>(state)]) return false;
    for (fst::ArcIterator<::zel::afst::AFst::Transducer> arcs(fst, state); !arcs.Done();
         arcs.Next()) {
      const unsigned label = static_cast<unsigned>(arcs.Value().ilabel);
      const unsigned kind = label_kind(label);
      if (std::find(first.begin(), first.end(), kind) != first.end()) continue;
      if (kind != CAPBEG) return false;
      const int next = arcs.Value().nextstate;
      if (!seen[static_cast<size_t>(next)]) {
        seen[static_cast<size_t>(next)] = true;
        stack.push_back(next);
      }
    }
  }
  return true;
}

}  // namespace

RuleFacade::RuleFacade(const ::zel::afst::serialization::RecordReader& records,
                       const std::string& name, const AttributeList& attributes)
    : RuleBaseFacade(1, records, name, attributes),
      network_(make_rule_network(records, name, records.get_fsm(name))),
      plain_(network_->plain()),
      top_level_ids_(parse_top_level_ids(bitset_attributes())),
      conditions_(*network_, name),
      markers_(network_->input_symbols().size()),
      starts_with_concept_(first_steps_are(*network_, {CNCPT, CNCPT_BEG})),
      // A token step (a word, any word or a gap's word) fails at once where
      // the matcher stands at a concept.
      starts_with_token_(first_steps_are(*network_, {TK, ANYTK})) {
  if (top_level_ids_) {
    top_level_bits_ = 0;
    for (uint32_t id : *top_level_ids_) top_level_bits_ |= id;
  }
}

RuleFacade::~RuleFacade() = default;

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() { return make_matcher(*this); }

}  // namespace afst
}  // namespace matcher
}  // namespace kavero
}  // namespace zel
