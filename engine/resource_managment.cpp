/*
 * Checks a purge configuration once, on construction, then applies it to the engine's languages
 * and domains each time a purge is called. A purge reads the engine's clock, must pass the
 * interval gate, then applies the size rule before the life time rule. Both rules gather the keys
 * to drop first and release them through the engine afterwards, so no container changes while it
 * is walked. Languages and domains share one last_check_, so an automatic purge that passes the
 * gate for one starts the interval anew for both.
 */
#include "engine/resource_managment.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <type_traits>
#include <sstream>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/logging.h"
#include "base/options.h"
#include "domain/domain_facade.h"
#include "engine/domain_store.h"
#include "engine/engine.h"
#include "language/language_module.h"

namespace zel {
namespace kavero {

using json = nlohmann::json;

namespace {

constexpr char kTag[] = "[ResourceManagment] ";
constexpr char kLanguages[] = "languages";
constexpr char kDomains[] = "domains";
constexpr char kTop[] = "top";
constexpr char kLifeTime[] = "life_time";

// The top-level names accepted besides the two sections.
const std::set<std::string>& further_names() {
  static const std::set<std::string> names = {"interval"};
  return names;
}

template <class Compose>
void log(std::uint16_t level, Compose&& compose) {
  wlog::log(wlog::kRuntimeId, level, [&](std::ostream& os) {
    os << kTag;
    compose(os);
  });
}

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw Exception(message);
}

// A number of the configuration read as the JSON library reads it for the
// integer type `Integer`: a fraction is cut towards zero, and a negative
// number read as unsigned wraps modulo 2^32 (so -1 reads as the largest
// count, which keeps everything). False for what such a reading could not
// give a defined value: infinities, and numbers outside both the signed and
// the unsigned 32-bit range of the type's width, which would wrap into a
// small count that drops what it meant to keep.
template <class Integer>
bool thirty_two_bits(const json& number, Integer& value) {
  static_assert(sizeof(Integer) == 4, "32-bit readings only");
  constexpr double kLow = -2147483648.0;
  constexpr double kHigh = std::is_signed<Integer>::value ? 2147483647.0 : 4294967295.0;
  double whole = 0;
  // Unsigned comes first because is_number_integer is true for unsigned numbers too. Read as
  // int64_t, 18446744073709551615 would become -1 and pass the range test below.
  if (number.is_number_unsigned()) {
    const uint64_t n = number.get<uint64_t>();
    if (n > static_cast<uint64_t>(kHigh)) return false;
    whole = static_cast<double>(n);
  } else if (number.is_number_integer()) {
    whole = static_cast<double>(number.get<int64_t>());
  } else {
    const double n = number.get<double>();
    if (!std::isfinite(n)) return false;
    whole = std::trunc(n);
  }
  if (!(whole >= kLow && whole <= kHigh)) return false;
  // The step through int64_t is needed because casting a negative double straight to an unsigned
  // type is undefined. From int64_t the cast wraps: -1 becomes 4294967295, while 2.9, already cut
  // to 2, stays 2.
  value = static_cast<Integer>(static_cast<int64_t>(whole));
  return true;
}

// "top" and "life_time": counts of entries and seconds.
void check_section(const std::string& section, const json& value) {
  for (const auto& item : value.items()) {
    const std::string& key = item.key();
    if (key != kTop && key != kLifeTime) {
      fail("Unkown section in [" + section + "][" + key + "]  in purge info option:");
    }
    const std::string refused = "Purge [" + section + "][" + key + "] should be a integer.";
    if (!item.value().is_number()) fail(refused);
    uint32_t count = 0;
    if (!thirty_two_bits(item.value(), count)) {
      fail(refused + " " + item.value().dump() +
           " lies outside the 32-bit range (-2147483648 to 4294967295).");
    }
  }
}

// "interval" in seconds, read as a signed 32-bit number (negative: no
// automatic purges); a flag reads as 0 or 1.
int32_t interval_of(const json& value) {
  // A flag is no number to the JSON library, so it is handled before the number test. false gives
  // 0, which still counts as a configured interval, one that has always passed unless the clock
  // runs backwards.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (!value.is_number()) {
    fail(std::string("Purge [interval] should be a integer: type must be number, but is ") +
         value.type_name());
  }
  int32_t seconds = 0;
  if (!thirty_two_bits(value, seconds)) {
    fail("Purge [interval] should be a integer. " + value.dump() +
         " lies outside the 32-bit range (-2147483648 to 2147483647).");
  }
  return seconds;
}

// The section's value of the key as an unsigned 32-bit number, when the
// section has it (checked by check_section).
bool section_value(const json* section, const char* key, uint32_t& value) {
  // A section left out is a null pointer, and one given as null or an empty list is no object.
  // Then, as for a missing key, value stays untouched and the caller skips its rule.
  if (section == nullptr || !section->is_object()) return false;
  auto found = section->find(key);
  if (found == section->end()) return false;
  return thirty_two_bits(*found, value);
}

// Keys of the entries to drop so that the `top` most recently used stay.
template <class Entry>
std::vector<std::string> beyond_top(std::vector<Entry> entries, uint32_t top) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.last > b.last; });
  std::vector<std::string> keys;
  for (std::size_t i = top; i < entries.size(); ++i) keys.push_back(entries[i].key);
  return keys;
}

