// The match driver (match_ids) running a domain over one encoded document,
// on one core.
//
// The domain is generated: N simple rules, each two or three token steps
// under one capture, in collections of about 40 rules over the clusters
// "grammar", "entities" and namespaces of no cluster, every seventh
// collection a priority group; the token encoder gives an id to every word
// the rules use. The document is about 10,000 tokens in sentences of 15 to
// 25 words of a vocabulary in which the rules' words are rare: a word is
// one of them with a chance of 3 in 100, and one sentence in ten holds the
// whole phrase of some rule, so rules do match. Every iteration runs on a
// fresh copy of the document, built, loaded and encoded outside the timed
// region.
//
// Every N runs twice: with the rules marked for the transducer matcher
// (rt=1) and for the forward matcher (rt=2).
//
// BM_MatchIdsWithConditions runs 1,000 rules of which a third test
// attribute conditions on a concept (Org3@(_contains="w17"),
// Org5@(_contains=/w3|w9/), Org1@(_match=/w2.*/), in turn) over the same
// kind of document, in which every sentence holds one concept of ten names
// Org0 ... Org9 over two of its words; so about 33 rules with conditions
// are candidates in every sentence, and each reaches its condition.
//
// The series over N = 10, 100, 1,000 and 10,000 rules should cost close to
// the same time per token (rules that cannot match a sentence cost next to
// nothing), and with 1,000 rules the counter "tokens/s" should reach 1
// million, so that running a domain costs no more than analysing the text.

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "analysis/blackboard.h"
#include "analysis/blackboard_testutil.h"
#include "analysis/document_testutil.h"
#include "base/options.h"
#include "base/scratch_folder_testutil.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "domain/domain_loader.h"
#include "engine/engine.h"
#include "matcher/domain_run_testutil.h"
#include "matcher/compiled_domain_testutil.h"
#include "matcher/match_driver.h"
#include "matcher/stream_encoding.h"

