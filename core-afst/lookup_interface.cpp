/*
 * Gives lookups a default debug listing of whatever the subclass's up answers, a lower-casing
 * converter, and the joining of components into one "#"-marked stem.
 */
#include "core-afst/lookup_interface.h"

#include <iostream>

#include "base/logging.h"
#include "base/normalize.h"

namespace zel {
namespace afst {

LookupInterface::~LookupInterface() = default;

void LookupInterface::print_results(const std::string& text) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) {
    os << "up [" << text << "]\n";
    for (const auto& output : up(text)) os << "  -- " << output << "\n";
  });
}

ILookupConverter::~ILookupConverter() = default;

std::string LookupConverterLowercase::operator()(const std::string& text) {
  return zel::string::to_lower(text);
}

// The "#" goes before each non-empty component, the first included, so {"Haus", "", "Tor"} gives
// "#Haus#Tor"; with no non-empty component the stem is empty.
std::string construct_stem(const std::vector<std::string>& components) {
  std::string stem;
  for (const auto& component : components) {
    if (component.empty()) continue;
    stem += '#';
    stem += component;
  }
  return stem;
}

}  // namespace afst
}  // namespace zel
