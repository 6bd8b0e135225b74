// Damaged copies of a compiled domain: the sample domain of samples/domain,
// compiled here, is changed with fixed seeds byte by byte, cut short, and
// record by record (damaged, cut short, deleted and swapped records, an
// emptied concept map), with and without its record digests. Every copy is
// loaded and run over a fixed text in a process of its own, with a bound
// on time and memory. Each must give a clear error naming the domain file,
// or exactly the concepts of the intact domain; never a crash, a hang, a
// blow-up, or other concepts with success.

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/error_record_testutil.h"
#include "api/kavero.h"
#include "base/sanitizers.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/container_damage_testutil.h"
#include "core-afst/serialization.h"
#include "domain/record_digests.h"

namespace zel {
namespace kavero {
namespace {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using json = nlohmann::json;

const fs::path kSampleFolder = fs::path(KAVERO_SOURCE_DIR) / "samples" / "domain";
const std::string kLanguageRoot = std::string(KAVERO_BINARY_DIR) + "/testdata/language";
// Cities from the lexicons, persons and companies from the rules, the
// description's attributes of Person and a rule across namespaces.
constexpr char kText[] =
    "Alice Smith works for Northwind Bank in London. Anna visited Paris and Dublin.";

// Bounds per case: a hang guard and a memory bound well above what a load
// of the sample takes (the sanitizers' own memory included).
constexpr int kSecondsPerCase = 60;
constexpr long kMemoryBoundMb = 1536;
constexpr int kParallelCases = 2;

using Record = ::zel::testing::ErrorRecord;

// The concepts of a result JSON other than sentences: name, range and
// attributes, sorted.
std::vector<std::string> concepts_of(const std::string& result) {
  std::vector<std::string> found;
  const json document = json::parse(result);
  for (const json& sentence : document.at("sentences")) {
    for (const json& annotation : sentence.at(3)) {
      if (annotation.at(0) != 2 || annotation.at(3) == "Sentence") continue;
      found.push_back(annotation.dump());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// What one case gave.
struct Outcome {
  enum Kind { kIntact, kError, kOther, kCrash, kHang, kBlowUp };
  Outcome() = default;
  Outcome(Kind kind, std::string detail, std::vector<std::string> concepts = {})
      : kind(kind), detail(std::move(detail)), concepts(std::move(concepts)) {}

  Kind kind = kCrash;
  std::string detail;
  // The concepts of a run that succeeded.
  std::vector<std::string> concepts;
};

const char* kind_name(Outcome::Kind kind) {
  switch (kind) {
    case Outcome::kIntact: return "intact";
    case Outcome::kError: return "error";
    case Outcome::kOther: return "OTHER CONCEPTS";
    case Outcome::kCrash: return "CRASH";
    case Outcome::kHang: return "HANG";
    case Outcome::kBlowUp: return "BLOW-UP";
  }
  return "?";
}

// The engine and the analysed text, made once; each case runs in a child
// forked from here, so that it loads its domain into an engine of its own.
class Runner {
 public:
  Runner() {
    Record e;
    const std::string options =
        json{{"root_path", kLanguageRoot}, {"morvik", kLanguageRoot + "/morvik"}}.dump();
    engine_ = zel_api_get_engine(options.c_str(), options.size(), &e);
    EXPECT_EQ(e.code, 0) << e.text();
    analyzer_ = zel_api_get_analyzer(engine_, R"({"language":"english"})", 0, &e);
    EXPECT_EQ(e.code, 0) << e.text();
  }
  ~Runner() {
    for (zel_object* handle : {analyzer_, engine_}) {
      if (handle != nullptr) zel_api_dec_ref(handle, nullptr);
    }
  }

  bool ready() const { return engine_ != nullptr && analyzer_ != nullptr; }

  // Runs the domain of every path, kParallelCases at a time; the reports are
  // "OK" and the concepts, one a line, or "ERROR" and the message.
  std::vector<Outcome> run(const std::vector<std::string>& paths,
                           const std::vector<std::string>& intact) {
    std::vector<Outcome> outcomes(paths.size());
    struct Running {
      size_t index;
      pid_t pid;
      int pipe;
      std::chrono::steady_clock::time_point start;
      long peak_mb;
    };
    std::vector<Running> running;
    size_t next = 0;
    while (next < paths.size() || !running.empty()) {
      while (next < paths.size() && running.size() < kParallelCases) {
        int ends[2];
        if (::pipe(ends) != 0) {
          ADD_FAILURE() << "pipe: " << std::strerror(errno);
          return outcomes;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
          ::close(ends[0]);
          child(paths[next], ends[1]);
        }
        ::close(ends[1]);
        running.push_back({next, pid, ends[0], std::chrono::steady_clock::now(), 0});
        ++next;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (auto it = running.begin(); it != running.end();) {
        it->peak_mb = std::max(it->peak_mb, resident_mb(it->pid));
        const auto elapsed = std::chrono::steady_clock::now() - it->start;
        Outcome& outcome = outcomes[it->index];
        bool killed = false;
        if (it->peak_mb > kMemoryBoundMb) {
          outcome = {Outcome::kBlowUp, std::to_string(it->peak_mb) + " MB resident"};
          killed = true;
        } else if (elapsed > std::chrono::seconds(kSecondsPerCase + 5)) {
          outcome = {Outcome::kHang, "still running"};
          killed = true;
        }
        if (killed) ::kill(it->pid, SIGKILL);
        int status = 0;
        const pid_t done = ::waitpid(it->pid, &status, killed ? 0 : WNOHANG);
        if (done == 0) {
          ++it;
          continue;
        }
        const std::string report = drain(it->pipe);
        ::close(it->pipe);
        if (!killed) outcome = judge(status, report, intact, paths[it->index]);
        it = running.erase(it);
      }
    }
    return outcomes;
  }

 private:
  static long resident_mb(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024) / 1024;
  }

  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
    return text;
  }

  static Outcome judge(int status, const std::string& report,
                       const std::vector<std::string>& intact, const std::string& path) {
    if (WIFSIGNALED(status)) {
      return {WTERMSIG(status) == SIGALRM ? Outcome::kHang : Outcome::kCrash,
              "signal " + std::to_string(WTERMSIG(status))};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return {Outcome::kCrash, "exit status " + std::to_string(WEXITSTATUS(status))};
    }
    if (report.rfind("ERROR\n", 0) == 0) {
      const std::string message = report.substr(6);
      // A clear error names the domain file it is about.
      if (message.find(fs::path(path).filename().string()) == std::string::npos) {
        return {Outcome::kOther, "error without the file's name: " + message};
      }
      return {Outcome::kError, message};
    }
    if (report.rfind("OK\n", 0) != 0) return {Outcome::kCrash, "no report: " + report};
    std::vector<std::string> found;
    std::istringstream lines(report.substr(3));
    for (std::string line; std::getline(lines, line);) found.push_back(line);
    if (found == intact) return {Outcome::kIntact, "", found};
    std::string listing;
    for (const std::string& line : found) listing += line + " ";
    return {Outcome::kOther,
            "success with " + std::to_string(found.size()) + " concepts: " + listing.substr(0, 400),
            found};
  }

  // Loads and runs the domain; never returns.
  [[noreturn]] void child(const std::string& path, int out) {
    ::alarm(kSecondsPerCase);
    if (!kAddressSanitizer) {
      // The sanitizer reserves address space far past any bound; there the
      // parent watches the resident size instead.
      const rlim_t bytes = static_cast<rlim_t>(kMemoryBoundMb) * 4 << 20;
      const struct rlimit limit = {bytes, bytes};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    std::string report;
    Record e;
    zel_object* domain = zel_api_load_domain(engine_, path.c_str(), nullptr, 0, &e);
    zel_object* result = nullptr;
    if (e.code == 0) {
      result = zel_api_analyze_document(analyzer_, kText, sizeof kText - 1, nullptr, 0, &e);
    }
    if (e.code == 0) zel_api_domain_process(domain, result, &e);
    std::string printed;
    if (e.code == 0) {
      size_t length = 0;
      const char* buffer = zel_api_get_result_json_buffer(result, &length, &e);
      if (buffer != nullptr) printed.assign(buffer, length);
    }
    if (e.code != 0) {
      report = "ERROR\n" + e.text();
    } else {
      report = "OK\n";
      for (const std::string& line : concepts_of(printed)) report += line + "\n";
    }
    report = report.substr(0, 8000);
    size_t written = 0;
    while (written < report.size()) {
      const ssize_t count = ::write(out, report.data() + written, report.size() - written);
      if (count <= 0) break;
      written += static_cast<size_t>(count);
    }
    ::_exit(0);
  }

  zel_object* engine_ = nullptr;
  zel_object* analyzer_ = nullptr;
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names of every record of a domain file, sorted.
std::vector<std::string> record_names(const fs::path& path) {
  std::vector<std::string> names;
  ser::foreach_rule(
      ser::open_file(path.string()),
      [&](const std::tuple<std::string, std::string>& record) {
        names.push_back(std::get<0>(record));
        return true;
      },
      "%");
  return names;
}

// One mutated copy: its family, what was done, and its path.
struct Case {
  std::string family;
  std::string what;
  std::string path;
};

class DamagedDomain : public ::testing::Test {
 protected:
  // A copy of the intact domain under a new name, with its description.
  fs::path copy(const std::string& name) {
    const fs::path dom = scratch.path() / (name + ".dom");
    fs::copy_file(intact, dom, fs::copy_options::overwrite_existing);
    fs::copy_file(kSampleFolder / "domain.dom_info", scratch.path() / (name + ".dom_info"),
                  fs::copy_options::overwrite_existing);
    return dom;
  }

  // Changes records of a copy through the container, as a tool that edits
  // the file would.
  template <class Change>
  void edit(const fs::path& dom, Change&& change) {
    std::shared_ptr<sqlite3> db = ser::open_file(dom.string());
    change(db.get());
  }

  void add(const std::string& family, const std::string& what, const fs::path& dom) {
    cases.push_back({family, what, dom.string()});
  }

  // Compiles the sample into `intact`, as a host compiles it, with its
  // description beside it.
  void compile_intact() {
    intact = scratch.path() / "intact.dom";
    const std::string options =
        json{{"domains", kSampleFolder.string()}, {"output_file", intact.string()}}.dump();
    Record e;
    const char* report = zel_api_compile_domain(options.c_str(), options.size(), &e);
    ASSERT_EQ(e.code, 0) << e.text();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(json::parse(report).value("return", false), true) << report;
    fs::copy_file(kSampleFolder / "domain.dom_info", scratch.path() / "intact.dom_info");
  }

  // Compiles the sample into `intact` and gives the concepts of its run.
  // The run is in a child as every case's (a load here would keep the
  // domain in the engine the cases share).
  void compile_and_run_intact(Runner& runner, std::vector<std::string>& concepts) {
    ASSERT_NO_FATAL_FAILURE(compile_intact());
    ASSERT_TRUE(runner.ready());
    const std::vector<Outcome> baseline = runner.run({intact.string()}, {});
    ASSERT_EQ(baseline[0].kind, Outcome::kOther) << baseline[0].detail;
    concepts = baseline[0].concepts;
  }

  // Runs every case and fails each that gives neither the intact concepts
  // nor an error naming its file; records a summary per family.
  void run_and_judge(Runner& runner, const std::vector<std::string>& intact_concepts) {
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(c.path);
    const std::vector<Outcome> outcomes = runner.run(paths, intact_concepts);

    // The summary: per family, how many cases and what they gave.
    std::map<std::string, std::map<std::string, int>> summary;
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Outcome& outcome = outcomes[i];
      ++summary[cases[i].family][kind_name(outcome.kind)];
      if (outcome.kind != Outcome::kIntact && outcome.kind != Outcome::kError) {
        ++failures;
        ADD_FAILURE() << cases[i].family << " " << cases[i].what << ": " << kind_name(outcome.kind)
                      << ": " << outcome.detail;
      }
    }
    std::ostringstream line;
    line << "mutations " << cases.size() << ":";
    for (const auto& [family, kinds] : summary) {
      int total = 0;
      for (const auto& entry : kinds) total += entry.second;
      line << " " << family << " " << total << " (";
      bool first = true;
      for (const auto& [kind, count] : kinds) {
        line << (first ? "" : ", ") << kind << " " << count;
        first = false;
      }
      line << ");";
    }
    RecordProperty("mutations", line.str());
    std::printf("[ summary  ] %s\n", line.str().c_str());
    EXPECT_EQ(failures, 0);
  }

  zel::testing::ScratchFolder scratch;
  fs::path intact;
  std::vector<Case> cases;
};

void put(sqlite3* db, const std::string& name, const std::string& attributes,
         const std::vector<char>& data) {
  ser::store_binary_data(db, name, attributes, data.data(), data.size());
}

TEST_F(DamagedDomain, GivesAClearErrorOrTheIntactConceptsNeverACrashAHangOrOtherConcepts) {
  // The sample compiled by the library, as a host compiles it.
  Runner runner;
  std::vector<std::string> intact_concepts;
  ASSERT_NO_FATAL_FAILURE(compile_and_run_intact(runner, intact_concepts));
  // Lexicon cities, rule persons and companies, an on statement's attributes.
  std::string all;
  for (const std::string& line : intact_concepts) all += line + "\n";
  for (const char* expected : {R"("City",{"country":["GB"]})", R"("City",{"country":["FR"]})",
                               R"("Company")", R"("Employment")", R"("category":["human"])"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
  }
  const std::vector<std::string> names = record_names(intact);
  ASSERT_NE(std::find(names.begin(), names.end(), kRecordDigestsRecord), names.end());
  const std::string bytes = read_bytes(intact);

  // Byte by byte: 1 to 4 bytes set to other values anywhere in the file.
  std::mt19937 random(60);
  for (int i = 0; i < 160; ++i) {
    std::string changed = bytes;
    const int count = 1 + static_cast<int>(random() % 4);
    std::string what;
    for (int j = 0; j < count; ++j) {
      const size_t at = random() % changed.size();
      const char value = static_cast<char>(changed[at] ^ static_cast<char>(1 + random() % 255));
      changed[at] = value;
      what += std::to_string(at) + " ";
    }
    const fs::path dom = copy("byte" + std::to_string(i));
    write_bytes(dom, changed);
    add("bytes", "changed at " + what, dom);
  }
  // Cut short anywhere, and at page boundaries (of the database's default
  // page size).
  const size_t pages = bytes.size() / 4096;
  for (int i = 0; i < 24; ++i) {
    const size_t k = static_cast<size_t>(i - 16);
    const size_t length =
        i < 16 ? random() % bytes.size() : (pages > k + 1 ? pages - 1 - k : 1) * 4096;
    const fs::path dom = copy("cut" + std::to_string(i));
    write_bytes(dom, bytes.substr(0, std::min(length, bytes.size())));
    add("truncated file", "cut to " + std::to_string(length), dom);
  }

  // Record by record, with the digests, then without them (as a domain
  // compiled before digests were written): what the records say about each
  // other still catches what is lost.
  for (const bool digests : {true, false}) {
    const std::string suffix = digests ? "" : " (no digests)";
    std::vector<std::string> targets;
    for (const std::string& name : names) {
      if (name != kRecordDigestsRecord) targets.push_back(name);
    }
    for (size_t i = 0; i < targets.size(); ++i) {
      const std::string& name = targets[i];
      const std::string tag = (digests ? "d" : "n") + std::to_string(i);
      const auto prepare = [&](const std::string& kind) {
        const fs::path dom = copy(kind + tag);
        if (!digests) edit(dom, [](sqlite3* db) { ser::delete_binary_data(db, kRecordDigestsRecord); });
        return dom;
      };
      {
        const fs::path dom = prepare("deleted");
        edit(dom, [&](sqlite3* db) { ser::delete_binary_data(db, name); });
        add("deleted record" + suffix, name, dom);
      }
      {
        const fs::path dom = prepare("cut");
        edit(dom, [&](sqlite3* db) {
          const ser::BinaryData record = ser::get_binary_data(db, name);
          std::vector<char> data = record.second;
          data.resize(data.empty() ? 0 : random() % data.size());
          put(db, name, record.first, data);
        });
        add("truncated record" + suffix, name, dom);
      }
      if (digests) {
        // Without digests a changed byte in a text or a swapped record is a
        // different well-formed domain: only the digests tell.
        const fs::path damaged = prepare("damaged");
        edit(damaged, [&](sqlite3* db) {
          ser::BinaryData record = ser::get_binary_data(db, name);
          if (!record.second.empty() && (record.first.empty() || random() % 3 != 0)) {
            record.second[random() % record.second.size()] ^= static_cast<char>(1 + random() % 255);
          } else if (!record.first.empty()) {
            record.first[random() % record.first.size()] ^= static_cast<char>(1 + random() % 127);
          } else {
            record.second.push_back('x');
          }
          put(db, name, record.first, record.second);
        });
        add("damaged record", name, damaged);

        const std::string& other = targets[(i + 1 + random() % (targets.size() - 1)) % targets.size()];
        const fs::path swapped = prepare("swapped");
        edit(swapped, [&](sqlite3* db) {
          const ser::BinaryData a = ser::get_binary_data(db, name);
          const ser::BinaryData b = ser::get_binary_data(db, other);
          put(db, name, a.first, b.second);
          put(db, other, b.first, a.second);
        });
        add("swapped records", name + " <-> " + other, swapped);

        if (name == "uniq_capture_map" || name == "uniq_concept_map") {
          // Without a description beside it, the load makes its output
          // filter from these records: a damage that leaves them unreadable
          // is named with the file as well.
          const fs::path bare = prepare("bare");
          fs::remove(fs::path(bare).replace_extension(".dom_info"));
          edit(bare, [&](sqlite3* db) {
            ser::BinaryData record = ser::get_binary_data(db, name);
            if (record.second.empty()) record.second.push_back('x');
            record.second[record.second.size() / 2] = ';';
            put(db, name, record.first, record.second);
          });
          add("damaged record, no description", name, bare);
        }
      }
    }
    // The concept tables emptied: written as the compiler writes an empty
    // table, and with no data at all. Without digests, definitions emptied
    // in the form the compiler writes are a domain without "on" statements:
    // only the digests tell them apart.
    for (const char* table : {"uniq_concept_map", "uniq_concept_definitions"}) {
      for (const char* empty : {"{}", "null", ""}) {
        if (!digests && *empty != '\0' && std::string(table) == "uniq_concept_definitions") {
          continue;
        }
        const fs::path dom = copy(std::string("empty") + (digests ? "d" : "n") +
                                  std::to_string(cases.size()));
        if (!digests) edit(dom, [](sqlite3* db) { ser::delete_binary_data(db, kRecordDigestsRecord); });
        edit(dom, [&](sqlite3* db) {
          ser::store_binary_data(db, table, "", empty, std::strlen(empty));
        });
        add("emptied table" + suffix, std::string(table) + " = '" + empty + "'", dom);
      }
    }
  }

  run_and_judge(runner, intact_concepts);
}

// What anyone who may write the domain's folder can do beside the file and
// what a damaged disk does to its index, one thing at a time: a file at
// each name where the database engine looks for its journal, write-ahead
// log or shared memory (junk, a journal's start, a log of the same domain
// holding another lexicon with digests to match, a FIFO, links), and one
// byte changed anywhere in the pages of the record index (drawn with a
// fixed seed). Each load gives the compiled concepts or an error naming
// the domain file; none waits, none runs another lexicon.
TEST_F(DamagedDomain, FilesBesideItAndIndexBytesGiveTheCompiledConceptsOrAnErrorNamingIt) {
  Runner runner;
  std::vector<std::string> intact_concepts;
  ASSERT_NO_FATAL_FAILURE(compile_and_run_intact(runner, intact_concepts));

  // A log of the intact file in another state: the literal lexicon of the
  // sample compiled with "Lisbon" for "London", and digests that match.
  std::string other_log;
  {
    zel::testing::ScratchFolder other;
    fs::copy(kSampleFolder, other.path() / "d");
    std::string lexicons = read_bytes(other.path() / "d" / "lexicons.kav");
    lexicons.replace(lexicons.find("London"), 6, "Lisbon");
    write_bytes(other.path() / "d" / "lexicons.kav", lexicons);
    const std::string options = json{{"domains", other.str("d")}}.dump();
    Record e;
    const char* report = zel_api_compile_domain(options.c_str(), options.size(), &e);
    ASSERT_EQ(e.code, 0) << e.text();
    ASSERT_EQ(json::parse(report).value("return", false), true) << report;
    const ser::BinaryData lexicon = ser::get_binary_data(
        ser::open_file_read(other.path() / "d" / "domain.dom").get(), "entities_literal");
    const fs::path state = other.path() / "state.dom";
    fs::copy_file(intact, state);
    std::shared_ptr<sqlite3> db = ser::open_file(state.string());
    ASSERT_TRUE(ser::sql_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"));
    put(db.get(), "entities_literal", lexicon.first, lexicon.second);
    store_record_digests(db.get());
    other_log = read_bytes(state.string() + "-wal");
    ASSERT_FALSE(other_log.empty());
  }
  const fs::path log_file = scratch.path() / "other.log";
  write_bytes(log_file, other_log);

  std::mt19937 random(113);
  const auto junk = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  const std::pair<const char*, std::function<void(const fs::path&)>> kinds[] = {
      {"junk", [&](const fs::path& side) { write_bytes(side, junk(1 + random() % 8192)); }},
      {"a journal's start",
       [&](const fs::path& side) {
         write_bytes(side, std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + junk(4096));
       }},
      {"a log of another state", [&](const fs::path& side) { write_bytes(side, other_log); }},
      {"a FIFO", [](const fs::path& side) { ASSERT_EQ(::mkfifo(side.c_str(), 0666), 0); }},
      {"a link to the domain file",
       [](const fs::path& side) { fs::create_symlink(side.parent_path() / "intact.dom", side); }},
      {"a link to nowhere", [](const fs::path& side) { fs::create_symlink("no-such-file", side); }},
      {"a link to a log of another state",
       [&](const fs::path& side) { fs::create_symlink(log_file, side); }},
  };
  int n = 0;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    for (const auto& [kind, place] : kinds) {
      const fs::path dom = copy("side" + std::to_string(n++));
      place(fs::path(dom.string() + suffix));
      add(std::string("file beside it at ") + suffix, kind, dom);
    }
  }

  const std::string bytes = read_bytes(intact);
  for (const auto& [index, count] : {std::pair{"files_idx", 40}, std::pair{"sqlite_autoindex_FILES_1", 8}}) {
    const auto ranges = zel::testing::index_page_ranges(intact, index);
    ASSERT_FALSE(ranges.empty()) << index;
    for (int i = 0; i < count; ++i) {
      const auto& [offset, size] = ranges[random() % ranges.size()];
      const std::size_t at = offset + random() % size;
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ static_cast<char>(1 + random() % 255));
      const fs::path dom = copy("index" + std::to_string(n++));
      write_bytes(dom, changed);
      add(std::string("byte of ") + index, "changed at " + std::to_string(at), dom);
    }
  }
  run_and_judge(runner, intact_concepts);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
