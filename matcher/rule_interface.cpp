#include "matcher/rule_interface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "base/exception.h"
#include "core-afst/serialization.h"
#include "core-afst/state_stack.h"

namespace zel {
namespace kavero {

namespace {

// The pre-test's search state. Rules are shared by every thread that
// matches, so the state is the thread's own, and it is kept from call to
// call: after the first calls a test allocates nothing. The path's entries
// carry no input: the search reads only the sentence's candidate id set.
struct CandidateSearch {
  // A state has been entered in the current call when its entry equals
  // `stamp`; each call takes the next stamp instead of clearing the list.
  std::vector<uint32_t> entered;
  uint32_t stamp = 0;
  ::zel::afst::StateStack<fst::StdArc, std::nullptr_t, std::nullptr_t> path;
};

CandidateSearch& candidate_search() {
  thread_local CandidateSearch search;
  return search;
}

// Whether a final state is reachable over arcs whose labels the sentence
// holds. Every state is entered at most once (a state reached before has
// had, or will have, all its arcs tried), so shared states of the bitset
// are not walked once per path into them.
bool reaches_final(const ::zel::afst::AFst& network, const Sentence* sentence) {
  // The network's own copies of the start state and the final bits: the
  // transducer's lie in blocks of their own, which a domain of thousands
  // of rules finds out of the caches.
  const int start = network.start();
  if (start == fst::kNoStateId) return false;
  const std::vector<bool>& finals = network.final_states();
  if (finals[static_cast<size_t>(start)]) return true;

  CandidateSearch& search = candidate_search();
  const size_t states = finals.size();
  if (search.entered.size() < states) search.entered.resize(states, 0);
  if (++search.stamp == 0) {
    std::fill(search.entered.begin(), search.entered.end(), 0);
    search.stamp = 1;
  }
  auto& path = search.path;
  path.set_network(network);
  path.clear();
  search.entered[static_cast<size_t>(start)] = search.stamp;
  path.push(start, nullptr, nullptr);
  while (!path.empty()) {
    auto& arcs = path.top().arcs;
    if (arcs.Done()) {
      path.pop();
      continue;
    }
    const fst::StdArc& arc = arcs.Value();
    arcs.Next();
    if (sentence->ids().count(static_cast<uint32_t>(arc.ilabel)) == 0) continue;
    const auto target = static_cast<size_t>(arc.nextstate);
    if (finals[target]) return true;
    if (search.entered[target] == search.stamp) continue;
    search.entered[target] = search.stamp;
    path.push(arc.nextstate, nullptr, nullptr);
  }
  return false;
}

}  // namespace

RuleInterface::~RuleInterface() = default;

std::pair<std::string, std::shared_ptr<RuleTransducer>> get_fsm_bitset(
    const zel::afst::serialization::RecordReader& records, const std::string& name) {
  return records.get_fsm_attr("bitset_" + name.substr(5));
}

std::shared_ptr<zel::afst::AFst> make_rule_network(
    const zel::afst::serialization::RecordReader& records, const std::string& record,
    std::shared_ptr<RuleTransducer> transducer) {
  std::ostringstream message;
  message << "The compiled rule record \"" << record << "\" ";
  if (transducer == nullptr) {
    if (records.has(record)) {
      message << "holds no readable transducer.";
    } else {
      message << "is missing.";
    }
    throw zel::Exception(message);
  }
  try {
    return std::make_shared<zel::afst::AFst>(std::move(transducer));
  } catch (const std::exception& e) {
    message << "holds no usable transducer: " << e.what();
    throw zel::Exception(message);
  }
}

RuleBaseFacade::RuleBaseFacade(unsigned long kind,
                               const zel::afst::serialization::RecordReader& records,
                               const std::string& name, const AttributeList& attributes)
    : kind_(kind),
      id_(name),
      attributes_(attributes),
      bitset_record_(get_fsm_bitset(records, name)) {
  bitset_ = make_rule_network(records, "bitset_" + name.substr(5), bitset_record_.second);
}

RuleBaseFacade::~RuleBaseFacade() = default;

const std::string& RuleBaseFacade::attribute(const std::string& key) const {
  return zel::get_attribute(attributes_, key);
}

bool RuleBaseFacade::is_candidate(const Sentence* sentence) const {
  return reaches_final(*bitset_, sentence);
}

}  // namespace kavero
}  // namespace zel
