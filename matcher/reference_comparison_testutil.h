// Test helper: the engine's matches of every rule of a domain held against
// the reference matcher's (reference_matcher_testutil.h).
//
// A source of lexicons and rules is compiled as the compile call compiles a
// domain folder and loaded as a host loads it; texts are analysed with the
// test language and the domain runs over them as it runs for a host. While
// it runs, every rule's matches are taken from the executor as the matcher
// gave them (RawMatchWatcher, candidate_execution.h): made into items but
// before the matches of a rule that overlap are settled. The reference
// matcher then reads each sentence (its tokens, and its concepts of the
// names the rules refer to) and matches the rules' syntax trees over it.
//
// The engine's side of a match is its items, each as the capture's name and
// the words from the item's begin (the first word at or after it) to its end
// (the words before it). A rule is known by its own capture's name: every
// rule of the source must make a concept of a name of its own, and the
// names rules refer to must be made by lexicons only, so that what a rule
// inserts changes no other rule's matches.

#ifndef KAVERO_MATCHER_REFERENCE_COMPARISON_TESTUTIL_H_
#define KAVERO_MATCHER_REFERENCE_COMPARISON_TESTUTIL_H_

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/scratch_folder_testutil.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace kavero {

class Domain;
class Engine;

namespace testing {

class ReferenceComparison {
 public:
  // Compiles and loads the source; `referenced` names the concepts that the
  // rules refer to, `morvik` is the test language's folder
  // (test_language_folder()). A source that does not compile leaves
  // error() set.
  ReferenceComparison(const std::string& source, std::set<std::string> referenced,
                      std::filesystem::path morvik);
  ~ReferenceComparison();
  ReferenceComparison(const ReferenceComparison&) = delete;
  ReferenceComparison& operator=(const ReferenceComparison&) = delete;

  // The compile report when the source did not compile; empty otherwise.
  const std::string& error() const { return error_; }

  // The matches of one rule over one sentence, both ways, as match_text()
  // texts, sorted and each once.
  struct Case {
    std::string rule;
    std::string sentence;  // its words, joined by blanks
    std::vector<std::string> engine;
    std::vector<std::string> reference;
    // The matcher kept as many results as the result limit allows: more
    // may have been cut off, and the case is not compared.
    bool at_limit = false;
  };

  // Runs the domain over the text and returns a case for every rule and
  // sentence.
  std::vector<Case> run(const std::string& text);

  // The cases of run() whose two sides differ, one text each: the rule, the
  // sentence, and the matches only one side found (with the words).
  static std::vector<std::string> differences(const std::vector<Case>& cases);

 private:
  zel::testing::ScratchFolder folder_;
  std::string error_;
  std::set<std::string> referenced_;
  std::filesystem::path morvik_;
  // Rule name -> the rule's syntax tree and its source line.
  std::map<std::string, compiler::ast::node::Rule> rules_;
  std::map<std::string, std::string> rule_texts_;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<Domain> domain_;
};

}  // namespace testing
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_REFERENCE_COMPARISON_TESTUTIL_H_
