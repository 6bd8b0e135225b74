#include "analysis/output_filter.h"

#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/rule_pattern.h"

namespace zel {
namespace kavero {

namespace {

// The names as patterns: a pair of "/" around the whole joined text (the
// first name starting with one, the last ending with one) is dropped.
std::vector<std::string> patterns_of(const std::set<std::string>& names) {
  std::vector<std::string> patterns(names.begin(), names.end());
  if (!patterns.empty() && patterns.front().size() > 1 && patterns.back().size() > 1 &&
      patterns.front().front() == '/' && patterns.back().back() == '/') {
    patterns.front().erase(0, 1);
    patterns.back().pop_back();
  }
  return patterns;
}

}  // namespace

void OutputFilter::build() { build(patterns_of(names)); }

std::vector<OutputFilter::Refused> OutputFilter::build_without_refused() {
  std::vector<std::string> taken;
  std::vector<Refused> refused;
  for (std::string& pattern : patterns_of(names)) {
    try {
      zel::kav::rule_regex(pattern);
      taken.push_back(std::move(pattern));
    } catch (const std::exception& e) {
      refused.push_back({std::move(pattern), e.what()});
    }
  }
  build(taken);
  return refused;
}

void OutputFilter::build(const std::vector<std::string>& patterns) {
  // Each name is a pattern of its own: compiled alone first, so that a name
  // refused alone is refused here with its own reason, quoting it as
  // written, and none can open a group that another closes. Each is then a
  // group of its own, so that a flag such as (?i) in one name leaves the
  // others as they are. Each is translated alone, too, so that a
  // free-spacing comment ("(?x)City #note") ends with its name.
  for (const std::string& name : patterns) zel::kav::rule_regex(name);
  std::string pattern;
  for (const std::string& name : patterns) {
    if (!pattern.empty()) pattern += '|';
    pattern += "(?:" + name + ")";
  }
  filter = std::make_shared<RegexFilter>(std::move(pattern), zel::kav::rule_regex_of_any(patterns));
}

bool OutputFilter::has(const std::string& name) const {
  return filter == nullptr || (*filter)(name);
}

bool OutputFilterAnswers::has(const std::string& name) {
  const auto found = answers_.find(name);
  if (found != answers_.end()) return found->second;
  const bool answer = filter_.has(name);
  answers_.emplace(name, answer);
  return answer;
}

std::vector<std::string> output_filter_names(const std::string& text) {
  std::vector<std::string> names = zel::kav::split_pattern_list(text, '|');
  // Without a dividing bar the text comes back whole (or, when empty, as
  // nothing); a bar that divides nothing, as in "City|", still makes the
  // bars the separators.
  if (!text.empty() && !(names.size() == 1 && names[0].size() == text.size())) return names;
  return zel::kav::split_pattern_list(text, ',');
}

}  // namespace kavero
}  // namespace zel
