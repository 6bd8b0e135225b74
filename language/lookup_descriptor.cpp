/*
 * Turns the entries of a language's lookup chains into descriptors and loads the transducers they
 * name. Both public create functions go through chain_descriptors, which resolves each entry's
 * file names, writes the paths back into the configuration and calls MorphData::create_descriptor.
 * That checks the lookup type and gets its transducers from Engine::get_afst, which keeps them by
 * path and loads them with load_afst. Paths must be resolved before the descriptor is made,
 * because the path is also the cache key. Each descriptor points to its JSON entry, so the
 * configuration must stay in place as long as that pointer is used.
 */
#include "language/lookup_descriptor.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <fst/vector-fst.h>

#include "base/exception.h"
#include "base/file.h"
#include "base/logging.h"
#include "base/text_excerpt.h"
#include "core-afst/afst.h"
#include "core-afst/guesser_lookup.h"
#include "core-afst/recent_answers.h"
#include "core-afst/transducer_file.h"
#include "engine/engine.h"
#include "language/lookup_type.h"
#include "language/morph_data.h"
#include "language/resource_file.h"

namespace zel {
namespace kavero {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The message comes as a callable that writes to a stream, so nothing is formatted here.
template <class Compose>
void log(std::uint16_t level, Compose&& compose) {
  wlog::log(wlog::kRuntimeId, level, std::forward<Compose>(compose));
}

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw Exception(message);
}

// The overload with an error code returns false for a missing or unreachable path and does not
// throw, so the callers can raise their own message.
bool names_regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Resolves the entry's member `key` on the folders and writes the resolved
// path back into the entry.
void resolve_file(json& entry, const char* key, const char* log_text,
                  const char* error_text,
                  const std::vector<fs::path>& folders) {
  const std::string name = entry[key].get<std::string>();
  fs::path resolved = core::generate_filename(name, folders);
  log(wlog::kLevelTrace,
      [&](std::ostream& os) { os << log_text << resolved; });
  // Tested before the entry is changed; the message shows the name as configured, not the resolved
  // path.
  if (!names_regular_file(resolved)) fail(error_text + name + "]");
  entry[key] = resolved.string();
}

}  // namespace

