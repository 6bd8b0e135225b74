/*
 * Tests the per-thread parser context: the lexicon input stream, the start of a parse, and how
 * Blackboard bindings nest, end and stay apart between threads. The tests share the context of the
 * thread that runs them, so those that bind a Blackboard or move the text start put the old state
 * back through guards. Guards are declared after the objects they protect against, since locals
 * are destroyed in reverse order.
 */
#include "compiler/parser/grammar_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/options.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"

namespace zel {
namespace compiler {
namespace {

// Puts back the parts of the thread's parser context that a test resets
// (the start of the text, the lexicon input stream) when it ends, so that
// no later test on the thread finds a start pointing into a freed text.
class ContextRestorer {
 public:
  // Copies four fields and not the Blackboard pointer, so a test that calls reset also needs a
  // BlackboardBinding.
  ContextRestorer()
      : start_(get_ctx().start),
        input_stream_type_(get_ctx().input_stream_type),
        normalize_entry_(get_ctx().normalize_entry),
        nesting_depth_(get_ctx().nesting_depth) {}
  ~ContextRestorer() {
    ThreadLocalGrammarContext& context = get_ctx();
    context.start = start_;
    // Written directly because set_input_stream_type would work out normalize_entry anew instead
    // of bringing back the saved value.
    context.input_stream_type = input_stream_type_;
    context.normalize_entry = normalize_entry_;
    context.nesting_depth = nesting_depth_;
  }
  ContextRestorer(const ContextRestorer&) = delete;
  ContextRestorer& operator=(const ContextRestorer&) = delete;

