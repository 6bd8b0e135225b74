/*
 * Checks the rule-language parser by feeding it short sources as strings and comparing the syntax
 * tree, the success flag and the texts of the reported errors. Most tests are tables: a row holds
 * a source and its expected outcome, and one loop below the table runs the rows. The small helpers
 * at the top parse a source under a fixed file name, print rules back as text and pick out the
 * first node of a rule. Where a parse may be abandoned midway, the tests call the blackboard entry
 * point instead and collect the formatted errors from its sinks. Expected positions are written as
 * file(line,column), with both counted from 1, so an edit to a source string usually moves the
 * number in its row.
 */
#include "compiler/parser/source_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/options.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/rule_printer.h"
#include "compiler/parser/substituted_text.h"
#include "compiler/parser/variables.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::AnnotationDefinition;
using ast::node::AssignCaptureGroup;
using ast::node::Lexicon;
using ast::node::Namespace;
using ast::node::PriorityGroup;
using ast::node::Root;
using ast::node::Rule;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleOperator;
using ast::node::RuleToken;
using ast::node::StatementDecorator;
using ast::node::Variable;

// Prints a rule in the dense form that most tables compare against, such as
// "rule:City{"New"'york'}", with the assignment ahead of the braces. The form drops a token's
// repetition and the caret of a concept's brackets, so a test that cares about those has to read
// the node's fields.
std::string compact(const Rule& rule) {
  std::ostringstream out;
  StreamRule printer(out);
  printer(rule);
  return out.str();
}

// Prints the same tree through the other printer, which sets blanks between the items, puts the
// assignment after the braces and writes no "rule:" in front. Its trailing blank after the concept
// name is part of the expected texts.
std::string spaced(const Rule& rule) {
  std::ostringstream out;
  PrintRule printer(out);
  printer(rule);
  return out.str();
}

// The compact form of every rule of the top level, one per line.
std::string rules_of(const Root& root) {
  // Statements of other kinds add nothing here, and rules inside a namespace or a chain are not
  // visited. A source with only those gives an empty string, which is why such rows in the tables
  // expect "".
  std::string text;
  for (const auto& statement : root.statements) {
    // Given a pointer, boost::get returns null when the variant holds another alternative, so this
    // is a test of the kind as well as a cast; the reference form would throw.
    if (const auto* rule = boost::get<Rule>(&statement)) text += compact(*rule) + "\n";
  }
  return text;
}

// What follows the text that begins no statement.
const std::string kStatements =
    " (A statement begins with 'rule:', 'lexicon:', 'on Name :', 'namespace name {', 'chain [', "
    "'define:' or a line such as '@test:'; a comment with '//' or '/*')";

// Built from the constant above it, which has to stay defined first: objects at namespace scope
// are initialised in the order they stand in one source file. The table that uses it keeps a
// pointer to its characters, which stays valid because the string lives as long as the program.
const std::string kFooStatement = "t.kav(2,1): Invalid statement:foo" + kStatements;

// The fixed name is what the expected positions begin with, so changing it here breaks nearly
// every expected error in the tables.
unit_test::ParseDataResult parse(const std::string& source) {
  return unit_test::parse_data(source, "t.kav");
}

// The first node of the first rule of a source that must parse.
template <typename Node>
Node first_node(const std::string& source) {
  // The whole result is kept in a local, since the references taken below point into its tree; the
  // node is copied out on return.
  const auto result = parse(source);
  // A non-fatal check is needed because the fatal kind returns without a value and so compiles
  // only in functions that return void. The function therefore goes on after a failure and guards
  // the accesses that follow.
  EXPECT_TRUE(result.ok) << source;
  // With nothing parsed, a default node is returned, so the caller's own checks fail on empty
  // fields instead of reading past the end of a vector.
  if (result.root.statements.empty()) return Node();
  // This is the reference form, which throws when the first statement is no rule. Sources given to
  // this helper have to begin with one.
  const auto& nodes = boost::get<Rule>(result.root.statements[0]).capture.nodes;
  if (nodes.empty()) return Node();
  // The pointer form gives null when the first node is of another kind, for example a concept
  // where the caller asked for a token; the check below then names the source.
  const Node* node = boost::get<Node>(&nodes[0]);
  EXPECT_NE(node, nullptr) << source;
  return node == nullptr ? Node() : *node;
}

// One row per catalogued rule name that a source can trigger: the first
// error, with its two marker lines.
struct CatalogueCase {
  const char* source;
  // The whole first entry of the error list, position included; it is compared in full, so a
  // change of wording in the parser has to be copied here.
  const char* error;
  // The second entry: up to nine characters before the place and up to nine from the place on,
  // between dots. A line end inside that window shows as a blank, as in the row for the decorator.
  const char* context;
  // The third entry, whose caret stands under the reported character. With a full window there are
  // 13 dashes, four for the leading "... " and nine for the characters before the place; an error
  // at column 7 has only six characters before it and so 10 dashes.
  const char* marker;
};

// Runs one source for each message of the catalogue. The trailing comment of a row gives the rule
// name in the grammar, so a row that fails leads to the place to look at.
TEST(SourceParserCatalogue, EachRuleNameReportsItsMessageWithMarkers) {
  // To work out a column, count from 1: in "rule:{ <'a'> } = X;" the brace is 6, the token runs
  // from 8 to 12 and the X stands at 18. The place is where the parser gave up, which may be the
  // blank or the bracket before the text a reader would blame.
  const CatalogueCase cases[] = {
      {"rule:{ <'a'> } = X;", // r_group_identifier: at the name of one character
       "t.kav(1,18): A concept name has at least two characters (letters, digits and _), not one "
       "as 'X': give it a longer name",
       "             ... 'a'> } = X; ...",
       "             -------------^"},
      {"rule:{ <'a'> } = Ab:c;", // r_namespace_separator
       "t.kav(1,21): Invalid group name namespace separator be '::' not ':' ",
       "             ... > } = Ab:c; ...",
       "             -------------^"},
      {"rule:{ <'a'> } = Xy@(k=v);", // attribute_value
       "t.kav(1,24): Invalid attribute value: write it in quotes (\"...\" or \"\"\"...\"\"\"), "
       "between slashes (/.../) or as an f-string (f\"...\")",
       "             ...  = Xy@(k=v); ...",
       "             -------------^"},
      {"on Xy :{ scope = 1 };", // qr_pair_scope
       "t.kav(1,18): The scope attribute should have a valid string object.",
       "             ...  scope = 1 }; ...",
       "             -------------^"},
      {"on Xy :{ attributes = 1 };", // qr_pair_attributes
       "t.kav(1,23): The attributes should have the same format as the Annotation attributes: @( att=\"value\" )",
       "             ... ibutes = 1 }; ...",
       "             -------------^"},
      {"on Xy :{ foo = 1 };", // qr_on_annotation_attributes
       "t.kav(1,9): Invalid attribute key of an on statement: the keys are map, triggers, scope "
       "and attributes ",
       "             ... on Xy :{ foo = 1  ...",
       "             ------------^"},
      {"on Xy { };", // gr_on_annotation
       "t.kav(1,7): Invalid on annotation section: syntax: on Annotation :{ ... }",
       "             ... on Xy { }; ...",
       "             ----------^"},
      {"@ test: x\n", // statement_decorator
       "t.kav(1,2): Could not parse rule decorator. Available decorators (@test:,@expected:,@dependency:@language)",
       "             ... @ test: x  ...",
       "             -----^"},
      {"define:x 1;", // variable
       "t.kav(1,10): Could not parse Variable",
       "             ... define:x 1; ...",
       "             -------------^"},
      {"rule:{ <+> };", // qr_property
       "t.kav(1,10): Properties should be in lowercase in strict mode.",
       "             ... rule:{ <+> }; ...",
       "             -------------^"},
      {"rule:{ <length(2> };", // qr_length_closure
       "t.kav(1,17): Invalid Token length format: write length(3) (3 bytes), length(3,) (3 or more) or length(2,5) (2 to 5), with whole numbers from 1 to 32767, the second no smaller than the first",
       "             ... <length(2> }; ...",
       "             -------------^"},
      {"rule:{ <length(,3)> };", // qr_short
       "t.kav(1,16): Invalid Token length format: write length(3) (3 bytes), length(3,) (3 or more) or length(2,5) (2 to 5), with whole numbers from 1 to 32767, the second no smaller than the first",
       "             ...  <length(,3)> }; ...",
       "             -------------^"},
      {"rule:{ <length(99999999999)> };", // qr_short, and not also "length" as a POS
       "t.kav(1,16): Invalid Token length format: write length(3) (3 bytes), length(3,) (3 or more) or length(2,5) (2 to 5), with whole numbers from 1 to 32767, the second no smaller than the first",
       "             ...  <length(999999999 ...",
       "             -------------^"},
      // qr_length_value: numbers that read but are out of range, one
      // message with the other length faults, at the item.
      {"rule:{ <length(-1)> };",
       "t.kav(1,9): Invalid Token length format: write length(3) (3 bytes), length(3,) (3 or more) or length(2,5) (2 to 5), with whole numbers from 1 to 32767, the second no smaller than the first",
       "             ... rule:{ <length(-1 ...",
       "             ------------^"},
      {"rule:{ <'a', length(0,3)> };",
       "t.kav(1,14): Invalid Token length format: write length(3) (3 bytes), length(3,) (3 or more) or length(2,5) (2 to 5), with whole numbers from 1 to 32767, the second no smaller than the first",
       "             ... :{ <'a', length(0, ...",
       "             -------------^"},
      {"rule:{ <length(5,2)> };",
       "t.kav(1,9): Invalid Token length format: write length(3) (3 bytes), length(3,) (3 or more) or length(2,5) (2 to 5), with whole numbers from 1 to 32767, the second no smaller than the first",
       "             ... rule:{ <length(5, ...",
       "             ------------^"},
      {"rule:{ <\"a{\"> };", // qr_literal
       "t.kav(1,11): Invalid character in token literal",
       "             ... ule:{ <\"a{\"> }; ...",
       "             -------------^"},
      {"rule:{ <''> };", // qr_stem
       "t.kav(1,10): Invalid character in the stem section of the token",
       "             ... rule:{ <''> }; ...",
       "             -------------^"},
      {"rule:{ <h'a{'> };", // qr_stem_close
       "t.kav(1,12): Missing closing stem delimiter '",
       "             ... le:{ <h'a{'> }; ...",
       "             -------------^"},
      {"rule:{ <'a' x> };", // qr_token_close
       "t.kav(1,12): Missing close token >",
       "             ... le:{ <'a' x> }; ...",
       "             -------------^"},
      {"lexicon:{ a$ } = Xy;", // qr_valid_lexicon_entry_end
       "t.kav(1,12): Invalid regular expression character, if you want to use this character as is you will need to escape it",
       "             ... xicon:{ a$ } = Xy; ...",
       "             -------------^"},
      {"lexicon:{ a: } = Xy;", // lexicon_grammar
       "t.kav(1,14): Could not parse lexicon entry.",
       "             ... con:{ a: } = Xy; ...",
       "             -------------^"},
      {"lexicon {a} = Xy;", // qr_lexicon_colon
       "t.kav(1,8): Missing ':' after keyword",
       "             ... lexicon {a} = Xy ...",
       "             -----------^"},
      {"lexicon: a } = Xy;", // qr_lexicon_open_bracket
       "t.kav(1,9): Missing '{' after keyword",
       "             ... lexicon: a } = Xy ...",
       "             ------------^"},
      {"rule:{ <'a'> | <'b'> };", // qr_close_curly_bracket
       "t.kav(1,14): Missing closing bracket '}', or maybe you used a operator without round brackets. ( left %% right )",
       "             ... :{ <'a'> | <'b'> } ...",
       "             -------------^"},
      {"rule:{ (<'a'> };", // qr_close_round_bracket
       "t.kav(1,15): Missing closing bracket ')'",
       "             ... { (<'a'> }; ...",
       "             -------------^"},
      {"rule:{ Person[<'a'> };", // qr_close_square_bracket
       "t.kav(1,21): Missing closing bracket ']'",
       "             ... on[<'a'> }; ...",
       "             -------------^"},
      {"rule:{ <'a'> }", // qr_statement_end
       "t.kav(1,15): Missing ';' or '@' for attributes",
       "             ... { <'a'> } ...",
       "             -------------^"},
      {"lexicon:{ a } Xy;", // qr_lexicon_statement
       "t.kav(1,15): Error in lexicon statement, syntax: 'lexicon:{ entry, ... } = Annotation;'",
       "             ... on:{ a } Xy; ...",
       "             -------------^"},
      {"rule:{ !(<'a'> | <'b'>) };", // qr_negation_close_round_bracket
       "t.kav(1,16): Invalid negation expression. Only tokens or concepts are allowed in expression. Operators, Capture and Groups are not allowed. ",
       "             ...  !(<'a'> | <'b'>)  ...",
       "             -------------^"},
      {"rule:{ { # } };", // qr_capture_group_node
       "t.kav(1,9): Invalid expression. Missing < for a token or an invalid group name",
       "             ... rule:{ { # } }; ...",
       "             ------------^"},
      {"rule:{ # };", // qr_rule_statement
       "t.kav(1,7): Invalid rule syntax: rule:{ ... };",
       "             ... rule:{ # }; ...",
       "             ----------^"},
      // A concept name of two words, at the second; with characters that
      // no name takes, the message says which it takes.
      {"rule:{ <'a'> } = Big Dog;",
       "t.kav(1,22): A concept name is one word: write BigDog or Big_Dog, not 'Big Dog'",
       "             ...  } = Big Dog; ...",
       "             -------------^"},
      {"lexicon:{ a } = Big  Old\tDog;",
       "t.kav(1,22): A concept name is one word: write BigOldDog or Big_Old_Dog, not 'Big Old Dog'",
       "             ... } = Big  Old\tDog; ...",
       "             -------------^"},
      {"rule:{ <\"\xC3\xBC\"> }\t= \xC3\x9C" "ber Dog;",
       "t.kav(1,25): A concept name is one word of the letters A-Z and a-z, the digits and _: "
       "write it without blanks and with these characters only (as BigDog or Big_Dog), not "
       "'\xC3\x9C" "ber Dog'",
       "             ... }\t= \xC3\x9C" "ber Dog; ...",
       "             -----\t-------^"},
      {"namespace { }", // qr_namespace
       "t.kav(1,11): Invalid namespace syntax ex: namespace my_name {...}",
       "             ... amespace { } ...",
       "             -------------^"},
      {"chain { }", // qr_priority_group
       "t.kav(1,7): Invalid chain syntax , ex: chain [ ... ] ",
       "             ... chain { } ...",
       "             ----------^"},
      {"on Xy :{ triggers = \"x\" };",  // qr_pair_triggers
       "t.kav(1,20): map= and triggers= take a concept name or a plugin call (Name, "
       "::plugin::module::function@(key=\"value\")), or a list of them in brackets: [Name, Other]",
       "             ... riggers = \"x\" }; ...",
       "             -------------^"},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.source);
    EXPECT_FALSE(result.ok) << c.source;
    // A fatal check, since the three lines below index the list. It asks for at least three
    // entries and not exactly three, because one fault may lead to further reports, which this
    // test leaves open.
    ASSERT_GE(result.errors.size(), 3u) << c.source;
    EXPECT_EQ(result.errors[0], c.error) << c.source;
    EXPECT_EQ(result.errors[1], c.context) << c.source;
    EXPECT_EQ(result.errors[2], c.marker) << c.source;
  }
}