namespace core {

// An entry without the member gives "not_set", which create_descriptor then looks up in the type
// table like a written name. A "lookup" that is not a text raises the JSON library's type error.
std::string get_lookup_type_name(const json& entry) {
  if (entry.is_object() && entry.contains("lookup")) {
    return entry["lookup"].get<std::string>();
  }
  return "not_set";
}

// Null means that the text is not converted; a missing "transform" and "none" both give it.
std::shared_ptr<afst::ILookupConverter> get_convert(const json& entry) {
  std::string name = "none";
  if (entry.is_object() && entry.contains("transform")) {
    name = entry["transform"].get<std::string>();
  }
  if (name == "none") return nullptr;
  if (name == "tolower") return afst::get_lowercase_converter();
  fail(
      "invalid config file format, unknown transformer type. supported types "
      "are [tolower] and not:" +
      name);
}

// Joins the properties into one text with a plus sign before each: ["Pl", "+foreign"] gives
// "+Pl+foreign". A text of fewer than two bytes is written as it is. A missing member gives the
// empty text, and an element that is not a text fails the whole entry.
std::string get_additional_properties(const json& entry) {
  if (!entry.is_object() || !entry.contains("properties")) return "";
  static const char kNotText[] =
      "invalid config file format, properties should be string:";
  std::ostringstream text;
  auto write = [&text](const std::string& property) {
    if (property.size() >= 2 && property[0] != '+') text << '+';
    text << property;
  };
  const json& properties = entry["properties"];
  if (properties.is_string()) {
    write(properties.get<std::string>());
  } else if (properties.is_array()) {
    for (const json& property : properties) {
      if (!property.is_string()) fail(kNotText);
      write(property.get<std::string>());
    }
  } else {
    fail(kNotText);
  }
  return text.str();
}

namespace {

// The names a configuration may use, in the table's code order; "compound"
// is in the table but refused.
std::string known_lookup_types() {
  // The code comes first in each pair, so sorting orders by code and not by name.
  std::vector<std::pair<uint64_t, std::string>> known;
  for (const auto& type : lookup_types()) {
    if (type.second != kLookupCompound) known.emplace_back(type.second, type.first);
  }
  std::sort(known.begin(), known.end());
  std::string text = "[";
  for (const auto& type : known) {
    // The text starts as "[", so a longer one already holds a name and needs a comma before the
    // next.
    if (text.size() > 1) text += ",";
    text += type.second;
  }
  return text + "]";
}

}  // namespace

MorphDataDescriptor MorphData::create_descriptor(const Engine* engine,
                                                 const json& entry) {
  MorphDataDescriptor descriptor;
  const std::string name = get_lookup_type_name(entry);
  // A misspelt type is no plain lookup: the language would load and answer
  // differently from what its author meant.
  if (lookup_types().count(name) == 0) {
    fail("invalid config file format, unknown lookup type \"" + excerpt(name) +
         "\"; the known types are " + known_lookup_types());
  }
  descriptor.type = get_lookup_type(name);
  std::string file;
  // Without "file" the name stays empty. The types that load it then fail in load_afst, as an
  // empty path is no regular file; the ICU type does not use it.
  if (entry.is_object() && entry.contains("file")) {
    file = entry["file"].get<std::string>();
  }
  descriptor.converter = get_convert(entry);
  switch (descriptor.type) {
    case kLookupNotSet:
    case kLookupPlain:
    case kLookupCompoundV2:
    case kLookupCompoundV3:
    case kLookupCompoundNumbers:
    case kLookupCleaner:
    case kLookupEndings:
    case kLookupTag:
      descriptor.fst = engine->get_afst(file);
      descriptor.file = file;
      break;
    case kLookupGuesser: {
      // A guesser works with two transducers, its own and the one under "file", and both must
      // load.
      if (!entry.is_object() || !entry.contains("guesser")) {
        fail("Missing 'guesser' morph file in the language config file");
      }
      const std::string guesser = entry["guesser"].get<std::string>();
      descriptor.guesser_fst = engine->get_afst(guesser);
      descriptor.guesser_file = guesser;
      descriptor.file = file;
      descriptor.fst = engine->get_afst(file);
      // Made anew for every guesser entry, so two entries do not share their recent answers.
      descriptor.recent_answers =
          std::make_shared<afst::RecentAnswers>(afst::GuesserLookup::kRecentWords);
      break;
    }
    // Needs no transducer, so the descriptor gets neither a network nor a file name.
    case kLookupIcu:
      break;
    // A name can be in the type table and still have no case above, as "compound" does; it passes
    // the first check and is refused here.
    default:
      fail("invalid config file format, the lookup type \"" + excerpt(name) +
           "\" is not supported; the known types are " + known_lookup_types());
  }
  descriptor.properties = get_additional_properties(entry);
  // Points into the caller's JSON: adding elements to the array that holds the entry, or
  // destroying the configuration, would leave it dangling.
  descriptor.config = &entry;
  return descriptor;
}

}  // namespace core

namespace {

// " (entry N of "section" in "file")".
std::string where(std::size_t index, const std::string& label,
                  const std::string& config_file) {
  std::ostringstream text;
  // The index counts from zero and the message from one, so index 0 reads "entry 1". Streaming a
  // filesystem path puts it in quotes.
  text << " (entry " << index + 1 << " of " << label;
  if (!config_file.empty()) text << " in " << fs::path(config_file);
  text << ")";
  return text.str();
}

core::MorphDataDescriptors chain_descriptors(const Engine* engine, json& config,
                                             const std::string& section,
                                             const std::string& label,
                                             const std::vector<fs::path>& folders,
                                             const std::string& config_file) {
  core::MorphDataDescriptors descriptors;
  // A missing section is no error; the language just has no such chain.
  if (!config.is_object() || !config.contains(section)) return descriptors;
  std::size_t index = 0;
  // Taken by reference so that the resolved paths reach the configuration and the descriptor's
  // pointer does not refer to a loop copy.
  for (json& entry : config[section]) {
    // This check and the next stand outside the try block, since its handler would add the entry's
    // place to the message a second time.
    if (entry.is_string()) {
      fail("Deprecated Config use new format." + excerpt(entry.get<std::string>()) +
           "ex: { \"file\": \"english.morph\" , \"lookup\" : \"plain\" , "
           "\"transform\" : \"none\" }" + where(index, label, config_file));
    }
    // Covers numbers, null, arrays and the like, which have no members to read.
    if (!entry.is_object()) {
      fail(std::string("invalid config file format for ") + "an entry that is " +
           entry.type_name() + ", not an object" + where(index, label, config_file));
    }
    try {
      if (entry.contains("file")) {
        resolve_file(entry, "file", "  -- morph_chain file: ",
                     "Cannot find morph file:[", folders);
      }
      if (entry.contains("guesser")) {
        resolve_file(entry, "guesser", "  -- morph_chain : guesser ",
                     "Cannot find guesser morph file:[", folders);
      }
      // Has to follow both resolve_file calls, because it reads the file names from the entry
      // again.
      descriptors.push_back(core::MorphData::create_descriptor(engine, entry));
    } catch (const std::exception& e) {
      // Every fault of an entry says which entry of which file it is.
      fail(json_error_text(e) + where(index, label, config_file));
    }
    ++index;
  }
  return descriptors;
}

}  // namespace

