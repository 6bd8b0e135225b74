#include "compiler/driver/statement_decorators.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "api/annotation_printer.h"
#include "base/file_url.h"
#include "base/options.h"
#include "base/path.h"
#include "base/string_util.h"
#include "compiler/backend/result_store.h"
#include "compiler/driver/source_keys.h"
#include "compiler/driver/test_engine.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/rule_printer.h"
#include "compiler/parser/source_range.h"
#include "compiler/parser/substituted_text.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {

namespace {

constexpr std::int64_t kDisabledTestCode = 0x100;
constexpr std::int64_t kTestLineCode = 0x200;
constexpr std::int64_t kMissingConceptCode = 0x800;

const char kAll[] = "all";
const char kTested[] = "tested";
const char kFailed[] = "failed";

// The text without blanks at its two ends.
std::string without_end_blanks(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Where an attribute list "@(" (blanks allowed before the bracket) begins
// in a decorator's value; npos without one.
std::size_t attributes_at(const std::string& text) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    const std::size_t next = text.find_first_not_of(" \t", at + 1);
    if (next != std::string::npos && text[next] == '(') return at;
  }
  return std::string::npos;
}

// A decorator as written: the column of its "@" and its line from the "@"
// on. Column 0 and no text for a decorator that does not lie in the source
// text [first, last) (one made elsewhere than by the parser).
struct WrittenDecorator {
  int column = 0;
  std::string line;

  WrittenDecorator(const ast::node::StatementDecorator& decorator, const char* first,
                   const char* last)
      : first_(first), where_(decorator.position.base()) {
    if (first == nullptr || where_ == nullptr || where_ < first || where_ >= last) return;
    column = column_of(first, where_);
    const char* end = where_;
    while (end < last && *end != '\n' && *end != '\r') ++end;
    line.assign(where_, end);
  }

  // The column of the byte `offset` of the value (after the ":"), its first
  // byte past the blanks for npos. The line was parsed after variable
  // substitution: column_of counts it in the source as written.
  int value_column(std::size_t offset = std::string::npos) const {
    if (column == 0) return 0;
    std::size_t value = line.find(':');
    value = value == std::string::npos ? line.size() : value + 1;
    if (offset == std::string::npos) {
      offset = line.find_first_not_of(" \t", value);
      offset = offset == std::string::npos ? 0 : offset - value;
    }
    return column_of(first_, where_ + std::min(value + offset, line.size()));
  }

  // The value as written, escapes kept.
  std::string value() const {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : line.substr(colon + 1);
  }

 private:
  const char* first_;
  const char* where_;
};

// The start of the line that holds `at`, never before `first`.
const char* line_start(const char* first, const char* at) {
  while (at > first && at[-1] != '\n' && at[-1] != '\r') --at;
  return at;
}

// A line (without its break and its end blanks) that holds nothing but
// comments: one that begins with "//", or with a "/*" comment that runs past
// the line or is followed by nothing but blanks and comments, or the last
// line of a comment of several lines. A statement after a comment on its
// line makes it no comment line.
bool comment_line(const std::string& text) {
  if (text.rfind("//", 0) == 0) return true;
  if (text.rfind("/*", 0) == 0) {
    const std::size_t close = text.find("*/", 2);
    if (close == std::string::npos) return true;
    const std::string rest = trim_source_blanks(text.substr(close + 2));
    return rest.empty() || comment_line(rest);
  }
  return text.size() >= 2 && text.compare(text.size() - 2, 2, "*/") == 0 &&
         text.find("/*") == std::string::npos;
}

