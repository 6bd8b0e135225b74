#include "compiler/parser/token_actions.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>
#include <boost/spirit/home/support/info.hpp>

#include "base/string_util.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/escape_cleaning.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/parse_exception.h"
#include "compiler/parser/reported_errors.h"
#include "compiler/parser/shared_constants.h"
#include "core-afst/builder.h"
#include "language/pos_table.h"

namespace zel {
namespace compiler {
namespace parser {
namespace action {

namespace {

// A whole piece as a decimal 32-bit integer: an optional minus, digits,
// nothing else.
bool to_int(const std::string& piece, int& value) {
  const char* const first = piece.data();
  const char* const last = first + piece.size();
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && first != last;
}

[[noreturn]] void abandon(const std::string& message, const std::string& text,
                          const SourceRange& range) {
  const auto location = get_location(range);
  compiler_error(message + text + "]", location.first, location.second, std::string(), 0);
  throw ParseException();
}

// The lower bound of a closure, which every form has.
int lower_bound(const std::string& piece, const std::string& text, const SourceRange& range,
                bool allow_zero) {
  int value = 0;
  if (!to_int(piece, value)) abandon("Invalid closure value: not an unsigned int. [", text, range);
  if (allow_zero && value < 0) abandon("Invalid closure value: left must be >= 0. [", text, range);
  if (!allow_zero && value < 1) abandon("Invalid closure value: left must be > 0. [", text, range);
  return value;
}

// Whether the piece is a number of digits above the repetitions a
// transducer may hold.
bool above_repetition_limit(const std::string& piece) {
  if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::size_t first = std::min(piece.find_first_not_of('0'), piece.size());
  const std::string digits = piece.substr(first);
  const std::string limit = std::to_string(afst::Builder::kMaxRepetitions);
  return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// Splits at every comma, keeping empty pieces; no piece for an empty text.
std::vector<std::string> split_at_commas(const std::string& text) {
  return string::split_vector(text, ",", false);
}

}  // namespace

bool is_valid_pos(const std::string& text) { return language::pos_table::has(text.c_str()); }

bool is_valid_pos_iter(const SourceRange& range) {
  const std::string name = range_text(range);
  if (is_valid_pos(name)) return true;
  const auto location = get_location(range);
  // The name of an item that failed further on ("length" of a length
  // whose value does not read) is tried as a POS when the item fails:
  // that fault has been named.
  if (error_reported_at_or_after(location.first, location.second)) return false;
  std::set<std::string> names;
  for (const auto& entry : language::pos_table::data()) names.insert(entry.first);
  std::string message = "Invalid POS : [" + name + "] List of valid POS's:[";
  for (const std::string& known : names) message += known + ",";
  message += "]";
  compiler_error(message, location.first, location.second, std::string(), 0);
  return false;
}

bool is_valid_property(const std::string& text) {
  if (!get_parser_strict()) return true;
  return text.empty() || !(text[0] >= 'A' && text[0] <= 'Z');
}

std::string check_closure_value(std::string& text) {
  text = trim_source_blanks(text);
  return text;
}

bool check_closure_value_location(const SourceRange& range) {
  const std::string text = trim_source_blanks(range_text(range));
  if (text == "+" || text == "*" || text == "?") return true;
  const std::string numbers = text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
  const std::vector<std::string> pieces = split_at_commas(numbers);
  // A transducer holds one copy of what a closure repeats per repetition,
  // so a count past the builder's limit (however many digits it has) is
  // refused here, where its place is known.
  for (const std::string& piece : pieces) {
    if (above_repetition_limit(piece)) {
      abandon("Invalid closure value: more than " +
                  std::to_string(afst::Builder::kMaxRepetitions) + " repetitions. [",
              text, range);
    }
  }
  check_range(pieces, text, range, true);
  return true;
}

const char kLengthFormatMessage[] =
    "Invalid Token length format: write length(3) (3 bytes), length(3,) (3 or more) or "
    "length(2,5) (2 to 5), with whole numbers from 1 to 32767, the second no smaller than the "
    "first";
const char kLengthValueRule[] = "qr_length_value";

bool check_length_closure_value_location(const SourceRange& range) {
  const std::string text = trim_source_blanks(range_text(range));
  constexpr std::size_t kOpening = 7;  // "length("
  const std::string numbers = text.size() < kOpening + 1
                                  ? std::string()
                                  : text.substr(kOpening, text.size() - kOpening - 1);
  const std::vector<std::string> pieces = split_at_commas(numbers);
  int lower = 0;
  int upper = 0;
  const bool fits =
      (pieces.size() == 1 || pieces.size() == 2) &&
      to_int(trim_source_blanks(pieces[0]), lower) && lower >= 1 &&
      (pieces.size() == 1 || trim_source_blanks(pieces[1]).empty() ||
       (to_int(trim_source_blanks(pieces[1]), upper) && upper >= lower));
  if (!fits) {
    // Reported as the item's syntax error, with the forms it takes.
    throw boost::spirit::qi::expectation_failure<SourceIterator>(
        range.begin(), range.end(), boost::spirit::info(kLengthValueRule));
  }
  return true;
}

bool check_range(const std::vector<std::string>& values, const std::string& text,
                 const SourceRange& range, bool allow_zero) {
  if (values.size() == 1) {
    // A single number is bounded like the lower bound of two.
    lower_bound(values[0], text, range, allow_zero);
    return true;
  }
  if (values.size() == 2) {
    const int lower = lower_bound(values[0], text, range, allow_zero);
    if (values[1].empty()) return true;
    int upper = 0;
    if (!to_int(values[1], upper)) {
      abandon("Invalid closure value: not an unsigned int. [", text, range);
    }
    if (upper < lower) {
      abandon("Invalid closure value: left is bigger than the right value. [", text, range);
    }
    return true;
  }
  const auto location = get_location(range);
  compiler_error("Invalid iterator type or range.", location.first, location.second, std::string(),
                 0);
  return false;
}

std::string cleanup_entry(std::string& text) {
  string::unicode::ErrorCode ignored;
  // A decorator value carries no position of its own.
  clean_escapes(text, regex_special_chars, ignored, 0, 0);
  return text;
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
