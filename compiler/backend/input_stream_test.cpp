/*
 * Checks the two-step rewriting of lexicon entries: which "input" values change the texts, into
 * what, and which warnings come with it. A test builds a lexicon, sends it through rewrite(),
 * which nests it in two namespaces and runs visit before apply, and compares the texts read back
 * from the tree. Warnings travel apart from the texts: they collect in the shared results::sinks()
 * under the file name the fixture sets, and diagnostics() turns them into lines. As that store is
 * shared, a loop that expects warnings has to empty it between rounds.
 */
#include "compiler/backend/input_stream.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/backend/result_store_testutil.h"
#include "compiler/parser/compile_result.h"

namespace zel {
namespace compiler {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> diagnostics(const std::string& source) {
  std::vector<std::string> lines;
  auto& sinks = results::sinks();
  auto found = sinks.find(source);
  // A source that has no key in the store gives an empty list, so "no warnings" needs no special
  // case in the tests.
  if (found == sinks.end()) return lines;
  for (const DiagnosticsInfo& info : found->second) {
    lines.push_back(diagnostic_type_to_string(info) + " " + std::to_string(info.line) + ":" +
                    std::to_string(info.column) + " (" + std::to_string(info.code) + ") " +
                    info.message);
  }
  return lines;
}

ast::node::Statement lexicon(const std::string& input, const std::vector<std::string>& texts) {
  ast::node::Lexicon statement;
  // An empty input leaves the attribute out altogether, so "" stands for a lexicon that names no
  // stream.
  if (!input.empty()) statement.attributes.push_back({"input", input});
  // Each entry on a line of its own from line 3, at column 5.
  for (const auto& text : texts) {
    ast::node::LexiconEntry entry;
    entry.text = text;
    entry.place = {static_cast<std::int32_t>(3 + statement.entries.size()), 5};
    statement.entries.push_back(entry);
  }
  return statement;
}

std::vector<std::string> texts_of(const ast::node::Statement& statement) {
  std::vector<std::string> texts;
  for (const auto& entry : boost::get<ast::node::Lexicon>(statement).entries) {
    texts.push_back(entry.text);
  }
  return texts;
}

class InputStream : public ::testing::Test {
 protected:
  InputStream() : compilation(R"({"update_lexicons":"none"})") {
    compilation.blackboard.error_code_mask = ~0ull;
    compilation.blackboard.set_source_filename("n.kav");
  }
  // Both steps over a tree of the one statement, nested twice in namespaces.
  std::vector<std::string> rewrite(const ast::node::Statement& statement) {
    ast::node::Namespace inner;
    inner.name = "b";
    inner.statements.push_back(statement);
    ast::node::Namespace outer;
    outer.name = "a";
    outer.statements.push_back(inner);
    ast::node::Root root;
    root.statements.push_back(outer);
    // visit must come first: apply copies only forms that visit has stored. Both write into this
    // root although they take it as const, so the result is read from root, not from the
    // statement, which was copied in.
    input_stream::visit(compilation.blackboard, root);
    input_stream::apply(compilation.blackboard, root);
    const auto& middle = boost::get<ast::node::Namespace>(root.statements[0]);
    return texts_of(boost::get<ast::node::Namespace>(middle.statements[0]).statements[0]);
  }
  testing::Compilation compilation;
};

TEST_F(InputStream, StreamsThatKeepTheirEntries) {
  for (const std::string input : {"", "literal", "stem", "lemma", "canonical", "\"stem\"", "x"}) {
    EXPECT_THAT(rewrite(lexicon(input, {"New - York", "Äb"})), ElementsAre("New - York", "Äb"))
        << input;
  }
  EXPECT_THAT(diagnostics("n.kav"), IsEmpty());
}

TEST_F(InputStream, NormalisedStreams) {
  for (const std::string input : {"normalized_stem", "\"normalized_literal\"", "normalized_lemma"}) {
    // Without this the second round would also find the warnings of the first.
    results::sinks().clear();
    EXPECT_THAT(rewrite(lexicon(input, {"New - York", "Äb", "a-b", "x -y", "a-b - c", "a _ b",
                                        R"("""Raw X""")", "- _"})),
                ElementsAre("new york", "ab", "a-b", "x -y", "a-b c", "a b", R"("""Raw X""")",
                            "- _"))
        << input;
    const std::string matches =
        "': it matches the text as written, as the normalised text of a document leaves out "
        "every '-' and '_' that stands between blanks";
    // Only a lone dash or underscore warns: "Äb" becomes "ab" silently, and "a-b" and "x -y" pass
    // unchanged. "- _" warns although its text stays the same, since nothing would be left without
    // its dashes. Code 128 is 0x80.
    EXPECT_THAT(diagnostics("n.kav"),
                ElementsAre("warning 3:5 (128) lexicon entry 'New - York' has been normalized to "
                            "'new york" + matches,
                            "warning 7:5 (128) lexicon entry 'a-b - c' has been normalized to "
                            "'a-b c" + matches,
                            "warning 8:5 (128) lexicon entry 'a _ b' has been normalized to "
                            "'a b" + matches,
                            "warning 10:5 (128) lexicon entry '- _' has been normalized to "
                            "'- _': it never matches, as the normalised text of a document "
                            "leaves out every '-' and '_' that stands between blanks"))
        << input;
  }
}

TEST_F(InputStream, LowerCasedStreams) {
  for (const std::string input : {"component", "head"}) {
    // Lower-casing keeps the accent and the lone dash, and its branch never reaches the warning.
    EXPECT_THAT(rewrite(lexicon(input, {"New - York", "ÄB"})), ElementsAre("new - york", "äb"))
        << input;
  }
  EXPECT_THAT(diagnostics("n.kav"), IsEmpty());
}

TEST_F(InputStream, MaskedWarningStillRewrites) {
  // Clears just the bit of code 0x80. The stored form does not depend on whether the warning is
  // let through.
  compilation.blackboard.error_code_mask = ~0x80ull;
  EXPECT_THAT(rewrite(lexicon("normalized_stem", {"New - York"})), ElementsAre("new york"));
  EXPECT_THAT(diagnostics("n.kav"), IsEmpty());
}

}  // namespace
}  // namespace compiler
}  // namespace zel