// Whether the test whose "@" is at `at` (in the text [first, last)) stands
// right below the statement before it: on its line, or with nothing but
// the lines of other decorators between them. A blank line or a comment
// between them sets the test apart from what is above.
bool right_below(const char* first, const char* last, const char* at) {
  if (first == nullptr || at == nullptr || at < first || at >= last) return false;
  const char* line = line_start(first, at);
  if (!trim_source_blanks(std::string(line, at)).empty()) return true;
  while (line > first) {
    // The line before, whose break is "\n", "\r" or "\r\n".
    const char* end = line - 1;
    if (*end == '\n' && end > first && end[-1] == '\r') --end;
    const char* start = line_start(first, end);
    const std::string text = trim_source_blanks(std::string(start, end));
    if (text.empty() || comment_line(text)) return false;
    if (text.front() != '@') return true;
    line = start;
  }
  return false;
}

// The text with each line break ("\r\n", "\n" or a lone "\r") written "\n":
// a report says the same of a source whatever its line ends.
std::string with_line_feeds(const char* begin, const char* end) {
  std::string text;
  text.reserve(static_cast<std::size_t>(end - begin));
  for (const char* at = begin; at < end; ++at) {
    if (*at != '\r') {
      text += *at;
    } else if (at + 1 == end || at[1] != '\n') {
      text += '\n';
    }
  }
  return text;
}

// The rule as its source writes it, from its keyword to its ';' (a
// variable's reference as written, not its value, and each line break
// "\n"), while the text it was parsed from is the context's; in the spaced
// form of rule_printer.h, after "rule:", when it was not parsed from that
// text.
std::string rule_as_written(const ast::node::Rule& rule, const char* first, const char* last) {
  const char* begin = rule.position.base();
  const char* end = rule.end.base();
  if (first == nullptr || begin == nullptr || end == nullptr || begin < first || end > last ||
      begin >= end) {
    std::ostringstream printed;
    printed << "rule:";
    ast_print(printed, rule);
    return printed.str();
  }
  const SubstitutedText* substituted = get_ctx().substituted;
  if (substituted != nullptr && substituted->holds(begin) && substituted->holds(end)) {
    // The ';' stands outside every value: it is a byte of the source.
    return with_line_feeds(substituted->source_place(begin),
                           substituted->source_place(end - 1) + 1);
  }
  return with_line_feeds(begin, end);
}

}  // namespace

// What the domain just built inserts while it runs at its work name, named
// as it will be once it has taken the output's place: "_domain" by the
// output's name (its last three parts, as the runtime gives it), and a
// "_rule" whose source lies in the domain's folder (which the runtime names
// from that folder) in the output's folder.
OutputNames::OutputNames(const std::string& work, const std::string& output) {
  if (work.empty() || output.empty() || work == output) return;
  work_domain_ = filesystem::chop_filename(work, 3);
  output_domain_ = filesystem::chop_filename(output, 3);
  const SourceKeys work_keys{std::filesystem::path(work)};
  const SourceKeys output_keys{std::filesystem::path(output)};
  if (!work_keys.folder().empty() && !output_keys.folder().empty()) {
    work_sources_ = file_url(work_keys.folder());
    output_sources_ = file_url(output_keys.folder());
  }
}

void OutputNames::apply(omr::common::AnnotationList& list) const {
  if (work_domain_.empty()) return;
  for (omr::common::Annotation* item : list) {
    if (item->kind == omr::common::Annotation::kSentence) {
      apply(static_cast<omr::common::Sentence*>(item)->annotations);
      continue;
    }
    if (item->kind != omr::common::Annotation::kConcept) continue;
    for (auto& [key, value] : static_cast<omr::common::Concept*>(item)->attributes) {
      if (key == "_domain" && value == work_domain_) {
        value = output_domain_;
      } else if (key == "_rule" && !work_sources_.empty() &&
                 value.compare(0, work_sources_.size(), work_sources_) == 0) {
        value = output_sources_ + value.substr(work_sources_.size());
      }
    }
  }
}

