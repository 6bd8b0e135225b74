// Domain names, the files they stand for, and domain descriptions.
//
// A compiled domain is a database file "NAME.dom" with, beside it, an
// optional description "NAME.dom_info" (a JSON object; see below). A domain
// may also be a domain folder holding the pair as "domain.dom" and
// "domain.dom_info". These functions turn a domain name into the paths of
// the pair and read the description. Nothing is cached: every call reads
// the files again.
//
// The domain information of a name is one JSON object:
//
//   {"dom": {"dom_filename": "/r/morvik/english-entity.dom",
//            "dom_info_filename": "/r/morvik/english-entity.dom_info"},
//    "dom_info": {...the parsed description, or null...}}
//
// "dom_info_filename" is set whenever a description was read, and always
// for a folder. The domain loader adds what it loads under "dom".
//
// The description's keys read by the runtime: "concepts" (the names the
// domain outputs: a text of names separated by "," or an array of texts),
// "instances" and "anaphora" (flags), "no_crlf" (names) and "dependencies"
// (domains loaded ahead of this one); other keys are ignored. It is strict
// JSON: no comments.

#ifndef KAVERO_DOMAIN_DOMAIN_INFO_H_
#define KAVERO_DOMAIN_DOMAIN_INFO_H_

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel {
namespace kavero {

// A copy of `path` with its extension replaced by `extension` (an existing
// extension is removed, the new one appended; a "." is put in front of an
// extension that lacks one).
std::filesystem::path change_extension(const std::filesystem::path& path,
                                       const std::string& extension);

// The database path of a domain name, looked for in the resource folders:
// the name itself when it exists, else the name with ".dom" appended
// (unless it already ends so) when that exists, else the first folder that
// holds that file name, else the name with ".dom". The form without folders
// takes the installation's resource folders (engine/sdk_paths.h), and
// raises what finding them raises.
std::string get_domain_filename(const char* name);
std::string get_domain_filename(const char* name,
                                const std::vector<std::filesystem::path>& folders);

// Why the description `file` is another user's, in a folder that anyone
// may write (base/shared_folder.h), or this user's but one that others may
// write there: such a description is never read, by a load or a
// compilation (it could name another user's concepts and make their
// domains run as dependencies). Empty when it is not.
std::string foreign_description(const std::string& file);
// The error of such a description, naming it and its owner: "Refusing the
// domain description [" + file + "]: it " + why + ...
std::string foreign_description_refusal(const std::string& file, const std::string& why);

namespace core {

// The domain information of a name (see above). A name that is an existing
// folder is a domain folder; any other name is resolved over the search
// folders by the pipeline expansion, and its ".dom_info" is read when the
// file found has the extension ".dom" and the description exists beside it
// (beside the name found, links not followed: a link to another folder's
// domain file reads the description beside the link)
// and is no folder (a description there that is no regular file fails the
// read).
// Raises zel::Exception "Domain file not found. " + name when the expansion
// does not find it, and lets the expansion's errors and those of
// add_dom_info_from_file through.
nlohmann::json get_domain_info(const std::string& name,
                               const std::vector<std::filesystem::path>& folders);

// Reads the description `file` into the domain information `info`: its
// value under "dom_info", its path under "dom"."dom_info_filename", and
// "dom"."dom_filename" set to the file name with the extension ".dom" (or,
// when present, given that extension). Only a regular file is read (a FIFO
// is refused without waiting for a writer; a symbolic link is followed).
// Raises zel::Exception foreign_description_refusal when it is another
// user's in a folder that anyone, or a group the user is not in, may write
// (checked on the name before it is opened, and on the file opened),
// "dom_info file not found." + file + ": " + why when it is no regular
// file, is larger than 16 MiB or cannot be read, and
// "Invalid dom_info file." + file + ", " + why when it is not one strict
// JSON object (a blank file is not; why is "invalid json:" and the
// parser's reason for text that does not parse) or nests deeper than any
// JSON text from outside may (base/json_nesting.h); the message quotes at
// most a short excerpt of the text, never the file (which may not be the
// one meant).
void add_dom_info_from_file(const std::string& file, nlohmann::json& info);

// The description beside the database `file` (its extension replaced by
// ".dom_info"): an empty pointer, with a warning logged, when there is none;
// a pointer to null when it is blank; else its value. Read as
// add_dom_info_from_file reads (and refuses); raises zel::Exception
// "Cannot read dom_info file " + path + ": " + why, and "Invalid json config file :" + the
// description's path + ": " + why when it is not a JSON object.
std::shared_ptr<nlohmann::json> load_dom_info(const std::string& file);

// The database path of a domain name: the name itself when it exists as a
// path, else "dom"."dom_filename" of its domain information. Only looks
// the file up: what a load of it says of its description is not said.
std::string get_domain_filename(const std::string& name,
                                const std::vector<std::filesystem::path>& folders);

// The domain information of a name read as get_domain_info reads it, but
// saying nothing of a description it does not read: for what looks a
// domain up without loading it (a compilation reading its dependencies),
// so that the load alone says it.
nlohmann::json look_up_domain_info(const std::string& name,
                                   const std::vector<std::filesystem::path>& folders);

// The folders a dependency that the description `description` names is
// searched in: the folder of the description (of the file a link leads
// to: the names a description writes are its own, wherever it is linked
// from), then `resource_folders`.
std::vector<std::filesystem::path> dependency_folders(
    const std::filesystem::path& description,
    const std::vector<std::filesystem::path>& resource_folders);

// The database path (or domain folder) of the dependency `name` that the
// description `description` lists: the one rule by which a load finds the
// domains to run first and a compilation finds the concepts they give its
// rules. In order:
//   1. the name as written, when it exists (an absolute path, or one
//      relative to the working folder; any kind of entry, a domain folder
//      too), as every domain name is taken;
//   2. a path (a name with a "/" or an extension) relative to the folder of
//      the description, when it exists there ("z.dom", "../shared/z.dom",
//      the domain folder "../z");
//   3. the name searched as a domain name (".dom" added, a version, the
//      latest version, a development version) in that folder, then in
//      `resource_folders`.
// A file found in a folder keeps the name it was found by (a link is not
// followed). Raises zel::Exception "Domain file not found. " + name when
// none of these finds it.
std::string dependency_filename(const std::string& name,
                                const std::filesystem::path& description,
                                const std::vector<std::filesystem::path>& resource_folders);

}  // namespace core
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_DOMAIN_DOMAIN_INFO_H_
