#include "matcher/rule_patterns.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include <boost/any.hpp>

#include "analysis/attributes.h"
#include "base/logging.h"
#include "base/string_util.h"
#include "base/text_excerpt.h"
#include "matcher/attribute_conditions.h"
#include "matcher/attribute_parser.h"
#include "matcher/rule_labels.h"

namespace zel {
namespace kavero {
namespace matcher {

namespace {

// Logs the refusal of a pattern found where the domain loads: what holds
// it (`subject`), why it is refused, and what the runtime does with it
// until the domain is compiled again.
template <typename Subject>
void log_refusal(const RuntimePattern& found, Subject&& subject) {
  std::string fault = pattern_fault(found.pattern, found.place, found.written);
  if (!fault.empty() && fault.back() != '.') fault += '.';
  wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
    os << "[Rule] ";
    subject(os);
    os << ": " << fault << " Until the domain is compiled again, " << found.effect << ".";
  });
}

}  // namespace

bool runtime_pattern(const std::string& function, const std::string& key, std::string text,
                     RuntimePattern& found) {
  if (key == "_replace") {
    // A conjecture's substitution "s/pattern/replacement/", divided as the
    // conjecture divides it: at every "/", empty parts kept; any other
    // number of parts than four is no substitution and is ignored there.
    std::vector<std::string> parts;
    zel::string::split_vector(parts, text.data(), text.data() + text.size(), "/", false);
    if (parts.size() != 4) return false;
    found.pattern = parts[1];
    found.written = found.pattern;
    found.place = "the substitution _replace of " + function;
    found.effect = "the substitution adds no text to the conjecture";
    return true;
  }
  // The concepts the filter functions select, the attributes they remove
  // (every further argument: a value between slashes is matched as a
  // pattern), and the attributes kav::push_att and kav::inherit copy, are
  // names, or a pattern between slashes (kav::inherit names its concepts
  // by name only). A part of speech is tested against the value without
  // its blanks.
  const bool filter = function.rfind("kav::filter", 0) == 0 || function == "kav::delete";
  found.written.clear();
  if (text.size() >= 2 && text.front() == '/' && text.back() == '/') {
    found.written = text.substr(1, text.size() - 2);
  }
  if (key == "pos") {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    found.place = "the value of pos";
    found.effect = "this pos value passes no concept (the concept is made where another pos "
                   "value of it passes)";
  } else if (filter && key == "concept") {
    found.place = "the concept of " + function;
    found.effect = "the call does nothing";
  } else if (filter) {
    found.place = "the argument " + key + " of " + function;
    found.effect = "the call removes no value of " + key;
  } else if ((function == "kav::push_att" &&
              (key == "from" || key == "to" || key == "attributes")) ||
             (function == "kav::inherit" && key == "attributes")) {
    found.place = "the " + key + " of " + function;
    found.effect = "the call copies nothing";
  } else {
    return false;
  }
  if (text.size() < 2 || text.front() != '/' || text.back() != '/') return false;
  found.pattern = text.substr(1, text.size() - 2);
  return true;
}

void check_rule_patterns(const ::zel::afst::AFst& network, const std::string& record,
                         const std::map<uint32_t, std::string>& concept_names,
                         zel::kav::PatternCache& patterns) {
  const std::vector<std::string>& symbols = network.input_symbols();
  const auto& fst = network.fst();
  // The states a capture end leads to, with the names of those captures:
  // a marker that leaves such a state carries the attributes of the
  // concept of that name.
  std::map<int, std::set<std::string>> after_end;
  for (fst::StateIterator<::zel::afst::AFst::Transducer> states(fst); !states.Done();
       states.Next()) {
    for (fst::ArcIterator<::zel::afst::AFst::Transducer> arcs(fst, states.Value());
         !arcs.Done(); arcs.Next()) {
      const unsigned label = static_cast<unsigned>(arcs.Value().ilabel);
      if (label_kind(label) != CAPEND) continue;
      const auto name = concept_names.find(label_index(label));
      if (name != concept_names.end()) after_end[arcs.Value().nextstate].insert(name->second);
    }
  }
  // Each pattern is told once per concept and key of the rule, however
  // many paths carry it.
  std::set<std::tuple<std::string, std::string, std::string>> told;
  for (const auto& [state, names] : after_end) {
    for (fst::ArcIterator<::zel::afst::AFst::Transducer> arcs(fst, state); !arcs.Done();
         arcs.Next()) {
      const unsigned label = static_cast<unsigned>(arcs.Value().ilabel);
      if (label == 0 || label_kind(label) != LABLE || label >= symbols.size()) continue;
      const std::string& marker = symbols[label];
      if (marker.size() < 4 || marker[0] != '@') continue;
      Attributes pairs;
      // A text that reads only in part is reported where it is used; the
      // pairs read are checked.
      (void)read_attributes(marker, pairs);
      for (const std::string& name : names) {
        for (const Attribute& pair : pairs) {
          const std::string* text = boost::any_cast<std::string>(&pair.second);
          // A formatted value is made while documents run.
          if (text == nullptr) continue;
          RuntimePattern found;
          if (!runtime_pattern(name, pair.first, *text, found)) continue;
          if (!patterns.report(found.pattern)) continue;
          if (!told.emplace(name, pair.first, found.pattern).second) continue;
          log_refusal(found, [&](std::ostream& os) {
            os << "The compiled rule record \"" << record << "\" gives the concept " << name
               << " the attribute " << pair.first << "=\"" << excerpt(*text) << "\"";
          });
        }
      }
    }
  }
}

void check_definition_patterns(const std::string& concept_name, const std::string& call,
                               const Attributes& arguments, zel::kav::PatternCache& patterns) {
  // A definition's kav::inherit is never run (analysis/concept_conditions.h):
  // nothing reads its patterns.
  if (call == "kav::inherit") return;
  // A definition's arguments are texts (a format stays as written: no
  // pattern); a key does not hold the same text twice, so each refusal is
  // met once.
  for (const Attribute& pair : arguments) {
    const std::string& text = to_string(pair.second);
    RuntimePattern found;
    if (!runtime_pattern(call, pair.first, text, found)) continue;
    if (!patterns.report(found.pattern)) continue;
    log_refusal(found, [&](std::ostream& os) {
      os << "The on statement of " << concept_name << " maps it to " << call
         << " with the argument " << pair.first << "=\"" << excerpt(text) << "\"";
    });
  }
}

}  // namespace matcher
}  // namespace kavero
}  // namespace zel