namespace {

// The language of the compilation, "" without the option.
std::string compile_language(const Blackboard& blackboard) {
  if (blackboard.options == nullptr || !blackboard.options->has(kTestOptionLanguage.c_str())) {
    return std::string();
  }
  return blackboard.options->get(kTestOptionLanguage.c_str());
}

// Walks the statements of one source: gathers the test decorators into the
// pending tests and hands every rule to the runner.
class StatementDecoratorsVisitor : public ast::Visitor<StatementDecoratorsVisitor, true> {
 public:
  using ast::Visitor<StatementDecoratorsVisitor, true>::operator();

  // `first` and `last` bound the text the decorators were parsed from.
  StatementDecoratorsVisitor(std::vector<TestCase>& pending_tests,
                             std::function<void(const ast::node::Rule&)> run_test,
                             std::string build_language, const char* first, const char* last)
      : pending_tests_(pending_tests),
        run_test_(std::move(run_test)),
        build_language_(std::move(build_language)),
        first_(first),
        last_(last) {}

  void operator()(const ast::node::Rule& rule) {
    run_test_(rule);
    current_test_ = -1;
    test_withdrawn_ = false;
    rule_above_ = &rule;
  }

  // A test belongs to the rule right after it in the same block: one that
  // a lexicon, an "on" statement, a define statement, or the start or the
  // end of a namespace or a chain follows would be taken for the test of a
  // rule it was not written for.
  void operator()(const ast::node::Lexicon&) { withdraw_pending("a lexicon"); }
  void operator()(const ast::node::Variable&) { withdraw_pending("a define statement"); }
  void operator()(const ast::node::Instance&) { withdraw_pending("an 'on' statement"); }
  void operator()(const ast::node::AnnotationDefinition&) {
    withdraw_pending("an 'on' statement");
  }
  void operator()(const ast::node::Namespace& name_space) {
    withdraw_pending("the start of a namespace");
    ast::Visitor<StatementDecoratorsVisitor, true>::operator()(name_space);
    withdraw_pending("the end of its namespace");
  }
  void operator()(const ast::node::PriorityGroup& chain) {
    withdraw_pending("the start of a chain");
    ast::Visitor<StatementDecoratorsVisitor, true>::operator()(chain);
    withdraw_pending("the end of its chain");
  }

  void operator()(const ast::node::StatementDecorator& decorator) {
    const std::string& keyword = decorator.keyword;
    const std::string& value = decorator.value;
    const int line = static_cast<int>(decorator.position.line());
    const WrittenDecorator written(decorator, first_, last_);

    if (keyword == "stem") {
      tests_enabled_ = value == "on";
      if (value != "on" && value != "off") {
        compiler_warning("@stem takes 'on' or 'off', not '" + value +
                             "': the tests and stem checks after it are switched off as by "
                             "'off'",
                         line, written.value_column(), kDisabledTestCode);
      }
      return;
    }
    if (keyword == "language" && pending_tests_.empty()) {
      current_language_ = value;
      return;
    }
    if (!tests_enabled_) {
      if (keyword == "test") {
        compiler_warning("Test disabled: '" + value + "'", line, written.column,
                         kDisabledTestCode);
      }
      return;
    }
    if (keyword == "test") {
      if (!current_language_.empty() && current_language_ != build_language_) {
        current_test_ = -1;
        test_withdrawn_ = true;
        return;
      }
      TestCase test;
      test.text = value;
      test.line = line;
      test.column = written.column;
      // Right below another rule, the test may have been written for that
      // one; set apart from it, its place is not in doubt.
      if (rule_above_ != nullptr && right_below(first_, last_, decorator.position.base())) {
        test.rule_above = rule_above_->capture.assignment.uri();
        test.rule_above_line = static_cast<std::int32_t>(rule_above_->line);
      }
      pending_tests_.push_back(std::move(test));
      current_test_ = static_cast<std::int32_t>(pending_tests_.size()) - 1;
      test_withdrawn_ = false;
      return;
    }
    if (keyword == "expected" || keyword == "dependency") {
      // A test compares concepts and the text they cover, never their
      // attributes, and needs the words: such a form is refused where it
      // stands, and the test is withdrawn (its verdict would count beside
      // the error that refuses it). Below a test already withdrawn the
      // form is refused all the same, so that every such line is said at
      // once.
      TestCase* test = verdict_owner(decorator, written);
      if (test == nullptr && !test_withdrawn_) return;
      if (refused_verdict(decorator, written)) {
        if (test == nullptr) return;
        pending_tests_.erase(pending_tests_.begin() + current_test_);
        current_test_ = -1;
        test_withdrawn_ = true;
        return;
      }
      if (test == nullptr) return;
      (keyword == "expected" ? test->expected : test->dependencies).emplace_back(value);
      return;
    }
    if (keyword == "not_expected") {
      TestCase* test = verdict_owner(decorator, written);
      if (test == nullptr) return;
      if (value.find_first_of(" =") != std::string::npos) {
        compiler_error(
            "Invalid test statement '@not_expected' only accepts a URI, ex: '@not_expected: "
            "Person'",
            line, written.value_column(), std::string(), 0);
        return;
      }
      test->not_expected.emplace_back(value);
      return;
    }
    if (keyword == "language") {
      current_language_ = value;
      TestCase* test = current();
      if (!value.empty() && value != build_language_ && test != nullptr) {
        // The test just written is withdrawn; it is always the last one.
        compiler_warning("Test disabled: '" + test->text + "'", line, written.column,
                         kDisabledTestCode);
        pending_tests_.pop_back();
        current_test_ = -1;
        test_withdrawn_ = true;
      }
    }
  }

