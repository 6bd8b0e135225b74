#include "compiler/driver/compile_conditions.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/client_engine.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/options.h"
#include "base/scratch_folder_testutil.h"
#include "base/sha256.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/source_snapshot.h"
#include "compiler/parser/compiler_blackboard.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using json = nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using zel::testing::ScratchFolder;

json compile(const json& options) { return json::parse(build_domain(options.dump())); }

// What a report says of the sources, comparable between builds: whether it
// succeeded and each diagnostic of a source (its file name, type, code,
// place and text), sorted.
std::vector<std::string> verdict(const json& report) {
  std::vector<std::string> out = {"return " + report["return"].dump()};
  for (const auto& [file, entries] : report["sink"].items()) {
    if (file == "app") continue;
    for (const json& entry : entries) {
      out.push_back(fs::path(file).filename().string() + " " + entry.value("type", "") + " " +
                    entry.value("code", json(0)).dump() + " " + entry.value("line", json()).dump() +
                    ":" + entry.value("column", json()).dump() + " " + entry.value("msg", ""));
    }
  }
  std::sort(out.begin() + 1, out.end());
  return out;
}

// The data of every record of a file but the build id and the digests,
// which change with every build.
std::map<std::string, std::string> records(const fs::path& file) {
  std::map<std::string, std::string> out;
  for (const std::string& name : testing::record_names(file.string())) {
    if (name == "build_id" || name == "record_digests") continue;
    out[name] = testing::record_data(file.string(), name);
  }
  return out;
}

class CompileConditionsTest : public ::testing::Test {
 protected:
  CompileConditionsTest() {
    // Two copies of the test language: "lang2" also takes "Ltd." as an
    // abbreviation, so that the lexicon entry "Acme Ltd\." matches there
    // and is warned of (0x4000) in the other.
    for (const char* name : {"lang1", "lang2"}) {
      fs::copy(zel::testing::test_language_folder(), folder.folder(name),
               fs::copy_options::recursive);
    }
    append("lang2/english.abbrev.user", "Ltd\\.\n");
  }

  void append(const std::string& relative, const std::string& text) {
    const std::string before = zel::testing::read_file(folder.path() / relative);
    folder.write(relative, before + text);
  }

  fs::path dom() const { return folder.path() / "dom" / "domain.dom"; }

  json options(const json& extra) const {
    json all = {{"domains", folder.str("dom")},
                {"language", "english"},
                {"morvik", folder.str("lang1")}};
    // A null value leaves the option out.
    for (const auto& [key, value] : extra.items()) {
      if (value.is_null()) {
        all.erase(key);
      } else {
        all[key] = value;
      }
    }
    return all;
  }

  // The verdict of a full build of the folder's sources as they are, under
  // the options, into an output of its own (removed again).
  std::vector<std::string> full_build(const json& extra) {
    const fs::path reference = folder.path() / "reference.dom";
    json all = options(extra);
    all.update({{"output_file", reference.string()}, {"force", true}});
    const std::vector<std::string> out = verdict(compile(all));
    fs::remove(reference);
    fs::remove(reference.string() + "_inc");
    return out;
  }

  ScratchFolder folder;
};

