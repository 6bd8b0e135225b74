#include "domain/domain_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/scratch_folder_testutil.h"
#include "engine/environment_testutil.h"
#include <nlohmann/json.hpp>

#include "base/error_message_testutil.h"
#include "base/logging.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace kavero {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zel::testing::message_of;

// Collects the runtime's log lines while a test runs.
class LogCapture {
 public:
  LogCapture() {
    static const bool added =
        wlog::add_logger({wlog::kRuntimeId, wlog::kLevelTrace, [](std::uint16_t level, const char* text) {
                            if (active_ != nullptr) {
                              active_->push_back(std::to_string(level) + ":" + text);
                            }
                          }});
    (void)added;
    active_ = &lines_;
  }
  ~LogCapture() { active_ = nullptr; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static inline std::vector<std::string>* active_ = nullptr;
  std::vector<std::string> lines_;
};

class DomainInfo : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return scratch_.str(relative); }
  fs::path write(const std::string& relative, const std::string& content) const {
    return scratch_.write(relative, content);
  }
  // The search folder of the expansion.
  std::vector<fs::path> folders() const { return {scratch_.path() / "morvik"}; }

  zel::testing::ScratchFolder scratch_;
};

TEST(ChangeExtension, ReplacesOrAppendsTheExtension) {
  const struct {
    const char* path;
    const char* extension;
    const char* changed;
  } cases[] = {
      {"/a/b.dom", ".dom_info", "/a/b.dom_info"},
      {"/a/b", ".dom_info", "/a/b.dom_info"},
      {"/a/b.x.dom", ".dom", "/a/b.x.dom"},
      {"/a.d/b", "dom", "/a.d/b.dom"},
      {"b.dom_info", ".dom", "b.dom"},
      {"b.dom", "", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(change_extension(c.path, c.extension), fs::path(c.changed)) << c.path;
  }
}

TEST_F(DomainInfo, AFolderHoldsTheDomainUnderFixedNames) {
  write("with/domain.dom", "");
  write("with/domain.dom_info", R"({"concepts":["City"]})");
  // The search folders are not consulted for a folder.
  const std::vector<fs::path> nowhere = {"/nonexistent-search-folder"};
  EXPECT_EQ(core::get_domain_info(path("with"), nowhere),
            json::parse(R"({"dom":{"dom_filename":")" + path("with/domain.dom") +
                        R"(","dom_info_filename":")" + path("with/domain.dom_info") +
                        R"("},"dom_info":{"concepts":["City"]}})"));

  // Without a description (and without a database) both names are set.
  scratch_.folder("without");
  EXPECT_EQ(core::get_domain_info(path("without"), nowhere),
            json::parse(R"({"dom":{"dom_filename":")" + path("without/domain.dom") +
                        R"(","dom_info_filename":")" + path("without/domain.dom_info") +
                        R"("},"dom_info":null})"));
}

TEST_F(DomainInfo, ANameIsExpandedToItsDatabaseAndDescription) {
  const fs::path described = write("morvik/entity.dom", "");
  const fs::path description = write("morvik/entity.dom_info", R"({"concepts":"A,B"})");
  EXPECT_EQ(core::get_domain_info("entity", folders()),
            json::parse(R"({"dom":{"dom_filename":")" + described.string() +
                        R"(","dom_info_filename":")" + description.string() +
                        R"("},"dom_info":{"concepts":"A,B"}})"));

  const fs::path bare = write("morvik/places.dom", "");
  EXPECT_EQ(core::get_domain_info("places", folders()),
            json::parse(R"({"dom":{"dom_filename":")" + bare.string() +
                        R"("},"dom_info":null})"));

  // A description is looked for beside ".dom" files only.
  const fs::path language = write("morvik/english.language", "");
  write("morvik/english.dom_info", "{}");
  EXPECT_EQ(core::get_domain_info("english", folders()),
            json::parse(R"({"dom":{"dom_filename":")" + language.string() +
                        R"("},"dom_info":null})"));

  // A description that is a folder is not read.
  write("morvik/odd.dom", "");
  scratch_.folder("morvik/odd.dom_info");
  EXPECT_EQ(core::get_domain_info("odd", folders())["dom_info"], nullptr);

  EXPECT_EQ(message_of([&] { core::get_domain_info("missing", folders()); }),
            "Domain file not found. missing");
  EXPECT_EQ(core::get_domain_info("english", folders())["dom_info"], nullptr);
}