 private:
  // Refuses, with an error at its place, an @expected or @dependency that
  // gives attributes or no words before its "=".
  bool refused_verdict(const ast::node::StatementDecorator& decorator,
                       const WrittenDecorator& written) const {
    const std::string& value = decorator.value;
    const int line = static_cast<int>(decorator.position.line());
    const std::string form = "@" + decorator.keyword + ": ";
    const std::size_t attributes = attributes_at(value);
    const std::size_t split = value.rfind('=', attributes);
    const std::string words =
        split == std::string::npos ? std::string() : without_end_blanks(value.substr(0, split));
    if (attributes != std::string::npos) {
      const std::string name = without_end_blanks(value.substr(
          split == std::string::npos ? 0 : split + 1,
          attributes - (split == std::string::npos ? 0 : split + 1)));
      compiler_error("An @" + decorator.keyword +
                         " concept takes no attributes: a rule test checks the concept and the "
                         "text it covers; write '" + form +
                         (words.empty() ? std::string("words") : words) + " = " + name + "'",
                     line, written.value_column(attributes_at(written.value())), std::string(),
                     0);
      return true;
    }
    if (split != std::string::npos && words.empty()) {
      const std::string name = without_end_blanks(value.substr(split + 1));
      compiler_error("An @" + decorator.keyword + " names the words its concept covers before "
                         "its '=': write '" + form + "words = " + name +
                         "' with the words of the test that " + name + " covers",
                     line, written.value_column(), std::string(), 0);
      return true;
    }
    return false;
  }

  // The test a verdict (@expected, @dependency, @not_expected) belongs to:
  // the last @test before it since the last rule. A verdict before any
  // such test would be lost without a word: it is warned at its "@". One
  // after a test that was withdrawn goes with it, unsaid.
  TestCase* verdict_owner(const ast::node::StatementDecorator& decorator,
                          const WrittenDecorator& written) {
    TestCase* test = current();
    if (test == nullptr && !test_withdrawn_) {
      compiler_warning("A verdict follows its test: '@" + decorator.keyword + ": " +
                           decorator.value +
                           "' follows no @test and is not checked; move it below the @test "
                           "it belongs to",
                       static_cast<int>(decorator.position.line()), written.column,
                       kDisabledTestCode);
    }
    return test;
  }