// A compilation says what a full build of its sources says under its own
// options and language, whichever way it takes the domain: built fully,
// found up to date, or built incrementally over a domain that a build
// under other conditions left; and a compilation under the first
// conditions after it says again what they say.
TEST_F(CompileConditionsTest, EveryCompileSaysWhatAFullBuildUnderItsConditionsSays) {
  struct Case {
    const char* name;
    const char* source;  // a.kav
    json first;          // the conditions of the domain's build
    json then;           // those of the compilation after it
  };
  const json none = json::object();
  const std::vector<Case> cases = {
      {"strict: a stem that differs", "lexicon:(input=\"stem\"){ dogs } = Wd;\n", none,
       {{"strict", true}}},
      {"strict: a property in capitals", "rule:{ <+Init-cap> } = Ic;\n", none,
       {{"strict", true}}},
      {"plugin calls disabled", "rule:{ <\"New\"> <\"York\"> } = ::sample::mod::mark;\n", none,
       {{"disable_plugin_calls", true}}},
      {"another resource folder", "lexicon:{ Acme Ltd\\. } = Firm;\n", none,
       {{"morvik", folder.str("lang2")}}},
      {"back from another resource folder", "lexicon:{ Acme Ltd\\. } = Firm;\n",
       {{"morvik", folder.str("lang2")}}, none},
      {"another language file", "lexicon:{ Acme Ltd\\. } = Firm;\n", none,
       {{"language", folder.str("lang2/english.language")}}},
      {"no language", "lexicon:{ Acme Ltd\\. } = Firm;\n", none, {{"language", nullptr}}},
  };
  struct Way {
    const char* name;
    std::function<void()> change;  // between the two compilations
  };
  const std::vector<Way> ways = {
      {"up to date", [] {}},
      {"incremental", [&] { folder.write("dom/b.kav", "rule:{ <\"carol\"> } = Person;\n"); }},
  };
  // b.kav gives no diagnostics before its edit or after it: a full
  // build's verdict under either conditions is the same for both ways.
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      fs::remove_all(folder.path() / "dom");
      folder.write("dom/a.kav", c.source);
      folder.write("dom/b.kav", "rule:{ <\"bob\"> } = Person;\n");
      if (expected.empty()) expected = full_build(c.then);
      json first = options(c.first);
      first["force"] = true;
      const json built = compile(first);
      ASSERT_EQ(built["return"], true) << built.dump();
      EXPECT_NE(verdict(built), expected) << "the conditions change nothing";
      way.change();

      EXPECT_EQ(verdict(compile(options(c.then))), expected);
      // The conditions of the first build give its verdict again.
      first.erase("force");
      EXPECT_EQ(verdict(compile(first)), verdict(built));
    }
  }
}

// A file of the language that changes in place (a word added to its
// abbreviations) makes the domain a full build.
TEST_F(CompileConditionsTest, AChangedLanguageFileMakesAFullBuild) {
  folder.write("dom/a.kav", "lexicon:{ Acme Ltd\\. } = Firm;\n");
  const std::vector<std::string> before = verdict(compile(options(json::object())));
  EXPECT_THAT(before, Contains(HasSubstr(" 16384 ")));
  append("lang1/english.abbrev.user", "Ltd\\.\n");
  zel::testing::LogCapture log;
  const std::vector<std::string> after = verdict(compile(options(json::object())));
  EXPECT_EQ(after, full_build(json::object()));
  EXPECT_THAT(after, Not(Contains(HasSubstr(" 16384 "))));
  EXPECT_TRUE(log.contains(wlog::kCompilerId, "english.abbrev.user changed since the domain was "
                                              "built"))
      << log.text(wlog::kCompilerId, 9);
}

