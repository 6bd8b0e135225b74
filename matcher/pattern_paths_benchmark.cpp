// The places that run rule-language patterns while a document is read,
// over 10,000 words and 100 rules with plain patterns:
//   BM_Conditions        100 conditions on an attribute value of each word's
//                        concept (the rule's conditions, compiled when it loads);
//   BM_RuleFunctionFilter a kav::filter value of one of 100 patterns per
//                        word's concept, as the rule function takes it;
//   BM_OutputFilter      an output filter of 100 names over each concept name;
//   BM_PosValues         a "pos" value of one of 100 patterns per concept of
//                        two words;
//   BM_OneLargePosClass / BM_OneLargeConditionClass
//                        one class of 1.5 KB as a "pos" value and as a
//                        condition, over the same 5,000 concepts.
// Counters: "tests/s", the pattern tests per second.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/annotation.h"
#include "analysis/concept_conditions.h"
#include "analysis/document_testutil.h"
#include "analysis/filter.h"
#include "analysis/output_filter.h"
#include "analysis/text_stream.h"
#include "matcher/attribute_conditions.h"
#include "matcher/rule_functions.h"

// The compiled patterns of the domain, when the code keeps them there.
#if __has_include("base/pattern_cache.h")
#include "base/pattern_cache.h"
#define KAVERO_DOMAIN_PATTERNS 1
#endif

