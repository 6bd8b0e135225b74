// Files in folders that other users may write.
//
// In a folder that other users may write (a shared folder, a sticky one
// such as 1777), a file that belongs to one of them may have been put
// there by that user, with content of that user's choosing. Such a file is
// never taken as this user's own: it is not run, read, built on, waited on
// nor left writable. Files of this process's effective user and of the
// superuser are this user's to take.
//
// Who counts as "others" depends on what the file is:
//   - what a compilation writes and later reads back as its own (the
//     domain file and its twin, the lock file): anyone besides the folder's
//     owner who may write the folder, through its group or as anyone
//     (Writers::kGroupOrAnyone);
//   - what people write by hand and a team may share (rule sources, domain
//     descriptions): a folder that anyone may write (world-writable), or
//     that a group may write which this user is not in, makes another
//     user's file suspect (Writers::kOutsideYourGroups): for this user the
//     members of a group it is not in are others like any. A folder that
//     only a group of this user's may write is that group's to share.
//
// This user's groups are those of the process: its effective group and its
// supplementary groups. The superuser is in no group but these either.
// A POSIX access list that lets a user write, or a group, counts as the
// mode's group write permission does: its named users are others, and so
// are the members of a group it names that this user is not in.

#ifndef KAVERO_BASE_SHARED_FOLDER_H_
#define KAVERO_BASE_SHARED_FOLDER_H_

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace zel {

// Which write permissions of a folder let other users place files in it.
enum class Writers {
  kGroupOrAnyone,      // group or world write permission, whoever is in the group
  kOutsideYourGroups,  // world write permission, or that of a group this user is not in
};

// Whether a file of the user `uid` is this user's to take: `uid` is this
// process's effective user or the superuser.
bool trusted_owner(uid_t uid);

// "uid N" and the user's name when the system knows it: "uid N (name)".
std::string user_named(uid_t uid);

// Whether this process's user is in the group `gid`: it is its effective
// group or one of its supplementary groups.
bool in_your_groups(gid_t gid);

// Whether users other than its owner may write the folder (place files in
// it) or file at `path`, of this status, as `writers` counts them. Every
// check of a folder or file that others may write goes through here. For
// Writers::kOutsideYourGroups a POSIX access list counts as well: a user it
// names (besides this user and the superuser), or a group it names that
// this user is not in, whom it lets write within its mask, is another
// writer; a list that cannot be read counts as one that lets others write.
bool others_may_write(const std::string& path, const struct stat& status, Writers writers);

// Who besides this user and the superuser may rename or replace what is
// kept in the folder at `path`, of this status (its entries, or the folder
// itself when it is an entry of a folder above): nobody; its owner alone,
// another user who alone may write it; or others, as `writers` counts
// them: the folder is one others may write and it is not sticky, or
// another user owns it and others may write it, sticky or not. For
// Writers::kOutsideYourGroups a folder that only a group of this user's
// may write (and its owner) is that team's: nobody else's.
enum class Renamers { kNobody, kItsOwner, kOthers };
Renamers renamers_of(const std::string& path, const struct stat& status, Writers writers);

// The first folder above `folder`, on its path as written and on the path
// its links lead to, of which `judge` (given that folder and its status,
// links not followed) says something: what `judge` said; empty when it
// says nothing of any. Whoever may rename in a folder above a file may put
// another folder (or a link) holding files of their own in the place of
// the one that holds it. When `folder` or a folder above cannot be
// examined: "it cannot be examined: ..." or "the folder above it [A]
// cannot be examined: ...".
std::string first_folder_above(
    const std::filesystem::path& folder,
    const std::function<std::string(const std::filesystem::path&, const struct stat&)>& judge);

// Why the file at `path` is not this user's to take, or empty when it is:
// it belongs to an untrusted user and the folder that holds its name (or,
// when `opened` is another user's file reached through links, the folder
// that holds that file) is one others may write, or a folder above that
// one is one that users other than this one and the file's owner may
// rename in (renamers_of: a folder others may rename in, whoever owns the
// file there, or a folder of a third user). The name itself is
// examined without following a link (a link of another user counts as that
// user's file); `opened`, when given, is the status of the file as it was
// opened (links followed), so that what was read is what was checked.
// The text, to follow the file's name: "belongs to another user, uid N
// (name), in the folder [F], which others may write" (for
// Writers::kOutsideYourGroups: "which anyone may write", "which its
// group, gid G (name), may write, and you are not in that group", "which
// its access list lets uid M (name) write", or "which its access list lets
// the group gid G (name) write, and you are not in that group"); for a
// folder above: "belongs to another user, uid N (name), under the folder
// [A], which others may write and which is not sticky, so they may rename
// what is in it" (or "which belongs to uid M (name), who may rename what
// is in it"). A name that is not there is nobody's: empty.
// Takes the path as text: the common case (this user's file) costs one
// status call and nothing else.
std::string foreign_file(const std::string& path, const struct stat* opened, Writers writers);

// Why the file at `path`, of this user, may hold what other users wrote
// into it, or empty when it may not: `opened` (its status, links
// followed) lets users besides its owner write it (group or anyone, as
// `writers` counts them), and the folder that holds its name or the file
// is one others may write, where such a mode is no choice of the owner's
// to rely on (a file another user placed gave its mode to the owner's file
// that replaced it, say). So is such a file of several names (hard
// links), whose other names may stand in such a folder. The text, to
// follow the file's name: "may be written by other users (mode 0666), in
// the folder [F], which others may write" (for Writers::kOutsideYourGroups,
// as foreign_file says it), or "may be written by other users (mode 0666),
// and it has N names, which may stand in a folder others may write".
std::string writable_by_others(const std::string& path, const struct stat& opened,
                               Writers writers);

// Why the file at `path` may hold `what` (say, "rules") of another user's,
// or empty when it may not: it is another user's (foreign_file, judging
// the name and the file it leads to), else others may write it
// (writable_by_others). The text, to follow the file's name:
// foreign_file's + ": it may hold that user's " + what, or
// writable_by_others's + ": it may hold their " + what.
std::string others_content(const std::string& path, Writers writers, const std::string& what);

}  // namespace zel

#endif  // KAVERO_BASE_SHARED_FOLDER_H_
