/*
 * Compiles one source of lexicons and rules, runs the resulting domain over a text, and has the
 * reference matcher work through the same sentences, so that both answers can be compared rule by
 * rule. The constructor builds two views of the source: the loaded domain, and the parsed rules
 * sorted into running order. run() analyses the text, lets a Recorder collect the engine's raw and
 * settled matches while the domain processes it, then feeds each sentence to run_group() group by
 * group. The sentence index links the recorder's spans, the analysed sentences and the cases.
 * differences() turns unequal cases into readable reports and relies on the sorted lists that
 * run() leaves.
 */
#include "matcher/reference_comparison_testutil.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <boost/variant/get.hpp>
#include <nlohmann/json.hpp>

#include "analysis/blackboard.h"
#include "base/options.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/parser/source_parser.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "matcher/analysed_document_testutil.h"
#include "matcher/candidate_execution.h"
#include "matcher/reference_matcher_testutil.h"
#include "matcher/result_limits.h"
#include "matcher/rule_labels.h"

namespace zel {
namespace kavero {
namespace testing {

namespace {

using nlohmann::json;

// A sentence's offsets and its words' offsets.
struct SentenceSpan {
  uint32_t begin = 0;
  // Begin and end offset of each token, in document order; reference_match() stops at the first
  // word that fails its test and so depends on that order.
  std::vector<std::pair<uint32_t, uint32_t>> words;
};

// Takes the raw matches of every rule while a domain runs.
class Recorder : public RawMatchWatcher {
 public:
  // Both arguments are kept as references, so the spans and the capture names must outlive the
  // recorder and the spans must be filled before the domain runs.
  Recorder(const std::vector<SentenceSpan>& sentences,
           const std::map<uint32_t, std::string>& capture_names)
      : sentences_(sentences), capture_names_(capture_names) {}

  void saw(const RuleInterface& /*rule*/, const matcher::MatcherInterface& matcher) override {
    // matches() is not const in the interface; reading it changes nothing.
    const matcher::MatchResults& results =
        const_cast<matcher::MatcherInterface&>(matcher).matches();
    // A negative limit means there is none. Otherwise a full list counts as cut off: with a limit
    // of 100, exactly 100 results set the flag and 99 do not.
    const int64_t limit = matcher::get_kavero_max_results();
    const bool at_limit = limit >= 0 && results.size() >= static_cast<uint64_t>(limit);
    for (const matcher::MatchResult& result : results) {
      // Without a begin annotation there is no offset to find the sentence by, and the lines below
      // would read through a null pointer.
      if (result.empty() || std::get<0>(result.front()) == nullptr) continue;
      // The first entry is the rule's own capture's begin.
      const std::string rule = name_of(matcher::label_index(std::get<1>(result.front())));
      const size_t sentence = sentence_of(std::get<0>(result.front())->begin);
      Found& found = found_[{rule, sentence}];
      // Set before the check for empty items, so that a result without items still marks the case.
      // Once true it stays true for this rule and sentence, whatever later calls bring.
      found.at_limit = found.at_limit || at_limit;
      const optimisation::Match items = optimisation::make_items(result, matcher);
      if (items.empty()) continue;
      found.matches.push_back(reference_match(items, sentence));
    }
    // The matches of the call after those of one start are settled, as the
    // executor settles them before it inserts them: one set of captures
    // for each match.
    std::vector<optimisation::Match> kept = optimisation::make_matches(matcher);
    optimisation::prune(kept, &capture_names_);
    for (const optimisation::Match& items : kept) {
      // The rule's own capture stands first and decides under which rule and sentence the match is
      // filed.
      const optimisation::Item& own = items.front();
      const size_t sentence = sentence_of(own.begin->begin);
      found_[{name_of(own.index), sentence}].kept.push_back(reference_match(items, sentence));
    }
  }

