#include "compiler/backend/id_numbering.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fst/connect.h>
#include <fst/minimize.h>
#include <fst/rmepsilon.h>

#include "base/exception.h"
#include "base/unicode.h"
#include "compiler/backend/any_token.h"
#include "compiler/backend/result_store.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/rule_printer.h"
#include "core-afst/formatted_string.h"
#include "language/pos_table.h"

namespace zel {
namespace compiler {

namespace {

using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleToken;

constexpr char kBuiltinPrefix[] = "kav::";

std::string marker(unsigned code) { return string::from_uint(code); }

// The key's id, registering it with the next id of the map when it is new;
// `added` tells which.
uint64_t register_key(Id2Info& map, const std::string& key, bool& added) {
  auto found = map.find(key);
  added = found == map.end();
  if (!added) return found->second.id;
  const uint64_t id = map.size() + 1;
  map.emplace(key, IdInfo{id});
  return id;
}

uint32_t id_of(const Id2Info& map, const std::string& key, const char* kind) {
  auto found = map.find(key);
  if (found == map.end()) {
    std::ostringstream message;
    message << "No " << kind << " id was given to '" << key << "'.";
    throw Exception(message);
  }
  return static_cast<uint32_t>(found->second.id);
}

void push(const std::shared_ptr<afst::Builder>& builder, const std::string& label) {
  builder->pushArc(label, "eps");
}

void push_pattern(const std::shared_ptr<afst::Builder>& builder, unsigned code,
                  const std::string& pattern) {
  push(builder, marker(code));
  std::shared_ptr<afst::Builder> target = builder;
  afst::add_formatted_string(target, pattern);
  push(builder, marker(0xEF07u));
}

// Registers every node of a rule body, parents before children.
class IDCollector : public ast::Visitor<IDCollector> {
 public:
  explicit IDCollector(ResultStore& store) : store_(store) {}
  using Visitor<IDCollector>::operator();
  void operator()(RuleCapture& capture) {
    store_.add_capture(capture);
    Visitor<IDCollector>::operator()(capture);
  }
  void operator()(RuleToken& token) { store_.add_token(token); }
  void operator()(RuleConcept& rule_concept) {
    store_.add_concept(rule_concept);
    Visitor<IDCollector>::operator()(rule_concept);
  }

 private:
  ResultStore& store_;
};

}  // namespace

namespace detail {
namespace aitt {

// Writes the registered ids into the nodes of a rule body.
class TokensVisitor : public ast::Visitor<TokensVisitor> {
 public:
  explicit TokensVisitor(const ResultStore& store) : store_(store) {}
  using Visitor<TokensVisitor>::operator();
  void operator()(RuleCapture& capture) {
    capture.id = store_.get_id(capture);
    Visitor<TokensVisitor>::operator()(capture);
  }
  void operator()(RuleToken& token) { token.id = store_.get_id(token); }
  void operator()(RuleConcept& rule_concept) {
    rule_concept.id = store_.get_id(rule_concept);
    Visitor<TokensVisitor>::operator()(rule_concept);
  }

