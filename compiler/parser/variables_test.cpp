#include "compiler/parser/variables.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/options.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/grammar_context.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::VariableMap;

class VariablesTest : public ::testing::Test {
 protected:
  VariablesTest() : blackboard_(std::make_shared<Options>()), binding_(&blackboard_) {
    blackboard_.set_source_filename("v.kav");
  }

  // Collects the define statements of a source into the map.
  void define(const std::string& text, const std::string& file) {
    parse_define_data(blackboard_, text, variables_, file);
  }

  std::string first_error() {
    for (const auto& sink : results::sinks()) {
      for (const auto& info : sink.second) {
        if (info.type == DiagnosticsInfo::error) {
          return std::to_string(info.line) + ": " + info.message;
        }
      }
    }
    return "";
  }

  Blackboard blackboard_;
  BlackboardBinding binding_;
  VariableMap variables_;
};

TEST_F(VariablesTest, ReferencesAreReplaced) {
  define("define:ab = x y;", "a.kav");
  struct Case {
    const char* text;
    int count;
    const char* replaced;
    bool ok;
  };
  const Case cases[] = {
      {"rule:{ ${ab} };", 1, "rule:{ x y };", true},
      {"${ab}${ab}", 2, "x yx y", true},
      // A one-character name is no reference.
      {"a ${a} b", 0, "", true},
      {"no references", 0, "", true},
      {"", 0, "", true},
  };
  for (const auto& c : cases) {
    const auto result = resolve_variables(c.text, variables_);
    EXPECT_EQ(result.count, c.count) << c.text;
    EXPECT_EQ(result.text, c.replaced) << c.text;
    EXPECT_EQ(result.ok, c.ok) << c.text;
  }
  EXPECT_EQ(first_error(), "");
}

TEST_F(VariablesTest, BadReferencesAreReportedAtTheirLine) {
  const auto round = resolve_variables("a\nb $(ab) c", variables_);
  EXPECT_FALSE(round.ok);
  EXPECT_EQ(first_error(), "2: Variables are defined with curly brackets. $(ab) -> ${ab}");

  results::sinks().reset();
  const auto undefined = resolve_variables("one ${x1}\ntwo\nthree ${nope} four", variables_);
  EXPECT_FALSE(undefined.ok);
  EXPECT_EQ(undefined.count, 1);
  EXPECT_EQ(first_error(), "1: Variable ${x1} has not been defined.");

  results::sinks().reset();
  define("define:x1 = 1;", "a.kav");
  const auto third = resolve_variables("one ${x1}\ntwo\nthree ${nope} four", variables_);
  EXPECT_FALSE(third.ok);
  // Only what was written before the bad reference stays.
  EXPECT_EQ(third.text, "one 1");
  // Lines count from 1, as in every other diagnostic.
  EXPECT_EQ(first_error(), "3: Variable ${nope} has not been defined.");
}

TEST_F(VariablesTest, CommentsAreNeverSubstituted) {
  define("define:ab = x;", "a.kav");
  struct Case {
    const char* text;
    int count;
    const char* replaced;
  };
  const Case cases[] = {
      {"// see $(docs)\nrule:{ <'${ab}'> };", 1, "// see $(docs)\nrule:{ <'x'> };"},
      {"/* ${nope}\n ${ab} */ ${ab} // ${ab}", 1, "/* ${nope}\n ${ab} */ x // ${ab}"},
      {"/* unterminated ${nope}", 0, ""},
      {"// only $(docs)", 0, ""},
      // Slashes inside a double-quoted text open no comment.
      {"k=\"a//b\" ${ab}", 1, "k=\"a//b\" x"},
      {"k=\"a\\\"//\" ${ab}", 1, "k=\"a\\\"//\" x"},
      {"t=\"\"\"a\n// b\"\"\" ${ab}", 1, "t=\"\"\"a\n// b\"\"\" x"},
  };
  for (const auto& c : cases) {
    const auto result = resolve_variables(c.text, variables_);
    EXPECT_TRUE(result.ok) << c.text;
    EXPECT_EQ(result.count, c.count) << c.text;
    EXPECT_EQ(result.text, c.replaced) << c.text;
  }
  EXPECT_EQ(first_error(), "");
}