namespace zel {
namespace kavero {
namespace {

using testing::count_concepts;
using testing::thread_seconds;

class Random {
 public:
  explicit Random(uint64_t seed = 20261211) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint64_t state_;
};

std::string rare_word(uint32_t n) { return "r" + std::to_string(n) + "x"; }
std::string common_word(uint32_t n) { return "w" + std::to_string(n); }

constexpr uint32_t kCommonWords = 400;
constexpr uint32_t kRulesPerCollection = 40;
constexpr size_t kDocumentTokens = 10000;

struct Workload {
  std::string domain_text;
  std::string document_text;
  size_t tokens = 0;
  // BM_DomainRun's text as paragraph documents of 50 to 200 tokens.
  std::vector<std::string> paragraphs;
};

constexpr uint32_t kConditionConcepts = 10;

std::string org(uint32_t n) { return "Org" + std::to_string(n); }

// The condition of the n-th rule with one: three kinds in turn.
std::string condition(uint32_t n, Random& random) {
  switch (n % 3) {
    case 0: return "@_contains=\"" + common_word(random.below(kCommonWords)) + "\"";
    case 1:
      return "@_contains=/" + common_word(random.below(kCommonWords)) + "|" +
             common_word(random.below(kCommonWords)) + "/";
    default: return "@_match=/" + common_word(random.below(kCommonWords)) + ".*/";
  }
}

// `rt` is the rule type every rule is marked with: 1 the transducer
// matcher, 2 the forward matcher. With `conditions`, every third rule tests
// a condition on a concept, and every sentence holds one such concept.
Workload make_workload(uint32_t rules, int rt, bool conditions = false) {
  Random random;
  Workload work;
  const uint32_t rare_words = 2 * rules + 10;
  const uint32_t collections = rules / kRulesPerCollection + 1;
  std::string concepts = "concept";
  for (uint32_t c = 0; c < collections; ++c) concepts += " K" + std::to_string(c);
  if (conditions) {
    for (uint32_t c = 0; c < kConditionConcepts; ++c) concepts += " " + org(c);
  }
  work.domain_text = concepts + "\n";
  for (uint32_t w = 0; w < rare_words; ++w) {
    work.domain_text += "token " + std::to_string(w + 1) + " literal=" + rare_word(w) + "\n";
  }
  std::vector<std::vector<uint32_t>> phrases;
  for (uint32_t r = 0; r < rules; ++r) {
    const uint32_t c = r * collections / rules;
    std::string ns;
    switch (c % 3) {
      case 0: ns = "grammar,g" + std::to_string(c); break;
      case 1: ns = "entities,e" + std::to_string(c); break;
      default: ns = "topic" + std::to_string(c); break;
    }
    std::vector<uint32_t> words(2 + random.below(2));
    for (uint32_t& w : words) w = random.below(rare_words);
    std::string steps;
    std::string bitset;
    std::string top_level;
    if (conditions && r % 3 == 0) {
      // As the compiler writes it: the concept is the rule's first step.
      const std::string name = org(random.below(kConditionConcepts));
      steps = " CNCPT:" + name + " ATT" + condition(r / 3, random);
      bitset = " CNCPT:" + name;
      top_level = "\n  tlb CNCPT:" + name;
    } else {
      for (uint32_t w : words) steps += " TK:" + std::to_string(w + 1);
      bitset = steps;
    }
    const std::string capture = "K" + std::to_string(c);
    work.domain_text += "rule text=rule:r" + std::to_string(r) + " ns=" + ns;
    if (rt != 1) work.domain_text += " rt=" + std::to_string(rt);
    if (c % 7 == 6) work.domain_text += " group=pg" + std::to_string(c) + "-" + std::to_string(r);
    work.domain_text += "\n  path CAPBEG:" + capture + steps + " CAPEND:" + capture +
                        "\n  bitset path" + bitset + top_level + "\n";
    phrases.push_back(words);
  }
  while (work.tokens < kDocumentTokens) {
    const uint32_t length = 15 + random.below(11);
    const bool with_phrase = random.below(10) == 0;
    const uint32_t phrase_at = random.below(length);
    const uint32_t concept_at = random.below(length - 1);
    std::string sentence;
    for (uint32_t i = 0; i < length; ++i) {
      if (conditions && i == concept_at) {
        sentence += "[" + org(random.below(kConditionConcepts)) + " " +
                    common_word(random.below(kCommonWords)) + " " +
                    common_word(random.below(kCommonWords)) + "] ";
        work.tokens += 2;
        ++i;
        continue;
      }
      if (with_phrase && i == phrase_at) {
        for (uint32_t w : phrases[random.below(rules)]) {
          sentence += rare_word(w) + " ";
          ++work.tokens;
        }
      }
      sentence += (random.below(100) < 3 ? rare_word(random.below(rare_words))
                                         : common_word(random.below(kCommonWords))) +
                  " ";
      ++work.tokens;
    }
    sentence.back() = '\n';
    work.document_text += sentence;
  }
  return work;
}

void run_match_ids(benchmark::State& state, const Workload& work) {
  zel::testing::ScratchFolder folder;
  testing::write_compiled_domain(work.domain_text, folder.path() / "d.dom");
  auto domain = std::make_shared<DomainFacade>("d");
  if (!load_domain(*domain, {folder.str()}, "d")) {
    state.SkipWithError("the domain was not loaded");
    return;
  }
  const std::set<std::string> all;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
    zel::testing::TestDocument document = zel::testing::build_document(work.document_text);
    zel::testing::load_document(*blackboard, document);
    blackboard->set_current_domain(domain);
    encode_stream(*blackboard, domain);
    state.ResumeTiming();
    match_ids(*blackboard, domain, all);
    state.PauseTiming();
    blackboard.reset();
    document = zel::testing::TestDocument();
    state.ResumeTiming();
  }
  state.counters["rules"] = static_cast<double>(state.range(0));
  state.counters["rt"] = static_cast<double>(state.range(1));
  state.counters["tokens"] = static_cast<double>(work.tokens);
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(work.tokens),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
void BM_MatchIds(benchmark::State& state) {
  run_match_ids(state, make_workload(static_cast<uint32_t>(state.range(0)),
                                     static_cast<int>(state.range(1))));
}
BENCHMARK(BM_MatchIds)
    ->ArgNames({"rules", "rt"})
    ->ArgsProduct({{10, 100, 1000, 10000}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

void BM_MatchIdsWithConditions(benchmark::State& state) {
  run_match_ids(state, make_workload(static_cast<uint32_t>(state.range(0)),
                                     static_cast<int>(state.range(1)), true));
}
BENCHMARK(BM_MatchIdsWithConditions)
    ->ArgNames({"rules", "rt"})
    ->ArgsProduct({{1000}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

// BM_DomainRun: a domain as users grow it, over a document of 200,000
// tokens, both generated. The vocabulary holds 5,000 words with Zipf-like
// frequencies (the word of rank r is drawn with a weight 1/(r+1), so the
// commonest word is a tenth of the text); each word has a stem shared with
// the word of the next rank and one of eight part-of-speech tags, and every
// sentence (15 to 25 words) holds one concept Org0 ... Org9 over two
// words. Of N rules, two thirds start with a pair of literal token steps,
// half of those followed by a concept with an attribute condition; the
// other third start with a concept step under an attribute condition
// followed by a literal, or are a stem and a literal, or a literal and a
// part of speech. So a third of all rules test a condition.
//
// The first word of a rule is drawn over the text's frequencies, so common
// words start many rules ("v0" starts about 700 of 10,000). How the rule's
// other word is drawn makes two series:
// - dense=0: over the vocabulary's ranks, each word alike, as the names
//   and terms of a real domain are mostly rare words; one sentence in ten
//   also holds the two words of some token-pair rule. The rules that can
//   still match after a common word are few: this series shows what the
//   number of rules itself costs. The concepts found still grow with N,
//   as common first words and part-of-speech steps meet their pairs by
//   chance too (some 1,000 of them at 10 rules, some 8,100 at 10,000, one
//   per 25 tokens), but far less than in the other series.
// - dense=1: over the text's frequencies too, as in a text whose words
//   follow each other at random, so common pairs match everywhere: at
//   10,000 rules the rules find about four concepts per token, forty times
//   as many as at 10; this series shows what inserting concepts costs.
// The text runs as one document (paragraphs=0) or, as a host analyses
// text, as a document per paragraph of 50 to 200 tokens (paragraphs=1),
// each on its own blackboard: what a run pays per document, and what a
// large document costs in memory traffic, show beside each other.
// Timed: the domain's whole rule pass over each document
// (domain_match_rules: stream encoding, candidate search, concept
// insertion), as the thread's processor time in the passes alone (manual
// time: the "Time" column); "time/token" is the cost of the pass per
// token, and "concepts" counts the documents' concepts after it, their own
// included.
constexpr uint32_t kVocabulary = 5000;
constexpr size_t kDomainRunTokens = 200000;
const char* const kDomainRunTags[] = {"Nn", "V", "Adj", "Det", "Prep", "Adv", "Pron", "Conj"};

class ZipfWords {
 public:
  ZipfWords() {
    double sum = 0;
    for (uint32_t r = 0; r < kVocabulary; ++r) {
      sum += 1.0 / (r + 1);
      cumulative_.push_back(sum);
    }
  }
  uint32_t draw(Random& random) const {
    const double x = cumulative_.back() * (random.next() / 2147483648.0);
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), x);
    return static_cast<uint32_t>(std::min<size_t>(it - cumulative_.begin(), kVocabulary - 1));
  }

 private:
  std::vector<double> cumulative_;
};

std::string vocabulary_word(uint32_t r) { return "v" + std::to_string(r); }
std::string vocabulary_stem(uint32_t r) { return "s" + std::to_string(r / 2); }
std::string vocabulary_tag(uint32_t r) { return kDomainRunTags[r % 8]; }

std::string written_word(uint32_t w) {
  return vocabulary_word(w) + "/" + vocabulary_tag(w) + ":" + vocabulary_stem(w);
}

// One sentence of the domain run's text, a line of 15 to 25 words with one
// concept Org0 ... Org9 over two of them; with `phrases`, one sentence in
// ten also holds one of them (word ranks) before one of its words. Adds
// its tokens to `tokens`.
std::string domain_run_sentence(Random& random, const ZipfWords& zipf,
                                const std::vector<std::vector<uint32_t>>* phrases,
                                size_t& tokens) {
  const uint32_t length = 15 + random.below(11);
  const uint32_t concept_at = random.below(length - 1);
  const bool with_phrase = phrases != nullptr && random.below(10) == 0;
  uint32_t phrase_at = with_phrase ? random.below(length) : length;
  // Not inside the concept.
  if (phrase_at == concept_at + 1) phrase_at = concept_at;
  std::string sentence;
  for (uint32_t i = 0; i < length; ++i) {
    if (i == phrase_at) {
      for (uint32_t w : (*phrases)[random.below(static_cast<uint32_t>(phrases->size()))]) {
        sentence += written_word(w) + " ";
        ++tokens;
      }
    }
    if (i == concept_at) {
      sentence += "[" + org(random.below(kConditionConcepts)) + " " +
                  written_word(zipf.draw(random)) + " " + written_word(zipf.draw(random)) + "] ";
      tokens += 2;
      ++i;
      continue;
    }
    sentence += written_word(zipf.draw(random)) + " ";
    ++tokens;
  }
  sentence.back() = '\n';
  return sentence;
}

Workload make_domain_run_workload(uint32_t rules, bool dense) {
  Random random;
  const ZipfWords zipf;
  Workload work;
  const uint32_t collections = rules / kRulesPerCollection + 1;
  std::string concepts = "concept";
  for (uint32_t c = 0; c < collections; ++c) concepts += " K" + std::to_string(c);
  for (uint32_t c = 0; c < kConditionConcepts; ++c) concepts += " " + org(c);
  work.domain_text = concepts + "\n";
  // One token-encoder id per distinct literal, stem or tag the rules use.
  std::map<std::string, uint32_t> token_ids;
  auto token = [&](const std::string& pattern) {
    auto found = token_ids.find(pattern);
    if (found == token_ids.end()) {
      found = token_ids.emplace(pattern, static_cast<uint32_t>(token_ids.size() + 1)).first;
      work.domain_text += "token " + std::to_string(found->second) + " " + pattern + "\n";
    }
    return "TK:" + std::to_string(found->second);
  };
  auto condition_word = [&] { return vocabulary_word(zipf.draw(random)); };
  // The condition of the n-th rule of a shape: a quoted text, an
  // alternation or a whole-text pattern in turn.
  auto concept_condition = [&](uint32_t n) {
    switch (n % 3) {
      case 0: return "@_contains=\"" + condition_word() + "\"";
      case 1: return "@_contains=/" + condition_word() + "|" + condition_word() + "/";
      default: return "@_match=/" + condition_word() + ".*/";
    }
  };
  // The word pairs of the token-pair rules, which sentences hold (dense=0).
  std::vector<std::vector<uint32_t>> phrases;
  for (uint32_t r = 0; r < rules; ++r) {
    const uint32_t c = r * collections / rules;
    std::string ns;
    switch (c % 3) {
      case 0: ns = "grammar,g" + std::to_string(c); break;
      case 1: ns = "entities,e" + std::to_string(c); break;
      default: ns = "topic" + std::to_string(c); break;
    }
    std::vector<std::string> steps;
    std::vector<std::string> bitset;
    const uint32_t a = zipf.draw(random);
    const uint32_t b = dense ? zipf.draw(random) : random.below(kVocabulary);
    const std::string name = org(random.below(kConditionConcepts));
    switch (r % 6) {
      case 0:
        steps = {token("literal=" + vocabulary_word(a)), token("literal=" + vocabulary_word(b)),
                 "CNCPT:" + name, "ATT" + concept_condition(r / 6)};
        bitset = {steps[0], steps[1], steps[2]};
        break;
      case 1: case 2: case 3:
        steps = {token("literal=" + vocabulary_word(a)), token("literal=" + vocabulary_word(b))};
        bitset = steps;
        phrases.push_back({a, b});
        break;
      case 4:
        steps = {"CNCPT:" + name, "ATT" + concept_condition(r / 6),
                 token("literal=" + vocabulary_word(b))};
        bitset = {steps[0], steps[2]};
        break;
      default:
        if (r % 12 == 5) {
          steps = {token("stem=" + vocabulary_stem(a)), token("literal=" + vocabulary_word(b))};
        } else if (dense) {
          steps = {token("literal=" + vocabulary_word(a)), token("pos=" + vocabulary_tag(b))};
        } else {
          // A common word followed by a common tag would match everywhere:
          // the rare word comes first.
          steps = {token("literal=" + vocabulary_word(b)), token("pos=" + vocabulary_tag(a))};
        }
        bitset = steps;
        break;
    }
    const std::string capture = "K" + std::to_string(c);
    work.domain_text += "rule text=rule:r" + std::to_string(r) + " ns=" + ns;
    if (c % 7 == 6) work.domain_text += " group=pg" + std::to_string(c) + "-" + std::to_string(r);
    work.domain_text += "\n  path CAPBEG:" + capture;
    for (const std::string& step : steps) work.domain_text += " " + step;
    work.domain_text += " CAPEND:" + capture + "\n  bitset path";
    for (const std::string& step : bitset) work.domain_text += " " + step;
    work.domain_text += "\n  tlb " + steps[0] + "\n";
  }
  Random split(20261213);
  std::string paragraph;
  size_t in_paragraph = 0;
  size_t target = 50 + split.below(151);
  while (work.tokens < kDomainRunTokens) {
    const size_t before = work.tokens;
    const std::string sentence =
        domain_run_sentence(random, zipf, dense || phrases.empty() ? nullptr : &phrases, work.tokens);
    work.document_text += sentence;
    paragraph += sentence;
    in_paragraph += work.tokens - before;
    if (in_paragraph >= target) {
      work.paragraphs.push_back(std::move(paragraph));
      paragraph.clear();
      in_paragraph = 0;
      target = 50 + split.below(151);
    }
  }
  if (!paragraph.empty()) work.paragraphs.push_back(std::move(paragraph));
  return work;
}

// The timed runs, in functions of their own, so that a profiler can be
// told to count them alone (callgrind's --toggle-collect): the untimed
// passes before them run the same code.
__attribute__((noinline)) void timed_domain_run(Blackboard& blackboard,
                                                const std::shared_ptr<DomainFacade>& domain) {
  domain_match_rules(blackboard, domain);
}
__attribute__((noinline)) void timed_domain_process(Domain& domain, Blackboard& blackboard) {
  domain.process(blackboard);
}

void BM_DomainRun(benchmark::State& state) {
  const Workload work =
      make_domain_run_workload(static_cast<uint32_t>(state.range(0)), state.range(1) != 0);
  zel::testing::ScratchFolder folder;
  testing::write_compiled_domain(work.domain_text, folder.path() / "d.dom");
  auto domain = std::make_shared<DomainFacade>("d");
  if (!load_domain(*domain, {folder.str()}, "d")) {
    state.SkipWithError("the domain was not loaded");
    return;
  }
  const bool paragraphs = state.range(2) != 0;
  const std::vector<std::string> one_document = {work.document_text};
  const std::vector<std::string>& documents = paragraphs ? work.paragraphs : one_document;
  // The domain's indexes are made on its first run and kept, and the token
  // encoder keeps the inputs it has searched (per thread, a few tens of
  // thousands): an untimed pass over the whole text before the timed ones
  // leaves those once-per-domain and once-per-word costs out of the cost
  // per token, which a long stream of documents does not see. Otherwise
  // the first timed pass alone would search the vocabulary, and a figure
  // taken over one pass (as under callgrind) would count it in full.
  for (const std::string& text : documents) {
    std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
    zel::testing::TestDocument document = zel::testing::build_document(text);
    zel::testing::load_document(*blackboard, document);
    blackboard->set_current_domain(domain);
    domain_match_rules(*blackboard, domain);
  }
  size_t concepts = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Each document is built right before its run, and only the run is
    // timed.
    double iteration = 0;
    concepts = 0;
    for (const std::string& text : documents) {
      std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
      zel::testing::TestDocument document = zel::testing::build_document(text);
      zel::testing::load_document(*blackboard, document);
      blackboard->set_current_domain(domain);
      const double start = thread_seconds();
      timed_domain_run(*blackboard, domain);
      iteration += thread_seconds() - start;
      concepts += count_concepts(*blackboard);
    }
    state.SetIterationTime(iteration);
    seconds += iteration;
  }
  const double tokens = static_cast<double>(work.tokens) * static_cast<double>(state.iterations());
  state.counters["rules"] = static_cast<double>(state.range(0));
  state.counters["dense"] = static_cast<double>(state.range(1));
  state.counters["documents"] = static_cast<double>(documents.size());
  state.counters["tokens"] = static_cast<double>(work.tokens);
  // Concepts in the documents after the pass, their own included.
  state.counters["concepts"] = static_cast<double>(concepts);
  state.counters["tokens/s"] = tokens / seconds;
  // Seconds per token, printed with a prefix ("226n").
  state.counters["time/token"] = seconds / tokens;
}
BENCHMARK(BM_DomainRun)
    ->ArgNames({"rules", "dense", "paragraphs"})
    ->ArgsProduct({{10, 100, 1000, 10000}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// BM_DomainProcess: the whole run of a small domain as a host meets it
// (Domain::process: the lexicon pass, stream encoding, candidate search,
// concept insertion, clean-up and output marking) over 200,000 tokens of
// the kind of text BM_DomainRun reads. The domain: the 10 rules
// BM_DomainRun generates, and one lexicon over the literal stream of 1,000
// phrases of three words drawn over the same frequencies, of which one
// sentence in ten holds one. The text comes either as paragraph-sized
// documents (paragraphs=1: one document per paragraph of 50 to 200 tokens,
// each on its own blackboard) or as one document (paragraphs=0), so that
// what a run pays per document shows beside what it pays per token. Each
// document is built and handed to its blackboard right before its run, as
// a host's analysis leaves it (in the caches); the time is the thread's
// processor time in the runs alone (manual time: the "Time" column), and
// "time/token" is the cost of the domain run per token.
constexpr uint32_t kLexiconPhrases = 1000;

struct ProcessWorkload {
  std::string domain_text;
  std::vector<std::string> documents;
  size_t tokens = 0;
};

ProcessWorkload make_process_workload(bool paragraphs) {
  const ZipfWords zipf;
  ProcessWorkload work;
  work.domain_text = make_domain_run_workload(10, true).domain_text;
  Random random(20261212);
  std::set<std::vector<uint32_t>> distinct;
  while (distinct.size() < kLexiconPhrases) {
    distinct.insert({zipf.draw(random), zipf.draw(random), zipf.draw(random)});
  }
  const std::vector<std::vector<uint32_t>> phrases(distinct.begin(), distinct.end());
  work.domain_text += "lexicon literal\n";
  for (const std::vector<uint32_t>& phrase : phrases) {
    work.domain_text += "  " + vocabulary_word(phrase[0]) + " " + vocabulary_word(phrase[1]) + " " +
                        vocabulary_word(phrase[2]) + ":[Phrase]\n";
  }
  std::string document;
  size_t target = 0;
  size_t in_document = 0;
  while (work.tokens < kDomainRunTokens) {
    if (paragraphs && target == 0) target = 50 + random.below(151);
    const size_t before = work.tokens;
    document += domain_run_sentence(random, zipf, &phrases, work.tokens);
    in_document += work.tokens - before;
    if (paragraphs && in_document >= target) {
      work.documents.push_back(std::move(document));
      document.clear();
      in_document = 0;
      target = 0;
    }
  }
  if (!document.empty()) work.documents.push_back(std::move(document));
  return work;
}

void BM_DomainProcess(benchmark::State& state) {
  const ProcessWorkload work = make_process_workload(state.range(0) != 0);
  zel::testing::ScratchFolder folder;
  folder.folder("morvik");
  testing::write_compiled_domain(work.domain_text, folder.path() / "morvik" / "d.dom");
  auto engine = std::make_shared<Engine>(convert_string_to_api_options(
      nlohmann::json{{"root_path", folder.str()}, {"morvik", folder.str("morvik")}}.dump()));
  std::unique_ptr<Domain> domain;
  try {
    domain = std::make_unique<Domain>(engine, "d", convert_string_to_api_options("{}"));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  // An untimed pass over the whole text first, as in BM_DomainRun.
  for (const std::string& text : work.documents) {
    std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
    zel::testing::TestDocument document = zel::testing::build_document(text);
    zel::testing::load_document(*blackboard, document);
    domain->process(*blackboard);
  }
  size_t concepts = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Each document is built right before its run, as an analysis leaves
    // it to the host, and only the run is timed.
    double iteration = 0;
    concepts = 0;
    for (const std::string& text : work.documents) {
      std::unique_ptr<Blackboard> blackboard = zel::testing::make_blackboard();
      zel::testing::TestDocument document = zel::testing::build_document(text);
      zel::testing::load_document(*blackboard, document);
      const double start = thread_seconds();
      timed_domain_process(*domain, *blackboard);
      iteration += thread_seconds() - start;
      for (const Annotation* s = blackboard->annotations->head; s != nullptr; s = s->next) {
        const Sentence* sentence = annotation_cast<Sentence>(s);
        if (sentence == nullptr) continue;
        for (const Annotation* a = sentence->annotations.head; a != nullptr; a = a->next) {
          concepts += a->kind == kConceptKind;
        }
      }
    }
    state.SetIterationTime(iteration);
    seconds += iteration;
  }
  const double tokens = static_cast<double>(work.tokens) * static_cast<double>(state.iterations());
  state.counters["documents"] = static_cast<double>(work.documents.size());
  state.counters["tokens"] = static_cast<double>(work.tokens);
  // Concepts in the documents after the run, their own included.
  state.counters["concepts"] = static_cast<double>(concepts);
  state.counters["tokens/s"] = tokens / seconds;
  // Seconds per token, printed with a prefix ("450n").
  state.counters["time/token"] = seconds / tokens;
}
BENCHMARK(BM_DomainProcess)
    ->ArgName("paragraphs")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavero
}  // namespace zel