// A column counts bytes and tab stops, but the marker has one dash per
// character and a tab under each tab of the context, so that the caret
// stands under the character the column names however the line is shown.
TEST(SourceParserCatalogue, CaretsStandUnderTheirCharacter) {
  // The column adds up as follows: the first token starts at 8, its three characters take 2, 3 and
  // 4 bytes, and its last bracket is at 20. The tab at 21 moves on to 25, and the second token
  // with its 2-byte letter ends at 30, which puts the "|" at 32.
  const auto result =
      parse("rule:{ <\"\xC3\xA9\xE2\x80\x9C\xF0\x9F\x98\x80\">\t<'\xC3\xA9'> | <'b'> };");
  ASSERT_GE(result.errors.size(), 3u);
  // The first 38 characters end at the opening quote of the bracket, so the rest of the message is
  // left to the catalogue test.
  EXPECT_EQ(result.errors[0].substr(0, 38), "t.kav(1,32): Missing closing bracket '");
  // The window counts characters and not bytes: nine of them stand before the "|", the tab and the
  // accented letter counting as one each.
  EXPECT_EQ(result.errors[1], "             ... \">\t<'\xC3\xA9'> | <'b'> } ...");
  // Six dashes cover the dots, the blank, the quote and the bracket; the tab is repeated as a tab;
  // six more dashes cover the token and its blank. Copying the tab keeps the caret aligned
  // whatever width a terminal gives it.
  EXPECT_EQ(result.errors[2], "             ------\t------^");
}

// A row states everything the outcome shows: success, the number of statements kept, the top-level
// rules as text and the first error.
struct SourceCase {
  const char* source;
  bool ok;
  // The number of top-level statements in the tree, checked for failing sources too. A namespace
  // or a chain counts as one however many statements it holds, and a decorator counts as one of
  // its own.
  std::size_t statements;
  const char* rules;        // compact form of the top-level rules
  const char* first_error;  // "" when none
};

// Covers whole statements first and rule bodies after them, pairing forms that differ by one blank
// or one sign so that the border between valid and refused is visible.
TEST(SourceParserSources, StatementsAndTheirFailures) {
  // Some neighbours show how blanks matter. Outside angle brackets 'run',V is one token, but with
  // a blank after the comma the parse stops at the comma, column 13. A repetition has to touch the
  // token it follows, and the "!" of a negation has to touch its bracket.
  const SourceCase cases[] = {
      {"", true, 0, "", ""},
      {" \n\t\r\n", true, 0, "", ""},
      {"// only a comment", true, 0, "", ""},
      {"/* block */ // line\n/* another */", true, 0, "", ""},
      // A comment or a decorator on the last line needs no line end.
      {"rule:{ <'a'> };\n// last", true, 1, "rule:{'a'}\n", ""},
      {"rule:{ <'a'> };\n@test: a test", true, 2, "rule:{'a'}\n", ""},
      {"/* unterminated", false, 0, "",
       "t.kav(1,1): Invalid statement:/* unterminated (a comment that begins with '/*' ends with "
       "'*/')"},
      // Everything from a stray word to the end goes to the invalid statement.
      {"rule:{ <'a'> };\nfoo\nrule:{ <'b'> };", false, 1, "rule:{'a'}\n",
       kFooStatement.c_str()},
      // A keyword is a whole word: "rules" begins no rule statement.
      {"rules:{ <'a'> };", false, 0, "",
       "t.kav(1,1): Invalid statement:rules:{ <'a'> }; (did you mean 'rule'? A statement begins "
       "with 'rule:', 'lexicon:', 'on Name :', 'namespace name {', 'chain [', 'define:' or a line "
       "such as '@test:'; a comment with '//' or '/*')"},
      {"lexicon:{ a,,b } = Xy;", true, 1, "", ""},
      {"lexicon:{ } = Xy;", true, 1, "", ""},
      {"lexicon:{ a } Xy;", false, 0, "",
       "t.kav(1,15): Error in lexicon statement, syntax: 'lexicon:{ entry, ... } = Annotation;'"},
      {"namespace my_ns { rule:{ <'a'> }; }", true, 1, "", ""},
      {"chain [ rule:{ <'a'> }; @test: x\n rule:{ <'b'> }; ]", true, 1, "", ""},
      {"define:ab = x\ny;", true, 1, "", ""},
      {"@ test: x\n", false, 0, "",
       "t.kav(1,2): Could not parse rule decorator. Available decorators "
       "(@test:,@expected:,@dependency:@language)"},
      {"@unknown: x\n", false, 0, "",
       "t.kav(1,2): Could not parse rule decorator. Available decorators "
       "(@test:,@expected:,@dependency:@language)"},
      // Rule bodies.
      {"rule:{ <> };", true, 1, "rule:{}\n", ""},
      {"rule:{ <'run', V> };", true, 1, "rule:{'run',V}\n", ""},
      {"rule:{ 'run',V };", true, 1, "rule:{'run',V}\n", ""},
      {"rule:{ 'run', V };", false, 0, "",
       "t.kav(1,13): Missing closing bracket '}', or maybe you used a operator without round "
       "brackets. ( left %% right )"},
      {"rule:{ Nn Person };", true, 1, "rule:{NnPerson}\n", ""},
      {"rule:{ <'b'> * };", false, 0, "",
       "t.kav(1,14): A repetition stands right after the token it repeats, with no blank "
       "between: write >*, not > *"},
      {"rule:{ (<'a'> | <'b'> | <'c'>)+ };", true, 1, "rule:{('a'|'b'|'c')+}\n", ""},
      {"rule:{ (<'a'> | <'b'> % <'c'>) };", false, 0, "",
       "t.kav(1,23): Cannot mix operators in a group '()'"},
      {"rule:{ <'a'> ... <'b'> .? <'c'> .. <'d'> };", true, 1, "rule:{'a'...'b'.?'c'..'d'}\n",
       ""},
      {"rule:{ !(<'a'>) };", true, 1, "rule:{!('a')}\n", ""},
      {"rule:{ ! (<'a'>) };", false, 0, "", "t.kav(1,7): Invalid rule syntax: rule:{ ... };"},
      {"rule:{ { <'a'> } = Inner };", true, 1, "rule:{Inner{'a'}}\n", ""},
      {"rule:{ <'a'> } = Xy@(k=\"v\", s=/a.b/, t=\"\"\"tri\"\"\", f=f\"{capture.x}\");", true, 1,
       "rule:Xy@(k=\"v\";s=/a.b/;t=\"tri\";f=f\"{capture.x}\"){'a'}\n", ""},
      {"rule:{ <'a'> } = Xy@;", false, 0, "",
       "t.kav(1,21): Missing '(' after '@': the attributes are written @(key=\"value\", ...)"},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.source);
    EXPECT_EQ(result.ok, c.ok) << c.source;
    // A failed parse still hands back the statements before the fault: the source with the stray
    // word keeps its first rule and gives 1, though the rule after the stray word is lost.
    EXPECT_EQ(result.root.statements.size(), c.statements) << c.source;
    EXPECT_EQ(rules_of(result.root), c.rules) << c.source;
    // An empty list is read as "", so a row without an expected error also demands that nothing at
    // all was reported, and not only that the parse succeeded.
    EXPECT_EQ(result.errors.empty() ? std::string() : result.errors[0], c.first_error)
        << c.source;
  }
}