TEST_F(VariablesTest, BadReferencesAreReportedAtTheirLineAndColumn) {
  // LF, CR LF and a lone CR each end one line; a tab moves to the next stop
  // of four, and a character of two, three or four bytes counts its bytes.
  const auto result = resolve_variables(
      "a\nb\r\nc\rd\t\xC3\xA9\xE2\x80\x9C\xF0\x9F\x98\x80 ${x1}", variables_);
  EXPECT_FALSE(result.ok);
  const auto& errors = results::sink("v.kav");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 4);
  EXPECT_EQ(errors[0].column, 15);
  EXPECT_EQ(errors[0].message, "Variable ${x1} has not been defined.");
}

TEST_F(VariablesTest, ValuesAreExpandedWhenDefined) {
  define("define:a1 = 7;\ndefine:b1 = ${a1}-1;\ndefine:c1 =   spaced \t\r\n;", "a.kav");
  ASSERT_EQ(variables_.count("b1"), 1u);
  EXPECT_EQ(variables_.at("b1").value, "7-1");
  EXPECT_EQ(variables_.at("b1").file, "a.kav");
  EXPECT_EQ(variables_.at("b1").value_end, 3u);
  EXPECT_EQ(variables_.at("c1").value, "spaced");
  define("define:ml = one\ntwo;", "b.kav");
  EXPECT_EQ(variables_.at("ml").value, "onetwo");
  std::ostringstream out;
  out << variables_;
  EXPECT_EQ(out.str(), "a1: (7);b1: (7-1);c1: (spaced);ml: (onetwo);");
}

TEST_F(VariablesTest, DefineFaultsAreReportedWhereTheyStand) {
  struct Case {
    const char* earlier;  // defined first, in a.kav
    const char* text;     // then this, in b.kav
    int line;
    int column;
    const char* message;
  };
  const Case cases[] = {
      {"define:ab = first;", "\n\n  define:ab = second;", 3, 10,
       "Variable ab in b.kav is already defined in a.kav as [first]"},
      {"define:zz = z;", "\n\n\n\ndefine:ab = x${cd}y;", 5, 14,
       "Variable ${cd} has not been defined."},
      {"define:zz = z;", "define:ab = x\n\t${zz} ${cd};", 2, 11,
       "Variable ${cd} has not been defined."},
      {"define:zz = z;", "define:ab = x$(zz);", 1, 14,
       "Variables are defined with curly brackets. $(zz) -> ${zz}"},
  };
  for (const Case& c : cases) {
    variables_.clear();
    define(c.earlier, "a.kav");
    ASSERT_EQ(first_error(), "") << c.earlier;
    define(c.text, "b.kav");
    const DiagnosticsInfo* error = nullptr;
    for (const auto& sink : results::sinks()) {
      for (const auto& info : sink.second) {
        if (error == nullptr && info.type == DiagnosticsInfo::error) error = &info;
      }
    }
    ASSERT_NE(error, nullptr) << c.text;
    EXPECT_EQ(error->message, c.message) << c.text;
    EXPECT_EQ(error->line, c.line) << c.text;
    EXPECT_EQ(error->column, c.column) << c.text;
    // The first definition stays; a faulty one is not stored.
    const bool earlier_ab = std::string(c.earlier).find("ab") != std::string::npos;
    EXPECT_EQ(variables_.count("ab"), earlier_ab ? 1u : 0u) << c.text;
  }
  EXPECT_EQ(variables_.count("zz"), 1u);
}

TEST_F(VariablesTest, AValueThatNeverSettlesIsReported) {
  // Each round of expansion brings in another reference.
  variables_["r0"] = {0, 0, "r0", "${r0}", "a.kav"};
  define("define:loop = ${r0};", "b.kav");
  EXPECT_EQ(variables_.count("loop"), 0u);
  EXPECT_EQ(first_error(),
            "1: Variable loop in b.kav still holds variable references after 10 expansions.");
}

// Doubling definitions: d0 of 16 bytes, each next one twice the last.
std::string doubling_defines(int lines) {
  std::string text = "define:d0 = " + std::string(16, 'x') + ";\n";
  for (int i = 1; i <= lines; ++i) {
    const std::string before = "${d" + std::to_string(i - 1) + "}";
    text += "define:d" + std::to_string(i) + " = " + before + before + ";\n";
  }
  return text;
}

