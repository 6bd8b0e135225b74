#include "compiler/driver/kav_cache_files.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;

TEST(KavCachFiles, HoldsInlineSourcesForTheCallOnly) {
  const std::string source = "rule:{ <\"a\"> } = Xx;";
  std::string from_text;
  std::string from_base64;
  {
    KavCachFiles files;
    from_text = files.add_kav(source, "/some/domain.dom");
    from_base64 = files.add_base64(string::base64::encode(source), "/some/domain.dom");
    EXPECT_NE(from_text, from_base64);
    for (const std::string& path : {from_text, from_base64}) {
      EXPECT_EQ(fs::path(path).parent_path(), fs::temp_directory_path());
      EXPECT_EQ(fs::path(path).filename().string().rfind("tmp-kav-", 0), 0u) << path;
      EXPECT_EQ(fs::path(path).extension(), ".kav");
      EXPECT_EQ(zel::testing::read_file(path), source + "\n");
      // Rule sources in a shared folder: for their owner's eyes only.
      EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  EXPECT_FALSE(fs::exists(from_text));
  EXPECT_FALSE(fs::exists(from_base64));
}

// A temporary source that cannot be made is an error naming it, not a
// path returned to be read (and removed) later. No file can be made in
// /proc/self, whatever the user's rights.
TEST(KavCachFiles, ASourceThatCannotBeMadeIsAnError) {
  const char* const before = std::getenv("TMPDIR");
  const std::string saved = before == nullptr ? std::string() : before;
  setenv("TMPDIR", "/proc/self", 1);
  {
    KavCachFiles files;
    try {
      const std::string path = files.add_kav("rule:{ <\"a\"> } = Xx;", "/some/domain.dom");
      ADD_FAILURE() << "no error, the path " << path;
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find("/proc/self/tmp-kav-"), std::string::npos) << e.what();
    }
  }
  if (before == nullptr) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", saved.c_str(), 1);
  }
}

TEST(KavCachFiles, TextThatIsNoBase64IsRefused) {
  KavCachFiles files;
  EXPECT_ANY_THROW(files.add_base64("***", "/some/domain.dom"));
}

}  // namespace
}  // namespace compiler
}  // namespace zel
