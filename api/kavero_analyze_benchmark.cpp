// The analysis tool's throughput and memory over generated English text of
// growing size, on one core, in the shape of real text.
//
// The language: the test language's resource folder, copied to a scratch
// folder, with its main lexicon ("english.fst") replaced by one of about
// 45,000 entries: the test lexicon's and made-up words of two to four
// syllables, each as a singular and plural noun and as a verb with its past
// and gerund.
//
// The corpus: paragraphs of four to twelve sentences of eight to twenty-four
// words, with commas, separated by blank lines. Four words in five are words
// of the lexicon, drawn with falling frequencies (the test lexicon's words,
// contractions aside, most often); one in five is a made-up word it does not
// know (of syllables its words never use), capitalised half the time, so that
// the morphology chain also looks it up again in lower case. The tool prints
// every token with its readings in its result JSON. A fixed pseudo-random
// sequence makes every run read the same text. Its size in MiB is the first
// argument.
//
// BM_Tool runs the kavero-analyze executable over the corpus (from a file
// on its standard input, its output thrown away) and reports the words of
// the text per second of the tool's processor time, user and system
// ("words/s"; other work on the machine does not count), and the process's
// peak resident memory ("peak_rss_bytes", from the operating system). With the default split (a
// document per paragraph) the peak memory must not grow with the input; the
// second argument 1 runs the whole input as one document ("--split none")
// for comparison. The environment variable KAVERO_ANALYZE_TOOL names
// another build of the tool to measure instead.
//
// BM_ToolWithDomain runs the same tool and corpus with a small domain run
// over every document ("--domain d"), as the library's users meet it: the
// tool links the shared library, whose costs (a thread-local variable is
// found through a call there) the in-process benchmarks, linked from the
// library's parts, do not show. The domain: ten rules of two literal
// tokens and one lexicon of 1,000 phrases of three words over the literal
// stream, their words drawn over the corpus' frequencies. Its words/s
// beside BM_Tool's at the same size give what the domain costs.
//
// BM_StreamAnalysis drives the same streaming code inside this process (a
// document per paragraph, each print made and thrown away), the library's
// own figure without process start and output.
//
// Target: words/s of BM_Tool at least twice that of an established
// tokenizer, analyser and tagger pipeline on one core.
//
// BM_OneDocument measures what one large document costs: the sample text
// (samples/english.txt) repeated to state.range(0) MiB, analysed as one
// document with the sample domain (samples/domain, compiled by the tool
// first) and its result JSON printed. Argument 0 is the tool ("--split
// none", output thrown away): "peak_rss_bytes" and "MB_per_MB" (its peak
// resident memory per byte of text), "bytes/token" (that peak over the
// text's tokens), "seconds" (its processor time). Argument 1 is the library
// alone, through the C interface in a host process started afresh for each
// run (run_library): "bytes/token" and "MB_per_MB" count the growth of its
// peak resident memory from before the document was handed over to after
// its result JSON was printed. Target: at most 80 MB of peak memory per MB of text at
// 4 and 16 MiB, and the time at 16 MiB at most five times that at 4.
//
// BM_ConceptsPerWord measures what a domain that makes many concepts on
// every word costs the tool: a text of 10,000 words of the test language
// (sentences of 8 to 20 words, "--split none"), under a domain compiled
// from source by the tool of one of three shapes, each at two sizes N:
// shape 0, N one-line rules "rule:{<>}=Mi;"; shape 1, one such rule whose
// concept an "on" statement maps to N concepts; shape 2, one rule of N
// captures nested around "<>". Counted: "concepts/token" made on every
// token, "bytes/concept" (the tool's peak resident memory less that of the
// same run without a domain, per concept made) and "time/concept" (its
// processor time less that of the run without a domain, per concept).
// Target: both flat in N, so that a document's cost grows linearly with
// the concepts over its words (the larger N within twice the smaller's
// figure).
//
// BM_DocumentNames measures what the names that documents bring cost a
// long-running host: the tool reads state.range(0) analysed JSON documents
// ("input_type": "json", one per line), each a sentence of one token and
// one concept, once with one concept name for all and once with a concept
// name of each document's own. "bytes/name" is the growth of the peak
// resident memory from the first run to the second per document; target:
// 0 (a document's names leave with the document), against some 140 bytes
// a name when every name stayed for the process.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "api/document_splitter.h"
#include "api/kavero.h"
#include "api/stream_analysis.h"
#include "base/options.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/lexicon_text.h"
#include "engine/engine.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace api {
namespace {

const std::string kMorvik = std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik";

// A fixed linear congruential sequence.
class Sequence {
 public:
  uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  bool chance(uint32_t percent) { return next() % 100 < percent; }