// A domain file reached through a link is the file under the name given:
// its description is the one beside that name, not beside the file the
// link leads to (which describes another folder's domain), whether the
// link is the file or a folder on its way, and whether the name is given
// as a path or found in a search folder.
TEST_F(DomainInfo, ADomainFileBehindALinkReadsTheDescriptionBesideItsName) {
  const fs::path real = write("real/domain.dom", "");
  write("real/domain.dom_info", R"({"concepts":"Inner,Outer"})");
  const fs::path linked = scratch_.folder("linked") / "domain.dom";
  fs::create_symlink(real, linked);
  const fs::path description = write("linked/domain.dom_info", R"({"concepts":"Outer"})");
  fs::create_symlink(scratch_.path() / "linked", scratch_.path() / "via");
  fs::create_symlink(real, scratch_.folder("morvik") / "found.dom");
  write("morvik/found.dom_info", R"({"concepts":"Found"})");

  const struct {
    std::string name;
    fs::path file;
    fs::path description;
    const char* concepts;
  } cases[] = {
      {linked.string(), linked, description, "Outer"},
      {(scratch_.path() / "via" / "domain.dom").string(), scratch_.path() / "via" / "domain.dom",
       scratch_.path() / "via" / "domain.dom_info", "Outer"},
      {"found", scratch_.path() / "morvik" / "found.dom",
       scratch_.path() / "morvik" / "found.dom_info", "Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json info = core::get_domain_info(c.name, folders());
    EXPECT_EQ(info["dom"]["dom_filename"], c.file.string());
    EXPECT_EQ(info["dom"]["dom_info_filename"], c.description.string());
    EXPECT_EQ(info["dom_info"]["concepts"], c.concepts);
  }
}

TEST_F(DomainInfo, ADescriptionIsReadIntoTheInformation) {
  const fs::path file = write("d.dom_info", R"({"concepts":["X"],"instances":true})");
  json info;
  core::add_dom_info_from_file(file.string(), info);
  EXPECT_EQ(info, json::parse(R"({"dom":{"dom_filename":")" + path("d.dom") +
                              R"(","dom_info_filename":")" + file.string() +
                              R"("},"dom_info":{"concepts":["X"],"instances":true}})"));

  // A database name already there gets the extension ".dom".
  json named = json::parse(R"({"dom":{"dom_filename":"/x/other.bin"},"dom_info":null})");
  core::add_dom_info_from_file(file.string(), named);
  EXPECT_EQ(named["dom"]["dom_filename"], "/x/other.dom");
  EXPECT_EQ(named["dom"]["dom_info_filename"], file.string());

  json wrong = json::parse(R"({"dom":{"dom_filename":3}})");
  EXPECT_THROW(core::add_dom_info_from_file(file.string(), wrong), json::type_error);
}