 private:
  const ResultStore& store_;
};

}  // namespace aitt
}  // namespace detail

uint64_t ResultStore::add_token(const RuleToken& token) {
  bool added = false;
  const uint64_t id = register_key(token_ids, make_id(token), added);
  source_tokens.add(id);
  if (encoder_ids.count(id) == 0 && add_token_encoder_entry(token_encoder, id, token)) {
    encoder_ids.insert(id);
    encoder_entry_places.push_back({blackboard.source_filename(), token.place.line,
                                    token.place.column});
  }
  return id;
}

uint64_t ResultStore::add_concept(const RuleConcept& rule_concept) {
  bool added = false;
  return register_key(concept_ids, make_id(rule_concept), added);
}

uint64_t ResultStore::add_capture(const RuleCapture& capture) {
  bool added = false;
  register_key(capture_ids, make_id(capture), added);
  source_captures.add(make_id(capture));
  RuleConcept named;
  named.name = capture.assignment.uri();
  return add_concept(named);
}

uint64_t ResultStore::add_capture(const std::string& name) {
  if (name.compare(0, sizeof kBuiltinPrefix - 1, kBuiltinPrefix) == 0) {
    return std::numeric_limits<uint64_t>::max();
  }
  RuleCapture capture;
  capture.assignment.uri_ = name;
  return add_capture(capture);
}

uint32_t ResultStore::get_id(const RuleToken& token) const {
  return id_of(token_ids, make_id(token), "token");
}

uint32_t ResultStore::get_id(const RuleConcept& rule_concept) const {
  return id_of(concept_ids, make_id(rule_concept), "concept");
}

uint32_t ResultStore::get_id(const RuleCapture& capture) const {
  return id_of(concept_ids, make_id(capture), "concept");
}

void push_id(const std::shared_ptr<afst::Builder>& builder, uint64_t id) {
  push(builder, marker(0xEF00u) + std::to_string(id));
}

namespace {

// The rule of one token in the encoder, opened, optimised.
void add_token_encoder_rule(const std::shared_ptr<afst::Builder>& builder, uint64_t id,
                            const RuleToken& token) {
  if (token.length) {
    std::string label = marker(0xEF09u);
    label += string::from_uint(static_cast<uint16_t>(token.length->first));
    if (token.length->second) label += string::from_uint(static_cast<uint16_t>(*token.length->second));
    push(builder, label);
  }
  if (token.literal) push_pattern(builder, 0xEF01u, *token.literal);
  if (token.stem) push_pattern(builder, 0xEF02u, *token.stem);
  if (token.pos) {
    const uint32_t root = language::pos_table::get_root_pos_id(*token.pos);
    if (root != 0) {
      push(builder, marker(0xEF08u) + string::from_uint(root >> 16));
    } else {
      push_pattern(builder, 0xEF03u, *token.pos);
    }
  }
  for (const std::string& property : token.properties) push(builder, marker(0xEF04u) + property);
  if (token.head) push_pattern(builder, 0xEF06u, *token.head);
  for (const std::string& component : token.components) push_pattern(builder, 0xEF05u, component);
  push_id(builder, id);
  builder->close_rule();
  builder->build(true);
  // The encoder unites the entries as deterministic acceptors (see
  // optimised_union). Removing the empty arcs made this one
  // nondeterministic again where its text repeats a choice ("(a|b)*a(a|b)"
  // ...): its deterministic form is made here, within the budget of the
  // token's rule, so that a text whose form is exponential is refused at
  // its rule instead of taking the union minutes.
  builder->determinize();
}

}  // namespace

bool add_token_encoder_entry(const std::shared_ptr<afst::Builder>& builder, uint64_t id,
                             const RuleToken& token) {
  if (detail::is_any_token(token)) return false;
  builder->open_rule();
  try {
    add_token_encoder_rule(builder, id, token);
  } catch (...) {
    // A text the network budget refuses leaves nothing in the encoder.
    builder->drop_rule();
    throw;
  }
  return true;
}

void unite_token_encoder(const std::shared_ptr<afst::Builder>& builder) {
  const auto& roots = builder->roots();
  if (roots.empty() || roots.front()->children.size() < 2) return;
  // The union works on the group of the current item, which every entry
  // and the earlier encoder leave at the root level.
  builder->applyUnion(0);
}

namespace {

using Arc = fst::StdArc;
using Network = fst::StdVectorFst;

// As the builder's optimisation: weights closer than this are equal.
constexpr float kDelta = 1.0F / 1024.0F;

bool writes_nothing(const Network& network) {
  for (fst::StateIterator<Network> states(network); !states.Done(); states.Next()) {
    for (fst::ArcIterator<Network> arcs(network, states.Value()); !arcs.Done(); arcs.Next()) {
      if (arcs.Value().olabel != 0) return false;
    }
  }
  return true;
}

// The minimal deterministic acceptor of the input labels of the networks'
// paths, all united: the acceptor is what the transducer library optimises
// without string weights. The determinisation is charged to the meter and
// raises afst::NetworkTooLarge past it.
Network optimised_union(const std::vector<const Network*>& networks, afst::GrowthMeter& meter) {
  Network united;
  const int start = united.AddState();
  united.SetStart(start);
  for (const Network* network : networks) {
    if (network->Start() == fst::kNoStateId) continue;
    const int offset = united.NumStates();
    for (int state = 0; state < network->NumStates(); ++state) united.AddState();
    for (int state = 0; state < network->NumStates(); ++state) {
      united.SetFinal(state + offset, network->Final(state));
      for (fst::ArcIterator<Network> arcs(*network, state); !arcs.Done(); arcs.Next()) {
        const Arc& arc = arcs.Value();
        united.AddArc(state + offset, Arc(arc.ilabel, arc.ilabel, arc.weight, arc.nextstate + offset));
      }
    }
    united.AddArc(start, Arc(0, 0, Arc::Weight::One(), network->Start() + offset));
  }
  fst::RmEpsilon(&united, true, Arc::Weight::Zero(), fst::kNoStateId, kDelta);
  Network optimised;
  afst::determinize_within(united, &optimised, kDelta, 0, meter);
  fst::Minimize(&optimised, static_cast<Network*>(nullptr), kDelta);
  return optimised;
}

// Whether the network is what an optimised encoder is: deterministic,
// without input epsilons, unweighted, with one final state and no arc
// leaving it (every entry ends with its id).
bool is_optimised_encoder(const Network& network, int& final_state) {
  constexpr uint64_t kWanted = fst::kIDeterministic | fst::kNoIEpsilons | fst::kUnweighted;
  if (network.Start() == fst::kNoStateId || network.Properties(kWanted, true) != kWanted) {
    return false;
  }
  final_state = fst::kNoStateId;
  for (int state = 0; state < network.NumStates(); ++state) {
    if (network.Final(state) == Arc::Weight::Zero()) continue;
    if (final_state != fst::kNoStateId || network.NumArcs(state) != 0) return false;
    final_state = state;
  }
  return final_state != fst::kNoStateId;
}

std::vector<Arc> arcs_of(const Network* network, int state) {
  std::vector<Arc> arcs;
  if (network == nullptr || state == fst::kNoStateId) return arcs;
  arcs.reserve(network->NumArcs(state));
  for (fst::ArcIterator<Network> it(*network, state); !it.Done(); it.Next()) {
    arcs.push_back(it.Value());
  }
  std::sort(arcs.begin(), arcs.end(),
            [](const Arc& a, const Arc& b) { return a.ilabel < b.ilabel; });
  return arcs;
}

// The encoder of the paths of `stored` and of `added` (deterministic
// acceptors; either may be null), with output epsilon: its states numbered
// in the order a breadth-first walk from the start meets them, each
// state's arcs in the order of their input labels. A state of the result
// has the paths of a state of `stored`, of `added` or of both: a state of
// `stored` alone is copied as it is, and so the walk does work only on the
// added paths but for one copy of every state. With `stored` an optimised
// encoder (is_optimised_encoder; its one final state `stored_final`) and
// `added` minimal, the result is minimal: every entry ends with its
// token's id, and the added entries' ids are new, so no state on an added
// path has the paths of any other state, and the final state of `added`
// is the final state of `stored`. The numbering depends only on the
// network, so an encoder made from the earlier build's and the added
// entries is written as a whole build's encoder of the same entries is.
//
// The walk is the determinisation of the union of the two: its states may
// be as many as the products of theirs (cycles of coprime lengths), so
// its steps (a state made, an arc of either network read) are charged to
// the meter as determinize_within charges them, against the two networks'
// size, and past the allowance it stops with afst::NetworkTooLarge.
Network merged_encoder(const Network* stored, int stored_final, const Network* added,
                       afst::GrowthMeter& meter) {
  using Pair = std::pair<int, int>;  // a state of `stored`, of `added`; kNoStateId for none
  constexpr int kNone = fst::kNoStateId;
  std::vector<int> stored_ids(stored == nullptr ? 0 : static_cast<size_t>(stored->NumStates()), kNone);
  std::vector<int> added_ids(added == nullptr ? 0 : static_cast<size_t>(added->NumStates()), kNone);
  std::map<Pair, int> pair_ids;
  std::vector<Pair> states;  // the states of the result, in order
  const auto is_added_final = [&](int state) {
    return added->Final(state) != Arc::Weight::Zero() && added->NumArcs(state) == 0;
  };
  const auto id_of = [&](Pair pair) {
    if (pair.first == kNone && stored != nullptr && is_added_final(pair.second)) {
      pair = {stored_final, kNone};
    }
    int* id = nullptr;
    if (pair.second == kNone) {
      id = &stored_ids[static_cast<size_t>(pair.first)];
    } else if (pair.first == kNone) {
      id = &added_ids[static_cast<size_t>(pair.second)];
    } else {
      id = &pair_ids.emplace(pair, kNone).first->second;
    }
    if (*id == kNone) {
      *id = static_cast<int>(states.size());
      states.push_back(pair);
    }
    return *id;
  };

  const std::uint64_t input = (stored == nullptr ? 0 : afst::network_size(*stored)) +
                              (added == nullptr ? 0 : afst::network_size(*added));
  const std::uint64_t allowance = meter.allowance(input);
  std::uint64_t steps = 0;

  Network result;
  const int stored_start = stored == nullptr ? kNone : stored->Start();
  const int added_start = added == nullptr ? kNone : added->Start();
  if (stored_start == kNone && added_start == kNone) return result;
  id_of({stored_start, added_start});
  for (size_t next = 0; next < states.size(); ++next) {
    const auto [old, add] = states[next];
    const int state = result.AddState();
    const bool final = (old != kNone && stored->Final(old) != Arc::Weight::Zero()) ||
                       (add != kNone && added->Final(add) != Arc::Weight::Zero());
    if (final) result.SetFinal(state, Arc::Weight::One());
    const std::vector<Arc> olds = arcs_of(stored, old);
    const std::vector<Arc> adds = arcs_of(added, add);
    steps += 1 + olds.size() + adds.size();
    if (steps > allowance) throw afst::NetworkTooLarge("determinisation", meter.limit());
    auto o = olds.begin();
    auto a = adds.begin();
    while (o != olds.end() || a != adds.end()) {
      Pair target{kNone, kNone};
      int label = 0;
      if (a == adds.end() || (o != olds.end() && o->ilabel < a->ilabel)) {
        label = o->ilabel;
        target.first = (o++)->nextstate;
      } else if (o == olds.end() || a->ilabel < o->ilabel) {
        label = a->ilabel;
        target.second = (a++)->nextstate;
      } else {
        label = o->ilabel;
        target = {(o++)->nextstate, (a++)->nextstate};
      }
      result.AddArc(state, Arc(label, 0, Arc::Weight::One(), id_of(target)));
    }
  }
  result.SetStart(0);
  meter.charge(input, steps, "determinisation");
  return result;
}

// The encoder of the `members` (the networks of the root level from
// `first`) and of the stored encoder when `first` is 1, on one budget.
class EncoderUnion {
 public:
  EncoderUnion(const std::vector<const Network*>& networks, size_t first, int stored_final)
      : stored_(first == 1 ? networks.front() : nullptr),
        stored_final_(stored_final),
        members_(networks.begin() + static_cast<std::ptrdiff_t>(first), networks.end()),
        first_(first) {}

