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
  std::vector<std::pair<uint32_t, uint32_t>> words;
};

// Takes the raw matches of every rule while a domain runs.
class Recorder : public RawMatchWatcher {
 public:
  Recorder(const std::vector<SentenceSpan>& sentences,
           const std::map<uint32_t, std::string>& capture_names)
      : sentences_(sentences), capture_names_(capture_names) {}

  void saw(const RuleInterface& /*rule*/, const matcher::MatcherInterface& matcher) override {
    // matches() is not const in the interface; reading it changes nothing.
    const matcher::MatchResults& results =
        const_cast<matcher::MatcherInterface&>(matcher).matches();
    const int64_t limit = matcher::get_kavero_max_results();
    const bool at_limit = limit >= 0 && results.size() >= static_cast<uint64_t>(limit);
    for (const matcher::MatchResult& result : results) {
      if (result.empty() || std::get<0>(result.front()) == nullptr) continue;
      // The first entry is the rule's own capture's begin.
      const std::string rule = name_of(matcher::label_index(std::get<1>(result.front())));
      const size_t sentence = sentence_of(std::get<0>(result.front())->begin);
      Found& found = found_[{rule, sentence}];
      found.at_limit = found.at_limit || at_limit;
      const optimisation::Match items = optimisation::make_items(result, matcher);
      if (items.empty()) continue;
      const SentenceSpan& span = sentences_[sentence];
      ReferenceMatch match;
      for (const optimisation::Item& item : items) {
        ReferenceCapture capture;
        capture.name = name_of(item.index);
        while (capture.begin < span.words.size() &&
               span.words[capture.begin].first < item.begin->begin) {
          ++capture.begin;
        }
        while (capture.end < span.words.size() &&
               span.words[capture.end].second <= item.end->begin) {
          ++capture.end;
        }
        match.push_back(std::move(capture));
      }
      found.matches.push_back(std::move(match));
    }
  }

  struct Found {
    std::vector<ReferenceMatch> matches;
    bool at_limit = false;
  };
  const Found* found(const std::string& rule, size_t sentence) const {
    const auto at = found_.find({rule, sentence});
    return at == found_.end() ? nullptr : &at->second;
  }

 private:
  std::string name_of(uint32_t index) const {
    const auto at = capture_names_.find(index);
    return at == capture_names_.end() ? "#" + std::to_string(index) : at->second;
  }

  size_t sentence_of(uint32_t offset) const {
    size_t found = 0;
    for (size_t k = 0; k < sentences_.size(); ++k) {
      if (sentences_[k].begin <= offset) found = k;
    }
    return found;
  }

  const std::vector<SentenceSpan>& sentences_;
  const std::map<uint32_t, std::string>& capture_names_;
  std::map<std::pair<std::string, size_t>, Found> found_;
};

class Watching {
 public:
  explicit Watching(RawMatchWatcher* watcher) : before_(watch_raw_matches(watcher)) {}
  ~Watching() { watch_raw_matches(before_); }

 private:
  RawMatchWatcher* before_;
};

std::string line_of(const std::string& text, int32_t line) {
  std::istringstream in(text);
  std::string current;
  for (int32_t k = 1; std::getline(in, current); ++k) {
    if (k == line) return current;
  }
  return std::string();
}

}  // namespace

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
  const json parsed = json::parse(report, nullptr, false);
  if (parsed.is_discarded() || !parsed.value("return", false)) {
    error_ = report.empty() ? std::string("no report") : report;
    return;
  }
  folder_.write("morvik/d.dom_info", R"({"name":"d"})");
  engine_ = std::make_shared<Engine>(convert_string_to_api_options(
      json{{"root_path", folder_.str()}, {"morvik", folder_.str("morvik")}}.dump()));
  domain_ = std::make_unique<Domain>(engine_, "d", convert_string_to_api_options("{}"));

  const compiler::unit_test::ParseDataResult tree = compiler::unit_test::parse_data(source);
  for (const compiler::ast::node::Statement& statement : tree.root.statements) {
    if (statement.which() != 1) continue;
    const auto& rule = boost::get<compiler::ast::node::Rule>(statement);
    rules_[rule.capture.assignment.uri()] = rule;
    rule_texts_[rule.capture.assignment.uri()] = line_of(source, rule.line);
  }
}

ReferenceComparison::~ReferenceComparison() = default;

std::vector<ReferenceComparison::Case> ReferenceComparison::run(const std::string& text) {
  std::vector<Case> cases;
  if (domain_ == nullptr) return cases;
  zel::testing::AnalysedDocument document(morvik_, text);
  std::vector<const Sentence*> sentences;
  std::vector<SentenceSpan> spans;
  for (const Annotation* a = document.sentences().head; a != nullptr; a = a->next) {
    if (a->kind != kSentenceKind) continue;
    const Sentence& sentence = *static_cast<const Sentence*>(a);
    SentenceSpan span;
    span.begin = sentence.begin;
    for (const Annotation* b = sentence.annotations.head; b != nullptr; b = b->next) {
      if (b->kind == kTokenKind) span.words.push_back({b->begin, b->end});
    }
    sentences.push_back(&sentence);
    spans.push_back(std::move(span));
  }
  Recorder recorder(spans, domain_->main_domain->concept_names);
  {
    Watching watching(&recorder);
    domain_->process(document.blackboard());
  }
  for (size_t k = 0; k < sentences.size(); ++k) {
    const ReferenceSentence sentence = read_reference_sentence(*sentences[k], referenced_);
    std::string words;
    for (const ReferenceToken& token : sentence.tokens) {
      words += (words.empty() ? "" : " ") + token.literal;
    }
    for (const auto& [name, rule] : rules_) {
      Case c;
      c.rule = rule_texts_[name];
      c.sentence = words;
      if (const Recorder::Found* found = recorder.found(name, k)) {
        for (const ReferenceMatch& match : found->matches) {
          c.engine.push_back(match_text(match, sentence));
        }
        c.at_limit = found->at_limit;
      }
      std::vector<ReferenceMatch> matches;
      try {
        matches = reference_matches(rule, sentence);
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + " in " + c.rule);
      }
      for (const ReferenceMatch& match : matches) {
        c.reference.push_back(match_text(match, sentence));
      }
      for (std::vector<std::string>* side : {&c.engine, &c.reference}) {
        std::sort(side->begin(), side->end());
        side->erase(std::unique(side->begin(), side->end()), side->end());
      }
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

std::vector<std::string> ReferenceComparison::differences(const std::vector<Case>& cases) {
  std::vector<std::string> out;
  for (const Case& c : cases) {
    if (c.at_limit || c.engine == c.reference) continue;
    std::vector<std::string> engine_only;
    std::vector<std::string> reference_only;
    std::set_difference(c.engine.begin(), c.engine.end(), c.reference.begin(), c.reference.end(),
                        std::back_inserter(engine_only));
    std::set_difference(c.reference.begin(), c.reference.end(), c.engine.begin(), c.engine.end(),
                        std::back_inserter(reference_only));
    std::string text = c.rule + "\n  over: " + c.sentence;
    for (const std::string& key : engine_only) text += "\n  engine only:    " + key;
    for (const std::string& key : reference_only) text += "\n  reference only: " + key;
    out.push_back(text);
  }
  return out;
}

}  // namespace testing
}  // namespace kavero
}  // namespace zel
