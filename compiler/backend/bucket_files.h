// The folder of a lexicon build's bucket files: made new with mode 0700
// (its owner's only), so the files in it, which the builder writes and
// reads again by name, can be reached through no link another user placed;
// removed with whatever is in it when the object goes, so no bucket file
// outlives its build, whatever fails.

#ifndef KAVERO_COMPILER_BACKEND_BUCKET_FILES_H_
#define KAVERO_COMPILER_BACKEND_BUCKET_FILES_H_

#include <filesystem>

namespace zel {
namespace compiler {

class BucketFolder {
 public:
  // A new folder "tmp-kav-" + UUID in `parent`; raises std::system_error
  // naming it when it cannot be made.
  explicit BucketFolder(const std::filesystem::path& parent);
  ~BucketFolder();

  BucketFolder(const BucketFolder&) = delete;
  BucketFolder& operator=(const BucketFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_BUCKET_FILES_H_
