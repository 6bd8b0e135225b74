#include "language/abbreviation_expression.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exception.h"
#include "base/regex.h"
#include "base/rule_pattern.h"
#include "language/runtime_log_testutil.h"
#include "base/scratch_folder_testutil.h"

namespace zel {
namespace kavero {
namespace core {
namespace {

// What a line of a list that is no pattern is told to be instead.
const std::string kPatternRemedy =
    "a line of the list is a pattern, read as a rule's condition reads one; write a character "
    "that stands for itself with a backslash before it (\\. \\] \\( \\| \\\\), or begin the line "
    "with # to leave it out";

using testing::RuntimeLog;
using testing::ScratchFolder;

TEST(AbbreviationExpression, ListAndUserCompanion) {
  ScratchFolder scratch;
  const std::string list =
      scratch.write("en.abbrev", "  Mr.\r\n# a comment\n\nb\\.c\n").string();
  scratch.write("en.abbrev.user", "Dr.");
  RuntimeLog log;
  const std::string expression = build_abbreviation_expression(list);
  EXPECT_EQ(expression, "(?:Mr.)|(?:b\\.c)|(?:Dr.)");
  EXPECT_TRUE(log.lines().empty());
  // Entries are expression fragments: their dots match any character.
  const Regex compiled = kav_regex(expression);
  EXPECT_TRUE(compiled.regex_match(std::string("Mrs")));
  EXPECT_TRUE(compiled.regex_match(std::string("b.c")));
  EXPECT_FALSE(compiled.regex_match(std::string("bxc")));
}

TEST(AbbreviationExpression, Lines) {
  struct Case {
    const char* what;
    std::string content;
    std::string expression;
  };
  const Case cases[] = {
      {"trimmed bytes", std::string("\t\f\v\x01 km \0\r\n", 11) + "cm\n", "(?:km)|(?:cm)"},
      {"other bytes stay", "\x0E" "m\x0E\n", "(?:\x0E" "m\x0E)"},
      {"inner blanks stay", "e. g.\n", "(?:e. g.)"},
      {"neither sorted nor unique", "b\na\nb", "(?:b)|(?:a)|(?:b)"},
      {"comments only at the start", " # x\nx#y\n", "(?:x#y)"},
      {"only blanks", " \n\t\n\r\n", ""},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const std::string list = scratch.write("x.measure", c.content).string();
    EXPECT_EQ(generate_abbreviation_expression({list}), c.expression) << c.what;
  }
}

// A list whose lines are read by the places of their groups (a measure
// list's three) refuses a line of another number of groups, naming it: such
// a line would be cut by the groups of another line.
TEST(AbbreviationExpression, AListOfGroupsByPlaceRefusesALineOfOtherGroups) {
  const std::string first = "(\\$)?([0-9]+)(km)?";
  const struct {
    const char* line;
    std::size_t held;
  } cases[] = {{"([0-9]+)(lb)?", 2}, {"(#)?([0-9]+)(lb)?(x)?", 4}, {"[0-9]+lb", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchFolder scratch;
    const std::string list =
        scratch.write("en.measure", first + "\n" + c.line + "\n").string();
    EXPECT_NO_THROW(build_abbreviation_expression(list));
    try {
      build_abbreviation_expression(list, 3);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Could not load regex pattern invalid expression: each line of this list holds 3 "
                "groups, read by their places; this one holds " +
                    std::to_string(c.held) + ". in [" + list + ", ] (" + list + ", line 2: " +
                    c.line + "): write the line with 3 groups; a group that is to be none of "
                    "them is written (?:...)");
    }
  }
  ScratchFolder scratch;
  const std::string list =
      scratch.write("en.measure", first + "\n(?:#)?([0-9]+)(?P<unit>lb)?()\n").string();
  EXPECT_NO_THROW(build_abbreviation_expression(list, 3));
}

TEST(AbbreviationExpression, MissingAndUnreadableFiles) {
  ScratchFolder scratch;
  const std::string missing = (scratch.path() / "en.abbrev").string();
  scratch.write("en.abbrev.user", "Dr.\n");
  {
    RuntimeLog log;
    EXPECT_EQ(build_abbreviation_expression(missing), "(?:Dr.)");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"WARNING Abbreviation file not found: " + missing});
  }
  {
    // The section was missing: no name at all.
    RuntimeLog log;
    EXPECT_EQ(build_abbreviation_expression(std::string()), "");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"WARNING Abbreviation file not found: "});
  }
  {
    // A folder exists but cannot be read as a list; the lines of the other
    // files stay.
    const std::string folder = (scratch.path() / "folder").string();
    std::filesystem::create_directory(folder);
    const std::string first = scratch.write("a.abbrev", "a\n").string();
    const std::string last = scratch.write("c.abbrev", "c\n").string();
    RuntimeLog log;
    EXPECT_EQ(generate_abbreviation_expression({first, folder, last}), "(?:a)|(?:c)");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"WARNING Could not load abbreviation file: " + folder});
  }
}