 private:
  SourceIterator start_;
  text_stream_type input_stream_type_;
  bool normalize_entry_;
  int nesting_depth_;
};

TEST(GrammarContext, LexiconInputSetsTheStreamType) {
  struct Case {
    AttributeList attributes;
    bool accepted;
    text_stream_type type;
    bool normalize;
  };
  // The quoted case shows that quotes around a value are accepted and that lemma selects the same
  // stream as stem. With two "input" attributes the first one counts, so literal wins over head.
  // The refused case has to stay last, because the checks after the loop read the error it leaves
  // behind.
  const Case cases[] = {
      {{{"input", "stem"}}, true, stem_stream, false},
      {{{"input", "normalized_stem"}}, true, normalized_stem_stream, true},
      {{{"input", "normalized_literal"}}, true, normalized_literal_stream, true},
      {{{"input", "component"}}, true, component_stream, true},
      {{{"input", "head"}}, true, head_stream, true},
      // Accepted, although the error message does not list it.
      {{{"input", "canonical"}}, true, canonical_stream, false},
      {{{"input", "\"lemma\""}}, true, stem_stream, false},
      {{{"other", "x"}, {"input", "literal"}, {"input", "head"}}, true, literal_stream, false},
      // Names are case-sensitive.
      {{{"input", "Stem"}}, false, no_stream, false},
  };
  Blackboard blackboard;
  BlackboardBinding binding(&blackboard);
  blackboard.set_source_filename("lex.kav");
  // An error is reported where the attribute list starts.
  const std::string text = "input=x";
  // Declared after the text, so the old start is back in the context before the text is freed.
  const ContextRestorer restore;
  get_ctx().reset(SourceIterator(text.data()), &blackboard, nullptr);
  const SourceRange where(SourceIterator(text.data()), SourceIterator(text.data() + text.size()));
  for (const Case& c : cases) {
    // Clears the errors of the round before, so that has_errors speaks for this case alone.
    blackboard.diagnostics->reset();
    // Stem does not normalise, so a normalising case has to switch the flag on, and the refused
    // case has to move the type to no_stream.
    get_ctx().set_input_stream_type(stem_stream);
    EXPECT_EQ(set_global_lexicon_input_stream_type(c.attributes, where), c.accepted);
    EXPECT_EQ(get_current_parser_input_stream_type(), c.type);
    EXPECT_EQ(get_parser_normalize_entry(), c.normalize);
    EXPECT_EQ(results::has_errors(), !c.accepted);
  }
  // Errors are filed under the source name that was set on the Blackboard.
  const auto& errors = results::sink("lex.kav");
  // Stops the test here on a wrong size, as errors[0] is read below.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            "Invalid lexicon input type, [ literal, stem, normalized_literal, normalized_stem, "
            "component, head ]");
  EXPECT_EQ(errors[0].line, 1);
  EXPECT_EQ(errors[0].column, 1);
}

TEST(GrammarContext, ALexiconWithoutInputLeavesTheType) {
  get_ctx().set_input_stream_type(normalized_stem_stream);
  // An empty range will do, and no Blackboard is set up: without an input value the function
  // returns before it looks at the range or reports anything.
  EXPECT_TRUE(set_global_lexicon_input_stream_type({{"name", "x"}}, SourceRange()));
  EXPECT_TRUE(set_global_lexicon_input_stream_type({{"input", ""}}, SourceRange()));
  EXPECT_EQ(get_current_parser_input_stream_type(), normalized_stem_stream);
  EXPECT_TRUE(get_parser_normalize_entry());
  // The start of an entry block goes back to literal.
  EXPECT_TRUE(reset_lexicon_input_fn());
  EXPECT_EQ(get_current_parser_input_stream_type(), literal_stream);
  EXPECT_FALSE(get_parser_normalize_entry());
}

TEST(GrammarContext, ResetStartsAParse) {
  // Kept as a bare pointer to be compared later and not read through.
  const char* const start_before = get_ctx().start.base();
  const Blackboard* const blackboard_before = get_ctx().blackboard;
  {
    const std::string text = "rule:{ <'a'> };";
    Blackboard blackboard;
    // reset overwrites the bound Blackboard without saving it. This guard has noted the earlier
    // one and ends before the local Blackboard does.
    BlackboardBinding binding(nullptr);
    const ContextRestorer restore;
    // Head turns normalize_entry on, so the checks below see reset clear both the type and the
    // flag.
    get_ctx().set_input_stream_type(head_stream);
    ThreadLocalGrammarContext& context =
        get_ctx().reset(SourceIterator(text.data()), &blackboard, nullptr);
    EXPECT_EQ(&context, get_ctx_ptr());
    EXPECT_EQ(context.start.base(), text.data());
    EXPECT_EQ(context.blackboard, &blackboard);
    EXPECT_EQ(get_current_parser_input_stream_type(), no_stream);
    EXPECT_FALSE(get_parser_normalize_entry());
  }
  // Nothing of the test's text or Blackboard is left in the context.
  EXPECT_EQ(get_ctx().start.base(), start_before);
  EXPECT_EQ(get_ctx().blackboard, blackboard_before);
}

TEST(GrammarContext, ANewThreadStartsUnbound) {
  std::string filename;
  // The starting values here and below differ from the expected ones, so the test fails if the
  // thread does not write them.
  text_stream_type type = no_stream;
  const void* start = &type;
  bool strict_raises = false;
  Blackboard blackboard;
  BlackboardBinding binding(&blackboard);  // this thread only
  std::thread([&] {
    filename = get_current_parser_filename();
    type = get_current_parser_input_stream_type();
    start = get_ctx().start.base();
    // Caught inside the thread, because an exception that leaves a thread's function ends the
    // program.
    try {
      get_parser_strict();
    } catch (const std::logic_error&) {
      strict_raises = true;
    }
  }).join();
  EXPECT_EQ(filename, "finename_notset");
  EXPECT_EQ(type, literal_stream);
  EXPECT_EQ(start, nullptr);
  EXPECT_TRUE(strict_raises);
}

TEST(GrammarContext, BindingsNestAndRestore) {
  auto options = std::make_shared<Options>();
  options->add("strict", "true");
  options->add("raw_lexicon_entries", "true");
  Blackboard outer(options);
  // Made without options, so both flags are false and differ from the outer ones.
  Blackboard inner;
  outer.set_source_filename("outer.kav");
  inner.set_source_filename("inner.kav");
  {
    BlackboardBinding bind_outer(&outer);
    EXPECT_EQ(get_current_parser_filename(), "outer.kav");
    EXPECT_TRUE(get_parser_strict());
    EXPECT_TRUE(use_raw_lexicon_entries());
    {
      BlackboardBinding bind_inner(&inner);
      EXPECT_EQ(get_current_parser_filename(), "inner.kav");
      EXPECT_FALSE(get_parser_strict());
      EXPECT_FALSE(use_raw_lexicon_entries());
    }
    EXPECT_EQ(get_current_parser_filename(), "outer.kav");
  }
  // Holds if the thread was unbound before the test, as the outer guard puts back what it found.
  EXPECT_EQ(get_ctx().blackboard, nullptr);
}

TEST(GrammarContext, ABlackboardDestroyedWhileBoundUnbindsTheThread) {
  // The test sets the pointer directly from here on; this guard notes the earlier binding and
  // restores it at the end.
  BlackboardBinding binding(nullptr);
  {
    Blackboard gone;
    gone.set_source_filename("gone.kav");
    // Bound without a guard of its own, so the pointer can be cleared only by the end of the
    // Blackboard itself.
    get_ctx().set_blackboard(&gone);
    EXPECT_EQ(get_current_parser_filename(), "gone.kav");
  }
  EXPECT_EQ(get_ctx().blackboard, nullptr);
  EXPECT_EQ(get_current_parser_filename(), "finename_notset");
  // Recording an error needs a bound Blackboard just as reading a flag does.
  EXPECT_THROW(compiler_error("late", 1, 1, "", 0), std::logic_error);
  EXPECT_THROW(use_raw_lexicon_entries(), std::logic_error);

  // Another Blackboard's end leaves the binding alone.
  Blackboard kept;
  get_ctx().set_blackboard(&kept);
  { Blackboard other; }
  EXPECT_EQ(get_ctx().blackboard, &kept);
}

TEST(GrammarContext, CatalogueAndHandlerAreTheThreadsOwn) {
  // The entry stays in this thread's catalogue after the test, so its name should not match that
  // of a real rule.
  get_parser_diagnostics().add("grammar_context_test_rule", "message");
  EXPECT_EQ(&get_parser_diagnostics(), &gr_ctx.diagnostics);
  EXPECT_EQ(&get_error_handler(), &gr_ctx.error_handler);
  // Starts as true, so the other thread has to look the name up and find nothing for the test to
  // pass.
  bool seen_elsewhere = true;
  std::thread([&] {
    seen_elsewhere = get_parser_diagnostics()["grammar_context_test_rule"] != nullptr;
  }).join();
  EXPECT_FALSE(seen_elsewhere);
}

}  // namespace
}  // namespace compiler
}  // namespace zel
