#include "compiler/parser/pattern_growth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/options.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/source_parser.h"

namespace zel {
namespace compiler {
namespace {

TEST(PatternGrowth, TextPatternsCountWhatTheBuilderWritesOut) {
  struct Case {
    const char* text;
    std::uint64_t expanded;
    std::uint64_t once;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      // A character of several bytes, a class and an escape are one each.
      {"\xC3\xA9t\xC3\xA9", 3, 3},
      {"[:#a-z#:]x", 2, 2},
      {"\\(\\\xC3\xA9.", 3, 3},
      // Alternatives add up; "*", "+" and "?" leave a group as it is.
      {"(a|bc)d", 4, 4},
      {"(ab)*(c)+(d)?", 4, 4},
      {"(ab){3}", 6, 2},
      {"(ab|c){2,5}", 15, 3},
      {"(a){ 7 }", 7, 1},
      {"(a){2,}", 2, 1},
      {"(a){x}", 1, 1},
      // Nested repetitions multiply.
      {"((a){1000}){1000}", 1000000, 1},
      {"x((a){10}b){10}", 111, 3},
      // A "{" that follows no ")" is a character; an unclosed group ends
      // with the text; a ")" that closes nothing repeats the outer level.
      {"a{3}", 4, 4},
      {"(ab", 2, 2},
      {"ab){3}", 6, 2},
      // A class or a repetition without its closing bracket ends the text.
      {"a[bc", 2, 2},
      {"(a){5", 5, 1},
  };
  for (const Case& c : cases) {
    const PatternSize size = text_pattern_size(c.text);
    EXPECT_EQ(size.expanded, c.expanded) << c.text;
    EXPECT_EQ(size.once, c.once) << c.text;
  }
}

// Sizes stop at a ceiling far above every bound instead of wrapping
// around to a small number that would pass.
TEST(PatternGrowth, SizesDoNotWrapAround) {
  std::string text = "a";
  for (int level = 0; level < 12; ++level) text = "(" + text + "){1000}";
  const PatternSize size = text_pattern_size(text);
  EXPECT_GT(size.expanded, kMaxRepetitionGrowth);
  EXPECT_EQ(size.once, 1u);
  EXPECT_EQ(text_pattern_size("(" + text + "|" + text + ")").expanded, size.expanded);
}

// What a text matches, and whether it repeats a part whose non-empty
// matches vary in length, which makes it costly to determinize.
TEST(PatternGrowth, TextPatternsKnowTheLengthsTheyMatch) {
  struct Case {
    const char* text;
    std::uint64_t shortest;
    std::uint64_t shortest_nonempty;
    std::uint64_t longest;
    bool repeats_varying;
  };
  const Case cases[] = {
      {"", 0, kUnbounded, 0, false},
      {"abc", 3, 3, 3, false},
      {"(a|bc)d", 2, 2, 3, false},
      {"(a)?", 0, 1, 1, false},
      {"(a)*", 0, 1, kUnbounded, false},
      {"(ab)+", 2, 2, kUnbounded, false},
      // Built without the empty match, a part that may match nothing but
      // is otherwise of one length repeats as a plain chain.
      {"((a)?){1000}", 0, 1, 1000, false},
      {"((ab)?c){3}", 3, 3, 9, true},
      {"(ab|cd){100}", 200, 200, 200, false},
      {"(((a)?){5}){3}", 0, 1, 15, true},
      {"(a|bc){2,9}", 2, 2, 18, true},
      {"((a)*b){2}", 2, 2, kUnbounded, true},
      {"((a|bc)?)", 0, 1, 2, false},
      {"((a){0}){3}", 0, kUnbounded, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PatternSize size = text_pattern_size(c.text);
    EXPECT_EQ(size.shortest, c.shortest);
    EXPECT_EQ(size.shortest_nonempty, c.shortest_nonempty);
    EXPECT_EQ(size.longest, c.longest);
    EXPECT_EQ(size.repeats_varying, c.repeats_varying);
  }
}

TEST(PatternGrowth, RepetitionCopies) {
  struct Case {
    const char* closure;
    std::uint64_t copies;
  };
  const Case cases[] = {{"*", 1}, {"+", 1}, {"?", 1},   {"5", 5},   {"2,7", 7},
                        {"3,", 3}, {"0", 0}, {"0,0", 0}, {"x", 1},   {"", 1},
                        {",4", 4}, {"a,b", 1}};
  for (const Case& c : cases) EXPECT_EQ(repetition_copies(c.closure), c.copies) << c.closure;
}

// The errors of one source parsed for the compilation of the Blackboard,
// formatted as "file(line,column): message".
std::vector<std::string> errors_of(Blackboard& blackboard, const std::string& file,
                                   const std::string& source) {
  blackboard.diagnostics = std::make_shared<results::ApiErrorInfo>();
  blackboard.set_source_filename(file);
  const ParseResult parsed = parse_kavero_source(blackboard, source, file, nullptr);
  return collect_formatted_errors(parsed.sinks);
}

std::string first_error(const std::string& source) {
  Blackboard blackboard(std::make_shared<Options>());
  const std::vector<std::string> errors = errors_of(blackboard, "t.kav", source);
  return errors.empty() ? std::string() : errors.front();
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A pattern whose repetitions, written out, pass the bound is refused at
// the element where it does, however it nests; the largest that stay
// within it parse.
TEST(PatternGrowth, APatternPastItsBoundIsReportedWhereItPassesIt) {
  struct Case {
    std::string source;
    const char* error;  // the start of the first one; none when empty
  };
  const Case cases[] = {
      // Repetitions nested in a literal, a stem or a lexicon entry.
      {"rule:{ <\"((a){1000}){1000}\"> } = Xx;",
       "t.kav(1,8): Pattern too large: this literal of a token holds 1000000 characters with its "
       "repetitions written out, the most a pattern may hold is 50000"},
      {"rule:{ <'a'>\n  <'(((a){1000}){1000}){1000}'> } = Xx;",
       "t.kav(2,3): Pattern too large: this stem of a token holds 1000000000 characters"},
      {"rule:{ <c'((ab){1000}){100}'> } = Xx;",
       "t.kav(1,8): Pattern too large: this component of a token holds 200000 characters"},
      {"lexicon:{ a,\n  ((a){1000}){1000} } = Xx;",
       "t.kav(2,3): Pattern too large: this lexicon entry holds 1000000 characters"},
      {"rule:{ <\"((a){1000}){50}\"> } = Xx;", ""},
      {"lexicon:{ ((a|b){1000}){25} } = Xx;", ""},
      // Repetitions nested in a rule: refused at the group that passes.
      {"rule:{ (<\"a\">{1000}){1000} } = Xx;",
       "t.kav(1,8): Pattern too large: with this group the rule holds 1000000 elements with its "
       "repetitions written out, the most a pattern may hold is 50000"},
      {"rule:{ <'a'> ( (<'b'>{10}){1000}\n  ){1000} } = Xx;", "t.kav(1,14): Pattern too large"},
      {"rule:{ ((<'b'>{100}){1000}){1000} } = Xx;", "t.kav(1,9): Pattern too large"},
      {"rule:{ (<'a'>{100}){500} } = Xx;", ""},
      // A token of several words is a token per word, each repeated.
      {"rule:{ <\"" + repeated("a ", 51) + "\">{1000} } = Xx;",
       "t.kav(1,8): Pattern too large: with this token the rule holds 51000 elements"},
      {"rule:{ <\"" + repeated("a ", 50) + "\">{1000} } = Xx;", ""},
      // Elements that each stay within the bound, one after the other.
      {"rule:{ (<'a'>{1000}){30}\n    Xx[ (<'b'>{1000}){20} <'c'> ] } = Yy;",
       "t.kav(2,5): Pattern too large: with this concept the rule holds 50005 elements"},
      {"rule:{ (<'a'>{1000}){30} { (<'b'>{1000}){20} <'c'> } } = Yy;",
       "t.kav(1,26): Pattern too large: with this capture the rule holds 50003 elements"},
      {"rule:{ (<'a'>{1000}){50} .. <'b'> } = Yy;",
       "t.kav(1,8): Pattern too large: with this group the rule holds 50001 elements"},
      {"rule:{ (<'a'>{1000}){30} (<'b'>{1000}){20} } = Yy;", ""},
      // Every order of an unordered group is written out.
      {"rule:{ (<'a'>{1000} % <'b'>{1000} % <'c'>{1000} % <'d'>{1000} % <'e'>{1000}) } = Xx;",
       "t.kav(1,8): Pattern too large: with this group the rule holds 600480 elements"},
      {"rule:{ (<'a'>{80} %% <'b'>{80} %% <'c'>{80} %% <'d'>{80} %% <'e'>{80}) } = Xx;", ""},
      // A pattern that repeats a part of varying length has a bound of
      // its own; (<'a'>?){1000} is built as a chain, and does not count.
      {"rule:{ <\"(((a)?){10}){101}\"> } = Xx;",
       "t.kav(1,8): Pattern too large: this literal of a token holds 1010 characters with its "
       "repetitions written out, the most a pattern may hold that repeats a part of varying "
       "length is 1000"},
      {"rule:{ <\"(((a)?){10}){100}\"> } = Xx;", ""},
      {"rule:{ <'a'> ((<'a'>?){10}){101} } = Xx;",
       "t.kav(1,14): Pattern too large: with this group the rule holds 1010 elements with its "
       "repetitions written out, the most a pattern may hold that repeats a part of varying "
       "length is 1000"},
      {"rule:{ (<'a'>|<'b'> <'c'>){300} <'d'>{1000} } = Xx;",
       "t.kav(1,33): Pattern too large: with this token the rule holds 1900 elements"},
      {"rule:{ ((<'a'>?){10}){100} } = Xx;", ""},
      {"rule:{ (<'a'>?){1000} <'b'>{1000} } = Xx;", ""},
      // A negation repeats nothing.
      {"rule:{ <'a'> !(<'b'>{1000} <'c'>{1000}) } = Xx;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 80));
    const std::string error = first_error(c.source);
    EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "");
    }
  }
}

// What repetitions add is counted across the sources of a compilation:
// the element whose growth passes what the others left is refused where
// it stands, in whichever source it is; a source read again is counted
// once.
TEST(PatternGrowth, TheGrowthOfAllSourcesOfACompilationIsBounded) {
  Blackboard blackboard(std::make_shared<Options>());
  // 14999 each: three such sources fit in the budget of 50000.
  const std::string within = "rule:{ <\"((a){1000}){15}\"> } = Xx;\n";
  for (int i = 0; i < 3; ++i) {
    const std::string file = "s" + std::to_string(i) + ".kav";
    EXPECT_EQ(errors_of(blackboard, file, within), std::vector<std::string>()) << file;
    // Read again, it is not counted twice.
    EXPECT_EQ(errors_of(blackboard, file, within), std::vector<std::string>()) << file;
  }
  EXPECT_EQ(blackboard.repetition_growth.used(), 3 * 14999u);
  const std::vector<std::string> errors =
      errors_of(blackboard, "last.kav",
                "rule:{ <'a'>{1000} } = Xx;\nrule:{ <'b'>\n (<'c'>{1000}){10} } = Xx;");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "last.kav(3,2): Too much repetition: with this group the repetitions of the "
            "compilation's patterns add more than 50000 characters and elements to what is "
            "written, the most they may add");
  // A source read again gives back what it was charged before.
  EXPECT_EQ(errors_of(blackboard, "s0.kav", "rule:{ <'a'> } = Xx;"), std::vector<std::string>());
  EXPECT_EQ(errors_of(blackboard, "last.kav", "rule:{ (<'c'>{1000}){10} } = Xx;"),
            std::vector<std::string>());
  EXPECT_EQ(blackboard.repetition_growth.used(), 2 * 14999u + 999 + 9000);
}

// A pattern that repeats a part of varying length costs the square of its
// size: it is charged that, over kVaryingRepetitionWeight, so that a few of
// them fill the budget of a compilation.
TEST(PatternGrowth, ARepeatedPartOfVaryingLengthIsChargedWithTheSquareOfItsSize) {
  Blackboard blackboard(std::make_shared<Options>());
  const std::string varying = "rule:{ <\"(((a)?){10}){100}\"> } = Xx;\n";
  EXPECT_EQ(errors_of(blackboard, "a.kav", varying), std::vector<std::string>());
  EXPECT_EQ(blackboard.repetition_growth.used(), 1000u * 1000u / kVaryingRepetitionWeight);
  const std::vector<std::string> errors =
      errors_of(blackboard, "b.kav", varying + "rule:{\n  ((<'b'>?){10}){100} } = Xx;");
  ASSERT_EQ(errors.size(), 1u) << errors.back();
  EXPECT_EQ(errors[0],
            "b.kav(3,3): Too much repetition: with this group the repetitions of the "
            "compilation's patterns add more than 50000 characters and elements to what is "
            "written, the most they may add");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