  struct Found {
    std::vector<ReferenceMatch> matches;
    // Those left after the matches of one start were settled.
    std::vector<ReferenceMatch> kept;
    bool at_limit = false;
  };
  // Null when nothing was recorded for the rule in that sentence, which run() reads as no engine
  // matches.
  const Found* found(const std::string& rule, size_t sentence) const {
    const auto at = found_.find({rule, sentence});
    return at == found_.end() ? nullptr : &at->second;
  }

 private:
  std::string name_of(uint32_t index) const {
    const auto at = capture_names_.find(index);
    // An index without a name becomes text such as "#7", so the match still shows up in a
    // comparison.
    return at == capture_names_.end() ? "#" + std::to_string(index) : at->second;
  }

  // The items as words of the sentence.
  ReferenceMatch reference_match(const optimisation::Match& items, size_t sentence) const {
    const SentenceSpan& span = sentences_[sentence];
    ReferenceMatch match;
    for (const optimisation::Item& item : items) {
      ReferenceCapture capture;
      capture.name = name_of(item.index);
      // Offsets become word indexes by counting. With words at [0,3), [4,7) and [8,14), an item
      // from 4 up to an end annotation that begins at 8 passes one word here, so begin is 1. The
      // next loop passes the two words that end by 8, so end is 2, and the capture is [1,2).
      while (capture.begin < span.words.size() &&
             span.words[capture.begin].first < item.begin->begin) {
        ++capture.begin;
      }
      while (capture.end < span.words.size() && span.words[capture.end].second <= item.end->begin) {
        ++capture.end;
      }
      match.push_back(std::move(capture));
    }
    return match;
  }

  size_t sentence_of(uint32_t offset) const {
    // Takes the last sentence that begins at or before the offset: with begins 0, 20 and 45,
    // offset 30 gives 1 and offset 45 gives 2. An offset before them all gives 0.
    size_t found = 0;
    for (size_t k = 0; k < sentences_.size(); ++k) {
      if (sentences_[k].begin <= offset) found = k;
    }
    return found;
  }

  const std::vector<SentenceSpan>& sentences_;
  const std::map<uint32_t, std::string>& capture_names_;
  // Keyed by the rule's own capture name and the sentence index, so two rules that make the same
  // name would share one entry.
  std::map<std::pair<std::string, size_t>, Found> found_;
};

class Watching {
 public:
  // Installs the watcher and keeps the one it displaced. The destructor puts that one back even
  // when the domain's run throws, so no pointer to a dead recorder stays behind.
  explicit Watching(RawMatchWatcher* watcher) : before_(watch_raw_matches(watcher)) {}
  ~Watching() { watch_raw_matches(before_); }