TEST_F(DomainInfo, ADescriptionThatCannotBeReadOrParsedIsRefused) {
  json info;
  EXPECT_EQ(message_of([&] { core::add_dom_info_from_file(path("none.dom_info"), info); }),
            "dom_info file not found." + path("none.dom_info") + ": No such file or directory");

  // What is not one JSON object; the message quotes a short excerpt at most.
  const std::string secret = "root:" + std::string(200, 'S') + ":0:0:root:/root";
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      {"{\"a\":\n  1,}",
       "invalid json:parse error at line 2, column 5: syntax error while parsing object key - "
       "unexpected '}'; expected string literal"},
      {" \n\t ",
       "invalid json:parse error at line 2, column 3: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      // Comments are not allowed.
      {"// x\n{}",
       "invalid json:parse error at line 1, column 1: syntax error while parsing value - "
       "invalid literal; last read: '/'"},
      {"null", "a description is a JSON object, not null"},
      {"[\"concepts\"]", "a description is a JSON object, not array"},
      {"\"City\"", "a description is a JSON object, not string"},
      {"42", "a description is a JSON object, not number"},
      {std::string(300, '[') + std::string(300, ']'), "nested deeper than 256 levels at byte 256"},
  };
  for (const auto& c : cases) {
    const fs::path file = write("bad.dom_info", c.text);
    json untouched = json::object();
    EXPECT_EQ(message_of([&] { core::add_dom_info_from_file(file.string(), untouched); }),
              "Invalid dom_info file." + file.string() + ", " + c.fault);
    EXPECT_EQ(untouched["dom_info"], nullptr);
  }

  // A link to another file is read as that file, and none of it is quoted
  // beyond a short excerpt.
  const fs::path other = write("passwd", secret + "\n" + secret + "\n");
  const fs::path link = scratch_.path() / "link.dom_info";
  fs::create_symlink(other, link);
  const std::string leaked = message_of([&] { core::add_dom_info_from_file(link.string(), info); });
  EXPECT_THAT(leaked, ::testing::StartsWith("Invalid dom_info file." + link.string() + ", invalid json:"));
  EXPECT_EQ(leaked.find("SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"), std::string::npos) << leaked;
  EXPECT_LT(leaked.size(), link.string().size() + 200) << leaked;
}

// Only a regular file is read: a FIFO does not block the load waiting for a
// writer, a folder is refused, for a folder's description and beside a
// database alike.
TEST_F(DomainInfo, ADescriptionThatIsNoRegularFileIsRefusedWithoutBlocking) {
  const fs::path fifo = scratch_.path() / "pipe.dom_info";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(scratch_.path() / "folder.dom_info");
  write("morvik/piped.dom", "");
  ASSERT_EQ(::mkfifo((scratch_.path() / "morvik" / "piped.dom_info").c_str(), 0600), 0);
  fs::create_directories(scratch_.path() / "domain");
  ASSERT_EQ(::mkfifo((scratch_.path() / "domain" / "domain.dom_info").c_str(), 0600), 0);

  json info;
  EXPECT_EQ(message_of([&] { core::add_dom_info_from_file(fifo.string(), info); }),
            "dom_info file not found." + fifo.string() + ": not a regular file");
  EXPECT_EQ(message_of([&] { core::add_dom_info_from_file(path("folder.dom_info"), info); }),
            "dom_info file not found." + path("folder.dom_info") + ": not a regular file");
  EXPECT_EQ(message_of([&] { core::load_dom_info(path("pipe.dom")); }),
            "Cannot read dom_info file " + fifo.string() + ": not a regular file");
  EXPECT_EQ(message_of([&] { core::get_domain_info("piped", folders()); }),
            "dom_info file not found." + path("morvik/piped.dom_info") + ": not a regular file");
  EXPECT_EQ(message_of([&] { core::get_domain_info(path("domain"), folders()); }),
            "dom_info file not found." + path("domain/domain.dom_info") + ": not a regular file");
}

TEST_F(DomainInfo, TheDescriptionBesideADatabase) {
  write("full.dom_info", "\n\x01 {\"concepts\":\"A\"} \r\n");
  write("blank.dom_info", " \t\r\n");
  write("bad.dom_info", "{\"concepts\":");
  write("plain.dom_info", "{\"a\":1}");
  write("array.dom_info", "[1]");

  const std::shared_ptr<json> full = core::load_dom_info(path("full.dom"));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(*full, json::parse(R"({"concepts":"A"})"));
  // A name without extension gets the description's appended.
  ASSERT_NE(core::load_dom_info(path("plain")), nullptr);
  EXPECT_EQ(*core::load_dom_info(path("plain")), json::parse(R"({"a":1})"));

  const std::shared_ptr<json> blank = core::load_dom_info(path("blank.dom"));
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(blank->is_null());

  EXPECT_EQ(message_of([&] { core::load_dom_info(path("bad.dom")); }),
            "Invalid json config file :" + path("bad.dom_info") +
                ": invalid json:parse error at line 1, column 13: syntax error while parsing "
                "value - unexpected end of input; expected '[', '{', or a literal");
  EXPECT_EQ(message_of([&] { core::load_dom_info(path("array.dom")); }),
            "Invalid json config file :" + path("array.dom_info") +
                ": a description is a JSON object, not array");

  LogCapture log;
  EXPECT_EQ(core::load_dom_info(path("absent.dom")), nullptr);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"4:Domain info file NOT FOUND: " + path("absent.dom_info")});
}