  // Drops the tests waiting for a rule, with a warning at each, when a
  // statement that is no rule comes first; a test after it is not right
  // below a rule.
  void withdraw_pending(const char* statement) {
    rule_above_ = nullptr;
    for (const TestCase& dropped : pending_tests_) {
      compiler_warning("A test stands right before its rule: '" + dropped.text +
                           "' is followed by " + statement +
                           " and is not run; move it right above the rule it tests",
                       dropped.line, dropped.column, kDisabledTestCode);
    }
    pending_tests_.clear();
    current_test_ = -1;
    test_withdrawn_ = false;
  }

  TestCase* current() {
    if (current_test_ < 0 || static_cast<size_t>(current_test_) >= pending_tests_.size()) {
      return nullptr;
    }
    return &pending_tests_[static_cast<size_t>(current_test_)];
  }

  std::vector<TestCase>& pending_tests_;
  std::function<void(const ast::node::Rule&)> run_test_;
  bool tests_enabled_ = true;
  std::int32_t current_test_ = -1;
  // The last @test was withdrawn (another language, a refused verdict):
  // the verdicts after it go with it.
  bool test_withdrawn_ = false;
  // The rule right above the decorators that follow in the block, if any.
  const ast::node::Rule* rule_above_ = nullptr;
  std::string current_language_;
  std::string build_language_;
  const char* first_;
  const char* last_;
};

// The names of the concepts a rule body refers to, each with the place of
// its first reference.
class RuleConceptsVisitor : public ast::Visitor<RuleConceptsVisitor, true> {
 public:
  using ast::Visitor<RuleConceptsVisitor, true>::operator();

  void operator()(const ast::node::RuleConcept& rule_concept) {
    concepts.emplace(rule_concept.name, rule_concept.place);
    ast::Visitor<RuleConceptsVisitor, true>::operator()(rule_concept);
  }

  std::map<std::string, ast::node::Place> concepts;
};

}  // namespace

StatementDecorators::StatementDecorators(Blackboard& blackboard) : blackboard_(blackboard) {
  if (compile_language(blackboard).empty()) {
    // Without a language there is no engine to run the tests with, and
    // every concept would be reported missing.
    application_error(
        "The rule tests need the compile option \"language\"; no rule test was run.");
    return;
  }
  analyzer_.emplace(make_analyzer(blackboard));
  language_ = compile_language(blackboard);
  if (language_.find('/') != std::string::npos || string::ends_with(language_, ".language")) {
    // A path: "@language" lines name the language as the engine names
    // what it found there.
    omr::analyzer::Results named = (*analyzer_)(".", {});
    named.parse_results(false);
    language_ = named.language();
  }
  // The domain just built runs at its work name until it takes the output's
  // place; its tests see it as it will be there.
  output_names_ = OutputNames(blackboard.domain_file, blackboard.output_file);
  domains_ = make_test_domain_collection(blackboard);
  available_concepts_ = make_available_concept(blackboard, domains_);
}

StatementDecorators::~StatementDecorators() = default;

void StatementDecorators::open(const std::string& path) { current_source_ = get_debug_id(path); }

void StatementDecorators::collect(const ast::node::Root& root) {
  if (!analyzer_) return;
  // The source's text, as the context holds it for the places.
  const char* first = get_ctx().start.base();
  const char* last = first == nullptr ? nullptr : first + std::strlen(first);
  text_first_ = first;
  text_last_ = last;
  StatementDecoratorsVisitor visitor(
      pending_tests_, [this](const ast::node::Rule& rule) { test(rule); }, language_, first,
      last);
  visitor(root);
  text_first_ = text_last_ = nullptr;
  // A test belongs to the rule after it in its own source: those written
  // after the last rule are not run.
  for (const TestCase& dropped : pending_tests_) {
    compiler_warning("A test stands before its rule: '" + dropped.text +
                         "' follows the last rule of its source and is not run; move it above "
                         "the rule it tests",
                     dropped.line, dropped.column, kDisabledTestCode);
  }
  pending_tests_.clear();
}

