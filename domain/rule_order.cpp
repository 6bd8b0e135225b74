/*
 * Reorders rule records by keys parsed from their names and attribute text. The ranks from
 * read_source_order go through sort_rule_records into key_of, which builds one key per record; the
 * keys are sorted and the records then moved to match. An unreadable source order raises an
 * exception, while a number that cannot be parsed from a rule record gets a fallback value.
 */
#include "domain/rule_order.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/attribute_string.h"
#include "base/exception.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace kavero {

namespace {

constexpr char kSourceMark[] = "$DAZ:";

struct SortKey {
  std::string space;
  uint64_t source = 0;
  uint64_t line = 0;
  uint64_t place = 0;
  // Points into the record's own name, so the records may not move while keys are still compared.
  const std::string* name = nullptr;

  bool operator<(const SortKey& other) const {
    return std::tie(space, source, line, place, *name) <
           std::tie(other.space, other.source, other.line, other.place, *other.name);
  }
};

// The digits of `text` from `at` as a number; `fallback` when there are
// none.
uint64_t number_at(const std::string& text, size_t at, int base, uint64_t fallback) {
  if (at >= text.size()) return fallback;
  const char* begin = text.c_str() + at;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(begin, &end, base);
  // strtoull accepts a sign and would wrap "-1" to a huge value, so signed text gets the fallback
  // too.
  return end == begin || *begin == '-' || *begin == '+' ? fallback : value;
}

SortKey key_of(const RuleRecord& record, const std::map<uint32_t, size_t>& source_order) {
  const std::string& name = std::get<0>(record);
  SortKey key;
  key.name = &name;
  // Namespaces hold no "$": the first mark is the rule's own.
  const size_t mark = name.find(kSourceMark);
  key.space = name.substr(0, mark);
  const uint64_t unknown = std::numeric_limits<uint64_t>::max();
  const uint64_t number =
      mark == std::string::npos ? unknown : number_at(name, mark + sizeof(kSourceMark) - 1, 16, unknown);
  // The cast can turn a number that is too large, such as `unknown`, into a valid key, so the
  // range check below decides whether the match counts.
  const auto ranked = source_order.find(static_cast<uint32_t>(number));
  if (number <= std::numeric_limits<uint32_t>::max() && ranked != source_order.end()) {
    key.source = ranked->second;
  } else {
    // Unnamed sources go behind the ranked ones: with two sources ranked 0 and 1, source 2 gets 2
    // + 2 = 4.
    key.source = number == unknown ? unknown : source_order.size() + number;
  }
  const AttributeList attributes = string2attributes(std::get<1>(record));
  const std::string& debug_info = get_attribute(attributes, "debug_info");
  const size_t colon = debug_info.rfind(':');
  key.line = colon == std::string::npos ? 0 : number_at(debug_info, colon + 1, 10, 0);
  key.place = number_at(get_attribute(attributes, "order"), 0, 10, 0);
  return key;
}

}  // namespace

std::map<uint32_t, size_t> read_source_order(sqlite3* db) {
  std::map<uint32_t, size_t> order;
  const afst::serialization::BinaryData record =
      afst::serialization::get_binary_data(db, kSourceOrderRecord);
  if (record.second.empty()) return order;
  // With exceptions turned off, broken JSON gives a discarded value, which is no array and so ends
  // in the error below.
  const nlohmann::json numbers =
      nlohmann::json::parse(record.second.begin(), record.second.end(), nullptr, false);
  bool readable = numbers.is_array();
  for (size_t k = 0; readable && k < numbers.size(); ++k) {
    readable = numbers[k].is_number_unsigned() &&
               numbers[k].get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
    // emplace keeps the first place of a number listed twice.
    if (readable) order.emplace(numbers[k].get<uint32_t>(), k);
  }
  if (!readable) {
    std::ostringstream message;
    message << "The record \"" << kSourceOrderRecord << "\" is no JSON array of source numbers";
    throw Exception(message);
  }
  return order;
}

void sort_rule_records(std::vector<RuleRecord>& records,
                       const std::map<uint32_t, size_t>& source_order) {
  std::vector<std::pair<SortKey, size_t>> keys;
  keys.reserve(records.size());
  for (size_t k = 0; k < records.size(); ++k) keys.emplace_back(key_of(records[k], source_order), k);
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RuleRecord> sorted;
  sorted.reserve(records.size());
  // Moving a record takes away the name its key points to, so it must wait until the sort is over.
  for (const auto& entry : keys) sorted.push_back(std::move(records[entry.second]));
  records = std::move(sorted);
}

}  // namespace kavero
}  // namespace zel