// Twenty-two lines of definitions that double their value would make one
// of gigabytes. A value may hold 128 KiB: the definition that would pass
// that is refused at the reference that does, and those before it stay.
TEST_F(VariablesTest, AVariableHoldsAtMost128Kibibytes) {
  define(doubling_defines(22), "a.kav");
  const auto& errors = results::sink("v.kav");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].line, 15);
  EXPECT_EQ(errors[0].column, 14);
  EXPECT_EQ(errors[0].message,
            "Variable ${d13} makes the value of d14 longer than 131072 bytes, the most a "
            "variable may hold.");
  ASSERT_EQ(variables_.count("d13"), 1u);
  EXPECT_EQ(variables_.at("d13").value.size(), kMaxVariableValue);
  EXPECT_EQ(variables_.count("d14"), 0u);
  EXPECT_EQ(variables_.count("d22"), 0u);
}

// Many definitions that each copy a large value are each within the
// bound of a value: none is refused for what the others hold.
TEST_F(VariablesTest, EachValueIsBoundedOnItsOwn) {
  define(doubling_defines(13), "a.kav");
  ASSERT_EQ(variables_.at("d13").value.size(), kMaxVariableValue);
  std::string copies;
  for (int i = 0; i < 20; ++i) copies += "define:c" + std::to_string(i) + " = ${d13};\n";
  define(copies, "b.kav");
  EXPECT_EQ(first_error(), "");
  EXPECT_EQ(variables_.at("c19").value.size(), kMaxVariableValue);
}

// What references add to one statement is bounded, each statement on its
// own: a large list used in many rules is written out in each of them,
// and the reference that makes one statement pass the bound is refused
// where it stands. A ";" in a comment or in a double-quoted text ends no
// statement.
TEST_F(VariablesTest, EachStatementGrowsByAtMostTheStatementBound) {
  variables_["kb"] = {0, 0, "kb", std::string(kMaxVariableValue, 'x'), "a.kav"};
  std::string uses;
  for (int i = 0; i < 40; ++i) uses += "rule:{ ${kb} } = Xx;\n";
  const auto many = resolve_variables(uses, variables_);
  EXPECT_TRUE(many.ok);
  EXPECT_EQ(many.text.size(), uses.size() + 40 * (kMaxVariableValue - 5));
  EXPECT_EQ(first_error(), "");

  struct Case {
    std::string text;
    int line;
    int column;  // 0: no error
  };
  const Case cases[] = {
      {"rule:{ ${kb} ${kb} } = Xx;\nrule:{ ${kb} ${kb} } = Xx;", 0, 0},
      {"rule:{ ${kb}\n ${kb} ${kb} } = Xx;", 2, 8},
      {"rule:{ ${kb} // ;\n ${kb} ${kb} } = Xx;", 2, 8},
      {"rule:{ ${kb} <\";\"> ${kb} ${kb} } = Xx;", 1, 26},
      {"rule:{ ${kb} /* ; */ ${kb} } = Xx; rule:{ ${kb} ${kb} };", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    results::sinks().reset();
    const auto result = resolve_variables(c.text, variables_);
    EXPECT_EQ(result.ok, c.column == 0);
    if (c.column == 0) continue;
    const auto& errors = results::sink("v.kav");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, c.line);
    EXPECT_EQ(errors[0].column, c.column);
    EXPECT_EQ(errors[0].message,
              "Variable ${kb} makes its statement more than 262144 bytes longer than written, "
              "the most that variables may add to one statement.");
  }
  // The sources of a compilation: the same bound, and no budget across
  // them.
  blackboard_.variables = variables_;
  for (const char* source : {"a.kav", "b.kav", "c.kav"}) {
    EXPECT_TRUE(resolve_source_variables(blackboard_, uses, source).ok) << source;
  }
}

// A source's references that do not resolve do not end its substitution:
// each is reported at its place and stands for nothing, listed, so that
// the rest of the source can still be read. References to definitions
// that failed are listed but not reported again, also in the form ${x}
// that could be no reference; ${x} of no failed definition stays text.
TEST_F(VariablesTest, EveryReferenceOfASourceThatDoesNotResolveIsReportedAndListed) {
  define("define:ab = x;\ndefine:x = y;\ndefine:cd = ${nope};", "a.kav");
  EXPECT_EQ(blackboard_.failed_definitions, (std::set<std::string>{"cd", "x"}));
  results::sinks().reset();
  blackboard_.variables = variables_;
  const std::string source =
      "rule:{ ${q1} ${ab} } = Aa;\nrule:{ <\"${q2}\"> $(ab) ${cd} ${x} ${y} } = Bb;";
  const auto result = resolve_source_variables(blackboard_, source, "b.kav");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.count, 6);
  EXPECT_EQ(result.text, "rule:{  x } = Aa;\nrule:{ <\"\">    ${y} } = Bb;");
  ASSERT_EQ(result.unresolved.size(), 5u);
  const auto& first = result.substitutions[result.unresolved[0]];
  EXPECT_EQ(source.substr(first.source_begin, first.source_end - first.source_begin), "${q1}");
  EXPECT_EQ(first.text_begin, first.text_end);
  std::vector<std::string> reported;
  for (const auto& info : results::sink("v.kav")) {
    reported.push_back(std::to_string(info.line) + ":" + std::to_string(info.column) + " " +
                       info.message);
  }
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "1:8 Variable ${q1} has not been defined.",
                          "2:10 Variable ${q2} has not been defined.",
                          "2:18 Variables are defined with curly brackets. $(ab) -> ${ab}"}));
}