// Follows the items between angle brackets into the fields of the token node and pins down what
// happens to repeated items, open bounds and blanks.
TEST(SourceParserTokens, ItemsFillTheirFields) {
  // The source holds one item of each kind with some given twice, so a single parse shows which
  // fields hold one value and which collect several.
  const auto token = first_node<RuleToken>(
      "rule:{ <\"lit\", 'stem', Nn, +pl, +pl, +acc, c'b', c'a', c'b', h'h', length(2,)>? };");
  // The delimiters are not part of the stored text: the quotes of a literal and of a stem are
  // gone, and so are the letters that mark a head or a component.
  EXPECT_EQ(token.literal.value_or(""), "lit");
  EXPECT_EQ(token.stem.value_or(""), "stem");
  EXPECT_EQ(token.pos.value_or(""), "Nn");
  // Properties and components are sets. The second +pl and the second c'b' therefore vanish, and
  // the order of writing is lost: "acc" comes before "pl" by sorting.
  EXPECT_EQ(token.properties, (std::set<std::string>{"acc", "pl"}));
  EXPECT_EQ(token.components, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(token.head.value_or(""), "h");
  // Fatal, because the two lines below dereference the optional.
  ASSERT_TRUE(token.length);
  EXPECT_EQ(token.length->first, 2);
  // An open upper bound is stored as the number 200, so length(2,) arrives as 2 and 200. This
  // differs from length(3) further down, whose second bound stays empty.
  EXPECT_EQ(token.length->second.value_or(0), 200);
  EXPECT_EQ(token.closure, "?");
  EXPECT_EQ(token.position.line(), 1u);

  // A token with no items parses and constrains nothing: the optional fields stay unset, and the
  // repetition is an empty string rather than a missing value.
  const auto any = first_node<RuleToken>("rule:{ <> };");
  EXPECT_FALSE(any.literal || any.stem || any.pos || any.length || any.head);
  EXPECT_TRUE(any.closure.empty());

  // Of two stems in one token the later one wins. Unlike the properties, a stem is a single value
  // that is overwritten, with no error.
  const auto later = first_node<RuleToken>("rule:{ <'a', 'b', length(3)>{2} };");
  EXPECT_EQ(later.stem.value_or(""), "b");
  ASSERT_TRUE(later.length);
  EXPECT_EQ(later.length->first, 3);
  // A length with one number leaves the second bound unset instead of repeating the first, so code
  // that reads the pair has to tell "exactly 3" from "3 or more" by this.
  EXPECT_FALSE(later.length->second);
  // The braces are taken off, so {2} is kept as "2" and {2,3} as "2,3", while the one-character
  // forms are kept as they are written.
  EXPECT_EQ(later.closure, "2");
  EXPECT_EQ(first_node<RuleToken>("rule:{ <'a'>{2,3} };").closure, "2,3");
  // A blank before the closing bracket is allowed. Only a blank between that bracket and the
  // repetition is refused, as a row of the table above shows.
  EXPECT_EQ(first_node<RuleToken>("rule:{ <'a' >* };").closure, "*");

  // A bare name that is a part of speech is a token; any other a concept.
  EXPECT_EQ(first_node<RuleToken>("rule:{ Nn };").pos.value_or(""), "Nn");
  EXPECT_EQ(first_node<RuleConcept>("rule:{ Person };").name, "Person");
}

// Inside angle brackets a bare name has to be a known part of speech. The same word outside them
// would be read as a concept, so the error is limited to the bracketed form.
TEST(SourceParserTokens, UnknownPartOfSpeechInBracketsIsReported) {
  const auto result = parse("rule:{ <Nounish> };");
  EXPECT_FALSE(result.ok);
  ASSERT_FALSE(result.errors.empty());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. What the message says after the name is left open.
  EXPECT_EQ(result.errors[0].rfind("t.kav(1,9): Invalid POS : [Nounish]", 0), 0u)
      << result.errors[0];
}

// Checks what a concept reference carries besides its name: attributes, the nodes inside its
// square brackets and the two carets that may stand at either end of them.
TEST(SourceParserConcepts, AttributesBracketsAndCarets) {
  const auto with_both = first_node<RuleConcept>("rule:{ Person@(k=\"v\")[^ <'x'> ] };");
  // Attribute values keep their own quotes, so the stored value is the five-byte-free text between
  // the equals sign and the next separator exactly as written: "v" with both quote characters.
  EXPECT_EQ(with_both.attributes, (AttributeList{{"k", "\"v\""}}));
  // The carets are kept in two separate optional fields and are not nodes, so the list of nodes
  // below counts just the one token.
  EXPECT_EQ(with_both.begin_marker.value_or(""), "^");
  EXPECT_FALSE(with_both.end_marker);
  EXPECT_EQ(with_both.nodes.size(), 1u);

  const auto end_only = first_node<RuleConcept>("rule:{ ns::Org[<'y'> .. <'z'> ^] };");
  // The namespace qualifier stays part of the name with its "::"; nothing is split off or resolved
  // at this stage.
  EXPECT_EQ(end_only.name, "ns::Org");
  EXPECT_FALSE(end_only.begin_marker);
  EXPECT_EQ(end_only.end_marker.value_or(""), "^");
  // Two tokens and the sequence operator between them make three nodes, since an operator is a
  // node in its own right.
  EXPECT_EQ(end_only.nodes.size(), 3u);

  const auto plain = first_node<RuleConcept>("rule:{ Person };");
  // A name without brackets and a name with brackets differ in the tree only by these fields, so
  // they have to be empty here.
  EXPECT_TRUE(plain.nodes.empty());
  EXPECT_FALSE(plain.begin_marker || plain.end_marker);
}

// Looks at the node list of a group, at the flag that marks a negation and at the repetition after
// the closing bracket.
TEST(SourceParserGroups, OperatorsAndNegation) {
  const auto group = first_node<RuleGroup>("rule:{ (<'a'> | <'b'> | <'c'>) };");
  // Three tokens and two operators give five nodes, which puts the operators at the odd indexes 1
  // and 3. The check is fatal because those indexes are read next.
  ASSERT_EQ(group.nodes.size(), 5u);
  EXPECT_EQ(boost::get<RuleOperator>(group.nodes[1]).type, RuleOperator::pipe);
  EXPECT_EQ(boost::get<RuleOperator>(group.nodes[3]).type, RuleOperator::pipe);
  EXPECT_FALSE(group.negated);

  const auto percent = first_node<RuleGroup>("rule:{ (<'a'> %%% <'b'>){1,2} };");
  // The longest run of percent signs has to be read as one operator. Taking a shorter one first
  // would leave a stray sign behind it.
  EXPECT_EQ(boost::get<RuleOperator>(percent.nodes[1]).type, RuleOperator::triple_percent);
  EXPECT_EQ(percent.closure, "1,2");

  // A negation may hold tokens and concepts side by side, as here, and gives one node for each. An
  // operator inside it is refused, which the catalogue covers.
  const auto negation = first_node<RuleGroup>("rule:{ !(<'a'> Person) };");
  EXPECT_TRUE(negation.negated);
  EXPECT_EQ(negation.nodes.size(), 2u);
}

// Takes the four ways of writing an attribute value through the parser in one assignment and
// compares the whole list, so the order of the pairs is checked as well.
TEST(SourceParserValues, AttributeValueForms) {
  const auto result = parse(
      "rule:{ <'a'> } = Xy@(q=\"word\", s=/a.b/, t=\"\"\"in \"quotes\" here\"\"\", "
      "f=f\"{capture.name}\");");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  // The assignment after the equals sign belongs to the capture of the rule, the same object that
  // holds the rule's nodes.
  const auto& assignment = boost::get<Rule>(result.root.statements[0]).capture.assignment;
  EXPECT_EQ(assignment.uri(), "Xy");
  // The stored value keeps its delimiters, which is how later code can tell a quoted text from a
  // pattern between slashes or an f-string. The triple-quoted form is the exception: it is
  // rewritten, with its inner quotes escaped.
  EXPECT_EQ(assignment.attributes(),
            (AttributeList{{"q", "\"word\""},
                           {"s", "/a.b/"},
                           // A triple-quoted text is given as the quoted
                           // value of the same text.
                           {"t", "\"in \\\"quotes\\\" here\""},
                           {"f", "f\"{capture.name}\""}}));

  const auto bare = parse("rule:{ <'a'> } = Xy;");
  // A name with no "@" gives an empty list and not an error; a bare "@" with nothing after it is
  // refused in the table of sources.
  EXPECT_TRUE(boost::get<Rule>(bare.root.statements[0]).capture.assignment.attributes().empty());
}

// Guards against brackets being matched across the borders of values: the quote alone decides
// where a value ends.
TEST(SourceParserValues, AQuotedValueEndsAtItsClosingQuote) {
  // The "[" in k and the "]" in m would form a pair if the text were scanned for brackets first,
  // and so would those in f and n. Each value has to come out with its own single bracket.
  const auto result = parse("rule:{ <'a'> } = Xx@(k=\"[x\", m=\"y]\", f=f\"[{capture.x}\", n=\"]\");");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  EXPECT_EQ(boost::get<Rule>(result.root.statements[0]).capture.assignment.attributes(),
            (AttributeList{{"k", "\"[x\""},
                           {"m", "\"y]\""},
                           {"f", "f\"[{capture.x}\""},
                           {"n", "\"]\""}}));

  // Many unmatched brackets in one value, and a bracket left open before
  // the end of the text.
  const std::string brackets(20000, '[');
  // With 20,000 open brackets, a scan that started afresh at each one and ran to the end of the
  // text would take a number of steps that grows with the square of the length.
  const auto many = parse("rule:{ <'a'> } = Xx@(k=\"" + brackets + "\");");
  ASSERT_TRUE(many.ok) << (many.errors.empty() ? "" : many.errors[0]);
  EXPECT_EQ(boost::get<Rule>(many.root.statements[0]).capture.assignment.attributes(),
            (AttributeList{{"k", "\"" + brackets + "\""}}));
  // Here the closing quote itself is missing, so the value never ends and the parse has to fail
  // instead of taking the rest of the source silently.
  EXPECT_FALSE(parse("rule:{ <'a'> } = Xx@(k=\"[x);").ok);
}

// Covers character classes in literals, stems and lexicon entries: which are accepted, what is
// said of the broken ones, and the form in which good ones are stored.
TEST(SourceParserTokens, BracketClassesAreCharacterSets) {
  struct Case {
    const char* source;
    // Compared as a prefix, so a row may stop as soon as the place and the start of the wording
    // are clear.
    const char* first_error;  // "" when the source compiles
    // Rows that leave this out get false and say nothing about later entries of the list.
    bool only_error = false;  // the first error is the only report
  };
  // Columns point at the class or the escape and not at the token: in "rule:{ <"x[9-0]"> }" the
  // bracket is 8, the quote 9, the x 10 and the class starts at 11. Backslashes are doubled for
  // the C++ string, so \\W in a row is the two characters \W in the source.
  const Case cases[] = {
      {"rule:{ <\"[A-Za-z#]\"> } = Xx;", ""},
      {"rule:{ <\"x[0-9]y\", 'a[bc]d'> } = Xx;", ""},
      {"rule:{ <\"[^:]\"> } = Xx;", ""},
      {"rule:{ <\"[:alpha:]\"> } = Xx;", ""},
      {"lexicon:{ a[bc]d, [0-9](x)+ } = Xx;", ""},
      {"lexicon:{ a[:digit:] } = Xx;", ""},
      // A [:name:] item names a character property, a plain or range set
      // must be readable; faults are reported where the class stands.
      {"rule:{ <\"x[:nope:]\"> } = Xx;", "t.kav(1,11): Invalid character property[:nope:]"},
      {"rule:{ <'a'> };\nlexicon:{ bc, a[:Alpha beta:] } = Xx;",
       "t.kav(2,16): Invalid character property[:Alpha beta:]"},
      {"rule:{ <\"x[9-0]\"> } = Xx;", "t.kav(1,11): Invalid character class format. The range"},
      {"rule:{ <'x[:range():]'> } = Xx;", "t.kav(1,11): Invalid character class format. The class"},
      {"lexicon:{ a,\n b[\\k] } = Xx;", "t.kav(2,3): Invalid character class format.Invalid"},
      // A class ends inside its literal or entry: a '[' left open there
      // joins nothing after it.
      {"rule:{ <\"a[b\"> } = Xx;\nrule:{ <\"c]d\"> } = Yy;",
       "t.kav(1,11): Invalid character in token literal"},
      {"rule:{ <'a[b'> <'c]d'> } = Xx;",
       "t.kav(1,10): Invalid character in the stem section of the token"},
      {"rule:{ <\"a[b\", 'c]d'> } = Xx;", "t.kav(1,11): Invalid character in token literal"},
      {"lexicon:{ a[b, c]d } = Xx;", "t.kav(1,12): Invalid regular expression character"},
      {"lexicon:{ a[b } = Xx;\nlexicon:{ c]d } = Yy;",
       "t.kav(1,12): Invalid regular expression character"},
      // An empty class is reported as such, as a condition reports it.
      {"rule:{ <\"L[]ndon\"> } = Xx;",
       "t.kav(1,11): Invalid character class format. The class [] holds no character.", true},
      {"lexicon:{ L[]ndon } = Xx;",
       "t.kav(1,12): Invalid character class format. The class [] holds no character.", true},
      // A Unicode class of the conditions is one error where it stands,
      // with what to write instead.
      {"rule:{ <\"L\\p{L}ndon\"> } = Xx;",
       "t.kav(1,11): The escape \\p{L} is taken in conditions and the other patterns, not in a "
       "literal, a stem or a lexicon entry; write a named class here, such as [:alpha:] or "
       "[:upper:].", true},
      {"rule:{ <'a', 'x[ab]\\P{Greek}'> } = Xx;", "t.kav(1,20): The escape \\P{Greek} is", true},
      {"lexicon:{ L\\p{L}ndon } = Xx;", "t.kav(1,12): The escape \\p{L} is taken", true},
      // So are the other escapes of the conditions, which a literal would
      // read as plain letters or digits: one error at the backslash, with
      // what to write instead.
      {"rule:{ <\"Z\\Wrich\"> } = Xx;",
       "t.kav(1,11): The escape \\W is taken in conditions and the other patterns, not in a "
       "literal, a stem or a lexicon entry; write [^A-Za-z0-9_] here.", true},
      {"rule:{ <'a', 'x\\dy'> } = Xx;", "t.kav(1,16): The escape \\d is taken", true},
      {"lexicon:{ ab, x\\Sy } = Xx;", "t.kav(1,16): The escape \\S is taken", true},
      {"rule:{ <\"\\bcat\"> } = Xx;",
       "t.kav(1,10): The escape \\b is taken in conditions and the other patterns, not in a "
       "literal, a stem or a lexicon entry; a literal matches a whole word, so it needs no "
       "anchor or word boundary.", true},
      {"rule:{ <\"a\\Qb\\Ec\"> } = Xx;",
       "t.kav(1,11): The quoting \\Q...\\E is not taken; escape each character", true},
      {"lexicon:{ L\\117NDON } = Xx;",
       "t.kav(1,12): The escape \\117 is not taken: a pattern has no back-references and no "
       "octal escapes; write a character by its code point, such as \\x{4F} or \\u00fc.", true},
      {"rule:{ <\"Z\\303\\274rich\"> } = Xx;", "t.kav(1,11): The escape \\303 is not taken",
       true},
      {"rule:{ <\"L[\\117]NDON\"> } = Xx;", "t.kav(1,11): Invalid character class format.", true},
      // An escaped backslash before a letter is the backslash itself.
      {"rule:{ <\"a\\\\W\"> } = Xx;", ""},
      // Escaped, the closing quote, ',' and '}' belong to the class; the
      // other quote needs no escape.
      {"rule:{ <\"[\\\"']\", '[\\'\"]'> } = Xx;", ""},
      {"lexicon:{ a[\\,\\}]b } = Xx;", ""},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.source);
    const std::string error = result.errors.empty() ? std::string() : result.errors[0];
    // Success is expected exactly when the row names no error. This line carries the check for the
    // good rows, since the prefix test below compares nothing when the expected text is empty.
    EXPECT_EQ(result.ok, *c.first_error == '\0') << c.source;
    if (c.only_error) {
      // A syntax error puts three entries into the list, for message, context and marker. A single
      // entry therefore shows both that nothing else was reported and that the parse was not
      // stopped by a syntax error at the same spot.
      EXPECT_EQ(result.errors.size(), 1u) << c.source << ": " << error;
    }
    // Cuts the actual message to the length of the expected one before comparing; a message that
    // is shorter stays as it is and so fails.
    EXPECT_EQ(error.substr(0, std::string(c.first_error).size()), c.first_error) << c.source;
  }
  // The classes are stored in the form the pattern builders make one label
  // of; the text around them is cleaned as before.
  const auto token = first_node<RuleToken>("rule:{ <\" x[0-9]\\.y[:lower:] \", 'a[b\\-]'> } = Xx;");
  // The blanks at both ends are trimmed, the plain class [0-9] is wrapped as [:#0-9#:], and the
  // named class and the escaped dot stay as they were written.
  EXPECT_EQ(token.literal.value_or(""), "x[:#0-9#:]\\.y[:lower:]");
  // The escaped hyphen is stored by its code, \x2D, so that inside the class it can't be taken for
  // the sign of a range.
  EXPECT_EQ(token.stem.value_or(""), "a[:#b\\x2D#:]");
  const auto entries = parse("lexicon:{ Lo[mn]don  x[:upper:] } = Xx;");
  ASSERT_TRUE(entries.ok);
  // The run of two blanks between the words becomes one. The class [mn] is wrapped in the same way
  // as in a token, while [:upper:] is left alone.
  EXPECT_EQ(boost::get<Lexicon>(entries.root.statements.at(0)).entries.at(0).text,
            "Lo[:#mn#:]don x[:upper:]");

  // Many open brackets in one literal or entry, and a ']' only at the end
  // of a long text: the fault is the first bracket's, found inside its
  // literal or entry, not at the far ']'.
  const std::string brackets(20000, '[');
  // Builds about 420,000 bytes of good rules, 20,000 of them at 21 bytes each, to go between the
  // open brackets and the one closing bracket.
  std::string rest;
  for (int i = 0; i < 20000; ++i) rest += "rule:{ <'a'> } = Xx;\n";
  // This is the only "]" of the text. A search for the end of a class that did not stop at its
  // literal or entry would run down to here for each open bracket.
  rest += "lexicon:{ ] } = Xx;\n";
  const auto literal = parse("rule:{ <\"a" + brackets + "\"> } = Xx;\n" + rest);
  ASSERT_FALSE(literal.errors.empty());
  // Column 11 is the first of the open brackets, straight after the quote at 9 and the letter at
  // 10.
  EXPECT_EQ(literal.errors[0], "t.kav(1,11): Invalid character in token literal");
  const auto entry = parse("lexicon:{ a" + brackets + ", b } = Xx;\n" + rest);
  ASSERT_FALSE(entry.errors.empty());
  EXPECT_EQ(entry.errors[0],
            "t.kav(1,12): Invalid regular expression character, if you want to use this "
            "character as is you will need to escape it");
}