 private:
  uint64_t state_ = 20261211;
};

// The test lexicon's text.
std::string test_lexicon() {
  std::ifstream source(KAVERO_SOURCE_DIR "/language/testdata/morvik/english.lexicon");
  std::ostringstream text;
  text << source.rdbuf();
  if (text.str().empty()) throw std::runtime_error("the test lexicon cannot be read");
  return text.str();
}

// A made-up word of two to four of the syllables.
std::string made_up(Sequence& sequence, const std::vector<std::string>& syllables) {
  std::string word;
  for (uint32_t n = 2 + sequence.next() % 3; n > 0; --n) {
    word += syllables[sequence.next() % syllables.size()];
  }
  return word;
}

// The generated language: its resource folder and the words of its lexicon,
// the test lexicon's first, in the order of their frequency in the corpus.
struct Language {
  testing::ScratchFolder scratch;
  std::string folder;
  std::vector<std::string> words;
};

const Language& language() {
  static const std::unique_ptr<Language> made = [] {
    auto out = std::make_unique<Language>();
    out->folder = out->scratch.str("morvik");
    std::filesystem::copy(kMorvik, out->folder);
    std::string entries = test_lexicon();
    std::istringstream lines(entries);
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t colon = line.find(':');
      // Contractions are left out: their repair is measured elsewhere.
      if (colon != std::string::npos && colon > 0 && line.find('\'') > colon) {
        const std::string word = line.substr(0, colon);
        if (out->words.empty() || out->words.back() != word) out->words.push_back(word);
      }
    }
    if (out->words.empty()) throw std::runtime_error("the test lexicon has no words");
    static const std::vector<std::string> kSyllables = {
        "ba", "ter", "lo", "mi", "san", "dor", "ve", "ral", "ken", "ti", "mon", "pa",
        "gri", "sel", "du", "fan", "hol", "ne", "cor", "bi", "wen", "ta", "rim", "po"};
    Sequence sequence;
    std::set<std::string> stems;
    while (stems.size() < 9000) stems.insert(made_up(sequence, kSyllables));
    std::ostringstream generated;
    for (const std::string& stem : stems) {
      generated << stem << ':' << stem << "[+Nn-Sg]\n"
                << stem << "s:" << stem << "[+Nn-Pl]\n"
                << stem << ':' << stem << "[+V-Inf]\n"
                << stem << "ed:" << stem << "[+V-Past]\n"
                << stem << "ing:" << stem << "[+V-PrPart]\n";
      out->words.push_back(stem);
      out->words.push_back(stem + "s");
      out->words.push_back(stem + "ed");
      out->words.push_back(stem + "ing");
    }
    entries += generated.str();
    std::istringstream all(entries);
    if (!afst::build_lexicon(all, "generated lexicon")->Write(out->folder + "/english.fst")) {
      throw std::runtime_error("the generated lexicon cannot be written");
    }
    return out;
  }();
  return *made;
}

// A word of the lexicon by the corpus' frequencies: a rank from 1 to the
// number of words, each about twice as likely as the one twice as far down
// the list.
const std::string& frequent_word(Sequence& sequence) {
  const std::vector<std::string>& words = language().words;
  const double ranks = static_cast<double>(words.size());
  const double u = (sequence.next() % 1000000) / 1000000.0;
  const auto rank = static_cast<std::size_t>(std::pow(ranks, u)) - 1;
  return words[rank < words.size() ? rank : words.size() - 1];
}

struct Corpus {
  std::string text;
  int64_t words = 0;
};

