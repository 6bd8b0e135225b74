#include "domain/domain_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "base/exception.h"
#include "base/json_nesting.h"
#include "base/logging.h"
#include "base/options.h"
#include "base/shared_folder.h"
#include "base/string_util.h"
#include "base/text_excerpt.h"
#include "domain/domain_keys.h"
#include "engine/pipeline_expansion.h"
#include "engine/sdk_paths.h"

namespace zel {
namespace kavero {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr char kDomainFolderDatabase[] = "domain.dom";
constexpr char kDomainFolderDescription[] = "domain.dom_info";
constexpr char kDatabaseExtension[] = ".dom";
constexpr char kDescriptionExtension[] = ".dom_info";

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw Exception(message);
}

bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// White space as the description reader trims it: every byte up to 0x0D,
// and the space.
bool is_blank(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte <= 0x0D || byte == ' ';
}

// The largest description read: descriptions are a few lines of JSON.
constexpr std::size_t kMaxDescriptionSize = std::size_t{16} << 20;

// Why a description may not be read. kForeign: it belongs to another
// user, in a folder that anyone, or a group this user is not in, may write
// (base/shared_folder.h), or others may write it there.
enum class Unread { kNone, kFault, kForeign };

// Reads the bytes of a description; otherwise says why not, with *fault
// set: the path names no regular file (a FIFO must not block the load, a
// device not feed it), it cannot be read, or it is another user's.
Unread read_description(const std::string& path, std::string* text, std::string* fault) {
  // Before it is opened (opening a device may have effects of its own),
  // and again on the file opened: what is read is what was checked.
  *fault = foreign_file(path, nullptr, Writers::kOutsideYourGroups);
  if (!fault->empty()) return Unread::kForeign;
  // Not blocking: a FIFO put in place after a test of the path is refused
  // below instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *fault = std::strerror(errno);
    return Unread::kFault;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    *fault = std::strerror(errno);
    return Unread::kFault;
  }
  *fault = foreign_file(path, &status, Writers::kOutsideYourGroups);
  if (fault->empty()) *fault = writable_by_others(path, status, Writers::kOutsideYourGroups);
  if (!fault->empty()) return Unread::kForeign;
  if (!S_ISREG(status.st_mode)) {
    *fault = "not a regular file";
    return Unread::kFault;
  }
  if (static_cast<uint64_t>(status.st_size) > kMaxDescriptionSize) {
    *fault = "larger than " + std::to_string(kMaxDescriptionSize) + " bytes";
    return Unread::kFault;
  }
  text->clear();
  char buffer[8192];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      *fault = std::strerror(errno);
      return Unread::kFault;
    }
    if (count == 0) break;
    if (text->size() + static_cast<std::size_t>(count) > kMaxDescriptionSize) {
      *fault = "larger than " + std::to_string(kMaxDescriptionSize) + " bytes";
      return Unread::kFault;
    }
    text->append(buffer, static_cast<std::size_t>(count));
  }
  return Unread::kNone;
}

// Raises what a description that cannot be read raises: another user's is
// refused (naming it and its owner), any other `otherwise` + the fault.
void fail_unread(Unread unread, const std::string& file, const std::string& fault,
                 const std::string& otherwise) {
  if (unread == Unread::kForeign) fail(foreign_description_refusal(file, fault));
  fail(otherwise + fault);
}

// Parses a description: one JSON object, nested no deeper than any JSON
// text from outside. False, with *fault set, otherwise; the fault quotes
// at most a short excerpt of the text (the file may not be the one meant).
bool parse_description(const std::string& text, json* description, std::string* fault) {
  const std::size_t deep = json_nesting_past(text.data(), text.data() + text.size());
  if (deep != std::string::npos) {
    *fault = "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels at byte " +
             std::to_string(deep);
    return false;
  }
  try {
    *description = json::parse(text);
  } catch (const json::exception& e) {
    *fault = "invalid json:" + json_error_text(e);
    return false;
  }
  if (!description->is_object()) {
    *fault = std::string("a description is a JSON object, not ") + description->type_name();
    return false;
  }
  return true;
}

