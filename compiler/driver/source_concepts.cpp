#include "compiler/driver/source_concepts.h"

#include <algorithm>
#include <cctype>

#include <boost/variant/get.hpp>
#include <nlohmann/json.hpp>

#include "base/quoted_value.h"
#include "compiler/parser/function_arguments.h"
#include "compiler/parser/syntax_tree_visitor.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace ser = afst::serialization;
using nlohmann::json;

const char* const kSourceConceptsRecord = "source_concepts";

namespace {

// The version of a source's summary: 2 holds, among the names outside the
// rule bodies, those of the built-in functions' arguments that no concept
// can have, and not those of inherit values the setting does not take.
constexpr int kSummaryVersion = 2;

bool begins_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A name of a rule function ("kav::...") or a plugin call ("::...").
bool is_call(const std::string& name) { return begins_with(name, "kav::") || begins_with(name, "::"); }

// The text of an attribute value as written (quotes included); nothing for
// a formatted value, which is made at run time.
std::optional<std::string> value_of(const std::string& written) {
  if (!written.empty() && written[0] == 'f') return std::nullopt;
  std::string text;
  if (!read_quoted_attribute_value(written, text)) return written;
  return text;
}

bool name_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':'; }

// The concepts that the settings and rule-function arguments of an
// assignment name (see RuleConcepts::named), where their values stand.
void add_named(const ast::node::AssignCaptureGroup& assignment, std::vector<ConceptUse>& named) {
  const std::string& function = assignment.uri();
  const auto& attributes = assignment.attributes();
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    const auto& [key, written] = attributes[k];
    std::optional<std::string> value = value_of(written);
    if (!value || value->empty()) continue;
    std::string name;
    if (key == "inherit" && !is_call(function)) {
      // "City[1]" or "City[1].country"; "true" names none. A value the
      // setting does not take names no concept: its own check says it.
      const std::size_t bracket = value->find('[');
      if (bracket == std::string::npos || !setting_value_fault(key, written).empty()) continue;
      name = value->substr(0, bracket);
    } else if (((function == "kav::inherit" || function == "kav::push_att") &&
                (key == "from" || key == "to")) ||
               ((function == "kav::filter" || function == "kav::delete" ||
                 function == "kav::anaphora") &&
                key == "concept")) {
      // Taken as it stands, but for a pattern between slashes: a name no
      // concept can have (of another script, with blanks) is compared as
      // it is, and applies to nothing.
      name = *value;
      if (name.size() >= 2 && name.front() == '/' && name.back() == '/') continue;
    } else {
      continue;
    }
    if (name.empty()) continue;
    ConceptUse use{name, 0, 0};
    if (k < assignment.value_places.size()) {
      use.line = assignment.value_places[k].line;
      use.column = assignment.value_places[k].column;
    }
    named.push_back(std::move(use));
  }
}

// The concepts one capture's assignment makes, or its plugin call.
void add_assignment(const ast::node::AssignCaptureGroup& assignment, RuleConcepts& rule) {
  add_named(assignment, rule.named);
  const std::string& name = assignment.uri();
  if (name.empty()) return;
  if (begins_with(name, "::")) {
    rule.plugin = true;
  } else if (name == "kav::has_memento") {
    for (const auto& [key, written] : assignment.attributes()) {
      if (key != "concept") continue;
      if (std::optional<std::string> made = value_of(written)) rule.makes.push_back(*made);
    }
  } else if (!is_call(name)) {
    rule.makes.push_back(name);
  }
}

// The captures and concepts of one rule body.
class RuleBodyVisitor : public ast::Visitor<RuleBodyVisitor, true> {
 public:
  using ast::Visitor<RuleBodyVisitor, true>::operator();

  explicit RuleBodyVisitor(RuleConcepts& rule) : rule_(rule) {}

  void operator()(const ast::node::RuleCapture& capture) {
    add_assignment(capture.assignment, rule_);
    ast::Visitor<RuleBodyVisitor, true>::operator()(capture);
  }
  void operator()(const ast::node::RuleConcept& rule_concept) {
    rule_.uses.push_back({rule_concept.name, rule_concept.place.line, rule_concept.place.column});
    ast::Visitor<RuleBodyVisitor, true>::operator()(rule_concept);
  }