// Every reference of a value that does not resolve is reported where it
// stands, and the definition fails; a reference to a definition that
// failed fails the definition without a word.
TEST_F(VariablesTest, EveryUndefinedReferenceOfAValueIsReported) {
  define("define:ab = ${n1} and\n ${n2};\ndefine:cd = <${ab}>;\ndefine:ef = ${cd}${n3};",
         "a.kav");
  std::vector<std::string> reported;
  for (const auto& info : results::sink("v.kav")) {
    reported.push_back(std::to_string(info.line) + ":" + std::to_string(info.column) + " " +
                       info.message);
  }
  EXPECT_EQ(reported, (std::vector<std::string>{"1:13 Variable ${n1} has not been defined.",
                                                "2:2 Variable ${n2} has not been defined.",
                                                "4:18 Variable ${n3} has not been defined."}));
  EXPECT_TRUE(variables_.empty());
  EXPECT_EQ(blackboard_.failed_definitions, (std::set<std::string>{"ab", "cd", "ef"}));
}

// The values of a source's define statements were expanded when they were
// defined: the substitution of the source leaves them as written and does
// not count them.
TEST_F(VariablesTest, ASourceKeepsTheValuesOfItsDefineStatementsAsWritten) {
  const std::string source =
      "\xEF\xBB\xBF// ${ab}\ndefine:ab = x;\ndefine:cd = ${ab}${ab} ;\nrule ${cd} ${ab}";
  define(source, "a.kav");
  ASSERT_EQ(variables_.at("cd").value, "xx");
  blackboard_.variables = variables_;
  const auto result = resolve_source_variables(blackboard_, source, "a.kav");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.count, 2);
  EXPECT_EQ(result.text,
            "\xEF\xBB\xBF// ${ab}\ndefine:ab = x;\ndefine:cd = ${ab}${ab} ;\nrule xx x");
}

// A byte-order mark is no part of a source: places count from the byte
// after it.
TEST_F(VariablesTest, PlacesCountPastAByteOrderMark) {
  const std::string mark = "\xEF\xBB\xBF";
  const auto reference = resolve_variables(mark + "a ${x1}", variables_);
  EXPECT_FALSE(reference.ok);
  {
    const auto& errors = results::sink("v.kav");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 1);
    EXPECT_EQ(errors[0].column, 3);
  }
  define(mark + "define:ab = x${cd}y;", "b.kav");
  const auto& errors = results::sink("v.kav");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 1);
  EXPECT_EQ(errors[0].column, 14);
}

// The substitution tells where every value went, so that places of the
// substituted text can be traced back.
TEST_F(VariablesTest, SubstitutionsRecordWhereEveryValueWent) {
  define("define:ab = xyz;", "a.kav");
  variables_["cd"] = {0, 0, "cd", "", "a.kav"};
  const auto result = resolve_variables("q ${ab}-${cd}${ab}", variables_);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.text, "q xyz-xyz");
  ASSERT_EQ(result.substitutions.size(), 3u);
  const std::uint64_t expected[3][4] = {{2, 7, 2, 5}, {8, 13, 6, 6}, {13, 18, 6, 9}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& s = result.substitutions[i];
    EXPECT_EQ(s.source_begin, expected[i][0]) << i;
    EXPECT_EQ(s.source_end, expected[i][1]) << i;
    EXPECT_EQ(s.text_begin, expected[i][2]) << i;
    EXPECT_EQ(s.text_end, expected[i][3]) << i;
  }
}

TEST(VariableValuePrinting, NumberOrText) {
  std::ostringstream out;
  out << boost::variant<int, std::string>(12) << "/" << boost::variant<int, std::string>("x");
  EXPECT_EQ(out.str(), "12/x");
}

}  // namespace
}  // namespace compiler
}  // namespace zel