// A group may use one kind of operator, and a break of that rule has to be reported at the
// operator that breaks it, on the right line.
TEST(SourceParserGroups, MixedOperatorsAreReportedAtTheOperator) {
  struct Case {
    const char* source;
    const char* first_error;  // "" when the source compiles
  };
  // In the first row the "%" follows three blanks on the second line, hence 2,4. The row that
  // succeeds with both %% and | does so because the inner brackets make a group of their own, with
  // its own operator.
  const Case cases[] = {
      {"rule:{ (<'a'> | <'b'>\n   % <'c'>) };", "t.kav(2,4): Cannot mix operators in a group '()'"},
      {"rule:{ (<'a'> .. <'b'> | <'c'>) };", "t.kav(1,24): Cannot mix operators in a group '()'"},
      // A sequence operator between alternatives is caught at the next one.
      {"rule:{ (<'a'> | <'b'> .. <'c'> | <'d'>) };",
       "t.kav(1,32): Cannot mix operators in a group '()'"},
      {"rule:{ (<'a'> %% <'b'> (<'c'> | <'d'>) %% <'e'>) };", ""},
      {"rule:{ (<'a'> .. <'b'> .. <'c'>) };", ""},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.source);
    const std::string error = result.errors.empty() ? std::string() : result.errors[0];
    EXPECT_EQ(result.ok, *c.first_error == '\0') << c.source;
    // These messages are compared in full, unlike in the table before, so an empty expectation
    // here does demand an empty error.
    EXPECT_EQ(error, c.first_error) << c.source;
  }

  // Makes one flat group of 2,001 tokens. Width is not nesting, so the limit on levels tested
  // further down must not apply to it.
  std::string wide = "rule:{ (<'a'>";
  for (int i = 0; i < 2000; ++i) wide += " | <'a'>";
  const auto group = first_node<RuleGroup>(wide + ") };");
  // 2,001 tokens and the 2,000 operators between them.
  EXPECT_EQ(group.nodes.size(), 4001u);
}

// Collects faults found by different parts of the compiler, from closures to text encoding to
// conditions, and checks that each comes with the line and column where it was written.
TEST(SourceParserDiagnostics, EveryFaultIsLocated) {
  struct Case {
    const char* source;
    const char* first_error;
  };
  // Several rows put the fault on the second line, so a place counted from the start of the source
  // would show. In the row with a tab, the tab leads to column 5, where the bracket stands, and
  // the name follows at 6.
  const Case cases[] = {
      {"rule:{ <'a'>\n  <\"(b){3,2}\"> };",
       "t.kav(2,8): Invalid closure value: left is bigger than the right value. [{3,2}]"},
      {"rule:{ <'a', length(0,2)> };",
       "t.kav(1,14): Invalid Token length format: write length(3)"},
      {"rule:{\n\t<Nounish> };", "t.kav(2,6): Invalid POS : [Nounish]"},
      {"rule:{ <'a'> } = kav::nope;", "t.kav(1,18): Unknown internal function."},
      {"lexicon:{ ab,\n  cd\nef } = Xx;",
       "t.kav(2,3): Lexicon entry has carriage returns, did you forgot the ','? "},
      {"lexicon:\n  (input=\"Stem\"){ ab } = Xx;",
       "t.kav(2,4): Invalid lexicon input type, [ literal, stem, normalized_literal, "},
      // Lexicon entries whose bytes or escapes cannot be read.
      {"lexicon:{ ab,\n  c\xFF" "d } = Xx;", "t.kav(2,3): Invalid UTF-8"},
      {"lexicon:{ ab,\n  cd\xC3 } = Xx;", "t.kav(2,3): Invalid UTF-8"},
      {"lexicon:{ ab,\n  cd\\u12 } = Xx;", "t.kav(2,3): The escape \\u needs 4 hexadecimal digits."},
      {"lexicon:{ ab,\n  \"\"\"c\xE2\x82\"\"\" } = Xx;", "t.kav(2,3): Invalid UTF-8"},
      {"@test: x\n@test: b\xFC\nrule:{ <'a'> } = Xx;", "t.kav(2,7): Invalid UTF-8"},
      // Closures of tokens and groups are checked where they stand, as
      // those inside a text are: reversed, past the repetitions a
      // transducer may hold, too large for any number.
      {"rule:{ <'a'>{3,1} } = Xx;",
       "t.kav(1,13): Invalid closure value: left is bigger than the right value. [{3,1}]"},
      {"rule:{ (<'a'>){0,5000} } = Xx;",
       "t.kav(1,15): Invalid closure value: more than 1000 repetitions. [{0,5000}]"},
      {"rule:{\n (<'a'>){99999999999999999999} } = Xx;",
       "t.kav(2,9): Invalid closure value: more than 1000 repetitions. [{99999999999999999999}]"},
      {"rule:{ <\"(b){1001}\"> } = Xx;",
       "t.kav(1,13): Invalid closure value: more than 1000 repetitions. [{1001}]"},
      {"lexicon:{ (a){2,0002000} } = Xx;",
       "t.kav(1,14): Invalid closure value: more than 1000 repetitions. [{2,0002000}]"},
      // A condition is compiled as the runtime compiles it, and a fault is
      // reported at the concept that carries it.
      {"rule:{ <'a'>\n  Xx@(k=/(/) } = Yy;", "t.kav(2,3): Invalid condition on the concept 'Xx'"},
  };
  for (const auto& c : cases) {
    // A wrong closure abandons the parse, which this entry point ends.
    Blackboard blackboard(std::make_shared<Options>());
    // The same name is given to the blackboard and to the call below, so the position in front of
    // the message is the same whichever of them a report takes it from.
    blackboard.set_source_filename("t.kav");
    const std::string text = c.source;
    const ParseResult result = parse_kavero_source(blackboard, text, "t.kav", nullptr);
    EXPECT_FALSE(result.ok) << c.source;
    // The reports lie in the sinks of the result and have to be turned into text first; the
    // strings then have the same form as those of the parse helper.
    const auto errors = collect_formatted_errors(result.sinks);
    const std::string error = errors.empty() ? std::string() : errors[0];
    // A prefix comparison, which lets the longer messages in the table stop early.
    EXPECT_EQ(error.substr(0, std::string(c.first_error).size()), c.first_error) << c.source;
  }
}

// An invalid statement takes in everything up to the end of the text, so its message has to quote
// only the beginning.
TEST(SourceParserDiagnostics, InvalidStatementQuotesAShortExcerpt) {
  // The stray word is 100,000 bytes long and stands on the second line, after a good rule.
  const auto result = parse("rule:{ <'a'> };\n" + std::string(100000, 'x'));
  EXPECT_FALSE(result.ok);
  ASSERT_FALSE(result.errors.empty());
  const std::string prefix = "t.kav(2,1): Invalid statement:";
  // 200 bytes are quoted, then three dots show the cut, and the list of possible statements
  // follows as it does for a short one.
  EXPECT_EQ(result.errors[0], prefix + std::string(200, 'x') + "..." + kStatements);

  // The cut never splits a UTF-8 sequence.
  const auto accents = parse(std::string(199, 'x') + "\xC3\xA9\xC3\xA9");
  ASSERT_FALSE(accents.errors.empty());
  // Byte 200 would be the first half of the two-byte letter, so the excerpt stops at 199 and the
  // letter is left out whole.
  EXPECT_EQ(accents.errors[0],
            "t.kav(1,1): Invalid statement:" + std::string(199, 'x') + "..." + kStatements);
}

