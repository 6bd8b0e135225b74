/*
 * Turns each report into a record, echoes it to the log and appends it to its source's list in the
 * bound Blackboard's store. Errors, warnings and notes pass through record or record_application,
 * which apply the code mask and take the mutex; error markers take the mutex and skip the mask.
 * All then reach store, which drops repeats, echoes and appends, in that order. Two thread-local
 * pointers, set and restored by scope objects, supply the origin and the repeat check. The
 * remaining functions turn stored lists into text or sort them.
 */
#include "compiler/parser/diagnostics.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <tuple>

#include "base/logging.h"
#include "base/unicode.h"
#include "compiler/parser/application_warning.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/reported_errors.h"

namespace zel {
namespace compiler {

const std::string invalid_utf8_replacement = "Cannot display context, has invalid utf8 characters";

namespace {

const std::string type_error = "error";
const std::string type_warning = "warning";
const std::string type_note = "note";
const std::string type_error_marker = "error_marker";
const std::string application_sink = "app";

// Serialises every recording of every compilation in the process.
std::mutex& diagnostics_mutex() {
  // Built on first use, so a report made while other files' globals are still being set up finds
  // it ready. It is not recursive: code that runs with it held must not call a reporting function.
  static std::mutex mutex;
  return mutex;
}

// With mask ~0x1, code 0x1 has a bit outside the mask and is masked, while 0x2 is not. A code of
// several bits is masked as soon as one of them is outside.
bool masked(const Blackboard& blackboard, std::int64_t code) {
  const auto bits = static_cast<std::uint64_t>(code);
  return bits != 0 && (bits & ~blackboard.error_code_mask) != 0;
}

// Valid text comes back as a reference to the argument itself, so the result must not outlive it.
const std::string& valid_or_replaced(const std::string& text) {
  return string::unicode::is_utf8(text) ? text : invalid_utf8_replacement;
}

// The origin of what the calling thread records (DiagnosticOrigin).
thread_local const std::string* current_origin = nullptr;

// The calling thread's innermost ReportedOnce, if any.
thread_local ReportedOnce* reported_once = nullptr;

// The origin is left out, so the same message under another origin still counts as a repeat.
bool same_diagnostic(const DiagnosticsInfo& a, const DiagnosticsInfo& b) {
  return a.type == b.type && a.line == b.line && a.column == b.column && a.code == b.code &&
         a.message == b.message;
}

// Echoes and stores one record, unless it repeats what a parse of its
// source reported before; the caller holds the mutex.
void store(const std::string& file, DiagnosticsInfo info) {
  // Checked before the echo, so that a repeat reaches neither the console nor the list.
  if (reported_once != nullptr && reported_once->repeats(file, info)) return;
  // The echo must come before the append, which moves the record away.
  callback_diagnostics(file, info);
  results::sink(file).push_back(std::move(info));
}

// Errors, warnings and notes of a source (the current one when `source` is
// null).
bool record(DiagnosticsInfo::MessageType type, std::string message, int line, int column,
            const std::string* context, std::int64_t code, const char* reporter,
            const std::string* source = nullptr) {
  Blackboard& blackboard = bound_blackboard(reporter);
  const bool hidden = masked(blackboard, code);
  // A hidden error or note ends here, before the lock; a hidden warning goes on to be kept aside.
  if (hidden && type != DiagnosticsInfo::warning) return false;
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  // Message and context are checked separately, before they are joined, so a broken context does
  // not cost the message its own text.
  if (!string::unicode::is_utf8(message)) message = invalid_utf8_replacement;
  if (context != nullptr && !context->empty()) message += valid_or_replaced(*context);
  // An error reported with 0x200 is stored with 0; its code served only for the mask test above.
  const unsigned stored_code =
      type == DiagnosticsInfo::warning ? static_cast<std::uint32_t>(code) : 0u;
  DiagnosticsInfo info(type, line, column, message, stored_code);
  if (current_origin != nullptr) info.origin = *current_origin;
  const std::string& file = source != nullptr ? *source : blackboard.source_filename();
  // This path bypasses store, so a masked warning is neither echoed nor compared with earlier
  // ones.
  if (hidden) {
    // Not reported, but kept for the record of the source's warnings.
    blackboard.diagnostics->masked[file].push_back(std::move(info));
    return false;
  }
  store(file, std::move(info));
  return true;
}

// Line -1 marks the record as having no place. Unlike in record, a masked warning leaves no trace
// here, and no origin is attached.
bool record_application(DiagnosticsInfo::MessageType type, const std::string& message,
                        const char* reporter, std::int64_t code = 0) {
  const Blackboard& blackboard = bound_blackboard(reporter);
  if (masked(blackboard, code)) return false;
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  store(application_sink,
        DiagnosticsInfo(type, -1, 0, message,
                        type == DiagnosticsInfo::warning ? static_cast<std::uint32_t>(code) : 0u));
  return true;
}

// The minus sign counts too, so -1 is 2 wide.
std::size_t digits(long long value) { return std::to_string(value).size(); }

}  // namespace

DiagnosticsInfo::DiagnosticsInfo(MessageType type_in, int line_in, int column_in,
                                 const std::string& message_in, unsigned code_in)
    : type(type_in), line(line_in), column(column_in), message(message_in), code(code_in) {}

const std::string& diagnostic_type_to_string(const DiagnosticsInfo& info) {
  switch (info.type) {
    case DiagnosticsInfo::error:
      return type_error;
    case DiagnosticsInfo::warning:
      return type_warning;
    case DiagnosticsInfo::error_marker:
      return type_error_marker;
    default:
      return type_note;
  }
}

const char* const kRuleWarningOrigin = "rule";

std::string lexicon_stream_origin(const std::string& stream) { return "lexicon stream " + stream; }

// The outer pointer is saved before it is replaced, which is what lets these objects nest. They
// must be destroyed on the thread that made them, in reverse order, as local variables are.
DiagnosticOrigin::DiagnosticOrigin(std::string origin)
    : origin_(std::move(origin)), outer_(current_origin) {
  current_origin = &origin_;
}

DiagnosticOrigin::~DiagnosticOrigin() { current_origin = outer_; }

// Copies the current source's list under the mutex, since the list itself may grow while this
// object lives. What is recorded later is not in the copy, so a new diagnostic reported twice is
// stored twice. A source without a list leaves the copy empty, and then nothing counts as a
// repeat.
ReportedOnce::ReportedOnce() : outer_(reported_once) {
  Blackboard& blackboard = bound_blackboard("ReportedOnce");
  file_ = blackboard.source_filename();
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  const results::ApiErrorInfo& store = results::sinks();
  const auto found = store.find(file_);
  if (found != store.end()) held_ = found->second;
  repeated_.assign(held_.size(), false);
  // Installed last: if an earlier step throws, the destructor does not run and could not restore
  // the outer pointer.
  reported_once = this;
}

ReportedOnce::~ReportedOnce() { reported_once = outer_; }

bool ReportedOnce::repeats(const std::string& file, const DiagnosticsInfo& info) {
  // The name was fixed at construction, so changing the current source lets its diagnostics pass.
  if (file != file_) return false;
  // A parse repeats its diagnostics in their order: look on from the last
  // one repeated first.
  for (std::size_t step = 0; step < held_.size(); ++step) {
    // After the last held record matches, next_ equals the size, and the modulo wraps it to 0.
    // With nothing held the loop body does not run, so there is no division by zero.
    const std::size_t i = (next_ + step) % held_.size();
    if (repeated_[i] || !same_diagnostic(held_[i], info)) continue;
    repeated_[i] = true;
    next_ = i + 1;
    // Remembers that the parse did fail, although the list gained no new error.
    repeated_error_ = repeated_error_ || info.type == DiagnosticsInfo::error;
    return true;
  }
  return false;
}

void Diagnostics::add(const char* name, const char* message) { messages_.emplace(name, message); }

// The pointer leads into the map, whose entries stay where they are when others are added. The
// name must not be null, as a string is built from it.
const std::string* Diagnostics::operator[](const char* name) const {
  auto found = messages_.find(name);
  return found == messages_.end() ? nullptr : &found->second;
}

bool check_entry(const std::map<std::string, std::string>& catalogue, const char* name,
                 const char* message) {
  auto found = catalogue.find(name);
  if (found == catalogue.end() || found->second == message) return true;
  wlog::log(wlog::kCompilerId, wlog::kLevelError, [&](std::ostream& os) {
    os << "grammar error: [" << name
       << "] already in the error messages with another message: [" << message << "] and ["
       << found->second << "]";
  });
  return false;
}

void compiler_error(std::string message, int line, int column, const std::string& context,
                    std::int64_t code) {
  record(DiagnosticsInfo::error, std::move(message), line, column, &context, code,
         "compiler_error");
}

// Only the list's name comes from the argument; the mask and the store are still those of the
// Blackboard bound to the calling thread.
void compiler_error_of(const std::string& source, std::string message, int line, int column,
                       const std::string& context, std::int64_t code) {
  record(DiagnosticsInfo::error, std::move(message), line, column, &context, code,
         "compiler_error", &source);
}

bool compiler_warning(std::string message, int line, int column, std::int64_t code) {
  return record(DiagnosticsInfo::warning, std::move(message), line, column, nullptr, code,
                "compiler_warning");
}

void compiler_note(std::string message, int line, int column, std::int64_t code) {
  record(DiagnosticsInfo::note, std::move(message), line, column, nullptr, code, "compiler_note");
}

void compiler_error_marker(std::string message, int line, int column) {
  Blackboard& blackboard = bound_blackboard("compiler_error_marker");
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  store(blackboard.source_filename(),
        DiagnosticsInfo(DiagnosticsInfo::error_marker, line, column, message, 0));
}

void compiler_strict_warning(const std::string& message, int line, int column, std::int64_t code) {
  if (bound_blackboard("compiler_strict_warning").strict) {
    // Code 0 is what keeps the mask from hiding the error; the caller's code is not passed on.
    compiler_error(message, line, column, std::string(), 0);
  } else {
    compiler_warning(message, line, column, code);
  }
}

void application_error(const std::string& message) {
  record_application(DiagnosticsInfo::error, message, "application_error");
}

void application_note(const std::string& message) {
  record_application(DiagnosticsInfo::note, message, "application_note");
}

// Places compare by line, then column, with the given place included: an error at 3:5 answers true
// for 3:5 and 2:9, but false for 3:6. Errors without a line do not count. An error dropped as a
// repeat is still found, because its first record is in the list.
bool error_reported_at_or_after(int line, int column) {
  const Blackboard& blackboard = bound_blackboard("error_reported_at_or_after");
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  const auto sink = blackboard.diagnostics->find(blackboard.source_filename());
  if (sink == blackboard.diagnostics->end()) return false;
  for (const DiagnosticsInfo& info : sink->second) {
    if (info.type != DiagnosticsInfo::error || info.line < 0) continue;
    if (info.line > line || (info.line == line && info.column >= column)) return true;
  }
  return false;
}

bool application_warning(const std::string& message, std::int64_t code) {
  return record_application(DiagnosticsInfo::warning, message, "application_warning", code);
}

void callback_diagnostics(const std::string& file, const DiagnosticsInfo& info) {
  const Blackboard& blackboard = bound_blackboard("callback_diagnostics");
  if (blackboard.result_type != Blackboard::console) return;
  std::ostringstream line;
  if (info.type == DiagnosticsInfo::error_marker) {
    // Stand under the message of the file's last other diagnostic.
    const DiagnosticsInfo* anchor = nullptr;
    // When called from store, the record being echoed is not in the list yet, so the search sees
    // earlier ones only.
    auto sink = blackboard.diagnostics->find(file);
    if (sink != blackboard.diagnostics->end()) {
      // Walking back over markers gives several markers in a row the same anchor and so the same
      // indent.
      for (auto it = sink->second.rbegin(); it != sink->second.rend(); ++it) {
        if (it->type != DiagnosticsInfo::error_marker) {
          anchor = &*it;
          break;
        }
      }
    }
    // The 4 stands for the colons. Under an error at 12:7 in a.kav the indent is 5 + 4 + 2 + 1 + 5
    // = 17 blanks, the length of "a.kav:12:7:error:".
    const std::size_t width = file.size() + 4 +
                              (anchor != nullptr ? digits(anchor->line) + digits(anchor->column) +
                                                       diagnostic_type_to_string(*anchor).size()
                                                 : digits(info.line) + digits(info.column) +
                                                       std::string("unknown").size());
    line << std::string(width, ' ') << info.message;
  } else {
    if (file != application_sink) line << file;
    line << ":";
    if (info.line >= 0) line << info.line << ":" << info.column << ":";
    line << diagnostic_type_to_string(info) << ":";
    // Of the records made here, only warnings can carry a code other than 0.
    if (info.code != 0) line << "(0x" << std::hex << info.code << std::dec << ") ";
    line << info.message;
  }
  const std::uint16_t level = info.type == DiagnosticsInfo::warning ? wlog::kLevelWarning
                              : info.type == DiagnosticsInfo::note  ? wlog::kLevelInfo
                                                                    : wlog::kLevelError;
  wlog::log(wlog::kCompilerId, level, [&](std::ostream& os) { os << line.str(); });
}

std::ostream& operator<<(std::ostream& out, const DiagnosticsInfo& info) {
  if (info.line != -1) out << "(" << info.line << "," << info.column << "): ";
  return out << info.message;
}

std::vector<std::string> collect_formatted_errors(const DiagnosticsMap& sinks) {
  std::vector<std::string> texts;
  for (const auto& [key, list] : sinks) {
    for (const DiagnosticsInfo& info : list) {
      std::ostringstream text;
      if (info.line != -1) {
        text << key << info;
      } else {
        // A record under "app" is indented by 3 + 8 = 11 blanks.
        text << std::string(key.size() + 8, ' ') << info.message;
      }
      texts.push_back(text.str());
    }
  }
  return texts;
}

// Sorts whole groups, so that a marker travels with its diagnostic. An error at 5:1, its marker
// and a warning at 2:3 form two groups and come out as warning, error, marker.
void order_by_place(std::vector<DiagnosticsInfo>& list) {
  // One diagnostic with the markers that follow it.
  std::vector<std::vector<DiagnosticsInfo>> groups;
  for (DiagnosticsInfo& info : list) {
    // A marker at the head of the list has nothing to follow and starts a group of its own.
    if (info.type != DiagnosticsInfo::error_marker || groups.empty()) groups.emplace_back();
    groups.back().push_back(std::move(info));
  }
  // The sort must be stable, or tied errors and notes could change places.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    const DiagnosticsInfo& x = a.front();
    const DiagnosticsInfo& y = b.front();
    // A rule test's verdict is errors or notes of one place, which read in
    // the order given; warnings of one place are told apart by their texts.
    static const std::string none;
    const std::string& a_text = x.type == DiagnosticsInfo::warning ? x.message : none;
    const std::string& b_text = y.type == DiagnosticsInfo::warning ? y.message : none;
    // Types compare by their enum values, so at one place errors come before warnings and warnings
    // before notes.
    return std::tie(x.line, x.column, x.type, x.code, x.origin, a_text) <
           std::tie(y.line, y.column, y.type, y.code, y.origin, b_text);
  });
  // The elements were moved into the groups, so the list is emptied and filled again from them.
  list.clear();
  for (auto& group : groups) {
    for (DiagnosticsInfo& info : group) list.push_back(std::move(info));
  }
}

}  // namespace compiler
}  // namespace zel
