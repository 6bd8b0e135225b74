/*
 * Verifies that the records of a loaded domain fit together, comparing the database with what the
 * loader put in the DomainFacade, and throws an Exception naming the file and the first mismatch.
 * The single entry point builds a temporary Checker and runs it. Record presence is tested first,
 * then the rules, the lexicon groups and the pre-test records. The domain must already be loaded,
 * because the later checks read its concept names, rule collections and lexicons.
 */
#include "domain/record_checks.h"

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <tuple>

#include <fst/arc.h>
#include <fst/vector-fst.h>
#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "base/stream_name.h"
#include "core-afst/afst.h"
#include "core-afst/serialization.h"
#include "domain/domain_keys.h"
#include "domain/record_names.h"
#include "matcher/rule_labels.h"

namespace zel {
namespace kavero {

namespace ser = afst::serialization;
using json = nlohmann::json;

namespace {

constexpr char kEntriesKey[] = "entries";

// Holds references to its arguments, so it must not outlive them. One object reports one failure
// at most: fail() starts the message and raise() throws it.
class Checker {
 public:
  Checker(const DomainFacade& domain, const std::shared_ptr<sqlite3>& db,
          const std::set<std::string>& rule_records, const std::string& path)
      : domain_(domain), db_(db), rule_records_(rule_records), path_(path) {}

  void run() {
    // A record may be absent here, but one that is present must hold data.
    for (const char* record : {kConceptMapRecord, kCaptureMapRecord, kDefinitionsRecord,
                               kTokenMapRecord, kLexiconInfoRecord}) {
      if (present(record) && ser::get_binary_data(db_.get(), record).second.empty()) {
        fail() << "record " << std::quoted(record) << " holds no data";
        raise();
      }
    }
    // Tested before check_rules(), so that a missing concept map is reported as such and not as an
    // unknown concept id in some rule.
    if (!rule_records_.empty()) {
      for (const char* record : {kConceptMapRecord, kDefinitionsRecord}) {
        if (!present(record)) {
          fail() << "it has rules but no record " << std::quoted(record);
          raise();
        }
      }
    }
    check_rules();
    check_lexicons();
    check_rule_pairs();
  }

 private:
  bool present(const char* record) const { return ser::has_binary_data(db_.get(), record); }

  // Appends to the shared message_, so each call needs a raise() after it; otherwise a second
  // failure would be joined to the first.
  std::ostringstream& fail() {
    message_ << "Corrupt domain file " << std::quoted(path_) << ": ";
    return message_;
  }
  [[noreturn]] void raise() { throw Exception(message_); }

  // The concept ids of a rule's attribute: numbers separated by ",".
  void check_ids(const RuleInterface& rule, const char* key) {
    const std::string& text = rule.attribute(key);
    size_t begin = 0;
    // An empty attribute passes, and so does one trailing comma: "12," ends with begin equal to
    // the size. "1,,2" fails on its empty middle item.
    while (begin < text.size()) {
      size_t end = text.find(',', begin);
      if (end == std::string::npos) end = text.size();
      const std::string item = text.substr(begin, end - begin);
      begin = end + 1;
      uint64_t id = 0;
      // Ten digits are enough for UINT32_MAX (4294967295), and the limit keeps the sum below from
      // overflowing 64 bits.
      bool number = !item.empty() && item.size() <= 10;
      for (char c : item) {
        if (c < '0' || c > '9') {
          number = false;
          break;
        }
        id = id * 10 + static_cast<uint64_t>(c - '0');
      }
      if (!number) {
        fail() << "rule record " << std::quoted(rule.id()) << " has a " << key
               << " attribute that is no list of ids";
        raise();
      }
      // The built-in rule functions capture under no id of the map.
      if (id == matcher::invalid_id) continue;
      // The range test comes before the cast, which would otherwise turn 4294967297 into id 1 and
      // might find a concept that the rule does not name.
      if (id > UINT32_MAX || domain_.concept_names.count(static_cast<uint32_t>(id)) == 0) {
        fail() << "rule record " << std::quoted(rule.id()) << " uses concept id " << id
               << ", which the concept map (record " << std::quoted(kConceptMapRecord)
               << ") does not hold";
        raise();
      }
    }
  }