// Mistakes that the grammar would only describe from afar are said with
// what to write, where they are.
TEST(SourceParserDiagnostics, MistakesAreSaidWithWhatToWrite) {
  // The common start of the messages for a name outside the plain alphabet. It ends just before
  // the opening quote, so that a row can add the word it is about.
  const char kForeignName[] =
      "A concept name is one word of the letters A-Z and a-z, the digits and _, so a rule "
      "names no concept with ";
  // The common end of the messages about typographic quotes; the rows add it after the two
  // spellings, the one to write and the one found.
  const std::string typographic =
      ". The rule language takes only \" and ' as quotes (a literal between \", a stem between "
      "'); a typographic quote stands for itself inside them";
  // Stops right after "a " on purpose: the row goes on with the quote character it is about, a
  // double one for a literal or a single one for a stem.
  const std::string inside = ", and the rest of the token is no part of it: a ";
  // For a quote that ends a literal early, three columns matter. In "rule:{ <"8" screen"> }" the
  // literal opens at 9 and closes at 11, and the error stands at 12, on what was left outside. For
  // a mistyped keyword it is the start of the statement, also inside a namespace or a chain.
  const std::pair<std::string, std::string> cases[] = {
      // Typographic quotes where the rule language's belong.
      {"rule:{ <\u201cdelayed\u201d> } = Late;",
       "t.kav(1,9): Write straight quotes: \"delayed\", not \u201cdelayed\u201d" + typographic},
      {"rule:{ <\u2018delay\u2019> } = Late;",
       "t.kav(1,9): Write straight quotes: 'delay', not \u2018delay\u2019" + typographic},
      {"rule:{ <'walk'> \u201cbig\u201d } = Late;",
       "t.kav(1,17): Write straight quotes: \"big\", not \u201cbig\u201d" + typographic},
      {"rule:{ <\u201edelayed\u201c> } = Late;",
       "t.kav(1,9): Write straight quotes: \"delayed\", not \u201edelayed\u201c" + typographic},
      // The full-width quotes of East Asian keyboards, the corner brackets
      // that CJK text quotes with, and single guillemets.
      {"rule:{ <\uff02delayed\uff02> } = Late;",
       "t.kav(1,9): Write straight quotes: \"delayed\", not \uff02delayed\uff02" + typographic},
      {"rule:{ <\uff07delay\uff07> } = Late;",
       "t.kav(1,9): Write straight quotes: 'delay', not \uff07delay\uff07" + typographic},
      {"rule:{ <\u300c\u6771\u4eac\u300d> } = City;",
       "t.kav(1,9): Write straight quotes: \"\u6771\u4eac\", not \u300c\u6771\u4eac\u300d" +
           typographic},
      {"rule:{ <\u300e\u6771\u4eac\u300f> } = City;",
       "t.kav(1,9): Write straight quotes: \"\u6771\u4eac\", not \u300e\u6771\u4eac\u300f" +
           typographic},
      {"rule:{ <\u301d\u6771\u4eac\u301f> } = City;",
       "t.kav(1,9): Write straight quotes: \"\u6771\u4eac\", not \u301d\u6771\u4eac\u301f" +
           typographic},
      {"rule:{ <\u2039tard\u203a> } = Late;",
       "t.kav(1,9): Write straight quotes: 'tard', not \u2039tard\u203a" + typographic},
      // A word of another script, or with an accent, where a rule names a
      // concept: no name takes it; the word itself is a literal.
      {"rule:{ <\"x\"> Citt\u00e0 } = Yy;",
       "t.kav(1,14): " + std::string(kForeignName) + "'Citt\u00e0'; to match the word itself, "
       "write it as a literal, <\"Citt\u00e0\">"},
      {"rule:{ \u03a0\u03cc\u03bb\u03b7 <\"x\"> } = Yy;",
       "t.kav(1,8): " + std::string(kForeignName) + "'\u03a0\u03cc\u03bb\u03b7'; to match the "
       "word itself, write it as a literal, <\"\u03a0\u03cc\u03bb\u03b7\">"},
      {"rule:{ <\"x\"> (<\"y\"> | \u6771\u4eac) } = Yy;",
       "t.kav(1,23): " + std::string(kForeignName) + "'\u6771\u4eac'; to match the word itself, "
       "write it as a literal, <\"\u6771\u4eac\">"},
      {"rule:{ <\"x\">\n  !(Stra\u00dfe) } = Yy;",
       "t.kav(2,5): " + std::string(kForeignName) + "'Stra\u00dfe'; to match the word itself, "
       "write it as a literal, <\"Stra\u00dfe\">"},
      // A quote inside a literal or a stem ends it there; the error stands
      // at what the quote left outside.
      {"rule:{ <\"8\" screen\"> } = Tv;",
       "t.kav(1,12): The literal that begins at line 1, column 9 ends at the \" at line 1, "
       "column 11" + inside + "\" inside a literal is written \\\", as \"8\\\" screen\""},
      {"rule:{ <\"say \"hi\" now\"> } = Tv;",
       "t.kav(1,15): The literal that begins at line 1, column 9 ends at the \" at line 1, "
       "column 14" + inside + "\" inside a literal is written \\\", as \"say \\\"hi\\\" now\""},
      {"rule:{ <\"\"big\"> } = Xx;",
       "t.kav(1,10): The literal that begins at line 1, column 9 ends at the \" at line 1, "
       "column 10" + inside + "\" inside a literal is written \\\", as \"\\\"big\""},
      {"rule:{ <Nn, 'rock 'n' roll'> } = Mu;",
       "t.kav(1,20): The stem that begins at line 1, column 13 ends at the ' at line 1, column 19" +
           inside + "' inside a stem is written \\', as 'rock \\'n\\' roll'"},
      // An apostrophe in a literal's pattern: the parser stops at the group
      // that holds it, the error stands at the apostrophe.
      {"rule:{ <\"(can't|won't)\"> } = Neg;",
       "t.kav(1,14): A ' inside a \"...\" literal is written \\', as \"(can\\'t|won\\'t)\""},
      {"rule:{ <\"(not|do n\\'t|can't)\"> } = Neg;",
       "t.kav(1,26): A ' inside a \"...\" literal is written \\', as \"(not|do n\\'t|can\\'t)\""},
      {"rule:{ <\"it's\"> } = Its;",
       "t.kav(1,12): A ' inside a \"...\" literal is written \\', as \"it\\'s\""},
      // Two texts side by side are another mistake.
      {"rule:{ <\"a\" \"b\"> } = Xx;", "t.kav(1,12): Missing close token >"},
      // A define statement's ";" belongs after its text, before the comments
      // after it.
      {"define:x = big\n// the sizes\nrule:{ <'a'> } = Aa;",
       "t.kav(1,15): Missing ';' at the end of the define statement"},
      {"define:x = big  // a size\nrule:{ <'a'> } = Aa;",
       "t.kav(1,15): Missing ';' at the end of the define statement"},
      {"define:x = (big|\n  large)\n/* the sizes\n */\n\n@test: big\nrule:{ <'a'> } = Aa;",
       "t.kav(2,9): Missing ';' at the end of the define statement"},
      // A statement's keyword mistyped.
      {"lexcon:{ Paris } = City;",
       "t.kav(1,1): Invalid statement:lexcon:{ Paris } = City; (did you mean 'lexicon'? A "
       "statement begins with"},
      {"rule:{ <'a'> } = Aa;\nrul:{ <'b'> } = Bb;",
       "t.kav(2,1): Invalid statement:rul:{ <'b'> } = Bb; (did you mean 'rule'?"},
      {"Rule :{ <'b'> } = Bb;", "t.kav(1,1): Invalid statement:Rule :{ <'b'> } = Bb; (did you mean 'rule'?"},
      {"defne:x = 1;", "t.kav(1,1): Invalid statement:defne:x = 1; (did you mean 'define'?"},
      {"namepsace geo { }", "t.kav(1,1): Invalid statement:namepsace geo { } (did you mean 'namespace'?"},
      {"chian [ ]", "t.kav(1,1): Invalid statement:chian [ ] (did you mean 'chain'?"},
      {"lexcon Paris", "t.kav(1,1): Invalid statement:lexcon Paris" + kStatements},
      // A letter too many or too few at the keyword's end: a keyword is a
      // whole word, so a longer word is no keyword followed by a mistake.
      {"lexicons:{ Paris } = City;",
       "t.kav(1,1): Invalid statement:lexicons:{ Paris } = City; (did you mean 'lexicon'? A "
       "statement begins with"},
      {"lexico:{ Paris } = City;",
       "t.kav(1,1): Invalid statement:lexico:{ Paris } = City; (did you mean 'lexicon'?"},
      {"rules:{ <'a'> } = Aa;", "t.kav(1,1): Invalid statement:rules:{ <'a'> } = Aa; (did you mean 'rule'?"},
      {"ruler :{ <'a'> } = Aa;",
       "t.kav(1,1): Invalid statement:ruler :{ <'a'> } = Aa; (did you mean 'rule'?"},
      {"defines:x = 1;", "t.kav(1,1): Invalid statement:defines:x = 1; (did you mean 'define'?"},
      {"defin:x = 1;", "t.kav(1,1): Invalid statement:defin:x = 1; (did you mean 'define'?"},
      {"namespaces geo { }",
       "t.kav(1,1): Invalid statement:namespaces geo { } (did you mean 'namespace'?"},
      {"namespac geo { }", "t.kav(1,1): Invalid statement:namespac geo { } (did you mean 'namespace'?"},
      {"chains [ ]", "t.kav(1,1): Invalid statement:chains [ ] (did you mean 'chain'?"},
      {"chai [ ]", "t.kav(1,1): Invalid statement:chai [ ] (did you mean 'chain'?"},
      {"rule:{ <'a'> } = Aa;\nlexicons:{ Paris } = City;",
       "t.kav(2,1): Invalid statement:lexicons:{ Paris } = City; (did you mean 'lexicon'?"},
      // Inside a namespace or a chain, where the statements they hold stand.
      {"namespace geo {\n  lexicons:{ Paris } = City;\n}",
       "t.kav(2,3): Invalid statement:lexicons:{ Paris } = City; (did you mean 'lexicon'?"},
      {"namespace geo {\n  rul:{ <'a'> } = Aa;\n}",
       "t.kav(2,3): Invalid statement:rul:{ <'a'> } = Aa; (did you mean 'rule'?"},
      {"chain [\n  rules:{ <'a'> } = Aa;\n]",
       "t.kav(2,3): Invalid statement:rules:{ <'a'> } = Aa; (did you mean 'rule'? Inside a chain "
       "a statement begins with 'rule:' or a line such as '@test:', and the chain ends with ']'"},
      {"namespace geo {\n  define:x = 1;\n}",
       "t.kav(2,3): Invalid statement:define:x = 1; (Inside a namespace a statement begins with "
       "'rule:', 'lexicon:', 'namespace name {', 'chain [' or a line such as '@test:', and the "
       "namespace ends with '}'"},
      {"one Stattion :{ map = Foo };",
       "t.kav(1,1): Invalid statement:one Stattion :{ map = Foo }; (did you mean 'on'?"},
      // A letter of another script ends no keyword either.
      {"ruleé:{ <'a'> } = Aa;", "t.kav(1,1): Invalid statement:ruleé:{ <'a'> } = Aa; (did you mean 'rule'?"},
      {"lexiconα:{ Paris } = City;",
       "t.kav(1,1): Invalid statement:lexiconα:{ Paris } = City; (did you mean 'lexicon'?"},
      {"namespaceé geo { }", "t.kav(1,1): Invalid statement:namespaceé geo { } (did you mean 'namespace'?"},
      {"chainя [ ]", "t.kav(1,1): Invalid statement:chainя [ ] (did you mean 'chain'?"},
      {"onα Stattion :{ map = Foo };",
       "t.kav(1,1): Invalid statement:onα Stattion :{ map = Foo }; (did you mean 'on'?"},
      {"namespace geo {\n  ruleé:{ <'a'> } = Aa;\n}",
       "t.kav(2,3): Invalid statement:ruleé:{ <'a'> } = Aa; (did you mean 'rule'?"},
  };
  for (const auto& [source, error] : cases) {
    // Adds the source to each failure inside this loop body, including the fatal check, which has
    // no message of its own.
    SCOPED_TRACE(source);
    const auto result = parse(source);
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.errors.empty());
    // Most rows end before the closing words of the message, so just the length of the expected
    // text is compared.
    EXPECT_EQ(result.errors[0].substr(0, error.size()), error);
  }
  // The value of a define statement without its ";" holds no comment.
  const std::string text = "define:x = big\n// the sizes\nrule:{ <'a'> } = Aa;";
  // The context made here is a temporary that lives until the end of this declaration, so it is
  // still there during the call that uses it.
  const auto defined = parse_variable_data(*unit_test::set_context(text, "v.kav"), text, "v.kav");
  ASSERT_EQ(defined.root.statements.size(), 1u);
  // The value stops before the line end and the comment, although the missing semicolon lets the
  // statement run on into them.
  EXPECT_EQ(boost::get<Variable>(defined.root.statements[0]).value, "big");
}