// A copy of one entry's key and last-use time. The time is read once from its atomic, so the sort
// compares fixed values even if the entry is used meanwhile.
struct Entry {
  std::string key;
  int64_t last;
};

}  // namespace

ResourceManagment::ResourceManagment(Engine* engine, const std::string& config)
    : engine_(engine),
      configuration_(parse_json_text(config.c_str(), "purge configuration")) {
  log(wlog::kLevelInfo, [&](std::ostream& os) { os << "Options= " << config; });
  for (const auto& item : configuration_.items()) {
    const std::string& key = item.key();
    if (key == kLanguages || key == kDomains) {
      check_section(key, item.value());
    } else if (further_names().count(key) == 0) {
      fail("Unkown section [" + key + "] in purge info option:");
    }
  }
  if (configuration_.is_object()) {
    // These pointers lead into configuration_, so it must not be altered afterwards. A copied
    // object would still point into its source, which the deleted copy operations rule out.
    if (configuration_.contains(kLanguages)) languages_ = &configuration_[kLanguages];
    if (configuration_.contains(kDomains)) domains_ = &configuration_[kDomains];
    if (configuration_.contains("interval")) interval_ = interval_of(configuration_["interval"]);
  }
  // Starting from now makes the first automatic purge wait a full interval.
  last_check_ = engine_->now();
}

// With interval 60 and the last check at 1000, a now of 1059 gives false, while 1060 gives true
// and moves last_check_ to 1060.
bool ResourceManagment::requires_purging(int64_t now) {
  if (now < last_check_ + interval_) return false;
  last_check_ = now;
  return true;
}

bool ResourceManagment::perform_interval_checks(bool check_interval, int64_t now) {
  log(wlog::kLevelTrace, [&](std::ostream& os) {
    os << "perform_interval_checks check_interval=" << (check_interval ? 1 : 0) << " now=" << now;
  });
  // An explicit purge leaves last_check_ alone and so does not delay the next automatic one.
  // has_interval must come before requires_purging, where the default interval of -1 would let a
  // purge through at once.
  if (!check_interval) return true;
  if (!has_interval()) return false;
  return requires_purging(now);
}

void ResourceManagment::purge_languages(bool check_interval) {
  const int64_t now = engine_->now();
  if (!perform_interval_checks(check_interval, now)) return;
  log(wlog::kLevelDebug, [](std::ostream& os) { os << "Purge languages"; });
  if (engine_->language_cache_.empty()) return;
  purge_language_on_size();
  purge_language_on_life_time(now);
}