// About `mib` MiB of text.
Corpus corpus(int64_t mib) {
  // Syllables that no word of the lexicon is made of.
  static const std::vector<std::string> kUnknown = {"zu", "qua", "xe", "vyr", "jo", "kwi",
                                                    "fey", "zha", "ux", "yol"};
  Sequence sequence;
  Corpus out;
  const std::size_t size = static_cast<std::size_t>(mib) << 20;
  while (out.text.size() < size) {
    const uint32_t sentences = 4 + sequence.next() % 9;
    for (uint32_t s = 0; s < sentences; ++s) {
      const uint32_t length = 8 + sequence.next() % 17;
      for (uint32_t w = 0; w < length; ++w) {
        std::string word;
        if (sequence.chance(20)) {
          word = made_up(sequence, kUnknown);
          if (sequence.chance(50)) word[0] = static_cast<char>(word[0] - 32);
        } else {
          word = frequent_word(sequence);
        }
        if (w == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
        out.text += word;
        ++out.words;
        out.text += w + 1 == length ? (s + 1 == sentences ? "." : ". ")
                    : sequence.chance(8) ? ", "
                                         : " ";
      }
    }
    out.text += "\n\n";
  }
  return out;
}

struct ToolRun {
  double seconds;  // of processor time, user and system, so that other
                   // work on the machine does not count
  int64_t peak_rss_bytes;
};

// Runs the tool with the resource folder over the file with `arguments`
// added, output to /dev/null,
// messages to the file `messages`.
ToolRun run_tool(const std::string& tool, const std::string& morvik, const std::string& input,
                 const std::string& messages, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text = {tool, "--morvik", morvik};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The operating system's peak for the child counts what it shares with
  // this process until it runs the tool, so the caller keeps no corpus in
  // memory.
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start the tool");
  if (child == 0) {
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::ifstream message(messages);
    std::string line;
    std::getline(message, line);
    const std::string how = WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : "";
    throw std::runtime_error("the tool failed: " + tool + how + ": " + line);
  }
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime),
          static_cast<int64_t>(usage.ru_maxrss) * 1024};
}

// Times the tool over a corpus of state.range(0) MiB with `arguments`
// added, and reports its words/s and peak memory.
void time_tool(benchmark::State& state, const std::vector<std::string>& arguments) {
  const char* other = std::getenv("KAVERO_ANALYZE_TOOL");
  const std::string tool = other != nullptr ? other : KAVERO_BINARY_DIR "/bin/kavero-analyze";
  Corpus text = corpus(state.range(0));
  testing::ScratchFolder scratch;
  const std::string input = scratch.write("corpus.txt", text.text).string();
  const auto bytes = static_cast<int64_t>(text.text.size());
  std::string().swap(text.text);

  double seconds = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    const ToolRun run =
        run_tool(tool, language().folder, input, scratch.str("messages.txt"), arguments);
    state.SetIterationTime(run.seconds);
    seconds += run.seconds;
    if (run.peak_rss_bytes > peak) peak = run.peak_rss_bytes;
  }
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["words/s"] =
      static_cast<double>(text.words) * static_cast<double>(state.iterations()) / seconds;
  state.counters["peak_rss_bytes"] = static_cast<double>(peak);
}

