#include "compiler/parser/attribute_checks.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/option_checks.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/fstring.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/reported_errors.h"
#include "compiler/parser/shared_constants.h"
#include "compiler/parser/token_actions.h"

namespace zel {
namespace compiler {

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void report(const std::string& message, const SourceRange& range) {
  const auto location = get_location(range);
  compiler_error(message, location.first, location.second, std::string(), 0);
}

// A concept named as a part of speech; a code of its own, so that
// "ignore_codes" can silence it.
constexpr std::int64_t kPosConceptNameCode = 0x1000;

// The most of the rest of a source that "Invalid statement:" quotes.
constexpr std::size_t kExcerptBytes = 200;

}  // namespace

namespace {

std::string one_character_message(const char* what, char name) {
  return std::string("A ") + what +
         " name has at least two characters (letters, digits and _), not one as '" +
         std::string(1, name) + "': give it a longer name";
}

}  // namespace

std::string one_character_name_message(char name) { return one_character_message("concept", name); }

namespace {

// The start of the range's first line, at most kExcerptBytes of it: the
// range may hold the whole rest of the source.
std::string first_line(const SourceRange& range) {
  const auto size = static_cast<std::size_t>(range.end().base() - range.begin().base());
  std::string text(range.begin().base(), std::min<std::size_t>(size, kExcerptBytes + 4));
  // A line ends at a line feed, a carriage return or the pair of both.
  const std::size_t line_end = text.find_first_of("\r\n");
  if (line_end != std::string::npos) text.resize(line_end);
  if (text.size() > kExcerptBytes) {
    // Cut before a UTF-8 continuation byte, so the excerpt stays readable.
    std::size_t cut = kExcerptBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "...";
  }
  return text;
}

bool line_blank(char c) { return c == ' ' || c == '\t'; }

// The statement keyword that the text, which no statement begins, rather
// meant: its first word is near a keyword that stands at `place` (within
// two single-byte edits) and what follows the word is what that keyword
// takes: a ":" for rule, lexicon and define, a "[" for chain, a name for
// namespace and on. Empty otherwise.
std::string meant_keyword(const std::string& text, StatementPlace place) {
  // A word of letters, those of other scripts too ("ruleé").
  std::size_t end = 0;
  while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) != 0 ||
                               text[end] == '_' || static_cast<unsigned char>(text[end]) >= 0x80)) {
    ++end;
  }
  if (end < 2) return std::string();
  const std::string word = text.substr(0, end);
  std::size_t next = end;
  while (next < text.size() && line_blank(text[next])) ++next;
  const char follows = next < text.size() ? text[next] : '\0';
  std::vector<std::string> candidates;
  if (follows == ':') {
    candidates = {"rule", "lexicon", "define"};
  } else if (follows == '[') {
    candidates = {"chain"};
  } else if (next > end && (std::isalnum(static_cast<unsigned char>(follows)) != 0 || follows == '_')) {
    candidates = {"namespace", "on"};
  }
  // A namespace holds rules, lexicons, namespaces and chains; a chain
  // holds rules only.
  const auto stands = [place](const std::string& keyword) {
    switch (place) {
      case StatementPlace::kSource: return true;
      case StatementPlace::kNamespace: return keyword != "define" && keyword != "on";
      case StatementPlace::kChain: return keyword == "rule";
    }
    return true;
  };
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [&](const std::string& keyword) { return !stands(keyword); }),
                   candidates.end());
  return nearest_name(word, candidates);
}

// The statements that stand at `place`.
const char* statements_at(StatementPlace place) {
  switch (place) {
    case StatementPlace::kNamespace:
      return "Inside a namespace a statement begins with 'rule:', 'lexicon:', 'namespace name {', "
             "'chain [' or a line such as '@test:', and the namespace ends with '}'";
    case StatementPlace::kChain:
      return "Inside a chain a statement begins with 'rule:' or a line such as '@test:', and the "
             "chain ends with ']'";
    case StatementPlace::kSource:
      break;
  }
  return "A statement begins with 'rule:', 'lexicon:', 'on Name :', 'namespace name {', "
         "'chain [', 'define:' or a line such as '@test:'";
}

}  // namespace

bool invalid_statement(const SourceRange& range, const std::string& message) {
  // A statement that failed after reporting why leaves the rest of the
  // source here: that error names the fault. Errors of other sources do
  // not: their mistakes hide none of this one's.
  if (error_reported_at_or_after(1, 1)) return false;
  const auto location = get_location(range);
  compiler_error(message, location.first, location.second, first_line(range), 0);
  return false;
}

bool unknown_statement(const SourceRange& range, StatementPlace place) {
  if (error_reported_at_or_after(1, 1)) return false;
  const std::string text = first_line(range);
  const std::string meant = meant_keyword(text, place);
  const std::string advice =
      text.rfind("/*", 0) == 0
          ? std::string(" (a comment that begins with '/*' ends with '*/')")
          : std::string(" (") + (meant.empty() ? "" : "did you mean '" + meant + "'? ") +
                statements_at(place) + "; a comment with '//' or '/*')";
  const auto location = get_location(range);
  compiler_error("Invalid statement:", location.first, location.second, text + advice, 0);
  return false;
}