void ResourceManagment::purge_language_on_size() {
  uint32_t top = 0;
  if (!section_value(languages_, kTop, top)) return;
  log(wlog::kLevelDebug, [&](std::ostream& os) { os << "Purge languages on top " << top; });
  const auto& cache = engine_->language_cache_;
  if (top >= cache.size()) return;
  std::vector<Entry> entries;
  // The copies keep the languages alive until the purge ends.
  std::vector<std::shared_ptr<LanguageModuleData>> held;
  for (const auto& [key, data] : cache) {
    entries.push_back({key, data->last_access.load(std::memory_order_acquire)});
    held.push_back(data);
  }
  for (const std::string& key : beyond_top(entries, top)) engine_->release_language_no_lock(key);
}

void ResourceManagment::purge_language_on_life_time(int64_t now) {
  uint32_t life_time = 0;
  if (!section_value(languages_, kLifeTime, life_time)) return;
  log(wlog::kLevelDebug,
      [&](std::ostream& os) { os << "Purge languages life_time = " << life_time << "s"; });
  // Keys are copied out first: releasing inside the loop could remove the entry it stands on, and
  // the key with it.
  std::vector<std::string> expired;
  for (const auto& [key, data] : engine_->language_cache_) {
    const int64_t last = data->last_access.load(std::memory_order_acquire);
    const int64_t delta = now - last;
    log(wlog::kLevelTrace, [&](std::ostream& os) {
      os << "Purge check timestamp " << key << " last_access = " << last << " now= " << now
         << " delta=" << delta;
    });
    // With life_time 300 and now 1000, a last use at 700 gives delta 300 and expires, while 701
    // gives 299 and stays.
    if (delta >= static_cast<int64_t>(life_time)) expired.push_back(key);
  }
  for (const std::string& key : expired) engine_->release_language_no_lock(key);
}

void ResourceManagment::purge_domains(bool check_interval) {
  const int64_t now = engine_->now();
  if (!perform_interval_checks(check_interval, now)) return;
  const auto& domains = engine_->domain_store_->domains;
  log(wlog::kLevelDebug,
      [&](std::ostream& os) { os << "Purge domains (" << domains.size() << ")"; });
  if (domains.empty()) return;
  purge_domains_on_size();
  purge_domain_on_life_time(now);
}

void ResourceManagment::purge_domains_on_size() {
  uint32_t top = 0;
  if (!section_value(domains_, kTop, top)) return;
  log(wlog::kLevelDebug, [&](std::ostream& os) { os << "Purge domains on top " << top; });
  const auto& domains = engine_->domain_store_->domains;
  if (top >= domains.size()) return;
  std::vector<Entry> entries;
  // Shared copies, so that a domain released below is not destroyed before this function returns.
  std::vector<std::shared_ptr<DomainFacade>> held;
  for (const auto& [key, domain] : domains) {
    entries.push_back({key, domain->last_access_time.load(std::memory_order_acquire)});
    held.push_back(domain);
  }
  for (const std::string& key : beyond_top(entries, top)) engine_->release_domain_no_lock(key);
}

void ResourceManagment::purge_domain_on_life_time(int64_t now) {
  uint32_t life_time = 0;
  if (!section_value(domains_, kLifeTime, life_time)) return;
  const auto& domains = engine_->domain_store_->domains;
  log(wlog::kLevelDebug, [&](std::ostream& os) {
    os << "Purge domains life_time = " << life_time << "s" << " size=" << domains.size();
  });
  std::vector<std::string> expired;
  for (const auto& [key, domain] : domains) {
    const int64_t last = domain->last_access_time.load(std::memory_order_acquire);
    const int64_t delta = now - last;
    log(wlog::kLevelTrace, [&](std::ostream& os) {
      os << "Purge check timestamp " << key << " last_access = " << last << " now= " << now
         << " delta=" << delta;
    });
    // life_time is unsigned, so -1 in the configuration means 4294967295 seconds, about 136 years,
    // and 0 drops each domain last used at or before now.
    if (delta >= static_cast<int64_t>(life_time)) expired.push_back(key);
  }
  for (const std::string& key : expired) engine_->release_domain_no_lock(key);
}

}  // namespace kavero
}  // namespace zel