TEST(AbbreviationExpression, AnExpressionThatDoesNotCompile) {
  ScratchFolder scratch;
  const std::string list = scratch.write("en.abbrev", "Mr.\n(ab\n").string();
  const std::string user = scratch.write("en.abbrev.user", "Dr.\n").string();
  try {
    build_abbreviation_expression(list);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // The engine's reason (cut, as it quotes the converted expression), the
    // files, and the first line that does not compile on its own.
    const std::string what = e.what();
    const std::string start =
        "Could not load regex pattern invalid expression: The pattern cannot be matched: "
        "missing )";
    const std::string end = " in [" + list + ", " + user + ", ] (" + list + ", line 2: (ab): " +
                            kPatternRemedy;
    EXPECT_EQ(what.substr(0, start.size()), start) << what;
    ASSERT_GE(what.size(), end.size());
    EXPECT_EQ(what.substr(what.size() - end.size()), end) << what;
  }
}

// Documents run the list's converted form (bracket classes rewritten), so
// that is the form checked at load: a line the raw expression library takes
// but the conversion refuses fails the load, naming its file and line,
// instead of failing every analysis later.
TEST(AbbreviationExpression, TheFormDocumentsRunIsChecked) {
  struct Case {
    const char* user_line;
    std::string fault;
  } const cases[] = {
      {"No]\\.", "invalid expression ] need to be escaped."},
      {"[z-a]x", "begin range is bigger then the end range."},
      {"[:upper:]r\\.",
       "The named class [:upper:] is taken only in literals, stems and lexicon entries; here "
       "write a Unicode class such as \\p{Lu} or \\p{L}, or list the characters, such as "
       "[A-Z]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_line);
    ScratchFolder scratch;
    const std::string list = scratch.write("en.abbrev", "Mr\\.\n").string();
    const std::string user =
        scratch.write("en.abbrev.user", std::string("# mine\n") + c.user_line + "\n").string();
    try {
      build_abbreviation_expression(list);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Could not load regex pattern invalid expression: " + c.fault + " in [" + list +
                    ", " + user + ", ] (" + user + ", line 2: " + c.user_line + "): " +
                    kPatternRemedy);
    }
  }
  // A line that the expression engine cannot run (a back-reference), or
  // whose program takes more steps than one pattern may, is refused,
  // naming its place; a line that backtracking could try in every
  // combination (one word took more than 30 seconds) loads and runs.
  {
    ScratchFolder scratch;
    const std::string line = "(a)\\1\\.";
    const std::string list = scratch.write("en.abbrev", "Mr\\.\n" + line + "\n").string();
    try {
      build_abbreviation_expression(list);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("The escape \\1 is not taken"), std::string::npos) << message;
      EXPECT_NE(message.find("(" + list + ", line 2: " + line + ")"), std::string::npos)
          << message;
    }
    std::string too_large;
    for (int i = 0; i < 3000; ++i) too_large += "(.)?";
    const std::string large = scratch.write("de.abbrev", "Mr\\.\n" + too_large + "\n").string();
    try {
      build_abbreviation_expression(large);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("steps, too large for the 32000"), std::string::npos) << message;
      EXPECT_NE(message.find("(" + large + ", line 2: "), std::string::npos) << message;
    }
    std::string costly;
    for (int i = 0; i < 300; ++i) costly += "(.)?";
    costly += "\\.";
    const std::string other = scratch.write("fr.abbrev", costly + "\n").string();
    const Regex expression = kav::rule_regex(build_abbreviation_expression(other));
    EXPECT_FALSE(expression.regex_match(std::string(5000, 'x')));
    EXPECT_TRUE(expression.regex_match(std::string(30, 'x') + "."));
    EXPECT_FALSE(expression.regex_match(std::string(301, 'x') + "."));
  }
  // A class the conversion takes loads.
  ScratchFolder scratch;
  const std::string list = scratch.write("en.abbrev", "[A-Z]r\\.\n").string();
  EXPECT_EQ(build_abbreviation_expression(list), "(?:[A-Z]r\\.)");
  // So does a class of all of Unicode.
  const std::string wide = scratch.write("wide.abbrev", "[ -\xF4\x8F\xBF\xBF]\\.\n").string();
  EXPECT_EQ(build_abbreviation_expression(wide), "(?:[ -\xF4\x8F\xBF\xBF]\\.)");
}

