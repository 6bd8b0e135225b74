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

// A pattern whose repetitions, written out, add more than the bound to
// what is written is refused at the element where they do, however it
// nests; the largest that stay within it parse.
TEST(PatternGrowth, APatternPastItsBoundIsReportedWhereItPassesIt) {
  struct Case {
    std::string source;
    const char* error;  // the start of the first one; none when empty
  };
  const Case cases[] = {
      // Repetitions nested in a literal, a stem or a lexicon entry.
      {"rule:{ <\"((a){1000}){1000}\"> } = Xx;",
       "t.kav(1,8): Pattern too large: this literal of a token holds 1000000 characters with its "
       "repetitions written out, 999999 more than written; they may add at most 50000 to one "
       "pattern"},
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
       "repetitions written out, 999999 more than written; they may add at most 50000 to one "
       "pattern"},
      {"rule:{ <'a'> ( (<'b'>{10}){1000}\n  ){1000} } = Xx;", "t.kav(1,14): Pattern too large"},
      {"rule:{ ((<'b'>{100}){1000}){1000} } = Xx;", "t.kav(1,9): Pattern too large"},
      {"rule:{ (<'a'>{100}){500} } = Xx;", ""},
      // A token of several words is a token per word, each repeated.
      {"rule:{ <\"" + repeated("a ", 51) + "\">{1000} } = Xx;",
       "t.kav(1,8): Pattern too large: with this token the rule holds 51000 elements"},
      {"rule:{ <\"" + repeated("a ", 50) + "\">{1000} } = Xx;", ""},
      // Elements that each stay within the bound, one after the other.
      {"rule:{ (<'a'>{1000}){30}\n    Xx[ (<'b'>{1000}){21} <'c'> ] } = Yy;",
       "t.kav(2,5): Pattern too large: with this concept the rule holds 51005 elements"},
      {"rule:{ (<'a'>{1000}){30} { (<'b'>{1000}){21} <'c'> } } = Yy;",
       "t.kav(1,26): Pattern too large: with this capture the rule holds 51003 elements"},
      {"rule:{ (<'a'>{1000}){30} (<'b'>{1000}){20} } = Yy;", ""},
      // Every order of an unordered group is written out.
      {"rule:{ (<'a'>{1000} % <'b'>{1000} % <'c'>{1000} % <'d'>{1000} % <'e'>{1000}) } = Xx;",
       "t.kav(1,8): Pattern too large: with this group the rule holds 600480 elements with its "
       "repetitions and the orders of its unordered groups written out, 600471 more than "
       "written"},
      {"rule:{ (<'a'>{80} %% <'b'>{80} %% <'c'>{80} %% <'d'>{80} %% <'e'>{80}) } = Xx;", ""},
      // A repetition no time adds nothing.
      {"rule:{ <'a'> (<'b'>{1000}){0} } = Xx;", ""},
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

// Each pattern is bounded on its own: patterns that each add nearly as
// much as the bound parse side by side, in one source and in many, and
// what is written out, however long, adds nothing.
TEST(PatternGrowth, EachPatternIsBoundedOnItsOwn) {
  Blackboard blackboard(std::make_shared<Options>());
  const std::string near_the_bound =
      "rule:{ <\"((a){1000}){49}\"> (<'b'>{1000}){49} } = Xx;\n";
  EXPECT_EQ(errors_of(blackboard, "lexicon.kav", "lexicon:{ ((a){1000}){49} } = Yy;"),
            std::vector<std::string>());
  for (int i = 0; i < 3; ++i) {
    const std::string file = "s" + std::to_string(i) + ".kav";
    EXPECT_EQ(errors_of(blackboard, file, repeated(near_the_bound, 5)),
              std::vector<std::string>())
        << file;
  }
  std::string alternatives = "rule:{ (<'w0'> <'v0'>";
  for (int i = 1; i < 30000; ++i) {
    alternatives += " | <'w" + std::to_string(i) + "'> <'v" + std::to_string(i) + "'>";
  }
  EXPECT_EQ(errors_of(blackboard, "alternatives.kav", alternatives + ") } = Xx;"),
            std::vector<std::string>());
}

// A lexicon entry whose network grows past the network budget when it is
// built is refused at its place; entries of the same syntax that build
// within it parse.
TEST(PatternGrowth, ALexiconEntryPastTheNetworkBudgetIsReportedAtItsPlace) {
  std::string nth_from_end = "((a|b))+a";
  for (int i = 0; i < 22; ++i) nth_from_end += "(a|b)";
  EXPECT_EQ(first_error("lexicon:{ big (dog|cat), ((a|b)c)+d,\n  " + nth_from_end +
                        " } = Xx;"),
            "t.kav(2,3): Network too large: building this lexicon entry makes its network grow "
            "by more than " +
                std::to_string(afst::kMaxNetworkGrowth) +
                " states and arcs (in determinisation), the most one rule or lexicon entry may "
                "add to what is written");
  EXPECT_EQ(first_error("lexicon:{ big (dog|cat), ((a|b)c)+d, ((a|b))+a(a|b)(a|b) } = Xx;"),
            "");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
