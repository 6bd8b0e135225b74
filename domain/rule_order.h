// The order in which a compiled domain's rules run.
//
// Rule records are named by their namespaces, source, line and text
// (compiler/backend/result_store.h), and a walk of the records gives them
// in the order of their names as text. That is no order a rule writer can
// see: lines are written with at least three digits, so line 1000 comes
// before line 200, and two rules on one line come in the order of their
// texts, which begin with the concept's name. The loader therefore sorts
// the records of each pass, within one namespace, by
//   1. the source: its place in the record "source_order" (the sources
//      ordered by their paths inside the domain's folder); a source that
//      the record does not name, or every source of a domain compiled
//      without the record, after those, by its number;
//   2. the line (the number after the last ":" of the attribute
//      "debug_info");
//   3. the place on the line (the attribute "order", the rule's place
//      among its source's rules; 0 when there is none);
// and last by the record name, so the order is total.

#ifndef KAVERO_DOMAIN_RULE_ORDER_H_
#define KAVERO_DOMAIN_RULE_ORDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <sqlite3.h>

namespace zel {
namespace kavero {

// A rule record: its name and its attribute text.
using RuleRecord = std::tuple<std::string, std::string>;

// Source number to its place among the domain's sources, as the record
// "source_order" gives it; empty when the domain has no such record.
// Raises zel::Exception when the record is there but is no JSON array of
// numbers.
std::map<uint32_t, size_t> read_source_order(sqlite3* db);

// Sorts the records of one pass into their run order (see above).
void sort_rule_records(std::vector<RuleRecord>& records,
                       const std::map<uint32_t, size_t>& source_order);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_DOMAIN_RULE_ORDER_H_