namespace zel {
namespace kavero {
namespace {

constexpr int kWords = 10000;
constexpr int kRules = 100;

// The words of the text: common word shapes and numbers.
std::string word(int i) {
  static const char* const kWordsOf[] = {"the", "city", "of", "Zurich", "lies", "on",
                                         "a", "lake", "with", "1848", "old", "houses"};
  return std::string(kWordsOf[i % 12]) + (i % 7 == 0 ? "s" : "");
}

// Plain patterns of the kind rules write, one per rule.
std::string plain_pattern(int rule) {
  return "(?:C|c)ity" + std::to_string(rule) + "|[A-Z][a-z]+ch|\\d{4}|ho(use|me)s?|l" +
         std::string(1, static_cast<char>('a' + rule % 26)) + "ke";
}

std::string pos_pattern(int rule) {
  return "Det(Adj)*Nn" + std::to_string(rule) + "|(Adj|Det)Nn|Pr" + std::to_string(rule);
}

void count(benchmark::State& state, double tests) {
  state.counters["tests/s"] =
      benchmark::Counter(tests * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Conditions(benchmark::State& state) {
  std::vector<std::unique_ptr<matcher::AttributeCondition>> conditions;
  for (int r = 0; r < kRules; ++r) {
    conditions.push_back(
        std::make_unique<matcher::AttributeCondition>("@kind=/" + plain_pattern(r) + "/"));
  }
  std::vector<std::unique_ptr<Concept>> concepts;
  for (int i = 0; i < kWords; ++i) {
    concepts.push_back(std::make_unique<Concept>(0, 1, "Word"));
    concepts.back()->add("kind", word(i), kStoreWhenShared);
  }
  for (auto _ : state) {
    int held = 0;
    for (const auto& c : concepts) {
      for (const auto& condition : conditions) held += condition->holds(c.get()) ? 1 : 0;
    }
    benchmark::DoNotOptimize(held);
  }
  count(state, static_cast<double>(kWords) * kRules);
}
BENCHMARK(BM_Conditions)->Unit(benchmark::kMillisecond);

void BM_RuleFunctionFilter(benchmark::State& state) {
#ifdef KAVERO_DOMAIN_PATTERNS
  zel::kav::PatternCache patterns;
#endif
  std::vector<std::string> values;
  for (int r = 0; r < kRules; ++r) values.push_back("/" + plain_pattern(r) + "/");
  std::vector<std::unique_ptr<Concept>> concepts;
  for (int i = 0; i < kWords; ++i) concepts.push_back(std::make_unique<Concept>(0, 1, word(i)));
  for (auto _ : state) {
    int passed = 0;
    for (int i = 0; i < kWords; ++i) {
#ifdef KAVERO_DOMAIN_PATTERNS
      const auto filter = get_filter(values[static_cast<std::size_t>(i % kRules)], &patterns);
#else
      const auto filter = get_filter(values[static_cast<std::size_t>(i % kRules)]);
#endif
      passed += (*filter)(concepts[static_cast<std::size_t>(i)].get()) ? 1 : 0;
    }
    benchmark::DoNotOptimize(passed);
  }
  count(state, kWords);
}
BENCHMARK(BM_RuleFunctionFilter)->Unit(benchmark::kMillisecond);

void BM_OutputFilter(benchmark::State& state) {
  OutputFilter filter;
  for (int r = 0; r < kRules; ++r) filter.add(plain_pattern(r));
  filter.build();
  std::vector<std::string> names;
  for (int i = 0; i < kWords; ++i) names.push_back(word(i));
  for (auto _ : state) {
    int kept = 0;
    for (const std::string& name : names) kept += filter.has(name) ? 1 : 0;
    benchmark::DoNotOptimize(kept);
  }
  count(state, kWords);
}
BENCHMARK(BM_OutputFilter)->Unit(benchmark::kMillisecond);

// A document of 5,000 concepts of two words each, "Det Nn" or "Adj Nn".
struct PosDocument {
  zel::testing::TestDocument document;
  std::vector<Concept*> concepts;

  PosDocument() {
    std::string text;
    for (int i = 0; i < kWords / 2; ++i) {
      text += i % 2 == 0 ? "[C w/Det w/Nn] " : "[C w/Adj w/Nn] ";
    }
    document = zel::testing::build_document(text);
    for (Annotation* a : zel::testing::sentence_at(*document.sentences, 0)->annotations) {
      Concept* c = annotation_cast<Concept>(a);
      if (c != nullptr && c->uri == "C") concepts.push_back(c);
    }
  }
};

// Gives each concept its "pos" value and tests it, as a rule's result is
// tested when its concept is inserted. The value is handed over as the rule
// holds it, by reference: the concept's own copy is the only one made, as
// the condition benchmark below copies only the sequence it tests.
template <typename ValueOf>
void run_pos(benchmark::State& state, ValueOf value_of) {
  PosDocument pos;
#ifdef KAVERO_DOMAIN_PATTERNS
  zel::kav::PatternCache patterns;
#endif
  for (auto _ : state) {
    int passed = 0;
    for (std::size_t i = 0; i < pos.concepts.size(); ++i) {
      Concept* c = pos.concepts[i];
      c->flags.reset(kDeleted);
      c->add("pos", value_of(i), kStoreWhenShared);
#ifdef KAVERO_DOMAIN_PATTERNS
      passed += apply_pos_filter(*pos.document.sentences, c, &patterns) ? 1 : 0;
#else
      passed += apply_pos_filter(*pos.document.sentences, c) ? 1 : 0;
#endif
    }
    benchmark::DoNotOptimize(passed);
  }
  count(state, static_cast<double>(pos.concepts.size()));
}

void BM_PosValues(benchmark::State& state) {
  std::vector<std::string> values;
  for (int r = 0; r < kRules; ++r) values.push_back("/" + pos_pattern(r) + "/");
  run_pos(state, [&](std::size_t i) -> const std::string& { return values[i % kRules]; });
}
BENCHMARK(BM_PosValues)->Unit(benchmark::kMillisecond);

// A class of about 1.5 KB: 300 part-of-speech names of four letters.
std::string large_class() {
  std::string names;
  for (int i = 0; i < 300; ++i) {
    names += (names.empty() ? "" : "|") + std::string("N") +
             static_cast<char>('a' + i % 26) + static_cast<char>('a' + (i / 26) % 26) + "x";
  }
  return "(Det|Adj)(" + names + "|Nn)";
}

void BM_OneLargePosClass(benchmark::State& state) {
  const std::string value = "/" + large_class() + "/";
  run_pos(state, [&](std::size_t) -> const std::string& { return value; });
}
BENCHMARK(BM_OneLargePosClass)->Unit(benchmark::kMillisecond);

void BM_OneLargeConditionClass(benchmark::State& state) {
  PosDocument pos;
  const matcher::AttributeCondition condition("@pos=/" + large_class() + "/");
  for (auto _ : state) {
    int held = 0;
    for (Concept* c : pos.concepts) {
      c->add("pos", get_pos_sequence(c), kStoreWhenShared);
      held += condition.holds(c) ? 1 : 0;
      c->remove_attributes("pos");
    }
    benchmark::DoNotOptimize(held);
  }
  count(state, static_cast<double>(pos.concepts.size()));
}
BENCHMARK(BM_OneLargeConditionClass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavero
}  // namespace zel
