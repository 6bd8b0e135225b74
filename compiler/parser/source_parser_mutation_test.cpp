// Rule sources of any shape: the sample domain's sources and the parser
// tests' sources, mutated at random with fixed seeds (bytes flipped and
// deleted, lines duplicated and dropped, brackets, quotes, NUL bytes,
// non-ASCII bytes and runs of deep nesting inserted), go through the parse
// pass of a compilation: the define statements, the substitution of the
// variables and the parse. Every case must end in a successful parse or in
// a report whose errors have a place, never in a crash, an abort or a hang.
//
// Each case runs in a child process with a time bound, so that a crash,
// a sanitizer report or a hang fails the test naming the case and its seed
// (and the child's own report of a sanitizer finding is on standard error).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/source_parser.h"
#include "compiler/parser/variables.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;

constexpr int kCases = 2400;
constexpr std::uint32_t kFirstSeed = 5701;
// A case far beyond this is a hang: the sources are a few kilobytes.
constexpr unsigned kSecondsPerCase = 30;

// Sources of the parser tests: every statement kind and the faults the
// grammar reports.
const char* const kTestSources[] = {
    "define:city_stem = 'york';\n"
    "lexicon:( input=\"literal\" ){ New York,\n Boston } = City;\n"
    "@test: I live in New York\n@expected: City\n"
    "namespace places {\n  rule:{ <'in'> City } = Place@(kind=\"city\");\n}\n"
    "chain [\n  rule:{ <\"New\"> <${city_stem}> } = City;\n"
    "  rule:{ (Place | City) .. Nn+ } = Area;\n]\n"
    "on City :{ scope=\"sentence\", attributes=@(country=\"us\"), triggers=kav::filter@(a=\"b\") };\n"
    "rule:{ Person[^ <+title> ] !(<'not'>) } = Named;\n",
    "rule:{ <\"lit\", 'stem', Nn, +pl, +acc, c'b', c'a', h'h', length(2,)>? };",
    "rule:{ (<'a'> | <'b'> | <'c'>)+ } = Xy;",
    "rule:{ <'a'> ... <'b'> .? <'c'> .. <'d'> } = Xy;",
    "rule:{ { <'a'> } = Inner !(<'x'>) } = Outer;",
    "rule:{ <'a'> } = Xy@(k=\"v\", s=/a.b/, t=\"\"\"tri\"\"\", f=f\"{capture.x}\");",
    "rule:{ <\"(ab){2,3}[a-z]\\u00e9\\.x\"> <'[:alpha:]x'> <{1,2}> } = Xy;",
    "lexicon:{ a,,b, c:d, (e){2}f } = Xy;\n",
    "on Xy :{ triggers = [ kav::a, kav::b@(k=\"v\") ], map = kav::c, };",
    "@test: x\n@language: english\n@dependency: Other\nrule:{ Person[<'a'> ^] } = Ab::cd;",
    "/* block */ // line\nrule:{ <'a'> };\n// last",
    "rule:{ <'a'> };\nfoo\nrule:{ <'b'> };",
    "rule:{ (<'a'> | <'b'> % <'c'>) };",
    "lexicon:{ a, b$ } = Xy;",
    "rule:{ <length(,3)> <+> <''> <h'a> };",
    "define:ab = x\ny;\ndefine:cd = ${ab}z;\nrule:{ <'${cd}'> } = Xy;",
    "lexicon:{ Zürich, café:cafe } = City;\nrule:{ <\"été\"> <'naïve'> } = Xy@(k=\"ü\");\n",
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> corpus() {
  std::vector<std::string> sources(std::begin(kTestSources), std::end(kTestSources));
  std::vector<fs::path> samples;
  for (const auto& entry :
       fs::directory_iterator(fs::path(KAVERO_SOURCE_DIR) / "samples" / "domain")) {
    if (entry.path().extension() == ".kav") samples.push_back(entry.path());
  }
  std::sort(samples.begin(), samples.end());
  for (const fs::path& path : samples) sources.push_back(read_file(path));
  return sources;
}

// Applies one to four mutations chosen by the generator.
std::string mutate(std::string text, std::mt19937& random) {
  auto below = [&random](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // The bounds of the lines: starts of every line and the end.
  auto line_starts = [](const std::string& s) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n') starts.push_back(i + 1);
    }
    if (starts.back() != s.size()) starts.push_back(s.size());
    return starts;
  };
  static const char* const kBrackets[] = {"(", ")", "{", "}", "[", "]", "<", ">"};
  static const char* const kQuotes[] = {"\"", "'", "\"\"\"", "f\"", "h'", "c'"};
  static const char* const kNonAscii[] = {"\xC3\xA9",         "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
                                          "\xC2\xA0",         "\xFF",         "\x80",
                                          "\xC3",             "\xE2\x80\xA8", "\xEF\xBB\xBF"};
  static const char* const kNesting[] = {"(", "{", "Ab[", "!(", "namespace n {"};
  const std::size_t count = 1 + below(4);
  for (std::size_t m = 0; m < count; ++m) {
    const std::size_t at = below(text.size() + 1);
    switch (below(9)) {
      case 0:
        if (!text.empty()) text[below(text.size())] = static_cast<char>(below(256));
        break;
      case 1:
        text.erase(std::min(at, text.size()), 1 + below(8));
        break;
      case 2: {
        const auto starts = line_starts(text);
        const std::size_t line = below(starts.size() - 1);
        if (starts.size() > 1) {
          text.insert(starts[line + 1],
                      text.substr(starts[line], starts[line + 1] - starts[line]) + "\n");
        }
        break;
      }
      case 3: {
        const auto starts = line_starts(text);
        if (starts.size() > 1) {
          const std::size_t line = below(starts.size() - 1);
          text.erase(starts[line], starts[line + 1] - starts[line]);
        }
        break;
      }
      case 4:
        text.insert(at, kBrackets[below(std::size(kBrackets))]);
        break;
      case 5:
        text.insert(at, kQuotes[below(std::size(kQuotes))]);
        break;
      case 6:
        text.insert(at, 1, '\0');
        break;
      case 7:
        text.insert(at, kNonAscii[below(std::size(kNonAscii))]);
        break;
      default: {
        // A run deeper than the nesting limit, or just under it.
        std::string run;
        const char* open = kNesting[below(std::size(kNesting))];
        for (std::size_t i = 150 + below(200); i > 0; --i) run += open;
        text.insert(at, run);
        break;
      }
    }
  }
  return text;
}

