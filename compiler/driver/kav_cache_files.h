// The temporary source files of one compilation, made from source text
// given inline (the compile option "kav_base64"). They live in the
// private temporary folder (work_files.h) as work files "tmp-kav-" ... ".kav" of the
// compilation's output (see work_files.h), made new (base/file.h: never
// over, or through, what is at the name) and readable by their owner only,
// and are deleted when the object goes; a file it did not make it never
// deletes.

#ifndef KAVERO_COMPILER_DRIVER_KAV_CACHE_FILES_H_
#define KAVERO_COMPILER_DRIVER_KAV_CACHE_FILES_H_

#include <filesystem>
#include <set>
#include <string>

namespace zel {
namespace compiler {

class KavCachFiles {
 public:
  KavCachFiles() = default;
  ~KavCachFiles();

  KavCachFiles(const KavCachFiles&) = delete;
  KavCachFiles& operator=(const KavCachFiles&) = delete;

  // Writes the text and one line feed into a new temporary source of the
  // compilation of `output` and returns its path. Raises std::system_error
  // naming the file when it cannot be made or written (nothing of it is
  // then left), std::runtime_error naming the temporary folder when it is
  // refused.
  std::string add_kav(const std::string& text, const std::filesystem::path& output);
  // add_kav of the decoded base64 text; a text that is no base64 raises
  // the decoder's error.
  std::string add_base64(const std::string& text, const std::filesystem::path& output);

 private:
  std::set<std::string> files_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_KAV_CACHE_FILES_H_