// A domain file without a description of its own name beside a domain
// folder's "domain.dom_info" (copied there for it, say): that one is read
// only with "domain.dom", so the load says which description it looked for.
// Beside a "domain.dom" it is that domain's (another domain, a dependency,
// stands in a domain folder), and nothing is said.
void warn_of_unread_folder_description(const fs::path& database, const fs::path& description) {
  if (database.filename() == kDomainFolderDatabase) return;
  const fs::path folder_description = database.parent_path() / kDomainFolderDescription;
  if (!path_exists(folder_description) ||
      path_exists(database.parent_path() / kDomainFolderDatabase)) {
    return;
  }
  wlog::log(wlog::kRuntimeId, wlog::kLevelWarning, [&](std::ostream& os) {
    os << "[domain]: the domain file " << database.string() << " has no description "
       << description.string() << "; " << folder_description.string()
       << " beside it is the description of " << (database.parent_path() / kDomainFolderDatabase).string()
       << " only, and is not read";
  });
}

}  // namespace

std::string foreign_description(const std::string& file) {
  const std::string foreign = foreign_file(file, nullptr, Writers::kOutsideYourGroups);
  struct stat status;
  if (!foreign.empty() || ::stat(file.c_str(), &status) != 0) return foreign;
  return writable_by_others(file, status, Writers::kOutsideYourGroups);
}

std::string foreign_description_refusal(const std::string& file, const std::string& why) {
  return "Refusing the domain description [" + file + "]: it " + why +
         ": it may name another user's concepts and dependencies, so it is not read";
}

fs::path change_extension(const fs::path& path, const std::string& extension) {
  fs::path changed = path;
  changed.replace_extension(extension);
  return changed;
}

std::string get_domain_filename(const char* name) {
  const std::string text = name == nullptr ? std::string() : name;
  if (path_exists(text)) return text;
  const std::string with_extension =
      string::ends_with(text, kDatabaseExtension) ? text : text + kDatabaseExtension;
  if (path_exists(with_extension)) return with_extension;

  auto options = std::make_shared<Options>();
  fill_in_sdk_paths(options);
  std::vector<fs::path> folders;
  if (options->has("morvik")) {
    for (const std::string& folder : string::split_vector(options->get("morvik"), ':', false)) {
      folders.emplace_back(folder);
    }
  }
  return get_domain_filename(text.c_str(), folders);
}

std::string get_domain_filename(const char* name, const std::vector<fs::path>& folders) {
  const std::string text = name == nullptr ? std::string() : name;
  if (path_exists(text)) return text;
  const std::string with_extension =
      string::ends_with(text, kDatabaseExtension) ? text : text + kDatabaseExtension;
  if (path_exists(with_extension)) return with_extension;
  for (const fs::path& folder : folders) {
    const fs::path candidate = folder / with_extension;
    if (path_exists(candidate)) return candidate.string();
  }
  return with_extension;
}

