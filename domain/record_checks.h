// What the records of a loaded domain must agree on.
//
// A compiled domain is a set of records written together by one
// compilation; a record that is lost or damaged after the fact leaves the
// others pointing at it. Reading each record on its own cannot see that: a
// rule whose token ids no encoder emits, or whose concept ids the concept
// map lacks, loads and quietly matches nothing or outputs nothing. These
// checks run once the records are loaded and refuse a domain whose records
// contradict each other, naming the record that is wrong or missing:
//
//   - a record of the concept tables ("uniq_concept_map",
//     "uniq_capture_map", "uniq_concept_definitions"), the token map
//     ("uniq_token_map") or "lexicon_info" that is there without data (the
//     compiler never writes one empty);
//   - rules that exist without their concept tables;
//   - a rule whose pre-test needs a token id while the domain numbers
//     tokens ("uniq_token_map", which the compiler writes with the encoder)
//     and has no token encoder ("token_encoder");
//   - a concept id of a rule's "captures" or "groups" attribute that the
//     concept map does not hold;
//   - a lexicon group that "lexicon_info" counts and that did not load, or
//     one that loaded and "lexicon_info" does not count (when the domain
//     has a "lexicon_info");
//   - a rule's pre-test record ("bitset_" + id) without its rule record
//     ("rule_" + id).

#ifndef KAVERO_DOMAIN_RECORD_CHECKS_H_
#define KAVERO_DOMAIN_RECORD_CHECKS_H_

#include <memory>
#include <set>
#include <string>

#include <sqlite3.h>

#include "domain/domain_facade.h"

namespace zel {
namespace kavero {

// Raises zel::Exception "Corrupt domain file " + quoted path + ": " + what
// is wrong, naming the record, when the loaded parts of `domain` and the
// records of `db` contradict each other as above. `rule_records` names the
// rule records that loaded.
void check_domain_records(const DomainFacade& domain, const std::shared_ptr<sqlite3>& db,
                          const std::set<std::string>& rule_records, const std::string& path);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_DOMAIN_RECORD_CHECKS_H_