namespace parser {
namespace action {

bool check_attribute_key_names(const SourceRange& range) {
  if (!get_parser_strict()) return true;
  const std::string key = range_text(range);
  for (char c : key) {
    if (c != '_' && !(c >= 'a' && c <= 'z')) {
      report("Invalid strict syntax attribute key name: [" + key +
                 "] attribute key should be in lowercase.",
             range);
      break;
    }
  }
  return true;
}

bool check_concept_names(const SourceRange& range) {
  const std::string name = range_text(range);
  if (reserved_keywords.count(name) != 0) {
    report("Invalid concept name: [" + name + "] cannot use keywords as concept names.", range);
    return false;
  }
  if (name.size() == 1) {
    report(one_character_name_message(name[0]), range);
    return false;
  }
  if (starts_with(name, "kav::")) {
    if (builtin_rule_functions.count(name) != 0) return true;
    std::string known;
    for (const std::string& function : builtin_rule_functions) {
      known += (known.empty() ? "" : ",") + function;
    }
    report("Unknown internal function. Possibilities are [" + known + "]", range);
    return false;
  }
  if (starts_with(name, "::")) {
    const Blackboard* blackboard = get_ctx().blackboard;
    if (blackboard == nullptr) {
      // Raises, as there is no compilation to report into.
      report(
          "The option disable_plugin_calls is set to False or context not "
          "set., cannot use "
          "this uri [" +
              name + "]",
          range);
      return false;
    }
    if (blackboard->disable_plugin_calls) {
      report(
          "The option disable_plugin_calls is set to False, cannot use this "
          "uri [" +
              name + "]",
          range);
    }
    return true;
  }
  // Each namespace of a name has two characters at least, as the concept
  // name it holds, the last part, has: a part of one, or a last part left
  // out, is refused where it stands.
  if (name.find("::") == std::string::npos) return true;
  std::size_t part = name[0] == '.' ? 1 : 0;
  for (;;) {
    const std::size_t separator = name.find("::", part);
    const std::size_t size = (separator == std::string::npos ? name.size() : separator) - part;
    if (size == 0 && separator == std::string::npos) {
      // "ab::" with its last part left out: the concept name is missing
      // where it belongs, right after the "::".
      report("A concept name has at least two characters (letters, digits and _), and none "
             "stands after '" + name + "': write the name after the '::', or leave the '::' out",
             SourceRange(std::next(range.begin(), static_cast<std::ptrdiff_t>(part)),
                         range.end()));
      return false;
    }
    if (size == 1) {
      report(one_character_message(separator == std::string::npos ? "concept" : "namespace",
                                   name[part]),
             SourceRange(std::next(range.begin(), static_cast<std::ptrdiff_t>(part)),
                         range.end()));
      return false;
    }
    if (separator == std::string::npos) return true;
    part = separator + 2;
  }
}

bool check_made_concept_name(const SourceRange& range) {
  const std::string name = range_text(range);
  if (!is_valid_pos(name)) return true;
  const auto location = get_location(range);
  compiler_warning("The concept name '" + name +
                       "' is a part of speech: a rule that writes it matches the part of "
                       "speech, never this concept.",
                   location.first, location.second, kPosConceptNameCode);
  return true;
}

bool check_formated_attributes_fn(const SourceRange& range) {
  return check_formated_attributes_template(range);
}

bool check_formated_attributes_template(const SourceRange& range) {
  const std::string text = range_text(range);
  const auto fail = [&range](const std::string& message) {
    return invalid_statement(range, message);
  };
  bool inside = false;
  bool accepted = false;
  bool closed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool last = i + 1 == text.size();
    if (c == '{') {
      if (last) return false;
      if (text[i + 1] == '{') {
        i += 2;
        continue;
      }
      if (inside) {
        return fail(
            "Open '{' inside variable is not allowed and needs to be "
            "escaped as '{{' . ");
      }
      // The variable's name ends at its first separator or at the brace
      // that closes it.
      const std::size_t separator = text.find_first_of(fstring_separators + "}", i + 1);
      const std::string head = text.substr(
          i + 1, separator == std::string::npos ? std::string::npos : separator - i - 1);
      if (fstring_variables.count(head) == 0) {
        std::string known;
        for (const std::string& name : fstring_variables) {
          known += (known.empty() ? "" : ", ") + name;
        }
        return fail("Unknown variable '" + head +
                    "' in a formatted text: a variable begins with one of " + known + ": ");
      }
      if (separator == std::string::npos || text[separator] == '}') {
        return fail("The variable '" + head +
                    "' of a formatted text names what it reads after a dot, as in {" + head +
                    ".stem}: ");
      }
      accepted = true;
      inside = true;
      i += 2;
    } else if (c == '}') {
      if (last) return false;
      if (text[i + 1] == '}') {
        i += 2;
        continue;
      }
      if (!inside) {
        return fail(
            "Invalid fstring, missing '}' bracket of needs to be "
            "escaped as '}}'. ");
      }
      inside = false;
      closed = true;
      ++i;
    } else {
      ++i;
    }
  }
  if (!accepted) {
    return fail(
        "Invalid fstring, no capture section in value, missing '{...}' "
        "section to be resolved. ");
  }
  if (inside || !closed) return fail("Invalid fstring, missing variable ex: f\"{capture}.\"");
  switch (check_fstring_pattern(text)) {
    case -2:
      return fail("Invalid fstring, invalid keywords:");
    case -1:
      return fail("Invalid fstring, has invalid keyword:");
    case 0:
      return fail("Invalid fstring, No variables found: ");
    default:
      return true;
  }
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace zel
