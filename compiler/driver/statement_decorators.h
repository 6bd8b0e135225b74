// The rule-test runner: a builder over the parsed sources that collects the
// test decorators ("test", "expected", "not_expected", "dependency",
// "language", "stem") written in front of each rule, analyses every test
// sentence with a live engine, runs the test domains over the analysis,
// reports each verdict as compiler diagnostics, checks that every concept a
// rule names exists, and ends with the note "TestResult: ...".
//
// A test belongs to the rule right after it in its own source and block;
// tests left after the last rule of a source, or followed by a lexicon, an
// "on" statement, or the start or the end of a namespace or a chain, are
// dropped with a warning at their "@", and so is a verdict ("expected",
// "dependency", "not_expected") that follows no test. A test right below
// another rule of its block (nothing but test lines between them: no blank
// line, no comment) that fails is warned at its "@" with both rules, as it
// may have been written for the one above. A failed test shows its rule as
// the source writes it. An "expected" or
// "dependency" that gives attributes, or no words before its "=", is an
// error where it stands (below a withdrawn test too) and withdraws its
// test; a "stem" value other than "on" or "off" is warned and switches the
// tests off.

#ifndef KAVERO_COMPILER_DRIVER_STATEMENT_DECORATORS_H_
#define KAVERO_COMPILER_DRIVER_STATEMENT_DECORATORS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/client_analyzer.h"
#include "api/client_domain.h"
#include "compiler/driver/domain_builder.h"
#include "compiler/driver/test_expectations.h"

namespace zel {
namespace compiler {

class Blackboard;

// Names in an analysis what a domain at the work file `work` inserted as the
// same domain inserts it at `output`: its "_domain", and the "_rule" of its
// rules whose sources lie in its folder. Does nothing when the two are the
// same or either is empty.
class OutputNames {
 public:
  OutputNames() = default;
  OutputNames(const std::string& work, const std::string& output);

  void apply(omr::common::AnnotationList& list) const;

 private:
  std::string work_domain_;
  std::string output_domain_;
  std::string work_sources_;    // the file URL of the work file's folder
  std::string output_sources_;  // and of the output's
};

class StatementDecorators : public DomainBuilderInterface {
 public:
  // Sets up the test analyzer, the test domains and the available concepts
  // for the compilation (which must outlive the runner); their failures
  // leave the constructor. Without the compile option "language" there is
  // nothing to analyse with: one application error is recorded and the
  // runner runs no test and reports nothing else.
  explicit StatementDecorators(Blackboard& blackboard);
  ~StatementDecorators() override;

  void open(const std::string& path) override;
  void collect(const ast::node::Root& root) override;
  void close(const std::string& path) override;
  // The note "TestResult: <rules> rules, <tests> tests, <failed> failed".
  void finalize() override;

  // Runs the pending tests against the rule, after checking its concepts.
  void test(const ast::node::Rule& rule);
  // Reports each concept the rule names that no test domain provides.
  void check_concpet_dependencies(const ast::node::Rule& rule);

 private:
  std::vector<TestCase> pending_tests_;
  Blackboard& blackboard_;
  std::optional<omr::analyzer::Analyzer> analyzer_;  // none: tests are off
  // The compile language as "@language" decorators name it: the option as
  // given, or, when it gives the path of a configuration or its folder, the
  // name the test analyzer's engine gives the language it found there.
  std::string language_;
  std::vector<omr::domain::Domain> domains_;
  std::set<std::string> available_concepts_;
  std::string current_source_;
  OutputNames output_names_;
  // The text of the source being collected, which its rules' places point
  // into; null outside collect().
  const char* text_first_ = nullptr;
  const char* text_last_ = nullptr;
  std::map<std::string, std::int32_t> counters_;
};

// A new rule-test runner for the compilation of `blackboard`.
std::shared_ptr<DomainBuilderInterface> get_visitor_statement_decorator(Blackboard& blackboard);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_STATEMENT_DECORATORS_H_