void StatementDecorators::close(const std::string&) {}

void StatementDecorators::finalize() {
  if (!analyzer_) return;
  std::ostringstream note;
  note << "TestResult: " << counters_[kAll] << " rules, " << counters_[kTested] << " tests, "
       << counters_[kFailed] << " failed";
  application_note(note.str());
}

void StatementDecorators::test(const ast::node::Rule& rule) {
  // The end of the rule's file URL in the "_rule" of what it found.
  const std::string location = percent_encoded_path(current_source_) + ":" + std::to_string(rule.line);
  check_concpet_dependencies(rule);
  const std::string& rule_concept = rule.capture.assignment.uri();
  const bool rich = blackboard_.options != nullptr &&
                    blackboard_.options->get_bool(kTestOptionTagOutput.c_str(), false);

  for (TestCase& test : pending_tests_) {
    omr::analyzer::Results results = (*analyzer_)(test.text, {});
    for (omr::domain::Domain& domain : domains_) results = domain(results);
    const std::shared_ptr<omr::common::AnnotationList> document = results.parse_results(false);
    output_names_.apply(*document);
    // A concept covers the text as written, also where a rule rewrote it.
    const CollectConcepts concepts(*document, test.text);

    if (test.expected.empty()) test.expected.emplace_back(test.text, rule_concept);
    set_default_uri(test.expected, rule_concept);
    const bool unwanted = check_for_not_expected_results(rule, test.not_expected, concepts);
    collect_results(rule, location, test.expected, concepts);
    collect_results(rule, std::string(), test.dependencies, concepts);
    const bool failed =
        unwanted || check_for_errors(test.expected) || check_for_errors(test.dependencies);
    ++counters_[kTested];
    LOG_TEST_RESULTS(blackboard_, failed, test);
    if (!failed) continue;

    // The whole verdict stands at the test's "@".
    compiler_error("  @match(failed): " + rule_as_written(rule, text_first_, text_last_),
                   test.line, test.column, std::string(), 0);
    std::ostringstream analysis;
    if (rich) {
      omr::common::AnnotationRichPrinter(analysis, true).print(*document);
    } else {
      omr::common::AnnotationPrinter(analysis, true).print(*document);
    }
    compiler_error("\n  " + analysis.str(), test.line, test.column, std::string(),
                   kTestLineCode);
    ++counters_[kFailed];
    // A test right below another rule may have been written for that one.
    if (!test.rule_above.empty()) {
      compiler_warning("A test stands before its rule: '" + test.text + "' failed for the rule '" +
                           rule_concept + "' below it, at line " + std::to_string(rule.line) +
                           "; if it tests the rule '" + test.rule_above + "' above it, at line " +
                           std::to_string(test.rule_above_line) + ", move it above that rule",
                       test.line, test.column, kDisabledTestCode);
    }
  }
  pending_tests_.clear();
  ++counters_[kAll];
}

void StatementDecorators::check_concpet_dependencies(const ast::node::Rule& rule) {
  RuleConceptsVisitor visitor;
  visitor(rule);
  for (const auto& [name, place] : visitor.concepts) {
    if (available_concepts_.count(name) != 0) continue;
    compiler_error(" Concept '" + name +
                       "' is not found in project or in the dependencies of the project or "
                       "you meant '" +
                       name + "' to be a literal or a stem.",
                   place.line != 0 ? place.line : rule.line, place.column, std::string(),
                   kMissingConceptCode);
  }
}

std::shared_ptr<DomainBuilderInterface> get_visitor_statement_decorator(Blackboard& blackboard) {
  return std::make_shared<StatementDecorators>(blackboard);
}

}  // namespace compiler
}  // namespace zel