  // Tells whether the rule's pre-test has an arc with a token label, stopping at the first one. A
  // rule without a pre-test counts as using none.
  static bool uses_token_ids(const RuleInterface& rule) {
    const std::shared_ptr<afst::AFst> bitset = rule.bitset_fsm();
    if (!bitset) return false;
    using Transducer = afst::AFst::Transducer;
    const Transducer& transducer = bitset->fst();
    for (fst::StateIterator<Transducer> state(transducer); !state.Done(); state.Next()) {
      for (fst::ArcIterator<Transducer> arc(transducer, state.Value()); !arc.Done(); arc.Next()) {
        const unsigned label = static_cast<unsigned>(arc.Value().ilabel);
        if (matcher::label_kind(label) == matcher::TK) return true;
      }
    }
    return false;
  }

  void check_rules() {
    // An encoder object without a transducer counts as no encoder.
    const bool encoder = domain_.token_encoder && domain_.token_encoder->fst();
    // The compiler writes the token map and, whenever a token has a pattern
    // to encode, the encoder beside it; a domain without the token map was
    // not written by it and names no tokens to compare with.
    const bool tokens_numbered = present(kTokenMapRecord);
    for (const auto& [cluster, collection] : domain_.rule_collections) {
      for (const std::shared_ptr<RuleInterface>& rule : collection.rules) {
        check_ids(*rule, "captures");
        check_ids(*rule, "groups");
        if (tokens_numbered && !encoder && uses_token_ids(*rule)) {
          fail() << "rule record " << std::quoted(rule->id())
                 << " matches tokens, and there is no token encoder (record "
                 << std::quoted(kTokenEncoderRecord) << ")";
          raise();
        }
      }
    }
  }

  // Compares in both directions: a group listed in the record must have been loaded, and a loaded
  // group must be listed. The size of a count is not compared, so a group listed with 0 must still
  // be loaded.
  void check_lexicons() {
    if (!present(kLexiconInfoRecord) || !domain_.domain_info) return;
    const json& info = (*domain_.domain_info)[kDomKey][kLexiconsKey];
    if (!info.is_object()) {
      fail() << "record " << std::quoted(kLexiconInfoRecord) << " is no JSON object";
      raise();
    }
    std::set<text_stream_type> counted;
    for (const auto& [name, count] : info.items()) {
      // This key names no stream, so it is skipped before the lookup that would reject it.
      if (name == kEntriesKey) continue;
      const auto stream = stream_types.find(name);
      if (stream == stream_types.end() || !count.is_number_unsigned()) {
        // The name comes from the file and matched no known stream, so the message quotes at most
        // 40 characters of it.
        fail() << "record " << std::quoted(kLexiconInfoRecord) << " lists "
               << std::quoted(name.substr(0, 40)) << ", which is no lexicon group";
        raise();
      }
      if (domain_.lexicons.count(stream->second) == 0) {
        fail() << "record " << std::quoted(kLexiconInfoRecord) << " counts the lexicon group "
               << std::quoted(name) << ", and its record " << std::quoted("entities_" + name)
               << " is missing";
        raise();
      }
      counted.insert(stream->second);
    }
    for (const auto& [type, lexicon] : domain_.lexicons) {
      if (counted.count(type) != 0) continue;
      fail() << "the lexicon group " << std::quoted(get_stream_name(type))
             << " is not counted by record " << std::quoted(kLexiconInfoRecord);
      raise();
    }
  }

  // Every pre-test record belongs to a rule record that loaded: a rule
  // record that is gone leaves its pre-test behind.
  void check_rule_pairs() {
    std::string orphan;
    ser::foreach_rule(
        db_,
        [&](const std::tuple<std::string, std::string>& record) {
          const std::string& name = std::get<0>(record);
          // "bitset_" has 7 characters, so "bitset_x" is paired with "rule_x". Only the first
          // orphan is kept, and it is raised after the walk has returned.
          if (orphan.empty() && rule_records_.count("rule_" + name.substr(7)) == 0) {
            orphan = name;
          }
          return true;
        },
        ser::like_escape("bitset_") + "%");
    if (orphan.empty()) return;
    fail() << "record " << std::quoted(orphan) << " has no rule record "
           << std::quoted("rule_" + orphan.substr(7));
    raise();
  }

  const DomainFacade& domain_;
  const std::shared_ptr<sqlite3>& db_;
  const std::set<std::string>& rule_records_;
  const std::string& path_;
  std::ostringstream message_;
};

}  // namespace

void check_domain_records(const DomainFacade& domain, const std::shared_ptr<sqlite3>& db,
                          const std::set<std::string>& rule_records, const std::string& path) {
  Checker(domain, db, rule_records, path).run();
}

}  // namespace kavero
}  // namespace zel
