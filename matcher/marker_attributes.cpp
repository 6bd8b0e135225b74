/*
 * Turns a marker's attribute text into a reading published through one atomic pointer per symbol.
 * A null slot means unread; get fills it by compare-and-swap, and the table owns what is stored
 * until its destructor deletes it.
 */
#include "matcher/marker_attributes.h"

#include <stdexcept>
#include <utility>

#include "analysis/concept_conditions.h"
#include "matcher/attribute_parser.h"

namespace zel {
namespace kavero {
namespace matcher {

namespace {

// The pairs of the text with their text values shared, and a "pos" value
// with its test.
Attributes read_shared(const std::string& text, zel::kav::PatternCache* patterns) {
  Attributes pairs = parse_attributes(text);
  for (Attribute& pair : pairs) {
    // The pointer form of any_cast gives null for a value that isn't a plain string, which then
    // stays as parsed.
    std::string* value = boost::any_cast<std::string>(&pair.second);
    if (value == nullptr) continue;
    std::shared_ptr<const PosTest> test;
    // Must come before the move below, which empties the string the test is built from.
    if (pair.first == "pos") test = std::make_shared<const PosTest>(*value, patterns);
    pair.second = AttributeSharedText(std::move(*value), std::move(test));
  }
  return pairs;
}

}  // namespace

bool asks_shortest(const std::string& text) {
  return text.find("match=\"shortest\"") != std::string::npos;
}

MarkerAttributes::MarkerAttributes(std::size_t symbols)
    : symbols_(symbols), readings_(new std::atomic<const MarkerReading*>[symbols]) {
  // Null is what get, size and the destructor take as unread, so each slot needs it before use.
  for (std::size_t i = 0; i < symbols_; ++i) readings_[i].store(nullptr);
}

MarkerAttributes::~MarkerAttributes() {
  for (std::size_t i = 0; i < symbols_; ++i) delete readings_[i].load();
}

const MarkerReading& MarkerAttributes::get(unsigned symbol, const std::string& text,
                                           zel::kav::PatternCache* patterns) const {
  if (symbol >= symbols_) {
    throw std::out_of_range("no marker of the rule has the symbol " + std::to_string(symbol));
  }
  std::atomic<const MarkerReading*>& slot = readings_[symbol];
  const MarkerReading* known = slot.load(std::memory_order_acquire);
  if (known != nullptr) return *known;
  // If parsing throws, the slot is still null and the next request tries again.
  auto read = std::make_unique<const MarkerReading>(
      MarkerReading{text, read_shared(text, patterns), asks_shortest(text)});
  // Another thread may have stored its reading meanwhile: the first one
  // stored is kept.
  if (slot.compare_exchange_strong(known, read.get(), std::memory_order_acq_rel)) {
    // The slot owns the reading now, so the unique_ptr must let go.
    return *read.release();
  }
  // The failed exchange put the winner's pointer in known; the losing reading is freed on return.
  return *known;
}

std::size_t MarkerAttributes::size() const {
  std::size_t read = 0;
  for (std::size_t i = 0; i < symbols_; ++i) {
    if (readings_[i].load() != nullptr) ++read;
  }
  return read;
}

}  // namespace matcher
}  // namespace kavero
}  // namespace zel
