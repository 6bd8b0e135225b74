/*
 * Checks how resource names and configuration sections turn into paths, using real files. Each
 * test that needs files writes them into its own ScratchFolder, resolves names through
 * generate_filename or a filename_generator, and compares the returned paths; file contents play
 * no part. Tests of relative names also switch the working folder, and the logging tests capture
 * the runtime's messages and compare them word for word.
 */
#include "language/resource_file.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "language/runtime_log_testutil.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace kavero {
namespace core {
namespace {

namespace fs = std::filesystem;
using testing::RuntimeLog;
using testing::ScratchFolder;
using testing::WorkingFolder;

TEST(GenerateFilename, PlainNames) {
  ScratchFolder scratch;
  const fs::path a = scratch.path() / "a";
  const fs::path b = scratch.path() / "b";
  const fs::path none = scratch.path() / "none";
  // The same name lies in both a and b, so the returned path tells which folder was picked.
  scratch.write("a/english.language", "{}");
  scratch.write("b/english.language", "{}");
  scratch.write("b/german.language", "{}");
  scratch.write("english.language", "{}");
  scratch.write("here/dutch.language", "{}");
  fs::create_directories(scratch.path() / "c");

  struct Case {
    std::string name;
    std::vector<fs::path> folders;
    fs::path expected;
  };
  const Case cases[] = {
      // The first folder that holds the name wins; folders need not exist.
      {"english.language", {a, b}, a / "english.language"},
      {"english.language", {none, b, a}, b / "english.language"},
      {"german.language", {a, b}, b / "german.language"},
      {"french.language", {a, b}, ""},
      {"german.language", {}, ""},
      // A name that exists as it stands is taken before any folder.
      {(scratch.path() / "english.language").string(), {a, b},
       scratch.path() / "english.language"},
      {"dutch.language", {a, ""}, "dutch.language"},  // the working folder
      // An empty name names no file, though every folder exists.
      {"", {a, b}, ""},
  };
  // Relative names are looked up from here. "dutch.language" is therefore found as it stands,
  // before any folder is tried, while "english.language" lies one level up and has to be found
  // through the folders.
  WorkingFolder here(scratch.path() / "here");
  for (const Case& c : cases) {
    EXPECT_EQ(generate_filename(c.name, c.folders), c.expected) << c.name;
  }
}

TEST(GenerateFilename, LatestVersions) {
  ScratchFolder scratch;
  const fs::path a = scratch.path() / "a";
  const fs::path b = scratch.path() / "b";
  const fs::path c = scratch.path() / "c";
  // A folder whose own name holds a version sign.
  const fs::path at = scratch.path() / "release@9.9" / "d";
  const fs::path none = scratch.path() / "none";
  // Compared as text, 1.9 would beat 1.10; these files make the numeric order visible.
  scratch.write("a/english@1.2.language", "{}");
  scratch.write("a/english@1.9.language", "{}");
  scratch.write("b/english@1.10.language", "{}");
  // Not versions of english: other names, other extensions, no version.
  scratch.write("a/old-english@2.0.language", "{}");
  // Refused because the name must start with "english@"; the next two are refused because their
  // last extension is not ".language".
  scratch.write("a/english-old@3.0.language", "{}");
  scratch.write("b/english@4.0.language.bak", "{}");
  scratch.write("b/english@5.0.fst", "{}");
  scratch.write("b/english@beta.language", "{}");
  scratch.write("b/english.language", "{}");
  // Only regular files count. Were this folder accepted, its 6.0 would beat every version expected
  // below.
  fs::create_directories(b / "english@6.0.language");  // a folder
  scratch.write("c/english@1.10.language", "{}");
  scratch.write("c/german@2.language", "{}");
  // If the version were read from the whole path, the 9.9 of the parent folder could be taken for
  // that of the file, which is 0.5.
  scratch.write("release@9.9/d/english@0.5.language", "{}");

  struct Case {
    std::string name;
    std::vector<fs::path> folders;
    fs::path expected;
  };
  const Case cases[] = {
      // Parts compare as numbers: 10 > 9 > 2.
      {"english@latest.language", {a, b}, b / "english@1.10.language"},
      {"english@latest.language", {b, a}, b / "english@1.10.language"},
      {"english@latest.language", {a, none}, a / "english@1.9.language"},
      // Equal versions: the later folder wins.
      {"english@latest.language", {c, b}, b / "english@1.10.language"},
      {"english@latest.language", {b, c}, c / "english@1.10.language"},
      // Only the file name is read for the version.
      {"english@latest.language", {at}, at / "english@0.5.language"},
      // Folder parts of the request are not used.
      {"sub/dir/english@latest.language", {a}, a / "english@1.9.language"},
      {"german@latest.language", {a, b, c}, c / "german@2.language"},
      {"german@latest.language", {a, b}, ""},
      {"french@latest.language", {a, b, c, none}, ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(generate_filename(k.name, k.folders), k.expected) << k.name;
  }

  // The empty folder is the working folder here too.
  WorkingFolder here(c);
  // The search lists "." for the empty folder but joins the file name with the empty path, so the
  // result has no leading "./".
  EXPECT_EQ(generate_filename("german@latest.language", {a, ""}),
            fs::path("german@2.language"));
}

TEST(GenerateFilename, TraceLines) {
  ScratchFolder scratch;
  const fs::path a = scratch.path() / "a";
  scratch.write("a/english@1.2.language", "{}");
  scratch.write("a/x.hmm", "");
  {
    // Each block has its own RuntimeLog, so the second comparison does not see the lines of the
    // first.
    RuntimeLog log;
    generate_filename("english@latest.language", {a});
    // The lines are compared whole and in order, so a change to any trace message must be made
    // here too. The version search logs no line for each folder, unlike the plain search below.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "TRACE -- checking filename: english@latest.language",
                  "TRACE -- stem has @latest version: stem=english@latest",
                  "TRACE -- found filename: " + (a / "english@1.2.language").string() +
                      "for english@latest.language"}));
  }
  {
    RuntimeLog log;
    // The quote in the folder name shows that candidates are logged through std::quoted, which
    // writes it as \", while the final path is logged bare. The stem line appears although the
    // name holds no "@latest".
    generate_filename("x.hmm", {"no\"where", a});
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "TRACE -- checking filename: x.hmm",
                  "TRACE -- stem has @latest version: stem=x",
                  "TRACE -- checking filename: \"no\\\"where/x.hmm\"",
                  "TRACE -- checking filename: \"" + (a / "x.hmm").string() + "\"",
                  "TRACE -- found filename: " + (a / "x.hmm").string()}));
  }
}

