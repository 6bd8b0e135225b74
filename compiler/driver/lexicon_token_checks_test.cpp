#include "compiler/driver/lexicon_token_checks.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scratch_folder_testutil.h"
#include "compiler/driver/compile_driver.h"
#include "compiler/driver/compile_report_testutil.h"
#include "language/test_language_testutil.h"

namespace zel {
namespace compiler {
namespace {

using json = nlohmann::json;
using ::testing::StartsWith;

// The errors and warnings of compiling the one source with the test
// language.
std::vector<std::string> reported(const std::string& source) {
  zel::testing::ScratchFolder folder;
  folder.write("dom/a.kav", source);
  const json options = {{"domains", folder.str("dom")},
                        {"output_file", folder.str("dom/domain.dom")},
                        {"language", "english"},
                        {"morvik", zel::testing::test_language_folder().string()}};
  return testing::diagnostics_of(json::parse(build_domain(options.dump())));
}

// A literal or a stem written as a pattern never matches when the
// tokenizer cuts every text it spells, or every text of one of its
// alternatives or optional parts: it is said at its token, with a text it
// spells, the words that text becomes, and the pattern with blanks at the
// cuts when that pattern matches what was meant.
TEST(PatternTokenChecks, APatternTheTokenizerAlwaysCutsIsSaid) {
  struct Case {
    std::string source;
    std::vector<std::string> said;  // the beginnings of what is said
  };
  const std::vector<Case> cases = {
      {"rule:{ <\"([0-9]){1,2}:([0-9]){2}\"> } = Time;",
       {"a.kav(1,8) warning 0x4000: The literal \"([0-9]){1,2}:([0-9]){2}\" never matches: a "
        "text it spells, such as '0:00', is split into the words '0 : 00' and a literal only "
        "at its blanks; write it as \"([0-9]){1,2} : ([0-9]){2}\""}},
      {"rule:{ <\"(not|don\\'t)\"> } = Neg;",
       {"a.kav(1,8) warning 0x4000: The literal \"(not|don\\'t)\" never matches 'don't': it is "
        "split into the words 'do n't' and a literal only at its blanks; write it as "
        "\"(not|do n\\'t)\""}},
      {"rule:{\n  <'(not|can\\'t|won\\'t)'> } = Neg;",
       {"a.kav(2,3) warning 0x4000: The stem '(not|can\\'t|won\\'t)' never matches 'can't' or "
        "'won't': it is split into the words 'ca n't' or 'wo n't' and a stem only at its "
        "blanks; write it as '(not|ca n\\'t|wo n\\'t)'"}},
      {"rule:{ <\"([A-Z])([0-9])\"> } = Code;",
       {"a.kav(1,8) warning 0x4000: The literal \"([A-Z])([0-9])\" never matches: a text it "
        "spells, such as 'A0', is split into the words 'A 0' and a literal only at its blanks; "
        "write it as \"([A-Z]) ([0-9])\""}},
      // Where blanks cannot stand (inside a repeated group) or would ask for
      // a word that may be missing, no pattern is advised.
      {"rule:{ <\"(a:)+\"> } = Colons;",
       {"a.kav(1,8) warning 0x4000: The literal \"(a:)+\" never matches: a text it spells, such "
        "as 'a:', is split into the words 'a :' and a literal only at its blanks"}},
      {"rule:{ <\"([0-9])+(%)?\"> } = Share;",
       {"a.kav(1,8) warning 0x4000: The literal \"([0-9])+(%)?\" never matches '0%': it is "
        "split into the words '0 %' and a literal only at its blanks"}},
      // What the tokenizer keeps whole is no mistake.
      {"rule:{ <\"([0-9])+(st|nd|rd|th)\"> <\"\\u20ac([0-9]|,)+\"> <\"(T|t)he\"> <\"b.g\"> "
       "<\"Dr\\.\"> <\"(left|sailed from)\"> <\"(do n\\'t|not)\"> <\"([0-9])+(\\.([0-9])+)?\"> "
       "<\"[:alpha:]([:alnum:])*\"> } = Fine;",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::vector<std::string> found = reported(c.source);
    ASSERT_EQ(found.size(), c.said.size()) << ::testing::PrintToString(found);
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_THAT(found[k], StartsWith(c.said[k]));
      if (c.said[k].find("write it as") == std::string::npos) {
        EXPECT_EQ(found[k].find("write it as"), std::string::npos) << found[k];
      }
    }
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