// Each line is a pattern of its own: a line that does not compile alone is
// refused at its file and line, with its own reason, even where the lines
// joined would compile (a group opened on one line and closed on another,
// a flag reaching the lines after it, a backslash escaping the wrapper), and
// a line that is no UTF-8 text or holds a NUL byte, which would never match.
TEST(AbbreviationExpression, ALineIsCheckedAlone) {
  using namespace std::string_literals;
  struct Case {
    std::string lines;
    int bad_line;
    const char* reason;
  } const cases[] = {
      {"Mr\\.\n(?i)zzz\\.|(?:\ndog\\.\nqqq\\.)\n", 2, "missing )"},
      {"Mr\\\nDr\\.)\n", 1, "trailing \\"},
      {"(ab\ncd)\n", 1, "missing )"},
      {"Mr\\.\na)|(b\n", 2, "unexpected )"},
      {"a)|(?i:b\n", 1, "unexpected )"},
      {"[ab\n]\n", 1, "has no closing"},
      {"Mr\\.\nStra\xDF\xE9\\.\n", 2, "not UTF-8"},
      {"Mr\\.\nDr\\.\n\xC3\n", 3, "not UTF-8"},
      {"Mr\\.\nD\0r\\.\n"s, 2, "NUL byte"},
      // A free-spacing comment would run on over the lines after its own.
      {"Mr\\.\n(?x)Dr \\. # doctor\nSt\\.\n", 2, "free-spacing comment (#)"},
      {"Mr\\.\n(?x)Dr\\. #doctor\n", 2, "free-spacing comment (#)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ScratchFolder scratch;
    const std::string list = scratch.write("en.abbrev", c.lines).string();
    try {
      build_abbreviation_expression(list);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_NE(message.find("(" + list + ", line " + std::to_string(c.bad_line) + ": "),
                std::string::npos)
          << message;
    }
  }
}

// A flag on one line of a list reaches the end of that line only, whatever
// the order of the lines.
TEST(AbbreviationExpression, AFlagOnOneLineLeavesTheOthers) {
  for (const std::string text : {"(?i)zzz\\.\ndog\\.\n", "dog\\.\n(?i)zzz\\.\n"}) {
    SCOPED_TRACE(text);
    ScratchFolder scratch;
    const std::string list = scratch.write("en.abbrev", text).string();
    const Regex expression = kav::rule_regex(build_abbreviation_expression(list));
    EXPECT_TRUE(expression.regex_match(std::string("dog.")));
    EXPECT_TRUE(expression.regex_match(std::string("ZzZ.")));
    EXPECT_FALSE(expression.regex_match(std::string("DOG.")));
    EXPECT_FALSE(expression.regex_match(std::string("Dog.")));
  }
}

// Each line of a list may take the steps of one pattern, and the list
// those of all its lines: a long list of short lines, each far within the
// steps of one pattern, loads whole (with case folding and other scripts
// too), and finds its first and last lines.
TEST(AbbreviationExpression, AListLongerThanOnePatternsStepsLoads) {
  for (const std::string prefix : {"", "(?i)\xC3\xA9"}) {
    SCOPED_TRACE(prefix);
    std::string text;
    std::vector<std::string> words;
    for (int i = 0; i < 8000; ++i) {
      std::string word;
      for (int n = i; word.empty() || n > 0; n /= 26) word += static_cast<char>('a' + n % 26);
      words.push_back(word);
      text += prefix + word + "\\.\n";
    }
    ScratchFolder scratch;
    const std::string list = scratch.write("en.abbrev", text).string();
    std::string expression;
    ASSERT_NO_THROW(expression = build_abbreviation_expression(list));
    const Regex compiled = compile_list_expression(expression);
    for (const std::string& word : {words.front(), words[4321], words.back()}) {
      EXPECT_TRUE(compiled.regex_match(std::string(prefix.empty() ? "" : "\xC3\x89") + word +
                                       ".")) << word;
    }
    EXPECT_FALSE(compiled.regex_match(std::string("\xC3\x89zzzz.")));
  }
}

}  // namespace
}  // namespace core
}  // namespace kavero
}  // namespace zel
