#include "core-afst/word_lookup.h"

#include <cstddef>
#include <stdexcept>

namespace zel {
namespace afst {

namespace {

const AFst& checked(const std::shared_ptr<AFst>& network) {
  if (!network) throw std::invalid_argument("word lookup without a lexicon network");
  return *network;
}

// The largest walk stack a thread keeps between range walks.
constexpr std::size_t kKeptStackEntries = 1024;

}  // namespace

WordLookup::WordLookup(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> converter)
    : network_(std::move(network)), converter_(std::move(converter)), matcher_(checked(network_)) {}

WordLookup::WordLookup(std::shared_ptr<fst::VectorFst<fst::StdArc>> transducer,
                       std::shared_ptr<ILookupConverter> converter)
    : WordLookup(std::make_shared<AFst>(std::move(transducer)), std::move(converter)) {}

WordLookup::~WordLookup() = default;

int32_t WordLookup::type() const { return 1; }

std::vector<std::string> WordLookup::up(const std::string& word) {
  if (converter_) {
    matcher_.match((*converter_)(word));
  } else {
    matcher_.match(word);
  }
  return std::move(matcher_.results());
}

std::vector<std::pair<int32_t, std::string>> WordLookup::up(const char* begin, const char* end,
                                                            end_on_space) {
  EndOffsetResultCollector::Results results;
  const Utf8Input input(begin, end);
  // A domain's lexicon pass calls this at every token of every document, and
  // the lookup is shared by every thread that runs the domain: the walk
  // stack is kept per thread, so that its storage is allocated once and not
  // on every call. The walk clears it before it starts, also after a walk
  // that an exception abandoned.
  thread_local internal::WalkStack<Utf8Input::Position> stack;
  EndOffsetResultCollector collector(&results);
  const DefauldSymbolTraits labels(*network_);
  internal::walk<internal::TransducerRules, SpaceEndPolicy>(*network_, labels, input, stack,
                                                            collector, kTransducerWalkBudget);
  // A walk through an unusually deep path does not keep its stack for the
  // rest of the thread's life.
  if (stack.capacity() > kKeptStackEntries) {
    internal::WalkStack<Utf8Input::Position>().swap(stack);
  }
  return results;
}

}  // namespace afst
}  // namespace zel