  // Of the first `count` members.
  Network of(size_t count) const {
    afst::GrowthMeter meter;
    // The stored encoder alone (its entries of tokens no source uses any
    // more left out): numbered as the walk numbers it.
    if (count == 0 && stored_ != nullptr) {
      return merged_encoder(stored_, stored_final_, nullptr, meter);
    }
    const auto end = members_.begin() + static_cast<std::ptrdiff_t>(count);
    const Network united = optimised_union(std::vector<const Network*>(members_.begin(), end), meter);
    return merged_encoder(stored_, stored_final_, &united, meter);
  }
  Network all() const { return of(members_.size()); }

  // The union of all passed the budget: the member whose addition takes the
  // union of those before it past the budget, found by halving. Each union
  // tried stops within the budget.
  EncoderTooLarge refused(const afst::NetworkTooLarge& refusal) const {
    // The union of `fit` members fits; that of `passed` does not.
    size_t fit = 0;
    size_t passed = members_.size();
    while (passed - fit > 1) {
      const size_t middle = fit + (passed - fit) / 2;
      try {
        of(middle);
        fit = middle;
      } catch (const afst::NetworkTooLarge&) {
        passed = middle;
      }
    }
    return EncoderTooLarge(refusal, first_ + passed - 1, passed - 1);
  }

