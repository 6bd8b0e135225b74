#include "compiler/backend/bucket_files.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "compiler/driver/uniq_name.h"

namespace zel {
namespace compiler {

BucketFolder::BucketFolder(const std::filesystem::path& parent)
    : path_(parent / generate_uniq_name("tmp-kav-", "")) {
  // mkdir makes nothing over, or through, what is at the name.
  if (::mkdir(path_.c_str(), 0700) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot make the folder of bucket files " + path_.string());
  }
}

BucketFolder::~BucketFolder() {
  // remove_all removes links in the folder; it does not follow them.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace compiler
}  // namespace zel
