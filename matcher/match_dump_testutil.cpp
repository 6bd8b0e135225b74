/*
 * Turns matcher results into short text that tests can compare, and checks matchers that are made
 * right after another was dropped. Each entry's text is built from its label and its annotation,
 * entries are joined into results, and results into one string. The pairwise check compares that
 * string with the expected one of the same rule.
 */
#include "matcher/match_dump_testutil.h"

#include <sstream>

#include "matcher/rule_labels.h"

namespace zel {
namespace kavero {
namespace testing {

std::string annotation_name(const Annotation* a) {
  if (a == nullptr) return "-";
  switch (a->kind) {
    case kTokenKind:
      return static_cast<const Token*>(a)->literal;
    case kConceptKind:
      return "[" + static_cast<const Concept*>(a)->uri.str();
    case kEndAnnotationKind: {
      std::string out = "]";
      for (const Annotation* c : static_cast<const EndAnnotation*>(a)->concepts) {
        // The closing bracket is already in the text, so a length above 1 means a concept was
        // written: A and B give "]A", then "]A,B".
        if (out.size() > 1) out += ",";
        out += static_cast<const Concept*>(c)->uri;
      }
      return out;
    }
    case kEndOfStreamKind:
      return "$";
    default:
      return "?";
  }
}

std::string label_name(matcher::MatcherInterface& m, unsigned label) {
  if (matcher::label_kind(label) == matcher::LABLE) return m.input_symbol(static_cast<int>(label));
  std::ostringstream out;
  matcher::forward::print_type_string(out, matcher::label_kind(label));
  // The manipulator makes the index decimal whatever number base the stream was left in.
  out << std::dec << matcher::label_index(label);
  return out.str();
}

std::string dump_matches(matcher::MatcherInterface& m) {
  std::string out;
  for (const matcher::MatchResult& result : m.matches()) {
    if (!out.empty()) out += " | ";
    std::string entries;
    for (const matcher::MatchEntry& entry : result) {
      if (!entries.empty()) entries += " ";
      entries += label_name(m, std::get<1>(entry)) + "@" + annotation_name(std::get<0>(entry));
    }
    out += entries;
  }
  return out;
}

std::string spare_matcher_faults(
    const std::function<std::shared_ptr<matcher::MatcherInterface>(size_t)>& make,
    matcher::FilteredIterator begin, matcher::FilteredIterator end,
    const std::vector<std::string>& fresh) {
  std::string faults;
  for (size_t before = 0; before < fresh.size(); ++before) {
    for (size_t after = 0; after < fresh.size(); ++after) {
      const std::string pair = std::to_string(before) + " then " + std::to_string(after);
      std::shared_ptr<matcher::MatcherInterface> first = make(before);
      first->match(begin, end);
      // Kept for comparing addresses; the matcher may be gone after the reset below, so it must
      // not be dereferenced.
      const matcher::MatcherInterface* given = first.get();
      // Dropped before the next make, since a matcher still held here could not be given back.
      first.reset();
      std::shared_ptr<matcher::MatcherInterface> second = make(after);
      if (second.get() != given) faults += pair + ": not the matcher given back\n";
      second->match(begin, end);
      // Results accumulate until clear(), so leftovers of the first run would show up here as a
      // difference.
      const std::string results = dump_matches(*second);
      if (results != fresh[after]) {
        faults += pair + ": " + results + "\n  instead of " + fresh[after] + "\n";
      }
    }
  }
  return faults;
}

}  // namespace testing
}  // namespace kavero
}  // namespace zel