TEST(FilenameGenerator, SectionFiles) {
  ScratchFolder scratch;
  const fs::path a = scratch.path() / "a";
  const fs::path b = scratch.path() / "b";
  // Only in b, so the search has to go on past a; the measure file is in both, and there the first
  // folder must win.
  scratch.write("b/english.abbrev", "Mr.\n");
  scratch.write("a/english.measure", "km\n");
  scratch.write("b/english.measure", "km\n");
  // An absolute value exists as it stands and is returned before any folder is tried.
  const std::string absolute = scratch.write("own.apostrophe", "'s\n").string();
  const nlohmann::json configuration = {
      {"abbreviations", "english.abbrev"},
      {"measure", "english.measure"},
      {"apostrophe", absolute},
      {"hmm", "english@latest.hmm"},
      {"postagger", "missing.postagger"},
      {"tokenizer", ""},
  };
  const std::string language = "english";
  const filename_generator resolve({a, b}, configuration, language);
  EXPECT_EQ(resolve(".abbrev", "abbreviations"), b / "english.abbrev");
  EXPECT_EQ(resolve(".measure", "measure"), a / "english.measure");
  EXPECT_EQ(resolve(".apostrophe", "apostrophe"), fs::path(absolute));
  // A section that is configured but whose file is nowhere gives the same empty path as a missing
  // section, without an error.
  EXPECT_EQ(resolve(".postagger", "postagger"), fs::path());
  EXPECT_EQ(resolve(".tok", "tokenizer"), fs::path());
  // No version support: the name is looked up as it stands.
  scratch.write("a/english@1.0.hmm", "");
  EXPECT_EQ(resolve(".hmm", "hmm"), fs::path());

  // The constructor with two paths searches them in the order given, so b now comes before a.
  const filename_generator reversed(b, a, configuration, language);
  EXPECT_EQ(reversed(".measure", "measure"), b / "english.measure");

  const nlohmann::json numbers = {{"hmm", 3}};
  const filename_generator typed({a}, numbers, language);
  // The section holds the number 3. Reading it as a string throws, and 302 is the JSON library's
  // id for a wrong value type.
  try {
    typed(".hmm", "hmm");
    ADD_FAILURE() << "no error";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_EQ(e.id, 302);
  }
}

TEST(FilenameGenerator, MissingSections) {
  ScratchFolder scratch;
  const fs::path a = scratch.path() / "a";
  // Named after the language and the extension, but not configured.
  scratch.write("a/english.abbrev", "Mr.\n");
  const std::string language = "english";
  const nlohmann::json configuration = {{"hmm", "x.hmm"}};
  // The array has the key as an element, not as a member, so it must be treated like a missing
  // section.
  const nlohmann::json not_an_object = nlohmann::json::array({"abbreviations"});

  ::unsetenv("KAVERO_STRICT_CONFIG");
  // With the variable unset, both kinds of missing section give the empty path and log nothing.
  std::string err = testing::logged_by(wlog::kRuntimeId, [&] {
    EXPECT_EQ(filename_generator({a}, configuration, language)(".abbrev", "abbreviations"),
              fs::path());
    EXPECT_EQ(filename_generator({a}, not_an_object, language)(".abbrev", "abbreviations"),
              fs::path());
  });
  EXPECT_EQ(err, "");

  ::setenv("KAVERO_STRICT_CONFIG", "", 1);
  // The variable is set to an empty text: its presence alone turns the warning on. It is unset
  // again afterwards so that later tests do not inherit it.
  err = testing::logged_by(wlog::kRuntimeId, [&] {
    EXPECT_EQ(filename_generator({a}, configuration, language)(".abbrev", "abbreviations"),
              fs::path());
  });
  ::unsetenv("KAVERO_STRICT_CONFIG");
  // The closing pair of quotes is the empty path that ends the message; a streamed
  // std::filesystem::path is written in quotes.
  EXPECT_EQ(err, "-- [language.config] `abbreviations` section missing in config file.\"\"\n");
}

TEST(GenerateFilename, DebuggingAid) {
  // The captured text has no level name in front, unlike the lines of RuntimeLog, and ends with a
  // newline.
  EXPECT_EQ(testing::logged_by(wlog::kRuntimeId, [] { test_generate_filename("x.hmm"); }),
            "--->>>>>>>>>>x.hmm\n");
}

}  // namespace
}  // namespace core
}  // namespace kavero
}  // namespace zel
