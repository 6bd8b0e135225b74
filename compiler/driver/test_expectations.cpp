/*
 * Parses the expectations of a rule test, flattens an analysed document into pairs of concept and
 * covered text, matches the two and reports the verdict. Names left empty by parsing are filled in
 * by set_default_uri, which has to happen before matching. The matching functions return little:
 * they write found flags, warnings and messages into the expectation elements, and
 * check_for_errors and LOG_TEST_RESULTS read them from there. Text is compared by keys without
 * white space, so spacing never decides a match.
 */
#include "compiler/driver/test_expectations.h"

#include "base/normalize.h"
#include "base/string_util.h"
#include "compiler/parser/diagnostics.h"

namespace zel {
namespace compiler {

namespace {

constexpr std::int64_t kTestLineCode = 0x200;
constexpr std::int64_t kPassedTestCode = 0x400;

const char kSentenceConcept[] = "Sentence";
const char kFilterConcept[] = "kav::filter";
const char kRuleAttribute[] = "_rule";

bool is_trimmed_byte(char c) {
  // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative where char is signed,
  // and would be trimmed as if they were control bytes.
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte == ' ' || byte <= 0x0D;
}

void trim(std::string& text) {
  size_t end = text.size();
  while (end > 0 && is_trimmed_byte(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && is_trimmed_byte(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

// White space as the "C" locale's isspace has it.
bool is_space(char c) {
  // Spelled out so that the result does not depend on the current locale and any char value may be
  // passed.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string without_white_space(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_space(c)) out += c;
  }
  return out;
}

// The literals of the tokens from `item` on, one blank between them, up to
// the first token that reaches the concept's end.
std::string covered_text(const omr::common::Annotation* item, std::uint32_t end) {
  std::string text;
  bool first = true;
  // Items that are not tokens, such as nested concepts, are skipped. The end is tested after
  // appending, so a token reaching past it is still taken whole.
  for (; item != nullptr; item = item->next) {
    if (item->kind != omr::common::Annotation::kToken) continue;
    const auto* token = static_cast<const omr::common::Token*>(item);
    if (!first) text += ' ';
    first = false;
    text += token->literal;
    if (token->end >= end) break;
  }
  return text;
}

// Gives for example "  @expected(ok): { New York } = City;".
std::string verdict_line(const char* keyword, const ExpectedResult& result) {
  return std::string("  @") + keyword + status_msg(result.found) + ": { " + result.text +
         " } = " + result.uri + ";";
}

}  // namespace

ExpectedResult::ExpectedResult(const std::string& value) {
  // The "=" before the concept: the last one before any attribute list,
  // whose values may hold "=" of their own.
  const size_t attributes = value.find("@(");
  // In "New York = City@(a=b)" the search starts at the "@(" and finds the first "=", leaving the
  // name as "City@(a=b)". Without "@(" the position is npos and the whole value is searched.
  const size_t split = value.rfind('=', attributes);
  if (split == std::string::npos) {
    text = value;
  } else {
    text = value.substr(0, split);
    uri = value.substr(split + 1);
    trim(uri);
    // The form the report writes a verdict in, "{ words } = Name;", reads
    // as the words and the name.
    if (!uri.empty() && uri.back() == ';') {
      uri.pop_back();
      trim(uri);
    }
  }
  trim(text);
  // The size test keeps front() and back() off an empty string. "{ New York }" loses its braces
  // here and its inner blanks in the call below, which trims text in place and gives the key
  // "NewYork".
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
  }
  id = make_string_identifier(text);
}

// The id is computed from the member text, which works because text is declared before id; members
// are initialized in declaration order.
ExpectedResult::ExpectedResult(const std::string& sentence, const std::string& concept_name)
    : text(zel::string::cleanup_input_data(sentence)),
      id(without_white_space(text)),
      uri(concept_name) {}

CollectConcepts::CollectConcepts(const omr::common::AnnotationList& document) {
  collect(document);
}

CollectConcepts::CollectConcepts(const omr::common::AnnotationList& document,
                                 const std::string& text)
    : text_(&text) {
  collect(document);
  // The pointer borrows the caller's string only while collecting; it is cleared because this
  // object may outlive that string.
  text_ = nullptr;
}

void CollectConcepts::collect(const omr::common::AnnotationList& list) {
  for (const omr::common::Annotation* item : list) {
    if (item->kind == omr::common::Annotation::kSentence) {
      collect(static_cast<const omr::common::Sentence*>(item)->annotations);
      continue;
    }
    if (item->kind != omr::common::Annotation::kConcept) continue;
    const auto* found = static_cast<const omr::common::Concept*>(item);
    if (found->uri == kSentenceConcept) continue;
    TokenData data;
    // begin <= end keeps the unsigned difference from wrapping. In "Anna flew to New York." a
    // concept from 13 to 21 takes 8 bytes, "New York".
    if (text_ != nullptr && found->begin <= found->end && found->end <= text_->size()) {
      data.text = text_->substr(found->begin, found->end - found->begin);
    } else {
      data.text = covered_text(item, found->end);
    }
    trim(data.text);
    data.id = without_white_space(data.text);
    concepts.emplace_back(FoundConcept{found->uri, found->begin, found->end, found->attributes},
                          std::move(data));
  }
}

std::string make_string_identifier(std::string& text) {
  trim(text);
  std::string key = without_white_space(text);
  static const std::string kRightQuote = "\xE2\x80\x99";
  // Three bytes become one, so the search resumes at at + 1, right behind the new apostrophe. Only
  // the key changes; text keeps its curly quote.
  for (size_t at = key.find(kRightQuote); at != std::string::npos;
       at = key.find(kRightQuote, at + 1)) {
    key.replace(at, kRightQuote.size(), "'");
  }
  return key;
}

void set_default_uri(std::vector<ExpectedResult>& list, const std::string& uri) {
  for (ExpectedResult& result : list) {
    if (result.uri.empty()) result.uri = uri;
  }
}

bool check_for_not_expected_results(const ast::node::Rule&, std::vector<NotExpectedResult>& list,
                                    const CollectConcepts& concepts) {
  for (NotExpectedResult& result : list) {
    for (const auto& found : concepts.concepts) {
      // Only the name counts, not the covered text: one such concept anywhere in the sentence is a
      // violation.
      if (found.first.uri != result.uri) continue;
      result.messages.push_back("  @not_expected" + status_msg(false) + "found : " +
                                found.first.uri + ";");
      return true;
    }
  }
  return false;
}

void collect_results(const ast::node::Rule&, const std::string& location,
                     std::vector<ExpectedResult>& list, const CollectConcepts& concepts) {
  for (ExpectedResult& result : list) {
    for (const auto& [found, data] : concepts.concepts) {
      // An expected "kav::filter" accepts every found name that begins with it; all other names
      // must be equal.
      const bool same_name =
          found.uri == result.uri ||
          (result.uri == kFilterConcept && zel::string::starts_with(found.uri, kFilterConcept));
      if (!same_name) continue;
      // The same name over other text is only a warning, and the search goes on because a later
      // concept may still match.
      if (data.id != result.id) {
        result.warnings.push_back("  @match(warning): rule matches also '" + data.text +
                                  "' as '" + result.uri + "'.");
        continue;
      }
      if (location.empty()) {
        result.found = true;
        break;
      }
      // The concept must come from the rule under test; other rules that
      // produced it too are named.
      bool has_rule = false;
      std::string rules;
      for (const auto& attribute : found.attributes) {
        if (attribute.first != kRuleAttribute) continue;
        has_rule = true;
        const std::string& value = attribute.second;
        rules += value + ",";
        // With location "road:4", a value "road:4" marks the result found while "road:7" adds an
        // overlap warning. The loop does not stop at a match, so the remaining rules are named
        // too.
        if (zel::string::ends_with(value, location)) {
          result.found = true;
        } else {
          result.warnings.push_back("    Found overlapping rule : " + value);
        }
      }
      if (!has_rule) {
        result.found = true;
        break;
      }
      if (result.found) break;
      // Reached when the concept names rules but none at the location, for example "[road:7,]".
      // The next concept is then tried.
      result.warnings.push_back("    Rule matches but from rule : [" + rules + "]");
    }
  }
}

// An empty list counts as free of errors.
bool check_for_errors(const std::vector<ExpectedResult>& list) {
  for (const ExpectedResult& result : list) {
    if (!result.found) return true;
  }
  return false;
}

const std::string& status_msg(bool ok) {
  static const std::string kOk = "(ok)";
  static const std::string kFailed = "(failed)";
  return ok ? kOk : kFailed;
}

void add_test_diagnostics(const TestCase& test, const ExpectedResult& result) {
  for (const std::string& warning : result.warnings) {
    compiler_warning(warning, test.line, test.column, kTestLineCode);
  }
}

void LOG_TEST_RESULTS(Blackboard&, bool failed, const TestCase& test) {
  // The severity follows the whole test, so an expectation marked "(ok)" is still reported as an
  // error when the test failed.
  const auto line = [&](const std::string& text) {
    if (failed) {
      compiler_error(text, test.line, test.column, std::string(), kTestLineCode);
    } else {
      compiler_note(text, test.line, test.column, kPassedTestCode);
    }
  };
  line("@test" + status_msg(!failed) + ": " + test.text);
  for (const ExpectedResult& dependency : test.dependencies) {
    line(verdict_line("dependency", dependency));
    add_test_diagnostics(test, dependency);
  }
  for (const ExpectedResult& expected : test.expected) {
    line(verdict_line("expected", expected));
    add_test_diagnostics(test, expected);
  }
  for (const NotExpectedResult& not_expected : test.not_expected) {
    // In a failed test only elements holding a message produce a line; in a passed one each
    // element is listed.
    if (failed) {
      for (const std::string& message : not_expected.messages) line(message);
    } else {
      line("  @not_expected" + status_msg(true) + ": " + not_expected.uri +
           "; has been filterd.");
    }
  }
}

}  // namespace compiler
}  // namespace zel
