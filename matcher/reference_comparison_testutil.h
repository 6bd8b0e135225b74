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
// rule of the source must make a concept of a name of its own. The matches
// the executor keeps once it has settled those of one start are held, too,
// against the set of captures the rule language keeps for each match
// (kept_captures, reference_matcher_testutil.h).
//
// The names rules refer to are made by lexicons (`referenced` names them;
// the reference reads their concepts from the analysed sentence), or by
// rules of the source that match one word at a time, so that no two of
// their concepts overlap and the overlap rules drop none. The reference
// makes the concepts of those rules itself, as it runs the rules as the
// guide says: group by group (the clusters, the rules outside any
// namespace, the other namespaces by name), each group in passes, at most
// 19: a pass runs, in their order in the source, the rules that have not
// run on the sentence and whose words and concepts are all there when the
// pass begins (reference_needs_met); a rule sees the concepts of the rules
// that ran before it. A rule's case holds the matches it gave where it
// ran; none where it never ran. Chains are not read.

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
#include "matcher/reference_matcher_testutil.h"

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
    // The reference's search needed more steps than its budget (see
    // set_search_budget): the case is not compared.
    bool bound_reached = false;
    // The concepts of the rule's own name in the sentence after the run,
    // each as its span and its attributes ("R5[2,4) kind=x"), sorted: as
    // the engine made them, and with the attributes the rule gives (each
    // key and value once; the rule's captures of its own name must give
    // the rule's attributes, and hold no ".?" of their own).
    std::vector<std::string> engine_concepts;
    std::vector<std::string> expected_concepts;
    // The captures each match keeps (kept_captures), for the matches the
    // engine kept and the reference can tell: as the engine settled them
    // and as the rule language says.
    std::vector<std::string> engine_kept;
    std::vector<std::string> reference_kept;
    // The reference's matches themselves.
    std::vector<ReferenceMatch> reference_matches;
  };

  // Bounds the reference's search of each case to `steps` (see
  // reference_matches); unbounded by default.
  void set_search_budget(size_t steps) { search_budget_ = steps; }

  // Runs the domain over the text and returns a case for every rule and
  // sentence.
  std::vector<Case> run(const std::string& text);

  // The cases of run() whose two sides differ, one text each: the rule, the
  // sentence, and the matches only one side found (with the words).
  static std::vector<std::string> differences(const std::vector<Case>& cases);

 private:
  struct RuleEntry {
    std::string name;  // of the rule's own concept
    compiler::ast::node::Rule rule;
    std::string text;   // the rule's line of the source
    std::string group;  // its namespaces joined by "_"; empty outside one
    // The attributes of the rule's concept, values without their quotes,
    // and match="shortest" where a ".?" asks for it.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Whether other rules refer to its concept.
    bool read_by_others = false;
  };

  void add_rules(const compiler::ast::node::Statements& statements, const std::string& group,
                 const std::string& source);
  // The reference's run of the group rules_[first, end) over the sentence:
  // each rule's matches where it ran into found, the concepts of the rules
  // others read into the sentence.
  void run_group(size_t first, size_t end, ReferenceSentence& sentence,
                 std::vector<Case>& found) const;

  zel::testing::ScratchFolder folder_;
  std::string error_;
  std::set<std::string> referenced_;
  std::filesystem::path morvik_;
  size_t search_budget_ = static_cast<size_t>(-1);
  // The rules in the order they run.
  std::vector<RuleEntry> rules_;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<Domain> domain_;
};

}  // namespace testing
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_REFERENCE_COMPARISON_TESTUTIL_H_