// Every file the compilation reads for its language counts as unchanged
// only when its bytes are: an edit that keeps the file's size, and its
// time too (cp -p, tar -x, touch -r), makes the next compilation a full
// build whose report and domain are those of a full build with the edited
// language; a file rewritten with the same bytes, or not touched, leaves
// the domain up to date.
TEST_F(CompileConditionsTest, ALanguageFileIsUnchangedOnlyWhenItsBytesAre) {
  struct Edit {
    const char* file;  // in the language folder
    std::string from;  // replaced once by `to`, of the same size
    std::string to;
    // Whether the edit makes the tokenizer split "Acme Ltd." no longer,
    // so that its lexicon entry is no longer warned of (0x4000).
    bool matches_entry = false;
  };
  const std::vector<Edit> edits = {
      {"english.language", "\"detect_headers\": true", "\"detect_headers\":\ttrue"},
      {"english.abbrev", "Mrs\\.", "Mrz\\."},
      // Adds "Ltd\." (in the room of a comment): "Acme Ltd\." is matched.
      {"english.abbrev.user", "# Local additions to english.abbrev.\n",
       "# Local additions to english.a\nLtd\\.\n", true},
      {"english.apostrophe", "(ca)n't", "(wo)n't"},
      {"english.measure", "km|cm", "km|mm"},
      {"english.tokenizer", "Word-break", "Word-Break"},
      {"english.hmm", "Det-Def Nn-Sg\t0.5", "Det-Def Nn-Sg\t0.4"},
      {"english.postagger", "upper", "Upper"},
      {"english.fst", "upper", "Upper"},
      {"english-names.fst", "upper", "Upper"},
      {"english-compound.fst", "upper", "Upper"},
      {"english-endings.fst", "upper", "Upper"},
      {"english-rare.fst", "upper", "Upper"},
      {"english-guessed.fst", "upper", "Upper"},
      {"english-guesser.fst", "upper", "Upper"},
      {"english-abbrev.fst", "upper", "Upper"},
  };
  struct Way {
    const char* name;
    bool edits;
    // Puts `bytes` at `relative` (in the scratch folder), whose time was
    // `time`.
    std::function<void(const std::string& relative, const std::string& bytes,
                       fs::file_time_type time)>
        put;
  };
  const std::vector<Way> ways = {
      {"edited in place, its time set back", true,
       [&](const std::string& relative, const std::string& bytes, fs::file_time_type time) {
         fs::last_write_time(folder.write(relative, bytes), time);
       }},
      {"replaced by a copy of its size and time", true,
       [&](const std::string& relative, const std::string& bytes, fs::file_time_type time) {
         const fs::path copy = folder.write(relative + ".copy", bytes);
         fs::last_write_time(copy, time);
         fs::rename(copy, folder.path() / relative);
       }},
      {"rewritten with the same bytes, another time", false,
       [&](const std::string& relative, const std::string& bytes, fs::file_time_type time) {
         fs::last_write_time(folder.write(relative, bytes), time + std::chrono::seconds(5));
       }},
      {"left alone", false, [](const std::string&, const std::string&, fs::file_time_type) {}},
  };
  folder.write("dom/a.kav", "lexicon:{ Acme Ltd\\. } = Firm;\nrule:{ <\"bob\"> } = Person;\n");
  for (const Edit& edit : edits) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(edit.file) + ", " + way.name);
      ASSERT_EQ(edit.from.size(), edit.to.size());
      fs::remove_all(folder.path() / "lang1");
      fs::copy(zel::testing::test_language_folder(), folder.folder("lang1"),
               fs::copy_options::recursive);
      fs::remove(dom());
      fs::remove(dom().string() + "_inc");
      ASSERT_EQ(compile(options(json::object()))["return"], true);

      const std::string relative = std::string("lang1/") + edit.file;
      const fs::path file = folder.path() / relative;
      std::string bytes = zel::testing::read_file(file);
      const std::size_t at = bytes.find(edit.from);
      ASSERT_NE(at, std::string::npos) << edit.from;
      if (way.edits) bytes.replace(at, edit.from.size(), edit.to);
      way.put(relative, bytes, fs::last_write_time(file));

      zel::testing::LogCapture log;
      const std::vector<std::string> report = verdict(compile(options(json::object())));
      EXPECT_EQ(log.contains(wlog::kCompilerId, "Nothing to update"), !way.edits)
          << log.text(wlog::kCompilerId, 9);
      if (way.edits) {
        EXPECT_TRUE(log.contains(wlog::kCompilerId, "the language file " +
                                                        fs::canonical(file).string() +
                                                        " changed since the domain was built"))
            << log.text(wlog::kCompilerId, 9);
      }
      const std::map<std::string, std::string> built = records(dom());
      EXPECT_EQ(report, full_build(json::object()));
      EXPECT_EQ(!std::any_of(report.begin(), report.end(),
                             [](const std::string& line) {
                               return line.find(" 16384 ") != std::string::npos;
                             }),
                edit.matches_entry && way.edits);
      json again = options(json::object());
      again["force"] = true;
      ASSERT_EQ(compile(again)["return"], true);
      EXPECT_EQ(built, records(dom()));
    }
  }
}

