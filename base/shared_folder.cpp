#include "base/shared_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

namespace zel {

namespace fs = std::filesystem;

bool trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

std::string user_named(uid_t uid) {
  std::string named = "uid " + std::to_string(uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    named += std::string(" (") + found->pw_name + ")";
  }
  return named;
}

bool others_may_write(const struct stat& folder, Writers writers) {
  const mode_t bits = writers == Writers::kAnyone ? S_IWOTH : (S_IWGRP | S_IWOTH);
  return (folder.st_mode & bits) != 0;
}

std::string foreign_file(const std::string& path, const struct stat* opened, Writers writers) {
  struct stat name;
  const bool foreign_name = ::lstat(path.c_str(), &name) == 0 && !trusted_owner(name.st_uid);
  const bool foreign_file = opened != nullptr && !trusted_owner(opened->st_uid);
  if (!foreign_name && !foreign_file) return std::string();
  std::error_code error;
  fs::path named = fs::absolute(fs::path(path), error);
  if (error) named = path;
  // Each owner that is not to be trusted, with the folder that holds the
  // file as that owner left it.
  std::vector<std::pair<uid_t, fs::path>> suspects;
  if (foreign_name) suspects.emplace_back(name.st_uid, named.parent_path());
  if (foreign_file) {
    suspects.emplace_back(opened->st_uid, named.parent_path());
    const fs::path real = fs::canonical(fs::path(path), error);
    if (!error) suspects.emplace_back(opened->st_uid, real.parent_path());
  }
  for (const auto& [owner, folder] : suspects) {
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !others_may_write(status, writers)) continue;
    return "belongs to another user, " + user_named(owner) + ", in the folder [" +
           folder.string() + "], which " + (writers == Writers::kAnyone ? "anyone" : "others") +
           " may write";
  }
  return std::string();
}

}  // namespace zel
