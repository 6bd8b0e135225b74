// The attribute texts of one rule's markers, each read once.
//
// A marker of a rule carries the attribute text that the concept of the
// capture before it gets ("@pos=\"/Det|Adj/\";kind=\"x\""), the same for
// every concept the rule's matches make. Reading it costs as much as the
// text is long, and a rule may give a "pos" class of kilobytes: read for
// every match, the text would cost far more than the match. So the rule
// holds one MarkerAttributes over the symbols of its network, and the first
// match that ends at a marker reads its text: the pairs as parse_attributes
// gives them, with each text value held once (AttributeSharedText), so that
// the concepts that carry it share it instead of copying it; a "pos" value
// with its test made (its pattern compiled once, from the domain's
// patterns); and whether the text asks for the shortest match. The matches
// after it take what was read, looked up by the marker's symbol.
//
// Any number of threads may ask at once, without a lock: a marker that two
// threads read at the same moment is read twice and the first reading
// stored is kept. Readings never change and live as long as the table: one
// per marker of the rule at most.

#ifndef KAVERO_MATCHER_MARKER_ATTRIBUTES_H_
#define KAVERO_MATCHER_MARKER_ATTRIBUTES_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "analysis/attributes.h"
#include "base/pattern_cache.h"

namespace zel {
namespace kavero {
namespace matcher {

// One marker's text as read.
struct MarkerReading {
  // The text, as the rule's network holds it.
  const std::string& text;
  // The pairs of the text, in its order; text values shared.
  Attributes pairs;
  // The text asks for the shortest match (asks_shortest).
  bool shortest;
};

// Whether an attribute text asks for the shortest match: it holds
// match="shortest".
bool asks_shortest(const std::string& text);

class MarkerAttributes {
 public:
  // A table for the symbols 0 to `symbols` - 1 of a rule's network.
  explicit MarkerAttributes(std::size_t symbols);
  ~MarkerAttributes();
  MarkerAttributes(const MarkerAttributes&) = delete;
  MarkerAttributes& operator=(const MarkerAttributes&) = delete;

  // The reading of the marker `symbol`, whose text is `text` (which lives
  // as long as the table), read on the first request; a "pos" pattern is
  // compiled from `patterns`, or here when it is null. A text that does
  // not parse whole is reported when it is read; a formatted value that
  // does not parse raises the parser's error, and nothing is kept. A
  // symbol outside the table raises std::out_of_range.
  const MarkerReading& get(unsigned symbol, const std::string& text,
                           zel::kav::PatternCache* patterns) const;

  // The number of markers read.
  std::size_t size() const;

 private:
  std::size_t symbols_;
  std::unique_ptr<std::atomic<const MarkerReading*>[]> readings_;
};

}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_MARKER_ATTRIBUTES_H_