// Follows an "on" statement from its list of names to the typed values of its attributes, and then
// a second one whose triggers are a list.
TEST(SourceParserStatements, OnStatement) {
  const auto result = parse(
      "on Person, Org :{ scope=\"sentence\", attributes=@(a=\"1\"), map=kav::filter@(x=\"y\"), "
      "};\non Xy :{ triggers=[Ab, Cd@(k=\"v\")] };");
  // Fatal, since the accesses below index the statements and use the form of boost::get that
  // throws on the wrong kind.
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  ASSERT_EQ(result.root.statements.size(), 2u);
  const auto& on = boost::get<AnnotationDefinition>(result.root.statements[0]);
  // The names are kept as one raw piece of text up to the colon, with the blank before it.
  // Splitting and trimming happen later, in the call below.
  EXPECT_EQ(on.names, "Person, Org ");
  EXPECT_EQ(on.line, 1);
  // Each name stands where it is written, for what the back end says of it.
  const std::vector<ast::node::DefinedName> names = ast::node::defined_names(on);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "Person");
  // Columns count from the start of the line: "on" and a blank take 1 to 3, so Person starts at 4
  // and ends at 9, and after the comma and the blank Org starts at 12.
  EXPECT_EQ(std::make_pair(names[0].place.line, names[0].place.column), std::make_pair(1, 4));
  EXPECT_EQ(names[1].name, "Org");
  EXPECT_EQ(std::make_pair(names[1].place.line, names[1].place.column), std::make_pair(1, 12));
  // The comma after the last attribute adds no empty fourth entry.
  ASSERT_EQ(on.attributes.size(), 3u);
  EXPECT_EQ(on.attributes[0].first, "scope");
  // The value of scope loses its quotes, while the values inside the attribute list compared just
  // below keep theirs.
  EXPECT_EQ(boost::get<std::string>(on.attributes[0].second), "sentence");
  EXPECT_EQ(on.attributes[1].first, "attributes");
  EXPECT_EQ(boost::get<AttributeList>(on.attributes[1].second),
            (AttributeList{{"a", "\"1\""}}));
  // The key written as map is stored as "trigger", so code that looks for "map" in the tree finds
  // nothing.
  EXPECT_EQ(on.attributes[2].first, "trigger");
  // The identifier joins the name and its arguments in call form, without the "@" of the source.
  EXPECT_EQ(boost::get<AssignCaptureGroup>(on.attributes[2].second).identifier(),
            "kav::filter(x=\"y\")");
  const auto& list = boost::get<AnnotationDefinition>(result.root.statements[1]);
  EXPECT_EQ(list.line, 2);
  // A list in square brackets gives a vector, where a single name or call gives one assignment. A
  // reader of the variant has to handle both.
  const auto& triggers = boost::get<std::vector<AssignCaptureGroup>>(list.attributes[0].second);
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[1].uri(), "Cd");

  // The scope is a single word: a blank or a dot inside the quotes makes the statement fail,
  // although the string itself is well formed.
  EXPECT_FALSE(parse("on Xy :{ scope=\"a b\" };").ok);
  EXPECT_FALSE(parse("on Xy :{ scope=\"a.b\" };").ok);
}

// Shows how differently two kinds of free text are kept: the text of a decorator is tidied, that
// of a define is not.
TEST(SourceParserStatements, DecoratorsAndDefines) {
  const auto result = parse("@test:  New   York \n@expected: City\ndefine:ab = x\ny;");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  ASSERT_EQ(result.root.statements.size(), 3u);
  const auto& test = boost::get<StatementDecorator>(result.root.statements[0]);
  EXPECT_EQ(test.keyword, "test");
  // Blanks at both ends are dropped and runs between words become one blank.
  EXPECT_EQ(test.value, "New York");
  EXPECT_EQ(test.position.line(), 1u);
  const auto& expected = boost::get<StatementDecorator>(result.root.statements[1]);
  EXPECT_EQ(expected.keyword, "expected");
  // The second decorator has its own position on the line after, which shows that a decorator ends
  // at its line end.
  EXPECT_EQ(expected.position.line(), 2u);
  const auto& define = boost::get<Variable>(result.root.statements[2]);
  EXPECT_EQ(define.name, "ab");
  // A define runs up to its semicolon, so the line break inside it is part of the value.
  EXPECT_EQ(define.value, "x\ny");
}

// Every statement kind in one source.
const char* const kSample =
    "// A sample domain\n"
    "define:city_stem = 'york';\n"
    "lexicon:(input=\"literal\"){ New York, Boston } = City;\n"
    "@test: I live in New York\n"
    "@expected: City\n"
    "namespace places {\n"
    "  rule:{ <'in'> City } = Place@(kind=\"city\");\n"
    "}\n"
    "chain [\n"
    "  rule:{ <\"New\"> <'york'> } = City;\n"
    "  rule:{ (Place | City) .. <Nn>+ } = Area;\n"
    "]\n"
    "on City :{ scope=\"sentence\", attributes=@(country=\"us\"), triggers=kav::filter@(a=\"b\") };\n"
    "rule:{ Person[^ <+title> ] !(<'not'>) } = Named;\n";

// Parses one source with eight statements and checks each part of the tree, so that the kinds are
// tested next to each other and the line numbers run through the whole text.
TEST(SourceParserSample, EveryStatementKind) {
  const auto result = parse(kSample);
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  const auto& statements = result.root.statements;
  ASSERT_EQ(statements.size(), 8u);
  std::vector<int> kinds;
  for (const auto& statement : statements) kinds.push_back(statement.which());
  // These are the indexes of the alternatives in the statement variant, in source order: the
  // define gives 5, the lexicon 0, the two decorators 7, the namespace 2, the chain 4, the "on"
  // statement 6 and the rule 1. Reordering the alternatives of the variant breaks this line.
  EXPECT_EQ(kinds, (std::vector<int>{5, 0, 7, 7, 2, 4, 6, 1}));

  const auto& define = boost::get<Variable>(statements[0]);
  EXPECT_EQ(define.name, "city_stem");
  // The quotes belong to the value, because a define stands for source text and not for a string.
  EXPECT_EQ(define.value, "'york'");

  const auto& lexicon = boost::get<Lexicon>(statements[1]);
  EXPECT_EQ(lexicon.attributes, (AttributeList{{"input", "\"literal\""}}));
  ASSERT_EQ(lexicon.entries.size(), 2u);
  // Two words make one entry; only the comma separates entries.
  EXPECT_EQ(lexicon.entries[0].text, "New York");
  EXPECT_EQ(lexicon.entries[1].text, "Boston");
  EXPECT_EQ(lexicon.entries[1].position.line(), 3u);
  EXPECT_EQ(lexicon.assignment.uri(), "City");
  EXPECT_EQ(lexicon.line, 3);

  EXPECT_EQ(boost::get<StatementDecorator>(statements[2]).value, "I live in New York");
  EXPECT_EQ(boost::get<StatementDecorator>(statements[3]).value, "City");

  const auto& places = boost::get<Namespace>(statements[4]);
  EXPECT_EQ(places.name, "places");
  ASSERT_EQ(places.statements.size(), 1u);
  const auto& in_city = boost::get<Rule>(places.statements[0]);
  // A statement inside a namespace keeps its line in the whole source and does not start again at
  // 1.
  EXPECT_EQ(in_city.line, 7);
  EXPECT_EQ(compact(in_city), "rule:Place@(kind=\"city\"){'in'City}");

  const auto& chain = boost::get<PriorityGroup>(statements[5]);
  ASSERT_EQ(chain.statements.size(), 2u);
  EXPECT_EQ(compact(boost::get<Rule>(chain.statements[0])), "rule:City{\"New\"'york'}");
  // The repetition of the last token is missing from the expected text, which is right for this
  // printer; the field is checked at the end of the test.
  EXPECT_EQ(compact(boost::get<Rule>(chain.statements[1])), "rule:Area{(Place|City)..Nn}");
  EXPECT_EQ(spaced(boost::get<Rule>(chain.statements[1])),
            "{ ( Place  | City  ) .. Nn }= Area ");

  const auto& on = boost::get<AnnotationDefinition>(statements[6]);
  // As in the test of "on" statements, the blank before the colon stays in the text.
  EXPECT_EQ(on.names, "City ");
  EXPECT_EQ(on.attributes.size(), 3u);
  EXPECT_EQ(on.line, 13);

  const auto& named = boost::get<Rule>(statements[7]);
  // The caret inside the brackets of Person is not printed either, so this text would be the same
  // without it.
  EXPECT_EQ(compact(named), "rule:Named{Person[+title]!('not')}");
  EXPECT_EQ(spaced(named), "{ Person[ +title ] !( 'not' ) }= Named ");
  // The printers leave token closures out; the tree holds them.
  const auto& area = boost::get<Rule>(chain.statements[1]).capture.nodes;
  // The token is the last of the nodes, after the group and the sequence operator.
  EXPECT_EQ(boost::get<RuleToken>(area.back()).closure, "+");
}

