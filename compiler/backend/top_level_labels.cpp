#include "compiler/backend/top_level_labels.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "compiler/backend/any_token.h"
#include "compiler/backend/bitset_transducer.h"
#include "compiler/backend/result_store.h"
#include "compiler/backend/rule_translation.h"
#include "compiler/parser/syntax_tree_visitor.h"
#include "core-afst/visitor.h"

namespace zel {
namespace compiler {
namespace top_arcs {

namespace {

constexpr char kEpsilon[] = "eps";

class PushRuleTopLevelFST : public ast::Visitor<PushRuleTopLevelFST, true> {
 public:
  using ast::Visitor<PushRuleTopLevelFST, true>::operator();

  explicit PushRuleTopLevelFST(std::shared_ptr<afst::Builder> builder)
      : builder_(std::move(builder)) {}

  void operator()(const ast::node::RuleToken& token) {
    const std::uint32_t label =
        detail::is_any_token(token) ? detail::kAnyTokenLabel : (detail::kTokenLabel | token.id);
    if (!detail::can_optimize_closure(token.closure)) {
      push(label);
      return;
    }
    // An optional token is an optional step, as an optional group is: a
    // match may start on it or on what follows it.
    builder_->open_group();
    push(label);
    builder_->close_group("?");
  }

  void operator()(const ast::node::RuleConcept& rule_concept) {
    push(detail::kConceptLabel | rule_concept.id);
    visit_all(rule_concept.nodes);
  }

  void operator()(const ast::node::RuleGroup& group) {
    if (group.negated) {
      push(detail::kNegationLabel);
      return;
    }
    builder_->open_group();
    visit_all(group.nodes);
    builder_->close_group(detail::can_optimize_closure(group.closure) ? "?" : "");
  }

  void operator()(const ast::node::RuleOperator& op) {
    detail::push_group_separator(*builder_, op);
  }

 private:
  void push(std::uint32_t label) { builder_->pushArc(detail::make_string_id(label), kEpsilon); }

  std::shared_ptr<afst::Builder> builder_;
};

bool holds(const std::vector<unsigned>& labels, unsigned label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

// Those of the arcs with a label that leave a state the start reaches by
// empty arcs alone, for a state from which a final state is reached.
std::vector<fst::StdArc::Label> first_labels(const fst::StdVectorFst& network,
                                             bool* may_be_empty) {
  using StateId = fst::StdArc::StateId;
  *may_be_empty = false;
  std::vector<fst::StdArc::Label> labels;
  const StateId start = network.Start();
  if (start == fst::kNoStateId) return labels;
  const auto states = static_cast<std::size_t>(network.NumStates());
  // The states from which a final state is reached, by a walk back from
  // the final states.
  std::vector<std::vector<StateId>> arriving(states);
  std::vector<StateId> open;
  std::vector<bool> reaches_final(states, false);
  for (StateId s = 0; s < static_cast<StateId>(states); ++s) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, s); !arcs.Done(); arcs.Next()) {
      arriving[static_cast<std::size_t>(arcs.Value().nextstate)].push_back(s);
    }
    if (network.Final(s) != fst::StdArc::Weight::Zero()) {
      reaches_final[static_cast<std::size_t>(s)] = true;
      open.push_back(s);
    }
  }
  while (!open.empty()) {
    const StateId s = open.back();
    open.pop_back();
    for (const StateId before : arriving[static_cast<std::size_t>(s)]) {
      if (reaches_final[static_cast<std::size_t>(before)]) continue;
      reaches_final[static_cast<std::size_t>(before)] = true;
      open.push_back(before);
    }
  }
  // The states the start reaches by empty arcs, and the labels leaving them.
  std::vector<bool> reached(states, false);
  reached[static_cast<std::size_t>(start)] = true;
  open.push_back(start);
  while (!open.empty()) {
    const StateId s = open.back();
    open.pop_back();
    if (network.Final(s) != fst::StdArc::Weight::Zero()) *may_be_empty = true;
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, s); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      const auto next = static_cast<std::size_t>(arc.nextstate);
      if (!reaches_final[next]) continue;
      if (arc.ilabel == 0 && arc.olabel == 0) {
        if (!reached[next]) {
          reached[next] = true;
          open.push_back(arc.nextstate);
        }
      } else {
        labels.push_back(arc.ilabel);
      }
    }
  }
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

void collect_toplevel_arcs(std::shared_ptr<afst::Builder> builder, std::vector<unsigned>& labels) {
  bool may_be_empty = false;
  const fst::SymbolTable* symbols = builder->lower_table().get();
  for (const fst::StdArc::Label label :
       first_labels(*builder->current_item()->network, &may_be_empty)) {
    const std::string text = symbols == nullptr ? std::string() : symbols->Find(label);
    // The separators of unordered groups are raw labels without a text
    // (the builder pushes them by number); every other label is its text.
    labels.push_back(text.empty() ? static_cast<unsigned>(label)
                                  : static_cast<unsigned>(std::stoul(text, nullptr, 16)));
  }
  // A rule that may match without any element (all optional) has no first
  // element: every position may start it, which the empty list says.
  if (may_be_empty || holds(labels, detail::kNegationLabel)) {
    labels.clear();
  } else if (holds(labels, detail::kAnyTokenLabel) || holds(labels, detail::kGapWordLabel) ||
             std::any_of(labels.begin(), labels.end(), [](unsigned label) {
               // The nearest gap of "%%" carries its group's number.
               return (label & 0xff000000u) == detail::kShortMatchLabel;
             })) {
    // A match that may begin with a gap (the separator of an unordered
    // group whose first member is absent) may begin anywhere.
    labels.assign(1, detail::kAnyTokenLabel);
  }
}

}  // namespace top_arcs

std::vector<unsigned> toplevel_arcs_fst(ResultStore& store, const ast::node::Rule& rule) {
  auto builder = std::make_shared<afst::Builder>();
  builder->share_work(&store.rule_work);
  builder->open_rule();
  top_arcs::PushRuleTopLevelFST visitor(builder);
  for (const auto& node : rule.capture.nodes) visitor.visit(node);
  builder->close_rule();
  std::vector<unsigned> labels;
  top_arcs::collect_toplevel_arcs(builder, labels);
  return labels;
}

}  // namespace compiler
}  // namespace zel