// A name with "@latest" stands for the newest version of the file that the
// language loader finds: the file it picks is a language file like any.
// A newer version added, the chosen one removed (an older one is chosen),
// or the chosen one edited with its size and time kept, makes the next
// compilation a full build, whose domain is that of a forced build; an
// older version added, or nothing done, leaves the domain up to date. The
// lexicon of a lookup and the tagger's tables are both named so.
TEST_F(CompileConditionsTest, ALatestVersionIsTheFileTheLoaderPicks) {
  struct File {
    const char* plain;      // its name in the test language
    const char* base;       // its name with "@latest" is base + "@latest" + extension
    const char* extension;
    std::string from, to;   // an edit of the same size
  };
  const std::vector<File> named = {
      {"english-rare.fst", "english-rare", ".fst", "upper", "Upper"},
      {"english.hmm", "english", ".hmm", "Det-Def Nn-Sg\t0.5", "Det-Def Nn-Sg\t0.4"},
      // A name of other scripts.
      {"english-guessed.fst", "gëß-λέξεις-推測-🔤", ".fst", "upper", "Upper"},
  };
  struct Change {
    const char* name;
    bool changes;
    // Changes the versions in `lang1` of a file whose versions 1.0.0 and
    // 1.5.0 are there; `edit` gives the bytes of the chosen one edited.
    std::function<void(const File&, const std::function<std::string()>& edit)> apply;
  };
  const auto version = [&](const File& file, const char* number) {
    return folder.path() / "lang1" / (std::string(file.base) + "@" + number + file.extension);
  };
  const std::vector<Change> changes = {
      {"a newer version added", true,
       [&](const File& file, const std::function<std::string()>& edit) {
         folder.write(fs::relative(version(file, "2.0.0"), folder.path()).string(), edit());
       }},
      {"the chosen version removed", true,
       [&](const File& file, const std::function<std::string()>&) {
         fs::remove(version(file, "1.5.0"));
       }},
      {"the chosen version edited, its size and time kept", true,
       [&](const File& file, const std::function<std::string()>& edit) {
         const fs::path chosen = version(file, "1.5.0");
         const fs::file_time_type time = fs::last_write_time(chosen);
         fs::last_write_time(folder.write(fs::relative(chosen, folder.path()).string(), edit()),
                             time);
       }},
      {"an older version added", false,
       [&](const File& file, const std::function<std::string()>& edit) {
         folder.write(fs::relative(version(file, "0.9.0"), folder.path()).string(), edit());
       }},
      {"left alone", false, [](const File&, const std::function<std::string()>&) {}},
  };
  folder.write("dom/a.kav", "lexicon:{ Acme Ltd\\. } = Firm;\nrule:{ <\"bob\"> } = Person;\n");
  for (const File& file : named) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(file.plain) + ", " + change.name);
      fs::remove_all(folder.path() / "lang1");
      fs::copy(zel::testing::test_language_folder(), folder.folder("lang1"),
               fs::copy_options::recursive);
      const fs::path plain = folder.path() / "lang1" / file.plain;
      const std::string bytes = zel::testing::read_file(plain);
      fs::copy_file(plain, version(file, "1.0.0"));
      fs::rename(plain, version(file, "1.5.0"));
      const std::string configuration =
          zel::testing::read_file(folder.path() / "lang1" / "english.language");
      const std::string quoted = std::string("\"") + file.plain + "\"";
      const std::size_t at = configuration.find(quoted);
      ASSERT_NE(at, std::string::npos);
      folder.write("lang1/english.language",
                   std::string(configuration).replace(
                       at, quoted.size(),
                       std::string("\"") + file.base + "@latest" + file.extension + "\""));
      fs::remove(dom());
      fs::remove(dom().string() + "_inc");
      const json first = compile(options(json::object()));
      ASSERT_EQ(first["return"], true) << first.dump();

      change.apply(file, [&] {
        std::string edited = bytes;
        const std::size_t where = edited.find(file.from);
        EXPECT_NE(where, std::string::npos) << file.from;
        if (where != std::string::npos) edited.replace(where, file.from.size(), file.to);
        return edited;
      });
      zel::testing::LogCapture log;
      const json report = compile(options(json::object()));
      ASSERT_EQ(report["return"], true) << report.dump();
      EXPECT_EQ(log.contains(wlog::kCompilerId, "Nothing to update"), !change.changes)
          << log.text(wlog::kCompilerId, 9);
      if (change.changes) {
        EXPECT_TRUE(log.contains(wlog::kCompilerId, std::string(file.base) + "@"))
            << log.text(wlog::kCompilerId, 9);
      }
      const std::map<std::string, std::string> built = records(dom());
      json again = options(json::object());
      again["force"] = true;
      ASSERT_EQ(compile(again)["return"], true);
      EXPECT_EQ(built, records(dom()));
    }
  }
}