// A domain file of another name than "domain.dom" is described by the
// description of its own name; a "domain.dom_info" beside it (copied there
// for it, say) describes only "domain.dom". Its load says so when the
// description of its own name is not there, nor "domain.dom", and says
// nothing otherwise.
TEST_F(DomainInfo, AFolderDescriptionBesideADomainOfAnotherNameIsSaidToBeUnread) {
  const fs::path dosage = write("out/dosage.dom", "");
  write("out/domain.dom_info", R"({"concepts":["Dose"]})");
  const std::string said = "4:[domain]: the domain file " + dosage.string() +
                           " has no description " + path("out/dosage.dom_info") + "; " +
                           path("out/domain.dom_info") +
                           " beside it is the description of " + path("out/domain.dom") +
                           " only, and is not read";
  // The warnings among the lines logged.
  const auto warnings = [](const LogCapture& log) {
    std::vector<std::string> found;
    for (const std::string& line : log.lines()) {
      if (line.rfind("4:", 0) == 0) found.push_back(line);
    }
    return found;
  };
  {
    LogCapture log;
    EXPECT_EQ(core::get_domain_info(dosage.string(), folders())["dom_info"], nullptr);
    EXPECT_EQ(warnings(log), std::vector<std::string>{said});
  }
  {
    // Said by the load, once: finding the file by its name (a dependency
    // named without its folder, say) only looks it up.
    LogCapture log;
    EXPECT_EQ(core::get_domain_filename("dosage", {fs::path(path("out"))}), dosage.string());
    EXPECT_EQ(core::get_domain_filename("dosage.dom", {fs::path(path("out"))}), dosage.string());
    EXPECT_EQ(warnings(log), std::vector<std::string>());
  }
  {
    // With "domain.dom" beside it, the folder's description is that
    // domain's: a dependency beside a domain folder's domain file.
    write("out/domain.dom", "");
    LogCapture log;
    EXPECT_EQ(core::get_domain_info(dosage.string(), folders())["dom_info"], nullptr);
    EXPECT_EQ(warnings(log), std::vector<std::string>());
  }
  write("out/dosage.dom_info", R"({"concepts":["Dose"]})");
  for (const char* name : {"out/dosage.dom", "out/domain.dom"}) {
    SCOPED_TRACE(name);
    LogCapture log;
    EXPECT_EQ(core::get_domain_info(path(name), folders())["dom_info"],
              json::parse(R"({"concepts":["Dose"]})"));
    EXPECT_EQ(warnings(log), std::vector<std::string>());
  }
}

