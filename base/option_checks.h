// Checks of an option set against what its reader takes.
//
// A reader (the compile driver, an analyzer, a document) lists the options
// it reads and what each takes. check_options() then finds every value the
// reader cannot read (an error for the caller to report: the value would
// otherwise be taken for the default, or read in part) and every key that
// the reader does not know (only worth a warning: one option set may be
// handed to several readers, and a key may be meant for another).

#ifndef KAVERO_BASE_OPTION_CHECKS_H_
#define KAVERO_BASE_OPTION_CHECKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zel {

enum class OptionKind {
  kText,         // any text, flag or number
  kString,       // a JSON string only
  kFlag,         // true or false (see flag_value)
  kThreads,      // "auto" or a whole number, 0 or more
  kNumber,       // a whole number, decimal or hexadecimal (see parse_option_number)
  kCount,        // a whole number, 0 or more, in decimal
  kChoice,       // one of the texts listed in `values`, separated by "|"
};

struct OptionRule {
  const char* key;
  OptionKind kind;
  const char* values = nullptr;  // kChoice: "json|console"
};

struct OptionProblem {
  std::string key;
  bool unknown = false;  // true: a key no rule names; false: an unreadable value
  std::string message;   // says what is wrong and what to write instead
};

// The problems of the JSON object `options` (anything else has none), in
// key order. `reader` names the kind of options in the messages ("compile
// option"). A null value reads as a missing one and is no problem; so does
// an empty text for a flag, a choice or a thread count.
std::vector<OptionProblem> check_options(const nlohmann::json& options,
                                         const std::vector<OptionRule>& rules,
                                         const std::string& reader);

// The known name a mistyped one most likely meant: within two single-byte
// edits, the nearest (the first of equals); empty when none is that near.
std::string nearest_name(const std::string& name, const std::vector<std::string>& known);

// What an option of the rule takes, in words ("true or false").
std::string option_takes(const OptionRule& rule);

// True and sets `value` for the texts a flag reads: "true", "on", "yes",
// "1", "True" and "false", "off", "no", "0", "False"; false for any other.
bool flag_value(const std::string& text, bool& value);

// True and sets `value` when the whole text is one whole number: decimal,
// with an optional leading "-", or hexadecimal after "0x" or "0X" (up to 16
// digits, all 64 bits); false for anything else, also for a number out of
// range, leading or trailing blanks, or a list such as "0x4,0x8".
bool parse_option_number(const std::string& text, std::uint64_t& value);

}  // namespace zel

#endif  // KAVERO_BASE_OPTION_CHECKS_H_