// A comment ends a lexicon entry's text, as it ends a word everywhere: the
// entry keeps its words only, and the next entry follows its ",". Two
// slashes escaped, or inside a quoted literal or value, are text.
TEST(SourceParserLexicons, ACommentEndsAnEntry) {
  struct Case {
    const char* source;
    // The loop below joins the two parts of an entry with a colon and a blank, so that one string
    // per entry is enough.
    std::vector<std::string> entries;  // "text" or "text: secondary"
  };
  // An escaped slash loses its backslash in the stored text, but an escaped colon keeps it,
  // because a plain colon would separate the two parts of an entry. The "(a" inside one comment
  // checks that a bracket left open there is ignored.
  const Case cases[] = {
      {"lexicon:{ London // the city\n , Paris } = City;", {"London", "Paris"}},
      {"lexicon:{ London// the city\n , Paris } = City;", {"London", "Paris"}},
      {"lexicon:{ London /* the city */, Paris\t/* (a */ } = City;", {"London", "Paris"}},
      {"lexicon:{ New York: NYC // the city\n} = City;", {"New York: NYC"}},
      {"lexicon:{ big dog /* a, b */ ,\n  cat // c, d\n} = Pet;", {"big dog", "cat"}},
      // A single slash is a character of the entry.
      {"lexicon:{ AC/DC, a / b } = Band;", {"AC/DC", "a / b"}},
      // Escaped slashes are the entry's own.
      {"lexicon:{ a\\/\\/b, http\\:\\/\\/x.org } = Url;", {"a//b", "http\\://x.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const auto result = parse(c.source);
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    // Skips the reads below when the parse failed, so that a broken row is reported once and the
    // remaining rows still run.
    if (!result.ok || result.root.statements.size() != 1u) continue;
    std::vector<std::string> entries;
    for (const auto& entry : boost::get<Lexicon>(result.root.statements[0]).entries) {
      // Adds the second part only when there is one, so an entry without a colon compares as its
      // plain text.
      entries.push_back(entry.secondary.empty() ? entry.text : entry.text + ": " + entry.secondary);
    }
    EXPECT_EQ(entries, c.entries);
  }
  // A literal and an attribute value keep the slashes they quote.
  const auto result =
      parse("rule:{ <\"a//b\"> // c\n } = Url@(site=\"http://x.org\", path=/a\\/\\/b/);");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  // The pattern between slashes keeps its backslashes, unlike a lexicon entry, and the address in
  // quotes keeps its two slashes instead of losing the rest to a comment.
  EXPECT_EQ(compact(boost::get<Rule>(result.root.statements[0])),
            "rule:Url@(site=\"http://x.org\";path=/a\\/\\/b/){\"a//b\"}");
}

// Uses the entry point directly, once with a good source and once with one whose parse is given up
// midway, on the same blackboard.
TEST(SourceParserEntryPoints, ParseKaveroSourceReportsIntoTheBlackboard) {
  auto options = std::make_shared<Options>();
  Blackboard blackboard(options);
  blackboard.set_source_filename("a.kav");
  const std::string good = "rule:{ <'a'> };";
  const auto parsed = parse_kavero_source(blackboard, good, "a.kav", nullptr);
  EXPECT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.root.statements.size(), 1u);
  // Success may leave either no sink at all or an empty one for the file; both mean that nothing
  // was reported.
  EXPECT_TRUE(parsed.sinks.empty() || parsed.sinks.begin()->second.empty());

  // A closure whose bounds are wrong abandons the parse; what was parsed
  // before stays.
  const std::string bad = "rule:{ <'a'> };\nrule:{ <'(b){3,1}'> };\nrule:{ <'c'> };";
  const auto abandoned = parse_kavero_source(blackboard, bad, "a.kav", nullptr);
  EXPECT_FALSE(abandoned.ok);
  // Only the rule before the bad closure is kept: the third rule is well formed but is never
  // reached. The count also shows that the rule from the call before does not carry over into this
  // result.
  EXPECT_EQ(abandoned.root.statements.size(), 1u);
  // The report is filed under the name of the source, which is how the errors of several files can
  // be told apart.
  EXPECT_EQ(abandoned.sinks.count("a.kav"), 1u);
}

// This entry point looks for define statements and passes over the other text without judging it.
TEST(SourceParserEntryPoints, VariableDataReadsOnlyDefines) {
  Blackboard blackboard(std::make_shared<Options>());
  // Sets three traps: the word inside a stem, a define in a comment, and one inside a namespace.
  // The first two must not be taken.
  const std::string text =
      "rule:{ <'define'> };\n// define:no = 1;\ndefine:ab = 1;\nnamespace x { define:cd = 2; }";
  const auto parsed = parse_variable_data(blackboard, text, "v.kav");
  // The full parser refuses a define inside a namespace, but this pass accepts it, since it does
  // not check where the statement stands.
  EXPECT_TRUE(parsed.ok);
  ASSERT_EQ(parsed.root.statements.size(), 2u);
  EXPECT_EQ(boost::get<Variable>(parsed.root.statements[0]).name, "ab");
  // The define from the namespace stands next to the other one in a flat list, in source order,
  // with no trace of the namespace.
  EXPECT_EQ(boost::get<Variable>(parsed.root.statements[1]).name, "cd");
}

TEST(SourceParserEntryPoints, SetContextBindsAStrictBlackboard) {
  const std::string text = "rule:{ };";
  auto blackboard = unit_test::set_context(text, "ctx.kav");
  // Strict mode is on for the blackboard that this helper makes. At least one message of the
  // catalogue, the one on lowercase properties, speaks of that mode.
  EXPECT_TRUE(blackboard->strict);
  EXPECT_EQ(get_current_parser_filename(), "ctx.kav");
  // The context begins at the first byte of the caller's own string and not of a copy, so the
  // string has to outlive the work done under this context. That is why the source is a named
  // local here.
  EXPECT_EQ(get_ctx().start.base(), text.data());
}

// The formatted errors of a parse as a compilation runs it, where an
// abandoned parse is caught.
std::vector<std::string> compile_errors(const std::string& source) {
  // A new blackboard for each call starts without reports from an earlier source, so the lists of
  // two calls can be compared with each other.
  Blackboard blackboard(std::make_shared<Options>());
  blackboard.set_source_filename("t.kav");
  const auto parsed = parse_kavero_source(blackboard, source, "t.kav", nullptr);
  return collect_formatted_errors(parsed.sinks);
}

// Joins a piece of text to itself; zero times gives an empty string.
std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Nesting far deeper than any rule is refused where it passes the limit of
// 200 levels, before it can exhaust the stack; 200 levels still parse.
TEST(SourceParserLimits, DeepNestingIsReportedWhereItPassesTheLimit) {
  struct Case {
    // Builds a source with the given number of levels, so that one row serves both the refused
    // depth and the deepest one allowed.
    std::function<std::string(int)> source;
    // Far above the limit on purpose: a parser that went down all the levels before it complained
    // would use up the stack, not just give a wrong place.
    int deep;         // levels of the refused source
    const char* at;  // where the level past the limit starts
  };
  // The column is the first level's place plus 200 times the width of a level. Round brackets
  // start at column 8 and take one character, which gives 208; "{ " takes two, giving 408; "Ab["
  // takes three, giving 608. The braces of the rule itself are not counted as a level.
  const Case cases[] = {
      {[](int n) { return "rule:{ " + repeated("(", n) + "<'a'>" + repeated(")", n) + " } = Xx;"; },
       6000, "t.kav(1,208)"},
      {[](int n) {
         // The blanks matter for the expected column, since each one widens a level by a
         // character.
         return "rule:{ " + repeated("{ ", n) + "<'a'>" + repeated(" }", n) + " } = Xx;";
       },
       10000, "t.kav(1,408)"},
      {[](int n) {
         return "rule:{ " + repeated("Ab[", n) + "<'a'>" + repeated("]", n) + " } = Xx;";
       },
       10000, "t.kav(1,608)"},
      {[](int n) {
         // One piece opens two levels, a negation and the brackets of a concept, so half as many
         // pieces are needed; an odd number is rounded up. The limit is passed after 100 pieces of
         // five characters, at 8 + 500 = 508.
         return "rule:{ " + repeated("!(Ab[", (n + 1) / 2) + "<'a'>" +
                repeated("])", (n + 1) / 2) + " } = Xx;";
       },
       10000, "t.kav(1,508)"},
      {[](int n) {
         // Brackets inside the text of a literal count as well. They start at column 10, after the
         // angle bracket and the quote, hence 210.
         return "rule:{ <\"" + repeated("(", n) + "a" + repeated(")", n) + "\"> } = Xx;";
       },
       100000, "t.kav(1,210)"},
      {[](int n) {
         // An entry begins at column 11, one further than the text of a literal, which gives 211.
         return "lexicon:{ " + repeated("(", n) + "a" + repeated(")", n) + " } = Xx;";
       },
       100000, "t.kav(1,211)"},
      // Namespaces stop where everything else does: the outermost is the
      // first level.
      {[](int n) {
         return repeated("namespace n {\n", n) + "rule:{ <'a'> };\n" + repeated("}\n", n);
       },
       5000, "t.kav(201,1)"},
  };
  for (const auto& c : cases) {
    const std::string deep = c.source(c.deep);
    const auto errors = compile_errors(deep);
    // Only the first 40 characters are shown on failure, because the source can be hundreds of
    // thousands of characters long.
    ASSERT_FALSE(errors.empty()) << deep.substr(0, 40);
    EXPECT_EQ(errors[0], std::string(c.at) +
                             ": Nesting too deep: more than 200 levels of groups, captures, "
                             "brackets or namespaces")
        << deep.substr(0, 40);
    // Exactly 200 levels have to pass without any report. Together with the place checked above,
    // this fixes the limit from both sides.
    const std::string deepest_allowed = c.source(200);
    EXPECT_EQ(compile_errors(deepest_allowed), std::vector<std::string>())
        << deepest_allowed.substr(0, 40);
  }
}

// The largest counts a closure may have still parse.
TEST(SourceParserLimits, ClosuresUpToTheRepetitionLimitParse) {
  // The limit of 1000 is inclusive and applies to the number, not to its digits: {00001000} has
  // eight of them and passes, just as {2,0002000} is refused in the table of faults. Tokens,
  // groups, literals and lexicon entries are all tried.
  for (const char* source : {"rule:{ (<'a'>){0,1000} } = Xx;", "rule:{ <'a'>{1000} } = Xx;",
                             "rule:{ <\"(b){00001000}\"> } = Xx;", "lexicon:{ (a){1,1000} } = Xx;"}) {
    EXPECT_EQ(compile_errors(source), std::vector<std::string>()) << source;
  }
}

// A text that would become a path of thousands of arcs is refused where
// its token or entry starts; one of the largest length still parses.
TEST(SourceParserLimits, TextsPastTheirBoundAreReportedWhereTheyStand) {
  // The four lengths sit on either side of the two limits, 2048 bytes for a text and 256 for the
  // form after the colon. Different letters make it easier to see in a failure which text was
  // used.
  const std::string longest(2048, 'a');
  const std::string past(2049, 'b');
  const std::string longest_form(256, 'c');
  const std::string past_form(257, 'd');
  struct Case {
    // An owning string, because the rows are put together at run time and a pointer into a
    // temporary would be left dangling.
    std::string source;
    const char* error;  // the first one; none when empty
  };
  // Each part has a bound of its own: a stem and a component of 2048 bytes fit into one token, and
  // an entry of 2048 bytes may still have a form of 256 after it. For a token the place is its
  // opening bracket, so three blanks on the second line give 2,4.
  const Case cases[] = {
      {"rule:{ <\"" + longest + "\"> } = Xx;", ""},
      {"rule:{ <'" + longest + "', c'" + longest + "'> } = Xx;", ""},
      {"lexicon:{ " + longest + ":" + longest_form + " } = Xx;", ""},
      {"rule:{ <'a'>\n   <\"" + past + "\"> } = Xx;",
       "t.kav(2,4): Text too long: this literal of a token holds 2049 bytes, the most it may hold "
       "is 2048"},
      {"rule:{ <'" + past + "'> } = Xx;",
       "t.kav(1,8): Text too long: this stem of a token holds 2049 bytes"},
      {"rule:{ <h'" + past + "'> } = Xx;", "t.kav(1,8): Text too long: this head of a token"},
      {"rule:{ <c'" + past + "'> } = Xx;", "t.kav(1,8): Text too long: this component of a token"},
      {"lexicon:{ a,\n  " + past + " } = Xx;",
       "t.kav(2,3): Text too long: this lexicon entry holds 2049 bytes"},
      {"lexicon:{ a:" + longest_form + ",\n  b:" + past_form + " } = Xx;",
       "t.kav(2,3): Text too long: this canonical form (after ':') of a lexicon entry holds 257 "
       "bytes, the most it may hold is 256"},
  };
  for (const Case& c : cases) {
    const auto errors = compile_errors(c.source);
    const std::string error = errors.empty() ? std::string() : errors[0];
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.source.substr(0, 40);
    // Needed because the prefix test above accepts anything when the expected text is empty.
    EXPECT_EQ(errors.empty(), *c.error == '\0') << c.source.substr(0, 40);
  }
}

// Bytes above 127 (UTF-8 text) are never white space, digits or
// hexadecimal digits, and stand as plain characters wherever text may.
TEST(SourceParserText, NonAsciiBytesAreTextEverywhere) {
  // The strings are written in UTF-8, so each accented letter is two bytes, both above 127.
  // Treating bytes as signed characters in a classification would go wrong on just these.
  const auto lexicon = parse("lexicon:{ Zürich, Genève:Geneva } = City;");
  ASSERT_TRUE(lexicon.ok);
  const auto& entries = boost::get<Lexicon>(lexicon.root.statements[0]).entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "Zürich");
  // The part after the colon is not in the text; it is kept apart as the second part of the entry.
  EXPECT_EQ(entries[1].text, "Genève");

  const auto literal = first_node<RuleToken>("rule:{ <\"été\", 'naïve'> } = Xx;");
  EXPECT_EQ(literal.literal.value_or(""), "été");
  EXPECT_EQ(literal.stem.value_or(""), "naïve");
  // A stem without angle brackets takes the same characters as one inside them.
  EXPECT_EQ(first_node<RuleToken>("rule:{ 'straße' } = Xx;").stem.value_or(""), "straße");

  // Mixes letters of two and of three bytes and a blank, none of which may end the quoted value.
  const auto valued = parse("rule:{ <'a'> } = Xx@(k=\"café 日本\");");
  ASSERT_TRUE(valued.ok);
  EXPECT_EQ(boost::get<Rule>(valued.root.statements[0]).capture.assignment.attributes(),
            (AttributeList{{"k", "\"café 日本\""}}));

  // Puts such bytes into both kinds of comment, before and after a statement, including at the
  // very end of the text.
  EXPECT_TRUE(parse("// Zürich ünïcode\n/* 日本語 */ rule:{ <'a'> } = Xx; // é").ok);

  // Where a byte above 127 cannot stand, the first error names the
  // place and the rule it breaks.
  const std::pair<const char*, const char*> refused[] = {
      // A no-break space is no blank.
      {"rule:{ <'a'>\xC2\xA0<'b'> } = Xx;", "t.kav(1,13): Missing closing bracket '}'"},
      // Neither digits of a closure nor hexadecimal digits of an escape.
      {"rule:{ <'a'>{1\xC3\xA9} } = Xx;", "t.kav(1,15): Invalid group name"},
      {"rule:{ <\"(a){1\xC3\xA9}\"> } = Xx;", "t.kav(1,13): Invalid character in token literal"},
      {"rule:{ <\"\\u00\xC3\xA9\"> } = Xx;", "The escape \\u needs 4 hexadecimal digits."},
      {"lexicon:{ (a){\xD9\xA1} } = Xx;", "t.kav(1,14): Invalid regular expression character"},
      {"lexicon:{ \\u0\xD9\xA1\xD9\xA1 } = Xx;", "The escape \\u needs 4 hexadecimal digits."},
      // Text that is no UTF-8.
      {"rule:{ <\"a\xFF\"> } = Xx;", "t.kav(1,10): Invalid UTF-8"},
  };
  for (const auto& [source, error] : refused) {
    const auto result = parse(source);
    EXPECT_FALSE(result.ok) << source;
    ASSERT_FALSE(result.errors.empty()) << source;
    // Searches the whole message, because the rows about escapes give the wording without a place,
    // while the others begin with one.
    EXPECT_NE(result.errors[0].find(error), std::string::npos) << result.errors[0];
  }
}

