// One mistake, one message: what a compilation reports of a rule
// writer's mistake is one diagnostic at its place whose words name it.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_report_testutil.h"
#include "compiler/driver/compile_sources_testutil.h"

namespace zel {
namespace compiler {
namespace {

using testing::compile;
using testing::compile_sources;
using testing::diagnostics_of;

// One mistake, one message: each mistake written into a source, in the
// shapes a writer may give it (blanks, line breaks, inside groups and
// brackets), gives exactly one diagnostic, at its place, whose words name
// it; what the parser does to read on after a mistake adds none of its own.
TEST(CompileDiagnosticPlaces, EachMistakeGivesExactlyOneMessageThatNamesIt) {
  const zel::testing::ScratchFolder scratch;
  const std::string city = "lexicon:{ London } = City;\n";
  const std::string repeated =
      "error: A concept name takes no repetition of its own; put it in a group: ";
  const std::string gap =
      " with an element, not a gap: a gap (.., ..., .?) stands between two elements";
  const std::string define_end = "error: Missing ';' at the end of the define statement";
  const std::string misplaced = "warning 0x100: A test stands right before its rule: 'in London' "
                                "is followed by ";
  const std::string not_run = " and is not run; move it right above the rule it tests";
  const std::string apart =
      "error: A repetition stands right after the group it repeats, with no blank between: "
      "write ";
  const std::string one_character =
      "error: A concept name has at least two characters (letters, digits and _), not one as '";
  const std::string broken_entry =
      "error: Lexicon entry has carriage returns, did you forgot the ','? ";
  const std::string no_word = "error: Lexicon entry has no word once its escapes are read: '";
  const std::string leave_out = "; write a word or leave the entry out.";
  const std::string unclosed = "error: The rule that begins at line 1, column 1 is not closed "
                               "before the next statement: end it here with '";
  const std::string open_lexicon = "error: The lexicon that begins at line 1, column 1 is not "
                                   "closed before the next statement: end it here with '";
  const std::string open_attributes = "error: The attribute list that begins at line ";
  const std::string close_attributes = " is not closed: end it here with ')'";
  const std::string empty_lexicon =
      "warning 0x10000: The lexicon has no entry and makes nothing: write its entries between "
      "the braces, or remove it";
  const std::string redefined = "warning 0x0: Redefinition off on statement, Merging 'on ";
  const std::string bad_on_name =
      "error: Invalid annotation name, spaces are not allowed in the uri name or should be "
      "bigger then 1 in the on statement. Did you forgot a ',' ? ";
  const std::string one_letter_namespace =
      "error: A namespace name has at least two characters (letters, digits and _), not one as '";
  const std::string no_comma = "error: Missing ',' between two attributes: write it here, before '";
  const std::string open_value = "error: The attribute value that begins at line ";
  const std::string no_name =
      "error: The name of the concept is missing after '=': write it here";
  const std::string map_value =
      "error: map= and triggers= take a concept name or a plugin call (Name, "
      "::plugin::module::function@(key=\"value\")), or a list of them in brackets: [Name, Other]";
  const std::string no_attribute = "error: The attribute list has no attribute: write one "
                                   "between its brackets, or leave the list out";
  const std::string lone_comma =
      "error: An attribute is missing after the ',': write one here, or remove the ','";
  const std::string no_equals =
      "error: Missing '=' between the key and the value of an attribute: write it here";
  const std::string no_element = "error: The rule has no element: write its elements between the "
                                 "braces";
  const std::string empty_on_name =
      "error: The on statement names no concept here: write a name, or remove the ','";
  const std::string wrong_closer = "error: This ";
  const std::string nothing_open = " closes nothing that is open: the ";
  const std::string write_closer = " is open; write ";
  const std::string or_remove = " here to close it, or remove the ";
  const std::string empty_last_part =
      "error: A concept name has at least two characters (letters, digits and _), and none "
      "stands after '";
  const std::string write_part = "': write the name after the '::', or leave the '::' out";
  const std::string group_comment =
      "error: A comment is not taken inside a group of a lexicon entry: close the group before "
      "it, or write its slashes escaped (\\/\\/)";
  struct Case {
    std::string source;
    bool tests;
    std::vector<std::string> expected;  // "line,column kind: message"
  };
  const Case cases[] = {
      // A concept takes no repetition of its own, whatever its form.
      {city + "rule:{ <\"in\"> City{2} } = Place;", false, {"2,19 " + repeated + "(City){2}"}},
      {city + "rule:{ <\"in\"> City{1,3} } = Place;", false,
       {"2,19 " + repeated + "(City){1,3}"}},
      {city + "rule:{ <\"in\"> City + } = Place;", false, {"2,20 " + repeated + "(City)+"}},
      {city + "rule:{ <\"in\"> City\n  ? } = Place;", false, {"3,3 " + repeated + "(City)?"}},
      {city + "rule:{ <\"in\"> City@(country=\"GB\")+ } = Place;", false,
       {"2,34 " + repeated + "(City@(country=\"GB\"))+"}},
      {city + "rule:{ <\"in\"> City @(country=\"GB\") * } = Place;", false,
       {"2,36 " + repeated + "(City @(country=\"GB\"))*"}},
      {city + "rule:{ <\"in\"> City[<\"London\">]+ } = Place;", false,
       {"2,31 " + repeated + "(City[<\"London\">])+"}},
      {city + "rule:{ <\"in\"> (<\"a\"> City+) } = Place;", false,
       {"2,26 " + repeated + "(City)+"}},
      // A gap stands between two elements, never at the end.
      {"rule:{ <\"a\"> .. } = Xx;", false, {"1,14 error: A rule ends" + gap}},
      {"rule:{ <\"a\"> ... } = Xx;", false, {"1,14 error: A rule ends" + gap}},
      {"rule:{ <\"a\"> .? } = Xx;", false, {"1,14 error: A rule ends" + gap}},
      {"rule:{ <\"a\">\n  ..\n} = Xx;", false, {"2,3 error: A rule ends" + gap}},
      // A capture, group or concept's brackets may end with one: the gap
      // runs on to what follows them.
      {"rule:{ <\"a\"> (<\"b\"> ... ) <\"c\"> } = Xx;", false, {}},
      {"rule:{ <\"a\"> {<\"b\"> ..} = Yy <\"c\"> } = Xx;", false, {}},
      // A define statement without its ";": where its value ends.
      {"define:ab = x\nrule:{ <\"a\"> } = Xx;", false, {"1,14 " + define_end}},
      {"define:ab = x", false, {"1,14 " + define_end}},
      {"define:ab = <\"x\">  \n\n@test: a\nrule:{ <\"a\"> } = Xx;", false,
       {"1,18 " + define_end}},
      {"define:ab = <\"x\">\n  lexicon:{ a } = Aa;", false, {"1,18 " + define_end}},
      {"define:ab = <\"x\"> |\n  <\"y\">\nnamespace nn { rule:{ <\"a\"> } = Xx; }", false,
       {"2,8 " + define_end}},
      {"define:ab = (<\"x\"> |\n  <\"y\">);\nrule:{ ${ab} } = Xx;", false, {}},
      // A define without its ";" still defines its variable, and one of
      // no value is one error at its place: the references to them add
      // none.
      {"define:ab = <\"x\">\nrule:{ ${ab} } = Xx;", false, {"1,18 " + define_end}},
      {"define:aa = <\"x\">;\ndefine:bb = y\nrule:{ ${aa} } = Xx;", false, {"2,14 " + define_end}},
      {"define:ee = ;\nrule:{ ${ee} } = Dd;", false,
       {"1,13 error: The variable ee has no value: write it between '=' and ';'"}},
      {"define:ee =\n  ;\nrule:{ <\"a\"> ${ee} } = Dd;", false,
       {"2,3 error: The variable ee has no value: write it between '=' and ';'"}},
      // A test stands before its rule in the same block; a verdict below
      // its test.
      {city + "@test: in London\non City :{ map=Town };\nrule:{ <\"in\"> City } = Place;", true,
       {"2,1 " + misplaced + "an 'on' statement" + not_run}},
      {"namespace nn {\n  rule:{ <\"a\"> } = Aa;\n  @test: in London\n}\n" + city +
           "rule:{ <\"in\"> City } = Place;",
       true, {"3,3 " + misplaced + "the end of its namespace" + not_run}},
      {"chain [\n  rule:{ <\"a\"> } = Aa;\n@test: in London\n]\n" + city +
           "rule:{ <\"in\"> City } = Place;",
       true, {"3,1 " + misplaced + "the end of its chain" + not_run}},
      {city + "@test: in London\nnamespace nn {\n  rule:{ <\"in\"> City } = Place;\n}", true,
       {"2,1 " + misplaced + "the start of a namespace" + not_run}},
      {city + "@expected: London = City\n@test: in London\nrule:{ <\"in\"> City } = Place;",
       true,
       {"2,1 warning 0x100: A verdict follows its test: '@expected: London = City' follows no "
        "@test and is not checked; move it below the @test it belongs to"}},
      // A rule left open runs into the next statement or the end of the
      // source: one error at the end of its last element, naming the rule
      // and what closes it, whichever statement follows.
      {"rule:{ <\"a\">\nrule:{ <\"b\"> } = Yy;", false, {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\">\nlexicon:{ dog } = Dd;", false, {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\">\ndefine:ab = x;", false, {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\">\non Xx :{ map=Yy };", false, {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\">\n@test: a\nrule:{ <\"b\"> } = Yy;", true,
       {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\">\nnamespace nn { rule:{ <\"b\"> } = Yy; }", false,
       {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\">\nchain [ rule:{ <\"b\"> } = Yy; ]", false,
       {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\">\n\n", false,
       {"1,13 error: The rule that begins at line 1, column 1 is not closed before the end of "
        "the source: end it here with '} = Name;'"}},
      {"rule:{ <\"a\"> rule:{ <\"b\"> } = Yy;", false, {"1,13 " + unclosed + "} = Name;'"}},
      {"namespace nn {\n  rule:{ <\"a\">\n  rule:{ <\"b\"> } = Yy;\n}", false,
       {"2,15 error: The rule that begins at line 2, column 3 is not closed before the next "
        "statement: end it here with '} = Name;'"}},
      // The place is the end of the last element, whatever comments stand
      // after it.
      {"rule:{ <\"a\"> // note\nrule:{ <\"b\"> } = Yy;", false,
       {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\">\t/* a\n note */\n\nrule:{ <\"b\"> } = Yy;", false,
       {"1,13 " + unclosed + "} = Name;'"}},
      {"rule:{ <\"a\"> (<\"b\"> /* ( */ // ) [\n  // more\nrule:{ <\"b\"> } = Yy;", false,
       {"1,20 " + unclosed + ")} = Name;'"}},
      {"rule:{ <\"a\"> // note", false,
       {"1,13 error: The rule that begins at line 1, column 1 is not closed before the end of "
        "the source: end it here with '} = Name;'"}},
      // The brackets still open, innermost first, and a name after "=".
      {"rule:{ <\"a\"> (<\"b\">\nrule:{ <\"b\"> } = Yy;", false,
       {"1,20 " + unclosed + ")} = Name;'"}},
      {"rule:{ <\"a\"> !(<\"b\">\nrule:{ <\"b\"> } = Yy;", false,
       {"1,21 " + unclosed + ")} = Name;'"}},
      {"rule:{ <\"a\"> Xx[<\"b\">\nrule:{ <\"b\"> } = Yy;", false,
       {"1,22 " + unclosed + "]} = Name;'"}},
      {"rule:{ <\"a\"> {<\"b\">} =\nrule:{ <\"b\"> } = Yy;", false,
       {"1,23 " + unclosed + "Name } = Name;'"}},
      {"rule:{ <\"a\"> } =\nrule:{ <\"b\"> } = Yy;", false, {"1,17 " + unclosed + "Name;'"}},
      // A lexicon left open likewise: one error at the end of its last
      // entry, naming the lexicon and what closes it; the statement on the
      // next line is no part of an entry.
      {"lexicon:{ Alpha, Beta\nrule:{ <\"a\"> } = Yy;", false,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta\nlexicon:{ dog } = Dd;", false,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta\n  define:ab = x;", false, {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta\r\non Xx :{ map=Yy };", false,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta\n\n@test: a\nrule:{ <\"b\"> } = Yy;", true,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta\nnamespace nn { rule:{ <\"b\"> } = Yy; }", false,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha,\nrule:{ <\"a\"> } = Yy;", false, {"1,17 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Al\\{pha, B(et)+a\nrule:{ <\"a\"> } = Yy;", false,
       {"1,27 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha } =\nrule:{ <\"a\"> } = Yy;", false, {"1,20 " + open_lexicon + "Name;'"}},
      {"lexicon:{ Alpha, Beta\n", false,
       {"1,22 error: The lexicon that begins at line 1, column 1 is not closed before the end "
        "of the source: end it here with '} = Name;'"}},
      {"namespace nn {\n  lexicon:{ Alpha, Beta\n  rule:{ <\"b\"> } = Yy;\n}", false,
       {"2,24 error: The lexicon that begins at line 2, column 3 is not closed before the next "
        "statement: end it here with '} = Name;'"}},
      {"lexicon:{ Alpha, // note\nrule:{ <\"a\"> } = Yy;", false,
       {"1,17 " + open_lexicon + "} = Name;'"}},
      // A comment ends an entry's text, as it ends a word everywhere.
      {"lexicon:{ Alpha // note\nrule:{ <\"a\"> } = Yy;", false,
       {"1,16 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha /* (x */\nrule:{ <\"a\"> } = Yy;", false,
       {"1,16 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ dog // it's (big\n , cat } = Dd;", false, {}},
      {"lexicon:{ dog /* (a */, cat } = Dd;", false, {}},
      {"lexicon:{ dog, cat: Cat // the pet [\n} = Dd;", false, {}},
      {"lexicon:{ dog /* a pet */ cat } = Dd;", false,
       {"1,27 error: Missing ',' before this lexicon entry: a comment ends the entry before "
        "it"}},
      {"lexicon:{ dog // a pet\n  cat } = Dd;", false,
       {"2,3 error: Missing ',' before this lexicon entry: a comment ends the entry before "
        "it"}},
      // A statement whose "{" no entry holds ends an entry on its line too.
      {"lexicon:{ Alpha, Beta rule:{ <\"a\"> } = Yy;", false,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta\tlexicon : { dog } = Dd;", false,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta lexicon:(input=\"a)\") { dog } = Dd;", false,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta on Xx :{ map=Yy };", false, {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha, Beta namespace nn { rule:{ <\"b\"> } = Yy; }", false,
       {"1,22 " + open_lexicon + "} = Name;'"}},
      {"lexicon:{ Alpha,rule:{ <\"a\"> } = Yy;", false, {"1,17 " + open_lexicon + "} = Name;'"}},
      // A word of an entry that a statement keyword begins stays the
      // entry's when no statement begins a line there, and no "{" that an
      // entry cannot hold follows it: a count after a group's ")" is one.
      {"lexicon:{ Alpha, rule:x, rule\n } = Yy;", false, {}},
      {"lexicon:{ Alpha, rule: x, on: Xx, namespace, lexicon:(a){2}, define:ab = x } = Yy;", false,
       {}},
      // A lexicon of no entry makes nothing: a warning at its "{".
      {"lexicon:{ } = Xx;", false, {"1,9 " + empty_lexicon}},
      {"lexicon:(input=\"stem\")\n{\n ,\n} = Xx;", false, {"2,1 " + empty_lexicon}},
      // A rule whose "}" is left out before its "= Name;": where it begins
      // and the brackets still open, at the end of its last element.
      {"rule:{ <\"a\"> = Yy;", false,
       {"1,13 error: The rule that begins at line 1, column 1 is not closed: end it here with "
        "'}'"}},
      {"rule:{ <\"a\">\n  = Yy@(k=\"v\");", false,
       {"1,13 error: The rule that begins at line 1, column 1 is not closed: end it here with "
        "'}'"}},
      {"rule:{ (<\"a\"> | <\"b\"> = Yy;", false,
       {"1,22 error: The rule that begins at line 1, column 1 is not closed: end it here with "
        "')}'"}},
      {"namespace nn {\n  rule:{ <\"a\"> Xx[<\"b\"> = Yy;\n}", false,
       {"2,24 error: The rule that begins at line 2, column 3 is not closed: end it here with "
        "']}'"}},
      // "=" with no name after it.
      {"rule:{ <\"a\"> } = ;", false, {"1,18 " + no_name}},
      {"rule:{ <\"a\"> } =\n  @(k=\"v\");", false, {"2,3 " + no_name}},
      {"lexicon:{ dog } = ;\nrule:{ <\"a\"> } = Yy;", false, {"1,19 " + no_name}},
      // A rule of no element.
      {"rule:{ } = Xx;", false, {"1,8 " + no_element}},
      {"rule:{} = Xx;", false, {"1,7 " + no_element}},
      {"rule:{ /* none */\n} = Xx;\nrule:{ <\"a\"> } = Yy;", false, {"2,1 " + no_element}},
      {"rule:{ };", false, {"1,8 " + no_element}},
      {"rule:{ <\"a\"> { } = Cc } = Xx;", false,
       {"1,16 error: The capture has no element: write its elements between the braces"}},
      {"rule:{ <\"a\"> (\n) } = Xx;", false,
       {"2,1 error: The group has no element: write its elements between the brackets"}},
      {"rule:{ <\"a\"> !( ) } = Xx;", false,
       {"1,17 error: The negation has no element: write the tokens or concepts it refuses "
        "between the brackets"}},
      {"rule:{ <\"a\"> Xx[ ] } = Xx;", false,
       {"1,18 error: The brackets of a concept hold no element: write its elements between "
        "them, or leave the brackets out"}},
      // A rule needs no concept: a closed body lacks its ";" only.
      {"rule:{ <\"a\"> }\nrule:{ <\"b\"> } = Yy;", false,
       {"1,15 error: Missing ';' or '@' for attributes"}},
      // A define statement between a test and its rule withdraws the test,
      // as any statement but a rule does.
      {city + "@test: in London\ndefine:ab = x;\nrule:{ <\"in\"> City } = Place;", true,
       {"2,1 " + misplaced + "a define statement" + not_run}},
      {city + "@test: in London\n@expected: London = City\ndefine:ab = x;\n"
              "rule:{ <\"in\"> City } = Place;",
       true, {"2,1 " + misplaced + "a define statement" + not_run}},
      // A concept name of one character, wherever a name is given.
      {"rule:{ <\"x\"> } = C;\nrule:{ <\"y\"> } = Yy;", false, {"1,18 " + one_character + "C': give it a longer name"}},
      {"rule:{ <\"x\"> } = C@(a=\"b\");", false, {"1,18 " + one_character + "C': give it a longer name"}},
      {"rule:{ {<\"x\">} = C <\"z\"> } = Xx;", false, {"1,18 " + one_character + "C': give it a longer name"}},
      {"rule:{ {<\"x\">}=c } = Xx;", false, {"1,16 " + one_character + "c': give it a longer name"}},
      {"rule:{ <\"x\"> C } = Xx;", false, {"1,14 " + one_character + "C': give it a longer name"}},
      {"rule:{ <\"x\">\n  (C | <\"y\">) } = Xx;", false, {"2,4 " + one_character + "C': give it a longer name"}},
      {"lexicon:{ dog } = D;", false, {"1,19 " + one_character + "D': give it a longer name"}},
      {"rule:{ <\"x\"> _ } = Xx;", false, {"1,14 " + one_character + "_': give it a longer name"}},
      // A digit alone after a "{" is rather a count written apart from
      // its concept than a name.
      {"rule:{ <\"a\"> Xx{2 } = Yy;", false,
       {"1,18 error: Invalid group name should be more than one Character and only contain "
        "A-Za-z0-9_:"}},
      {"rule:{ <\"x\"> } = Cc;\non Cc :{ map=Y };", false, {"2,14 " + one_character + "Y': give it a longer name"}},
      // So is the last part of a namespaced name, wherever a name is given.
      {"rule:{ <\"x\"> } = ns::C;", false, {"1,22 " + one_character + "C': give it a longer name"}},
      {"lexicon:{ dog } = ab::cd::D@(k=\"v\");", false,
       {"1,27 " + one_character + "D': give it a longer name"}},
      {"rule:{ {<\"x\">} = ns::C <\"z\"> } = Xx;", false,
       {"1,22 " + one_character + "C': give it a longer name"}},
      {"rule:{ <\"x\"> ns::C } = Xx;", false, {"1,18 " + one_character + "C': give it a longer name"}},
      {"rule:{ <\"x\">\n  (ns::C@(a=\"b\") | <\"y\">) } = Xx;", false,
       {"2,8 " + one_character + "C': give it a longer name"}},
      {"rule:{ <\"x\"> } = Cc;\non Cc :{ map=ns::Y };", false,
       {"2,18 " + one_character + "Y': give it a longer name"}},
      {"rule:{ <\"x\"> ns::Cc } = Xx;\nrule:{ <\"y\"> } = ns::Cc;", false, {}},
      // A namespace of one character likewise, at the namespace, wherever
      // the name is given.
      {"rule:{ <\"x\"> } = a::Bb;", false,
       {"1,18 " + one_letter_namespace + "a': give it a longer name"}},
      {"rule:{ a::Bb } = Cc;", false, {"1,8 " + one_letter_namespace + "a': give it a longer name"}},
      {"rule:{ <\"x\">\n  (a::Bb@(k=\"v\") | <\"y\">) } = Xx;", false,
       {"2,4 " + one_letter_namespace + "a': give it a longer name"}},
      {"lexicon:{ dog } = x::Dd@(k=\"v\");", false,
       {"1,19 " + one_letter_namespace + "x': give it a longer name"}},
      {"rule:{ {<\"x\">} = b::Cc <\"z\"> } = Xx;", false,
       {"1,18 " + one_letter_namespace + "b': give it a longer name"}},
      {"rule:{ <\"x\"> ab::c::Dd } = Xx;", false,
       {"1,18 " + one_letter_namespace + "c': give it a longer name"}},
      {"rule:{ <\"x\"> } = Cc;\non Cc :{ map=n::Yy };", false,
       {"2,14 " + one_letter_namespace + "n': give it a longer name"}},
      // A name an on statement gives again is warned of at the name, as a
      // variable defined again is, wherever the name stands among the
      // statement's names; a name with a blank inside or of one character
      // is one error at the name.
      {"on Xx :{ map=Yy };\non Xx :{ map=Zz };\nlexicon:{ xx } = Xx;", false,
       {"2,4 " + redefined + "Xx { ... }"}},
      {"on Aa :{ map=Yy };\n  on  Bb,  Aa :{ map=Zz };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;",
       false, {"2,12 " + redefined + "Aa { ... }"}},
      {"on Aa, Bb,Aa :{ map=Yy };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;", false,
       {"1,11 " + redefined + "Aa { ... }"}},
      {"on Aa :{ map=Yy };\non\tAa :{ map=Zz };\nlexicon:{ aa } = Aa;", false,
       {"2,5 " + redefined + "Aa { ... }"}},
      {"define:nn = Aa;\non Aa :{ map=Yy };\non ${nn} :{ map=Zz };\nlexicon:{ aa } = Aa;", false,
       {"3,4 " + redefined + "Aa { ... }"}},
      {"on Cc, Aa  Bb :{ map=Yy };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\nlexicon:{ cc } = Cc;", false, {"1,8 " + bad_on_name}},
      {"on Aa, B :{ map=Yy };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\nlexicon:{ cc } = Cc;", false, {"1,8 " + bad_on_name}},
      // A name left out between the commas: one error where it belongs.
      {"on Aa, , Bb :{ map=Yy };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\nlexicon:{ cc } = Cc;", false, {"1,8 " + empty_on_name}},
      {"on Aa,, Bb :{ map=Yy };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\nlexicon:{ cc } = Cc;", false, {"1,7 " + empty_on_name}},
      {"on , Bb :{ map=Yy };", false, {"1,4 " + empty_on_name}},
      {"on Aa, Bb, :{ map=Yy };", false, {"1,12 " + empty_on_name}},
      {"on :{ map=Yy };", false, {"1,4 " + empty_on_name}},
      {"rule:{ <\"a\"> } = Yy;\non\t:{ map=Yy };", false, {"2,5 " + empty_on_name}},
      // An on statement without its ";".
      {"on Aa :{ map=Yy }\nrule:{ <\"a\"> } = Yy;", false,
       {"1,18 error: Missing ';' at the end of the on statement"}},
      {"on Aa,  ,Bb :{ map=Yy };", false, {"1,9 " + empty_on_name}},
      {"on Aa, , Bb,,Cc :{ map=Yy };", false,
       {"1,8 " + empty_on_name, "1,13 " + empty_on_name}},
      // An entry broken over lines, by any line end: one error at the entry.
      {"lexicon:{ dog\rcat } = Dd;", false, {"1,11 " + broken_entry}},
      {"lexicon:{ dog\r\ncat\nbird } = Dd;", false, {"1,11 " + broken_entry}},
      {"lexicon:{ ox,\r  dog\r\r cat, hen } = Dd;", false, {"2,3 " + broken_entry}},
      // An entry of escaped blanks alone has no word: one error at the
      // entry; an escaped blank at an entry's end is trimmed as any.
      {"lexicon:{ \\ } = Dd;", false, {"1,11 " + no_word + "\\ '" + leave_out}},
      {"lexicon:{ dog,\n  \\ \\  , cat } = Dd;", false,
       {"2,3 " + no_word + "\\ \\ '" + leave_out}},
      {"lexicon:{ big\\ , dog } = Dd;", false, {}},
      // A test switched off, and a refused verdict, at their own place.
      {"@stem: maybe\n  @test: a\nrule:{ <\"a\"> } = Xx;", true,
       {"1,8 warning 0x100: @stem takes 'on' or 'off', not 'maybe': the tests and stem checks "
        "after it are switched off as by 'off'",
        "2,3 warning 0x100: Test disabled: 'a'"}},
      {"@test: a\n\t@language: french\nrule:{ <\"a\"> } = Xx;", true,
       {"2,5 warning 0x100: Test disabled: 'a'"}},
      {"@test: a\n@not_expected: Xx Yy\nrule:{ <\"a\"> } = Xx;", true,
       {"2,16 error: Invalid test statement '@not_expected' only accepts a URI, ex: "
        "'@not_expected: Person'"}},
      // A sign apart from the group or the token it repeats.
      {"rule:{ (<\"a\">) + } = Xx;", false, {"1,16 " + apart + ")+, not ) +"}},
      {"rule:{ (<\"a\">)\t* } = Xx;", false, {"1,17 " + apart + ")*, not ) *"}},
      {"rule:{ (<\"a\">) {2} } = Xx;", false, {"1,16 " + apart + "){2}, not ) {2}"}},
      {"rule:{ (<\"a\">)\t{1,3} } = Xx;", false, {"1,17 " + apart + "){1,3}, not ) {1,3}"}},
      {"rule:{ <\"b\"> (<\"a\"> <\"c\">)  {2,} } = Xx;", false,
       {"1,29 " + apart + "){2,}, not ) {2,}"}},
      {"rule:{ <\"a\"> {3} } = Xx;", false,
       {"1,14 error: A repetition stands right after the token it repeats, with no blank "
        "between: write >{3}, not > {3}"}},
      {"rule:{ <\"a\"> ? } = Xx;", false,
       {"1,14 error: A repetition stands right after the token it repeats, with no blank "
        "between: write >?, not > ?"}},
      // A reference that does not resolve is read on with a stand-in: the
      // mistakes after it are reported, the stand-in's own are not.
      {"rule:{ ${qq} } = Xx\nrule:{ <\"c\"> } = Zz;", false,
       {"1,8 error: Variable ${qq} has not been defined.",
        "1,20 error: Missing ';' or '@' for attributes"}},
      {"rule:{ ( ${qq} ) } = Xx\nrule:{ <\"c\"> } = Zz;", false,
       {"1,10 error: Variable ${qq} has not been defined.",
        "1,24 error: Missing ';' or '@' for attributes"}},
      // A repetition apart from such a reference, which no group takes
      // either: the message quotes the reference as written, as it does
      // after a defined one, never the value or the stand-in read there.
      {"rule:{ <\"a\"> ${qq} + } = Xx;", false,
       {"1,14 error: Variable ${qq} has not been defined.", "1,20 " + repeated + "(${qq})+"}},
      {"rule:{ <\"a\"> ${qq}\n  ? } = Xx;", false,
       {"1,14 error: Variable ${qq} has not been defined.", "2,3 " + repeated + "(${qq})?"}},
      {city + "define:cc = City;\nrule:{ <\"in\"> ${cc} + } = Place;", false,
       {"3,21 " + repeated + "(${cc})+"}},
      {city + "define:cc = City@(country=\"GB\");\nrule:{ <\"in\"> ${cc}{2} } = Place;", false,
       {"3,20 " + repeated + "(${cc}){2}"}},
      {"rule:{ <\"a\"> ${qq}> } = Xx;", false,
       {"1,14 error: Variable ${qq} has not been defined.",
        "1,19 error: Missing closing bracket '}', or maybe you used a operator without round "
        "brackets. ( left %% right )"}},
      // Attributes left without their ")": where the list begins and what
      // closes it, past the last value, wherever a list stands.
      {"rule:{ Xx@(k=\"v\"; } = Yy;", false, {"1,17 " + open_attributes + "1, column 10" + close_attributes}},
      {"rule:{ Xx@(k=\"v\" } = Yy;", false, {"1,17 " + open_attributes + "1, column 10" + close_attributes}},
      {"rule:{ Xx@(k=\"a)\", m=/x\\/y/,\n  n=\"\"\"b\"\"\" <\"a\"> } = Yy;", false,
       {"2,12 " + open_attributes + "1, column 10" + close_attributes}},
      {"rule:{ <\"a\"> } = Yy@(k=\"v\";", false,
       {"1,27 " + open_attributes + "1, column 20" + close_attributes}},
      {"rule:{ {<\"a\">} = Yy@(k=\"v\" } = Zz;", false,
       {"1,27 " + open_attributes + "1, column 20" + close_attributes}},
      {"lexicon:{ dog } = Dd@(k=\"\"\"v\"\"\";", false,
       {"1,32 " + open_attributes + "1, column 21" + close_attributes}},
      {"lexicon:(input=\"stem\"{ dog } = Dd;", false,
       {"1,22 " + open_attributes + "1, column 9" + close_attributes}},
      {"on Xx :{ map=Yy@(k=\"v\" };", false,
       {"1,23 " + open_attributes + "1, column 16" + close_attributes}},
      // The list of names of map=.
      {"on Xx :{ map=[Yy,] };", false,
       {"1,18 error: A name is missing after the ',': write one here, or remove the ','"}},
      {"on Xx :{ map=[Yy Zz] };", false,
       {"1,17 error: Missing ',' between two names of the list: write it here"}},
      {"on Xx :{ map=[Yy, Zz };", false,
       {"1,21 error: Missing ']' at the end of the list of names"}},
      {"on Xx :{ map=Yy scope=\"entities\" };", false,
       {"1,16 error: Missing ',' between two settings of the on statement: write it here"}},
      {"on Xx :{ map=[Yy]\n  attributes=@(k=\"v\") };", false,
       {"1,18 error: Missing ',' between two settings of the on statement: write it here"}},
      {"on Xx :{ map=Yy\nrule:{ <\"a\"> } = Yy;", false,
       {"1,16 error: Missing '}' at the end of the settings of the on statement"}},
      {"on Xx :{ map=[] };", false, {"1,15 " + map_value}},
      {"on Xx :{ map= };", false, {"1,14 " + map_value}},
      {"on Xx :{ attributes=@(k=\"v\" };", false,
       {"1,28 " + open_attributes + "1, column 21" + close_attributes}},
      {"on Xx :{ map=Yy@(k=\"v\" j=\"w\") };", false, {"1,23 " + no_comma + "j='"}},
      {"on Xx :{ attributes=@(k=\"v\" j=\"w\") };", false, {"1,28 " + no_comma + "j='"}},
      {"on Xx :{ attributes=@(k=\"v) };", false,
       {"1,27 " + open_value + "1, column 25 is not closed: end it here with a closing \""}},
      // A list whose next pair lacks its "," is said to lack it, right
      // after the value before, wherever a list stands.
      {"rule:{ Xx@(k=\"v\" m=\"w\") } = Yy;", false, {"1,17 " + no_comma + "m='"}},
      {"rule:{ <\"a\"> } = Yy@(k=\"v\"\n  m=\"w\");", false, {"1,27 " + no_comma + "m='"}},
      {"rule:{ <\"a\"> } = Yy@(k=/v/ m=\"w\", n=\"x\");", false, {"1,27 " + no_comma + "m='"}},
      {"rule:{ <\"a\"> } = Yy@(k=\"v\", m=\"\"\"w\"\"\"\tn=\"x\");", false,
       {"1,38 " + no_comma + "n='"}},
      {"lexicon:(input=\"stem\" k=\"v\"){ dog } = Dd;", false, {"1,22 " + no_comma + "k='"}},
      // A "," that no pair follows, and a pair without its "=".
      {"rule:{ Xx@(k=\"v\",) } = Yy;", false, {"1,18 " + lone_comma}},
      {"rule:{ <\"a\"> } = Yy@(k=\"v\",\n  , m=\"w\");", false, {"2,3 " + lone_comma}},
      {"lexicon:(input=\"stem\", ){ dog } = Dd;", false, {"1,24 " + lone_comma}},
      {"rule:{ Xx@(k \"v\") } = Yy;", false, {"1,13 " + no_equals}},
      {"rule:{ <\"a\"> } = Yy@(j=\"u\",\n  k /v/);", false, {"2,4 " + no_equals}},
      {"lexicon:(input \"stem\"){ dog } = Dd;", false, {"1,15 " + no_equals}},
      // A list without its "(", of no attribute, or with a value that is
      // not written as one.
      {"rule:{ <\"a\"> } = Yy@k=\"v\";", false,
       {"1,21 error: Missing '(' after '@': the attributes are written @(key=\"value\", ...)"}},
      {"lexicon:{ dog } = Dd@();", false, {"1,23 " + no_attribute}},
      {"rule:{ Xx@( ) } = Yy;", false, {"1,13 " + no_attribute}},
      {"lexicon:( ){ dog } = Dd;", false, {"1,11 " + no_attribute}},
      {"rule:{ <\"a\"> } = Yy@(k='v');", false,
       {"1,24 error: Invalid attribute value: write it in quotes (\"...\" or \"\"\"...\"\"\"), "
        "between slashes (/.../) or as an f-string (f\"...\")"}},
      // A value left without its closing quote: where it begins and what
      // closes it, before the ")" on its line, or at the end of its line.
      {"rule:{ Xx@(k=\"v) } = Yy;", false,
       {"1,16 " + open_value + "1, column 14 is not closed: end it here with a closing \""}},
      {"rule:{ Xx@(k=\"v) } = Yy;\nrule:{ <\"a\"> } = Zz;", false,
       {"1,16 " + open_value + "1, column 14 is not closed: end it here with a closing \""}},
      {"rule:{ <\"a\"> } = Yy@(j=\"u\", k=\"v);", false,
       {"1,33 " + open_value + "1, column 31 is not closed: end it here with a closing \""}},
      {"rule:{ <\"a\"> } = Yy@(k=\"v w\n", false,
       {"1,28 " + open_value + "1, column 24 is not closed: end it here with a closing \""}},
      {"rule:{ Xx@(k=/v) } = Yy;", false,
       {"1,16 " + open_value + "1, column 14 is not closed: end it here with a closing /"}},
      {"lexicon:(input=\"stem){ dog } = Dd;", false,
       {"1,21 " + open_value + "1, column 16 is not closed: end it here with a closing \""}},
      // A literal, a stem, a head or a component left without its closing
      // quote: where it begins and what closes it, before the token's ">".
      {"rule:{ <\"a> } = Yy;", false,
       {"1,11 error: The literal that begins at line 1, column 9 is not closed: end it here "
        "with a closing \""}},
      {"rule:{ <\"a  > <\"b\"> } = Yy;", false,
       {"1,11 error: The literal that begins at line 1, column 9 is not closed: end it here "
        "with a closing \""}},
      {"rule:{ <\"a> .. <\"b\"> } = Yy;", false,
       {"1,11 error: The literal that begins at line 1, column 9 is not closed: end it here "
        "with a closing \""}},
      {"rule:{ <\"b\">\n  <\"a b", false,
       {"2,8 error: The literal that begins at line 2, column 4 is not closed: end it here "
        "with a closing \""}},
      {"rule:{ <'a> } = Yy;", false,
       {"1,11 error: The stem that begins at line 1, column 9 is not closed: end it here with "
        "a closing '"}},
      {"rule:{ <'a\\'b> <'c'> } = Yy;", false,
       {"1,14 error: The stem that begins at line 1, column 9 is not closed: end it here with "
        "a closing '"}},
      {"rule:{ <h'a> } = Yy;", false,
       {"1,12 error: The head that begins at line 1, column 10 is not closed: end it here with "
        "a closing '"}},
      {"rule:{ <\"a\", c'b > } = Yy;", false,
       {"1,17 error: The component that begins at line 1, column 15 is not closed: end it here "
        "with a closing '"}},
      // A quote that closes on its line leaves the fault to the character.
      {"rule:{ <\"a{\"> } = Yy;", false, {"1,11 error: Invalid character in token literal"}},
      // A closing bracket of the wrong kind closes nothing that is open:
      // one error at it, naming the bracket that is open and where.
      {"rule:{ <\"a\"> ) = Yy;", false,
       {"1,14 " + wrong_closer + "')'" + nothing_open + "rule's '{' at line 1, column 6" +
        write_closer + "'}'" + or_remove + "')'"}},
      {"rule:{ <\"a\">\n  ] } = Yy;", false,
       {"2,3 " + wrong_closer + "']'" + nothing_open + "rule's '{' at line 1, column 6" +
        write_closer + "'}'" + or_remove + "']'"}},
      {"rule:{ (<\"a\"> <\"b\"> ] } = Yy;", false,
       {"1,21 " + wrong_closer + "']'" + nothing_open + "group's '(' at line 1, column 8" +
        write_closer + "')'" + or_remove + "']'"}},
      {"rule:{ <\"a\"> !(<\"b\"> ] } = Yy;", false,
       {"1,22 " + wrong_closer + "']'" + nothing_open + "negation's '(' at line 1, column 15" +
        write_closer + "')'" + or_remove + "']'"}},
      {"rule:{ <\"a\"> Xx[<\"b\"> ) } = Yy;", false,
       {"1,23 " + wrong_closer + "')'" + nothing_open + "concept's '[' at line 1, column 16" +
        write_closer + "']'" + or_remove + "')'"}},
      {"rule:{ {<\"a\"> ) = Cc } = Yy;", false,
       {"1,15 " + wrong_closer + "')'" + nothing_open + "capture's '{' at line 1, column 8" +
        write_closer + "'}'" + or_remove + "')'"}},
      {"namespace nn {\n  rule:{ <\"a\"> /* ( */ ) = Yy;\n}", false,
       {"2,24 " + wrong_closer + "')'" + nothing_open + "rule's '{' at line 2, column 8" +
        write_closer + "'}'" + or_remove + "')'"}},
      // A name whose last part is left out after its "::", wherever a
      // name is given.
      {"rule:{ <\"a\"> } = ab::;", false, {"1,22 " + empty_last_part + "ab::" + write_part}},
      {"rule:{ <\"a\"> } = ab::cd::@(k=\"v\");", false,
       {"1,26 " + empty_last_part + "ab::cd::" + write_part}},
      {"lexicon:{ dog } = ab::;", false, {"1,23 " + empty_last_part + "ab::" + write_part}},
      {"rule:{ <\"a\"> ab:: } = Xx;", false,
       {"1,18 " + empty_last_part + "ab::" + write_part}},
      {"rule:{ {<\"a\">} = ab:: <\"z\"> } = Xx;", false,
       {"1,22 " + empty_last_part + "ab::" + write_part}},
      {"rule:{ <\"x\"> } = Cc;\non Cc :{ map=ab:: };", false,
       {"2,18 " + empty_last_part + "ab::" + write_part}},
      {"rule:{ <\"x\"> } = Cc;\non Cc :{ map=[Dd, ab::] };", false,
       {"2,23 " + empty_last_part + "ab::" + write_part}},
      // The names of an on statement are parted by blanks of any kind
      // around their ",".
      {"on Aa,\tBb :{ map=Yy };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\nlexicon:{ cc } = Cc;", false, {}},
      {"on\tAa\t,\r\n  Bb\t:{ map=Yy };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\nlexicon:{ cc } = Cc;", false, {}},
      {"on Aa :{ map=Yy };\non Bb,\tAa :{ map=Zz };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\nlexicon:{ cc } = Cc;", false, {"2,9 " + redefined + "Aa { ... }"}},
      {"on Cc, Aa\tBb :{ map=Yy };\nlexicon:{ aa } = Aa;\nlexicon:{ bb } = Bb;\nlexicon:{ cc } = Cc;", false, {"1,8 " + bad_on_name}},
      // A comment inside a group of a lexicon entry is not taken: one
      // error at it.
      {"lexicon:{ (big|small // x\n) dog } = Xx;", false, {"1,22 " + group_comment}},
      {"lexicon:{ cat, (big /* x */ |small) dog } = Xx;", false, {"1,21 " + group_comment}},
      {"lexicon:{ cat,\n  ((big) // x\n) dog } = Xx;", false, {"2,10 " + group_comment}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> expected;
    for (const std::string& e : c.expected) {
      const std::size_t space = e.find(' ');
      expected.push_back("a.kav(" + e.substr(0, space) + ")" + e.substr(space));
    }
    EXPECT_EQ(diagnostics_of(compile(scratch, "o" + std::to_string(index++), c.source, c.tests)),
              expected);
  }
}

// The mistakes of a lexicon entry, a name, an attribute list, a rule's
// braces and an on statement's names give their one message wherever they
// stand: at the start of a source, between statements, at its end without
// a line end, after a reference on their line, and in a second source. The
// statements around them are drawn from a few that hold no mistake.
TEST(CompileDiagnosticPlaces, EachMistakeKeepsItsMessageWhereverItStands) {
  const zel::testing::ScratchFolder scratch;
  struct Mistake {
    const char* line;
    int column;
    // "{L}" is the mistake's line; "{c:N}" the column N of its line when
    // it stands alone, moved as the mistake is.
    const char* says;
  };
  const Mistake mistakes[] = {
      {"lexicon:{ dog /* a pet */ cat } = Dd;", 27,
       "Missing ',' before this lexicon entry: a comment ends the entry before it"},
      {"rule:{ <\"x\"> } = a::Bb;", 18,
       "A namespace name has at least two characters (letters, digits and _), not one as 'a': "
       "give it a longer name"},
      {"rule:{ Xx@(k=\"v\" m=\"w\") } = Yy;", 17,
       "Missing ',' between two attributes: write it here, before 'm='"},
      {"rule:{ Xx@(k=\"v) } = Yy;", 16,
       "The attribute value that begins at line {L}, column {c:14} is not closed: end it here "
       "with a closing \""},
      {"rule:{ Xx@(k \"v\") } = Yy;", 13,
       "Missing '=' between the key and the value of an attribute: write it here"},
      {"rule:{ <\"a\"> = Yy;", 13,
       "The rule that begins at line {L}, column {c:1} is not closed: end it here with '}'"},
      {"rule:{ } = Xx;", 8, "The rule has no element: write its elements between the braces"},
      {"rule:{ <\"a\"> } = ;", 18, "The name of the concept is missing after '=': write it here"},
      {"on Aa, , Bb :{ map=Yy };", 8,
       "The on statement names no concept here: write a name, or remove the ','"},
  };
  const char* const fine[] = {
      "rule:{ <\"b\"> } = Bb;",
      "lexicon:{ cat, hen // birds\n } = Pet;",
      "lexicon:{ dog } = Pet; on Pet :{ map=Animal };",
      "/* nothing */ rule:{ (<\"c\"> | <\"d\">) } = Cd@(k=\"v\");",
  };
  // A reference before the mistake on its line: "rule:{ ${vv} } = Vv; ".
  const std::string reference = "rule:{ ${vv} } = Vv; ";
  const std::string define = "define:vv = <\"v\">;\n";
  std::mt19937 random(115);
  const auto drawn = [&]() { return std::string(fine[random() % 4]); };
  int index = 0;
  for (const Mistake& mistake : mistakes) {
    for (int where = 0; where < 5; ++where) {
      std::string a = define;
      std::string b;
      std::string file = "a.kav";
      int line = 2;
      int shift = 0;
      const std::string before = drawn();
      const int before_lines = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
      switch (where) {
        case 0:  // first
          a += std::string(mistake.line) + "\n" + drawn() + "\n";
          break;
        case 1:  // between two statements
          a += before + "\n" + mistake.line + "\n" + drawn() + "\n";
          line += before_lines;
          break;
        case 2:  // last, with no line end
          a += before + "\n" + mistake.line;
          line += before_lines;
          break;
        case 3:  // after a reference on its line
          a += reference + mistake.line + "\n";
          shift = static_cast<int>(reference.size());
          break;
        default:  // in a second source
          a += drawn() + "\n";
          b = before + "\n" + mistake.line + "\n";
          file = "b.kav";
          line = before_lines + 1;
          break;
      }
      std::string says = mistake.says;
      for (std::size_t at = says.find("{L}"); at != std::string::npos; at = says.find("{L}")) {
        says.replace(at, 3, std::to_string(line));
      }
      for (std::size_t at = says.find("{c:"); at != std::string::npos; at = says.find("{c:")) {
        const std::size_t close = says.find('}', at);
        const int column = std::stoi(says.substr(at + 3, close - at - 3)) + shift;
        says.replace(at, close + 1 - at, std::to_string(column));
      }
      const std::vector<std::string> expected = {
          file + "(" + std::to_string(line) + "," + std::to_string(mistake.column + shift) +
          ") error: " + says};
      std::vector<std::pair<std::string, std::string>> sources = {{"a.kav", a}};
      if (!b.empty()) sources.emplace_back("b.kav", b);
      SCOPED_TRACE(a + (b.empty() ? "" : "\n--- b.kav:\n" + b));
      EXPECT_EQ(diagnostics_of(
                    compile_sources(scratch, "w" + std::to_string(index++), sources, false)),
                expected);
    }
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