// The configuration is not const because the resolved paths are written into it. The label is the
// quoted section name and serves only in messages.
core::MorphDataDescriptors create_lookup_chain_descriptors(
    const Engine* engine, json& config, const std::string& section,
    const std::vector<fs::path>& folders, const std::string& config_file) {
  return chain_descriptors(engine, config, section, "\"" + section + "\"", folders,
                           config_file);
}

core::NamedMorphDataDescriptors create_named_lookup_descriptors(
    const Engine* engine, json& config, const std::vector<fs::path>& folders,
    const std::string& config_file) {
  core::NamedMorphDataDescriptors named;
  if (!config.is_object() || !config.contains("property_chain")) return named;
  json& chains = config["property_chain"];
  // The chains are told apart by their keys, so an array or a text cannot be used here.
  if (!chains.is_object()) {
    std::string text = std::string("invalid config file format, \"property_chain\" must be an "
                                   "object of named chains, not ") + chains.type_name();
    // This stream hides the function where() inside the block; the fault lies in the section
    // itself, so there is no entry number to give.
    std::ostringstream where;
    if (!config_file.empty()) where << " (in " << fs::path(config_file) << ")";
    fail(text + where.str());
  }
  for (auto it = chains.begin(); it != chains.end(); ++it) {
    const std::string name = it.key();
    // The "property_chain" object is passed as the configuration and the chain's name as the
    // section, so each chain is read like a top-level one. Keys of a JSON object are unique, so
    // emplace meets no duplicate.
    named.emplace(name, chain_descriptors(engine, chains, name,
                                          "\"property_chain\".\"" + name + "\"", folders,
                                          config_file));
  }
  return named;
}

std::shared_ptr<afst::AFst> load_afst(const std::string& file) {
  // Tested before reading so that a missing file gets a different message from a damaged one.
  if (!names_regular_file(file)) fail("morph file not found :(get_afst)[" + file + "]");
  log(wlog::kLevelTrace, [&](std::ostream& os) { os << "[afst] load" << file; });
  // The transducer is checked as it is read (core-afst/transducer_file.h): a
  // damaged file is refused with what is wrong with it.
  std::string bytes;
  std::string fault;
  std::shared_ptr<fst::StdVectorFst> transducer;
  // Parsing is tried only when the bytes were read. If either step fails, the transducer stays
  // null and the single check below reports the fault.
  if (afst::read_transducer_bytes(file, &bytes, &fault)) {
    transducer = afst::read_transducer(bytes, &fault);
  }
  if (!transducer) fail("Invalid/Corrupt morph file:(get_fst)[" + file + "]: " + fault);
  auto network = std::make_shared<afst::AFst>(transducer);
  // Engine::get_afst compares this time with the file's current one to decide whether to load
  // again.
  network->file_time = file::modification_time(file.c_str());
  return network;
}

std::shared_ptr<afst::AFst> Engine::get_afst(const std::string& file) const {
  auto it = afst_cache.find(file);
  if (it == afst_cache.end()) {
    // The file is loaded before emplace runs, so a failed load leaves nothing in the cache and the
    // next call tries again.
    return afst_cache.emplace(file, load_afst(file)).first->second;
  }
  // The time is read on every cache hit, and only a strictly newer file is loaded again.
  if (file::modification_time(file.c_str()) > it->second->file_time) {
    // If loading throws, the old network stays in the cache. After a successful load, whoever
    // still holds the old shared pointer keeps using the old network.
    it->second = load_afst(file);
  }
  return it->second;
}

}  // namespace kavero
}  // namespace zel
