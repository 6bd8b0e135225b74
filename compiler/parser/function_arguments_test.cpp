#include "compiler/parser/function_arguments.h"

#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace compiler
}  // namespace zel