// Messages that do not name their place in the source yet: an error with
// one of these beginnings is not required to have a line and a column.
// Remove an entry when its diagnostic names its place.
const char* const kNotYetLocated[] = {
    "Invalid UTF-8",               // line 0 or column 0 inside token and lexicon texts
    "Not enough space",            // column 0: a cut UTF-8 sequence in a lexicon entry
    "Invalid lexicon input type",  // no line
    "Variable ",                   // a redefinition has no line
};

bool not_yet_located(const std::string& message) {
  for (const char* prefix : kNotYetLocated) {
    if (message.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The outcome of one case: empty when the source parsed or every error of
// its report has a place; else what is wrong.
std::string parse_pass_fault(const std::string& text) {
  const std::string name = "m.kav";
  Blackboard blackboard(std::make_shared<Options>());
  blackboard.set_source_filename(name);
  BlackboardBinding binding(&blackboard);
  bool parsed_ok = false;
  try {
    // The parse pass of a compilation, as the compile driver runs it.
    ast::node::VariableMap variables;
    parse_define_data(blackboard, text, variables, name);
    if (!results::has_errors()) {
      const ast::node::ResolveLocationResult resolved = resolve_variables(text, variables);
      if (resolved.ok) {
        const std::string source = resolved.count > 0 ? resolved.text : text;
        parsed_ok = parse_kavero_source(blackboard, source, name, blackboard.options).ok;
      }
    }
  } catch (const std::exception& e) {
    // The compile driver reports what escapes a pass as an error of no
    // source.
    application_error(e.what());
  }
  const bool has_errors = results::has_errors();
  if (parsed_ok && !has_errors) return std::string();
  if (!has_errors) return "the parse failed and no error was reported";
  for (const auto& [sink, diagnostics] : results::sinks()) {
    for (const DiagnosticsInfo& info : diagnostics) {
      if (info.type != DiagnosticsInfo::error || not_yet_located(info.message)) continue;
      if (sink != name || info.line < 1 || info.column < 1) {
        return "an error without a place: " + sink + ":" + std::to_string(info.line) + ":" +
               std::to_string(info.column) + ": " + info.message.substr(0, 200);
      }
    }
  }
  return std::string();
}

// The source of a case.
std::string case_source(const std::vector<std::string>& sources, int index) {
  std::mt19937 random(kFirstSeed + static_cast<std::uint32_t>(index));
  return mutate(sources[static_cast<std::size_t>(index) % sources.size()], random);
}

void write_line(int fd, std::string line) {
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

// Runs the cases from `first` up to `last` in one child process, each with
// a time bound, and records their faults. The child writes "S i" when it
// starts case i and "R i" and the fault (if any) when case i has ended, so
// a child that ends before its last case names the case that ended it.
// Returns the case to go on with.
int run_cases(const std::vector<std::string>& sources, int first, int last,
              std::vector<std::pair<int, std::string>>& faults) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    faults.emplace_back(first, "pipe failed");
    return last;
  }
  const pid_t child = fork();
  if (child < 0) {
    faults.emplace_back(first, "fork failed");
    return last;
  }
  if (child == 0) {
    close(pipe_ends[0]);
    for (int i = first; i < last; ++i) {
      const std::string source = case_source(sources, i);
      write_line(pipe_ends[1], "S " + std::to_string(i));
      alarm(kSecondsPerCase);
      const std::string fault = parse_pass_fault(source);
      alarm(0);
      write_line(pipe_ends[1], "R " + std::to_string(i) + " " + fault);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int started = -1;
  int ended = first - 1;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    int index = 0;
    fields >> kind >> index;
    if (kind == "S") started = index;
    if (kind != "R") continue;
    ended = index;
    std::string fault;
    std::getline(fields >> std::ws, fault);
    if (!fault.empty()) faults.emplace_back(index, fault);
  }
  const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && ended == last - 1;
  if (clean) return last;
  const int culprit = started > ended ? started : ended + 1;
  std::string fault;
  if (WIFSIGNALED(status)) {
    fault = WTERMSIG(status) == SIGALRM
                ? "no result within " + std::to_string(kSecondsPerCase) + " s"
                : "ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    fault = "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
            " (a sanitizer report is on standard error)";
  }
  faults.emplace_back(culprit, fault);
  return culprit + 1;
}

// A printable form of a source for a failure message.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 600)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (byte < 32 || byte >= 127) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return text.size() > 600 ? out + "..." : out;
}

TEST(SourceParserMutations, EveryMutatedSourceParsesOrIsReportedWithAPlace) {
  const std::vector<std::string> sources = corpus();
  ASSERT_GT(sources.size(), std::size(kTestSources));  // the sample domain was found
  std::vector<std::pair<int, std::string>> faults;
  constexpr int kCasesPerChild = 100;
  for (int next = 0; next < kCases && faults.size() < 10;) {
    next = run_cases(sources, next, std::min(next + kCasesPerChild, kCases), faults);
  }
  for (const auto& [index, fault] : faults) {
    ADD_FAILURE() << "case " << index << ", seed " << kFirstSeed + index << ": " << fault
                  << "\nsource: " << escaped(case_source(sources, index));
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