 private:
  const Network* stored_;
  int stored_final_;
  std::vector<const Network*> members_;
  size_t first_;
};

// The acceptor of the paths of an encoder's network whose entry is of an
// id in `kept` (an entry's last label is its id, and leads to no other
// label), minimal; a network without a start state when no path is left.
Network kept_entries(const Network& network, const fst::SymbolTable& symbols,
                     const std::set<uint64_t>& kept) {
  std::map<int64_t, bool> dropped;  // by label
  const auto drops = [&](int64_t label) {
    const auto found = dropped.find(label);
    if (found != dropped.end()) return found->second;
    const std::optional<uint64_t> id = token_encoder_entry_id(symbols.Find(label));
    return dropped[label] = id && kept.count(*id) == 0;
  };
  Network acceptor;
  for (int state = 0; state < network.NumStates(); ++state) {
    acceptor.AddState();
    acceptor.SetFinal(state, network.Final(state));
  }
  acceptor.SetStart(network.Start());
  for (int state = 0; state < network.NumStates(); ++state) {
    for (fst::ArcIterator<Network> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const Arc& arc = arcs.Value();
      if (drops(arc.ilabel)) continue;
      acceptor.AddArc(state, Arc(arc.ilabel, arc.ilabel, arc.weight, arc.nextstate));
    }
  }
  fst::Connect(&acceptor);
  // An encoder of this compiler's is deterministic; one that is not is
  // united with the entries anew (write_token_encoder), which minimises it.
  if (acceptor.Start() != fst::kNoStateId &&
      acceptor.Properties(fst::kIDeterministic, true) == fst::kIDeterministic) {
    fst::Minimize(&acceptor, static_cast<Network*>(nullptr), kDelta);
  }
  return acceptor;
}

// Gives the networks input labels of a table of their own labels alone
// (and "eps" and "EPS", keys 0 and 1, in the order of their keys before)
// and makes it the builder's, with an output table of "eps" and "EPS": a
// table that grew with every build over the earlier one's would keep the
// texts of tokens no source holds any more. The networks write nothing.
void keep_used_labels(afst::Builder& builder, const std::vector<Network*>& networks) {
  std::set<int64_t> used;
  for (const Network* network : networks) {
    for (int state = 0; state < network->NumStates(); ++state) {
      for (fst::ArcIterator<Network> arcs(*network, state); !arcs.Done(); arcs.Next()) {
        used.insert(arcs.Value().ilabel);
      }
    }
  }
  const fst::SymbolTable& old = *builder.lower_table();
  auto lower = std::make_shared<fst::SymbolTable>(old.Name());
  auto upper = std::make_shared<fst::SymbolTable>(builder.upper_table()->Name());
  for (const char* reserved : {"eps", "EPS"}) {
    lower->AddSymbol(reserved);
    upper->AddSymbol(reserved);
  }
  std::map<int64_t, int64_t> keys;
  for (const int64_t label : used) {
    if (label < 2) {
      keys[label] = label;
      continue;
    }
    keys[label] = lower->AddSymbol(old.Find(label));
  }
  for (Network* network : networks) {
    for (int state = 0; state < network->NumStates(); ++state) {
      for (fst::MutableArcIterator<Network> arcs(network, state); !arcs.Done(); arcs.Next()) {
        Arc arc = arcs.Value();
        arc.ilabel = static_cast<int>(keys[arc.ilabel]);
        arc.olabel = 0;
        arcs.SetValue(arc);
      }
    }
  }
  builder.set_lower_table(lower);
  builder.set_upper_table(upper);
}

}  // namespace

std::optional<uint64_t> token_encoder_entry_id(const std::string& label) {
  static const std::string kIdMarker = marker(0xEF00u);
  if (label.size() <= kIdMarker.size() || label.compare(0, kIdMarker.size(), kIdMarker) != 0 ||
      label.size() - kIdMarker.size() > 19) {
    return std::nullopt;
  }
  uint64_t id = 0;
  for (size_t i = kIdMarker.size(); i < label.size(); ++i) {
    if (label[i] < '0' || label[i] > '9') return std::nullopt;
    id = id * 10 + static_cast<uint64_t>(label[i] - '0');
  }
  return id;
}

std::set<uint64_t> token_encoder_entry_ids(const fst::StdVectorFst& network,
                                           const fst::SymbolTable& symbols) {
  std::set<int64_t> labels;
  for (int state = 0; state < network.NumStates(); ++state) {
    for (fst::ArcIterator<Network> arcs(network, state); !arcs.Done(); arcs.Next()) {
      labels.insert(arcs.Value().ilabel);
    }
  }
  std::set<uint64_t> ids;
  for (const int64_t label : labels) {
    const std::optional<uint64_t> id = token_encoder_entry_id(symbols.Find(label));
    if (id) ids.insert(*id);
  }
  return ids;
}

bool write_token_encoder(const std::shared_ptr<afst::Builder>& builder, size_t stored_networks,
                         std::ostream& out, const std::set<uint64_t>* kept) {
  const auto& roots = builder->roots();
  std::vector<std::shared_ptr<afst::stack_item>> members;
  if (!roots.empty()) members = roots.front()->children;
  std::vector<Network*> networks;
  for (const auto& member : members) {
    if (!writes_nothing(*member->network)) {
      // Not an encoder's network: optimised and written as any other.
      unite_token_encoder(builder);
      builder->write(out);
      return true;
    }
    networks.push_back(member->network.get());
  }
  if (networks.empty()) return false;

  if (kept != nullptr && stored_networks == 1) {
    // The earlier build's encoder holds the entries of tokens that sources
    // removed or changed since no longer hold.
    *networks.front() = kept_entries(*networks.front(), *builder->lower_table(), *kept);
    if (networks.front()->Start() == fst::kNoStateId) {
      networks.erase(networks.begin());
      stored_networks = 0;
    }
    if (networks.empty()) return false;
  }
  keep_used_labels(*builder, networks);

  auto encoder = std::make_shared<Network>();
  int stored_final = fst::kNoStateId;
  // The earlier build's optimised encoder takes the union of the added
  // entries (if any) as it is; otherwise all are united.
  const size_t first =
      stored_networks == 1 && is_optimised_encoder(*networks.front(), stored_final) ? 1 : 0;
  const EncoderUnion entries(std::vector<const Network*>(networks.begin(), networks.end()), first,
                             stored_final);
  try {
    *encoder = entries.all();
  } catch (const afst::NetworkTooLarge& refusal) {
    // Refused with the earlier encoder: the caller builds the domain
    // fully, which says which token to refuse.
    if (first == 1) throw;
    throw entries.refused(refusal);
  }
  builder->current_item()->network = encoder;
  builder->setProperties();
  const fst::FstWriteOptions options("stream", true, true, true, FLAGS_fst_align);
  if (!builder->write(out, options)) throw std::runtime_error("Could not save to stream.");
  return true;
}

void collect_ids(ResultStore& store, ast::node::Rule& rule) {
  store.add_capture(rule.capture);
  IDCollector collector(store);
  for (ast::node::RuleNode& node : rule.capture.nodes) collector.visit(node);
}

void assign_ids(ResultStore& store, ast::node::Rule& rule) {
  rule.capture.id = store.get_id(rule.capture);
  detail::aitt::TokensVisitor visitor(store);
  for (ast::node::RuleNode& node : rule.capture.nodes) visitor.visit(node);
}

namespace collect_concept_and_captures {

void Collector::operator()(const RuleCapture& capture) {
  captures.insert(capture.id);
  Visitor<Collector, true>::operator()(capture);
}

void Collector::operator()(const RuleConcept& rule_concept) {
  groups.insert(rule_concept.id);
  Visitor<Collector, true>::operator()(rule_concept);
}

void stream_it(std::ostream& out, const std::set<uint32_t>& ids) {
  bool first = true;
  for (uint32_t id : ids) {
    if (!first) out << ",";
    out << id;
    first = false;
  }
}

void stream_it(std::ostream& out, const Collector& collector) {
  out << "captures=";
  stream_it(out, collector.captures);
  out << ";groups=";
  stream_it(out, collector.groups);
  out << ";";
}

}  // namespace collect_concept_and_captures
}  // namespace compiler
}  // namespace zel