 private:
  RawMatchWatcher* before_;
};

// The groups' order: the clusters, then the rules outside any namespace,
// then every other namespace by name.
std::pair<int, std::string> group_rank(const std::string& group) {
  // The position in this list is the rank. The loop bound and the ranks 6 and 7 below depend on
  // its length.
  static const char* const kClusters[] = {"conjecture", "grammar",        "entities",
                                          "instances",  "unknown_things", "anaphora"};
  for (int k = 0; k < 6; ++k) {
    // Takes the cluster itself or a namespace nested in it: "entities" and "entities_inner" both
    // rank 2, and the name then puts the outer one first. "entitiesx" lacks the underscore and
    // ranks 7 with the other namespaces.
    if (group == kClusters[k] || group.rfind(std::string(kClusters[k]) + "_", 0) == 0) {
      return {k, group};
    }
  }
  return {group.empty() ? 6 : 7, group};
}

// The names of the concepts the nodes refer to, at any depth.
void concepts_read(const compiler::ast::node::RuleNodes& nodes, std::set<std::string>& names) {
  for (const compiler::ast::node::RuleNode& n : nodes) {
    switch (n.which()) {
      case 0:
        // Only what stands inside a capture is read; the name the capture makes is not added. "{
        // City } = Ca" adds City alone.
        concepts_read(boost::get<compiler::ast::node::RuleCapture>(n).nodes, names);
        break;
      case 2: {
        const auto& c = boost::get<compiler::ast::node::RuleConcept>(n);
        names.insert(c.name);
        concepts_read(c.nodes, names);
        break;
      }
      case 3:
        concepts_read(boost::get<compiler::ast::node::RuleGroup>(n).nodes, names);
        break;
      default:
        break;
    }
  }
}

// Whether a ".?" stands among the nodes, in their groups or in the
// brackets of their concepts, outside any capture: it makes the concept of
// the capture around it a shortest match.
bool asks_shortest(const compiler::ast::node::RuleNodes& nodes) {
  // Inner captures fall to the default branch on purpose: a ".?" in one of them concerns that
  // capture's concept, not the one around it.
  for (const compiler::ast::node::RuleNode& n : nodes) {
    switch (n.which()) {
      case 2:
        if (asks_shortest(boost::get<compiler::ast::node::RuleConcept>(n).nodes)) return true;
        break;
      case 3:
        if (asks_shortest(boost::get<compiler::ast::node::RuleGroup>(n).nodes)) return true;
        break;
      case 4:
        if (boost::get<compiler::ast::node::RuleOperator>(n).type ==
            compiler::ast::node::RuleOperator::dot_question) {
          return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// Lines count from 1; a number past the end gives an empty text. Rules written on one line get the
// same text.
std::string line_of(const std::string& text, int32_t line) {
  std::istringstream in(text);
  std::string current;
  for (int32_t k = 1; std::getline(in, current); ++k) {
    if (k == line) return current;
  }
  return std::string();
}

}  // namespace

// On failure the constructor returns early with error_ set and domain_ null, and run() then gives
// no cases.
ReferenceComparison::ReferenceComparison(const std::string& source,
                                         std::set<std::string> referenced,
                                         std::filesystem::path morvik)
    : referenced_(std::move(referenced)), morvik_(std::move(morvik)) {
  folder_.write("source/rules.kav", source);
  folder_.folder("morvik");
  std::string report;
  try {
    report = compiler::build_domain(
        json{{"domains", folder_.str("source")}, {"output_file", folder_.str("morvik/d.dom")}}
            .dump());
  } catch (const std::exception& e) {
    error_ = std::string("the compilation raised: ") + e.what();
    return;
  }
  // Parsing without exceptions turns an unreadable report into a discarded value, which is handled
  // as a failed compilation.
  const json parsed = json::parse(report, nullptr, false);
  if (parsed.is_discarded() || !parsed.value("return", false)) {
    // Callers tell failure by a non-empty error(), so an empty report needs a text of its own.
    error_ = report.empty() ? std::string("no report") : report;
    return;
  }
  // The stem of the compiled file, the name in this JSON and the name given to Domain below are
  // all "d" and have to change together.
  folder_.write("morvik/d.dom_info", R"({"name":"d"})");
  engine_ = std::make_shared<Engine>(convert_string_to_api_options(
      json{{"root_path", folder_.str()}, {"morvik", folder_.str("morvik")}}.dump()));
  domain_ = std::make_unique<Domain>(engine_, "d", convert_string_to_api_options("{}"));

  // The compile call hands back only a report, so the source is parsed again for the syntax trees
  // that the reference matches. It has compiled by now, and the parse result is used unchecked.
  const compiler::unit_test::ParseDataResult tree = compiler::unit_test::parse_data(source);
  add_rules(tree.root.statements, std::string(), source);
  // Each group runs its rules in their order in the source (there is one
  // source); the groups run in the loader's order.
  std::stable_sort(rules_.begin(), rules_.end(), [](const RuleEntry& a, const RuleEntry& b) {
    // The rank ends in the group's own name, so only rules of the same group compare equal and
    // each group becomes one unbroken run, even if its namespace is opened twice. run() finds the
    // groups by these runs.
    return group_rank(a.group) < group_rank(b.group);
  });
  std::set<std::string> read;
  // All names are collected before any flag is set, because a rule may read a concept that a later
  // rule makes.
  for (const RuleEntry& entry : rules_) concepts_read(entry.rule.capture.nodes, read);
  for (RuleEntry& entry : rules_) entry.read_by_others = read.count(entry.name) != 0;
}

void ReferenceComparison::add_rules(const compiler::ast::node::Statements& statements,
                                    const std::string& group, const std::string& source) {
  for (const compiler::ast::node::Statement& statement : statements) {
    if (statement.which() == 2) {
      const auto& space = boost::get<compiler::ast::node::Namespace>(statement);
      // Nested names are joined on the way down: "inner" inside "zones" gives its rules the group
      // "zones_inner", the form group_rank() expects.
      add_rules(space.statements, group.empty() ? space.name : group + "_" + space.name, source);
      continue;
    }
    if (statement.which() != 1) continue;
    const auto& rule = boost::get<compiler::ast::node::Rule>(statement);
    RuleEntry entry;
    entry.name = rule.capture.assignment.uri();
    entry.rule = rule;
    entry.text = line_of(source, rule.line);
    entry.group = group;
    for (const auto& [key, value] : rule.capture.assignment.attributes()) {
      // Quoted values only: the rules whose concepts others read give no
      // other kind.
      entry.attributes.push_back(
          {key, value.size() >= 2 && value.front() == '"' ? value.substr(1, value.size() - 2)
                                                           : value});
    }
    // The rule's text does not spell this attribute out, so it is added here to make the expected
    // concepts include it.
    if (asks_shortest(rule.capture.nodes)) entry.attributes.push_back({"match", "shortest"});
    rules_.push_back(std::move(entry));
  }
}

// Defined here because the header only declares Domain, and its unique_ptr needs the full type to
// delete it. The domain goes before the engine, and the scratch folder last, by the order of the
// members.
ReferenceComparison::~ReferenceComparison() = default;

std::vector<ReferenceComparison::Case> ReferenceComparison::run(const std::string& text) {
  std::vector<Case> cases;
  if (domain_ == nullptr) return cases;
  // The sentence pointers collected below point into this document, so it has to live until the
  // cases are done.
  zel::testing::AnalysedDocument document(morvik_, text);
  std::vector<const Sentence*> sentences;
  std::vector<SentenceSpan> spans;
  for (const Annotation* a = document.sentences().head; a != nullptr; a = a->next) {
    if (a->kind != kSentenceKind) continue;
    const Sentence& sentence = *static_cast<const Sentence*>(a);
    SentenceSpan span;
    span.begin = sentence.begin;
    for (const Annotation* b = sentence.annotations.head; b != nullptr; b = b->next) {
      // The list also holds annotations of other kinds; only tokens count as words.
      if (b->kind == kTokenKind) span.words.push_back({b->begin, b->end});
    }
    // Both lists grow together, so index k means the same sentence here, in the spans and in the
    // recorder.
    sentences.push_back(&sentence);
    spans.push_back(std::move(span));
  }
  Recorder recorder(spans, domain_->main_domain->concept_names);
  {
    // The inner block limits the watching to this one run.
    Watching watching(&recorder);
    domain_->process(document.blackboard());
  }
  for (size_t k = 0; k < sentences.size(); ++k) {
    // The concepts of the lexicons, then those of the rules others read,
    // added as the rules run.
    ReferenceSentence sentence = read_reference_sentence(*sentences[k], referenced_);
    std::string words;
    for (const ReferenceToken& token : sentence.tokens) {
      words += (words.empty() ? "" : " ") + token.literal;
    }
    // The concepts the rules made, as the engine left them.
    std::set<std::string> made;
    for (const RuleEntry& entry : rules_) made.insert(entry.name);
    const ReferenceSentence after = read_reference_sentence(*sentences[k], made);
    // What each rule gave where it ran, by rule.
    std::vector<Case> found(rules_.size());
    // Walks the runs of equal groups as half-open ranges: groups grammar, grammar, none, zones
    // give [0,2), [2,3) and [3,4). The same sentence object goes to each call, so later groups see
    // the concepts that earlier ones added.
    for (size_t first = 0; first < rules_.size();) {
      size_t end = first;
      while (end < rules_.size() && rules_[end].group == rules_[first].group) ++end;
      run_group(first, end, sentence, found);
      first = end;
    }
    for (size_t r = 0; r < rules_.size(); ++r) {
      Case& c = found[r];
      c.rule = rules_[r].text;
      c.sentence = words;
      if (const Recorder::Found* engine = recorder.found(rules_[r].name, k)) {
        for (const ReferenceMatch& match : engine->matches) {
          c.engine.push_back(match_text(match, sentence));
        }
        c.at_limit = engine->at_limit;
        // The reference's choice for each match the engine kept, where the
        // reference can tell.
        const std::vector<ReferenceMatch> told = kept_captures(
            c.reference_matches, rules_[r].text.find(".?") != std::string::npos);
        for (const ReferenceMatch& match : engine->kept) {
          for (const ReferenceMatch& choice : told) {
            const ReferenceCapture& own = choice.front();
            // A choice belongs to a kept match when the rule's own capture has the same name and
            // words. Both texts are added together, so a kept match for which the reference has no
            // choice adds to neither list and makes no difference.
            if (own.name != match.front().name || own.begin != match.front().begin ||
                own.end != match.front().end) {
              continue;
            }
            c.engine_kept.push_back(match_text(match, sentence));
            c.reference_kept.push_back(match_text(choice, sentence));
          }
        }
      }
      // A set, so that attributes compare regardless of their order and a repeated key and value
      // count once.
      std::set<std::string> expected;
      for (const auto& [key, value] : rules_[r].attributes) expected.insert(key + "=" + value);
      for (const ReferenceConcept& concept_made : after.concepts) {
        if (concept_made.name != rules_[r].name) continue;
        // Both texts take their span from the concept the engine left, so this pair of lists can
        // differ in attributes only, as in "R5[2,4) kind=x" against "R5[2,4) kind=x
        // match=shortest".
        const std::string span = concept_made.name + "[" + std::to_string(concept_made.first) +
                                 "," + std::to_string(concept_made.end) + ")";
        std::set<std::string> attributes;
        for (const auto& [key, value] : concept_made.attributes) attributes.insert(key + "=" + value);
        std::string engine_text = span;
        for (const std::string& a : attributes) engine_text += " " + a;
        std::string expected_text = span;
        for (const std::string& a : expected) expected_text += " " + a;
        c.engine_concepts.push_back(engine_text);
        c.expected_concepts.push_back(expected_text);
      }
      // Sorted but not made unique: two equal concepts count as two on both sides.
      std::sort(c.engine_concepts.begin(), c.engine_concepts.end());
      std::sort(c.expected_concepts.begin(), c.expected_concepts.end());
      for (std::vector<std::string>* side :
           {&c.engine, &c.reference, &c.engine_kept, &c.reference_kept}) {
        // unique() drops only equal neighbours, so the sort comes first. The set_difference calls
        // in differences() need the sorted order too.
        std::sort(side->begin(), side->end());
        side->erase(std::unique(side->begin(), side->end()), side->end());
      }
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

void ReferenceComparison::run_group(size_t first, size_t end, ReferenceSentence& sentence,
                                    std::vector<Case>& found) const {
  // Indexed from the start of the group, while rules_ and found use the index over all rules.
  std::vector<bool> ran(end - first, false);
  // In passes, as the match driver runs a group: each pass runs, in their
  // order, the rules that have not run and whose words and concepts are
  // all there when it begins; a rule sees what the rules before it made.
  for (int pass = 1; pass <= 19; ++pass) {
    std::vector<size_t> candidates;
    for (size_t r = first; r < end; ++r) {
      // The candidates are fixed before any of them runs. If A makes the only concept that B
      // needs, B waits for the second pass even where A stands before it; in that pass it sees all
      // that A made.
      if (!ran[r - first] && reference_needs_met(rules_[r].rule, sentence)) candidates.push_back(r);
    }
    // Nothing can change any more: with no rule to run, no concept is added, and a further pass
    // would find the same.
    if (candidates.empty()) return;
    for (size_t r : candidates) {
      // Set even if the rule then matches nothing. A rule runs once on a sentence and is not tried
      // again when later rules add concepts.
      ran[r - first] = true;
      Case& c = found[r];
      std::vector<ReferenceMatch> matches;
      try {
        matches = reference_matches(rules_[r].rule, sentence, search_budget_, &c.bound_reached);
      } catch (const std::exception& e) {
        // The exception is raised again with the rule's text, since the matcher's message alone
        // may not tell which of many rules it was.
        throw std::runtime_error(std::string(e.what()) + " in " + rules_[r].text);
      }
      for (const ReferenceMatch& match : matches) {
        c.reference.push_back(match_text(match, sentence));
      }
      // Kept as structures beside the texts, because run() needs them for kept_captures().
      c.reference_matches = matches;
      if (!rules_[r].read_by_others) continue;
      // The rule's concepts, for the rules after it: the rules others read
      // match one word at a time, so no two of their concepts overlap.
      for (const ReferenceMatch& match : matches) {
        const ReferenceCapture& own = match.front();
        // Several matches can cover the same words with different inner captures; they make one
        // concept, not one each.
        const bool known = std::any_of(
            sentence.concepts.begin(), sentence.concepts.end(), [&](const ReferenceConcept& c) {
              return c.name == own.name && c.first == own.begin && c.end == own.end;
            });
        if (known) continue;
        ReferenceConcept made;
        made.name = own.name;
        made.first = own.begin;
        made.end = own.end;
        // Copied so that attribute tests in later rules can be met by this concept.
        made.attributes = rules_[r].attributes;
        sentence.concepts.push_back(std::move(made));
      }
    }
  }
}

std::vector<std::string> ReferenceComparison::differences(const std::vector<Case>& cases) {
  std::vector<std::string> out;
  for (const Case& c : cases) {
    // One side may be incomplete here, so a difference would prove nothing.
    if (c.at_limit || c.bound_reached) continue;
    if (c.engine == c.reference && c.engine_concepts == c.expected_concepts &&
        c.engine_kept == c.reference_kept) {
      continue;
    }
    std::vector<std::string> engine_only;
    std::vector<std::string> reference_only;
    // With engine matches a and b and reference matches b and c, this leaves a, and the call below
    // leaves c.
    std::set_difference(c.engine.begin(), c.engine.end(), c.reference.begin(), c.reference.end(),
                        std::back_inserter(engine_only));
    std::set_difference(c.reference.begin(), c.reference.end(), c.engine.begin(), c.engine.end(),
                        std::back_inserter(reference_only));
    std::string text = c.rule + "\n  over: " + c.sentence;
    for (const std::string& key : engine_only) text += "\n  engine only:    " + key;
    for (const std::string& key : reference_only) text += "\n  reference only: " + key;
    // The kept captures are printed in full from both sides, not just where they differ, so that
    // the two choices for one match can be read against each other.
    if (c.engine_kept != c.reference_kept) {
      for (const std::string& kept : c.engine_kept) text += "\n  engine kept:    " + kept;
      for (const std::string& kept : c.reference_kept) text += "\n  reference kept: " + kept;
    }
    if (c.engine_concepts != c.expected_concepts) {
      for (const std::string& made : c.engine_concepts) text += "\n  engine made:    " + made;
      for (const std::string& made : c.expected_concepts) text += "\n  rule gives:     " + made;
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace testing
}  // namespace kavero
}  // namespace zel