namespace core {

namespace {

// get_domain_info; the description that a domain file of another name
// than "domain.dom" lacks is said only when `say_unread`: by a load, once,
// not by what only looks the file up. `allow_dev`: the search takes a
// development version ("name@dev.dom"), as the search for a dependency
// does.
json domain_info(const std::string& name, const std::vector<fs::path>& folders, bool say_unread,
                 bool allow_dev = false) {
  json info = json::object();
  info[kDomKey] = nullptr;
  info[kDomInfoKey] = nullptr;

  const fs::path folder(name);
  std::error_code error;
  if (fs::is_directory(folder, error)) {
    // The folder may have gone since the test above.
    if (!path_exists(folder)) fail("Cannot load domain folder " + name);
    const fs::path description = folder / kDomainFolderDescription;
    info[kDomKey][kDomInfoFilenameKey] = description.string();
    info[kDomKey][kDomFilenameKey] = (folder / kDomainFolderDatabase).string();
    if (path_exists(description)) add_dom_info_from_file(description.string(), info);
    return info;
  }

  const json expanded = pipeline::expand2json(name, folders, true, allow_dev, "");
  const json& found = expanded.at(0);
  if (found.contains("exception_msg")) fail("Domain file not found. " + name);
  std::string file = found.at("filename").get<std::string>();
  // The expansion names the file that links lead to. The domain is the file
  // under the name it was given, and its description the one beside that
  // name (a link to another folder's domain file reads this folder's).
  const std::string given = kavero::get_domain_filename(name.c_str(), folders);
  if (path_exists(given) && fs::equivalent(given, file, error)) file = fs::absolute(given).string();
  info[kDomKey][kDomFilenameKey] = file;

  if (fs::path(file).extension() == kDatabaseExtension) {
    const fs::path description = change_extension(file, kDescriptionExtension);
    // A folder of that name is no description; anything else that is there
    // is read, and fails the read unless it is a regular file: skipping it
    // would drop what it says (the concepts the domain outputs).
    if (path_exists(description) && !fs::is_directory(description, error)) {
      add_dom_info_from_file(description.string(), info);
    } else if (say_unread) {
      warn_of_unread_folder_description(file, description);
    }
  }
  return info;
}

}  // namespace

json get_domain_info(const std::string& name, const std::vector<fs::path>& folders) {
  return domain_info(name, folders, true);
}

void add_dom_info_from_file(const std::string& file, json& info) {
  if (!info.contains(kDomKey) || info[kDomKey].is_null()) info[kDomKey] = json::object();

  std::string text;
  std::string fault;
  const Unread unread = read_description(file, &text, &fault);
  if (unread != Unread::kNone) fail_unread(unread, file, fault, "dom_info file not found." + file + ": ");
  json description;
  if (!parse_description(text, &description, &fault)) {
    fail("Invalid dom_info file." + file + ", " + fault);
  }

  info[kDomInfoKey] = std::move(description);
  json& dom = info[kDomKey];
  dom[kDomInfoFilenameKey] = file;
  if (!dom.contains(kDomFilenameKey)) {
    dom[kDomFilenameKey] = change_extension(file, kDatabaseExtension).string();
  } else {
    const std::string database =
        change_extension(dom[kDomFilenameKey].get<std::string>(), kDatabaseExtension).string();
    if (!database.empty()) dom[kDomFilenameKey] = database;
  }
}

std::shared_ptr<json> load_dom_info(const std::string& file) {
  const fs::path description = change_extension(file, kDescriptionExtension);
  if (!path_exists(description)) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelWarning, [&](std::ostream& os) {
      os << "Domain info file NOT FOUND: " << description.string();
    });
    return nullptr;
  }
  std::string text;
  std::string fault;
  const Unread unread = read_description(description.string(), &text, &fault);
  if (unread != Unread::kNone) {
    fail_unread(unread, description.string(), fault,
                "Cannot read dom_info file " + description.string() + ": ");
  }
  auto value = std::make_shared<json>();
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  if (begin < end && !parse_description(text.substr(begin, end - begin), value.get(), &fault)) {
    fail("Invalid json config file :" + description.string() + ": " + fault);
  }
  return value;
}

std::string get_domain_filename(const std::string& name, const std::vector<fs::path>& folders) {
  if (path_exists(name)) return name;
  return domain_info(name, folders, false)[kDomKey][kDomFilenameKey].get<std::string>();
}

json look_up_domain_info(const std::string& name, const std::vector<fs::path>& folders) {
  return domain_info(name, folders, false);
}

std::vector<fs::path> dependency_folders(const fs::path& description,
                                         const std::vector<fs::path>& resource_folders) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(description, error);
  if (error) real = description;
  std::vector<fs::path> folders{real.has_parent_path() ? real.parent_path() : fs::path(".")};
  folders.insert(folders.end(), resource_folders.begin(), resource_folders.end());
  return folders;
}

std::string dependency_filename(const std::string& name, const fs::path& description,
                                const std::vector<fs::path>& resource_folders) {
  if (path_exists(name)) return name;
  const std::vector<fs::path> folders = dependency_folders(description, resource_folders);
  // A path relative to the description that names it: a domain folder
  // copied or moved with its dependencies beside it finds them wherever it
  // stands. A plain name is a domain name, searched for below.
  if (pipeline::names_a_path(name) && !fs::path(name).is_absolute()) {
    // The folder is the real one (links resolved), so that ".." in the
    // name may be resolved by the name's text.
    const fs::path beside = (folders.front() / name).lexically_normal();
    if (path_exists(beside)) return beside.string();
  }
  return domain_info(name, folders, false, true)[kDomKey][kDomFilenameKey].get<std::string>();
}

}  // namespace core
}  // namespace kavero
}  // namespace zel