 private:
  RuleConcepts& rule_;
};

class StatementsVisitor : public ast::Visitor<StatementsVisitor, true> {
 public:
  using ast::Visitor<StatementsVisitor, true>::operator();

  explicit StatementsVisitor(SourceConcepts& source) : source_(source) {}

  void operator()(const ast::node::Rule& rule) {
    RuleConcepts summary;
    summary.spaces = spaces_;
    summary.chain = chain_;
    summary.line = rule.line;
    add_assignment(rule.capture.assignment, summary);
    RuleBodyVisitor body(summary);
    body(rule);
    source_.rules.push_back(std::move(summary));
  }
  void operator()(const ast::node::Namespace& name_space) {
    spaces_.push_back(name_space.name);
    ast::Visitor<StatementsVisitor, true>::operator()(name_space);
    spaces_.pop_back();
  }
  void operator()(const ast::node::PriorityGroup& group) {
    chain_ = chains_++;
    ast::Visitor<StatementsVisitor, true>::operator()(group);
    chain_ = -1;
  }
  void operator()(const ast::node::Lexicon& lexicon) {
    const std::string& name = lexicon.assignment.uri();
    if (!name.empty() && !is_call(name)) source_.lexicons.push_back(name);
    add_named(lexicon.assignment, source_.named);
  }
  void operator()(const ast::node::AnnotationDefinition& statement) {
    std::vector<std::string> made;
    for (const auto& [key, value] : statement.attributes) {
      std::vector<const ast::node::AssignCaptureGroup*> calls;
      if (const auto* call = boost::get<ast::node::AssignCaptureGroup>(&value)) calls.push_back(call);
      if (const auto* list = boost::get<std::vector<ast::node::AssignCaptureGroup>>(&value)) {
        for (const ast::node::AssignCaptureGroup& call : *list) calls.push_back(&call);
      }
      for (const ast::node::AssignCaptureGroup* call : calls) {
        if (begins_with(call->uri(), "::")) source_.plugin = true;
        if (!call->uri().empty() && !is_call(call->uri())) made.push_back(call->uri());
        add_named(*call, source_.named);
      }
    }
    for (const ast::node::DefinedName& name : ast::node::defined_names(statement)) {
      // A name that is no concept name (blanks inside, one character) is
      // an error of the parse already.
      if (name.name.size() > 1 && std::all_of(name.name.begin(), name.name.end(), name_byte)) {
        source_.named.push_back({name.name, name.place.line, name.place.column});
      }
      for (const std::string& each : made) source_.maps.emplace_back(name.name, each);
    }
  }

 private:
  SourceConcepts& source_;
  std::vector<std::string> spaces_;
  int chain_ = -1;
  int chains_ = 0;
};

// A use, or a name outside a body, as the record holds it: [name, line,
// column].
json to_json(const std::vector<ConceptUse>& uses) {
  json list = json::array();
  for (const ConceptUse& use : uses) list.push_back({use.name, use.line, use.column});
  return list;
}

bool from_json(const json& list, std::vector<ConceptUse>& uses) {
  if (!list.is_array()) return false;
  for (const json& use : list) {
    if (!use.is_array() || use.size() != 3 || !use[0].is_string() || !use[1].is_number_integer() ||
        !use[2].is_number_integer()) {
      return false;
    }
    uses.push_back({use[0].get<std::string>(), use[1].get<int>(), use[2].get<int>()});
  }
  return true;
}

// A rule as the record holds it: [line, makes, uses, spaces, chain,
// plugin, named], the entries at the end that hold their defaults (nothing,
// -1, false) left out. Positions rather than keys: the record of a domain
// of many rules is read at every compilation.
json to_json(const RuleConcepts& rule) {
  json entry = {rule.line,  rule.makes, to_json(rule.uses),  rule.spaces,
                rule.chain, rule.plugin, to_json(rule.named)};
  const auto holds_default = [](const json& value) {
    return (value.is_array() && value.empty()) || (value.is_number_integer() && value == -1) ||
           (value.is_boolean() && !value.get<bool>());
  };
  while (entry.size() > 1 && holds_default(entry.back())) entry.erase(entry.size() - 1);
  return entry;
}

