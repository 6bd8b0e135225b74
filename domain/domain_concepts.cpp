#include "domain/domain_concepts.h"

#include <set>
#include <sstream>

#include "base/exception.h"
#include "base/string_util.h"
#include "core-afst/serialization.h"
#include "domain/concept_records.h"
#include "domain/domain_info.h"
#include "domain/domain_keys.h"
#include "engine/sdk_paths.h"

namespace zel {
namespace kavero {
namespace core {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw Exception(message);
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

void add_concepts(const json& concepts, OutputFilter& filter) {
  for (const std::string& name : described_concept_names(concepts)) filter.add(name);
}

// Blanks around a name: the space and the ASCII control characters.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the byte at `at` is escaped: an odd number of backslashes stands
// right before it, from `from` on.
bool is_escaped(const std::string& text, size_t from, size_t at) {
  size_t backslashes = 0;
  while (at > from + backslashes && text[at - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// Names that filtered lists leave out: the compiler's own captures and
// the built-in rule functions.
bool is_hidden(const std::string& name) {
  return (!name.empty() && (name[0] == '_' || name[0] == '$')) ||
         name.compare(0, 7, "::kav::") == 0;
}

// The capture names of the open database.
void add_capture_names(const std::shared_ptr<sqlite3>& db, bool filtered,
                       std::set<std::string>& names) {
  for (const auto& [id, name] : load_capture_groups_pairs(db, true)) {
    if (!filtered || !is_hidden(name)) names.insert(name);
  }
}

// The capture names of the database `file`; none when it cannot be opened.
void add_capture_names(const std::string& file, bool filtered, std::set<std::string>& names) {
  try {
    std::shared_ptr<sqlite3> db = afst::serialization::open_file_read(file);
    if (db) add_capture_names(db, filtered, names);
  } catch (const afst::serialization::FileFormatException&) {
  }
}

// A filter of the names; an empty pointer when there are none.
template <typename Names>
std::shared_ptr<OutputFilter> filter_of(const Names& names) {
  if (names.empty()) return nullptr;
  auto filter = std::make_shared<OutputFilter>();
  for (const std::string& name : names) filter->add(name);
  return filter;
}

}  // namespace

std::vector<std::string> described_concept_names(const json& concepts) {
  std::vector<std::string> names;
  // Both forms take a name alike: blanks around it ignored (but for an
  // escaped one, which is the pattern's), an empty one left out.
  const auto add = [&names](const std::string& piece) {
    size_t first = 0;
    size_t last = piece.size();
    while (first < last && is_blank(piece[first])) ++first;
    while (last > first && is_blank(piece[last - 1]) && !is_escaped(piece, first, last - 1)) {
      --last;
    }
    if (first < last) names.push_back(piece.substr(first, last - first));
  };
  if (concepts.is_null()) return names;
  if (concepts.is_string()) {
    // Divided as every output filter written as one text is, so that a
    // pattern means in a text what it means in an array.
    for (const std::string& piece : output_filter_names(concepts.get_ref<const std::string&>())) {
      add(piece);
    }
    return names;
  }
  for (const json& name : concepts) add(name.get<std::string>());
  return names;
}

std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::shared_ptr<json>& info) {
  auto filter = std::make_shared<OutputFilter>();
  if (!info || !info->is_object()) return filter;
  auto description = info->find(kDomInfoKey);
  if (description == info->end() || !description->contains(kConceptsKey)) return filter;
  filter->add("Sentence");
  add_concepts(description->at(kConceptsKey), *filter);
  return filter;
}

std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::string& file) {
  auto filter = std::make_shared<OutputFilter>();
  const std::shared_ptr<json> description = load_dom_info(file);
  if (description && description->contains(kConceptsKey)) {
    add_concepts(description->at(kConceptsKey), *filter);
  }
  return filter;
}

std::vector<std::string> get_domain_concepts(const std::string& file, bool filtered) {
  if (!exists(file)) fail("Cannot open domain file:" + file);
  const std::shared_ptr<OutputFilter> described = get_dom_info_concepts(file);
  std::set<std::string> names(described->begin(), described->end());
  if (!exists(file)) fail("Could not find Domain file" + file);
  add_capture_names(file, filtered, names);
  return std::vector<std::string>(names.begin(), names.end());
}

std::shared_ptr<OutputFilter> get_output_filter(const std::string& file) {
  return filter_of(get_domain_concepts(file, true));
}

std::shared_ptr<OutputFilter> get_output_filter(const std::shared_ptr<sqlite3>& db) {
  std::set<std::string> names;
  add_capture_names(db, true, names);
  return filter_of(names);
}

std::vector<std::string> get_domain_list_concepts(const std::string& names, bool filtered,
                                                  const std::vector<fs::path>& folders) {
  std::set<std::string> concepts;
  for (const std::string& name : string::split_vector(names, ',', false)) {
    const std::string file = get_domain_filename(name, folders);
    if (!exists(file)) fail("Cannot open domain file:" + file);
    const std::shared_ptr<OutputFilter> described = get_dom_info_concepts(file);
    if (!described->names.empty()) {
      concepts.insert(described->begin(), described->end());
      continue;
    }
    if (!exists(file)) fail("Could not find Domain file" + file);
    add_capture_names(file, filtered, concepts);
  }
  return std::vector<std::string>(concepts.begin(), concepts.end());
}

std::vector<std::string> get_domain_list_concepts(const char* names, bool filtered) {
  const std::string text = names == nullptr ? std::string() : names;
  // The folders are looked for only when there is a domain to find.
  if (string::split_vector(text, ',', false).empty()) return {};
  return get_domain_list_concepts(text, filtered, {fs::path(get_default_morvik())});
}

std::vector<std::string> get_domain_list_concepts(const std::string& names, bool filtered) {
  return get_domain_list_concepts(names.c_str(), filtered);
}

}  // namespace core
}  // namespace kavero
}  // namespace zel
