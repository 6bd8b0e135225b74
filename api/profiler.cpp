/*
 * Collects timings and rule hits while a document is analysed and turns them into one JSON text on
 * request. Timings live in a map keyed by unit name, which start, stop, hit and init share through
 * one helper that makes missing entries. Matches are kept apart, by concept name and covered text,
 * so that rules producing the same result can be found later. Ids and locations are stored raw and
 * translated to file names only when the report is built, so names merged by a later init still
 * apply to earlier records.
 */
#include "api/profiler.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/annotation.h"
#include "analysis/text_stream.h"
#include "base/logging.h"
#include "base/regex.h"
#include "compiler/driver/source_keys.h"
#include "domain/domain_facade.h"
#include "matcher/rule_collection.h"

namespace zel {
namespace kavero {
namespace profiler {

ProfilerInterface::~ProfilerInterface() = default;

Profiler::Profiler() = default;
Profiler::~Profiler() = default;

namespace {

// A rule id: namespaces, "$DAZ:", the source file id, "__l", the line, "_"
// and the rule's own text. Source file ids carry the file's name, so the
// line must be digits: a file named "my__lx.kav" must not end its id.
const Regex kRuleId("rule_.*?\\$DAZ:(.*?)__l([0-9]+)_(.*)", false);
// A rule location: the last ':' splits file id and line.
const Regex kLocation("(.*):(.*)", false);

const char kMatchesDescription[] = "results of rules that matches the same data.";
const char kRulesDescription[] =
    "timing/counts of the different rules,lexicons,api calls,anaphora and conjecture.";

// The entry of a unit, made (count 0, no time) when there is none.
Info& entry(std::map<std::string, Info>& timings, const std::string& name) {
  // The map key is copied into the record because report sorts bare Info pointers and has no key
  // at hand.
  Info& info = timings[name];
  if (info.name.empty()) info.name = name;
  return info;
}

// The text as a decimal integer, when it is one as a whole and fits.
bool to_line(const std::string& text, int64_t& line) {
  // The whole text must be consumed: "12" gives 12, while "12a" fails, although 12 has already
  // been written to the output. Callers must therefore reset the line after a failure.
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, line);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

void Profiler::init(DomainInterface* domain, const RuleCollectionBase& collection) {
  if (domain != nullptr) {
    const auto names = compiler::source_file_names(domain->get_sqlite_filename());
    if (names) {
      files.insert(names->begin(), names->end());
    } else if (missing_twins_.insert(domain->get_sqlite_filename()).second) {
      wlog::log(wlog::kRuntimeId, wlog::kLevelWarning, [&](std::ostream& os) {
        os << "[Profiler] no source file names for the rules of '"
           << domain->get_sqlite_filename() << "': '" << domain->get_sqlite_filename()
           << "_inc' does not exist; its rules are reported under their file ids.";
      });
    }
  }
  // Registering rules up front makes those that never run appear in the report with "triggered" 0.
  for (const auto& rule : collection.rules) entry(timings, rule->id());
}

void Profiler::start(const std::string& name) {
  Info& info = entry(timings, name);
  // Counting happens here, so a run that never reaches stop is still counted but adds no time.
  ++info.count;
  info.start = std::chrono::system_clock::now();
}

void Profiler::stop(const std::string& name) {
  auto found = timings.find(name);
  if (found == timings.end()) return;
  // Needs a preceding start: an entry made by init or hit still has the clock's epoch as its
  // start. Runs add up, so 200 ns and then 300 ns give a total of 500.
  const auto elapsed = std::chrono::system_clock::now() - found->second.start;
  found->second.total += static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void Profiler::hit(const std::string& rule, const Concept* concept_annotation) {
  const std::string& uri = concept_annotation->uri;
  if (!uri.empty() && uri[0] == '$') return;
  ++entry(timings, rule).hits[uri];
  std::set<HitRuleInfo>& rules =
      matches[uri][get_annotation_string(
          RawPtrIterator(const_cast<Concept*>(concept_annotation)),
          RawPtrIterator(concept_annotation->end_annotation))];
  // The set orders by location, so a rule that matches the same text twice counts once. A concept
  // without "_rule" leaves an empty set, which report skips.
  for (const Attribute& pair : concept_annotation->attributes.own) {
    if (pair.first == "_rule") rules.insert(HitRuleInfo{"", to_string(pair.second)});
  }
}

ParseRuleIDType Profiler::parse_rule_id(const std::string& id) const {
  SMatch match;
  ParseRuleIDType parsed;
  // For "rule_a$DAZ:f1__l12_x" the groups are "f1", "12" and "x". The digits can still overflow 64
  // bits, and then the whole id is used.
  if (kRuleId.regex_search(id, match) && to_line(match[2].text, parsed.line)) {
    auto file = files.find(match[1].text);
    parsed.file = file != files.end() ? file->second : match[1].text;
    parsed.rest = match[3].text;
    return parsed;
  }
  parsed.file = id;
  parsed.line = 0;
  return parsed;
}

ParseRuleIDType Profiler::resolve_filename(const std::string& location) const {
  SMatch match;
  ParseRuleIDType parsed;
  if (kLocation.regex_search(location, match)) {
    auto file = files.find(match[1].text);
    // Unlike parse_rule_id, an unknown file id is not reported on its own; the location stays
    // whole.
    if (file != files.end() && to_line(match[2].text, parsed.line)) {
      parsed.file = file->second;
      return parsed;
    }
  }
  parsed.file = location;
  // The reset matters: "f1:12a" with a known f1 leaves 12 in the line before to_line fails.
  parsed.line = 0;
  return parsed;
}

const std::string& Profiler::report() const {
  using json = nlohmann::json;
  try {
    std::vector<const Info*> units;
    units.reserve(timings.size());
    for (const auto& unit : timings) units.push_back(&unit.second);
    // Stable sorting keeps units with equal totals in name order, as the map delivered them.
    std::stable_sort(units.begin(), units.end(),
                     [](const Info* a, const Info* b) { return a->total < b->total; });

    json out;
    json& rules = out["profile"]["rules"];
    rules["files"] = json::object();
    rules["description"] = kRulesDescription;
    json& by_file = rules["files"];
    for (const Info* unit : units) {
      const ParseRuleIDType parsed = parse_rule_id(unit->name);
      if (!by_file.contains(parsed.file)) by_file[parsed.file] = {{"locations", json::array()}};
      json hits = json::object();
      for (const auto& hit : unit->hits) hits[hit.first] = {{"cnt", hit.second}};
      by_file[parsed.file]["locations"].push_back(
          {{"line", parsed.line}, {"triggered", unit->count}, {"nanosec", unit->total},
           {"hits", std::move(hits)}});
    }

    json& found = out["profile"]["matches"];
    found["concept"] = json::object();
    found["description"] = kMatchesDescription;
    json& concepts = found["concept"];
    for (const auto& by_uri : matches) {
      for (const auto& by_text : by_uri.second) {
        if (by_text.second.size() < 2) continue;
        json producers = json::array();
        for (const HitRuleInfo& rule : by_text.second) {
          const ParseRuleIDType location = resolve_filename(rule.rule);
          producers.push_back({{"file", location.file}, {"line", location.line}});
        }
        concepts[by_uri.first][by_text.first]["rules"] = std::move(producers);
      }
    }
    // Assigned only once dump has succeeded, which it does not for text that is invalid UTF-8. The
    // returned reference shows the new text after the next call.
    report_text = out.dump();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Exception: profiler: report ") + e.what());
  }
  return report_text;
}

// A run open at this point is lost, since its stop finds no entry.
void Profiler::clear() { timings.clear(); }

}  // namespace profiler
}  // namespace kavero
}  // namespace zel