// A description of another user in a folder that anyone may write is read
// by no reader of descriptions, whatever it is (a file, a FIFO): each fails
// naming it and its owner, before it opens it. One of the superuser's, and
// one in a folder only its owner may write, is read. Making files of
// another user needs the superuser.
TEST_F(DomainInfo, ADescriptionOfAnotherUserWhereAnyoneMayWriteIsNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make files of another user";
  constexpr uid_t kOther = 65534;
  const fs::path shared = scratch_.folder("shared");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  write("shared/file.dom", "");
  const fs::path file = write("shared/file.dom_info", R"({"concepts":["A"]})");
  write("shared/pipe.dom", "");
  const fs::path pipe = shared / "pipe.dom_info";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  const fs::path folder_description = write("shared/domain/domain.dom_info", "{}");
  ASSERT_EQ(::chmod((shared / "domain").c_str(), 01777), 0);
  for (const fs::path& theirs : {file, pipe, folder_description}) {
    ASSERT_EQ(::lchown(theirs.c_str(), kOther, kOther), 0);
  }
  const auto refused = [](const fs::path& description) {
    return "Refusing the domain description [" + description.string() +
           "]: it belongs to another user, uid 65534 (nobody), in the folder [" +
           description.parent_path().string() +
           "], which anyone may write: it may name another user's concepts and dependencies, "
           "so it is not read";
  };
  json info;
  EXPECT_EQ(message_of([&] { core::add_dom_info_from_file(file.string(), info); }), refused(file));
  EXPECT_EQ(message_of([&] { core::load_dom_info(path("shared/file.dom")); }), refused(file));
  EXPECT_EQ(message_of([&] { core::get_domain_info(path("shared/file.dom"), folders()); }),
            refused(file));
  EXPECT_EQ(message_of([&] { core::get_domain_info(path("shared/pipe.dom"), folders()); }),
            refused(pipe));
  EXPECT_EQ(message_of([&] { core::get_domain_info(path("shared/domain"), folders()); }),
            refused(folder_description));
  // The superuser's is this user's to read; so is anyone's where only its
  // folder's owner may write.
  ASSERT_EQ(::lchown(file.c_str(), 0, 0), 0);
  EXPECT_EQ(core::get_domain_info(path("shared/file.dom"), folders())["dom_info"],
            json::parse(R"({"concepts":["A"]})"));
  ASSERT_EQ(::lchown(file.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  EXPECT_EQ(core::get_domain_info(path("shared/file.dom"), folders())["dom_info"],
            json::parse(R"({"concepts":["A"]})"));
}

TEST_F(DomainInfo, TheDatabasePathOfAName) {
  const fs::path database = write("morvik/entity.dom", "");
  EXPECT_EQ(core::get_domain_filename("entity", folders()), database.string());
  // An existing path is taken as it is, file or folder.
  EXPECT_EQ(core::get_domain_filename(path("morvik"), {}), path("morvik"));
  EXPECT_EQ(core::get_domain_filename(database.string(), {}), database.string());
  EXPECT_EQ(message_of([&] { core::get_domain_filename("missing", folders()); }),
            "Domain file not found. missing");
}

TEST_F(DomainInfo, TheDatabasePathInTheResourceFoldersIsProbedInOrder) {
  const std::vector<fs::path> resources = {scratch_.path() / "r1", scratch_.path() / "r2"};
  scratch_.folder("r1");
  write("r2/entity.dom", "");
  EXPECT_EQ(get_domain_filename("entity", resources), path("r2/entity.dom"));
  write("r1/entity.dom", "");
  EXPECT_EQ(get_domain_filename("entity", resources), path("r1/entity.dom"));
  EXPECT_EQ(get_domain_filename("entity.dom", resources), path("r1/entity.dom"));

  // The name itself, then with ".dom", win over the folders.
  write("local.dom", "");
  write("r1/local.dom", "");
  EXPECT_EQ(get_domain_filename(path("local").c_str(), resources), path("local.dom"));
  write("local", "");
  EXPECT_EQ(get_domain_filename(path("local").c_str(), resources), path("local"));

  // Found nowhere: the name with ".dom", never twice.
  EXPECT_EQ(get_domain_filename("other", resources), "other.dom");
  EXPECT_EQ(get_domain_filename("other.dom", resources), "other.dom");

  // Without folders the installation's are needed only when the name is
  // not found as it stands.
  EXPECT_EQ(get_domain_filename(path("local").c_str()), path("local"));
  EXPECT_EQ(get_domain_filename(path("r2/entity").c_str()), path("r2/entity.dom"));
  zel::testing::ScratchFolder root;
  root.write("morvik/other.dom", "");
  zel::testing::ScopedEnvironment env;
  env.set("KAVERO_ROOT", root.str());
  env.unset("KAVERO_MORVIK");
  EXPECT_EQ(get_domain_filename("other"), root.str("morvik/other.dom"));
  EXPECT_EQ(get_domain_filename("missing"), "missing.dom");
}

}  // namespace
}  // namespace kavero
}  // namespace zel