json to_json(const SourceConcepts& source) {
  json rules = json::array();
  for (const RuleConcepts& rule : source.rules) rules.push_back(to_json(rule));
  json maps = json::array();
  for (const auto& [name, made] : source.maps) maps.push_back({name, made});
  return {{"version", kSummaryVersion},
          {"rules", std::move(rules)},
          {"lexicons", source.lexicons},
          {"maps", std::move(maps)},
          {"plugin", source.plugin},
          {"named", to_json(source.named)}};
}

bool texts(const json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  for (const json& text : value) {
    if (!text.is_string()) return false;
    out.push_back(text.get<std::string>());
  }
  return true;
}

bool from_json(const json& entry, RuleConcepts& rule) {
  if (!entry.is_array() || entry.empty() || entry.size() > 7 || !entry[0].is_number_integer()) {
    return false;
  }
  rule.line = entry[0].get<int>();
  if (entry.size() > 1 && !texts(entry[1], rule.makes)) return false;
  if (entry.size() > 2 && !from_json(entry[2], rule.uses)) return false;
  if (entry.size() > 3 && !texts(entry[3], rule.spaces)) return false;
  if (entry.size() > 4) {
    if (!entry[4].is_number_integer()) return false;
    rule.chain = entry[4].get<int>();
  }
  if (entry.size() > 5) {
    if (!entry[5].is_boolean()) return false;
    rule.plugin = entry[5].get<bool>();
  }
  return entry.size() <= 6 || from_json(entry[6], rule.named);
}

bool from_json(const json& value, SourceConcepts& source) {
  // A summary of an earlier version does not read: its rules' names
  // outside their bodies are not in it, or not all of them.
  const auto plugin = value.is_object() ? value.find("plugin") : value.end();
  const auto version = value.is_object() ? value.find("version") : value.end();
  if (!value.is_object() || version == value.end() || *version != kSummaryVersion ||
      !value.contains("rules") || !value["rules"].is_array() ||
      !value.contains("lexicons") || !texts(value["lexicons"], source.lexicons) ||
      !value.contains("maps") || !value["maps"].is_array() || plugin == value.end() ||
      !plugin->is_boolean() || !value.contains("named") || !from_json(value["named"], source.named)) {
    return false;
  }
  source.plugin = plugin->get<bool>();
  for (const json& pair : value["maps"]) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return false;
    }
    source.maps.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  for (const json& entry : value["rules"]) {
    source.rules.emplace_back();
    if (!from_json(entry, source.rules.back())) return false;
  }
  return true;
}

}  // namespace

bool operator==(const ConceptUse& a, const ConceptUse& b) {
  return a.name == b.name && a.line == b.line && a.column == b.column;
}

bool operator==(const RuleConcepts& a, const RuleConcepts& b) {
  return a.spaces == b.spaces && a.chain == b.chain && a.line == b.line && a.makes == b.makes &&
         a.uses == b.uses && a.plugin == b.plugin && a.named == b.named;
}

bool operator==(const SourceConcepts& a, const SourceConcepts& b) {
  return a.rules == b.rules && a.lexicons == b.lexicons && a.maps == b.maps &&
         a.plugin == b.plugin && a.named == b.named;
}

SourceConcepts source_concepts(const ast::node::Root& root) {
  SourceConcepts source;
  StatementsVisitor visitor(source);
  visitor(root);
  return source;
}

void store_source_concepts(sqlite3* twin, const std::map<std::string, SourceConcepts>& by_key) {
  json record = json::object();
  for (const auto& [key, source] : by_key) record[key] = to_json(source);
  const std::string data = record.dump();
  ser::store_binary_data(twin, kSourceConceptsRecord, std::string(), data.data(), data.size());
}

std::optional<std::map<std::string, SourceConcepts>> load_source_concepts(sqlite3* twin) {
  if (twin == nullptr || !ser::has_binary_data(twin, kSourceConceptsRecord)) return std::nullopt;
  const ser::BinaryData record = ser::get_binary_data(twin, kSourceConceptsRecord);
  const json value = json::parse(record.second.begin(), record.second.end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  std::map<std::string, SourceConcepts> by_key;
  for (const auto& [key, entry] : value.items()) {
    if (!from_json(entry, by_key[key])) return std::nullopt;
  }
  return by_key;
}

}  // namespace compiler
}  // namespace zel