// A file the language names is found in every resource folder its engine
// searches, also one the engine adds itself (the "kavero" folder of a
// "morvik" folder): an edit of it there is a change too.
TEST_F(CompileConditionsTest, AFileInAFolderTheEngineAddsIsALanguageFile) {
  const fs::path morvik = folder.path() / "res" / "morvik";
  fs::create_directories(morvik.parent_path());
  fs::copy(zel::testing::test_language_folder(), morvik, fs::copy_options::recursive);
  fs::create_directories(morvik / "kavero");
  fs::rename(morvik / "english.measure", morvik / "kavero" / "english.measure");
  folder.write("dom/a.kav", "rule:{ <\"bob\"> } = Person;\n");
  const json all = options({{"morvik", morvik.string()}});
  ASSERT_EQ(compile(all)["return"], true);

  const fs::path measure = morvik / "kavero" / "english.measure";
  std::string bytes = zel::testing::read_file(measure);
  const std::size_t at = bytes.find("km|cm");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 5, "km|mm");
  const fs::file_time_type time = fs::last_write_time(measure);
  fs::last_write_time(folder.write("res/morvik/kavero/english.measure", bytes), time);

  zel::testing::LogCapture log;
  EXPECT_EQ(compile(all)["return"], true);
  EXPECT_TRUE(log.contains(wlog::kCompilerId, "the language file " +
                                                  fs::canonical(measure).string() +
                                                  " changed since the domain was built"))
      << log.text(wlog::kCompilerId, 9);
}

// The digests of the language files must be of the bytes the language was
// read from. A file that changed shortly before the language was opened,
// or after it (here: after it), may have been read either way: the
// language is opened again, after the digests, so that the build reads no
// bytes older than they are. A language whose files have long been as they
// are is not opened again.
TEST_F(CompileConditionsTest, ALanguageChangedLatelyIsOpenedAgainAfterItsDigests) {
  const auto blackboard_of = [](const fs::path& morvik) {
    return std::make_unique<Blackboard>(std::make_shared<Options>(
        json({{"language", "english"}, {"morvik", morvik.string()}}).dump().c_str()));
  };
  {
    const auto blackboard = blackboard_of(folder.path() / "lang1");
    const omr::engine::Engine* opened = blackboard->engine.get();
    append("lang1/english.abbrev.user", "Ltd\\.\n");
    const json conditions = compile_conditions(*blackboard);
    EXPECT_NE(blackboard->engine.get(), opened);
    const fs::path user = fs::canonical(folder.path() / "lang1/english.abbrev.user");
    EXPECT_EQ(conditions["language"]["files"][user.string()]["digest"],
              sha256_hex(zel::testing::read_file(user)));
    EXPECT_EQ(json::parse(blackboard->conditions), conditions);
  }
  // The test language of the build tree, written when the project was
  // built (longer ago than the few seconds that count as lately).
  const auto blackboard = blackboard_of(zel::testing::test_language_folder());
  const omr::engine::Engine* opened = blackboard->engine.get();
  compile_conditions(*blackboard);
  EXPECT_EQ(blackboard->engine.get(), opened);
}

