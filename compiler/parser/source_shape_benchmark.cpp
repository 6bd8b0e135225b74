// Parse time of sources that are large in one direction: many tokens on one
// line, one group of many alternatives, many lines with variable references,
// one lexicon of many entries on one line. Each shape runs at doubling sizes,
// so the time per doubling shows whether parsing stays linear.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/options.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/source_parser.h"
#include "compiler/parser/syntax_tree.h"
#include "compiler/parser/variables.h"

namespace zel {
namespace compiler {
namespace {

std::string tokens_on_one_line(int count) {
  std::string text = "rule:{";
  // Each token adds six bytes, so 10000 of them make a line of over 60000 bytes.
  for (int i = 0; i < count; ++i) text += " <'a'>";
  text += " } = Xx;\n";
  return text;
}

std::string group_of_alternatives(int count) {
  std::string text = "rule:{ (";
  // The first alternative takes no "|" before it: a count of 2 gives "( <'a'> | <'a'> )".
  for (int i = 0; i < count; ++i) text += i == 0 ? " <'a'>" : " | <'a'>";
  text += " ) } = Xx;\n";
  return text;
}

// One reference per line, so the number of references resolved must equal the count asked for.
std::string reference_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "rule:{ <'${ab}'> } = Xx;\n";
  return text;
}

std::string lexicon_on_one_line(int count) {
  std::string text = "lexicon:{";
  // The index makes the entries distinct: "entry0, entry1, ...".
  for (int i = 0; i < count; ++i) text += (i == 0 ? " entry" : ", entry") + std::to_string(i);
  text += " } = City;\n";
  return text;
}

// Times parse_kavero_source alone: the text and the blackboard are made once, before the loop, and
// every iteration reuses them.
void parse_shape(benchmark::State& state, std::string (*generate)(int)) {
  const std::string text = generate(static_cast<int>(state.range(0)));
  Blackboard blackboard(std::make_shared<Options>());
  for (auto _ : state) {
    ParseResult result = parse_kavero_source(blackboard, text, "bench.kav", nullptr);
    // The generators used here write a single rule or lexicon, so one statement is expected at
    // every size. A shape of several statements would be rejected by this check.
    if (!result.ok || result.root.statements.size() != 1) {
      state.SkipWithError("the generated source did not parse");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(result.root);
  }
  // Counts the bytes of all iterations, so linear parsing shows as a roughly constant byte rate
  // while the sizes double.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_TokensOnOneLine(benchmark::State& state) { parse_shape(state, tokens_on_one_line); }
void BM_GroupOfAlternatives(benchmark::State& state) { parse_shape(state, group_of_alternatives); }
void BM_LexiconOnOneLine(benchmark::State& state) { parse_shape(state, lexicon_on_one_line); }

// Times the substitution step without a parse. The single variable "ab" matches the ${ab} on each
// generated line, and the count check catches a run that left references unresolved.
void BM_ResolveReferenceLines(benchmark::State& state) {
  const std::string text = reference_lines(static_cast<int>(state.range(0)));
  ast::node::VariableMap variables;
  ast::node::VariableDefinition definition;
  definition.name = "ab";
  definition.value = "word";
  definition.value_end = definition.value.size();
  variables.emplace("ab", definition);
  Blackboard blackboard(std::make_shared<Options>());
  // resolve_variables is not handed a blackboard, unlike parse_kavero_source, so this binding is
  // made before the loop and lasts through it.
  BlackboardBinding binding(&blackboard);
  for (auto _ : state) {
    ast::node::ResolveLocationResult result = resolve_variables(text, variables);
    if (!result.ok || result.count != state.range(0)) {
      state.SkipWithError("the references were not resolved");
      break;
    }
    benchmark::DoNotOptimize(result.text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The list starts at Arg without an arrow because each use below writes the "->" itself.
#define KAVERO_SHAPE_SIZES \
  Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_TokensOnOneLine)->KAVERO_SHAPE_SIZES;
BENCHMARK(BM_GroupOfAlternatives)->KAVERO_SHAPE_SIZES;
BENCHMARK(BM_ResolveReferenceLines)->KAVERO_SHAPE_SIZES;
BENCHMARK(BM_LexiconOnOneLine)->KAVERO_SHAPE_SIZES;
#undef KAVERO_SHAPE_SIZES

}  // namespace
}  // namespace compiler
}  // namespace zel