void BM_Tool(benchmark::State& state) {
  std::vector<std::string> arguments;
  if (state.range(1) == 1) arguments = {"--split", "none"};
  time_tool(state, arguments);
}
BENCHMARK(BM_Tool)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({32, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The compact text of BM_ToolWithDomain's domain (compiled_domain_testutil.h).
std::string tool_domain_text() {
  constexpr int kRules = 10;
  constexpr size_t kPhrases = 1000;
  Sequence sequence;
  // Not the draws the corpus begins with.
  for (int k = 0; k < 1000; ++k) sequence.next();
  // Both concepts are printed, as a domain's description asks.
  std::string text = "concept Pair Phrase\ndom_info {\"concepts\": [\"Pair\", \"Phrase\"]}\n";
  std::string rules;
  int token = 0;
  for (int r = 0; r < kRules; ++r) {
    const int first = ++token;
    const int second = ++token;
    text += "token " + std::to_string(first) + " literal=" + frequent_word(sequence) + "\n";
    text += "token " + std::to_string(second) + " literal=" + frequent_word(sequence) + "\n";
    const std::string steps = "TK:" + std::to_string(first) + " TK:" + std::to_string(second);
    rules += "rule text=rule:r" + std::to_string(r) + " ns=grammar,g0\n  path CAPBEG:Pair " +
             steps + " CAPEND:Pair\n  bitset path " + steps + "\n  tlb TK:" +
             std::to_string(first) + "\n";
  }
  text += rules;
  std::set<std::string> phrases;
  while (phrases.size() < kPhrases) {
    std::string phrase = frequent_word(sequence);
    phrase += " " + frequent_word(sequence);
    phrase += " " + frequent_word(sequence);
    phrases.insert(phrase);
  }
  text += "lexicon literal\n";
  for (const std::string& phrase : phrases) text += "  " + phrase + ":[Phrase]\n";
  return text;
}

void BM_ToolWithDomain(benchmark::State& state) {
  // The domain lies in the language's folder, where the engine looks for
  // domains by name.
  kavero::testing::write_compiled_domain(tool_domain_text(),
                                         std::filesystem::path(language().folder) / "d.dom");
  time_tool(state, {"--domain", "d"});
}
BENCHMARK(BM_ToolWithDomain)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_StreamAnalysis(benchmark::State& state) {
  const Corpus text = corpus(state.range(0));
  auto engine = std::make_shared<kavero::Engine>(convert_string_to_api_options(
      nlohmann::json{{"root_path", language().scratch.str()}, {"morvik", language().folder}}
          .dump()));
  StreamAnalysis analysis(engine, convert_string_to_api_options(R"({"language": "english"})"));
  std::ostringstream discarded;
  for (auto _ : state) {
    std::istringstream in(text.text);
    DocumentSplitter documents(in, DocumentSplitter::kParagraphs, "corpus");
    std::string document;
    while (documents.next(document)) {
      analysis.analyse(document, discarded);
      discarded.str(std::string());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.text.size()) * state.iterations());
  state.counters["words/s"] = benchmark::Counter(
      static_cast<double>(text.words) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamAnalysis)->Arg(1)->Unit(benchmark::kMillisecond);

// The sample domain, compiled by the tool into a scratch folder once, and
// the number of tokens one copy of the sample text gives as part of a
// document of many copies.
struct SampleDomain {
  testing::ScratchFolder scratch;
  std::string domain;
  std::string sample;
  int64_t tokens_per_copy = 0;
};

const SampleDomain& sample_domain() {
  static const std::unique_ptr<SampleDomain> made = [] {
    auto out = std::make_unique<SampleDomain>();
    const std::string sources = KAVERO_SOURCE_DIR "/samples/domain";
    std::filesystem::create_directories(out->scratch.path() / "domain");
    std::filesystem::copy_file(sources + "/domain.dom_info",
                               out->scratch.path() / "domain" / "domain.dom_info");
    out->domain = out->scratch.str("domain/domain.dom");
    std::ifstream source(KAVERO_SOURCE_DIR "/samples/english.txt");
    std::ostringstream text;
    text << source.rdbuf();
    out->sample = text.str();
    if (out->sample.empty()) throw std::runtime_error("the sample text cannot be read");
    // Two copies, so that a copy's tokens are counted as they come inside
    // a document of many; the result JSON is kept to count them.
    const std::string input = out->scratch.write("two.txt", out->sample + out->sample).string();
    const std::string printed = out->scratch.str("two.json");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start the tool");
    if (child == 0) {
      const int in = open(input.c_str(), O_RDONLY);
      const int json = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("/dev/null", O_WRONLY);
      if (in < 0 || json < 0 || err < 0) _exit(127);
      dup2(in, 0);
      dup2(json, 1);
      dup2(err, 2);
      const std::string tool = KAVERO_BINARY_DIR "/bin/kavero-analyze";
      execl(tool.c_str(), tool.c_str(), "--morvik", kMorvik.c_str(), "--split", "none",
            "--compile", sources.c_str(), "--compile-output", out->domain.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("the sample domain cannot be compiled");
    }
    std::ifstream json_file(printed);
    const nlohmann::json document = nlohmann::json::parse(json_file);
    int64_t tokens = 0;
    for (const nlohmann::json& sentence : document["sentences"]) {
      for (const nlohmann::json& item : sentence[3]) tokens += item[0] == 3 ? 1 : 0;
    }
    out->tokens_per_copy = tokens / 2;
    return out;
  }();
  return *made;
}

// What the library alone takes for one document: a C host of its own
// (api/testing/one_document_host.c), started afresh for every run, makes an
// engine, analyzer and the domain, then reports the growth of its peak
// resident memory over the analysis, the domain's run and the printing of
// the result JSON, and their processor time. A fresh process, because a
// child forked from this one would inherit its allocator's state: glibc
// raises its threshold for mapping large blocks apart after a program frees
// one, and a large document analysed after that keeps tens of MB more.
ToolRun run_library(const std::string& input, const std::string& messages) {
  const std::string host = KAVERO_BINARY_DIR "/bin/one_document_host";
  int report[2];
  if (pipe(report) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start the library's host");
  if (child == 0) {
    close(report[0]);
    const int err = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0) _exit(127);
    dup2(report[1], 1);
    dup2(err, 2);
    execl(host.c_str(), host.c_str(), kMorvik.c_str(), sample_domain().domain.c_str(),
          input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(report[1]);
  std::string line;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
    line.append(buffer, static_cast<size_t>(n));
  }
  close(report[0]);
  int status = 0;
  ToolRun run{0, 0};
  std::istringstream fields(line);
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !(fields >> run.peak_rss_bytes >> run.seconds)) {
    std::ifstream message(messages);
    std::string first;
    std::getline(message, first);
    throw std::runtime_error("the library's run of one document failed: " + first);
  }
  return run;
}

void BM_OneDocument(benchmark::State& state) {
  const SampleDomain& sample = sample_domain();
  const auto size = static_cast<size_t>(state.range(0)) << 20;
  std::string text;
  text.reserve(size + sample.sample.size());
  int64_t copies = 0;
  for (; text.size() < size; ++copies) text += sample.sample;
  testing::ScratchFolder scratch;
  const std::string input = scratch.write("document.txt", text).string();
  const auto bytes = static_cast<double>(text.size());
  std::string().swap(text);
  const bool library = state.range(1) == 1;
  const char* other = std::getenv("KAVERO_ANALYZE_TOOL");
  const std::string tool = other != nullptr ? other : KAVERO_BINARY_DIR "/bin/kavero-analyze";

  ToolRun worst{0, 0};
  for (auto _ : state) {
    const ToolRun run =
        library ? run_library(input, scratch.str("messages.txt"))
                : run_tool(tool, kMorvik, input, scratch.str("messages.txt"),
                           {"--split", "none", "--quiet", "--domain", sample.domain});
    state.SetIterationTime(run.seconds);
    if (run.seconds > worst.seconds) worst.seconds = run.seconds;
    if (run.peak_rss_bytes > worst.peak_rss_bytes) worst.peak_rss_bytes = run.peak_rss_bytes;
  }
  const auto peak = static_cast<double>(worst.peak_rss_bytes);
  const auto tokens = static_cast<double>(sample.tokens_per_copy * copies);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["peak_rss_bytes"] = peak;
  state.counters["MB_per_MB"] = peak / bytes;
  state.counters["tokens"] = tokens;
  state.counters["bytes/token"] = peak / tokens;
  state.counters["seconds"] = worst.seconds;
}
BENCHMARK(BM_OneDocument)
    ->ArgNames({"MiB", "library"})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({4, 1})
    ->Args({16, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The rule source of BM_ConceptsPerWord's shape with `n` concepts on every
// token, and how many concepts it makes on one.
std::pair<std::string, int64_t> concepts_per_word_source(int64_t shape, int64_t n) {
  std::string source;
  switch (shape) {
    case 0:
      for (int64_t i = 0; i < n; ++i) source += "rule:{<>}=M" + std::to_string(i) + ";\n";
      return {source, n};
    case 1:
      source = "rule:{<>}=Base;\non Base :{ map=[";
      for (int64_t i = 0; i < n; ++i) source += (i == 0 ? "P" : ", P") + std::to_string(i);
      return {source + "] };\n", n + 1};
    default:
      source = "rule:{ ";
      for (int64_t i = 0; i < n; ++i) source += "{ ";
      source += "<>";
      for (int64_t i = 0; i < n; ++i) source += " } = C" + std::to_string(i);
      return {source + " } = Top;\n", n + 1};
  }
}

void BM_ConceptsPerWord(benchmark::State& state) {
  const char* other = std::getenv("KAVERO_ANALYZE_TOOL");
  const std::string tool = other != nullptr ? other : KAVERO_BINARY_DIR "/bin/kavero-analyze";
  static const char* const kWords[] = {"the", "big", "dog", "walked", "to", "a", "house",
                                       "and", "saw", "red", "car", "old", "man"};
  Sequence sequence;
  std::string text;
  int64_t tokens = 0;
  for (int64_t words = 0; words < 10000;) {
    const uint32_t length = 8 + sequence.next() % 13;
    for (uint32_t w = 0; w < length; ++w, ++words) {
      text += kWords[sequence.next() % (sizeof kWords / sizeof *kWords)];
      text += w + 1 == length ? ". " : " ";
    }
    tokens += length + 1;
  }
  testing::ScratchFolder scratch;
  const std::string input = scratch.write("text.txt", text).string();
  const auto [source, per_token] = concepts_per_word_source(state.range(0), state.range(1));
  scratch.folder("domain");
  scratch.write("domain/rules.kav", source);
  const std::string domain = scratch.str("domain.dom");
  run_tool(tool, kMorvik, scratch.write("empty.txt", "").string(), scratch.str("messages.txt"),
           {"--quiet", "--compile", scratch.str("domain"), "--compile-output", domain});
  const std::vector<std::string> plain = {"--split", "none", "--quiet"};
  std::vector<std::string> with_domain = plain;
  with_domain.insert(with_domain.end(), {"--domain", domain});
  const auto concepts = static_cast<double>(tokens * per_token);
  double bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    const ToolRun without = run_tool(tool, kMorvik, input, scratch.str("messages.txt"), plain);
    const ToolRun run = run_tool(tool, kMorvik, input, scratch.str("messages.txt"), with_domain);
    state.SetIterationTime(run.seconds);
    bytes = static_cast<double>(run.peak_rss_bytes - without.peak_rss_bytes);
    seconds = run.seconds - without.seconds;
  }
  state.counters["concepts/token"] = static_cast<double>(per_token);
  state.counters["bytes/concept"] = bytes / concepts;
  // Seconds per concept, printed with a prefix ("3u").
  state.counters["time/concept"] = seconds / concepts;
}
BENCHMARK(BM_ConceptsPerWord)
    ->ArgNames({"shape", "N"})
    ->Args({0, 50})
    ->Args({0, 250})
    ->Args({1, 50})
    ->Args({1, 300})
    ->Args({2, 25})
    ->Args({2, 190})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Writes `documents` analysed JSON documents, one per line, to the file
// `path`: each a sentence of one token and one concept named "Name", or,
// with `own_names`, "Name-" and the document's number. Line by line, so
// that this process, whose resident memory the tool's peak counts from
// the fork (run_tool), stays small.
void write_json_documents(const std::string& path, int64_t documents, bool own_names) {
  std::ofstream out(path, std::ios::binary);
  for (int64_t n = 0; n < documents; ++n) {
    out << R"({"sentences":[[1,0,4,[[2,0,4,"Name)";
    if (own_names) out << '-' << n;
    out << R"(",{}],[3,0,4,"word",[],[["word","Nn-Sg"]]]]]]})" << '\n';
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void BM_DocumentNames(benchmark::State& state) {
  const int64_t documents = state.range(0);
  testing::ScratchFolder scratch;
  const std::string one = scratch.str("one.txt");
  const std::string own = scratch.str("own.txt");
  write_json_documents(one, documents, false);
  write_json_documents(own, documents, true);
  const char* other = std::getenv("KAVERO_ANALYZE_TOOL");
  const std::string tool = other != nullptr ? other : KAVERO_BINARY_DIR "/bin/kavero-analyze";
  const std::vector<std::string> arguments = {"--quiet", "--options",
                                              R"({"input_type":"json"})"};
  int64_t peak_one = 0;
  int64_t peak_own = 0;
  for (auto _ : state) {
    const ToolRun with_one =
        run_tool(tool, kMorvik, one, scratch.str("messages.txt"), arguments);
    const ToolRun with_own =
        run_tool(tool, kMorvik, own, scratch.str("messages.txt"), arguments);
    state.SetIterationTime(with_one.seconds + with_own.seconds);
    peak_one = std::max(peak_one, with_one.peak_rss_bytes);
    peak_own = std::max(peak_own, with_own.peak_rss_bytes);
  }
  state.counters["peak_one_name"] = static_cast<double>(peak_one);
  state.counters["peak_own_names"] = static_cast<double>(peak_own);
  state.counters["bytes/name"] =
      static_cast<double>(peak_own - peak_one) / static_cast<double>(documents);
}
BENCHMARK(BM_DocumentNames)
    ->Arg(200000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace api
}  // namespace zel
