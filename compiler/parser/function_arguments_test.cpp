#include "compiler/parser/function_arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/parser/action_testutil.h"

namespace zel {
namespace compiler {
namespace {

// The values the runtime reads as patterns are refused at compile time
// exactly when they do not compile there, in the words of a rule
// condition; names, literal parts of speech and other keys are no
// patterns.
TEST(AttributePatternFault, PatternsTheRuntimeReadsAreChecked) {
  const struct {
    const char* function;
    const char* key;
    const char* written;
    const char* fault;  // the start of the fault; "" for none
  } cases[] = {
      // pos, of any concept: blanks are dropped before it is read.
      {"Phrase", "pos", "\"/DetNn|AdjNn/\"", ""},
      {"Phrase", "pos", "\"/Det(Nn/\"",
       "The regular expression \"Det(Nn\" of the value of pos does not compile: "},
      // Quoted as written, blanks and all, though it is read without them.
      {"Phrase", "pos", "\"/ Det (Nn /\"",
       "The regular expression \" Det (Nn \" of the value of pos does not compile: "},
      {"Phrase", "pos", "\"/Det Nn|Adj Nn/\"", ""},
      {"Phrase", "pos", "\"/[[:upper:]]Nn/\"",
       "The regular expression \"[[:upper:]]Nn\" of the value of pos does not compile: "},
      {"Phrase", "pos", "\"/[z-a]/\"", "The regular expression \"[z-a]\" of the value of pos"},
      {"Phrase", "pos", "\"/\\x{100}Nn/\"", ""},
      {"Phrase", "pos", "\"Det(Nn\"", ""},  // a sequence of tags, no pattern
      {"Phrase", "pos", "\"/\"", ""},
      {"Phrase", "pos", "f\"/{x}(/\"", ""},  // made at run time
      {"Phrase", "pos", "\"\"\"/Det(Nn/\"\"\"", "The regular expression \"Det(Nn\""},
      {"Phrase", "other", "\"/(/\"", ""},
      // The concepts the filter functions select.
      {"kav::filter", "concept", "\"/Lon([/\"",
       "The regular expression \"Lon([\" of the concept of kav::filter does not compile: "},
      {"kav::filter", "concept", "\"/Big[[:upper:]]/\"",
       "The regular expression \"Big[[:upper:]]\" of the concept of kav::filter"},
      {"kav::filter", "concept", "\"/\\x{100}/\"", ""},
      {"kav::filter", "concept", "\"(\"", ""},  // a name
      // Every further argument names attributes to remove, by a pattern
      // between slashes.
      {"kav::filter", "attributes", "\"/(/\"",
       "The regular expression \"(\" of the argument attributes of kav::filter does not "
       "compile: "},
      {"kav::filter", "size", "\"/bi[g/\"",
       "The regular expression \"bi[g\" of the argument size of kav::filter does not compile: "},
      {"kav::delete", "size", "\"/[[:upper:]]/\"",
       "The regular expression \"[[:upper:]]\" of the argument size of kav::delete"},
      {"kav::filter_x", "size", "\"/b(ig/\"", "The regular expression \"b(ig\" of the argument"},
      {"kav::filter", "size", "\"/big|small/\"", ""},
      {"kav::filter", "size", "\"b(ig\"", ""},  // a value, no pattern
      {"kav::filter_people", "concept", "\"/(/\"",
       "The regular expression \"(\" of the concept of kav::filter_people"},
      {"kav::delete", "concept", "\"/Per]son/\"",
       "The regular expression \"Per]son\" of the concept of kav::delete does not compile: "},
      {"kav::delete", "concept", "\"/Per[\\]]son/\"", ""},
      // What kav::push_att copies from and to, and which attributes.
      {"kav::push_att", "to", "\"/(/\"", "The regular expression \"(\" of the to of kav::push_att"},
      {"kav::push_att", "attributes", "\"/a|(/\"",
       "The regular expression \"a|(\" of the attributes of kav::push_att"},
      {"kav::push_att", "from", "\"/City|Town/\"", ""},
      // The attributes kav::inherit copies; its concepts are names.
      {"kav::inherit", "attributes", "\"/L(on/\"",
       "The regular expression \"L(on\" of the attributes of kav::inherit"},
      {"kav::inherit", "attributes", "\"/country|name/\"", ""},
      // Quoted as written: a backslash of the pattern stays single.
      {"kav::inherit", "attributes", "\"/(a)\\1/\"",
       "The regular expression \"(a)\\1\" of the attributes of kav::inherit does not compile: "
       "The escape \\1 is not taken"},
      {"Phrase", "pos", "\"/\\p{Foo}/\"",
       "The regular expression \"\\p{Foo}\" of the value of pos does not compile: "},
      {"kav::inherit", "from", "\"/L(on/\"", ""},
      {"kav::anaphora", "concept", "\"/(/\"", ""},
      // The substitution a conjecture derives a second text with: its
      // pattern, divided at every "/" as the conjecture divides it.
      {"Company", "_replace", "\"s/ Cor(p$//\"",
       "The regular expression \" Cor(p$\" of the substitution _replace of Company does not "
       "compile: "},
      {"Company", "_replace", "\"s/ Corp$//\"", ""},
      {"Company", "_replace", "\"s/[[:upper:]]//\"",
       "The regular expression \"[[:upper:]]\" of the substitution _replace of Company"},
      {"Company", "_replace", "\"s/ Cor(p$/\"", ""},    // three parts: no substitution
      {"Company", "_replace", "\"s/ Cor(p$//x/\"", ""},  // five parts: no substitution
      {"Company", "_replace", "f\"s/{x}(//\"", ""},     // made at run time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.key + "=" + c.written);
    const std::string fault = attribute_pattern_fault(c.function, c.key, c.written);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_EQ(fault.compare(0, std::string(c.fault).size(), c.fault), 0) << fault;
    }
  }
}

// A setting takes the values the library reads; any other is said with
// what it takes.
TEST(SettingValueFault, ASettingTakesOnlyTheValuesTheLibraryReads) {
  const struct {
    const char* key;
    const char* written;
    const char* fault;  // a part of the fault; "" for none
  } cases[] = {
      {"match", "\"shortest\"", ""},
      {"match", "\"\"\"shortest\"\"\"", ""},
      {"match", "\"short\"", "The setting match takes only \"shortest\""},
      {"match", "\"Shortest\"", "not \"Shortest\": any other value makes no shortest match"},
      {"match", "\"longest\"", "is kept on the concept as an attribute"},
      {"match", "f\"{capture.stem}\"", ""},  // made at run time
      // Families joined, blanks dropped, as the library compares them.
      {"pos", "\"AdjNn\"", ""},
      {"pos", "\"Det Adj Nn\"", ""},
      {"pos", "\"PropNnPunctCmpd\"", ""},
      {"pos", "\"V\"", ""},
      {"pos", "\"/DetNn|AdjNoun/\"", ""},  // a pattern, checked as such
      // Blanks around the slashes: the library drops them before it looks
      // for the slashes, so these are patterns too.
      {"pos", "\" /DetNn/\"", ""},
      {"pos", "\"/DetNn/ \"", ""},
      {"pos", "\"  / Det Nn | Adj Nn /  \"", ""},
      {"pos", "\" /Det(Nn/\"", ""},  // a pattern: its fault is the pattern check's
      {"pos", "\"AdjNoun\"", "not \"AdjNoun\", whose 'Noun' is no family"},
      {"pos", "\"Adj-Sup\"", "whose '-Sup' is no family"},
      {"pos", "\"adjnn\"", "whose 'adjnn' is no family"},
      {"pos", "\"Det(Nn\"", "whose '(Nn' is no family"},
      {"pos", "\" \"", "which holds none"},
      {"pos", "\"AdjNoun\"", "The families are Adj, Adv, Aux, Cmpd, Conj, Det, Emoji, Guess, "},
      {"inherit", "\"true\"", ""},
      {"inherit", "\"City[1]\"", ""},
      {"inherit", "\"City[9].country\"", ""},
      {"inherit", "\"City\"", "The setting inherit takes \"true\""},
      {"inherit", "\"City[0]\"", "not \"City[0]\": nothing would be inherited"},
      {"inherit", "\"City[10]\"", "not \"City[10]\""},
      {"inherit", "\"City[1].\"", "not \"City[1].\""},
      {"inherit", "\"True\"", "not \"True\""},
      {"_condition", "\"topic=travel\"", ""},
      {"_condition", "\"topic=\"", ""},
      {"_condition", "\"topic\"", "The setting _condition takes key=value"},
      {"size", "\"whatever\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.written);
    const std::string fault = setting_value_fault(c.key, c.written);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

TEST(SettingValueFault, SettingsOfConceptsAndOfCalls) {
  for (const char* key : {"match", "pos", "inherit", "_condition"}) {
    EXPECT_TRUE(is_setting("Place", key)) << key;
    EXPECT_FALSE(is_setting("::sample::mod::mark", key)) << key;
  }
  // A rule function reads its other attributes as its arguments.
  EXPECT_TRUE(is_setting("kav::filter", "match"));
  EXPECT_TRUE(is_setting("kav::push_att", "_condition"));
  EXPECT_FALSE(is_setting("kav::filter", "pos"));
  EXPECT_FALSE(is_setting("kav::anaphora", "inherit"));
  EXPECT_FALSE(is_setting("Place", "size"));
}

class CheckFunctionArguments : public ActionTest {};

// The fault of a setting's value is a warning at the value, on whichever
// line it stands; a pattern's fault stays an error at its key.
TEST_F(CheckFunctionArguments, ASettingsValueIsWarnedOfAtTheValue) {
  const std::string text =
      "Place@(size=\"big\", match = \"short\",\n\tpos=\"AdjNoun\", pos=\"/Det(Nn/\")";
  source(text);
  ast::node::AssignCaptureGroup assignment;
  assignment.uri_ = "Place";
  assignment.attributes_ = {{"size", "\"big\""},
                            {"match", "\"short\""},
                            {"pos", "\"AdjNoun\""},
                            {"pos", "\"/Det(Nn/\""}};
  parser::action::check_function_arguments(assignment, range(text.find('(') + 1, text.size() - 1));
  const std::vector<std::string> said = describe(reported());
  ASSERT_EQ(said.size(), 3u) << ::testing::PrintToString(said);
  EXPECT_EQ(said[0].rfind("warning:1:28:262144:The setting match takes only", 0), 0u) << said[0];
  EXPECT_EQ(said[1].rfind("warning:2:9:262144:The setting pos takes", 0), 0u) << said[1];
  EXPECT_EQ(said[2].rfind("error:2:20:0:The regular expression", 0), 0u) << said[2];
}

}  // namespace
}  // namespace compiler
}  // namespace zel