// A twin that an earlier version built records no version of a file named
// with "@latest" (it looked for the literal name only): the file the
// loader picks is new to it, so the domain gets one full build, and is up
// to date after it.
TEST_F(CompileConditionsTest, AnEarlierTwinOfALatestNameGetsOneFullBuild) {
  const fs::path lang = folder.path() / "lang1";
  fs::rename(lang / "english-rare.fst", lang / "english-rare@1.0.0.fst");
  std::string configuration = zel::testing::read_file(lang / "english.language");
  const std::size_t at = configuration.find("\"english-rare.fst\"");
  ASSERT_NE(at, std::string::npos);
  configuration.replace(at, 18, "\"english-rare@latest.fst\"");
  folder.write("lang1/english.language", configuration);
  folder.write("dom/a.kav", "rule:{ <\"bob\"> } = Person;\n");
  ASSERT_EQ(compile(options(json::object()))["return"], true);
  const fs::path twin = dom().string() + "_inc";
  {
    json recorded = json::parse(testing::record_data(twin.string(), kCompileConditionsRecord));
    json& files = recorded["language"]["files"];
    const std::string chosen = fs::canonical(lang / "english-rare@1.0.0.fst").string();
    ASSERT_TRUE(files.contains(chosen)) << files.dump();
    files.erase(chosen);
    auto db = ser::open_file(twin);
    const std::string data = recorded.dump();
    ser::store_binary_data(db.get(), kCompileConditionsRecord, std::string(), data.data(),
                           data.size());
    kavero::store_record_digests(db.get());
  }
  {
    zel::testing::LogCapture log;
    EXPECT_EQ(compile(options(json::object()))["return"], true);
    EXPECT_TRUE(log.contains(wlog::kCompilerId, "english-rare@1.0.0.fst is new since the domain "
                                                "was built"))
        << log.text(wlog::kCompilerId, 9);
  }
  zel::testing::LogCapture log;
  EXPECT_EQ(compile(options(json::object()))["return"], true);
  EXPECT_TRUE(log.contains(wlog::kCompilerId, "Nothing to update")) << log.text(wlog::kCompilerId, 9);
}

// A version of a file named with "@latest" added or removed while the
// language was being opened may have been read either way, as a file
// changed then: the language is opened again, after the record, so that
// the build reads the version recorded. Here the chosen version goes away
// after the language was opened; its files were settled by then.
TEST_F(CompileConditionsTest, AVersionRemovedAsTheLanguageOpensOpensItAgain) {
  const fs::path lang = folder.path() / "lang1";
  fs::copy_file(lang / "english-rare.fst", lang / "english-rare@1.0.0.fst");
  fs::rename(lang / "english-rare.fst", lang / "english-rare@1.5.0.fst");
  std::string configuration = zel::testing::read_file(lang / "english.language");
  const std::size_t at = configuration.find("\"english-rare.fst\"");
  ASSERT_NE(at, std::string::npos);
  configuration.replace(at, 18, "\"english-rare@latest.fst\"");
  folder.write("lang1/english.language", configuration);
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const std::int64_t written = now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto blackboard = std::make_unique<Blackboard>(std::make_shared<Options>(
      json({{"language", "english"}, {"morvik", lang.string()}}).dump().c_str()));
  // As if the language had been opened long enough after its files were
  // written that they count as settled.
  blackboard->language_opened_at = written + kSettledAfterNs + 10'000'000;
  const omr::engine::Engine* opened = blackboard->engine.get();
  fs::remove(lang / "english-rare@1.5.0.fst");
  const json conditions = compile_conditions(*blackboard);
  EXPECT_NE(blackboard->engine.get(), opened);
  const json& files = conditions["language"]["files"];
  EXPECT_TRUE(files.contains(fs::canonical(lang / "english-rare@1.0.0.fst").string()))
      << files.dump();
}

// A twin of an earlier version records the language files by their size
// and time: the domain gets one full build, which records their digests,
// and is up to date after it.
TEST_F(CompileConditionsTest, LanguageFilesRecordedBySizeAndTimeGetOneFullBuild) {
  folder.write("dom/a.kav", "rule:{ <\"bob\"> } = Person;\n");
  ASSERT_EQ(compile(options(json::object()))["return"], true);
  const fs::path twin = dom().string() + "_inc";
  {
    // The record as the earlier version wrote it: "SIZE:NANOSECONDS".
    json recorded = json::parse(testing::record_data(twin.string(), kCompileConditionsRecord));
    for (auto& [file, state] : recorded["language"]["files"].items()) {
      state = std::to_string(fs::file_size(file)) + ":" +
              std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 fs::last_write_time(file).time_since_epoch())
                                 .count());
    }
    auto db = ser::open_file(twin);
    const std::string data = recorded.dump();
    ser::store_binary_data(db.get(), kCompileConditionsRecord, std::string(), data.data(),
                           data.size());
    kavero::store_record_digests(db.get());
  }
  {
    zel::testing::LogCapture log;
    EXPECT_EQ(compile(options(json::object()))["return"], true);
    EXPECT_TRUE(log.contains(wlog::kCompilerId, "is recorded by its size and time only"))
        << log.text(wlog::kCompilerId, 9);
    EXPECT_FALSE(log.contains(wlog::kCompilerId, "Nothing to update"));
  }
  zel::testing::LogCapture log;
  EXPECT_EQ(compile(options(json::object()))["return"], true);
  EXPECT_TRUE(log.contains(wlog::kCompilerId, "Nothing to update")) << log.text(wlog::kCompilerId, 9);
}

