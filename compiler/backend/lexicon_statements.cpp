/*
 * Takes parsed lexicon statements into the result store's per-stream entry caches, warning about
 * costly patterns on the way. A statement passes the pattern checks, then the attribute check,
 * then the choice of stream, and only then do its entries reach the cache, where repeats are
 * dropped. A separate import step appends the lines of a file to a statement's entries. Findings
 * go out as compiler diagnostics, except a file that cannot be found, which throws.
 */
#include "compiler/backend/lexicon_statements.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "base/attribute_string.h"
#include "base/exception.h"
#include "base/logging.h"
#include "base/unicode.h"
#include "compiler/backend/lexicon_builder.h"
#include "compiler/backend/result_store.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/lexicon_entry_text.h"
#include "core-afst/arc_line.h"
#include "core-afst/lookup_matcher.h"

namespace zel {
namespace compiler {

namespace {

const std::set<std::string> kValidAttributeNames{"input"};
constexpr std::int64_t kSlowPatternCode = 0x2;
constexpr std::int64_t kPatternParseCode = 0x40;
// Entries that never match.
constexpr std::int64_t kUnmatchedEntryCode = 0x4000;
// The analyses one word's lexicon lookup keeps.
constexpr std::size_t kMaxWordAnalyses = afst::EndOffsetResultCollector::kMaxResults;

int entry_line(const ast::node::LexiconEntry& entry) {
  return static_cast<int>(static_cast<std::int32_t>(entry.position.line()));
}

// A value in double quotes without them.
std::string unquoted(const std::string& value) {
  // A value that opens with a quote is taken to close with one; a lone quote gives an empty
  // string.
  if (value.empty() || value.front() != '"') return value;
  return value.size() < 2 ? std::string() : value.substr(1, value.size() - 2);
}

// Line, column, written form and source are left out of the comparison, so the same entry given
// again elsewhere counts as a repeat.
bool same_entry(const EntryInfo& entry, const ast::node::AssignCaptureGroup& capture,
                const std::string& canonical) {
  return entry.capture.uri() == capture.uri() &&
         entry.capture.attributes() == capture.attributes() && entry.canonical == canonical;
}

// Blanks and control bytes up to 0D off both ends.
std::string trimmed(const std::string& line) {
  // The range takes in the carriage return that getline leaves on lines ending in CR LF. The cast
  // keeps UTF-8 bytes, negative where char is signed, from passing as blanks.
  auto blank = [](char c) { return c == ' ' || (static_cast<unsigned char>(c) <= 13); };
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && blank(line[begin])) ++begin;
  while (end > begin && blank(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

// Whether the build rebuilds the stream's lexicons.
bool updates_stream(const ResultStore& store, const std::string& stream) {
  // Both sides go through lexicon_stream_name, so that names are compared in the form that also
  // makes up the cache key.
  const std::string name = lexicon_stream_name(stream);
  for (const std::string& updated : store.update_lexicons) {
    if (lexicon_stream_name(updated) == name) return true;
  }
  return false;
}

}  // namespace

void add_lexicon(ResultStore& store, ast::node::Lexicon& statement) {
  // The pattern checks run ahead of the early returns, so their diagnostics appear even when no
  // stream is being rebuilt.
  warn_lexicon_complexity(statement);
  if (results::has_errors()) return;
  if (store.update_lexicons.empty()) return;

  // The quotes are removed in the statement itself, because these attributes are later copied into
  // the cache.
  for (auto& attribute : statement.attributes) {
    if (!attribute.second.empty() && attribute.second.front() == '"') {
      attribute.second = unquoted(attribute.second);
    }
  }
  wlog::log(wlog::kCompilerId, wlog::kLevelDebug, [&](std::ostream& os) {
    os << "add_lexicon(" << statement.attributes << " ) " << statement.assignment.uri() << "@("
       << statement.assignment.attributes() << ")";
  });
  if (!check_valid_attribute(statement)) return;

  // A statement without an "input" attribute belongs to this stream.
  std::string stream = "literal";
  for (const auto& attribute : statement.attributes) {
    if (attribute.first == "input") {
      stream = unquoted(attribute.second);
      break;
    }
  }
  if (!updates_stream(store, stream)) return;

  store.add_capture(statement.assignment.uri());

  const std::string key = "entities_" + lexicon_stream_name(stream);
  // This creates the cache if the stream has none, even for a statement with no entries. The
  // attributes are replaced each time, so those of the stream's latest statement stand.
  store.lexicon_cache[key].attributes = statement.attributes;
  // What is said of an entry here depends on the stream's other entries.
  const DiagnosticOrigin origin(lexicon_stream_origin(lexicon_stream_name(stream)));
  for (const ast::node::LexiconEntry& entry : statement.entries) {
    store_entity(store, key, entry.text, statement.assignment, entry.secondary, entry_line(entry),
                 entry.place.line != 0 ? entry.place.column : 0, entry.written);
  }
}

bool check_valid_attribute(const ast::node::Lexicon& statement) {
  for (const auto& attribute : statement.attributes) {
    if (kValidAttributeNames.count(attribute.first) != 0) continue;
    std::string valid;
    for (const std::string& name : kValidAttributeNames) valid += name + " ";
    // At the attribute list, where the parser found it; a statement made
    // elsewhere has only its line.
    const ast::node::Place& place = statement.attributes_place;
    // Only the first unknown name is reported, and the caller then drops the whole statement.
    compiler_error("Invalid lexicon attribute name, [" + attribute.first +
                       "], valid values are [" + valid + "]",
                   place.line != 0 ? place.line : statement.line, place.column, std::string(),
                   0);
    return false;
  }
  return true;
}

void warn_lexicon_complexity(const ast::node::Lexicon& statement) {
  for (const ast::node::LexiconEntry& entry : statement.entries) {
    // Entries without wildcards skip the pattern checks altogether.
    if (!has_wildcards(entry.text)) continue;
    const ast::node::Place place =
        entry.place.line != 0 ? entry.place : ast::node::Place{entry_line(entry), 0};
    is_complex_regex_pattern(entry.text, place);
  }
}

// Splits the pattern into labelled tokens and follows its groups with a stack. Tokens labelled
// "format" are pattern syntax; the rest is text and is passed over. A parse error gives a warning
// and the scan goes on with the tokens there are.
bool is_complex_regex_pattern(const std::string_view& pattern, const ast::node::Place& place) {
  known_complex_regex_pattern(pattern, place);
  const int line = place.line;
  const int column = place.column;

  string::unicode::ErrorCode error;
  const std::vector<afst::LabelPair> tokens =
      afst::parseline(pattern, string::unicode::special_chars, error);
  if (error.code != 0) {
    compiler_warning(error.message + " in '" + std::string(pattern) + "'", line, column,
                     kPatternParseCode);
  }

  // One open group: the number of bars seen directly in it, and the index of its opening token,
  // from which its text is rebuilt for the warning.
  struct Group {
    int alternatives = 0;
    size_t opening = 0;
  };
  std::vector<Group> open;
  // Counts the repeated groups closed since the outermost open group began, nested or side by
  // side. "((a)*)*" reaches two at its last bracket and is warned of; "(a)*(b)*" does not, as the
  // count restarts once no group is open.
  int closures = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& text = tokens[i].first;
    if (tokens[i].second != "format" || text.empty()) continue;
    if (text == "(") {
      open.push_back(Group{0, i});
    } else if (text.front() == '|') {
      // An alternative must stand inside a group, so "a|b" is an error and "(a|b)" is not.
      if (open.empty()) {
        compiler_error("Missing round brackets.", line, column, std::string(), 0);
      } else {
        ++open.back().alternatives;
      }
    } else if (text.front() == ')') {
      // A closing with no group open closes nothing.
      if (open.empty()) continue;
      // A repetition sign is part of the closing bracket's token, so it is read from the second
      // character.
      if (text.size() >= 2 && (text[1] == '*' || text[1] == '+')) {
        ++closures;
        if (closures > 1) {
          compiler_warning(
              "Multiple level of complex closures, this will slow down the processing on longer "
              "tokens.",
              line, column, kSlowPatternCode);
        }
      }
      // Bars are counted, not branches: seven single letters in a group have six bars and are
      // warned of, six letters have five and are not.
      if (open.back().alternatives >= 6) {
        std::string group;
        for (size_t k = open.back().opening; k <= i; ++k) group += tokens[k].first;
        compiler_warning("Use a range operator if possible. " + group, line, column,
                         kSlowPatternCode);
      }
      // The group is popped only after both checks, since the second still reads its count and
      // opening.
      open.pop_back();
      if (open.empty()) closures = 0;
    }
  }
  return false;
}

void known_complex_regex_pattern(const std::string_view& pattern, const ast::node::Place& place) {
  // A plain text search for the group's exact spelling, looking at its first occurrence only.
  // "((.)* )*" is warned of, but "((.)* )" with nothing after it is not.
  auto repeated = [&](std::string_view group) {
    const size_t at = pattern.find(group);
    if (at == std::string_view::npos) return false;
    const size_t after = at + group.size();
    return after < pattern.size() && (pattern[after] == '*' || pattern[after] == '+');
  };
  if (repeated("((.)* )") || repeated("( (.)*)")) {
    compiler_warning(
        "This expression be very slow as it will check tokens until the end of sentence. ",
        place.line, place.column, kSlowPatternCode);
  }
}

void store_entity(ResultStore& store, const std::string& key, const std::string& text,
                  const ast::node::AssignCaptureGroup& capture, const std::string& canonical,
                  int line, int column, const std::string& written) {
  add_entity_to_cache(store, key, text, capture, canonical, line, column, written);
}

void add_entity_to_cache(ResultStore& store, const std::string& key, const std::string& text,
                         const ast::node::AssignCaptureGroup& capture,
                         const std::string& canonical, int line, int column,
                         const std::string& written) {
  EntryCache& cache = store.lexicon_cache[key];
  const auto equal = cache.entries.equal_range(text);
  std::size_t same_text = 0;
  for (auto it = equal.first; it != equal.second; ++it) {
    // A repeat is dropped without a message, so the line and source of the first one stand.
    if (same_entry(it->second, capture, canonical)) return;
    ++same_text;
  }
  // A word's lookup keeps its first analyses only: an entry past them is
  // never found. A pattern's text is not the text it matches; an entry
  // whose pattern characters are all escaped ("Mr\.") spells one.
  std::string spelled;
  // Testing for equality gives the warning once per text, at the first entry past the limit. That
  // entry and later ones are still stored.
  if (same_text == kMaxWordAnalyses && spelled_text(text, spelled)) {
    compiler_warning("The lexicon entry '" + text + "' is entry " +
                         std::to_string(kMaxWordAnalyses + 1) +
                         " of this text in its lexicons: a word keeps at most " +
                         std::to_string(kMaxWordAnalyses) +
                         " lexicon analyses, so this entry and those after it are never found",
                     line, column, kUnmatchedEntryCode);
  }
  EntryInfo entry;
  entry.literal = text;
  entry.written = written;
  entry.capture = capture;
  entry.canonical = canonical;
  entry.numbered = 0;
  entry.line = line;
  entry.column = column;
  // The source is read from the blackboard at this moment, so its filename must be that of the
  // statement being added.
  entry.source = store.blackboard.source_filename();
  // The hint is the end of the equal range, so entries of the same text keep the order in which
  // they were added.
  cache.entries.emplace_hint(equal.second, text, std::move(entry));
}

// Each "file" value is tried as given first, then relative to the folder of the store's source
// file. The entries are added behind those the statement already has.
void import_lexicon_file(const ResultStore& store, ast::node::Lexicon& statement) {
  for (const auto& attribute : statement.attributes) {
    if (attribute.first != "file") continue;
    std::filesystem::path path(attribute.second);
    if (!std::filesystem::exists(path)) {
      path = std::filesystem::path(store.source_file).parent_path() / attribute.second;
    }
    if (!std::filesystem::exists(path)) {
      std::ostringstream message;
      message << "Could not find [" << attribute.second << "]";
      throw Exception(message);
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      ast::node::LexiconEntry entry;
      // The trimmed line becomes the entry text as a whole; it is not split, and no secondary text
      // is set.
      entry.text = trimmed(line);
      entry.written = entry.text;
      entry.position = ast::node::Position();
      statement.entries.push_back(std::move(entry));
    }
  }
}

}  // namespace compiler
}  // namespace zel
