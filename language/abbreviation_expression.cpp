#include "language/abbreviation_expression.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/logging.h"
#include "base/regex.h"
#include "base/rule_pattern.h"
#include "base/unicode.h"

namespace zel {
namespace kavero {
namespace core {

namespace {

bool trimmed(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte == 0x20 || byte <= 0x0D;
}

// The line without its trimmed bytes at both ends.
std::string trim(const std::string& line) {
  std::string::size_type begin = 0;
  std::string::size_type end = line.size();
  while (begin < end && trimmed(line[begin])) ++begin;
  while (end > begin && trimmed(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

void warn(const char* message, const std::string& name) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelWarning,
            [&](std::ostream& os) { os << message << name; });
}

}  // namespace

std::string build_abbreviation_expression(const std::string& file, std::size_t groups) {
  std::vector<std::string> files = {file};
  std::error_code error;
  if (std::filesystem::exists(file + ".user", error)) {
    files.push_back(file + ".user");
  }
  return build_abbreviation_expression(files, groups);
}

namespace {

// A text for a message: at most `limit` bytes, control bytes shown as "?".
// Backslashes stay single, as an expression is written.
std::string shown(std::string text, std::size_t limit) {
  if (text.size() > limit) text = text.substr(0, limit) + "...";
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// One line compiled as a pattern of its own, within the steps of one.
Regex compile_line(const std::string& line) { return kav::rule_regex(line); }

// The library's reason, for a message: its first line, at most 200 bytes,
// control bytes shown as "?".
std::string reason_of(const std::exception& e) {
  std::string reason = e.what();
  const std::string::size_type newline = reason.find('\n');
  if (newline != std::string::npos) reason.erase(newline);
  return shown(reason, 200);
}

// The refusal: the reason, the list's files, the line as it is written
// (`place`, when one line is refused) and what to write instead.
[[noreturn]] void refuse(const std::string& reason, const std::vector<std::string>& files,
                         const std::string& place, const std::string& remedy = std::string()) {
  std::ostringstream message;
  message << "Could not load regex pattern invalid expression: " << reason << " in [";
  for (const std::string& file : files) message << file << ", ";
  message << "]" << place;
  if (!remedy.empty()) message << ": " << remedy;
  throw Exception(message);
}

// What to write in place of a line that is no pattern.
const char kPatternRemedy[] =
    "a line of the list is a pattern, read as a rule's condition reads one; write a character "
    "that stands for itself with a backslash before it (\\. \\] \\( \\| \\\\), or begin the line "
    "with # to leave it out";

// A line of a list that is an alternative of the expression: its file,
// its number in the file, and its text trimmed.
struct ListLine {
  const std::string* file;
  std::size_t number;
  std::string text;
};

// The alternatives of the files in order, each file read once. A missing
// file is warned of and adds nothing; an error while a file is read is
// warned of and keeps the lines read before it.
std::vector<ListLine> read_lines(const std::vector<std::string>& files) {
  std::vector<ListLine> lines;
  for (const std::string& name : files) {
    std::error_code error;
    if (!std::filesystem::exists(name, error)) {
      warn("Abbreviation file not found: ", name);
      continue;
    }
    try {
      std::ifstream in(name, std::ios::binary);
      in.exceptions(std::ios::badbit);
      std::string line;
      for (std::size_t number = 1; std::getline(in, line); ++number) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        lines.push_back({&name, number, std::move(line)});
      }
    } catch (const std::exception&) {
      warn("Could not load abbreviation file: ", name);
    }
  }
  return lines;
}

// Each line a group of its own, so that a flag such as (?i) on one line
// leaves the lines after it as they are.
std::string join(const std::vector<ListLine>& lines) {
  std::string expression;
  for (const ListLine& line : lines) {
    if (!expression.empty()) expression += '|';
    expression += "(?:" + line.text + ")";
  }
  return expression;
}

// Compiles every line on its own, as it is written, and refuses the first
// that does not compile (or is no UTF-8 text), naming its file and line: a line is a pattern of
// its own, so one that opens a group may not be closed by the next, and
// one whose flag would reach past its end never gets into the list.
// With `groups` (not 0), every line must hold that many capture groups,
// which the list's users read by their places in the line.
void check_each_line(const std::vector<ListLine>& lines, const std::vector<std::string>& files,
                     std::size_t groups) {
  for (const ListLine& line : lines) {
    std::string reason;
    std::string remedy;
    // A pattern runs over UTF-8 text, where such a line would never match:
    // it is refused rather than kept as a line that silently does nothing.
    if (!string::unicode::is_utf8(line.text)) {
      reason = "the line is not UTF-8 text.";
      remedy = "write the list in UTF-8";
    } else if (line.text.find('\0') != std::string::npos) {
      reason = "the line holds a NUL byte.";
      remedy = "remove it";
    } else try {
      const std::size_t held = compile_line(line.text).group_count();
      if (groups != 0 && held != groups) {
        reason = "each line of this list holds " + std::to_string(groups) +
                 " groups, read by their places; this one holds " + std::to_string(held) + ".";
        remedy = "write the line with " + std::to_string(groups) +
                 " groups; a group that is to be none of them is written (?:...)";
      }
      try {
        // The line as the list joins it: a group among the others.
        compile_line(join({line}));
      } catch (const std::exception&) {
        reason = "the line is taken alone, not as a part of the list, whose lines are joined "
                 "into one pattern: a free-spacing comment (#) on it runs on over the lines "
                 "after it; write the note on a line of its own that begins with #.";
      }
    } catch (const std::exception& e) {
      reason = reason_of(e);
      remedy = kPatternRemedy;
    }
    if (reason.empty()) continue;
    std::ostringstream where;
    where << " (" << *line.file << ", line " << line.number << ": " << shown(line.text, 60)
          << ")";
    refuse(reason, files, where.str(), remedy);
  }
}

}  // namespace

std::string build_abbreviation_expression(const std::vector<std::string>& files,
                                          std::size_t groups) {
  const std::vector<ListLine> lines = read_lines(files);
  check_each_line(lines, files, groups);
  const std::string expression = join(lines);
  try {
    // The form documents use, checked now: a list that loads never fails an
    // analysis later.
    compile_list_expression(expression);
  } catch (const std::exception& e) {
    // Every line compiles alone: the lines together do not (two groups of
    // one name, a comment of the free-spacing flag that runs on).
    refuse(reason_of(e), files, "");
  }
  return expression;
}

Regex compile_list_expression(const std::string& expression) {
  if (expression.empty()) return Regex();
  return kav::rule_regex_of_any(kav::split_pattern_list(expression, '|'));
}

std::string generate_abbreviation_expression(const std::vector<std::string>& files) {
  return join(read_lines(files));
}

}  // namespace core
}  // namespace kavero
}  // namespace zel