// A twin of an earlier version records no conditions: the domain gets one
// full build, and is up to date after it.
TEST_F(CompileConditionsTest, ATwinWithoutConditionsGetsOneFullBuild) {
  folder.write("dom/a.kav", "rule:{ <\"bob\"> } = Person;\n");
  ASSERT_EQ(compile(options(json::object()))["return"], true);
  const fs::path twin = dom().string() + "_inc";
  {
    auto db = ser::open_file(twin);
    ASSERT_TRUE(ser::delete_binary_data(db.get(), kCompileConditionsRecord));
    kavero::store_record_digests(db.get());
  }
  {
    zel::testing::LogCapture log;
    EXPECT_EQ(compile(options(json::object()))["return"], true);
    EXPECT_TRUE(log.contains(wlog::kCompilerId, "Full build instead of an incremental one, the "
                                                "twin records no compile options"))
        << log.text(wlog::kCompilerId, 9);
  }
  EXPECT_THAT(testing::record_names(twin.string()), Contains(kCompileConditionsRecord));
  const std::map<std::string, std::string> built = records(dom());
  zel::testing::LogCapture log;
  EXPECT_EQ(compile(options(json::object()))["return"], true);
  EXPECT_TRUE(log.contains(wlog::kCompilerId, "Nothing to update")) << log.text(wlog::kCompilerId, 9);
  EXPECT_EQ(records(dom()), built);
}

// A language the compilation cannot load is an error of its report that
// names it, with nothing compiled: without a domain and over one, which
// stays as it was.
TEST_F(CompileConditionsTest, ALanguageThatCannotBeLoadedIsAnErrorOfTheReport) {
  folder.write("dom/a.kav", "rule:{ <\"bob\"> } = Person;\n");
  struct Case {
    const char* name;
    json options;
    std::string language;  // as the error names it
  };
  const std::vector<Case> cases = {
      {"no such name", {{"language", "nosuch"}}, "nosuch"},
      {"an empty name", {{"language", ""}}, ""},
      {"a missing file", {{"language", folder.str("none/x.language")}}, folder.str("none/x.language")},
      {"a folder that is no resource folder", {{"morvik", folder.str("none")}}, "english"},
      {"a root folder that does not exist", {{"root_path", folder.str("none")}}, "english"},
  };
  for (const bool existing : {false, true}) {
    fs::remove(dom());
    fs::remove(dom().string() + "_inc");
    if (existing) {
      ASSERT_EQ(compile(options(json::object()))["return"], true);
    }
    const std::map<std::string, std::string> before =
        existing ? records(dom()) : std::map<std::string, std::string>();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", over a domain" : ""));
      for (const bool force : {false, true}) {
        json all = options(c.options);
        if (force) all["force"] = true;
        json report;
        ASSERT_NO_THROW(report = compile(all));
        EXPECT_EQ(report["return"], false) << report.dump();
        ASSERT_TRUE(report["sink"].contains("app")) << report.dump();
        const json& first = report["sink"]["app"][0];
        EXPECT_EQ(first["type"], "error");
        EXPECT_THAT(first["msg"].get<std::string>(),
                    HasSubstr("Cannot load the language \"" + c.language + "\" to compile with: "));
        EXPECT_EQ(fs::exists(dom()), existing);
        if (existing) {
          EXPECT_EQ(records(dom()), before);
        }
      }
    }
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