// A byte-order mark at the start is no part of the source: the source
// parses as it does without one, and its first line counts from the byte
// after the mark. Anywhere else the three bytes are text like any other.
TEST(SourceParserText, AByteOrderMarkIsNoPartOfTheSource) {
  // The three bytes of the mark in UTF-8. It is kept as a separate string so that it can be put in
  // front of the same source that is also parsed without it.
  const std::string mark = "\xEF\xBB\xBF";
  const std::string good = "rule:{ <'a'> } = Xx;\nlexicon:{ b } = Yy;";
  const auto with_mark = parse(mark + good);
  EXPECT_TRUE(with_mark.ok);
  // Comparing the two trees as text covers the rules only; the next line counts the lexicon as
  // well.
  EXPECT_EQ(rules_of(with_mark.root), rules_of(parse(good).root));
  EXPECT_EQ(with_mark.root.statements.size(), 2u);

  // Three kinds of failure are tried: a syntax error, an invalid statement and a closure that
  // abandons the parse. The last one is the reason for the helper that goes through the entry
  // point.
  for (const std::string bad : {"rule:{ <'a' x> };", "rule:{ <'a'> };\n  foo",
                                "rule:{ <'a'>{3,1} } = Xx;"}) {
    EXPECT_EQ(compile_errors(mark + bad), compile_errors(bad)) << bad;
    // Two empty lists would also be equal, so this makes sure that the comparison above was
    // between real errors.
    EXPECT_FALSE(compile_errors(bad).empty()) << bad;
  }
  // Compares the full lists, so the context and marker lines must not show the mark or be shifted
  // by it either.
  EXPECT_EQ(parse(mark + "rule:{ <'a' x> };").errors, parse("rule:{ <'a' x> };").errors);

  // The pass for define statements reads the text on its own and has to skip the mark too.
  const auto defines = parse_variable_data(*unit_test::set_context("", "v.kav"),
                                           mark + "define:ab = 1;", "v.kav");
  ASSERT_EQ(defines.root.statements.size(), 1u);
  EXPECT_EQ(boost::get<Variable>(defines.root.statements[0]).name, "ab");

  const auto inside = parse(good + "\n" + mark + "rule:{ <'a'> };");
  EXPECT_FALSE(inside.ok);
  ASSERT_FALSE(inside.errors.empty());
  // The expected text has 31 bytes, 30 for the message and one for the first byte of the mark,
  // which shows that the mark itself is what gets quoted.
  EXPECT_EQ(inside.errors[0].substr(0, 31), "t.kav(3,1): Invalid statement:\xEF");
}

// The parser reads a source after variable substitution, but every place
// it names is a place of the source as written: a byte after a reference on
// its line, at its column there; a byte of a value, at its reference.
TEST(SourceParserText, PlacesAfterAVariableCountInTheSourceAsWritten) {
  // The three values change the length of the text in different ways: one is longer than its
  // reference, one holds a fault of its own and one is empty.
  ast::node::VariableMap variables;
  variables["ab"] = {0, 0, "ab", "<'bbbbbbbbbbbb'>", "v.kav"};
  variables["bad"] = {0, 0, "bad", "<'b' x>", "v.kav"};
  variables["cx"] = {0, 0, "cx", "", "v.kav"};
  struct Case {
    const char* source;
    const char* first_error;
  };
  // With the empty value, the blank before the x is at column 12 of the text the parser reads, but
  // at 17 as written, since ${cx} takes 5 columns there. A fault inside a value has no place of
  // its own in the source, so ${bad} is reported at 14, where the reference starts.
  const Case cases[] = {
      // The syntax-error handler.
      {"rule:{ ${ab} <'a' x> } = Xx;", "t.kav(1,18): Missing close token >"},
      {"rule:{ ${ab}${ab}\t<'a' x> } = Xx;", "t.kav(1,25): Missing close token >"},
      // Characters of several bytes before and after a reference.
      {"rule:{ <\"\xC3\xA9\"> ${ab}\t<'\xE2\x82\xAC' x> } = Xx;",
       "t.kav(1,27): Missing close token >"},
      {"rule:{ ${cx}<'a' x> } = Xx;", "t.kav(1,17): Missing close token >"},
      {"rule:{ ${ab} ${bad} } = Xx;", "t.kav(1,14): Missing close token >"},
      // Semantic actions, and the checks after the parse.
      {"rule:{ ${ab} <'a'>{3,1} } = Xx;", "t.kav(1,19): Invalid closure value"},
      {"rule:{ <'a'>\n ${ab} Xx@(k=/(/) } = Yy;", "t.kav(2,8): Invalid condition"},
      // Lines and later lines are untouched.
      {"rule:{ ${ab}\n <'a' x> } = Xx;", "t.kav(2,6): Missing close token >"},
  };
  for (const Case& c : cases) {
    Blackboard blackboard(std::make_shared<Options>());
    blackboard.set_source_filename("t.kav");
    // Binds the blackboard until the end of the loop body, so the binding covers the substitution,
    // the parse and the collecting of errors.
    BlackboardBinding binding(&blackboard);
    const std::string written = c.source;
    auto resolved = resolve_variables(written, variables);
    ASSERT_TRUE(resolved.ok) << c.source;
    // The written source and the substituted text are both named locals declared before the map of
    // places, so they outlive it and the parse.
    const std::string text = resolved.text;
    // Ties the two texts together through the list of replacements, from which a place in the
    // substituted text can be taken back to one in the written source.
    const SubstitutedText places(written, text, resolved.substitutions);
    // The parser gets the substituted text, and the last argument lets it name places in the
    // written one. The other tests leave that argument out, since their text has no references.
    const auto parsed = parse_kavero_source(blackboard, text, "t.kav", nullptr, &places);
    const auto errors = collect_formatted_errors(parsed.sinks);
    const std::string error = errors.empty() ? std::string() : errors[0];
    EXPECT_EQ(error.substr(0, std::string(c.first_error).size()), c.first_error) << c.source;
  }
}

// CR LF, LF and a lone CR each end one line.
TEST(SourceParserText, EveryLineEndCountsOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"rule:{ <'a'> };\r\n\r\n\r\nfoo", "t.kav(4,1): Invalid statement:foo" + kStatements},
      {"rule:{ <'a'> };\n\n\nfoo", "t.kav(4,1): Invalid statement:foo" + kStatements},
      {"rule:{ <'a'> };\r\r\rfoo", "t.kav(4,1): Invalid statement:foo" + kStatements},
      {"rule:{ <'a'> };\n\r\n\rfoo", "t.kav(4,1): Invalid statement:foo" + kStatements},
      {"// a\r\n\r\n/* b\r\n */\r\nrule:{ <'a' x> };", "t.kav(5,12): Missing close token >"},
  };
  for (const auto& [source, error] : cases) {
    const auto result = parse(source);
    EXPECT_FALSE(result.ok) << source;
    ASSERT_FALSE(result.errors.empty()) << source;
    EXPECT_EQ(result.errors[0], error) << source;
  }
}

// A NUL byte would cut a literal short: the source is refused at its place.
TEST(SourceParserText, ANulByteIsRefusedAtItsPlace) {
  // The lengths are given because a string made from a plain literal would end at the first NUL
  // byte. The first source is 27 bytes with the NUL at column 15; an edit to either text has to
  // correct its number.
  const std::pair<std::string, const char*> cases[] = {
      {std::string("rule:{ <\"Alice\0zz\"> } = Xx;", 27), "t.kav(1,15)"},
      {std::string("rule:{ <'a'> } = Xx;\n// \0 in a comment\n", 39), "t.kav(2,4)"},
  };
  for (const auto& [source, at] : cases) {
    const auto result = parse(source);
    EXPECT_FALSE(result.ok);
    // The second source holds a complete rule before the NUL, yet no statement comes back: one
    // such byte refuses the source as a whole, even from within a comment.
    EXPECT_TRUE(result.root.statements.empty());
    // The whole list is compared, so this error comes alone, without the context and marker lines
    // of a syntax error.
    EXPECT_EQ(result.errors, std::vector<std::string>{std::string(at) +
                                                      ": Invalid NUL byte in the source"});
    EXPECT_EQ(compile_errors(source), result.errors);
  }
}

// Parses the same sources on several threads at once and compares with results made beforehand on
// one thread. State shared between parses, such as a common error list or context, would show up
// as a difference.
TEST(SourceParserThreads, ParallelParsesGiveTheSameResults) {
  // Good and failing sources are mixed, so that the paths for reporting errors run at the same
  // time as the ordinary ones.
  const std::vector<std::string> sources = {
      kSample,
      "rule:{ <'a'> };\nfoo",
      "rule:{ (<'a'> | <'b'> % <'c'>) };",
      "lexicon:{ a, b$ } = Xy;",
      "on Xy :{ foo = 1 };",
      "rule:{ <'a'> } = Xy@(k=\"v\");",
  };
  std::vector<std::string> expected;
  for (const auto& source : sources) {
    const auto result = parse(source);
    // One string sums up a result: the rules, the number of statements and then the error entries.
    // The threads have to build it in exactly the same way below.
    std::string text = rules_of(result.root) + std::to_string(result.root.statements.size());
    for (const auto& error : result.errors) text += "\n" + error;
    expected.push_back(text);
  }
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  // Has its final size before a thread starts, and each thread appends only to the inner vector
  // with its own index. That is why no lock is needed.
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads run; the rest
    // is captured by reference and stays alive until they are joined.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
          // Each thread starts at another source, so that different sources tend to be parsed at
          // the same moment.
          const auto& source = sources[(i + t) % sources.size()];
          const auto result = parse(source);
          std::string text = rules_of(result.root) + std::to_string(result.root.statements.size());
          for (const auto& error : result.errors) text += "\n" + error;
          got[t].push_back(text);
        }
      }
    });
  }
  // The results may be read only after all threads have ended, and a thread object destroyed
  // without a join would end the program.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t k = 0; k < got[t].size(); ++k) {
      // Repeats the order in which the thread worked. With six sources, result 7 of thread 2 comes
      // from the second round at i = 1, so its source is (1 + 2) % 6 = 3.
      EXPECT_EQ(got[t][k], expected[(k % sources.size() + t) % sources.size()]);
    }
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
